/*
 * Reads a working folder's changes from git and passes them to the generator services that write a
 * commit title or a pull-request text. For a pull request, readPRDescriptionInput finds the
 * default branch first, because the log, diff and statistics are all taken against it. Those later
 * reads go through readOrEmpty, so one failure costs only its own part of the input.
 */
#include "git/ChangeTextGenerator.h"

#include "agent/CommitTitleGeneratorService.h"
#include "git/GitService.h"
#include "platform/Log.h"

namespace corvane {

namespace {

// A read whose failure the text can do without: its fallback, and a log line for the record.
QCoro::Task<QString> readOrEmpty(QCoro::Task<QString> read, const char *what)
{
    try {
        // The await rethrows what the read threw, so it has to stay inside this try.
        co_return co_await std::move(read);
    } catch (const std::exception &error) {
        clog("PRDescGen") << "could not read the" << what << "- going on without it:" << error.what();
        co_return QString();
    }
}

} // namespace

QCoro::Task<PRDescriptionInput> ChangeTextGenerator::readPRDescriptionInput(GitService &git)
{
    PRDescriptionInput input;
    try {
        input.baseBranch = co_await git.defaultBranch();
    } catch (const std::exception &error) {
        // The generator reports its own "no base branch" error; git's is not shown.
        clog("PRDescGen") << "no default branch:" << error.what();
        // The input goes back with its base branch unset, which is how the generator can tell.
        co_return input;
    }
    const QString base = *input.baseBranch;
    const QStringList currentBranchArguments
        = { QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD") };
    // Git ends the name with a line break, hence the trim. On a detached HEAD it prints "HEAD",
    // which is kept as the name.
    const QString currentBranch
        = (co_await readOrEmpty(git.run(currentBranchArguments), "current branch")).trimmed();
    if (!currentBranch.isEmpty())
        input.currentBranch = currentBranch;
    input.commitLog = co_await readOrEmpty(git.commitLogOneline(base), "commit log");
    // Three dots compare HEAD with the point where it left the base, so commits added to the base
    // since then don't show up as changes of this branch.
    const QStringList diffArguments = { QStringLiteral("diff"), base + QStringLiteral("...HEAD") };
    input.diff = co_await readOrEmpty(git.run(diffArguments), "diff");
    input.diffStat = co_await readOrEmpty(git.diffStat(base), "diff statistics");
    co_return input;
}

QCoro::Task<QString> ChangeTextGenerator::generateCommitTitle(QUrl workingDirectory,
                                                              std::shared_ptr<const Profile> profile,
                                                              InlineAgentRunner::Options options)
{
    GitService git(workingDirectory);
    const QString diff = co_await git.diffForCommitMessage();
    co_return co_await CommitTitleGeneratorService::generateTitle(diff, workingDirectory.toLocalFile(),
                                                                  std::move(profile), std::move(options));
}

QCoro::Task<PRDescription> ChangeTextGenerator::generatePRDescription(QUrl workingDirectory,
                                                                      std::shared_ptr<const Profile> profile,
                                                                      InlineAgentRunner::Options options)
{
    GitService git(workingDirectory);
    // The reader borrows git by reference across its suspensions; git lives in this coroutine's
    // frame until the read is done.
    PRDescriptionInput input = co_await readPRDescriptionInput(git);
    co_return co_await PRDescriptionGeneratorService::generate(
        std::move(input), workingDirectory.toLocalFile(), std::move(profile), std::move(options));
}

} // namespace corvane
