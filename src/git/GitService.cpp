#include "git/GitService.h"

#include "git/GitOperationQueue.h"
#include "git/GitOutputParser.h"
#include "platform/Log.h"
#include "platform/PathBytes.h"
#include "platform/Process.h"
#include "platform/RunOn.h"
#include "platform/Text.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <optional>
#include <type_traits>

namespace corvane {

struct GitService::Context {
    QString directory;
    GitOperationQueue queue;
    // Commands the user started and waits for, one at a time, beside the queue.
    GitOperationQueue userQueue;
    std::chrono::milliseconds networkTimeLimit = GitService::defaultNetworkTimeLimit;
    std::chrono::milliseconds localTimeLimit = GitService::defaultLocalTimeLimit;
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

// Commands that stay on this machine run start to end on these threads, and their output is
// decoded and parsed there too: a status of tens of thousands of files never holds the main
// thread, which only takes the value. Each thread waits for its child, so it outlives it as the
// death signal needs. Never destroyed: quitting does not wait for a git command.
QThreadPool &gitWorkers()
{
    static QThreadPool *const pool = [] {
        auto *workers = new QThreadPool;
        workers->setMaxThreadCount(4);
        return workers;
    }();
    return *pool;
}

// Runs `job` on a git worker; the awaiting coroutine resumes on its own thread with the value,
// or with the job's exception.
template<typename F> QCoro::Task<std::invoke_result_t<F &>> onGitWorker(F job)
{
    return runOn(gitWorkers(), std::move(job));
}

// git's standard output when it succeeded, else its status and what it said about the failure.
QString outputOf(const ProcessResult &result)
{
    if (result.succeeded())
        return decodeUtf8(result.standardOutput).value_or(QString());
    const std::optional<QString> error = decodeUtf8(result.standardError);
    if (!error)
        throw GitError::commandFailed(result.exitCode, QStringLiteral("Unknown git error"));
    const QString output = decodeUtf8(result.standardOutput).value_or(QString());
    throw GitError::commandFailed(result.exitCode, GitOutputParser::failureMessage(output, *error));
}

// Where and for how long a local command may run; copied to the worker that runs it.
struct LocalPlace {
    QString directory;
    std::chrono::milliseconds limit;
};

LocalPlace localPlaceOf(const ContextPtr &context)
{
    return LocalPlace { context->directory, context->localTimeLimit };
}

// A local command run to its end on the calling worker thread. One that outlasts the limit (a
// hook waiting on something that never comes) is ended with its whole process group.
ProcessResult runLocalGitToEnd(const LocalPlace &place, const QStringList &arguments,
                               std::optional<QByteArray> input = std::nullopt)
{
    ProcessRequest request;
    request.program = gitPath;
    request.workingDirectory = place.directory;
    request.arguments = arguments;
    request.standardInput = std::move(input);
    request.environment = GitService::gitEnvironment();
    request.timeoutMs = int(place.limit.count());
    const ProcessResult result = runProcessToEnd(request);
    if (result.timedOut) {
        const QString subcommand = subcommandOf(arguments);
        clog("Git") << "git" << subcommand << "was stopped after" << durationText(place.limit);
        throw GitError::commandFailed(
            GitError::timedOutExitCode,
            QStringLiteral("git %1 did not finish within %2 and was stopped. A hook or another program "
                           "may be waiting on something.")
                .arg(subcommand, durationText(place.limit)));
    }
    return result;
}

QString runLocalGitHere(const LocalPlace &place, const QStringList &arguments,
                        std::optional<QByteArray> input = std::nullopt)
{
    return outputOf(runLocalGitToEnd(place, arguments, std::move(input)));
}

// A local command on a git worker, its output handed to `parse` there.
template<typename Parse> auto runLocalGit(const ContextPtr &context, QStringList arguments, Parse parse)
{
    return onGitWorker(
        [place = localPlaceOf(context), arguments = std::move(arguments),
         parse = std::move(parse)]() mutable { return parse(runLocalGitHere(place, arguments)); });
}

QString unparsed(QString output)
{
    return output;
}

// The runner: every command of the service goes through here, inside an operation's turn.
// Commands that talk to a remote give up on a stalled transfer and end after the service's
// network time limit, so a server that accepts and never answers cannot hold the queue.
QCoro::Task<QString> runGit(ContextPtr context, QStringList arguments)
{
    if (!talksToARemote(arguments)) {
        auto local = runLocalGit(context, std::move(arguments), unparsed);
        co_return co_await std::move(local);
    }
    ProcessRequest request;
    request.program = gitPath;
    request.workingDirectory = context->directory;
    QProcessEnvironment environment = GitService::gitEnvironment();
    const QString subcommand = subcommandOf(arguments);
    if (!co_await hasOwnSshCommand(context, environment))
        environment.insert(QStringLiteral("GIT_SSH_COMMAND"),
                           QStringLiteral("ssh -o ServerAliveInterval=15 -o ServerAliveCountMax=4"));
    arguments = GitService::networkOptions() + arguments;
    request.timeoutMs = int(context->networkTimeLimit.count());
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
    co_return outputOf(result);
}

// A merge or rebase under way in the git folder, as git's state files show it ("merge",
// "rebase"); empty when none.
QString operationUnderWay(const QString &gitDirectory)
{
    if (gitDirectory.isEmpty())
        return QString();
    const QDir state(gitDirectory);
    if (state.exists(QStringLiteral("rebase-merge")) || state.exists(QStringLiteral("rebase-apply")))
        return QStringLiteral("rebase");
    if (QFileInfo::exists(state.filePath(QStringLiteral("MERGE_HEAD"))))
        return QStringLiteral("merge");
    return QString();
}

QStringList headArguments()
{
    return { QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
             QStringLiteral("HEAD") };
}

// Succeeds only while the index holds what HEAD holds.
QStringList indexMatchesHeadArguments()
{
    return { QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--quiet") };
}

// A quick local command whose failure only means "no answer".
QCoro::Task<std::optional<QString>> tryLocal(ContextPtr context, QStringList arguments)
{
    try {
        auto run = runLocalGit(context, std::move(arguments), unparsed);
        co_return co_await std::move(run);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<QString> runUserCommandOp(ContextPtr context, QStringList arguments,
                                      std::shared_ptr<const std::atomic<bool>> cancel)
{
    refuseNul(arguments);
    auto turn = co_await context->userQueue.acquire();
    const QString subcommand = subcommandOf(arguments);
    // What a cancelled merge or rebase is undone against.
    QString gitDirectory;
    std::optional<QString> headBefore;
    bool indexMatchedHead = false;
    if (cancel) {
        const QStringList gitDirectoryArguments { QStringLiteral("rev-parse"),
                                                  QStringLiteral("--absolute-git-dir") };
        auto askGitDirectory = tryLocal(context, gitDirectoryArguments);
        gitDirectory = (co_await std::move(askGitDirectory)).value_or(QString()).trimmed();
        auto askHead = tryLocal(context, headArguments());
        headBefore = co_await std::move(askHead);
        auto staged = tryLocal(context, indexMatchesHeadArguments());
        indexMatchedHead = (co_await std::move(staged)).has_value();
    }
    const QString underWayBefore = operationUnderWay(gitDirectory);

    ProcessRequest request;
    request.program = gitPath;
    request.workingDirectory = context->directory;
    QProcessEnvironment environment = GitService::gitEnvironment();
    if (talksToARemote(arguments)) {
        // No overall limit, but a stalled transfer still gives up.
        if (!co_await hasOwnSshCommand(context, environment))
            environment.insert(QStringLiteral("GIT_SSH_COMMAND"),
                               QStringLiteral("ssh -o ServerAliveInterval=15 -o ServerAliveCountMax=4"));
        arguments = GitService::networkOptions() + arguments;
    }
    request.arguments = std::move(arguments);
    request.environment = environment;
    request.cancel = cancel;
    const ProcessResult result = co_await runProcess(std::move(request));
    if (!result.cancelled)
        co_return outputOf(result);

    clog("Git") << "git" << subcommand << "was cancelled";
    // A merge or rebase stopped part-way would leave the branch in between: it is undone. One
    // stopped before git wrote its state (in a pre-merge-commit hook) has staged the merge on the
    // unchanged HEAD, over an index that matched HEAD when it began.
    QString undo;
    QStringList undoArguments;
    const QString underWay = operationUnderWay(gitDirectory);
    if (!underWay.isEmpty() && underWay != underWayBefore) {
        undo = underWay;
        undoArguments = QStringList { underWay, QStringLiteral("--abort") };
    } else if (underWay.isEmpty() && headBefore && indexMatchedHead
               && (subcommand == QLatin1String("merge") || subcommand == QLatin1String("pull"))) {
        auto askHeadNow = tryLocal(context, headArguments());
        const std::optional<QString> headNow = co_await std::move(askHeadNow);
        auto staged = tryLocal(context, indexMatchesHeadArguments());
        const bool indexMatchesHead = (co_await std::move(staged)).has_value();
        if (headNow == headBefore && !indexMatchesHead) {
            undo = QStringLiteral("merge");
            undoArguments = QStringList { QStringLiteral("reset"), QStringLiteral("--merge") };
        }
    }
    QString message = QStringLiteral("git %1 was cancelled.").arg(subcommand);
    if (!undo.isEmpty()) {
        std::optional<QString> undoFailure;
        try {
            auto run = runLocalGit(context, undoArguments, unparsed);
            co_await std::move(run);
        } catch (const std::exception &error) {
            undoFailure = userFacingDescription(error);
        }
        if (undoFailure) {
            clog("Git") << "undoing the cancelled" << undo << "failed:" << *undoFailure;
            message += QStringLiteral(" The %1 it began could not be undone: %2").arg(undo, *undoFailure);
        } else {
            message += QStringLiteral(" The %1 it began was undone.").arg(undo);
        }
    }
    throw GitError::commandFailed(GitError::cancelledExitCode, message);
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

// The paths go to git on its standard input, NUL-separated: a command line holds only so many,
// and a name is passed on as the bytes it has on disk.
QCoro::Task<QString> runWithPathsOp(ContextPtr context, QStringList arguments, QList<QByteArray> paths)
{
    refuseNul(arguments);
    if (paths.isEmpty())
        co_return QString(); // no pathspec would mean every file
    QByteArray list;
    for (const QByteArray &path : std::as_const(paths)) {
        if (path.isEmpty() || path.contains('\0'))
            throw GitError::commandFailed(
                1,
                QStringLiteral("Invalid path '%1': it is empty or contains a NUL character.")
                    .arg(printable(QString::fromUtf8(path))));
        list += path;
        list += '\0';
    }
    arguments << QStringLiteral("--pathspec-from-file=-") << QStringLiteral("--pathspec-file-nul");
    auto turn = co_await context->queue.acquire();
    auto run = onGitWorker(
        [place = localPlaceOf(context), arguments = std::move(arguments), list = std::move(list)]() mutable {
            return runLocalGitHere(place, arguments, std::move(list));
        });
    co_return co_await std::move(run);
}

// A local command in its turn, parsed on the worker.
template<typename Parse>
QCoro::Task<std::invoke_result_t<Parse &, QString>> runAloneParsed(ContextPtr context, QStringList arguments,
                                                                   Parse parse)
{
    auto turn = co_await context->queue.acquire();
    auto run = runLocalGit(context, std::move(arguments), std::move(parse));
    co_return co_await std::move(run);
}

QCoro::Task<> runDiscarding(ContextPtr context, QStringList arguments, ValueChecks checks = {})
{
    refuseUnsafeValues(checks);
    auto turn = co_await context->queue.acquire();
    co_await runGit(context, std::move(arguments));
}

// An object's content when its size is within `maxBytes`; git is asked for the size first, so a
// huge file is never read into memory.
QCoro::Task<QString> showBoundedOp(ContextPtr context, QString object, qint64 maxBytes, ValueChecks checks)
{
    refuseUnsafeValues(checks);
    auto turn = co_await context->queue.acquire();
    auto run = onGitWorker([place = localPlaceOf(context), object, maxBytes] {
        const QString size = runLocalGitHere(place, { QStringLiteral("cat-file"), QStringLiteral("-s"), object });
        if (size.trimmed().toLongLong() > maxBytes)
            throw GitError::commandFailed(GitError::tooLargeExitCode,
                                          QStringLiteral("%1 is larger than %2 MB and was not read.")
                                              .arg(object)
                                              .arg(maxBytes / (1024 * 1024)));
        return runLocalGitHere(place, { QStringLiteral("show"), object });
    });
    co_return co_await std::move(run);
}

// "<revision>:./<path>" read by "cat-file" with the name on git's standard input, so a name that
// is not UTF-8 (no argument can carry it) is read as it is on disk; the name is never a pattern.
// None when the revision does not hold the path; with `contents` false, empty bytes when it does.
QCoro::Task<std::optional<QByteArray>> catFileAtPathOp(ContextPtr context, QByteArray path, QString revision,
                                                       qint64 maxBytes, bool contents)
{
    refuseUnsafeValues({ { revision, "revision" } });
    if (path.isEmpty() || path.contains('\0'))
        throw GitError::commandFailed(1,
                                      QStringLiteral("Invalid path '%1': it is empty or contains a NUL character.")
                                          .arg(printable(readableBytes(path))));
    const QByteArray object = revision.toUtf8() + ":./" + path;
    auto turn = co_await context->queue.acquire();
    auto run = onGitWorker([place = localPlaceOf(context), object, maxBytes,
                            contents]() -> std::optional<QByteArray> {
        const QStringList check { QStringLiteral("cat-file"), QStringLiteral("--batch-check"), QStringLiteral("-z") };
        // "<id> <type> <size>", or "<name> missing" (the name may not be text: not parsed).
        const QStringList found = runLocalGitHere(place, check, object + '\0').trimmed().split(QLatin1Char(' '));
        bool sized = false;
        const qint64 size = found.size() == 3 ? found.at(2).toLongLong(&sized) : 0;
        if (!sized)
            return std::nullopt;
        if (!contents)
            return QByteArray();
        if (maxBytes >= 0 && size > maxBytes)
            throw GitError::commandFailed(GitError::tooLargeExitCode,
                                          QStringLiteral("%1 is larger than %2 MB and was not read.")
                                              .arg(readableBytes(object))
                                              .arg(maxBytes / (1024 * 1024)));
        const QStringList read { QStringLiteral("cat-file"), QStringLiteral("--batch"), QStringLiteral("-z") };
        const ProcessResult result = runLocalGitToEnd(place, read, object + '\0');
        if (!result.succeeded())
            outputOf(result); // throws git's reason
        const qsizetype header = result.standardOutput.indexOf('\n');
        if (header < 0 || result.standardOutput.size() < header + 1 + size)
            return std::nullopt; // gone between the two reads
        return result.standardOutput.mid(header + 1, size);
    });
    co_return co_await std::move(run);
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
    // Untracked files one by one: a new folder is otherwise one row with the folder's name.
    const QStringList arguments = args({ "status", "--porcelain=v2", "--branch", "--untracked-files=all" });
    GitStatusSummary summary;
    try {
        auto run = runLocalGit(context, arguments,
                               [](const QString &output) { return GitOutputParser::statusSummary(output); });
        summary = co_await std::move(run);
    } catch (...) {
        co_return GitStatusSummary {}; // not a repository, or no git: "isRepository" false
    }
    co_return summary;
}

QCoro::Task<QList<GitFileStatus>> fileStatusesOp(ContextPtr context)
{
    const QStringList arguments = args({ "status", "--porcelain" });
    auto run = runAloneParsed(context, arguments, [](const QString &output) { return GitOutputParser::fileStatuses(output); });
    co_return co_await std::move(run);
}

QCoro::Task<bool> hasUncommittedChangesOp(ContextPtr context)
{
    const QStringList arguments = args({ "status", "--porcelain" });
    auto run = runAloneParsed(context, arguments, [](const QString &output) { return !output.trimmed().isEmpty(); });
    co_return co_await std::move(run);
}

QCoro::Task<QList<GitRemote>> listRemotesOp(ContextPtr context)
{
    const QStringList arguments = args({ "remote", "-v" });
    auto run = runAloneParsed(context, arguments, [](const QString &output) { return GitOutputParser::remotes(output); });
    co_return co_await std::move(run);
}

QCoro::Task<QList<GitBranch>> listBranchesOp(ContextPtr context)
{
    // Branches only: "git branch" would add a "(HEAD detached at ...)" row on a detached HEAD.
    const QStringList arguments
        = args({ "for-each-ref", "--format=%(refname:lstrip=2)|%(HEAD)|%(upstream:short)", "refs/heads/" });
    auto run = runAloneParsed(context, arguments, [](const QString &output) { return GitOutputParser::branches(output); });
    co_return co_await std::move(run);
}

QCoro::Task<QList<GitBranch>> listRemoteBranchesOp(ContextPtr context)
{
    const QStringList arguments = args({ "branch", "-r", "--format=%(refname:short)" });
    auto run = runAloneParsed(context, arguments,
                              [](const QString &output) { return GitOutputParser::remoteBranches(output); });
    co_return co_await std::move(run);
}

QCoro::Task<QList<GitStash>> listStashesOp(ContextPtr context)
{
    // git's own listing, each line led by the stash's commit id.
    const QStringList arguments = args({ "stash", "list", "--format=%H %gd: %gs" });
    auto run = runAloneParsed(context, arguments, [](const QString &output) {
        QStringList ids;
        QStringList lines;
        for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const int space = int(line.indexOf(QLatin1Char(' ')));
            ids << line.left(space);
            lines << line.mid(space + 1);
        }
        QList<GitStash> stashes = GitOutputParser::stashes(lines.join(QLatin1Char('\n')));
        for (int i = 0; i < stashes.size() && i < ids.size(); ++i)
            stashes[i].commitId = ids.at(i);
        return stashes;
    });
    co_return co_await std::move(run);
}

// Applies or drops stash@{index} only while it still is the stash with `commitId`: stashes pushed
// or dropped since the list was read move the others.
QCoro::Task<> stashOp(ContextPtr context, int index, QString commitId, QString verb, QString refusal)
{
    auto turn = co_await context->queue.acquire();
    std::optional<QString> current;
    try {
        const QStringList resolveArguments = args({ "rev-parse", "--verify", "--quiet" })
            << stashReference(index);
        auto resolve = runGit(context, resolveArguments);
        const QString resolved = co_await std::move(resolve);
        current = resolved.trimmed();
    } catch (const GitError &) {
        // No such stash any more.
    }
    if (commitId.isEmpty() || current != commitId)
        throw GitError::commandFailed(1, refusal);
    const QStringList arguments = QStringList { QStringLiteral("stash"), verb } << stashReference(index);
    auto run = runGit(context, arguments);
    co_await std::move(run);
}

QCoro::Task<QList<StaleBranch>> staleBranchesOp(ContextPtr context, int days)
{
    const QStringList arguments = args({ "for-each-ref", "--sort=committerdate",
                                         "--format=%(refname:short)|%(committerdate:iso)", "refs/heads/" });
    auto run = runAloneParsed(context, arguments, [days](const QString &output) {
        return GitOutputParser::staleBranches(output, days, QDateTime::currentDateTime());
    });
    co_return co_await std::move(run);
}

QCoro::Task<QList<GitWorktree>> listWorktreesOp(ContextPtr context)
{
    const QStringList arguments = args({ "worktree", "list", "--porcelain" });
    auto run = runAloneParsed(context, arguments, [](const QString &output) { return GitOutputParser::worktrees(output); });
    co_return co_await std::move(run);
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
    auto run = runAloneParsed(context, arguments,
                              [](const QString &output) { return GitOutputParser::parseInt(output.trimmed()).value_or(0); });
    co_return co_await std::move(run);
}

QCoro::Task<int> commitsOnlyOnHeadOp(ContextPtr context)
{
    const QStringList arguments
        = args({ "rev-list", "--count", "HEAD", "--not", "--branches", "--tags", "--remotes" });
    auto run = runAloneParsed(context, arguments, [](const QString &output) {
        const std::optional<int> count = GitOutputParser::parseInt(output.trimmed());
        if (!count)
            throw GitError::commandFailed(
                0, QStringLiteral("Unexpected commit count: %1").arg(output.trimmed()));
        return *count;
    });
    co_return co_await std::move(run);
}

QCoro::Task<QMap<QString, GitLineCounts>> diffStatsOp(ContextPtr context)
{
    auto turn = co_await context->queue.acquire();
    auto run = onGitWorker([place = localPlaceOf(context)] {
        const QString unstaged = runLocalGitHere(place, args({ "diff", "--numstat", "--relative" }));
        const QString staged
            = runLocalGitHere(place, args({ "diff", "--cached", "--numstat", "--relative" }));
        return GitOutputParser::diffStats(unstaged + QLatin1Char('\n') + staged);
    });
    co_return co_await std::move(run);
}

QCoro::Task<QString> diffForCommitMessageOp(ContextPtr context)
{
    auto turn = co_await context->queue.acquire();
    auto run = onGitWorker([place = localPlaceOf(context)] {
        const QString joined
            = runLocalGitHere(place, args({ "diff" })) + runLocalGitHere(place, args({ "diff", "--cached" }));
        if (!joined.trimmed().isEmpty())
            return joined;
        const QString status = runLocalGitHere(place, args({ "status", "--porcelain" }));
        if (!status.trimmed().isEmpty())
            return QString::fromLatin1("git status:\n") + status;
        return joined;
    });
    co_return co_await std::move(run);
}

QCoro::Task<GitHubRepository> gitHubRepositoryOp(ContextPtr context, QString remote)
{
    const QStringList arguments = args({ "remote", "get-url" }) << remote;
    const ValueChecks checks { { remote, "remote" } };
    const QString url = (co_await runAlone(context, arguments, checks)).trimmed();
    co_return GitHub::repositoryFromRemoteURL(remote, url);
}

// "credential fill" for github.com. Prompts of every kind are off, a credential manager's or
// keyring's windows included: a missing credential must come back as "no credentials", never as
// a dialog or a wait.
ProcessRequest credentialRequest(const QString &directory, QByteArray query)
{
    ProcessRequest request;
    request.program = gitPath;
    request.arguments = QStringList { QStringLiteral("-c"), QStringLiteral("credential.interactive=false"),
                                      QStringLiteral("credential"), QStringLiteral("fill") };
    request.workingDirectory = directory;
    QProcessEnvironment environment = GitService::gitEnvironment();
    environment.insert(QStringLiteral("GIT_ASKPASS"), QString());
    environment.insert(QStringLiteral("GCM_INTERACTIVE"), QStringLiteral("never"));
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
    // Our reads run in the background: a status refreshing the index would hold index.lock and
    // make the user's own git command in that repository fail.
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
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

QCoro::Task<QString> GitService::show(QString path, QString revision, qint64 maxBytes)
{
    if (maxBytes < 0)
        return runAlone(m_context, { QStringLiteral("show"), revision + QLatin1Char(':') + path },
                        { { revision, "revision" }, { path, "path", true } });
    return showBoundedOp(m_context, revision + QLatin1Char(':') + path, maxBytes,
                         { { revision, "revision" }, { path, "path", true } });
}

QCoro::Task<QString> GitService::showPath(QByteArray path, QString revision, qint64 maxBytes)
{
    const QString name = readableBytes(path);
    auto read = catFileAtPathOp(m_context, std::move(path), revision, maxBytes, true);
    const std::optional<QByteArray> content = co_await std::move(read);
    if (!content)
        throw GitError::commandFailed(
            128, QStringLiteral("fatal: path '%1' does not exist in '%2'").arg(printable(name), revision));
    co_return decodeUtf8(*content).value_or(QString());
}

QCoro::Task<bool> GitService::revisionHasPath(QByteArray path, QString revision)
{
    auto check = catFileAtPathOp(m_context, std::move(path), std::move(revision), -1, false);
    co_return (co_await std::move(check)).has_value();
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

QCoro::Task<> GitService::applyStash(int index, QString commitId)
{
    return stashOp(m_context, index, std::move(commitId), QStringLiteral("apply"),
                   QStringLiteral("The stash list has changed since it was read; nothing was applied."));
}

QCoro::Task<> GitService::dropStash(int index, QString commitId)
{
    return stashOp(m_context, index, std::move(commitId), QStringLiteral("drop"),
                   QStringLiteral("The stash list has changed since it was read; nothing was dropped."));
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

QCoro::Task<> GitService::removeWorktree(QString path, bool force, bool evenIfLocked)
{
    QStringList arguments { QStringLiteral("worktree"), QStringLiteral("remove") };
    if (force)
        arguments << QStringLiteral("--force");
    // git removes a locked worktree only when told twice.
    if (force && evenIfLocked)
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

QCoro::Task<int> GitService::commitsOnlyOnHead()
{
    return commitsOnlyOnHeadOp(m_context);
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

QCoro::Task<QString> GitService::runWithPaths(QStringList arguments, QList<QByteArray> paths)
{
    return runWithPathsOp(m_context, std::move(arguments), std::move(paths));
}

QCoro::Task<QString> GitService::runUserCommand(QStringList arguments,
                                                std::shared_ptr<const std::atomic<bool>> cancel)
{
    return runUserCommandOp(m_context, std::move(arguments), std::move(cancel));
}

void GitService::setLocalTimeLimit(std::chrono::milliseconds limit)
{
    m_context->localTimeLimit = limit;
}

std::chrono::milliseconds GitService::localTimeLimit() const
{
    return m_context->localTimeLimit;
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
