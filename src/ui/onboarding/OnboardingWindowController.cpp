/*
 * Runs the onboarding window through its three stages. A stage reports that it is done, `advance`
 * picks the next one, and `showStage` builds it and fades it in over the old one. Leaving the
 * splash also asks the window controller to grow the window, and leaving the last stage tells it
 * that the flow is over. The controller does not close the window by itself then: it passes the
 * news to its delegate, and `close` has to be called. `m_finishing` separates that wanted close
 * from one by the user.
 */
#include "ui/onboarding/OnboardingWindowController.h"

#include "platform/DesktopCompositing.h"
#include "ui/design/DesignTokens.h"
#include "ui/foundation/SingleWindow.h"
#include "ui/foundation/WindowCentring.h"
#include "ui/onboarding/OnboardingChecklistView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace corvane {

// The splash is shown without a fade, as there is nothing to fade from. The delegate is kept as a
// plain pointer and must outlive this view.
OnboardingViewController::OnboardingViewController(OnboardingViewControllerDelegate *delegate,
                                                   OnboardingTimings timings, ModelFactory modelFactory,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_delegate(delegate)
    , m_timings(timings)
    , m_modelFactory(std::move(modelFactory))
{
    setObjectName(QStringLiteral("onboardingRoot"));
    showStage(Stage::splash, false);
}

QWidget *OnboardingViewController::makeStageView(Stage stage)
{
    switch (stage) {
    case Stage::splash:
        return new SplashStageView(this, m_timings, this);
    case Stage::checklist: {
        // A fresh model, and so a fresh check of every item, with every checklist built.
        std::unique_ptr<OnboardingChecklistViewModel> model = m_modelFactory
            ? m_modelFactory()
            : std::make_unique<OnboardingChecklistViewModel>(OnboardingChecklistItem::defaultItems());
        // The checklist keeps this callback, so it holds a guarded pointer and does nothing once
        // the view is gone.
        const QPointer<OnboardingViewController> self(this);
        return new OnboardingChecklistView(
            std::move(model),
            [self] {
                if (self)
                    self->advance();
            },
            this);
    }
    case Stage::hello:
        return new HelloStageView(this, m_timings, this);
    }
    return nullptr;
}

// `m_stage` and `m_stageView` name the new stage from the start, even while the old one is still
// fading out. The old view is held by a guarded pointer, because it can be destroyed before the
// fade ends.
void OnboardingViewController::showStage(Stage stage, bool animated)
{
    m_stage = stage;
    QWidget *next = makeStageView(stage);
    next->setGeometry(rect());
    QPointer<QWidget> old = m_stageView;
    m_stageView = next;
    if (animated && old) {
        auto *fadeIn = new QGraphicsOpacityEffect(next);
        // Set before `show`, so that the new stage does not flash up at full strength for one
        // frame.
        fadeIn->setOpacity(0);
        next->setGraphicsEffect(fadeIn);
        auto *fadeOut = new QGraphicsOpacityEffect(old);
        old->setGraphicsEffect(fadeOut);
        next->show();
        next->raise();
        const QPointer<QWidget> incoming(next);
        // The two opacities add up to 1 throughout: at t = 0.25 the new stage is drawn at 0.25 and
        // the old one at 0.75.
        onboarding::animate(
            this, m_timings.crossFadeMs, QEasingCurve::InOutQuad,
            [fadeIn, fadeOut, incoming, old](qreal t) {
                if (incoming)
                    fadeIn->setOpacity(t);
                if (old)
                    fadeOut->setOpacity(1 - t);
            },
            [incoming, old] {
                if (old)
                    old->deleteLater();
                // Children drawn through an effect lose their own effects' speed; none is needed now.
                if (incoming)
                    incoming->setGraphicsEffect(nullptr);
            });
        return;
    }
    // On the first call there is no old view, and deleting a null pointer does nothing.
    delete old;
    next->show();
}

void OnboardingViewController::advance()
{
    // Each stage moves on once: a second press while moving on does nothing.
    if (m_advancedFrom == int(m_stage))
        return;
    // Recorded before the switch, because `m_stage` stays at splash until the delay below has run
    // out. The first call stores 0, a second one in that time finds 0 again and returns, and the
    // checklist, being 1, may advance. Only the last stage is remembered, so going back with
    // `showStage` lets an earlier stage advance again.
    m_advancedFrom = int(m_stage);
    switch (m_stage) {
    case Stage::splash: {
        // No completion is passed: the checklist comes after its own delay, whether or not the
        // window has reached full size.
        if (m_delegate)
            m_delegate->expandWindow({});
        const QPointer<OnboardingViewController> self(this);
        onboarding::after(this, m_timings.checklistDelayMs, [self] {
            if (self)
                self->showStage(Stage::checklist, true);
        });
        break;
    }
    case Stage::checklist:
        showStage(Stage::hello, true);
        break;
    case Stage::hello:
        if (m_delegate)
            m_delegate->onboardingViewControllerDidFinish();
        break;
    }
}

// The stages are in no layout, so their size is set here. All child widgets are resized, not just
// the current stage, since two exist during a fade and both must follow the growing window.
// Children that are windows of their own keep their geometry.
void OnboardingViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (QObject *child : children())
        if (auto *view = qobject_cast<QWidget *>(child); view && !view->isWindow())
            view->setGeometry(rect());
}

