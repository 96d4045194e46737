// The chat view offscreen: the terminal split, the header's button chain, and binding chats to
// their sessions against a real store.

#include "ChatTestSupport.h"
#include "LongReplies.h"
#include "ScrollBarThumb.h"

#include "model/Message.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/ProjectAction.h"
#include "model/Workspace.h"
#include "model/WorkspaceCreationMode.h"
#include "platform/Log.h"
#include "session/ChatSession.h"
#include "session/WorkspaceServices.h"
#include "ui/chat/BranchButtonController.h"
#include "ui/chat/ChatViewController.h"
#include "ui/chat/ChatViewHeader.h"
#include "ui/chat/PaneFader.h"
#include "ui/design/DesignTokens.h"
#include "ui/sheets/NewChatSheetModel.h"
#include "ui/sheets/NewChatSheetView.h"
#include "ui/transcript/AssistantMessageBlockView.h"
#include "ui/transcript/AssistantMessageRowView.h"
#include "ui/transcript/KestoChatRowView.h"
#include "ui/transcript/MessageHeightCalculator.h"
#include "ui/transcript/RowFlashOverlay.h"
#include "ui/transcript/RowMetrics.h"
#include "ui/transcript/RowParts.h"
#include "ui/transcript/ToolGroupView.h"
#include "ui/transcript/TextBlockWidget.h"
#include "ui/transcript/ToolMessageView.h"
#include "ui/transcript/TranscriptView.h"
#include "ui/workspace/ChatTabPill.h"
#include "ui/workspace/WorkspaceTabBar.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <QWindow>

using namespace corvane;
using namespace corvane::test;
using corvane::ui::ChatViewController;
using corvane::ui::ChatViewHeader;

namespace {

class FakeTerminalPanel : public WorkspaceTerminalPanel
{
public:
    static inline const QColor colour = QColor(200, 40, 40);
    FakeTerminalPanel()
    {
        view.setAutoFillBackground(true);
        QPalette palette = view.palette();
        palette.setColor(QPalette::Window, colour);
        view.setPalette(palette);
    }
    void terminateAllSessions() override { }
    QWidget *widget() override { return &view; }
    void showActiveTerminal() override { ++shown; }
    void setProfile(const std::optional<AgentProfile> &given) override { profile = given; }
    QWidget view;
    int shown = 0;
    std::optional<AgentProfile> profile;
};

class ChatViewControllerTest : public SessionDrivenComposerTest
{
protected:
    void SetUp() override
    {
        SessionDrivenComposerTest::SetUp();
        SessionEnvironment environment = m_manager->environment();
        environment.makeTerminalPanel = [this](const QString &) { return panel; };
        m_manager->setEnvironment(environment);
        SessionManager::setShared(m_manager.get());
        context = &m_container->mainContext();
        project
            = store::make<Project>(QStringLiteral("p"), QUrl::fromLocalFile(tempPath("p")), 0, std::nullopt);
        project->setId(QUuid::createUuid());
        context->insert(project);
        workspace = store::make<Workspace>(QUuid::createUuid(), QStringLiteral("Feature"), m_clock.now(),
                                           m_clock.now(), 0, WorkspacePlanStatus::backlog, std::nullopt,
                                           false, std::nullopt, std::nullopt);
        context->insert(workspace);
        workspace->setProject(project);
        controller = std::make_unique<ChatViewController>(m_container);
        controller->view()->resize(800, 600);
        controller->view()->show();
        processEvents(5);
    }
    void TearDown() override
    {
        controller.reset();
        m_manager->closeAll();
        SessionManager::setShared(nullptr);
        SessionDrivenComposerTest::TearDown();
    }

    store::Ref<Chat> addChat(const QString &name)
    {
        auto chat = store::make<Chat>(QUuid::createUuid(), name, m_clock.now(), 0, std::nullopt, std::nullopt,
                                      false, std::nullopt, std::nullopt);
        context->insert(chat);
        chat->setProject(project);
        chat->setWorkspace(workspace);
        return chat;
    }
    store::Ref<Message> addMessage(const store::Ref<Chat> &chat, MessageRole role, qint64 secondsAgo,
                                   bool complete)
    {
        auto message = store::make<Message>(
            QUuid::createUuid(), role, QStringLiteral("m%1").arg(secondsAgo),
            role == MessageRole::thinking ? MessageContentType::thinking : MessageContentType::text,
            std::nullopt, m_clock.now().addSecs(-secondsAgo), std::nullopt, complete);
        context->insert(message);
        message->setChat(chat);
        return message;
    }

    // A new, empty chat bound to the view; its live session.
    QPointer<ChatSession> bindNewChat()
    {
        auto chat = addChat("Talk");
        context->save();
        controller->setChat(chat);
        return controller->currentSession();
    }

    store::ModelContext *context = nullptr;
    store::Ref<Project> project;
    store::Ref<Workspace> workspace;
    std::shared_ptr<FakeTerminalPanel> panel = std::make_shared<FakeTerminalPanel>();
    std::unique_ptr<ChatViewController> controller;
};

} // namespace

// The shells of a workspace's terminals start for its project's profile, as its chats do.
TEST_F(ChatViewControllerTest, TheTerminalPanelGetsTheProjectsProfile)
{
    auto profile = store::make<Profile>(QUuid::createUuid(), QStringLiteral("Work"),
                                        tempPath("profiles/work"), std::nullopt, std::nullopt, 0,
                                        m_clock.now(), std::nullopt, std::nullopt, false, std::nullopt);
    context->insert(profile);
    project->setProfile(profile);
    auto chat = addChat("Talk");
    context->save();
    controller->setChat(chat);
    controller->showTerminal(true);
    ASSERT_TRUE(panel->profile);
    EXPECT_EQ(panel->profile->name, QStringLiteral("Work"));
    EXPECT_EQ(panel->profile->configDirPath, tempPath("profiles/work"));
}

TEST_F(ChatViewControllerTest, TerminalSplitGeometryAndDividerLimits)
{
    auto chat = addChat("Talk");
    context->save();
    controller->setChat(chat);
    controller->view()->resize(800, 350);
    controller->showTerminal(true);
    EXPECT_TRUE(controller->terminalIsVisible());
    EXPECT_EQ(controller->chatContainerView()->geometry(), QRect(0, 0, 800, 245));
    EXPECT_EQ(controller->terminalDivider()->geometry(), QRect(0, 245, 800, 5));
    EXPECT_EQ(controller->terminalContainerView()->geometry(), QRect(0, 250, 800, 100));
    EXPECT_EQ(panel->view.parentWidget(), controller->terminalContainerView());
    EXPECT_TRUE(workspace->isTerminalVisible());

    controller->view()->resize(800, 800);
    struct Drag {
        int y;
        qreal height;
    };
    for (const Drag &drag : { Drag { 10, 495 }, Drag { 790, 100 }, Drag { 500, 300 } }) {
        controller->handleDividerDrag(drag.y);
        EXPECT_EQ(controller->currentTerminalHeight(), drag.height) << drag.y;
        EXPECT_EQ(controller->terminalContainerView()->height(), int(drag.height)) << drag.y;
    }
    controller->hideTerminal();
    EXPECT_EQ(controller->chatContainerView()->geometry(), QRect(0, 0, 800, 800));
    EXPECT_FALSE(workspace->isTerminalVisible());
}

