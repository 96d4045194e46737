#include "ui/design/ChangedOnDiskBar.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/design/PaletteFollower.h"

#include <QHBoxLayout>
#include <QLabel>

namespace corvane::design {

ChangedOnDiskBar::ChangedOnDiskBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("changedOnDiskBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 0);
    layout->setSpacing(8);
    auto *text = new QLabel(
        tr("This file was changed on disk since it was opened; your edits are not saved."), this);
    text->setObjectName(QStringLiteral("changedOnDiskText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    followDesignFont(text, 12, QFont::Normal, true);
    useTextColor(text, [](const DesignColors &colors) { return colors.orange; });
    layout->addWidget(text, 1);
    m_keep = new KestoButton(QString(), tr("Keep My Text"), KestoButtonStyle::toolbar(), this);
    m_keep->setObjectName(QStringLiteral("keepMyTextButton"));
    m_useFile = new KestoButton(QString(), tr("Use the File"), KestoButtonStyle::toolbar(), this);
    m_useFile->setObjectName(QStringLiteral("useTheFileButton"));
    layout->addWidget(m_keep);
    layout->addWidget(m_useFile);
    connect(m_keep, &KestoButton::clicked, this, &ChangedOnDiskBar::keepMyText);
    connect(m_useFile, &KestoButton::clicked, this, &ChangedOnDiskBar::useTheFile);
}

} // namespace corvane::design
