#pragma once

#include <QtGlobal>

#include <atomic>
#include <thread>

// The requests to single addresses that leave through scan0, counted as they pass, with the
// times of the first and the last.
class SweepWatch
{
public:
    // The pace is taken from this request on: the first may wait for the router's address
    // to be resolved, and then leave late.
    static constexpr qint64 PaceFrom = 100;

    SweepWatch();
    ~SweepWatch();
    SweepWatch(const SweepWatch &) = delete;
    SweepWatch &operator=(const SweepWatch &) = delete;

    bool isWatching() const { return m_thread.joinable(); }
    qint64 count() const { return m_count; }
    qint64 firstNs() const { return m_first; }
    qint64 lastNs() const { return m_last; }
    // The requests a second from request PaceFrom to the last, as the system stamped them.
    double rate() const
    {
        return double(m_count - 1 - PaceFrom) * 1e9 / double(m_lastStamp - m_firstStamp);
    }

private:
    void watch();

    int m_socket = -1;
    std::atomic<bool> m_stop = false;
    std::atomic<qint64> m_count = 0;
    std::atomic<qint64> m_first = 0;
    std::atomic<qint64> m_last = 0;
    std::atomic<qint64> m_firstStamp = 0;
    std::atomic<qint64> m_lastStamp = 0;
    std::thread m_thread;
};
