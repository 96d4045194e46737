/*
 * Keeps a row's content and its badge side by side in a container wider than the row, and slides
 * both by moving the container alone. Layout requests from the content are passed on as a signal,
 * so the owner can measure the row again.
 */
#include "ui/transcript/KestoChatRowView.h"

#include "ui/transcript/TimestampBadgeView.h"

#include <QEvent>

#include <cmath>

namespace corvane::transcript {

KestoChatRowView::KestoChatRowView(QWidget *parent)
    : QWidget(parent)
    , m_badge(new TimestampBadgeView(this))
{
}

QWidget *KestoChatRowView::setContent(QWidget *content)
{
    QWidget *previous = m_content;
    // Detached without being deleted: the caller owns the returned widget from here on.
    if (previous)
        previous->setParent(nullptr);
    m_content = content;
    if (m_content) {
        m_content->setParent(this);
        m_content->show();
    }
    return previous;
}

void KestoChatRowView::place(int y, int width, int height, qreal offset)
{
    // An offset of 40.4 puts the left edge at -40, which brings 40 pixels of the badge into the
    // row's width.
    m_rowWidth = width;
    // The badge lies beyond the row's own width, so the container is that much wider.
    const QRect frame(-int(std::lround(offset)), y, width + TimestampBadgeView::badgeWidth, height);
    if (geometry() != frame)
        setGeometry(frame);
    if (m_content && m_content->geometry() != QRect(0, 0, width, height))
        m_content->setGeometry(0, 0, width, height);
    const QRect badge(width, 0, TimestampBadgeView::badgeWidth, height);
    if (m_badge->geometry() != badge)
        m_badge->setGeometry(badge);
}

bool KestoChatRowView::event(QEvent *event)
{
    // Qt posts this event to the parent when a child's size hint changes; the base class still
    // handles it afterwards.
    if (event->type() == QEvent::LayoutRequest)
        Q_EMIT contentLayoutRequested();
    return QWidget::event(event);
}

} // namespace corvane::transcript
