#pragma once

#include "agent/InlineAgentRunner.h"
#include "git/GitBranch.h"
#include "git/GitFileStatus.h"
#include "git/GitLineCounts.h"
#include "git/GitOperation.h"
#include "git/GitRemote.h"
#include "model/Skill.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/store/Record.h"
#include "ui/foundation/ObservableValue.h"
#include "ui/inspector/InspectorTab.h"
#include "ui/inspector/WorkspaceCommitState.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class ChatSession;
class FileSystemMonitor;
class FileTreeViewModel;
class GitService;
class Issue;
class IssueDetailViewModel;
class SkillVersion;
class Workspace;

// The state behind one main window's inspector: the tab shown, the git state of the inspected
// working tree, the commit message and the flags of running git actions (kept per workspace), the
// issue and skill shown, and the services and observers that keep it current. Every field is
// observable and notifies only when its value changes. Results that land after a workspace switch
// go to the workspace they started for. Main thread only; git runs off it.
class InspectorViewModel : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 autoFetchIntervalMs = 300'000;
    static constexpr qint64 autoRefreshPRIntervalMs = 120'000;
    static constexpr qint64 successMarkMs = 1'500;
    // Untracked files larger than this are not counted.
    static constexpr qint64 maxCountedFileBytes = 64 * 1024 * 1024;

    // Lines added and removed per changed path.
    using DiffStats = QMap<QString, GitLineCounts>;

    explicit InspectorViewModel(Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~InspectorViewModel() override;

#define CORVANE_INSPECTOR_FIELD(Type, name, setter)                                                          \
    const Type &name() const { return m_##name.get(); }                                                      \
    void setter(Type value) { m_##name.set(std::move(value)); }
    CORVANE_INSPECTOR_FIELD(std::optional<InspectorTab>, scrolledTab, setScrolledTab)
    CORVANE_INSPECTOR_FIELD(store::Ref<Issue>, linkedIssue, setLinkedIssue)
    CORVANE_INSPECTOR_FIELD(bool, isGitInitialized, setIsGitInitialized)
    CORVANE_INSPECTOR_FIELD(QList<GitFileStatus>, modifiedFiles, setModifiedFiles)
    CORVANE_INSPECTOR_FIELD(std::optional<QString>, currentBranch, setCurrentBranch)
    CORVANE_INSPECTOR_FIELD(int, aheadCount, setAheadCount)
    CORVANE_INSPECTOR_FIELD(bool, hasUpstream, setHasUpstream)
    CORVANE_INSPECTOR_FIELD(bool, hasCommits, setHasCommits)
    CORVANE_INSPECTOR_FIELD(QList<GitRemote>, remotes, setRemotes)
    CORVANE_INSPECTOR_FIELD(bool, isAddingRemote, setIsAddingRemote)
    CORVANE_INSPECTOR_FIELD(DiffStats, diffStats, setDiffStats)
    CORVANE_INSPECTOR_FIELD(QString, commitMessage, setCommitMessage)
    CORVANE_INSPECTOR_FIELD(bool, isGeneratingTitle, setIsGeneratingTitle)
    CORVANE_INSPECTOR_FIELD(std::shared_ptr<TitleGenerationTask>, generateTitleTask, setGenerateTitleTask)
    CORVANE_INSPECTOR_FIELD(bool, isCommitting, setIsCommitting)
    CORVANE_INSPECTOR_FIELD(bool, isPushing, setIsPushing)
    CORVANE_INSPECTOR_FIELD(bool, pushSucceeded, setPushSucceeded)
    CORVANE_INSPECTOR_FIELD(int, behindCount, setBehindCount)
    CORVANE_INSPECTOR_FIELD(bool, isFetching, setIsFetching)
    CORVANE_INSPECTOR_FIELD(bool, isPulling, setIsPulling)
    CORVANE_INSPECTOR_FIELD(bool, pullSucceeded, setPullSucceeded)
    CORVANE_INSPECTOR_FIELD(bool, hasGitHubCredentials, setHasGitHubCredentials)
    CORVANE_INSPECTOR_FIELD(bool, isStashing, setIsStashing)
    CORVANE_INSPECTOR_FIELD(bool, isMerging, setIsMerging)
    CORVANE_INSPECTOR_FIELD(bool, isRebasing, setIsRebasing)
    CORVANE_INSPECTOR_FIELD(std::optional<QString>, gitMenuError, setGitMenuError)
    // What a git action did beyond its name (Discard All ending a merge in progress).
    CORVANE_INSPECTOR_FIELD(std::optional<QString>, gitMenuNotice, setGitMenuNotice)
    // A merge, rebase, cherry-pick or revert stopped half way, and whether it is being continued or aborted.
    CORVANE_INSPECTOR_FIELD(std::optional<GitOperation>, operationInProgress, setOperationInProgress)
    CORVANE_INSPECTOR_FIELD(bool, isFinishingOperation, setIsFinishingOperation)
    CORVANE_INSPECTOR_FIELD(bool, showMergeBranchPicker, setShowMergeBranchPicker)
    CORVANE_INSPECTOR_FIELD(bool, showRebaseBranchPicker, setShowRebaseBranchPicker)
    CORVANE_INSPECTOR_FIELD(QList<GitBranch>, localBranches, setLocalBranches)
    CORVANE_INSPECTOR_FIELD(store::Ref<Issue>, selectedPlannerIssue, setSelectedPlannerIssue)
    CORVANE_INSPECTOR_FIELD(store::Ref<Skill>, selectedSkill, setSelectedSkill)
    CORVANE_INSPECTOR_FIELD(int, skillInspectorTab, setSkillInspectorTab)
    CORVANE_INSPECTOR_FIELD(std::optional<int>, scrolledSkillTab, setScrolledSkillTab)
    CORVANE_INSPECTOR_FIELD(QList<SkillPage>, skillPages, setSkillPages)
    CORVANE_INSPECTOR_FIELD(std::vector<store::Ref<SkillVersion>>, skillVersions, setSkillVersions)
    CORVANE_INSPECTOR_FIELD(std::optional<SkillPage>, selectedSkillPage, setSelectedSkillPage)
    CORVANE_INSPECTOR_FIELD(QString, editName, setEditName)
    CORVANE_INSPECTOR_FIELD(QString, editDescription, setEditDescription)
    CORVANE_INSPECTOR_FIELD(QString, editVersion, setEditVersion)
    CORVANE_INSPECTOR_FIELD(QString, editArgumentHint, setEditArgumentHint)
    CORVANE_INSPECTOR_FIELD(QString, editAllowedTools, setEditAllowedTools)
    CORVANE_INSPECTOR_FIELD(QString, savedName, setSavedName)
    CORVANE_INSPECTOR_FIELD(QString, savedDescription, setSavedDescription)
    CORVANE_INSPECTOR_FIELD(QString, savedVersion, setSavedVersion)
    CORVANE_INSPECTOR_FIELD(QString, savedArgumentHint, setSavedArgumentHint)
    CORVANE_INSPECTOR_FIELD(QString, savedAllowedTools, setSavedAllowedTools)
    CORVANE_INSPECTOR_FIELD(bool, isRefreshingPR, setIsRefreshingPR)
    CORVANE_INSPECTOR_FIELD(std::optional<QString>, prConnectError, setPrConnectError)
#undef CORVANE_INSPECTOR_FIELD

    // Writing another tab remembers it in the current workspace's inspectorTabRaw.
    InspectorTab selectedTab() const { return m_selectedTab.get(); }
    void setSelectedTab(InspectorTab tab);
    std::optional<QUrl> workingDirectory() const { return m_workingDirectory.get(); }
    qint64 refreshGeneration() const { return m_refreshGeneration.get(); }
    ChatSession *currentSession() const;
    store::Ref<Workspace> currentWorkspace() const;
    const QHash<QUuid, WorkspaceCommitState> &workspaceStates() const { return m_workspaceStates; }

    FileTreeViewModel &fileTreeVM() const { return *m_fileTreeVM; }
    IssueDetailViewModel &issueDetailVM() const { return *m_issueDetailVM; }
    GitService *gitService() const { return m_gitService.get(); }
    FileSystemMonitor *fileSystemMonitor() const { return m_fileSystemMonitor.get(); }
    bool isAutoFetchRunning() const;
    bool isAutoRefreshPRRunning() const;

    // Switching.
    void setWorkspace(const store::Ref<Workspace> &workspace);
    void setSession(ChatSession *session);
    // Only the shown session, without exchanging the commit-message state (a tab switch).
    void setCurrentSession(ChatSession *session);

    // Status.
    void updateWorkingDirectory(const std::optional<QUrl> &url);
    void refresh();
    QCoro::Task<> refreshAndWait();

    // Skill editing.
    void loadSkill(const store::Ref<Skill> &skill);
    bool isSkillDirty() const;
    void revertSkillEdits();

    // Commit and title.
    QCoro::Task<> commit();
    void generateCommitTitle();
    void cancelCommitTitleGeneration();

    // Remote work.
    QCoro::Task<> push();
    QCoro::Task<> fetch(bool silent);
    // How a pull joins a branch that has diverged from its upstream.
    enum class PullReconcile { asConfigured, merge, rebase };
    // As configured, a pull that git refuses on a diverged branch asks (pullNeedsReconcile) for
    // merge or rebase; the answer pulls again with that choice.
    QCoro::Task<> pull(PullReconcile reconcile = PullReconcile::asConfigured);
    QCoro::Task<> refreshPR(bool silent);

    // Discarding.
    QCoro::Task<> discardAllChanges();
    QCoro::Task<> discardChanges(GitFileStatus file);

    // Branches and repository. loadBranches lists the local branches but the current one, then
    // the remote-tracking ones: merge and rebase take either.
    QCoro::Task<> loadBranches();
    QCoro::Task<> merge(QString branch);
    QCoro::Task<> rebase(QString branch);
    QCoro::Task<> stash();
    // Ends the commits, merges, rebases, pulls and stashes running for the shown workspace; a merge
    // or rebase left half done is aborted, and each reports "... was cancelled."
    void cancelGitCommands();
    QCoro::Task<> initRepository();
    // Git's message when adding failed, so the sheet can stay open and show it.
    QCoro::Task<std::optional<QString>> addRemote(QString name, QString url);

    // A stopped operation: a conflicted file whose markers are gone is marked resolved; Continue
    // stages such files and goes on, refused while markers remain; Abort ends the operation.
    QCoro::Task<> markResolved(GitFileStatus file);
    QCoro::Task<> continueOperation();
    QCoro::Task<> abortOperation();

    // Where pull-request requests go (tests point it at a local server).
    void setPRAPIEndpoint(QString endpoint) { m_prAPIEndpoint = std::move(endpoint); }
    // How the title tool is found and timed (tests use their own locator and clock).
    void setTitleRunOptions(InlineRunOptions options) { m_titleRunOptions = std::move(options); }

signals:
    // A usage signal ("git.commit", "git.commitTitleGenerated") for the usage reporter.
    void usageSignal(const QString &name);
    // A title-generation run has ended (landed, failed, cancelled or dropped).
    void titleGenerationEnded();
    // The branch and its upstream both have commits of their own, and git was not told how to
    // join them: the view asks Merge or Rebase and pulls again with the answer.
    void pullNeedsReconcile(int ahead, int behind);

private:
    struct Loop;
    using WorkspaceKey = std::optional<QUuid>;

    WorkspaceKey currentWorkspaceKey() const;
    bool currentWorkspaceMatches(const WorkspaceKey &key) const;
    WorkspaceCommitState &stateFor(const QUuid &id);
    void applyCommitState(const WorkspaceCommitState &state);
    WorkspaceCommitState liveCommitState() const;
    void setPushing(bool value, const WorkspaceKey &key);
    void setPushSucceeded(bool value, const WorkspaceKey &key);
    void setPulling(bool value, const WorkspaceKey &key);
    void setPullSucceeded(bool value, const WorkspaceKey &key);
    void syncCommittingFlag();
    // A user's git command in the shown workspace, cancellable until it ends.
    std::shared_ptr<std::atomic<bool>> beginCancellable();
    void endCancellable(const std::shared_ptr<std::atomic<bool>> &flag);
    void checkCredentials(QUrl directory);
    void setupObservers();
    void startAutoFetch();
    void startAutoRefreshPR();
    void stopLoop(std::shared_ptr<Loop> &loop);
    void onChangeNotification(bool always);

    QCoro::Task<> loadGitState(qint64 generation);
    QCoro::Task<> runLoop(std::shared_ptr<Loop> loop, bool isFetchLoop);
    QCoro::Task<> performCommitTitleGeneration(QUuid workspaceId, std::shared_ptr<TitleGenerationTask> task);
    void finishCommitTitleGeneration(const QUuid &workspaceId);
    QCoro::Task<> sleepFor(qint64 ms);
    QCoro::Task<> syncWithRemote(bool isPush, PullReconcile reconcile = PullReconcile::asConfigured);
    // The end of a continue or abort: a failure logged and shown in the git menu after
    // `menuPrefix`, the change told, the state read again, the operation no longer finishing.
    QCoro::Task<> endFinishingOperation(QUrl directory, std::optional<QString> failure, const char *logText,
                                        QString menuPrefix);
    QCoro::Task<> guardedBranchCommand(ObservableValue<bool> &flag, QStringList arguments, QString action,
                                       bool namesBranch);

    Clock &m_clock;
    ObservableValue<InspectorTab> m_selectedTab { InspectorTab::files };
    ObservableValue<std::optional<InspectorTab>> m_scrolledTab { InspectorTab::files };
    ObservableValue<store::Ref<Issue>> m_linkedIssue;
    ObservableValue<bool> m_isGitInitialized { true };
    ObservableValue<QList<GitFileStatus>> m_modifiedFiles;
    ObservableValue<std::optional<QString>> m_currentBranch;
    ObservableValue<int> m_aheadCount { 0 };
    ObservableValue<bool> m_hasUpstream { false };
    ObservableValue<bool> m_hasCommits { false };
    ObservableValue<QList<GitRemote>> m_remotes;
    ObservableValue<bool> m_isAddingRemote { false };
    ObservableValue<DiffStats> m_diffStats;
    ObservableValue<QString> m_commitMessage;
    ObservableValue<bool> m_isGeneratingTitle { false };
    ObservableValue<std::shared_ptr<TitleGenerationTask>> m_generateTitleTask;
    ObservableValue<bool> m_isCommitting { false };
    ObservableValue<bool> m_isPushing { false };
    ObservableValue<bool> m_pushSucceeded { false };
    ObservableValue<int> m_behindCount { 0 };
    ObservableValue<bool> m_isFetching { false };
    ObservableValue<bool> m_isPulling { false };
    ObservableValue<bool> m_pullSucceeded { false };
    ObservableValue<bool> m_hasGitHubCredentials { false };
    ObservableValue<bool> m_isStashing { false };
    ObservableValue<bool> m_isMerging { false };
    ObservableValue<bool> m_isRebasing { false };
    ObservableValue<std::optional<QString>> m_gitMenuError;
    ObservableValue<std::optional<QString>> m_gitMenuNotice;
    ObservableValue<std::optional<GitOperation>> m_operationInProgress;
    ObservableValue<bool> m_isFinishingOperation { false };
    ObservableValue<bool> m_showMergeBranchPicker { false };
    ObservableValue<bool> m_showRebaseBranchPicker { false };
    ObservableValue<QList<GitBranch>> m_localBranches;
    ObservableValue<store::Ref<Issue>> m_selectedPlannerIssue;
    ObservableValue<store::Ref<Skill>> m_selectedSkill;
    ObservableValue<int> m_skillInspectorTab { 0 };
    ObservableValue<std::optional<int>> m_scrolledSkillTab { 0 };
    ObservableValue<QList<SkillPage>> m_skillPages;
    ObservableValue<std::vector<store::Ref<SkillVersion>>> m_skillVersions;
    ObservableValue<std::optional<SkillPage>> m_selectedSkillPage;
    ObservableValue<QString> m_editName, m_editDescription, m_editVersion, m_editArgumentHint, m_editAllowedTools;
    ObservableValue<QString> m_savedName, m_savedDescription, m_savedVersion, m_savedArgumentHint,
        m_savedAllowedTools;
    ObservableValue<std::optional<QUrl>> m_workingDirectory;
    ObservableValue<bool> m_isRefreshingPR { false };
    ObservableValue<std::optional<QString>> m_prConnectError;
    ObservableValue<qint64> m_refreshGeneration { 0 };
    ObservableValue<QPointer<ChatSession>> m_currentSession;
    // Held, not weak: the store keeps no record alive once saved. A deleted one reads as none.
    store::Ref<Workspace> m_currentWorkspace;
    ObservableSource m_currentWorkspaceSource;

    QHash<QUuid, WorkspaceCommitState> m_workspaceStates;
    // The window stopped showing a chat (the project overview, a tool page) while the workspace
    // stayed current: the workspace's commit state waits in its entry, not in the live fields.
    bool m_commitStateParked = false;
    // Workspaces (a null id for none) whose commit runs.
    QSet<QUuid> m_committing;
    // The cancel flags of the user's git commands that run, by workspace (a null id for none).
    QMultiHash<QUuid, std::shared_ptr<std::atomic<bool>>> m_gitCancels;

    std::unique_ptr<FileTreeViewModel> m_fileTreeVM;
    std::unique_ptr<IssueDetailViewModel> m_issueDetailVM;
    std::shared_ptr<GitService> m_gitService;
    std::unique_ptr<FileSystemMonitor> m_fileSystemMonitor;
    ObserverToken m_gitObserver;
    ObserverToken m_fsObserver;
    ObserverToken m_editorSaveObserver;
    std::shared_ptr<Loop> m_autoFetchTask;
    std::shared_ptr<Loop> m_autoRefreshPRTask;
    QString m_prAPIEndpoint;
    InlineRunOptions m_titleRunOptions;
};

} // namespace corvane
