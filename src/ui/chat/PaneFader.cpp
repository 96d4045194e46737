#include "ui/chat/PaneFader.h"

#include "ui/design/DesignTokens.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>

namespace corvane::ui {

PaneFader::PaneFader(QWidget *pane, int durationMs)
    : QObject(pane)
    , m_pane(pane)
    , m_effect(new QGraphicsOpacityEffect(pane))
    , m_animation(new QVariantAnimation(this))
{
    m_effect->setOpacity(pane->isHidden() ? 0.0 : 1.0);
    m_effect->setEnabled(false);
    pane->setGraphicsEffect(m_effect);
    m_animation->setDuration(std::max(0, durationMs));
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_effect->setOpacity(value.toReal()); });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_effect->setOpacity(1.0);
        m_effect->setEnabled(false);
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

void PaneFader::fadeIn()
{
    if (!m_pane || isFading())
        return;
    const bool wasShown = !m_pane->isHidden();
    m_pane->show();
    if (wasShown && m_effect->opacity() >= 1.0) {
        Q_EMIT fadeInFinished();
        return;
    }
    if (!design::Timing::animationsEnabled() || m_animation->duration() == 0) {
        m_effect->setOpacity(1.0);
        m_effect->setEnabled(false);
        Q_EMIT fadeInFinished();
        return;
    }
    m_effect->setOpacity(0.0);
    m_effect->setEnabled(true);
    m_animation->setStartValue(0.0);
    m_animation->start();
}

void PaneFader::hideNow()
{
    m_animation->stop();
    m_effect->setOpacity(0.0);
    m_effect->setEnabled(false);
    if (m_pane)
        m_pane->hide();
}

qreal PaneFader::opacity() const
{
    return m_effect->opacity();
}

bool PaneFader::isFading() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

} // namespace corvane::ui
