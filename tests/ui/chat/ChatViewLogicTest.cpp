// The chat view's decisions without widgets: coalesced updates and the stop window on a manual
// clock, the insets and following, the terminal split and what an agent start records.

#include "TestSupport.h"

#include "platform/Clock.h"
#include "ui/chat/ChatViewLogic.h"
#include "ui/chat/ComposerMenus.h"

#include <QObject>

#include <limits>

using namespace corvane;
using namespace corvane::ui;

// The clock is moved by hand, so a deferred update runs while the clock is advanced and not in
// real time. At most one update is pending: a new request takes its place but keeps its due time,
// so frequent requests cannot postpone it.
TEST(ReloadCoalescerTest, UpdatesAreOnePerThirtiethOfASecondAndARowUpdateReplacesAPendingOne)
{
    ManualClock clock;
    QObject context;
    ReloadCoalescer coalescer(clock, &context);
    QStringList ran;
    struct Step {
        qint64 advanceMs;
        const char *update; // nothing: only advance
        QStringList ranAfter;
        std::optional<qint64> pendingDelay;
    };
    // The interval works out as 34 ms. full1 runs at 0, so a request at 10 waits 24, one at 15
    // waits 19 and one at 23 waits 11, all due at 34. The step at 33 still expects 11 because
    // pendingDelayMs() gives the delay set by the request, not the time left. full5 comes 40 ms
    // after row4 ran, so it is not deferred.
    const std::vector<Step> steps = {
        { 0, "full1", { "full1" }, std::nullopt }, // the first runs at once
        { 10, "full2", { "full1" }, 24 }, // 10 ms later: deferred for the rest of the interval
        { 5, "full3", { "full1" }, 19 }, // replaces it, aimed at the same boundary
        { 8, "row4", { "full1" }, 11 }, // a row update replaces the pending full update
        { 10, nullptr, { "full1" }, 11 },
        { 1, nullptr, { "full1", "row4" }, std::nullopt },
        { 40, "full5", { "full1", "row4", "full5" }, std::nullopt }, // a whole interval later: at once
    };
    for (const Step &step : steps) {
        clock.advance(step.advanceMs);
        if (step.update) {
            const QString name = QString::fromLatin1(step.update);
            // The name is captured by value because a deferred callback runs in a later step, when
            // this block's string is gone. The list outlives the loop and can be taken by
            // reference.
            coalescer.request([&ran, name] { ran << name; });
        }
        EXPECT_EQ(ran, step.ranAfter) << (step.update ? step.update : "advance");
        EXPECT_EQ(coalescer.pendingDelayMs(), step.pendingDelay) << (step.update ? step.update : "advance");
    }
    // Thirty updates a second at most, whatever the callback rate.
    ManualClock burst;
    // A request comes every millisecond against an interval of 34: runs at 0, 34, 68 and on to 986
    // make 30. The lower bound matters as much as the upper one, since a coalescer that restarted
    // its wait on each request would hardly run at all.
    ReloadCoalescer limited(burst, &context);
    int updates = 0;
    for (int ms = 0; ms < 1000; ++ms) {
        limited.request([&updates] { ++updates; });
        burst.advance(1);
    }
    EXPECT_LE(updates, 30);
    EXPECT_GE(updates, 29);
    burst.advance(100);
    // A cancelled update never runs.
    limited.request([&updates] { ++updates; });
    limited.cancel();
    const int before = updates;
    burst.advance(100);
    EXPECT_EQ(updates, before);
}

