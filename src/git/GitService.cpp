#include "git/GitService.h"

#include "git/GitOperationQueue.h"
#include "git/GitOutputParser.h"
#include "platform/Log.h"
#include "platform/Process.h"

#include <QDateTime>

#include <algorithm>

namespace corvane {

struct GitService::Context {
    QString directory;
    GitOperationQueue queue;
    std::chrono::milliseconds networkTimeLimit = GitService::defaultNetworkTimeLimit;
};

namespace {

using ContextPtr = std::shared_ptr<GitService::Context>;

const QString gitPath = QStringLiteral("/usr/bin/git");

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

// The value as the user can read it in a message, control characters spelled out.
QString printable(const QString &value)
{
    QString text;
    for (const QChar c : value) {
        if (isControl(c))
            text += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            text += c;
    }
    return text;
}

// A name, ref or path that git could read as an option, or that holds a control character, is
// refused before git runs: the process interface cuts an argument at NUL, so git would act on
// another name than the one asked for.
void refuseUnsafeValue(const QString &value, const char *what, bool mayBeginWithDash = false)
{
    if (!mayBeginWithDash && value.startsWith(QLatin1Char('-')))
        throw GitError::commandFailed(1,
                                      QStringLiteral("Invalid %1 '%2': it must not begin with '-'.")
                                          .arg(QLatin1String(what), printable(value)));
    if (std::any_of(value.cbegin(), value.cend(), isControl))
        throw GitError::commandFailed(
            1,
            QStringLiteral("Invalid %1 '%2': it must not contain control characters.")
                .arg(QLatin1String(what), printable(value)));
}

// Values to check inside the operation, so a refusal reaches the caller as the awaited
// operation's failure like any other.
struct ValueCheck {
    QString value;
    const char *what;
    bool mayBeginWithDash = false; // joined into another argument, so git never reads it as an option
};
using ValueChecks = QList<ValueCheck>;

void refuseUnsafeValues(const ValueChecks &checks)
{
    for (const ValueCheck &check : checks)
        refuseUnsafeValue(check.value, check.what, check.mayBeginWithDash);
}

// Free-form arguments of `run` may hold line breaks (a commit message), but never NUL.
void refuseNul(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument.contains(QChar(0)))
            throw GitError::commandFailed(
                1,
                QStringLiteral("Invalid argument '%1': it must not contain a NUL character.")
                    .arg(printable(argument)));
    }
}

QString stashReference(int index)
{
    return QStringLiteral("stash@{%1}").arg(index);
}

// The subcommand of an argument list: the first argument after git's own options ("-c" and
// "-C" take a value).
QString subcommandOf(const QStringList &arguments, int *index = nullptr)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("-c") || argument == QLatin1String("-C")) {
            ++i;
            continue;
        }
        if (argument.startsWith(QLatin1Char('-')))
            continue;
        if (index)
            *index = i;
        return argument;
    }
    return QString();
}

// Commands that talk to a remote and so can wait on a server that never answers.
bool talksToARemote(const QStringList &arguments)
{
    static const QStringList network { QStringLiteral("fetch"), QStringLiteral("pull"),
                                       QStringLiteral("push"), QStringLiteral("clone"),
                                       QStringLiteral("ls-remote") };
    int index = -1;
    const QString subcommand = subcommandOf(arguments, &index);
    if (network.contains(subcommand))
        return true;
    if (subcommand == QLatin1String("remote")) {
        static const QStringList remoteNetwork { QStringLiteral("update"), QStringLiteral("show"),
                                                 QStringLiteral("prune") };
        return remoteNetwork.contains(arguments.value(index + 1));
    }
    return subcommand == QLatin1String("submodule");
}

QString durationText(std::chrono::milliseconds limit)
{
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    if (seconds >= 60 && seconds % 60 == 0)
        return seconds == 60 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(seconds / 60);
    if (seconds >= 1 && limit.count() % 1000 == 0)
        return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
    return QStringLiteral("%1 ms").arg(limit.count());
}

// Whether the user chose an ssh command of their own, which GIT_SSH_COMMAND would override.
QCoro::Task<bool> hasOwnSshCommand(const ContextPtr &context, const QProcessEnvironment &environment)
{
    if (environment.contains(QStringLiteral("GIT_SSH_COMMAND"))
        || environment.contains(QStringLiteral("GIT_SSH")))
        co_return true;
    ProcessRequest request;
    request.program = gitPath;
    request.arguments = QStringList { QStringLiteral("config"), QStringLiteral("--get"),
                                      QStringLiteral("core.sshCommand") };
    request.workingDirectory = context->directory;
    request.environment = environment;
    const ProcessResult result = co_await runProcess(std::move(request));
    co_return result.succeeded() && !result.standardOutput.trimmed().isEmpty();
}

