/*
 * Shows a pane under a cover that thins out, driven by one animation. fadeIn() starts it, each
 * step passes through setOpacity(), which repaints the cover, and the finished handler hides the
 * cover and emits fadeInFinished(). The cover reads the opacity back from the fader, and an event
 * filter on the pane keeps the cover at the pane's size and on top.
 */
#include "ui/chat/PaneFader.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/VisualEffectBackground.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace corvane::ui {

namespace {

// Paints what lies behind the pane, as strong as the pane is still hidden.
class PaneCover : public QWidget
{
public:
    PaneCover(QWidget *pane, const PaneFader &fader)
        : QWidget(pane)
        , m_fader(fader)
    {
        setObjectName(QStringLiteral("paneFadeCover"));
        // Clicks reach the pane's own children while the fade is running.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QWidget *behind = parentWidget() ? parentWidget()->parentWidget() : nullptr;
        QColor colour;
        if (const auto *background = qobject_cast<const design::VisualEffectBackground *>(behind))
            colour = background->fillColor();
        else
            colour = (behind ? behind : this)->palette().color(QPalette::Window);
        QPainter painter(this);
        // At a pane opacity of 0.25 the fill is asked for at alpha 0.75; at 1.0 the cover paints
        // nothing visible.
        painter.fillRect(rect(), design::withAlpha(colour, 1.0 - m_fader.opacity()));
    }

private:
    const PaneFader &m_fader;
};

} // namespace

// The cover is built while the fader is still under construction, so its constructor may only
// store the reference, not read the opacity.
PaneFader::PaneFader(QWidget *pane, int durationMs)
    : QObject(pane)
    , m_pane(pane)
    , m_cover(new PaneCover(pane, *this))
    , m_animation(new QVariantAnimation(this))
    , m_opacity(pane->isHidden() ? 0.0 : 1.0)
{
    pane->installEventFilter(this);
    m_animation->setDuration(std::max(0, durationMs));
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setOpacity(value.toReal()); });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        setOpacity(1.0);
        m_cover->hide();
        Q_EMIT fadeInFinished();
    });
}

void PaneFader::setDuration(int ms)
{
    m_animation->setDuration(std::max(0, ms));
}

int PaneFader::duration() const
{
    return m_animation->duration();
}

void PaneFader::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    m_cover->update();
}

void PaneFader::fadeIn()
{
    if (!m_pane || isFading())
        return;
    // Has to be read before show(), which clears the hidden state.
    const bool wasShown = !m_pane->isHidden();
    m_pane->show();
    if ((wasShown && m_opacity >= 1.0) || !design::Timing::animationsEnabled()
        || m_animation->duration() == 0) {
        setOpacity(1.0);
        m_cover->hide();
        Q_EMIT fadeInFinished();
        return;
    }
    // The opacity drops to 0 before the cover appears, so the first paint hides the pane
    // completely.
    setOpacity(0.0);
    m_cover->setGeometry(m_pane->rect());
    m_cover->raise();
    m_cover->show();
    m_animation->start();
}

void PaneFader::hideNow()
{
    // An animation stopped short of its end does not emit finished(), so a fade cut off here sends
    // no fadeInFinished().
    m_animation->stop();
    setOpacity(0.0);
    m_cover->hide();
    if (m_pane)
        m_pane->hide();
}

bool PaneFader::isFading() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

bool PaneFader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pane) {
        if (event->type() == QEvent::Resize)
            m_cover->setGeometry(m_pane->rect());
        else if (event->type() == QEvent::ChildAdded && !m_cover->isHidden())
            m_cover->raise(); // a panel embedded mid-fade stays under the cover
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane::ui
