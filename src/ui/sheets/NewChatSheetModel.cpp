/*
 * Runs the sheet that starts a chat on a new branch, in a worktree with a new branch, or in a
 * worktree for an existing one. Setters and coroutines write the fields and notify one shared
 * source, which the getters access before they read. createChat() checks the input, sets
 * m_isCreating and starts one of three coroutines; these end in fail(), or in finishCreating()
 * followed by onCreateChat. The coroutines take a shared_ptr to the model, so the model has to be
 * owned by one, as create() arranges.
 */
#include "ui/sheets/NewChatSheetModel.h"

#include "git/GitError.h"
#include "git/GitService.h"
#include "model/Project.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QDir>

#include <filesystem>
#include <system_error>

namespace corvane {

namespace {

const char *const kTag = "NewChatSheet";

// Makes the folder and every missing parent; the reason when that fails.
std::optional<QString> makeFolder(const QString &path)
{
    std::error_code error;
    // The overload with an error code reports a failure instead of throwing. Folders that exist
    // already are no error, so this can run before each creation.
    std::filesystem::create_directories(std::filesystem::path(path.toStdString()), error);
    if (error)
        return QString::fromStdString(error.message());
    // Checks the result itself, for a path that is taken by something other than a folder. An
    // empty return value means that the folder is there.
    if (!QFileInfo(path).isDir())
        return QStringLiteral("%1 is not a folder").arg(path);
    return std::nullopt;
}

} // namespace

QString NewChatSheetModel::rawValue(WorktreeSource source)
{
    return source == WorktreeSource::newBranch ? QStringLiteral("New branch") : QStringLiteral("Existing branch");
}

std::shared_ptr<NewChatSheetModel> NewChatSheetModel::create(store::Ref<Project> project, WorkspaceCreationMode mode)
{
    return create(std::move(project), mode, Clock::system(), NotificationCenter::shared());
}

std::shared_ptr<NewChatSheetModel> NewChatSheetModel::create(store::Ref<Project> project, WorkspaceCreationMode mode,
                                                             Clock &clock, NotificationCenter &center)
{
    // Ownership by shared_ptr has to be in place before loadBranches(), createChat() or a switch
    // to the remote tab, as those call shared_from_this().
    return std::shared_ptr<NewChatSheetModel>(new NewChatSheetModel(std::move(project), mode, clock, center));
}

NewChatSheetModel::NewChatSheetModel(store::Ref<Project> project, WorkspaceCreationMode mode, Clock &clock,
                                     NotificationCenter &center)
    : m_project(std::move(project))
    , m_mode(mode)
    , m_clock(clock)
    , m_center(center)
{
}

NewChatSheetModel::~NewChatSheetModel() = default;

void NewChatSheetModel::changed()
{
    m_source.notifyChanged();
}

QString NewChatSheetModel::title() const
{
    return m_mode == WorkspaceCreationMode::worktree ? QStringLiteral("New Worktree") : QStringLiteral("New Branch");
}

bool NewChatSheetModel::showsExistingChooser() const
{
    // The source choice counts in worktree mode alone; a branch made in place is always a new one.
    return m_mode == WorkspaceCreationMode::worktree && worktreeSource() == WorktreeSource::existing;
}

QString NewChatSheetModel::branchName() const
{
    m_source.access();
    return m_branchName;
}

void NewChatSheetModel::setBranchName(const QString &name)
{
    if (name == m_branchName)
        return;
    m_branchName = name;
    changed();
}

QList<GitBranch> NewChatSheetModel::branches() const
{
    m_source.access();
    return m_branches;
}

QString NewChatSheetModel::selectedBaseBranch() const
{
    m_source.access();
    return m_selectedBaseBranch;
}

void NewChatSheetModel::setSelectedBaseBranch(const QString &name)
{
    if (name == m_selectedBaseBranch)
        return;
    m_selectedBaseBranch = name;
    changed();
}

std::optional<QString> NewChatSheetModel::errorMessage() const
{
    m_source.access();
    return m_errorMessage;
}

bool NewChatSheetModel::isCreating() const
{
    m_source.access();
    return m_isCreating;
}

NewChatSheetModel::WorktreeSource NewChatSheetModel::worktreeSource() const
{
    m_source.access();
    return m_worktreeSource;
}

void NewChatSheetModel::setWorktreeSource(WorktreeSource source)
{
    if (source == m_worktreeSource)
        return;
    m_worktreeSource = source;
    changed();
}

std::optional<GitBranch> NewChatSheetModel::selectedExistingBranch() const
{
    m_source.access();
    return m_selectedExistingBranch;
}

void NewChatSheetModel::setSelectedExistingBranch(const std::optional<GitBranch> &branch)
{
    if (branch == m_selectedExistingBranch)
        return;
    m_selectedExistingBranch = branch;
    changed();
}

QList<GitBranch> NewChatSheetModel::remoteBranches() const
{
    m_source.access();
    return m_remoteBranches;
}

bool NewChatSheetModel::hasLoadedRemote() const
{
    m_source.access();
    return m_hasLoadedRemote;
}

bool NewChatSheetModel::isFetchingRemote() const
{
    m_source.access();
    return m_isFetchingRemote;
}

BranchTab NewChatSheetModel::selectedBranchTab() const
{
    m_source.access();
    return m_selectedBranchTab;
}

// The first switch to the remote tab starts the fetch. After a failure m_hasLoadedRemote is still
// false, so leaving the tab and coming back tries again.
void NewChatSheetModel::setSelectedBranchTab(BranchTab tab)
{
    if (tab == m_selectedBranchTab)
        return;
    m_selectedBranchTab = tab;
    // A fetch already under way answers for this switch too.
    if (tab == BranchTab::remote && !m_hasLoadedRemote && !m_isFetchingRemote) {
        // Set before the task starts: a QCoro task runs at once up to its first suspension, and
        // its own reset of the flag must come after this.
        m_isFetchingRemote = true;
        fetchRemoteBranchesTask(shared_from_this());
    }
    // One notification covers both the new tab and the fetching flag.
    changed();
}

QString NewChatSheetModel::branchSearchText() const
{
    m_source.access();
    return m_branchSearchText;
}

void NewChatSheetModel::setBranchSearchText(const QString &text)
{
    if (text == m_branchSearchText)
        return;
    m_branchSearchText = text;
    changed();
}

QList<GitBranch> NewChatSheetModel::filteredBranches() const
{
    m_source.access();
    return filteredBranches(m_selectedBranchTab == BranchTab::remote ? m_remoteBranches : m_branches,
                            m_branchSearchText);
}

// Keeps the order of the source. The search text may stand anywhere in the name and case is
// ignored, so "login" finds "feature/Login".
QList<GitBranch> NewChatSheetModel::filteredBranches(const QList<GitBranch> &source, const QString &searchText)
{
    if (searchText.isEmpty())
        return source;
    QList<GitBranch> out;
    for (const GitBranch &branch : source) {
        if (branch.name.contains(searchText, Qt::CaseInsensitive))
            out.append(branch);
    }
    return out;
}

// Tests that something was entered or chosen, not that the name is valid: "a b" leaves the button
// enabled, and createChat() then answers with an error message.
bool NewChatSheetModel::isCreateDisabled() const
{
    m_source.access();
    if (m_isCreating)
        return true;
    if (m_mode == WorkspaceCreationMode::worktree && m_worktreeSource == WorktreeSource::existing)
        return !m_selectedExistingBranch.has_value();
    return m_branchName.trimmed().isEmpty();
}

// Allows letters, marks, digits, '-', '_' and '/', with no slash at either end and no dash in
// front, which git would read as an option. "feature/login-2" passes; "v1.2" fails at the dot and
// "my branch" at the space. An empty name passes, so the caller has to reject it first.
bool NewChatSheetModel::isValidBranchName(const QString &name)
{
    if (name.startsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('-')))
        return false;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('/'))
            continue;
        uint code = c.unicode();
        // A character beyond U+FFFF takes two QChars. They are joined and tested as one code
        // point, and the second half is skipped; a half without its partner is no letter and fails
        // below.
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, name.at(i + 1));
            ++i;
        }
        // Marks are accepted so that a letter followed by a combining accent passes as well as the
        // composed letter.
        if (!(QChar::isLetter(code) || QChar::isMark(code) || QChar::isDigit(code)))
            return false;
    }
    return true;
}

