/*
 * Builds the dialog's widgets in the constructor and turns the Rename button into one renamed()
 * signal carrying the trimmed field text. Cancel goes straight to reject(), so no name is reported
 * on that path.
 */
#include "ui/chat/RenameChatDialog.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::ui {

RenameChatDialog::RenameChatDialog(const QString &currentName, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("renameChatDialog"));
    setWindowTitle(QStringLiteral("Rename Chat"));
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    auto *message = new QLabel(QStringLiteral("Rename Chat"), this);
    design::followDesignFont(message, design::Size::titleFont, QFont::Bold);
    auto *informative = new QLabel(QStringLiteral("Enter a new name for this chat."), this);
    m_field = new QLineEdit(currentName, this);
    m_field->setFixedSize(250, 24);
    layout->addWidget(message);
    layout->addWidget(informative);
    layout->addWidget(m_field);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_rename = new QPushButton(QStringLiteral("Rename"), this);
    // As the default button it is also triggered by Return while the text field has focus.
    m_rename->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_rename);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_rename, &QPushButton::clicked, this, [this] {
        const QString name = trimmedName();
        // The name is taken first and the signal sent last, so a slot on renamed() runs when the
        // dialog is already accepted.
        accept();
        emit renamed(name);
    });
    m_field->setFocus();
    m_field->selectAll();
}

// Strips both ends only: "  My  chat " gives "My  chat", and a field of blanks gives an empty
// string.
QString RenameChatDialog::trimmedName() const
{
    return m_field->text().trimmed();
}

} // namespace corvane::ui
