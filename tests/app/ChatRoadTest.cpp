// A chat from the sidebar's selection to a stored transcript: the window's split view binds it,
// the user types and presses Enter, the fake tool streams, asks for a permission that is allowed
// on its card, finishes, is stopped; the store is reopened and every message is read back.

#include "OpenChatWindow.h"
#include "AppTestSupport.h"

#include "FakeAgentTool.h"
#include "LongReplies.h"
#include "MessageBoxWatch.h"
#include "ThreadPoolHeld.h"
#include "agent/ToolLocator.h"
#include "InstalledAppPanels.h"
#include "app/MainMenu.h"
#include "app/MainSplitViewController.h"
#include "ui/foundation/WindowStateModel.h"
#include "app/MainWindowController.h"
#include "git/OpenFileService.h"
#include "library/SlashCommandDefinition.h"
#include "model/AgentModelDescriptor.h"
#include "platform/Log.h"
#include "platform/store/PreparedList.h"
#include "platform/UsageReporter.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "model/Issue.h"
#include "model/Profile.h"
#include "session/ImportService.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/AppSettings.h"
#include "ui/chat/ChatInputView.h"
#include "ui/chat/ChatPromptController.h"
#include "ui/chat/ChatTextView.h"
#include "ui/sidebar/ProfileProjectListPage.h"
#include "ui/sidebar/SidebarRows.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/SidebarViewModel.h"
#include "ui/chat/ChatViewController.h"
#include "ui/chat/ChatViewHeader.h"
#include "ui/chat/QuestionPanelWindowController.h"
#include "ui/chat/PromptSheetParts.h"
#include "ui/chat/QuestionSheetView.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoNSButton.h"
#include "ui/transcript/AssistantMessageBlockView.h"
#include "ui/transcript/AssistantMessageRowView.h"
#include "ui/transcript/MarkdownRenderer.h"
#include "ui/transcript/MessageView.h"
#include "ui/transcript/PermissionCardView.h"
#include "ui/transcript/SystemMessageView.h"
#include "ui/transcript/TextBlockWidget.h"
#include "ui/transcript/ToolGroupView.h"
#include "ui/transcript/TranscriptView.h"
#include "ui/windows/QuickSearchView.h"
#include "ui/windows/QuickSearchViewModel.h"
#include "ui/windows/QuickSearchWindowController.h"
#include "ui/workspace/ChatTabPill.h"
#include "ui/workspace/FileTabPill.h"
#include "ui/workspace/WorkspaceTabBar.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QThreadPool>
#include <QTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <csignal>

using namespace corvane;
using namespace corvane::test;
using corvane::transcript::AssistantMessageRowView;
using corvane::transcript::MessageRowKind;
using corvane::transcript::MessageView;
using corvane::transcript::PermissionCardView;
using corvane::transcript::ToolGroupView;
using corvane::transcript::TranscriptView;

namespace {

// Each test scripts a fake agent tool as a JSON list of steps, drives the window with key presses
// and clicks, and polls until the widgets, the session or the tool's own record show the result.
// The helpers here build the steps: lines the tool prints and input it waits for. A scenario is
// written before the tool that plays it starts. The fixture lends its session manager, tool
// locator and usage recorder to process-wide setters and takes them back afterwards. Checks on the
// reopened store follow those on the window, which is gone by then.
QJsonObject out(const QString &text)
{
    // The text must be one whole JSON object. QJsonDocument::fromJson gives a null document for
    // anything else, and object() is then empty, so a typing error in a test's raw string would
    // script an empty object with no complaint here.
    return QJsonObject { { "out", QJsonDocument::fromJson(text.toUtf8()).object() } };
}

// A step that holds the script until the tool's standard input has brought the needle. Needles
// such as "type":"user" are pieces of raw JSON with no space after the colon, so they match only
// compact JSON.
QJsonObject waitStdin(const QString &needle)
{
    return QJsonObject { { "waitStdin", needle } };
}

// The tool asks "Which database?" with the options SQLite and Postgres, as request "q1".
QString databaseQuestion()
{
    // The request id is what ties question and answer together: the scenarios wait for the quoted
    // "q1" on standard input, and answerReachedTheTool() finds the answer by the same id.
    return QStringLiteral(
        R"({"type":"control_request","request_id":"q1","request":{"subtype":"can_use_tool","tool_name":"AskUserQuestion","input":{"questions":[{"question":"Which database?","options":[{"label":"SQLite"},{"label":"Postgres"}]}]}}})");
}

// The first user turn is answered with the database question; its answer ends the turn.
QJsonObject databaseQuestionScenario()
{
    // The second wait keeps the result line back until something holding "q1" is read. Without it
    // the turn would end at once and take the question with it, before a test could answer.
    return QJsonObject {
        { "steps",
          QJsonArray {
              waitStdin("\"type\":\"user\""),
              out(databaseQuestion()),
              waitStdin("\"q1\""),
              out(R"({"type":"result","subtype":"success","result":"done","total_cost_usd":0.01})"),
          } },
    };
}

// The tool's first line of a session, with no tools.
QString initLine(const QString &session)
{
    // The session id is put into the JSON as it is, with no escaping, so it must hold no quotes or
    // backslashes. A test that sends this line can later look for the same id in the chat's
    // claudeSessionId() or in the arguments of a later start.
    return QStringLiteral(R"({"type":"system","subtype":"init","session_id":"%1","model":"opus","tools":[]})")
        .arg(session);
}

// A turn's successful end.
QString resultLine(const QString &result, const QString &session)
{
    // Both values go in through one arg() call, which fills %1 and %2 in a single pass, so a "%2"
    // inside the result text would stay as it is. Neither is escaped: a result with quotes or line
    // breaks needs an object built by hand.
    return QStringLiteral(
               R"({"type":"result","subtype":"success","result":"%1","total_cost_usd":0.01,"session_id":"%2"})")
        .arg(result, session);
}

// Built through QJsonDocument and not from a template, so quotes and line breaks in the text are
// escaped. The long listing with its blank lines thus still makes one line of JSON, which out()
// can parse again.
QString assistantText(const QString &text)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject {
                          { "type", "assistant" },
                          { "message", QJsonObject { { "content", QJsonArray { QJsonObject {
                                                                      { "type", "text" }, { "text", text } } } } } } })
            .toJson(QJsonDocument::Compact));
}

// The processes the main thread has started that are still there.
QStringList mainThreadChildren()
{
    // The kernel lists children by the thread that started them. On Linux the main thread's id
    // equals the process id, which is why applicationPid() names the right entry; a process
    // started from a worker thread is listed under that thread instead.
    QFile file(QStringLiteral("/proc/self/task/%1/children").arg(QCoreApplication::applicationPid()));
    // An empty list also comes back where the kernel offers no such file, so an empty result alone
    // does not tell that no process is running.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The ids are separated by spaces, with one after the last as well, so empty parts are
    // skipped; otherwise the list would end in an empty string.
    return QString::fromLatin1(file.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Set as the shared reporter by the fixture, it keeps what the app reports in order, so a test can
// compare the whole list. That also catches a signal sent twice or one that should not have been
// sent.
class RecordingUsage : public UsageReporter
{
public:
    void signal(const QString &name, const Parameters &parameters) override
    {
        // Only the agent type is kept of the parameters: a message sent to codex becomes
        // "chat.messageSent:codex". A signal without that parameter ends in a bare colon.
        signals_.append(name + QLatin1Char(':') + parameters.value(QStringLiteral("agentType")));
    }
    QStringList signals_;
};

struct Stored {
    MessageRole role;
    MessageContentType type;
    bool isComplete;
};

} // namespace

// The window's views use the sessions, and both use the store, so they are always taken down in
// that order: window, sessions, store. showChat() works on the member chat and reopenedMessages()
// on chatId, so a test that moves to another chat and uses both has to set both.
class ChatRoadTest : public AppStoreTest
{
protected:
    // The shared locator, reporter and session manager are set before any window exists, because
    // the window and its sessions reach them through the shared accessors. The records come last
    // and are saved, so the tests start from a project with one workspace holding one empty chat.
    void SetUp() override
    {
        AppStoreTest::SetUp();
        repo = tempPath("repo");
        QDir().mkpath(repo);
        QProcess git;
        git.setWorkingDirectory(repo);
        git.start(QStringLiteral("git"), { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"),
                                           QStringLiteral("main") });
        // waitForFinished() is also true for a git that ran and failed, so the exit code is
        // checked on its own. The repository ends up on the branch main with no commit in it.
        ASSERT_TRUE(git.waitForFinished());
        ASSERT_EQ(git.exitCode(), 0);

        fakeTool = std::make_unique<test::FakeAgentTool>(homePath(), tempPath());
        // Claude and codex are both found through this locator, so both names lead to the same
        // fake tool; its record tells them apart by the tool name in each start entry.
        ToolLocator::setShared(fakeTool->locator());
        // The setters take plain pointers and the fixture stays the owner. TearDown() therefore
        // puts null back while the objects still exist.
        UsageReporter::setShared(&usage);
        sessions = std::make_unique<SessionManager>();
        sessions->setModelContainer(m_container);
        SessionManager::setShared(sessions.get());

        project = store::make<Project>(QStringLiteral("repo"), QUrl::fromLocalFile(repo), 0, std::nullopt);
        project->setId(QUuid::createUuid());
        project->setCreatedAt(QDateTime::currentDateTimeUtc());
        context().insert(project);
        workspace = addWorkspace(QStringLiteral("Feature"), project);
        chat = addChat(QStringLiteral("Fix login"), project);
        chat->setWorkspace(workspace);
        context().save();
        // Kept as a value, since the id is still good after the store is reopened, when the record
        // it came from belongs to a context that is gone.
        chatId = chat->id();
    }

    // The window goes first, as its views hold on to sessions. The sessions are closed while their
    // manager is still the shared one, and only then is the pointer cleared and the manager
    // deleted. The base class, which owns the store, comes last.
    void TearDown() override
    {
        window.reset();
        // The manager is already gone when the test ended with reopenedMessages(), which closes
        // and deletes it itself.
        if (sessions)
            sessions->closeAll();
        SessionManager::setShared(nullptr);
        sessions.reset();
        UsageReporter::setShared(nullptr);
        ToolLocator::setShared(nullptr);
        AppStoreTest::TearDown();
    }

    void writeScenario(const QJsonObject &scenario) { fakeTool->writeScenario(scenario); }
    void openGate(const QString &name) { fakeTool->openGate(name); }
    // A gate step holds the tool until openGate() is called with the same name, which lets a test
    // look at the screen halfway through a turn. No test opens the gate "never", so a tool that
    // comes to it stays busy until it is stopped.
    QJsonObject gate(const QString &name) const { return fakeTool->gate(name); }

    QList<QJsonObject> recorded() const { return fakeTool->recorded(); }
    // One name for each recorded event, in order. A start also carries its tool, as in
    // "start:claude", while signals and input keep their bare names. QStringList::filter matches
    // parts of strings, so "start" finds the starts of both tools and "start:codex" only those of
    // one.
    QStringList events() const
    {
        QStringList names;
        for (const QJsonObject &entry : recorded())
            names << entry.value("event").toString() + (entry.value("event") == "start"
                                                            ? QLatin1Char(':') + entry.value("tool").toString()
                                                            : QString());
        return names;
    }
    // The command-line arguments of every start of the tool, in order.
    QList<QStringList> startArguments(const QString &tool) const
    {
        QList<QStringList> starts;
        for (const QJsonObject &entry : recorded()) {
            if (entry.value("event") != "start" || entry.value("tool") != tool)
                continue;
            QStringList arguments;
            for (const QJsonValue &argument : entry.value("argv").toArray())
                arguments << argument.toString();
            starts << arguments;
        }
        return starts;
    }
    // Later entries overwrite earlier ones, so this is the process of the tool's latest start, and
    // 0 if it has not started. A test can note the value and wait for it to change to see a
    // restart.
    qint64 toolPid(const QString &tool) const
    {
        qint64 pid = 0;
        for (const QJsonObject &entry : recorded())
            if (entry.value("event") == "start" && entry.value("tool") == tool)
                pid = qint64(entry.value("pid").toDouble());
        return pid;
    }

    // The window, its split view showing the chat as the sidebar's selection does.
    ui::ChatViewController *showChat() { return openWindowOnChat(window, m_container, chat); }

    // Types into the composer's text view and presses Return, so the send takes the road a user's
    // does. The composer must be enabled: a chat with a transcript starts its tool when shown and
    // opens the composer once that is ready, so callers wait for isInputEnabled() there first.
    static void send(ui::ChatViewController *chatView, const QString &text)
    {
        ChatInputView *composer = chatView->inputView();
        QTest::keyClicks(composer->textView(), text);
        QTest::keyClick(composer->textView(), Qt::Key_Return);
    }

    template<typename Row> static Row *rowOf(TranscriptView *view)
    {
        // From the bottom up, so the newest row of the wanted type is found: after a second turn
        // this is the second reply. A row without a widget, or with one of another type, gives
        // null from the cast and is passed over.
        for (int row = view->rowCount() - 1; row >= 0; --row)
            if (auto *widget = qobject_cast<Row *>(view->rowWidget(row)))
                return widget;
        return nullptr;
    }

    // A message quick search finds by "palette finds".
    void addPaletteNote(const store::Ref<Chat> &to)
    {
        auto note = store::make<Message>(
            QUuid::createUuid(), MessageRole::user, QStringLiteral("where the palette finds this note"),
            MessageContentType::text, std::nullopt, QDateTime::currentDateTimeUtc(), std::nullopt, true);
        // Inserted but not saved here. The callers save once their chats and the active chat are
        // set, before the window opens and is searched.
        context().insert(note);
        note->setChat(to);
    }

    // The window shown, its split view without animations.
    MainSplitViewController *openWindow()
    {
        window = std::make_unique<MainWindowController>(m_container, 1);
        MainSplitViewController *split = window->splitViewController();
        // Set before the window shows, so that a change of content is in place at once and a check
        // does not meet a view still sliding in.
        split->setAnimationDuration(0);
        window->showWindow();
        return split;
    }

    // The window showing the workspace, its chat view on the first chat; null after a failure.
    ui::ChatViewController *showWorkspaceInWindow()
    {
        MainSplitViewController *split = openWindow();
        split->showWorkspace(workspace);
        ui::ChatViewController *chatView = nullptr;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // helper has one to give. That is why the condition is tested again for the return, and
        // why callers assert the pointer they get.
        EXPECT_TRUE(waitUntil([&] {
            chatView = split->chatViewController();
            return chatView && chatView->currentChat() && chatView->currentChat()->id() == chatId;
        }));
        return chatView && chatView->currentChat() && chatView->currentChat()->id() == chatId ? chatView : nullptr;
    }

    // Ctrl+K pressed on `target`, `typed` in the search field and Return on its one result.
    void pickFromQuickSearch(QWidget *target, const QString &typed)
    {
        // A failed ASSERT in here ends only this helper, and the calling test would run on.
        // Callers therefore check HasFatalFailure() right after it.
        QTest::keyClick(target, Qt::Key_K, Qt::ControlModifier);
        QuickSearchWindowController *palette = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            palette = window->splitViewController()->findChild<QuickSearchWindowController *>();
            return palette && palette->isVisible();
        }));
        QTest::keyClicks(palette->view()->searchField(), typed);
        // Both halves are needed. While the words are typed, the list may still hold the results
        // of a shorter text, and Return would pick from those. Exactly one result also makes sure
        // that Return opens the chat the caller means.
        ASSERT_TRUE(waitUntil([&] {
            return palette->viewModel()->resultsAreCurrent() && palette->viewModel()->results().size() == 1u;
        }));
        QTest::keyClick(palette->view()->searchField(), Qt::Key_Return);
    }

    // Whether the answer to the request `id` reached the tool, holding `text`.
    bool answerReachedTheTool(const QString &id, const QString &text) const
    {
        // The id is looked for with its quotes, so "q1" does not match "q10". The first line that
        // holds it decides: if the text is not in that line, later lines are not looked at.
        for (const QJsonObject &entry : recorded())
            if (entry.value("event") == "stdin" && entry.value("line").toString().contains("\"" + id + "\""))
                return entry.value("line").toString().contains(text);
        return false;
    }

    // Every stored message of the chat after the store was reopened, in transcript order.
    std::vector<store::Ref<Message>> reopenedMessages()
    {
        // Window and sessions go before reopen(), since both hold records of the store that is
        // about to be replaced. Afterwards the member sessions is null and the window is gone, so
        // checks on the screen belong before this call, and context() gives the reopened store's
        // records.
        window.reset();
        sessions->closeAll();
        SessionManager::setShared(nullptr);
        sessions.reset();
        reopen();
        auto stored = context().fetchFirst(Chat::Keys::id == chatId);
        // A chat that is gone fails the test here, while the empty list still goes back to the
        // caller. A chat that was emptied and one that was lost are thus told apart, although both
        // give no messages.
        EXPECT_TRUE(stored);
        std::vector<store::Ref<Message>> messages;
        if (!stored)
            return messages;
        messages = stored->messages().toVector();
        // The relation promises no order by itself as far as the tests go, so the time decides.
        // The sort is stable: messages with the same timestamp keep the order they came in.
        std::stable_sort(messages.begin(), messages.end(),
                         [](const auto &a, const auto &b) { return a->timestamp() < b->timestamp(); });
        return messages;
    }

    // One line for each message, such as "user/text", or "assistant/text (open)" for one that was
    // left unfinished. A single comparison of the list then covers the number of messages, their
    // order, their kinds and that each was completed.
    static QStringList describe(const std::vector<store::Ref<Message>> &messages)
    {
        QStringList lines;
        for (const auto &m : messages)
            lines << rawValue(m->role()) + QLatin1Char('/') + rawValue(m->contentType())
                    + (m->isComplete() ? QString() : QStringLiteral(" (open)"));
        return lines;
    }

    // A click on the sidebar's row of the workspace with that id, under the first project.
    static void clickWorkspaceRow(MainSplitViewController *split, const QUuid &id)
    {
        // Static and void, with ASSERTs inside: a failure ends only this helper, so callers look
        // at HasFatalFailure() afterwards, as with the quick search helper.
        ProfileProjectListPage *page = split->sidebarView()->currentPage();
        ASSERT_TRUE(page);
        QTreeView *tree = page->tree();
        QAbstractItemModel *model = tree->model();
        QModelIndex row;
        // Each pass opens the project's row if it is closed and looks through its children again,
        // so rows that arrive only after the expansion are still found. The row is matched by its
        // record id and not by its name.
        ASSERT_TRUE(waitUntil([&] {
            const QModelIndex projectRow = model->index(0, 0);
            if (!tree->isExpanded(projectRow))
                tree->expand(projectRow);
            for (int r = 0; r < model->rowCount(projectRow); ++r)
                if (model->index(r, 0, projectRow).data(sidebar_roles::recordId).toUuid() == id)
                    row = model->index(r, 0, projectRow);
            return row.isValid();
        }));
        // visualRect() answers in viewport coordinates, so the row has to be scrolled into view
        // before the click; a rectangle outside the viewport would send the click to no row.
        tree->scrollTo(row);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(40, tree->visualRect(row).center().y()));
    }

    QString repo;
    std::unique_ptr<test::FakeAgentTool> fakeTool;
    RecordingUsage usage;
    // Made new by the tests that play a restart, after reopen(), because a manager works on the
    // container it was given. It is null once reopenedMessages() has run.
    std::unique_ptr<SessionManager> sessions;
    // Made by the tests, not by SetUp(), so that each can prepare its records and scenario before
    // anything is shown.
    std::unique_ptr<MainWindowController> window;
    store::Ref<Project> project;
    store::Ref<Workspace> workspace;
    // This record and the two above belong to the context they were made in. A test that reopens
    // the store and goes on working sets them to null first and fetches what it needs again by id.
    store::Ref<Chat> chat;
    QUuid chatId;
};

