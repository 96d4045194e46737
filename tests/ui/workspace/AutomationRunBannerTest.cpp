/*
 * Drives the banner for a workspace's automation run through its cards, buttons and feedback form.
 * The card follows the workspace's automation status, while the verdict message, failure reason
 * and iteration count come from the run that started last. User actions go to an
 * AutomationRunActions object, here a fake that records each call and then moves the workspace on,
 * so a click can be followed round to the next card. Updates also arrive as notifications, which
 * count only for the banner's own workspace. Where a reaction may need turns of the event loop,
 * the test calls settle() first.
 */
#include "ui/design/DesignTestSupport.h"

#include "model/AutomationRun.h"
#include "model/ModelContainer.h"
#include "model/Workspace.h"
#include "ui/workspace/AutomationRunActions.h"
#include "ui/workspace/AutomationRunBanner.h"
#include "ui/design/KestoButton.h"

#include <QPlainTextEdit>
#include <QTest>

using namespace corvane;
using namespace corvane::design;

namespace {

const QString kRunDidUpdate = "CorvaneAutomationRunDidUpdate";

// Stands in for the orchestrator: records the calls and moves the workspace like it does.
class FakeOrchestrator : public AutomationRunActions
{
public:
    explicit FakeOrchestrator(NotificationCenter &center)
        : m_center(center)
    {
    }

    void finishRun(const store::Ref<AutomationRun> &run, AutomationRunStatus status) override
    {
        calls << QStringLiteral("finish %1 %2").arg(run->flowName(), rawValue(status));
        run->setStatus(status);
        // The workspace changes before the notification goes out, because a banner that refreshes
        // on it reads the status right then. A run without a workspace changes only its own status
        // and posts nothing.
        if (auto workspace = run->workspace()) {
            workspace->setAutomationStatus(status);
            m_center.post(kRunDidUpdate, { { "runId", run->id() }, { "workspaceId", workspace->id() } });
        }
    }
    void submitUserFeedback(const store::Ref<AutomationRun> &run,
                            const std::optional<QString> &feedback) override
    {
        calls << QStringLiteral("feedback %1 [%2]").arg(run->flowName(), feedback.value_or("<none>"));
        // No notification is posted here, so the banner has to notice the workspace's new status
        // by itself or refresh after its own call.
        if (auto workspace = run->workspace())
            workspace->setAutomationStatus(AutomationRunStatus::implementing);
    }

    QStringList calls;

private:
    NotificationCenter &m_center;
};

class AutomationRunBannerTest : public test::DesignTest
{
protected:
    void SetUp() override
    {
        DesignTest::SetUp();
        modelSchema(); // resolves the records' relationships
        workspace
            = store::make<Workspace>(QUuid::createUuid(), "w", t0, t0, 0, WorkspacePlanStatus::inProgress,
                                     std::nullopt, false, std::nullopt, std::nullopt);
    }

    // Every run starts out as planning and the tests do not move it from there; they steer the
    // banner by the workspace's status, not by the run's.
    store::Ref<AutomationRun> addRun(const QString &flow, const QDateTime &startedAt, qint64 iterations = 1)
    {
        auto run = AutomationRun::create(workspace, std::nullopt, QUuid::createUuid(), flow, "Coordinate.",
                                         WorkspaceCreationMode::simple, AutomationRunStatus::planning,
                                         AutomationRunStatus::planning);
        run->setStartedAt(startedAt);
        run->setIterationCount(iterations);
        return run;
    }

    void settle() { test::processEvents(5); }

