/*
 * Shows memory files as clickable cards under a heading with their count, or a single line when
 * the list is empty. The section keeps its own copy of the list and builds the cards anew when a
 * different list arrives. A card's signals carry no data; the section's lambdas add the file or
 * its path and emit the section's own signals, so opening and revealing are left to whoever
 * connects to them.
 */
#include "ui/overview/OverviewMemorySection.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/overview/OverviewControls.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace corvane::ui {

using namespace design;

OverviewMemoryCard::OverviewMemoryCard(const MemoryFileInfo &file, QWidget *parent)
    : QWidget(parent)
    , m_file(file)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new OverviewCard(true, this);
    outer->addWidget(m_card);
    const DesignColors colors = DesignColors::of(this);
    auto *row = new QHBoxLayout(m_card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto *symbol = symbolLabel(QStringLiteral("doc.text"), 14, colors.orange, m_card);
    symbol->setFixedWidth(20);
    symbol->setAlignment(Qt::AlignCenter);
    row->addWidget(symbol, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    auto *name = overviewLabel(file.name, 13, QFont::Medium, colors.primary, false, false, m_card);
    name->setObjectName(QStringLiteral("memoryName"));
    title->addWidget(name);
    auto *badge = overviewLabel(MemoryFileInfo::rawValue(file.source), 9, QFont::Medium, colors.secondary,
                                false, false, m_card);
    badge->setObjectName(QStringLiteral("memorySource"));
    badge->setContentsMargins(5, 1, 5, 1);
    // HexArgb writes the alpha into the colour string; the plain name() would drop it and paint
    // the badge opaque.
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;")
                             .arg(withAlpha(colors.primary, 0.06).name(QColor::HexArgb)));
    title->addWidget(badge);
    title->addStretch(1);
    column->addLayout(title);
    auto *preview = overviewLabel(file.preview, 11, QFont::Normal, colors.tertiary, false, false, m_card);
    preview->setObjectName(QStringLiteral("memoryPreview"));
    preview->setWordWrap(true);
    // At most two lines.
    preview->setMaximumHeight(2 * QFontMetrics(preview->font()).lineSpacing());
    // Ignored makes the layout disregard the text's own width, so a long preview wraps in the
    // space it gets instead of widening the card.
    preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    column->addWidget(preview);
    row->addLayout(column, 1);
    // Room for the reveal button, which lies over the card's trailing edge.
    row->addSpacing(28);
    connect(m_card, &OverviewCard::clicked, this, &OverviewMemoryCard::openRequested);

    // The button is a child of this widget, not of m_card, and no layout holds it, so
    // resizeEvent() has to place it.
    m_reveal = new KestoButton(QStringLiteral("folder"), QString(), KestoButtonStyle::toolbar(), this);
    m_reveal->setObjectName(QStringLiteral("memoryRevealButton"));
    m_reveal->setHelp(tr("Show in File Manager"));
    // Zero opacity instead of hide() keeps the button in place and able to receive the pointer
    // while it can't be seen. The button owns the effect once it is set.
    auto *effect = new QGraphicsOpacityEffect(m_reveal);
    effect->setOpacity(0);
    m_reveal->setGraphicsEffect(effect);
    connect(m_reveal, &KestoButton::clicked, this, &OverviewMemoryCard::revealRequested);
    connect(m_card, &OverviewCard::hoverChanged, this,
            [this, effect](bool hovered) { effect->setOpacity(hovered || m_reveal->underMouse() ? 1 : 0); });
    // Button and card overlap as siblings: the button must lie on top, or a click on it would
    // reach the card and open the file.
    m_reveal->raise();
}

bool OverviewMemoryCard::isHovered() const
{
    // The button covers part of the card without being inside it, so the pointer over either one
    // counts.
    return m_card->isHovered() || m_reveal->underMouse();
}

qreal OverviewMemoryCard::revealOpacity() const
{
    // The cast relies on the constructor's opacity effect still being the one set on the button.
    return static_cast<QGraphicsOpacityEffect *>(m_reveal->graphicsEffect())->opacity();
}

void OverviewMemoryCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QSize size = m_reveal->sizeHint();
    // Centred vertically, with its right edge 12 px from the widget's, like the row's margin: at
    // 400 by 60 with a 24 by 24 hint, the button lands at x = 364, y = 18.
    m_reveal->setGeometry(width() - 12 - size.width(), (height() - size.height()) / 2, size.width(),
                          size.height());
}

OverviewMemorySection::OverviewMemorySection(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("overviewMemory"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_heading = new OverviewSectionLabel(tr("Memory"), 0, false, true, this);
    layout->addWidget(m_heading);
    m_cardsLayout = new QVBoxLayout;
    m_cardsLayout->setSpacing(8);
    layout->addLayout(m_cardsLayout);
    // Built once with no files, so the empty line stands there before the first list arrives.
    rebuild();
}

void OverviewMemorySection::setMemoryFiles(const QList<MemoryFileInfo> &files)
{
    // An equal list leaves the present cards alone, so pointers from cards() stay usable across a
    // repeated update.
    if (m_built && files == m_files)
        return;
    m_files = files;
    rebuild();
}

QList<OverviewMemoryCard *> OverviewMemorySection::cards() const
{
    return cardsIn<OverviewMemoryCard>(m_cardsLayout);
}

void OverviewMemorySection::rebuild()
{
    m_built = true;
    clearCards(m_cardsLayout);
    // The former label belonged to the line being cleared; with the reset, emptyLabel() is null
    // whenever cards are listed.
    m_emptyLabel = nullptr;
    m_heading->setCount(m_files.size());
    if (m_files.isEmpty()) {
        // The one text of the section that follows the text size.
        QWidget *line = emptyLine(tr("No memory files found"), this);
        // The label sits inside the widget that emptyLine() returns, so it is looked up among that
        // widget's children.
        m_emptyLabel = line->findChild<QLabel *>();
        m_cardsLayout->addWidget(line);
        return;
    }
    for (const MemoryFileInfo &file : std::as_const(m_files)) {
        auto *card = new OverviewMemoryCard(file, this);
        // The lambda holds its own copy of the file, so it does not depend on an element of
        // m_files that a later list replaces.
        connect(card, &OverviewMemoryCard::openRequested, this,
                [this, file] { Q_EMIT openMemoryFile(file); });
        connect(card, &OverviewMemoryCard::revealRequested, this,
                [this, file] { Q_EMIT revealInFileManager(file.path); });
        m_cardsLayout->addWidget(card);
    }
}

} // namespace corvane::ui
