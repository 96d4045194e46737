#pragma once

#include "git/GitBranch.h"
#include "git/GitWorktree.h"
#include "platform/NotificationCenter.h"
#include "platform/store/ModelContainer.h"
#include "ui/overview/MemoryFiles.h"
#include "ui/overview/Observed.h"
#include "ui/overview/OverviewValues.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThreadPool;

namespace corvane {

class Clock;
class FileChangeWatcher;
class GitService;
class Project;
class Workspace;

// Everything the overview page of one window shows for the project it shows: workspace lists, the
// repository's branches and worktrees, the memory files and their editor, and the hygiene report.
// Main thread only. Every field is observable and notifies only when it changes.
//
// Loads, scans and measurements capture the project they started for: what they find is written to
// that project's record, and shown only while that project is still the one shown. Commands and
// /proc reads never run on the main thread.
class ProjectOverviewViewModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int npmTimeoutMs = 120'000;
    static constexpr int duTimeoutMs = 300'000;
    static constexpr int rescanDelayMs = 1000;

    explicit ProjectOverviewViewModel(QObject *parent = nullptr);
    ~ProjectOverviewViewModel() override;

    // Collaborators; null restores the default (system clock, shared centre, a real GitService).
    void setClock(Clock *clock);
    void setNotificationCenter(NotificationCenter *center);
    using GitServiceFactory = std::function<std::shared_ptr<GitService>(const QUrl &folder)>;
    void setGitServiceFactory(GitServiceFactory factory);
    void setCommandTimeouts(int npmMs, int duMs);
    void setModelContainer(std::shared_ptr<store::ModelContainer> container);
    std::shared_ptr<store::ModelContainer> modelContainer() const { return m_modelContainer; }

    store::Ref<Project> project() const { return m_project.get(); }
    const std::vector<store::Ref<Workspace>> &recentWorkspaces() const { return m_recentWorkspaces.get(); }
    const std::vector<store::Ref<Workspace>> &archivedWorkspaces() const { return m_archivedWorkspaces.get(); }
    const QList<GitWorktree> &worktrees() const { return m_worktrees.get(); }
    const QList<GitBranch> &branches() const { return m_branches.get(); }
    const QString &currentBranch() const { return m_currentBranch.get(); }
    const QList<MemoryFileInfo> &memoryFiles() const { return m_memoryFiles.get(); }
    const std::optional<HygieneDetails> &hygieneDetails() const { return m_hygieneDetails.get(); }
    const std::optional<MemoryFileInfo> &selectedMemoryFile() const { return m_selectedMemoryFile.get(); }
    const QString &memoryEditText() const { return m_memoryEditText.get(); }
    const QString &memorySavedText() const { return m_memorySavedText.get(); }
    // Why the last save of the open memory file failed; none after a good save.
    const std::optional<QString> &memorySaveError() const { return m_memorySaveError.get(); }
    // The open memory file was changed on disk (by an agent) since it was read or saved: saves are
    // held until the user overwrites it or reloads it.
    bool memoryFileChangedOnDisk() const { return m_memoryFileChangedOnDisk.get(); }
    bool showingArchivedChats() const { return m_showingArchivedChats.get(); }
    bool isLoadingGit() const { return m_isLoadingGit.get(); }
    bool isLoadingHygiene() const { return m_isLoadingHygiene.get(); }
    bool isCheckingDependencies() const { return m_isCheckingDependencies.get(); }
    bool isLoadingDiskUsage() const { return m_isLoadingDiskUsage.get(); }
    std::shared_ptr<GitService> gitService() const { return m_gitService.get(); }
    bool hasLoadedHygieneForCurrentProject() const { return m_hasLoadedHygiene.get(); }
    bool hasUnsavedMemoryChanges() const { return memoryEditText() != memorySavedText(); }
    // A write of the open memory file is under way (saveMemoryFileInBackground).
    bool isWritingMemoryFile() const { return m_memoryWriting.get(); }

    // Written by the page.
    void setShowingArchivedChats(bool showing) { m_showingArchivedChats.set(showing); }
    void setSelectedMemoryFile(std::optional<MemoryFileInfo> file) { m_selectedMemoryFile.set(std::move(file)); }
    void setMemoryEditText(const QString &text) { m_memoryEditText.set(text); }
    void setMemorySavedText(const QString &text) { m_memorySavedText.set(text); }