QString NewChatSheetModel::localName(const GitBranch &branch)
{
    if (!branch.isRemote)
        return branch.name;
    // Cuts at the first slash, since the branch name can hold more of them: "origin/feature/x"
    // becomes "feature/x". A remote entry without a slash is kept whole.
    const int slash = branch.name.indexOf(QLatin1Char('/'));
    return slash < 0 ? branch.name : branch.name.mid(slash + 1);
}

QString NewChatSheetModel::worktreesDirectory()
{
    return QDir::cleanPath(AppPaths::applicationSupport() + QStringLiteral("/worktrees"));
}

void NewChatSheetModel::loadBranches()
{
    // Lists the branches once per model, however often this is called. The flag goes up before the
    // task starts and a failed listing does not lower it.
    if (m_loadStarted)
        return;
    m_loadStarted = true;
    loadBranchesTask(shared_from_this());
}

// Takes the pointer by value: it lives in the coroutine's frame and keeps the model alive across
// the await, even when the sheet has gone.
QCoro::Task<> NewChatSheetModel::loadBranchesTask(std::shared_ptr<NewChatSheetModel> self)
{
    GitService git(self->m_project->path());
    try {
        const QList<GitBranch> branches = co_await git.listBranches();
        self->applyLoadedBranches(branches);
    } catch (const std::exception &error) {
        // A failure here goes to the log and not to errorMessage; the list and the base stay as
        // they were.
        clog(kTag) << "Failed to load branches:" << userFacingDescription(error);
    }
}