// One claude process serves both turns. Its script holds still at the points the test looks at:
// the gate after the first words, the permission that waits for "r1", and the gate of the second
// turn, which keeps it running until it is stopped. The scrolling checks sit between the turns,
// when nothing is streaming.
TEST_F(ChatRoadTest, ClaudeTurnStreamsIsAllowedOnItsCardFinishesAndStopsTwice)
{
    // Sixty paragraphs make the transcript taller than its view. The part about following and
    // "Jump to Recent" needs something to scroll.
    QStringList longReply;
    for (int i = 0; i < 60; ++i)
        longReply << QStringLiteral("Line %1 of the listing.").arg(i);
    // The two signals are told apart by what the tool does with them: on SIGINT it notes the
    // signal and lives on, on SIGTERM it notes it and ends. "Let me" is followed by a longer text
    // with the same beginning, which must grow the same reply and not add another.
    writeScenario(QJsonObject {
        { "onSigint", "recordResult" },
        { "onSigterm", "record" },
        { "steps",
          QJsonArray {
              waitStdin("\"type\":\"user\""),
              out(R"({"type":"system","subtype":"init","session_id":"sess-1","model":"opus","tools":["Bash"]})"),
              out(assistantText("Let me")),
              gate("streamed"),
              out(assistantText("Let me check.\n\n" + longReply.join("\n\n"))),
              out(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls -la"}}]}})"),
              out(R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls -la"},"tool_use_id":"t1"}})"),
              waitStdin("\"r1\""),
              out(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"file.txt"}]}})"),
              out(assistantText("Found file.txt.")),
              out(resultLine("Found file.txt.", "sess-1")),
              waitStdin("\"type\":\"user\""),
              out(assistantText("Working on it")),
              gate("never"),
          } },
    });
    auto *chatView = showChat();
    ASSERT_TRUE(chatView->currentSession());
    EXPECT_EQ(chatView->titleLabel()->text(), "Feature");
    // A new, empty chat starts no process: the composer is open at once.
    ChatInputView *composer = chatView->inputView();
    ASSERT_TRUE(composer);
    EXPECT_TRUE(composer->isInputEnabled());
    EXPECT_TRUE(events().isEmpty());
    // Showing the chat is enough to make its session active and to name it in the workspace;
    // neither needs a message or a process.
    EXPECT_TRUE(sessions->isChatActive(chatId));
    EXPECT_EQ(workspace->activeChatId(), chatId);

    send(chatView, "List the files");
    // Checked straight after the key press, with no wait: clearing the composer, marking it as
    // waiting and reporting the message all belong to the send itself and do not depend on the
    // tool.
    EXPECT_TRUE(composer->text().isEmpty());
    EXPECT_TRUE(composer->isWaitingForResponse());
    EXPECT_EQ(usage.signals_, QStringList { "chat.messageSent:claude_code" });

    // The streamed text shows in its own row.
    TranscriptView *transcript = chatView->transcriptView();
    // The comparison is exact, which is possible only because the gate keeps the longer text back
    // until this has been seen.
    ASSERT_TRUE(waitUntil([&] {
        auto *reply = rowOf<AssistantMessageRowView>(transcript);
        return reply && reply->currentContent() == "Let me";
    }));
    openGate("streamed");

    // The permission card comes into view; allowing it on the card reaches the tool.
    ASSERT_TRUE(waitUntil([&] { return rowOf<PermissionCardView>(transcript) != nullptr; }, 10000));
    EXPECT_TRUE(chatView->isUserFollowing());
    rowOf<PermissionCardView>(transcript)->allowOnceButton()->click();
    ASSERT_TRUE(waitUntil([&] {
        for (const QJsonObject &entry : recorded())
            if (entry.value("event") == "stdin" && entry.value("line").toString().contains("\"allow\""))
                return true;
        return false;
    }));

    // The result releases the composer.
    ASSERT_TRUE(
        waitUntil([&] { return !composer->isWaitingForResponse() && composer->isInputEnabled(); }, 10000));

    // Scrolling up ends following and shows "Jump to Recent"; clicking it follows again.
    ASSERT_TRUE(waitUntil([&] { return transcript->verticalScrollBar()->maximum() > 200; }));
    // The wait above makes sure there is a range to scroll. In a transcript that fits its view, 0
    // would be the end as well, and following would rightly go on.
    transcript->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(waitUntil([&] { return !chatView->isUserFollowing() && chatView->isJumpToRecentShown(); }));
    EXPECT_TRUE(chatView->jumpToRecentButton()->isVisible());
    chatView->jumpToRecentButton()->click();
    ASSERT_TRUE(waitUntil([&] { return chatView->isUserFollowing(); }));
    EXPECT_FALSE(chatView->isJumpToRecentShown());
    // The distance can be a fraction, so anything under a pixel counts as the end.
    EXPECT_LT(transcript->distanceFromBottom(), 1);

    // A second turn, stopped: the first press interrupts, the second ends the process.
    send(chatView, "Keep going");
    // The stop must hit a running turn. With this reply on screen the tool has read the second
    // message and has only the gate left.
    ASSERT_TRUE(waitUntil([&] {
        auto *reply = rowOf<AssistantMessageRowView>(transcript);
        return reply && reply->currentContent() == "Working on it";
    }));
    const qint64 pid = toolPid("claude");
    ASSERT_GT(pid, 0);
    chatView->stopAgent();
    ASSERT_TRUE(waitUntil([&] { return events().contains("sigint"); }));
    // Signal 0 delivers nothing and only tells whether the process exists. After the first stop it
    // must; after the second it must not. A process that has ended but was not yet collected by
    // its parent still counts as existing, so the wait below also covers the app collecting it.
    EXPECT_EQ(::kill(pid_t(pid), 0), 0);
    chatView->stopAgent();
    ASSERT_TRUE(waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; }, 10000));
    EXPECT_TRUE(events().contains("sigterm"));
    ASSERT_TRUE(waitUntil([&] {
        const auto &messages = chatView->currentSession()->messages();
        return !messages.empty() && messages.back()->content() == "Stopped by user.";
    }));
    // Both turns went through one process: interrupting or finishing a turn must not start
    // another.
    EXPECT_EQ(events().filter("start").size(), 1);

    const auto stored = reopenedMessages();
    // The tool call leaves two entries, the permission that was granted and the finished call. The
    // text before it and the text after it are messages of their own, while "Let me" and its
    // longer form are one. The stop adds the closing system line.
    EXPECT_EQ(describe(stored),
              QStringList({ "user/text", "assistant/text", "tool/permissionGranted", "tool/toolComplete",
                            "assistant/text", "user/text", "assistant/text", "system/text" }));
    // An ASSERT, since the indexes below need eight entries and the comparison above lets the test
    // run on after a mismatch.
    ASSERT_EQ(stored.size(), 8u);
    EXPECT_EQ(stored[0]->content(), "List the files");
    EXPECT_TRUE(stored[1]->content().startsWith("Let me check."));
    EXPECT_EQ(stored[5]->content(), "Keep going");
    EXPECT_EQ(stored[7]->content(), "Stopped by user.");
}

// The tool's real stream with partial messages: the reply shows in the window while the tool is
// still writing it, and the finished block does not add it a second time.
TEST_F(ChatRoadTest, AClaudeReplyShowsWhileItStreamsAndIsStoredOnce)
{
    // The text of this block is a list of pieces which the fake tool streams one after another.
    // The gate among them holds the stream in the middle of the block, so the first half has to
    // come on screen without the rest.
    const QJsonObject message {
        { "claudeMessage",
          QJsonObject {
              { "id", "msg_1" },
              { "blocks",
                QJsonArray { QJsonObject {
                    { "text", QJsonArray { "The first words ", gate("more"), "and the rest." } } } } } } }
    };
    writeScenario(QJsonObject {
        { "steps",
          QJsonArray {
              waitStdin("\"type\":\"user\""),
              out(R"({"type":"system","subtype":"init","session_id":"sess-1","model":"opus","tools":["Bash"]})"),
              message,
              out(resultLine("The first words and the rest.", "sess-1")),
          } },
    });
    auto *chatView = showChat();
    ASSERT_TRUE(chatView->currentSession());
    send(chatView, "Say something");
    TranscriptView *transcript = chatView->transcriptView();
    ASSERT_TRUE(waitUntil([&] {
        auto *reply = rowOf<AssistantMessageRowView>(transcript);
        return reply && reply->currentContent() == "The first words ";
    }));
    EXPECT_TRUE(chatView->inputView()->isWaitingForResponse());
    openGate("more");
    ASSERT_TRUE(waitUntil([&] { return !chatView->inputView()->isWaitingForResponse(); }, 10000));
    // Waited for on its own, after the composer: the row's text may follow the end of the turn a
    // moment later.
    ASSERT_TRUE(waitUntil([&] {
        auto *reply = rowOf<AssistantMessageRowView>(transcript);
        return reply && reply->currentContent() == "The first words and the rest.";
    }));
    const auto stored = reopenedMessages();
    // A second assistant entry here would mean that the finished block was stored beside the
    // streamed one.
    EXPECT_EQ(describe(stored), QStringList({ "user/text", "assistant/text" }));
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1]->content(), "The first words and the rest.");
}

// Codex takes its prompt as an argument and not on standard input, so this script has no waits:
// the process starts with the turn and plays the steps straight through. Each command or file
// change comes as a pair of started and completed items sharing an id.
TEST_F(ChatRoadTest, CodexTurnRunsACommandAndChangesAFile)
{
    const QString codexModel = AgentModelDescriptor::models(AgentType::codex).front().id;
    // Model and agent type are both set, and saved, before the window opens, so that the composer
    // comes up with codex already selected and the first send starts the right tool.
    chat->setModelId(codexModel);
    chat->setAgentTypeRaw(QStringLiteral("codex"));
    context().save();
    writeScenario(QJsonObject {
        { "steps",
          QJsonArray {
              out(R"({"type":"thread.started","thread_id":"th-42"})"),
              out(R"({"type":"turn.started"})"),
              out(R"({"type":"item.started","item":{"id":"c1","type":"command_execution","command":"make test"}})"),
              out(R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","aggregated_output":"all passed","status":"completed"}})"),
              out(R"({"type":"item.started","item":{"id":"f1","type":"file_change"}})"),
              out(R"({"type":"item.completed","item":{"id":"f1","type":"file_change","path":"src/a.cpp","status":"completed"}})"),
              out(R"({"type":"item.completed","item":{"id":"m1","type":"agent_message","text":"Tests pass and a.cpp is fixed."}})"),
              out(R"({"type":"turn.completed","usage":{"output_tokens":7}})"),
          } },
    });
    auto *chatView = showChat();
    ChatInputView *composer = chatView->inputView();
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->selectedModel().agentType, AgentType::codex);
    send(chatView, "Fix the build");
    EXPECT_EQ(usage.signals_, QStringList { "chat.messageSent:codex" });
    ASSERT_TRUE(waitUntil([&] {
        auto *reply = rowOf<AssistantMessageRowView>(chatView->transcriptView());
        return reply && reply->currentContent() == "Tests pass and a.cpp is fixed.";
    }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !composer->isWaitingForResponse() && composer->isInputEnabled(); }, 10000));
    // The colon leaves only starts with their tool names. Comparing the joined text checks at once
    // that codex started a single time and that claude was not started at all.
    EXPECT_EQ(events().filter("start:").join(","), "start:codex");

    const auto stored = reopenedMessages();
    EXPECT_EQ(describe(stored),
              QStringList({ "user/text", "tool/toolComplete", "tool/toolComplete", "assistant/text" }));
    ASSERT_EQ(stored.size(), 4u);
    // The names are the app's and not codex's: a command_execution item is stored as Shell and a
    // file_change item as Edit. Each pair of started and completed items leaves one message.
    EXPECT_EQ(stored[1]->toolName(), QString("Shell"));
    EXPECT_EQ(stored[2]->toolName(), QString("Edit"));
    const auto reread = context().fetchFirst(Chat::Keys::id == chatId);
    // The thread id codex announced is kept in the same field that holds a claude session id. The
    // agent type stored beside it tells which tool the id belongs to.
    EXPECT_EQ(reread->claudeSessionId(), QString("th-42"));
    EXPECT_EQ(reread->agentTypeRaw(), QString("codex"));
    EXPECT_EQ(reread->modelId(), codexModel);
}

