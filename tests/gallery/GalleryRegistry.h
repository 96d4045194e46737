#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace corvane::gallery {

class GallerySeed;

// One view of the gallery: a factory building the widget from the seeded store at a size.
struct GalleryView {
    QString name; // also the file name: <name>-light.png, <name>-dark.png
    QSize size;
    std::function<QWidget *(GallerySeed &seed, QSize size)> make;
    int rank = 100; // lower comes first; the design controls are 0
};

// Every view of the gallery. Each view's file registers its views at start-up:
//   static const bool registered = GalleryRegistry::shared().add({ "sidebar", {320, 600}, &makeSidebar });
class GalleryRegistry
{
public:
    static GalleryRegistry &shared();
    bool add(GalleryView view);
    // By rank, then name.
    std::vector<GalleryView> views() const;

private:
    std::vector<GalleryView> m_views;
};

} // namespace corvane::gallery