// The runner: every command of the service goes through here, inside an operation's turn.
// Commands that talk to a remote give up on a stalled transfer and end after the service's
// network time limit, so a server that accepts and never answers cannot hold the queue.
QCoro::Task<QString> runGit(ContextPtr context, QStringList arguments)
{
    ProcessRequest request;
    request.program = gitPath;
    request.workingDirectory = context->directory;
    QProcessEnvironment environment = GitService::gitEnvironment();
    // Our reads run in the background: a status refreshing the index would hold index.lock and
    // make the user's own git command in that repository fail.
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    const bool network = talksToARemote(arguments);
    const QString subcommand = subcommandOf(arguments);
    if (network) {
        if (!co_await hasOwnSshCommand(context, environment))
            environment.insert(QStringLiteral("GIT_SSH_COMMAND"),
                               QStringLiteral("ssh -o ServerAliveInterval=15 -o ServerAliveCountMax=4"));
        arguments = GitService::networkOptions() + arguments;
        request.timeoutMs = int(context->networkTimeLimit.count());
    }
    request.arguments = std::move(arguments);
    request.environment = environment;
    // runProcess reads both pipes as data arrives, so a chatty standard error cannot stall git.
    const ProcessResult result = co_await runProcess(std::move(request));
    if (result.timedOut) {
        clog("Git") << "a network command was stopped after" << durationText(context->networkTimeLimit);
        throw GitError::commandFailed(
            GitError::timedOutExitCode,
            QStringLiteral("git %1 did not finish within %2 and was stopped. Check the network connection "
                           "and the remote's address.")
                .arg(subcommand, durationText(context->networkTimeLimit)));
    }
    if (result.succeeded())
        co_return GitOutputParser::decodeUtf8(result.standardOutput).value_or(QString());
    const std::optional<QString> error = GitOutputParser::decodeUtf8(result.standardError);
    throw GitError::commandFailed(result.exitCode,
                                  error ? error->trimmed() : QStringLiteral("Unknown git error"));
}

QCoro::Task<QString> runAlone(ContextPtr context, QStringList arguments, ValueChecks checks = {})
{
    refuseUnsafeValues(checks);
    auto turn = co_await context->queue.acquire();
    co_return co_await runGit(context, std::move(arguments));
}

QCoro::Task<QString> runChecked(ContextPtr context, QStringList arguments)
{
    refuseNul(arguments);
    auto turn = co_await context->queue.acquire();
    co_return co_await runGit(context, std::move(arguments));
}

QCoro::Task<> runDiscarding(ContextPtr context, QStringList arguments, ValueChecks checks = {})
{
    refuseUnsafeValues(checks);
    auto turn = co_await context->queue.acquire();
    co_await runGit(context, std::move(arguments));
}

// Argument lists are built in statements of their own: GCC 12 cannot keep the arrays behind
// braced lists alive across a co_await in the same expression.
QStringList args(std::initializer_list<const char *> parts)
{
    QStringList list;
    list.reserve(int(parts.size()));
    for (const char *part : parts)
        list << QString::fromLatin1(part);
    return list;
}

QCoro::Task<GitStatusSummary> statusSummaryOp(ContextPtr context)
{
    auto turn = co_await context->queue.acquire();
    const QStringList arguments = args({ "status", "--porcelain=v2", "--branch" });
    QString output;
    try {
        output = co_await runGit(context, arguments);
    } catch (...) {
        co_return GitStatusSummary {};
    }
    co_return GitOutputParser::statusSummary(output);
}

QCoro::Task<QList<GitFileStatus>> fileStatusesOp(ContextPtr context)
{
    const QStringList arguments = args({ "status", "--porcelain" });
    const QString output = co_await runAlone(context, arguments);
    co_return GitOutputParser::fileStatuses(output);
}

QCoro::Task<bool> hasUncommittedChangesOp(ContextPtr context)
{
    const QStringList arguments = args({ "status", "--porcelain" });
    const QString output = co_await runAlone(context, arguments);
    co_return !output.trimmed().isEmpty();
}

QCoro::Task<QList<GitRemote>> listRemotesOp(ContextPtr context)
{
    const QStringList arguments = args({ "remote", "-v" });
    const QString output = co_await runAlone(context, arguments);
    co_return GitOutputParser::remotes(output);
}