    // Showing and reloading.
    void load(store::Ref<Project> project);
    void refresh();
    void loadWorkspaces();
    void observeArchiveChanges();
    QCoro::Task<> loadGitData();

    // Workspaces.
    void restoreWorkspace(const store::Ref<Workspace> &workspace);
    // Through the archive service: sessions, terminals and monitor closed, a clean worktree removed.
    QCoro::Task<> deleteWorkspace(store::Ref<Workspace> workspace);
    QCoro::Task<> deleteArchivedWorkspaces();

    // Branch and worktree actions; each returns git's message when it failed, then reloads.
    QCoro::Task<std::optional<QString>> switchBranch(QString name);
    QCoro::Task<std::optional<QString>> mergeBranch(QString name);
    QCoro::Task<std::optional<QString>> deleteBranch(QString name, bool force);
    // Forces only when asked (after the user confirmed a removal that failed); unforced, a
    // worktree whose detached HEAD holds commits no branch keeps is refused with those commits.
    QCoro::Task<std::optional<QString>> removeWorktree(QString path, bool force = false);

    // Memory files.
    QCoro::Task<> loadMemoryFiles();
    // Reads the file and opens it in the editor; false when it cannot be read.
    QCoro::Task<bool> openMemoryFile(MemoryFileInfo file);
    // False when the write failed: the text stays unsaved and memorySaveError says why; false too,
    // writing nothing, when the file changed on disk meanwhile (memoryFileChangedOnDisk); false
    // too while a write is under way, after which the newest text is written.
    bool saveMemoryFile();
    // The save after each edit: the file is written off the main thread, one write at a time, the
    // newest text after the write under way, each checked against changes on disk as a save is.
    // What comes of it shows as a save's outcome does.
    void saveMemoryFileInBackground();
    // The answers to a change on disk: write the editor's text over it, or take the file's text.
    bool overwriteMemoryFile();
    QCoro::Task<bool> reloadMemoryFile();
    // False when unsaved changes could not be written: the editor stays open. False too while a
    // write is under way: the file closes once the writes are done, or stays open with the reason
    // they failed.
    bool closeMemoryFile();

    // Hygiene. Asked for while a scan of the same project runs, it runs once more after that one,
    // and returns when that has ended.
    QCoro::Task<> loadHygiene();
    // Both refused, and the stashes scanned again, when the scanned stash is no longer at its place.
    QCoro::Task<std::optional<QString>> applyStash(GitStash stash);
    QCoro::Task<std::optional<QString>> dropStash(GitStash stash);
    QCoro::Task<> rescanAfterProcessStop();
    // SIGTERM to a listed process, only while it is the process that was listed; then a rescan.
    QCoro::Task<bool> stopLingeringProcess(qint64 pid);
    QCoro::Task<> loadDiskUsage();
    QCoro::Task<> checkDependencies();

    // Workers; they need no instance state. Commands run as child processes with time limits.
    static QCoro::Task<std::optional<DependencyReport>> findOutdatedDependencies(QString folder, int timeoutMs);
    static QCoro::Task<std::optional<DependencyReport>> runNpmOutdated(QString folder, int timeoutMs);
    static QCoro::Task<std::optional<QString>> measureDiskUsage(QString folder, int timeoutMs);
    static QCoro::Task<QList<ZombieProcess>> findZombieProcesses(QString folder);

Q_SIGNALS:
    void hygieneScanStarted();
    void hygieneScanFinished();

private:
    enum class Busy { git, hygiene, dependencies, diskUsage };
    struct GitAction;

    Clock &clock() const;
    NotificationCenter &center() const;
    std::shared_ptr<GitService> makeGitService(const QUrl &folder) const;
    bool isShown(const store::Ref<Project> &project) const;
    void begin(Busy kind, const Project *project);
    void end(Busy kind, const Project *project);
    void publishFlags();
    // Whether the listed worktree at `path` is locked.
    bool isLockedWorktree(const QString &path) const;

