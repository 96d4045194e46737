/*
 * Draws a row of text choices on one rounded track and lets the user change the choice by mouse or
 * arrow keys. Painting and hit testing both go through segmentRect(), so what is drawn and what
 * can be clicked agree. User input moves the choice first and emits activated() afterwards, so a
 * slot that reads currentIndex() sees the new value.
 */
#include "ui/sheets/SegmentedPicker.h"

#include "ui/design/DesignTokens.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace corvane::sheets {

using namespace design;

namespace {
constexpr int kHeight = 24;
constexpr int kInset = 2;
constexpr qreal kBaseFont = 12;
} // namespace

SegmentedPicker::SegmentedPicker(const QStringList &items, QWidget *parent)
    : QWidget(parent)
    , m_items(items)
{
    // Focus comes by Tab; a click changes the choice without taking the keyboard from another
    // field.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SegmentedPicker::setCurrentIndex(int index)
{
    if (index == m_current)
        return;
    m_current = index;
    update();
}

QRect SegmentedPicker::segmentRect(int index) const
{
    // At least one, so that an empty list does not divide by zero below.
    const int n = std::max<qsizetype>(1, m_items.size());
    const QRect inner = rect().adjusted(kInset, kInset, -kInset, -kInset);
    // Both edges are computed from the whole width, so rounding leaves no gap: a widget 104 wide
    // has 100 inside, and its three segments start at 2, 35 and 68 and are 33, 33 and 34 wide.
    const int left = inner.left() + inner.width() * index / n;
    const int right = inner.left() + inner.width() * (index + 1) / n;
    return QRect(left, inner.top(), right - left, inner.height());
}

QSize SegmentedPicker::sizeHint() const
{
    const QFontMetrics metrics(designFont(kBaseFont, QFont::Medium));
    int widest = 0;
    for (const QString &item : m_items)
        widest = std::max(widest, metrics.horizontalAdvance(item));
    // All segments are equally wide, so the longest text sets the width of each.
    return { int(m_items.size()) * (widest + 2 * Spacing::filledPaddingH) + 2 * kInset, kHeight };
}

void SegmentedPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DesignColors colors = DesignColors::of(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.quaternary);
    painter.drawRoundedRect(QRectF(rect()), Radius::tabHighlight, Radius::tabHighlight);
    const QFont font = designFont(kBaseFont, QFont::Medium);
    painter.setFont(font);
    for (int i = 0; i < m_items.size(); ++i) {
        const QRect segment = segmentRect(i);
        if (i == m_current) {
            painter.setPen(QPen(colors.separator, 0.5));
            painter.setBrush(colors.dark ? adjustBrightness(colors.contentBackground, 0.18)
                                         : colors.contentBackground);
            painter.drawRoundedRect(QRectF(segment), Radius::badge + 1, Radius::badge + 1);
        }
        painter.setPen(i == m_current ? colors.primary : colors.secondary);
        painter.drawText(segment, Qt::AlignCenter, m_items.at(i));
    }
    if (hasFocus()) {
        painter.setPen(QPen(withAlpha(colors.accent, 0.6), 1.5));
        painter.setBrush(Qt::NoBrush);
        // Inset by 1, so that the 1.5 wide ring, reaching 0.75 outwards, is not clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), Radius::tabHighlight, Radius::tabHighlight);
    }
}

void SegmentedPicker::mousePressEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (segmentRect(i).contains(event->pos()) && i != m_current) {
            setCurrentIndex(i);
            Q_EMIT activated(i);
            return;
        }
    }
}

void SegmentedPicker::keyPressEvent(QKeyEvent *event)
{
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    const int next = m_current + step;
    // The choice does not wrap around: Left on the first segment and Right on the last are left to
    // the base class, like other keys.
    if (step == 0 || next < 0 || next >= m_items.size()) {
        QWidget::keyPressEvent(event);
        return;
    }
    setCurrentIndex(next);
    Q_EMIT activated(next);
}

} // namespace corvane::sheets
