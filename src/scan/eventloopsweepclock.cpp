#include "scan/eventloopsweepclock.h"

EventLoopSweepClock::EventLoopSweepClock()
{
    m_elapsed.start();
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { timeout(); });
}

void EventLoopSweepClock::startTimer(int intervalMs)
{
    m_timer.setInterval(intervalMs);
    m_timer.start();
}
