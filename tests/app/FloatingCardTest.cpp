// A window's floating cards (the question, plan approval, new issue and pull-request cards) are
// windows of their own. The window's shortcuts act while one of them has the keys, the keys the
// card uses stay the card's, and a question that ends without an answer never reads as answered.

#include "LiveChatFixture.h"
#include "MessageBoxWatch.h"

#include "app/AppWindowPanels.h"
#include "app/MainMenu.h"
#include "git/OpenFileService.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/AppSettings.h"
#include "ui/chat/ChatPromptController.h"
#include "ui/chat/ChatViewHeader.h"
#include "ui/chat/QuestionPanelWindowController.h"
#include "ui/chat/QuestionSheetView.h"
#include "ui/design/KestoButton.h"
#include "ui/planner/NewIssueForm.h"
#include "ui/planner/NewIssueSheetView.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/transcript/TextBlockWidget.h"
#include "ui/transcript/ToolMessageView.h"
#include "ui/windows/QuickSearchWindowController.h"
#include "ui/workspace/ChatTabPill.h"
#include "ui/workspace/WorkspaceTabBar.h"

#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopeGuard>

#include <csignal>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString questionInput
    = R"({"questions":[{"question":"Which database?","options":[{"label":"SQLite"},{"label":"Postgres"}]}]})";

class FloatingCardTest : public LiveChatTest
{
protected:
    void SetUp() override
    {
        LiveChatTest::SetUp();
        settings = std::make_unique<AppSettings>(UserDefaults::standard(), NotificationCenter::shared());
        AppSettings::setShared(settings.get());
        WindowPanels::install(&panels);
    }
    void TearDown() override
    {
        closeSettings();
        LiveChatTest::TearDown();
        WindowPanels::install(panelsBefore);
        AppSettings::setShared(nullptr);
        settings.reset();
    }

    static void closeSettings()
    {
        if (PreferencesWindowController *preferences = PreferencesWindowController::current())
            preferences->window()->close();
    }

    // The tool calls AskUserQuestion and asks for it as request "q1"; then `after`.
    void writeQuestionScenario(const QJsonArray &after,
                               const QString &onSigint = QStringLiteral("recordResult"))
    {
        QJsonArray steps {
            waitForTurn(),
            init(),
            out(R"({"type":"assistant","message":{"id":"m1","content":[{"type":"tool_use","id":"toolu_q","name":"AskUserQuestion","input":)"
                + questionInput + "}]}}"),
            out(R"({"type":"control_request","request_id":"q1","request":{"subtype":"can_use_tool","tool_name":"AskUserQuestion","tool_use_id":"toolu_q","input":)"
                + questionInput + "}}"),
        };
        for (const QJsonValue &step : after)
            steps.append(step);
        fakeTool->writeScenario(QJsonObject { { "onSigint", onSigint }, { "steps", steps } });
    }

