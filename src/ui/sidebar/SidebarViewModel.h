#pragma once

#include "model/Workspace.h"
#include "platform/NotificationCenter.h"
#include "platform/store/ModelContainer.h"
#include "session/ChatActivityState.h"
#include "platform/ObservedValue.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace corvane {

class Chat;
class Profile;
class Project;

// The state behind one window's sidebar: every project and profile in display order, the
// selection, each chat's live activity and session state, and the workspaces being archived;
// and the operations the sidebar and the window's menu commands run on projects, workspaces,
// chats and profiles. Main thread only; works on the container's main context and saves every
// change at once. Fields are observable: a tracked read hears of a real change, and the two
// state maps also per chat id, so a row that reads one chat re-renders only for that chat.
class SidebarViewModel : public QObject
{
    Q_OBJECT
public:
    // What removing a workspace's worktree would lose.
    struct WorktreeDirtyStatus {
        bool hasUncommittedChanges = false;
        int unpushedCommitCount = 0;
        friend bool operator==(const WorktreeDirtyStatus &, const WorktreeDirtyStatus &) = default;
    };

    // Observers are registered now; nothing is loaded until loadProjects().
    explicit SidebarViewModel(std::shared_ptr<store::ModelContainer> modelContainer, QObject *parent = nullptr);
    ~SidebarViewModel() override;

    // Fields.
    const std::vector<store::Ref<Project>> &projects() const { return m_projects.get(); }
    void setProjects(std::vector<store::Ref<Project>> projects) { m_projects.set(std::move(projects)); }
    const std::vector<store::Ref<Profile>> &profiles() const { return m_profiles.get(); }
    void setProfiles(std::vector<store::Ref<Profile>> profiles) { m_profiles.set(std::move(profiles)); }
    std::optional<QUuid> selectedProjectId() const { return m_selectedProjectId.get(); }
    void setSelectedProjectId(std::optional<QUuid> id) { m_selectedProjectId.set(id); }
    std::optional<QUuid> selectedChatId() const { return m_selectedChatId.get(); }
    void setSelectedChatId(std::optional<QUuid> id) { m_selectedChatId.set(id); }
    std::optional<QUuid> selectedWorkspaceId() const { return m_selectedWorkspaceId.get(); }
    // Hear every real change of the selection (for the sidebar's selection rules).
    store::ObservationToken observeSelectedWorkspaceId(std::function<void()> onChange) const
    {
        return m_selectedWorkspaceId.observe(std::move(onChange));
    }
    store::ObservationToken observeSelectedChatId(std::function<void()> onChange) const
    {
        return m_selectedChatId.observe(std::move(onChange));
    }
    void setSelectedWorkspaceId(std::optional<QUuid> id) { m_selectedWorkspaceId.set(id); }

    const QHash<QUuid, ChatActivityState> &activityStates() const { return m_activityStates.get(); }
    void setActivityStates(QHash<QUuid, ChatActivityState> states);
    // One chat's entry; a tracked read hears only of that chat's changes.
    std::optional<ChatActivityState> activityState(const QUuid &chatId) const;
    const QHash<QUuid, bool> &sessionStates() const { return m_sessionStates.get(); }
    void setSessionStates(QHash<QUuid, bool> states);
    std::optional<bool> sessionState(const QUuid &chatId) const;

    const QSet<QUuid> &archivingWorkspaceIds() const { return m_archivingWorkspaceIds.get(); }
    void setArchivingWorkspaceIds(QSet<QUuid> ids) { m_archivingWorkspaceIds.set(std::move(ids)); }

    std::shared_ptr<store::ModelContainer> modelContainer() const { return m_modelContainer; }
    store::ModelContext &modelContext() const { return m_modelContainer->mainContext(); }

    // Loading and lookups.
    void loadProjects();
    void loadProfiles();
    // The loaded projects of one profile, stable by sortOrder.
    std::vector<store::Ref<Project>> projects(const Profile &profile) const;
    // The profile with the id, else the default one, else the first; none without profiles.
    store::Ref<Profile> resolveProfile(const std::optional<QUuid> &id) const;
    store::Ref<Workspace> workspace(const QUuid &id) const;
    // idle, processing or waitingForPermission over the workspace's active chats.
    ChatActivityState workspaceActivityState(const Workspace &workspace) const;
    bool workspaceHasSession(const Workspace &workspace) const;
    static void sortProjectsBySortOrder(std::vector<store::Ref<Project>> &projects);

