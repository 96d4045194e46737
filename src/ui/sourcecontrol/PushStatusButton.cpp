/*
 * Paints the push button by hand and animates it between its states. setState turns the push flags
 * into one label state through the shared rules, stores it, and starts or stops the animations.
 * The spinner and entrance animations only ask for a repaint as they step; paintEvent then reads
 * their current values, so no drawing state is kept between frames. Height follows the text size,
 * while the width is left to the layout.
 */
#include "ui/sourcecontrol/PushStatusButton.h"

#include "ui/design/AnimatedValue.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace corvane {

using sourcecontrol::PushLabelState;

PushStatusButton::PushStatusButton(QWidget *parent)
    : HoverButtonBase(parent)
    , m_green(new design::AnimatedValue(this))
{
    setObjectName(QStringLiteral("pushButton"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Measured in the text size's fonts: a new size is a new height.
    connect(&design::DesignScale::shared(), &design::DesignScale::textSizeScaleChanged, this, [this] {
        // The layout keeps the old size hint until told otherwise; the repaint is asked for
        // separately because the fonts change too.
        updateGeometry();
        update();
    });
    // A click leaves the keyboard focus where it was, and Tab passes the button by.
    setFocusPolicy(Qt::NoFocus);
    // One turn from 0 to 360 with the default linear curve: the end angle looks like the start
    // angle, so the endless loop shows no jump.
    m_spinner.setStartValue(0.0);
    m_spinner.setEndValue(360.0);
    m_spinner.setDuration(design::Timing::spinnerRevolutionMs);
    m_spinner.setLoopCount(-1);
    connect(&m_spinner, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_entrance.setStartValue(0.0);
    m_entrance.setEndValue(1.0);
    m_entrance.setDuration(colourMs);
    connect(&m_entrance, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

qreal PushStatusButton::symbolScale() const
{
    // At rest the symbol has its full size, which also covers disabled animations, where the
    // entrance is never started.
    if (!isSymbolEntering())
        return 1;
    return m_entrance.currentValue().toReal();
}

void PushStatusButton::setState(bool pushSucceeded, bool isPushing, bool hasUpstream, int aheadCount)
{
    const PushLabelState state = sourcecontrol::pushLabelState(pushSucceeded, isPushing);
    if (state != m_state && design::Timing::animationsEnabled()) {
        // start() does nothing on a running animation, so stopping first makes a quick second
        // change grow in from zero again.
        m_entrance.stop();
        m_entrance.setEasingCurve(state == PushLabelState::pushed ? QEasingCurve::OutBack
                                                                  : QEasingCurve::InOutQuad);
        m_entrance.start();
    }
    // Compared before the members are overwritten below; after that, no change could be seen.
    const bool changed = state != m_state || hasUpstream != m_hasUpstream || aheadCount != m_ahead;
    m_state = state;
    m_hasUpstream = hasUpstream;
    m_ahead = aheadCount;
    const qreal green = state == PushLabelState::pushed ? 1 : 0;
    // Compares the target, not the current value, so a repeated call in the same state does not
    // restart a fade that is half done.
    if (m_green->target() != green)
        m_green->animateTo(green, colourMs, QEasingCurve::InOutQuad);
    const bool spin = state == PushLabelState::pushing && design::Timing::animationsEnabled();
    if (spin && !isSpinning())
        m_spinner.start();
    else if (!spin)
        m_spinner.stop();
    setEnabled(sourcecontrol::pushButtonEnabled(isPushing, pushSucceeded));
    setToolTip(sourcecontrol::pushHelp(hasUpstream));
    if (changed) {
        updateGeometry();
        update();
    }
}

QString PushStatusButton::symbol() const
{
    switch (m_state) {
    case PushLabelState::pushed:
        return QStringLiteral("checkmark.circle.fill");
    case PushLabelState::pushing:
        return QString();
    case PushLabelState::idle:
        return sourcecontrol::pushIdleSymbol(m_hasUpstream);
    }
    return QString();
}

QColor PushStatusButton::fillColor() const
{
    const design::DesignColors colors = design::DesignColors::of(this);
    const qreal t = m_green->value();
    const auto mix = [t](qreal a, qreal b) { return a + (b - a) * t; };
    QColor fill = QColor::fromRgbF(mix(colors.blue.redF(), colors.green.redF()),
                                   mix(colors.blue.greenF(), colors.green.greenF()),
                                   mix(colors.blue.blueF(), colors.green.blueF()));
    // Hover brightens and press takes it back: with both at 1 they cancel and the plain fill
    // shows.
    return design::adjustBrightness(fill, design::Alpha::brightness * (hoverProgress() - pressProgress()));
}

QSize PushStatusButton::sizeHint() const
{
    const QFontMetricsF title(design::designFont(titleFont, QFont::Medium));
    // The taller of symbol and title sets the height, rounded up so that nothing is cut: 14.4
    // gives 15 + 2 * 6 = 27.
    const qreal content = qMax<qreal>(design::DesignScale::scaled(symbolFont), title.height());
    return { 120, int(std::ceil(content)) + 2 * paddingV };
}

void PushStatusButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    p.fillPath(shape, fillColor());

    const QColor white = Qt::white;
    const QFont titleFontValue = design::designFont(titleFont, QFont::Medium);
    const QFont countFontValue = design::designFont(countFont, QFont::Medium);
    const QString title = labelTitle();
    const auto count = countText();
    const qreal symbolSide
        = m_state == PushLabelState::pushing ? spinnerSide : design::DesignScale::scaled(symbolFont);
    const qreal titleWidth = QFontMetricsF(titleFontValue).horizontalAdvance(title);
    const qreal countWidth = count ? QFontMetricsF(countFontValue).horizontalAdvance(*count) : 0;
    // Symbol, title and count are centred as one group. With widths 14, 30 and 7 the total is 14 +
    // 6 + 30 + 6 + 7 = 63, so in a bar 200 wide it starts at 100 - 31.5 = 68.5.
    const qreal total = symbolSide + spacing + titleWidth + (count ? spacing + countWidth : 0);
    qreal x = box.center().x() - total / 2;
    const qreal mid = box.center().y();

    const QRectF symbolBox(x, mid - symbolSide / 2, symbolSide, symbolSide);
    p.save();
    const qreal grown = symbolScale();
    p.translate(symbolBox.center());
    // The floor keeps the transform invertible when the entrance starts at 0. The bounce may scale
    // past 1, but the opacity below has to be held within 0 to 1.
    p.scale(qMax(0.00001, grown), qMax(0.00001, grown));
    p.translate(-symbolBox.center());
    p.setOpacity(qBound(0.0, grown, 1.0));
    if (m_state == PushLabelState::pushing) {
        const qreal inset = design::Size::spinnerStroke;
        p.setPen(QPen(white, design::Size::spinnerStroke * 0.7, Qt::SolidLine, Qt::RoundCap));
        // drawArc counts in sixteenths of a degree, counter-clockwise, so the minus sign turns the
        // arc clockwise; 270 * 16 draws three quarters of a circle.
        p.drawArc(symbolBox.adjusted(inset, inset, -inset, -inset),
                  int(-m_spinner.currentValue().toReal() * 16), 270 * 16);
    } else {
        design::SymbolIcon::paint(p, symbolBox, symbol(), symbolSide, white);
    }
    // Ends the entrance's scale and opacity here, so that the title and count do not grow or fade
    // with the symbol.
    p.restore();
    x += symbolSide + spacing;
    p.setPen(white);
    p.setFont(titleFontValue);
    p.drawText(QRectF(x, box.top(), titleWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    x += titleWidth + spacing;
    if (count) {
        QColor faint = white;
        faint.setAlphaF(countOpacity);
        p.setPen(faint);
        p.setFont(countFontValue);
        p.drawText(QRectF(x, box.top(), countWidth + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   *count);
    }
}

} // namespace corvane