    // The window on the chat, a turn sent, and the question card up; null after a failure.
    QuestionPanelWindowController *showQuestionCard()
    {
        view = showChat();
        if (!view)
            return nullptr;
        EXPECT_TRUE(waitUntil([&] { return view->inputView()->isInputEnabled(); }, 10000));
        send(view, QStringLiteral("Set up storage"));
        QuestionPanelWindowController *card = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] {
                card = view->promptController()->questionPanel();
                return card && card->isVisible();
            },
            10000))
            << "the question card shows";
        return card && card->isVisible() ? card : nullptr;
    }

    // The user clicks into the card's `field`: the card is the active window and the field has the keys.
    static bool focusIn(QWidget *card, QWidget *field)
    {
        card->activateWindow();
        QApplication::setActiveWindow(card);
        field->setFocus(Qt::MouseFocusReason);
        return waitUntil(
            [&] { return QApplication::activeWindow() == card && QApplication::focusWidget() == field; });
    }

    // The window, the sessions and the tool's record go; the chat stays for the next case.
    void endCase()
    {
        closeSettings();
        view = nullptr;
        window.reset();
        sessions->closeAll();
        QFile::remove(fakeTool->path(QStringLiteral("record.jsonl")));
    }

    // The question's call in the session's transcript, once the tool has called it.
    store::Ref<Message> questionCall() const
    {
        const QPointer<ChatSession> session = view ? view->currentSession() : nullptr;
        if (!session)
            return nullptr;
        for (const auto &message : session->messages())
            if (message->toolName() == QStringLiteral("AskUserQuestion"))
                return message;
        return nullptr;
    }

    // The transcript row that shows the call `id`, while the chat view shows it.
    transcript::ToolCallView *rowOf(const QUuid &id) const
    {
        if (!view)
            return nullptr;
        for (auto *row : view->transcriptView()->findChildren<transcript::ToolCallView *>())
            if (row->isVisible() && row->message() && row->message()->id() == id)
                return row;
        return nullptr;
    }

    // The call `id` as the store holds it.
    store::Ref<Message> storedMessage(const QUuid &id)
    {
        auto reader = m_container->newContext();
        for (const auto &message : reader->fetch<Message>())
            if (message->id() == id)
                return message;
        return nullptr;
    }

    std::unique_ptr<AppSettings> settings;
    AppWindowPanels panels;
    WindowPanels *const panelsBefore = WindowPanels::installed();
    ui::ChatViewController *view = nullptr;
};