// The chat changes its tool between two turns. The second scenario is written after claude has
// finished its steps and before the model changes, so that codex finds it when it starts. The
// claude process idles by then; its end has to come from the app.
TEST_F(ChatRoadTest, PickingACodexModelEndsClaudeAndSendsTheTurnToCodex)
{
    writeScenario(QJsonObject {
        { "onSigterm", "record" },
        { "steps",
          QJsonArray {
              waitStdin("\"type\":\"user\""),
              out(initLine("sess-7")),
              out(assistantText("Claude here.")),
              out(resultLine("Claude here.", "sess-7")),
          } },
    });
    auto *chatView = showChat();
    ChatInputView *composer = chatView->inputView();
    send(chatView, "Hello");
    ASSERT_TRUE(waitUntil([&] { return !composer->isWaitingForResponse() && composer->isInputEnabled(); }, 10000));
    // Noted while claude is the running tool, so that its end can be watched after the switch.
    const qint64 claudePid = toolPid("claude");
    ASSERT_GT(claudePid, 0);
    // The session saves the id on its own, and it shows in this context only after that, so it is
    // waited for. It must be there before the switch, or the later check that it was replaced
    // would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return chat->claudeSessionId() == QString("sess-7"); }));

    writeScenario(QJsonObject {
        { "steps",
          QJsonArray {
              out(R"({"type":"thread.started","thread_id":"th-9"})"),
              out(R"({"type":"item.completed","item":{"id":"m1","type":"agent_message","text":"Codex here."}})"),
              out(R"({"type":"turn.completed","usage":{"output_tokens":3}})"),
          } },
    });
    const QString codexModel = AgentModelDescriptor::models(AgentType::codex).front().id;
    composer->selectModel(codexModel);
    ASSERT_EQ(composer->selectedModel().agentType, AgentType::codex);
    send(chatView, "Now you");
    // The claude process is ended, its session id forgotten, and codex takes the turn.
    ASSERT_TRUE(waitUntil([&] { return ::kill(pid_t(claudePid), 0) != 0; }, 10000));
    EXPECT_TRUE(events().contains("sigterm"));
    ASSERT_TRUE(waitUntil([&] { return events().contains("start:codex"); }, 10000));
    QJsonArray codexArgs;
    for (const QJsonObject &entry : recorded())
        if (entry.value("event") == "start" && entry.value("tool") == "codex")
            codexArgs = entry.value("argv").toArray();
    // The prompt is the last argument, with any options before it.
    EXPECT_EQ(codexArgs.last().toString(), "Now you");
    // A claude session id means nothing to codex. Neither the id nor the word resume may be
    // passed, so codex opens a thread of its own, and it is that thread's id, th-9, which ends up
    // stored in place of sess-7.
    EXPECT_FALSE(codexArgs.contains(QJsonValue("sess-7")));
    EXPECT_FALSE(codexArgs.contains(QJsonValue("resume")));
    ASSERT_TRUE(waitUntil([&] {
        auto *reply = rowOf<AssistantMessageRowView>(chatView->transcriptView());
        return reply && reply->currentContent() == "Codex here.";
    }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !composer->isWaitingForResponse() && composer->isInputEnabled(); }, 10000));

    const auto stored = reopenedMessages();
    // The turns of both tools stay in one chat. Changing the tool drops its session id but none of
    // the messages.
    EXPECT_EQ(describe(stored), QStringList({ "user/text", "assistant/text", "user/text", "assistant/text" }));
    const auto reread = context().fetchFirst(Chat::Keys::id == chatId);
    EXPECT_EQ(reread->agentTypeRaw(), QString("codex"));
    EXPECT_EQ(reread->modelId(), codexModel);
    EXPECT_EQ(reread->claudeSessionId(), QString("th-9"));
}

// Follows one id through the app: it is written into a session file, read by the import, kept on
// the chat as its session id, and passed back to codex as the thread to resume. The profile's
// default model points to claude, to show that the chat's own tool wins.
TEST_F(ChatRoadTest, AnImportedCodexSessionIsResumedByCodex)
{
    // `codex exec "hello codex"` in the project, as the tool keeps it.
    const QString thread = QStringLiteral("0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
    // The tool keeps its sessions in folders by year, month and day under .codex/sessions, with
    // the thread id at the end of the file name. The same id is written into the session's first
    // line.
    const QString rollout
        = QDir(homePath())
              .filePath(".codex/sessions/2026/01/02/rollout-2026-01-02T10-00-00-" + thread + ".jsonl");
    QDir().mkpath(QFileInfo(rollout).absolutePath());
    {
        // The inner block closes the file, and with that writes out its buffer, before the import
        // reads it.
        QFile file(rollout);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One compact object on each line, as the .jsonl format wants; indented JSON would spread
        // an entry over several lines.
        const auto line = [&file](const QJsonObject &object) {
            file.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
        };
        line({ { "type", "session_meta" },
               { "payload",
                 QJsonObject {
                     { "id", thread }, { "cwd", repo }, { "timestamp", "2026-01-02T10:00:00.000Z" } } } });
        // The two roles differ in the kind of their content: the user's text is input_text and the
        // assistant's is output_text.
        const auto message = [](const char *role, const char *kind, const char *text) {
            return QJsonObject {
                { "type", "response_item" },
                { "payload",
                  QJsonObject {
                      { "type", "message" },
                      { "role", role },
                      { "content", QJsonArray { QJsonObject { { "type", kind }, { "text", text } } } } } }
            };
        };
        line(message("user", "input_text", "hello codex"));
        line(message("assistant", "output_text", "Hello from codex."));
    }
    // The profile's default model is claude's: it must not pick the tool of a codex chat.
    auto profile = store::make<Profile>(QUuid::createUuid(), QStringLiteral("Work"), tempPath("profile"),
                                        std::nullopt, std::nullopt, 0, QDateTime::currentDateTimeUtc(),
                                        std::nullopt, std::nullopt, true, std::nullopt);
    profile->setDefaultModelId(QStringLiteral("claude:claude-opus-4-8"));
    context().insert(profile);
    project->setProfile(profile);
    context().save();

    ImportService service;
    // For the rest of this test the name sessions means this list and not the fixture's session
    // manager. The manager is still the one the window and reopenedMessages() use.
    const QList<ImportableSession> sessions = service.listSessions(repo, m_container);
    ASSERT_EQ(sessions.size(), 1);
    ASSERT_EQ(sessions.first().agentType, AgentType::codex);
    const ImportService::ImportOutcome outcome = service.importSessions(sessions, project, context());
    ASSERT_EQ(outcome.workspaces.size(), 1u);
    const store::Ref<Chat> imported = outcome.workspaces.front()->chats().toVector().front();
    // The helpers work on the members, so both are pointed at the imported chat; the fixture's own
    // empty chat plays no further part.
    chat = imported;
    chatId = imported->id();

    writeScenario(QJsonObject {
        { "steps",
          QJsonArray {
              out(QStringLiteral(R"({"type":"thread.started","thread_id":"%1"})").arg(thread)),
              out(R"({"type":"item.completed","item":{"id":"m1","type":"agent_message","text":"Still codex."}})"),
              out(R"({"type":"turn.completed","usage":{"output_tokens":3}})"),
          } },
    });
    auto *chatView = showChat();
    ASSERT_TRUE(chatView);
    ChatInputView *composer = chatView->inputView();
    EXPECT_EQ(composer->selectedModel().agentType, AgentType::codex);
    // The imported chat already has a transcript, so the composer may open only after some
    // preparation, and keys typed before that would be lost.
    ASSERT_TRUE(waitUntil([&] { return composer->isInputEnabled(); }, 10000));
    send(chatView, "Go on");
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *reply = rowOf<AssistantMessageRowView>(chatView->transcriptView());
            return reply && reply->currentContent() == "Still codex.";
        },
        10000));
    ASSERT_TRUE(waitUntil([&] { return !composer->isWaitingForResponse(); }, 10000));
    // claude is asked only whether the profile is signed in; the chat's turns go to codex.
    for (const QStringList &arguments : startArguments("claude"))
        EXPECT_EQ(arguments.mid(0, 2), (QStringList { "auth", "status" })) << arguments.join(' ').toStdString();
    ASSERT_EQ(startArguments("codex").size(), 1);
    // Only the two ends of the command line are compared: "exec resume" with the thread first and
    // the prompt last. Whatever options stand between them are left open.
    EXPECT_EQ(startArguments("codex").first().mid(0, 3), (QStringList { "exec", "resume", thread }));
    EXPECT_EQ(startArguments("codex").first().last(), "Go on");

    const auto stored = reopenedMessages();
    // The first pair comes from the session file, the second from the turn sent here: the import
    // is continued and neither replaced nor repeated.
    EXPECT_EQ(describe(stored),
              QStringList({ "user/text", "assistant/text", "user/text", "assistant/text" }));
    const auto reread = context().fetchFirst(Chat::Keys::id == chatId);
    EXPECT_EQ(reread->agentTypeRaw(), QString("codex"));
    EXPECT_EQ(reread->claudeSessionId(), thread);
    ASSERT_TRUE(reread->modelId());
    // The model id carries its tool as a prefix, so this shows that the claude default of the
    // profile was not written to the chat.
    EXPECT_TRUE(reread->modelId()->startsWith("codex:"));
}

namespace {

// The texts of the user turns the fake tool read from its standard input, in order.
QStringList userTurns(const QList<QJsonObject> &entries)
{
    QStringList turns;
    for (const QJsonObject &entry : entries) {
        if (entry.value("event") != "stdin")
            continue;
        const QJsonObject line = QJsonDocument::fromJson(entry.value("line").toString().toUtf8()).object();
        // The tool also reads lines that are not turns, such as answers to its requests. Only
        // those of the type user count.
        if (line.value("type") != "user")
            continue;
        // The content of a turn is a list of parts. Their texts are joined with line breaks, so a
        // test can compare a turn as one string.
        QStringList parts;
        for (const QJsonValue &part : line.value("message").toObject().value("content").toArray())
            parts << part.toObject().value("text").toString();
        turns << parts.join(QLatin1Char('\n'));
    }
    return turns;
}

} // namespace

// The scenario waits for words that exist only in the expanded texts: "Compact this conversation"
// for the command and "Task Context" for the mention. If either went out as typed, the tool would
// go on waiting and the composer would not be released.
TEST_F(ChatRoadTest, BuiltInCommandAndTaskMentionReachTheToolExpanded)
{
    auto issue = store::make<Issue>(QStringLiteral("Harden the login form"), std::nullopt, IssueStatus::inProgress,
                                    IssueType::bug, IssuePriority::high, 0, std::nullopt);
    context().insert(issue);
    issue->setProject(project);
    // "@task" names no issue itself; the one it stands for is taken from the chat's workspace, so
    // it is linked and saved before the window opens.
    workspace->setIssue(issue);
    context().save();
    const QJsonObject done = out(resultLine("ok", "sess-3"));
    writeScenario(QJsonObject {
        { "steps",
          QJsonArray {
              waitStdin("\"type\":\"user\""),
              out(initLine("sess-3")),
              done,
              waitStdin("Compact this conversation"),
              done,
              waitStdin("Task Context"),
              done,
          } },
    });
    auto *chatView = showChat();
    ChatInputView *composer = chatView->inputView();
    // Asked after each turn. The next send needs an enabled composer, and the scenario expects its
    // inputs one at a time.
    auto released = [&] { return !composer->isWaitingForResponse() && composer->isInputEnabled(); };
    send(chatView, "Hello");
    ASSERT_TRUE(waitUntil(released, 10000));

    send(chatView, "/compact focus on tests");
    ASSERT_TRUE(waitUntil([&] { return userTurns(recorded()).size() == 2; }, 10000));
    // What follows the command's name is appended after "Focus on: ", so the argument "focus on
    // tests" gives the doubled words at the end.
    EXPECT_EQ(userTurns(recorded()).at(1), "Compact this conversation to free up context. Focus on: focus on tests");
    ASSERT_TRUE(waitUntil(released, 10000));

    send(chatView, "Fix @task please");
    ASSERT_TRUE(waitUntil([&] { return userTurns(recorded()).size() == 3; }, 10000));
    const QString expanded = userTurns(recorded()).at(2);
    // The mention is replaced where it stands. The word before it stays in front of the opening
    // tag, and the word after it follows the closing one.
    EXPECT_TRUE(expanded.startsWith("Fix [Task Context]\n")) << qPrintable(expanded);
    EXPECT_TRUE(expanded.contains("Harden the login form"));
    EXPECT_TRUE(expanded.endsWith("[/Task Context] please"));
    EXPECT_FALSE(expanded.contains("@task"));
    ASSERT_TRUE(waitUntil(released, 10000));
    // A built-in command that goes to the tool counts as a sent message like ordinary text, so
    // three sends give three signals.
    EXPECT_EQ(usage.signals_, QStringList({ "chat.messageSent:claude_code", "chat.messageSent:claude_code", "chat.messageSent:claude_code" }));

    // The transcript keeps what was typed; the mention's issue rides in the metadata.
    const auto stored = reopenedMessages();
    QStringList userTexts;
    std::optional<QByteArray> taskMetadata;
    for (const auto &message : stored) {
        if (message->role() != MessageRole::user)
            continue;
        userTexts << message->content();
        // Only the message holding the mention is asked for its metadata. If no stored message
        // still had "@task" in it, the optional would stay empty and the assertion below would say
        // so.
        if (message->content().contains("@task"))
            taskMetadata = message->metadata();
    }
    EXPECT_EQ(userTexts, QStringList({ "Hello", "/compact focus on tests", "Fix @task please" }));
    ASSERT_TRUE(taskMetadata);
    EXPECT_EQ(QJsonDocument::fromJson(*taskMetadata).object().value("taskContext").toObject().value("issueTitle"),
              QJsonValue("Harden the login form"));
}

