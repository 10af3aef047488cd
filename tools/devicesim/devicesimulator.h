#ifndef DEVICESIMULATOR_H
#define DEVICESIMULATOR_H

#include "answersender.h"
#include "simulatorsettings.h"

#include <QObject>
#include <QUdpSocket>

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
    void finished();
    void failed(const QString &reason);

private:
    void readRequests();
    void answer(const QHostAddress &address, quint16 port);

    QUdpSocket m_listener;
    AnswerSender m_sender;
    int m_delayMs = 0;
    qsizetype m_requestLimit = 0;
    qsizetype m_received = 0;
    qsizetype m_answered = 0;
};

#endif // DEVICESIMULATOR_H
