#pragma once

#include "model/AutomationStatus.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <optional>

class QPainter;

namespace corvane {

// What the capsule beside a workspace's subtitle says about its automation run.
struct AutomationStatusBadgeData {
    QString label;
    QColor color;
    bool pulse = false;
    friend bool operator==(const AutomationStatusBadgeData &a, const AutomationStatusBadgeData &b)
    {
        return a.label == b.label && a.color == b.color && a.pulse == b.pulse;
    }
    friend bool operator!=(const AutomationStatusBadgeData &a, const AutomationStatusBadgeData &b) { return !(a == b); }
};

// The coloured capsule of an automation phase: a dot (fading while the run works) and a label on
// a faint fill of the same colour. Painted into a row; it keeps no state of its own.
class AutomationStatusBadge
{
public:
    static constexpr qreal dotSize = 6;
    static constexpr qreal pulseSeconds = 0.9;

    // No badge for an idle run.
    static std::optional<AutomationStatusBadgeData> data(AutomationRunStatus status);
    // The label's font: the design font of 10 points times the text scale, semibold, in the same
    // points as the row's name and subtitle.
    static QFont labelFont(qreal textScale);
    static QSize size(const AutomationStatusBadgeData &badge, qreal textScale);
    // The capsule's height at a text scale, whatever its label.
    static int height(qreal textScale);
    // The dot's opacity `seconds` into the pulse: 1 → 0.4 → 1, easing, 0.9 s each way.
    static qreal dotOpacity(const AutomationStatusBadgeData &badge, qreal seconds);
    // Paints with its left edge at `left`, centred on `centerY`; returns the width used.
    static int paint(QPainter &painter, int left, int centerY, const AutomationStatusBadgeData &badge,
                     qreal textScale, qreal pulseSeconds);
};

// A workspace's icon: the glyph on a tinted rounded square; only the glyph turns.
class WorkspaceSquircleIcon
{
public:
    static constexpr int size = 22;
    static constexpr int glyphSize = 11;
    // `angle` in degrees; the square stays upright.
    static void paint(QPainter &painter, const QRect &rect, const QString &symbolName, const QColor &tint,
                      qreal angle);
};

} // namespace corvane
