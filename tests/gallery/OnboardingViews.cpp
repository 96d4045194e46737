// The onboarding's stages: the splash at its end, the checklist in every state a row can show, and
// the hello stage part way through its drawing.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "ui/onboarding/OnboardingChecklistView.h"
#include "ui/onboarding/OnboardingStages.h"

#include <QPushButton>

using namespace corvane;
using namespace corvane::gallery;

namespace {

using Item = OnboardingChecklistItem;
using Case = Item::Status::Case;

// Builds the onboarding stages as still pictures. Each builder makes a view, puts it straight into
// the state to be shown instead of letting it run there, and sizes it to the registered size. No
// stage uses the seed; the checklist's rows come from the default items with their statuses
// overwritten.
QWidget *splash(GallerySeed &, QSize size)
{
    auto *view = new SplashStageView(nullptr, OnboardingTimings::immediate());
    view->resize(size);
    view->showEndState();
    return view;
}

QWidget *checklist(GallerySeed &, QSize size)
{
    std::vector<Item> items = Item::defaultItems(QStringLiteral("/home/ada"), QStringLiteral("ada"), true);
    // Finds a row by its id and overwrites its status and log. An id that matches no item changes
    // nothing, and an item not named below keeps the status it got from defaultItems.
    const auto set = [&items](const char *id, Item::Status status, QString log = {}) {
        for (Item &item : items)
            if (item.id == QLatin1String(id)) {
                item.status = status;
                item.failureLog = std::move(log);
            }
    };
    set("git", { Case::ok, {} });
    set("node", { Case::ok, {} });
    set("claude", { Case::installing, {} });
    set("claude-login", { Case::missing, {} });
    set("codex", { Case::missing, {} });
    set("codex-login", { Case::missing, {} });
    set("notifications", Item::Status::failed(QStringLiteral("No notification service")),
        QStringLiteral(
            "No notification service is running on this desktop, so Corvane cannot show notifications.\n"));
    set("microphone", { Case::checking, {} });
    auto model = std::make_unique<OnboardingChecklistViewModel>(items);
    auto *view = new OnboardingChecklistView(std::move(model), {});
    // The statuses above are made up. Checks started when the view is shown could replace them
    // with the state of the machine that draws the page.
    view->setStartsChecksWhenShown(false);
    // The row is looked up in the finished view, and this is the row that was given a failure log
    // to unfold.
    view->row(QStringLiteral("notifications"))->setFailureExpanded(true);
    view->resize(size);
    return view;
}

QWidget *hello(GallerySeed &, QSize size)
{
    auto *view = new HelloStageView(nullptr, OnboardingTimings::immediate());
    view->resize(size);
    view->freezeAt(4.0, 1.0);
    return view;
}

const bool registered
    = GalleryRegistry::shared().add({ QStringLiteral("onboarding-splash"), QSize(300, 500), &splash })
    && GalleryRegistry::shared().add({ QStringLiteral("onboarding-checklist"), QSize(800, 500), &checklist })
    && GalleryRegistry::shared().add({ QStringLiteral("onboarding-hello"), QSize(800, 500), &hello });

} // namespace