// After its first reply the tool waits for another user line. That keeps the first process alive
// and idle, so when it ends, the clear has ended it. The new process plays the same script from
// the top and waits at its first step.
TEST_F(ChatRoadTest, ClearLeavesAnEmptyStoredChatAndANewProcess)
{
    writeScenario(QJsonObject {
        { "onSigterm", "record" },
        { "steps",
          QJsonArray {
              waitStdin("\"type\":\"user\""),
              out(initLine("sess-5")),
              out(assistantText("Hi there.")),
              out(resultLine("Hi there.", "sess-5")),
              waitStdin("\"type\":\"user\""),
          } },
    });
    auto *chatView = showChat();
    ChatInputView *composer = chatView->inputView();
    send(chatView, "Hello");
    ASSERT_TRUE(waitUntil([&] { return !composer->isWaitingForResponse() && composer->isInputEnabled(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return chat->claudeSessionId() == QString("sess-5"); }));
    const qint64 firstPid = toolPid("claude");
    ASSERT_GT(firstPid, 0);
    // Emptied here, so that whatever is found at the end was reported after the first turn.
    usage.signals_.clear();

    // Upper case and a further word on purpose: the command is known whatever its case, and the
    // word after it does not turn it into an ordinary message for the tool.
    send(chatView, "/CLEAR now");
    ASSERT_TRUE(waitUntil([&] { return ::kill(pid_t(firstPid), 0) != 0; }, 10000));
    // toolPid() gives the latest start, so a changed value means that a second process has been
    // recorded. The end of the first is awaited separately, above.
    ASSERT_TRUE(waitUntil([&] { return toolPid("claude") != firstPid && toolPid("claude") > 0; }, 10000));
    EXPECT_EQ(events().filter("start:claude").size(), 2);
    // The new process starts a new tool session: nothing of the cleared conversation is resumed.
    const QList<QStringList> starts = startArguments("claude");
    ASSERT_EQ(starts.size(), 2);
    EXPECT_FALSE(starts[1].contains("--resume")) << qPrintable(starts[1].join(' '));
    EXPECT_FALSE(starts[1].contains("sess-5"));
    // Only the new process's starting indicator is left.
    for (const auto &message : chatView->currentSession()->messages())
        EXPECT_EQ(message->role(), MessageRole::thinking);
    // Clearing is handled by the app alone and sends no message, so nothing is reported, unlike
    // the commands that are expanded and sent on.
    EXPECT_TRUE(usage.signals_.isEmpty());
    // The session's save reaches the window's context in a later turn.
    EXPECT_TRUE(waitUntil([&] { return !chat->claudeSessionId(); }));
    // The starting indicator seen in the session is not among the stored messages either. The chat
    // itself must still be there, which reopenedMessages() checks.
    EXPECT_TRUE(reopenedMessages().empty());
    EXPECT_FALSE(context().fetchFirst(Chat::Keys::id == chatId)->claudeSessionId());
}

// The answer is followed the whole way: option and submit on the sheet, the line the tool reads,
// and then the two places that must have let go of the question, the prompt controller and the
// session.
TEST_F(ChatRoadTest, QuestionOnScreenOpensThePanelAndTheAnswerReachesTheTool)
{
    writeScenario(databaseQuestionScenario());
    auto *chatView = showChat();
    send(chatView, "Set up storage");
    ChatPromptController *prompts = chatView->promptController();
    ASSERT_TRUE(waitUntil([&] { return prompts->questionPanel() != nullptr; }, 10000));
    QuestionSheetView *sheet = prompts->questionPanel()->sheetView();
    EXPECT_EQ(sheet->questionLabel()->text(), "Which database?");
    // Options are counted from 0, so this is Postgres, the second one. Choosing it and not the
    // first shows that the choice itself is passed on.
    sheet->clickOption(1);
    sheet->submit();
    ASSERT_TRUE(waitUntil([&] { return answerReachedTheTool("q1", "Postgres"); }, 10000));
    EXPECT_EQ(prompts->questionPanel(), nullptr);
    EXPECT_FALSE(chatView->currentSession()->pendingQuestion());
}

// The question card goes with its question, however it ends; an answer that still arrives for it
// (from a card or a prompt window left open) is refused in words and starts nothing.
TEST_F(ChatRoadTest, TheQuestionCardClosesWhenItsQuestionEndsAndALateAnswerStartsNothing)
{
    const QString ask = databaseQuestion();
    // One way for a question to end. The tool's steps after the gate and the function end are the
    // two sides that can cause it; end is left empty where the tool does it alone. sessionStays
    // tells whether there is still a session to which a late answer can be handed.
    struct Case {
        const char *name;
        QJsonArray afterQuestion; // what the tool does once the gate opens
        std::function<void(ui::ChatViewController *)> end;
        bool sessionStays;
    };
    const std::vector<Case> cases = {
        { "stopped", { gate("never") }, [](ui::ChatViewController *view) { view->stopAgent(); }, true },
        { "turn ended",
          { out(R"({"type":"result","subtype":"success","result":"gave up","total_cost_usd":0.01})"),
            gate("never") },
          {}, true },
        { "turn failed", { QJsonObject { { "exit", 1 } } }, {}, true },
        { "chat archived", { gate("never") },
          [this](ui::ChatViewController *view) { Q_EMIT view->archiveChat(chatId); }, false },
        { "sessions closed", { gate("never") }, [this](ui::ChatViewController *) { sessions->closeSession(chatId); },
          false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The gate behind the question holds the tool until the card has been seen. In the cases
        // where the tool ends the question, by a result or by exiting, opening it is what sets
        // that off; without it the card might be gone before the test looked.
        QJsonArray steps { waitStdin("\"type\":\"user\""), out(ask), gate("asked") };
        for (const QJsonValue &step : c.afterQuestion)
            steps.append(step);
        // With this setting the tool outlives the interrupt of the "stopped" case, so that case
        // ends the question and not the process.
        writeScenario(QJsonObject { { "onSigint", "recordResult" }, { "steps", steps } });
        auto *chatView = showChat();
        // A chat with a transcript starts its tool at once: the composer opens when it is ready.
        ASSERT_TRUE(waitUntil([&] { return chatView->inputView()->isInputEnabled(); }, 10000));
        send(chatView, "Set up storage");
        ChatPromptController *prompts = chatView->promptController();
        ASSERT_TRUE(waitUntil([&] { return prompts->questionPanel() != nullptr; }, 10000));
        // The card, and below it the session, may be deleted when the question ends. A QPointer
        // then turns null, where a plain pointer would be left dangling, and the checks that
        // follow ask it first.
        const QPointer<QuestionPanelWindowController> card = prompts->questionPanel();
        ASSERT_TRUE(waitUntil([&] { return card->isVisible(); }));
        const QPointer<ChatSession> session = chatView->currentSession();

        if (c.end)
            c.end(chatView);
        // Opened in each case, also where the app has just ended the question. The tool then goes
        // on to its next step or is already gone, and neither may bring the card back.
        openGate("asked");
        EXPECT_TRUE(waitUntil([&] { return card.isNull() || !card->isVisible(); }, 10000)) << "the card stays";
        EXPECT_EQ(prompts->questionPanel(), nullptr);
        // Archiving the chat or closing its session can delete the session, and then there is
        // nothing left to ask.
        if (session) {
            EXPECT_TRUE(waitUntil([&] { return !session->pendingQuestion(); }, 10000));
        }

        if (c.sessionStays) {
            ASSERT_TRUE(session);
            // The late answer has to meet a session at rest. Otherwise a busy state seen
            // afterwards could be left over from the turn and would say nothing about the answer.
            ASSERT_TRUE(waitUntil([&] { return session->activityState() == ChatActivityState::idle; }, 10000));
            // The composer follows the session a turn of the event loop later.
            ASSERT_TRUE(waitUntil([&] { return !chatView->inputView()->isWaitingForResponse(); }, 10000));
            // The answer the card would have given, arriving late.
            session->handleQuestionAnswer("SQLite");
            processEvents(); // what the answer would have queued
            EXPECT_EQ(session->activityState(), ChatActivityState::idle);
            EXPECT_FALSE(chatView->inputView()->isWaitingForResponse());
            for (const auto &message : session->messages())
                EXPECT_NE(message->role(), MessageRole::thinking) << "no thinking dots";
            ASSERT_FALSE(session->messages().empty());
            // The refusal is added to the transcript as its last message, so the user learns that
            // the answer went nowhere.
            EXPECT_EQ(session->messages().back()->content(),
                      "The question had already ended; your answer was not sent.");
            // The word SQLite also stands in the question, but the tool wrote that line. Only
            // lines it read count here.
            for (const QJsonObject &entry : recorded())
                EXPECT_FALSE(entry.value("event") == "stdin" && entry.value("line").toString().contains("SQLite"))
                    << "the answer reached the tool";
        }
        // The window and the sessions go before the files below, so that no tool is still adding
        // to its record while it is removed.
        window.reset();
        sessions->closeAll();
        // The record and the gate are files that outlast a case. An old record would show earlier
        // input to the next case's checks, and a gate file left in place would let its tool run
        // past the question at once.
        QFile::remove(fakeTool->path("record.jsonl"));
        QFile::remove(fakeTool->path("asked"));
        // A chat whose session stayed is used again, transcript included. That is why the wait for
        // the composer at the top of the loop matters from the second case on.
        if (c.sessionStays)
            continue;
        // The next case starts on a chat of its own.
        chat = addChat(QStringLiteral("Fix login"), project);
        chat->setWorkspace(workspace);
        context().save();
        chatId = chat->id();
    }
}

// Ctrl+Q with unsaved files while a question card is up: the save question is not hidden under
// the card (the card steps aside while it is up) and, once answered, the window works on.
TEST_F(ChatRoadTest, TheSaveQuestionAtQuitIsNotHiddenUnderAQuestionCard)
{
    writeScenario(databaseQuestionScenario());
    OpenFileService files; // with the question users see
    OpenFileService::setShared(&files);
    const auto restoreFiles = qScopeGuard([] { OpenFileService::setShared(nullptr); });
    QFile note(tempPath("notes.txt"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("saved\n");
    note.close();
    // The file is opened for the chat's workspace and then changed without saving, so the quit has
    // something to ask about.
    ASSERT_TRUE(files.open(QUrl::fromLocalFile(note.fileName()), workspace->id()));
    OpenFilePtr open = files.activeFile(workspace->id());
    // Replaces the whole text, from position 0 over its full length, with the new one. The file on
    // disk still says "saved", which makes the open file dirty.
    open->applyEdit(0, int(open->text().size()), "typed\n", nullptr);

    auto *chatView = showChat();
    send(chatView, "Set up storage");
    ChatPromptController *prompts = chatView->promptController();
    ASSERT_TRUE(waitUntil([&] { return prompts->questionPanel() != nullptr; }, 10000));
    const QPointer<QuestionPanelWindowController> card = prompts->questionPanel();
    ASSERT_TRUE(waitUntil([&] { return card->isVisible(); }));

    // The user clicks the window and presses Ctrl+Q; the question is looked at while it is up.
    QWidget *main = window->window();
    QApplication::setActiveWindow(main);
    // The card is a window of its own and may be the active one. The shortcut belongs to the main
    // window, so that has to be active before the key is pressed.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == main; }));
    bool asked = false;
    bool cardShownOverQuestion = false;
    QElapsedTimer questionUp;
    MessageBoxWatch watch([&](QMessageBox *box) {
        // The card steps aside in a turn after the question's show: it is given a while to.
        if (!questionUp.isValid())
            questionUp.start();
        // The watch calls again as long as the box is up, so returning here means looking once
        // more later. After 5 seconds the box is answered in any case; the flag then records that
        // the card was still over it, and the test fails with a message and does not hang.
        if (card && card->isVisible() && questionUp.elapsed() < 5000)
            return;
        asked = true;
        cardShownOverQuestion = card && card->isVisible();
        // Escape is the box's Cancel: the quit is called off, the window stays and the typed text
        // is kept.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QWidget *target = QApplication::focusWidget() && QApplication::focusWidget()->window() == main
                          ? QApplication::focusWidget()
                          : main;
    // The key goes to the widget that has the focus in the main window, or to the window itself if
    // none has, as it would for a user who has just clicked there.
    QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
    // Both conditions are needed: the box must have been seen, and it must have gone again.
    // Without the first, the wait would be over before the question came up.
    ASSERT_TRUE(waitUntil([&] { return asked && !QApplication::activeModalWidget(); }, 10000));
    // Stopped here so that a box that came up later would not be cancelled unnoticed.
    watch.stop();
    EXPECT_FALSE(cardShownOverQuestion) << "the card covers the save question";
    EXPECT_TRUE(open->isDirty()) << "Cancel keeps the typing";

    // The question answered, the card is back and still answers; the window takes input.
    ASSERT_TRUE(waitUntil([&] { return card && card->isVisible(); }));
    // A modal widget left behind would block input to the card and the window, and the click on
    // the card would come to nothing.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    card->sheetView()->clickOption(0);
    card->sheetView()->submit();
    ASSERT_TRUE(waitUntil([&] { return answerReachedTheTool("q1", "SQLite"); }, 10000));
}

// The shortcut's road is tested from the key to the signal. The settings object is made here, as
// shared settings are not part of the fixture, and is handed back before it goes out of scope.
TEST_F(ChatRoadTest, StopAgentShortcutInterruptsTheRunningTurn)
{
    AppSettings settings(UserDefaults::standard(), NotificationCenter::shared());
    AppSettings::setShared(&settings);
    // The window goes before the settings it reads.
    struct Restore {
        std::unique_ptr<MainWindowController> &window;
        // Runs as well when an ASSERT leaves the test early. The guard is declared after the
        // settings, so it is destroyed before them, and the window is gone while they still exist.
        ~Restore()
        {
            window.reset();
            AppSettings::setShared(nullptr);
        }
    } restore { window };
    writeScenario(QJsonObject {
        { "onSigint", "recordResult" },
        { "steps",
          QJsonArray {
              waitStdin("\"type\":\"user\""),
              out(initLine("sess-8")),
              out(assistantText("Working on it")),
              gate("never"),
          } },
    });
    auto *chatView = showChat();
    window->bringToFront();
    // Shortcuts work only in the active window, and becoming active takes the window system a
    // moment.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    // The window's commands reach the chat view it shows.
    EXPECT_EQ(window->splitViewController()->chatCommandTarget(),
              static_cast<ui::ChatCommandTarget *>(chatView));
    send(chatView, "Keep going");
    // The interrupt is only meaningful while a turn runs; this text shows that the tool has
    // reached the gate it stays at.
    ASSERT_TRUE(waitUntil([&] {
        auto *reply = rowOf<AssistantMessageRowView>(chatView->transcriptView());
        return reply && reply->currentContent() == "Working on it";
    }, 10000));
    EXPECT_TRUE(chatView->isAgentRunning());
    // Pressed in the composer's text view, where the cursor is while a user types. The shortcut
    // has to get past the text view and not be taken as input.
    QTest::keyClick(chatView->inputView()->textView(), Qt::Key_Period, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return events().contains("sigint"); }, 10000));
    // One press only interrupts. SIGTERM belongs to a second stop, as the first test of this
    // fixture shows.
    EXPECT_FALSE(events().contains("sigterm"));
}

// The chat view asks its window to archive, restore and add chats; the window does it through the
// sidebar's model and shows the right chat after each.
TEST_F(ChatRoadTest, TheWindowArchivesRestoresAndAddsTheChatsItsChatViewAsksFor)
{
    // A second chat in the same workspace, so that something is left to show once the first is
    // archived.
    const auto second = addChat(QStringLiteral("Second"), project);
    second->setWorkspace(workspace);
    workspace->setActiveChatId(chatId);
    context().save();
    ui::ChatViewController *chatView = showWorkspaceInWindow();
    ASSERT_TRUE(chatView);
    MainSplitViewController *split = window->splitViewController();
    auto shows
        = [&](const QUuid &id) { return chatView->currentChat() && chatView->currentChat()->id() == id; };

    // The view only asks, by a signal. Emitting it directly leaves its menus out and tests what
    // the window does with the request.
    Q_EMIT chatView->archiveChat(chatId);
    ASSERT_TRUE(waitUntil([&] { return chat->archivedAt().has_value() && shows(second->id()); }))
        << "the first chat left is shown";
    EXPECT_EQ(split->windowState()->selectedChatIdInWorkspace(), second->id());

    Q_EMIT chatView->restoreChat(chatId);
    // Archived chats are not among the active ones, so the count falls to one in between and is
    // two again here. The restored chat also becomes the one on screen.
    ASSERT_TRUE(waitUntil([&] { return workspace->activeChats().size() == 2u && shows(chatId); }));
    EXPECT_EQ(split->sidebarModel()->selectedChatId(), chatId);

    Q_EMIT chatView->addChat(workspace->id());
    ASSERT_TRUE(waitUntil([&] { return workspace->activeChats().size() == 3u; }));
    // Read without another wait: by the time the workspace counts three chats, the new one must
    // already be shown.
    const QUuid added = chatView->currentChat()->id();
    EXPECT_NE(added, chatId);
    EXPECT_NE(added, second->id());
    EXPECT_EQ(split->sidebarModel()->selectedChatId(), added);

    // An id that is gone does nothing.
    Q_EMIT chatView->archiveChat(QUuid::createUuid());
    EXPECT_EQ(chatView->currentChat()->id(), added);
}

// A file's tab covers the chat; a chat of the workspace chosen in quick search (Ctrl+K, typed,
// Return) is shown, and the tab bar marks that chat's tab, not the file's.
TEST_F(ChatRoadTest, AChatOpenedFromQuickSearchTakesTheTabBarFromTheFile)
{
    // The note goes into the second chat while the first is active, so the search has to change
    // the chat and not just bring back the one behind the file.
    const auto second = addChat(QStringLiteral("Second"), project);
    second->setWorkspace(workspace);
    addPaletteNote(second);
    workspace->setActiveChatId(chatId);
    context().save();
    const QString path = repo + QStringLiteral("/notes.md");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("notes\n");
    file.close();
    const InstalledAppPanels panels;

    ui::ChatViewController *chatView = showWorkspaceInWindow();
    ASSERT_TRUE(chatView);
    const QUrl url = QUrl::fromLocalFile(path);
    ASSERT_TRUE(OpenFileService::shared().open(url, workspace->id()));
    // The shared file service outlives the test. The guard closes the file on each way out, so
    // that it does not stay open for the tests that follow.
    const auto closeFile = qScopeGuard([&] { OpenFileService::shared().close(url, workspace->id(), false); });
    design::WorkspaceTabBar *bar = chatView->header()->tabBar();
    ASSERT_TRUE(bar);
    // The starting point: the file's tab is the marked one and the chat lies behind it. Without
    // this the later check that the mark has moved would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return bar->filePill(url) && bar->filePill(url)->isSelected(); }));

    window->bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    pickFromQuickSearch(chatView->inputView()->textView(), QStringLiteral("palette finds"));
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(
        waitUntil([&] { return chatView->currentChat() && chatView->currentChat()->id() == second->id(); }));
    // Asked for again after the change of chat, so the checks look at the bar that is on screen
    // now.
    bar = chatView->header()->tabBar();
    ASSERT_TRUE(waitUntil([&] { return bar->pill(second->id()) && bar->pill(second->id())->isSelected(); }))
        << "the chat's tab is marked";
    // Opening the chat takes the file out of the foreground in three places, the bar, its pill and
    // the file service, but does not close it: its pill must still be there.
    EXPECT_FALSE(bar->activeFileURL().has_value());
    ASSERT_TRUE(bar->filePill(url)) << "the file stays open in its tab";
    EXPECT_FALSE(bar->filePill(url)->isSelected());
    EXPECT_FALSE(OpenFileService::shared().activeFile(workspace->id()));
}

// A chat holding a long reply opened from quick search, whatever the reply's shape, lays out only
// the text on screen: the reply's other blocks and lines count with estimates, and the prompt found
// shows with the reply's start under it.
TEST_F(ChatRoadTest, AChatWithALongReplyOpenedFromQuickSearchLaysOutOnlyTheTextOnScreen)
{
    const struct {
        const char *what;
        QString reply;
        // Set for the replies that consist of a single Markdown block. They skip the check on
        // parsed characters, because such a block is parsed in one go.
        bool oneBlock = false;
    } cases[] = {
        { "paragraphs", replyParagraphs(400'000) },
        { "small blocks", replySmallBlocks(600) },
        { "code block", replyCodeBlock(), true },
        { "table", replyTable(), true },
    };
    std::vector<store::Ref<Chat>> chats;
    std::vector<store::Ref<Message>> notes;
    std::vector<store::Ref<Message>> replies;
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto longChat = addChat(QString::fromLatin1(cases[i].what), project);
        longChat->setWorkspace(workspace);
        // The x behind the number closes it off: "case1x" is no part of "case10x", so each search
        // has exactly one hit, which the wait for results asks for.
        auto note = store::make<Message>(QUuid::createUuid(), MessageRole::user,
                                         QStringLiteral("the palette finds case%1x").arg(i), MessageContentType::text,
                                         std::nullopt, QDateTime::currentDateTimeUtc().addSecs(-60), std::nullopt, true);
        context().insert(note);
        note->setChat(longChat);
        // Dated 30 seconds after its prompt, so that the order by time puts the reply under the
        // prompt.
        auto reply = store::make<Message>(QUuid::createUuid(), MessageRole::assistant, cases[i].reply,
                                          MessageContentType::text, std::nullopt,
                                          QDateTime::currentDateTimeUtc().addSecs(-30), std::nullopt, true);
        context().insert(reply);
        reply->setChat(longChat);
        chats.push_back(longChat);
        notes.push_back(note);
        replies.push_back(reply);
    }
    // The window opens on the fixture's empty chat. None of the long chats has been shown, then,
    // when the search opens it.
    workspace->setActiveChatId(chatId);
    context().save();
    const InstalledAppPanels panels;

    MainSplitViewController *split = openWindow();
    split->showWorkspace(workspace);
    window->bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    ui::ChatViewController *chatView = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        chatView = split->chatViewController();
        return chatView && chatView->currentChat() && chatView->currentChat()->id() == chatId;
    }));

    // Both bounds are multiples of the app's own constants and move with them: five runs of
    // deferred text for what may be wrapped, eight chunks for what may be parsed. They are
    // compared with differences, since the counters only grow.
    const qint64 onScreenBound = 5 * transcript::TextBlockWidget::deferredRunLength;
    const qint64 parseBound = 8 * transcript::MarkdownRenderer::kChunkLength;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const char *what = cases[i].what;
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window())) << what;
        // The steps of pickFromQuickSearch() are written out here, because the two counters have
        // to be read between the typed words and Return. Read earlier, they would include whatever
        // the search itself lays out.
        QTest::keyClick(chatView->inputView()->textView(), Qt::Key_K, Qt::ControlModifier);
        QuickSearchWindowController *palette = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            palette = nullptr;
            // A palette of an earlier round may still be a hidden child of the split view, so the
            // visible one is picked and not simply the first.
            for (QuickSearchWindowController *shown : split->findChildren<QuickSearchWindowController *>())
                if (shown->isVisible())
                    palette = shown;
            return palette != nullptr;
        })) << what;
        QTest::keyClicks(palette->view()->searchField(), QStringLiteral("finds case%1x").arg(i));
        ASSERT_TRUE(waitUntil([&] {
            return palette->viewModel()->resultsAreCurrent() && palette->viewModel()->results().size() == 1u;
        })) << what;
        const qint64 wrapped = transcript::TextBlockWidget::totalCharactersWrapped();
        const qint64 parsed = transcript::MarkdownRenderer::charactersParsed();
        QTest::keyClick(palette->view()->searchField(), Qt::Key_Return);

        ASSERT_TRUE(waitUntil([&] {
            chatView = split->chatViewController();
            return chatView && chatView->currentChat() && chatView->currentChat()->id() == chats[i]->id();
        })) << what;
        transcript::TranscriptView *view = chatView->transcriptView();
        // Inside this test the name hides the fixture's rowOf(). It turns a message into its place
        // among the display items, which is also its row in the transcript, or -1 if it has none.
        // Items that carry no message are passed over.
        const auto rowOf = [&](const store::Ref<Message> &message) -> int {
            for (size_t r = 0; r < chatView->displayItems().size(); ++r) {
                const auto &item = chatView->displayItems()[r];
                if (item.message && item.message->id() == message->id())
                    return int(r);
            }
            return -1;
        };
        // Looked up at each use, as the row may get its widget late or have it replaced. It is
        // null while the reply has no widget.
        const auto replyView = [&]() -> transcript::AssistantMessageRowView * {
            return qobject_cast<transcript::AssistantMessageRowView *>(view->rowWidget(rowOf(replies[i])));
        };
        // The prompt found comes on screen, and the reply's text that shows under it is laid out.
        ASSERT_TRUE(waitUntil([&] {
            // The prompt must lie within the visible rows, both ends included, and the view must
            // not be following: the search leads to the place found and not to the end of the
            // chat. If the prompt has no row yet, -1 lies before the first visible one.
            const int note = rowOf(notes[i]);
            const auto [first, last] = view->visibleRange();
            return !view->isFollowing() && note >= first && note <= last && shownTextIsLaidOut(replyView());
        })) << what;
        // Taken only after the reply's visible text is laid out, so the difference holds the work
        // of showing the chat and not just its beginning.
        EXPECT_LT(transcript::TextBlockWidget::totalCharactersWrapped() - wrapped, onScreenBound) << what;
        // A reply of many blocks is parsed where it shows; one long block is parsed whole.
        if (!cases[i].oneBlock) {
            EXPECT_LT(transcript::MarkdownRenderer::charactersParsed() - parsed, parseBound) << what;
        }
        // A bound on the widgets as well as on the text: a widget for each of the 600 small blocks
        // would go over it.
        EXPECT_LT(replyView()->blockView()->findChildren<transcript::TextBlockWidget *>().size(), 400) << what;
        EXPECT_TRUE(replyView()->blockView()->isDeferred()) << what;
    }
}

