/*
 * Sizes and paints the cards of a two-column list: a header with symbol, title and location badge,
 * an optional description and a footer. The view first asks sizeHint, which derives the width from
 * the viewport and the height from the wrapped text, and later paint lays out the same pieces
 * inside the rectangle it is given. Both get their content from cardAt and share the constants,
 * fonts and wrapping helper, so a layout change has to be made in both cardHeight and paint or
 * text will overlap or leave gaps.
 */
#include "ui/agents/LibraryCardView.h"

#include "model/HexColor.h"
#include "model/Project.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"

#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

namespace corvane {

using namespace design;

namespace {

// Padding and spacing enter both the measured height and the painted positions.
constexpr int kPaddingH = 12;
constexpr int kPaddingV = 10;
constexpr int kStack = 10;
constexpr int kHeaderSpacing = 8;
constexpr qreal kRadius = 8;
constexpr qreal kFill = 0.04;
constexpr qreal kHoverFill = 0.07;
constexpr qreal kBadgeFill = 0.12;
constexpr qreal kIcon = 18;

// Text wrapped to at most `maxLines`, the last one cut with an ellipsis.
QStringList wrapped(const QString &text, const QFont &font, int width, int maxLines)
{
    // With maxLines 2, the first line is taken as laid out; when the second is reached, all the
    // remaining text is joined into one line and elided to the width. Text that still fits is left
    // uncut.
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before textLength is read, since it decides how much text the
        // line takes.
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight,
                                                   width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QFont titleFont()
{
    return designFont(13, QFont::DemiBold);
}
QFont descriptionFont()
{
    return designFont(11, QFont::Normal);
}
QFont badgeFont()
{
    return designFont(9, QFont::Medium);
}

// Measured with the badge font, because the title gets only the width that the badge leaves over.
QSize badgeSize(const QString &label)
{
    const QFontMetrics metrics(badgeFont());
    return { metrics.horizontalAdvance(label) + 2 * Spacing::badgePaddingH, metrics.height() + 2 };
}

} // namespace

// The tint is a pointer to a colour member rather than a colour, so paint looks it up in the
// colours current at that moment. The view is also the QObject parent and deletes the delegate
// with itself.
LibraryCardView::LibraryCardView(QListView *view, QColor DesignColors::*tint)
    : QStyledItemDelegate(view)
    , m_view(view)
    , m_tint(tint)
{
}

QString LibraryCardView::projectName(const Project &project)
{
    return project.name();
}

// The final pixel taken off keeps two cards and their spacing from filling the row exactly. With a
// spacing of 10 and a viewport of 500 this gives (500 - 20) / 2 - 1 = 239; very narrow viewports
// stop at 10.
int LibraryCardView::cardWidth(int viewportWidth)
{
    // Two columns; the view's spacing surrounds every card.
    return std::max(10, (viewportWidth - 2 * columnSpacing) / 2 - 1);
}

// Adds up the card from top to bottom. With a header of 18, two description lines of 14 and a
// footer of 13, the height is 18 + (10 + 28) + (10 + 13) + 20 = 99; without a description it is
// 61.
int LibraryCardView::cardHeight(const Card &card, int width) const
{
    const int inner = width - 2 * kPaddingH;
    const int titleWidth = inner - int(kIcon) - 2 * kHeaderSpacing - badgeSize(card.location).width();
    const int titleLines = int(wrapped(card.title, titleFont(), std::max(10, titleWidth), 2).size());
    int height = std::max(int(DesignScale::scaled(kIcon)),
                          std::max(1, titleLines) * QFontMetrics(titleFont()).height());
    if (!card.description.isEmpty()) {
        const int lines = int(wrapped(card.description, descriptionFont(), std::max(10, inner), 2).size());
        height += kStack + lines * QFontMetrics(descriptionFont()).height();
    }
    height += kStack + QFontMetrics(footerFont()).height();
    return height + 2 * kPaddingV;
}

QSize LibraryCardView::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const std::optional<Card> card = cardAt(index);
    // Sized as if the scroll bar were there: its coming and going must not change the columns.
    int viewport = m_view->viewport()->width();
    // For example, a viewport of 500 without the bar and a bar of 14 gives 486, which is also what
    // the viewport measures once the bar shows.
    if (!m_view->verticalScrollBar()->isVisible())
        viewport -= m_view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_view);
    const int width = cardWidth(viewport);
    // An index without a card gets no height, matching paint, which draws nothing for it.
    return { width, card ? cardHeight(*card, width) : 0 };
}