void NewChatSheetModel::applyLoadedBranches(const QList<GitBranch> &branches)
{
    // An entry like "(HEAD detached at 1a2b3c4)" is no branch (branch names hold no spaces): neither
    // offered nor chosen.
    const auto isBranch = [](const GitBranch &b) { return !b.name.contains(QLatin1Char(' ')); };
    m_branches.clear();
    for (const GitBranch &branch : branches)
        if (isBranch(branch))
            m_branches << branch;
    // HEAD on no listed branch is a detached HEAD (a rebase, a bisect, a checked-out commit).
    const bool detached = std::none_of(branches.cbegin(), branches.cend(),
                                       [&](const GitBranch &b) { return b.isCurrent && isBranch(b); });
    auto current = std::find_if(m_branches.cbegin(), m_branches.cend(),
                                [](const GitBranch &b) { return b.isCurrent; });
    // The base follows HEAD: with "main" and "dev" listed and "dev" current, it becomes "dev". If
    // the current entry is "(HEAD detached at 1a2b3c4)", that entry was left out above, no current
    // branch is found, and the base is cleared. A base chosen before the listing arrived is
    // replaced.
    if (current != m_branches.cend())
        m_selectedBaseBranch = current->name;
    else if (detached)
        m_selectedBaseBranch.clear(); // no base: the creation starts from the checked-out commit
    else if (!m_branches.isEmpty())
        m_selectedBaseBranch = m_branches.first().name;
    changed();
}

// Works in two steps with a separate try for each: bring the remote refs up to date, then list
// them. "--all" covers all configured remotes and "--prune" drops refs whose branch is gone there,
// so the list does not offer deleted branches.
QCoro::Task<> NewChatSheetModel::fetchRemoteBranchesTask(std::shared_ptr<NewChatSheetModel> self)
{
    GitService git(self->m_project->path());
    // Built before awaiting: GCC 12 mishandles an initializer list inside a co_await expression.
    const QStringList fetchArguments { QString::fromUtf8("fetch"), QString::fromUtf8("--all"),
                                       QString::fromUtf8("--prune") };
    try {
        co_await git.run(fetchArguments);
    } catch (const std::exception &error) {
        // The listing that follows decides; a failed fetch still leaves what was fetched before.
        clog(kTag) << "Fetch before listing remote branches failed:" << userFacingDescription(error);
    }
    try {
        const QList<GitBranch> remote = co_await git.listRemoteBranches();
        self->m_remoteBranches = remote;
        self->m_hasLoadedRemote = true;
        self->m_isFetchingRemote = false;
    } catch (const std::exception &error) {
        // Cleared on failure too; otherwise setSelectedBranchTab() would take the fetch for
        // running and would not start another.
        self->m_isFetchingRemote = false;
        self->m_errorMessage = QString::fromUtf8("Failed to load remote branches: ") + userFacingDescription(error);
        clog(kTag) << "Failed to load remote branches:" << userFacingDescription(error);
    }
    // Reached after success and after failure, so the fields set above are reported together.
    self->changed();
}

void NewChatSheetModel::cancel()
{
    // A creation under way has changed git already: it runs to its end and is filed.
    if (m_isCreating)
        return;
    Q_EMIT onCancel();
}