// A chat opened from quick search shows on its own, with its workspace's tabs. Whatever then puts
// another chat on screen there (a click on its tab, the tab bar's +), the window's commands act on
// the chat shown: another window asked for it comes forward, and Ctrl+Shift+W archives it and no
// other.
TEST_F(ChatRoadTest, AfterATabPutsAnotherChatOnScreenTheWindowsCommandsActOnThatChat)
{
    const auto second = addChat(QStringLiteral("Second"), project);
    second->setWorkspace(workspace);
    // Here the note goes into the first chat and the second is the active one, so the chat found
    // by the search differs from the one the workspace would show by itself.
    addPaletteNote(chat);
    workspace->setActiveChatId(second->id());
    context().save();
    const InstalledAppPanels panels;

    MainSplitViewController *split = openWindow();
    window->bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    ui::ChatViewController *chatView = split->chatViewController();
    const auto shows
        = [&](const QUuid &id) { return chatView->currentChat() && chatView->currentChat()->id() == id; };
    int raised = 0;
    // Counts the times this window is brought forward, by whatever cause. The count is therefore
    // set back right before the step it is meant to measure.
    QObject::connect(window.get(), &MainWindowController::broughtToFront, [&] { ++raised; });

    // Ctrl+K, the note typed, Return: the first chat, on its own.
    const auto openFirstFromQuickSearch = [&] {
        // The key goes to the window and not to a composer, because the window may be showing no
        // chat at all: that is how it begins and how each round ends.
        pickFromQuickSearch(window->window(), QStringLiteral("palette finds"));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil([&] { return shows(chatId) && chatView->header()->tabBar(); }));
        // The kind chat, and not workspace, is the case in question: the window shows one chat by
        // itself, while its header still offers the workspace's tabs.
        ASSERT_EQ(split->contentState().kind, ContentState::Kind::chat);
        window->bringToFront();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    };

    // A road puts another chat on screen and returns its id, or a null id where it could not,
    // which the loop then asserts on. Its lambdas return values, so they use EXPECT and check
    // their pointers before clicking.
    struct Road {
        const char *name;
        std::function<QUuid()> take; // the chat it puts on screen
    };
    // The order counts. Each round ends by archiving the chat it put on screen, so the click on
    // the second chat's tab comes first, while that chat is still active; the other road makes a
    // chat of its own.
    const QList<Road> roads {
        { "a click on the other chat's tab",
          [&] {
              design::WorkspaceTabBar *bar = chatView->header()->tabBar();
              EXPECT_TRUE(bar && bar->pill(second->id()));
              if (bar && bar->pill(second->id()))
                  QTest::mouseClick(bar->pill(second->id()), Qt::LeftButton);
              EXPECT_TRUE(waitUntil([&] { return shows(second->id()); }));
              return second->id();
          } },
        { "the tab bar's +",
          [&] {
              // Counted at the start of the road and not once for the test, since the round before
              // has archived a chat.
              const std::size_t chats = workspace->activeChats().size();
              design::WorkspaceTabBar *bar = chatView->header()->tabBar();
              EXPECT_TRUE(bar);
              if (bar)
                  QTest::mouseClick(bar->addButton(), Qt::LeftButton);
              EXPECT_TRUE(waitUntil([&] { return workspace->activeChats().size() == chats + 1; }));
              // The chat on screen must be neither of the two known ones. Otherwise the road gives
              // back a null id and the round stops at the assertion.
              const auto made = chatView->currentChat();
              return made && made->id() != chatId && made->id() != second->id() ? made->id() : QUuid();
          } },
    };

    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        openFirstFromQuickSearch();
        ASSERT_FALSE(HasFatalFailure());
        const QUuid onScreen = road.take();
        ASSERT_FALSE(onScreen.isNull());
        ASSERT_TRUE(shows(onScreen));
        EXPECT_EQ(split->activeChatId(), onScreen);

        // Another window asked for the chat on screen brings this one forward and shows nothing.
        const auto shown = context().fetchFirst(Chat::Keys::id == onScreen);
        ASSERT_TRUE(shown);
        // The window was brought forward by the test itself shortly before, so the count starts
        // over here and the 1 below stands for the other window's request alone.
        raised = 0;
        auto other = std::make_unique<MainWindowController>(m_container, 2);
        other->splitViewController()->setAnimationDuration(0);
        other->showWindow();
        other->splitViewController()->showChat(shown);
        // Checked with no wait: the other window settles the question while it is being asked to
        // show the chat, and stays empty itself.
        EXPECT_EQ(raised, 1);
        EXPECT_EQ(other->splitViewController()->contentState().kind, ContentState::Kind::empty);
        // The other window goes, and this one is made active again, before the shortcut is
        // pressed, which must arrive here.
        other.reset();
        window->bringToFront();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));

        // Ctrl+Shift+W archives the chat on screen; the one opened from quick search stays.
        ASSERT_TRUE(chatView->inputView());
        QTest::keyClick(chatView->inputView()->textView(), Qt::Key_W,
                        Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(waitUntil([&] { return shown->archivedAt().has_value(); }))
            << "the chat on screen is archived";
        EXPECT_FALSE(chat->archivedAt().has_value()) << "the chat opened first is untouched";
        // With its chat archived the window shows nothing, and does not fall back to the chat
        // opened from quick search. The next round starts from this empty state.
        EXPECT_EQ(split->contentState().kind, ContentState::Kind::empty);
    }
}

// Ctrl+Y answers the request of the chat a tab put on screen in a window that showed another
// chat on its own.
TEST_F(ChatRoadTest, AllowOnceAnswersTheRequestOfTheChatATabPutOnScreen)
{
    // The result comes only after the tool has read a line holding "r1", so the end of the turn is
    // the proof that the permission was answered.
    writeScenario(QJsonObject {
        { "steps",
          QJsonArray {
              waitStdin("\"type\":\"user\""),
              out(R"({"type":"system","subtype":"init","session_id":"sess-20","model":"opus","tools":["Bash"]})"),
              out(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}})"),
              out(R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"},"tool_use_id":"t1"}})"),
              waitStdin("\"r1\""),
              out(resultLine("done", "sess-20")),
          } },
    });
    const auto second = addChat(QStringLiteral("Second"), project);
    second->setWorkspace(workspace);
    context().save();
    auto *chatView = showChat();
    ASSERT_TRUE(chatView);
    MainSplitViewController *split = window->splitViewController();
    ASSERT_EQ(split->contentState().kind, ContentState::Kind::chat);
    window->bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));

    design::WorkspaceTabBar *bar = chatView->header()->tabBar();
    ASSERT_TRUE(bar && bar->pill(second->id()));
    QTest::mouseClick(bar->pill(second->id()), Qt::LeftButton);
    // The tab changes the chat inside a window that was opened on another one. The first chat has
    // no session waiting for anything, so an answer sent there would leave this turn hanging.
    ASSERT_TRUE(waitUntil([&] { return chatView->currentChat() && chatView->currentChat() == second; }));
    send(chatView, "List the files");
    ASSERT_TRUE(waitUntil(
        [&] {
            // The session is looked up by the second chat's id, so a request that landed in
            // another chat's session would not pass.
            const QPointer<ChatSession> session = sessions->existingSession(second->id());
            return session && !session->pendingRequests().empty();
        },
        10000));

    // The key is tied to this menu action. A disabled action ignores its shortcut, so the wait for
    // isEnabled() has to come before the key press.
    QAction *allowOnce = window->mainMenu()->action(KeyboardShortcutAction::allowOnce);
    ASSERT_TRUE(allowOnce);
    ASSERT_TRUE(waitUntil([&] { return allowOnce->isEnabled(); }, 5000)) << "Allow Once follows the tab";
    chatView->inputView()->textView()->setFocus();
    QTest::keyClick(chatView->inputView()->textView(), Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil(
        [&] {
            ChatInputView *composer = chatView->inputView();
            return !composer->isWaitingForResponse() && composer->isInputEnabled();
        },
        10000))
        << "the request was answered and the turn ended";
}

// A fork made from the chat menu opens in a workspace of its own, selected and shown.
TEST_F(ChatRoadTest, AForkOpensInANewWorkspaceOfItsOwn)
{
    auto *chatView = showChat();
    MainSplitViewController *split = window->splitViewController();
    // The fork starts as a chat with a project and a branch but no workspace. Giving it one is the
    // window's part, and it is what the wait below looks for.
    const auto fork = addChat(QStringLiteral("Fix login (fork)"), project);
    fork->setGitBranch(QStringLiteral("main"));
    context().save();

    // Emitted directly, as the chat menu's fork would announce it; how a fork is made is not part
    // of this test.
    Q_EMIT chatView->forkCreated(fork, project);
    ASSERT_TRUE(waitUntil([&] { return fork->workspace() != nullptr; }));
    const auto workspaceOfFork = fork->workspace();
    ASSERT_TRUE(workspaceOfFork);
    EXPECT_NE(workspaceOfFork->id(), workspace->id());
    // The new workspace takes its name from the fork and lies in the same project. The sidebar
    // then has both selected, the workspace and the fork in it.
    EXPECT_EQ(workspaceOfFork->name(), fork->name());
    ASSERT_TRUE(workspaceOfFork->project());
    EXPECT_EQ(workspaceOfFork->project()->id(), project->id());
    EXPECT_EQ(split->contentState().kind, ContentState::Kind::workspace);
    EXPECT_EQ(split->sidebarModel()->selectedWorkspaceId(), workspaceOfFork->id());
    EXPECT_EQ(split->sidebarModel()->selectedChatId(), fork->id());
    ASSERT_TRUE(chatView->currentChat());
    EXPECT_EQ(chatView->currentChat()->id(), fork->id());

    // Nothing without a project.
    const auto stray = addChat(QStringLiteral("Stray"), project);
    Q_EMIT chatView->forkCreated(stray, nullptr);
    // Checked at once, since nothing is to happen: without a project there is no place for a new
    // workspace.
    EXPECT_FALSE(stray->workspace());
}

// A turn whose model calls a second tool a moment after the first: the tool row becomes a group
// under the same key, and a permission card that takes the group's last call turns it back.
TEST_F(ChatRoadTest, ASecondToolCallAndAPermissionCardChangeTheRowsKindOnScreen)
{
    // The two calls come in separate messages, m1 and m2, with a gate between them, so the first
    // has a row of its own on screen before the second turns it into a group. The request then
    // names t2 and takes that call out again.
    writeScenario(QJsonObject {
        { "steps",
          QJsonArray {
              waitStdin("\"type\":\"user\""),
              out(R"({"type":"system","subtype":"init","session_id":"sess-10","model":"opus","tools":["Read","Grep"]})"),
              out(R"({"type":"assistant","message":{"id":"m1","content":[{"type":"tool_use","id":"t1","name":"Read","input":{"file_path":"a.cpp"}}]}})"),
              gate("second"),
              out(R"({"type":"assistant","message":{"id":"m2","content":[{"type":"tool_use","id":"t2","name":"Grep","input":{"pattern":"login"}}]}})"),
              gate("card"),
              out(R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"Grep","input":{"pattern":"login"},"tool_use_id":"t2"}})"),
              waitStdin("\"r1\""),
              out(resultLine("done", "sess-10")),
          } },
    });
    auto *chatView = showChat();
    TranscriptView *transcript = chatView->transcriptView();
    send(chatView, "Look at the login code");
    // Counts the rows that show a single tool call; the condition adds 1 or 0. A group is a row of
    // another kind and is not counted.
    const auto toolRows = [&] {
        int rows = 0;
        for (int row = 0; row < transcript->rowCount(); ++row) {
            auto *widget = qobject_cast<MessageView *>(transcript->rowWidget(row));
            rows += widget && widget->rowKind() == MessageRowKind::toolCall;
        }
        return rows;
    };
    ASSERT_TRUE(waitUntil([&] { return toolRows() == 1; }, 10000));
    // Lets layouts and updates that are still queued run on the rows as they are now, before the
    // next step changes the kind of one.
    processEvents(20);

    openGate("second");
    ASSERT_TRUE(waitUntil([&] { return rowOf<ToolGroupView>(transcript) != nullptr; }, 10000));
    processEvents(20);
    // Both calls are in the one group: the first has moved into it and is not left beside it.
    EXPECT_EQ(rowOf<ToolGroupView>(transcript)->group().messages.size(), 2u);

    // The second call moves from the group to the card. One call is left, and one call alone makes
    // no group, so the row has to change back: one group with two calls becomes one tool row and a
    // card.
    openGate("card");
    ASSERT_TRUE(waitUntil([&] { return rowOf<PermissionCardView>(transcript) != nullptr; }, 10000));
    processEvents(20);
    // The first call stands alone again, in a row of its kind, before the card.
    EXPECT_EQ(rowOf<ToolGroupView>(transcript), nullptr);
    EXPECT_EQ(toolRows(), 1);
    // Allowing it lets the script go on to its result, so the test ends with a finished turn and
    // not with a waiting tool.
    rowOf<PermissionCardView>(transcript)->allowOnceButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            ChatInputView *composer = chatView->inputView();
            return !composer->isWaitingForResponse() && composer->isInputEnabled();
        },
        10000));
}

