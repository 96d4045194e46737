#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace corvane {

class GitService;

// A merge, rebase, cherry-pick or revert that stopped half way (on conflicts, or a rebase's edit
// stop), as git's own state files in the repository show it.
enum class GitOperation { merge, rebase, cherryPick, revert };

// "merge", "rebase", "cherry-pick", "revert": as git and a sentence name it.
QString operationName(GitOperation operation);

namespace gitoperation {

// The operation stopped in `git`'s checkout; none when nothing is under way.
QCoro::Task<std::optional<GitOperation>> inProgress(GitService &git);
// Goes on with the operation after its conflicts were resolved and staged; never opens an editor
// (the prepared message is kept).
QCoro::Task<> continueOperation(GitService &git, GitOperation operation);
// Ends the operation and puts the checkout back as it was before it began.
QCoro::Task<> abortOperation(GitService &git, GitOperation operation);
// Records the paths (the bytes of their names, relative to the working folder) as resolved: what
// they hold now is staged.
QCoro::Task<> markResolved(GitService &git, QList<QByteArray> paths);
// Of `paths` (the bytes of names relative to `root`), those whose content still holds a conflict
// marker line ("<<<<<<<" or ">>>>>>>" at a line's start). Read off the main thread; a missing file
// holds none.
QCoro::Task<QList<QByteArray>> pathsWithConflictMarkers(QString root, QList<QByteArray> paths);
// The same, read on the calling thread.
QList<QByteArray> pathsWithConflictMarkersNow(const QString &root, const QList<QByteArray> &paths);

} // namespace gitoperation
} // namespace corvane