TEST_F(ChatViewControllerTest, HeaderButtonChain)
{
    ChatViewHeader header;
    header.resize(800, ChatViewHeader::titleRowHeight);
    header.show();
    processEvents(5);
    auto right = [](QWidget *w) { return w->geometry().x() + w->geometry().width(); };
    struct Case {
        const char *what;
        bool tabBar, inspectorToggle, archived, sidebarToggle;
        int addChatRight; // -1: relative to the chat-options button
        int height;
    };
    const std::vector<Case> cases = {
        { "no workspace", false, false, false, false, -1, 52 },
        { "workspace, inspector collapsed", true, true, false, false, 800 - 8 - 0, 88 },
        { "workspace, inspector open", true, false, false, false, 792, 88 },
        { "workspace with archived chats", true, false, true, true, 0, 88 },
    };
    for (const Case &c : cases) {
        if (c.tabBar)
            header.ensureTabBar();
        else
            header.removeTabBar();
        header.setInspectorToggleVisible(c.inspectorToggle);
        header.setArchivedChatsVisible(c.archived);
        header.setSidebarToggleVisible(c.sidebarToggle);
        EXPECT_EQ(header.headerHeight(), c.height) << c.what;
        if (c.tabBar) {
            EXPECT_EQ(header.tabBar()->geometry(), QRect(0, 52, 800, 36)) << c.what;
            EXPECT_FALSE(header.chatMenuButton()->isVisible()) << c.what;
            EXPECT_FALSE(header.addChatButton()->isVisible()) << c.what;
        } else {
            EXPECT_TRUE(header.chatMenuButton()->isVisible()) << c.what;
            EXPECT_TRUE(header.addChatButton()->isVisible()) << c.what;
            EXPECT_EQ(right(header.chatMenuButton()), 792) << c.what;
            EXPECT_EQ(right(header.addChatButton()), header.chatMenuButton()->x() - 4) << c.what;
        }
        if (c.inspectorToggle) {
            EXPECT_EQ(right(header.inspectorToggleButton()), 792) << c.what;
            EXPECT_EQ(right(header.addChatButton()), header.inspectorToggleButton()->x() - 4) << c.what;
        } else if (c.archived) {
            EXPECT_EQ(right(header.archivedChatsButton()), 792) << c.what;
            EXPECT_EQ(right(header.addChatButton()), header.archivedChatsButton()->x() - 4) << c.what;
        } else if (c.tabBar) {
            EXPECT_EQ(right(header.addChatButton()), c.addChatRight) << c.what;
        }
        // The terminal button sits 4 before the add-chat button, hidden or not.
        EXPECT_EQ(right(header.terminalButton()), header.addChatButton()->x() - 4) << c.what;
        const int branchX = c.sidebarToggle ? right(header.sidebarToggleButton()) + 8 : 12;
        EXPECT_EQ(header.branchIcon()->x(), branchX) << c.what;
        if (c.sidebarToggle) {
            EXPECT_EQ(header.sidebarToggleButton()->x(), 78) << c.what;
        }
    }

    // Actions: one button each, tagged in order; none hides the divider.
    header.setActionButtons({});
    EXPECT_FALSE(header.actionDivider()->isVisibleTo(&header));
    header.setActionButtons({ { "hammer", "Build" }, { "play", "Run" } });
    ASSERT_EQ(header.actionButtons().size(), 2);
    EXPECT_EQ(header.actionButtons()[0]->property("tag").toInt(), 0);
    EXPECT_EQ(header.actionButtons()[1]->toolTip(), "Run");
    EXPECT_TRUE(header.actionDivider()->isVisibleTo(&header));
    QList<int> clicked;
    QObject::connect(&header, &ChatViewHeader::actionButtonClicked, [&](int tag) { clicked << tag; });
    header.actionButtons()[1]->click();
    EXPECT_EQ(clicked, QList<int>({ 1 }));
}

// The branch button's controller writes it; the header lays the title out around what it shows.
TEST_F(ChatViewControllerTest, TheHeaderMakesRoomForTheBranchTheButtonShows)
{
    const QString branch = QStringLiteral("feature/a-branch-with-a-longer-name");
    const QString folder = tempPath("p");
    QDir().mkpath(folder);
    for (const QStringList &arguments : { QStringList { "init", "-q", "-b", branch },
                                          QStringList { "-c", "user.name=T", "-c", "user.email=t@example.org",
                                                        "commit", "-q", "--allow-empty", "-m", "first" } }) {
        QProcess git;
        git.start(QStringLiteral("git"), QStringList { "-C", folder } + arguments);
        ASSERT_TRUE(git.waitForFinished(10000));
        ASSERT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
    }
    const auto *button = controller->header()->branchButton();
    const int before = button->width();
    bindNewChat();
    ASSERT_TRUE(waitUntil([&] { return button->text() == branch; }));
    EXPECT_GT(button->width(), before);
    EXPECT_EQ(button->width(), std::min(button->sizeHint().width(), ChatViewHeader::titleMaxWidth));
}

TEST_F(ChatViewControllerTest, ThePickersNewBranchOpensTheNewChatSheetForTheProject)
{
    bindNewChat();
    controller->branchController()->newBranch();
    const auto sheets = controller->view()->window()->findChildren<NewChatSheetView *>();
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets.front()->model().mode(), WorkspaceCreationMode::newBranch);
    EXPECT_TRUE(sheets.front()->isVisible());
    sheets.front()->close();
}

// A window's splitter may delete the chat view before its controller; what the controller left
// queued for the view (the scroll after binding a chat, after a resize) must not reach it then.
TEST_F(ChatViewControllerTest, WorkQueuedForTheViewDiesWithTheView)
{
    QPointer<ChatSession> session = bindNewChat();
    ASSERT_TRUE(session);
    session->addSystemMessage(QStringLiteral("before the view goes"));
    controller->view()->resize(700, 500);
    QPointer<QWidget> view = controller->view();
    delete view.data();
    processEvents(5);
    EXPECT_TRUE(view.isNull());
    // The session is let go, so its news reach no view that is gone.
    ASSERT_TRUE(session);
    EXPECT_EQ(session->uiHandler(), nullptr);
    session->addSystemMessage(QStringLiteral("after the view"));
    processEvents(5);
}

TEST_F(ChatViewControllerTest, BindingCases)
{
    // A stored chat: its thinking leftover is deleted, the open row completed, the rest in time order.
    auto stored = addChat("Stored");
    auto late = addMessage(stored, MessageRole::assistant, 10, false);
    auto early = addMessage(stored, MessageRole::user, 20, true);
    auto thinking = addMessage(stored, MessageRole::thinking, 5, false);
    stored->setClaudeSessionId(QStringLiteral("sess-1"));
    auto fresh = addChat("Fresh");
    workspace->setIsTerminalVisible(true); // but no panel is registered
    context->save();

    LogCapture logs;
    controller->setChat(fresh);
    QPointer<ChatSession> freshSession = controller->currentSession();
    ASSERT_TRUE(freshSession);
    // A new, empty chat starts nothing; its composer is open and the terminal is not shown.
    EXPECT_FALSE(freshSession->isClaudeStarted());
    EXPECT_TRUE(freshSession->isClaudeReady());
    EXPECT_TRUE(controller->inputView()->isInputEnabled());
    EXPECT_FALSE(controller->terminalIsVisible());
    EXPECT_FALSE(logs.contains("startClaude called"));
    EXPECT_EQ(controller->titleLabel()->text(), "Feature");
    EXPECT_EQ(workspace->activeChatId(), fresh->id());
    ASSERT_TRUE(controller->header()->tabBar());
    EXPECT_EQ(controller->header()->tabBar()->selectedChatId(), fresh->id());
    controller->inputView()->setText("a draft");

    controller->setChat(stored);
    QPointer<ChatSession> storedSession = controller->currentSession();
    ASSERT_TRUE(storedSession);
    EXPECT_FALSE(m_manager->isChatActive(fresh->id()));
    EXPECT_TRUE(m_manager->isChatActive(stored->id()));
    EXPECT_EQ(freshSession->uiHandler(), nullptr);
    // The start adds its own "Initializing agent..." row after the stored ones, read meanwhile.
    ASSERT_TRUE(waitUntil([&] { return !controller->isTranscriptLoading(); }));
    ASSERT_EQ(storedSession->messages().size(), 3u);
    // While the stored ones are read, the tool's start may already have found no tool here.
    EXPECT_TRUE(storedSession->messages()[2]->content() == "Initializing agent..."
                || storedSession->messages()[2]->content().startsWith("Error: The claude command-line tool"))
        << storedSession->messages()[2]->content().toStdString();
    EXPECT_EQ(storedSession->messages()[0]->id(), early->id());
    EXPECT_EQ(storedSession->messages()[1]->id(), late->id());
    EXPECT_TRUE(storedSession->messages()[1]->isComplete());
    EXPECT_TRUE(logs.contains("startClaude called")); // a chat with a history starts its tool
    processEvents(20);
    {
        auto reread = m_container->newContext();
        auto chat = reread->fetchFirst(Chat::Keys::id == stored->id());
        bool leftover = false;
        for (const auto &m : chat->messages())
            leftover = leftover || m->id() == thinking->id();
        EXPECT_FALSE(leftover);
    }

    // Back to the first chat: the same session and composer, the draft still there.
    controller->setChat(fresh);
    EXPECT_EQ(controller->currentSession(), freshSession);
    EXPECT_EQ(controller->inputView()->text(), "a draft");
    // A session that holds messages is shown again without reading the store.
    const int loads = logs.lines().filter("loaded").size();
    controller->setChat(stored);
    EXPECT_EQ(controller->currentSession(), storedSession);
    EXPECT_EQ(logs.lines().filter("loaded").size(), loads);
    EXPECT_EQ(storedSession->messages().size(), 3u);

    // A callback of another chat changes nothing.
    const int updates = controller->updateCoalescer().updatesRun();
    controller->sessionMessagesDidChange(*freshSession);
    EXPECT_EQ(controller->updateCoalescer().updatesRun(), updates);

    // Closing a session drops its composer.
    EXPECT_TRUE(controller->composerFor(stored->id()));
    m_manager->closeSession(stored->id());
    processEvents(10);
    EXPECT_FALSE(controller->composerFor(stored->id()));
}

