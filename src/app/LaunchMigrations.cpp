/*
 * Brings stored data up to the present model: chats without a workspace get one, a project's run
 * command becomes an action, and chats without activity days get them from their dates and
 * messages. Each step picks out only records that still lack the new form, so once saved it finds
 * nothing more to do for them. Store errors are logged and not thrown to the caller. The activity
 * backfill can also run on a low-priority thread, with a context of its own, and announces its new
 * days through the notification center.
 */
#include "app/LaunchMigrations.h"

#include "model/Chat.h"
#include "model/ChatActivityDay.h"
#include "model/Message.h"
#include "model/Project.h"
#include "model/ProjectAction.h"
#include "model/Workspace.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "session/SessionManager.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <set>
#include <unordered_map>

namespace corvane {

namespace {

// Gives the chat a workspace with the same name, dates, order and git details, in the backlog
// state. Linking it takes the chat out of the "no workspace" fetch, which is what keeps it from
// being wrapped twice. Saving is left to the caller.
store::Ref<Workspace> wrapChat(const store::Ref<Chat> &chat, store::ModelContext &context)
{
    auto workspace
        = store::make<Workspace>(QUuid::createUuid(), chat->name(), chat->createdAt(), chat->updatedAt(),
                                 chat->sortOrder(), WorkspacePlanStatus::backlog, chat->gitBranch(),
                                 chat->usesWorktree(), chat->worktreePath(), chat->worktreeBaseBranch());
    context.insert(workspace);
    workspace->setProject(chat->project());
    chat->setWorkspace(workspace);
    return workspace;
}

// Catches StoreError only; anything else passes through.
bool trySave(store::ModelContext &context, const char *what)
{
    try {
        context.save();
        return true;
    } catch (const store::StoreError &e) {
        clog("Migration") << what << "could not be saved:" << e.description();
        return false;
    }
}

} // namespace

int migrateOrphanedChats(store::ModelContainer &container)
{
    // A context of its own keeps these changes apart from other contexts' unsaved work.
    auto context = container.newContext();
    std::vector<store::Ref<Chat>> chats;
    try {
        chats = context->fetch(store::FetchDescriptor<Chat>(Chat::Keys::workspace == nullptr));
    } catch (const store::StoreError &e) {
        clog("Migration") << "Orphaned chats could not be read:" << e.description();
        return 0;
    }
    if (chats.empty())
        return 0;
    // Archived chats are wrapped here too, unlike in wrapChatsInWorkspaces().
    for (const auto &chat : chats)
        wrapChat(chat, *context);
    trySave(*context, "Wrapping orphaned chats");
    qInfo().noquote() << QStringLiteral("Migrated %1 orphaned chat(s) into workspaces").arg(chats.size());
    return int(chats.size());
}

int migrateRunCommandsToActions(store::ModelContext &context)
{
    std::vector<store::Ref<Project>> projects;
    try {
        projects = context.fetch<Project>();
    } catch (const store::StoreError &e) {
        clog("Migration") << "Projects could not be read:" << e.description();
        return 0;
    }
    int created = 0;
    for (const auto &project : projects) {
        const auto command = project->runCommand();
        // A project that already has actions keeps its command as it is, so nothing is added
        // beside the user's own actions.
        if (!command || command->isEmpty() || !project->actions().isEmpty())
            continue;
        auto action
            = store::make<ProjectAction>(QStringLiteral("Run"), QStringLiteral("play.fill"), *command, 0);
        context.insert(action);
        action->setProject(project);
        // Cleared so that the command is converted once: if the user later deletes the "Run"
        // action, it does not come back.
        project->setRunCommand(std::nullopt);
        ++created;
    }
    if (created > 0)
        trySave(context, "Run actions");
    return created;
}

int wrapChatsInWorkspaces(store::ModelContext &context)
{
    std::vector<store::Ref<Chat>> chats;
    try {
        chats = context.fetch(store::FetchDescriptor<Chat>(Chat::Keys::workspace == nullptr));
    } catch (const store::StoreError &e) {
        clog("Migration") << "Chats could not be read:" << e.description();
        return 0;
    }
    int wrapped = 0;
    for (const auto &chat : chats) {
        // Archived chats stay without a workspace, so each run fetches them again and passes over
        // them.
        if (chat->statusRaw() == QStringLiteral("archived"))
            continue;
        wrapChat(chat, context);
        ++wrapped;
    }
    if (wrapped == 0)
        return 0;
    trySave(context, "Wrapping chats");
    qInfo().noquote() << QStringLiteral("[Migration] Wrapped %1 chats in workspaces").arg(wrapped);
    return wrapped;
}

BackfillResult backfillChatActivityDays(const std::shared_ptr<store::ModelContainer> &container,
                                        const BackfillOptions &options)
{
    BackfillResult result;
    // Made inside the call, so the context belongs to the thread that does the work, which is the
    // worker under startActivityBackfill().
    auto context = container->newContext();
    std::vector<store::Ref<Chat>> chats;
    try {
        for (const auto &chat : context->fetch<Chat>()) {
            // One recorded day is enough for a chat to count as done; its other days are not
            // checked.
            if (chat->activityDays().isEmpty())
                chats.push_back(chat);
        }
    } catch (const store::StoreError &e) {
        clog("Backfill") << "Chats could not be read:" << e.description();
        return result;
    }
    if (chats.empty())
        return result;

    // Local midnights fall on quarter hours of UTC in every time zone, so the day of a time is the
    // day of its quarter hour; working out local days is slow, and messages come in runs.
    std::unordered_map<qint64, qint64> dayOfQuarter;
    auto dayOf = [&dayOfQuarter](const QDateTime &date) {
        constexpr qint64 quarterMs = 15 * 60 * 1000;
        const qint64 ms = date.toMSecsSinceEpoch();
        // Rounds down for times before 1970 as well: -1 ms gives -900000 / 900000 = -1, where
        // plain division would give 0 and put it in the quarter after.
        const qint64 quarter = ms >= 0 ? ms / quarterMs : (ms - quarterMs + 1) / quarterMs;
        // The local day is worked out only for a quarter hour not met before; a hundred messages
        // within one quarter cost a single conversion.
        auto [found, inserted] = dayOfQuarter.try_emplace(quarter, 0);
        if (inserted) {
            found->second = QDateTime::fromMSecsSinceEpoch(quarter * quarterMs)
                                .toLocalTime()
                                .date()
                                .startOfDay(Qt::LocalTime)
                                .toMSecsSinceEpoch();
        }
        return found->second;
    };
    // Keyed by the address of the chat object, so messages and days must be fetched from the same
    // context as the chats, and the chats vector keeps those objects alive. The set folds a day's
    // many messages into one entry.
    std::unordered_map<const Chat *, std::set<qint64>> wanted;
    for (const auto &chat : chats) {
        auto &days = wanted[chat.get()];
        if (chat->createdAt().isValid())
            days.insert(dayOf(chat->createdAt()));
    }
    try {
        // One pass over the messages rather than one query per chat.
        for (const auto &message : context->fetch<Message>()) {
            const auto chat = message->chat();
            // Messages without a chat, or of a chat that already has days, match nothing and are
            // skipped.
            auto found = chat ? wanted.find(chat.get()) : wanted.end();
            if (found != wanted.end() && message->timestamp().isValid())
                found->second.insert(dayOf(message->timestamp()));
        }
    } catch (const store::StoreError &e) {
        // Stops before anything is inserted: a chat given only part of its days would be passed
        // over by the next run.
        clog("Backfill") << "Messages could not be read:" << e.description();
        return result;
    }

    // Runs between gathering the days and reading the recorded ones again, the gap in which
    // another context may add some.
    if (options.beforeInsert)
        options.beforeInsert();

    try {
        // Read the days again, just before inserting: a chat opened meanwhile may have recorded
        // some of its days since.
        for (const auto &day : context->fetch<ChatActivityDay>()) {
            const auto chat = day->chat();
            auto found = chat ? wanted.find(chat.get()) : wanted.end();
            // Matches to the millisecond, so this relies on recorded days being held as local
            // midnight, just as dayOf() gives them.
            if (found != wanted.end())
                found->second.erase(day->day().toMSecsSinceEpoch());
        }
        for (const auto &chat : chats) {
            for (qint64 ms : wanted[chat.get()]) {
                auto record
                    = ChatActivityDay::create(QUuid::createUuid(), QDateTime::fromMSecsSinceEpoch(ms), chat);
                // A record that already has a context after create() needs no insert.
                if (!record->context())
                    context->insert(record);
                ++result.created;
            }
        }
    } catch (const store::StoreError &e) {
        clog("Backfill") << "Activity days could not be read:" << e.description();
        return result;
    }
    // Counts the chats looked at, including any that got no new day.
    result.chats = int(chats.size());
    // A chat with no valid date gets no day; it is not worth a line at every start.
    if (result.created == 0)
        return result;
    trySave(*context, "Activity days");
    qInfo().noquote() << QStringLiteral("Backfilled %1 activity day(s) across %2 chat(s)")
                             .arg(result.created)
                             .arg(result.chats);
    NotificationCenter &center = options.center ? *options.center : NotificationCenter::shared();
    // Posted after the save, so that observers who read the store again can find the new days. The
    // call is made on the thread doing the backfill, not necessarily the main one.
    center.post(QString::fromLatin1(SessionManager::chatActivityDaysDidBackfill));
    return result;
}

void startActivityBackfill(std::shared_ptr<store::ModelContainer> container,
                           std::function<void(BackfillResult)> done, BackfillOptions options)
{
    // The thread owns its copies of the arguments, and the shared container keeps the store alive
    // until the work is over. The caller gets no handle to wait on or to cancel.
    QThread *thread = QThread::create([container = std::move(container), done = std::move(done),
                                       options = std::move(options)] {
        // Set from inside because setPriority() has no effect on a thread that is not yet running.
        QThread::currentThread()->setPriority(QThread::LowPriority);
        const BackfillResult result = backfillChatActivityDays(container, options);
        if (done && QCoreApplication::instance()) {
            // Queued to the application object, so done runs on that object's thread through its
            // event loop; without an application the result is dropped.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done, result] { done(result); }, Qt::QueuedConnection);
        }
    });
    // Nobody else holds the thread object, so it is freed by its own finished signal.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace corvane
