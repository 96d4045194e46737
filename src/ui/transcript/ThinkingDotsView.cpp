/*
 * Paints three dots whose heights depend on elapsed time, not on a count of frames. Showing the
 * row starts a clock and a repeating timer; a tick asks for a repaint of the dots' band, and
 * paintEvent reads the clock and has dotOffset turn it into a lift per dot. A late or dropped
 * frame therefore skips ahead instead of slowing the wave.
 */
#include "ui/transcript/ThinkingDotsView.h"

#include "ui/design/DesignTokens.h"
#include "ui/transcript/RowMetrics.h"

#include <QEasingCurve>
#include <QPainter>

#include <cmath>

namespace corvane::transcript {

namespace {
constexpr int kFrameMs = 33;
}

ThinkingDotsView::ThinkingDotsView(QWidget *parent)
    : RowWidget(parent)
{
    m_timer.setInterval(kFrameMs);
    // A frame moves the dots alone: the rest of the row's width stays as painted.
    connect(&m_timer, &QTimer::timeout, this, [this] { update(dotsBand()); });
}

QRect ThinkingDotsView::dotsBand() const
{
    // A pixel more each side for the edges' antialiasing.
    const int width = 3 * RowMetrics::dotSize + 2 * RowMetrics::dotSpacing;
    return QRect(RowMetrics::dotsInsetLeading - 1, 0, width + 2, height());
}

qreal ThinkingDotsView::dotOffset(int index, qint64 elapsedMs)
{
    // A dot that has yet to start gets a negative or zero time and stays at rest: dot 2 waits for
    // two delays.
    const qint64 t = elapsedMs - qint64(index) * RowMetrics::dotDelayMs;
    if (t <= 0)
        return 0;
    // Up over one wave time, down over the next, for ever.
    const qint64 period = 2 * RowMetrics::dotWaveMs;
    // The two halves meet without a jump: at one wave time the falling branch gives exactly 1. At
    // 1.75 wave times progress is 0.25, which InOutQuad eases to 0.125 of the rise.
    const qint64 phase = t % period;
    const qreal progress = phase < RowMetrics::dotWaveMs ? qreal(phase) / RowMetrics::dotWaveMs
                                                         : qreal(period - phase) / RowMetrics::dotWaveMs;
    return RowMetrics::dotRise * QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(progress);
}

int ThinkingDotsView::doLayout(int, bool) const
{
    return RowMetrics::dotsHeight;
}

void ThinkingDotsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(design::DesignColors::of(this).tertiary);
    // Until the clock has been started, time 0 draws the dots in a level row.
    const qint64 elapsed = m_clock.isValid() ? m_clock.elapsed() : 0;
    const qreal top = (RowMetrics::dotsHeight - RowMetrics::dotSize) / 2.0;
    for (int i = 0; i < 3; ++i) {
        const qreal x = RowMetrics::dotsInsetLeading + i * (RowMetrics::dotSize + RowMetrics::dotSpacing);
        // Widget y grows downwards, so the lift is subtracted.
        painter.drawEllipse(QRectF(x, top - dotOffset(i, elapsed), RowMetrics::dotSize, RowMetrics::dotSize));
    }
}

void ThinkingDotsView::showEvent(QShowEvent *event)
{
    RowWidget::showEvent(event);
    if (!design::Timing::animationsEnabled())
        return;
    // Starting again from zero makes a row that is shown again begin its wave from rest.
    m_clock.start();
    m_timer.start();
}

void ThinkingDotsView::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    RowWidget::hideEvent(event);
}

} // namespace corvane::transcript