    // Workspaces. archiveWorkspace returns the worktree folder it kept, as "folder (reason)":
    // uncommitted work is removed only when `discardUncommittedWork` is set; commits on no branch
    // and a worktree git would not remove always stay.
    QCoro::Task<QStringList> archiveWorkspace(store::Ref<Workspace> workspace,
                                              bool discardUncommittedWork = false);
    QCoro::Task<WorktreeDirtyStatus> worktreeDirtyStatus(store::Ref<Workspace> workspace) const;
    store::Ref<Workspace> createWorkspace(const store::Ref<Project> &project, const QString &name,
                                          const std::optional<QString> &branch, WorkspacePlanStatus planStatus);
    store::Ref<Chat> createChat(const store::Ref<Workspace> &workspace,
                                const std::optional<QString> &name = std::nullopt);
    void addWorkspace(const store::Ref<Workspace> &workspace, const store::Ref<Project> &project);
    void closeWorkspace(const store::Ref<Workspace> &workspace);
    // False for a name that trims to nothing; true otherwise, also when nothing had to change.
    bool renameWorkspace(const store::Ref<Workspace> &workspace, const QString &name);
    void restoreWorkspace(const store::Ref<Workspace> &workspace);

    // Chats.
    void archiveChat(const store::Ref<Chat> &chat);
    void restoreChat(const store::Ref<Chat> &chat);
    void addChat(const store::Ref<Chat> &chat, const store::Ref<Project> &project);
    // A workspace of its own for a chat made apart from one (a fork): named after the chat, on
    // its branch and worktree, added with the chat, both selected.
    store::Ref<Workspace> addChatInNewWorkspace(const store::Ref<Chat> &chat, const store::Ref<Project> &project);

    // Projects. removeProject returns the worktree folders it left on disk, as "folder (reason)":
    // uncommitted work, commits on no branch, or git would not remove them; the project folder
    // itself is never touched.
    // Returns the project it made (the same folder may already be a project, of another profile).
    store::Ref<Project> addProject(const QString &name, const QUrl &path, const store::Ref<Profile> &profile);
    QCoro::Task<QStringList> removeProject(store::Ref<Project> project);
    void moveProject(const store::Ref<Project> &project, const store::Ref<Profile> &target);

    // Profiles. deleteProfile returns why asked-for files were kept (empty when none were).
    void reorderProfiles(const QList<QUuid> &ids);
    QString deleteProfile(const store::Ref<Profile> &profile, bool deleteFiles);

    // "abcdefgh…" for identifiers longer than 12 characters, else the identifier.
    static QString shortSessionId(const QString &sessionId);

    // What a failed save tells the user: for a file that cannot be written, SQLite's own words
    // ("database or disk is full") without the statement that met them.
    static QString saveFailureText(const std::exception &error);

signals:
    // A change could not be saved; it stays in the context. For a non-modal message.
    void saveFailed(const QString &description);
    // A usage signal ("project.created", "chat.created") for the usage reporter.
    void usageReported(const QString &event, const QVariantMap &parameters);

private:
    void handleActivityChange(const QVariantMap &userInfo);
    void handleSessionChange(const QVariantMap &userInfo);
    void setActivityEntry(const QUuid &chatId, ChatActivityState state);
    void setSessionEntry(const QUuid &chatId, bool hasSession);
    void removeChatEntries(const QUuid &chatId);
    void noteChatAccess(const QUuid &chatId) const;
    void notifyChat(const QUuid &chatId);
    void removeArchiving(const QUuid &workspaceId);
    // Saves the main context; a failure is logged and signalled, the change stays.
    bool save();
    void reportSaveFailure(const std::exception &error);
    void reportUsage(const QString &event, const QVariantMap &parameters);
    void appendSystemNote(const store::Ref<Chat> &chat, const QString &text);
    void postArchiveStateChange();

    struct UuidHash {
        size_t operator()(const QUuid &id) const noexcept { return qHash(id); }
    };

    ObservedValue<std::vector<store::Ref<Project>>> m_projects;
    ObservedValue<std::vector<store::Ref<Profile>>> m_profiles;
    ObservedValue<std::optional<QUuid>> m_selectedProjectId;
    ObservedValue<std::optional<QUuid>> m_selectedChatId;
    ObservedValue<std::optional<QUuid>> m_selectedWorkspaceId;
    ObservedValue<QHash<QUuid, ChatActivityState>> m_activityStates;
    ObservedValue<QHash<QUuid, bool>> m_sessionStates;
    ObservedValue<QSet<QUuid>> m_archivingWorkspaceIds;
    // Per chat id: made when a tracked read asks for the chat, told of both maps' changes.
    mutable std::unordered_map<QUuid, std::unique_ptr<ObservableSource>, UuidHash> m_chatSources;

    std::shared_ptr<store::ModelContainer> m_modelContainer;
    ObserverToken m_activityObserver;
    ObserverToken m_sessionObserver;
    ObserverToken m_archiveObserver;
    ObserverToken m_profilesObserver;
};

} // namespace corvane
