#include "git/OpenFileService.h"

#include "platform/NotificationCenter.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>

#include <algorithm>

namespace corvane {

namespace {

OpenFileService *g_sharedOverride = nullptr;

const QByteArray byteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

QString fileName(const QUrl &url)
{
    return QFileInfo(url.toLocalFile()).fileName();
}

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
    box.exec();
    if (box.clickedButton() == save)
        return OpenFileService::SaveAnswer::Save;
    if (box.clickedButton() == discard)
        return OpenFileService::SaveAnswer::DontSave;
    return OpenFileService::SaveAnswer::Cancel;
}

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
    box.exec();
    return box.clickedButton() == overwrite;
}

void showFailure(const QString &message, const QString &informativeText)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowModality(Qt::WindowModal);
    box.setIcon(QMessageBox::Warning);
    box.setText(message);
    box.setInformativeText(informativeText);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

} // namespace

OpenFile::OpenFile(QUrl url, QString text, bool hasByteOrderMark)
    : url(std::move(url))
    , contents(text)
    , savedContents(std::move(text))
    , hasByteOrderMark(hasByteOrderMark)
{
}

OpenFileService::OpenFileService()
    : m_savePrompt(askToSave)
    , m_overwritePrompt(askToOverwrite)
    , m_failureAlert(showFailure)
{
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
        target = resolved.isEmpty() ? info.symLinkTarget() : resolved;
    }
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = (withByteOrderMark ? byteOrderMark : QByteArray()) + text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

void OpenFileService::postChange(const QUuid &workspaceId)
{
    NotificationCenter::shared().post(QStringLiteral("openFilesDidChange"),
                                      { { QStringLiteral("workspaceId"), workspaceId } });
}

bool OpenFileService::open(const QUrl &url, const QUuid &workspaceId)
{
    QList<OpenFilePtr> &files = m_filesByWorkspace[workspaceId];
    const bool alreadyOpen = std::any_of(files.cbegin(), files.cend(),
                                         [&](const OpenFilePtr &file) { return file->url == url; });
    if (!alreadyOpen) {
        QString error;
        bool hasByteOrderMark = false;
        std::optional<QString> text = readText(url.toLocalFile(), &error, &hasByteOrderMark);
        if (!text) {
            if (files.isEmpty())
                m_filesByWorkspace.remove(workspaceId);
            m_failureAlert(QObject::tr("Couldn't open %1").arg(fileName(url)), error);
            return false;
        }
        auto file = std::make_shared<OpenFile>(url, std::move(*text), hasByteOrderMark);
        file->diskState = diskStateOf(url.toLocalFile());
        files.append(std::move(file));
    }
    m_activeFileURLByWorkspace.insert(workspaceId, url);
    postChange(workspaceId);
    return true;
}

void OpenFileService::setActiveFile(const std::optional<QUrl> &url, const QUuid &workspaceId)
{
    if (url)
        m_activeFileURLByWorkspace.insert(workspaceId, *url);
    else
        m_activeFileURLByWorkspace.remove(workspaceId);
    postChange(workspaceId);
}

bool OpenFileService::close(const QUrl &url, const QUuid &workspaceId, bool promptIfDirty)
{
    const auto entry = m_filesByWorkspace.find(workspaceId);
    if (entry == m_filesByWorkspace.end())
        return true;
    const auto found = std::find_if(entry->cbegin(), entry->cend(),
                                    [&](const OpenFilePtr &file) { return file->url == url; });
    if (found == entry->cend())
        return true;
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

    if (activeFileURL(workspaceId) == file->url) {
        if (files.isEmpty())
            m_activeFileURLByWorkspace.remove(workspaceId);
        else
            m_activeFileURLByWorkspace.insert(workspaceId, files.last()->url);
    }
    postChange(workspaceId);
    return true;
}

bool OpenFileService::save(const OpenFilePtr &file)
{
    if (!file)
        return false;
    const QString path = file->url.toLocalFile();
    if (diskStateOf(path) != file->diskState) {
        // Changed by someone else (an agent, another editor): only a different text counts.
        QString ignored;
        const std::optional<QString> onDisk = readText(path, &ignored);
        if ((!onDisk || *onDisk != file->savedContents) && !m_overwritePrompt(fileName(file->url)))
            return false;
    }
    QString error;
    if (!writeText(path, file->contents, &error, file->hasByteOrderMark)) {
        m_failureAlert(QObject::tr("Couldn't save %1").arg(fileName(file->url)), error);
        return false;
    }
    file->savedContents = file->contents;
    file->diskState = diskStateOf(path);
    NotificationCenter::shared().post(QStringLiteral("editorDidSaveFile"),
                                      { { QStringLiteral("url"), file->url } });
    const QList<QUuid> workspaces = m_filesByWorkspace.keys();
    for (const QUuid &workspaceId : workspaces)
        if (m_filesByWorkspace.value(workspaceId).contains(file))
            postChange(workspaceId);
    return true;
}

} // namespace corvane
