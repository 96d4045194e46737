/*
 * Builds the small widgets and rows that the planner's inspectors and cards are made of: a symbol
 * button, a section card, a label chip, and helpers that fill layouts or size an editor. Colours
 * are mostly kept as a tone, a function from the current design colours to a colour, and evaluated
 * when painting, so a change of appearance needs no new call from the owner. The row helpers
 * create labels as children of the widget that owns the layout and hand the row to that layout.
 */
#include "ui/planner/PlannerWidgets.h"

#include "ui/design/BarsSymbol.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace corvane::planner {

using namespace design;

TintedSymbolButton::TintedSymbolButton(const QString &symbol, qreal pointSize, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_pointSize(pointSize)
{
    setCursor(Qt::PointingHandCursor);
    // A click leaves keyboard focus where it was, for example in a text editor beside the button.
    setFocusPolicy(Qt::NoFocus);
    m_color = DesignColors::of(this).secondary;
    m_tint = toneOf(DesignColors::of(this), m_color);
}

void TintedSymbolButton::setSymbol(const QString &symbol, const QColor &color)
{
    // The colour is compared as it was given, not as it is painted; m_color exists for this test,
    // while painting uses m_tint.
    if (m_symbol == symbol && m_color == color)
        return;
    m_symbol = symbol;
    m_color = color;
    m_tint = toneOf(DesignColors::of(this), color);
    update();
}

QColor TintedSymbolButton::color() const
{
    return m_tint(DesignColors::of(this));
}

// A square with room around the symbol: a point size of 14 gives 16, and 10.5 rounds up to 11 and
// gives 13.
QSize TintedSymbolButton::sizeHint() const
{
    const int side = int(std::ceil(m_pointSize)) + 2;
    return { side, side };
}

void TintedSymbolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(Alpha::disabledButton);
    SymbolIcon::paint(p, QRectF(rect()), m_symbol, m_pointSize, color());
}

SectionCard::SectionCard(QWidget *parent)
    : QFrame(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(Metrics::cardPadding, Metrics::cardPadding, Metrics::cardPadding,
                                 Metrics::cardPadding);
    m_layout->setSpacing(Metrics::cardSpacing);
    // Keeps the rows together at the top when the card is given more height than they need.
    m_layout->setAlignment(Qt::AlignTop);
}

void SectionCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), Metrics::cardRadius, Metrics::cardRadius);
    p.fillPath(shape, scaledAlpha(DesignColors::of(this).quaternary, Metrics::cardFillAlpha));
}

// Call this after the editor has its final document: the connections are made to the current
// document and its layout, and one set later would not be followed. If maxLines is above 0 but
// below minLines, maxLines wins, since it is applied last.
void fitHeightToText(QPlainTextEdit *editor, int minLines, int maxLines)
{
    editor->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto fit = [editor, minLines, maxLines] {
        const int line = QFontMetrics(editor->font()).lineSpacing();
        // The document counts wrapped lines once laid out at the editor's width.
        int lines = 0;
        // A block is one paragraph and may wrap into several lines. One not laid out yet can
        // report zero lines, so each counts as at least one.
        for (QTextBlock block = editor->document()->begin(); block.isValid(); block = block.next())
            lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
        lines = std::max(lines, minLines);
        if (maxLines > 0)
            lines = std::min(lines, maxLines);
        // With a line spacing of 15, a document margin of 4 and 3 lines, this is 45 + 8 + 2 = 55
        // pixels.
        const int height = lines * line + 2 * int(editor->document()->documentMargin()) + 2;
        // Setting the height can trigger a new layout and so call this again; stopping at an equal
        // height ends that cycle.
        if (editor->height() != height)
            editor->setFixedHeight(height);
    };
    // Edits arrive through the first signal, rewrapping after a width change through the second.
    // Passing the editor as context drops both connections when it is destroyed.
    QObject::connect(editor->document(), &QTextDocument::contentsChanged, editor, fit);
    QObject::connect(editor->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                     editor, fit);
    fit();
}

void setSymbol(QLabel *label, const QString &symbol, qreal pointSize, const QColor &color,
               std::optional<double> level)
{
    // Drawn again in the same tone when the appearance flips.
    const auto tint = toneOf(DesignColors::of(label), color);
    // The pixel ratio is read at each drawing, so a redraw uses that of the label's current
    // screen. When a level is given, bars are drawn and the symbol name is ignored.
    showPicture(label, [label, symbol, pointSize, tint, level](const DesignColors &colors) {
        const qreal dpr = label->devicePixelRatioF();
        return level ? BarsSymbol::pixmap(pointSize, *level, tint(colors), dpr)
                     : SymbolIcon::pixmap(symbol, pointSize, tint(colors), dpr);
    });
}