    const QDateTime t0 = QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
    NotificationCenter center;
    store::Ref<Workspace> workspace;
};

TEST_F(AutomationRunBannerTest, CardsFollowTheStatus)
{
    auto run = addRun("ship", t0, 3);
    struct Case {
        std::optional<QString> status;
        AutomationRunBanner::Card card;
        QString title;
        QString message;
        QString iteration;
    };
    // The raw text is set instead of the enum, so an absent status and an unknown word can be
    // tried too. Both hide the card, as do idle, planning, implementing and validating.
    const QList<Case> cases {
        { std::nullopt, AutomationRunBanner::Card::none, "", "", "" },
        { QString("idle"), AutomationRunBanner::Card::none, "", "", "" },
        { QString("planning"), AutomationRunBanner::Card::none, "", "", "" },
        { QString("implementing"), AutomationRunBanner::Card::none, "", "", "" },
        { QString("validating"), AutomationRunBanner::Card::none, "", "", "" },
        { QString("bogus"), AutomationRunBanner::Card::none, "", "", "" },
        { QString("reviewing"), AutomationRunBanner::Card::reviewing, "Reviewer running",
          "The reviewer subagent is finalizing its verdict.", "" },
        { QString("awaitingUserReview"), AutomationRunBanner::Card::review, "Review Required",
          "The agent finished its run. Approve the result or request changes.", "Iter 3" },
        { QString("blocked"), AutomationRunBanner::Card::status, "Run blocked",
          "The run hit a cap or was cancelled.", "Iter 3" },
        { QString("done"), AutomationRunBanner::Card::status, "Run approved",
          "You approved this run. The workspace is ready for follow-up.", "Iter 3" },
        { QString("failed"), AutomationRunBanner::Card::status, "Run failed",
          "The run failed without a recoverable error.", "Iter 3" },
    };
    FakeOrchestrator orchestrator(center);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status.value_or("<absent>").toStdString());
        workspace->setAutomationStatusRaw(c.status);
        AutomationRunBanner banner(workspace, &orchestrator, center);
        EXPECT_EQ(banner.card(), c.card);
        EXPECT_EQ(banner.titleText(), c.title);
        EXPECT_EQ(banner.messageText(), c.message);
        EXPECT_EQ(banner.iterationText(), c.iteration);
        // A hidden card must ask for no height, or a layout would keep an empty strip for it.
        if (c.card == AutomationRunBanner::Card::none) {
            EXPECT_EQ(banner.sizeHint().height(), 0);
        }
    }

    // Stopped cards show the latest run's reason verbatim, an empty one included.
    workspace->setAutomationStatus(AutomationRunStatus::failed);
    run->setFailureReason(QString("gate 'tests' failed"));
    AutomationRunBanner failed(workspace, &orchestrator, center);
    EXPECT_EQ(failed.messageText(), "gate 'tests' failed");
    EXPECT_EQ(failed.tintColor(), DesignColors::of(&failed).red);
    workspace->setAutomationStatus(AutomationRunStatus::blocked);
    // An unset reason gave the default text in the table above. An empty one is a reason all the
    // same, so the message is empty and the default about a cap or a cancelled run does not come
    // back.
    run->setFailureReason(QString());
    AutomationRunBanner blocked(workspace, &orchestrator, center);
    EXPECT_EQ(blocked.messageText(), "");
    EXPECT_EQ(blocked.card(), AutomationRunBanner::Card::status);
}

TEST_F(AutomationRunBannerTest, ReviewMessageComesFromTheLatestRunsVerdict)
{
    workspace->setAutomationStatus(AutomationRunStatus::awaitingUserReview);
    // The older run is listed first and has a verdict of its own, so a banner that took the first
    // run, or any run with a verdict, would show the wrong message and Iter 1 instead of Iter 2.
    auto older = addRun("older", t0.addSecs(-60));
    auto later = addRun("later", t0, 2);
    older->setReviewVerdictRaw(QString("approved"));
    // The raw values are matched exactly: needs_changes is not needsChanges and falls back to the
    // same neutral message as a missing verdict.
    const QList<std::pair<std::optional<QString>, QString>> cases {
        { QString("approved"), "Reviewer approved the changes. Confirm to finalize the run." },
        { QString("needsChanges"),
          "Reviewer flagged changes. Approve to override or send feedback to iterate." },
        { QString("rejected"), "Reviewer rejected the changes. Approve to override or discard the run." },
        { QString("needs_changes"), "The agent finished its run. Approve the result or request changes." },
        { std::nullopt, "The agent finished its run. Approve the result or request changes." },
    };
    FakeOrchestrator orchestrator(center);
    for (const auto &[raw, message] : cases) {
        later->setReviewVerdictRaw(raw);
        AutomationRunBanner banner(workspace, &orchestrator, center);
        EXPECT_EQ(banner.messageText(), message) << raw.value_or("<none>").toStdString();
        EXPECT_EQ(banner.iterationText(), "Iter 2");
    }
    // Equal starts: the run listed first wins.
    later->setStartedAt(older->startedAt());
    // Both runs now start 60 seconds before t0, so a run must be strictly newer to replace the one
    // found first.
    EXPECT_EQ(AutomationRunBanner::latestRun(*workspace)->flowName(), "older");
}

TEST_F(AutomationRunBannerTest, ApproveAndDiscardReachTheOrchestrator)
{
    workspace->setAutomationStatus(AutomationRunStatus::awaitingUserReview);
    FakeOrchestrator orchestrator(center);
    {
        // Without a run nothing happens.
        AutomationRunBanner banner(workspace, &orchestrator, center);
        // The card depends on the status alone, so the Approve button is there without any run,
        // and both actions have to stop before they call the orchestrator.
        QTest::mouseClick(banner.button("Approve"), Qt::LeftButton);
        banner.discardRun();
        EXPECT_TRUE(orchestrator.calls.isEmpty());
    }
    auto run = addRun("ship", t0);
    AutomationRunBanner banner(workspace, &orchestrator, center);
    banner.resize(400, banner.sizeHint().height());
    banner.show();
    settle();
    QTest::mouseClick(banner.button("Approve"), Qt::LeftButton);
    settle();
    EXPECT_EQ(orchestrator.calls, QStringList { "finish ship done" });
    EXPECT_EQ(banner.titleText(), "Run approved");
    // button() returns null for a button the current card does not have, which is how the tests
    // tell what the banner offers.
    EXPECT_EQ(banner.button("Approve"), nullptr);

    // The run itself is still done from the approval. Setting only the workspace's status back
    // brings the review card again, with no notification posted.
    workspace->setAutomationStatus(AutomationRunStatus::awaitingUserReview);
    settle();
    ASSERT_EQ(banner.card(), AutomationRunBanner::Card::review);
    QTest::mouseClick(banner.button("Discard Run"), Qt::LeftButton);
    settle();
    EXPECT_EQ(orchestrator.calls.last(), "finish ship blocked");
    // The fake never sets a reason, so the banner must have written it to the run itself. It has
    // to be there by the time the stopped card is built, which shows it as its message.
    EXPECT_EQ(run->failureReason(), QString("Discarded by user from the review banner."));
    EXPECT_EQ(banner.titleText(), "Run blocked");
    EXPECT_EQ(banner.messageText(), "Discarded by user from the review banner.");
}

