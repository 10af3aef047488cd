#pragma once

#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTest>
#include <QTimer>

// Waits until `done` holds, through an event loop as the application runs it: between checks
// the thread sleeps in the event loop's poll, so a socket read on this thread (the portable
// endpoint) is read as soon as datagrams wait. QTRY_* sleeps 10 ms between its turns instead,
// which no user's event loop does. False when `timeoutMs` passed first.
template<typename Predicate> bool waitThroughEventLoop(Predicate done, int timeoutMs)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    check.start();
    loop.exec();
    return done();
}

// Waits up to `timeoutMs` until `actual` equals `expected`; otherwise fails saying what was
// there instead, and what `seen` (a QString expression, read at that moment) tells about it.
#define TRY_COMPARE_TELLING(actual, expected, timeoutMs, seen)                                     \
    do {                                                                                           \
        if (!waitThroughEventLoop([&] { return (actual) == (expected); }, timeoutMs)) {            \
            QString shown;                                                                         \
            QDebug(&shown) << #actual " is" << (actual) << "and not" << (expected) << "after"      \
                           << (timeoutMs) << "ms.";                                                \
            QFAIL(qPrintable(shown + QLatin1Char(' ') + (seen)));                                  \
        }                                                                                          \
    } while (false)