// A press inside the window opened by an interrupt forces the stop and also closes that window, so
// the press after it is an interrupt again.
TEST(StopPressTrackerTest, SecondPressWithinFiveSecondsEndsAndAnOlderResetNeverCutsANewWindow)
{
    using Press = StopPressTracker::Press;
    ManualClock clock;
    QObject context;
    StopPressTracker stop(clock, &context);
    struct Step {
        qint64 atMs;
        Press expected;
    };
    // The press at 6000 tells the two windows apart: if the reset belonging to the press at 0 were
    // still live, it would close the window opened at 3000 and this press would be an interrupt.
    // The press at 7000 opens a window until 12000, which 13000 misses.
    const std::vector<Step> steps = {
        { 0, Press::interrupt },
        { 1000, Press::forceStop }, // within 5 s
        { 3000, Press::interrupt }, // a new window opens
        // The first press's reset would have fired at 5000: this window lasts until 8000.
        { 6000, Press::forceStop },
        { 7000, Press::interrupt },
        { 13000, Press::interrupt }, // after 6 s: an interrupt again
    };
    for (const Step &step : steps) {
        // Steps hold points in time while advance() takes a distance, so they must stay in rising
        // order.
        clock.advance(step.atMs - clock.monotonicMs());
        EXPECT_EQ(stop.press(), step.expected) << step.atMs;
    }
    // A new turn makes the next press an interrupt.
    stop.clear();
    // The press at 13000 left a window open and no time has passed since, so without clear() this
    // one would be a forceStop.
    EXPECT_EQ(stop.press(), Press::interrupt);
}

// The bottom inset follows from the composer. The top inset is the larger of a fixed minimum and
// the space the rows leave free, so rows need adding up just until they fill the visible height;
// past that point the exact sum cannot change the result.
TEST(ContentInsetsModelTest, InsetsPushAShortTranscriptDownAndSaturateALongOne)
{
    struct Case {
        const char *what;
        qreal visible;
        bool tabBar;
        std::optional<qreal> composer;
        std::vector<qreal> heights;
        ContentInsetsModel::Insets expected;
        int summed;
    };
    // The bottom is the composer's height plus 32, and a missing composer counts as 100. Two rows
    // of 98 with one gap of 4 make 200, so the top is 600 - 200 - 152 = 248. That exceeds the
    // minimum of 68, or 104 with the tab bar, which is why the bar changes nothing there. With
    // rows of 100, five reach 516 and six reach 620, so summing stops at six.
    const std::vector<Case> cases = {
        { "200 of rows in 600 above a 120 composer", 600, false, 120, { 98, 98 }, { 248, 152 }, 2 },
        { "the same with the tab bar", 600, true, 120, { 98, 98 }, { 248, 152 }, 2 },
        { "a tall transcript keeps the plain top and stops summing", 600, false, 120,
          std::vector<qreal>(50, 100), { 68, 152 }, 6 },
        { "a tall one under the tab bar", 600, true, 120, std::vector<qreal>(50, 100), { 104, 152 }, 6 },
        { "no composer", 600, false, std::nullopt, std::vector<qreal>(50, 100), { 68, 132 }, 6 },
        { "empty transcript", 600, false, 88, {}, { 600 - 120, 120 }, 0 },
    };
    for (const Case &c : cases) {
        // Each case gets its own model, because a sum cached by the case before would falsify the
        // count of summed rows.
        ContentInsetsModel model;
        const auto insets = model.compute(c.visible, c.tabBar, c.composer, int(c.heights.size()), 4,
                                          [&](int i) { return c.heights[size_t(i)]; });
        EXPECT_EQ(insets, c.expected) << c.what;
        EXPECT_EQ(model.lastSummedItems(), c.summed) << c.what;
    }

    // The saturated sum is reused while the view does not grow past its floor.
    ContentInsetsModel model;
    int asked = 0;
    auto height = [&](int) {
        ++asked;
        return qreal(100);
    };
    // Saturation is cached as the largest qreal, not as the 620 actually reached, together with
    // the visible height it was established for. That height is the floor: a view of 500 is filled
    // as well, so no row is asked for.
    model.compute(600, false, 120, 50, 4, height);
    EXPECT_EQ(model.cachedContentHeight(), std::numeric_limits<qreal>::max());
    EXPECT_EQ(model.cachedSaturationFloor(), 600);
    asked = 0;
    model.compute(500, false, 120, 50, 4, height);
    EXPECT_EQ(asked, 0);
    // At 700 the six rows that reached 620 no longer fill the view, so the cached result cannot be
    // used. Measuring starts over, and the seventh row brings the sum to 724.
    model.compute(700, false, 120, 50, 4, height);
    EXPECT_EQ(asked, 7);
    EXPECT_EQ(model.cachedSaturationFloor(), 700);

    // Rows known to reach 40 each: fifty fill 600 without one being measured; three do not, and
    // are measured.
    const auto least = [](int) { return qreal(40); };
    // The optional lower bounds are tried before any real height. Fifty rows at 40 make 2000 even
    // without gaps. Three make 128 with their two gaps, which proves nothing about 600, so they
    // are measured: 308 with gaps, leaving a top of 140.
    ContentInsetsModel known;
    asked = 0;
    EXPECT_EQ(known.compute(600, false, 120, 50, 4, height, least), (ContentInsetsModel::Insets { 68, 152 }));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(known.cachedContentHeight(), std::numeric_limits<qreal>::max());
    // The saturated sum describes the fifty rows. Dropping it makes the next call work out the
    // three rows afresh.
    known.clearCachedContentHeight();
    EXPECT_EQ(known.compute(600, false, 120, 3, 4, height, least), (ContentInsetsModel::Insets { 600 - 308 - 152, 152 }));
    EXPECT_EQ(asked, 3);
}