void LibraryCardView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    const std::optional<Card> card = cardAt(index);
    if (!card)
        return;
    const DesignColors colors = DesignColors::of(m_view);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool hovered = option.state & QStyle::State_MouseOver;
    painter->setPen(Qt::NoPen);
    painter->setBrush(scaledAlpha(colors.primary, hovered ? kHoverFill : kFill));
    painter->drawRoundedRect(QRectF(option.rect), kRadius, kRadius);

    const QRect inner = option.rect.adjusted(kPaddingH, kPaddingV, -kPaddingH, -kPaddingV);
    // Header: symbol, title (two lines at most), badge.
    const QString location = card->location;
    const QSize badge = badgeSize(location);
    const QFontMetrics titleMetrics(titleFont());
    const int titleWidth = inner.width() - int(kIcon) - 2 * kHeaderSpacing - badge.width();
    const QStringList titleLines = wrapped(card->title, titleFont(), std::max(10, titleWidth), 2);
    const int headerHeight = std::max(int(DesignScale::scaled(kIcon)),
                                      int(std::max<qsizetype>(1, titleLines.size())) * titleMetrics.height());
    // A colour text that does not parse falls back to the view-wide tint.
    const QColor tint = colorFromHex(card->colorHex).value_or(colors.*m_tint);
    SymbolIcon::paint(*painter, QRectF(inner.left(), inner.top(), kIcon, headerHeight), card->icon,
                      DesignScale::scaled(kIcon), tint);
    painter->setFont(titleFont());
    painter->setPen(colors.primary);
    // Centres the title lines in the header: one line of 16 in a header of 18 starts 1 pixel down.
    int y = inner.top() + (headerHeight - int(titleLines.size()) * titleMetrics.height()) / 2;
    const int titleLeft = inner.left() + int(kIcon) + kHeaderSpacing;
    for (const QString &line : titleLines) {
        painter->drawText(QRect(titleLeft, y, titleWidth, titleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, line);
        y += titleMetrics.height();
    }
    const QColor badgeColor = card->inProject ? colors.blue : colors.purple;
    // QRect::right() is left + width - 1, so the added 1 makes the badge end flush with the inner
    // edge. With left 12, width 215 and a badge of 40, it spans 187 to 227.
    const QRectF badgeRect(inner.right() - badge.width() + 1,
                           inner.top() + (headerHeight - badge.height()) / 2.0, badge.width(),
                           badge.height());
    painter->setPen(Qt::NoPen);
    painter->setBrush(withAlpha(badgeColor, kBadgeFill));
    painter->drawRoundedRect(badgeRect, 3, 3);
    painter->setFont(badgeFont());
    painter->setPen(badgeColor);
    painter->drawText(badgeRect, Qt::AlignCenter, location);

    // Starts again from the header's bottom, since y was last moved by the title lines, which may
    // be shorter than the header.
    y = inner.top() + headerHeight;
    if (!card->description.isEmpty()) {
        y += kStack;
        const QFontMetrics metrics(descriptionFont());
        painter->setFont(descriptionFont());
        painter->setPen(colors.secondary);
        for (const QString &line : wrapped(card->description, descriptionFont(), inner.width(), 2)) {
            painter->drawText(QRect(inner.left(), y, inner.width(), metrics.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, line);
            y += metrics.height();
        }
    }
    y += kStack;
    // The footer is drawn before restore, so painter settings it changes do not leak into the next
    // item.
    paintFooter(painter, inner, y, index);
    painter->restore();
}

} // namespace corvane
