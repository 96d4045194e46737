#pragma once

#include "platform/LineChanges.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class FileChangeWatcher;

// One text file open in the built-in editor of one workspace, shared by every editor view of it.
// The text is kept as the views show it (one '\n' per line break) and written back with the line
// ending found at read, so a save changes only what the user edited; no-break spaces, U+2028 and
// U+2029 are kept as they are. Main thread only.
class OpenFile : public QObject
{
    Q_OBJECT
public:
    OpenFile(QUrl url, const QString &fileText, bool hasByteOrderMark = false);

    // Where the file is; it follows a rename or move made in the app.
    QUrl url;
    // The file began with a UTF-8 byte-order mark; it is not part of the text and is written back.
    bool hasByteOrderMark;

    // The text as the views show it: each line break one '\n'.
    const QString &text() const { return m_text; }
    // The file's text as a save writes it: the text with the file's own line ending.
    QString contents() const;
    // The file's text as last read or written.
    QString savedContents() const;
    // Replaces the whole text by a file's text (a reload, a text from elsewhere); views follow.
    void setContents(const QString &fileText);
    // Takes a file's text as read from disk: shown, and the saved text.
    void load(const QString &fileText);
    // Takes a changed file's text as read from disk, `changes` the lines it changed from the text
    // now. A few changed lines reach the views as edits of those lines (each view keeps its place
    // and applies no more than that); otherwise the text is replaced, the changes readable through
    // lineChangesOfReplacement while the views hear of it.
    void loadChanged(const QString &fileText, const QString &text, const QString &lineEnding, bool mixed,
                     const QVector<LineChange> &changes);
    // While `replaced` is delivered after a change of the file on disk: the lines it changed, and
    // the text before it. Null otherwise.
    const QVector<LineChange> *lineChangesOfReplacement() const { return m_replacement ? &m_replacement->changes : nullptr; }
    QString textBeforeReplacement() const { return m_replacement ? m_replacement->before : QString(); }
    // A large file is read on a worker thread: until then the file holds no text, or only its
    // first lines, and its views keep it read-only.
    bool isLoading() const { return m_loading; }
    void beginLoading(const QString &firstLinesFileText);
    // The read's outcome; ignored once the file took a text otherwise (a reload).
    void finishLoading(const QString &fileText, const QString &text, const QString &lineEnding, bool mixed,
                       bool hasByteOrderMark);
    void failLoading(const QString &error);
    // Takes the text just written as the saved one.
    void markSaved();
    bool isDirty() const { return m_text != m_savedText; }
    // Goes up with every change of the text: a view that kept what it laid out of the text knows
    // whether that still holds.
    quint64 revision() const { return m_revision; }

    // "\n", "\r\n" or "\r": what a save puts between lines.
    QString lineEnding() const { return m_lineEnding; }
    // Why the editor shows this file read-only (it mixes line endings that an edit could not
    // keep), or empty text.
    QString readOnlyReason() const { return m_readOnlyReason; }

    // An edit made in one view: `charsRemoved` characters at `position` replaced by `added`
    // (line breaks as '\n' or U+2029). Every other view follows through `edited`.
    void applyEdit(int position, int charsRemoved, const QString &added, QObject *source);

    // Someone else changed the file on disk while it had unsaved edits here: the user chooses
    // which text stays (reload, keep mine). Cleared by a save, a reload or keeping mine.
    bool changedOnDisk() const { return m_changedOnDisk; }
    // The file is gone from its place on disk (deleted or renamed elsewhere).
    bool missingOnDisk() const { return m_missingOnDisk; }
    void setDiskNotice(bool changedOnDisk, bool missingOnDisk);

    // The file on disk as last read or written here: a later change by someone else is noticed
    // before it would be overwritten.
    struct DiskState {
        bool exists = false;
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const DiskState &) const = default;
    };
    DiskState diskState;

    // The text a view shows for a file's text, and whether each line break can be written back as
    // one line ending.
    static QString viewText(const QString &fileText, QString *lineEnding, bool *mixed);