TEST(ContentInsetsModelTest, RowHeightChangesMoveTheCachedSumAndTheFloorNeverGoesNegative)
{
    // A changed row is applied to the cached sum as a difference, without measuring the list
    // again: going from 60 to 90 turns 200 into 230.
    ContentInsetsModel model;
    model.compute(600, false, 120, 2, 4, [](int) { return qreal(98); });
    ASSERT_EQ(model.cachedContentHeight(), 200);
    model.applyRowHeightChange(60, 90);
    EXPECT_EQ(model.cachedContentHeight(), 230);
    EXPECT_EQ(model.cachedSaturationFloor(), 230);
    // Taking 300 off the floor of 230 would give -70, so it is held at 0.
    model.applyRowHeightChange(300, 0);
    EXPECT_EQ(model.cachedSaturationFloor(), 0);
    model.clearCachedContentHeight();
    model.applyRowHeightChange(0, 50); // nothing to move
    EXPECT_FALSE(model.cachedContentHeight());
}

TEST(ContentInsetsModelTest, FollowingAndWidthChanges)
{
    // The limit is exclusive: 59 still follows, 60 does not.
    EXPECT_TRUE(ContentInsetsModel::followsAt(59));
    EXPECT_FALSE(ContentInsetsModel::followsAt(60));
    // A difference of 1 or less keeps the measured heights, so a fractional change of width does
    // not force every row to be measured again.
    EXPECT_FALSE(ContentInsetsModel::widthChangeInvalidatesHeights(400, 400.5));
    EXPECT_FALSE(ContentInsetsModel::widthChangeInvalidatesHeights(400, 401));
    EXPECT_TRUE(ContentInsetsModel::widthChangeInvalidatesHeights(400, 402));
}

// The terminal is placed from the bottom edge upwards, the divider takes the 5 px above it and the
// chat gets the rest. The terminal's height is held between 100 and the area's height less 305,
// which leaves the chat 300. Where the two limits conflict, the minimum of 100 wins.
TEST(TerminalSplitTest, FramesAndDragLimits)
{
    struct Case {
        QSize area;
        bool visible;
        qreal wanted;
        QRect chat, divider, terminal;
    };
    // At a height of 350 the upper limit is 45, below the minimum, so the terminal gets 100 and
    // the chat 245. At 800 a wish for 2000 is cut to 495. At 80 the terminal still takes its 100,
    // which puts its top at -20 and the divider at -25.
    const std::vector<Case> cases = {
        { { 800, 350 }, true, 200, { 0, 0, 800, 245 }, { 0, 245, 800, 5 }, { 0, 250, 800, 100 } },
        { { 800, 800 }, true, 200, { 0, 0, 800, 595 }, { 0, 595, 800, 5 }, { 0, 600, 800, 200 } },
        { { 800, 800 }, true, 2000, { 0, 0, 800, 300 }, { 0, 300, 800, 5 }, { 0, 305, 800, 495 } },
        { { 800, 800 }, false, 2000, { 0, 0, 800, 800 }, {}, {} },
        // Below 105 px the chat column is empty, never negative.
        { { 800, 80 }, true, 200, { 0, 0, 800, 0 }, { 0, -25, 800, 5 }, { 0, -20, 800, 100 } },
    };
    for (const Case &c : cases) {
        const auto frames = TerminalSplit::layout(c.area, c.visible, c.wanted);
        EXPECT_EQ(frames.chat, c.chat) << c.area.height() << " " << c.wanted;
        EXPECT_EQ(frames.divider, c.divider) << c.area.height() << " " << c.wanted;
        EXPECT_EQ(frames.terminal, c.terminal) << c.area.height() << " " << c.wanted;
        EXPECT_GE(frames.chat.height(), 0);
    }
    EXPECT_EQ(TerminalSplit::clampedTerminalHeight(10, 800), 100);
    EXPECT_EQ(TerminalSplit::clampedTerminalHeight(1000, 800), 495);
}

