/*
 * Builds the rename form and decides when its name may be reported. Each edit runs canRename() to
 * enable or disable the button, and confirm() runs it again before emitting. The form stays open
 * after either signal.
 */
#include "ui/profiles/RenameProfileSheetView.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

RenameProfileSheetView::RenameProfileSheetView(QString initialName, QWidget *parent)
    : ProfileSheetWidget(parent)
    , m_initialName(std::move(initialName))
{
    setObjectName(QStringLiteral("renameProfileSheet"));
    setWindowTitle(tr("Rename Profile"));
    setFixedWidth(sheetWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    auto *title = new QLabel(tr("Rename Profile"), this);
    design::followDesignFont(title, 13, QFont::DemiBold);
    layout->addWidget(title);
    m_name = new QLineEdit(m_initialName, this);
    m_name->setObjectName(QStringLiteral("profileNameField"));
    m_name->setPlaceholderText(tr("Name"));
    layout->addWidget(m_name);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(tr("Cancel"), this);
    // Keeps Cancel from becoming the default button when it takes focus, so Rename keeps that
    // role.
    cancel->setAutoDefault(false);
    m_rename = new QPushButton(tr("Rename"), this);
    m_rename->setObjectName(QStringLiteral("renameButton"));
    m_rename->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_rename);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &RenameProfileSheetView::onCancelProfileSheet);
    connect(m_rename, &QPushButton::clicked, this, &RenameProfileSheetView::confirm);
    connect(m_name, &QLineEdit::textChanged, this, [this] { m_rename->setEnabled(canRename()); });
    // The field was filled before textChanged was connected, so the button's first state has to be
    // set here.
    m_rename->setEnabled(canRename());
}

// Selecting the whole name on show lets typing replace it straight away.
void RenameProfileSheetView::showEvent(QShowEvent *event)
{
    ProfileSheetWidget::showEvent(event);
    m_name->setFocus();
    m_name->selectAll();
}

// With "Work" as the initial name, "  " and " Work " are refused, while "Work 2" and "work" pass,
// as the comparison is case-sensitive.
bool RenameProfileSheetView::canRename() const
{
    const QString trimmed = m_name->text().trimmed();
    return !trimmed.isEmpty() && trimmed != m_initialName;
}

void RenameProfileSheetView::confirm()
{
    // confirm() is public and can be called without the button, so its disabled state alone is not
    // enough.
    if (canRename())
        Q_EMIT onRenameProfile(m_name->text().trimmed());
}

} // namespace corvane
