#pragma once

#include <QtGlobal>

#include <functional>
#include <utility>

// What a sweep reads the time from and is woken by to send what is due: the event loop's in
// the programs, one driven by hand in the tests of its pace.
class SweepClock
{
public:
    SweepClock() = default;
    virtual ~SweepClock() = default;
    SweepClock(const SweepClock &) = delete;
    SweepClock &operator=(const SweepClock &) = delete;

    // Nanoseconds on a steady count; only the difference of two readings means anything.
    virtual qint64 nsecsElapsed() const = 0;
    // Calls the handler every `intervalMs` milliseconds until stopped. A wake that comes late
    // comes once: the handler reads the time to learn how late.
    virtual void startTimer(int intervalMs) = 0;
    virtual void stopTimer() = 0;
    virtual bool isTimerActive() const = 0;

    void onTimeout(std::function<void()> handler) { m_timeout = std::move(handler); }

protected:
    void timeout() const
    {
        if (m_timeout)
            m_timeout();
    }

private:
    std::function<void()> m_timeout;
};