Q_SIGNALS:
    // An edit by `source`; the other views apply it to their own text.
    void edited(int position, int charsRemoved, const QString &added, QObject *source);
    // The whole text was replaced.
    void replaced();
    void dirtyChanged(bool dirty);
    void diskNoticeChanged();
    // The file could not be read after all (a large file read on a worker thread).
    void loadFailed(const QString &error);

private:
    void takeText(const QString &fileText, const QString &text, const QString &lineEnding, bool mixed);

    struct Replacement {
        QVector<LineChange> changes;
        QString before;
    };
    const Replacement *m_replacement = nullptr;
    bool m_loading = false;
    quint64 m_revision = 0;
    QString m_text;
    QString m_savedText;
    QString m_savedFileText;
    QString m_lineEnding = QStringLiteral("\n");
    QString m_readOnlyReason;
    bool m_changedOnDisk = false;
    bool m_missingOnDisk = false;
};

using OpenFilePtr = std::shared_ptr<OpenFile>;

// The files each workspace has open in the editor, the one shown, and their saving. Posts
// "openFilesDidChange" ("workspaceId") after every change of a workspace's list or active file
// and after a save, and "editorDidSaveFile" ("url") after every successful save. Main thread only.
class OpenFileService
{
public:
    enum class SaveAnswer { Save, DontSave, Cancel };

    // Asked before closing a file with unsaved changes; gets the file's name.
    using SavePrompt = std::function<SaveAnswer(const QString &fileName)>;
    // Asked before a save would replace a file that changed on disk since it was read or saved;
    // gets the file's name, answers whether to overwrite.
    using OverwritePrompt = std::function<bool(const QString &fileName)>;
    // Shows a failed read or write: message ("Couldn't open notes.txt") and the reason.
    using FailureAlert = std::function<void(const QString &message, const QString &informativeText)>;
    // Asked where to save a file that is gone from its place; gets the old path, answers the new
    // one (nothing: cancelled).
    using SaveLocationPrompt = std::function<std::optional<QString>(const QString &oldPath)>;

    // Asked before a quit or a closing window or workspace would drop unsaved edits; gets the
    // names of the unsaved files.
    enum class UnsavedAnswer { SaveAll, Discard, Cancel };
    using UnsavedFilesPrompt = std::function<UnsavedAnswer(const QStringList &fileNames)>;

    OpenFileService();
    ~OpenFileService();
    OpenFileService(const OpenFileService &) = delete;
    OpenFileService &operator=(const OpenFileService &) = delete;

    static OpenFileService &shared();
    // Tests install their own instance; null restores the built-in one.
    static void setShared(OpenFileService *service);

    // Default: modal message boxes. Tests answer without a dialog.
    void setSavePrompt(SavePrompt prompt);
    void setFailureAlert(FailureAlert alert);
    void setOverwritePrompt(OverwritePrompt prompt);
    void setUnsavedFilesPrompt(UnsavedFilesPrompt prompt);
    void setSaveLocationPrompt(SaveLocationPrompt prompt);

    QList<OpenFilePtr> openFiles(const QUuid &workspaceId) const;
    OpenFilePtr activeFile(const QUuid &workspaceId) const;
    std::optional<QUrl> activeFileURL(const QUuid &workspaceId) const;

    // Opens a file and makes it the active one. A file over backgroundReadBytes opens at once and
    // takes its text when a worker has read it; a failed read is shown then and closes it again.
    bool open(const QUrl &url, const QUuid &workspaceId);
    void setActiveFile(const std::optional<QUrl> &url, const QUuid &workspaceId);
    bool close(const QUrl &url, const QUuid &workspaceId, bool promptIfDirty);
    // Asks first when the file changed on disk since it was read or saved (Cancel keeps the edits).
    bool save(const OpenFilePtr &file);
    static OpenFile::DiskState diskStateOf(const QString &path);