TEST_F(AutomationRunBannerTest, FeedbackIsTrimmedAndSurvivesRefreshes)
{
    workspace->setAutomationStatus(AutomationRunStatus::awaitingUserReview);
    addRun("ship", t0);
    FakeOrchestrator orchestrator(center);
    AutomationRunBanner banner(workspace, &orchestrator, center);
    banner.resize(400, 200);
    banner.show();
    settle();
    EXPECT_EQ(banner.button("Send Feedback"), nullptr);
    QTest::mouseClick(banner.button("Request Changes"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(banner.isRequestingChanges());
    QPlainTextEdit *field = banner.feedbackField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), "What needs to change?");
    EXPECT_EQ(banner.button("Approve"), nullptr);
    EXPECT_NE(banner.button("Discard Run"), nullptr);

    field->setPlainText("  \n \t ");
    EXPECT_FALSE(banner.button("Send Feedback")->isEnabled());
    field->setPlainText("\n  rename the flag\n  and add a test  \n");
    EXPECT_TRUE(banner.button("Send Feedback")->isEnabled());

    // Refreshes for this workspace keep the typed text; others are ignored.
    const int tick = banner.refreshTick();
    // The id must match and be a QUuid: another workspace's id, the right id as a string and an
    // empty payload all leave the count alone. The matching post raises it by one at once, with no
    // event loop turn between.
    center.post(kRunDidUpdate, { { "workspaceId", QUuid::createUuid() } });
    center.post(kRunDidUpdate, { { "workspaceId", workspace->id().toString() } });
    center.post(kRunDidUpdate, {});
    EXPECT_EQ(banner.refreshTick(), tick);
    center.post(kRunDidUpdate, { { "workspaceId", workspace->id() } });
    EXPECT_EQ(banner.refreshTick(), tick + 1);
    settle();
    // The field is fetched again, since a refresh may have built a new one, and its text must come
    // back untrimmed.
    ASSERT_NE(banner.feedbackField(), nullptr);
    EXPECT_EQ(banner.feedbackField()->toPlainText(), "\n  rename the flag\n  and add a test  \n");

    QTest::mouseClick(banner.button("Send Feedback"), Qt::LeftButton);
    settle();
    // Only the ends are trimmed: the newline inside the text and the two spaces after it reach the
    // orchestrator.
    EXPECT_EQ(orchestrator.calls, QStringList { "feedback ship [rename the flag\n  and add a test]" });
    EXPECT_FALSE(banner.isRequestingChanges());
    EXPECT_TRUE(banner.feedbackText().isEmpty());
    // The run went back to work: the banner is hidden.
    EXPECT_EQ(banner.card(), AutomationRunBanner::Card::none);

    // Cancel empties the field.
    workspace->setAutomationStatus(AutomationRunStatus::awaitingUserReview);
    settle();
    banner.requestChanges();
    banner.feedbackField()->setPlainText("draft");
    QTest::mouseClick(banner.button("Cancel"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(banner.isRequestingChanges());
    banner.requestChanges();
    EXPECT_EQ(banner.feedbackField()->toPlainText(), "");
}

TEST_F(AutomationRunBannerTest, FeedbackFieldGrowsFromTwoToFiveLines)
{
    workspace->setAutomationStatus(AutomationRunStatus::awaitingUserReview);
    addRun("ship", t0);
    FakeOrchestrator orchestrator(center);
    AutomationRunBanner banner(workspace, &orchestrator, center);
    // The banner is never shown here and the heights are read right after the text changes, so the
    // field must resize itself without the event loop.
    banner.requestChanges();
    QPlainTextEdit *field = banner.feedbackField();
    const int twoLines = field->height();
    field->setPlainText("one\ntwo\nthree");
    const int threeLines = field->height();
    EXPECT_GT(threeLines, twoLines);
    field->setPlainText("1\n2\n3\n4\n5");
    const int fiveLines = field->height();
    // Eight lines get the height of five, so the growth stops there.
    field->setPlainText("1\n2\n3\n4\n5\n6\n7\n8");
    EXPECT_EQ(field->height(), fiveLines);
    EXPECT_GT(fiveLines, threeLines);
}

} // namespace
