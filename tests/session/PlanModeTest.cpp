// Plan tools, the plan file and the approval of the plan.

#include "SessionTestSupport.h"

#include "model/Profile.h"
#include "model/Project.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;

class PlanModeTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        makeSession();
        QDir().mkpath(m_session->workingDirectory);
    }
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    bool plan(const char *name, const char *input = "{}")
    {
        return m_session->handlePlanTool(name, json(input));
    }
};

TEST_F(PlanModeTest, TaskToolsAndTodoWrite)
{
    EXPECT_FALSE(plan("TaskCreate", R"({"subject":"early"})"));
    EXPECT_TRUE(plan("EnterPlanMode"));
    EXPECT_TRUE(plan("TaskCreate", R"({"subject":"one"})"));
    EXPECT_TRUE(plan("TaskCreate", R"({"subject":7,"description":"d"})"));
    EXPECT_TRUE(plan("TaskCreate", R"({"subject":"three","activeForm":"Doing three"})"));
    const PlanState &state = m_session->planState();
    ASSERT_EQ(state.tasks.size(), 3);
    EXPECT_EQ(state.tasks[1].id, "2");
    EXPECT_EQ(state.tasks[1].subject, "Task");
    EXPECT_TRUE(plan("TaskUpdate", R"({"taskId":"2","status":"in_progress","addBlocks":["3"]})"));
    EXPECT_TRUE(plan("TaskUpdate", R"({"taskId":"3","status":"done"})"));
    EXPECT_EQ(state.tasks[1].status, PlanTask::Status::inProgress);
    EXPECT_EQ(state.tasks[1].blocks, QStringList({ "3" }));
    EXPECT_EQ(state.tasks[2].status, PlanTask::Status::pending);
    EXPECT_EQ(state.tasks[0].status, PlanTask::Status::pending);
    EXPECT_TRUE(plan("TaskList"));
    EXPECT_EQ(m_session->currentHiddenToolName(), QString("TaskList"));

    LogCapture logs;
    EXPECT_TRUE(plan("TodoWrite", R"({"todos":"nope"})"));
    EXPECT_TRUE(logs.contains(" TodoWrite: todos type=String"));
    EXPECT_EQ(state.tasks.size(), 3);
    EXPECT_TRUE(
        plan("TodoWrite", R"({"todos":[{"content":"a","status":"in_progress"},{"text":"b","id":"x"},{}]})"));
    ASSERT_EQ(state.tasks.size(), 3);
    EXPECT_EQ(state.tasks[0].id, "todo-1");
    EXPECT_EQ(state.tasks[0].status, PlanTask::Status::inProgress);
    EXPECT_EQ(state.tasks[1].id, "x");
    EXPECT_EQ(state.tasks[2].subject, "Task");

    EXPECT_TRUE(plan("EnterPlanMode")); // keeps the tasks
    EXPECT_EQ(state.tasks.size(), 3);
    processEvents();
    const auto posted = m_posted;
    int planNotes = 0;
    for (const auto &[name, info] : posted)
        if (name == "planStateDidChange") {
            ++planNotes;
            EXPECT_EQ(info.value("chatId").toUuid(), m_chatId);
        }
    EXPECT_EQ(planNotes, 8);
}

