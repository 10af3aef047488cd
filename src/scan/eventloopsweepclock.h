#pragma once

#include "scan/sweepclock.h"

#include <QElapsedTimer>
#include <QTimer>

// A sweep's clock on the thread's event loop: a monotonic timer, and a precise timer that wakes
// between two turns of the loop, so that answers are read and clicks served meanwhile.
class EventLoopSweepClock : public SweepClock
{
public:
    EventLoopSweepClock();

    qint64 nsecsElapsed() const override { return m_elapsed.nsecsElapsed(); }
    void startTimer(int intervalMs) override;
    void stopTimer() override { m_timer.stop(); }
    bool isTimerActive() const override { return m_timer.isActive(); }

private:
    QElapsedTimer m_elapsed;
    QTimer m_timer;
};
