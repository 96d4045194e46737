/*
 * Decides what a click in the chat header leads to, announces it through signals, and fades header
 * buttons. Requests work on the chat and workspace last given to setCurrent(); without a
 * workspace, file tabs, adding and the archived menu do nothing. A clicked chat tab passes the
 * check for another window, releases the active file and reaches selectChat(), which records and
 * saves the switch between its signals. The fader is independent of the controller: one animation
 * serves both directions, and m_visible holds the state it is heading for.
 */
#include "ui/chat/ChatTabsController.h"

#include "git/OpenFileService.h"
#include "model/ArchiveStatus.h"
#include "model/Chat.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/store/ModelContext.h"
#include "services/ProfileAuthMonitor.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/workspace/WorkspaceTabBar.h"

#include <QApplication>
#include <QDebug>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QPalette>
#include <QPropertyAnimation>
#include <QWidget>

#include <algorithm>

namespace corvane::ui {

namespace {

// A standard exception from the save is logged and goes no further, so selectChat() still emits
// the signals that refresh the tabs and report the switch.
void saveContext(store::ModelContext &context)
{
    try {
        context.save();
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("[ChatVC] Saving the chat switch failed: ")
                + QString::fromUtf8(error.what());
    }
}

} // namespace

ChatTabsController::ChatTabsController(store::ModelContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
}

void ChatTabsController::setCurrent(const store::Ref<Chat> &chat, const store::Ref<Workspace> &workspace)
{
    m_chat = chat;
    m_workspace = workspace;
}

void ChatTabsController::selectChat(const store::Ref<Chat> &chat)
{
    if (!chat || (m_chat && m_chat->id() == chat->id()))
        return;
    // Set before the bind signal: a slot that calls back with the same chat then stops at the
    // check above instead of recursing.
    m_chat = chat;
    emit bindChatRequested(chat);
    if (m_workspace)
        m_workspace->setActiveChatId(chat->id());
    saveContext(m_context);
    emit tabBarUpdateRequested();
    emit tabSwitched(chat);
}

// Archive and menu requests are joined signal to signal and pass straight through; the others run
// a method here first. Connect a bar once only, since a second call would deliver each request
// twice.
void ChatTabsController::connectTabBar(design::WorkspaceTabBar *tabBar)
{
    connect(tabBar, &design::WorkspaceTabBar::chatSelected, this, &ChatTabsController::chatTabSelected);
    connect(tabBar, &design::WorkspaceTabBar::chatArchiveRequested, this, &ChatTabsController::archiveChat);
    connect(tabBar, &design::WorkspaceTabBar::chatMenuRequested, this, &ChatTabsController::chatMenuRequested);
    connect(tabBar, &design::WorkspaceTabBar::addChatRequested, this, &ChatTabsController::addChat);
    connect(tabBar, &design::WorkspaceTabBar::fileSelected, this, &ChatTabsController::fileTabSelected);
    connect(tabBar, &design::WorkspaceTabBar::fileCloseRequested, this, &ChatTabsController::fileTabCloseRequested);
}

void ChatTabsController::chatTabSelected(const store::Ref<Chat> &chat)
{
    // A chat is shown in one window only: taken here, its session would stop talking to the
    // window that shows it, and leave it for good when this window closes.
    const QPointer<ChatSession> session
        = chat ? SessionManager::shared().existingSession(chat->id()) : nullptr;
    // A chat with no session, or whose session has no handler, may be taken here. While
    // m_ownHandler is null, every handler counts as another window's.
    if (session && session->uiHandler() && session->uiHandler() != m_ownHandler) {
        emit shownElsewhere(chat);
        return;
    }
    switchToChat(chat);
}

void ChatTabsController::switchToChat(const store::Ref<Chat> &chat)
{
    // The active file is cleared before selectChat() and regardless of its outcome. Going from a
    // file tab back to the chat already current needs this, because selectChat() then returns at
    // once.
    if (m_workspace)
        OpenFileService::shared().setActiveFile(std::nullopt, m_workspace->id());
    selectChat(chat);
}

void ChatTabsController::fileTabSelected(const QUrl &url)
{
    if (m_workspace)
        OpenFileService::shared().setActiveFile(url, m_workspace->id());
}

void ChatTabsController::fileTabCloseRequested(const QUrl &url)
{
    if (m_workspace)
        OpenFileService::shared().close(url, m_workspace->id(), true);
}

void ChatTabsController::addChat()
{
    if (!m_workspace)
        return;
    const store::Ref<Project> project = m_workspace->project();
    const store::Ref<Profile> profile = project ? project->profile() : nullptr;
    // Without a project or a profile there is no sign-in to check, and the request goes ahead.
    if (profile && !profile->isSignedIn()) {
        ProfileAuthMonitor::showSignInRequiredAlert(profile->name());
        return;
    }
    emit addChatRequested(m_workspace);
}

std::vector<store::Ref<Chat>> ChatTabsController::archivedChats(const store::Ref<Workspace> &workspace)
{
    std::vector<store::Ref<Chat>> chats;
    if (!workspace)
        return chats;
    for (const store::Ref<Chat> &chat : workspace->chats().toVector())
        if (isArchivedRaw(chat->statusRaw()))
            chats.push_back(chat);
    // Two undated chats compare false both ways, as sort needs, and the stable sort keeps their
    // order. Archive times 2, none, 5 come out as 5, 2, none.
    std::stable_sort(chats.begin(), chats.end(), [](const store::Ref<Chat> &a, const store::Ref<Chat> &b) {
        const std::optional<QDateTime> x = a->archivedAt();
        const std::optional<QDateTime> y = b->archivedAt();
        if (!y)
            return x.has_value();
        return x && *x > *y;
    });
    return chats;
}

std::unique_ptr<QMenu> ChatTabsController::buildArchivedMenu()
{
    if (!m_workspace)
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("archivedChatsMenu"));
    const std::vector<store::Ref<Chat>> chats = archivedChats(m_workspace);
    if (chats.empty()) {
        menu->addAction(QStringLiteral("No archived chats"))->setEnabled(false);
        return menu;
    }
    const QIcon restore = design::SymbolIcon::icon(QStringLiteral("arrow.uturn.backward"), 14,
                                                   QApplication::palette().color(QPalette::WindowText));
    for (const store::Ref<Chat> &chat : chats) {
        QAction *item = menu->addAction(restore, chat->name());
        // The item carries the id, not the record; restoreArchivedChat() looks it up in the
        // workspace that is current when the item is triggered.
        item->setData(chat->id());
        item->setToolTip(QStringLiteral("Restore"));
        connect(item, &QAction::triggered, this, [this, item] { restoreArchivedChat(item); });
    }
    return menu;
}

