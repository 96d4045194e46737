#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QVector>

#include <array>

class QPainter;

namespace corvane::design {

// Seven soft colour discs orbiting the centre of a view on wobbling loops, painted over black: the
// glow behind the start-up greeting and the onboarding's hello. Each disc is a radial gradient
// fading to transparent; the owner moves it by painting it at increasing times.
class ColourGlow
{
public:
    static constexpr int blobCount = 7;
    static constexpr int orbitPoints = 121;
    static const std::array<QColor, blobCount> &blobColors();

    // Where the glow sits for a view size: the container reaches e = 0.6 × the larger side
    // beyond every edge; the discs' diameter, orbit and wobble radii follow from its larger side.
    struct Geometry {
        qreal extension = 0;
        QRectF container; // in view coordinates
        qreal diameter = 0;
        qreal orbitRadius = 0;
        qreal wobbleRadius = 0;
        QPointF containerCentre; // in container coordinates
        std::array<qreal, blobCount> angles {};
        std::array<QPointF, blobCount> homes {}; // disc centres, in container coordinates
    };
    static Geometry geometry(const QSizeF &viewSize);
    // The closed wobbling loop a disc follows around its home centre (121 points, first = last).
    static QVector<QPointF> orbitPath(const QPointF &home, qreal angle, qreal wobbleRadius);
    // Seconds for one loop of disc `index`: 10 s for the first, 1.5 s more for each next one.
    static qreal orbitSeconds(int index) { return 10 + 1.5 * index; }
    // The point at `fraction` (0…1) of a path's length: the discs move at an even pace.
    static QPointF pointAlongPath(const QVector<QPointF> &path, qreal fraction);

    // Lays the discs out for a view of this size; they keep it when the view resizes later.
    void build(const QSizeF &viewSize);
    void clear();
    bool isBuilt() const { return m_built; }
    // The discs `seconds` into their loops, scaled about the view's centre by `scale`.
    void paint(QPainter &painter, const QRectF &viewRect, qreal seconds, qreal scale, qreal opacity) const;

private:
    Geometry m_geometry;
    std::array<QVector<QPointF>, blobCount> m_paths;
    bool m_built = false;
};

} // namespace corvane::design
