// The profile dots: the active default profile, a signed-out one with its badge and a hovered
// one; the same row while the signed-out dot is dragged to the front; and the sidebar with the
// application's header row and dots.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "app/AppSidebarPresenter.h"
#include "model/Profile.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/profiles/ProfileDotsView.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/SidebarViewModel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Builds two gallery pictures, one of the profile dots alone and one of the whole sidebar. The
// dots picture makes its own three profiles here, puts them in the seed's context and drives two
// dot rows by direct calls instead of mouse events. The sidebar picture uses the profiles it finds
// in the seed's context and makes one of them active before the view is created.
std::vector<store::Ref<Profile>> dotProfiles(GallerySeed &seed)
{
    const struct {
        const char *name;
        const char *color;
        bool isDefault;
    } rows[]
        = { { "Personal", "#0A84FF", true }, { "Work", "#FF9500", false }, { "Research", "#AF52DE", false } };
    std::vector<store::Ref<Profile>> profiles;
    for (const auto &row : rows) {
        // The size is read before push_back(), so the profiles are numbered 0, 1 and 2 in table
        // order. All three share one folder path.
        auto profile = store::make<Profile>(
            QUuid::createUuid(), QString::fromUtf8(row.name), seed.folder() + QStringLiteral("/dots"),
            std::nullopt, std::optional<QString>(row.color), int(profiles.size()), GallerySeed::now(),
            std::nullopt, std::nullopt, row.isDefault, std::nullopt);
        seed.context().insert(profile);
        profiles.push_back(profile);
    }
    return profiles;
}

QWidget *profileDots(GallerySeed &seed, QSize)
{
    const auto profiles = dotProfiles(seed);
    const QUuid signedOut = profiles[1]->id();
    // Captures the id by value, because the rows keep calling this after the function has
    // returned. Only Work, at index 1, is signed out.
    auto source = [signedOut](const Profile &profile) {
        return profile.id() == signedOut ? ProfileAuthMonitor::AuthState::signedOut()
                                         : ProfileAuthMonitor::AuthState::signedIn(std::nullopt);
    };
    auto *host = new QWidget;
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    for (const bool dragging : { false, true }) {
        auto *line = new QHBoxLayout;
        auto *label = new QLabel(dragging ? QStringLiteral("Dragging") : QStringLiteral("Idle"), host);
        // The same width for both labels makes the two rows of dots start at the same x position.
        label->setFixedWidth(90);
        line->addWidget(label);
        auto *dots = new ProfileDotsView(profiles, std::nullopt, host);
        dots->setAuthStateSource(source);
        if (dragging) {
            // Work's dot is picked up first and then enters the drop area of Personal's dot, the
            // first one, as a real drag would do it.
            dots->beginDotDrag(signedOut);
            dots->dot(profiles[0]->id())->dropDelegate().dropEntered();
        } else {
            // Only the idle row has a hovered dot, Research at index 2, so hover and drag are
            // never mixed in one row.
            dots->dot(profiles[2]->id())->setHovered(true);
        }
        line->addWidget(dots);
        line->addStretch(1);
        layout->addLayout(line);
    }
    layout->addStretch(1);
    return host;
}

QWidget *sidebarProfiles(GallerySeed &seed, QSize size)
{
    auto *holder = new QWidget;
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    holder->resize(size);
    // shared_from_this() needs a container already owned by a shared pointer; the model then
    // shares that ownership.
    auto *model = new SidebarViewModel(seed.container().shared_from_this(), holder);
    auto *windowState = new WindowStateModel(holder);
    // The loop does not stop at a match, so the last profile named Personal would win; without
    // one, no active profile is set.
    for (const auto &profile : seed.context().fetch<Profile>())
        if (profile->name() == QStringLiteral("Personal"))
            windowState->setActiveProfileId(profile->id());
    layout->addWidget(new SidebarView(model, windowState, std::make_shared<AppSidebarPresenter>(), holder));
    // Delivers the events already queued by building the view, so their effects are in place
    // before the holder is returned.
    QCoreApplication::processEvents();
    return holder;
}

// The second entry is added only if the first add() returns true.
const bool registered
    = GalleryRegistry::shared().add({ QStringLiteral("profile-dots"), QSize(260, 90), &profileDots })
    && GalleryRegistry::shared().add(
        { QStringLiteral("sidebar-profiles"), QSize(280, 560), &sidebarProfiles });

} // namespace