// With the question card holding the keys (its answer field focused, as after a click in it), the
// window's shortcuts do what they do in the window, with the same checks: Quit and Close Workspace
// still ask about the unsaved files first.
TEST_F(FloatingCardTest, TheWindowsShortcutsActWhileItsQuestionCardHasTheKeys)
{
    listUnderSignedInProfile(project); // New Workspace acts on the sidebar's projects
    OpenFileService files;
    OpenFileService::setShared(&files);
    const auto restoreFiles = qScopeGuard([] { OpenFileService::setShared(nullptr); });
    const store::Ref<Workspace> workspace = chat->workspace();
    QList<OpenFilePtr> unsaved;
    for (const QString name : { "notes.txt", "todo.txt" }) {
        QFile file(tempPath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("saved\n");
        file.close();
        ASSERT_TRUE(files.open(QUrl::fromLocalFile(file.fileName()), workspace->id()));
        OpenFilePtr open = files.activeFile(workspace->id());
        open->applyEdit(0, int(open->text().size()), QStringLiteral("typed\n"), nullptr);
        unsaved << open;
    }

    QStringList asked; // the save questions' texts, answered with Cancel
    MessageBoxWatch watch([&](QMessageBox *box) {
        asked << box->text() + QLatin1Char(' ') + box->informativeText();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    const auto quickSearchShows = [this] {
        auto *palette = window->splitViewController()->findChild<QuickSearchWindowController *>();
        return palette && palette->isVisible();
    };
    // A second window: the card's own window closes, not the other one (which then leaves the
    // files open without asking).
    std::unique_ptr<MainWindowController> other;
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::function<bool()> acted;
        std::function<void()> before = {};
    };
    const std::vector<Case> cases = {
        { "quit", Qt::Key_Q, Qt::ControlModifier,
          [&] { return asked.size() == 1 && asked.last().contains("notes.txt, todo.txt"); } },
        { "close workspace", Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier,
          [&] { return asked.size() == 2 && asked.last().contains("notes.txt, todo.txt"); } },
        { "quick search", Qt::Key_K, Qt::ControlModifier, quickSearchShows },
        { "settings", Qt::Key_Comma, Qt::ControlModifier,
          [] {
              return PreferencesWindowController::current()
                  && PreferencesWindowController::current()->window()->isVisible();
          } },
        { "new chat", Qt::Key_T, Qt::ControlModifier,
          [this] {
              const ContentState &shown = window->splitViewController()->contentState();
              return shown.kind == ContentState::Kind::workspace && shown.workspace
                  && shown.workspace != chat->workspace();
          } },
        { "close window", Qt::Key_W, Qt::ControlModifier,
          [&] { return !window->window()->isVisible() && other->window()->isVisible() && asked.size() == 2; },
          [&] {
              other = std::make_unique<MainWindowController>(m_container, 2);
              other->showWindow();
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeQuestionScenario({ fakeTool->gate("never") });
        // The workspace on screen, as Close Workspace closes it after asking.
        if (c.key == Qt::Key_W && c.modifiers & Qt::ShiftModifier) {
            view = showChat();
            ASSERT_TRUE(view);
            window->splitViewController()->showWorkspace(workspace);
            ASSERT_TRUE(waitUntil(
                [&] {
                    view = window->splitViewController()->chatViewController();
                    return window->splitViewController()->contentState().kind == ContentState::Kind::workspace
                        && view && view->currentChat() && view->currentChat()->id() == chat->id()
                        && view->inputView()->isInputEnabled();
                },
                10000));
            send(view, QStringLiteral("Set up storage"));
            ASSERT_TRUE(waitUntil(
                [&] {
                    auto *card = view->promptController()->questionPanel();
                    return card && card->isVisible();
                },
                10000));
        } else {
            ASSERT_TRUE(showQuestionCard());
        }
        if (c.before)
            c.before();
        const QPointer<QuestionPanelWindowController> card = view->promptController()->questionPanel();
        QLineEdit *field = card->sheetView()->textField();
        ASSERT_TRUE(focusIn(card, field));

        QTest::keyClick(field, c.key, c.modifiers);
        EXPECT_TRUE(waitUntil(c.acted, 10000)) << "the window's shortcut did nothing";
        for (const OpenFilePtr &file : unsaved)
            EXPECT_TRUE(file->isDirty()) << "Cancel keeps the typing";
        endCase();
        other.reset();
    }
    watch.stop();
}

// The keys a card uses stay the card's: typing, its editing keys, its own Escape and a form's own
// Ctrl+T (which the window has for New Workspace); the window's other shortcuts pass on.
TEST_F(FloatingCardTest, ACardKeepsTheKeysItUses)
{
    writeQuestionScenario({ fakeTool->gate("never") });
    QuestionPanelWindowController *card = showQuestionCard();
    ASSERT_TRUE(card);
    QuestionSheetView *sheet = card->sheetView();
    ASSERT_TRUE(focusIn(card, sheet->textField()));
    QTest::keyClicks(sheet->textField(), QStringLiteral("MySQL"));
    QTest::keyClick(sheet->textField(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(sheet->textField()->selectedText(), QStringLiteral("MySQL"));
    QTest::keyClick(sheet->textField(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !view->currentSession()->pendingQuestion(); }));
    EXPECT_TRUE(waitUntil([&] { return linesSent("User dismissed the question") == 1; }, 10000));
    endCase();

    // The new issue card, opened with the window's Ctrl+I.
    view = showChat();
    ASSERT_TRUE(view);
    MainSplitViewController *split = window->splitViewController();
    window->bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    QTest::keyClick(view->inputView()->textView(), Qt::Key_I, Qt::ControlModifier);
    QPointer<NewIssueWindowController> issueCard;
    ASSERT_TRUE(waitUntil([&] {
        issueCard = split->newIssueController();
        return issueCard && issueCard->isVisible();
    }));
    NewIssueSheetView *form = issueCard->sheetView();
    ASSERT_TRUE(focusIn(issueCard, form->titleField()));
    const IssueType typeBefore = form->form().type;
    QTest::keyClick(form->titleField(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_NE(form->form().type, typeBefore) << "the form's Ctrl+T cycles the type";
    processEvents();
    EXPECT_EQ(split->contentState().kind, ContentState::Kind::chat) << "no new workspace";
    ASSERT_TRUE(issueCard);
    ASSERT_TRUE(focusIn(issueCard, form->titleField()));
    QTest::keyClick(form->titleField(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] {
        auto *palette = split->findChild<QuickSearchWindowController *>();
        return palette && palette->isVisible();
    })) << "Ctrl+K passes on to the window";
}

// What the user typed into the question card and the option chosen stay while the chat is away,
// however it goes away and comes back, with the caret where it was; until sent.
TEST_F(FloatingCardTest, AQuestionCardKeepsItsTypingWhileItsChatIsAway)
{
    // A second tab in the chat's workspace and a workspace of its own beside it.
    const store::Ref<Workspace> workspace = chat->workspace();
    const store::Ref<Chat> questionChat = chat;
    const store::Ref<Chat> sibling = addChat(QStringLiteral("Sibling"), project);
    sibling->setWorkspace(workspace);
    const store::Ref<Workspace> elsewhere = addWorkspace(QStringLiteral("Elsewhere"), project);
    const store::Ref<Chat> elsewhereChat = addChat(QStringLiteral("Elsewhere"), project);
    elsewhereChat->setWorkspace(elsewhere);
    context().save();
    chat = questionChat;

    writeQuestionScenario({ QJsonObject { { "waitStdin", "\"q1\"" } },
                            out(R"({"type":"result","subtype":"success","result":"done","total_cost_usd":0.01})") });
    ASSERT_TRUE(showQuestionCard());
    MainSplitViewController *split = window->splitViewController();
    SidebarViewState *sidebar = split->sidebarView()->state();
    const auto chatView = [split] { return split->chatViewController(); };
    const auto shows = [&](const store::Ref<Chat> &shown) {
        ui::ChatViewController *view = chatView();
        return view && view->currentChat() && view->currentChat()->id() == shown->id() && view->view()->isVisible();
    };
    const auto clickTab = [&](const store::Ref<Chat> &tab) {
        design::TabPillButton *pill = chatView()->header()->tabBar()->pill(tab->id());
        ASSERT_TRUE(pill);
        QTest::mouseClick(pill, Qt::LeftButton, {}, pill->titleRect().center());
    };
    struct Road {
        const char *name;
        std::function<void()> away;
        std::function<void()> back;
    };
    const std::vector<Road> roads = {
        { "another tab", [&] { clickTab(sibling); }, [&] { clickTab(questionChat); } },
        { "another workspace", [&] { sidebar->selectWorkspace(elsewhere); },
          [&] { sidebar->selectWorkspace(workspace); } },
        { "the project's page", [&] { sidebar->showOverview(project); },
          [&] { sidebar->selectWorkspace(workspace); } },
    };
    QString typed;
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        QPointer<QuestionPanelWindowController> card = chatView()->promptController()->questionPanel();
        ASSERT_TRUE(card);
        QuestionSheetView *sheet = card->sheetView();
        QTest::mouseClick(sheet->optionRow(1), Qt::LeftButton);
        ASSERT_TRUE(focusIn(card, sheet->textField()));
        QTest::keyClick(sheet->textField(), Qt::Key_End);
        const QString words = QStringLiteral(" %1").arg(QString::fromLatin1(road.name));
        QTest::keyClicks(sheet->textField(), words);
        typed += words;
        // The caret put back before the last word.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(sheet->textField(), Qt::Key_Left);
        const int caret = int(typed.size()) - 3;
        ASSERT_EQ(sheet->textField()->cursorPosition(), caret);

        road.away();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil([&] { return !shows(questionChat) && (!card || !card->isVisible()); }, 10000))
            << "the chat and its card are away: chat shown " << shows(questionChat) << ", card "
            << (card ? card->isVisible() : false);
        road.back();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil(
            [&] {
                card = shows(questionChat) ? chatView()->promptController()->questionPanel() : nullptr;
                return card && card->isVisible();
            },
            10000))
            << "the card is back with its chat";
        sheet = card->sheetView();
        EXPECT_EQ(sheet->customText(), typed) << "the typing is kept";
        EXPECT_EQ(sheet->selectedIndices(), QSet<int> { 1 }) << "the option chosen is kept";
        EXPECT_EQ(sheet->textField()->cursorPosition(), caret) << "the caret is where it was";
        EXPECT_TRUE(sheet->submitButton()->isEnabled());
    }

    // Sent, the answer is the typing; the next question starts empty.
    view = chatView();
    view->promptController()->questionPanel()->sheetView()->submit();
    EXPECT_TRUE(waitUntil([&] { return linesSent(typed.trimmed()) == 1; }, 10000)) << "the typing is the answer";
    EXPECT_TRUE(view->currentSession()->questionDraft().isEmpty());
}

// However a question ends without an answer, its call in the transcript reads as not answered
// (a red cross), on screen and in the store; answered, it reads as done.
TEST_F(FloatingCardTest, AQuestionThatEndsWithoutAnAnswerNeverReadsAsAnswered)
{
    const QJsonObject dismissedResult = out(
        R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"toolu_q","is_error":true,"content":"User dismissed the question"}]}})");
    const QJsonObject answeredResult = out(
        R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"toolu_q","is_error":true,"content":"Postgres"}]}})");
    const QJsonObject turnEnd
        = out(R"({"type":"result","subtype":"success","result":"done","total_cost_usd":0.01})");
    struct Case {
        const char *name;
        QJsonArray after; // the tool's steps after the question
        std::function<void()> end;
        bool answered;
        bool viewStays; // the chat view still shows the chat
    };
    const std::vector<Case> cases = {
        { "the tool is killed",
          { QJsonObject { { "hang", true } } },
          [this] {
              const qint64 pid = toolPid();
              ASSERT_GT(pid, 1);
              ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
          },
          false,
          true },
        { "the tool crashes",
          { fakeTool->gate("crash"), QJsonObject { { "exit", 3 } } },
          [this] { fakeTool->openGate("crash"); },
          false,
          true },
        { "the user stops",
          { QJsonObject { { "hang", true } } },
          [this] { view->stopAgent(); },
          false,
          true },
        { "the user dismisses it",
          { QJsonObject { { "waitStdin", "\"q1\"" } }, dismissedResult, turnEnd },
          [this] { view->promptController()->questionPanel()->sheetView()->cancel(); },
          false,
          true },
        { "the turn ends",
          { fakeTool->gate("end"), turnEnd },
          [this] { fakeTool->openGate("end"); },
          false,
          true },
        { "the chat is archived",
          { QJsonObject { { "hang", true } } },
          [this] { Q_EMIT view->archiveChat(chat->id()); },
          false,
          false },
        { "the session closes",
          { QJsonObject { { "hang", true } } },
          [this] { sessions->closeSession(chat->id()); },
          false,
          false },
        { "the user answers",
          { QJsonObject { { "waitStdin", "\"q1\"" } }, answeredResult, turnEnd },
          [this] {
              QuestionSheetView *sheet = view->promptController()->questionPanel()->sheetView();
              sheet->clickOption(1);
              sheet->submit();
          },
          true,
          true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeQuestionScenario(c.after);
        ASSERT_TRUE(showQuestionCard());
        const QPointer<ChatSession> session = view->currentSession();
        store::Ref<Message> call;
        ASSERT_TRUE(waitUntil([&] { return (call = questionCall()) != nullptr; }));
        const QUuid callId = call->id();
        c.end();
        ASSERT_FALSE(HasFatalFailure());
        // Whatever ended it, the question is over.
        ASSERT_TRUE(waitUntil([&] { return !session || !session->pendingQuestion(); }, 10000));
        const QString expected = (c.answered ? QStringLiteral("\u2713") : QStringLiteral("\u2717"))
            + QStringLiteral(" AskUserQuestion");
        if (c.viewStays) {
            transcript::ToolCallView *row = nullptr;
            EXPECT_TRUE(waitUntil(
                [&] {
                    row = rowOf(callId);
                    return row && row->titleView()->plainText() == expected;
                },
                10000))
                << (row ? row->titleView()->plainText().toStdString() : "no row");
        }
        store::Ref<Message> stored;
        EXPECT_TRUE(waitUntil(
            [&] {
                stored = storedMessage(callId);
                return stored && stored->isComplete()
                    && (stored->contentType() == MessageContentType::error) != c.answered;
            },
            10000))
            << (stored ? rawValue(stored->contentType()).toStdString() : "not stored");
        endCase();
        // After an archive or a close the next case starts on a chat of its own.
        if (!c.viewStays)
            addLiveChat(QStringLiteral("Fix login"));
    }
}

} // namespace
