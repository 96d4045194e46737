/*
 * Checks how the import service lists, previews and imports session files of two agent tools into
 * a store. The fixture writes small session files into the folders that its importers read, then
 * builds a service over those importers. A listing's sessions are handed to the import, and the
 * tests compare the outcome, the progress calls and the rows in the store. The Claude importer
 * used here can be told to fail after it has changed the chat, which shows whether a failed
 * session is rolled back. Files must exist before a listing, and the failing id must be set before
 * the import.
 */
#include "ImportTestSupport.h"

#include "model/Chat.h"
#include "model/ChatActivityDay.h"
#include "model/Message.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "session/ClaudeSessionImporter.h"
#include "session/CodexSessionImporter.h"
#include "session/ImportService.h"

#include "platform/Coro.h"

#include <QJsonArray>
#include <QThread>

#include <atomic>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kProject = QStringLiteral("/home/me/work/app");
const QString kClaudeA = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kClaudeB = QStringLiteral("16fd2706-8baf-433b-82eb-8c7fada847da");

// Appends the session's messages and then fails like a store that cannot write.
class HalfWayFailingImporter : public ClaudeSessionImporter
{
public:
    using ClaudeSessionImporter::ClaudeSessionImporter;
    // Id of the one session whose import throws; a session with another id takes the normal path
    // of the base class.
    QString failingId;
    // Atomic because a background import writes it on the worker while the test reads it on its
    // own thread.
    std::atomic<QThread *> thread { nullptr }; // where the last import ran

    int importSession(const ImportableSession &session, const store::Ref<Chat> &chat,
                      store::ModelContext *context, ImportRun *run) override
    {
        // Recorded ahead of the id check, so a failing import leaves its thread here too.
        thread = QThread::currentThread();
        if (session.id != failingId)
            return ClaudeSessionImporter::importSession(session, chat, context, run);
        // The chat gets messages, an activity day and a session id before the throw. Each is a
        // trace the service has to undo: leftover rows would raise the counts, and a leftover
        // session id would hide the session from the next listing.
        for (const auto &message : parseMessages(session))
            chat->messages().append(message);
        chat->recordActivity(QDateTime::currentDateTime(), *context);
        chat->setClaudeSessionId(session.id);
        throw store::StoreError(store::StoreError::Kind::Failed, QStringLiteral("disk full"));
    }
};

class ImportServiceTest : public ImportStoreTest
{
protected:
    void SetUp() override
    {
        ImportStoreTest::SetUp();
        // The project's folder is kProject, the same path the session files are written for. It is
        // saved at once so that other contexts, such as the worker's, can find it by id.
        m_project
            = context().insert(store::make<Project>(QStringLiteral("App"), QUrl::fromLocalFile(kProject), 0));
        context().save();
    }

    // Builds a service with the Claude importer first and the Codex importer second, the order the
    // default service has too. The optional out pointer lets a test set failingId or read the
    // thread later; it points into the returned service and is valid only while that service
    // lives.
    std::unique_ptr<ImportService> service(bool withCodex = true, HalfWayFailingImporter **claude = nullptr)
    {
        std::vector<std::unique_ptr<SessionImporter>> importers;
        auto first = std::make_unique<HalfWayFailingImporter>(claudeDir());
        // Taken before the move, because `first` is null afterwards. The importer itself stays at
        // the same heap address.
        if (claude)
            *claude = first.get();
        importers.push_back(std::move(first));
        if (withCodex)
            importers.push_back(std::make_unique<CodexSessionImporter>(codexDir()));
        return std::make_unique<ImportService>(std::move(importers));
    }

    QString claudeSession(const QString &id, const QList<QByteArray> &lines)
    {
        // The folder name is derived from the project path by the importer's own function, so the
        // file lands where a listing for kProject looks.
        return writeLines(
            QDir(claudeDir())
                .filePath(ClaudeSessionImporter::projectFolderName(kProject) + "/" + id + ".jsonl"),
            lines);
    }
    QString codexSession(const QString &id, const QList<QByteArray> &lines)
    {
        // The session_meta line comes first and carries the id and the working folder that tie the
        // file to kProject. The caller's lines follow it.
        QList<QByteArray> all { codexMeta(id, kProject) };
        all.append(lines);
        return writeLines(QDir(codexDir()).filePath("2025/01/rollout-" + id + ".jsonl"), all);
    }
    static QStringList ids(const QList<ImportableSession> &sessions)
    {
        QStringList out;
        for (const auto &s : sessions)
            out << s.id;
        return out;
    }