TEST_F(ChatViewControllerTest, ARowRefreshWithoutARowRebuildsEverything)
{
    QPointer<ChatSession> session = bindNewChat();
    ASSERT_TRUE(session);
    EXPECT_TRUE(controller->displayItems().empty());
    // Appended without the view hearing of it: the row refresh finds no row and rebuilds.
    auto message
        = store::make<Message>(QUuid::createUuid(), MessageRole::assistant, QStringLiteral("Hi"),
                               MessageContentType::text, std::nullopt, m_clock.now(), std::nullopt, false);
    session->appendMessage(message);
    controller->reloadRow(message->id());
    EXPECT_EQ(controller->displayItems().size(), 1u);
    EXPECT_EQ(controller->transcriptView()->rowCount(), 1);
    EXPECT_FALSE(controller->isReloadingTable());
}

// A row refresh that follows an added message within the same thirtieth of a second keeps the
// pending full update: the added row shows without waiting for another change.
TEST_F(ChatViewControllerTest, ARowRefreshRightAfterAnAddedMessageKeepsTheAddedRow)
{
    controller->setClock(&m_clock);
    QPointer<ChatSession> session = bindNewChat();
    ASSERT_TRUE(session);
    const auto message = [&](MessageRole role, const QString &text, MessageContentType type) {
        return store::make<Message>(QUuid::createUuid(), role, text, type, std::nullopt, m_clock.now(),
                                    std::nullopt, false);
    };
    auto reply = message(MessageRole::assistant, QStringLiteral("Working"), MessageContentType::text);
    session->appendMessage(reply);
    controller->sessionMessagesDidChange(*session);
    processEvents(5);
    ASSERT_EQ(controller->displayItems().size(), 1u);

    session->appendMessage(message(MessageRole::system, QStringLiteral("Error: stopped"), MessageContentType::error));
    controller->sessionMessagesDidChange(*session);
    reply->appendContent(QStringLiteral(" on it"));
    controller->sessionDidUpdateMessage(*session, reply->id());
    m_clock.advance(40);
    processEvents(10);
    EXPECT_EQ(controller->displayItems().size(), 2u);
    EXPECT_EQ(controller->transcriptView()->rowCount(), 2);
}

TEST_F(ChatViewControllerTest, AFinishedReplyIsMeasuredOnceByItsOwnRow)
{
    QPointer<ChatSession> session = bindNewChat();
    ASSERT_TRUE(session);
    QString text;
    for (int i = 0; i < 400; ++i)
        text += QStringLiteral("The reply goes on in one long paragraph without a line break. ");
    auto reply
        = store::make<Message>(QUuid::createUuid(), MessageRole::assistant, text, MessageContentType::text,
                               std::nullopt, m_clock.now(), std::nullopt, false);
    session->appendMessage(reply);
    controller->sessionMessagesDidChange(*session);
    m_clock.advance(100);
    processEvents(10);
    ASSERT_EQ(controller->displayItems().size(), 1u);
    ASSERT_TRUE(controller->transcriptView()->rowWidget(0));
    const qreal streamedHeight = controller->transcriptView()->rowHeight(0);

    // The turn ends: the row on screen measures itself; no measuring row builds the reply again.
    reply->appendContent(QStringLiteral(" The end."));
    reply->setIsComplete(true);
    const qint64 measures = transcript::MessageHeightCalculator::measureCount();
    controller->reloadRow(reply->id());
    EXPECT_EQ(transcript::MessageHeightCalculator::measureCount(), measures);
    const qreal width = controller->transcriptView()->viewport()->width();
    const qreal height = controller->transcriptView()->rowHeight(0);
    EXPECT_GE(height, streamedHeight);
    transcript::MessageHeightCalculator::clearCache();
    EXPECT_EQ(height,
              std::max(transcript::MessageHeightCalculator::heightForDisplayItem(
                           controller->displayItems().front(), width),
                       transcript::MessageHeightCalculator::rowMinimum));
}

TEST_F(ChatViewControllerTest, TerminalPaneFadesInAndHidesAtOnce)
{
    auto chat = addChat("Talk");
    context->save();
    controller->setChat(chat);
    controller->view()->resize(800, 350);
    ui::PaneFader *fader = controller->terminalFader();
    QWidget *pane = controller->terminalContainerView();
    EXPECT_EQ(fader->duration(), 200);
    EXPECT_EQ(fader->animation()->easingCurve().type(), QEasingCurve::InOutQuad);
    int finished = 0;
    QObject::connect(fader, &ui::PaneFader::fadeInFinished, [&finished] { ++finished; });
    const QColor behind = design::DesignColors::of(controller->view()).contentBackground;
    auto paneCentre = [&] { return controller->view()->grab().toImage().pixelColor(400, 300); };
    auto mix = [](const QColor &a, const QColor &b, qreal t) {
        return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                                a.greenF() + (b.greenF() - a.greenF()) * t,
                                a.blueF() + (b.blueF() - a.blueF()) * t);
    };

    design::Timing::setAnimationsEnabled(true);
    controller->showTerminal(true);
    // The pane is in place at once; only its opacity moves.
    EXPECT_TRUE(pane->isVisible());
    EXPECT_TRUE(controller->terminalDivider()->isVisible());
    EXPECT_EQ(pane->geometry(), QRect(0, 250, 800, 100));
    EXPECT_EQ(controller->chatContainerView()->geometry(), QRect(0, 0, 800, 245));
    ASSERT_TRUE(fader->isFading());
    EXPECT_DOUBLE_EQ(fader->opacity(), 0.0);
    EXPECT_LE(distance(paneCentre(), behind), 2);
    fader->animation()->setCurrentTime(100);
    EXPECT_NEAR(fader->opacity(), 0.5, 1e-9);
    // Halfway the pane shows half over what lies behind it (not over black).
    EXPECT_LE(distance(paneCentre(), mix(behind, FakeTerminalPanel::colour, 0.5)), 3);
    EXPECT_EQ(finished, 0);
    // Showing again mid-fade neither restarts it nor ends it.
    controller->showTerminal(false);
    EXPECT_NEAR(fader->opacity(), 0.5, 1e-9);
    fader->animation()->setCurrentTime(200);
    EXPECT_FALSE(fader->isFading());
    EXPECT_DOUBLE_EQ(fader->opacity(), 1.0);
    EXPECT_TRUE(fader->cover()->isHidden()); // nothing over the terminal any more
    EXPECT_LE(distance(paneCentre(), FakeTerminalPanel::colour), 2);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(pane->geometry(), QRect(0, 250, 800, 100));

    // Hiding takes no time, also in the middle of a fade, whose end then never comes.
    controller->hideTerminal();
    EXPECT_TRUE(pane->isHidden());
    EXPECT_DOUBLE_EQ(fader->opacity(), 0.0);
    controller->showTerminal(false);
    fader->animation()->setCurrentTime(50);
    controller->hideTerminal();
    EXPECT_TRUE(pane->isHidden());
    EXPECT_TRUE(controller->terminalDivider()->isHidden());
    EXPECT_FALSE(fader->isFading());
    EXPECT_DOUBLE_EQ(fader->opacity(), 0.0);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(controller->chatContainerView()->geometry(), QRect(0, 0, 800, 350));

    // A shorter duration is honoured; with animations off the pane is opaque at once.
    fader->setDuration(80);
    controller->showTerminal(false);
    EXPECT_EQ(fader->animation()->duration(), 80);
    controller->hideTerminal();
    design::Timing::setAnimationsEnabled(false);
    controller->showTerminal(false);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_FALSE(fader->isFading());
    EXPECT_DOUBLE_EQ(fader->opacity(), 1.0);
    EXPECT_EQ(finished, 2);
    EXPECT_TRUE(workspace->isTerminalVisible());
}

