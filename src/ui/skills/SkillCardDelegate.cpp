/*
 * Lays out and paints skill cards for a list view. layoutCard() is the single source of geometry:
 * sizeHint() takes the height from it through cardHeight(), and paint() takes the rectangles and
 * the wrapped lines. The card comes from a SkillCardListModel, which also says which row is
 * hovered. Fonts and texts measured in the layout are chosen again in paint(), so a change to one
 * needs the same change in the other.
 */
#include "ui/skills/SkillCardDelegate.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/ToolPageTokens.h"
#include "ui/skills/SkillCardListModel.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace corvane {

using namespace design;

namespace {

QFont nameFont()
{
    return designFont(ToolCard::nameFont, QFont::DemiBold, false);
}
QFont badgeFont()
{
    return designFont(ToolCard::badgeFont, QFont::Medium, false);
}
QFont descriptionFont()
{
    return designFont(ToolCard::descriptionFont, QFont::Normal, false);
}
QFont footerFont(QFont::Weight weight)
{
    return designFont(ToolCard::footerFont, weight, false);
}

// A missing description and an empty one are treated alike; text of spaces alone still counts and
// takes up a row.
bool hasDescription(const SkillCardData &card)
{
    return card.description && !card.description->isEmpty();
}

// Up to `maxLines` wrapped lines of `text` in `width`; the last one elided when more would follow.
QStringList wrapped(const QString &text, const QFont &font, qreal width, int maxLines)
{
    // The result has at least one entry, an empty string for empty text, so callers that multiply
    // a line height by the count never get zero.
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaking anywhere as a fallback lets a word wider than the column, such as a long name
    // without spaces, continue on the next line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width has to be set before textLength() is read, as it decides how much text the
        // line takes.
        line.setLineWidth(width);
        const int start = line.textStart();
        // On the last permitted line the whole remaining text is taken, not just what wrapped
        // here, so the ellipsis appears only if something is left over. With maxLines 2 the first
        // pass adds a plain line and the second elides the rest; text that fits comes back without
        // an ellipsis.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(start).simplified();
            lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(start, line.textLength()).trimmed();
    }
    layout.endLayout();
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

// Rectangles are relative to the card's top left corner. descriptionLines stays empty when there
// is no description, and paint() tests that.
struct CardLayout {
    QRectF icon, name, badge, description, kind, countIcon, count;
    QStringList nameLines, descriptionLines;
    qreal height = 0;
};

CardLayout layoutCard(const SkillCardData &card, qreal width)
{
    CardLayout l;
    const qreal left = ToolCard::paddingH;
    const qreal right = width - ToolCard::paddingH;
    const QFontMetricsF nameMetrics(nameFont());
    const QFontMetricsF badgeMetrics(badgeFont());
    const qreal badgeWidth = badgeMetrics.horizontalAdvance(card.badge) + 2 * ToolCard::badgePaddingH;
    const qreal badgeHeight = badgeMetrics.height() + 2 * ToolCard::badgePaddingV;
    const qreal iconSide = ToolCard::kindIcon + 4;
    // The name gets what the icon, the badge and two gaps leave over. The floor of 1 keeps the
    // width positive when a long badge or a narrow card uses up the row.
    const qreal nameWidth
        = std::max<qreal>(1, right - left - iconSide - badgeWidth - 2 * ToolCard::headerSpacing);
    l.nameLines = wrapped(card.name, nameFont(), nameWidth, 2);
    const qreal nameHeight = nameMetrics.lineSpacing() * l.nameLines.size();
    // The tallest of the three sets the header height and each is centred in it. With an icon of
    // 20, a name of 16 and a badge of 18, the header is 20 and they start 0, 2 and 1 below its
    // top.
    const qreal headerHeight = std::max({ iconSide, nameHeight, badgeHeight });
    qreal y = ToolCard::paddingV;
    l.icon = QRectF(left, y + (headerHeight - iconSide) / 2, iconSide, iconSide);
    l.name = QRectF(l.icon.right() + ToolCard::headerSpacing, y + (headerHeight - nameHeight) / 2, nameWidth,
                    nameHeight);
    l.badge = QRectF(right - badgeWidth, y + (headerHeight - badgeHeight) / 2, badgeWidth, badgeHeight);
    y += headerHeight + ToolCard::rowSpacing;

    // Without a description neither its height nor its row gap is added, so the footer moves up
    // and the card is shorter.
    if (hasDescription(card)) {
        const QFontMetricsF metrics(descriptionFont());
        l.descriptionLines = wrapped(*card.description, descriptionFont(), right - left, 2);
        const qreal h = metrics.lineSpacing() * l.descriptionLines.size();
        l.description = QRectF(left, y, right - left, h);
        y += h + ToolCard::rowSpacing;
    }

    const QFontMetricsF footer(footerFont(QFont::Medium));
    const QString kindText = card.isCommand ? QObject::tr("Command") : QObject::tr("Skill");
    const qreal footerHeight = footer.height();
    // The extra 1 gives the text a little slack beyond its measured advance. The kind is measured
    // in the medium weight and the count in the normal one, as they are painted.
    l.kind = QRectF(left, y, footer.horizontalAdvance(kindText) + 1, footerHeight);
    l.countIcon = QRectF(l.kind.right() + ToolCard::footerSpacing, y, ToolCard::footerFont + 2, footerHeight);
    const QString countText = SkillCardData::fileCountText(card.fileCount);
    l.count = QRectF(l.countIcon.right() + ToolCard::countSpacing, y,
                     QFontMetricsF(footerFont(QFont::Normal)).horizontalAdvance(countText) + 1, footerHeight);
    y += footerHeight + ToolCard::paddingV;
    l.height = y;
    return l;
}

} // namespace

