/*
 * Keeps the files open in each workspace and moves their text between disk, memory and views. An
 * OpenFile holds the text with line feeds only, next to the saved text and the exact file text,
 * and signals every change; OpenFileService opens, watches, saves and closes these files. Large
 * files are read on a worker, whose results come back to the main thread through queued calls. The
 * recorded disk state ties it together: open, reload and save set it, the check after a disk
 * change compares against it, and save asks before writing over a file that no longer matches it.
 */
#include "git/OpenFileService.h"

#include "platform/AtomicFile.h"
#include "platform/FileChangeWatcher.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PathBytes.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"
#include "platform/UnsavedTexts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QThreadPool>

#include <algorithm>

namespace corvane {

namespace {

// Not owned. When set, shared() returns it instead of the static service, so whoever sets it must
// set it back to null before destroying the object.
OpenFileService *g_sharedOverride = nullptr;

// The three bytes are taken off before decoding, so they never show up as a character in the
// editor, and writeText puts them back when the file had them.
const QByteArray byteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

QString fileName(const QUrl &url)
{
    return QFileInfo(url.toLocalFile()).fileName();
}

// Asks; afterwards the window asked over has the keys again. Some desktops give them to no
// window when the box closes, and the next shortcut (Ctrl+Q again) would go nowhere.
void askOver(QMessageBox &box)
{
    // Held weakly because exec() runs an event loop, in which the window can be destroyed before
    // the box closes.
    const QPointer<QWidget> over = box.parentWidget() ? box.parentWidget()->window() : nullptr;
    box.exec();
    if (over && over->isVisible())
        over->activateWindow();
}

// Any way out other than the first two buttons, such as Escape, counts as Cancel, so closing the
// box never loses edits.
OpenFileService::SaveAnswer askToSave(const QString &name)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowModality(Qt::WindowModal);
    box.setIcon(QMessageBox::Warning);
    box.setText(QObject::tr("Save changes to %1?").arg(name));
    box.setInformativeText(QObject::tr("Your changes will be lost if you don't save them."));
    QPushButton *save = box.addButton(QObject::tr("Save"), QMessageBox::AcceptRole);
    QPushButton *discard = box.addButton(QObject::tr("Don't Save"), QMessageBox::DestructiveRole);
    box.addButton(QObject::tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    askOver(box);
    if (box.clickedButton() == save)
        return OpenFileService::SaveAnswer::Save;
    if (box.clickedButton() == discard)
        return OpenFileService::SaveAnswer::DontSave;
    return OpenFileService::SaveAnswer::Cancel;
}

// Cancel is the default button, so a stray Return leaves the version on disk alone.
bool askToOverwrite(const QString &name)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowModality(Qt::WindowModal);
    box.setIcon(QMessageBox::Warning);
    box.setText(QObject::tr("%1 changed on disk since it was opened.").arg(name));
    box.setInformativeText(QObject::tr("Saving replaces those changes with your edits."));
    QPushButton *overwrite = box.addButton(QObject::tr("Overwrite"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QObject::tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    askOver(box);
    return box.clickedButton() == overwrite;
}

// Expects at least one name. One name goes into the question itself; with two, a.txt and b.txt,
// the question says "2 files" and the line below it lists "Unsaved: a.txt, b.txt."
OpenFileService::UnsavedAnswer askAboutUnsavedFiles(const QStringList &names)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowModality(Qt::WindowModal);
    box.setIcon(QMessageBox::Warning);
    box.setText(names.size() == 1
                    ? QObject::tr("Do you want to save the changes to %1?").arg(names.first())
                    : QObject::tr("Do you want to save the changes to %1 files?").arg(names.size()));
    box.setInformativeText(names.size() == 1
                               ? QObject::tr("Your changes will be lost if you don't save them.")
                               : QObject::tr("Unsaved: %1. Your changes will be lost if you don't save them.")
                                     .arg(names.join(QStringLiteral(", "))));
    QPushButton *saveAll = box.addButton(QObject::tr("Save All"), QMessageBox::AcceptRole);
    QPushButton *discard = box.addButton(QObject::tr("Discard"), QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QObject::tr("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    askOver(box);
    if (box.clickedButton() == saveAll)
        return OpenFileService::UnsavedAnswer::SaveAll;
    if (box.clickedButton() == discard)
        return OpenFileService::UnsavedAnswer::Discard;
    return OpenFileService::UnsavedAnswer::Cancel;
}

std::optional<QString> askForSaveLocation(const QString &oldPath)
{
    // The dialog starts at the old path. It returns an empty string when the user cancels, which
    // becomes nullopt here so that no caller takes it for a path.
    const QString path = QFileDialog::getSaveFileName(QApplication::activeWindow(), QObject::tr("Save As"), oldPath);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

void showFailure(const QString &message, const QString &informativeText)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowModality(Qt::WindowModal);
    box.setIcon(QMessageBox::Warning);
    box.setText(message);
    box.setInformativeText(informativeText);
    box.setStandardButtons(QMessageBox::Ok);
    askOver(box);
}

// Texts a file no longer holds, let go on a worker when large: giving megabytes back to the system
// is page work the window would wait for.
void releaseElsewhere(QStringList texts)
{
    constexpr qsizetype largeChars = 256 * 1024;
    // One large text sends the whole list to the worker; a list of small ones is freed on return.
    // The limit counts UTF-16 units, so 262,144 of them are 512 KiB. Strings are implicitly
    // shared, so memory only goes back when this list held the last reference.
    const bool large = std::any_of(texts.cbegin(), texts.cend(), [](const QString &text) { return text.size() > largeChars; });
    if (large && QCoreApplication::instance())
        QThreadPool::globalInstance()->start([texts = std::move(texts)]() mutable { texts.clear(); });
}

QString mixedEndingsReason()
{
    return QObject::tr("This file mixes line endings (LF, CRLF or CR). It is shown read-only so that each "
                       "line keeps its own.");
}

} // namespace

OpenFile::OpenFile(QUrl url, const QString &fileText, bool hasByteOrderMark)
    : url(std::move(url))
    , hasByteOrderMark(hasByteOrderMark)
{
    load(fileText);
}

// Turns every line ending into a line feed and reports which ending the file used and whether it
// mixed several. It works on its arguments alone, which lets the workers call it as well as the
// main thread.
QString OpenFile::viewText(const QString &fileText, QString *lineEnding, bool *mixed)
{
    return withLineFeeds(fileText, lineEnding, mixed);
}

// The text as it belongs in the file. Without edits this is the exact text read, so even mixed
// endings survive; with edits each line feed becomes the file's own ending, so "a\nb" in a CRLF
// file gives "a\r\nb".
QString OpenFile::contents() const
{
    if (!isDirty())
        return m_savedFileText;
    if (m_lineEnding == QLatin1String("\n"))
        return m_text;
    QString fileText = m_text;
    fileText.replace(QLatin1Char('\n'), m_lineEnding);
    return fileText;
}

QString OpenFile::savedContents() const
{
    return m_savedFileText;
}

void OpenFile::setContents(const QString &fileText)
{
    // Taken before the text changes, so that dirtyChanged goes out only when the state really
    // flips and not on each replacement.
    const bool wasDirty = isDirty();
    bool mixed = false;
    QString lineEnding;
    m_text = viewText(fileText, &lineEnding, &mixed);
    ++m_revision;
    m_lineEnding = lineEnding;
    m_readOnlyReason = mixed ? mixedEndingsReason() : QString();
    if (!isDirty())
        m_savedFileText = fileText;
    Q_EMIT replaced();
    if (isDirty() != wasDirty)
        Q_EMIT dirtyChanged(isDirty());
}

// Takes a whole file text as both current and saved, which drops any edits. Discarding unsaved
// changes works by passing savedContents() back in here.
void OpenFile::load(const QString &fileText)
{
    bool mixed = false;
    QString lineEnding;
    const QString text = viewText(fileText, &lineEnding, &mixed);
    takeText(fileText, text, lineEnding, mixed);
}

// Takes a new saved text by telling the views only what changed. `changes` must have been worked
// out between the current m_text and `text`; against any other text the positions would hit the
// wrong characters.
void OpenFile::loadChanged(const QString &fileText, const QString &text, const QString &lineEnding, bool mixed,
                           const QVector<LineChange> &changes)
{
    // Edits of a few lines cost what they change in every view, however long the file.
    constexpr qsizetype mostEditedChars = 256 * 1024;
    constexpr int mostEdits = 256;
    const QString readOnlyReason = mixed ? mixedEndingsReason() : QString();
    // The edit path below touches neither line ending nor read-only reason and sends no
    // dirtyChanged, so it serves only a clean, fully loaded file where both stay the same.
    // Everything else, and changes too many or too large to replay, replaces the text as a whole.
    if (m_loading || isDirty() || lineEnding != m_lineEnding || readOnlyReason != m_readOnlyReason
        || changes.size() > mostEdits || LineChanges::changedCharacters(changes) > mostEditedChars) {
        const Replacement replacement { changes, m_text };
        // Points to a local, so it is set only while takeText sends `replaced` and cleared
        // straight after. Handlers of that signal can use the changes and the old text to keep
        // their place, but must not hold on to the pointer.
        m_replacement = &replacement;
        takeText(fileText, text, lineEnding, mixed);
        m_replacement = nullptr;
        return;
    }
    // The saved texts first: the text edited below is then held here alone and changes in place
    // (shared with the saved one it would be copied whole at the first change, megabytes of fresh
    // pages on the main thread).
    QStringList before { std::exchange(m_savedFileText, fileText) };
    // Kept for the worker only when it is a buffer of its own. If it is shared with m_text,
    // another reference in this list would force the very copy that this order avoids.
    if (m_savedText.constData() != m_text.constData())
        before.append(m_savedText);
    m_savedText = text;
    // From the last change up, so that the changes above keep their positions; the first one leaves
    // the text as read.
    for (auto change = changes.crbegin(); change != changes.crend(); ++change) {
        // Positions on the new side index into `text`, those on the old side into m_text. With
        // changes at old positions 10 and 50, the one at 50 is applied first, so 10 still points
        // at the right place even if the later change altered the length.
        const QString piece = text.mid(change->newPosition, change->newLength);
        if (change + 1 == changes.crend())
            before.append(std::exchange(m_text, text));
        else
            m_text.replace(change->oldPosition, change->oldLength, piece);
        // The revision rises with each edit sent, before the signal, so a handler already sees the
        // number that belongs to the new text.
        ++m_revision;
        Q_EMIT edited(int(change->oldPosition), int(change->oldLength), piece, nullptr);
    }
    // The same characters as the text read; one copy of them kept.
    before.append(std::exchange(m_text, text));
    releaseElsewhere(std::move(before));
}

// The one place where a complete text replaces everything: current, saved and file text change
// together, so the file is clean and loaded afterwards. All fields are set before `replaced` goes
// out, because its handlers read them.
void OpenFile::takeText(const QString &fileText, const QString &text, const QString &lineEnding, bool mixed)
{
    // Must be read before the exchange below, which makes current and saved text equal.
    const bool wasDirty = isDirty();
    m_loading = false;
    // The texts before, let go once the views have taken the new one.
    QStringList before { std::exchange(m_text, text), std::exchange(m_savedText, text),
                         std::exchange(m_savedFileText, fileText) };
    ++m_revision;
    m_lineEnding = lineEnding;
    m_readOnlyReason = mixed ? mixedEndingsReason() : QString();
    Q_EMIT replaced();
    if (wasDirty)
        Q_EMIT dirtyChanged(false);
    releaseElsewhere(std::move(before));
}

// Shows a beginning of the file while the rest is still being read. It can run more than once:
// open() calls it with an empty text, then the worker's first lines replace that. Text and saved
// text stay equal, so a file half read does not count as edited.
void OpenFile::beginLoading(const QString &firstLinesFileText)
{
    bool mixed = false;
    m_text = viewText(firstLinesFileText, &m_lineEnding, &mixed);
    ++m_revision;
    m_savedText = m_text;
    m_savedFileText = firstLinesFileText;
    // The first lines can't tell whether the whole file mixes endings; finishLoading decides that.
    m_readOnlyReason.clear();
    m_loading = true;
    Q_EMIT replaced();
}

void OpenFile::finishLoading(const QString &fileText, const QString &text, const QString &lineEnding, bool mixed,
                             bool withByteOrderMark)
{
    // Another path may have supplied the full text already, such as a disk check that called
    // load(). The late result is then dropped instead of replacing newer text or edits.
    if (!m_loading)
        return;
    hasByteOrderMark = withByteOrderMark;
    takeText(fileText, text, lineEnding, mixed);
}

// Leaves the text as it is; the handler connected in readInBackground shows the reason and closes
// the file.
void OpenFile::failLoading(const QString &error)
{
    if (m_loading)
        Q_EMIT loadFailed(error);
}

void OpenFile::markSaved()
{
    // Has to come before m_savedText is set: once the two texts are equal, contents() returns the
    // old m_savedFileText, and the edits just written would be missing from it.
    const QString written = contents();
    const bool wasDirty = isDirty();
    m_savedText = m_text;
    m_savedFileText = written;
    if (wasDirty)
        Q_EMIT dirtyChanged(false);
}

void OpenFile::setDiskNotice(bool changedOnDisk, bool missingOnDisk)
{
    // Disk checks set the same notice again and again, so the signal is kept for real changes.
    if (changedOnDisk == m_changedOnDisk && missingOnDisk == m_missingOnDisk)
        return;
    m_changedOnDisk = changedOnDisk;
    m_missingOnDisk = missingOnDisk;
    Q_EMIT diskNoticeChanged();
}

// Records an edit a view has already made. `source` travels with the signal so that the view that
// made the edit can be told apart from the others; edits coming from disk carry a null source.
void OpenFile::applyEdit(int position, int charsRemoved, const QString &added, QObject *source)
{
    const bool wasDirty = isDirty();
    QString piece = added;
    // Qt's text documents separate paragraphs with U+2029, while this text uses line feeds. The
    // exchange is one character for one, so positions and lengths stay valid.
    piece.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    m_text.replace(position, charsRemoved, piece);
    ++m_revision;
    Q_EMIT edited(position, charsRemoved, piece, source);
    if (isDirty() != wasDirty)
        Q_EMIT dirtyChanged(isDirty());
}

// Starts with the real dialogs; the setters can replace each of them. m_context lives exactly as
// long as the service, so queued work holds a weak pointer to it to find out whether the service
// still exists.
OpenFileService::OpenFileService()
    : m_savePrompt(askToSave)
    , m_overwritePrompt(askToOverwrite)
    , m_failureAlert(showFailure)
    , m_unsavedFilesPrompt(askAboutUnsavedFiles)
    , m_saveLocationPrompt(askForSaveLocation)
    , m_context(std::make_unique<QObject>())
{
}

OpenFileService::~OpenFileService()
{
    // Its handlers reach this service.
    delete m_watcher.data();
}

void OpenFileService::setSaveLocationPrompt(SaveLocationPrompt prompt)
{
    m_saveLocationPrompt = std::move(prompt);
}

namespace {

// The path `path` takes when `from` becomes `to`, when it is `from` or inside it.
std::optional<QString> movedPath(const QString &path, const QString &from, const QString &to)
{
    if (path == from)
        return to;
    // The slash keeps neighbours apart: moving /a/b to /a/c turns /a/b/x.txt into /a/c/x.txt but
    // leaves /a/bc.txt where it is.
    const QString folder = from.endsWith(QLatin1Char('/')) ? from : from + QLatin1Char('/');
    if (path.startsWith(folder))
        return QDir(to).filePath(path.mid(folder.size()));
    return std::nullopt;
}

} // namespace

void OpenFileService::itemWasMoved(const QUrl &from, const QUrl &to)
{
    const QString fromPath = QDir::cleanPath(from.toLocalFile());
    const QString toPath = QDir::cleanPath(to.toLocalFile());
    // A copy of the keys, because postChange can reach handlers that open or close files while
    // this loop runs.
    const QList<QUuid> workspaces = m_filesByWorkspace.keys();
    for (const QUuid &workspaceId : workspaces) {
        bool changed = false;
        for (const OpenFilePtr &file : m_filesByWorkspace.value(workspaceId)) {
            const std::optional<QString> moved = movedPath(QDir::cleanPath(file->url.toLocalFile()), fromPath, toPath);
            if (!moved)
                continue;
            const QUrl oldURL = file->url;
            file->url = QUrl::fromLocalFile(*moved);
            // Taken at the new place, so that the move itself doesn't look like someone else's
            // change at the next save. A notice about changed content stays, and the file counts
            // as missing when nothing is found at the new path.
            file->diskState = diskStateOf(*moved);
            file->setDiskNotice(file->changedOnDisk(), !file->diskState.exists);
            // The active file is remembered by URL, so it has to follow the move or activeFile()
            // would no longer find it.
            if (m_activeFileURLByWorkspace.value(workspaceId) == oldURL)
                m_activeFileURLByWorkspace.insert(workspaceId, file->url);
            changed = true;
        }
        if (changed)
            postChange(workspaceId);
    }
    updateWatchedPaths();
}

// Marks the item's file, or every open file inside a trashed folder, as missing. The texts stay
// open with their edits, and the next save of an edited one asks for a new place.
void OpenFileService::itemWasTrashed(const QUrl &url)
{
    const QString trashed = QDir::cleanPath(url.toLocalFile());
    for (const QList<OpenFilePtr> &files : std::as_const(m_filesByWorkspace))
        for (const OpenFilePtr &file : files)
            if (movedPath(QDir::cleanPath(file->url.toLocalFile()), trashed, trashed))
                file->setDiskNotice(false, true);
    updateWatchedPaths();
}

void OpenFileService::setUnsavedFilesPrompt(UnsavedFilesPrompt prompt)
{
    m_unsavedFilesPrompt = std::move(prompt);
}

// An empty list of workspaces means all of them.
QList<OpenFilePtr> OpenFileService::unsavedFiles(const QList<QUuid> &workspaceIds) const
{
    QList<OpenFilePtr> unsaved;
    const QList<QUuid> workspaces = workspaceIds.isEmpty() ? m_filesByWorkspace.keys() : workspaceIds;
    for (const QUuid &workspaceId : workspaces)
        for (const OpenFilePtr &file : m_filesByWorkspace.value(workspaceId))
            if (file->isDirty())
                unsaved.append(file);
    return unsaved;
}

// Returns true when the caller may go on. Cancel, a failed save or a cancelled save dialog returns
// false before anything is closed, though files saved up to that point stay saved.
bool OpenFileService::resolveUnsavedFiles(const QList<QUuid> &workspaceIds, bool closeFiles)
{
    const QList<OpenFilePtr> unsaved = unsavedFiles(workspaceIds);
    if (!unsaved.isEmpty()) {
        QStringList names;
        for (const OpenFilePtr &file : unsaved)
            names.append(fileName(file->url));
        switch (m_unsavedFilesPrompt(names)) {
        case UnsavedAnswer::SaveAll:
            for (const OpenFilePtr &file : unsaved)
                if (!save(file))
                    return false;
            break;
        case UnsavedAnswer::Discard:
            // Going back to the saved text makes the file clean, which matters when closeFiles is
            // false and it stays open.
            for (const OpenFilePtr &file : unsaved)
                file->load(file->savedContents());
            break;
        case UnsavedAnswer::Cancel:
            return false;
        }
    }
    if (closeFiles) {
        const QList<QUuid> workspaces = workspaceIds.isEmpty() ? m_filesByWorkspace.keys() : workspaceIds;
        for (const QUuid &workspaceId : workspaces) {
            // Added with + so that both removals always run; with || the second would be skipped
            // whenever the first removed something.
            if (m_filesByWorkspace.remove(workspaceId) + m_activeFileURLByWorkspace.remove(workspaceId) > 0)
                postChange(workspaceId);
        }
        updateWatchedPaths();
    }
    return true;
}

// Like resolveUnsavedFiles for all workspaces, but with the texts registered in UnsavedTexts in
// the same question, and without closing anything. False means that the application must not quit.
bool OpenFileService::resolveUnsavedBeforeQuit()
{
    const QList<OpenFilePtr> unsaved = unsavedFiles();
    const QList<UnsavedTexts::Text> texts = UnsavedTexts::shared().texts();
    if (unsaved.isEmpty() && texts.isEmpty())
        return true;
    QStringList names;
    for (const OpenFilePtr &file : unsaved)
        names.append(fileName(file->url));
    for (const UnsavedTexts::Text &text : texts)
        names.append(text.name);
    switch (m_unsavedFilesPrompt(names)) {
    case UnsavedAnswer::SaveAll:
        for (const OpenFilePtr &file : unsaved)
            if (!save(file))
                return false;
        // Only reached when every file was saved. The first text that fails stops the rest, so
        // quitting never goes past something unsaved.
        for (const UnsavedTexts::Text &text : texts) {
            if (const std::optional<QString> failure = text.save()) {
                m_failureAlert(QObject::tr("Couldn't save %1").arg(text.name), *failure);
                return false;
            }
        }
        return true;
    case UnsavedAnswer::Discard:
        for (const OpenFilePtr &file : unsaved)
            file->load(file->savedContents());
        for (const UnsavedTexts::Text &text : texts)
            text.discard();
        return true;
    case UnsavedAnswer::Cancel:
        return false;
    }
    return false;
}

void OpenFileService::watch(const QString &path)
{
    if (!QCoreApplication::instance())
        return;
    if (!m_watcher) {
        // Owned by the application: it goes before the application does. One look after a burst
        // of changes (an agent writing, a branch switch).
        m_watcher = new FileChangeWatcher(QCoreApplication::instance());
        QObject::connect(m_watcher, &FileChangeWatcher::settled, m_watcher, [this] { checkFilesOnDisk(); });
    }
    m_watcher->addFile(path);
}

void OpenFileService::updateWatchedPaths()
{
    if (!m_watcher)
        return;
    // Built anew from the files now open, so a path open in two workspaces stays on the list until
    // the last of them closes it.
    QStringList wanted;
    for (const QList<OpenFilePtr> &files : std::as_const(m_filesByWorkspace))
        for (const OpenFilePtr &file : files)
            wanted << file->url.toLocalFile();
    m_watcher->setFiles(wanted);
}

void OpenFileService::checkFilesOnDisk()
{
    // Raw pointers as keys, so a file listed in two workspaces would be looked at once. Files
    // whose change a worker is already reading are left out too; that read looks again by itself
    // when it ends.
    QSet<OpenFile *> seen;
    const QList<QUuid> workspaces = m_filesByWorkspace.keys();
    for (const QUuid &workspaceId : workspaces) {
        // A copy, because taking a new text sends signals whose handlers may change the list.
        const QList<OpenFilePtr> files = m_filesByWorkspace.value(workspaceId);
        for (const OpenFilePtr &file : files) {
            if (seen.contains(file.get()) || m_readingChanges.contains(file.get()))
                continue;
            seen.insert(file.get());
            const QString path = file->url.toLocalFile();
            const OpenFile::DiskState state = diskStateOf(path);
            // A file marked missing goes on even with an unchanged state: one put back exactly as
            // it was must still lose its notice.
            if (state == file->diskState && !file->missingOnDisk())
                continue;
            if (!state.exists) {
                file->setDiskNotice(false, true);
                continue;
            }
            // A file still loading is never sent here, since the changes would be worked out
            // against a text that is only its beginning.
            if (state.size > backgroundReadBytes && !file->isLoading() && QCoreApplication::instance()) {
                readChangeInBackground(file);
                continue;
            }
            QString error;
            bool hasByteOrderMark = false;
            const std::optional<QString> text = readText(path, &error, &hasByteOrderMark);
            if (!text) {
                // diskState keeps its old value, so the next check finds the difference again and
                // retries.
                clog("OpenFileService") << "A changed open file could not be read:" << path << error;
                continue;
            }
            takeTextFromDisk(file, state, *text);
        }
    }
    updateWatchedPaths();
}

// Decides what a text found on disk does to an open file: the same as the saved one only clears
// the notice, edits win over it until the user chooses, and a clean file takes it over.
void OpenFileService::takeTextFromDisk(const OpenFilePtr &file, const OpenFile::DiskState &state,
                                       const QString &fileText, const DiskRead *read)
{
    if (fileText == file->savedContents()) {
        // Touched, or back as it was: nothing to choose.
        file->diskState = state;
        file->setDiskNotice(false, false);
        return;
    }
    if (file->isDirty()) {
        // diskState stays old on purpose: save() then sees the mismatch and asks before
        // overwriting.
        file->setDiskNotice(true, false);
        return;
    }
    if (file->isLoading()) {
        // The full text ends the loading state, so the worker's own result is ignored when it
        // arrives later.
        file->load(fileText);
    } else if (read && read->revision == file->revision()) {
        file->loadChanged(fileText, read->text, read->lineEnding, read->mixed, read->changes);
    } else {
        QString lineEnding;
        bool mixed = false;
        const QString text = OpenFile::viewText(fileText, &lineEnding, &mixed);
        file->loadChanged(fileText, text, lineEnding, mixed, LineChanges::between(file->text(), text));
    }
    file->diskState = state;
    file->setDiskNotice(false, false);
}

// Reads and compares on a worker, then applies the result on the main thread. Only that last step
// touches the service or the file; until it runs, the entry in m_readingChanges keeps checks from
// starting a second read.
void OpenFileService::readChangeInBackground(const OpenFilePtr &file)
{
    m_readingChanges.insert(file.get());
    const std::weak_ptr<OpenFile> weak = file;
    const OpenFile *reading = file.get();
    const QString path = file->url.toLocalFile();
    // The text the file holds now, shared with the worker: an edit meanwhile copies it first.
    const QString before = file->text();
    const quint64 revision = file->revision();
    QPointer<QObject> context = m_context.get();
    QThreadPool::globalInstance()->start([this, context, weak, reading, path, before, revision] {
        // Taken before the read. A write that lands during it makes the later comparison differ,
        // and the file is looked at again.
        const OpenFile::DiskState state = diskStateOf(path);
        QString error;
        const std::optional<QString> fileText = readText(path, &error);
        DiskRead read;
        read.revision = revision;
        if (fileText) {
            read.text = OpenFile::viewText(*fileText, &read.lineEnding, &read.mixed);
            read.changes = LineChanges::between(before, read.text);
        }
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [this, context, weak, reading, path, state, fileText, error, read] {
                // The service may have been destroyed since, and `this` with it; the context is
                // checked before any member is used.
                if (!context)
                    return;
                // Removed even if the file is gone: a new file could get the same address and
                // would be skipped forever. The pointer is only a key and never followed.
                m_readingChanges.remove(reading);
                const OpenFilePtr file = weak.lock();
                if (!file)
                    return;
                if (!fileText) {
                    clog("OpenFileService") << "A changed open file could not be read:" << path << error;
                    return;
                }
                takeTextFromDisk(file, state, *fileText, &read);
                // Changed again while it was read: looked at once more.
                if (diskStateOf(path) != state)
                    checkFilesOnDisk();
            },
            Qt::QueuedConnection);
    });
}

// Gives up the edits for the version on disk. When the read fails, the text and its edits stay and
// the failure is shown.
bool OpenFileService::reloadFromDisk(const OpenFilePtr &file)
{
    if (!file)
        return false;
    const QString path = file->url.toLocalFile();
    QString error;
    const std::optional<QString> text = readText(path, &error);
    if (!text) {
        m_failureAlert(QObject::tr("Couldn't open %1").arg(fileName(file->url)), error);
        return false;
    }
    // The edits go, the views keep their place by the lines the text on disk shares with them.
    QString lineEnding;
    bool mixed = false;
    const QString viewText = OpenFile::viewText(*text, &lineEnding, &mixed);
    file->loadChanged(*text, viewText, lineEnding, mixed, LineChanges::between(file->text(), viewText));
    file->diskState = diskStateOf(path);
    file->setDiskNotice(false, false);
    return true;
}

void OpenFileService::keepEdits(const OpenFilePtr &file)
{
    if (!file)
        return;
    // Chosen with the change in view: the next save writes over it without asking again.
    file->diskState = diskStateOf(file->url.toLocalFile());
    // Only the question of changed content is settled. A missing file stays marked, so the next
    // save still asks for a place.
    file->setDiskNotice(false, file->missingOnDisk());
}

OpenFileService &OpenFileService::shared()
{
    if (g_sharedOverride)
        return *g_sharedOverride;
    static OpenFileService service;
    return service;
}

void OpenFileService::setShared(OpenFileService *service)
{
    g_sharedOverride = service;
}

void OpenFileService::setSavePrompt(SavePrompt prompt)
{
    m_savePrompt = std::move(prompt);
}

void OpenFileService::setOverwritePrompt(OverwritePrompt prompt)
{
    m_overwritePrompt = std::move(prompt);
}

// Judges a file by existence, size and time of change, without reading it, so comparing is cheap.
// QFileInfo follows links, so a link to nothing counts as missing.
OpenFile::DiskState OpenFileService::diskStateOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return { true, info.size(), info.lastModified() };
}

void OpenFileService::setFailureAlert(FailureAlert alert)
{
    m_failureAlert = std::move(alert);
}

QList<OpenFilePtr> OpenFileService::openFiles(const QUuid &workspaceId) const
{
    return m_filesByWorkspace.value(workspaceId);
}

std::optional<QUrl> OpenFileService::activeFileURL(const QUuid &workspaceId) const
{
    const auto it = m_activeFileURLByWorkspace.constFind(workspaceId);
    if (it == m_activeFileURLByWorkspace.constEnd())
        return std::nullopt;
    return *it;
}

// Null when nothing is active, and also when the remembered URL belongs to no open file, since
// setActiveFile doesn't check that.
OpenFilePtr OpenFileService::activeFile(const QUuid &workspaceId) const
{
    const std::optional<QUrl> url = activeFileURL(workspaceId);
    if (!url)
        return nullptr;
    for (const OpenFilePtr &file : m_filesByWorkspace.value(workspaceId))
        if (file->url == *url)
            return file;
    return nullptr;
}

// Gives the text with its own line endings and without the byte order mark. Both out parameters
// may be null; `error` is set only on failure and the mark only on success.
std::optional<QString> OpenFileService::readText(const QString &path, QString *error, bool *hasByteOrderMark)
{
    RegularFileRead read = readRegularFile(path, maxFileBytes);
    if (!read.ok()) {
        if (error)
            *error = read.reason;
        return std::nullopt;
    }
    QByteArray &bytes = read.bytes;
    const bool mark = bytes.startsWith(byteOrderMark);
    if (mark)
        bytes.remove(0, byteOrderMark.size());
    // Checked before decoding because fromUtf8 replaces invalid bytes with U+FFFD; saving that
    // text would destroy the original bytes.
    if (!isValidUtf8(bytes)) {
        if (error)
            *error = QObject::tr("The file isn't UTF-8 text.");
        return std::nullopt;
    }
    if (hasByteOrderMark)
        *hasByteOrderMark = mark;
    // With its size: a NUL inside the text does not end it.
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

bool OpenFileService::writeText(const QString &path, const QString &text, QString *error,
                                bool withByteOrderMark)
{
    // Replacing a symbolic link by a file would cut the link; write where it points instead.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        // The canonical path is empty when the link's target doesn't exist. The link's own target
        // is used then, so the file is created where the link points.
        target = resolved.isEmpty() ? info.symLinkTarget() : resolved;
    }
    const QByteArray bytes = (withByteOrderMark ? byteOrderMark : QByteArray()) + text.toUtf8();
    const AtomicFileWrite written = writeFileAtomically(target, bytes);
    if (!written.ok() && error)
        *error = written.reason;
    return written.ok();
}

void OpenFileService::postChange(const QUuid &workspaceId)
{
    NotificationCenter::shared().post(QStringLiteral("openFilesDidChange"),
                                      { { QStringLiteral("workspaceId"), workspaceId } });
}

// Opens the file unless the workspace has it, and makes it active in both cases. A large file
// returns true before it is read; if that read fails, the file is closed again later.
bool OpenFileService::open(const QUrl &url, const QUuid &workspaceId)
{
    // No QString names such a file, so the editor could neither read nor save it by name.
    const QByteArray pathBytes = localBytesOf(url);
    if (!isValidUtf8(pathBytes)) {
        const QString name = readableBytes(pathBytes.mid(pathBytes.lastIndexOf('/') + 1));
        m_failureAlert(QObject::tr("Couldn't open %1").arg(name),
                       QObject::tr("The file's name is not valid UTF-8, and the editor can only open files "
                                   "whose names are. Rename the file to open it here."));
        return false;
    }
    // operator[] adds an empty entry for a workspace that has none yet, which the failure path
    // below has to take out again.
    QList<OpenFilePtr> &files = m_filesByWorkspace[workspaceId];
    const bool alreadyOpen = std::any_of(files.cbegin(), files.cend(),
                                         [&](const OpenFilePtr &file) { return file->url == url; });
    if (!alreadyOpen) {
        // Taken before the text is read, so a write in between shows up as a difference at the
        // next check.
        const OpenFile::DiskState diskState = diskStateOf(url.toLocalFile());
        OpenFilePtr file;
        // Only sizes between the two limits go to the worker. A file above maxFileBytes takes the
        // direct way, where readText applies that limit and gives the reason at once.
        if (diskState.size > backgroundReadBytes && diskState.size <= maxFileBytes) {
            // Reading and decoding megabytes would freeze the window: the file opens now and
            // takes its text when the worker is done.
            file = std::make_shared<OpenFile>(url, QString());
            file->beginLoading(QString());
        } else {
            QString error;
            bool hasByteOrderMark = false;
            std::optional<QString> text = readText(url.toLocalFile(), &error, &hasByteOrderMark);
            if (!text) {
                // After this removal `files` refers to nothing and must not be used. It happens
                // before the alert, whose event loop can run other code.
                if (files.isEmpty())
                    m_filesByWorkspace.remove(workspaceId);
                m_failureAlert(QObject::tr("Couldn't open %1").arg(fileName(url)), error);
                return false;
            }
            file = std::make_shared<OpenFile>(url, *text, hasByteOrderMark);
        }
        file->diskState = diskState;
        watch(url.toLocalFile());
        // The unsaved mark follows the first edit and the way back to the saved text.
        QObject::connect(file.get(), &OpenFile::dirtyChanged, file.get(),
                         [this, workspaceId] { postChange(workspaceId); });
        files.append(file);
        if (file->isLoading())
            readInBackground(file);
    }
    m_activeFileURLByWorkspace.insert(workspaceId, url);
    postChange(workspaceId);
    return true;
}

namespace {

// A file's first lines as a worker reads them before the whole: whole lines of valid UTF-8 only.
std::optional<QString> firstLinesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    QByteArray bytes = file.read(64 * 1024);
    if (bytes.startsWith(byteOrderMark))
        bytes.remove(0, byteOrderMark.size());
    // Cutting after the last line feed leaves no half character and no split CRLF at the end:
    // "ab\ncd" becomes "ab\n". Without a line feed in the first 64 KiB there is nothing to show
    // early.
    const int end = int(bytes.lastIndexOf('\n'));
    if (end < 0)
        return std::nullopt;
    bytes.truncate(end + 1);
    if (!isValidUtf8(bytes))
        return std::nullopt;
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

} // namespace

void OpenFileService::readInBackground(const OpenFilePtr &file)
{
    const std::weak_ptr<OpenFile> weak = file;
    const QString path = file->url.toLocalFile();
    // A failed read closes the file again, with its reason.
    QObject::connect(file.get(), &OpenFile::loadFailed, m_context.get(), [this, weak](const QString &error) {
        if (const OpenFilePtr failed = weak.lock()) {
            m_failureAlert(QObject::tr("Couldn't open %1").arg(fileName(failed->url)), error);
            dropFile(failed);
        }
    });
    // The worker never touches the file: what it read is handed to the main thread, which drops
    // it when the file was closed meanwhile.
    QThreadPool::globalInstance()->start([weak, path] {
        // Both results are posted from one thread to one receiver, and Qt delivers those in order,
        // so the first lines arrive before the whole text.
        const auto handOver = [](auto &&deliver) {
            if (QCoreApplication *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, std::forward<decltype(deliver)>(deliver), Qt::QueuedConnection);
        };
        if (const std::optional<QString> firstLines = firstLinesOf(path)) {
            handOver([weak, firstLines] {
                // Without the loading check, late first lines would cut a file that already has
                // its whole text back to its beginning.
                if (const OpenFilePtr opened = weak.lock(); opened && opened->isLoading())
                    opened->beginLoading(*firstLines);
            });
        }
        QString error;
        bool hasByteOrderMark = false;
        const std::optional<QString> fileText = readText(path, &error, &hasByteOrderMark);
        QString text;
        QString lineEnding;
        bool mixed = false;
        if (fileText)
            text = OpenFile::viewText(*fileText, &lineEnding, &mixed);
        handOver([weak, fileText, text, lineEnding, mixed, hasByteOrderMark, error] {
            const OpenFilePtr opened = weak.lock();
            if (!opened)
                return;
            if (fileText)
                opened->finishLoading(*fileText, text, lineEnding, mixed, hasByteOrderMark);
            else
                opened->failLoading(error);
        });
    });
}

// Closes without a question in every workspace that lists the file; it is used for files whose
// text never arrived.
void OpenFileService::dropFile(const OpenFilePtr &file)
{
    const QList<QUuid> workspaces = m_filesByWorkspace.keys();
    for (const QUuid &workspaceId : workspaces) {
        if (m_filesByWorkspace.value(workspaceId).contains(file))
            close(file->url, workspaceId, false);
    }
}

// Without a URL no file is active. Both ways announce the change.
void OpenFileService::setActiveFile(const std::optional<QUrl> &url, const QUuid &workspaceId)
{
    if (url)
        m_activeFileURLByWorkspace.insert(workspaceId, *url);
    else
        m_activeFileURLByWorkspace.remove(workspaceId);
    postChange(workspaceId);
}

// Returns false only when the user cancels or the save fails; a file that isn't open counts as
// closed.
bool OpenFileService::close(const QUrl &url, const QUuid &workspaceId, bool promptIfDirty)
{
    const auto entry = m_filesByWorkspace.find(workspaceId);
    if (entry == m_filesByWorkspace.end())
        return true;
    const auto found = std::find_if(entry->cbegin(), entry->cend(),
                                    [&](const OpenFilePtr &file) { return file->url == url; });
    if (found == entry->cend())
        return true;
    // An own reference: the iterators may no longer be valid after the prompt, and the file must
    // outlive its removal from the list.
    const OpenFilePtr file = *found;

    if (promptIfDirty && file->isDirty()) {
        switch (m_savePrompt(fileName(file->url))) {
        case SaveAnswer::Save:
            if (!save(file))
                return false;
            break;
        case SaveAnswer::DontSave:
            break;
        case SaveAnswer::Cancel:
            return false;
        }
    }

    // The prompt and the save may have run other code: look the file up again.
    QList<OpenFilePtr> files = m_filesByWorkspace.value(workspaceId);
    files.removeOne(file);
    if (files.isEmpty())
        m_filesByWorkspace.remove(workspaceId);
    else
        m_filesByWorkspace.insert(workspaceId, files);
    updateWatchedPaths();

    // Compared with the file's present URL, because a save to another place may have changed it.
    // The last file in the list takes over: closing c in a, b, c makes b active.
    if (activeFileURL(workspaceId) == file->url) {
        if (files.isEmpty())
            m_activeFileURLByWorkspace.remove(workspaceId);
        else
            m_activeFileURLByWorkspace.insert(workspaceId, files.last()->url);
    }
    postChange(workspaceId);
    return true;
}

// Writes the edits and brings every record in line with the new file. False means nothing was
// marked as saved: the user declined a question or the write failed, and the edits remain.
bool OpenFileService::save(const OpenFilePtr &file)
{
    if (!file)
        return false;
    // An untouched file is never written: its bytes stay exactly as they are.
    if (!file->isDirty())
        return true;
    QString path = file->url.toLocalFile();
    if (file->missingOnDisk() || !QFileInfo::exists(path)) {
        // Gone from its place (deleted, renamed elsewhere): saved where the user says.
        const std::optional<QString> chosen = m_saveLocationPrompt(path);
        if (!chosen)
            return false;
        path = *chosen;
    } else if (diskStateOf(path) != file->diskState) {
        // Changed by someone else (an agent, another editor): only a different text counts.
        QString ignored;
        const std::optional<QString> onDisk = readText(path, &ignored);
        // A file merely touched, with the text last read, is written without a question. One that
        // can't be read counts as changed, because nothing shows that it is the same.
        if ((!onDisk || *onDisk != file->savedContents()) && !m_overwritePrompt(fileName(file->url)))
            return false;
    }
    QString error;
    if (!writeText(path, file->contents(), &error, file->hasByteOrderMark)) {
        m_failureAlert(QObject::tr("Couldn't save %1").arg(QFileInfo(path).fileName()), error);
        return false;
    }
    const QUrl oldURL = file->url;
    if (path != oldURL.toLocalFile()) {
        // Saved elsewhere: the file is open there from now on, shown where it was shown.
        file->url = QUrl::fromLocalFile(path);
        // Every workspace that shows this file as active must follow to the new URL; the test for
        // the file itself leaves out one that only has the same old URL.
        for (auto it = m_activeFileURLByWorkspace.begin(); it != m_activeFileURLByWorkspace.end(); ++it)
            if (*it == oldURL && m_filesByWorkspace.value(it.key()).contains(file))
                *it = file->url;
    }
    {
        // Announced below, after the save itself.
        const QSignalBlocker quiet(file.get());
        file->markSaved();
    }
    // Recorded after the write, so the next disk check doesn't take this save for someone else's
    // change.
    file->diskState = diskStateOf(path);
    file->setDiskNotice(false, false);
    NotificationCenter::shared().post(QStringLiteral("editorDidSaveFile"),
                                      { { QStringLiteral("url"), file->url } });
    // Stands in for the signal blocked above: by now URL, disk state and notice are all up to date
    // for whoever reacts.
    const QList<QUuid> workspaces = m_filesByWorkspace.keys();
    for (const QUuid &workspaceId : workspaces) {
        if (m_filesByWorkspace.value(workspaceId).contains(file))
            postChange(workspaceId);
    }
    if (file->url != oldURL)
        updateWatchedPaths();
    return true;
}

} // namespace corvane