    // Belongs to the context open during SetUp. The test that calls reopen() fetches the project
    // anew by its name instead of using this.
    store::Ref<Project> m_project;
};

TEST_F(ImportServiceTest, DefaultImportersReadTheToolsFoldersInTheHomeFolder)
{
    ImportService defaults;
    ASSERT_EQ(defaults.importers().size(), 2u);
    // The casts check both the kind and the position: Claude at index 0, Codex at index 1. A wrong
    // kind gives null and stops the test before the pointers are used.
    auto *claude = dynamic_cast<ClaudeSessionImporter *>(defaults.importers()[0].get());
    auto *codex = dynamic_cast<CodexSessionImporter *>(defaults.importers()[1].get());
    ASSERT_TRUE(claude && codex);
    EXPECT_EQ(claude->claudeDir(), QDir(homePath()).filePath(".claude/projects"));
    EXPECT_EQ(codex->sessionsDir(), QDir(homePath()).filePath(".codex/sessions"));
}

TEST_F(ImportServiceTest, ListingMergesBothToolsNewestFirst)
{
    // One base time for all four files makes the order exact: codex-new is 60 seconds newer and
    // kClaudeB 60 seconds older. The two files at the base time itself tie, and the expected list
    // puts the Claude one first, in the order of the importers.
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-2);
    setModified(claudeSession(kClaudeA, { claudeUser("claude same") }), base);
    setModified(codexSession("codex-same", { codexMessage("user", "codex same") }), base);
    setModified(codexSession("codex-new", { codexMessage("user", "codex new") }), base.addSecs(60));
    setModified(claudeSession(kClaudeB, { claudeUser("claude old") }), base.addSecs(-60));

    EXPECT_EQ(ids(service()->listSessions(kProject)),
              (QStringList { "codex-new", kClaudeA, "codex-same", kClaudeB }));
}

TEST_F(ImportServiceTest, SessionsAlreadyInAnyChatAreLeftOutWithAContainer)
{
    claudeSession(kClaudeA, { claudeUser("a") });
    codexSession("codex-1", { codexMessage("user", "b") });
    // A chat of no project at all still hides the session.
    auto chat = context().insert(
        store::make<Chat>(QUuid::createUuid(), "elsewhere", QDateTime::currentDateTimeUtc(), 0, std::nullopt,
                          QStringLiteral("codex-1"), false, std::nullopt, std::nullopt));
    context().save();

    auto importService = service();
    // Only the call that gets the container can look up which sessions chats already hold. The
    // same service without it lists both, so the filter depends on the argument and not on the
    // files.
    EXPECT_EQ(ids(importService->listSessions(kProject, m_container)), QStringList { kClaudeA });
    EXPECT_EQ(importService->listSessions(kProject).size(), 2);
}

