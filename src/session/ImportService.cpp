#include "session/ImportService.h"

#include "model/Chat.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/store/ModelContainer.h"
#include "session/ClaudeSessionImporter.h"
#include "session/CodexSessionImporter.h"
#include "session/ImportFiles.h"

#include <QDir>
#include <QSet>

namespace corvane {

namespace {

ImportService *g_shared = nullptr;

} // namespace

ImportService::ImportService()
{
    const QDir home(AppPaths::home());
    m_importers.push_back(
        std::make_unique<ClaudeSessionImporter>(home.filePath(QStringLiteral(".claude/projects"))));
    m_importers.push_back(
        std::make_unique<CodexSessionImporter>(home.filePath(QStringLiteral(".codex/sessions"))));
}

ImportService::ImportService(std::vector<std::unique_ptr<SessionImporter>> importers)
    : m_importers(std::move(importers))
{
}

ImportService &ImportService::shared()
{
    if (g_shared)
        return *g_shared;
    static ImportService instance;
    return instance;
}

void ImportService::setShared(ImportService *service)
{
    g_shared = service;
}

SessionImporter *ImportService::importerFor(AgentType type) const
{
    for (const auto &importer : m_importers) {
        if (importer->agentType() == type)
            return importer.get();
    }
    return nullptr;
}

QList<ImportableSession>
ImportService::listSessions(const QString &projectPath,
                            const std::shared_ptr<store::ModelContainer> &modelContainer) const
{
    QList<ImportableSession> sessions;
    for (const auto &importer : m_importers)
        sessions.append(importer->listSessions(projectPath));
    importfiles::sortNewestFirst(sessions);
    if (!modelContainer)
        return sessions;
    return filterAlreadyImported(std::move(sessions), *modelContainer);
}

QList<ImportableSession> ImportService::filterAlreadyImported(QList<ImportableSession> sessions,
                                                              store::ModelContainer &container) const
{
    QSet<QString> imported;
    try {
        auto context = container.newContext();
        const auto chats
            = context->fetch(store::FetchDescriptor<Chat>(Chat::Keys::claudeSessionId != std::nullopt));
        for (const auto &chat : chats) {
            if (const auto id = chat->claudeSessionId())
                imported.insert(*id);
        }
    } catch (const store::StoreError &error) {
        clog("ImportService") << "Listing without the already-imported filter:" << error.description();
        return sessions;
    }
    QList<ImportableSession> kept;
    for (auto &session : sessions) {
        if (!imported.contains(session.id))
            kept.append(std::move(session));
    }
    return kept;
}

std::vector<store::Ref<Message>> ImportService::parseMessages(const ImportableSession &session) const
{
    SessionImporter *importer = importerFor(session.agentType);
    if (!importer)
        throw ImportError::invalidContext();
    return importer->parseMessages(session);
}

ImportService::ImportOutcome ImportService::importSessions(const QList<ImportableSession> &sessions,
                                                           const store::Ref<Project> &project,
                                                           store::ModelContext &context,
                                                           const Progress &progress)
{
    ImportOutcome outcome;
    const int total = int(sessions.size());
    for (int index = 0; index < total; ++index) {
        const ImportableSession &session = sessions.at(index);
        if (progress)
            progress(index + 1, total);

        const QString name = importfiles::leadingCharacters(session.firstPrompt, 60);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto chat = store::make<Chat>(QUuid::createUuid(), name, now, 0, std::nullopt, std::nullopt, false,
                                      std::nullopt, std::nullopt);
        chat->setUpdatedAtStorage(now);
        auto workspace
            = store::make<Workspace>(QUuid::createUuid(), name, now, now, 0, WorkspacePlanStatus::backlog,
                                     std::nullopt, false, std::nullopt, std::nullopt);
        try {
            context.insert(chat);
            chat->setProject(project);
            chat->seedActivityDayIfEmpty(context);
            context.insert(workspace);
            workspace->setProject(project);
            chat->setWorkspace(workspace);

            SessionImporter *importer = importerFor(session.agentType);
            if (!importer)
                throw ImportError::invalidContext();
            importer->importSession(session, chat, &context);
            context.save();
            outcome.workspaces.push_back(workspace);
        } catch (...) {
            outcome.errors.push_back(std::current_exception());
            clog("ImportService") << "Import of session" << session.id
                                  << "failed:" << describe(outcome.errors.back());
            // Removing the workspace takes its chat, messages and activity days with it.
            for (const store::Ref<store::Record> &record :
                 { store::Ref<store::Record>(workspace), store::Ref<store::Record>(chat) }) {
                try {
                    context.remove(record);
                } catch (const std::exception &) {
                    // Already gone with the workspace, or never inserted.
                }
            }
            try {
                context.save();
            } catch (const std::exception &) {
                // The session's own error is what the user is told about.
            }
        }
    }
    return outcome;
}

QString ImportService::describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ImportError &e) {
        return e.errorDescription();
    } catch (const store::StoreError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace corvane
