/*
 * Loads projects and profiles from the store, tracks what each chat is doing, and creates,
 * renames, archives and restores workspaces and chats for the sidebar. Activity and session
 * notifications write into two maps keyed by chat id, and each chat with a tracked reader has its
 * own change source, so a change wakes the readers of that chat and not those of the whole map.
 * Edits to records follow one path: change the record, save, and mostly reload the lists, with a
 * notification where other parts must hear of it. A failed save is reported through a signal and
 * does not stop the edit. Archiving is a coroutine that can outlive the model, so after each wait
 * it tests that the model still exists.
 */
#include "ui/sidebar/SidebarViewModel.h"

#include "git/GitService.h"
#include "git/OpenFileService.h"
#include "git/WorkspaceArchiveService.h"
#include "model/Chat.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "platform/Log.h"
#include "session/SessionManager.h"
#include "ui/sidebar/SidebarSessions.h"
#include "ui/transcript/MarkdownRenderer.h"
#include "ui/transcript/MessageHeightCalculator.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace corvane {

namespace {

// Raw status values as written to the records, shared by workspaces and chats.
const QString kArchived = QStringLiteral("archived");
const QString kActive = QStringLiteral("active");

// Short id for log lines: an id starting 3f2a9c1b gives 3F2A9C. Six digits are not sure to be
// unique, so it must not serve as a key.
QString idPrefix(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().left(6);
}

// Transcript caches that hold rendered text and measured rows of closed chats.
void emptyTranscriptCaches()
{
    transcript::MarkdownRenderer::clearCaches();
    transcript::MessageHeightCalculator::clearCache();
}

// Starting from -1 makes an empty list answer 0. Orders 0, 1 and 5 answer 6, where a count would
// give 3. The default null for except matches no record, so all of them are counted.
template<class R> qint64 nextSortOrder(const store::ToMany<R> &records, const store::Ref<R> &except = nullptr)
{
    qint64 largest = -1;
    for (const auto &record : records) {
        if (record != except)
            largest = std::max(largest, record->sortOrder());
    }
    return largest + 1;
}

} // namespace

SidebarViewModel::SidebarViewModel(std::shared_ptr<store::ModelContainer> modelContainer, QObject *parent)
    : QObject(parent)
    , m_modelContainer(std::move(modelContainer))
{
    auto &center = NotificationCenter::shared();
    // The model is the receiver: a delivery after it is gone does nothing.
    m_activityObserver = center.addObserver(QString::fromLatin1(SessionManager::chatActivityStateDidChange), this,
                                            [this](const QString &, const QVariantMap &userInfo) {
                                                handleActivityChange(userInfo);
                                            });
    m_sessionObserver = center.addObserver(QString::fromLatin1(SessionManager::chatSessionDidChange), this,
                                           [this](const QString &, const QVariantMap &userInfo) {
                                               handleSessionChange(userInfo);
                                           });
    // This is the name that postArchiveStateChange posts, so a change made through one model
    // reaches any other model as well.
    m_archiveObserver = center.addObserver(QString::fromLatin1(SessionManager::chatArchiveStateDidChange),
                                           this, [this](const QString &, const QVariantMap &) { loadProjects(); });
    // Reloading the projects is enough here, because loadProjects ends by loading the profiles.
    m_profilesObserver = center.addObserver(QStringLiteral("profilesDidChange"), this,
                                            [this](const QString &, const QVariantMap &) { loadProjects(); });
}

SidebarViewModel::~SidebarViewModel() = default;

// --- observed state maps -------------------------------------------------------------------

void SidebarViewModel::noteChatAccess(const QUuid &chatId) const
{
    // A source is made only for a tracked read, so plain lookups do not grow the map.
    if (!store::detail::g_tracking)
        return;
    // The first tracked read of a chat leaves a null pointer here, which is filled at once. This
    // happens even when the chat has no state yet, so that its first entry can wake the reader.
    auto &source = m_chatSources[chatId];
    if (!source)
        source = std::make_unique<ObservableSource>();
    source->access();
}

