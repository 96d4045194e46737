#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class QObject;

namespace corvane {

class Clock;
class TimerHandle;

// A service's automatic refresh: runs `refresh` now and then every interval on a clock until
// stopped or destroyed, and calls `changed` whenever it starts or stops.
class RepeatingRefresh
{
public:
    RepeatingRefresh(QObject *owner, std::function<void()> refresh, std::function<void()> changed);
    ~RepeatingRefresh();
    RepeatingRefresh(const RepeatingRefresh &) = delete;
    RepeatingRefresh &operator=(const RepeatingRefresh &) = delete;

    // Replaces any earlier schedule.
    void start(Clock &clock, double intervalSeconds);
    void stop();
    bool isRunning() const { return m_task != nullptr; }

private:
    QObject *m_owner;
    std::function<void()> m_refresh;
    std::function<void()> m_changed;
    std::unique_ptr<TimerHandle> m_task;
};

} // namespace corvane