    static QCoro::Task<> runGitData(QPointer<ProjectOverviewViewModel> self);
    static QCoro::Task<std::optional<QString>> runGitAction(QPointer<ProjectOverviewViewModel> self, GitAction action);
    static QCoro::Task<> runMemoryScan(QPointer<ProjectOverviewViewModel> self);
    // `following`: a change made elsewhere, taken only while nothing is typed.
    static QCoro::Task<bool> runOpenMemoryFile(QPointer<ProjectOverviewViewModel> self, MemoryFileInfo file,
                                               bool following = false);
    bool writeOpenMemoryFile();
    struct MemoryWrite;
    void startMemoryWrite();
    static QCoro::Task<> runMemoryWrite(QPointer<ProjectOverviewViewModel> self,
                                        std::shared_ptr<MemoryWrite> write);
    void memoryWriteDone(const std::shared_ptr<MemoryWrite> &write);
    // Runs the writes under way to their end and takes in what came of them now: before a save on
    // the main thread, so no write lands after a newer one.
    void finishMemoryWritesNow();
    static QCoro::Task<> runHygiene(QPointer<ProjectOverviewViewModel> self);
    static QCoro::Task<> runRescanAfterStop(QPointer<ProjectOverviewViewModel> self);
    static QCoro::Task<bool> runStopProcess(QPointer<ProjectOverviewViewModel> self, qint64 pid);
    static QCoro::Task<> runDependencies(QPointer<ProjectOverviewViewModel> self);
    static QCoro::Task<> runDiskUsage(QPointer<ProjectOverviewViewModel> self);
    static QCoro::Task<> runDeleteWorkspaces(QPointer<ProjectOverviewViewModel> self, QList<QUuid> ids);

    ui::Observed<store::Ref<Project>> m_project;
    ui::Observed<std::vector<store::Ref<Workspace>>> m_recentWorkspaces;
    ui::Observed<std::vector<store::Ref<Workspace>>> m_archivedWorkspaces;
    ui::Observed<QList<GitWorktree>> m_worktrees;
    ui::Observed<QList<GitBranch>> m_branches;
    ui::Observed<QString> m_currentBranch;
    ui::Observed<QList<MemoryFileInfo>> m_memoryFiles;
    ui::Observed<std::optional<HygieneDetails>> m_hygieneDetails;
    ui::Observed<std::optional<MemoryFileInfo>> m_selectedMemoryFile;
    ui::Observed<QString> m_memoryEditText;
    ui::Observed<QString> m_memorySavedText;
    ui::Observed<std::optional<QString>> m_memorySaveError;
    ui::Observed<bool> m_memoryFileChangedOnDisk { false };
    std::optional<overview::MemoryFileStamp> m_memoryFileStamp;
    // The write of the open memory file under way, on a thread of its own; whether the text changed
    // since it began; what waits for the writes to be done.
    QThreadPool *m_memoryWriter = nullptr;
    std::shared_ptr<MemoryWrite> m_memoryWrite;
    bool m_memoryWriteWaits = false;
    bool m_closeAfterMemoryWrites = false;
    bool m_checkDiskAfterMemoryWrites = false;
    ui::Observed<bool> m_memoryWriting { false };
    // The open memory file and its folder, so a change made elsewhere shows while the user is idle.
    FileChangeWatcher *m_memoryWatcher = nullptr;
    void watchMemoryFile();
    void memoryFileMayHaveChanged();
    ui::Observed<bool> m_showingArchivedChats { false };
    ui::Observed<bool> m_isLoadingGit { false };
    ui::Observed<bool> m_isLoadingHygiene { false };
    ui::Observed<bool> m_isCheckingDependencies { false };
    ui::Observed<bool> m_isLoadingDiskUsage { false };
    ui::Observed<std::shared_ptr<GitService>> m_gitService;
    ui::Observed<bool> m_hasLoadedHygiene { false };

    std::shared_ptr<store::ModelContainer> m_modelContainer;
    ObserverToken m_archiveObserver;
    // Commits, stashes and discards made in the app change what the hygiene cards count.
    ObserverToken m_gitObserver;
    void observeGitChanges();
    bool isOwnFolder(const QString &folder) const;
    Clock *m_clock = nullptr;
    NotificationCenter *m_center = nullptr;
    GitServiceFactory m_gitFactory;
    int m_npmTimeoutMs = npmTimeoutMs;
    int m_duTimeoutMs = duTimeoutMs;
    // Work in flight per project (by record), so the flags follow the project shown.
    QHash<const Project *, int> m_busy[4];
    // Projects whose scan runs, and whether another was asked for meanwhile.
    QHash<const Project *, bool> m_hygieneRerun;
    // Loads run side by side and can end out of order: only the newest started load publishes, so an
    // older answer never replaces a newer one.
    quint64 m_gitLoads = 0;
    quint64 m_memoryScans = 0;
    quint64 m_memoryReads = 0;
};

} // namespace corvane
