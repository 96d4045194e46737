#pragma once

#include "platform/store/Observation.h"
#include "platform/store/Record.h"
#include "ui/sidebar/SidebarRequests.h"
#include "ui/sidebar/SidebarViewModel.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

struct ImportedWorkspaces;

class Chat;
class Profile;
class Project;
class WindowStateModel;
class Workspace;

// The sidebar root's own state and rules, apart from its widgets: which sheet or confirmation is
// up (one field each, cleared on every way out), the picked tool against the workspace and chat
// selection, and each profile's remembered workspace across profile switches. Main thread only.
class SidebarViewState : public QObject
{
    Q_OBJECT
public:
    SidebarViewState(SidebarViewModel *model, WindowStateModel *windowState, QObject *parent = nullptr);
    ~SidebarViewState() override;

    SidebarViewModel *model() const { return m_model; }
    WindowStateModel *windowState() const { return m_windowState; }

    // Loads the model and notes the profile shown first.
    void start();

    std::optional<QUuid> resolvedActiveProfileId() const;
    // Paging: a non-nil id becomes the window's active profile; nil is ignored.
    void setPagePosition(const std::optional<QUuid> &profileId);

    std::optional<QString> selectedToolId() const { return m_selectedToolId; }
    void setSelectedToolId(const std::optional<QString> &toolId);
    // The project whose overview is selected: the model's selected project, so the window's
    // commands see the same one the sidebar highlights.
    std::optional<QUuid> selectedOverviewProjectId() const;

    // The row actions.
    void selectWorkspace(const store::Ref<Workspace> &workspace);
    // After an import into the project: tells what went wrong, then expands the project and
    // selects the first created workspace.
    void showImported(const QUuid &projectId, const ImportedWorkspaces &imported);
    void showOverview(const store::Ref<Project> &project);
    // Files a finished creation's chat in the project it was made for, also when its sheet has
    // gone meanwhile; a pending sheet request for that project is done with it.
    void createWorkspaceFromChat(const store::Ref<Chat> &chat, const store::Ref<Project> &project);

    // Pending sheets and confirmations. Each setter emits presentationsChanged.
    const std::optional<NewWorkspaceSheetRequest> &newChatRequest() const { return m_newChatRequest; }
    void setNewChatRequest(std::optional<NewWorkspaceSheetRequest> request);
    store::Ref<Project> projectPendingRemoval() const { return m_projectPendingRemoval; }
    void setProjectPendingRemoval(store::Ref<Project> project);
    store::Ref<Project> projectPendingSettings() const { return m_projectPendingSettings; }
    void setProjectPendingSettings(store::Ref<Project> project);
    store::Ref<Workspace> workspacePendingArchive() const { return m_workspacePendingArchive; }
    const std::optional<SidebarViewModel::WorktreeDirtyStatus> &worktreeDirtyStatus() const
    {
        return m_worktreeDirtyStatus;
    }
    void requestArchiveConfirmation(store::Ref<Workspace> workspace,
                                    std::optional<SidebarViewModel::WorktreeDirtyStatus> status);
    void clearArchiveConfirmation();
    const std::optional<WorkspaceRenameRequest> &workspacePendingRename() const { return m_workspacePendingRename; }
    void setWorkspacePendingRename(std::optional<WorkspaceRenameRequest> request);

    // The profile requests of the footer and the pages.
    store::Ref<Profile> profilePendingDeletion() const { return m_profilePendingDeletion; }
    void setProfilePendingDeletion(store::Ref<Profile> profile);
    store::Ref<Profile> profilePendingLogin() const { return m_profilePendingLogin; }
    void setProfilePendingLogin(store::Ref<Profile> profile);
    store::Ref<Profile> profilePendingRename() const { return m_profilePendingRename; }
    void setProfilePendingRename(store::Ref<Profile> profile);
    bool showAddProfileSheet() const { return m_showAddProfileSheet; }
    void setShowAddProfileSheet(bool show);
    // Finds a profile of the model by id (none when it is gone).
    store::Ref<Profile> profile(const QUuid &id) const;

    // The confirmations' destructive answers. Each clears its field before the work starts.
    void confirmRemoveProject();
    void confirmArchiveWorkspace();
    // Deletes the pending profile, moving the window off it first when it is the active one.
    void confirmDeleteProfile(bool deleteFiles);

    // Says a save failed ("Could not save: …"), until what it left is written.
    void showSaveFailure(const QString &description);

signals:
    // What the sidebar reports to its window.
    void onSelectChat(const store::Ref<Chat> &chat);
    void onSelectWorkspace(const store::Ref<Workspace> &workspace);
    void onSelectProject(const store::Ref<Project> &project);
    void onSelectTool(const QString &toolId);
    void onClearSelection();

    void presentationsChanged();
    void selectionChanged();
    // Something the user should know that needs no answer (kept folders, failed saves).
    void notice(const QString &text);

private:
    void onActiveProfileChanged();
    void onSelectedWorkspaceChanged();
    void onSelectedChatChanged();
    void saveQuietly();
    void onWriteStateChanged();

    SidebarViewModel *m_model;
    WindowStateModel *m_windowState;
    std::optional<QString> m_selectedToolId;
    std::optional<QUuid> m_previousActiveProfileId;
    std::optional<NewWorkspaceSheetRequest> m_newChatRequest;
    store::Ref<Project> m_projectPendingRemoval;
    store::Ref<Project> m_projectPendingSettings;
    store::Ref<Workspace> m_workspacePendingArchive;
    std::optional<SidebarViewModel::WorktreeDirtyStatus> m_worktreeDirtyStatus;
    std::optional<WorkspaceRenameRequest> m_workspacePendingRename;
    store::Ref<Profile> m_profilePendingDeletion;
    store::Ref<Profile> m_profilePendingLogin;
    store::Ref<Profile> m_profilePendingRename;
    bool m_showAddProfileSheet = false;
    store::ObservationToken m_workspaceObserver;
    store::ObservationToken m_chatObserver;
    std::optional<QUuid> m_lastWorkspaceId;
    std::optional<QUuid> m_lastChatId;
    QString m_shownNotice;
    std::optional<QString> m_saveFailureNotice;
    store::ObservationToken m_writeFailureObserver;
};

} // namespace corvane
