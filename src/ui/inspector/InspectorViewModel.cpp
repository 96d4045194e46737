/*
 * Holds the state behind the inspector: the current workspace and session, the git status of the
 * working folder, the commit fields and the skill being edited. setWorkspace() and setSession()
 * both lead to updateWorkingDirectory(), which swaps the git service, the folder monitor and the
 * two background loops and then refreshes. Each refresh takes a new generation number, and
 * loadGitState() drops its results once that number is out of date. Commit state exists twice, as
 * live fields for what is shown and as an entry per workspace, so work begun in one workspace can
 * finish while another is shown. Coroutines that use members after a suspension test a QPointer to
 * this object first.
 */
#include "ui/inspector/InspectorViewModel.h"

#include "agent/InlineAgentRunner.h"
#include "git/FileSystemMonitor.h"
#include "git/GitService.h"
#include "library/SkillFiles.h"
#include "model/Chat.h"
#include "model/Issue.h"
#include "model/SkillVersion.h"
#include "model/Workspace.h"
#include "platform/Log.h"
#include "services/AppSettings.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/files/FileTreeViewModel.h"
#include "ui/inspector/InspectorSupport.h"
#include "ui/planner/IssueDetailViewModel.h"

#include <QCoroFuture>
#include <QtConcurrent>

