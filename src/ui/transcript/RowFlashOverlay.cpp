/*
 * Covers a transcript row with a rounded accent tint and fades it out once. The constructor fits
 * the overlay to the row, watches the row's events and starts an animation whose value drives the
 * painted opacity. Either the animation finishing or the row being hidden ends the overlay.
 */
#include "ui/transcript/RowFlashOverlay.h"

#include "ui/design/DesignTokens.h"
#include "ui/transcript/KestoChatRowView.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace corvane::transcript {

RowFlashOverlay::RowFlashOverlay(KestoChatRowView *row, int durationMs)
    : QWidget(row)
    , m_row(row)
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("rowFlash"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    row->installEventFilter(this);
    fitRow();
    raise();
    show();
    m_animation->setDuration(std::max(0, durationMs));
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    m_animation->setStartValue(1.0);
    m_animation->setEndValue(0.0);
    // Connected before start, because a duration of 0 finishes at once and its signals would be
    // missed.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toReal();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_opacity = 0;
        hide();
        deleteLater();
    });
    m_animation->start();
}

void RowFlashOverlay::fitRow()
{
    if (!m_row)
        return;
    // The row itself, not the time-stamp badge beyond its right edge.
    const int width = m_row->rowWidth() > 0 ? m_row->rowWidth() : m_row->width();
    setGeometry(0, 0, width, m_row->height());
}

bool RowFlashOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_row) {
        if (event->type() == QEvent::Resize) {
            fitRow();
        } else if (event->type() == QEvent::Hide) {
            // The row went back to the pool; whatever it shows next is another message.
            m_animation->stop();
            // Stopping an animation before its end does not emit finished, so the overlay has to
            // hide and delete itself here as well.
            hide();
            deleteLater();
        } else if (event->type() == QEvent::ChildAdded) {
            // New content must not cover the tint.
            raise();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RowFlashOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The two factors multiply: 0.2 at the start of the flash, 0.1 once the opacity is down to
    // 0.5.
    painter.setBrush(design::withAlpha(design::DesignColors::of(this).accent, fillAlpha * m_opacity));
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}

} // namespace corvane::transcript
