/*
 * Draws two small round widgets: a still disc in a profile's colour and a red stop button whose
 * disc pulses. The still disc parses its colour when it is set and paints from the result. The
 * button loops two opacity animations between show and hide; each step stores its value and asks
 * for a repaint, which blends a cached disc at that opacity under a symbol at full strength. The
 * cache is checked against size, pixel ratio and colours while painting, so no setter has to
 * invalidate it.
 */
#include "ui/design/ProfileColorBadge.h"

#include "model/HexColor.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

#include <cmath>

namespace corvane::design {

namespace {
const QString kDefaultProfileColor = QStringLiteral("#0A84FF");
}

ProfileColorBadge::ProfileColorBadge(const std::optional<QString> &colorHex, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_color(resolveColor(colorHex))
    , m_size(size)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor ProfileColorBadge::resolveColor(const std::optional<QString> &colorHex)
{
    // A missing or unparsable colour falls through to the default constant, and if that does not
    // parse either, to the blue of a default palette.
    if (colorHex) {
        if (const auto color = colorFromHex(*colorHex))
            return *color;
    }
    if (const auto fallback = colorFromHex(kDefaultProfileColor))
        return *fallback;
    return DesignColors::resolve(QPalette()).blue;
}

void ProfileColorBadge::setColorHex(const std::optional<QString> &colorHex)
{
    m_color = resolveColor(colorHex);
    update();
}

void ProfileColorBadge::setDiameter(qreal size)
{
    m_size = size;
    // The size policy is fixed, so a layout changes the widget's size only once it learns of the
    // new hint.
    updateGeometry();
    update();
}

QSize ProfileColorBadge::sizeHint() const
{
    // Rounds up so a fractional diameter fits: 12.5 gives a side of 13, and paintEvent centres the
    // circle with 0.25 to spare on each side.
    const int side = int(std::ceil(m_size));
    return QSize(side, side);
}

void ProfileColorBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(QPointF(width() / 2.0 - m_size / 2, height() / 2.0 - m_size / 2),
                        QSizeF(m_size, m_size));
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawEllipse(circle);
    // The border lies inside the edge, so the outer size stays `size`.
    const qreal w = Size::profileBadgeBorder;
    QPen pen(withAlpha(Qt::black, Alpha::profileBadgeBorder), w, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path moves in by half the width: with a diameter of 20 and
    // a border of 1, the path is 19 wide and the stroke ends at exactly 20.
    p.drawEllipse(circle.adjusted(w / 2, w / 2, -w / 2, -w / 2));
}

PulsingStopButton::PulsingStopButton(qreal size, qreal iconSize, QWidget *parent)
    : QAbstractButton(parent)
    , m_size(size)
    , m_iconSize(iconSize)
    , m_pulseOpacity(Alpha::stopPulseHigh)
    , m_pulse(new QSequentialAnimationGroup(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    setCursor(Qt::ArrowCursor);
    auto *down = new QVariantAnimation(m_pulse);
    down->setStartValue(Alpha::stopPulseHigh);
    down->setEndValue(Alpha::stopPulseLow);
    down->setDuration(Timing::pulseMs);
    down->setEasingCurve(QEasingCurve::InOutQuad);
    // Starts at the value where `down` ends and ends where `down` starts, so the endless loop has
    // no jump.
    auto *up = new QVariantAnimation(m_pulse);
    up->setStartValue(Alpha::stopPulseLow);
    up->setEndValue(Alpha::stopPulseHigh);
    up->setDuration(Timing::pulseMs);
    up->setEasingCurve(QEasingCurve::InOutQuad);
    for (auto *a : { down, up }) {
        connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_pulseOpacity = v.toReal();
            update();
        });
        m_pulse->addAnimation(a);
    }
    m_pulse->setLoopCount(-1);
}

PulsingStopButton::~PulsingStopButton() = default;

QSize PulsingStopButton::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return QSize(side, side);
}

void PulsingStopButton::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    if (m_pulse->state() != QAbstractAnimation::Running)
        m_pulse->start();
}

void PulsingStopButton::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    m_pulse->stop();
    // Stopping leaves the opacity of the last step behind; the reset makes the next show begin at
    // the high value, where the animation starts too.
    m_pulseOpacity = Alpha::stopPulseHigh;
}

void PulsingStopButton::setOnContentBackground(bool on)
{
    m_onContentBackground = on;
    updateOpacity();
    update();
}

void PulsingStopButton::updateOpacity()
{
    // The attribute promises Qt that painting covers every pixel, as nothing is drawn beneath
    // first. A translucent background could not keep that promise, hence the test for alpha 255.
    setAttribute(Qt::WA_OpaquePaintEvent,
                 m_onContentBackground && DesignColors::of(this).contentBackground.alpha() == 255);
}

bool PulsingStopButton::event(QEvent *event)
{
    // The base class goes first, so the attribute is set after polishing has cleared it. A palette
    // change can alter the background's alpha, so it is worked out again then as well.
    const bool handled = QAbstractButton::event(event);
    // Polishing clears the attribute.
    if (event->type() == QEvent::Polish || event->type() == QEvent::PaletteChange)
        updateOpacity();
    return handled;
}

void PulsingStopButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const DesignColors colors = DesignColors::of(this);
    // Tests the attribute rather than the flag, so the fill happens exactly when opaque painting
    // was promised.
    if (testAttribute(Qt::WA_OpaquePaintEvent))
        p.fillRect(rect(), colors.contentBackground);
    const qreal dpr = devicePixelRatioF();
    // Fully opaque, so the pulse opacity alone decides how far the disc shows through.
    const QColor disc = withAlpha(colors.red, 1.0);
    // An empty Face has a pixel ratio of 0, which no real one equals, so the first paint builds
    // it.
    if (m_face.devicePixelRatio != dpr || m_face.size != size() || m_face.discColor != disc
        || m_face.symbolColor != colors.white) {
        // Device pixels, rounded up: a width of 21 at a ratio of 1.5 needs 32. With the ratio set
        // on the pixmap, the painter below works in widget coordinates.
        QPixmap face(QSize(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr))));
        face.setDevicePixelRatio(dpr);
        face.fill(Qt::transparent);
        QPainter painter(&face);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(disc);
        painter.drawEllipse(QRectF(rect()));
        // Ended before the pixmap is copied into the cache, since it should not be shared while it
        // is still being painted on.
        painter.end();
        m_face = Face { face, SymbolIcon::pixmap(QStringLiteral("stop.fill"), m_iconSize, colors.white, dpr),
                        disc, colors.white, dpr, size() };
    }
    // The disc at the pulse's opacity, as a brush of that alpha would fill it.
    p.setOpacity(m_pulseOpacity);
    p.drawPixmap(0, 0, m_face.disc);
    p.setOpacity(1.0);
    if (!m_face.symbol.isNull()) {
        const QSizeF side(m_iconSize, m_iconSize);
        // The target is the icon size in widget coordinates, so the symbol keeps its size whatever
        // its pixel count.
        const QRectF target(QRectF(rect()).center() - QPointF(side.width() / 2, side.height() / 2), side);
        p.drawPixmap(target, m_face.symbol, QRectF(m_face.symbol.rect()));
    }
}

} // namespace corvane::design