QHBoxLayout *addSectionLabel(SectionCard *card, const QString &symbol, const QString &title)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(Metrics::labelSpacing);
    auto *icon = new QLabel(card);
    setSymbol(icon, symbol, Metrics::labelSymbol, DesignColors::of(card).tertiary);
    auto *text = new QLabel(title, card);
    design::followDesignFont(text, Metrics::labelTitle, QFont::DemiBold);
    useTextColor(text, [](const DesignColors &colors) { return colors.tertiary; });
    row->addWidget(icon);
    row->addWidget(text);
    // The stretch comes last, so widgets a caller appends to the returned row end up at the right
    // edge.
    row->addStretch(1);
    card->content()->addLayout(row);
    return row;
}

QLabel *addPropertyRow(QVBoxLayout *column, const QString &symbol, const QString &label, QWidget *control,
                       Qt::Alignment alignment, bool fill)
{
    // The column must already belong to a widget, directly or through a parent layout; otherwise
    // there is no owner to take colours from or to parent the labels to.
    QWidget *owner = column->parentWidget();
    auto *row = new QHBoxLayout;
    row->setSpacing(Metrics::propertyRowSpacing);
    auto *icon = new QLabel(owner);
    // The fixed box lines up the label texts of stacked rows, however wide each symbol is.
    icon->setFixedWidth(Metrics::propertySymbolBox);
    icon->setAlignment(Qt::AlignCenter);
    setSymbol(icon, symbol, Metrics::propertySymbol, DesignColors::of(owner).secondary);
    auto *text = new QLabel(label, owner);
    design::followDesignFont(text, Metrics::propertyLabel, QFont::Normal);
    useTextColor(text, [](const DesignColors &colors) { return colors.secondary; });
    row->addWidget(icon, 0, alignment);
    row->addWidget(text, 0, alignment);
    if (fill) {
        row->addSpacing(Metrics::propertyRowSpacing);
        // The control fills the width only while alignment has no horizontal flag; with one such
        // as AlignRight it would keep its size hint within the free space.
        row->addWidget(control, 1, alignment);
    } else {
        row->addStretch(1);
        row->addWidget(control, 0, alignment);
    }
    // Adding the row to the column also makes the control a child of the owner widget.
    column->addLayout(row);
    return icon;
}

IssueLabelChip::IssueLabelChip(const store::Ref<IssueLabel> &label, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Measures with the same font paintChip draws with, so the name fits. An advance of 30.2 and a
// height of 11.3 round up to 31 and 12, and padding makes the chip 43 by 16.
QSizeF IssueLabelChip::chipSize(const QString &name)
{
    const QFontMetricsF metrics(designFont(Metrics::chipFont, QFont::Medium, false));
    return { std::ceil(metrics.horizontalAdvance(name)) + 2 * Metrics::chipPaddingH,
             std::ceil(metrics.height()) + 2 * Metrics::chipPaddingV };
}

QSize IssueLabelChip::sizeHint() const
{
    return chipSize(m_label ? m_label->name() : QString()).toSize();
}

// Also works without a chip widget, on any painter; save and restore keep the caller's font, pen
// and render hints. The text is neither wrapped nor shortened, so rect should come from chipSize.
void IssueLabelChip::paintChip(QPainter &painter, const QRectF &rect, const QString &name, const QColor &fill)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, Metrics::chipRadius, Metrics::chipRadius);
    painter.fillPath(shape, fill);
    painter.setFont(designFont(Metrics::chipFont, QFont::Medium, false));
    painter.setPen(Qt::white);
    painter.drawText(rect.adjusted(Metrics::chipPaddingH, 0, -Metrics::chipPaddingH, 0),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);
    painter.restore();
}

void IssueLabelChip::paintEvent(QPaintEvent *)
{
    // A chip without a label paints nothing, though its size hint still reserves the space of an
    // empty name.
    if (!m_label)
        return;
    QPainter p(this);
    paintChip(p, QRectF(rect()), m_label->name(), m_label->color());
}

} // namespace corvane::planner