QCoro::Task<QList<GitBranch>> listBranchesOp(ContextPtr context)
{
    const QStringList arguments = args({ "branch", "--format=%(refname:short)|%(HEAD)|%(upstream:short)" });
    const QString output = co_await runAlone(context, arguments);
    co_return GitOutputParser::branches(output);
}

QCoro::Task<QList<GitBranch>> listRemoteBranchesOp(ContextPtr context)
{
    const QStringList arguments = args({ "branch", "-r", "--format=%(refname:short)" });
    const QString output = co_await runAlone(context, arguments);
    co_return GitOutputParser::remoteBranches(output);
}

QCoro::Task<QList<GitStash>> listStashesOp(ContextPtr context)
{
    const QStringList arguments = args({ "stash", "list" });
    const QString output = co_await runAlone(context, arguments);
    co_return GitOutputParser::stashes(output);
}

QCoro::Task<QList<StaleBranch>> staleBranchesOp(ContextPtr context, int days)
{
    const QStringList arguments = args({ "for-each-ref", "--sort=committerdate",
                                         "--format=%(refname:short)|%(committerdate:iso)", "refs/heads/" });
    const QString output = co_await runAlone(context, arguments);
    co_return GitOutputParser::staleBranches(output, days, QDateTime::currentDateTime());
}

QCoro::Task<QList<GitWorktree>> listWorktreesOp(ContextPtr context)
{
    const QStringList arguments = args({ "worktree", "list", "--porcelain" });
    const QString output = co_await runAlone(context, arguments);
    co_return GitOutputParser::worktrees(output);
}

QCoro::Task<> pushOp(ContextPtr context, QString remote)
{
    refuseUnsafeValue(remote, "remote");
    auto turn = co_await context->queue.acquire();
    const QStringList revParse = args({ "rev-parse", "--abbrev-ref", "HEAD" });
    const QString branch = (co_await runGit(context, revParse)).trimmed();
    refuseUnsafeValue(branch, "branch");
    const QStringList pushArguments = args({ "push", "-u" }) << remote << branch;
    co_await runGit(context, pushArguments);
}

