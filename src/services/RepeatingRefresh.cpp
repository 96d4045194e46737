/*
 * Keeps one repeating timer on a given clock, whose handle doubles as the running flag; starting
 * also refreshes at once.
 */
#include "services/RepeatingRefresh.h"

#include "platform/Clock.h"

namespace corvane {

RepeatingRefresh::RepeatingRefresh(QObject *owner, std::function<void()> refresh,
                                   std::function<void()> changed)
    : m_owner(owner)
    , m_refresh(std::move(refresh))
    , m_changed(std::move(changed))
{
}

RepeatingRefresh::~RepeatingRefresh() = default;

void RepeatingRefresh::start(Clock &clock, double intervalSeconds)
{
    stop();
    // The timer dies with this object, so the callback never outlives it.
    m_task = clock.schedule(
        qint64(intervalSeconds * 1000), m_owner, [this] { m_refresh(); }, true);
    m_changed();
    m_refresh();
}

void RepeatingRefresh::stop()
{
    // Stopping while idle does not call m_changed. A restart calls it twice, once here and once in
    // start().
    if (!m_task)
        return;
    m_task.reset();
    m_changed();
}

} // namespace corvane
