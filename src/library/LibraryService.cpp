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
        m_pending = PendingReload { &modelContext, projectPaths };
        return;
    }
    setLoading(true);
    setLastError(std::nullopt);
    auto container = modelContext.container().shared_from_this();
    store::ModelContext *context = &modelContext;
    QMetaObject::invokeMethod(
        this, [this, container, context, projectPaths] { runReload(container, context, projectPaths); },
        Qt::QueuedConnection);
}

void LibraryService::runReload(std::shared_ptr<store::ModelContainer> container,
                               store::ModelContext *modelContext, const QList<QUrl> &projectPaths)
{
    prepareReload();
    std::unique_ptr<store::ModelContext> context;
    try {
        // Changes of a failed pass go with its context.
        context = container->newContext();
        sync(*context, projectPaths);
    } catch (const store::StoreError &error) {
        setLastError(error.description());
        finishReload();
        return;
    }
    // While another writer holds the store the save is written after it, and may still fail: the
    // pass ends once it is written. The caller's context takes in the saved changes through
    // queued events; publish after them.
    m_passContext = std::move(context);
    const QPointer<LibraryService> self(this);
    m_passContext->whenWritten([self, container, modelContext](const std::optional<store::StoreError> &error) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self,
            [self, container, modelContext, error] {
                if (!self)
                    return;
                self->m_passContext.reset();
                if (error)
                    self->setLastError(error->description());
                else
                    self->publish(*modelContext);
                self->finishReload();
            },
            Qt::QueuedConnection);
    });
}

void LibraryService::finishReload()
{
    setLoading(false);
    if (const std::optional<PendingReload> pending = std::exchange(m_pending, std::nullopt))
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
