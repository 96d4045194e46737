/*
 * Runs and paints two animated onboarding screens, a splash and a handwritten greeting, with the
 * small timing helpers they share. Each screen is a chain of steps: a helper moves a progress
 * value and asks for a repaint, its completion starts the next step, and painting only reads those
 * values. The splash chain starts at the first show and is not replayed. The greeting starts on
 * each show and loops until hidden, and its looping callbacks carry a generation number so that
 * those from an earlier showing do nothing. Strokes come from a JSON file and are scaled before
 * drawing; button presses go to a delegate.
 */
#include "ui/onboarding/OnboardingStages.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"

#include <QEvent>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

// Stands outside the namespace because Q_INIT_RESOURCE does not work inside one. The macro
// registers resources that a static library would otherwise leave unregistered.
static void initOnboardingResources()
{
    Q_INIT_RESOURCE(onboarding);
}

namespace corvane {

// Zeroes each duration by name. A field added to the struct with a non-zero default keeps that
// default here until it is listed too.
OnboardingTimings OnboardingTimings::immediate()
{
    OnboardingTimings t;
    t.collapseDelayMs = t.collapseMs = t.gridFadeMs = t.logoDelayMs = t.logoFadeMs = t.textFadeMs = 0;
    t.expandMs = t.crossFadeMs = t.checklistDelayMs = 0;
    t.glowDelayMs = t.glowScaleMs = t.glowFadeMs = t.strokesDelayMs = t.firstStrokeMs = t.strokeMs = 0;
    t.buttonDelayMs = t.buttonFadeMs = t.holdMs = t.strokesFadeMs = t.restartMs = 0;
    return t;
}

namespace onboarding {

// The step function may run before this call returns: with no duration it is called once,
// directly, with 1 and never with 0. Callers must therefore have their state ready beforehand.
void animate(QObject *owner, int ms, QEasingCurve::Type curve, std::function<void(qreal)> step,
             std::function<void()> done)
{
    if (ms <= 0) {
        step(1);
        // Goes through the event loop so that the next link of a chain does not run inside the
        // current one. Called directly, animateNextStroke would nest once for every stroke.
        if (done)
            QTimer::singleShot(0, owner, std::move(done));
        return;
    }
    // The animation is a child of the owner and also deletes itself when it stops, so no caller
    // has to keep or free it.
    auto *animation = new QVariantAnimation(owner);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(ms);
    animation->setEasingCurve(curve);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [step](const QVariant &value) { step(value.toReal()); });
    if (done)
        QObject::connect(animation, &QVariantAnimation::finished, owner, std::move(done));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Even a delay of 0 waits for the event loop, so the action does not run inside this call.
// Negative delays count as 0.
void after(QObject *owner, int ms, std::function<void()> action)
{
    QTimer::singleShot(std::max(0, ms), owner, std::move(action));
}

} // namespace onboarding

namespace {

// Starts the widget fully transparent, and the widget takes ownership of the effect. Only the
// drawing changes: the widget still counts as shown and keeps its geometry.
QGraphicsOpacityEffect *fadeable(QWidget *widget)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    return effect;
}

// Does nothing for a widget that has no opacity effect, so fadeable must have been called on it
// first.
void setOpacity(QWidget *widget, qreal opacity)
{
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect()))
        effect->setOpacity(opacity);
}

} // namespace

// --- Splash -------------------------------------------------------------------------------------

SplashStageView::SplashStageView(SplashStageViewDelegate *delegate, OnboardingTimings timings,
                                 QWidget *parent)
    : QWidget(parent)
    , m_delegate(delegate)
    , m_timings(timings)
{
    initOnboardingResources();
    setObjectName(QStringLiteral("splashStage"));
    m_name = new QLabel(QStringLiteral("Corvane"), this);
    design::followDesignFont(m_name, 28, QFont::Bold, false);
    m_name->setAlignment(Qt::AlignCenter);
    fadeable(m_name);
    m_button = new QPushButton(tr("Get Started"), this);
    m_button->setObjectName(QStringLiteral("getStartedButton"));
    design::followDesignFont(m_button, 16, QFont::Medium, false);
    m_button->setMinimumWidth(140);
    m_button->setDefault(true);
    fadeable(m_button);
    // The delegate is a plain pointer that this view does not own, so it has to outlive the view
    // or be null. With null, a press does nothing.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->splashStageViewDidFinish();
    });
    layoutContent();
}

