// The chat area of a workspace with three chats: the header and its tab bar, a transcript with a
// tool group, a permission card and a reply still streaming, and the composer waiting for it. Two
// still moments of it: a row reached by id in the middle of its flash, and the terminal pane
// halfway through fading in.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/chat/ChatInputView.h"
#include "ui/chat/ChatViewController.h"
#include "ui/chat/PaneFader.h"
#include "ui/design/DesignTokens.h"
#include "ui/transcript/KestoChatRowView.h"
#include "ui/transcript/RowFlashOverlay.h"
#include "ui/transcript/TimestampBadgeView.h"
#include "ui/transcript/TranscriptView.h"
#include "session/WorkspaceServices.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// The session registry and the controller of one rendered view; they go with its widget, which
// goes before the seed's store.
struct ChatViewHolder {
    // Set right after the holder is made, since the destructor uses it without a null check.
    std::unique_ptr<SessionManager> sessions;
    std::unique_ptr<ui::ChatViewController> controller;
    // The body runs before the members are destroyed, so the controller is gone when closeAll runs
    // and the manager is still alive to carry it out. Member destruction alone would keep the
    // order but never call closeAll.
    ~ChatViewHolder()
    {
        controller.reset();
        sessions->closeAll();
    }
};

// The workspace's terminal pane before terminals exist: a plain panel that says so.
class PlaceholderTerminalPanel : public WorkspaceTerminalPanel
{
public:
    // The view is a member, and the layout and label are its children, so the whole panel goes
    // when the last shared_ptr to this object does. Auto-fill makes the pane paint its own
    // background instead of letting what lies behind show through.
    PlaceholderTerminalPanel()
    {
        m_view.setObjectName(QStringLiteral("terminalPlaceholder"));
        m_view.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&m_view);
        layout->addWidget(new QLabel(QStringLiteral("Terminal"), &m_view), 0, Qt::AlignCenter);
    }
    // The panel holds just a label, so there is nothing to end.
    void terminateAllSessions() override {}
    QWidget *widget() override { return &m_view; }

private:
    QWidget m_view;
};

// The state chatView leaves the view in. Settled returns it as built; the other two pass it
// through holdAt, which also shows it.
enum class Moment { settled, rowFlash, terminalFade };

// Shows the view offscreen so its rows have widgets, then holds an animation still at `ms`.
void holdAt(QWidget *view, const std::function<QVariantAnimation *()> &start, int ms)
{
    // Must be set before show(): the widget then goes through the normal show and layout steps
    // without a window appearing on the screen.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    // One turn may not be enough, as work handled in one can post more for the next.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    // Animations are on just while start() runs, so that what it triggers really animates, and off
    // again afterwards whatever the setting was before.
    design::Timing::setAnimationsEnabled(true);
    QVariantAnimation *animation = start();
    design::Timing::setAnimationsEnabled(false);
    // The row flash case returns null when the row or its overlay isn't found; the view then stays
    // shown without a held animation.
    if (!animation)
        return;
    // Pausing has an effect only on a running animation, so start() has to leave it running. Once
    // paused, it no longer advances with time, and setting the time moves it to the same frame on
    // each run.
    animation->pause();
    animation->setCurrentTime(ms);
}