namespace corvane {

using inspector::describe;

// Shared by the view model and one run of runLoop(). The owner sets cancelled and wakes the
// sleeper; the coroutine keeps its own reference, so the struct outlives the owner's letting go.
// The sleep state is replaced on each round.
struct InspectorViewModel::Loop {
    bool cancelled = false;
    std::shared_ptr<inspector::SleepState> sleep;
};

TitleGenerationTask::TitleGenerationTask()
    : m_cancellation(std::make_shared<InlineRunCancellation>())
{
}

void TitleGenerationTask::cancel()
{
    // The flag is set first, so whatever the cancellation sets off already finds the task marked
    // as cancelled.
    m_cancelled = true;
    m_cancellation->cancel();
}

// The clock is held by reference and has to outlive this object; the monitor and both loops are
// run on it.
InspectorViewModel::InspectorViewModel(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_fileTreeVM(std::make_unique<FileTreeViewModel>())
    , m_issueDetailVM(std::make_unique<IssueDetailViewModel>())
{
}

InspectorViewModel::~InspectorViewModel()
{
    if (m_fileSystemMonitor)
        m_fileSystemMonitor->stop();
    // Waking the loops lets their suspended coroutines end instead of waiting out the interval.
    // They resume in a later turn, when this object is gone, and leave without using it.
    stopLoop(m_autoFetchTask);
    stopLoop(m_autoRefreshPRTask);
    m_gitObserver.reset();
    m_fsObserver.reset();
    m_editorSaveObserver.reset();
}

// ---- identity of the current workspace and the per-workspace state ---------------------------

void InspectorViewModel::setCurrentSession(ChatSession *session)
{
    m_currentSession.set(session);
}

ChatSession *InspectorViewModel::currentSession() const
{
    return m_currentSession.get().data();
}

store::Ref<Workspace> InspectorViewModel::currentWorkspace() const
{
    // The access is noted even when the answer is none, so a reader that found no workspace hears
    // of the next one. A deleted workspace counts as none.
    m_currentWorkspaceSource.access();
    return m_currentWorkspace && !m_currentWorkspace->isDeleted() ? m_currentWorkspace : nullptr;
}

InspectorViewModel::WorkspaceKey InspectorViewModel::currentWorkspaceKey() const
{
    if (!m_currentWorkspace || m_currentWorkspace->isDeleted())
        return std::nullopt;
    return m_currentWorkspace->id();
}

bool InspectorViewModel::currentWorkspaceMatches(const WorkspaceKey &key) const
{
    return currentWorkspaceKey() == key;
}

// Creates a default entry for an id not seen before. The reference is meant for immediate use,
// since a later insertion may move the entries.
WorkspaceCommitState &InspectorViewModel::stateFor(const QUuid &id)
{
    return m_workspaceStates[id];
}

void InspectorViewModel::applyCommitState(const WorkspaceCommitState &state)
{
    setCommitMessage(state.commitMessage);
    setIsPushing(state.isPushing);
    setIsPulling(state.isPulling);
    setPushSucceeded(state.pushSucceeded);
    setPullSucceeded(state.pullSucceeded);
    setIsGeneratingTitle(state.isGeneratingTitle);
    setGenerateTitleTask(state.generateTitleTask);
}

// The values are listed by position, so their order has to match the declaration of
// WorkspaceCommitState. A field added there needs a place both here and in applyCommitState().
WorkspaceCommitState InspectorViewModel::liveCommitState() const
{
    return WorkspaceCommitState { m_commitMessage.peek(),   m_isPushing.peek(),         m_isPulling.peek(),
                                  m_pushSucceeded.peek(),   m_pullSucceeded.peek(),     m_isGeneratingTitle.peek(),
                                  m_generateTitleTask.peek() };
}

// The key names the workspace the push was started for, which need not be the one on screen. A
// push begun in A that ends while B is shown changes A's entry and leaves B's live flag alone; A
// picks the value up when it is shown again. With no key the live flag changes only while no
// workspace is current. The three setters below follow the same rule.
void InspectorViewModel::setPushing(bool value, const WorkspaceKey &key)
{
    if (key)
        stateFor(*key).isPushing = value;
    if (currentWorkspaceMatches(key))
        setIsPushing(value);
}

void InspectorViewModel::setPushSucceeded(bool value, const WorkspaceKey &key)
{
    if (key)
        stateFor(*key).pushSucceeded = value;
    if (currentWorkspaceMatches(key))
        m_pushSucceeded.set(value);
}

void InspectorViewModel::setPulling(bool value, const WorkspaceKey &key)
{
    if (key)
        stateFor(*key).isPulling = value;
    if (currentWorkspaceMatches(key))
        setIsPulling(value);
}

void InspectorViewModel::setPullSucceeded(bool value, const WorkspaceKey &key)
{
    if (key)
        stateFor(*key).pullSucceeded = value;
    if (currentWorkspaceMatches(key))
        m_pullSucceeded.set(value);
}

void InspectorViewModel::syncCommittingFlag()
{
    // Committing is tracked as a set of workspace ids; with no current workspace the null id is
    // looked up. Called after each switch, because the live flag would otherwise still describe
    // the workspace just left.
    setIsCommitting(m_committing.contains(currentWorkspaceKey().value_or(QUuid())));
}

// ---- switching ----------------------------------------------------------------------------------

void InspectorViewModel::setSelectedTab(InspectorTab tab)
{
    if (!m_selectedTab.set(tab))
        return;
    // The choice is remembered in the workspace, and only when it differs from what is stored.
    // Callers that switch workspaces must therefore replace m_currentWorkspace first, or the new
    // tab would be stored in the one being left.
    if (auto workspace = currentWorkspace()) {
        if (workspace->inspectorTabRaw() != rawValue(tab))
            workspace->setInspectorTabRaw(rawValue(tab));
    }
}

// Saves the live commit state under the outgoing workspace, then loads everything for the incoming
// one. The saving has to come first, since currentWorkspaceKey() stops naming the outgoing
// workspace as soon as m_currentWorkspace changes. A deleted outgoing workspace has no key, and
// its state is not kept.
void InspectorViewModel::setWorkspace(const store::Ref<Workspace> &workspace)
{
    // A parked state is in the entry already; the live fields were emptied when it was parked.
    if (const auto outgoing = currentWorkspaceKey(); outgoing && !m_commitStateParked)
        m_workspaceStates[*outgoing] = liveCommitState();
    m_commitStateParked = false;
    if (!workspace) {
        // Cleared before the tabs are reset, so that Files is not written into the outgoing
        // workspace as its remembered tab.
        m_currentWorkspace.reset();
        m_currentWorkspaceSource.notifyChanged();
        setSelectedTab(InspectorTab::files);
        setScrolledTab(InspectorTab::files);
        m_currentSession.set(nullptr);
        setLinkedIssue(nullptr);
        applyCommitState(WorkspaceCommitState {});
        syncCommittingFlag();
        updateWorkingDirectory(std::nullopt);
        return;
    }
    const bool changed = m_currentWorkspace != workspace;
    m_currentWorkspace = workspace;
    if (changed)
        m_currentWorkspaceSource.notifyChanged();

    // A remembered tab is taken up only if it can be shown now: Plan needs an issue and Modified
    // needs source control. A stored 2 with source control off opens Files, as does a missing
    // value.
    InspectorTab tab = InspectorTab::files;
    if (const auto stored = workspace->inspectorTabRaw()) {
        if (*stored == 1 && workspace->issue())
            tab = InspectorTab::plan;
        else if (*stored == 2 && AppSettings::shared().enableSourceControl())
            tab = InspectorTab::modified;
    }
    setSelectedTab(tab);
    setScrolledTab(tab);
    setLinkedIssue(workspace->issue());
    // A workspace without an entry gets the default state, so nothing from the previous one
    // remains in the fields.
    applyCommitState(m_workspaceStates.value(workspace->id()));
    syncCommittingFlag();

    const std::optional<QUrl> directory = workspace->workingDirectory();
    if (directory)
        checkCredentials(*directory);
    updateWorkingDirectory(directory);

    // Only a session that already exists is attached; none is started for the sake of the
    // inspector. The field is set directly because setSession() would replace the commit state
    // just applied with the session's own.
    ChatSession *session = nullptr;
    if (auto chat = workspace->activeChat())
        session = SessionManager::shared().existingSession(chat->id());
    m_currentSession.set(session);
}

// Hands the live fields to the outgoing session, then takes them from the new one or from a parked
// entry. Parking covers a workspace that stays current while no chat is shown: its state moves to
// m_workspaceStates and the live fields are emptied. Example: with "Fix typo" typed, a null
// session stores the text and clears the field, and the next session brings it back.
void InspectorViewModel::setSession(ChatSession *session)
{
    if (ChatSession *outgoing = currentSession()) {
        outgoing->setCommitMessage(m_commitMessage.peek());
        outgoing->setPushing(m_isPushing.peek());
        outgoing->setPulling(m_isPulling.peek());
    }
    m_currentSession.set(session);
    const WorkspaceKey workspace = currentWorkspaceKey();
    if (session) {
        // The entry is preferred to the session's fields because the keyed setters go on updating
        // it while parked, so a push that ended meanwhile is already recorded.
        if (m_commitStateParked && workspace) {
            // The workspace is shown again: what was typed or generated for it comes back.
            applyCommitState(m_workspaceStates.value(*workspace));
            m_commitStateParked = false;
        } else {
            setCommitMessage(session->commitMessage());
            setIsPushing(session->isPushing());
            setIsPulling(session->isPulling());
            setIsGeneratingTitle(session->isGeneratingTitle());
        }
        const QUrl directory = QUrl::fromLocalFile(session->workingDirectory);
        checkCredentials(directory);
        updateWorkingDirectory(directory);
    } else {
        // The workspace stays current while the window shows no chat (the project overview): its
        // state is kept for it, to come back whichever way the workspace is shown again.
        if (workspace && !m_commitStateParked) {
            m_workspaceStates[*workspace] = liveCommitState();
            m_commitStateParked = true;
        }
        setCommitMessage(QString());
        setIsPushing(false);
        setIsPulling(false);
        setIsGeneratingTitle(false);
        updateWorkingDirectory(std::nullopt);
    }
}

void InspectorViewModel::checkCredentials(QUrl directory)
{
    QPointer<InspectorViewModel> self(this);
    // A lambda without captures, given its values as parameters: those are copied into the
    // coroutine's frame, while captures would be gone with the lambda once this statement ends.
    // The view model may be destroyed during the probe, hence the check before the result is
    // stored.
    [](QPointer<InspectorViewModel> self, QUrl directory) -> QCoro::Task<> {
        auto probe = GitService::probeGitHubCredentials(directory);
        const bool has = co_await std::move(probe);
        if (self)
            self->setHasGitHubCredentials(has);
    }(self, directory);
}

// ---- working directory, status, observers, loops -----------------------------------------------

void InspectorViewModel::updateWorkingDirectory(const std::optional<QUrl> &url)
{
    // The same folder keeps its service, monitor and loops and is only read again. No folder at
    // all does not take this way out, so the teardown below runs.
    if (url && url == m_workingDirectory.peek()) {
        refresh();
        return;
    }
    m_workingDirectory.set(url);
    if (m_fileSystemMonitor)
        m_fileSystemMonitor->stop();
    // The previous folder's counts are cleared at once, since the new status arrives only after
    // several suspensions.
    setDiffStats({});
    // Another folder's branch is not this one's: none until its status has been read.
    setCurrentBranch(std::nullopt);
    if (!url) {
        m_gitService.reset();
        m_fileTreeVM->setRootURL(std::nullopt);
        m_fileSystemMonitor.reset();
        stopLoop(m_autoFetchTask);
        stopLoop(m_autoRefreshPRTask);
    } else {
        m_gitService = std::make_shared<GitService>(*url);
        m_fileTreeVM->setRootURL(*url);
        m_fileTreeVM->reload();
        m_fileSystemMonitor = std::make_unique<FileSystemMonitor>(*url, m_clock);
        m_fileSystemMonitor->start();
        startAutoFetch();
        startAutoRefreshPR();
    }
    // Runs with or without a folder. The refresh comes after m_gitService has been replaced: it
    // reads the new folder, or empties the fields when there is none, and its new generation makes
    // any load still under way for the old folder obsolete.
    setupObservers();
    refresh();
}

// Changes seen in git or on disk obey the automatic refresh setting; a save in the editor passes
// true and is taken up regardless. The file tree is reloaded along with the status.
void InspectorViewModel::onChangeNotification(bool always)
{
    if (!always && !AppSettings::shared().refreshLocalStatusAuto())
        return;
    refresh();
    m_fileTreeVM->reload();
}

void InspectorViewModel::setupObservers()
{
    m_gitObserver.reset();
    m_fsObserver.reset();
    m_editorSaveObserver.reset();
    NotificationCenter &center = NotificationCenter::shared();
    m_gitObserver = center.addObserver(QStringLiteral("gitStateDidChange"), this,
                                       [this](const QString &, const QVariantMap &) { onChangeNotification(false); });
    m_fsObserver = center.addObserver(QStringLiteral("fileSystemDidChange"), this,
                                      [this](const QString &, const QVariantMap &) { onChangeNotification(false); });
    m_editorSaveObserver = center.addObserver(QStringLiteral("editorDidSaveFile"), this,
                                              [this](const QString &, const QVariantMap &) { onChangeNotification(true); });
}

void InspectorViewModel::refresh()
{
    // The number goes up before the load starts, so earlier loads know they are overtaken. The
    // returned task is not awaited; a QCoro coroutine runs on by itself.
    m_refreshGeneration.set(m_refreshGeneration.peek() + 1);
    loadGitState(m_refreshGeneration.peek());
}

QCoro::Task<> InspectorViewModel::refreshAndWait()
{
    // Waits for its own load only. If another refresh overtakes it, this returns when the
    // overtaken load ends, and the newer one sets the fields.
    m_refreshGeneration.set(m_refreshGeneration.peek() + 1);
    auto task = loadGitState(m_refreshGeneration.peek());
    co_await std::move(task);
}

// Reads everything first and sets the fields in one stretch at the end, with no suspension between
// them, so the view does not see the status of one load beside the counts of another. A failure to
// read remotes, line counts or the operation leaves that part empty and does not stop the rest.
QCoro::Task<> InspectorViewModel::loadGitState(qint64 generation)
{
    QPointer<InspectorViewModel> self(this);
    // Tests self before the member: after a suspension the object may be gone, and the generation
    // with it.
    const auto isCurrent = [&] { return self && m_refreshGeneration.peek() == generation; };
    // The local reference keeps the service alive across the suspensions, even when
    // updateWorkingDirectory() replaces the member meanwhile.
    const std::shared_ptr<GitService> git = m_gitService;
    if (!git) {
        if (isCurrent()) {
            setModifiedFiles({});
            setAheadCount(0);
            setIsGitInitialized(true);
            setOperationInProgress(std::nullopt);
        }
        co_return;
    }
    // QCoro tasks start when called, so all four are under way before the first is awaited and
    // their waiting times overlap.
    auto statusTask = git->statusSummary();
    auto remotesTask = git->listRemotes();
    auto statsTask = git->diffStats();
    auto operationTask = gitoperation::inProgress(*git);
    const GitService::StatusSummary summary = co_await std::move(statusTask);
    if (!isCurrent())
        co_return;
    setIsGitInitialized(summary.isRepository);
    if (!summary.isRepository) {
        setModifiedFiles({});
        setAheadCount(0);
        setHasUpstream(false);
        setHasCommits(false);
        setCurrentBranch(std::nullopt);
        setRemotes({});
        setOperationInProgress(std::nullopt);
        co_return;
    }
    QList<GitRemote> remotes;
    try {
        remotes = co_await std::move(remotesTask);
    } catch (const std::exception &) {
        // No remotes to show.
    }
    QMap<QString, GitLineCounts> stats;
    try {
        stats = co_await std::move(statsTask);
    } catch (const std::exception &) {
        // No line counts to show.
    }
    std::optional<GitOperation> operation;
    try {
        operation = co_await std::move(operationTask);
    } catch (const std::exception &) {
        // None to offer to continue.
    }
    // A gone upstream (its branch deleted once its pull request was merged) is published again,
    // like a branch that never had one.
    const bool hasUpstream = summary.upstream && !summary.upstreamGone;
    // The status can count commits ahead only against an upstream. For a branch without one the
    // count is taken against the default branch: three commits beyond it give 3, the number that
    // publishing would bring.
    int ahead = summary.ahead;
    if (!hasUpstream) {
        auto aheadTask = git->commitsAheadOfDefaultBranch();
        ahead = co_await std::move(aheadTask);
    }
    if (!isCurrent())
        co_return;
    // The load is still current here, so this is the folder that git was created for: a change of
    // folder would have raised the generation.
    if (const auto directory = m_workingDirectory.peek()) {
        QStringList untracked;
        for (const GitFileStatus &file : summary.files) {
            if (file.status == GitFileStatus::GitStatus::untracked)
                untracked.append(file.path);
        }
        if (!untracked.isEmpty()) {
            // Untracked files are missing from git's diff, so their lines are counted separately.
            // The counting reads files and runs on a thread pool, with its arguments copied, while
            // this coroutine waits; things may change meanwhile, so the generation is tested again
            // afterwards.
            QFuture<QMap<QString, GitLineCounts>> counting = QtConcurrent::run(
                inspector::countUntrackedLines, directory->toLocalFile(), untracked, maxCountedFileBytes);
            const QMap<QString, GitLineCounts> counts = co_await counting;
            if (!isCurrent())
                co_return;
            for (auto it = counts.begin(); it != counts.end(); ++it)
                stats.insert(it.key(), it.value());
        }
    }
    setModifiedFiles(summary.files);
    setDiffStats(stats);
    setAheadCount(ahead);
    setBehindCount(summary.behind);
    setHasUpstream(hasUpstream);
    setHasCommits(summary.hasCommits);
    setCurrentBranch(summary.branch);
    setRemotes(remotes);
    setOperationInProgress(operation);
}

// The field is set exactly while a loop is wanted: stopLoop() clears it, and so does the loop
// itself when it finds the setting turned off.
bool InspectorViewModel::isAutoFetchRunning() const
{
    return m_autoFetchTask != nullptr;
}

bool InspectorViewModel::isAutoRefreshPRRunning() const
{
    return m_autoRefreshPRTask != nullptr;
}

void InspectorViewModel::stopLoop(std::shared_ptr<Loop> &loop)
{
    if (!loop)
        return;
    // Marked before it is woken, so the sleeper sees the cancellation when it resumes and leaves
    // without another round. An empty pointer is accepted, which lets callers stop a loop that may
    // not be running.
    loop->cancelled = true;
    inspector::wake(loop->sleep);
    loop.reset();
}

void InspectorViewModel::startAutoFetch()
{
    // Stopping the old loop first keeps it to one fetch loop at a time, also when the folder
    // changes. The new loop begins with a sleep, so the first fetch comes one interval later.
    stopLoop(m_autoFetchTask);
    if (!AppSettings::shared().fetchAndRefreshServerStatus())
        return;
    m_autoFetchTask = std::make_shared<Loop>();
    runLoop(m_autoFetchTask, true);
}

void InspectorViewModel::startAutoRefreshPR()
{
    stopLoop(m_autoRefreshPRTask);
    if (!AppSettings::shared().fetchAndRefreshServerStatus())
        return;
    m_autoRefreshPRTask = std::make_shared<Loop>();
    runLoop(m_autoRefreshPRTask, false);
}

// One body for both loops; isFetchLoop picks the interval, the field and the work. Each round
// sleeps, checks that the object and the loop are still wanted, then works and awaits the result,
// so rounds of one loop do not overlap and the interval runs from the end of one to the next
// sleep.
QCoro::Task<> InspectorViewModel::runLoop(std::shared_ptr<Loop> loop, bool isFetchLoop)
{
    QPointer<InspectorViewModel> self(this);
    Clock &clock = m_clock;
    const qint64 interval = isFetchLoop ? autoFetchIntervalMs : autoRefreshPRIntervalMs;
    while (!loop->cancelled) {
        loop->sleep = std::make_shared<inspector::SleepState>();
        // Named, not a temporary inside co_await (GCC 12 destroys those twice).
        inspector::ClockSleep sleep(clock, interval, loop->sleep);
        co_await sleep;
        if (!self || loop->cancelled)
            co_return;
        // The setting is read again after each sleep, so turning it off ends the loop at its next
        // round. The loop is not cancelled at this point, so the field still refers to it and not
        // to a successor.
        if (!AppSettings::shared().fetchAndRefreshServerStatus()) {
            (isFetchLoop ? m_autoFetchTask : m_autoRefreshPRTask).reset();
            co_return;
        }
        if (isFetchLoop) {
            // Without an upstream or a remote there is nothing to fetch from. The round is skipped
            // but the loop goes on, since either may appear later.
            if (m_hasUpstream.peek() && !m_remotes.peek().isEmpty()) {
                auto task = fetch(true);
                co_await std::move(task);
            }
        } else {
            // Looked up on each round, so the loop follows the workspace that is current now; one
            // without a pull request number is passed over.
            const auto workspace = currentWorkspace();
            if (workspace && workspace->prNumber()) {
                auto task = refreshPR(true);
                co_await std::move(task);
            }
        }
        if (!self)
            co_return;
    }
}

QCoro::Task<> InspectorViewModel::sleepFor(qint64 ms)
{
    // The sleep state is not shared with anyone, so unlike the loops' sleeps this one cannot be
    // ended early. Callers must check for themselves that the view model still exists afterwards.
    inspector::ClockSleep sleep(m_clock, ms);
    co_await sleep;
}

// ---- skill editing ------------------------------------------------------------------------------

void InspectorViewModel::loadSkill(const store::Ref<Skill> &skill)
{
    // No skill leaves the fields as they are, including edits in progress.
    if (!skill)
        return;
    setEditName(skill->name());
    setEditDescription(skill->skillDescription().value_or(QString()));
    setEditVersion(skill->version().value_or(QString()));
    setEditArgumentHint(skill->argumentHint().value_or(QString()));
    // The list is edited as one text: Read and Bash become "Read, Bash". The saved copy holds the
    // same text, so a change of spacing alone counts as an edit.
    setEditAllowedTools(skill->allowedTools().join(QStringLiteral(", ")));
    // The saved values are copied from the edit fields after those are filled, so the two sides
    // start equal and isSkillDirty() is false right after loading.
    setSavedName(m_editName.peek());
    setSavedDescription(m_editDescription.peek());
    setSavedVersion(m_editVersion.peek());
    setSavedArgumentHint(m_editArgumentHint.peek());
    setSavedAllowedTools(m_editAllowedTools.peek());
    setSkillInspectorTab(0);
    setScrolledSkillTab(0);
    setSkillPages(skillfiles::listPages(skill->filePath()));
    setSkillVersions(skill->sortedVersions());
}

// Compares the current text with the saved text and keeps no record of typing: a version changed
// from 1.0 to 1.1 and back is no longer dirty. A missing description and an empty one look the
// same, as both load as empty text.
bool InspectorViewModel::isSkillDirty() const
{
    return editName() != savedName() || editDescription() != savedDescription() || editVersion() != savedVersion()
        || editArgumentHint() != savedArgumentHint() || editAllowedTools() != savedAllowedTools();
}

void InspectorViewModel::revertSkillEdits()
{
    // Goes back to the values kept by loadSkill() without reading the skill again. The five fields
    // are those isSkillDirty() compares; a new editable field has to be added in all three
    // methods.
    setEditName(m_savedName.peek());
    setEditDescription(m_savedDescription.peek());
    setEditVersion(m_savedVersion.peek());
    setEditArgumentHint(m_savedArgumentHint.peek());
    setEditAllowedTools(m_savedAllowedTools.peek());
}

} // namespace corvane
