#pragma once

#include "platform/store/ModelContext.h"
#include "platform/store/Schema.h"
#include "platform/store/StoreError.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace corvane {
class Clock;
}

namespace corvane::store {

// Where a store lives: one SQLite file (plus its "-wal" and "-shm" companions).
struct StoreConfiguration {
    QString name; // e.g. "Corvane"
    QString folder; // empty: the application-support folder
    QString storePath() const; // <folder>/<name>.store
};

struct ContainerOptions {
    Clock *clock = nullptr; // autosave timer of the main context; null: the system clock
    int autosaveDelayMs = 1000; // coalescing delay after the main context's first unsaved change
    // How long a write waits for another program's write lock before it is tried again later.
    int busyTimeoutMs = 5000;
};

class ContainerImpl;

// The opened store: schema, file, the main context and the factory of other contexts.
// Made on the main thread; keeps a lock file so that a second instance is told the store is taken.
class ModelContainer : public std::enable_shared_from_this<ModelContainer>
{
public:
    // Throws StoreError: Locked, Corrupt, NewerSchema or Io.
    static std::shared_ptr<ModelContainer> open(const Schema &schema, const StoreConfiguration &configuration,
                                                const ContainerOptions &options = {});

    struct OpenResult {
        std::shared_ptr<ModelContainer> container;
        QString resetReason; // non-empty when the old store could not be opened
        QStringList movedAside; // where its files went
    };
    // Opens the store; when it is corrupt, moves the store file and its companions aside as
    // "<file>.corrupt-<yyyyMMdd-hhmmss>", logs it and opens a new store. Throws StoreError, leaving
    // the files in place, for every other failure (locked, newer schema, unreadable or unwritable),
    // and when the second attempt fails too.
    static OpenResult openMovingAsideOnFailure(const Schema &schema, const StoreConfiguration &configuration,
                                               const ContainerOptions &options = {});

    ~ModelContainer();

    const Schema &schema() const;
    QString storePath() const;

    // The context of the main thread (autosaving).
    ModelContext &mainContext();
    // A new context for the calling thread; it must be used and destroyed there.
    std::unique_ptr<ModelContext> newContext();

    // Copies the write-ahead log into the store file and empties it, when no other connection is
    // reading or writing at that moment (nothing waits). For the orderly quit: the next open then
    // has no log to read back before the store can be used. Returns whether the log was emptied.
    bool emptyWriteAheadLog();
    // Returns once every save made so far has reached the store: the updates of very large rows
    // are written on a thread of their own after their save returns (the saving context hears of
    // a failure, see ModelContext::save). While another program holds the store, returns once the
    // write it holds up has been tried once more.
    void waitForWrites();

    ContainerImpl &impl() const { return *d; }

private:
    ModelContainer();
    std::shared_ptr<ContainerImpl> d;
};

} // namespace corvane::store