// rev-list --count with the given revision argument; none when git fails.
QCoro::Task<std::optional<int>> tryCount(ContextPtr context, QString revisions)
{
    const QStringList arguments = args({ "rev-list", "--count" }) << revisions;
    try {
        const QString output = co_await runGit(context, arguments);
        co_return GitOutputParser::parseInt(output.trimmed()).value_or(0);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<int> commitCountOp(ContextPtr context)
{
    auto turn = co_await context->queue.acquire();
    const std::optional<int> count = co_await tryCount(context, QString::fromLatin1("HEAD"));
    co_return count.value_or(0);
}

QCoro::Task<int> commitsAheadOfDefaultBranchOp(ContextPtr context)
{
    auto turn = co_await context->queue.acquire();
    static const char *const ranges[] = { "origin/main..HEAD", "origin/master..HEAD" };
    for (const char *range : ranges) {
        const std::optional<int> count = co_await tryCount(context, QString::fromLatin1(range));
        if (count)
            co_return *count;
    }
    const std::optional<int> all = co_await tryCount(context, QString::fromLatin1("HEAD"));
    co_return all.value_or(0);
}

QCoro::Task<int> commitsAheadOfUpstreamOp(ContextPtr context)
{
    const QStringList arguments = args({ "rev-list", "--count", "@{upstream}..HEAD" });
    const QString output = co_await runAlone(context, arguments);
    co_return GitOutputParser::parseInt(output.trimmed()).value_or(0);
}

QCoro::Task<QMap<QString, GitLineCounts>> diffStatsOp(ContextPtr context)
{
    auto turn = co_await context->queue.acquire();
    const QStringList unstagedArguments = args({ "diff", "--numstat" });
    const QStringList stagedArguments = args({ "diff", "--cached", "--numstat" });
    const QString unstaged = co_await runGit(context, unstagedArguments);
    const QString staged = co_await runGit(context, stagedArguments);
    co_return GitOutputParser::diffStats(unstaged + QLatin1Char('\n') + staged);
}

QCoro::Task<QString> diffForCommitMessageOp(ContextPtr context)
{
    auto turn = co_await context->queue.acquire();
    const QStringList unstagedArguments = args({ "diff" });
    const QStringList stagedArguments = args({ "diff", "--cached" });
    const QStringList statusArguments = args({ "status", "--porcelain" });
    const QString unstaged = co_await runGit(context, unstagedArguments);
    const QString staged = co_await runGit(context, stagedArguments);
    const QString joined = unstaged + staged;
    if (!joined.trimmed().isEmpty())
        co_return joined;
    const QString status = co_await runGit(context, statusArguments);
    if (!status.trimmed().isEmpty())
        co_return QString::fromLatin1("git status:\n") + status;
    co_return joined;
}

QCoro::Task<GitHubRepository> gitHubRepositoryOp(ContextPtr context, QString remote)
{
    const QStringList arguments = args({ "remote", "get-url" }) << remote;
    const ValueChecks checks { { remote, "remote" } };
    const QString url = (co_await runAlone(context, arguments, checks)).trimmed();
    co_return GitHub::repositoryFromRemoteURL(remote, url);
}

// "credential fill" for github.com. Prompts of every kind are off: a missing credential must
// come back as "no credentials", never as a dialog or a wait.
ProcessRequest credentialRequest(const QString &directory, QByteArray query)
{
    ProcessRequest request;
    request.program = gitPath;
    request.arguments = QStringList { QStringLiteral("credential"), QStringLiteral("fill") };
    request.workingDirectory = directory;
    QProcessEnvironment environment = GitService::gitEnvironment();
    environment.insert(QStringLiteral("GIT_ASKPASS"), QString());
    request.environment = environment;
    request.standardInput = std::move(query);
    return request;
}

QCoro::Task<GitHubCredentials> gitHubTokenOp(ContextPtr context, std::optional<QString> preferredUsername)
{
    auto turn = co_await context->queue.acquire();
    QByteArray query = GitHub::credentialQuery(preferredUsername);
    const ProcessResult result = co_await runProcess(credentialRequest(context->directory, std::move(query)));
    if (!result.succeeded())
        throw GitError::commandFailed(result.exitCode, GitHub::noCredentialsMessage);
    if (auto credentials = GitHub::parseCredentialAnswer(result.standardOutput))
        co_return std::move(*credentials);
    throw GitError::commandFailed(1, GitHub::noCredentialsMessage);
}

QCoro::Task<QString> defaultBranchOp(ContextPtr context)
{
    auto turn = co_await context->queue.acquire();
    static const char *const candidates[] = { "origin/main", "origin/master" };
    for (const char *name : candidates) {
        const QString candidate = QString::fromLatin1(name);
        const QStringList arguments = args({ "rev-parse", "--verify" }) << candidate;
        bool found = true;
        try {
            co_await runGit(context, arguments);
        } catch (const std::exception &) {
            found = false; // no such branch (or no git): try the next one
        }
        if (found)
            co_return candidate;
    }
    throw GitError::commandFailed(1, QStringLiteral("Could not determine default branch"));
}

} // namespace

GitService::GitService(QUrl workingDirectory)
    : m_workingDirectory(std::move(workingDirectory))
    , m_context(std::make_shared<Context>())
{
    m_context->directory = m_workingDirectory.isLocalFile()
        ? m_workingDirectory.toLocalFile()
        : m_workingDirectory.toString(QUrl::PreferLocalFile);
}

GitService::~GitService() = default;

QProcessEnvironment GitService::gitEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    return environment;
}

// Operations copy the shared context into their coroutine, so one under way finishes even when
// its service is released meanwhile.

QCoro::Task<GitService::StatusSummary> GitService::statusSummary()
{
    return statusSummaryOp(m_context);
}

QCoro::Task<QList<GitFileStatus>> GitService::fileStatuses()
{
    return fileStatusesOp(m_context);
}

QCoro::Task<QString> GitService::show(QString path, QString revision)
{
    return runAlone(m_context, { QStringLiteral("show"), revision + QLatin1Char(':') + path },
                    { { revision, "revision" }, { path, "path", true } });
}

QCoro::Task<> GitService::addRemote(QString name, QString url)
{
    return runDiscarding(m_context, { QStringLiteral("remote"), QStringLiteral("add"), name, url },
                         { { name, "remote" }, { url, "URL" } });
}

QCoro::Task<QList<GitRemote>> GitService::listRemotes()
{
    return listRemotesOp(m_context);
}

QCoro::Task<> GitService::setRemoteURL(QString name, QString url)
{
    return runDiscarding(m_context, { QStringLiteral("remote"), QStringLiteral("set-url"), name, url },
                         { { name, "remote" }, { url, "URL" } });
}

QCoro::Task<QList<GitBranch>> GitService::listBranches()
{
    return listBranchesOp(m_context);
}

QCoro::Task<QList<GitBranch>> GitService::listRemoteBranches()
{
    return listRemoteBranchesOp(m_context);
}

