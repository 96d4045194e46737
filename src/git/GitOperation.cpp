/*
 * Finds out which git operation stopped half way and drives it to its end. inProgress reads the
 * state files in git's own directory; its answer is what continueOperation and abortOperation need
 * to choose their command. Between the two come the conflict steps: pathsWithConflictMarkers tells
 * which files still hold markers, and markResolved stages the ones that are done. Nothing is
 * remembered here from one call to the next, so the state on disk decides.
 */
#include "git/GitOperation.h"

#include "git/GitService.h"
#include "platform/RunOn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace corvane {

// abortOperation also uses this text as the git subcommand, so it must stay git's spelling and
// must not be translated.
QString operationName(GitOperation operation)
{
    switch (operation) {
    case GitOperation::merge:
        return QStringLiteral("merge");
    case GitOperation::rebase:
        return QStringLiteral("rebase");
    case GitOperation::cherryPick:
        return QStringLiteral("cherry-pick");
    case GitOperation::revert:
        return QStringLiteral("revert");
    }
    return QString();
}

namespace gitoperation {

namespace {
// Paths go to git as names, never as patterns.
const QString literalPaths = QStringLiteral("--literal-pathspecs");
// Nothing can show an editor here: the message git prepared is taken as it is.
const QString noEditor = QStringLiteral("core.editor=true");
} // namespace

QCoro::Task<std::optional<GitOperation>> inProgress(GitService &git)
{
    const QStringList arguments { QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir") };
    auto ask = git.run(arguments);
    QString gitDirectory = co_await std::move(ask);
    // rev-parse ends its answer with a line break; left on, it would become part of the folder
    // name and none of the state files would be found.
    while (gitDirectory.endsWith(QLatin1Char('\n')))
        gitDirectory.chop(1);
    const QDir state(gitDirectory);
    const auto has = [&](const char *name) { return QFileInfo::exists(state.filePath(QLatin1String(name))); };
    // Rebase is tested first: one that stops while applying a commit can leave CHERRY_PICK_HEAD
    // too, and would otherwise be taken for a cherry-pick.
    if (has("rebase-merge") || has("rebase-apply"))
        co_return GitOperation::rebase;
    if (has("MERGE_HEAD"))
        co_return GitOperation::merge;
    if (has("CHERRY_PICK_HEAD"))
        co_return GitOperation::cherryPick;
    if (has("REVERT_HEAD"))
        co_return GitOperation::revert;
    co_return std::nullopt;
}

QCoro::Task<> continueOperation(GitService &git, GitOperation operation)
{
    QStringList arguments;
    switch (operation) {
    case GitOperation::merge:
        // What "merge --continue" runs, without the editor it would open.
        arguments = QStringList { QStringLiteral("commit"), QStringLiteral("--no-edit") };
        break;
    case GitOperation::rebase:
        // "-c" is an option of git itself and must stand before the subcommand. It makes the
        // program "true" the editor, which ends at once with success and leaves the message
        // unchanged.
        arguments = QStringList { QStringLiteral("-c"), noEditor, QStringLiteral("rebase"),
                                  QStringLiteral("--continue") };
        break;
    case GitOperation::cherryPick:
        arguments = QStringList { QStringLiteral("-c"), noEditor, QStringLiteral("cherry-pick"),
                                  QStringLiteral("--continue") };
        break;
    case GitOperation::revert:
        arguments = QStringList { QStringLiteral("-c"), noEditor, QStringLiteral("revert"),
                                  QStringLiteral("--continue") };
        break;
    }
    auto run = git.run(arguments);
    co_await std::move(run);
}

QCoro::Task<> abortOperation(GitService &git, GitOperation operation)
{
    const QStringList arguments { operationName(operation), QStringLiteral("--abort") };
    auto run = git.run(arguments);
    co_await std::move(run);
}

QCoro::Task<> markResolved(GitService &git, QList<QByteArray> paths)
{
    // An empty list must stop here, because "add -A" without a path means the whole working tree.
    if (paths.isEmpty())
        co_return;
    // "-A": a file deleted on one side and removed here is recorded as deleted.
    const QStringList arguments { literalPaths, QStringLiteral("add"), QStringLiteral("-A") };
    auto run = git.runWithPaths(arguments, std::move(paths));
    co_await std::move(run);
}

QList<QByteArray> pathsWithConflictMarkersNow(const QString &root, const QList<QByteArray> &paths)
{
    QList<QByteArray> marked;
    const QByteArray folder = QFile::encodeName(root) + '/';
    for (const QByteArray &path : paths) {
        // By the name's bytes: a name that is not UTF-8 has no QString.
        const QByteArray where = folder + path;
        // stat follows symbolic links, so a link to a regular file is read. Folders are skipped,
        // and so are pipes, whose opening could block the thread.
        struct stat info;
        if (::stat(where.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // The "e" closes the file in child processes, so a program started meanwhile does not
        // inherit it.
        FILE *file = ::fopen(where.constData(), "re");
        if (!file)
            continue;
        bool found = false;
        char *buffer = nullptr;
        size_t capacity = 0;
        ssize_t length = 0;
        // getline reuses and grows one buffer, which is freed once after the loop, and gives -1 at
        // the end of the file. Reading stops at the first marker.
        while (!found && (length = ::getline(&buffer, &capacity, file)) >= 0) {
            // The line borrows the buffer without a copy and is valid only until the next getline.
            const QByteArray line = QByteArray::fromRawData(buffer, int(length));
            found = line.startsWith("<<<<<<<") || line.startsWith(">>>>>>>");
            if (found) {
                // The marker is the whole run of seven, then a space or the line's end.
                const char after = line.size() > 7 ? line.at(7) : '\n';
                // "<<<<<<< HEAD" has a space at index 7 and counts; "<<<<<<<<" has an eighth "<"
                // there and does not. The "\r" covers files with Windows line ends.
                found = after == ' ' || after == '\n' || after == '\r';
            }
        }
        ::free(buffer);
        ::fclose(file);
        if (found)
            marked.append(path);
    }
    return marked;
}

QCoro::Task<QList<QByteArray>> pathsWithConflictMarkers(QString root, QList<QByteArray> paths)
{
    if (paths.isEmpty())
        co_return QList<QByteArray> {};
    // The lambda holds its own copies of the root and the list, so the pool thread does not depend
    // on this coroutine's variables.
    auto reading = runOn(*QThreadPool::globalInstance(),
                         [root, paths] { return pathsWithConflictMarkersNow(root, paths); });
    co_return co_await std::move(reading);
}

} // namespace gitoperation
} // namespace corvane
