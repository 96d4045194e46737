/*
 * Opens the store, repairs its profiles and words the outcome for the user. A StoreError thrown
 * while opening ends the work with a failure text and no container. Otherwise the container is
 * kept, and a non-empty reset reason marks a store made anew, which skips the chat migration but
 * still gets the profile steps.
 */
#include "app/StoreContainer.h"

#include "app/LaunchMigrations.h"
#include "model/ModelContainer.h"
#include "platform/Log.h"
#include "services/ProfileService.h"

namespace corvane {

StoreOpening makeModelContainer(const store::ContainerOptions &options)
{
    StoreOpening opening;
    try {
        auto result = openModelContainer(options);
        opening.container = std::move(result.container);
        opening.resetReason = result.resetReason;
        opening.movedAside = result.movedAside;
    } catch (const store::StoreError &error) {
        opening.failure = storeFailureText(error);
        clog("Store") << "The store could not be opened:" << error.description();
        return opening;
    }
    // A store made anew after a reset still needs its default profile: without one the sidebar
    // has nowhere to show the projects the user adds.
    const bool reset = !opening.resetReason.isEmpty();
    if (!reset)
        migrateOrphanedChats(*opening.container);
    // The default profile has to exist before orphaned projects can be assigned to it, and the
    // codex homes are filled in last, when that profile is already there.
    ProfileService::ensureDefaultProfile(*opening.container);
    ProfileService::assignOrphanProjectsToDefault(*opening.container);
    ProfileService::backfillCodexHomes(*opening.container);
    // Stays false after a reset, although the profile steps above did run.
    opening.ranFirstOpenFixes = !reset;
    return opening;
}

QString storeFailureText(const store::StoreError &error)
{
    using Kind = store::StoreError::Kind;
    switch (error.kind()) {
    case Kind::Locked:
        return QStringLiteral(
            "Corvane is already running. Quit the other instance, then open Corvane again.");
    case Kind::NewerSchema:
        return QStringLiteral(
                   "Your data was saved by a newer version of Corvane and cannot be opened by this "
                   "one. Install the newer version; your data has been left as it is.\n\n%1")
            .arg(error.description());
    case Kind::Busy:
        return QStringLiteral("Another program is writing to Corvane's data and did not let go of it. Close "
                              "it, then open Corvane again. Your data has been left as it is.\n\n%1")
            .arg(error.description());
    // These kinds share the general text below, which carries the error's own description to tell
    // them apart.
    case Kind::Io:
    case Kind::Failed:
    case Kind::Interrupted:
    case Kind::Corrupt:
        break;
    }
    return QStringLiteral("Corvane cannot read or write its data (check the free disk space and the folder's "
                          "permissions). Your data has been left as it is.\n\n%1")
        .arg(error.description());
}

QString storeResetText(const StoreOpening &opening)
{
    // Both values go into one arg() call, so a "%2" inside a file path is not taken for a
    // placeholder. Paths are listed one per line.
    return QStringLiteral("Corvane's data could not be read, so it was set aside and Corvane starts with "
                          "empty data. The old files were kept at:\n%1\n\nReason: %2")
        .arg(opening.movedAside.join(QLatin1Char('\n')), opening.resetReason);
}

} // namespace corvane