// Moves each edge on its own in a straight line by m_collapse. In a 600 by 400 view the left edge
// goes from -50 to 225 and the top from -50 to 85, so halfway they are at 87.5 and 17.5. The
// overflow of 50 exceeds the corner radius of 32, which keeps the rounded corners out of sight at
// the start.
QRectF SplashStageView::gradientFrame() const
{
    const QRectF full = QRectF(rect()).adjusted(-overflow, -overflow, overflow, overflow);
    const QPointF centre = QRectF(rect()).center() - QPointF(0, iconLift);
    const QRectF square(centre - QPointF(iconSize / 2, iconSize / 2), QSizeF(iconSize, iconSize));
    const auto mix = [this](qreal a, qreal b) { return a + (b - a) * m_collapse; };
    return QRectF(QPointF(mix(full.left(), square.left()), mix(full.top(), square.top())),
                  QPointF(mix(full.right(), square.right()), mix(full.bottom(), square.bottom())));
}

void SplashStageView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_started)
        start();
}

void SplashStageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

// Positions follow from the raised centre that the painting uses as well, so label and button stay
// in line with the square. In a view 400 high the centre is at 160, the logo ends at 216 and the
// name starts at 291, which is 56 below the square. The button follows 20 under the name.
void SplashStageView::layoutContent()
{
    const QPointF centre = QRectF(rect()).center() - QPointF(0, iconLift);
    const qreal logoBottom = centre.y() + logoSize / 2;
    const QSize nameSize = m_name->sizeHint();
    const int nameTop = int(std::lround(logoBottom + 75));
    m_name->setGeometry(int(std::lround(centre.x() - nameSize.width() / 2.0)), nameTop, nameSize.width(),
                        nameSize.height());
    const QSize buttonSize(std::max(140, m_button->sizeHint().width()), m_button->sizeHint().height());
    m_button->setGeometry(int(std::lround(centre.x() - buttonSize.width() / 2.0)),
                          nameTop + nameSize.height() + 20, buttonSize.width(), buttonSize.height());
}

void SplashStageView::start()
{
    // Set before anything is scheduled, so that hiding and showing the view again cannot launch a
    // second sequence beside the first.
    m_started = true;
    const QPointer<SplashStageView> self(this);
    onboarding::after(this, m_timings.collapseDelayMs, [self] {
        if (!self)
            return;
        onboarding::animate(
            self, self->m_timings.collapseMs, QEasingCurve::InOutQuad,
            [self](qreal t) {
                self->m_collapse = t;
                self->update();
            },
            [self] {
                if (self)
                    self->fadeIn();
            });
    });
}

// The grid's fade and the logo's delay start together, so logoDelayMs counts from the start of the
// grid, not from its end. With the standard timings the whole sequence takes 2000 + 700 + 400 +
// 400 + 350 = 3850 ms.
void SplashStageView::fadeIn()
{
    const QPointer<SplashStageView> self(this);
    onboarding::animate(this, m_timings.gridFadeMs, QEasingCurve::OutQuad, [self](qreal t) {
        self->m_grid = t;
        self->update();
    });
    onboarding::after(this, m_timings.logoDelayMs, [self] {
        if (!self)
            return;
        onboarding::animate(
            self, self->m_timings.logoFadeMs, QEasingCurve::OutQuad,
            [self](qreal t) {
                self->m_logo = t;
                self->update();
            },
            [self] {
                if (self)
                    onboarding::animate(self, self->m_timings.textFadeMs, QEasingCurve::OutQuad,
                                        [self](qreal t) { self->setTextOpacity(t); });
            });
    });
}

