/*
 * Builds the rename sheet around a field prefilled with the workspace's current name. Typing only
 * switches the Rename button on or off; both Return and that button lead to submit(), which emits
 * the result and leaves the workspace itself unchanged.
 */
#include "ui/sidebar/RenameWorkspaceSheetView.h"

#include "model/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

RenameWorkspaceSheetView::RenameWorkspaceSheetView(store::Ref<Workspace> workspace, QWidget *parent)
    : SheetDialog(parent)
    , m_workspace(std::move(workspace))
{
    setObjectName(QStringLiteral("renameWorkspaceSheet"));
    setFixedWidth(360);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    auto *title = new QLabel(tr("Rename Workspace"), this);
    QFont font = title->font();
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    m_field = new QLineEdit(m_workspace->name(), this);
    m_field->setPlaceholderText(tr("Name"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setAutoDefault(false);
    m_rename = new QPushButton(tr("Rename"), this);
    m_rename->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_rename);
    layout->addWidget(title);
    layout->addWidget(m_field);
    layout->addLayout(buttons);

    // Called once by hand because textChanged reports only later edits and the field is already
    // filled. Whitespace counts as no name: "  " trims to nothing and disables Rename, while " api
    // " enables it.
    const auto sync = [this] { m_rename->setEnabled(!m_field->text().trimmed().isEmpty()); };
    sync();
    connect(m_field, &QLineEdit::textChanged, this, sync);
    connect(m_field, &QLineEdit::returnPressed, this, &RenameWorkspaceSheetView::submit);
    connect(m_rename, &QPushButton::clicked, this, &RenameWorkspaceSheetView::submit);
    connect(m_cancel, &QPushButton::clicked, this, &RenameWorkspaceSheetView::onCancel);
}

void RenameWorkspaceSheetView::submit()
{
    const QString name = m_field->text().trimmed();
    // Return in the field gets here even while Rename is disabled, so the empty check has to be
    // repeated.
    if (!name.isEmpty())
        emit onRename(name);
}

} // namespace corvane