void NewChatSheetModel::createChat()
{
    // Drops the message of the last attempt. No notification is needed here, because each path
    // below calls changed() before it returns or starts its work.
    m_errorMessage.reset();
    if (m_mode == WorkspaceCreationMode::worktree && m_worktreeSource == WorktreeSource::existing) {
        if (!m_selectedExistingBranch) {
            m_errorMessage = QStringLiteral("Please select a branch");
            changed();
            return;
        }
        // Set and reported before the coroutine starts. That one can fail before its first await,
        // for instance when the folder cannot be made, and fail() must be the last to write the
        // flag.
        m_isCreating = true;
        changed();
        // The id names the folder and also becomes the chat's id, so a worktree on disk can be
        // matched to its chat.
        const QUuid id = QUuid::createUuid();
        const QString folder = worktreesDirectory() + QLatin1Char('/') + id.toString(QUuid::WithoutBraces).toUpper();
        createWorktreeFromExistingBranch(shared_from_this(), *m_selectedExistingBranch, id, folder);
        return;
    }
    // The trimmed name is what gets checked and passed to git, so spaces around the typed text do
    // no harm.
    const QString name = m_branchName.trimmed();
    if (name.isEmpty()) {
        m_errorMessage = QStringLiteral("Please enter a branch name");
        changed();
        return;
    }
    if (!isValidBranchName(name)) {
        m_errorMessage = QStringLiteral("Invalid branch name");
        changed();
        return;
    }
    m_isCreating = true;
    changed();
    // An empty selection means that there is no base, as after a detached HEAD; the worktree
    // command then leaves out its last argument.
    const std::optional<QString> base
        = m_selectedBaseBranch.isEmpty() ? std::nullopt : std::optional<QString>(m_selectedBaseBranch);
    if (m_mode == WorkspaceCreationMode::worktree) {
        const QUuid id = QUuid::createUuid();
        const QString folder = worktreesDirectory() + QLatin1Char('/') + id.toString(QUuid::WithoutBraces).toUpper();
        createWorktreeWithNewBranch(shared_from_this(), name, base, id, folder);
    } else {
        createBranchInPlace(shared_from_this(), name, base);
    }
}

void NewChatSheetModel::finishCreating()
{
    // Done: the sheet may close now, by its presenter or by Cancel.
    m_isCreating = false;
    changed();
}

// Puts the message and the end of the creation into one notification. The entered values stay, so
// the user can correct them and create again, and cancel() works once more.
void NewChatSheetModel::fail(const QString &message)
{
    m_errorMessage = message;
    m_isCreating = false;
    changed();
}

store::Ref<Chat> NewChatSheetModel::makeChat(const QUuid &id, const QString &name, bool usesWorktree,
                                             const std::optional<QString> &worktreePath,
                                             const std::optional<QString> &worktreeBaseBranch) const
{
    // Read once, so the time given to the constructor and the stored update time are the same
    // instant.
    const QDateTime now = m_clock.now();
    auto chat = store::make<Chat>(id, name, now, 0, name, std::nullopt, usesWorktree, worktreePath,
                                  worktreeBaseBranch);
    chat->setUpdatedAtStorage(now);
    return chat;
}

// Makes the branch in the project's own folder and switches to it, so the order matters: look for
// local changes, create, switch, push, and only then update the project and hand out the chat. The
// name and the base are taken by value because the caller's variables are gone after the first
// suspension.
QCoro::Task<> NewChatSheetModel::createBranchInPlace(std::shared_ptr<NewChatSheetModel> self, QString name,
                                                     std::optional<QString> base)
{
    GitService git(self->m_project->path());
    const QStringList switchArguments { QString::fromUtf8("switch"), name };
    try {
        // Switching with local changes could carry them onto the new branch or lose them.
        if (co_await git.hasUncommittedChanges()) {
            self->fail(QString::fromUtf8("Please commit or stash changes before switching branches"));
            co_return;
        }
        co_await git.createBranch(name, base);
        co_await git.run(switchArguments);
    } catch (const std::exception &error) {
        self->fail(QString::fromUtf8("Failed: ") + userFacingDescription(error));
        co_return;
    }
    bool pushed = false;
    // Has its own try because the branch is already checked out by now. A failed push, as in a
    // repository without a remote called origin, is logged and the chat is still made.
    try {
        co_await git.push(QString::fromUtf8("origin"));
        pushed = true;
        clog(kTag) << "Auto-push succeeded for branch:" << name;
    } catch (const std::exception &error) {
        clog(kTag).nospace() << "Auto-push failed for branch " << name << ": " << userFacingDescription(error);
    }
    // Recorded only after the switch has succeeded, so a failure above leaves the project with its
    // former branch.
    self->m_project->setCurrentBranch(name);
    self->m_project->setBranchCheckedAt(self->m_clock.now());
    self->finishCreating();
    // No folder was made for this chat, so it gets a fresh id and neither a worktree path nor a
    // base.
    Q_EMIT self->onCreateChat(self->makeChat(QUuid::createUuid(), name, false, std::nullopt, std::nullopt));
    if (pushed)
        self->postGitStateDidChangeLater();
}

