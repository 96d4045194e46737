// Which requests are approved at once, and the life of those put to the user.

#include "SessionTestSupport.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "session/SessionPermissionRules.h"

#include <QDir>
#include <QFile>

#include <functional>

using namespace corvane;
using namespace corvane::test;

TEST(SessionPermissionRulesTest, ProtectedPathsAndCommands)
{
    struct Case {
        const char *tool;
        const char *input;
        bool protectedPath;
    };
    const QList<Case> cases {
        { "Edit", R"({"file_path":"/Users/me/repo/.git/config"})", true },
        { "Edit", R"({"file_path":"/Users/me/repo/src/.claudeignore"})", false },
        { "Edit", R"({"file_path":"/w/src/../.git/hooks/pre-commit"})", true },
        { "Write", R"({"file_path":"src/./../.vscode/settings.json"})", true },
        { "Write", R"({"content":"x"})", false },
        { "NotebookEdit", R"({"notebook_path":"/w/.idea/x.ipynb"})", true },
        { "WebFetch", R"({"file_path":"/w/.git/config"})", false },
        { "Bash", R"({"command":"ls /repo/.git/hooks"})", true },
        { "Bash", R"({"command":".git/hooks/pre-commit"})", true },
        { "Bash", R"({"command":"rm -rf .git"})", true },
        { "Bash", R"({"command":"rm -rf './.git'"})", true },
        { "Bash", R"({"command":"rm -rf \".g\"it"})", true },
        { "Bash", R"({"command":"rm -rf \\.git"})", true },
        { "Bash", R"({"command":"rm -rf .gi?"})", true },
        { "Bash", R"({"command":"cd src;rm -rf ../.claude"})", true },
        { "Bash", R"({"command":"git --git-dir=.git status"})", true },
        { "Bash", R"({"command":"echo hi>.vscode/x"})", true },
        { "Bash", R"({"command":"ls *"})", false },
        { "Bash", R"({"command":"git status && make"})", false },
        { "Bash", R"({"command":"cat repo.git/file"})", false },
        { "Bash", R"({"command":7})", false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(SessionPermissionRules::touchesProtectedPath(c.tool, json(c.input), "/w"), c.protectedPath)
            << c.tool << " " << c.input;
}

TEST(SessionPermissionRulesTest, SymbolicLinksIntoAProtectedFolderAreCaught)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(".git/hooks");
    ASSERT_TRUE(QFile::link(dir.path() + "/.git/hooks", dir.path() + "/hooks"));
    EXPECT_TRUE(SessionPermissionRules::pathIsProtected("hooks/pre-commit", dir.path()));
    EXPECT_FALSE(SessionPermissionRules::pathIsProtected("src/main.cpp", dir.path()));
}

TEST(SessionPermissionRulesTest, ModeTable)
{
    struct Case {
        PermissionMode mode;
        const char *tool;
        const char *input;
        bool approved;
    };
    const QList<Case> cases {
        { PermissionMode::ask, "Read", "{}", false },
        { PermissionMode::acceptEdits, "Read", R"({"file_path":"/w/a"})", true },
        { PermissionMode::acceptEdits, "Grep", R"({"pattern":"x"})", true },
        { PermissionMode::acceptEdits, "Write", R"({"file_path":"/w/.git/hooks/x"})", false },
        { PermissionMode::acceptEdits, "Bash", R"({"command":"ls"})", false },
        { PermissionMode::acceptEdits, "WebFetch", "{}", false },
        { PermissionMode::acceptAll, "WebFetch", "{}", true },
        { PermissionMode::acceptAll, "Bash", R"({"command":"make"})", true },
        { PermissionMode::acceptAll, "Edit", R"({"file_path":"/w/.claude/settings.json"})", false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(SessionPermissionRules::modeAllowsAutoApproval(c.mode, c.tool, json(c.input), "/w"),
                  c.approved)
            << rawValue(c.mode).toStdString() << " " << c.tool;
}

class PermissionTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        makeSession();
    }
    AgentPermissionRequest request(const char *id, const char *tool, const char *input = "{}")
    {
        return permissionRequest(id, tool, json(input));
    }
};

TEST_F(PermissionTest, AutoApprovalLeavesNoTrace)
{
    LogCapture logs;
    m_adapter->mode = PermissionMode::acceptAll;
    m_session->didRequestPermission(request("r1", "Bash", R"({"command":"make"})"));
    m_adapter->mode = PermissionMode::acceptEdits;
    m_session->didRequestPermission(request("r2", "Read", R"({"file_path":"/w/a"})"));
    ASSERT_EQ(m_adapter->answers.size(), 2);
    EXPECT_TRUE(m_adapter->answers[0].decision.isAllow());
    EXPECT_EQ(m_adapter->answers[0].updatedInput, json(R"({"command":"make"})"));
    EXPECT_TRUE(logs.contains(" auto-approving Bash (permission mode: Bypass Permissions)"));
    EXPECT_TRUE(logs.contains(" auto-approving Read (permission mode: Auto Accept Edits)"));
    EXPECT_TRUE(m_session->messages().empty());
    EXPECT_TRUE(m_session->pendingRequests().empty());
    EXPECT_TRUE(m_notifier.events.isEmpty());
}

