/*
 * Paints separator lines and wraps content in a centring holder. The colour is looked up at each
 * paint, not stored.
 */
#include "ui/design/Hairline.h"

#include "ui/design/DesignTokens.h"

#include <QHBoxLayout>
#include <QPainter>

namespace corvane::design {

Hairline::Hairline(QWidget *parent, Qt::Orientation orientation, int length)
    : QWidget(parent)
{
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedSize(1, length);
}

void Hairline::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), DesignColors::of(this).separator);
}

QWidget *centredAtMost(QWidget *content, int maxWidth, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // The side stretches have factor 0 against the content's 1, so the content widens first and
    // they share only what lies beyond its maximum.
    layout->addStretch(0);
    content->setMaximumWidth(maxWidth);
    layout->addWidget(content, 1);
    layout->addStretch(0);
    return holder;
}

} // namespace corvane::design