void ChatTabsController::showArchivedMenu(QWidget *button)
{
    std::unique_ptr<QMenu> menu = buildArchivedMenu();
    if (!menu || !button)
        return;
    // popup() returns while the menu is still open, so ownership leaves the unique_ptr and the
    // menu deletes itself on closing. On the early return above, the unique_ptr frees it.
    QMenu *shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(button->mapToGlobal(QPoint(0, button->height() + 4)));
}

void ChatTabsController::restoreArchivedChat(QAction *item)
{
    if (!item || !m_workspace || !item->data().canConvert<QUuid>())
        return;
    const QUuid id = item->data().toUuid();
    // An id not found in the current workspace has no effect. The restore signal goes first, so
    // directly connected slots have finished before the button and tabs are refreshed.
    for (const store::Ref<Chat> &chat : m_workspace->chats().toVector()) {
        if (chat->id() == id) {
            emit restoreChat(chat);
            emit archivedButtonUpdateRequested();
            emit tabBarUpdateRequested();
            return;
        }
    }
}

// The button is parent to the fader and must not be null. isHidden() is used for the starting
// state, so a button in a window not yet on screen still counts as visible. m_effect has to be
// initialised before m_animation, which targets it.
HeaderButtonFader::HeaderButtonFader(QWidget *button, int fadeMs)
    : QObject(button)
    , m_button(button)
    , m_effect(new QGraphicsOpacityEffect(button))
    , m_animation(new QPropertyAnimation(m_effect, "opacity", this))
    , m_visible(!button->isHidden())
{
    m_effect->setOpacity(m_visible ? 1.0 : 0.0);
    button->setGraphicsEffect(m_effect);
    m_animation->setDuration(fadeMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Runs at the end of both directions; only a completed fade-out goes on to hide and collapse
    // the button. A fade stopped midway does not emit finished.
    connect(m_animation, &QPropertyAnimation::finished, this, [this] {
        if (m_visible || !m_button)
            return;
        m_button->hide();
        m_button->setMaximumWidth(0);
        Q_EMIT buttonHidden();
    });
}

void HeaderButtonFader::finishNow()
{
    // Jumping to the end, unlike stop(), applies the final opacity and emits finished, so a
    // fade-out still hides its button.
    if (m_animation->state() == QAbstractAnimation::Running)
        m_animation->setCurrentTime(m_animation->totalDuration());
}

void HeaderButtonFader::setButtonVisible(bool visible)
{
    if (!m_button || visible == m_visible)
        return;
    m_visible = visible;
    m_animation->stop();
    // Showing starts from zero and lifts the width limit of 0 left by an earlier fade-out. Hiding
    // starts from the present opacity: a fade-in broken off at 0.6 runs from 0.6 down to 0.
    if (visible) {
        m_effect->setOpacity(0.0);
        m_button->setMaximumWidth(QWIDGETSIZE_MAX);
        m_button->show();
    }
    m_animation->setStartValue(m_effect->opacity());
    m_animation->setEndValue(visible ? 1.0 : 0.0);
    ++m_fadeCount;
    m_animation->start();
    // With animations off, the fade is still started and counted, then completed within this call,
    // so buttonHidden() can arrive before it returns.
    if (!design::Timing::animationsEnabled())
        finishNow();
    if (QWidget *header = m_button->parentWidget())
        header->updateGeometry();
}

} // namespace corvane::ui
