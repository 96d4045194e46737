#include "app/MainWindowController.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/MainSplitViewController.h"
#include "app/OpenMenuController.h"
#include "app/QuitConfirmation.h"
#include "app/WindowGeometry.h"
#include "git/OpenFileService.h"
#include "model/Chat.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/UserDefaults.h"
#include "ui/chat/ChatViewController.h"
#include "ui/design/DestructiveConfirmation.h"
#include "ui/foundation/SingleWindow.h"
#include "ui/foundation/WindowCentring.h"
#include "ui/windows/DiffWindowController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace corvane {

namespace {
QList<MainWindowController *> &registry()
{
    static QList<MainWindowController *> controllers;
    return controllers;
}
} // namespace

MainWindowController::MainWindowController(std::shared_ptr<store::ModelContainer> container, int index,
                                           QObject *parent)
    : MainWindowController(std::move(container), index, false, Content::withWindow, parent)
{
}

MainWindowController::MainWindowController(std::shared_ptr<store::ModelContainer> container, int index,
                                           bool animateLaunch, QObject *parent)
    : MainWindowController(std::move(container), index, animateLaunch, Content::withWindow, parent)
{
}

MainWindowController::MainWindowController(std::shared_ptr<store::ModelContainer> container, int index,
                                           bool animateLaunch, Content content, QObject *parent)
    : QObject(parent)
    , m_container(std::move(container))
    , m_index(index)
    , m_window(new QMainWindow)
{
    registry().append(this);
    // Its dialogs show their whole titles (the start-up installs this too; tests build windows alone).
    design::fitDialogsToTheirTitles();
    // An editor's Compare opens the diff window.
    DiffWindowController::followEditorCompareRequests();
    m_window->setWindowTitle(QStringLiteral("Corvane"));
    m_window->setObjectName(frameName());
    m_window->setMinimumSize(minimumSize);
    if (content == Content::withWindow)
        buildContent();
    m_window->setGeometry(initialFrame());
    m_window->installEventFilter(this);
    m_contentAfterFirstFrame = content == Content::afterFirstFrame;
    if (animateLaunch)
        prepareLaunch();
    followKeyHold();
}

void MainWindowController::buildContent()
{
    if (m_split || !m_window)
        return;
    m_contentAfterFirstFrame = false;
    m_split = new MainSplitViewController(m_container, this);
    m_window->setCentralWidget(m_split->view());
    m_split->setWindowController(this);
    if (m_animatingLaunch) {
        holdRowFlashes(true);
        // Hidden under the greeting until the reveal fades it in.
        auto *hidden = new QGraphicsOpacityEffect(m_split->view());
        hidden->setOpacity(0);
        m_split->view()->setGraphicsEffect(hidden);
    }
    // Each window has its own menu bar; the application's items need the delegate that owns it.
    m_menu = new MainMenu(*this, qobject_cast<AppDelegate *>(parent()));
    if (ui::ChatViewController *chatView = m_split->chatViewController())
        connect(chatView, &ui::ChatViewController::openProject, this, &MainWindowController::showOpenMenu);
    openMenuController(); // starts looking for the editors off the main thread
    // The greeting stays above everything until it has faded out.
    if (m_greetingOverlay)
        m_greetingOverlay->raise();
}

MainSplitViewController *MainWindowController::splitViewController() const
{
    const_cast<MainWindowController *>(this)->buildContent();
    return m_split;
}

MainMenu *MainWindowController::mainMenu() const
{
    const_cast<MainWindowController *>(this)->buildContent();
    return m_menu;
}

MainWindowController::~MainWindowController()
{
    registry().removeAll(this);
    delete m_keyWatch;
    m_keyWatch = nullptr;
    delete m_menu;
    m_menu = nullptr;
    delete m_split;
    if (m_window) {
        // While the window is taken down it is no longer a QMainWindow: what it still sends is not
        // ours to read.
        m_window->removeEventFilter(this);
        if (QWindow *handle = m_window->windowHandle())
            handle->removeEventFilter(this);
    }
    delete m_window.data();
}

