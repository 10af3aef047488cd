#pragma once

#include "answersender.h"
#include "simulatorsettings.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QUdpSocket>

#include <optional>

// Listens for requests and answers each one with a reply round, reporting every event on
// standard output for the tests that drive it.
class DeviceSimulator : public QObject
{
    Q_OBJECT

public:
    explicit DeviceSimulator(QObject *parent = nullptr);

    // Prepares the answers and binds the listening socket. Returns a readable reason on
    // failure.
    QString start(const SimulatorSettings &settings);

signals:
    // The request limit was reached and every request answered.
    void Finished();
    void Failed(const QString &reason);

private:
    struct Target
    {
        QHostAddress address;
        quint16 port = 0;
    };
    // A burst sent a slice at a time from the event loop, paced or round and round, so that
    // a signal still ends the program at once.
    struct Stream
    {
        Target target;
        QElapsedTimer clock;
        qsizetype next = 0; // the next datagram of the round
        SendReport sent;
    };

    void readRequests();
    // `host`: the one host (separate hosts) that was asked; 0 answers with every device.
    void answer(const QHostAddress &address, quint16 port, quint32 host = 0);
    void startStream();
    void sendSlice();
    void reportRound(const SendReport &report);

    QUdpSocket m_listener;
    AnswerSender m_sender;
    int m_burstRate = 0;
    int m_floodSeconds = 0;
    std::optional<Stream> m_stream;
    QList<Target> m_waiting; // requests that came during a stream
    int m_delayMs = 0;
    bool m_answerAnything = false;
    bool m_separateHosts = false;
    quint32 m_hostsBroadcast = 0xffffffff;
    qsizetype m_requestLimit = 0;
    qsizetype m_received = 0;
    qsizetype m_answered = 0;
};
