/*
 * Supplies the base class and the small shared pieces of transcript rows. RowWidget sends resizes,
 * child layout requests and relayout through the subclass's doLayout, which places children when
 * asked to apply and otherwise only measures. fadeWidget changes a widget's opacity, SymbolView
 * paints one symbol in its resolved colour, and CopyFeedback fills the clipboard and times the
 * copied state on a replaceable clock. That clock and the two expansion sets are process-wide, so
 * they outlive single rows.
 */
#include "ui/transcript/RowParts.h"

#include "ui/design/DesignTokens.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/design/SymbolIcon.h"
#include "ui/transcript/RowMetrics.h"

#include <QClipboard>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QUuid>

#include <cmath>

namespace corvane::transcript {

namespace {
// Never deleted here, so whoever sets it keeps it alive until setClock replaces it.
Clock *g_copyClock = nullptr;
} // namespace

RowWidget::RowWidget(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QSize RowWidget::sizeHint() const
{
    // Before the row has a width, 400 stands in so that a height can still be worked out.
    const int w = width() > 0 ? width() : 400;
    return { w, heightForWidth(w) };
}

bool RowWidget::settle(int, int, int, int, int *grownAbove)
{
    if (grownAbove)
        *grownAbove = 0;
    return false;
}

std::optional<RowWidget::TextPlace> RowWidget::textPlaceAt(int, int *) const
{
    return std::nullopt;
}

std::optional<int> RowWidget::textPlaceTop(const TextPlace &, int) const
{
    return std::nullopt;
}

void RowWidget::relayout()
{
    updateGeometry();
    // A row that has no width yet is placed later by resizeEvent.
    if (width() > 0)
        doLayout(width(), true);
    update();
}

void RowWidget::observeRender(std::function<void()> render)
{
    m_observer = new ui::RenderObserver(this, std::move(render));
    m_observer->render();
}

void RowWidget::rerender()
{
    if (m_observer)
        m_observer->render();
}

void RowWidget::enterEvent(QEvent *event)
{
    m_hovering = true;
    hoverChanged();
    QWidget::enterEvent(event);
}

void RowWidget::leaveEvent(QEvent *event)
{
    m_hovering = false;
    hoverChanged();
    QWidget::leaveEvent(event);
}

void RowWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    doLayout(width(), true);
}

bool RowWidget::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        if (width() > 0)
            doLayout(width(), true);
        updateGeometry();
    }
    return QWidget::event(event);
}

void fadeWidget(QWidget *widget, bool shown)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        // The first fade starts from 0, so a widget shown for the first time fades in, and one
        // hidden for the first time is gone at once.
        effect->setOpacity(0);
        widget->setGraphicsEffect(effect);
    }
    const qreal target = shown ? 1.0 : 0.0;
    auto *running = effect->findChild<QPropertyAnimation *>();
    // Deleted before the opacity is compared, or an old fade could carry on past the new target.
    // Deleting null does nothing.
    delete running;
    if (!design::Timing::animationsEnabled() || effect->opacity() == target) {
        effect->setOpacity(target);
        return;
    }
    auto *animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(design::Timing::hoverMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // No start value is set, so the fade begins at the current opacity: one reversed at 0.4 runs
    // from 0.4 back to 0.
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool isFadedIn(const QWidget *widget)
{
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(widget->graphicsEffect());
    // A widget that never went through fadeWidget has no effect and counts as not faded in; one
    // still fading out counts as faded in until it reaches 0.
    return effect && effect->opacity() > 0;
}

SymbolView::SymbolView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(const QString &symbol, qreal pointSize, const StyleColor &color)
{
    if (symbol == m_symbol && pointSize == m_pointSize && color == m_color)
        return;
    m_symbol = symbol;
    m_pointSize = pointSize;
    m_color = color;
    updateGeometry();
    update();
}

void SymbolView::setBoxSize(const QSize &size)
{
    m_box = size;
    updateGeometry();
}

QSize SymbolView::sizeHint() const
{
    if (m_box.isValid())
        return m_box;
    const int side = int(std::ceil(m_pointSize));
    return { side, side };
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    design::SymbolIcon::paint(painter, QRectF(rect()), m_symbol, m_pointSize,
                              m_color.resolve(design::DesignColors::of(this)));
}

CopyFeedback::CopyFeedback(QWidget *owner, bool restartOnCopy)
    : QObject(owner)
    , m_owner(owner)
    , m_restartOnCopy(restartOnCopy)
{
    if (owner)
        owner->installEventFilter(this);
}

CopyFeedback::~CopyFeedback() = default;

void CopyFeedback::setClock(Clock *clock)
{
    g_copyClock = clock;
}

Clock &CopyFeedback::clock()
{
    return g_copyClock ? *g_copyClock : Clock::system();
}

void CopyFeedback::copy(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    if (m_restartOnCopy)
        m_resets.clear();
    // Fired resets stay behind as inactive handles; drop them so they do not pile up.
    std::erase_if(m_resets, [](const auto &handle) { return !handle->isActive(); });
    // The callback holds a guarded pointer, so a reset that fires after this object is gone does
    // nothing.
    QPointer<CopyFeedback> self(this);
    m_resets.push_back(clock().schedule(RowMetrics::copyResetMs, this, [self] {
        if (self)
            self->setCopied(false);
    }));
    // With copies at 0 and 1000 ms, the state ends at 2500 ms when copies restart it, and at 1500
    // ms when they do not.
    setCopied(true);
}

void CopyFeedback::cancel()
{
    m_resets.clear();
    setCopied(false);
}

void CopyFeedback::setCopied(bool copied)
{
    if (copied == m_copied)
        return;
    m_copied = copied;
    Q_EMIT copiedChanged(copied);
}

bool CopyFeedback::eventFilter(QObject *watched, QEvent *event)
{
    // A row hidden while its button says copied must not come back still saying so.
    if (watched == m_owner && event->type() == QEvent::Hide)
        cancel();
    return QObject::eventFilter(watched, event);
}

QSet<QUuid> &expandedToolMessageIds()
{
    static QSet<QUuid> ids;
    return ids;
}

QSet<QUuid> &expandedToolGroupIds()
{
    static QSet<QUuid> ids;
    return ids;
}

void paintRoundedFill(QWidget *widget, const QRectF &rect, qreal radius, const QColor &color)
{
    if (color.alpha() == 0)
        return;
    // Opens its own painter, and a widget takes one painter at a time, so a caller must not have
    // another active on it.
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

} // namespace corvane::transcript