SkillCardDelegate::SkillCardDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

int SkillCardDelegate::cardHeight(const SkillCardData &card, int width)
{
    // Rounded up so that a height of 83.2 reserves 84 and the bottom padding is not cut.
    return int(std::ceil(layoutCard(card, width).height));
}

QSize SkillCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const SkillCardListModel *>(index.model());
    const SkillCardData *card = model ? model->card(index) : nullptr;
    // An index from another model, a proxy included, fails the cast and gets a height of 0;
    // paint() draws nothing for it.
    if (!card)
        return { m_cardWidth, 0 };
    return { m_cardWidth, cardHeight(*card, m_cardWidth) };
}

void SkillCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    const auto *model = qobject_cast<const SkillCardListModel *>(index.model());
    const SkillCardData *card = model ? model->card(index) : nullptr;
    if (!card)
        return;
    const DesignColors colors = DesignColors::resolve(option.palette);
    // Hover comes from the model and not from the option's state, so a repaint depends on the
    // model's dataChanged signal.
    const bool hovered = model->hoveredRow() == index.row();
    const QRectF rect = QRectF(option.rect);
    // The layout is redone at the width of the cell. It matches the height from sizeHint() only
    // while the view gives cells the width set by setCardWidth(); a narrower cell could wrap onto
    // more lines.
    const CardLayout l = layoutCard(*card, rect.width());

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the card's corner, which the rectangles from layoutCard() are relative
    // to.
    painter->translate(rect.topLeft());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, 0, rect.width(), rect.height()), ToolCard::radius, ToolCard::radius);
    painter->fillPath(shape, withAlpha(colors.primary, hovered ? ToolCard::hoverFill : ToolCard::fill));

    const QColor kindColor = card->isCommand ? colors.orange : colors.purple;
    SymbolIcon::paint(*painter, l.icon,
                      card->isCommand ? QStringLiteral("slash.circle")
                                      : QStringLiteral("puzzlepiece.extension.fill"),
                      ToolCard::kindIcon, kindColor);

    painter->setFont(nameFont());
    painter->setPen(colors.primary);
    // The same line spacing that layoutCard() multiplied by the line count, so the lines fill the
    // name's rectangle exactly.
    const qreal nameLine = QFontMetricsF(nameFont()).lineSpacing();
    for (int i = 0; i < l.nameLines.size(); ++i)
        painter->drawText(QRectF(l.name.left(), l.name.top() + i * nameLine, l.name.width(), nameLine),
                          Qt::AlignLeft | Qt::AlignVCenter, l.nameLines[i]);

    const QColor badgeColor = card->isProjectSource ? colors.blue : colors.purple;
    QPainterPath badge;
    badge.addRoundedRect(l.badge, ToolCard::badgeRadius, ToolCard::badgeRadius);
    painter->fillPath(badge, withAlpha(badgeColor, ToolCard::badgeFill));
    painter->setFont(badgeFont());
    painter->setPen(badgeColor);
    painter->drawText(l.badge, Qt::AlignCenter, card->badge);

    if (!l.descriptionLines.isEmpty()) {
        painter->setFont(descriptionFont());
        painter->setPen(colors.secondary);
        const qreal line = QFontMetricsF(descriptionFont()).lineSpacing();
        for (int i = 0; i < l.descriptionLines.size(); ++i)
            painter->drawText(
                QRectF(l.description.left(), l.description.top() + i * line, l.description.width(), line),
                Qt::AlignLeft | Qt::AlignVCenter, l.descriptionLines[i]);
    }

    painter->setFont(footerFont(QFont::Medium));
    painter->setPen(kindColor);
    painter->drawText(l.kind, Qt::AlignLeft | Qt::AlignVCenter,
                      card->isCommand ? QObject::tr("Command") : QObject::tr("Skill"));
    SymbolIcon::paint(*painter, l.countIcon, QStringLiteral("doc.text"), ToolCard::footerFont,
                      colors.secondary);
    painter->setFont(footerFont(QFont::Normal));
    painter->setPen(colors.secondary);
    painter->drawText(l.count, Qt::AlignLeft | Qt::AlignVCenter,
                      SkillCardData::fileCountText(card->fileCount));
    painter->restore();
}

} // namespace corvane
