/*
 * Keeps the sidebar's selection, its remembered workspaces and its pending dialogs consistent
 * while the view model does the stored work. Selection changes go into the model, whose observers
 * call back here to drop a competing tool or project and record the workspace on the active
 * profile. A profile switch runs the other way: it stores the outgoing profile's workspace, then
 * selects the incoming one's. Confirmations copy their pending object, and the project and
 * workspace ones hand it to a coroutine that reports kept folders through notice. Call start()
 * before relying on profile switches, since it loads the model and records which profile is being
 * left.
 */
#include "ui/sidebar/SidebarViewState.h"

#include "ui/sidebar/SidebarPresenter.h"

#include "model/Chat.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "ui/foundation/WindowStateModel.h"

#include <QDateTime>
#include <QPointer>

namespace corvane {

namespace {

// Arguments are taken by value because the coroutine can outlive the call that started it. The
// caller drops the returned task, and QCoro lets the work run on regardless.
QCoro::Task<> removeProjectTask(QPointer<SidebarViewState> state, SidebarViewModel *model,
                                store::Ref<Project> project)
{
    QPointer<SidebarViewModel> guard(model);
    const QStringList kept = co_await model->removeProject(std::move(project));
    // The sidebar may have been destroyed during the await, in which case the QPointer is null and
    // the notice is dropped. Two kept entries "a (x)" and "b (y)" read "Worktrees kept: a (x), b
    // (y)".
    if (state && !kept.isEmpty())
        emit state->notice(SidebarViewState::tr("Worktrees kept: %1").arg(kept.join(QStringLiteral(", "))));
}

QCoro::Task<> archiveTask(QPointer<SidebarViewState> state, SidebarViewModel *model,
                          store::Ref<Workspace> workspace, bool discard)
{
    const QStringList kept = co_await model->archiveWorkspace(std::move(workspace), discard);
    // As with project removal, the result is reported only if the sidebar still exists; an empty
    // list means there is nothing to tell.
    if (state && !kept.isEmpty())
        emit state->notice(
            SidebarViewState::tr("The worktree was kept: %1").arg(kept.join(QStringLiteral(", "))));
}

} // namespace

SidebarViewState::SidebarViewState(SidebarViewModel *model, WindowStateModel *windowState, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_windowState(windowState)
{
    connect(windowState, &WindowStateModel::activeProfileIdChanged, this, &SidebarViewState::onActiveProfileChanged);
    // Snapshots are taken before observing, so the first callback compares against the real
    // starting selection rather than an empty one.
    m_lastWorkspaceId = model->selectedWorkspaceId();
    m_lastChatId = model->selectedChatId();
    m_workspaceObserver = model->observeSelectedWorkspaceId([this] { onSelectedWorkspaceChanged(); });
    m_chatObserver = model->observeSelectedChatId([this] { onSelectedChatChanged(); });
    connect(model, &SidebarViewModel::saveFailed, this, &SidebarViewState::showSaveFailure);
    // Connected to itself so that each notice, including the empty one that clears the display, is
    // remembered. onWriteStateChanged needs this to tell whether the failure text is still the one
    // showing.
    connect(this, &SidebarViewState::notice, this, [this](const QString &text) { m_shownNotice = text; });
    m_writeFailureObserver = model->modelContext().observeWriteFailure([this] { onWriteStateChanged(); });
}

void SidebarViewState::showSaveFailure(const QString &description)
{
    const QString text = tr("Could not save: %1").arg(description);
    emit notice(text);
    // Set after the emit, which has already stored the same text in m_shownNotice; the check that
    // follows compares the two. A later failure simply replaces the text.
    m_saveFailureNotice = text;
    // A failure that is already behind us (the store wrote it meanwhile) says nothing.
    onWriteStateChanged();
}

void SidebarViewState::onWriteStateChanged()
{
    // The notice goes with its cause: once everything that waited is written. Another notice
    // shown since stays.
    if (!m_saveFailureNotice || m_model->modelContext().writeFailure())
        return;
    // Compared before the reset below, which discards the text. If a "Worktrees kept" notice has
    // replaced the failure, the two differ and the failure is forgotten without blanking the newer
    // notice.
    const bool shown = m_shownNotice == *m_saveFailureNotice;
    m_saveFailureNotice.reset();
    if (shown)
        emit notice(QString());
}

SidebarViewState::~SidebarViewState() = default;

void SidebarViewState::start()
{
    m_model->loadProjects();
    // Resolved after loading, because there are no profiles to resolve against before it. Without
    // this value the first profile switch would have no outgoing profile to store a workspace on.
    m_previousActiveProfileId = resolvedActiveProfileId();
}

std::optional<QUuid> SidebarViewState::resolvedActiveProfileId() const
{
    const auto profile = m_model->resolveProfile(m_windowState->activeProfileId());
    if (!profile)
        return std::nullopt;
    return profile->id();
}

void SidebarViewState::setPagePosition(const std::optional<QUuid> &profileId)
{
    if (profileId)
        m_windowState->setActiveProfileId(profileId);
}

// Standard exceptions stop here: they are logged and shown, and the caller carries on with its
// change still in memory.
void SidebarViewState::saveQuietly()
{
    try {
        m_model->modelContext().save();
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("[Sidebar] save failed: %1").arg(QString::fromUtf8(error.what()));
        showSaveFailure(SidebarViewModel::saveFailureText(error));
    }
}

std::optional<QUuid> SidebarViewState::selectedOverviewProjectId() const
{
    return m_model->selectedProjectId();
}

// Passing no tool only clears the field and leaves the model's selection alone; picking one
// empties the chat, workspace and project selections.
void SidebarViewState::setSelectedToolId(const std::optional<QString> &toolId)
{
    if (toolId == m_selectedToolId)
        return;
    m_selectedToolId = toolId;
    if (toolId) {
        m_model->setSelectedChatId(std::nullopt);
        m_model->setSelectedWorkspaceId(std::nullopt);
        m_model->setSelectedProjectId(std::nullopt);
        // The observers above may have cleared the tool; it is the user's pick, so it stands.
        m_selectedToolId = toolId;
        emit onSelectTool(*toolId);
    }
    emit selectionChanged();
}

void SidebarViewState::onSelectedWorkspaceChanged()
{
    const auto now = m_model->selectedWorkspaceId();
    // Skips callbacks that bring no new value, so the profile is not rewritten and
    // selectionChanged is not repeated.
    if (now == m_lastWorkspaceId)
        return;
    m_lastWorkspaceId = now;
    if (const auto profile = m_model->resolveProfile(m_windowState->activeProfileId())) {
        // Restoring a remembered workspace arrives here with the value already stored, so this
        // check avoids a needless save.
        if (profile->lastActiveWorkspaceId() != now) {
            profile->setLastActiveWorkspaceId(now);
            saveQuietly();
        }
    }
    // Only a real workspace displaces the tool and project. An emptied selection leaves both,
    // which lets showOverview and setSelectedToolId clear the workspace without undoing their own
    // pick.
    if (now) {
        m_selectedToolId.reset();
        m_model->setSelectedProjectId(std::nullopt);
    }
    emit selectionChanged();
}

void SidebarViewState::onSelectedChatChanged()
{
    const auto now = m_model->selectedChatId();
    if (now == m_lastChatId)
        return;
    m_lastChatId = now;
    // Same rule as for workspaces: losing the chat, as when a workspace without active chats is
    // selected, does not touch the tool or project.
    if (now) {
        m_selectedToolId.reset();
        m_model->setSelectedProjectId(std::nullopt);
    }
    emit selectionChanged();
}

void SidebarViewState::onActiveProfileChanged()
{
    const auto requested = m_windowState->activeProfileId();
    // A window without an explicit profile is tracked under the one it resolves to, so the next
    // switch can still find the profile being left.
    const auto target = requested ? requested : resolvedActiveProfileId();
    const auto old = m_previousActiveProfileId;
    m_previousActiveProfileId = target;
    if (old) {
        for (const auto &profile : m_model->profiles()) {
            if (profile->id() == *old) {
                // The model's selection still belongs to the outgoing profile here. This must come
                // before the selection changes below, or the incoming profile's workspace would be
                // stored on the outgoing one.
                profile->setLastActiveWorkspaceId(m_model->selectedWorkspaceId());
                break;
            }
        }
    }
    saveQuietly();
    // A picked tool stays up across profiles, so the incoming profile's workspace is not restored.
    if (m_selectedToolId) {
        emit selectionChanged();
        return;
    }
    const auto profile = m_model->resolveProfile(requested);
    if (!profile)
        return;
    store::Ref<Workspace> remembered;
    if (const auto id = profile->lastActiveWorkspaceId())
        remembered = m_model->workspace(*id);
    if (remembered) {
        selectWorkspace(remembered);
        return;
    }
    // Reached when nothing is remembered or the remembered workspace is gone. If a workspace was
    // selected, clearing it also makes the observer store an empty value on the incoming profile,
    // dropping a stale id.
    m_model->setSelectedWorkspaceId(std::nullopt);
    m_model->setSelectedChatId(std::nullopt);
    emit onClearSelection();
    emit selectionChanged();
}

void SidebarViewState::selectWorkspace(const store::Ref<Workspace> &workspace)
{
    if (!workspace)
        return;
    m_model->setSelectedWorkspaceId(workspace->id());
    // A workspace without active chats must not keep another workspace's chat selected.
    const auto chats = workspace->activeChats();
    m_model->setSelectedChatId(chats.empty() ? std::nullopt : std::optional<QUuid>(chats.front()->id()));
    // Emitted even when the workspace was already selected and the observers stayed silent, so
    // choosing the same row again still reaches the window.
    emit onSelectWorkspace(workspace);
    emit selectionChanged();
}

void SidebarViewState::showImported(const QUuid &projectId, const ImportedWorkspaces &imported)
{
    if (!imported.notice.isEmpty())
        emit notice(imported.notice);
    // The notice above is shown even when the import created nothing; only the selection needs a
    // workspace.
    if (imported.workspaceIds.empty())
        return;
    const auto workspace = m_model->workspace(imported.workspaceIds.front());
    if (!workspace)
        return;
    const auto project = workspace->project();
    // Expands only the project the import was made for, and saves only if it was collapsed.
    if (project && project->id() == projectId && !project->isExpanded()) {
        project->setIsExpanded(true);
        saveQuietly();
    }
    selectWorkspace(workspace);
}

void SidebarViewState::showOverview(const store::Ref<Project> &project)
{
    if (!project)
        return;
    // Workspace and chat are emptied before the project is set, so the observers see empty values
    // and leave the overview's project in place.
    m_model->setSelectedWorkspaceId(std::nullopt);
    m_model->setSelectedChatId(std::nullopt);
    m_selectedToolId.reset();
    m_model->setSelectedProjectId(project->id());
    emit onSelectProject(project);
    emit selectionChanged();
}

void SidebarViewState::createWorkspaceFromChat(const store::Ref<Chat> &chat,
                                               const store::Ref<Project> &project)
{
    // Done before the null checks so a finished request closes even without a chat. A request for
    // another project stays open.
    if (m_newChatRequest && m_newChatRequest->project == project)
        setNewChatRequest(std::nullopt);
    if (!project || !chat)
        return;
    if (!project->isExpanded()) {
        project->setIsExpanded(true);
        saveQuietly();
    }
    const auto workspace = m_model->addChatInNewWorkspace(chat, project);
    emit onSelectWorkspace(workspace);
    emit selectionChanged();
}

void SidebarViewState::setNewChatRequest(std::optional<NewWorkspaceSheetRequest> request)
{
    m_newChatRequest = std::move(request);
    emit presentationsChanged();
}

void SidebarViewState::setProjectPendingRemoval(store::Ref<Project> project)
{
    m_projectPendingRemoval = std::move(project);
    emit presentationsChanged();
}

void SidebarViewState::setProjectPendingSettings(store::Ref<Project> project)
{
    m_projectPendingSettings = std::move(project);
    emit presentationsChanged();
}

void SidebarViewState::requestArchiveConfirmation(store::Ref<Workspace> workspace,
                                                  std::optional<SidebarViewModel::WorktreeDirtyStatus> status)
{
    // Both fields are set before the single signal, so listeners never see the workspace with a
    // previous status.
    m_worktreeDirtyStatus = status;
    m_workspacePendingArchive = std::move(workspace);
    emit presentationsChanged();
}

void SidebarViewState::clearArchiveConfirmation()
{
    m_workspacePendingArchive.reset();
    m_worktreeDirtyStatus.reset();
    emit presentationsChanged();
}

void SidebarViewState::setWorkspacePendingRename(std::optional<WorkspaceRenameRequest> request)
{
    m_workspacePendingRename = std::move(request);
    emit presentationsChanged();
}

void SidebarViewState::setProfilePendingDeletion(store::Ref<Profile> profile)
{
    m_profilePendingDeletion = std::move(profile);
    emit presentationsChanged();
}

void SidebarViewState::setProfilePendingLogin(store::Ref<Profile> profile)
{
    m_profilePendingLogin = std::move(profile);
    emit presentationsChanged();
}

void SidebarViewState::setProfilePendingRename(store::Ref<Profile> profile)
{
    m_profilePendingRename = std::move(profile);
    emit presentationsChanged();
}

void SidebarViewState::setShowAddProfileSheet(bool show)
{
    m_showAddProfileSheet = show;
    emit presentationsChanged();
}

store::Ref<Profile> SidebarViewState::profile(const QUuid &id) const
{
    for (const auto &profile : m_model->profiles())
        if (profile->id() == id)
            return profile;
    return nullptr;
}

void SidebarViewState::confirmDeleteProfile(bool deleteFiles)
{
    const auto profile = m_profilePendingDeletion;
    if (!profile)
        return;
    // Moves the window while the profile is still in the model. With no other default profile the
    // fallback stays empty, and the window is left without an explicit profile.
    if (m_windowState->activeProfileId() == profile->id()) {
        std::optional<QUuid> fallback;
        for (const auto &other : m_model->profiles()) {
            if (other->isDefault() && other->id() != profile->id()) {
                fallback = other->id();
                break;
            }
        }
        m_windowState->setActiveProfileId(fallback);
    }
    const QString kept = m_model->deleteProfile(profile, deleteFiles);
    setProfilePendingDeletion(nullptr);
    if (!kept.isEmpty())
        emit notice(kept);
}

void SidebarViewState::confirmRemoveProject()
{
    // A copy is needed because the field is cleared before the removal starts.
    auto project = m_projectPendingRemoval;
    if (!project)
        return;
    setProjectPendingRemoval(nullptr);
    removeProjectTask(this, m_model, std::move(project));
}

void SidebarViewState::confirmArchiveWorkspace()
{
    auto workspace = m_workspacePendingArchive;
    if (!workspace)
        return;
    // Uncommitted work is discarded only when the confirmation said so.
    const bool discard = m_worktreeDirtyStatus && m_worktreeDirtyStatus->hasUncommittedChanges;
    // Clearing resets the dirty status, so discard is worked out first. Uncommitted changes with 3
    // unpushed commits give true; 3 unpushed commits alone give false.
    clearArchiveConfirmation();
    archiveTask(this, m_model, std::move(workspace), discard);
}

} // namespace corvane
