#include "ui/chat/ChatViewController.h"

#include "model/Chat.h"
#include "model/Workspace.h"
#include "ui/chat/EmptyWorkspaceView.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvane::ui {

using namespace corvane::design;

ChatViewController::ChatViewController(std::shared_ptr<store::ModelContainer> container, QObject *parent)
    : QObject(parent)
    , m_container(std::move(container))
    , m_view(new QWidget)
{
    m_view->setObjectName(QStringLiteral("chatView"));
    auto *outer = new QVBoxLayout(m_view);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *header = new QWidget(m_view);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(8, 6, 8, 6);
    m_sidebarButton
        = new KestoButton(QStringLiteral("sidebar.leading"), {}, KestoButtonStyle::toolbar(), header);
    m_inspectorButton
        = new KestoButton(QStringLiteral("sidebar.trailing"), {}, KestoButtonStyle::toolbar(), header);
    m_title = new QLabel(header);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(designFont(Size::titleFont, QFont::DemiBold));
    headerLayout->addWidget(m_sidebarButton);
    headerLayout->addWidget(m_title, 1);
    headerLayout->addWidget(m_inspectorButton);
    m_sidebarButton->hide();
    m_inspectorButton->hide();
    connect(m_sidebarButton, &QAbstractButton::clicked, this, &ChatViewController::toggleSidebar);
    connect(m_inspectorButton, &QAbstractButton::clicked, this, &ChatViewController::toggleInspector);
    outer->addWidget(header);

    auto *body = new QWidget(m_view);
    m_stack = new QStackedLayout(body);
    m_chatPage = new QWidget(body);
    m_stack->addWidget(m_chatPage);
    outer->addWidget(body, 1);
}

ChatViewController::~ChatViewController()
{
    // The view may sit in a splitter that is already gone.
    delete m_view.data();
}

void ChatViewController::setChat(const store::Ref<Chat> &chat)
{
    m_workspace = nullptr;
    m_chat = chat;
    showChatContent();
}

void ChatViewController::setWorkspace(const store::Ref<Workspace> &workspace)
{
    m_workspace = workspace;
    m_chat = workspace ? workspace->activeChat() : nullptr;
    if (workspace && !m_chat) {
        showEmptyWorkspace();
        return;
    }
    showChatContent();
}

void ChatViewController::detachAndClear()
{
    m_chat = nullptr;
    m_workspace = nullptr;
    showChatContent();
}

void ChatViewController::showEmptyWorkspace()
{
    if (m_emptyWorkspace) {
        m_stack->removeWidget(m_emptyWorkspace);
        m_emptyWorkspace->deleteLater();
    }
    // Built afresh each time, with the workspace's name at this moment.
    m_emptyWorkspace
        = new EmptyWorkspaceView(m_workspace ? m_workspace->name() : QString(), m_chatPage->parentWidget());
    const QUuid workspaceId = m_workspace ? m_workspace->id() : QUuid();
    connect(m_emptyWorkspace, &EmptyWorkspaceView::createChat, this, [this, workspaceId] {
        if (!workspaceId.isNull())
            Q_EMIT addChat(workspaceId);
    });
    m_stack->addWidget(m_emptyWorkspace);
    m_stack->setCurrentWidget(m_emptyWorkspace);
    m_title->setText(m_workspace ? m_workspace->name() : QString());
}

void ChatViewController::showChatContent()
{
    if (m_emptyWorkspace) {
        m_stack->removeWidget(m_emptyWorkspace);
        m_emptyWorkspace->deleteLater();
        m_emptyWorkspace = nullptr;
    }
    m_stack->setCurrentWidget(m_chatPage);
    m_title->setText(m_chat ? m_chat->name() : QString());
}

void ChatViewController::setSidebarCollapsed(bool collapsed)
{
    m_sidebarButton->setVisible(collapsed);
}

void ChatViewController::setInspectorCollapsed(bool collapsed)
{
    m_inspectorButton->setVisible(collapsed);
}

} // namespace corvane::ui