TEST_F(ImportServiceTest, FailedSessionsLeaveNothingBehind)
{
    // Longer than the 60 characters a name may keep, so the workspace and chat names below must be
    // the first 60 of these 150.
    const QString longPrompt = QString(150, QLatin1Char('L'));
    claudeSession(kClaudeA,
                  { claudeUser(longPrompt, "2024-01-02T03:04:05.000Z"), claudeAssistantText("ok") });
    claudeSession(kClaudeB, { claudeUser("fails half-way"), claudeAssistantText("lost") });
    codexSession("codex-1", { codexMessage("user", "third"), codexMessage("assistant", "fine") });
    const QString unreadable = codexSession("codex-2", { codexMessage("user", "gone") });

    HalfWayFailingImporter *claude = nullptr;
    auto importService = service(true, &claude);
    // Makes the second session fail inside the store step, after its messages were appended. The
    // fourth file, codex-2, fails in another way: it is listed and then deleted, so reading it
    // fails.
    claude->failingId = kClaudeB;
    QList<ImportableSession> sessions = importService->listSessions(kProject, m_container);
    ASSERT_EQ(sessions.size(), 4);
    // Sorting by prompt gives a fixed order whatever the file times are. Capital letters compare
    // below small ones, so the run of L comes first, then "fails half-way", "gone" and "third".
    // The two failures thus sit between two successes, and the last import shows that the run goes
    // on after an error.
    std::sort(sessions.begin(), sessions.end(),
              [](const auto &a, const auto &b) { return a.firstPrompt < b.firstPrompt; });
    ASSERT_EQ(ids(sessions), (QStringList { kClaudeA, kClaudeB, "codex-2", "codex-1" }));
    QFile::remove(unreadable);

    QList<QPair<int, int>> progress;
    // A second of slack keeps the later comparison with createdAt from failing over a fraction of
    // a second.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const auto outcome
        = importService->importSessions(sessions, m_project, context(), [&](int position, int total) {
              progress.append({ position, total });
          });
    // Positions count from 1 and failed sessions are counted too, so four sessions give four calls
    // although only two succeed.
    EXPECT_EQ(progress, (QList<QPair<int, int>> { { 1, 4 }, { 2, 4 }, { 3, 4 }, { 4, 4 } }));
    ASSERT_EQ(outcome.workspaces.size(), 2u);
    ASSERT_EQ(outcome.errors.size(), 2u);
    // Errors come in session order: the store failure of position 2, then the unreadable file of
    // position 3.
    EXPECT_EQ(ImportService::describe(outcome.errors[0]), QStringLiteral("disk full"));
    EXPECT_EQ(ImportService::describe(outcome.errors[1]), "Cannot read session file: " + unreadable);
    EXPECT_EQ(outcome.workspaces[0]->name(), longPrompt.left(60));
    EXPECT_EQ(outcome.workspaces[1]->name(), QStringLiteral("third"));

    // The counts are read after reopening, so they show what was really saved and not objects
    // still held in memory.
    reopen();
    const auto chats = context().fetch(store::FetchDescriptor<Chat>());
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(context().fetchCount(store::FetchDescriptor<Workspace>()), 2);
    // Two messages of kClaudeA and two of codex-1. The two that the failing importer appended
    // before its throw would make it six.
    EXPECT_EQ(context().fetchCount(store::FetchDescriptor<Message>()), 4);
    // One day for each imported chat; the activity recorded for the failed session must be gone as
    // well.
    EXPECT_EQ(context().fetchCount(store::FetchDescriptor<ChatActivityDay>()), 2);
    auto project = context().fetchFirst(Project::Keys::name == QStringLiteral("App"));
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->workspaces().size(), 2);
    EXPECT_EQ(project->chats().size(), 2);

    auto first = context().fetchFirst(Chat::Keys::claudeSessionId == kClaudeA);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name(), longPrompt.left(60));
    EXPECT_GE(first->createdAt(), before); // the time of the import, not of the session
    EXPECT_EQ(first->updatedAtStorage(), first->createdAt());
    EXPECT_EQ(first->agentTypeRaw(), QStringLiteral("claude_code"));
    ASSERT_NE(first->workspace(), nullptr);
    EXPECT_EQ(first->workspace()->project(), project);
    EXPECT_EQ(first->workspace()->planStatusRaw(), QStringLiteral("backlog"));
    EXPECT_EQ(first->workspace()->chats().size(), 1);
    ASSERT_EQ(first->activityDays().size(), 1);
    // The message in the file is dated 2024-01-02, yet the activity counts for the day of the
    // import.
    EXPECT_EQ(first->activityDays().at(0)->day().toLocalTime().date(), QDate::currentDate());

    // Imported sessions no longer show; the failed ones still can be tried again.
    QFile::remove(QDir(codexDir()).filePath("2025/01/rollout-codex-2.jsonl"));
    // kClaudeB is offered again only because the session id set before the throw was not kept.
    EXPECT_EQ(ids(importService->listSessions(kProject, m_container)), QStringList { kClaudeB });
}