void SplashStageView::showEndState()
{
    // A view put into this state before its first show stays in it, because showEvent then finds
    // the sequence already marked as started.
    m_started = true;
    m_collapse = m_grid = m_logo = 1;
    setTextOpacity(1);
    update();
}

// Name and button share one value, so they appear together; m_text keeps it for textOpacity.
void SplashStageView::setTextOpacity(qreal opacity)
{
    m_text = opacity;
    setOpacity(m_name, opacity);
    setOpacity(m_button, opacity);
}

void SplashStageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = gradientFrame();
    // The gradient spans the current frame, not the window, so both colours stay visible at its
    // ends while it shrinks.
    QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
    gradient.setColorAt(0, QColor(34, 211, 238));
    gradient.setColorAt(1, QColor(79, 57, 246));
    QPainterPath shape;
    shape.addRoundedRect(frame, iconCornerRadius, iconCornerRadius);
    painter.fillPath(shape, gradient);

    if (m_grid > 0) {
        // A 4 × 4 grid over the square, clipped to its rounded shape.
        painter.save();
        painter.setClipPath(shape);
        painter.setOpacity(m_grid);
        QPen pen(QColor(72, 72, 72, 51), 4);
        painter.setPen(pen);
        for (int i = 1; i <= 3; ++i) {
            // Lines fall at 37.5, 75 and 112.5. Measuring with iconSize from the frame's corner
            // fits because the grid becomes visible only once the collapse has reached 1 and the
            // frame is the square.
            const qreal p = i * iconSize * 0.25;
            painter.drawLine(QPointF(frame.left() + p, frame.top()),
                             QPointF(frame.left() + p, frame.top() + iconSize));
            painter.drawLine(QPointF(frame.left(), frame.top() + p),
                             QPointF(frame.left() + iconSize, frame.top() + p));
        }
        // Removes the clip too, so the logo is not cut by the grid's shape.
        painter.restore();
    }

    if (m_logo > 0) {
        painter.setOpacity(m_logo);
        const QPointF centre = QRectF(rect()).center() - QPointF(0, iconLift);
        QSvgRenderer logo(QStringLiteral(":/onboarding/logo.svg"));
        logo.render(&painter,
                    QRectF(centre - QPointF(logoSize / 2, logoSize / 2), QSizeF(logoSize, logoSize)));
    }
}

// --- Hello stroke data ----------------------------------------------------------------------------

std::optional<HelloStrokeData> HelloStrokeData::load(const QString &path)
{
    // The default path lies in the compiled-in resources, and HelloStageView does not register
    // them itself.
    initOnboardingResources();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(file.readAll());
}