// Builds the stored data first, then the session registry, then the controller over both, and adds
// the pending card and reply last, through the session. The returned widget carries its holder
// with it, so the caller just has to delete the widget before the seed.
QWidget *chatView(GallerySeed &seed, QSize size, Moment moment)
{
    // Static because the badge class is handed its address and the view is drawn after this
    // function has returned.
    static ManualClock badgeClock(GallerySeed::now());
    transcript::TimestampBadgeView::setClock(&badgeClock);
    store::ModelContext &context = seed.context();
    const QDateTime now = GallerySeed::now();
    auto project = store::make<Project>(QStringLiteral("corvane"), QUrl::fromLocalFile(seed.folder()), 0, std::nullopt);
    project->setId(QUuid::createUuid());
    context.insert(project);
    auto workspace = store::make<Workspace>(QUuid::createUuid(), QStringLiteral("Login flow"), now, now, 0,
                                            WorkspacePlanStatus::inProgress, QStringLiteral("main"), false,
                                            std::nullopt, std::nullopt);
    context.insert(workspace);
    workspace->setProject(project);
    store::Ref<Chat> shown;
    int order = 0;
    // Order runs 0, 1, 2 over the names, and the first chat made, "Fix login", becomes the one
    // that is shown and filled with messages.
    for (const char *name : { "Fix login", "Session tests", "Refactor" }) {
        auto chat = store::make<Chat>(QUuid::createUuid(), QString::fromLatin1(name), now, order++, std::nullopt,
                                      std::nullopt, false, std::nullopt, std::nullopt);
        context.insert(chat);
        chat->setProject(project);
        chat->setWorkspace(workspace);
        if (!shown)
            shown = chat;
    }
    // Gives each message its own second, so that sorting by time keeps the order of the calls: the
    // first is dated 120 seconds before now, the fifth 116. The card at 10 seconds before and the
    // reply at now follow them.
    int second = 0;
    auto add = [&](MessageRole role, MessageContentType type, const QString &text,
                   std::optional<QString> tool = std::nullopt, std::optional<QByteArray> metadata = std::nullopt) {
        auto message = store::make<Message>(QUuid::createUuid(), role, text, type, tool, now.addSecs(-120 + second++),
                                            metadata, true);
        shown->messages().append(message);
    };
    add(MessageRole::user, MessageContentType::text, QStringLiteral("The login form accepts an empty password. Fix it and add a test."));
    add(MessageRole::assistant, MessageContentType::text,
        QStringLiteral("I'll look at the form's validation first."));
    // Three finished tool calls with no text between them, which makes them one group in the
    // transcript.
    add(MessageRole::tool, MessageContentType::toolComplete, QStringLiteral("Read: src/auth/LoginForm.cpp"),
        QStringLiteral("Read"));
    add(MessageRole::tool, MessageContentType::toolComplete, QStringLiteral("Grep: validatePassword"),
        QStringLiteral("Grep"));
    add(MessageRole::tool, MessageContentType::toolComplete,
        QStringLiteral("Edit: src/auth/LoginForm.cpp"), QStringLiteral("Edit"));
    // Saved before the registry and the controller are given the container. The card and the
    // streaming reply come later and go through the session instead.
    context.save();

    // The seed owns the store; the registry and the view only borrow it.
    std::shared_ptr<store::ModelContainer> container(&seed.container(), [](store::ModelContainer *) {});
    // Owned by nobody until the connection at the end ties it to the view.
    auto *holder = new ChatViewHolder;
    holder->sessions = std::make_unique<SessionManager>();
    holder->sessions->setModelContainer(container);
    auto panel = std::make_shared<PlaceholderTerminalPanel>();
    // This is a copy, so the new factory takes effect only through setEnvironment below. The
    // factory ignores its argument and hands out the same panel on every call.
    SessionEnvironment environment = holder->sessions->environment();
    environment.makeTerminalPanel = [panel](const QString &) { return panel; };
    holder->sessions->setEnvironment(environment);
    SessionManager &sessions = *holder->sessions;
    // Installed only while the view is being built. It is cleared before returning, because the
    // pointer would dangle once the holder deletes the registry.
    SessionManager::setShared(&sessions);
    const QPointer<ChatSession> session = sessions.session(shown->id(), shown->name(), seed.folder());
    // Both flags are set by hand; no step here launches anything.
    session->setClaudeStarted(true);
    session->setClaudeReady(true);
    auto controller = std::make_unique<ui::ChatViewController>(container);
    // Clock and size come before setWorkspace, so whatever that call builds already has both.
    controller->setClock(&seed.clock());
    controller->view()->resize(size);
    controller->setWorkspace(workspace);
    // A permission card waiting for its answer, and the reply still coming in.
    session->appendMessage(store::make<Message>(
        QUuid::createUuid(), MessageRole::tool, QStringLiteral("Run command: make test"),
        MessageContentType::permissionRequest, QStringLiteral("Bash"), now.addSecs(-10),
        QJsonDocument(QJsonObject { { "command", "make test" }, { "request_id", "r1" } }).toJson(QJsonDocument::Compact),
        false));
    // Kept in a variable because its id is needed to reload the row after the append.
    auto streaming = store::make<Message>(QUuid::createUuid(), MessageRole::assistant,
                                          QStringLiteral("The check was missing for an empty field. I've added it "
                                                         "and a test; running the suite now"),
                                          MessageContentType::text, std::nullopt, now, std::nullopt, false);
    session->appendMessage(streaming);
    controller->reloadRow(streaming->id());
    if (ChatInputView *composer = controller->inputView()) {
        composer->setWaitingForResponse(true);
        composer->updateSendButton();
    }
    // Comes after the last append, so that the bottom is the streaming reply.
    controller->scrollToBottom(ui::ScrollToBottomReason::chatShown);
    QWidget *view = controller->view();
    // Moving the unique_ptr into the holder later doesn't move the controller itself, so this
    // pointer stays good.
    ui::ChatViewController *shownController = controller.get();
    if (moment == Moment::rowFlash) {
        // The user's request, reached from search, a third of the way through its flash.
        const QUuid first = session->messages().front()->id();
        // Scrolling to the message is what sets off the flash, so it has to happen inside the
        // callback, while animations are on. The message is the first of the session, hence row 0.
        holdAt(view, [&]() -> QVariantAnimation * {
            shownController->scrollToMessage(first);
            transcript::KestoChatRowView *row = shownController->transcriptView()->rowContainer(0);
            const auto *flash = row ? row->findChild<transcript::RowFlashOverlay *>() : nullptr;
            return flash ? flash->animation() : nullptr;
        }, transcript::RowFlashOverlay::defaultDurationMs / 3);
    } else if (moment == Moment::terminalFade) {
        // The same height goes into the workspace and the controller, so the stored and the
        // current value agree when the pane opens.
        workspace->setTerminalHeightStorage(220);
        holdAt(view, [&] {
            shownController->setCurrentTerminalHeight(220);
            shownController->showTerminal(false);
            return shownController->terminalFader()->animation();
        }, ui::PaneFader::defaultDurationMs / 2);
    }
    // Runs on every path, after the held moments, which still work with the registry installed.
    SessionManager::setShared(nullptr);
    holder->controller = std::move(controller);
    // Ties the holder's life to the view: deleting the widget tears down the controller and closes
    // the sessions.
    QObject::connect(view, &QObject::destroyed, [holder] { delete holder; });
    return view;
}

// The lambda runs while static objects are initialized, which puts the entries in the registry
// without a call from elsewhere. The three entries differ only in their name and the Moment they
// ask for.
const bool registered = [] {
    auto &registry = GalleryRegistry::shared();
    registry.add({ QStringLiteral("chat-view"), QSize(900, 720),
                   [](GallerySeed &seed, QSize size) { return chatView(seed, size, Moment::settled); }, 30 });
    registry.add({ QStringLiteral("chat-view-row-flash"), QSize(900, 720),
                   [](GallerySeed &seed, QSize size) { return chatView(seed, size, Moment::rowFlash); }, 30 });
    registry.add({ QStringLiteral("chat-view-terminal-fade"), QSize(900, 720),
                   [](GallerySeed &seed, QSize size) { return chatView(seed, size, Moment::terminalFade); }, 30 });
    return true;
}();

} // namespace
