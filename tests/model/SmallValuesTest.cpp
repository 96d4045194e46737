/*
 * Checks small rules of the model layer: how terminal sessions get default names, how run statuses
 * fall into groups, which trigger reason a failed gate's name gives, and how long gate output is
 * cut to its tail. Each test builds its own values and shares no state with the others. Statuses
 * are compared by their raw strings in enum order, so renaming or reordering one shows up here.
 */
#include "TestSupport.h"

#include "model/AutomationIteration.h"
#include "model/AutomationStatus.h"
#include "model/GateResult.h"
#include "model/TerminalSession.h"

using namespace corvane;

TEST(TerminalSessionTest, DefaultNamesCountTheSessionsWithTheNewOne)
{
    std::vector<std::unique_ptr<TerminalSession>> sessions;
    const auto add = [&sessions](std::optional<QString> name) {
        sessions.push_back(std::make_unique<TerminalSession>(name, QUrl::fromLocalFile("/w"),
                                                             qsizetype(sessions.size() + 1)));
    };
    add(std::nullopt);
    add(QStringLiteral("Server"));
    add(std::nullopt);
    EXPECT_EQ(sessions[0]->name, "Terminal 1");
    EXPECT_EQ(sessions[1]->name, "Server");
    EXPECT_EQ(sessions[2]->name, "Terminal 3");
    // With "Server" gone two sessions remain, so the next one gets number 2 + 1 = 3 and shares the
    // name "Terminal 3" with an older one. Names are therefore not unique; code that must tell
    // sessions apart needs the id.
    sessions.erase(sessions.begin() + 1);
    add(std::nullopt);
    EXPECT_EQ(sessions[2]->name, "Terminal 3");
    EXPECT_NE(sessions[0]->id, sessions[1]->id);
    EXPECT_FALSE(sessions[0]->isRunning);
    EXPECT_EQ(sessions[0]->workingDirectory, QUrl::fromLocalFile("/w"));
}

TEST(AutomationStatusTest, GroupsAndPhaseRule)
{
    const auto all = allCases<AutomationRunStatus>();
    // Four statuses are settled and four are working, so one belongs to neither group. A tenth
    // status stops the test here until its groups are decided.
    ASSERT_EQ(all.size(), 9u);
    QStringList settled, working, phase;
    for (const auto s : all) {
        if (isSettled(s))
            settled << rawValue(s);
        if (isWorking(s))
            working << rawValue(s);
        if (recordsPhase(s))
            phase << rawValue(s);
    }
    EXPECT_EQ(settled, (QStringList { "awaitingUserReview", "blocked", "done", "failed" }));
    EXPECT_EQ(working, (QStringList { "planning", "implementing", "validating", "reviewing" }));
    // Every working status records a phase, but of the settled ones just awaitingUserReview and
    // done do; blocked and failed do not.
    EXPECT_EQ(phase,
              (QStringList { "planning", "implementing", "validating", "reviewing", "awaitingUserReview",
                             "done" }));
    EXPECT_EQ(enumFromRaw<ReviewVerdict>("needsChanges"), ReviewVerdict::needsChanges);
    EXPECT_EQ(enumFromRaw<ReviewVerdict>("needs_changes"), std::nullopt);
}

TEST(AutomationStatusTest, TriggerReasonOfAFailedGate)
{
    EXPECT_EQ(triggerReasonForFailedGate(QString("Unit TESTS")), AutomationTriggerReason::testsFailed);
    // The name holds both words, and build wins over test. Case is ignored above, and a name
    // matching no known word gets the same general reason as no name.
    EXPECT_EQ(triggerReasonForFailedGate(QString("build and test")), AutomationTriggerReason::buildFailed);
    EXPECT_EQ(triggerReasonForFailedGate(QString("eslint")), AutomationTriggerReason::lintFailed);
    EXPECT_EQ(triggerReasonForFailedGate(QString("typecheck")), AutomationTriggerReason::gateFailed);
    EXPECT_EQ(triggerReasonForFailedGate(std::nullopt), AutomationTriggerReason::gateFailed);
    EXPECT_EQ(rawValue(AutomationTriggerReason::reviewNeedsChanges), "reviewNeedsChanges");
}

TEST(GateResultTest, OutputTailStartsAtACharacterBoundary)
{
    EXPECT_EQ(GateResult::outputTailOf("short"), "short");
    const QByteArray ascii(10000, 'a');
    // Without a second argument the tail is limited to 8192 bytes.
    EXPECT_EQ(GateResult::outputTailOf(ascii).size(), 8192);
    // "é" is two bytes: the last 4 of "xéxéxé" begin inside a character, the last 5 do not.
    const QByteArray accented = QString("xéxéxé").toUtf8(); // 9 bytes
    EXPECT_EQ(GateResult::outputTailOf(accented, 5), QString("éxé"));
    EXPECT_EQ(GateResult::outputTailOf(accented, 4), QString("xé"));
    const QByteArray emoji = QString::fromUtf8("a\xF0\x9F\x98\x80").toUtf8(); // 5 bytes
    // The emoji takes four bytes, so a three-byte tail holds no whole character and comes out
    // empty. The limit is an upper bound, not an exact size.
    EXPECT_EQ(GateResult::outputTailOf(emoji, 3), QString());
    EXPECT_EQ(GateResult::outputTailOf(emoji, 4), QString::fromUtf8("\xF0\x9F\x98\x80"));
}
