#pragma once

#include "model/AgentType.h"
#include "model/PermissionMode.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QUuid>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {
class Clock;
class TimerHandle;
} // namespace corvane

// The decisions of the chat view that need no widget: when the transcript is updated during a
// stream, the two-press stop, the content insets and following, the terminal split, and what an
// agent start records and launches with. Each takes its clock or inputs from outside.
namespace corvane::ui {

// Why the transcript scrolls to its end: the first two make the user follow again, the last two
// scroll only while the user follows.
enum class ScrollToBottomReason { chatShown, userRequest, contentUpdate, layoutChange };

// Coalesces the session's stream callbacks to at most one table update per 1/30 s. A row
// update replaces a pending full update; a later callback aims at the same interval boundary.
class ReloadCoalescer
{
public:
    static constexpr double intervalMs = 1000.0 / 30.0;

    explicit ReloadCoalescer(Clock &clock, QObject *context);
    ~ReloadCoalescer();

    // Runs `update` now when the last one is an interval old, else schedules it for the rest of
    // the interval, replacing whatever was pending.
    void request(std::function<void()> update);
    // Drops the pending update, if any.
    void cancel();
    bool hasPending() const;
    // Milliseconds from now to the pending update (for tests).
    std::optional<qint64> pendingDelayMs() const { return m_pendingDelay; }
    int updatesRun() const { return m_updatesRun; }

private:
    void run(const std::function<void()> &update);

    Clock &m_clock;
    QObject *m_context;
    std::optional<qint64> m_lastReloadMs;
    std::unique_ptr<TimerHandle> m_pending;
    std::function<void()> m_pendingUpdate;
    qint64 m_pendingDueMs = 0;
    std::optional<qint64> m_pendingDelay;
    int m_updatesRun = 0;
};

// The stop control: a first press interrupts, a second within the window ends the process. The
// window's reset belongs to the press that opened it, so an older press never closes a newer one.
class StopPressTracker
{
public:
    static constexpr qint64 windowMs = 5000;
    enum class Press { interrupt, forceStop };

    explicit StopPressTracker(Clock &clock, QObject *context);
    ~StopPressTracker();

    Press press();
    // A new turn was sent: the next press interrupts again.
    void clear();
    bool pressedOnce() const { return m_pressedOnce; }

private:
    Clock &m_clock;
    QObject *m_context;
    bool m_pressedOnce = false;
    std::unique_ptr<TimerHandle> m_reset;
};

// The transcript's insets under the floating header and composer, with the summed content
// height kept while the item count is unchanged and the view does not grow past the floor.
class ContentInsetsModel
{
public:
    static constexpr int topWithoutTabBar = 68;
    static constexpr int topWithTabBar = 104;
    static constexpr int bottomWithoutComposer = 132;
    static constexpr int composerMargin = 16;
    static constexpr int followDistance = 60;

    struct Insets {
        int top = 0;
        int bottom = 0;
        bool operator==(const Insets &) const = default;
    };

    // `heightAt(i)` is the height of item i; `spacing` goes between items. `leastAt(i)`, when
    // given, is a height item i is known to reach without measuring it: when those fill the
    // view, nothing is measured.
    Insets compute(qreal visibleHeight, bool hasTabBar, std::optional<qreal> composerHeight, int itemCount,
                   qreal spacing, const std::function<qreal(int)> &heightAt,
                   const std::function<qreal(int)> &leastAt = {});

    std::optional<qreal> cachedContentHeight() const { return m_cachedContentHeight; }
    qreal cachedSaturationFloor() const { return m_cachedSaturationFloor; }
    int cachedItemCount() const { return m_cachedItemCount; }
    void clearCachedContentHeight() { m_cachedContentHeight.reset(); }
    // A row changed its height by new − old (a complete row refreshed on its own).
    void applyRowHeightChange(qreal oldHeight, qreal newHeight);
    // How many items the last compute summed (for tests: a long transcript stops early).
    int lastSummedItems() const { return m_lastSummed; }

    // Following: the user follows exactly while within 60 px of the end.
    static bool followsAt(qreal distanceFromBottom) { return distanceFromBottom < followDistance; }
    // Width changes of one pixel or less keep every height.
    static bool widthChangeInvalidatesHeights(qreal lastWidth, qreal newWidth)
    {
        return std::abs(newWidth - lastWidth) > 1.0;
    }

private:
    std::optional<qreal> m_cachedContentHeight;
    qreal m_cachedSaturationFloor = 0;
    int m_cachedItemCount = 0;
    int m_lastSummed = 0;
};

// Frames of the chat column, the divider and the terminal pane inside the chat area (y grows
// downwards; the terminal is at the bottom).
struct TerminalSplitFrames {
    QRect chat;
    QRect divider;
    QRect terminal;
};

struct TerminalSplit {
    static constexpr int dividerHeight = 5;
    static constexpr int minimumTerminal = 100;
    static constexpr int minimumChat = 300;

    // The terminal's height for a wanted one in an area this high: at least 100, leaving the
    // chat 300 unless the area is too short.
    static int clampedTerminalHeight(qreal wanted, int areaHeight);
    static TerminalSplitFrames layout(QSize area, bool terminalVisible, qreal terminalHeight);
};

// What an agent start records on the chat and launches with.
struct LaunchInputs {
    // The chat's stored values.
    std::optional<QString> chatAgentTypeRaw;
    std::optional<QString> chatModelId;
    std::optional<QString> claudeSessionId;
    bool pendingProfileMigration = false;
    bool hasChat = true;
    // The composer's selection.
    QString modelId;
    AgentType agentType = AgentType::claudeCode;
    // The flow's mode for a coordinator chat of a running automation, else none.
    std::optional<PermissionMode> coordinatorMode;
    // The "permissionMode" default as stored (any text).
    std::optional<QString> storedPermissionMode;
};

struct LaunchPlan {
    bool agentTypeChanged = false;
    bool modelChanged = false;
    PermissionMode permissionMode = PermissionMode::ask;
    std::optional<QString> sessionId;
    // The chat changes tool: its stored session id is the other tool's and goes.
    bool forgetsSessionId = false;
    bool replay = false;

    bool recordChanged() const { return agentTypeChanged || modelChanged; }
    // The launch's console line.
    QString logLine() const;
};

LaunchPlan planLaunch(const LaunchInputs &inputs);
PermissionMode permissionModeFromDefault(const std::optional<QString> &stored);

} // namespace corvane::ui
