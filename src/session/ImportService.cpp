/*
 * Finds earlier sessions of the agent tools on disk and turns them into workspaces, each with a
 * chat, in the store. Listing merges what the importers find, sorts it and drops sessions whose id
 * a stored chat already has; previewing and importing pick the importer by the session's agent
 * type. The background variants run the same synchronous methods as jobs on one worker; an import
 * job opens its own context there and hands back ids. Errors of single sessions are collected as
 * exception pointers, which describe() turns into text.
 */
#include "session/ImportService.h"

#include "model/Chat.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/AfterQueuedCalls.h"
#include "platform/AppPaths.h"
#include "platform/Log.h"
#include "platform/SerialExecutor.h"
#include "platform/store/ModelContainer.h"
#include "session/ClaudeSessionImporter.h"
#include "session/CodexSessionImporter.h"
#include "session/ImportFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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

ImportService::~ImportService() = default;

ImportService &ImportService::shared()
{
    if (g_shared)
        return *g_shared;
    static ImportService instance;
    return instance;
}

// Takes no ownership: the caller keeps the service alive while it is set and passes null before
// destroying it, or shared() would return a dangling reference.
void ImportService::setShared(ImportService *service)
{
    g_shared = service;
}

SerialExecutor &ImportService::worker()
{
    // Made on first use, so that a service that never imports in the background has no thread.
    if (!m_worker)
        m_worker = std::make_unique<SerialExecutor>(QStringLiteral("ImportService"));
    return *m_worker;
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
    // Two sorted lists put end to end are not sorted: days 9, 3 followed by 7, 1 must become 9, 7,
    // 3, 1.
    importfiles::sortNewestFirst(sessions);
    if (!modelContainer)
        return sessions;
    return filterAlreadyImported(std::move(sessions), *modelContainer);
}

// Collects the session ids of the stored chats in a set, then keeps the sessions whose id is not
// in it, in their given order. The id alone is compared, not the agent type or project.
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
        // A store that cannot be read costs the filter, not the list: the sessions come back
        // untouched, and ones imported earlier may appear again.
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

std::vector<store::Ref<Message>> ImportService::parseMessages(const ImportableSession &session,
                                                              qsizetype textLimit) const
{
    SessionImporter *importer = importerFor(session.agentType);
    if (!importer)
        throw ImportError::invalidContext();
    return importer->parseMessages(session, textLimit);
}

// A failure is caught inside the loop, so the next session still runs. The result lists are
// packed, not matched to the input by index: of three sessions with the second failing, workspaces
// holds two entries and errors one.
ImportService::ImportOutcome ImportService::importSessions(const QList<ImportableSession> &sessions,
                                                           const store::Ref<Project> &project,
                                                           store::ModelContext &context,
                                                           const Progress &progress,
                                                           const FractionProgress &fraction)
{
    ImportOutcome outcome;
    const int total = int(sessions.size());
    // Progress is weighed by the files' sizes, so that one long session does not stand still.
    std::vector<qint64> sizes;
    qint64 totalBytes = 0;
    if (fraction) {
        for (const ImportableSession &session : sessions) {
            // QFileInfo gives 0 for a missing or empty file; counting it as 1 keeps totalBytes
            // above zero for the divisions below.
            sizes.push_back(std::max<qint64>(1, QFileInfo(session.jsonlPath.toLocalFile()).size()));
            totalBytes += sizes.back();
        }
    }
    qint64 doneBytes = 0;
    for (int index = 0; index < total; ++index) {
        const ImportableSession &session = sessions.at(index);
        if (progress)
            progress(index + 1, total);
        ImportRun run;
        if (fraction) {
            const qint64 size = sizes[size_t(index)];
            // With files of 300 and 100 bytes, 150 bytes into the first gives 150 / 400 = 0.375,
            // and 50 into the second (300 + 50) / 400 = 0.875. A file that grows while it is read
            // is capped at the size measured before, so the share does not pass 1.
            run.progress = [&fraction, doneBytes, size, totalBytes](qint64 done, qint64) {
                fraction(double(doneBytes + std::min(done, size)) / double(totalBytes));
            };
        }

        const QString name = importfiles::leadingCharacters(session.firstPrompt, 60);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Both records are made outside the try block, because the handler below needs them to
        // undo a half-done import.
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
            importer->importSession(session, chat, &context, &run);
            // Covers what is still pending after the importer's own save. The workspace joins the
            // outcome only afterwards, so a save that throws counts the session as failed.
            context.save();
            outcome.workspaces.push_back(workspace);
            const QString note = importfiles::skippedLinesNote(run.skippedLines, run.skippedLongLines);
            if (!note.isEmpty())
                outcome.notices.append(QStringLiteral("\u201c%1\u201d: %2").arg(name, note));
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
            // The importer may have saved part of the session before it failed, so the removal has
            // to be saved as well.
            try {
                context.save();
            } catch (const std::exception &) {
                // The session's own error is what the user is told about.
            }
        }
        // Runs after a failure too: doneBytes then equals the sizes of the sessions handled so
        // far, and the last call reports exactly 1.
        if (fraction) {
            doneBytes += sizes[size_t(index)];
            fraction(double(doneBytes) / double(totalBytes));
        }
    }
    return outcome;
}