    // The files with unsaved edits in these workspaces (every workspace when none is given).
    QList<OpenFilePtr> unsavedFiles(const QList<QUuid> &workspaceIds = {}) const;
    // Before a quit, or before a window or workspace closes with these workspaces' files (every
    // workspace when none is given): asks once about the unsaved files. Save All saves each,
    // Discard drops their edits; with `closeFiles` the workspaces' files are closed after that.
    // False when the user cancelled or a save failed: nothing closes then.
    bool resolveUnsavedFiles(const QList<QUuid> &workspaceIds = {}, bool closeFiles = false);
    // Before a quit: asks once about every unsaved open file and every other unsaved text the app
    // holds (UnsavedTexts), naming each. Save All saves each, Discard drops the edits. False when
    // the user cancelled or a save failed (it is shown): the app stays then.
    bool resolveUnsavedBeforeQuit();

    // Looks at every open file on disk again (run by itself shortly after a watched file or folder
    // changes): an unmodified file takes the new text, a modified one is marked changedOnDisk, a
    // file gone is marked missingOnDisk.
    void checkFilesOnDisk();
    // The text on disk replaces the edits (the "Reload" of a file changed on disk).
    bool reloadFromDisk(const OpenFilePtr &file);
    // The edits stay and the next save writes them without asking (the "Keep Mine").
    void keepEdits(const OpenFilePtr &file);

    // A file or folder was renamed or moved in the app: the open files at or under `from` follow.
    void itemWasMoved(const QUrl &from, const QUrl &to);
    // A file or folder was moved to the trash in the app: the open files at or under it are gone.
    void itemWasTrashed(const QUrl &url);

    // The workspace shown in the main window; kept for the views, not used by the operations.
    std::optional<QUuid> currentWorkspaceId;

    // The largest file the editor opens.
    static constexpr qint64 maxFileBytes = 10 * 1024 * 1024;
    // A larger file is read and decoded on a worker thread; it opens at once with its first lines.
    static constexpr qint64 backgroundReadBytes = 256 * 1024;

    // Reads a whole regular file of at most maxFileBytes as UTF-8; nullopt with a reason when it
    // can't be read, isn't a regular file, is too large or isn't UTF-8. A leading byte-order mark
    // is reported in `hasByteOrderMark` and left out of the text.
    static std::optional<QString> readText(const QString &path, QString *error,
                                           bool *hasByteOrderMark = nullptr);
    // Writes atomically, with a byte-order mark first when asked; a symbolic link is kept and its
    // target written.
    static bool writeText(const QString &path, const QString &text, QString *error,
                          bool byteOrderMark = false);

private:
    void postChange(const QUuid &workspaceId);
    void readInBackground(const OpenFilePtr &file);
    // A large file changed on disk is read, and its changed lines found, on a worker thread.
    void readChangeInBackground(const OpenFilePtr &file);
    // What a worker made of a changed file's text: its text as the views show it, and its changed
    // lines from the text the file held at `revision`.
    struct DiskRead {
        QString text;
        QString lineEnding;
        bool mixed = false;
        QVector<LineChange> changes;
        quint64 revision = 0;
    };
    // The file's text read from disk after a change there.
    void takeTextFromDisk(const OpenFilePtr &file, const OpenFile::DiskState &state, const QString &fileText,
                          const DiskRead *read = nullptr);
    void dropFile(const OpenFilePtr &file);
    void watch(const QString &path);
    void updateWatchedPaths();

    QHash<QUuid, QList<OpenFilePtr>> m_filesByWorkspace;
    QHash<QUuid, QUrl> m_activeFileURLByWorkspace;
    SavePrompt m_savePrompt;
    OverwritePrompt m_overwritePrompt;
    FailureAlert m_failureAlert;
    UnsavedFilesPrompt m_unsavedFilesPrompt;
    SaveLocationPrompt m_saveLocationPrompt;
    QPointer<FileChangeWatcher> m_watcher;
    // The files whose change on disk a worker is reading.
    QSet<const OpenFile *> m_readingChanges;
    // Receives what worker threads hand back; gone with the service.
    std::unique_ptr<QObject> m_context;
};

} // namespace corvane
