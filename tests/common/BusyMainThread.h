#pragma once

#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

namespace corvane::test {

// While alive, every turn of the event loop first blocks the main thread for 20–100 ms, so that
// what a child process does in that time (start, print, exit) arrives in one batch of events.
class BusyMainThread
{
public:
    BusyMainThread(int minMs = 20, int maxMs = 100)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [minMs, maxMs] {
            QThread::msleep(unsigned(QRandomGenerator::global()->bounded(minMs, maxMs + 1)));
        });
        m_timer.start(0);
    }

private:
    QTimer m_timer;
};

} // namespace corvane::test
