#include "library/LibraryService.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace corvane {

LibraryService::LibraryService(QObject *parent)
    : QObject(parent)
{
}

namespace {

// Library folders are read here, not on the shared pool, where a read could wait behind git scans
// and process runs while a page shows no list.
QThreadPool &scanThreads()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(2);
        return made;
    }();
    return *pool;
}

// A read of the folders, with the count of library file changes it began after.
struct Scan {
    std::function<void(store::ModelContext &)> mirror;
    quint64 changesBefore = 0;
    QString failure;
};

// Reads taken again, at most, when this process keeps changing library files during them.
constexpr int maxScans = 5;

} // namespace

void LibraryService::reload(store::ModelContext &modelContext, const QList<QUrl> &projectPaths)
{
    if (m_isLoading) {
        m_pending = PendingReload { &modelContext, modelContext.lifetime(), projectPaths };
        return;
    }
    setLoading(true);
    setLastError(std::nullopt);
    scan(modelContext, projectPaths, 1);
}

void LibraryService::scan(store::ModelContext &modelContext, const QList<QUrl> &projectPaths, int attempt)
{
    const std::weak_ptr<void> alive = modelContext.lifetime();
    store::ModelContext *context = &modelContext;
    Scanner work = scanner(projectPaths);
    auto *watcher = new QFutureWatcher<Scan>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, alive, context, projectPaths, attempt] {
        const Scan found = watcher->result();
        watcher->deleteLater();
        if (alive.expired()) {
            m_pending.reset();
            setLoading(false);
            return;
        }
        if (!found.failure.isEmpty()) {
            setLastError(found.failure);
            finishReload();
            return;
        }
        // A file changed here while the folders were read: what the read found of it may be older
        // than what its record now holds.
        if (found.changesBefore != libraryfiles::changesMade() && attempt < maxScans) {
            scan(*context, projectPaths, attempt + 1);
            return;
        }
        mirror(*context, found.mirror);
    });
    watcher->setFuture(QtConcurrent::run(&scanThreads(), [work = std::move(work)] {
        Scan found;
        try {
            if (work.prepare)
                work.prepare();
            // Counted after the built-in files are written: the pass's own writes are no change.
            found.changesBefore = libraryfiles::changesMade();
            found.mirror = work.read();
        } catch (const std::exception &error) {
            found.failure = QString::fromUtf8(error.what());
        }
        return found;
    }));
}

void LibraryService::mirror(store::ModelContext &modelContext, const Mirror &found)
{
    try {
        // On the caller's context, as every other pass: a pass on a context of its own would not
        // see the records of a pass whose save still waits for another writer, and would make them
        // again. A failed save leaves its changes pending there, saved again with the context.
        found(modelContext);
    } catch (const store::StoreError &error) {
        setLastError(error.description());
        finishReload();
        return;
    }
    // The records read as saved at once, whether the save is written or waits behind another
    // writer: the list follows the files now.
    publish(modelContext);
    // A save that waits may still fail; unless a later pass has run, the reload failed.
    const quint64 pass = ++m_passes;
    const QPointer<LibraryService> self(this);
    modelContext.whenWritten([self, pass](const std::optional<store::StoreError> &error) {
        if (self && error && self->m_passes == pass)
            self->setLastError(error->description());
    });
    finishReload();
}

void LibraryService::finishReload()
{
    setLoading(false);
    const std::optional<PendingReload> pending = std::exchange(m_pending, std::nullopt);
    if (pending && !pending->alive.expired())
        reload(*pending->modelContext, pending->projectPaths);
}

void LibraryService::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged(loading);
}

void LibraryService::setLastError(const std::optional<QString> &error)
{
    if (m_lastError == error)
        return;
    m_lastError = error;
    Q_EMIT lastErrorChanged();
}

namespace librarymirror {

QHash<QString, store::Ref<Project>> projectsByFolder(store::ModelContext &context)
{
    QHash<QString, store::Ref<Project>> index;
    for (const auto &project : fetchOrNone<Project>(context)) {
        const QString path = libraryfiles::folderPath(project->path());
        if (!index.contains(path))
            index.insert(path, project);
    }
    return index;
}

} // namespace librarymirror
} // namespace corvane
