#include "library/LibraryService.h"

#include <QPointer>

#include <utility>

namespace corvane {

LibraryService::LibraryService(QObject *parent)
    : QObject(parent)
{
}

void LibraryService::reload(store::ModelContext &modelContext, const QList<QUrl> &projectPaths)
{
    if (m_isLoading) {
        m_pending = PendingReload { &modelContext, modelContext.lifetime(), projectPaths };
        return;
    }
    setLoading(true);
    setLastError(std::nullopt);
    const std::weak_ptr<void> alive = modelContext.lifetime();
    store::ModelContext *context = &modelContext;
    QMetaObject::invokeMethod(
        this,
        [this, alive, context, projectPaths] {
            if (alive.expired()) {
                m_pending.reset();
                setLoading(false);
                return;
            }
            runReload(*context, projectPaths);
        },
        Qt::QueuedConnection);
}

void LibraryService::runReload(store::ModelContext &modelContext, const QList<QUrl> &projectPaths)
{
    prepareReload();
    try {
        // On the caller's context, as every other pass: a pass on a context of its own would not
        // see the records of a pass whose save still waits for another writer, and would make them
        // again. A failed save leaves its changes pending there, saved again with the context.
        sync(modelContext, projectPaths);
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
