/*
 * Shows a round generate button and a stop button on the same spot and blends one into the other.
 * A single progress value drives both, 0 for generate and 1 for stop: setGenerating() animates it
 * or jumps to the end, and apply() turns it into size, opacity and visibility. Clicks are only
 * passed on as signals; the picture changes when the owner calls setGenerating().
 */
#include "ui/sourcecontrol/GenerateControl.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/ProfileColorBadge.h"
#include "ui/design/SymbolIcon.h"
#include "ui/sourcecontrol/SourceControlRules.h"

#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QPainter>

namespace corvane {

namespace {
// The lowest scale used, and also the presence at or below which a button is hidden.
constexpr qreal smallest = 0.01;
constexpr int stopIconSize = 10;
} // namespace

GenerateBadgeButton::GenerateBadgeButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("generateCommitMessage"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void GenerateBadgeButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const design::DesignColors colors = design::DesignColors::of(this);
    const QRectF box(rect());
    // Runs from the bottom left to the top right corner, with the four colours a third apart.
    QLinearGradient gradient(box.bottomLeft(), box.topRight());
    gradient.setColorAt(0.0, colors.orange);
    gradient.setColorAt(1.0 / 3, colors.pink);
    gradient.setColorAt(2.0 / 3, colors.purple);
    gradient.setColorAt(1.0, colors.blue);
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawEllipse(box);
    design::SymbolIcon::paint(p, box, QStringLiteral("sparkles"), design::DesignScale::scaled(symbolFont),
                              colors.white);
}

GenerateControl::GenerateControl(QWidget *parent)
    : QWidget(parent)
    , m_generate(new GenerateBadgeButton(this))
    , m_stop(new design::PulsingStopButton(GenerateBadgeButton::side, stopIconSize, this))
{
    setObjectName(QStringLiteral("generateControl"));
    setFixedSize(GenerateBadgeButton::side, GenerateBadgeButton::side);
    m_stop->setObjectName(QStringLiteral("stopGenerating"));
    // Both buttons need an opacity effect before the first apply(), which casts and uses it
    // without a null test.
    m_generate->setGraphicsEffect(new QGraphicsOpacityEffect(m_generate));
    m_stop->setGraphicsEffect(new QGraphicsOpacityEffect(m_stop));
    m_spring.setEasingCurve(QEasingCurve::OutBack);
    connect(&m_spring, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { apply(v.toReal()); });
    connect(m_generate, &QAbstractButton::clicked, this, &GenerateControl::generateClicked);
    connect(m_stop, &QAbstractButton::clicked, this, &GenerateControl::stopClicked);
    setToolTip(sourcecontrol::generateHelp(false));
    apply(0);
}

void GenerateControl::setGenerating(bool generating)
{
    // Repeated calls with the same state must not restart a running animation.
    if (generating == m_generating)
        return;
    m_generating = generating;
    setToolTip(sourcecontrol::generateHelp(generating));
    m_spring.stop();
    const qreal target = generating ? 1 : 0;
    if (m_duration <= 0 || !design::Timing::animationsEnabled()) {
        apply(target);
        return;
    }
    m_spring.setDuration(m_duration);
    // Starts from the current progress, not from the opposite end: a switch back at 0.4 continues
    // from 0.4 without a jump.
    m_spring.setStartValue(m_progress);
    m_spring.setEndValue(target);
    m_spring.start();
}

void GenerateControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    apply(m_progress);
}

void GenerateControl::apply(qreal progress)
{
    m_progress = progress;
    // Presence is the share of a button that shows. At progress 0.25, stop has a quarter of the
    // full size and opacity 0.25, generate has 0.75 of both. At 1.05, stop is 5 % larger than the
    // control, while generate gets -0.05 and is hidden.
    const auto place = [this](QWidget *child, qreal presence) {
        // The spring overshoots a little; the size follows, the opacity stays within 0…1.
        const qreal scale = qMax(smallest, presence);
        const QSizeF size(width() * scale, height() * scale);
        // Measured from the centre, so the buttons grow and shrink in place.
        const QPointF centre = QRectF(rect()).center();
        child->setGeometry(
            QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height())
                .toRect());
        static_cast<QGraphicsOpacityEffect *>(child->graphicsEffect())
            ->setOpacity(qBound(0.0, presence, 1.0));
        // A hidden button takes no clicks, so at either end only the visible one can be pressed.
        child->setVisible(presence > smallest);
    };
    place(m_stop, progress);
    place(m_generate, 1 - progress);
}

} // namespace corvane