TEST_F(PlanModeTest, PlanWritesAndHiddenResults)
{
    EXPECT_TRUE(plan("EnterPlanMode"));
    EXPECT_FALSE(plan("Write", R"({"file_path":"/w/notes.txt","content":"x"})"));
    EXPECT_FALSE(plan("Write", R"({"file_path":"/w/notes.md","content":""})"));
    EXPECT_TRUE(plan("Write", R"({"file_path":"/w/notes.md","content":"# Plan"})"));
    EXPECT_EQ(m_session->planState().planContent, QString("# Plan"));

    // A hidden tool swallows the next result whatever its id; the one after is handled.
    m_session->handleToolStarted("Read", "t9", json(R"({"file_path":"/w/a"})"));
    m_session->handleToolStarted("TaskList", "t10", json("{}"));
    m_session->handleToolFinished("t9", "out");
    EXPECT_NE(m_session->currentToolMessage(), nullptr);
    m_session->handleToolFinished("t9", "out");
    EXPECT_EQ(m_session->currentToolMessage(), nullptr);
}

TEST_F(PlanModeTest, PlanFileIsReadOnlyFromAllowedPlacesAndSizes)
{
    struct Case {
        const char *name;
        QString path; // as the agent gives it
        QString file; // where the test writes it
        QByteArray bytes;
        std::optional<QString> expected;
    };
    const QString ws = m_session->workingDirectory;
    const QString plans = homePath() + "/.claude/plans";
    const QList<Case> cases {
        { "relative in workspace", "docs/plan.md", ws + "/docs/plan.md", "# In workspace",
          QString("# In workspace") },
        { "plans folder", plans + "/p.md", plans + "/p.md", "# Plans", QString("# Plans") },
        { "outside", tempPath("elsewhere/plan.md"), tempPath("elsewhere/plan.md"), "# Secret", std::nullopt },
        { "escape with ..", "../elsewhere/plan2.md", tempPath("elsewhere/plan2.md"), "# Secret",
          std::nullopt },
        { "too large", "big.md", ws + "/big.md", QByteArray(1024 * 1024 + 1, 'x'), std::nullopt },
        { "missing", "gone.md", QString(), QByteArray(), std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.file.isEmpty())
            writeFile(c.file, c.bytes);
        m_session->editPlanState([](PlanState &state) { state.reset(); });
        plan("EnterPlanMode");
        EXPECT_TRUE(m_session->handlePlanTool("Edit", QJsonObject { { "file_path", c.path } }));
        m_session->didRequestPermission(permissionRequest("p", "ExitPlanMode", json("{}")));
        EXPECT_EQ(m_session->planState().planContent, c.expected);
        EXPECT_TRUE(m_session->planState().isAwaitingApproval);
        m_session->handlePlanRejection();
    }
    // A symbolic link in the workspace pointing outside is not followed out.
    writeFile(tempPath("elsewhere/target.md"), "# Outside");
    ASSERT_TRUE(QFile::link(tempPath("elsewhere/target.md"), ws + "/link.md"));
    plan("EnterPlanMode");
    plan("Edit", R"({"file_path":"link.md"})");
    m_session->didRequestPermission(permissionRequest("p", "ExitPlanMode", json("{}")));
    EXPECT_FALSE(m_session->planState().planContent.has_value());
}

TEST_F(PlanModeTest, PlanFilesComeFromTheProfilesOwnPlansFolder)
{
    // The chat's project belongs to a profile with a configuration folder of its own.
    const QString config = tempPath("profiles/work");
    {
        auto context = m_container->newContext();
        auto profile = context->insert(store::make<Profile>(QUuid::createUuid(), "Work", config, std::nullopt,
                                                            std::nullopt, 0, m_clock.now(), std::nullopt,
                                                            std::nullopt, false, std::nullopt));
        auto project = context->insert(store::make<Project>("P", QUrl::fromLocalFile(tempPath("p")), 0));
        project->setProfile(profile);
        context->fetchFirst(Chat::Keys::id == m_chatId)->setProject(project);
        context->save();
    }
    makeSession();
    QDir().mkpath(m_session->workingDirectory);
    writeFile(config + "/plans/p.md", "# Profile plan");
    ASSERT_EQ(::mkfifo(QFile::encodeName(config + "/plans/fifo.md").constData(), 0600), 0);

    struct Case {
        const char *name;
        QString path;
        std::optional<QString> expected;
    };
    const QList<Case> cases {
        { "the profile's plans folder", config + "/plans/p.md", QString("# Profile plan") },
        { "a FIFO there is not waited on", config + "/plans/fifo.md", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_session->editPlanState([](PlanState &state) { state.reset(); });
        plan("EnterPlanMode");
        EXPECT_TRUE(m_session->handlePlanTool("Edit", QJsonObject { { "file_path", c.path } }));
        m_session->didRequestPermission(permissionRequest("p", "ExitPlanMode", json("{}")));
        EXPECT_EQ(m_session->planState().planContent, c.expected);
        m_session->handlePlanRejection();
    }
}

TEST_F(PlanModeTest, ApprovalKeepsThePlanRejectionClearsIt)
{
    plan("EnterPlanMode");
    plan("Write", R"({"file_path":"/w/.claude/plans/a.md","content":"# A"})");
    m_session->didRequestPermission(permissionRequest("p1", "ExitPlanMode", json(R"({"plan":"# A"})")));
    EXPECT_EQ(m_session->pendingPlanApprovalRequestId(), QString("p1"));
    EXPECT_EQ(m_session->composerStatus().statusText, QString("Permission needed..."));
    EXPECT_EQ(m_notifier.events, QStringList({ "permission:ExitPlanMode" }));
    EXPECT_TRUE(m_session->messages().empty()); // no permission card for a plan
    processEvents();
    EXPECT_EQ(m_presenter.opened, QStringList({ "plan:# A" }));

    m_session->handlePlanApproval();
    EXPECT_TRUE(m_session->planState().isActive);
    EXPECT_FALSE(m_session->planState().isAwaitingApproval);
    EXPECT_EQ(m_adapter->answers.last().updatedInput, json(R"({"plan":"# A"})"));
    EXPECT_NE(m_session->currentThinkingMessage(), nullptr);
    EXPECT_EQ(m_session->activityState(), ChatActivityState::processing);
    processEvents();
    EXPECT_FALSE(m_session->hasPlanApprovalWindow());

    m_session->didRequestPermission(permissionRequest("p2", "ExitPlanMode", json("{}")));
    m_session->setUIHandler(&m_ui);
    m_session->handlePlanRejection();
    EXPECT_FALSE(m_session->planState().isActive);
    EXPECT_TRUE(m_session->planState().tasks.isEmpty());
    EXPECT_EQ(m_adapter->answers.last().decision.message, QString("User rejected the plan"));
    EXPECT_TRUE(m_session->pendingRequests().empty());
    processEvents();
    EXPECT_EQ(m_ui.calls.last(), "ready");

    // Without a pending request only the state changes.
    const int answers = m_adapter->answers.size();
    m_session->handlePlanApproval();
    EXPECT_EQ(m_adapter->answers.size(), answers);
}

TEST_F(PlanModeTest, ThePlanGivenWithTheRequestIsThePlanShown)
{
    plan("EnterPlanMode");
    m_session->handleText("Let me look at the login code first.");
    m_session->handleToolStarted("Read", "t1", json(R"({"file_path":"/w/login.cpp"})"));
    m_session->handleText("I have a plan.");
    m_session->didRequestPermission(permissionRequest(
        "p1", "ExitPlanMode", json(R"({"plan":"# Fix login\n1. Refresh the token first"})")));
    EXPECT_EQ(m_session->planState().planContent, QString("# Fix login\n1. Refresh the token first"));
    EXPECT_FALSE(m_session->planState().revisionNotes().has_value());
    processEvents();
    EXPECT_EQ(m_presenter.opened, QStringList({ "plan:# Fix login\n1. Refresh the token first" }));
    m_session->handlePlanRejection();

    // Without a plan in the request, the text streamed while planning stands in; its blocks,
    // parted by tool calls, stay apart.
    m_presenter.opened.clear();
    plan("EnterPlanMode");
    m_session->handleText("Let me look.");
    m_session->handleToolStarted("Read", "t2", json(R"({"file_path":"/w/login.cpp"})"));
    m_session->handleText("Refresh the token ");
    m_session->handleText("first.");
    m_session->didRequestPermission(permissionRequest("p2", "ExitPlanMode", json(R"({"plan":"  "})")));
    EXPECT_FALSE(m_session->planState().planContent.has_value());
    processEvents();
    EXPECT_EQ(m_presenter.opened, QStringList({ "plan:Let me look.\n\nRefresh the token first." }));
}

TEST_F(PlanModeTest, AReplyThatAHiddenToolLeftOpenStartsANewParagraph)
{
    plan("EnterPlanMode");
    m_session->handleText("I'll list the steps.");
    m_session->handleToolStarted("TodoWrite", "t1", json(R"({"todos":[{"content":"a"}]})"));
    m_session->handleText("Now the details.");
    ASSERT_NE(m_session->currentResponseMessage(), nullptr);
    EXPECT_EQ(m_session->currentResponseMessage()->content(), "I'll list the steps.\n\nNow the details.");
    // Deltas of one block join as they come.
    m_session->handleText(" More.");
    EXPECT_EQ(m_session->currentResponseMessage()->content(),
              "I'll list the steps.\n\nNow the details. More.");
}
