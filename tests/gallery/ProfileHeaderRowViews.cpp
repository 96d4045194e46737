// The profile header row: a default profile showing its initial, and another with an icon under
// the pointer.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Profile.h"
#include "ui/profiles/ProfileHeaderRowView.h"

#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Stacks one header row per table entry in a host widget, storing each profile in the seed's
// context before its view is made.
QWidget *profileHeaderRows(GallerySeed &seed, QSize)
{
    auto *host = new QWidget;
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    const struct {
        const char *name;
        std::optional<QString> icon;
        const char *color;
        bool isDefault;
        bool hovered;
    } rows[] = { { "Personal", std::nullopt, "#0A84FF", true, false },
                 { "Work", QStringLiteral("briefcase.fill"), "#FF9500", false, true } };
    for (const auto &row : rows) {
        // Both profiles share one folder path and the number 0, so neither value tells them apart.
        auto profile = store::make<Profile>(QUuid::createUuid(), QString::fromUtf8(row.name),
                                            seed.folder() + QStringLiteral("/p"), row.icon,
                                            std::optional<QString>(row.color), 0, GallerySeed::now(),
                                            std::nullopt, std::nullopt, row.isDefault, std::nullopt);
        seed.context().insert(profile);
        // Both rows are given the signed-out state, leaving the name, icon, colour, default flag
        // and hover as the differences between them.
        auto *view = new ProfileHeaderRowView(profile, ProfileAuthMonitor::AuthState::signedOut(), host);
        // Set directly, since no real pointer is over the row.
        view->setHovered(row.hovered);
        layout->addWidget(view);
    }
    layout->addStretch(1);
    return host;
}

// Initialized at program start, which is what puts the entry in the registry.
const bool registered = GalleryRegistry::shared().add(
    { QStringLiteral("profile-header-row"), QSize(280, 88), &profileHeaderRows });

} // namespace
