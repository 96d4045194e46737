#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// One text file open in the built-in editor of one workspace. Main thread only.
class OpenFile
{
public:
    OpenFile(QUrl url, QString text, bool hasByteOrderMark = false);

    const QUrl url;
    QString contents; // as edited
    QString savedContents; // as last read or written
    // The file began with a UTF-8 byte-order mark; it is not part of the text and is written back.
    const bool hasByteOrderMark;

    bool isDirty() const { return contents != savedContents; }

    // The file on disk as last read or written here: a later change by someone else is noticed
    // before it would be overwritten.
    struct DiskState {
        bool exists = false;
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const DiskState &) const = default;
    };
    DiskState diskState;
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

    OpenFileService();

    static OpenFileService &shared();
    // Tests install their own instance; null restores the built-in one.
    static void setShared(OpenFileService *service);

    // Default: modal message boxes. Tests answer without a dialog.
    void setSavePrompt(SavePrompt prompt);
    void setFailureAlert(FailureAlert alert);
    void setOverwritePrompt(OverwritePrompt prompt);

    QList<OpenFilePtr> openFiles(const QUuid &workspaceId) const;
    OpenFilePtr activeFile(const QUuid &workspaceId) const;
    std::optional<QUrl> activeFileURL(const QUuid &workspaceId) const;

    bool open(const QUrl &url, const QUuid &workspaceId);
    void setActiveFile(const std::optional<QUrl> &url, const QUuid &workspaceId);
    bool close(const QUrl &url, const QUuid &workspaceId, bool promptIfDirty);
    // Asks first when the file changed on disk since it was read or saved (Cancel keeps the edits).
    bool save(const OpenFilePtr &file);
    static OpenFile::DiskState diskStateOf(const QString &path);

    // The workspace shown in the main window; kept for the views, not used by the operations.
    std::optional<QUuid> currentWorkspaceId;

    // The largest file the editor opens.
    static constexpr qint64 maxFileBytes = 10 * 1024 * 1024;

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

    QHash<QUuid, QList<OpenFilePtr>> m_filesByWorkspace;
    QHash<QUuid, QUrl> m_activeFileURLByWorkspace;
    SavePrompt m_savePrompt;
    OverwritePrompt m_overwritePrompt;
    FailureAlert m_failureAlert;
};

} // namespace corvane
