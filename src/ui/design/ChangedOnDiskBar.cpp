/*
 * Lays out one wrapping sentence and four buttons, two of which belong to each state. The
 * constructor builds the changed-file state, and setDeleted swaps sentence and buttons together. A
 * click is passed on as one of the bar's own signals; acting on the answer and removing the bar
 * are left to the listener.
 */
#include "ui/design/ChangedOnDiskBar.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/design/PaletteFollower.h"

#include <QHBoxLayout>
#include <QLabel>

namespace corvane::design {

namespace {

QString changedText()
{
    return ChangedOnDiskBar::tr(
        "This file was changed on disk since it was opened; your edits are not saved.");
}

QString deletedText()
{
    return ChangedOnDiskBar::tr("The file was deleted on disk.");
}

} // namespace

ChangedOnDiskBar::ChangedOnDiskBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("changedOnDiskBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 0);
    layout->setSpacing(8);
    m_text = new QLabel(changedText(), this);
    m_text->setObjectName(QStringLiteral("changedOnDiskText"));
    // Plain text stops the label from guessing at markup in a translated sentence.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    followDesignFont(m_text, 12, QFont::Normal, true);
    useTextColor(m_text, [](const DesignColors &colors) { return colors.orange; });
    layout->addWidget(m_text, 1);
    // Creates a button, appends it to the row and chains its click to the given signal, so call
    // order is screen order.
    const auto button
        = [this, layout](const QString &title, const QString &name, void (ChangedOnDiskBar::*signal)()) {
              auto *made = new KestoButton(QString(), title, KestoButtonStyle::toolbar(), this);
              made->setObjectName(name);
              layout->addWidget(made);
              connect(made, &KestoButton::clicked, this, signal);
              return made;
          };
    m_keep = button(tr("Keep My Text"), QStringLiteral("keepMyTextButton"), &ChangedOnDiskBar::keepMyText);
    m_useFile = button(tr("Use the File"), QStringLiteral("useTheFileButton"), &ChangedOnDiskBar::useTheFile);
    m_saveAgain = button(tr("Save Again"), QStringLiteral("saveAgainButton"), &ChangedOnDiskBar::saveAgain);
    m_close = button(tr("Close"), QStringLiteral("closeFileButton"), &ChangedOnDiskBar::closeFile);
    // The explicit hide matches m_deleted starting as false, and keeps these two hidden when the
    // bar itself is shown.
    m_saveAgain->hide();
    m_close->hide();
}

void ChangedOnDiskBar::setDeleted(bool deleted)
{
    // A new bar asked for false returns here, so the constructor has to set up that state in full.
    if (m_deleted == deleted)
        return;
    m_deleted = deleted;
    m_text->setText(deleted ? deletedText() : changedText());
    m_keep->setVisible(!deleted);
    m_useFile->setVisible(!deleted);
    m_saveAgain->setVisible(deleted);
    m_close->setVisible(deleted);
}

QString ChangedOnDiskBar::text() const
{
    return m_text->text();
}

} // namespace corvane::design
