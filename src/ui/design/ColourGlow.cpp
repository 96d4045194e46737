/*
 * Computes and paints the blurred discs without keeping any clock of its own. build must run
 * first: it derives the geometry from a view size and stores one closed path per disc. paint then
 * turns the given seconds into a position on each path and draws a gradient there. clear drops the
 * paths, after which paint does nothing until the next build.
 */
#include "ui/design/ColourGlow.h"

#include <QLineF>
#include <QPainter>
#include <QRadialGradient>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace corvane::design {

namespace {
// The blur that softens each disc: its edge fades over about ±2σ around the disc's radius.
constexpr qreal blurSigma = 35;
} // namespace

const std::array<QColor, ColourGlow::blobCount> &ColourGlow::blobColors()
{
    static const std::array<QColor, blobCount> colors {
        QColor(188, 130, 243), QColor(170, 110, 238), QColor(141, 159, 255), QColor(198, 134, 255),
        QColor(245, 185, 234), QColor(255, 103, 120), QColor(255, 186, 113),
    };
    return colors;
}

ColourGlow::Geometry ColourGlow::geometry(const QSizeF &viewSize)
{
    // A 1000 × 600 view gives extension 600, a 2200 × 1800 container, disc diameter 1430, orbit
    // radius 616 and wobble radius 215.6.
    Geometry g;
    g.extension = 0.6 * std::max(viewSize.width(), viewSize.height());
    const qreal w = viewSize.width() + 2 * g.extension;
    const qreal h = viewSize.height() + 2 * g.extension;
    g.container = QRectF(-g.extension, -g.extension, w, h);
    const qreal m = std::max(w, h);
    g.diameter = 0.65 * m;
    g.orbitRadius = 0.28 * m;
    g.wobbleRadius = 0.35 * g.orbitRadius;
    g.containerCentre = QPointF(w / 2, h / 2);
    for (int i = 0; i < blobCount; ++i) {
        // Subtracting a quarter turn puts disc 0 straight above the centre, since y grows
        // downwards; the others follow clockwise at equal angles.
        const qreal theta = 2 * M_PI * i / blobCount - M_PI / 2;
        g.angles[i] = theta;
        g.homes[i]
            = QPointF(w / 2 + g.orbitRadius * std::cos(theta), h / 2 + g.orbitRadius * std::sin(theta));
    }
    return g;
}

QVector<QPointF> ColourGlow::orbitPath(const QPointF &home, qreal angle, qreal wobbleRadius)
{
    QVector<QPointF> points;
    points.reserve(orbitPoints);
    for (int k = 0; k < orbitPoints; ++k) {
        // Dividing by orbitPoints - 1 makes the last point complete the full turn, so the loop
        // closes without a jump.
        const qreal phi = angle + 2 * M_PI * k / (orbitPoints - 1);
        // The factors vary between 0.7 and 1.3 at different rates for x and y, which bends the
        // circle into an uneven loop. The points circle the home; the disc does not start on it.
        points.append(QPointF(home.x() + wobbleRadius * std::cos(phi) * (1 + 0.3 * std::sin(2 * phi)),
                              home.y() + wobbleRadius * std::sin(phi) * (1 + 0.3 * std::cos(3 * phi))));
    }
    return points;
}

QPointF ColourGlow::pointAlongPath(const QVector<QPointF> &path, qreal fraction)
{
    if (path.isEmpty())
        return {};
    qreal total = 0;
    for (int i = 1; i < path.size(); ++i)
        total += QLineF(path[i - 1], path[i]).length();
    // A single point or a path of coinciding points has no length to share out.
    if (total <= 0)
        return path.first();
    qreal remaining = std::clamp<qreal>(fraction, 0, 1) * total;
    for (int i = 1; i < path.size(); ++i) {
        const qreal segment = QLineF(path[i - 1], path[i]).length();
        // The segment test keeps a zero-length segment from causing a division by zero.
        if (remaining <= segment && segment > 0)
            return path[i - 1] + (path[i] - path[i - 1]) * (remaining / segment);
        remaining -= segment;
    }
    // Reached when rounding leaves a tiny remainder after the last segment.
    return path.last();
}

void ColourGlow::build(const QSizeF &viewSize)
{
    m_geometry = geometry(viewSize);
    for (int i = 0; i < blobCount; ++i)
        m_paths[i] = orbitPath(m_geometry.homes[i], m_geometry.angles[i], m_geometry.wobbleRadius);
    m_built = true;
}

void ColourGlow::clear()
{
    for (QVector<QPointF> &path : m_paths)
        path.clear();
    m_built = false;
}

void ColourGlow::paint(QPainter &painter, const QRectF &viewRect, qreal seconds, qreal scale,
                       qreal opacity) const
{
    if (!m_built)
        return;
    // The container follows the view's size; the discs keep the sizes and paths they began with.
    const qreal e = 0.6 * std::max(viewRect.width(), viewRect.height());
    // At the size given to build, e equals the stored extension, so this maps container
    // coordinates onto the view.
    const QPointF origin = viewRect.topLeft() - QPointF(e, e);
    const QPointF centre = viewRect.center();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // These three calls keep the view's centre fixed while scaling; scaling alone would also shift
    // the discs.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    // Multiplying respects an opacity the caller has already set on the painter.
    painter.setOpacity(painter.opacity() * opacity);
    const qreal radius = m_geometry.diameter / 2;
    const qreal outer = radius + 2.5 * blurSigma;
    for (int i = 0; i < blobCount; ++i) {
        // Keeps the fractional part of the loops done: 25 seconds on disc 0's 10-second loop is
        // 2.5 loops, so it is halfway round.
        const qreal loop = std::fmod(seconds / orbitSeconds(i), 1.0);
        const QPointF at = origin + pointAlongPath(m_paths[i], loop);
        QRadialGradient gradient(at, outer);
        QColor colour = blobColors()[i];
        constexpr int stops = 10;
        // A disc with a radius below 87.5 would otherwise start its fade at a negative distance.
        const qreal inner = std::max<qreal>(0, radius - 2.5 * blurSigma);
        gradient.setColorAt(0, colour);
        for (int s = 0; s <= stops; ++s) {
            const qreal r = inner + (outer - inner) * s / stops;
            // Profile of a Gaussian-blurred edge: alpha is 0.5 at the radius, about 0.16 one sigma
            // outside and under 0.01 at outer, so the cut there hardly shows.
            colour.setAlphaF(std::clamp(0.5 * std::erfc((r - radius) / (blurSigma * M_SQRT2)), 0.0, 1.0));
            gradient.setColorAt(r / outer, colour);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(at, outer, outer);
    }
    painter.restore();
}

} // namespace corvane::design
