#pragma once

#include "session/ImportError.h"
#include "session/ImportableSession.h"

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {

class Project;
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
    };
    using Progress = std::function<void(int position, int total)>;

    // The tools' folders under AppPaths::home(): ".claude/projects" and ".codex/sessions".
    ImportService();
    explicit ImportService(std::vector<std::unique_ptr<SessionImporter>> importers);

    // The shared instance, made on first use; tests may put their own in place (null restores).
    static ImportService &shared();
    static void setShared(ImportService *service);

    const std::vector<std::unique_ptr<SessionImporter>> &importers() const { return m_importers; }

    // Both tools' sessions of the project, newest modified first; with a container, sessions
    // already imported into any chat of the store are left out.
    QList<ImportableSession> listSessions(const QString &projectPath,
                                          const std::shared_ptr<store::ModelContainer> &modelContainer
                                          = {}) const;
    // Throws ImportError.
    std::vector<store::Ref<Message>> parseMessages(const ImportableSession &session) const;
    // Each session becomes a new workspace of the project holding one chat; a session that fails
    // leaves nothing behind. Never throws.
    ImportOutcome importSessions(const QList<ImportableSession> &sessions, const store::Ref<Project> &project,
                                 store::ModelContext &context, const Progress &progress = {});

    // The user-facing text of one collected error.
    static QString describe(const std::exception_ptr &error);

private:
    QList<ImportableSession> filterAlreadyImported(QList<ImportableSession> sessions,
                                                   store::ModelContainer &container) const;
    SessionImporter *importerFor(AgentType type) const;

    std::vector<std::unique_ptr<SessionImporter>> m_importers;
};

} // namespace corvane