// Expects an object whose "strokes" is an array of strokes, each an array of segments with points
// p0 to p3. A wrong structure, such as a stroke that is no array or a segment that is no object,
// rejects the whole file; a segment with an unusable point is merely left out.
std::optional<HelloStrokeData> HelloStrokeData::parse(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject() || document.object().isEmpty())
        return std::nullopt;
    const QJsonValue strokes = document.object().value(QStringLiteral("strokes"));
    if (!strokes.isArray())
        return std::nullopt;
    // Accepts an array whose first two entries are numbers and ignores further ones. A missing key
    // or another type turns into an empty array and fails the size check.
    const auto point = [](const QJsonValue &value, QPointF *out) {
        const QJsonArray numbers = value.toArray();
        if (numbers.size() < 2 || !numbers.at(0).isDouble() || !numbers.at(1).isDouble())
            return false;
        // The file's y axis points up; ours points down.
        *out = QPointF(numbers.at(0).toDouble(), -numbers.at(1).toDouble());
        return true;
    };
    HelloStrokeData data;
    QPainterPath whole;
    for (const QJsonValue &stroke : strokes.toArray()) {
        if (!stroke.isArray())
            return std::nullopt;
        QPainterPath path;
        const QJsonArray segments = stroke.toArray();
        for (int k = 0; k < segments.size(); ++k) {
            if (!segments.at(k).isObject())
                return std::nullopt;
            const QJsonObject segment = segments.at(k).toObject();
            QPointF p0, p1, p2, p3;
            if (!point(segment.value(QStringLiteral("p0")), &p0)
                || !point(segment.value(QStringLiteral("p1")), &p1)
                || !point(segment.value(QStringLiteral("p2")), &p2)
                || !point(segment.value(QStringLiteral("p3")), &p3))
                continue;
            // Later segments continue from the previous end point. Their p0 is not used for
            // drawing, but it must still be readable or the segment is dropped.
            if (k == 0)
                path.moveTo(p0);
            path.cubicTo(p1, p2, p3);
        }
        data.strokes.push_back(path);
        whole.addPath(path);
    }
    // Bounds through the curves themselves, not their control points.
    QRectF bounds;
    for (const QPainterPath &path : data.strokes) {
        // Flattens the curves into points that lie on them. A curve from (0,0) to (100,0) with
        // control points (0,100) and (100,100) rises to only about 75, whereas the control points
        // would give 100 and shift the drawing off centre.
        const QPolygonF outline = path.toFillPolygon();
        if (!outline.isEmpty())
            bounds = bounds.isNull() ? outline.boundingRect() : bounds.united(outline.boundingRect());
    }
    data.bounds = bounds;
    // Without strokes, or without width, nothing can be scaled to the drawing's width.
    if (data.strokes.empty() || !(data.bounds.width() > 0))
        return std::nullopt;
    return data;
}

// --- Hello ----------------------------------------------------------------------------------------

HelloStageView::HelloStageView(HelloStageViewDelegate *delegate, OnboardingTimings timings, QWidget *parent)
    : QWidget(parent)
    , m_delegate(delegate)
    , m_timings(timings)
{
    setObjectName(QStringLiteral("helloStage"));
    // Tells Qt not to clear the background first, which obliges paintEvent to cover the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_button = new QPushButton(tr("Get Started"), this);
    m_button->setObjectName(QStringLiteral("helloContinueButton"));
    m_button->setFlat(true);
    design::followDesignFont(m_button, 16, QFont::Medium, false);
    m_button->setMinimumWidth(140);
    m_button->setFixedHeight(28);
    m_button->setCursor(Qt::PointingHandCursor);
    // Hover and size changes are events of the button, not of this view, so they are picked up
    // through a filter.
    m_button->installEventFilter(this);
    fadeable(m_button);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->helloStageViewDidFinish();
    });
    updateButtonAppearance();
}

HelloStageView::~HelloStageView() = default;

bool HelloStageView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_button && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        m_hovered = event->type() == QEvent::Enter;
        updateButtonAppearance();
    }
    if (watched == m_button && event->type() == QEvent::Resize)
        updateButtonAppearance();
    // The events are only observed; passing on the base result lets the button handle them as
    // usual.
    return QWidget::eventFilter(watched, event);
}

void HelloStageView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateButtonAppearance();
}

void HelloStageView::updateButtonAppearance()
{
    // Black at 15 % with a black title over a dark desktop (20 % on hover). Over a light one the
    // title is white, on black at 45 % (50 % on hover): a white wash would leave white on the pale
    // glow, which does not read.
    const bool dark = design::isDarkPalette(palette());
    // This is the title's colour, used for %5 below; the background comes from fill.
    const QColor base = dark ? Qt::black : Qt::white;
    QColor fill = Qt::black;
    // The style sheet receives the alpha on a scale of 0 to 255, so 0.15 becomes 38.
    fill.setAlphaF(dark ? (m_hovered ? 0.2 : 0.15) : (m_hovered ? 0.5 : 0.45));
    // Half the height gives fully rounded ends: 14 for the fixed height of 28. It depends on the
    // height, hence the update on resize.
    const int radius = m_button->height() / 2;
    m_button->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(%1,%2,%3,%4); color: %5; border: none; "
                       "border-radius: %6px; padding: 0 16px; }")
            .arg(fill.red())
            .arg(fill.green())
            .arg(fill.blue())
            .arg(fill.alpha())
            .arg(base.name())
            .arg(radius));
}

void HelloStageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The button sits 40 above the lower edge, centred.
    m_button->resize(std::max(m_button->minimumWidth(), m_button->sizeHint().width()), m_button->height());
    m_button->move((width() - m_button->width()) / 2, height() - 40 - m_button->height());
}

void HelloStageView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Every show takes a new number, and hiding takes another. If the first show gets 1, hiding
    // moves on to 2 and the next show to 3, so a glow still pending from the first finds a
    // mismatch and is dropped.
    const int generation = ++m_generation;
    const QPointer<HelloStageView> self(this);
    onboarding::after(this, m_timings.glowDelayMs, [self, generation] {
        if (self && self->m_generation == generation)
            self->setupGlow();
    });
}

void HelloStageView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Without this the frame timer would go on requesting repaints for a stage nobody sees.
    stopAnimation();
}

// The strokes' delay counts from here, when the glow begins, not from the show event. The frame
// timer is created once and restarted for later showings.
void HelloStageView::setupGlow()
{
    m_glow.build(size());
    // A negative value hands the glow back to the running clock after an earlier freezeAt.
    m_frozenGlow = -1;
    m_glowClock.start();
    if (!m_frameTimer) {
        m_frameTimer = new QTimer(this);
        m_frameTimer->setTimerType(Qt::PreciseTimer);
        // A 60 Hz screen gives 16 ms and a 144 Hz one 6 ms. Without a screen, or with a reported
        // rate of 1 or less, 60 is assumed. The rate is read only when the timer is created.
        const qreal rate = screen() && screen()->refreshRate() > 1 ? screen()->refreshRate() : 60;
        m_frameTimer->setInterval(std::max(1, int(1000 / rate)));
        connect(m_frameTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    }
    m_frameTimer->start();
    const int generation = m_generation;
    const QPointer<HelloStageView> self(this);
    onboarding::after(this, m_timings.strokesDelayMs, [self, generation] {
        if (self && self->m_generation == generation)
            self->startStrokeAnimation();
    });
}

// Begins one cycle by resetting the drawing and reading the stroke file again, so a path set
// meanwhile applies from the next cycle. The generation number stays the same from cycle to cycle;
// it changes on show, stop and freezeAt. A cycle is counted even if the file cannot be used.
void HelloStageView::startStrokeAnimation()
{
    m_animating = true;
    m_currentStroke = 0;
    m_strokes.clear();
    m_drawn.clear();
    m_drawingOpacity = 1;
    ++m_cycles;
    const std::optional<HelloStrokeData> data = HelloStrokeData::load(m_strokeFile);
    if (!data) {
        // No greeting to draw: the button comes at once and nothing more is scheduled.
        showContinueButton();
        return;
    }
    const qreal scale = drawingWidth / data->bounds.width();
    // Points are translated first and scaled second, although the calls stand the other way round.
    // The bounds' top left corner lands on (0,0), and for bounds 600 wide the scale is 0.5, so a
    // point 100 from the left edge ends up at 50.
    QTransform transform;
    transform.scale(scale, scale);
    transform.translate(-data->bounds.left(), -data->bounds.top());
    for (const QPainterPath &stroke : data->strokes)
        m_strokes.push_back(transform.map(stroke));
    // Holds one progress value per stroke, in the same order; the two vectors must be filled and
    // cleared together.
    m_drawn.assign(m_strokes.size(), 0);
    m_drawingSize = data->bounds.size() * scale;
    animateNextStroke();
}

// Draws one stroke and is called again by its completion, so strokes follow one another strictly
// in order. Once the index has passed the last stroke it schedules the button and the fade
// instead.
void HelloStageView::animateNextStroke()
{
    if (!m_animating)
        return;
    const int generation = m_generation;
    const QPointer<HelloStageView> self(this);
    if (m_currentStroke < int(m_strokes.size())) {
        const int index = m_currentStroke++;
        const int ms = index == 0 ? m_timings.firstStrokeMs : m_timings.strokeMs;
        onboarding::animate(
            this, ms, QEasingCurve::InOutQuad,
            [self, index, generation](qreal t) {
                if (self && self->m_generation == generation && index < int(self->m_drawn.size())) {
                    self->m_drawn[index] = t;
                    self->update();
                }
            },
            [self, generation] {
                if (self && self->m_generation == generation)
                    self->animateNextStroke();
            });
        return;
    }
    // Both delays count from the end of the last stroke. With the standard timings the button
    // begins to appear after 800 ms and the strokes begin to fade after 2000 ms.
    onboarding::after(this, m_timings.buttonDelayMs, [self, generation] {
        if (self && self->m_generation == generation)
            self->showContinueButton();
    });
    onboarding::after(this, m_timings.holdMs, [self, generation] {
        if (self && self->m_generation == generation)
            self->fadeOutStrokes();
    });
}

// Runs its fade once in the view's life. Later cycles and showings reach it again but return at
// the flag, so the button stays visible.
void HelloStageView::showContinueButton()
{
    if (m_hasShownButton)
        return;
    m_hasShownButton = true;
    const QPointer<HelloStageView> self(this);
    onboarding::animate(this, m_timings.buttonFadeMs, QEasingCurve::OutQuad, [self](qreal t) {
        self->m_buttonOpacity = t;
        setOpacity(self->m_button, t);
    });
}

// Closes the cycle: fade, clear, pause, start again. With two strokes and the standard timings a
// cycle lasts 800 + 2000 + 2000 + 800 + 500 = 6100 ms.
void HelloStageView::fadeOutStrokes()
{
    if (!m_animating || m_strokes.empty())
        return;
    const int generation = m_generation;
    const QPointer<HelloStageView> self(this);
    onboarding::animate(
        this, m_timings.strokesFadeMs, QEasingCurve::InOutQuad,
        [self, generation](qreal t) {
            if (self && self->m_generation == generation) {
                self->m_drawingOpacity = 1 - t;
                self->update();
            }
        },
        [self, generation] {
            // Checked again at the end because the stage may have been hidden during the fade, and
            // a restart would then draw for a hidden view.
            if (!self || self->m_generation != generation || !self->m_animating)
                return;
            self->m_strokes.clear();
            self->m_drawn.clear();
            self->update();
            onboarding::after(self, self->m_timings.restartMs, [self, generation] {
                if (self && self->m_generation == generation && self->m_animating)
                    self->startStrokeAnimation();
            });
        });
}

// Raising the generation disarms the pending timers and running stroke animations without having
// to find and cancel them. The button's state and the cycle count are kept for the next showing.
void HelloStageView::stopAnimation()
{
    m_animating = false;
    ++m_generation;
    m_glow.clear();
    if (m_frameTimer)
        m_frameTimer->stop();
    m_strokes.clear();
    m_drawn.clear();
    update();
}

// glowSeconds must not be negative, since paintEvent takes a negative value to mean that the clock
// is running. Strokes already loaded are reused; otherwise they are loaded and scaled as in
// startStrokeAnimation, and the two must stay in step.
void HelloStageView::freezeAt(qreal glowSeconds, qreal drawnFraction)
{
    ++m_generation;
    if (!m_glow.isBuilt())
        m_glow.build(size());
    if (m_frameTimer)
        m_frameTimer->stop();
    m_frozenGlow = glowSeconds;
    if (m_strokes.empty()) {
        const std::optional<HelloStrokeData> data = HelloStrokeData::load(m_strokeFile);
        if (data) {
            const qreal scale = drawingWidth / data->bounds.width();
            QTransform transform;
            transform.scale(scale, scale);
            transform.translate(-data->bounds.left(), -data->bounds.top());
            for (const QPainterPath &stroke : data->strokes)
                m_strokes.push_back(transform.map(stroke));
            m_drawingSize = data->bounds.size() * scale;
        }
    }
    // The strokes drawn in order up to the fraction of them all.
    m_drawn.assign(m_strokes.size(), 0);
    // With four strokes and a fraction of 0.625 the total is 2.5, so the strokes get 1, 1, 0.5 and
    // 0.
    const qreal total = drawnFraction * qreal(m_strokes.size());
    for (size_t i = 0; i < m_strokes.size(); ++i)
        m_drawn[i] = std::clamp<qreal>(total - qreal(i), 0, 1);
    m_buttonOpacity = drawnFraction >= 1 ? 1 : 0;
    setOpacity(m_button, m_buttonOpacity);
    update();
}

// In a 600 by 400 view a drawing of 300 by 100 is centred on (300,185), which puts its top left
// corner at (150,135).
QRectF HelloStageView::drawingFrame() const
{
    if (m_strokes.empty())
        return {};
    const QPointF centre = QRectF(rect()).center() - QPointF(0, drawingLift);
    return QRectF(centre - QPointF(m_drawingSize.width() / 2, m_drawingSize.height() / 2), m_drawingSize);
}

void HelloStageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Covers the whole view on every paint, as the opaque attribute set in the constructor
    // requires.
    painter.fillRect(rect(), Qt::black);

    if (m_glow.isBuilt()) {
        const qreal t = m_frozenGlow >= 0 ? m_frozenGlow : m_glowClock.elapsed() / 1000.0;
        const auto eased = [](qreal x) {
            return QEasingCurve(QEasingCurve::OutQuad).valueForProgress(std::clamp<qreal>(x, 0, 1));
        };
        // A duration of 0 goes straight to the end value and avoids dividing by it.
        const qreal scaleIn = m_timings.glowScaleMs > 0 ? eased(t * 1000 / m_timings.glowScaleMs) : 1;
        const qreal fadeIn = m_timings.glowFadeMs > 0 ? eased(t * 1000 / m_timings.glowFadeMs) : 1;
        // With the standard timings, 0.6 s is half of the scaling time; the curve gives 0.75 and
        // the scale is 0.7525, while the opacity has reached about 0.94. The 0.01 keeps the scale
        // from ever being zero.
        m_glow.paint(painter, QRectF(rect()), t, 0.01 + 0.99 * scaleIn, fadeIn);
    }

    if (!m_strokes.empty()) {
        const QRectF frame = drawingFrame();
        painter.save();
        // The stroke paths are relative to the drawing's own corner, so a resize moves the drawing
        // without touching them.
        painter.translate(frame.topLeft());
        painter.setOpacity(m_drawingOpacity);
        for (size_t i = 0; i < m_strokes.size(); ++i) {
            const qreal drawn = i < m_drawn.size() ? m_drawn[i] : 0;
            // Strokes not yet begun are skipped, because with round caps even the shortest dash
            // would show as a dot.
            if (drawn <= 0)
                continue;
            QPen pen(Qt::white, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            if (drawn < 1) {
                // The drawn part as one dash as long as that part of the stroke (in pen widths).
                const qreal length = m_strokes[i].length();
                // Dash lengths count in pen widths. A stroke 350 long is 50 widths of 7, so at 0.4
                // the dash is 20 and the gap 51. The gap is longer than the whole stroke, so no
                // second dash can appear at its far end.
                pen.setDashPattern(
                    { std::max<qreal>(drawn * length / lineWidth, 0.001), length / lineWidth + 1 });
            }
            painter.setPen(pen);
            // The strokes are open curves, and a brush still set on the painter would fill them.
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(m_strokes[i]);
        }
        painter.restore();
    }
}

} // namespace corvane