QCoro::Task<> GitService::createBranch(QString name, std::optional<QString> startPoint)
{
    QStringList arguments { QStringLiteral("branch"), name };
    ValueChecks checks { { name, "branch" } };
    if (startPoint) {
        arguments << *startPoint;
        checks << ValueCheck { *startPoint, "revision" };
    }
    return runDiscarding(m_context, arguments, checks);
}

QCoro::Task<> GitService::deleteBranch(QString name, bool force)
{
    return runDiscarding(
        m_context, { QStringLiteral("branch"), force ? QStringLiteral("-D") : QStringLiteral("-d"), name },
        { { name, "branch" } });
}

QCoro::Task<QList<GitStash>> GitService::listStashes()
{
    return listStashesOp(m_context);
}

QCoro::Task<> GitService::applyStash(int index)
{
    return runDiscarding(m_context,
                         { QStringLiteral("stash"), QStringLiteral("apply"), stashReference(index) });
}

QCoro::Task<> GitService::dropStash(int index)
{
    return runDiscarding(m_context,
                         { QStringLiteral("stash"), QStringLiteral("drop"), stashReference(index) });
}

QCoro::Task<QList<StaleBranch>> GitService::staleBranches(int days)
{
    return staleBranchesOp(m_context, days);
}

QCoro::Task<bool> GitService::hasUncommittedChanges()
{
    return hasUncommittedChangesOp(m_context);
}

QCoro::Task<QList<GitWorktree>> GitService::listWorktrees()
{
    return listWorktreesOp(m_context);
}

QCoro::Task<> GitService::removeWorktree(QString path, bool force)
{
    QStringList arguments { QStringLiteral("worktree"), QStringLiteral("remove") };
    if (force)
        arguments << QStringLiteral("--force");
    arguments << QStringLiteral("--") << path;
    return runDiscarding(m_context, arguments, { { path, "path" } });
}

QCoro::Task<> GitService::push(QString remote)
{
    return pushOp(m_context, remote);
}

QCoro::Task<int> GitService::commitCount()
{
    return commitCountOp(m_context);
}

QCoro::Task<int> GitService::commitsAheadOfDefaultBranch()
{
    return commitsAheadOfDefaultBranchOp(m_context);
}

QCoro::Task<int> GitService::commitsAheadOfUpstream()
{
    return commitsAheadOfUpstreamOp(m_context);
}

QCoro::Task<QMap<QString, GitLineCounts>> GitService::diffStats()
{
    return diffStatsOp(m_context);
}

QCoro::Task<QString> GitService::diffForCommitMessage()
{
    return diffForCommitMessageOp(m_context);
}

QCoro::Task<QString> GitService::commitLogOneline(QString base)
{
    return runAlone(m_context,
                    { QStringLiteral("log"), base + QStringLiteral("..HEAD"), QStringLiteral("--oneline") },
                    { { base, "revision" } });
}

QCoro::Task<QString> GitService::diffStat(QString base)
{
    return runAlone(m_context,
                    { QStringLiteral("diff"), QStringLiteral("--stat"), base + QStringLiteral("...HEAD") },
                    { { base, "revision" } });
}

QCoro::Task<GitHubRepository> GitService::gitHubRepository(QString remote)
{
    return gitHubRepositoryOp(m_context, remote);
}

QCoro::Task<GitHubCredentials> GitService::gitHubToken(std::optional<QString> preferredUsername)
{
    return gitHubTokenOp(m_context, std::move(preferredUsername));
}

QCoro::Task<QString> GitService::defaultBranch()
{
    return defaultBranchOp(m_context);
}

QCoro::Task<QString> GitService::run(QStringList arguments)
{
    return runChecked(m_context, std::move(arguments));
}

void GitService::setNetworkTimeLimit(std::chrono::milliseconds limit)
{
    m_context->networkTimeLimit = limit;
}

std::chrono::milliseconds GitService::networkTimeLimit() const
{
    return m_context->networkTimeLimit;
}

QStringList GitService::networkOptions()
{
    // Below 1000 bytes a second for 30 seconds, an http transfer counts as stalled.
    return { QStringLiteral("-c"), QStringLiteral("http.lowSpeedLimit=1000"), QStringLiteral("-c"),
             QStringLiteral("http.lowSpeedTime=30") };
}

QCoro::Task<bool> GitService::probeGitHubCredentials(QUrl folder)
{
    try {
        const ProcessResult result = co_await runProcess(
            credentialRequest(folder.toLocalFile(), GitHub::credentialQuery(std::nullopt)));
        co_return result.succeeded() && result.standardOutput.contains("password=");
    } catch (...) {
        co_return false;
    }
}

} // namespace corvane