TEST_F(ChatViewControllerTest, ScrollToMessageFlashesItsRow)
{
    QPointer<ChatSession> session = bindNewChat();
    ASSERT_TRUE(session);
    // A jump made while the stored messages are still read flashes once they are in; the cases
    // below look at the flash the moment the jump is made.
    ASSERT_TRUE(waitUntil([&] { return !controller->isTranscriptLoading(); }, 30000));
    // Twenty exchanges, with a group of two tool calls after the fifth.
    std::vector<store::Ref<Message>> messages;
    auto append = [&](MessageRole role, MessageContentType type, const QString &text) {
        auto message = store::make<Message>(
            QUuid::createUuid(), role, text, type,
            role == MessageRole::tool ? std::optional<QString>(QStringLiteral("Read")) : std::nullopt,
            m_clock.now().addSecs(qint64(messages.size())), std::nullopt, true);
        session->appendMessage(message);
        messages.push_back(message);
    };
    for (int i = 0; i < 20; ++i) {
        append(MessageRole::user, MessageContentType::text, QStringLiteral("Question %1").arg(i));
        append(MessageRole::assistant, MessageContentType::text, QStringLiteral("Answer %1").arg(i));
        if (i == 5) {
            append(MessageRole::tool, MessageContentType::toolComplete, QStringLiteral("Read: a.cpp"));
            append(MessageRole::tool, MessageContentType::toolComplete, QStringLiteral("Read: b.cpp"));
        }
    }
    controller->sessionMessagesDidChange(*session);
    processEvents(10);
    transcript::TranscriptView *view = controller->transcriptView();
    ASSERT_EQ(controller->displayItems().size(), 41u); // the two tool calls share one row
    ASSERT_TRUE(view->isFollowing());
    design::Timing::setAnimationsEnabled(true);

    auto flashOf = [&](int row) -> transcript::RowFlashOverlay * {
        transcript::KestoChatRowView *container = view->rowContainer(row);
        return container ? container->findChild<transcript::RowFlashOverlay *>() : nullptr;
    };

    // A message that is not in the transcript: nothing moves, nothing flashes.
    const int offset = view->scrollOffset();
    controller->scrollToMessage(QUuid::createUuid());
    EXPECT_TRUE(view->isFollowing());
    EXPECT_EQ(view->scrollOffset(), offset);

    struct Case {
        size_t message;
        int row;
        bool fromTop;
    };
    // The second tool call flashes its group's row; the last row, reached from the top, lands
    // within following distance of the end, stops following and has nothing below to offer.
    for (const Case &c :
         { Case { 0, 0, false }, Case { 13, 12, false }, Case { 30, 29, false }, Case { 41, 40, true } }) {
        controller->scrollToBottom(ui::ScrollToBottomReason::userRequest);
        if (c.fromTop)
            view->setScrollOffset(0);
        controller->scrollToMessage(messages[c.message]->id());
        EXPECT_FALSE(controller->isUserFollowing()) << c.message;
        // "Jump to Recent" is offered only with something below: not at the last row.
        EXPECT_EQ(controller->isJumpToRecentShown(), c.row != 40) << c.message;
        const auto [first, last] = view->visibleRange();
        EXPECT_LE(first, c.row) << c.message;
        EXPECT_GE(last, c.row) << c.message;
        QPointer<transcript::RowFlashOverlay> flash = flashOf(c.row);
        ASSERT_TRUE(flash) << c.message;
        for (int row = first; row <= last; ++row)
            EXPECT_EQ(flashOf(row) != nullptr, row == c.row) << c.message << " row " << row;
        transcript::KestoChatRowView *container = view->rowContainer(c.row);
        EXPECT_EQ(flash->geometry(), QRect(0, 0, container->rowWidth(), container->height())) << c.message;
        EXPECT_EQ(flash->animation()->duration(), 1500);
        EXPECT_DOUBLE_EQ(flash->opacity(), 1.0);

        // Drawn alone: the accent colour at a fifth of full strength.
        QImage image(flash->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        flash->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        const QColor accent = design::DesignColors::of(flash).accent;
        EXPECT_NEAR(middle.alpha(), 51, 1) << c.message;
        EXPECT_LE(distance(QColor(middle.red(), middle.green(), middle.blue()), accent), 3) << c.message;

        // Halfway it is half as strong; at the end it is gone.
        flash->animation()->setCurrentTime(750);
        EXPECT_NEAR(flash->opacity(), 0.5, 1e-9);
        flash->animation()->setCurrentTime(1500);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(flash) << c.message;
    }

    // A row scrolled out of reach loses its flash with its widget; the duration is injectable.
    controller->setRowFlashDuration(400);
    controller->scrollToMessage(messages[0]->id());
    QPointer<transcript::RowFlashOverlay> early = flashOf(0);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->animation()->duration(), 400);
    controller->scrollToBottom(ui::ScrollToBottomReason::userRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(early);

    // With animations off the jump still happens, without a flash.
    design::Timing::setAnimationsEnabled(false);
    controller->scrollToMessage(messages[0]->id());
    EXPECT_FALSE(controller->isUserFollowing());
    EXPECT_EQ(view->visibleRange().first, 0);
    EXPECT_FALSE(flashOf(0));
}

// A jump asked for before the chat's rows arrive lands when they do; one asked for before the
// bound chat's first event-loop turn is not undone by the scroll to the end that binding asked
// for; one for a message the rows do not hold, or for a chat left since, does nothing.
TEST_F(ChatViewControllerTest, AJumpLandsOnceItsRowExists)
{
    transcript::TranscriptView *view = controller->transcriptView();
    auto flashOf = [&](int row) -> transcript::RowFlashOverlay * {
        transcript::KestoChatRowView *container = view->rowContainer(row);
        return container ? container->findChild<transcript::RowFlashOverlay *>() : nullptr;
    };
    // The row's whole height within the viewport (its width runs on under the time stamps).
    auto rowShows = [&](int row) {
        transcript::KestoChatRowView *container = view->rowContainer(row);
        return container && container->isVisible() && container->y() >= 0
            && container->y() + container->height() <= view->viewport()->height();
    };
    auto longTalk = [&](const std::function<void(const store::Ref<Message> &)> &add) {
        std::vector<store::Ref<Message>> made;
        for (int i = 0; i < 40; ++i) {
            const bool user = i % 2 == 0;
            auto message = store::make<Message>(
                QUuid::createUuid(), user ? MessageRole::user : MessageRole::assistant,
                user ? QStringLiteral("Question %1").arg(i) : replyParagraphs(900), MessageContentType::text,
                std::nullopt, m_clock.now().addSecs(i - 100), std::nullopt, true);
            add(message);
            made.push_back(message);
        }
        return made;
    };
    design::Timing::setAnimationsEnabled(true);
    const auto animationsOff = qScopeGuard([] { design::Timing::setAnimationsEnabled(false); });

    // The rows arrive after the jump, as a transcript loaded later does.
    QPointer<ChatSession> session = bindNewChat();
    ASSERT_TRUE(session);
    const QUuid early = QUuid::createUuid();
    controller->scrollToMessage(early);
    EXPECT_EQ(controller->pendingJump(), early);
    EXPECT_TRUE(controller->isUserFollowing());
    int count = 0;
    longTalk([&](const store::Ref<Message> &m) {
        if (count++ == 2)
            m->setId(early);
        session->appendMessage(m);
    });
    controller->sessionMessagesDidChange(*session);
    ASSERT_TRUE(waitUntil(
        [&] { return !controller->displayItems().empty() && !controller->isTranscriptLoading(); }, 30000));
    processEvents(10);
    EXPECT_FALSE(controller->pendingJump());
    EXPECT_FALSE(controller->isUserFollowing());
    EXPECT_TRUE(rowShows(2));
    EXPECT_TRUE(flashOf(2));

    // A stored chat bound and jumped in at once: the jump holds over the binding's scroll.
    auto stored = addChat("Stored");
    const auto messages = longTalk([&](const store::Ref<Message> &m) {
        context->insert(m);
        m->setChat(stored);
    });
    context->save();
    // Its stored messages are still being read when the jump comes.
    controller->setChat(stored);
    controller->scrollToMessage(messages[2]->id());
    ASSERT_TRUE(waitUntil([&] { return !controller->isTranscriptLoading(); }, 30000));
    // The tool's start adds its row after the stored ones.
    ASSERT_GE(controller->displayItems().size(), messages.size());
    processEvents(10);
    EXPECT_FALSE(controller->pendingJump());
    EXPECT_FALSE(controller->isUserFollowing());
    EXPECT_TRUE(rowShows(2));
    EXPECT_TRUE(flashOf(2));

    // A message the rows do not hold: nothing waits, nothing moves.
    controller->scrollToBottom(ui::ScrollToBottomReason::userRequest);
    controller->scrollToMessage(QUuid::createUuid());
    EXPECT_FALSE(controller->pendingJump());
    EXPECT_TRUE(controller->isUserFollowing());

    // A jump asked the moment the read of a chat's stored messages ends, before the view has
    // taken them in, waits for them as well.
    auto third = addChat("Third");
    const auto thirdMessages = longTalk([&](const store::Ref<Message> &m) {
        context->insert(m);
        m->setChat(third);
    });
    context->save();
    controller->setChat(third);
    QPointer<ChatSession> thirdSession = controller->currentSession();
    ASSERT_TRUE(thirdSession);
    ASSERT_TRUE(controller->isTranscriptLoading());
    // A refresh just made holds the next one back (on the test's clock), so the rows read are
    // not on screen yet when the session says its read has ended.
    controller->sessionMessagesDidChange(*thirdSession);
    bool asked = false;
    QObject::connect(thirdSession, &ChatSession::transcriptLoaded, controller.get(), [&] {
        asked = true;
        controller->scrollToMessage(thirdMessages[2]->id());
    });
    ASSERT_TRUE(waitUntil([&] { return asked && !controller->isTranscriptLoading(); }, 30000));
    processEvents(10);
    EXPECT_FALSE(controller->pendingJump());
    EXPECT_FALSE(controller->isUserFollowing());
    EXPECT_TRUE(rowShows(2));
    EXPECT_TRUE(flashOf(2));

    // A jump waiting in a chat left behind is dropped.
    bindNewChat();
    controller->scrollToMessage(messages[2]->id());
    ASSERT_TRUE(controller->pendingJump());
    controller->setChat(stored);
    EXPECT_FALSE(controller->pendingJump());
    processEvents(10);
    EXPECT_TRUE(controller->isUserFollowing());
}

// A few rows of several kinds leave room above them, which the top inset fills. After a live
// change of the text size the rows are taller, and the inset gives way by as much: no blank
// range is left to scroll through above the first row.
TEST_F(ChatViewControllerTest, TheTopInsetFollowsALiveTextSizeChange)
{
    QPointer<ChatSession> session = bindNewChat();
    ASSERT_TRUE(session);
    auto append = [&](MessageRole role, MessageContentType type, const QString &text,
                      std::optional<QString> tool = {}) {
        session->appendMessage(store::make<Message>(QUuid::createUuid(), role, text, type, tool,
                                                    m_clock.now(), std::nullopt, true));
    };
    append(MessageRole::user, MessageContentType::text, QStringLiteral("Why does the login fail?"));
    append(MessageRole::assistant, MessageContentType::text,
           QStringLiteral("The token expires early.\n\n- it is read once\n- it is never "
                          "refreshed\n\n```\nrefresh();\n```"));
    append(MessageRole::tool, MessageContentType::toolComplete, QStringLiteral("Read: login.c"),
           QStringLiteral("Read"));
    append(MessageRole::system, MessageContentType::error, QStringLiteral("Error: stream disconnected"));
    controller->sessionMessagesDidChange(*session);
    processEvents(10);
    transcript::TranscriptView *view = controller->transcriptView();
    auto blankAboveRows = [&] {
        // The rows sit at the bottom when they are shorter than the view: the scroll range then
        // holds nothing but them.
        while (view->refineStep()) { }
        processEvents(5);
        return view->contentHeight() - qreal(view->viewport()->height());
    };
    ASSERT_GT(view->topInset(), 0);
    EXPECT_LE(blankAboveRows(), 0.5);

    const int insetBefore = view->topInset();
    struct ScaleBack {
        ~ScaleBack() { design::DesignScale::shared().setTextSizeScale(1.0); }
    } scaleBack;
    design::DesignScale::shared().setTextSizeScale(1.5);
    processEvents(10);
    EXPECT_LT(view->topInset(), insetBefore);
    // Measured at their new size the rows may now fill the view; then the range scrolls through
    // them and no more than the header's gap stands above the first (the inset a long chat has).
    if (blankAboveRows() > 0.5) {
        EXPECT_LE(view->topInset(), std::max(ui::ContentInsetsModel::topWithTabBar, ui::ContentInsetsModel::topWithoutTabBar) - view->viewportTop());
    }
    design::DesignScale::shared().setTextSizeScale(1.0);
    // The rows are measured again once they have taken the size, a turn later.
    EXPECT_TRUE(waitUntil([&] { return view->topInset() == insetBefore; })) << view->topInset() << " " << insetBefore;
}

// The rows scroll below the header, not under it: a scroll repaints the rows and leaves the
// header and its tab bar as they were painted; the first row still shows where it did.
TEST_F(ChatViewControllerTest, ScrollingTheRowsLeavesTheHeaderAsPainted)
{
    auto chat = addChat(QStringLiteral("Many"));
    for (int i = 0; i < 80; ++i)
        addMessage(chat, i % 2 ? MessageRole::assistant : MessageRole::user, 800 - i, true);
    context->save();
    controller->setChat(chat);
    ChatViewHeader *header = controller->header();
    ASSERT_TRUE(header->tabBar());
    transcript::TranscriptView *view = controller->transcriptView();
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->isVisible() && bar->maximum() > 1000; }));
    // The chat shown scrolls to its end a turn later; the user scrolls back from there.
    processEvents(10);
    view->setScrollOffset(bar->maximum() / 2);
    ASSERT_FALSE(view->isFollowing());
    // Whatever waits to be painted is painted now.
    controller->view()->repaint();

    PaintCounter headerPaints;
    PaintCounter rowPaints;
    header->installEventFilter(&headerPaints);
    for (QWidget *child : header->findChildren<QWidget *>())
        child->installEventFilter(&headerPaints);
    // A first step lets what else waited be painted; the later ones are counted.
    for (int step = 0; step <= 5; ++step) {
        if (step == 1)
            headerPaints.paints = 0;
        const auto [first, last] = view->visibleRange();
        for (int row = first; row <= last && row >= 0; ++row) {
            if (QWidget *container = view->rowContainer(row))
                container->installEventFilter(&rowPaints);
        }
        const int before = rowPaints.paints;
        const int offset = view->scrollOffset();
        view->setScrollOffset(offset - 30);
        ASSERT_LT(view->scrollOffset(), offset);
        ASSERT_TRUE(waitUntil([&] { return rowPaints.paints > before; })) << "step " << step;
    }
    EXPECT_EQ(headerPaints.paints, 0);

    view->setScrollOffset(0);
    const QPoint firstRow = view->rowContainer(0)->mapTo(controller->view(), QPoint());
    EXPECT_EQ(firstRow.y(), ui::ContentInsetsModel::topWithTabBar);
}