void OnboardingViewController::paintEvent(QPaintEvent *)
{
    // The window's rounded background follows the light or dark palette as it is painted.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Window));
    // The attribute is set on the window and not on this view, so both are asked. A radius of 0
    // fills the whole rectangle, as an opaque window would otherwise show unpainted corners.
    const qreal radius
        = testAttribute(Qt::WA_TranslucentBackground) || window()->testAttribute(Qt::WA_TranslucentBackground)
        ? OnboardingWindowController::cornerRadius
        : 0;
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void OnboardingViewController::mousePressEvent(QMouseEvent *event)
{
    // The background moves the window (the stages have no title bar).
    if (event->button() == Qt::LeftButton && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

OnboardingWindowController::OnboardingWindowController(OnboardingTimings timings,
                                                       OnboardingViewController::ModelFactory modelFactory)
    : m_timings(timings)
{
    m_window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    m_window->setObjectName(QStringLiteral("onboardingWindow"));
    m_window->setWindowTitle(QStringLiteral("Corvane"));
    // The window deletes itself after closing, which is why `m_window` is a guarded pointer that
    // turns null and is tested before use.
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    // Rounded over a compositing desktop; square where nothing composites.
    m_window->setAttribute(Qt::WA_TranslucentBackground, DesktopCompositing::isActive());
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window is the view's parent and deletes it with itself.
    m_viewController = new OnboardingViewController(this, timings, std::move(modelFactory), m_window);
    layout->addWidget(m_viewController);
    m_window->resize(splashSize);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        m_window->move(centredFrame(splashSize, screen->availableGeometry()).topLeft());
    m_window->installEventFilter(this);
}

OnboardingWindowController::~OnboardingWindowController()
{
    // Raised first, so that a close event from here on is not taken for the user's. The pointer is
    // null if the window has closed already.
    m_finishing = true;
    delete m_window.data();
}

void OnboardingWindowController::showWindow()
{
    bringWindowForward(m_window);
}

// The centre is taken in floating point, as `QRect::center` works in whole pixels and would shift
// the result. A 300 × 500 frame at (810, 290) has its centre at (960, 540) and becomes 800 × 500
// at (560, 290).
QRect OnboardingWindowController::expandedFrame(const QRect &frame)
{
    const QPointF centre = QRectF(frame).center();
    return QRect(int(std::lround(centre.x() - fullSize.width() / 2.0)),
                 int(std::lround(centre.y() - fullSize.height() / 2.0)), fullSize.width(), fullSize.height());
}

void OnboardingWindowController::expandWindow(std::function<void()> completion)
{
    // Without a window the completion is not called either.
    if (!m_window)
        return;
    const QRect from = m_window->geometry();
    const QRect to = expandedFrame(from);
    const QPointer<QWidget> window = m_window;
    onboarding::animate(
        this, m_timings.expandMs, QEasingCurve::InOutQuad,
        [window, from, to](qreal t) {
            if (!window)
                return;
            // Position and size move together, which keeps the centre still. Halfway from the
            // frame above, left is 685 and width 550, so the centre is again at 960.
            const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
            window->setGeometry(QRect(QPoint(mix(from.left(), to.left()), mix(from.top(), to.top())),
                                      QSize(mix(from.width(), to.width()), mix(from.height(), to.height()))));
        },
        [completion] {
            if (completion)
                completion();
        });
}

void OnboardingWindowController::onboardingViewControllerDidFinish()
{
    if (m_delegate)
        m_delegate->onboardingDidComplete();
}

void OnboardingWindowController::close()
{
    // Must come before the close, which sends its event to the filter at once; the other way round
    // the application would quit.
    m_finishing = true;
    if (m_window)
        m_window->close();
}

// Sees the close event before the window does. The flag is raised here as well, so a second close
// event does not run the handler again. The event is passed on, so the window still closes.
bool OnboardingWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && !m_finishing) {
        // Never a running application without a window.
        m_finishing = true;
        if (m_closedEarly)
            m_closedEarly();
        else
            QCoreApplication::quit();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
