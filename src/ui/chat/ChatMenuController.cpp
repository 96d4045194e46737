/*
 * Builds the chat menu and turns each chosen item into a signal. Building a menu stores its chat
 * in m_currentChat, and the item handlers read that member when they run, so they act on the chat
 * of the latest menu built. The handlers change nothing themselves; whoever is connected to the
 * signals does the work.
 */
#include "ui/chat/ChatMenuController.h"

#include "model/Chat.h"
#include "ui/design/SymbolIcon.h"

#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QWidget>

namespace corvane::ui {

ChatMenuController::ChatMenuController(QObject *parent)
    : QObject(parent)
{
}

std::unique_ptr<QMenu> ChatMenuController::buildMenu(const store::Ref<Chat> &chat)
{
    m_currentChat = chat;
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("chatMenu"));
    const QColor tint = QApplication::palette().color(QPalette::WindowText);
    // The helper is used only while the menu is built. The connection keeps the member pointer,
    // not the helper, so capturing locals by reference is fine.
    auto add = [&](const QString &title, const QString &symbol, void (ChatMenuController::*action)()) {
        QAction *item = menu->addAction(design::SymbolIcon::icon(symbol, 14, tint), title);
        connect(item, &QAction::triggered, this, action);
        return item;
    };
    add(QStringLiteral("Rename Chat"), QStringLiteral("pencil"), &ChatMenuController::renameClicked);
    add(QStringLiteral("Archive Chat"), QStringLiteral("archivebox"), &ChatMenuController::archiveClicked);
    menu->addSeparator();
    QAction *copy = add(QStringLiteral("Copy Session ID"), QStringLiteral("doc.on.doc"),
                        &ChatMenuController::copySessionIdClicked);
    copy->setEnabled(chat && chat->claudeSessionId().has_value());
    menu->addSeparator();
    add(QStringLiteral("Fork Into Local"), QStringLiteral("arrow.branch"), &ChatMenuController::forkLocalClicked);
    add(QStringLiteral("Fork Into New Worktree"), QStringLiteral("arrow.triangle.branch"),
        &ChatMenuController::forkWorktreeClicked);
    return menu;
}

QPoint ChatMenuController::menuPoint(const QWidget &anchor)
{
    // An anchor 100 wide and 28 high gives (-10, 28); x is negative for any anchor narrower than
    // 120.
    return QPoint(anchor.width() / 2 - 60, anchor.height());
}

void ChatMenuController::showMenu(const store::Ref<Chat> &chat, QWidget *anchor)
{
    if (!anchor)
        return;
    // popup() returns while the menu is still showing, so a unique_ptr held here would destroy it
    // at once. Ownership is released and the menu deletes itself on closing.
    QMenu *menu = buildMenu(chat).release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(anchor->mapToGlobal(menuPoint(*anchor)));
}

void ChatMenuController::renameClicked()
{
    if (m_currentChat)
        emit renameChat(m_currentChat);
}

void ChatMenuController::archiveClicked()
{
    if (m_currentChat)
        emit archiveChat(m_currentChat);
}

void ChatMenuController::copySessionIdClicked()
{
    if (m_currentChat)
        emit copySessionId(m_currentChat);
}

void ChatMenuController::forkLocalClicked()
{
    if (m_currentChat)
        emit forkIntoLocal();
}

void ChatMenuController::forkWorktreeClicked()
{
    if (m_currentChat)
        emit forkIntoNewWorktree();
}

} // namespace corvane::ui