// The parameters are taken by value because the coroutine can outlive the call that started it.
// The job holds a raw `this`, so the service must still exist while it runs.
QCoro::Task<QList<ImportableSession>>
ImportService::listSessionsInBackground(QString projectPath,
                                        std::shared_ptr<store::ModelContainer> modelContainer)
{
    auto job = [this, projectPath = std::move(projectPath), modelContainer]() {
        return listSessions(projectPath, modelContainer);
    };
    auto task = worker().run(std::move(job));
    co_return co_await std::move(task);
}

QCoro::Task<ImportService::BackgroundOutcome>
ImportService::importSessionsInBackground(QList<ImportableSession> sessions, QUuid projectId,
                                          std::shared_ptr<store::ModelContainer> container,
                                          FractionProgress fraction, Progress progress)
{
    auto job = [this, sessions = std::move(sessions), projectId, container, fraction, progress]() {
        BackgroundOutcome result;
        // Made, used and destroyed on the worker thread.
        auto context = container->newContext();
        auto project = context->fetchFirst(Project::Keys::id == projectId);
        if (!project) {
            clog("ImportService") << "The project to import into is gone";
            // One error per session, so that the caller sees as many failures as if each had been
            // tried.
            for (int i = 0; i < sessions.size(); ++i)
                result.errors.push_back(std::make_exception_ptr(ImportError::invalidContext()));
            return result;
        }
        FractionProgress report;
        int lastPermille = -1;
        if (fraction) {
            // Every half percent at most, so that the main thread is not kept busy with it.
            report = [&fraction, &lastPermille](double share) {
                // From the start value -1, the first report passes at 4 permille at the earliest
                // (4 - (-1) = 5), and after it 9 or more. A value of 1000 passes regardless, so
                // the end is not swallowed when the last report was at 998.
                const int permille = int(share * 1000);
                if (permille - lastPermille < 5 && permille < 1000)
                    return;
                lastPermille = permille;
                // The queued call runs later on the application object's thread, perhaps when this
                // job's locals are gone, so it copies `fraction` and `share`; the outer lambda is
                // used within the job and may refer to them.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [fraction, share] { fraction(share); }, Qt::QueuedConnection);
            };
        }
        Progress position;
        if (progress) {
            position = [&progress](int current, int total) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [progress, current, total] { progress(current, total); },
                    Qt::QueuedConnection);
            };
        }
        ImportOutcome outcome = importSessions(sessions, project, *context, position, report);
        for (const auto &workspace : outcome.workspaces)
            result.workspaceIds.push_back(workspace->id());
        result.errors = std::move(outcome.errors);
        result.notices = std::move(outcome.notices);
        return result;
    };
    auto task = worker().run(std::move(job));
    BackgroundOutcome outcome = co_await std::move(task);
    // The job's progress reports are queued calls: they land before the outcome, never after it.
    co_await AfterQueuedCalls {};
    co_return outcome;
}

QCoro::Task<std::vector<store::Ref<Message>>>
ImportService::parseMessagesInBackground(ImportableSession session, qsizetype textLimit)
{
    auto job
        = [this, session = std::move(session), textLimit]() { return parseMessages(session, textLimit); };
    auto task = worker().run(std::move(job));
    co_return co_await std::move(task);
}

// Rethrows the pointer to regain the error's type; the handlers are tried from top to bottom, so
// the types with a text of their own come before std::exception. The pointer must not be null, as
// rethrow_exception requires.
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
