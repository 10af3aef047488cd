#pragma once

#include <QObject>

class QSocketNotifier;

// Takes SIGINT and SIGTERM on the event loop's thread, between two of its events, rather than
// in a signal handler: whatever the program writes meanwhile is written whole.
class InterruptWatch : public QObject
{
    Q_OBJECT

public:
    // Blocks both signals in the calling thread and in every thread it starts later, so that
    // they wait for the watch. Call before any thread starts, and make the watch before the
    // first thread too: where it cannot watch, it unblocks them again.
    static void blockSignals();

    explicit InterruptWatch(QObject *parent = nullptr);
    ~InterruptWatch() override;

    // False where the system gave no descriptor to watch: the signals then end the process.
    bool isWatching() const { return m_notifier != nullptr; }

    // Ends the process by the signal, as the signal itself would have: the shell sees which.
    [[noreturn]] static void endBy(int signal);

signals:
    void Interrupted(int signal);

private:
    int m_descriptor = -1;
    QSocketNotifier *m_notifier = nullptr;
};