TEST_F(PermissionTest, WithoutAnAdapterTheStoredModeDecidesAndUnknownTextMeansAsk)
{
    m_session->setAdapter(nullptr);
    m_adapter = nullptr;
    UserDefaults::standard().set("permissionMode", "sometimes");
    EXPECT_EQ(m_session->effectivePermissionMode(), PermissionMode::ask);
    UserDefaults::standard().set("permissionMode", "acceptAll");
    EXPECT_EQ(m_session->effectivePermissionMode(), PermissionMode::acceptAll);
}

TEST_F(PermissionTest, HeldRequestsApprovalDenialAndWithdrawal)
{
    m_session->showThinkingIndicator();
    m_session->handleToolStarted("Bash", "t1", json(R"({"command":"rm x"})"));
    m_session->didRequestPermission(request("r1", "Bash", R"({"command":"rm x"})"));
    m_session->didRequestPermission(request("r2", "Write", R"({"file_path":"/w/a","request_id":"old"})"));
    m_session->didRequestPermission(request("r3", "WebFetch", R"({"url":"https://x"})"));
    EXPECT_EQ(m_session->currentThinkingMessage(), nullptr);
    EXPECT_EQ(m_session->activityState(), ChatActivityState::waitingForPermission);
    EXPECT_EQ(m_session->pendingPermissionMessages().size(), 3u);
    EXPECT_EQ(m_notifier.events,
              QStringList({ "permission:Bash", "permission:Write", "permission:WebFetch" }));
    EXPECT_EQ(metadataOf(*m_session->pendingPermissionMessages()[1]),
              json(R"({"file_path":"/w/a","request_id":"r2"})"));

    m_session->handlePermissionApproval("r1", PermissionScope::session);
    EXPECT_EQ(m_session->activityState(), ChatActivityState::waitingForPermission);
    EXPECT_EQ(m_session->currentThinkingMessage(), nullptr);
    m_session->handlePermissionDenial("r2");
    m_session->handlePermissionCancelled("r3");
    EXPECT_EQ(m_session->activityState(), ChatActivityState::processing);
    EXPECT_TRUE(m_session->pendingPermissionMessages().empty());

    ASSERT_EQ(m_adapter->answers.size(), 2); // nothing for the withdrawn request
    EXPECT_EQ(m_adapter->answers[1].decision.message, QString("User denied"));
    EXPECT_FALSE(m_adapter->answers[1].updatedInput.has_value());

    QStringList stored;
    for (const auto &m : storedMessages())
        stored << rawValue(m->contentType()) + ":" + m->content();
    EXPECT_EQ(stored,
              QStringList({ "permissionGranted:Run command: rm x", "permissionDenied:Write to file: /w/a",
                            "permissionDenied:Request cancelled", "text:Permission denied for Write." }));

    // Session approval: the next Bash request goes through at once, in ask mode too.
    LogCapture logs;
    m_session->didRequestPermission(request("r4", "Bash", R"({"command":"ls"})"));
    EXPECT_TRUE(logs.contains(" auto-approving Bash (session-approved)"));
    // ...but never into a protected folder.
    m_session->didRequestPermission(request("r5", "Bash", R"({"command":"rm -rf .git"})"));
    EXPECT_EQ(m_session->pendingRequests().count("r5"), 1u);
}

TEST_F(PermissionTest, UnknownIdsAndModeSwitch)
{
    LogCapture logs;
    m_session->handlePermissionApproval("nope", PermissionScope::once);
    EXPECT_TRUE(logs.contains(" WARNING: no pending request for nope"));
    EXPECT_TRUE(m_adapter->answers.isEmpty());
    m_session->handlePermissionDenial("nope");
    EXPECT_EQ(m_session->messages().back()->content(), "Permission denied for Tool.");
    EXPECT_EQ(m_adapter->answers.size(), 1);

    m_session->didRequestPermission(request("w", "Write", R"({"file_path":"/w/a"})"));
    m_session->didRequestPermission(request("b", "Bash", R"({"command":"ls"})"));
    m_session->autoApprovePendingRequests(PermissionMode::ask);
    EXPECT_EQ(m_session->pendingRequests().size(), 2u);
    m_session->autoApprovePendingRequests(PermissionMode::acceptEdits);
    EXPECT_EQ(m_session->pendingRequests().size(), 1u);
    EXPECT_EQ(m_session->pendingRequests().count("b"), 1u);
    EXPECT_TRUE(m_session->sessionApprovedTools().isEmpty());
}

TEST_F(PermissionTest, FloatingPanelsWithoutAChatViewAndPromptsThroughIt)
{
    m_session->didRequestPermission(request("r1", "Bash", R"({"command":"a"})"));
    m_session->didRequestPermission(request("r2", "Bash", R"({"command":"b"})"));
    m_session->didAskUserQuestion({ question("Which?") }, "q1");
    processEvents();
    EXPECT_EQ(m_presenter.opened, QStringList({ "permission:r1", "permission:r2", "question" }));
    m_session->handlePermissionApproval("r1", PermissionScope::once);
    processEvents();
    EXPECT_EQ(*m_presenter.closed, QStringList({ "permission:r1" }));
    EXPECT_FALSE(m_session->hasFloatingPrompt("r1"));
    EXPECT_TRUE(m_session->hasFloatingPrompt("r2"));

    m_session->handleQuestionCancel();
    EXPECT_EQ(m_adapter->answers.last().decision.message, QString("User dismissed the question"));
    EXPECT_EQ(m_session->activityState(), ChatActivityState::idle);
    EXPECT_EQ(m_session->messages().back()->content(),
              "Question dismissed. Claude may not have the information it needs to proceed.");
    EXPECT_TRUE(m_presenter.closed->contains("question"));

    // With a chat view attached the view is asked instead.
    m_session->setUIHandler(&m_ui);
    m_session->didRequestPermission(request("r3", "Edit", R"({"file_path":"/w/x"})"));
    m_session->didAskUserQuestion({}, "q2");
    EXPECT_EQ(m_notifier.events.last(), "question:Question");
    processEvents();
    EXPECT_TRUE(m_ui.calls.contains("permission:r3"));
    EXPECT_TRUE(m_ui.calls.contains("questions:0"));
    EXPECT_FALSE(m_session->hasFloatingPrompt("r3"));
}

TEST_F(PermissionTest, ReadyWhileAPromptIsOpenIsIgnoredUntilTheProcessEnds)
{
    m_session->setPendingMigrationPrompt(QString("seed"));
    m_session->didRequestPermission(request("r1", "Bash", R"({"command":"a"})"));
    LogCapture logs;
    m_session->handleReady();
    EXPECT_TRUE(logs.contains(" agentDidBecomeReady (ignored, pending prompt)"));
    EXPECT_EQ(m_session->pendingMigrationPrompt(), QString("seed"));
    EXPECT_TRUE(m_adapter->sent.isEmpty());

    m_adapter->launched = false;
    m_session->handleReady();
    EXPECT_TRUE(logs.contains(" agentDidBecomeReady (process exited, cleaning up stale state)"));
    EXPECT_TRUE(m_session->pendingRequests().empty());
    // The card's request is gone: it is complete, still a request (it reads as expired).
    EXPECT_EQ(m_session->messages().back()->contentType(), MessageContentType::permissionRequest);
    EXPECT_TRUE(m_session->messages().back()->isComplete());
}

// A request that goes away unanswered leaves its card complete as a request: it reads as expired,
// not as denied, takes no answer, and reads the same once the store is opened again.
TEST_F(PermissionTest, ARequestThatGoesUnansweredExpiresItsCard)
{
    struct Case {
        const char *what;
        std::function<void()> end;
    };
    const QList<Case> cases {
        { "the turn ends", [&] { m_session->handleComplete(agentResult("done", 0.01)); } },
        { "the tool fails",
          [&] { m_session->handleError(agentError("Claude process exited unexpectedly.")); } },
        { "the tool exits",
          [&] {
              m_adapter->launched = false;
              m_session->handleReady();
          } },
        { "the user interrupts", [&] { m_session->cleanupOnInterrupt(); } },
        { "the session closes", [&] { m_manager->closeSession(m_chatId); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeSession();
        m_session->didRequestPermission(request("r1", "Bash", R"({"command":"ls"})"));
        ASSERT_EQ(m_session->pendingPermissionMessages().size(), 1u);
        const QUuid cardId = m_session->pendingPermissionMessages().front()->id();
        c.end();
        processEvents();
        store::Ref<Message> card;
        for (const auto &m : storedMessages())
            if (m->id() == cardId)
                card = m;
        ASSERT_TRUE(card);
        EXPECT_EQ(card->contentType(), MessageContentType::permissionRequest);
        EXPECT_TRUE(card->isComplete());
        EXPECT_EQ(card->content(), "Run command: ls");
        if (m_manager->existingSession(m_chatId)) {
            EXPECT_TRUE(m_session->pendingPermissionMessages().empty());
            EXPECT_TRUE(m_session->pendingRequests().empty());
        }
        // A new session for the next case.
        m_manager->closeSession(m_chatId);
        processEvents();
    }
}
