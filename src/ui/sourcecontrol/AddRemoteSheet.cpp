/*
 * Lays out a window-modal dialog around one address field and turns its buttons and Escape into
 * signals for the host. Each edit reaches sync(), which decides whether Add is enabled; Add runs
 * confirm(), which emits addRequested with the trimmed text. The dialog stays open after either
 * signal, so setError() can show a failure beside the address still typed in the field.
 */
#include "ui/sourcecontrol/AddRemoteSheet.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SecondaryText.h"
#include "ui/sourcecontrol/SourceControlMetrics.h"
#include "ui/sourcecontrol/SourceControlRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace M = SourceControlMetrics;

const char *AddRemoteSheet::placeholderURL = "https://github.com/user/repo.git";

AddRemoteSheet::AddRemoteSheet(QWidget *parent)
    : QDialog(parent)
    , m_url(new QLineEdit(this))
    , m_error(new QLabel(this))
    , m_cancel(new QPushButton(tr("Cancel"), this))
    , m_add(new QPushButton(tr("Add"), this))
{
    setObjectName(QStringLiteral("addRemoteSheet"));
    setWindowTitle(tr("Add Remote"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(M::addRemoteWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(M::sheetPadding, M::sheetPadding, M::sheetPadding, M::sheetPadding);
    layout->setSpacing(M::addRemoteSpacing);

    auto *title = new QLabel(tr("Add Remote"), this);
    design::followDesignFont(title, M::sheetTitleFont, QFont::DemiBold);
    title->setAlignment(Qt::AlignCenter);
    auto *message = new QLabel(tr("Enter the URL of the remote repository."), this);
    design::followDesignFont(message, M::sheetMessageFont, QFont::Normal);
    message->setAlignment(Qt::AlignCenter);
    design::useSecondaryTextColor(message);
    m_url->setObjectName(QStringLiteral("remoteURL"));
    design::followDesignFont(m_url, M::sheetFieldFont, QFont::Normal);
    m_url->setPlaceholderText(QString::fromLatin1(placeholderURL));
    m_error->setObjectName(QStringLiteral("addRemoteError"));
    // Git's messages can hold angle brackets, which a label left to detect the format could take
    // for markup.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    design::followDesignFont(m_error, M::sheetErrorFont, QFont::Normal);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, design::DesignColors::of(this).red);
    m_error->setPalette(red);
    m_error->hide();

    m_add->setObjectName(QStringLiteral("addRemoteButton"));
    // Return in the field presses the default button. Cancel gives up autoDefault because QDialog
    // would otherwise make it the default while it has focus.
    m_add->setDefault(true);
    m_add->setAutoDefault(true);
    m_cancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(m_add);

    layout->addWidget(title);
    layout->addWidget(message);
    layout->addWidget(m_url);
    layout->addWidget(m_error);
    layout->addLayout(buttons);

    connect(m_url, &QLineEdit::textChanged, this, &AddRemoteSheet::sync);
    connect(m_add, &QPushButton::clicked, this, &AddRemoteSheet::confirm);
    connect(m_cancel, &QPushButton::clicked, this, &AddRemoteSheet::cancelRequested);
    // textChanged has not fired for the empty field, so Add's first state is set here.
    sync();
}

void AddRemoteSheet::sync()
{
    m_add->setEnabled(sourcecontrol::addRemoteEnabled(m_url->text()));
}

void AddRemoteSheet::setError(const QString &message)
{
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
}

QString AddRemoteSheet::error() const
{
    // isHidden() is about the label alone; isVisible() would also be false while the dialog is not
    // shown.
    return m_error->isHidden() ? QString() : m_error->text();
}

void AddRemoteSheet::confirm()
{
    // confirm() can be called without the button, so the blank check does not rely on Add being
    // disabled.
    const QString url = sourcecontrol::trimmedRemoteURL(m_url->text());
    if (url.isEmpty())
        return;
    emit addRequested(url);
}

// QDialog sends both Escape and the window's close button here. The base method is not called
// because it would hide the dialog.
void AddRemoteSheet::reject()
{
    emit cancelRequested();
}

} // namespace corvane
