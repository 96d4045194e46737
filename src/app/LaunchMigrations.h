#pragma once

#include "platform/store/ModelContainer.h"

#include <functional>
#include <memory>

namespace corvane {

class NotificationCenter;

// Repairs of stores written by earlier builds, run at every start. Each is idempotent: a second
// run over a repaired store finds nothing, saves nothing and logs nothing.

// Wraps every chat without a workspace (archived ones too) in a workspace of its own, in a
// context of its own. Returns the number of chats wrapped.
int migrateOrphanedChats(store::ModelContainer &container);

// A project's run command becomes its "Run" action when it has no actions yet.
int migrateRunCommandsToActions(store::ModelContext &context);

// Wraps the chats without a workspace that are not archived (the pass after the store opened).
int wrapChatsInWorkspaces(store::ModelContext &context);

struct BackfillOptions {
    NotificationCenter *center = nullptr; // null: the shared centre
    // Runs after the days are worked out and before they are checked against the store again
    // and inserted (tests race another context here).
    std::function<void()> beforeInsert;
};

struct BackfillResult {
    int chats = 0; // chats that had no activity day
    int created = 0; // day records created
};

// Gives every chat without activity days one per day it was created or had a message. Works in a
// context of its own on the calling thread; a chat that gained days meanwhile gets only the days
// it still lacks. Posts "chatActivityDaysDidBackfill" when it had chats to fill.
BackfillResult backfillChatActivityDays(const std::shared_ptr<store::ModelContainer> &container,
                                        const BackfillOptions &options = {});

// Runs the backfill on a worker thread and returns at once; `done` (optional) runs on the main
// thread when it has finished.
void startActivityBackfill(std::shared_ptr<store::ModelContainer> container,
                           std::function<void(BackfillResult)> done = {}, BackfillOptions options = {});

} // namespace corvane