// The plan comes from comparing what the chat has stored with what is picked now. The permission
// mode is the coordinator's if there is one, else the stored one, else ask.
TEST(LaunchPlanTest, WhatIsRecordedAndHowTheToolStarts)
{
    struct Case {
        const char *what;
        LaunchInputs inputs;
        bool typeChanged, modelChanged;
        PermissionMode mode;
        QString logLine;
    };
    // Session id, migration flag, stored mode and coordinator mode are left at their defaults; a
    // case that needs one sets it on the returned copy.
    auto inputs = [](std::optional<QString> type, std::optional<QString> model, QString pickedModel,
                     AgentType picked) {
        LaunchInputs in;
        in.chatAgentTypeRaw = std::move(type);
        in.chatModelId = std::move(model);
        in.modelId = std::move(pickedModel);
        in.agentType = picked;
        return in;
    };
    const QString newSession = "[ChatVC] SDK service launched (new session)";
    std::vector<Case> cases;
    cases.push_back({ "nothing changed", inputs("claude_code", "claude:opus", "claude:opus", AgentType::claudeCode),
                      false, false, PermissionMode::ask, newSession });
    cases.push_back({ "codex picked for a claude chat",
                      inputs("claude_code", "claude:opus", "codex:gpt", AgentType::codex), true, true,
                      PermissionMode::ask, newSession });
    // A chat with no stored type counts as a Claude chat, so picking Claude is no change of type.
    // A missing model does differ from the picked one, so the record still changes.
    cases.push_back({ "no model stored", inputs(std::nullopt, std::nullopt, "claude:opus", AgentType::claudeCode),
                      false, true, PermissionMode::ask, newSession });
    {
        auto in = inputs("claude_code", "claude:opus", "claude:opus", AgentType::claudeCode);
        in.claudeSessionId = "sess-1";
        in.storedPermissionMode = "acceptAll";
        cases.push_back({ "resume, bypass from the defaults", in, false, false, PermissionMode::acceptAll,
                          "[ChatVC] SDK service launched, resuming session: sess-1" });
    }
    {
        auto in = inputs("claude_code", "claude:opus", "claude:opus", AgentType::claudeCode);
        in.claudeSessionId = "sess-1";
        // The flag outranks the id: the start is not a resume although an id is stored. The id is
        // not forgotten either, since the tool stays the same.
        in.pendingProfileMigration = true;
        in.storedPermissionMode = "acceptEdits";
        cases.push_back({ "profile migration replays without the id", in, false, false, PermissionMode::acceptEdits,
                          "[ChatVC] SDK service launched (profile-migration replay)" });
    }
    {
        auto in = inputs("codex", "codex:gpt", "codex:gpt", AgentType::codex);
        in.storedPermissionMode = "acceptAll";
        // The stored mode is set to something else on purpose, so the result shows which of the
        // two wins.
        in.coordinatorMode = PermissionMode::acceptEdits;
        cases.push_back({ "a coordinator takes the flow's mode", in, false, false, PermissionMode::acceptEdits,
                          newSession });
    }
    {
        auto in = inputs("claude_code", "claude:opus", "claude:opus", AgentType::claudeCode);
        // The stored spelling of the widest mode is acceptAll, as in the resume case above. An
        // unrecognised string falls back to ask, so a bad setting cannot widen permissions.
        in.storedPermissionMode = "bypass";
        cases.push_back({ "an unknown stored mode asks", in, false, false, PermissionMode::ask, newSession });
    }
    {
        auto in = inputs("codex", std::nullopt, "claude:opus", AgentType::claudeCode);
        in.claudeSessionId = "thread-1";
        cases.push_back(
            { "a codex thread is never resumed by claude", in, true, true, PermissionMode::ask, newSession });
    }
    for (const Case &c : cases) {
        const LaunchPlan plan = planLaunch(c.inputs);
        // The stored id goes only where it cannot be resumed.
        EXPECT_EQ(plan.forgetsSessionId, c.typeChanged && c.inputs.claudeSessionId.has_value()) << c.what;
        EXPECT_EQ(plan.agentTypeChanged, c.typeChanged) << c.what;
        EXPECT_EQ(plan.modelChanged, c.modelChanged) << c.what;
        EXPECT_EQ(plan.recordChanged(), c.typeChanged || c.modelChanged) << c.what;
        EXPECT_EQ(plan.permissionMode, c.mode) << c.what;
        EXPECT_EQ(plan.logLine(), c.logLine) << c.what;
    }
}