// Two windows over one store: the second showing the workspace the first shows brings the first
// forward and takes nothing; the first window's turns keep reaching its transcript and composer.
TEST_F(ChatRoadTest, ASecondWindowOnTheSameWorkspaceLeavesTheFirstOneWorking)
{
    writeScenario(QJsonObject {
        { "steps",
          QJsonArray {
              waitStdin("\"type\":\"user\""),
              out(initLine("sess-11")),
              out(assistantText("Hi from the first window.")),
              out(resultLine("Hi from the first window.", "sess-11")),
          } },
    });
    window = std::make_unique<MainWindowController>(m_container, 1);
    window->splitViewController()->setAnimationDuration(0);
    window->showWindow();
    window->splitViewController()->showWorkspace(workspace);
    processEvents(20);
    // The first window's chat view is kept for the rest of the test: after all the second window
    // does, it has to be this view that shows the reply.
    ui::ChatViewController *first = window->splitViewController()->chatViewController();
    ASSERT_TRUE(first->currentSession());
    int raised = 0;
    QObject::connect(window.get(), &MainWindowController::broughtToFront, [&] { ++raised; });

    auto second = std::make_unique<MainWindowController>(m_container, 2);
    second->splitViewController()->setAnimationDuration(0);
    second->showWindow();
    second->splitViewController()->showWorkspace(workspace);
    processEvents(20);
    // The second window stays empty and the first is brought forward once. A workspace is shown by
    // one window at a time.
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(second->splitViewController()->contentState().kind, ContentState::Kind::empty);
    // The second window moves on.
    second->splitViewController()->showProjectInfo(project);
    processEvents(20);
    // The second window did not get the chat, so its moving on to the project's page must not make
    // the chat inactive.
    EXPECT_TRUE(sessions->isChatActive(chatId));

    // The proof that nothing was cut off: a whole turn, from keys typed in the first window to the
    // reply in its transcript and the release of its composer.
    send(first, "Hello");
    ChatInputView *composer = first->inputView();
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *reply = rowOf<AssistantMessageRowView>(first->transcriptView());
            return reply && reply->currentContent() == "Hi from the first window.";
        },
        10000));
    ASSERT_TRUE(
        waitUntil([&] { return !composer->isWaitingForResponse() && composer->isInputEnabled(); }, 10000));
}

// A window that lets a chat go never takes its session from the window that shows it now.
TEST_F(ChatRoadTest, LeavingAChatAnotherWindowTookKeepsItActiveThere)
{
    writeScenario(QJsonObject { { "steps", QJsonArray { waitStdin("\"type\":\"user\"") } } });
    auto *first = showChat();
    ASSERT_TRUE(first->currentSession());
    auto second = std::make_unique<MainWindowController>(m_container, 2);
    second->splitViewController()->setAnimationDuration(0);
    second->showWindow();
    ui::ChatViewController *other = second->splitViewController()->chatViewController();
    // Set on the chat view directly, past the split view, which would bring the first window
    // forward and show nothing. In this way both views really hold the same chat.
    other->setChat(chat);
    processEvents(20);
    // Both views have the same session object. A session has one handler for its interface, and
    // the view that took the chat last is the one.
    ASSERT_EQ(other->currentSession(), first->currentSession());
    QPointer<ChatSession> session = other->currentSession();
    ASSERT_EQ(session->uiHandler(), static_cast<ChatSessionUIHandler *>(other));

    // Now the first window lets the chat go, although the session has since passed to the other
    // view. It may give up only what is still its own, so the handler stays and so does the chat's
    // place among the active ones.
    window->splitViewController()->showEmptyState();
    processEvents(20);
    EXPECT_TRUE(sessions->isChatActive(chatId));
    EXPECT_EQ(session->uiHandler(), static_cast<ChatSessionUIHandler *>(other));
    // The second window belongs to this test and goes here, before TearDown() closes the sessions
    // its view uses.
    second.reset();
}

// A built-in command as a new chat's first turn starts the tool first, as an ordinary turn does.
TEST_F(ChatRoadTest, ABuiltInCommandAsANewChatsFirstTurnStartsTheTool)
{
    writeScenario(QJsonObject {
        { "steps",
          QJsonArray {
              waitStdin("\"type\":\"user\""),
              out(initLine("sess-12")),
              out(resultLine("ok", "sess-12")),
          } },
    });
    auto *chatView = showChat();
    ChatInputView *composer = chatView->inputView();
    ASSERT_TRUE(composer->isInputEnabled());
    ASSERT_TRUE(events().isEmpty());
    send(chatView, "/init");
    ASSERT_TRUE(waitUntil([&] { return userTurns(recorded()).size() == 1; }, 10000));
    // The expected text comes from the command's own definition, so the test checks that the
    // prompt is sent and not how it is worded.
    EXPECT_EQ(userTurns(recorded()).front(), SlashCommandDefinition::prompt("init", std::nullopt));
    ASSERT_TRUE(
        waitUntil([&] { return !composer->isWaitingForResponse() && composer->isInputEnabled(); }, 10000));
    // The texts are collected, not just counted, so that a failure prints what the errors said.
    QStringList errors;
    for (const auto &message : chatView->currentSession()->messages())
        if (message->contentType() == MessageContentType::error)
            errors << message->content();
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join('\n'));
    // Exactly one start: the turn neither went to a missing process nor set off a second one.
    EXPECT_EQ(events().filter("start:claude").size(), 1);
}

// A tool that cannot start says so once per send, whichever road the turn takes.
TEST_F(ChatRoadTest, ATurnForAToolThatIsNotInstalledLeavesOneErrorRow)
{
    // A locator with no directories to look in, so no tool is found. The fake tool of the fixture
    // still exists but is out of reach until the test ends.
    const std::unique_ptr<ToolLocator> nowhere = test::FakeAgentTool::locatorIn(homePath(), QStringList {});
    ToolLocator::setShared(nowhere.get());
    struct Restore {
        std::unique_ptr<MainWindowController> &window;
        // Runs on each way out, and before the locator is deleted, since it is declared after it.
        // The window must not outlive the locator it may still ask.
        ~Restore()
        {
            window.reset();
            ToolLocator::setShared(nullptr);
        }
    } restore { window };

    // The two roads: ordinary text and a built-in command. Either can be the turn that first tries
    // to start the tool.
    const QStringList turns[] = { { "Hello" }, { "/init" } };
    for (const QStringList &typed : turns) {
        SCOPED_TRACE(typed.front().toStdString());
        // A new chat each time: its first turn starts the tool.
        chat = addChat(typed.front(), project);
        chat->setWorkspace(workspace);
        context().save();
        chatId = chat->id();
        auto *chatView = showChat();
        ChatInputView *composer = chatView->inputView();
        QPointer<ChatSession> session = chatView->currentSession();
        ASSERT_TRUE(session);
        // Counts the rows that report a missing tool, and not other errors, so a different failure
        // does not pass for this one.
        const auto errorRows = [&] {
            int rows = 0;
            for (const auto &message : session->messages())
                rows += message->contentType() == MessageContentType::error
                    && message->content().contains("not installed");
            return rows;
        };
        send(chatView, typed.front());
        ASSERT_TRUE(waitUntil([&] { return errorRows() > 0; }, 10000));
        ASSERT_TRUE(waitUntil([&] { return !composer->isWaitingForResponse() && composer->isInputEnabled(); },
                              10000));
        // The first error has been seen by now. A little more time is given for a second one to
        // turn up, without which the count of 1 would prove little.
        processEvents(20);
        EXPECT_EQ(errorRows(), 1);
        // Window and sessions are closed after each round, so that the next chat gets a new window
        // and no session is left over from this one.
        window.reset();
        sessions->closeAll();
    }
}