TEST_F(ImportServiceTest, BackgroundImportRunsOnTheWorkerAndTheMainContextHearsOfIt)
{
    // The middle line is not valid JSON. It must cost only itself: the session still yields two
    // messages, and the outcome carries a notice about one skipped line.
    claudeSession(kClaudeA, { claudeUser("from claude"), "{cut off", claudeAssistantText("ok") });
    claudeSession(kClaudeB, { claudeUser("fails half-way") });
    codexSession("codex-1", { codexMessage("user", "from codex") });
    HalfWayFailingImporter *claude = nullptr;
    auto importService = service(true, &claude);
    claude->failingId = kClaudeB;
    auto listing = importService->listSessionsInBackground(kProject, m_container);
    const auto sessions = runBlocking(std::move(listing), 10000);
    ASSERT_EQ(sessions.size(), 3);
    EXPECT_EQ(ids(sessions), ids(importService->listSessions(kProject, m_container)));
    // Reading the list while it is empty matters for the end of the test: the two workspaces must
    // then show up in a list the main context has already loaded.
    EXPECT_TRUE(m_project->workspaces().isEmpty()); // the main context now shows the project's list

    std::vector<double> fractions;
    std::vector<std::pair<int, int>> positions;
    QThread *positionThread = nullptr;
    // The project is passed by id and the store by container, since a model object belongs to its
    // own context and the import works in another one. For the same reason the outcome returns
    // workspace ids and not objects.
    auto task = importService->importSessionsInBackground(
        sessions, m_project->id(), m_container, [&fractions](double share) { fractions.push_back(share); },
        [&](int current, int total) {
            positions.emplace_back(current, total);
            positionThread = QThread::currentThread();
        });
    const auto outcome = runBlocking(std::move(task), 10000);
    EXPECT_EQ(positions, (std::vector<std::pair<int, int>> { { 1, 3 }, { 2, 3 }, { 3, 3 } }));
    // The position callback must arrive on the test's own thread, although the importer ran on
    // another one. That is why it can fill a plain vector without a lock.
    EXPECT_EQ(positionThread, QThread::currentThread());

    EXPECT_NE(claude->thread.load(), nullptr);
    EXPECT_NE(claude->thread.load(), QThread::currentThread());
    ASSERT_EQ(outcome.workspaceIds.size(), 2u);
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(ImportService::describe(outcome.errors[0]), QStringLiteral("disk full"));
    EXPECT_EQ(
        outcome.notices,
        QStringList { QStringLiteral("\u201cfrom claude\u201d: 1 line of the session file could not be read "
                                     "and was skipped.") });
    ASSERT_FALSE(fractions.empty());
    // Fractions may repeat but never fall, and they end at 1.0 even though one of the three
    // sessions failed.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);

    // The main context hears of the new workspaces through the merge of the worker's save.
    ASSERT_TRUE(waitUntil([&] { return m_project->workspaces().size() == 2; }));
    QStringList names;
    for (const auto &workspace : m_project->workspaces()) {
        names << workspace->name();
        EXPECT_TRUE(std::find(outcome.workspaceIds.begin(), outcome.workspaceIds.end(), workspace->id())
                    != outcome.workspaceIds.end());
    }
    // Sorted because the order of the project's list is not part of what is checked.
    names.sort();
    EXPECT_EQ(names, (QStringList { "from claude", "from codex" }));
    // Two from the Claude session with the broken line and one from Codex; the failed session adds
    // none.
    EXPECT_EQ(context().fetchCount(store::FetchDescriptor<Message>()), 3);

    // A preview read on the worker gives records in no context.
    auto preview = importService->parseMessagesInBackground(sessions.value(0));
    const auto messages = runBlocking(std::move(preview), 10000);
    EXPECT_FALSE(messages.empty());
    EXPECT_EQ(messages.front()->chat(), nullptr);
}

TEST_F(ImportServiceTest, NothingToImportCallsNoProgress)
{
    int calls = 0;
    const auto outcome = service()->importSessions({}, m_project, context(), [&](int, int) { ++calls; });
    // An empty list must not even report a position of 0 of 0.
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(outcome.workspaces.empty());
    EXPECT_TRUE(outcome.errors.empty());
}

TEST_F(ImportServiceTest, SessionsOfAToolWithoutImporterAreRefused)
{
    codexSession("codex-1", { codexMessage("user", "x") });
    // Listed by a separate importer, because the service under test has none for this tool and
    // could not offer the session itself.
    const auto session = CodexSessionImporter(codexDir()).listSessions(kProject).value(0);
    auto claudeOnly = service(false);
    try {
        claudeOnly->parseMessages(session);
        // Reached only when nothing was thrown; without it the test would pass silently.
        ADD_FAILURE() << "preview without importer";
    } catch (const ImportError &error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::invalidContext);
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Invalid model context for import"));
    }
    // The same refusal takes another form here: a preview throws, while an import collects the
    // error in its outcome and returns.
    const auto outcome = claudeOnly->importSessions({ session }, m_project, context());
    ASSERT_EQ(outcome.errors.size(), 1u);
    EXPECT_EQ(ImportService::describe(outcome.errors[0]), QStringLiteral("Invalid model context for import"));
    EXPECT_EQ(context().fetchCount(store::FetchDescriptor<Chat>()), 0);
    EXPECT_EQ(context().fetchCount(store::FetchDescriptor<Workspace>()), 0);
    EXPECT_EQ(context().fetchCount(store::FetchDescriptor<ChatActivityDay>()), 0);
    // Zero counts alone are not enough. A chat left pending in the context would be written by the
    // next save.
    EXPECT_FALSE(context().hasChanges());

    // The preview of a served session reads the whole file.
    EXPECT_EQ(service()->parseMessages(session).size(), 1u);
}

} // namespace
