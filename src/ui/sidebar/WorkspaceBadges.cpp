/*
 * Turns an automation run's status into a label, colour and pulse flag, measures and paints that
 * as a capsule, and paints a workspace's tinted icon. data() comes first: nullopt means there is
 * no badge, and a value goes on to size(), dotOpacity() and paint(). Measuring and painting share
 * one font and one set of paddings, so they must change together. No timer runs here; callers pass
 * the elapsed seconds or the angle and repaint to show movement.
 */
#include "ui/sidebar/WorkspaceBadges.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvane {

namespace {

// Fixed colours, independent of the widget palette, so a status keeps its hue when the theme
// changes.
const QColor systemBlue(0x00, 0x7a, 0xff);
const QColor systemYellow(0xff, 0xcc, 0x00);
const QColor systemPurple(0xaf, 0x52, 0xde);
const QColor systemOrange(0xff, 0x95, 0x00);
const QColor systemGreen(0x34, 0xc7, 0x59);
const QColor systemRed(0xff, 0x3b, 0x30);

constexpr qreal horizontalPadding = 5;
constexpr qreal verticalPadding = 1;
constexpr qreal spacing = 3;

} // namespace

std::optional<AutomationStatusBadgeData> AutomationStatusBadge::data(AutomationRunStatus status)
{
    // With no default label, a compiler can warn about a status left out here; the nullopt after
    // the switch covers values outside the enumerators.
    switch (status) {
    case AutomationRunStatus::idle:
        return std::nullopt;
    case AutomationRunStatus::planning:
        return AutomationStatusBadgeData { QStringLiteral("Planning"), systemBlue, true };
    case AutomationRunStatus::implementing:
        return AutomationStatusBadgeData { QStringLiteral("Building"), systemBlue, true };
    case AutomationRunStatus::validating:
        return AutomationStatusBadgeData { QStringLiteral("Gates"), systemYellow, true };
    case AutomationRunStatus::reviewing:
        return AutomationStatusBadgeData { QStringLiteral("Reviewing"), systemPurple, true };
    case AutomationRunStatus::awaitingUserReview:
        return AutomationStatusBadgeData { QStringLiteral("Review"), systemOrange, false };
    case AutomationRunStatus::blocked:
        return AutomationStatusBadgeData { QStringLiteral("Blocked"), systemOrange, false };
    case AutomationRunStatus::done:
        return AutomationStatusBadgeData { QStringLiteral("Done"), systemGreen, false };
    case AutomationRunStatus::failed:
        return AutomationStatusBadgeData { QStringLiteral("Failed"), systemRed, false };
    }
    return std::nullopt;
}

QFont AutomationStatusBadge::labelFont(qreal textScale)
{
    return design::designFont(10 * textScale, QFont::DemiBold, false);
}

QSize AutomationStatusBadge::size(const AutomationStatusBadgeData &badge, qreal textScale)
{
    const QFontMetrics metrics(labelFont(textScale));
    // A label 40 wide gives 5 + 6 + 3 + 40 + 5 = 59. Rounding up keeps room for a fractional
    // advance.
    const qreal width = horizontalPadding + dotSize + spacing + metrics.horizontalAdvance(badge.label)
                      + horizontalPadding;
    return QSize(int(std::ceil(width)), height(textScale));
}

int AutomationStatusBadge::height(qreal textScale)
{
    const QFontMetrics metrics(labelFont(textScale));
    return int(std::ceil(std::max<qreal>(metrics.height(), dotSize) + 2 * verticalPadding));
}

qreal AutomationStatusBadge::dotOpacity(const AutomationStatusBadgeData &badge, qreal seconds)
{
    if (!badge.pulse)
        return 1.0;
    const qreal period = 2 * pulseSeconds;
    // Negative times count as 0, and fmod folds the rest into one 1.8 s cycle. x climbs from 0 to
    // 1 and back, and the cosine softens both turns: at 0.45 s x is 0.5 and the opacity 0.7, at
    // 0.9 s x is 1 and the opacity 0.4.
    const qreal phase = std::fmod(std::max<qreal>(0, seconds), period);
    const qreal x = phase < pulseSeconds ? phase / pulseSeconds : (period - phase) / pulseSeconds;
    const qreal eased = (1 - std::cos(M_PI * x)) / 2;
    return 1.0 - 0.6 * eased;
}

int AutomationStatusBadge::paint(QPainter &painter, int left, int centerY, const AutomationStatusBadgeData &badge,
                                 qreal textScale, qreal pulseSeconds)
{
    const QSize box = size(badge, textScale);
    const QRectF rect(left, centerY - box.height() / 2.0, box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = badge.color;
    fill.setAlphaF(0.12);
    QPainterPath path;
    path.addRoundedRect(rect, 3, 3);
    painter.fillPath(path, fill);
    painter.setPen(Qt::NoPen);
    painter.setBrush(badge.color);
    // pulseSeconds is the parameter here, the elapsed time, and hides the class constant of the
    // same name. Multiplying keeps an opacity the caller has set; the restore() below ends the
    // fade before the label is drawn.
    painter.setOpacity(painter.opacity() * dotOpacity(badge, pulseSeconds));
    painter.drawEllipse(QRectF(rect.left() + horizontalPadding, rect.center().y() - dotSize / 2, dotSize, dotSize));
    painter.restore();
    painter.save();
    painter.setFont(labelFont(textScale));
    painter.setPen(badge.color);
    const qreal textLeft = rect.left() + horizontalPadding + dotSize + spacing;
    painter.drawText(QRectF(textLeft, rect.top(), rect.right() - textLeft, rect.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, badge.label);
    painter.restore();
    return box.width();
}

void WorkspaceSquircleIcon::paint(QPainter &painter, const QRect &rect, const QString &symbolName, const QColor &tint,
                                  qreal angle)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor square = tint;
    square.setAlphaF(0.15);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), 6, 6);
    painter.fillPath(path, square);
    // The square is already filled, so the moved origin and the rotation touch only the glyph. The
    // QRectF centre is exact: a 22 wide rect at 0 gives 11, where QRect::center() gives 10 and the
    // glyph would turn off centre.
    painter.translate(QRectF(rect).center());
    if (angle != 0)
        painter.rotate(angle);
    const QRectF glyph(-glyphSize / 2.0, -glyphSize / 2.0, glyphSize, glyphSize);
    if (!design::SymbolIcon::paint(painter, glyph, symbolName, glyphSize, tint)) {
        // Without the symbol theme a plain dot keeps the place.
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawEllipse(QPointF(0, 0), glyphSize / 4.0, glyphSize / 4.0);
    }
    painter.restore();
}

} // namespace corvane
