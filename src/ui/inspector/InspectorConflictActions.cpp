// The inspector's way through a stopped merge, rebase, cherry-pick or revert: conflicted files
// marked resolved, the operation continued or aborted.
#include "ui/inspector/InspectorViewModel.h"

#include "git/GitOperation.h"
#include "git/GitService.h"
#include "platform/Log.h"
#include "platform/PathBytes.h"
#include "ui/inspector/InspectorSupport.h"

namespace corvane {

namespace {

// "“a.txt” still has conflict markers." or "2 files still have conflict markers (a.txt, b.txt)."
QString markersLeftMessage(const QList<QByteArray> &names)
{
    QStringList paths;
    for (const QByteArray &name : names)
        paths.append(readableBytes(name));
    if (paths.size() == 1)
        return QStringLiteral("\u201c%1\u201d still has conflict markers. Resolve them first.")
            .arg(paths.first());
    // The names go in last: a file called "%1.txt" would otherwise offer a place for the next
    // argument.
    return QStringLiteral("%1 files still have conflict markers (%2). Resolve them first.")
        .arg(paths.size())
        .arg(paths.join(QStringLiteral(", ")));
}

// Raises the first letter only, so "cherry-pick" becomes "Cherry-pick". Empty text comes back as
// it is, since it has no first character to index.
QString capitalized(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

} // namespace

// Stages one conflicted file once no markers are left in it. Leftover markers and errors from git
// meet in the same catch, so both end in one message.
QCoro::Task<> InspectorViewModel::markResolved(GitFileStatus file)
{
    // This copy keeps the service alive across the awaits, even if the model switches to another
    // one or is destroyed.
    const std::shared_ptr<GitService> git = m_gitService;
    const std::optional<QUrl> directory = m_workingDirectory.peek();
    if (!git || !directory)
        co_return;
    // The coroutine can outlive the model, so members are touched after an await only once this
    // pointer has been checked.
    QPointer<InspectorViewModel> self(this);
    setGitMenuError(std::nullopt);
    // Carried out of the try block: the message needs the model, which has to be checked first.
    std::optional<QString> failure;
    try {
        // By the name's bytes: a name that is not UTF-8 may read like another file's.
        const QList<QByteArray> paths { file.pathBytes() };
        auto check = gitoperation::pathsWithConflictMarkers(directory->toLocalFile(), paths);
        const QList<QByteArray> marked = co_await std::move(check);
        if (!marked.isEmpty())
            throw GitError::commandFailed(1, markersLeftMessage(marked));
        auto add = gitoperation::markResolved(*git, paths);
        co_await std::move(add);
    } catch (const std::exception &error) {
        failure = inspector::describe(error);
    }
    if (!self)
        co_return;
    if (failure) {
        clog("InspectorVM") << "Mark resolved failed:" << *failure;
        setGitMenuError(QStringLiteral("Mark as resolved failed: ") + *failure);
    }
    // Runs after a failure as well, so the list shows what git now holds.
    auto reload = refreshAndWait();
    co_await std::move(reload);
}

// Follows the order git needs: find the unmerged files, check them for markers, stage them, then
// continue. The check covers all of them before any is staged: with a.txt resolved and b.txt still
// marked, neither is staged and the operation stays where it was.
QCoro::Task<> InspectorViewModel::continueOperation()
{
    const std::shared_ptr<GitService> git = m_gitService;
    const std::optional<QUrl> directory = m_workingDirectory.peek();
    // Copied before the first await, so the command and a failure message both refer to the
    // operation the user saw.
    const std::optional<GitOperation> operation = m_operationInProgress.peek();
    // Continue and abort share this flag, so neither starts while the other is running.
    if (!git || !directory || !operation || m_isFinishingOperation.peek())
        co_return;
    QPointer<InspectorViewModel> self(this);
    setIsFinishingOperation(true);
    setGitMenuError(std::nullopt);
    std::optional<QString> failure;
    try {
        // Conflicted files as git sees them now; those without markers are resolved and staged.
        auto status = git->statusSummary();
        const GitService::StatusSummary now = co_await std::move(status);
        QList<QByteArray> unmerged;
        for (const GitFileStatus &file : now.files) {
            if (file.status == GitFileStatus::GitStatus::unmerged)
                unmerged.append(file.pathBytes());
        }
        auto check = gitoperation::pathsWithConflictMarkers(directory->toLocalFile(), unmerged);
        const QList<QByteArray> marked = co_await std::move(check);
        if (!marked.isEmpty())
            throw GitError::commandFailed(1, markersLeftMessage(marked));
        auto add = gitoperation::markResolved(*git, unmerged);
        co_await std::move(add);
        auto run = gitoperation::continueOperation(*git, *operation);
        co_await std::move(run);
    } catch (const std::exception &error) {
        failure = inspector::describe(error);
    }
    if (!self)
        co_return;
    auto end = endFinishingOperation(*directory, failure, "Continue failed:",
                                     capitalized(operationName(*operation)) + QStringLiteral(" failed: "));
    co_await std::move(end);
}

// No check for markers here, since the conflicted contents are being given up. failureOf() turns
// an exception into text, so no try block is needed.
QCoro::Task<> InspectorViewModel::abortOperation()
{
    const std::shared_ptr<GitService> git = m_gitService;
    const std::optional<QUrl> directory = m_workingDirectory.peek();
    const std::optional<GitOperation> operation = m_operationInProgress.peek();
    if (!git || !directory || !operation || m_isFinishingOperation.peek())
        co_return;
    QPointer<InspectorViewModel> self(this);
    setIsFinishingOperation(true);
    setGitMenuError(std::nullopt);
    auto attempt = inspector::failureOf(gitoperation::abortOperation(*git, *operation));
    const std::optional<QString> failure = co_await std::move(attempt);
    if (!self)
        co_return;
    auto end = endFinishingOperation(*directory, failure, "Abort failed:", QStringLiteral("Abort failed: "));
    co_await std::move(end);
}

// The common end of continue and abort, and the place where the busy flag is cleared. The URL,
// failure and prefix are taken by value: references to the callers' temporaries would dangle by
// the time the task is awaited.
QCoro::Task<> InspectorViewModel::endFinishingOperation(QUrl directory, std::optional<QString> failure,
                                                        const char *logText, QString menuPrefix)
{
    QPointer<InspectorViewModel> self(this);
    if (failure) {
        clog("InspectorVM") << logText << *failure;
        setGitMenuError(menuPrefix + *failure);
    }
    // Posted after a failure too: a continue that failed may already have staged files.
    NotificationCenter::shared().post(QStringLiteral("gitStateDidChange"),
                                      { { QStringLiteral("workingDirectory"), directory } });
    auto reload = refreshAndWait();
    co_await std::move(reload);
    // Cleared only after the reload, so a second continue or abort cannot start from the old
    // operation state.
    if (self)
        setIsFinishingOperation(false);
}

} // namespace corvane
