/*
 * Centres an empty-state message with a button under it, and passes the button's click on as a
 * signal, leaving the creation of the chat to whoever listens.
 */
#include "ui/chat/EmptyWorkspaceView.h"

#include "ui/chat/EmptyMessageBlock.h"
#include "ui/design/KestoButton.h"

#include <QVBoxLayout>

namespace corvane::ui {

using namespace corvane::design;

EmptyWorkspaceView::EmptyWorkspaceView(const QString &workspaceName, QWidget *parent)
    : QWidget(parent)
    , m_block(new EmptyMessageBlock(tr("No Chats in %1").arg(workspaceName),
                                    tr("Create a new chat to continue working\nin this workspace."), this))
    , m_button(new KestoButton(QStringLiteral("plus"), tr("New Chat"),
                               KestoButtonStyle::filled(FilledTone::blue()), this))
{
    // The button starts as this view's child and moves into the block's layout here.
    m_block->addControl(m_button, 8);
    auto *layout = new QVBoxLayout(this);
    // Equal stretches above and below keep the block in the vertical middle.
    layout->addStretch();
    layout->addWidget(m_block, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(m_button, &QAbstractButton::clicked, this, &EmptyWorkspaceView::createChat);
}

} // namespace corvane::ui
