/*
 * Lays out and paints a fixed-width column of command rows and reports the row that was clicked.
 * Everything is derived on demand from the command list and selected index given to setCommands():
 * rowRect() is the shared geometry for painting, eliding and hit testing, so what is drawn and
 * what reacts to a click stay aligned. Colours are looked up during painting and not stored.
 */
#include "ui/chat/SlashCommandAutocompleteView.h"

#include "ui/design/DesignTokens.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane {

using namespace design;

namespace {
constexpr qreal nameSize = 13;
constexpr qreal descriptionSize = 12;
constexpr qreal selectedAlpha = 0.15;
} // namespace

SlashCommandAutocompleteView::SlashCommandAutocompleteView(QWidget *parent)
    : QWidget(parent)
{
    // Clicking a row leaves keyboard focus where it was, so typing can go on.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SlashCommandAutocompleteView::setCommands(const QList<SlashCommandDefinition> &commands, int selectedIndex)
{
    m_commands = commands;
    m_selectedIndex = selectedIndex;
    // updateGeometry() informs a parent layout of the new size hint; resize() sets the height
    // directly for when no layout manages the view.
    updateGeometry();
    resize(sizeHint());
    update();
}

// The list's sizes are fixed: the text-size setting does not apply here.
QFont SlashCommandAutocompleteView::nameFont() const
{
    return designFont(nameSize, QFont::Medium, false, true);
}

QFont SlashCommandAutocompleteView::descriptionFont() const
{
    return designFont(descriptionSize, QFont::Normal, false);
}

int SlashCommandAutocompleteView::rowHeight() const
{
    // The taller of the two fonts sets the height of each row. With a line of 17.2 it is rounded
    // up to 18, plus 6 above and below: 30 pixels.
    const qreal line = std::max(QFontMetricsF(nameFont()).height(), QFontMetricsF(descriptionFont()).height());
    return int(std::ceil(line)) + 2 * rowInsetV;
}

QRect SlashCommandAutocompleteView::rowRect(int index) const
{
    // Rows touch each other without a gap. With a row height of 30, row 2 starts at 4 + 2 × 30 =
    // 64 and is 320 - 8 = 312 wide. The index is not checked against the list.
    return QRect(outerInset, outerInset + index * rowHeight(), listWidth - 2 * outerInset, rowHeight());
}

QString SlashCommandAutocompleteView::shownDescription(int index) const
{
    if (index < 0 || index >= m_commands.size())
        return {};
    const QRect row = rowRect(index);
    const QFontMetricsF nameMetrics(nameFont());
    const qreal nameWidth = nameMetrics.horizontalAdvance(QLatin1Char('/') + m_commands[index].name);
    // For a name 80 wide this leaves 312 - 20 - 80 - 6 = 206. A name too long for the row gives 0
    // instead of a negative width.
    const qreal room = std::max(0.0, row.width() - 2.0 * rowInsetH - nameWidth - rowSpacing);
    return QFontMetricsF(descriptionFont()).elidedText(m_commands[index].description, Qt::ElideRight, room);
}

QColor SlashCommandAutocompleteView::rowBackground(int index) const
{
    // A selected index outside the list, such as -1, highlights no row.
    if (index != m_selectedIndex || index < 0 || index >= m_commands.size())
        return Qt::transparent;
    return withAlpha(DesignColors::of(this).accent, selectedAlpha);
}

QSize SlashCommandAutocompleteView::sizeHint() const
{
    return QSize(listWidth, 2 * outerInset + int(m_commands.size()) * rowHeight());
}

void SlashCommandAutocompleteView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    const QFontMetricsF nameMetrics(nameFont());
    for (int i = 0; i < m_commands.size(); ++i) {
        const QRectF row = rowRect(i);
        const QColor background = rowBackground(i);
        if (background.alpha() > 0) {
            QPainterPath shape;
            shape.addRoundedRect(row, Radius::badge, Radius::badge);
            p.fillPath(shape, background);
        }
        const QString name = QLatin1Char('/') + m_commands[i].name;
        qreal x = row.left() + rowInsetH;
        p.setFont(nameFont());
        p.setPen(colors.primary);
        const qreal nameWidth = nameMetrics.horizontalAdvance(name);
        // The extra pixel keeps rounding of the measured width from cutting the last glyph.
        p.drawText(QRectF(x, row.top(), nameWidth + 1, row.height()), Qt::AlignVCenter | Qt::AlignLeft, name);
        x += nameWidth + rowSpacing;
        p.setFont(descriptionFont());
        p.setPen(colors.secondary);
        // This width must equal the room computed in shownDescription(). For a name 80 wide, x is
        // 4 + 10 + 80 + 6 = 100, and 316 - 10 - 100 gives the same 206.
        p.drawText(QRectF(x, row.top(), row.right() - rowInsetH - x, row.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, shownDescription(i));
    }
}

void SlashCommandAutocompleteView::mousePressEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_commands.size(); ++i) {
        if (rowRect(i).contains(event->pos())) {
            event->accept();
            Q_EMIT commandClicked(m_commands[i]);
            return;
        }
    }
    // A press in the outer inset hits no row and gets the default handling.
    QWidget::mousePressEvent(event);
}

void SlashCommandAutocompleteView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

} // namespace corvane
