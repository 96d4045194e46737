#pragma once

#include "session/ImportError.h"
#include "session/ImportableSession.h"

#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {

class Project;
class SerialExecutor;
class Workspace;

namespace store {
class ModelContainer;
}

// Lists, previews and imports earlier sessions of both agent tools. Main thread only.
class ImportService
{
public:
    struct ImportOutcome {
        std::vector<store::Ref<Workspace>> workspaces; // of the sessions that succeeded, in order
        std::vector<std::exception_ptr> errors; // of the sessions that failed, in order
        QStringList notices; // what the user should know of the sessions that succeeded
    };
    // The same for an import made on the worker: records stay in their context, ids travel.
    struct BackgroundOutcome {
        std::vector<QUuid> workspaceIds;
        std::vector<std::exception_ptr> errors;
        QStringList notices;
    };
    using Progress = std::function<void(int position, int total)>;
    // The share of the sessions' bytes read so far, from 0 to 1.
    using FractionProgress = std::function<void(double fraction)>;

    // The tools' folders under AppPaths::home(): ".claude/projects" and ".codex/sessions".
    ImportService();
    explicit ImportService(std::vector<std::unique_ptr<SessionImporter>> importers);
    ~ImportService();

    // The shared instance, made on first use; tests may put their own in place (null restores).
    static ImportService &shared();
    static void setShared(ImportService *service);

    const std::vector<std::unique_ptr<SessionImporter>> &importers() const { return m_importers; }

    // Both tools' sessions of the project, newest modified first; with a container, sessions
    // already imported into any chat of the store are left out.
    QList<ImportableSession> listSessions(const QString &projectPath,
                                          const std::shared_ptr<store::ModelContainer> &modelContainer
                                          = {}) const;
    // With a `textLimit`, strings are read cut as SessionImporter::readSession says. Throws ImportError.
    std::vector<store::Ref<Message>> parseMessages(const ImportableSession &session,
                                                   qsizetype textLimit = -1) const;
    // Each session becomes a new workspace of the project holding one chat; a session that fails
    // leaves nothing behind. Never throws.
    ImportOutcome importSessions(const QList<ImportableSession> &sessions, const store::Ref<Project> &project,
                                 store::ModelContext &context, const Progress &progress = {},
                                 const FractionProgress &fraction = {});

    // The listing made on the service's worker thread, in a context of its own there.
    QCoro::Task<QList<ImportableSession>>
    listSessionsInBackground(QString projectPath, std::shared_ptr<store::ModelContainer> modelContainer);
    // The same import read as a stream on the service's worker thread, in a context of its own
    // there; the caller's contexts take in the new records through the store's merge of that
    // context's saves, which arrive before the task resumes. `fraction` and `progress` (the
    // position of the session being imported) are called on the main thread. The project is
    // named by its id, since records do not cross contexts.
    QCoro::Task<BackgroundOutcome>
    importSessionsInBackground(QList<ImportableSession> sessions, QUuid projectId,
                               std::shared_ptr<store::ModelContainer> container,
                               FractionProgress fraction = {}, Progress progress = {});
    // A preview read on the worker thread; the records are in no context. Throws ImportError.
    QCoro::Task<std::vector<store::Ref<Message>>> parseMessagesInBackground(ImportableSession session,
                                                                            qsizetype textLimit = -1);

    // The user-facing text of one collected error.
    static QString describe(const std::exception_ptr &error);

private:
    QList<ImportableSession> filterAlreadyImported(QList<ImportableSession> sessions,
                                                   store::ModelContainer &container) const;
    SessionImporter *importerFor(AgentType type) const;
    SerialExecutor &worker();

    std::vector<std::unique_ptr<SessionImporter>> m_importers;
    // Last, so that it finishes its jobs while the importers are still there.
    std::unique_ptr<SerialExecutor> m_worker;
};

} // namespace corvane