void SidebarViewModel::notifyChat(const QUuid &chatId)
{
    // A lookup with find, not the index operator, which would insert a null source for a chat that
    // nobody observes.
    const auto found = m_chatSources.find(chatId);
    if (found != m_chatSources.end())
        found->second->notifyChanged();
}

// No entry answers nullopt, which callers can tell apart from a chat known to be idle.
std::optional<ChatActivityState> SidebarViewModel::activityState(const QUuid &chatId) const
{
    noteChatAccess(chatId);
    // peek leaves the map itself unobserved. The access noted above ties the reader to this one
    // chat; with get, a change to any chat would wake it.
    const auto &states = m_activityStates.peek();
    const auto found = states.constFind(chatId);
    if (found == states.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<bool> SidebarViewModel::sessionState(const QUuid &chatId) const
{
    noteChatAccess(chatId);
    const auto &states = m_sessionStates.peek();
    const auto found = states.constFind(chatId);
    if (found == states.constEnd())
        return std::nullopt;
    return *found;
}

// Two passes: the first finds entries that are gone or differ, the second those that are new. From
// {A:1, B:2} to {B:3, C:4} the answer is A and B from the first pass and C from the second.
template<class V> static QSet<QUuid> changedKeys(const QHash<QUuid, V> &before, const QHash<QUuid, V> &after)
{
    QSet<QUuid> keys;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const auto other = after.constFind(it.key());
        if (other == after.cend() || *other != *it)
            keys.insert(it.key());
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            keys.insert(it.key());
    }
    return keys;
}

// Replaces a whole map; answers the chats whose entries differ (none when nothing changed).
template<class V> static QSet<QUuid> replaceMap(ObservedValue<QHash<QUuid, V>> &map, QHash<QUuid, V> states)
{
    // The difference has to be taken first, since set replaces the old map and the new one is
    // moved away.
    QSet<QUuid> changed = changedKeys(map.peek(), states);
    if (!map.set(std::move(states)))
        changed.clear();
    return changed;
}

// Writes one chat's entry; answers whether it changed.
template<class V> static bool writeEntry(ObservedValue<QHash<QUuid, V>> &map, const QUuid &chatId, V value)
{
    // The callback's result says whether the map changed. Writing an equal value answers false, so
    // a repeated notification wakes no reader.
    return map.edit([&](QHash<QUuid, V> &states) {
        const auto found = states.constFind(chatId);
        if (found != states.cend() && *found == value)
            return false;
        states.insert(chatId, value);
        return true;
    });
}

void SidebarViewModel::setActivityStates(QHash<QUuid, ChatActivityState> states)
{
    // The map is already replaced as a whole when the first chat is notified, so a reader that
    // looks at several chats sees the new state of each.
    for (const QUuid &id : replaceMap(m_activityStates, std::move(states)))
        notifyChat(id);
}

void SidebarViewModel::setSessionStates(QHash<QUuid, bool> states)
{
    for (const QUuid &id : replaceMap(m_sessionStates, std::move(states)))
        notifyChat(id);
}

void SidebarViewModel::setActivityEntry(const QUuid &chatId, ChatActivityState state)
{
    if (writeEntry(m_activityStates, chatId, state))
        notifyChat(chatId);
}

void SidebarViewModel::setSessionEntry(const QUuid &chatId, bool hasSession)
{
    if (writeEntry(m_sessionStates, chatId, hasSession))
        notifyChat(chatId);
}

void SidebarViewModel::removeChatEntries(const QUuid &chatId)
{
    // Two separate statements, because both maps must lose the entry. Joined in one || expression,
    // the second removal would be skipped whenever the first one succeeded. The chat is then
    // notified once for both.
    const bool activity = m_activityStates.edit(
        [&](QHash<QUuid, ChatActivityState> &states) { return states.remove(chatId) > 0; });
    const bool session
        = m_sessionStates.edit([&](QHash<QUuid, bool> &states) { return states.remove(chatId) > 0; });
    if (activity || session)
        notifyChat(chatId);
}

void SidebarViewModel::removeArchiving(const QUuid &workspaceId)
{
    m_archivingWorkspaceIds.edit([&](QSet<QUuid> &ids) { return ids.remove(workspaceId); });
}

// --- observers -----------------------------------------------------------------------------

void SidebarViewModel::handleActivityChange(const QVariantMap &userInfo)
{
    const QVariant chatId = userInfo.value(QStringLiteral("chatId"));
    const QVariant state = userInfo.value(QStringLiteral("state"));
    // A missing key gives an invalid variant, which fails the type test. Without the test it would
    // be read as a null id or a default state and stored.
    if (chatId.userType() != QMetaType::QUuid || state.userType() != qMetaTypeId<ChatActivityState>())
        return;
    setActivityEntry(chatId.value<QUuid>(), state.value<ChatActivityState>());
}

void SidebarViewModel::handleSessionChange(const QVariantMap &userInfo)
{
    const QVariant chatId = userInfo.value(QStringLiteral("chatId"));
    const QVariant hasSession = userInfo.value(QStringLiteral("hasSession"));
    if (chatId.userType() != QMetaType::QUuid || hasSession.userType() != QMetaType::Bool)
        return;
    const QUuid id = chatId.value<QUuid>();
    setSessionEntry(id, hasSession.toBool());
    // A chat without a session cannot be working. Without this its last state, such as processing,
    // would stay and keep the whole workspace looking busy.
    if (!hasSession.toBool())
        setActivityEntry(id, ChatActivityState::idle);
}

// --- loading and lookups -------------------------------------------------------------------

void SidebarViewModel::loadProjects()
{
    std::vector<store::Ref<Project>> loaded;
    try {
        // If the fetch throws, the list stays empty and still replaces the previous one below.
        loaded = modelContext().fetch(
            store::FetchDescriptor<Project>({}, { Project::Keys::sortOrder.ascending() }));
    } catch (const std::exception &error) {
        clog("SidebarVM") << "loading projects failed:" << error.what();
    }
    m_projects.set(std::move(loaded));
    loadProfiles();
}

void SidebarViewModel::loadProfiles()
{
    std::vector<store::Ref<Profile>> loaded;
    try {
        // The creation date settles the order of profiles that share a sort order.
        loaded = modelContext().fetch(store::FetchDescriptor<Profile>(
            {}, { Profile::Keys::sortOrder.ascending(), Profile::Keys::createdAt.ascending() }));
    } catch (const std::exception &error) {
        clog("SidebarVM") << "loading profiles failed:" << error.what();
    }
    m_profiles.set(std::move(loaded));
}

// Projects without a profile appear in no profile's list.
std::vector<store::Ref<Project>> SidebarViewModel::projects(const Profile &profile) const
{
    std::vector<store::Ref<Project>> kept;
    const QUuid profileId = profile.id();
    for (const auto &project : m_projects.get()) {
        const auto owner = project->profile();
        if (owner && owner->id() == profileId)
            kept.push_back(project);
    }
    sortProjectsBySortOrder(kept);
    return kept;
}

void SidebarViewModel::sortProjectsBySortOrder(std::vector<store::Ref<Project>> &projects)
{
    // Sorted again although the fetch was ordered, since a sort order may have changed on the
    // loaded records. The stable sort keeps projects with equal orders in the sequence they had.
    std::stable_sort(projects.begin(), projects.end(),
                     [](const auto &a, const auto &b) { return a->sortOrder() < b->sortOrder(); });
}

// Falls back in steps: the profile with the given id, then the one marked default, then the first
// in the list. An id whose profile has been deleted therefore gives the default profile. The
// answer is null only when no profiles are loaded.
store::Ref<Profile> SidebarViewModel::resolveProfile(const std::optional<QUuid> &id) const
{
    const auto &all = m_profiles.get();
    if (id) {
        for (const auto &profile : all)
            if (profile->id() == *id)
                return profile;
    }
    for (const auto &profile : all)
        if (profile->isDefault())
            return profile;
    return all.empty() ? nullptr : all.front();
}

// Searches the loaded projects, so a workspace that belongs to none of them is not found and gives
// null.
store::Ref<Workspace> SidebarViewModel::workspace(const QUuid &id) const
{
    for (const auto &project : m_projects.get())
        for (const auto &workspace : project->workspaces())
            if (workspace->id() == id)
                return workspace;
    return nullptr;
}

// Permission outranks processing, and processing outranks idle: chats that are idle, processing
// and waiting make the workspace waiting. Archived chats do not count.
ChatActivityState SidebarViewModel::workspaceActivityState(const Workspace &workspace) const
{
    const auto &states = m_activityStates.peek();
    bool processing = false;
    for (const auto &chat : workspace.chats()) {
        if (isArchivedRaw(chat->statusRaw()))
            continue;
        const QUuid id = chat->id();
        // Noted before the lookup, so that a chat without an entry is observed too.
        noteChatAccess(id);
        const auto found = states.constFind(id);
        if (found == states.constEnd())
            continue;
        // Leaving early skips noting the remaining chats. That loses nothing: while this chat
        // waits they cannot alter the answer, and when it stops waiting the reader is woken and
        // looks at them again.
        if (*found == ChatActivityState::waitingForPermission)
            return ChatActivityState::waitingForPermission;
        if (*found == ChatActivityState::processing)
            processing = true;
    }
    return processing ? ChatActivityState::processing : ChatActivityState::idle;
}

// Unlike workspaceActivityState, this counts archived chats as well.
bool SidebarViewModel::workspaceHasSession(const Workspace &workspace) const
{
    const auto &states = m_sessionStates.peek();
    for (const auto &chat : workspace.chats()) {
        const QUuid id = chat->id();
        noteChatAccess(id);
        if (states.value(id, false))
            return true;
    }
    return false;
}

// --- saving and signals --------------------------------------------------------------------

bool SidebarViewModel::save()
{
    // A standard exception goes no further than here: it becomes a log line, the saveFailed signal
    // and a false result.
    try {
        modelContext().save();
        return true;
    } catch (const std::exception &error) {
        reportSaveFailure(error);
    }
    return false;
}

QString SidebarViewModel::saveFailureText(const std::exception &error)
{
    const auto *storeError = dynamic_cast<const store::StoreError *>(&error);
    if (!storeError)
        return QString::fromUtf8(error.what());
    // For an Io error only the part after the last ": " is shown, so "write failed: /a/b: Disk
    // full" becomes "Disk full". Text without that separator is kept whole.
    if (storeError->kind() == store::StoreError::Kind::Io)
        return storeError->description().section(QStringLiteral(": "), -1).trimmed();
    return storeError->description();
}

void SidebarViewModel::reportSaveFailure(const std::exception &error)
{
    const auto *storeError = dynamic_cast<const store::StoreError *>(&error);
    // The log gets the full description, while the signal carries the shortened text.
    const QString description = storeError ? storeError->description() : QString::fromUtf8(error.what());
    qInfo().noquote() << QStringLiteral("[SidebarVM] save failed: ") + description;
    emit saveFailed(saveFailureText(error));
}

// The one way usage signals leave the sidebar; the window that owns the model hands them on.
void SidebarViewModel::reportUsage(const QString &event, const QVariantMap &parameters)
{
    emit usageReported(event, parameters);
}

void SidebarViewModel::postArchiveStateChange()
{
    NotificationCenter::shared().post(QString::fromLatin1(SessionManager::chatArchiveStateDidChange));
}

// --- workspaces ----------------------------------------------------------------------------

QCoro::Task<QStringList> SidebarViewModel::archiveWorkspace(store::Ref<Workspace> workspace,
                                                            bool discardUncommittedWork)
{
    if (!workspace)
        co_return QStringList();
    const QUuid id = workspace->id();
    // A second request while the first is running does nothing. It answers an empty list, as does
    // a refusal at the unsaved files, so an empty list alone does not prove that the workspace was
    // archived.
    if (m_archivingWorkspaceIds.peek().contains(id))
        co_return QStringList();
    // The workspace's editor files go with it: unsaved edits are asked about first.
    if (!OpenFileService::shared().resolveUnsavedFiles({ id }, true))
        co_return QStringList();
    // Marked only after the unsaved files are settled, so a refusal leaves no mark to take back.
    m_archivingWorkspaceIds.edit([&](QSet<QUuid> &ids) {
        ids.insert(id);
        return true;
    });

    // Turns null when the model is destroyed. After each co_await below, test it before touching a
    // member.
    QPointer<SidebarViewModel> self(this);
    // The context outlives a window closed meanwhile: the archive goes on to its end.
    const std::shared_ptr<store::ModelContainer> container = m_modelContainer;
    // Its destructor takes the mark away on every way out, an exception included, and does nothing
    // once the model is gone.
    struct ArchivingMark {
        QPointer<SidebarViewModel> model;
        QUuid id;
        ~ArchivingMark()
        {
            if (model)
                model->removeArchiving(id);
        }
    } mark { self, id };

    // One turn for the views to show the busy state.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // A model gone this early means that nothing is archived. Past this point the work goes on
    // without it.
    if (!self)
        co_return QStringList();

    for (const auto &chat : workspace->chats())
        removeChatEntries(chat->id());

    // Worked out before the archive runs, so it does not depend on what archiving does to the
    // record. It stays empty for a workspace without a worktree, and then no kept folder is
    // reported.
    std::optional<QString> worktreeFolder;
    if (const auto project = workspace->project(); project && workspace->usesWorktree() && workspace->worktreePath())
        worktreeFolder
            = WorkspaceArchiveService::worktreeFolder(*workspace->worktreePath(), project->path().toLocalFile());

    auto archiving = WorkspaceArchiveService::archiveWorkspace(workspace, container->mainContext(),
                                                               discardUncommittedWork);
    const WorktreeRemoval removal = co_await std::move(archiving);

    QStringList kept;
    if (removal != WorktreeRemoval::removed && worktreeFolder) {
        kept << QStringLiteral("%1 (%2)").arg(*worktreeFolder, WorkspaceArchiveService::keptReason(removal));
        qInfo().noquote() << QStringLiteral("[SidebarVM] worktree kept: ") + kept.constLast();
    }
    // The mark is still held here and goes when the coroutine ends, so the new list is in place
    // before the busy state is lifted.
    if (self)
        loadProjects();
    co_return kept;
}

// A null workspace, one without a worktree, or one whose folder is missing answers the default
// status without asking git.
QCoro::Task<SidebarViewModel::WorktreeDirtyStatus>
SidebarViewModel::worktreeDirtyStatus(store::Ref<Workspace> workspace) const
{
    WorktreeDirtyStatus status;
    if (!workspace || !workspace->usesWorktree())
        co_return status;
    const std::optional<QUrl> directory = workspace->workingDirectory();
    if (!directory || !QFileInfo::exists(directory->toLocalFile()))
        co_return status;

    GitService git(*directory);
    try {
        auto check = git.hasUncommittedChanges();
        status.hasUncommittedChanges = co_await std::move(check);
    } catch (const std::exception &error) {
        clog("SidebarVM") << "uncommitted-changes check failed; counting the worktree as clean:" << error.what();
    }
    // A flag and not the number, because 0 is a valid count. The fallback stands outside the catch
    // block because C++ does not allow co_await inside a handler.
    bool counted = false;
    try {
        auto ahead = git.commitsAheadOfUpstream();
        status.unpushedCommitCount = co_await std::move(ahead);
        counted = true;
    } catch (const std::exception &) {
        // No upstream: counted against the default branch below.
    }
    if (!counted) {
        try {
            auto ahead = git.commitsAheadOfDefaultBranch();
            // If this count fails too, the status keeps its default number.
            status.unpushedCommitCount = co_await std::move(ahead);
        } catch (const std::exception &error) {
            clog("SidebarVM") << "counting unpushed commits failed:" << error.what();
        }
    }
    co_return status;
}

store::Ref<Workspace> SidebarViewModel::createWorkspace(const store::Ref<Project> &project, const QString &name,
                                                        const std::optional<QString> &branch,
                                                        WorkspacePlanStatus planStatus)
{
    auto &context = modelContext();
    // A workspace without a project has no siblings to follow and takes order 0.
    const qint64 sortOrder = project ? nextSortOrder(project->workspaces()) : 0;
    const QDateTime createdAt = QDateTime::currentDateTimeUtc();
    const QDateTime updatedAt = QDateTime::currentDateTimeUtc();
    auto workspace = store::make<Workspace>(QUuid::createUuid(), name, createdAt, updatedAt, sortOrder, planStatus,
                                            branch, false, std::nullopt, std::nullopt);
    context.insert(workspace);
    workspace->setProject(project);

    // A new workspace starts with one chat on the same branch, first in order.
    auto chat = store::make<Chat>(QUuid::createUuid(), QStringLiteral("Chat 1"), QDateTime::currentDateTimeUtc(), 0,
                                  branch, std::nullopt, false, std::nullopt, std::nullopt);
    chat->setUpdatedAtStorage(QDateTime::currentDateTimeUtc());
    context.insert(chat);
    chat->setWorkspace(workspace);
    chat->setProject(project);
    chat->seedActivityDayIfEmpty(context);

    save();
    loadProjects();
    reportUsage(QStringLiteral("chat.created"),
                { { QStringLiteral("agentType"), chat->agentType() == AgentType::codex
                                                     ? QStringLiteral("codex")
                                                     : QStringLiteral("claude_code") } });
    return workspace;
}

// The workspace must not be null.
store::Ref<Chat> SidebarViewModel::createChat(const store::Ref<Workspace> &workspace,
                                              const std::optional<QString> &name)
{
    auto &context = modelContext();
    const qint64 sortOrder = nextSortOrder(workspace->chats());
    // The name counts the chats while the order follows the largest one: with two chats at orders
    // 0 and 4, the new chat is "Chat 3" at order 5. Names can therefore repeat after a deletion.
    const QString chatName = name ? *name : QStringLiteral("Chat %1").arg(workspace->chats().size() + 1);
    auto chat = store::make<Chat>(QUuid::createUuid(), chatName, QDateTime::currentDateTimeUtc(), sortOrder,
                                  workspace->gitBranch(), std::nullopt, false, std::nullopt, std::nullopt);
    chat->setUpdatedAtStorage(QDateTime::currentDateTimeUtc());
    context.insert(chat);
    chat->setWorkspace(workspace);
    chat->setProject(workspace->project());
    chat->seedActivityDayIfEmpty(context);
    save();
    return chat;
}

// The workspace is left out of the search because it may already be in the project. As the last of
// orders 0, 1 and 2 it keeps 2 instead of moving to 3.
void SidebarViewModel::addWorkspace(const store::Ref<Workspace> &workspace, const store::Ref<Project> &project)
{
    // Largest order + 1: a count can repeat an order when the orders have gaps.
    workspace->setSortOrder(nextSortOrder(project->workspaces(), workspace));
    modelContext().insert(workspace);
    workspace->setProject(project);
    save();
    loadProjects();
}

void SidebarViewModel::closeWorkspace(const store::Ref<Workspace> &workspace)
{
    if (!workspace)
        return;
    // The workspace's editor files close with it: unsaved edits are asked about first.
    if (!OpenFileService::shared().resolveUnsavedFiles({ workspace->id() }, true))
        return;
    // A copy of the list, so the loop does not depend on the relation while sessions are being
    // closed.
    const auto chats = workspace->chats().toVector();
    qInfo().noquote() << QStringLiteral("[SidebarVM] closeWorkspace: %1, chats=%2")
                             .arg(workspace->name())
                             .arg(chats.size());
    auto &registry = SessionManager::shared();
    for (const auto &chat : chats) {
        qInfo().noquote() << QStringLiteral("[SidebarVM] closing session for chat: %1 (%2)")
                                 .arg(chat->name(), idPrefix(chat->id()));
        registry.closeSession(chat->id());
        // Removed after the close, because a session change delivered during it would write fresh
        // entries for this chat through handleSessionChange.
        removeChatEntries(chat->id());
    }
    sidebar::closeWorkspaceServices(registry, workspace->id());
    emptyTranscriptCaches();
}

// False means a blank name and nothing else. An unchanged name answers true without a save, and so
// does a rename whose save failed.
bool SidebarViewModel::renameWorkspace(const store::Ref<Workspace> &workspace, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    // Compared in composed form: an é typed as one character equals an e followed by a combining
    // accent, so such a name counts as unchanged.
    if (trimmed.normalized(QString::NormalizationForm_C)
        == workspace->name().normalized(QString::NormalizationForm_C))
        return true;
    workspace->setName(trimmed);
    workspace->setUpdatedAtStorage(QDateTime::currentDateTimeUtc());
    save();
    NotificationCenter::shared().post(QString::fromLatin1(SessionManager::workspaceDidRename),
                                      { { QStringLiteral("workspaceId"), QVariant::fromValue(workspace->id()) } });
    return true;
}

void SidebarViewModel::restoreWorkspace(const store::Ref<Workspace> &workspace)
{
    workspace->setStatusRaw(kActive);
    workspace->setArchivedAt(std::nullopt);
    // Every archived chat comes back with the workspace, including one that was archived on its
    // own earlier. Chats with another status are left as they are.
    for (const auto &chat : workspace->chats()) {
        if (chat->statusRaw() == kArchived) {
            chat->setStatusRaw(kActive);
            chat->setArchivedAt(std::nullopt);
        }
    }
    save();
    loadProjects();
    postArchiveStateChange();
}

// --- chats ---------------------------------------------------------------------------------

void SidebarViewModel::archiveChat(const store::Ref<Chat> &chat)
{
    SessionManager::shared().closeSession(chat->id());
    removeChatEntries(chat->id());
    chat->setStatusRaw(kArchived);
    chat->setArchivedAt(QDateTime::currentDateTimeUtc());
    save();
    loadProjects();
    postArchiveStateChange();
}

// Only the chat is changed: its workspace keeps its status, and no session is opened.
void SidebarViewModel::restoreChat(const store::Ref<Chat> &chat)
{
    chat->setStatusRaw(kActive);
    chat->setArchivedAt(std::nullopt);
    save();
    loadProjects();
    postArchiveStateChange();
}

// The new workspace takes its name, branch and worktree from the chat. Its order of 0 is a
// placeholder that addWorkspace replaces.
store::Ref<Workspace> SidebarViewModel::addChatInNewWorkspace(const store::Ref<Chat> &chat,
                                                              const store::Ref<Project> &project)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto workspace = store::make<Workspace>(QUuid::createUuid(), chat->name(), now, now, 0,
                                            WorkspacePlanStatus::backlog, chat->gitBranch(), chat->usesWorktree(),
                                            chat->worktreePath(), chat->worktreeBaseBranch());
    chat->setWorkspace(workspace);
    addWorkspace(workspace, project);
    addChat(chat, project);
    // Selected last, when both records are inserted and the lists reloaded, so that a lookup by
    // this id can find the workspace.
    setSelectedWorkspaceId(workspace->id());
    setSelectedChatId(chat->id());
    return workspace;
}

// Here the order follows the chats of the whole project, whereas createChat looks only at those of
// the workspace.
void SidebarViewModel::addChat(const store::Ref<Chat> &chat, const store::Ref<Project> &project)
{
    // Largest order + 1, as for workspaces.
    chat->setSortOrder(nextSortOrder(project->chats(), chat));
    auto &context = modelContext();
    context.insert(chat);
    chat->setProject(project);
    chat->seedActivityDayIfEmpty(context);
    save();
    loadProjects();
}

} // namespace corvane