// A model service's error reaches the user once, as an error row that reads from the left and
// says what the service said, whichever tool passed it on and however it wrote it.
TEST_F(ChatRoadTest, AModelServiceErrorShowsOnceInWords)
{
    const QString claudeBody = QStringLiteral(
        R"({"type":"error","error":{"type":"invalid_request_error","message":"prompt is too long: 210000 tokens > 200000 maximum"},"request_id":"req_011"})");
    // Claude reports a failure twice over: as a reply from the model "<synthetic>" and again as
    // the result, flagged as an error although its subtype says success. Both carry the same
    // notice, and the chat must make one row of them.
    const auto claudeTurn = [](const QString &notice) {
        const QJsonObject synthetic {
            { "type", "assistant" },
            { "message",
              QJsonObject {
                  { "id", "msg_err" },
                  { "model", "<synthetic>" },
                  { "role", "assistant" },
                  { "content", QJsonArray { QJsonObject { { "type", "text" }, { "text", notice } } } } } },
            { "session_id", "sess-err" }
        };
        // Built as an object and not with resultLine(), because the notice contains JSON with
        // quotes that the template would put in without escaping them.
        const QJsonObject result { { "type", "result" },
                                   { "subtype", "success" },
                                   { "is_error", true },
                                   { "result", notice },
                                   { "session_id", "sess-err" } };
        return QJsonArray {
            waitStdin("\"type\":\"user\""),
            out(R"({"type":"system","subtype":"init","session_id":"sess-err","model":"opus","tools":[]})"),
            QJsonObject { { "out", synthetic } }, QJsonObject { { "out", result } }
        };
    };
    const QString codexBody = QStringLiteral(
        R"({"error":{"message":"Your input exceeds the context window of this model.","type":"invalid_request_error","param":"input","code":"context_length_exceeded"}})");
    // Codex repeats itself as well: an error event and then turn.failed with the same message.
    // There is no wait for input, as its prompt comes as an argument.
    const auto codexTurn = [](const QString &message) {
        return QJsonArray {
            out(R"({"type":"thread.started","thread_id":"th-err"})"), out(R"({"type":"turn.started"})"),
            QJsonObject { { "out", QJsonObject { { "type", "error" }, { "message", message } } } },
            QJsonObject { { "out",
                            QJsonObject { { "type", "turn.failed" },
                                          { "error", QJsonObject { { "message", message } } } } } }
        };
    };
    // Steps are what the tool writes, kind and row what has to come of them: one stored message of
    // that kind with exactly that text.
    struct Case {
        const char *what;
        AgentType tool;
        QJsonArray steps;
        MessageContentType kind;
        QString row;
    };
    // The row takes the message out of the service's JSON and adds the status if one came with it:
    // "API Error: 400" before a body gives "Error: prompt is too long: ... (HTTP 400)". A body
    // alone brings no status, so nothing is added. Text with no JSON is kept whole after "Error:
    // ", and the sign-in notice gets a kind of its own.
    const Case cases[] = {
        { "claude, HTTP 400", AgentType::claudeCode, claudeTurn("API Error: 400 " + claudeBody),
          MessageContentType::error, "Error: prompt is too long: 210000 tokens > 200000 maximum (HTTP 400)" },
        { "claude, not signed in", AgentType::claudeCode,
          claudeTurn("Not logged in \u00b7 Please run /login"), MessageContentType::authError,
          "Error: Not logged in \u00b7 Please run /login" },
        { "codex, HTTP 400", AgentType::codex, codexTurn("unexpected status 400 Bad Request: " + codexBody),
          MessageContentType::error,
          "Error: Your input exceeds the context window of this model. (HTTP 400)" },
        { "codex, the body alone", AgentType::codex, codexTurn(codexBody), MessageContentType::error,
          "Error: Your input exceeds the context window of this model." },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        chat = addChat(QString::fromUtf8(c.what), project);
        chat->setWorkspace(workspace);
        // Model and agent type are set together for each case, so the composer and the session
        // agree on the tool that the case's steps are written for.
        chat->setModelId(AgentModelDescriptor::models(c.tool).front().id);
        chat->setAgentTypeRaw(rawValue(c.tool));
        context().save();
        chatId = chat->id();
        writeScenario(QJsonObject { { "steps", c.steps } });
        auto *chatView = showChat();
        ChatInputView *composer = chatView->inputView();
        QPointer<ChatSession> session = chatView->currentSession();
        ASSERT_TRUE(session);
        ASSERT_TRUE(waitUntil([&] { return composer->isInputEnabled(); }, 10000));
        send(chatView, "Hello");
        // Either kind counts as a failure here. Which of the two it was is settled by the
        // comparison of the whole list below.
        const auto failed = [&] {
            return std::any_of(session->messages().begin(), session->messages().end(), [](const auto &m) {
                return m->contentType() == MessageContentType::error
                    || m->contentType() == MessageContentType::authError;
            });
        };
        ASSERT_TRUE(waitUntil(failed, 10000));
        ASSERT_TRUE(waitUntil([&] { return !composer->isWaitingForResponse() && composer->isInputEnabled(); },
                              10000));
        // Time for a second report of the same failure to arrive; it would show up as another
        // entry in the lists.
        processEvents(20);

        // Stored: the turn and one failure in words, no reply.
        QStringList stored;
        for (const auto &m : session->messages())
            stored << rawValue(m->role()) + QLatin1Char('/') + rawValue(m->contentType()) + QLatin1Char(':')
                    + m->content();
        EXPECT_EQ(stored, (QStringList { "user/text:Hello", "system/" + rawValue(c.kind) + ":" + c.row }));

        // On screen: the one row, read from the left, once the coalesced update has run.
        TranscriptView *rows = chatView->transcriptView();
        QStringList shown;
        // Builds the list anew on each call, because it is polled and would otherwise grow with
        // each pass. A reply row is listed as well, so that an error also shown as an ordinary
        // reply breaks the comparison. The user's own row is passed over.
        const auto readRows = [&] {
            shown.clear();
            for (int row = 0; row < rows->rowCount(); ++row) {
                QWidget *widget = rows->rowWidget(row);
                if (auto *reply = qobject_cast<AssistantMessageRowView *>(widget)) {
                    shown << "reply:" + reply->currentContent();
                    continue;
                }
                auto *view = qobject_cast<MessageView *>(widget);
                if (!view
                    || (view->rowKind() != MessageRowKind::systemError
                        && view->rowKind() != MessageRowKind::authError))
                    continue;
                // The two kinds of error row have different views, each with its own text widget,
                // so the cast follows the row's kind.
                transcript::TextBlockWidget *text = view->rowKind() == MessageRowKind::authError
                    ? static_cast<transcript::AuthErrorMessageView *>(view->row())->textView()
                    : static_cast<transcript::SystemMessageView *>(view->row())->textView();
                shown << "error:" + text->plainText();
                EXPECT_EQ(text->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
            }
            return !shown.isEmpty();
        };
        // The result of the wait is not asserted. If no row comes, the comparison below fails on
        // an empty list and prints it.
        waitUntil(readRows, 2000);
        EXPECT_EQ(shown, QStringList { "error:" + c.row });
        window.reset();
        sessions->closeAll();
    }
}

// The plan of the issue "@task" names is read on a worker: the send answers the composer at
// once, and the turn, with the plan written out, follows when the read is done.
TEST_F(ChatRoadTest, ATaskMentionsPlanIsReadOffTheMainThreadAndTheTurnFollows)
{
    auto issue
        = store::make<Issue>(QStringLiteral("Harden the login form"), std::nullopt, IssueStatus::inProgress,
                             IssueType::bug, IssuePriority::high, 0, std::nullopt);
    context().insert(issue);
    issue->setProject(project);
    // The path is relative, and the file is written under the repository, which is the project's
    // folder: that is what it is resolved against.
    issue->setPlanFilePath(QStringLiteral("plans/login.md"));
    workspace->setIssue(issue);
    context().save();
    QDir(repo).mkpath("plans");
    QFile plan(repo + "/plans/login.md");
    ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
    plan.write("1. Refresh the token before the request");
    // Closed, and with that written out, before the send that makes a worker read it.
    plan.close();
    writeScenario(QJsonObject {
        { "steps",
          QJsonArray {
              waitStdin("\"type\":\"user\""),
              out(initLine("sess-13")),
              out(resultLine("ok", "sess-13")),
          } },
    });
    auto *chatView = showChat();
    ChatInputView *composer = chatView->inputView();
    send(chatView, "Fix @task please");
    // The composer has its answer; the turn waits for the plan.
    EXPECT_TRUE(composer->text().isEmpty());
    EXPECT_TRUE(composer->isWaitingForResponse());
    // Exactly one turn, and it must already be the expanded one; a send that went out before the
    // plan was read would be caught by the checks below.
    ASSERT_TRUE(waitUntil([&] { return userTurns(recorded()).size() == 1; }, 10000));
    const QString sent = userTurns(recorded()).front();
    EXPECT_TRUE(sent.startsWith("Fix [Task Context]\n")) << qPrintable(sent);
    // The plan comes last inside the task's block, under its own heading, and the rest of what was
    // typed follows the closing tag.
    EXPECT_TRUE(sent.contains("Plan:\n1. Refresh the token before the request\n[/Task Context] please"))
        << qPrintable(sent);
    // The wait for the plan splits the send in two, but it is still reported once.
    EXPECT_EQ(usage.signals_, QStringList { "chat.messageSent:claude_code" });
    ASSERT_TRUE(
        waitUntil([&] { return !composer->isWaitingForResponse() && composer->isInputEnabled(); }, 10000));
    // The stored turn is the text as typed.
    QStringList userTexts;
    for (const auto &message : chatView->currentSession()->messages())
        if (message->role() == MessageRole::user)
            userTexts << message->content();
    EXPECT_EQ(userTexts, QStringList { "Fix @task please" });
}

// After a restart (the store opened afresh, none of its records in memory), the first visit of a
// long chat, whatever its shape and by every road, reads the chat's messages off the main thread:
// the main thread decodes no more of their text than a screen shows. The chat then ends at its
// last message, its rows placed and the view at its end, with the composer shown.
TEST_F(ChatRoadTest, TheFirstVisitOfALongChatAfterARestartReadsItsMessagesOffTheMainThread)
{
    // Each road puts the long chat on screen by a different part of the window: a tab of the
    // workspace already shown, a search result, or the row of another workspace.
    enum class Road { tab, quickSearch, sidebarRow };
    // Wraps one reply as a case of two messages: a prompt with the words the search looks for, and
    // the reply. The text is moved into the returned function, so a reply of many megabytes is not
    // built a second time.
    const auto oneReply = [](QString reply) {
        return [reply = std::move(reply)](int i) {
            return QStringList { QStringLiteral("the palette finds case%1x").arg(i), reply };
        };
    };
    const struct {
        const char *what;
        Road road;
        std::function<QStringList(int)> texts; // a prompt, then a reply, and so on
    } cases[] = {
        { "3 MB of paragraphs", Road::tab, oneReply(replyParagraphs(3'000'000)) },
        { "3,000 small blocks", Road::quickSearch, oneReply(replySmallBlocks(3'000)) },
        { "a 200 KB code block", Road::sidebarRow, oneReply(replyCodeBlock()) },
        { "a 2,000-row table", Road::quickSearch, oneReply(replyTable()) },
        { "1,500 turns of 2 KB", Road::tab,
          [](int i) {
              // The first text is the prompt with the search words; the loop adds 1,499 more,
              // which makes 1,500. Even places are the user's and odd ones the assistant's, so the
              // last one is a reply.
              QStringList texts { QStringLiteral("the palette finds case%1x ").arg(i)
                                  + replyProse(2'000, 0) };
              for (int turn = 1; turn < 1'500; ++turn)
                  texts << replyProse(2'048, turn);
              return texts;
          } },
        { "a 20 MB reply", Road::sidebarRow, oneReply(replyParagraphs(20'000'000)) },
    };
    // From here on only ids are carried across the restart. The records themselves are given up
    // before the store is reopened.
    const QUuid projectId = project->id();
    const QUuid workspaceId = workspace->id();
    std::vector<QUuid> chatIds;
    std::vector<QUuid> ownWorkspaceIds; // the sidebar's rows: a workspace whose chat is the case's
    std::vector<QUuid> lastMessageIds;
    qint64 stored = 0;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto longChat = addChat(QString::fromLatin1(cases[i].what), project);
        QUuid own;
        // A click on a workspace's row shows that workspace's active chat, so a case for this road
        // needs a workspace of its own with the long chat active. The others share one workspace,
        // whose tab bar lists them.
        if (cases[i].road == Road::sidebarRow) {
            auto ownWorkspace = addWorkspace(QStringLiteral("Case %1").arg(i), project);
            longChat->setWorkspace(ownWorkspace);
            ownWorkspace->setActiveChatId(longChat->id());
            own = ownWorkspace->id();
        } else {
            longChat->setWorkspace(workspace);
        }
        const QStringList texts = cases[i].texts(int(i));
        QUuid last;
        for (int m = 0; m < texts.size(); ++m) {
            // Each case has 10,000 seconds to itself, more than its messages need: message 3 of
            // case 4 lies 40,003 seconds after the start. The start is a day back, 86,400 seconds,
            // so even the last case, from 50,000 on, stays in the past.
            auto message = store::make<Message>(QUuid::createUuid(),
                                                m % 2 ? MessageRole::assistant : MessageRole::user, texts[m],
                                                MessageContentType::text, std::nullopt,
                                                start.addSecs(qint64(i) * 10'000 + m), std::nullopt, true);
            context().insert(message);
            message->setChat(longChat);
            last = message->id();
            stored += texts[m].size();
        }
        chatIds.push_back(longChat->id());
        ownWorkspaceIds.push_back(own);
        lastMessageIds.push_back(last);
    }
    workspace->setActiveChatId(chatId);
    listUnderSignedInProfile(project);
    context().save();
    // A guard on the test's own data: 3 and 20 million characters of paragraphs and 1,500 texts of
    // some 2,000 make about 26 million. Were the generated replies to shrink, the limit on read
    // bytes would be easy to keep and prove nothing.
    ASSERT_GT(stored, 25'000'000);

    // A restart: nothing of the store is held any more.
    sessions->closeAll();
    SessionManager::setShared(nullptr);
    sessions.reset();
    // The held records go too. One kept alive could still have its text in memory, and the visit
    // would not be a first one.
    chat = nullptr;
    project = nullptr;
    workspace = nullptr;
    reopen();
    sessions = std::make_unique<SessionManager>();
    sessions->setModelContainer(m_container);
    SessionManager::setShared(sessions.get());
    // Fetched by id from the new context. The members for the project and the workspace are valid
    // again from here, while chat stays null, so this test cannot use showChat().
    project = context().fetchFirst(Project::Keys::id == projectId);
    workspace = context().fetchFirst(Workspace::Keys::id == workspaceId);
    ASSERT_TRUE(project && workspace);
    const InstalledAppPanels panels;

    MainSplitViewController *split = openWindow();
    split->showWorkspace(workspace);
    window->bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    ui::ChatViewController *chatView = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        chatView = split->chatViewController();
        return chatView && chatView->currentChat() && chatView->currentChat()->id() == chatId;
    }));


    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        window->bringToFront();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        // The counter is kept for each thread, so what a worker reads does not count here. It only
        // grows, hence the value noted before the visit.
        const qint64 readBefore = store::textBytesReadOnThisThread();
        switch (cases[i].road) {
        // A tab case needs the shared workspace's bar on screen. It may come first or after a
        // quick search, which shows that workspace's tabs too, but not right after a sidebar row,
        // which leaves another workspace in the window.
        case Road::tab: {
            design::WorkspaceTabBar *bar = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                bar = split->chatViewController()->header()->tabBar();
                return bar && bar->pill(chatIds[i]) && bar->pill(chatIds[i])->isVisible();
            }));
            QTest::mouseClick(bar->pill(chatIds[i]), Qt::LeftButton);
            break;
        }
        case Road::quickSearch:
            // The key goes to the window itself, whatever the case before has left on screen.
            pickFromQuickSearch(window->window(), QStringLiteral("finds case%1x").arg(i));
            ASSERT_FALSE(HasFatalFailure());
            break;
        case Road::sidebarRow:
            clickWorkspaceRow(split, ownWorkspaceIds[i]);
            ASSERT_FALSE(HasFatalFailure());
            break;
        }

        // The chat ends at its last message, at the transcript's end; quick search found its
        // prompt, which shows at the top instead.
        const bool toPrompt = cases[i].road == Road::quickSearch;
        ASSERT_TRUE(waitUntil(
            [&] {
                chatView = split->chatViewController();
                if (!chatView || !chatView->currentChat() || chatView->currentChat()->id() != chatIds[i]
                    || chatView->isTranscriptLoading() || chatView->displayItems().empty())
                    return false;
                // The last item must be the very last message stored. A transcript that had only
                // its first part so far would have items too, and would pass a check for being
                // non-empty.
                const auto &last = chatView->displayItems().back();
                if (!last.message || last.message->id() != lastMessageIds[i])
                    return false;
                TranscriptView *view = chatView->transcriptView();
                // Found by its prompt, the chat stands at the first row and does not follow the
                // end, so the last row need not have a widget. By the other roads it must have one
                // and lie within a pixel of the bottom.
                if (toPrompt) {
                    const auto &first = chatView->displayItems().front();
                    return first.message && first.message->role() == MessageRole::user
                        && view->visibleRange().first == 0 && view->rowWidget(0) && !view->isFollowing();
                }
                return view->rowWidget(int(chatView->displayItems().size()) - 1) && view->distanceFromBottom() < 1;
            },
            120'000))
            << "rows " << (chatView ? chatView->displayItems().size() : 0u) << ", loading "
            << (chatView && chatView->isTranscriptLoading()) << ", from the end "
            << (chatView ? chatView->transcriptView()->distanceFromBottom() : -1.0);
        // 64 KiB is well below the 200 KB of the code block, so reading even that reply whole on
        // this thread goes over the limit, while the text of a screenful fits in. The long timeout
        // above is no measure of speed; this line is the test.
        EXPECT_LT(store::textBytesReadOnThisThread() - readBefore, 64 * 1024)
            << "bytes of the chat's text the main thread read";
        ASSERT_TRUE(chatView->inputView());
        EXPECT_TRUE(chatView->inputView()->isVisible());
    }
}

// After a restart, a chat whose reply is very long shows a sign of its loading or its rows at once
// by any road, and its rows as soon as the store has read them, even while the shared thread pool
// is taken by other work (a git scan, a process run).
TEST_F(ChatRoadTest, TheFirstVisitOfAChatWithAVeryLongReplyShowsItsLoadingAtOnce)
{
    enum class Road { tab, sidebarRow };
    const Road roads[] = { Road::tab, Road::sidebarRow };
    // Made once and stored in both chats; at 10 million characters it takes long enough to load
    // for the difference between a sign and a blank view to matter.
    const QString reply = replyParagraphs(10'000'000);
    const QUuid projectId = project->id();
    const QUuid workspaceId = workspace->id();
    std::vector<QUuid> chatIds;
    std::vector<QUuid> ownWorkspaceIds;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    for (size_t i = 0; i < std::size(roads); ++i) {
        auto longChat = addChat(QStringLiteral("Long %1").arg(i), project);
        QUuid own;
        if (roads[i] == Road::sidebarRow) {
            auto ownWorkspace = addWorkspace(QStringLiteral("Long case %1").arg(i), project);
            longChat->setWorkspace(ownWorkspace);
            // As before, the sidebar's case gets a workspace in which the long chat is the active
            // one, so that the click on its row leads straight to it.
            ownWorkspace->setActiveChatId(longChat->id());
            own = ownWorkspace->id();
        } else {
            longChat->setWorkspace(workspace);
        }
        const QStringList texts { QStringLiteral("the prompt"), reply };
        for (int m = 0; m < texts.size(); ++m) {
            auto message = store::make<Message>(QUuid::createUuid(),
                                                m % 2 ? MessageRole::assistant : MessageRole::user, texts[m],
                                                MessageContentType::text, std::nullopt,
                                                start.addSecs(qint64(i) * 100 + m), std::nullopt, true);
            context().insert(message);
            message->setChat(longChat);
        }
        chatIds.push_back(longChat->id());
        ownWorkspaceIds.push_back(own);
    }
    workspace->setActiveChatId(chatId);
    listUnderSignedInProfile(project);
    context().save();

    // A restart: the window opens over the store as another connection left it.
    sessions->closeAll();
    SessionManager::setShared(nullptr);
    sessions.reset();
    // Dropped so that no record read before the restart is at hand when the chat is visited.
    chat = nullptr;
    project = nullptr;
    workspace = nullptr;
    reopen();
    sessions = std::make_unique<SessionManager>();
    sessions->setModelContainer(m_container);
    SessionManager::setShared(sessions.get());
    workspace = context().fetchFirst(Workspace::Keys::id == workspaceId);
    project = context().fetchFirst(Project::Keys::id == projectId);
    ASSERT_TRUE(project && workspace);
    const InstalledAppPanels panels;
    MainSplitViewController *split = openWindow();
    split->showWorkspace(workspace);
    window->bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    // Waits until the window's first chat is loaded, too. The visits timed below then start from a
    // window at rest.
    ASSERT_TRUE(waitUntil([&] {
        ui::ChatViewController *chatView = split->chatViewController();
        return chatView && chatView->currentChat() && chatView->currentChat()->id() == chatId
            && !chatView->isTranscriptLoading();
    }));

    for (size_t i = 0; i < std::size(roads); ++i) {
        SCOPED_TRACE(roads[i] == Road::tab ? "a tab" : "a sidebar row");
        // Takes up the global pool for the whole round and lets it go when the round ends. A read
        // that was queued on that pool would not begin in time, and the wait for the rows would
        // run out.
        ThreadPoolHeld held(*QThreadPool::globalInstance());
        ASSERT_TRUE(held.holding());
        switch (roads[i]) {
        case Road::tab: {
            design::WorkspaceTabBar *bar = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                bar = split->chatViewController()->header()->tabBar();
                return bar && bar->pill(chatIds[i]) && bar->pill(chatIds[i])->isVisible();
            }));
            QTest::mouseClick(bar->pill(chatIds[i]), Qt::LeftButton);
            break;
        }
        case Road::sidebarRow:
            clickWorkspaceRow(split, ownWorkspaceIds[i]);
            ASSERT_FALSE(HasFatalFailure());
            break;
        }
        ui::ChatViewController *chatView = nullptr;
        // Called only once chatView has been set by the first wait. With no items, last is -1 and
        // there is no row to ask, so the answer is simply no.
        const auto replyShows = [&] {
            const int last = int(chatView->displayItems().size()) - 1;
            const QWidget *row = last >= 0 ? chatView->transcriptView()->rowWidget(last) : nullptr;
            return !chatView->isTranscriptLoading() && row && row->isVisible();
        };
        // Within a second the view says what it is doing: the reply, or the sign that it loads.
        ASSERT_TRUE(waitUntil(
            [&] {
                // The right chat must be on screen before either sign counts; until then the view
                // may still show the rows of the one before, which would pass for this one's.
                chatView = split->chatViewController();
                if (!chatView || !chatView->currentChat() || chatView->currentChat()->id() != chatIds[i])
                    return false;
                return replyShows() || chatView->transcriptLoadingSign()->isVisible();
            },
            1'000))
            << "the transcript showed neither the chat's rows nor a loading sign";
        // This wait may take long, the one above may not: loading is allowed its time as long as
        // the view has said so. It still has to end with the pool taken.
        ASSERT_TRUE(waitUntil([&] { return replyShows(); }, 60'000))
            << "rows " << chatView->displayItems().size() << ", loading " << chatView->isTranscriptLoading();
        // The sign must go when the rows come, or it would lie over them.
        EXPECT_FALSE(chatView->transcriptLoadingSign()->isVisible());
    }
}

// After a restart, the first visit of a chat with a very long reply reads its stored messages
// once and off the main thread, while the visit's own tool writes its indicator into it and the
// messages of another chat are written all along, by the window's context and by another one:
// writes to other chats do not make the read start again.
TEST_F(ChatRoadTest, AVeryLongReplyIsReadOnceOffTheMainThreadWhileAnotherChatIsWritten)
{
    const QString reply = replyParagraphs(12'000'000);
    // The store's counters count bytes, while size() counts UTF-16 units, so the length for
    // comparing is taken from the text's UTF-8 form.
    const qint64 replyBytes = reply.toUtf8().size();
    const QUuid projectId = project->id();
    auto longChat = addChat(QStringLiteral("Long"), project);
    longChat->setWorkspace(workspace);
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    const QStringList texts { QStringLiteral("the prompt"), reply };
    QUuid replyId;
    for (int m = 0; m < texts.size(); ++m) {
        auto message = store::make<Message>(QUuid::createUuid(), m % 2 ? MessageRole::assistant : MessageRole::user,
                                            texts[m], MessageContentType::text, std::nullopt, start.addSecs(m),
                                            std::nullopt, true);
        context().insert(message);
        message->setChat(longChat);
        // Overwritten by each message, so it ends as the id of the second one, the reply.
        replyId = message->id();
    }
    auto busyChat = addChat(QStringLiteral("Busy"), project);
    busyChat->setWorkspace(workspace);
    const QUuid longId = longChat->id();
    const QUuid busyId = busyChat->id();
    const QUuid workspaceId = workspace->id();
    workspace->setActiveChatId(chatId);
    listUnderSignedInProfile(project);
    context().save();

    // A restart: the window opens over the store as another connection left it.
    sessions->closeAll();
    SessionManager::setShared(nullptr);
    sessions.reset();
    chat = nullptr;
    project = nullptr;
    workspace = nullptr;
    // The local references count as well: besides the members, this test holds both chats itself,
    // and they have to go before the store is reopened.
    longChat = nullptr;
    busyChat = nullptr;
    reopen();
    sessions = std::make_unique<SessionManager>();
    sessions->setModelContainer(m_container);
    SessionManager::setShared(sessions.get());
    workspace = context().fetchFirst(Workspace::Keys::id == workspaceId);
    project = context().fetchFirst(Project::Keys::id == projectId);
    ASSERT_TRUE(project && workspace);
    MainSplitViewController *split = openWindow();
    split->showWorkspace(workspace);
    window->bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    design::WorkspaceTabBar *bar = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        ui::ChatViewController *chatView = split->chatViewController();
        bar = chatView ? chatView->header()->tabBar() : nullptr;
        return chatView && chatView->currentChat() && chatView->currentChat()->id() == chatId
            && !chatView->isTranscriptLoading() && bar && bar->pill(longId) && bar->pill(longId)->isVisible();
    }));

    // Another chat's messages are written all along: added by the window's context, and added,
    // changed and deleted by a context of its own, as a live session of that chat would.
    std::unique_ptr<store::ModelContext> elsewhere = m_container->newContext();
    // The busy chat is fetched once from each context, because a record belongs to the context it
    // came from and a new message must be linked to the one of its own.
    const store::Ref<Chat> busyHere = context().fetchFirst(Chat::Keys::id == busyId);
    const store::Ref<Chat> busyThere = elsewhere->fetchFirst(Chat::Keys::id == busyId);
    ASSERT_TRUE(busyHere && busyThere);
    std::vector<store::Ref<Message>> written;
    int tick = 0;
    QTimer writer;
    // The timer fires on the main thread, in the turns of the event loop that waitUntil() runs.
    // Its writes therefore fall between the steps of the visit, both before and while the reply is
    // being read.
    QObject::connect(&writer, &QTimer::timeout, [&] {
        ++tick;
        // Context and chat have to belong together; the two calls below pass the window's pair and
        // the other context's pair.
        const auto add = [&](store::ModelContext &into, const store::Ref<Chat> &to) {
            auto message = store::make<Message>(QUuid::createUuid(), MessageRole::system,
                                                QStringLiteral("busy %1").arg(tick), MessageContentType::text,
                                                std::nullopt, QDateTime::currentDateTimeUtc(), std::nullopt, true);
            into.insert(message);
            message->setChat(to);
            return message;
        };
        add(context(), busyHere);
        context().save();
        written.push_back(add(*elsewhere, busyThere));
        // From the third message on, the one before the newest is changed and the oldest deleted,
        // so two are left after each tick. At tick 3, message 2 is changed and message 1 deleted;
        // at tick 4, message 3 is changed and message 2, changed before, is deleted.
        if (written.size() > 2) {
            written[written.size() - 2]->setContent(QStringLiteral("changed %1").arg(tick));
            elsewhere->remove(written.front());
            written.erase(written.begin());
        }
        elsewhere->save();
    });
    writer.start(5);
    // By the third tick the other context has added, changed and deleted, so all three kinds of
    // write are under way before the visit begins.
    ASSERT_TRUE(waitUntil([&] { return tick >= 3; }));

    // Two totals, this thread's and that of all threads. The first shows where the reply was read,
    // the second how often. Both are noted right before the click.
    const qint64 readHere = store::textBytesReadOnThisThread();
    const qint64 readAnywhere = store::textBytesReadOnAnyThread();
    QTest::mouseClick(bar->pill(longId), Qt::LeftButton);
    ui::ChatViewController *chatView = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            chatView = split->chatViewController();
            if (!chatView || !chatView->currentChat() || chatView->currentChat()->id() != longId
                || chatView->isTranscriptLoading())
                return false;
            // The reply is looked for by its id, not taken as the last item: the tool that starts
            // with the visit may have put its indicator after it.
            const auto &items = chatView->displayItems();
            const auto shown = std::find_if(items.begin(), items.end(), [&](const auto &item) {
                return item.message && item.message->id() == replyId;
            });
            if (shown == items.end())
                return false;
            const QWidget *row = chatView->transcriptView()->rowWidget(int(shown - items.begin()));
            return row && row->isVisible();
        },
        60'000))
        << "rows " << (chatView ? chatView->displayItems().size() : 0u) << ", loading "
        << (chatView && chatView->isTranscriptLoading());
    // Stopped before the figures are compared, so that no further write adds to them.
    writer.stop();
    // Three ticks came before the click, so a fourth means that at least one more write fell into
    // the time of the visit.
    EXPECT_GE(tick, 4) << "the other chat was written while the reply was read";
    // Room for the small messages the main thread reads for itself, but under a tenth of the 12
    // million characters of the reply.
    EXPECT_LT(store::textBytesReadOnThisThread() - readHere, 1'000'000) << "text bytes the main thread read";
    // One reading of the reply costs its length once and two would cost it twice. One and a half
    // lies between them: enough for all the small reads besides, too little for a second start.
    EXPECT_LT(store::textBytesReadOnAnyThread() - readAnywhere, replyBytes * 3 / 2)
        << "text bytes read in all: the long reply once";
    const QPointer<ChatSession> session = chatView->currentSession();
    ASSERT_TRUE(session);
    // At least two and not exactly two, as the tool's indicator may follow the reply.
    ASSERT_GE(session->messages().size(), 2u);
    EXPECT_EQ(session->messages()[0]->content(), QStringLiteral("the prompt"));
    EXPECT_EQ(session->messages()[1]->id(), replyId);
    // The content is asked for only now, after the counters were compared, since asking may itself
    // read the text. The length shows that the reply is whole.
    EXPECT_EQ(session->messages()[1]->content().size(), reply.size());
}

// After scrolling up in a long chat, a chat put on screen with nothing in it (by the tab bar's +,
// or a click on an empty chat's tab) offers nothing to jump to and follows what comes.
TEST_F(ChatRoadTest, AnEmptyChatShownAfterScrollingUpOffersNothingToJumpTo)
{
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1000);
    // Sixty messages make this chat long enough to scroll, which the wait for a scroll range over
    // 200 checks in each round.
    for (int i = 0; i < 60; ++i)
        addMessage(chat, start.addSecs(i));
    const auto empty = addChat(QStringLiteral("Empty"), project);
    empty->setWorkspace(workspace);
    context().save();
    ui::ChatViewController *chatView = showChat();
    ASSERT_TRUE(chatView);
    TranscriptView *transcript = chatView->transcriptView();
    // Compares ids through the view's present chat and is false while there is none, so it can be
    // polled in the middle of a change.
    const auto shows
        = [&](const QUuid &id) { return chatView->currentChat() && chatView->currentChat()->id() == id; };
    ASSERT_TRUE(waitUntil([&] { return shows(chatId) && chatView->header()->tabBar(); }));

    struct Road {
        const char *name;
        std::function<void()> take;
    };
    // The first road makes a new chat, the second uses the empty one that was stored beforehand;
    // the chat is without messages in both cases but arrives on screen in different ways.
    const Road roads[] = {
        { "the tab bar's +",
          [&] {
              const std::size_t chats = workspace->activeChats().size();
              QTest::mouseClick(chatView->header()->tabBar()->addButton(), Qt::LeftButton);
              // Waits for the new chat, so that the loop's next check does not run while it is
              // still being made.
              EXPECT_TRUE(waitUntil([&] { return workspace->activeChats().size() == chats + 1; }));
          } },
        { "a click on the empty chat's tab",
          [&] {
              design::WorkspaceTabBar *bar = chatView->header()->tabBar();
              ASSERT_TRUE(bar->pill(empty->id()));
              QTest::mouseClick(bar->pill(empty->id()), Qt::LeftButton);
          } },
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        // The long chat, scrolled up: "Jump to Recent" shows.
        design::WorkspaceTabBar *bar = chatView->header()->tabBar();
        // Each round begins by going back to the long chat, since the road before has left an
        // empty one on screen.
        ASSERT_TRUE(bar && bar->pill(chatId));
        QTest::mouseClick(bar->pill(chatId), Qt::LeftButton);
        ASSERT_TRUE(
            waitUntil([&] { return shows(chatId) && transcript->verticalScrollBar()->maximum() > 200; }));
        // Leaves the end of the long chat, which stops following and brings up the button. This is
        // the state that must not carry over to the next chat.
        transcript->verticalScrollBar()->setValue(0);
        ASSERT_TRUE(
            waitUntil([&] { return !chatView->isUserFollowing() && chatView->isJumpToRecentShown(); }));

        road.take();
        // Another chat must be on screen and have no rows. Only the first would not be enough, as
        // the rows of the long chat might still stand there.
        ASSERT_TRUE(waitUntil([&] { return !shows(chatId) && chatView->displayItems().empty(); }));
        EXPECT_TRUE(waitUntil([&] { return chatView->isUserFollowing(); }));
        // The view's own state and the button itself are checked separately, so a button left
        // visible over an empty chat is noticed.
        EXPECT_FALSE(chatView->isJumpToRecentShown());
        EXPECT_FALSE(chatView->jumpToRecentButton()->isVisible());
    }
}