// A "2 tools called" group with one call expanded holds both calls: the last one's bottom lies
// within the group's row, also after another chat was shown and this one chosen from its tab.
TEST_F(ChatViewControllerTest, AToolGroupHoldsEveryCallWithOneOfThemExpanded)
{
    transcript::expandedToolGroupIds().clear();
    transcript::expandedToolMessageIds().clear();
    auto tools = addChat("Tools");
    addMessage(tools, MessageRole::user, 30, true);
    QStringList output;
    for (int i = 0; i < 10; ++i)
        output << QStringLiteral("line %1 of what the command printed").arg(i);
    for (const QString &command : { QStringLiteral("echo one"), QStringLiteral("echo two") }) {
        auto call = store::make<Message>(QUuid::createUuid(), MessageRole::tool,
                                         QStringLiteral("Bash: ") + command + QLatin1Char('\n') + output.join('\n'),
                                         MessageContentType::toolComplete, QStringLiteral("Bash"),
                                         m_clock.now().addSecs(-20), std::nullopt, true);
        context->insert(call);
        call->setChat(tools);
    }
    auto other = addChat("Other");
    addMessage(other, MessageRole::user, 10, true);
    context->save();

    controller->setChat(other);
    controller->setChat(tools);
    ASSERT_TRUE(waitUntil([&] { return !controller->isTranscriptLoading(); }));
    transcript::TranscriptView *view = controller->transcriptView();
    int row = -1;
    for (size_t i = 0; i < controller->displayItems().size(); ++i)
        if (controller->displayItems()[i].kind == transcript::ChatDisplayItem::Kind::toolGroup)
            row = int(i);
    ASSERT_GE(row, 0);
    const auto group = [&] { return qobject_cast<transcript::ToolGroupView *>(view->rowWidget(row)); };
    ASSERT_TRUE(waitUntil([&] { return group() && group()->isVisible(); }));
    QTest::mouseClick(group(), Qt::LeftButton, Qt::NoModifier, group()->headerRect().center());
    ASSERT_TRUE(waitUntil([&] { return group() && group()->items().size() == 2; }));
    transcript::ToolGroupItemView *first = group()->items().front();
    QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier, first->headerRect().center());
    ASSERT_TRUE(first->isExpanded());

    const auto holdsEveryCall = [&] {
        const transcript::ToolGroupView *shown = group();
        if (!shown || shown->items().size() != 2 || !shown->items().front()->isExpanded())
            return false;
        const int bottom = shown->items().back()->geometry().bottom() + 1 + transcript::RowMetrics::toolPaddingV
            + transcript::RowMetrics::cardOuterV;
        return bottom <= int(std::ceil(view->rowHeight(row))) && shown->height() >= bottom;
    };
    EXPECT_TRUE(waitUntil(holdsEveryCall)) << "row " << view->rowHeight(row) << ", last call ends at "
                                           << group()->items().back()->geometry().bottom();

    // Away and back through the tab bar.
    controller->setChat(other);
    processEvents(5);
    ASSERT_TRUE(controller->header()->tabBar());
    QWidget *pill = controller->header()->tabBar()->pill(tools->id());
    ASSERT_TRUE(pill);
    QTest::mouseClick(pill, Qt::LeftButton, Qt::NoModifier, pill->rect().center());
    ASSERT_TRUE(waitUntil([&] { return controller->currentSession() && controller->currentSession()->chatId == tools->id(); }));
    EXPECT_TRUE(waitUntil(holdsEveryCall)) << "row " << view->rowHeight(row);
}

