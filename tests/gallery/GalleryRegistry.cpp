/*
 * Collects the views that other files register and hands out sorted copies.
 */
#include "GalleryRegistry.h"

#include <algorithm>

namespace corvane::gallery {

GalleryRegistry &GalleryRegistry::shared()
{
    // Built on the first call, so other files' static initialisers can register in whatever order
    // they run.
    static GalleryRegistry registry;
    return registry;
}

bool GalleryRegistry::add(GalleryView view)
{
    m_views.push_back(std::move(view));
    return true;
}

std::vector<GalleryView> GalleryRegistry::views() const
{
    auto out = m_views;
    std::stable_sort(out.begin(), out.end(), [](const GalleryView &a, const GalleryView &b) {
        return a.rank != b.rank ? a.rank < b.rank : a.name < b.name;
    });
    return out;
}

} // namespace corvane::gallery
