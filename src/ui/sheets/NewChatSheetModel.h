#pragma once

#include "git/GitBranch.h"
#include "model/Chat.h"
#include "model/WorkspaceCreationMode.h"
#include "platform/ObservableSource.h"
#include "platform/store/Record.h"
#include "ui/sourcecontrol/BranchTab.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvane {

class Clock;
class NotificationCenter;
class Project;
class TimerHandle;

// The logic of the new-branch / new-worktree sheet: its states, what Create may do, the branch
// listings and the three git procedures that end in an unsaved chat. Made through create() so that
// a procedure under way keeps it alive after the sheet has gone. Main thread only; every state read
// is observable.
class NewChatSheetModel : public QObject, public std::enable_shared_from_this<NewChatSheetModel>
{
    Q_OBJECT
public:
    enum class WorktreeSource { newBranch, existing };
    static QString rawValue(WorktreeSource source); // "New branch", "Existing branch"

    // How long after a successful push "gitStateDidChange" follows.
    static constexpr qint64 gitStateNotificationDelayMs = 300;

    static std::shared_ptr<NewChatSheetModel> create(store::Ref<Project> project, WorkspaceCreationMode mode);
    static std::shared_ptr<NewChatSheetModel> create(store::Ref<Project> project, WorkspaceCreationMode mode,
                                                     Clock &clock, NotificationCenter &center);
    ~NewChatSheetModel() override;

    const store::Ref<Project> &project() const { return m_project; }
    WorkspaceCreationMode mode() const { return m_mode; }
    QString title() const; // "New Worktree" / "New Branch"
    // The sheet shows the existing-branch chooser rather than the name and base fields.
    bool showsExistingChooser() const;

    QString branchName() const;
    void setBranchName(const QString &name);
    QList<GitBranch> branches() const;
    QString selectedBaseBranch() const;
    void setSelectedBaseBranch(const QString &name);
    std::optional<QString> errorMessage() const;
    bool isCreating() const;
    WorktreeSource worktreeSource() const;
    void setWorktreeSource(WorktreeSource source);
    std::optional<GitBranch> selectedExistingBranch() const;
    void setSelectedExistingBranch(const std::optional<GitBranch> &branch);
    QList<GitBranch> remoteBranches() const;
    bool hasLoadedRemote() const;
    bool isFetchingRemote() const;
    BranchTab selectedBranchTab() const;
    // A change to Remote fetches the remote branches unless they were listed already.
    void setSelectedBranchTab(BranchTab tab);
    QString branchSearchText() const;
    void setBranchSearchText(const QString &text);

    QList<GitBranch> filteredBranches() const;
    static QList<GitBranch> filteredBranches(const QList<GitBranch> &source, const QString &searchText);
    bool isCreateDisabled() const;
    // Letters, marks, digits, "-", "_" and "/"; not beginning or ending with "/", and not beginning
    // with "-" (git would read it as an option).
    static bool isValidBranchName(const QString &name);
    // "origin/feature/x" -> "feature/x" for a remote branch; a local branch's own name.
    static QString localName(const GitBranch &branch);
    // <application support>/worktrees
    static QString worktreesDirectory();

    // Lists the local branches (once, when the sheet is first shown).
    void loadBranches();
    // The listing's result: the branches, and the current one (else the first) as base.
    void applyLoadedBranches(const QList<GitBranch> &branches);
    // The Create action.
    void createChat();
    // The Cancel action; ignored while a creation runs, which always ends in onCreateChat.
    void cancel();

Q_SIGNALS:
    // The new, unsaved chat; the receiver stores it and closes the sheet.
    void onCreateChat(store::Ref<corvane::Chat> chat);
    void onCancel();

private:
    NewChatSheetModel(store::Ref<Project> project, WorkspaceCreationMode mode, Clock &clock,
                      NotificationCenter &center);

    static QCoro::Task<> loadBranchesTask(std::shared_ptr<NewChatSheetModel> self);
    static QCoro::Task<> fetchRemoteBranchesTask(std::shared_ptr<NewChatSheetModel> self);
    static QCoro::Task<> createBranchInPlace(std::shared_ptr<NewChatSheetModel> self, QString name,
                                             std::optional<QString> base);
    static QCoro::Task<> createWorktreeWithNewBranch(std::shared_ptr<NewChatSheetModel> self, QString name,
                                                     std::optional<QString> base, QUuid id, QString folder);
    static QCoro::Task<> createWorktreeFromExistingBranch(std::shared_ptr<NewChatSheetModel> self,
                                                          GitBranch branch, QUuid id, QString folder);

    void finishCreating();
    void fail(const QString &message);
    store::Ref<Chat> makeChat(const QUuid &id, const QString &name, bool usesWorktree,
                              const std::optional<QString> &worktreePath,
                              const std::optional<QString> &worktreeBaseBranch) const;
    void postGitStateDidChangeLater();
    void changed();

    store::Ref<Project> m_project;
    WorkspaceCreationMode m_mode;
    Clock &m_clock;
    NotificationCenter &m_center;

    QString m_branchName;
    QList<GitBranch> m_branches;
    QString m_selectedBaseBranch;
    std::optional<QString> m_errorMessage;
    bool m_isCreating = false;
    WorktreeSource m_worktreeSource = WorktreeSource::newBranch;
    std::optional<GitBranch> m_selectedExistingBranch;
    QList<GitBranch> m_remoteBranches;
    bool m_hasLoadedRemote = false;
    bool m_isFetchingRemote = false;
    BranchTab m_selectedBranchTab = BranchTab::local;
    QString m_branchSearchText;
    bool m_loadStarted = false;

    ObservableSource m_source;
};

} // namespace corvane