// A chat holding a long reply of any shape (3 MB in one block or in 80; 3 MB of paragraphs; 3,000
// small blocks of headings, lists and short paragraphs; a 200 KB code block; a table of 2,000
// rows) opens and is chosen again from its tab making views for and laying out only what is on
// screen: the rest counts with the heights measured before or estimates, the transcript still ends
// at the reply's last line, and scrolling up lays out what comes into view without moving the
// lines already shown.
TEST_F(ChatViewControllerTest, AChatHoldingALongReplyLaysOutOnlyTheTextOnScreen)
{
    const struct {
        const char *what;
        QString reply;
    } cases[] = {
        { "one block", replyProse(3'000'000, 0) },
        { "80 blocks", [] {
             QStringList paragraphs;
             for (int i = 0; i < 80; ++i)
                 paragraphs << QStringLiteral("Paragraph %1: ").arg(i) + replyProse(40'000, i);
             return paragraphs.join(QStringLiteral("\n\n"));
         }() },
        { "paragraphs", replyParagraphs(3'000'000) },
        { "small blocks", replySmallBlocks(1'000) },
        { "code block", replyCodeBlock() },
        { "table", replyTable() },
    };
    const qint64 onScreenBound = 5 * transcript::TextBlockWidget::deferredRunLength;
    for (const auto &c : cases) {
        transcript::MessageHeightCalculator::clearCache();
        auto longChat = addChat(QStringLiteral("Long"));
        addMessage(longChat, MessageRole::user, 40, true);
        auto reply = store::make<Message>(QUuid::createUuid(), MessageRole::assistant, c.reply,
                                          MessageContentType::text, std::nullopt, m_clock.now().addSecs(-30),
                                          std::nullopt, true);
        context->insert(reply);
        reply->setChat(longChat);
        auto other = addChat(QStringLiteral("Other"));
        addMessage(other, MessageRole::user, 10, true);
        context->save();

        transcript::TranscriptView *view = controller->transcriptView();
        const auto replyRow = [&]() -> int {
            for (size_t i = 0; i < controller->displayItems().size(); ++i) {
                const auto &item = controller->displayItems()[i];
                if (item.message && item.message->id() == reply->id())
                    return int(i);
            }
            return -1;
        };
        const auto replyView = [&]() -> transcript::AssistantMessageRowView * {
            return qobject_cast<transcript::AssistantMessageRowView *>(view->rowWidget(replyRow()));
        };
        // The reply's text blocks that show on screen, with no piece of an estimated height among
        // the lines they draw.
        const auto textOnScreenIsLaidOut = [&] { return shownTextIsLaidOut(replyView()); };
        // Views in the reply's row (blocks, code, table cells): a few screens' worth at most.
        const int viewBound = 400;
        const auto viewsInReply = [&] {
            transcript::AssistantMessageRowView *row = replyView();
            return row ? int(row->blockView()->findChildren<transcript::TextBlockWidget *>().size()) : 0;
        };
        const auto atReplyEnd = [&] {
            const int row = replyRow();
            const qreal bottom = view->rowTop(row) + view->rowHeight(row) - view->scrollOffset();
            return view->distanceFromBottom() < 1 && bottom <= view->viewport()->height()
                && bottom > 0;
        };

        qint64 wrapped = transcript::TextBlockWidget::totalCharactersWrapped();
        controller->setChat(longChat);
        ASSERT_TRUE(waitUntil(textOnScreenIsLaidOut)) << c.what;
        processEvents(20);
        EXPECT_TRUE(atReplyEnd()) << c.what;
        EXPECT_LT(transcript::TextBlockWidget::totalCharactersWrapped() - wrapped, onScreenBound) << c.what;
        EXPECT_LT(viewsInReply(), viewBound) << c.what;
        EXPECT_EQ(view->rowHeight(replyRow()), replyView()->heightForWidth(view->viewport()->width())) << c.what;
        const qreal measured = view->rowHeight(replyRow());

        // Another chat, then this one again from its tab: the same height, the same end, and
        // again only the text on screen laid out.
        controller->setChat(other);
        processEvents(5);
        ASSERT_TRUE(controller->header()->tabBar()) << c.what;
        QWidget *pill = controller->header()->tabBar()->pill(longChat->id());
        ASSERT_TRUE(pill) << c.what;
        wrapped = transcript::TextBlockWidget::totalCharactersWrapped();
        QTest::mouseClick(pill, Qt::LeftButton, Qt::NoModifier, pill->rect().center());
        ASSERT_TRUE(waitUntil(textOnScreenIsLaidOut)) << c.what;
        processEvents(20);
        EXPECT_LT(transcript::TextBlockWidget::totalCharactersWrapped() - wrapped, onScreenBound) << c.what;
        EXPECT_GT(transcript::TextBlockWidget::totalCharactersWrapped() - wrapped, 0) << c.what;
        EXPECT_LT(viewsInReply(), viewBound) << c.what;
        EXPECT_EQ(view->rowHeight(replyRow()), measured) << c.what;
        EXPECT_TRUE(atReplyEnd()) << c.what;

        // Up through the reply a screen at a time: what comes into view is laid out before it
        // shows, and the line at the top of the screen stays where it was.
        transcript::AssistantMessageRowView *row = replyView();
        ASSERT_TRUE(row) << c.what;
        const auto textAt = [&](QPoint point) -> std::pair<const transcript::TextBlockWidget *, int> {
            auto *text = qobject_cast<transcript::TextBlockWidget *>(view->viewport()->childAt(point));
            if (!text)
                return { nullptr, -1 };
            return { text, text->positionAt(text->mapFrom(view->viewport(), point)) };
        };
        int compared = 0;
        for (int step = 0; step < 8; ++step) {
            const int half = view->viewport()->height() / 2;
            const QPoint probe(view->viewport()->width() / 3, 40);
            const auto [text, position] = textAt(probe);
            view->setScrollOffset(view->scrollOffset() - half);
            // Showing lays the new text out and corrects its estimates in queued steps: wait
            // until they have run (the text laid out and back under the probe), then compare.
            const QPoint shifted(probe + QPoint(0, half));
            const auto settled = [&] {
                if (!textOnScreenIsLaidOut())
                    return false;
                const auto [now, at] = textAt(shifted);
                return !text || (now == text && std::abs(at - position) <= 2);
            };
            EXPECT_TRUE(waitUntil(settled)) << c.what << " step " << step;
            EXPECT_TRUE(textOnScreenIsLaidOut()) << c.what << " step " << step;
            if (!text)
                continue;
            const auto [after, moved] = textAt(shifted);
            EXPECT_EQ(after, text) << c.what << " step " << step;
            EXPECT_NEAR(moved, position, 2) << c.what << " step " << step;
            ++compared;
        }
        EXPECT_GT(compared, 3) << c.what;
        EXPECT_LT(transcript::TextBlockWidget::totalCharactersWrapped() - wrapped, 4 * onScreenBound) << c.what;
        EXPECT_LT(viewsInReply(), viewBound) << c.what;
        controller->setChat(other);
        processEvents(5);
    }
}

// A chat of 1,500 turns with replies of 2 KB, shown after another chat again and again: each visit,
// the first as the later ones, measures the rows near the screen and leaves the others to their
// estimates, instead of measuring every row of the chat while it idles.
TEST_F(ChatViewControllerTest, EachVisitToAChatOfManyTurnsMeasuresTheRowsNearTheScreen)
{
    constexpr int turns = 1'500;
    auto many = addChat(QStringLiteral("Many turns"));
    for (int turn = 0; turn < turns; ++turn) {
        const QDateTime at = m_clock.now().addSecs(2 * (turn - turns));
        auto prompt = store::make<Message>(QUuid::createUuid(), MessageRole::user,
                                           QStringLiteral("Question %1").arg(turn), MessageContentType::text,
                                           std::nullopt, at, std::nullopt, true);
        context->insert(prompt);
        prompt->setChat(many);
        auto reply = store::make<Message>(
            QUuid::createUuid(), MessageRole::assistant,
            replyProse(1'000, turn) + QStringLiteral("\n\n") + replyProse(1'000, turn + 1),
            MessageContentType::text, std::nullopt, at.addSecs(1), std::nullopt, true);
        context->insert(reply);
        reply->setChat(many);
    }
    auto other = addChat(QStringLiteral("Other"));
    addMessage(other, MessageRole::user, 10, true);
    context->save();

    transcript::TranscriptView *view = controller->transcriptView();
    const auto idle
        = [&] { return !view->hasPendingRefinement() && !controller->updateCoalescer().hasPending(); };
    for (int visit = 0; visit < 3; ++visit) {
        controller->setChat(other);
        ASSERT_TRUE(waitUntil(idle, 60'000)) << visit;
        const qint64 measured = transcript::MessageHeightCalculator::measureCount();
        controller->setChat(many);
        ASSERT_TRUE(waitUntil(
            [&] { return view->rowCount() >= 2 * turns && view->distanceFromBottom() < 1 && idle(); },
            60'000))
            << visit << " rows " << view->rowCount() << " from the bottom " << view->distanceFromBottom()
            << (view->hasPendingRefinement() ? " refining" : "")
            << (controller->updateCoalescer().hasPending() ? " updating" : "");
        EXPECT_LT(transcript::MessageHeightCalculator::measureCount() - measured, 100) << visit;
        // The rows on screen are measured, the others keep estimates.
        const auto [first, last] = view->visibleRange();
        for (int row = first; row <= last; ++row)
            EXPECT_TRUE(view->isRowExact(row)) << visit << " row " << row;
        EXPECT_FALSE(view->isRowExact(0)) << visit;
    }
}

// The chat view narrowing step by step, as the inspector opening beside it does, at the end of a
// chat of many turns: each width measures the rows on screen, not the rows at the chat's start
// that the insets under the header and the composer sum while the transcript may be short.
TEST_F(ChatViewControllerTest, ANarrowingViewMeasuresNoRowFarFromTheScreen)
{
    constexpr int turns = 300;
    auto many = addChat(QStringLiteral("Many turns"));
    for (int turn = 0; turn < turns; ++turn) {
        const QDateTime at = m_clock.now().addSecs(2 * (turn - turns));
        auto prompt = store::make<Message>(QUuid::createUuid(), MessageRole::user,
                                           QStringLiteral("Question %1").arg(turn), MessageContentType::text,
                                           std::nullopt, at, std::nullopt, true);
        context->insert(prompt);
        prompt->setChat(many);
        auto reply = store::make<Message>(QUuid::createUuid(), MessageRole::assistant, replyProse(1'500, turn),
                                          MessageContentType::text, std::nullopt, at.addSecs(1), std::nullopt,
                                          true);
        context->insert(reply);
        reply->setChat(many);
    }
    context->save();
    transcript::TranscriptView *view = controller->transcriptView();
    const auto idle
        = [&] { return !view->hasPendingRefinement() && !controller->updateCoalescer().hasPending(); };
    controller->setChat(many);
    ASSERT_TRUE(waitUntil(
        [&] { return view->rowCount() >= 2 * turns && view->distanceFromBottom() < 1 && idle(); }, 60'000))
        << view->rowCount() << " rows, " << view->distanceFromBottom() << " from the bottom"
        << (view->hasPendingRefinement() ? ", refining" : "")
        << (controller->updateCoalescer().hasPending() ? ", updating" : "");

    std::vector<int> widths;
    for (const int width : { 770, 730, 690, 650, 610 }) {
        controller->view()->resize(width, controller->view()->height());
        widths.push_back(view->viewport()->width());
        processEvents(1);
    }
    ASSERT_TRUE(waitUntil(idle, 60'000));
    ASSERT_GT(view->visibleRange().first, 200);
    // The records the transcript shows: the session's own.
    const std::vector<transcript::ChatDisplayItem> &items = controller->displayItems();
    for (int row = 0; row < 100; ++row) {
        ASSERT_TRUE(items[size_t(row)].message);
        for (const int width : widths) {
            const auto key = transcript::MessageHeightCalculator::cacheKey(*items[size_t(row)].message, width);
            EXPECT_FALSE(transcript::MessageHeightCalculator::cachedHeight(key).has_value())
                << "row " << row << " measured at " << width;
        }
    }
    const auto [first, last] = view->visibleRange();
    for (int row = first; row <= last; ++row)
        EXPECT_TRUE(view->isRowExact(row)) << row;
    EXPECT_LT(view->distanceFromBottom(), 1);
}

// A chat holding a reply of 333,000 numbered words, in one line, in lines and in paragraphs, most
// of it counting with estimated heights. The scroll bar shows whole between the header and the
// composer; its thumb dragged by the mouse to the top of the track shows the prompt, to the middle
// about the middle word, to the end the last word; a click in the groove, the wheel and the keys
// move as far as they say; and the words shown stay put while their heights are corrected.
TEST_F(ChatViewControllerTest, TheScrollBarTakesTheUserWhereItSaysOverALongReply)
{
    constexpr int words = 333'000;
    const struct {
        const char *what;
        int wordsPerLine; // 0: one line
        int linesPerParagraph; // 0: no blank lines
    } shapes[] = { { "one line", 0, 0 }, { "lines", 14, 0 }, { "paragraphs", 14, 6 } };
    QApplication::setActiveWindow(controller->view());
    for (const auto &shape : shapes) {
        transcript::MessageHeightCalculator::clearCache();
        QString text;
        text.reserve(3'200'000);
        for (int i = 1; i <= words; ++i) {
            text += QLatin1Char('w') + QString::number(i);
            if (i == words)
                break;
            if (shape.wordsPerLine && i % shape.wordsPerLine == 0)
                text += shape.linesPerParagraph && (i / shape.wordsPerLine) % shape.linesPerParagraph == 0
                    ? QStringLiteral("\n\n")
                    : QStringLiteral("\n");
            else
                text += QLatin1Char(' ');
        }
        auto chat = addChat(QStringLiteral("Long"));
        auto prompt = store::make<Message>(QUuid::createUuid(), MessageRole::user, QStringLiteral("Number the words"),
                                           MessageContentType::text, std::nullopt, m_clock.now().addSecs(-40),
                                           std::nullopt, true);
        context->insert(prompt);
        prompt->setChat(chat);
        auto reply = store::make<Message>(QUuid::createUuid(), MessageRole::assistant, text, MessageContentType::text,
                                          std::nullopt, m_clock.now().addSecs(-30), std::nullopt, true);
        context->insert(reply);
        reply->setChat(chat);
        context->save();
        controller->setChat(chat);
        transcript::TranscriptView *view = controller->transcriptView();
        QScrollBar *bar = view->verticalScrollBar();
        QWidget *window = bar->window();
        ASSERT_TRUE(waitUntil([&] { return bar->isVisible() && bar->maximum() > 0; })) << shape.what;

        // What shows at a height of the viewport: the row there, and the reply's word starting the line
        // there (or -1).
        const QRegularExpression number(QStringLiteral("w(\\d+)"));
        const auto seenAt = [&](int y) -> std::pair<int, int> {
            const QPoint point(view->viewport()->width() / 4, y);
            int row = -1;
            const auto [first, last] = view->visibleRange();
            for (int r = first; r <= last && r >= 0; ++r) {
                if (auto *container = view->rowContainer(r); container && container->geometry().contains(point))
                    row = r;
            }
            auto *block = qobject_cast<transcript::TextBlockWidget *>(view->viewport()->childAt(point));
            if (row != 1 || !block)
                return { row, -1 };
            const QString &plain = block->plainText();
            // The first word of the line there.
            const QPoint inBlock(1, block->mapFrom(view->viewport(), point).y());
            int at = std::clamp(block->positionAt(inBlock), 0, int(plain.size()) - 1);
            while (at > 0 && plain.at(at) != QLatin1Char('w'))
                --at;
            const QRegularExpressionMatch match = number.match(plain, at);
            return { row, match.hasMatch() ? match.captured(1).toInt() : -1 };
        };
        // The top-most row or word shown below the header, and the last word shown above the composer.
        const int shownTop = view->topInset();
        const auto shownBottom = [&] { return view->viewport()->height() - view->bottomInset(); };
        const auto topSeen = [&] {
            for (int y = shownTop + 2; y < shownBottom(); y += 3) {
                const auto seen = seenAt(y);
                if (seen.first == 0 || seen.second > 0)
                    return seen;
            }
            return std::pair<int, int>(-1, -1);
        };
        const auto topWord = [&] { return topSeen().second; };
        const auto bottomWord = [&] {
            for (int y = shownBottom() - 2; y > shownTop; y -= 3) {
                if (const int word = seenAt(y).second; word > 0)
                    return word;
            }
            return -1;
        };
        // The words shown settle and then stay put as heights are corrected.
        const auto settledTopWord = [&](const char *where) {
            int before = -2;
            EXPECT_TRUE(waitUntil([&] {
                const int now = topSeen().first == 0 ? 0 : topWord();
                const bool same = now >= 0 && now == before;
                before = now;
                processEvents(20);
                return same;
            })) << shape.what << " " << where;
            processEvents(200);
            const int after = topSeen().first == 0 ? 0 : topWord();
            EXPECT_NEAR(after, before, 30) << shape.what << " " << where << ": the words moved";
            return after;
        };

        // The scroll bar as the user sees it: its thumb, and the part of the bar nothing covers.
        const auto thumb = [&] { return scrollBarThumb(bar); };
        const auto inWindow = [&](QPoint p) { return bar->mapTo(window, p); };
        const auto barShowsAt = [&](int y) { return window->childAt(inWindow(QPoint(bar->width() / 2, y))) == bar; };
        int visibleTop = 0;
        while (visibleTop < bar->height() && !barShowsAt(visibleTop))
            ++visibleTop;
        int visibleBottom = bar->height() - 1;
        while (visibleBottom > visibleTop && !barShowsAt(visibleBottom))
            --visibleBottom;
        // The thumb taken where it shows and its centre carried to `y` of the bar in small steps.
        const auto drag = [&](int y, const char *where) {
            const QRect shown = thumb();
            const QPoint from(shown.center().x(), std::clamp(shown.center().y(), visibleTop + 2, visibleBottom - 2));
            ASSERT_TRUE(shown.intersects(QRect(0, visibleTop, bar->width(), visibleBottom - visibleTop)))
                << shape.what << " " << where << ": the thumb is hidden";
            ASSERT_TRUE(barShowsAt(from.y())) << shape.what << " " << where;
            QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, inWindow(from));
            ASSERT_TRUE(bar->isSliderDown()) << shape.what << " " << where << ": the thumb was not taken";
            const QPoint to(from.x(), y + from.y() - shown.center().y());
            for (int step = 1; step <= 12; ++step) {
                QTest::mouseMove(window->windowHandle(), inWindow(from + (to - from) * step / 12));
                processEvents(5);
            }
            QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, inWindow(to));
        };
        const int thumbHalf = thumb().height() / 2;

        drag((visibleTop + visibleBottom) / 2, "the middle");
        const int middle = settledTopWord("the middle");
        EXPECT_GT(middle, words * 35 / 100) << shape.what << " the middle of the track";
        EXPECT_LT(middle, words * 65 / 100) << shape.what << " the middle of the track";

        // A click in the groove below the thumb, then above it: a page down and back up.
        const int onScreen = bottomWord() - topWord();
        const int pageWords = onScreen * bar->pageStep() / std::max(1, shownBottom() - shownTop);
        for (const int direction : { 1, -1 }) {
            const int before = bar->value();
            const QRect shown = thumb();
            const QPoint groove(shown.center().x(), direction > 0 ? shown.bottom() + 6 : shown.top() - 6);
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inWindow(groove));
            EXPECT_EQ(bar->value() - before, direction * bar->pageStep()) << shape.what;
            const int paged = settledTopWord("a page");
            EXPECT_NEAR(paged - middle, direction > 0 ? pageWords : 0, pageWords / 4 + 30) << shape.what;
        }

        drag(visibleTop + thumbHalf - 20, "the top");
        settledTopWord("the top");
        EXPECT_EQ(topSeen().first, 0) << shape.what << " the top of the track shows the prompt";
        EXPECT_EQ(view->scrollOffset(), 0) << shape.what;
        EXPECT_EQ(seenAt(int(view->rowTop(1)) + 12).second, 1) << shape.what << " the reply's first word";

        drag(visibleBottom - thumbHalf + 20, "the end");
        EXPECT_TRUE(waitUntil([&] { return bottomWord() > words - 30; }))
            << shape.what << " the end of the track shows the last word, not " << bottomWord();
        EXPECT_EQ(bar->value(), bar->maximum()) << shape.what;

        // Up with the wheel from a little below the top: each notch moves the words a little, and
        // the prompt comes in as many notches as the height above says, give or take estimates.
        drag(visibleTop + thumbHalf + (visibleBottom - visibleTop) / 40, "near the top");
        settledTopWord("near the top");
        const int notchPixels = QApplication::wheelScrollLines() * bar->singleStep();
        const int bound = 3 * view->scrollOffset() / (2 * notchPixels) + 10;
        int notches = 0;
        int last = topWord();
        while (topSeen().first != 0 && notches <= bound) {
            const QPoint centre = view->viewport()->rect().center();
            QWheelEvent wheel(centre, view->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view->viewport(), &wheel);
            processEvents(1);
            ++notches;
            if (const int now = topWord(); now > 0) {
                ASSERT_LE(now, last) << shape.what << " notch " << notches << ": the wheel moved the words down";
                last = now;
            }
        }
        EXPECT_LE(notches, bound) << shape.what << ": the prompt takes too many notches";

        // The keys, after a click on the reply's text: End and Home, Ctrl+End and Ctrl+Home, and a
        // page down and up.
        const QPoint onText(view->viewport()->width() / 4, shownBottom() - 20);
        ASSERT_EQ(seenAt(onText.y()).first, 1) << shape.what;
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, view->viewport()->mapTo(window, onText));
        // Keys go where the focus is now: it stays in the transcript while its rows come and go.
        const auto focus = [&] {
            QWidget *widget = QApplication::focusWidget();
            EXPECT_TRUE(widget && (widget == view || view->isAncestorOf(widget))) << shape.what;
            return widget && (widget == view || view->isAncestorOf(widget)) ? widget : view;
        };
        focus();
        const Qt::KeyboardModifiers withAndWithoutCtrl[] = { Qt::NoModifier, Qt::ControlModifier };
        for (const Qt::KeyboardModifiers modifiers : withAndWithoutCtrl) {
            QTest::keyClick(focus(), Qt::Key_End, modifiers);
            EXPECT_TRUE(waitUntil([&] { return bottomWord() > words - 30; })) << shape.what << " End";
            QTest::keyClick(focus(), Qt::Key_Home, modifiers);
            EXPECT_TRUE(waitUntil([&] { return topSeen().first == 0; })) << shape.what << " Home";
        }
        drag((visibleTop + visibleBottom) / 2, "the middle again");
        const int again = settledTopWord("the middle again");
        for (const auto key : { Qt::Key_PageDown, Qt::Key_PageUp }) {
            QTest::keyClick(focus(), key);
            const int paged = settledTopWord("a page key");
            EXPECT_NEAR(paged - again, key == Qt::Key_PageDown ? pageWords : 0, pageWords / 4 + 30) << shape.what;
        }

        controller->setChat(addChat(QStringLiteral("Other")));
        processEvents(5);
    }
}
