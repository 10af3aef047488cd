#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class LocaleWriter;
class Scan;

// "Listening: 3 devices found" on a terminal's standard error while a scan listens, brought
// up to date a few times a second, and erased before anything else is written there.
class LiveCount : public QObject
{
    Q_OBJECT

public:
    // Shown only where `shown` (standard error is a terminal, and not --quiet).
    LiveCount(const Scan &scan, const LocaleWriter &people, bool shown, QObject *parent = nullptr);

    bool isEnabled() const { return m_shown; }
    void start();
    void stop();
    // Takes the line away, until it is next brought up to date.
    void erase();

private:
    void show();

    const Scan &m_scan;
    const LocaleWriter &m_people;
    const bool m_shown;
    QTimer m_timer;
    QString m_line;
    bool m_onScreen = false;
};

// "1 device found", "11 devices found".
QString DevicesFoundText(int count);
