#pragma once

#include "platform/store/ModelContainer.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace corvane {

// The outcome of opening the application's store at start-up.
struct StoreOpening {
    std::shared_ptr<store::ModelContainer> container; // null when the store could not be opened
    // A corrupt store was moved aside: why, and where its files went (to tell the user).
    QString resetReason;
    QStringList movedAside;
    bool ranFirstOpenFixes = false;
    // Why there is no container, in words for the user (the store's files are left in place).
    QString failure;
};

// Opens the store; when it opened at the first try, runs the first-open fixes (orphaned chats
// wrapped, the default profile ensured, projects without a profile given it, codex homes made).
// A corrupt store is moved aside and a new one made, which gets only the profile repair (the
// default profile and its codex home); any other failure leaves
// the files where they are and says why in `failure`.
StoreOpening makeModelContainer(const store::ContainerOptions &options = {});

// What to tell the user when the store cannot be opened.
QString storeFailureText(const store::StoreError &error);
// What to tell the user when a corrupt store was moved aside.
QString storeResetText(const StoreOpening &opening);

} // namespace corvane
