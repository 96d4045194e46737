// The project overview's memory files: the list, the open file's editor text, its saves and
// writes, and the changes other programs make to it.

#include "ui/overview/ProjectOverviewViewModel.h"

#include "model/Project.h"
#include "platform/AppPaths.h"
#include "platform/FileChangeWatcher.h"
#include "platform/Log.h"
#include "ui/overview/MemoryFiles.h"

#include <QDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <utility>

namespace corvane {

namespace {

const char *const memoryTag = "Overview";

// Cleans the path as text without looking at the disk: "/p/a/../b/" becomes "/p/b".
QString projectFolder(const Project &project)
{
    return QDir::cleanPath(project.path().toLocalFile());
}

} // namespace

// One background write. Path and text stay as they were at its start, since the user may type on
// or open another file before it ends; memoryWriteDone needs both to judge the result.
struct ProjectOverviewViewModel::MemoryWrite {
    QString path;
    QString text;
    QFuture<overview::MemoryFileWriteResult> future;
};

// Memory files.

QCoro::Task<> ProjectOverviewViewModel::loadMemoryFiles()
{
    // The coroutine is static and gets a guarded pointer, because the view model may be destroyed
    // while the scan still runs.
    return runMemoryScan(QPointer<ProjectOverviewViewModel>(this));
}

QCoro::Task<> ProjectOverviewViewModel::runMemoryScan(QPointer<ProjectOverviewViewModel> self)
{
    // Until the first co_await the body runs within the caller's call, so self needs no check
    // here; after it, every use does.
    const store::Ref<Project> project = self->m_project.get();
    if (!project)
        co_return;
    // Numbers the scans so the newest wins: if scans 4 and 5 overlap and 4 ends last, it finds the
    // counter at 5 and drops its list.
    const quint64 generation = ++self->m_memoryScans;
    const QString folder = projectFolder(*project);
    const QString home = AppPaths::home();
    // The worker gets copies of the two paths and touches neither the project nor the view model.
    QFuture<QList<MemoryFileInfo>> scan
        = QtConcurrent::run([folder, home] { return overview::scanMemoryFiles(folder, home); });
    const QList<MemoryFileInfo> files = co_await scan;
    if (self && self->isShown(project) && generation == self->m_memoryScans)
        self->m_memoryFiles.set(files);
}

QCoro::Task<bool> ProjectOverviewViewModel::openMemoryFile(MemoryFileInfo file)
{
    return runOpenMemoryFile(QPointer<ProjectOverviewViewModel>(this), std::move(file));
}

// Gives true only once the text is in the editor. The arguments are taken by value, as the
// coroutine uses them after the caller has gone on. `following` marks a reload the user did not
// ask for, which must not replace typed text.
QCoro::Task<bool> ProjectOverviewViewModel::runOpenMemoryFile(QPointer<ProjectOverviewViewModel> self,
                                                              MemoryFileInfo file, bool following)
{
    const QString path = file.path.toLocalFile();
    // Reads run side by side and can end out of order: only the newest shows its text.
    const quint64 generation = ++self->m_memoryReads;
    QFuture<overview::MemoryFileRead> read
        = QtConcurrent::run([path] { return overview::readMemoryFileWithStamp(path); });
    const overview::MemoryFileRead result = co_await read;
    // A failed or overtaken read changes nothing, so a file that was open before stays open with
    // its text.
    if (!self || !result.text || generation != self->m_memoryReads)
        co_return false;
    if (following && self->hasUnsavedMemoryChanges()) {
        // Typed while the file was read: the user chooses which text stays.
        self->m_memoryFileChangedOnDisk.set(true);
        co_return false;
    }
    // Stamp and text come from the same read. Taking the stamp separately could pair an old text
    // with a newer stamp and hide a change made in between.
    self->m_memoryFileStamp = result.stamp;
    self->m_memoryFileChangedOnDisk.set(false);
    self->m_selectedMemoryFile.set(file);
    self->m_memoryEditText.set(*result.text);
    self->m_memorySavedText.set(*result.text);
    self->m_memorySaveError.set(std::nullopt);
    self->watchMemoryFile();
    co_return true;
}

void ProjectOverviewViewModel::watchMemoryFile()
{
    // Created at the first open and kept; later calls just swap the watched path, or pass an empty
    // list once no file is open.
    if (!m_memoryWatcher) {
        m_memoryWatcher = new FileChangeWatcher(this);
        m_memoryWatcher->setClock(m_clock);
        connect(m_memoryWatcher, &FileChangeWatcher::settled, this,
                &ProjectOverviewViewModel::memoryFileMayHaveChanged);
    }
    const auto &file = m_selectedMemoryFile.get();
    m_memoryWatcher->setFiles(file ? QStringList { file->path.toLocalFile() } : QStringList {});
}

void ProjectOverviewViewModel::memoryFileMayHaveChanged()
{
    const auto &file = m_selectedMemoryFile.get();
    // With the mark already set the choice is the user's, and a reload from here would take it
    // away.
    if (!file || m_memoryFileChangedOnDisk.get())
        return;
    if (m_memoryWrite) {
        // Maybe only our own write: looked at again with its stamp in hand.
        m_checkDiskAfterMemoryWrites = true;
        return;
    }
    const QString path = file->path.toLocalFile();
    const auto onDisk = overview::memoryFileStamp(path);
    // A file that is gone has no stamp and is left alone: its text stays in the editor, and a save
    // can write it again.
    if (!onDisk || onDisk == m_memoryFileStamp)
        return;
    // Changed elsewhere: an untouched text follows the file, edited text lets the user choose.
    if (hasUnsavedMemoryChanges())
        m_memoryFileChangedOnDisk.set(true);
    else
        runOpenMemoryFile(QPointer<ProjectOverviewViewModel>(this), *file, true);
}

// True means nothing is left to save. False also covers a write still under way, so
// closeMemoryFile does not drop text that has not reached the disk.
bool ProjectOverviewViewModel::saveMemoryFile()
{
    const auto &file = m_selectedMemoryFile.get();
    if (!file)
        return true;
    if (m_memoryFileChangedOnDisk.get())
        return false;
    if (m_memoryWrite) {
        m_memoryWriteWaits = true;
        return false;
    }
    // An agent may have written the file since it was read: never save over that unasked. A file
    // removed meanwhile is written again.
    const auto onDisk = overview::memoryFileStamp(file->path.toLocalFile());
    if (onDisk && onDisk != m_memoryFileStamp) {
        clog(memoryTag) << "the memory file changed on disk; the save waits for the user";
        m_memoryFileChangedOnDisk.set(true);
        return false;
    }
    return writeOpenMemoryFile();
}

// Saves without comparing stamps, so whatever another program wrote to the file is replaced by the
// editor's text.
bool ProjectOverviewViewModel::overwriteMemoryFile()
{
    if (!m_selectedMemoryFile.get())
        return true;
    m_memoryFileChangedOnDisk.set(false);
    return writeOpenMemoryFile();
}

QCoro::Task<bool> ProjectOverviewViewModel::reloadMemoryFile()
{
    const auto file = m_selectedMemoryFile.get();
    if (!file)
        co_return false;
    // The changed-on-disk mark falls only when this read succeeds; after a failed one the user
    // still has the choice.
    auto open = runOpenMemoryFile(QPointer<ProjectOverviewViewModel>(this), *file);
    co_return co_await std::move(open);
}

void ProjectOverviewViewModel::saveMemoryFileInBackground()
{
    if (!m_selectedMemoryFile.get() || m_memoryFileChangedOnDisk.get())
        return;
    if (m_memoryWrite) {
        // The newest text goes once the write under way is done, checked against its stamp.
        m_memoryWriteWaits = true;
        return;
    }
    startMemoryWrite();
}

// Needs a selected file, which is used unchecked, and no write under way, whose record would be
// replaced.
void ProjectOverviewViewModel::startMemoryWrite()
{
    auto write = std::make_shared<MemoryWrite>();
    write->path = m_selectedMemoryFile.get()->path.toLocalFile();
    write->text = m_memoryEditText.get();
    write->future = QtConcurrent::run(
        m_memoryWriter, [path = write->path, text = write->text, expected = m_memoryFileStamp] {
            return overview::writeMemoryFileUnlessChanged(path, text, expected);
        });
    // Has to stand before runMemoryWrite starts, as memoryWriteDone ignores a write that is not
    // the current one.
    m_memoryWrite = write;
    m_memoryWriteWaits = false;
    m_memoryWriting.set(true);
    runMemoryWrite(QPointer<ProjectOverviewViewModel>(this), write);
}

QCoro::Task<> ProjectOverviewViewModel::runMemoryWrite(QPointer<ProjectOverviewViewModel> self,
                                                       std::shared_ptr<MemoryWrite> write)
{
    QFuture<overview::MemoryFileWriteResult> future = write->future;
    co_await future;
    if (self)
        self->memoryWriteDone(write);
}

void ProjectOverviewViewModel::memoryWriteDone(const std::shared_ptr<MemoryWrite> &write)
{
    // Taken in already, by a save that had it finish first.
    if (m_memoryWrite != write)
        return;
    // Cleared first, because the calls further down take a set m_memoryWrite as a write still
    // under way and would put themselves off.
    m_memoryWrite.reset();
    const overview::MemoryFileWriteResult result = write->future.result();
    const auto &file = m_selectedMemoryFile.get();
    // If another file was opened meanwhile, the result must not touch the state of that one.
    const bool open = file && file->path.toLocalFile() == write->path;
    using Outcome = overview::MemoryFileWriteResult::Outcome;
    switch (result.outcome) {
    case Outcome::changedOnDisk:
        clog(memoryTag) << "the memory file changed on disk; the save waits for the user";
        if (open)
            m_memoryFileChangedOnDisk.set(true);
        break;
    case Outcome::failed:
        clog(memoryTag) << "saving a memory file failed:" << result.reason;
        if (open)
            m_memorySaveError.set(result.reason);
        break;
    case Outcome::written:
        if (open) {
            // With our own stamp taken over, the watcher's notice about this write compares equal
            // and causes no reload.
            m_memoryFileStamp = result.stamp;
            // A read still running holds an older text of the file.
            ++m_memoryReads;
            m_memorySaveError.set(std::nullopt);
            // The text that was written, not the one now in the editor: if "ab" went out and "abc"
            // is typed by now, the "c" still counts as unsaved.
            m_memorySavedText.set(write->text);
        }
        break;
    }
    // The follow-up starts before m_memoryWriting falls, so two writes in a row look like one to
    // whoever watches it.
    if (m_memoryWriteWaits && open && !m_memoryFileChangedOnDisk.get()) {
        startMemoryWrite();
        return;
    }
    m_memoryWriteWaits = false;
    m_memoryWriting.set(false);
    // Each flag is taken down before its call, so a wish is carried out once. Closing goes first;
    // it compares the stamp itself when there is text to save.
    if (std::exchange(m_closeAfterMemoryWrites, false))
        closeMemoryFile();
    else if (std::exchange(m_checkDiskAfterMemoryWrites, false))
        memoryFileMayHaveChanged();
}

void ProjectOverviewViewModel::finishMemoryWritesNow()
{
    // Blocks the calling thread. It loops because memoryWriteDone may start a follow-up write;
    // that one clears m_memoryWriteWaits, so the loop comes to an end.
    while (const std::shared_ptr<MemoryWrite> write = m_memoryWrite) {
        write->future.waitForFinished();
        memoryWriteDone(write);
    }
}

bool ProjectOverviewViewModel::writeOpenMemoryFile()
{
    // Never ahead of a write still under way, which would land after this one.
    finishMemoryWritesNow();
    // Looked up only now, since finishing the writes may have carried out a postponed close, which
    // leaves nothing to save.
    const auto &file = m_selectedMemoryFile.get();
    if (!file)
        return true;
    const QString text = m_memoryEditText.get();
    const QString path = file->path.toLocalFile();
    if (const auto failure = overview::writeMemoryFile(path, text)) {
        clog(memoryTag) << "saving a memory file failed:" << *failure;
        m_memorySaveError.set(failure);
        return false;
    }
    m_memoryFileStamp = overview::memoryFileStamp(path);
    // A read still running holds an older text of the file.
    ++m_memoryReads;
    m_memorySaveError.set(std::nullopt);
    m_memorySavedText.set(text);
    return true;
}

// True only when the file was closed. During a write it merely notes the wish, and memoryWriteDone
// calls it again; text that cannot be saved keeps the file open.
bool ProjectOverviewViewModel::closeMemoryFile()
{
    if (m_memoryWrite) {
        m_closeAfterMemoryWrites = true;
        return false;
    }
    if (hasUnsavedMemoryChanges() && !saveMemoryFile())
        return false;
    m_selectedMemoryFile.set(std::nullopt);
    m_memoryEditText.set(QString());
    m_memorySavedText.set(QString());
    m_memorySaveError.set(std::nullopt);
    m_memoryFileChangedOnDisk.set(false);
    m_memoryFileStamp.reset();
    // Outdates a read still running, which would otherwise open the file again after the close.
    ++m_memoryReads;
    watchMemoryFile();
    // Scans again so the list reflects what was saved.
    loadMemoryFiles();
    return true;
}

} // namespace corvane
