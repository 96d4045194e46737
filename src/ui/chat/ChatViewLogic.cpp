/*
 * Holds the chat view's timing, sizing and launch decisions apart from any widget. ReloadCoalescer
 * and StopPressTracker keep state between calls and depend on an injected clock, whose timer
 * handles they own. ContentInsetsModel caches a summed content height that callers must adjust or
 * clear when rows change. The terminal split and the launch plan are plain functions of their
 * inputs.
 */
#include "ui/chat/ChatViewLogic.h"

#include "platform/Clock.h"

#include <cmath>
#include <limits>

namespace corvane::ui {

// ---- ReloadCoalescer

ReloadCoalescer::ReloadCoalescer(Clock &clock, QObject *context)
    : m_clock(clock)
    , m_context(context)
{
}

// Defined here because the header only forward-declares TimerHandle, and destroying the unique_ptr
// needs the complete type.
ReloadCoalescer::~ReloadCoalescer() = default;

void ReloadCoalescer::request(std::function<void()> update)
{
    const qint64 now = m_clock.monotonicMs();
    // Without an earlier update a full interval counts as elapsed, so the first request runs
    // immediately.
    const double elapsed = m_lastReloadMs ? double(now - *m_lastReloadMs) : intervalMs;
    if (elapsed >= intervalMs) {
        // An overdue pending update is dropped, since the newer one replaces it and must not be
        // followed by older work.
        cancel();
        // Recorded before running, so that an update which itself calls request() gets scheduled
        // instead of recursing.
        m_lastReloadMs = now;
        run(update);
        return;
    }
    // Rounded up: never more than thirty updates a second.
    const qint64 delay = std::max<qint64>(0, qint64(std::ceil(intervalMs - elapsed)));
    m_pendingDelay = delay;
    m_pendingUpdate = std::move(update);
    // A burst of callbacks aims at the same boundary: the timer already running stays, and only
    // the update it runs is replaced.
    if (hasPending() && m_pendingDueMs == now + delay)
        return;
    // The due time is the last update plus 34 ms whenever the request comes: after an update at
    // 1000, a request at 1010 waits 24 ms and one at 1020 waits 14 ms, both due at 1034.
    m_pendingDueMs = now + delay;
    m_pending = m_clock.schedule(delay, m_context, [this] {
        // Taken before the handle (which owns this closure) is let go.
        const std::function<void()> work = std::move(m_pendingUpdate);
        m_pendingUpdate = nullptr;
        m_pending.reset();
        m_pendingDelay.reset();
        // The actual firing time counts, not the planned one, so a late timer also moves the next
        // boundary.
        m_lastReloadMs = m_clock.monotonicMs();
        run(work);
    });
}

// The update must not be empty: calling an empty std::function throws.
void ReloadCoalescer::run(const std::function<void()> &update)
{
    ++m_updatesRun;
    update();
}

// The time of the last update is kept, so cancelling does not let the next request skip the
// interval.
void ReloadCoalescer::cancel()
{
    m_pending.reset();
    m_pendingDelay.reset();
    m_pendingUpdate = nullptr;
}

bool ReloadCoalescer::hasPending() const
{
    return m_pending && m_pending->isActive();
}

// ---- StopPressTracker

StopPressTracker::StopPressTracker(Clock &clock, QObject *context)
    : m_clock(clock)
    , m_context(context)
{
}

StopPressTracker::~StopPressTracker() = default;

// Presses at 0, 3000 and 6000 ms give interrupt, forceStop and interrupt, because the second press
// closes the window. If the second comes after the 5000 ms reset, it counts as a first press
// again.
StopPressTracker::Press StopPressTracker::press()
{
    if (m_pressedOnce) {
        m_pressedOnce = false;
        m_reset.reset();
        return Press::forceStop;
    }
    m_pressedOnce = true;
    // Replacing the handle cancels an earlier press's reset.
    m_reset = m_clock.schedule(windowMs, m_context, [this] { m_pressedOnce = false; });
    return Press::interrupt;
}

void StopPressTracker::clear()
{
    m_pressedOnce = false;
    m_reset.reset();
}

// ---- ContentInsetsModel

ContentInsetsModel::Insets ContentInsetsModel::compute(qreal visibleHeight, bool hasTabBar,
                                                       std::optional<qreal> composerHeight, int itemCount,
                                                       qreal spacing, const std::function<qreal(int)> &heightAt,
                                                       const std::function<qreal(int)> &leastAt)
{
    Insets insets;
    insets.top = hasTabBar ? topWithTabBar : topWithoutTabBar;
    insets.bottom
        = composerHeight ? int(std::lround(*composerHeight)) + 2 * composerMargin : bottomWithoutComposer;
    const qreal floor = std::max<qreal>(visibleHeight, 0);

    // A cached height holds for views up to the saturation floor. A row height or spacing change
    // is not noticed here, so the caller must use applyRowHeightChange() or
    // clearCachedContentHeight().
    const bool cacheValid = m_cachedContentHeight && m_cachedItemCount == itemCount
        && floor <= m_cachedSaturationFloor;
    // A long transcript fills the view whatever its rows measure at this width: its rows far
    // from the screen (the first ones, while the user reads the end) are not measured for it.
    bool filled = false;
    if (!cacheValid && leastAt) {
        qreal least = 0;
        for (int i = 0; i < itemCount && !filled; ++i) {
            least += leastAt(i) + (i + 1 < itemCount ? spacing : 0);
            filled = least >= floor;
        }
    }
    if (!cacheValid && filled) {
        m_lastSummed = 0;
        // The largest value stands for "at least the floor", which is all the top inset needs to
        // know.
        m_cachedContentHeight = std::numeric_limits<qreal>::max();
        m_cachedSaturationFloor = floor;
        m_cachedItemCount = itemCount;
    } else if (!cacheValid) {
        qreal sum = 0;
        bool saturated = false;
        m_lastSummed = 0;
        for (int i = 0; i < itemCount; ++i) {
            sum += heightAt(i);
            if (i + 1 < itemCount)
                sum += spacing;
            ++m_lastSummed;
            // Stops once the view is filled: in a long list with a floor of 500, rows of 200 and
            // spacing 10, the sums are 210, 420 and 630, so three rows are measured.
            if (sum >= floor) {
                m_cachedContentHeight = std::numeric_limits<qreal>::max();
                m_cachedSaturationFloor = floor;
                saturated = true;
                break;
            }
        }
        if (!saturated) {
            // No row was left out, so this is the exact height, good for views no taller than
            // itself.
            m_cachedContentHeight = sum;
            m_cachedSaturationFloor = sum;
        }
        m_cachedItemCount = itemCount;
    }
    const qreal content = *m_cachedContentHeight;
    // Short content is pushed down towards the composer. A view of 800 with content 300 and bottom
    // 132 gives a top of 368; with content 650 the result is 18, so the normal top stays.
    if (visibleHeight > 0 && content < visibleHeight)
        insets.top = std::max(insets.top, int(std::lround(visibleHeight - content - insets.bottom)));
    return insets;
}

void ContentInsetsModel::applyRowHeightChange(qreal oldHeight, qreal newHeight)
{
    if (!m_cachedContentHeight)
        return;
    if (!std::isfinite(*m_cachedContentHeight)) {
        m_cachedContentHeight.reset();
        return;
    }
    // A saturated sum (the largest finite value) stays saturated: the floor moves with the row.
    const qreal delta = newHeight - oldHeight;
    *m_cachedContentHeight += delta;
    // If a row shrinks by 40, content known to reach 500 is only known to reach 460, and a view of
    // 500 is summed again.
    m_cachedSaturationFloor = std::max<qreal>(0, m_cachedSaturationFloor + delta);
}

// ---- TerminalSplit

int TerminalSplit::clampedTerminalHeight(qreal wanted, int areaHeight)
{
    // The minimum is applied after this limit and so wins over it. In an area of 800 a wanted 600
    // becomes 495; in one of 350 the limit is 45, yet the terminal gets 100.
    const qreal upper = qreal(areaHeight - minimumChat - dividerHeight);
    return int(std::lround(std::max<qreal>(std::min<qreal>(wanted, upper), minimumTerminal)));
}

TerminalSplitFrames TerminalSplit::layout(QSize area, bool terminalVisible, qreal terminalHeight)
{
    TerminalSplitFrames frames;
    // The divider and terminal frames stay null rectangles in this case.
    if (!terminalVisible) {
        frames.chat = QRect(QPoint(0, 0), area);
        return frames;
    }
    const int h = clampedTerminalHeight(terminalHeight, area.height());
    // Below 105 px the terminal's minimum wins and the chat column shrinks to nothing, never less.
    const int chatHeight = std::max(0, area.height() - h - dividerHeight);
    frames.chat = QRect(0, 0, area.width(), chatHeight);
    frames.divider = QRect(0, area.height() - h - dividerHeight, area.width(), dividerHeight);
    frames.terminal = QRect(0, area.height() - h, area.width(), h);
    return frames;
}

// ---- Launch

PermissionMode permissionModeFromDefault(const std::optional<QString> &stored)
{
    if (stored == QStringLiteral("acceptAll"))
        return PermissionMode::acceptAll;
    if (stored == QStringLiteral("acceptEdits"))
        return PermissionMode::acceptEdits;
    // A missing or unknown stored value falls back to asking.
    return PermissionMode::ask;
}

LaunchPlan planLaunch(const LaunchInputs &inputs)
{
    LaunchPlan plan;
    if (inputs.hasChat) {
        // Any stored value other than the codex one, including none, counts as claudeCode.
        const AgentType stored = inputs.chatAgentTypeRaw == rawValue(AgentType::codex) ? AgentType::codex
                                                                                        : AgentType::claudeCode;
        plan.agentTypeChanged = stored != inputs.agentType;
        plan.modelChanged = !inputs.chatModelId || *inputs.chatModelId != inputs.modelId;
    }
    // Decided before the return for a missing chat, so the mode is set in every plan.
    plan.permissionMode
        = inputs.coordinatorMode ? *inputs.coordinatorMode : permissionModeFromDefault(inputs.storedPermissionMode);
    if (!inputs.hasChat)
        return plan;
    // A pending migration takes precedence over the stored session id, which is neither resumed
    // nor marked to be forgotten.
    if (inputs.pendingProfileMigration) {
        plan.replay = true;
        return plan;
    }
    // An empty id counts as none, so the plan is then a new session with nothing to forget.
    if (inputs.claudeSessionId && !inputs.claudeSessionId->isEmpty()) {
        // One tool's session id never goes to the other: it would only fail to resume there.
        if (plan.agentTypeChanged)
            plan.forgetsSessionId = true;
        else
            plan.sessionId = inputs.claudeSessionId;
    }
    return plan;
}

QString LaunchPlan::logLine() const
{
    if (sessionId)
        return QStringLiteral("[ChatVC] SDK service launched, resuming session: ") + *sessionId;
    if (replay)
        return QStringLiteral("[ChatVC] SDK service launched (profile-migration replay)");
    return QStringLiteral("[ChatVC] SDK service launched (new session)");
}

} // namespace corvane::ui