void NewChatSheetModel::postGitStateDidChangeLater()
{
    // The sheet is usually gone by then; the timer keeps itself until it fires.
    auto holder = std::make_shared<std::unique_ptr<TimerHandle>>();
    // The callback takes copies of what it needs instead of the model, so a pending notification
    // does not keep the model alive. The center itself has to exist until the timer fires.
    NotificationCenter *center = &m_center;
    const QUrl folder = m_project->path();
    *holder = m_clock.schedule(gitStateNotificationDelayMs, nullptr, [holder, center, folder]() mutable {
        // Carries the project's folder, so a listener can tell which working directory changed.
        center->post(QStringLiteral("gitStateDidChange"), { { QStringLiteral("workingDirectory"), folder } });
        // The callback holds the holder and the holder owns the timer, a cycle that keeps the
        // timer going after this function returns. Letting go here breaks it, and it comes last
        // because the timer handle may be destroyed with it.
        holder.reset();
    });
}

QCoro::Task<> NewChatSheetModel::createWorktreeWithNewBranch(std::shared_ptr<NewChatSheetModel> self, QString name,
                                                             std::optional<QString> base, QUuid id, QString folder)
{
    // Makes the common parent folder only; git creates the worktree's own folder inside it.
    if (const auto reason = makeFolder(worktreesDirectory())) {
        self->fail(QString::fromUtf8("Failed: ") + *reason);
        co_return;
    }
    GitService git(self->m_project->path());
    // With name "login" and base "main" this becomes "git worktree add -b login <folder> main".
    // Without a base it ends at the folder, and git starts the branch from the checked-out commit.
    QStringList arguments { QString::fromUtf8("worktree"), QString::fromUtf8("add"), QString::fromUtf8("-b"), name, folder };
    if (base)
        arguments << *base;
    try {
        co_await git.run(arguments);
    } catch (const std::exception &error) {
        self->fail(QString::fromUtf8("Failed: ") + userFacingDescription(error));
        co_return;
    }
    self->finishCreating();
    // The chat keeps the base it was started from, or none if the branch began at the checked-out
    // commit.
    Q_EMIT self->onCreateChat(self->makeChat(id, name, true, folder, base));
}

QCoro::Task<> NewChatSheetModel::createWorktreeFromExistingBranch(std::shared_ptr<NewChatSheetModel> self,
                                                                  GitBranch branch, QUuid id, QString folder)
{
    // Git refuses to check out a branch that another worktree has in use. The hint is added to
    // whatever goes wrong once the name has been accepted.
    static const QString hint = QString::fromUtf8("\n\nHint: this branch may already be checked out in another worktree.");
    // A listed branch does not pass through isValidBranchName(), so names that git allows but the
    // entry field refuses, such as "v1.2", can still be used. The leading dash is the one thing
    // checked.
    const QString local = localName(branch);
    if (local.startsWith(QLatin1Char('-'))) {
        // git would read it as an option.
        self->fail(QString::fromUtf8("Invalid branch name"));
        co_return;
    }
    if (const auto reason = makeFolder(worktreesDirectory())) {
        self->fail(QString::fromUtf8("Failed: ") + *reason + hint);
        co_return;
    }
    GitService git(self->m_project->path());
    // A remote branch needs a local one to work on: "origin/fix" becomes "worktree add -b fix
    // <folder> origin/fix", which git rejects if a local "fix" exists. A local branch is simply
    // checked out in the new folder.
    const QStringList arguments = branch.isRemote
        ? QStringList { QString::fromUtf8("worktree"), QString::fromUtf8("add"), QString::fromUtf8("-b"), local, folder, branch.name }
        : QStringList { QString::fromUtf8("worktree"), QString::fromUtf8("add"), folder, local };
    try {
        co_await git.run(arguments);
    } catch (const std::exception &error) {
        self->fail(QString::fromUtf8("Failed: ") + userFacingDescription(error) + hint);
        co_return;
    }
    self->finishCreating();
    // Named after the local branch, without the remote's prefix. No base is stored, since the
    // branch was not started from one chosen here.
    Q_EMIT self->onCreateChat(self->makeChat(id, local, true, folder, std::nullopt));
}

} // namespace corvane
