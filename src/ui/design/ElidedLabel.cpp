/*
 * Draws a label's text cut to its present width. Painting and the tooltip test share shownText(),
 * which recomputes the cut from the current font and contents rectangle, so nothing cached can go
 * stale after a resize.
 */
#include "ui/design/ElidedLabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace corvane::design {

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for the ellipsis alone: the label gives way to its neighbours instead of pushing them
    // out of the row.
    const QMargins margins = contentsMargins();
    return { fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + margins.left() + margins.right(),
             QLabel::minimumSizeHint().height() };
}

bool ElidedLabel::event(QEvent *event)
{
    // A tooltip set on the label takes precedence and goes to QLabel. Otherwise the event is
    // consumed here, and a text that fits whole also dismisses a tooltip still on screen.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (shownText() != text())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine, palette(),
                          isEnabled(), shownText(), foregroundRole());
}

} // namespace corvane::design
