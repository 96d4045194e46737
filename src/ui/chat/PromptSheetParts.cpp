/*
 * Draws the labels, symbols and dividers of the chat sheets and wires their shortcuts and text
 * scaling. Labels and symbols keep a base size and a tone, not a finished font or colour, and work
 * these out again when the scale or palette changes. A label writes the result into its own font
 * and palette, while a symbol works it out on each paint. followTextSizeScale() ties both to the
 * shared scale object.
 */
#include "ui/chat/PromptSheetParts.h"

#include "ui/design/SymbolIcon.h"
#include "ui/design/VisualEffectBackground.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

namespace corvane {

using design::DesignColors;

QColor promptToneColor(PromptTone tone, const DesignColors &colors)
{
    switch (tone) {
    case PromptTone::primary:
        return colors.primary;
    case PromptTone::secondary:
        return colors.secondary;
    case PromptTone::blue:
        return colors.blue;
    case PromptTone::orange:
        return colors.orange;
    case PromptTone::green:
        return colors.green;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn about a tone added without a case.
    return colors.primary;
}

namespace {

// Colours come from the parent's palette: the label's own carries the tone it was given.
DesignColors colorsAround(const QWidget *widget)
{
    // restyle() overwrites the label's own WindowText colour, so reading that palette back would
    // mix the last tone into the next. A label without a parent has only its own to read.
    return DesignColors::of(widget->parentWidget() ? widget->parentWidget() : widget);
}

} // namespace

// ---- label

PromptLabel::PromptLabel(const QString &text, qreal basePoints, QFont::Weight weight, PromptTone tone,
                         QWidget *parent)
    : QLabel(text, parent)
    , m_basePoints(basePoints)
    , m_weight(weight)
    , m_tone(tone)
{
    // Without this QLabel guesses the format, and text that looks like markup would be rendered
    // instead of shown as written.
    setTextFormat(Qt::PlainText);
    followTextSizeScale(this, [this] { restyle(); });
}

void PromptLabel::setWeight(QFont::Weight weight)
{
    m_weight = weight;
    restyle();
}

void PromptLabel::setTone(PromptTone tone)
{
    m_tone = tone;
    restyle();
}

void PromptLabel::setStrikeOut(bool strikeOut)
{
    m_strikeOut = strikeOut;
    restyle();
}

void PromptLabel::setMonospaced(bool monospaced)
{
    m_monospaced = monospaced;
    restyle();
}

void PromptLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A new parent can bring other colours, so it counts like a palette change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        restyle();
}

void PromptLabel::restyle()
{
    QFont font = design::designFont(m_basePoints, m_weight, true, m_monospaced);
    font.setStrikeOut(m_strikeOut);
    // Font and palette are set only when they differ. setPalette() raises PaletteChange, which
    // leads back here through changeEvent(); the second pass finds the colour in place and stops.
    if (this->font() != font)
        setFont(font);
    const QColor color = promptToneColor(m_tone, colorsAround(this));
    if (palette().color(QPalette::WindowText) != color) {
        QPalette p = palette();
        p.setColor(QPalette::WindowText, color);
        setPalette(p);
    }
}

// ---- symbol

PromptSymbol::PromptSymbol(const QString &symbol, qreal basePoints, PromptTone tone, int side, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_basePoints(basePoints)
    , m_tone(tone)
{
    // The frame keeps this size at every text scale; only the drawing inside it grows, so no new
    // layout is needed and update() is enough.
    setFixedSize(side, side);
    // Lets a press on the symbol reach the widget under it, such as a radio row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    followTextSizeScale(this, [this] { update(); });
}

qreal PromptSymbol::pointSize() const
{
    return design::DesignScale::scaled(m_basePoints);
}

void PromptSymbol::setSymbol(const QString &symbol, PromptTone tone)
{
    m_symbol = symbol;
    m_tone = tone;
    update();
}

void PromptSymbol::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = promptToneColor(m_tone, DesignColors::of(this));
    // The circle family is drawn here: the theme's icons for it are filled shapes, which lose the
    // ring, the inset dot and the question mark once tinted.
    const qreal side = pointSize() * 0.85;
    // At scale 1 a 28-point symbol gives a side of 23.8 and a stroke of about 1.98; a 13-point one
    // gives 11.05 and 0.92, raised to 1 so that the ring stays visible.
    const qreal stroke = std::max<qreal>(1.0, side / 12);
    const QRectF ring(QRectF(rect()).center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    // The pen is centred on the path, so half a stroke is taken off each edge to keep the ring's
    // outer rim within the side.
    const QRectF inner = ring.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPen pen(color, stroke);
    if (m_symbol == QLatin1String("circle") || m_symbol == QLatin1String("circle.inset.filled")
        || m_symbol == QLatin1String("circle.dotted") || m_symbol == QLatin1String("questionmark.circle")) {
        // Dash lengths count in pen widths, so the dots grow with the stroke.
        if (m_symbol == QLatin1String("circle.dotted"))
            pen.setDashPattern({ 1.2, 1.6 });
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(inner);
        if (m_symbol == QLatin1String("circle.inset.filled")) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            // A quarter off each edge leaves a dot half as wide as the ring: 11.05 gives about
            // 5.5.
            const qreal inset = side * 0.25;
            painter.drawEllipse(ring.adjusted(inset, inset, -inset, -inset));
        } else if (m_symbol == QLatin1String("questionmark.circle")) {
            // The side already includes the text scale through pointSize().
            QFont font = design::designFont(side * 0.62, QFont::DemiBold, false);
            painter.setFont(font);
            painter.drawText(ring, Qt::AlignCenter, QStringLiteral("?"));
        }
        return;
    }
    design::SymbolIcon::paint(painter, rect(), m_symbol, pointSize(), color);
}

// ---- divider

PromptDivider::PromptDivider(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PromptDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), design::separatorLineColor(palette()));
}

// ---- helpers

void paintRoundedSheet(QWidget *sheet)
{
    paintPanelSheet(sheet);
}

QShortcut *addSheetShortcut(QWidget *sheet, const QKeySequence &keys, std::function<void()> action)
{
    auto *shortcut = new QShortcut(keys, sheet);
    // The shortcut works wherever the focus is inside the sheet's window, the text field included.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, sheet, std::move(action));
    return shortcut;
}

void followTextSizeScale(QWidget *owner, std::function<void()> apply)
{
    // Must come before the connect, which moves the function away. It also runs inside the
    // caller's constructor, so whatever it touches has to be set by then.
    apply();
    // With the owner as context, the connection ends when the owner is destroyed, so the stored
    // function cannot run on a dead widget.
    QObject::connect(&design::DesignScale::shared(), &design::DesignScale::textSizeScaleChanged, owner,
                     [apply = std::move(apply)](double) { apply(); });
}

} // namespace corvane