QList<MainWindowController *> MainWindowController::all()
{
    return registry();
}

QString MainWindowController::frameName() const
{
    return QStringLiteral("MainWindow-%1").arg(m_index);
}

QRect MainWindowController::initialFrame() const
{
    if (const std::optional<QRect> saved = savedFrame())
        return *saved;
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1200, 800);
    return centredFrame(defaultSize, area);
}

std::optional<QRect> MainWindowController::savedFrame() const
{
    const auto saved = parseFrameText(UserDefaults::standard().stringValue(frameName()));
    if (!saved)
        return std::nullopt;
    QScreen *target = QGuiApplication::screenAt(saved->center());
    if (!target) // off every screen: a screen that is gone, or numbers that make no sense
        return std::nullopt;
    return fitWindowToScreen(*saved, target->availableGeometry());
}

void MainWindowController::showWindow()
{
    if (m_window)
        m_window->show();
}

void MainWindowController::bringToFront()
{
    if (!m_window)
        return;
    bringWindowForward(m_window);
    Q_EMIT broughtToFront();
}

void MainWindowController::saveFrame() const
{
    // The start-up window's frame is remembered once it has been revealed.
    if (m_window && !m_animatingLaunch)
        UserDefaults::standard().set(frameName(), frameText(m_window->geometry()));
}

OpenMenuController *MainWindowController::openMenuController()
{
    // Its editors are found on a worker and kept for every window.
    if (!m_openMenu)
        m_openMenu = new OpenMenuController(this);
    return m_openMenu;
}

void MainWindowController::showOpenMenu(QWidget *relativeTo)
{
    ui::ChatViewController *chatView = m_split ? m_split->chatViewController() : nullptr;
    const store::Ref<Chat> chat = chatView ? chatView->currentChat() : nullptr;
    if (!chat)
        return;
    store::Ref<Project> project = chat->project();
    if (!project && chat->workspace())
        project = chat->workspace()->project();
    if (!project)
        return;
    const QUrl folder = chat->workingDirectory().value_or(project->path());
    openMenuController()->showMenu(folder, relativeTo);
}

bool MainWindowController::resolveUnsavedFilesBeforeClosing() const
{
    // Open files belong to the application, not to a window: while another window stays, they stay
    // open with their typing, whatever that window shows. Only the last window asks, as a quit does.
    for (const MainWindowController *other : all())
        if (other != this && other->window() && other->window()->isVisible())
            return true;
    return OpenFileService::shared().resolveUnsavedBeforeQuit() && confirmQuitWithUnsavedChats();
}

bool MainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // A window being taken down still sends events (its children leaving) before this filter is
    // removed; it is no longer a QMainWindow then, so nothing is read of it for those.
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Expose && type != QEvent::Close)
        return QObject::eventFilter(watched, event);
    if (m_contentAfterFirstFrame) {
        // The first expose paints the first frame once this filter has returned; the content is
        // built in the next turn, after that frame is on screen.
        if (watched == m_window && event->type() == QEvent::Show && m_window->windowHandle())
            m_window->windowHandle()->installEventFilter(this);
        if (m_window && watched == m_window->windowHandle() && event->type() == QEvent::Expose
            && m_window->windowHandle()->isExposed()) {
            m_window->windowHandle()->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { buildContent(); });
        }
    }
    if (watched == m_window && event->type() == QEvent::Close) {
        if (!resolveUnsavedFilesBeforeClosing()) {
            event->ignore();
            return true;
        }
        saveFrame();
        Q_EMIT windowWillClose(this);
    }
    return QObject::eventFilter(watched, event);
}