// A chat that names its tool opens on one of that tool's models, whatever the profile prefers:
// its stored session id is that tool's.
TEST(InitialComposerModelTest, AChatKeepsToItsOwnTool)
{
    // The order of choice is the chat's stored model, then the profile's default, then a fallback
    // within the chat's tool. Either of the first two is passed over if it belongs to another
    // tool, while a chat that names no tool takes the profile's default as it is.
    const QList<AgentModelDescriptor> menu = ComposerModelMenu::build({}).order;
    const QString codexFirst = AgentModelDescriptor::models(AgentType::codex).front().id;
    const QString claudeDefault = defaultComposerModel().id;
    const QString otherClaude = QStringLiteral("claude:claude-sonnet-4-5-20250929");
    const QList<AgentModelDescriptor> withoutFirstCodex = ComposerModelMenu::build({ codexFirst }).order;
    // The fallback has to be a visible model, so the expected id is read from the reduced menu
    // order. The asserts make sure that it exists and is not the hidden one; otherwise the
    // hidden-model case would prove nothing.
    QString firstListedCodex;
    for (const AgentModelDescriptor &model : withoutFirstCodex) {
        if (model.agentType == AgentType::codex && firstListedCodex.isEmpty())
            firstListedCodex = model.id;
    }
    ASSERT_FALSE(firstListedCodex.isEmpty());
    ASSERT_NE(firstListedCodex, codexFirst);
    struct Case {
        const char *what;
        QList<AgentModelDescriptor> order;
        std::optional<QString> model, tool, profileDefault, expected;
    };
    const Case cases[] = {
        { "an imported codex chat under a claude default", menu, std::nullopt, "codex", claudeDefault,
          codexFirst },
        { "a codex chat with a claude model stored", menu, otherClaude, "codex", std::nullopt, codexFirst },
        { "a codex chat whose first model is hidden", withoutFirstCodex, std::nullopt, "codex", std::nullopt,
          firstListedCodex },
        { "a claude chat takes the profile's claude default", menu, std::nullopt, "claude_code", otherClaude,
          otherClaude },
        { "a claude chat under a codex default", menu, std::nullopt, "claude_code", codexFirst,
          claudeDefault },
        { "a chat's own model", menu, codexFirst, "codex", claudeDefault, codexFirst },
        { "a new chat takes the profile's default", menu, std::nullopt, std::nullopt, codexFirst,
          codexFirst },
    };
    for (const Case &c : cases)
        EXPECT_EQ(initialComposerModelId(c.order, c.model, c.tool, c.profileDefault), c.expected) << c.what;
}