// A chat visited by any road (its tab, quick search, the sidebar's row of its workspace, the
// overview's road to the workspace) leaves the workspace's tab bar as it was but for the pills whose
// selection changed: the same bar, the same pills.
TEST_F(ChatRoadTest, AChatVisitByAnyRoadKeepsTheTabBarAndItsPills)
{
    const auto second = addChat(QStringLiteral("Second"), project);
    second->setWorkspace(workspace);
    const auto third = addChat(QStringLiteral("Third"), project);
    third->setWorkspace(workspace);
    addPaletteNote(third);
    workspace->setActiveChatId(chatId);
    listUnderSignedInProfile(project);
    context().save();
    const InstalledAppPanels panels;

    ui::ChatViewController *chatView = showWorkspaceInWindow();
    ASSERT_TRUE(chatView);
    MainSplitViewController *split = window->splitViewController();
    const QUuid ids[] = { chatId, second->id(), third->id() };
    // A QPointer turns null when the bar is deleted. A bar that was made anew shows up that way,
    // even if the header already has another one to offer.
    QPointer<design::WorkspaceTabBar> bar = chatView->header()->tabBar();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(waitUntil([&] { return bar->pill(ids[0]) && bar->pill(ids[1]) && bar->pill(ids[2]); }));
    // Held the same way, and noted once before the first road, so that each later check compares
    // with the pills of the beginning and not with those of the round before.
    QList<QPointer<design::TabPillButton>> pills;
    for (const QUuid &id : ids)
        pills << QPointer<design::TabPillButton>(bar->pill(id));

    const auto clickWorkspaceRowOfIds = [&] { clickWorkspaceRow(split, workspace->id()); };
    struct Road {
        const char *name;
        QUuid shows;
        std::function<void()> take;
    };
    // Each road starts where the one before ended. After "the tab back" the first chat is on
    // screen and active in the workspace, so the two roads that name only the workspace have to
    // end at it as well.
    const Road roads[] = {
        { "a tab", ids[1], [&] { QTest::mouseClick(bar->pill(ids[1]), Qt::LeftButton); } },
        { "quick search", ids[2],
          [&] { pickFromQuickSearch(window->window(), QStringLiteral("palette finds")); } },
        { "the tab back", ids[0], [&] { QTest::mouseClick(bar->pill(ids[0]), Qt::LeftButton); } },
        { "the sidebar's row of the workspace", ids[0], clickWorkspaceRowOfIds },
        { "the overview's road to the workspace", ids[0], [&] { split->navigateToWorkspace(workspace->id()); } },
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        window->bringToFront();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        road.take();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil([&] {
            chatView = split->chatViewController();
            return chatView->currentChat() && chatView->currentChat()->id() == road.shows;
        }, 10000)) << "the chat shows";
        ASSERT_TRUE(bar) << "the tab bar was made again";
        // The bar must still exist and must also be the one in use; a header that kept the old bar
        // but showed another would pass only the check above.
        ASSERT_EQ(chatView->header()->tabBar(), bar.data());
        ASSERT_TRUE(waitUntil([&] { return bar->pill(road.shows) && bar->pill(road.shows)->isSelected(); }, 10000))
            << "the chat's tab is marked";
        for (int i = 0; i < 3; ++i) {
            // The pointer is checked for null before the addresses are compared. A new pill could
            // by chance lie at the address of a deleted one, and the comparison alone would not
            // notice.
            EXPECT_TRUE(pills[i]) << "the pill of chat " << i << " was made again";
            EXPECT_EQ(bar->pill(ids[i]), pills[i].data());
        }
    }
}

// A chat whose tool starts when it is shown is shown by the click first: the click starts no
// process, the tool starts after it, and a turn typed then reaches it and is answered.
TEST_F(ChatRoadTest, AChatsToolStartsAfterTheClickThatShowsIt)
{
    writeScenario(QJsonObject {
        { "steps",
          QJsonArray {
              waitStdin("\"type\":\"user\""),
              out(initLine(QStringLiteral("sess-2"))),
              QJsonObject { { "claudeMessage",
                              QJsonObject { { "id", "msg_1" },
                                            { "blocks", QJsonArray { QJsonObject { { "text", "Back again." } } } } } } },
              out(resultLine(QStringLiteral("Back again."), QStringLiteral("sess-2"))),
          } },
    });
    const auto second = addChat(QStringLiteral("Second"), project);
    second->setWorkspace(workspace);
    // A stored session id and a message make this a chat with a past, whose tool starts when it is
    // shown. The fixture's own chat has neither and starts none, which is checked before the
    // click.
    second->setClaudeSessionId(QUuid::createUuid().toString(QUuid::WithoutBraces));
    addMessage(second, QDateTime::currentDateTimeUtc().addSecs(-60));
    workspace->setActiveChatId(chatId);
    context().save();
    const InstalledAppPanels panels;

    ui::ChatViewController *chatView = showWorkspaceInWindow();
    ASSERT_TRUE(chatView);
    design::WorkspaceTabBar *bar = chatView->header()->tabBar();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(waitUntil([&] { return bar->pill(second->id()) && bar->pill(second->id())->isVisible(); }));
    ASSERT_TRUE(events().filter("start:claude").isEmpty()) << "the new chat started its tool";

    // The child processes are listed right before and right after the click, with no wait between.
    // A process started while the click was being handled would be in the second list; one started
    // in a later turn of the event loop is not.
    const QStringList before = mainThreadChildren();
    QTest::mouseClick(bar->pill(second->id()), Qt::LeftButton);
    const QStringList during = mainThreadChildren();
    // Asserted without a wait: the chat has to be on screen when the click returns, before its
    // tool exists.
    ASSERT_TRUE(chatView->currentChat() && chatView->currentChat()->id() == second->id());
    EXPECT_EQ(during, before) << "the click started a process";

    ASSERT_TRUE(waitUntil([&] { return events().filter("start:claude").size() == 1; }, 10000))
        << events().join(QLatin1Char(' ')).toStdString();
    // The id stored with the chat is passed on at the start, so the tool takes up the old session
    // and does not begin a new one.
    EXPECT_TRUE(startArguments("claude").first().contains(second->claudeSessionId().value_or(QString())));
    // The process may be running before it can take a turn. The message is typed only when the
    // session calls itself ready, so that the keys meet an open composer.
    ASSERT_TRUE(waitUntil([&] { return chatView->currentSession() && chatView->currentSession()->isClaudeReady(); }));
    send(chatView, "Are you there");
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *reply = rowOf<AssistantMessageRowView>(chatView->transcriptView());
            return reply && reply->currentContent() == "Back again.";
        },
        10000))
        << events().join(QLatin1Char(' ')).toStdString();
}