namespace {

// An application-wide filter that hands every key event to a function.
class KeyWatch : public QObject
{
public:
    explicit KeyWatch(std::function<bool(QObject *, QEvent *)> onKey)
        : m_onKey(std::move(onKey))
    {
        qApp->installEventFilter(this);
    }
    ~KeyWatch() override
    {
        if (qApp)
            qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return false;
        return m_onKey(watched, event);
    }

private:
    std::function<bool(QObject *, QEvent *)> m_onKey;
};

// Notes the first window shown while it lives (a panel a key opens).
class WindowShowWatch : public QObject
{
public:
    WindowShowWatch() { qApp->installEventFilter(this); }
    ~WindowShowWatch() override { qApp->removeEventFilter(this); }
    QPointer<QWidget> shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !shown && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow() && !(widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip))
                shown = widget;
        }
        return false;
    }
};

} // namespace

bool MainWindowController::holdsKeys() const
{
    if (!m_window)
        return false;
    return !m_split || (m_animatingLaunch && m_greetingOverlay) || !m_heldKeys.isEmpty() || m_replayQueued;
}

void MainWindowController::followKeyHold()
{
    const bool holds = holdsKeys() && qApp;
    if (!holds) {
        m_heldKeysWindow = nullptr;
        delete m_keyWatch;
        m_keyWatch = nullptr;
        return;
    }
    if (m_keyWatch)
        return;
    // Keys go to the focused widget of the window, which is inside the content once it exists:
    // the application's filter sees them wherever they land.
    m_keyWatch = new KeyWatch([this](QObject *receiver, QEvent *event) {
        if (holdEarlyKey(receiver, event))
            return true;
        if (!holdsKeys()) // a window closed during its greeting holds nothing more
            QTimer::singleShot(0, this, [this] { followKeyHold(); });
        return false;
    });
}

bool MainWindowController::holdEarlyKey(QObject *receiver, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        || m_replaying || !receiver->isWidgetType() || !holdsKeys())
        return false;
    const QWidget *to = static_cast<QWidget *>(receiver)->window();
    // Keys that reach the window a played key opened wait behind those still held, in order.
    const bool toOpened = m_heldKeysWindow && to == m_heldKeysWindow && (!m_heldKeys.isEmpty() || m_replayQueued);
    if (to != m_window && !toOpened)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (type == QEvent::ShortcutOverride) {
        // Taken: the press comes to this window, where it is held.
        key->accept();
        return true;
    }
    if (type == QEvent::KeyPress)
        m_heldKeys.append({ key->key(), key->modifiers(), key->text() });
    if (!m_split)
        buildContent();
    // After the menu bar and the content have been shown (both queued while they were built).
    if (!m_replayQueued && !m_heldKeys.isEmpty()) {
        m_replayQueued = true;
        QMetaObject::invokeMethod(this, &MainWindowController::replayHeldKeys, Qt::QueuedConnection);
    }
    return true;
}

void MainWindowController::replayHeldKeys()
{
    m_replayQueued = false;
    if (m_heldKeys.isEmpty() || !m_window) {
        followKeyHold();
        return;
    }
    const HeldKey held = m_heldKeys.takeFirst();
    QWidget *to = m_heldKeysWindow && m_heldKeysWindow->isVisible() ? m_heldKeysWindow.data() : m_window.data();
    const QPointer<QWidget> target = to->focusWidget() ? to->focusWidget() : to;
    // Played as a key not from the desktop: the application offers it to the shortcuts first.
    WindowShowWatch watch;
    QKeyEvent press(QEvent::KeyPress, held.key, held.modifiers, held.text);
    QKeyEvent release(QEvent::KeyRelease, held.key, held.modifiers, held.text);
    m_replaying = true;
    QCoreApplication::sendEvent(target, &press);
    // A button pressed with Space acts as its key is let go.
    if (target)
        QCoreApplication::sendEvent(target, &release);
    m_replaying = false;
    if (watch.shown && watch.shown != m_window)
        m_heldKeysWindow = watch.shown;
    if (m_heldKeys.isEmpty()) {
        followKeyHold();
        return;
    }
    m_replayQueued = true;
    QMetaObject::invokeMethod(this, &MainWindowController::replayHeldKeys, Qt::QueuedConnection);
}

} // namespace corvane
