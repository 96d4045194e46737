/*
 * Turns an API key into the codex tool's sign-in file and swaps it in as a single step. A caller
 * picks the folder with directory and hands it to write, which makes the folder, takes the target
 * from path and the bytes from contents, and touches the target only once a complete temporary
 * file can replace it. The first step that fails ends the write with a message; an empty result
 * means success.
 */
#include "ui/profiles/CodexAuthFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane::codex_auth_file {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Makes the missing folders of `path` owner-only; existing ones are left as they are.
std::optional<QString> makeFolder(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists()) {
        if (!info.isDir())
            return QStringLiteral("A file exists where the folder %1 should be.")
                .arg(QDir::toNativeSeparators(path));
        return std::nullopt;
    }
    // Parents are made first: with only /home/u present, /home/u/a/b makes a and then b. A root
    // folder is its own parent, which ends the recursion.
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath()) {
        if (auto error = makeFolder(parent))
            return error;
    }
    // EEXIST is accepted because another process may make the folder between the check above and
    // this call.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("Could not create the folder %1 (%2).")
            .arg(QDir::toNativeSeparators(path), systemError(errno));
    return std::nullopt;
}

} // namespace

QString directory(const std::optional<QString> &codexHomeDir, const QString &home)
{
    if (codexHomeDir && !codexHomeDir->isEmpty())
        return *codexHomeDir;
    return QDir(home).filePath(QStringLiteral(".codex"));
}

QString path(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("auth.json"));
}

QByteArray contents(const QString &apiKey)
{
    QJsonObject object;
    object.insert(QStringLiteral("auth_mode"), QStringLiteral("apikey"));
    object.insert(QStringLiteral("OPENAI_API_KEY"), apiKey.trimmed());
    object.insert(QStringLiteral("tokens"), QJsonValue::Null);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<QString> write(const QString &folder, const QString &apiKey)
{
    if (auto error = makeFolder(QDir::cleanPath(folder)))
        return error;
    const QString target = path(folder);
    // QTemporaryFile creates its file 0600; the mode is checked, not assumed.
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral(".auth.json.XXXXXX")));
    if (!file.open())
        return file.errorString();
    struct stat status {
    };
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0 || ::fstat(file.handle(), &status) != 0
        || (status.st_mode & 0777) != 0600)
        return QStringLiteral("Could not make the file readable by its owner only.");
    const QByteArray bytes = contents(apiKey);
    // The flush moves Qt's buffered bytes into the file; without it the fsync below could sync an
    // incomplete file.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return file.errorString();
    if (::fsync(file.handle()) != 0)
        return systemError(errno);
    // The temporary file lies in the target's folder, so the rename stays within one file system
    // and readers see either the old file or the new one.
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return systemError(errno);
    // The temporary name no longer exists here. The error returns above leave auto-removal on, so
    // a failed write deletes its temporary file.
    file.setAutoRemove(false);
    return std::nullopt;
}

} // namespace corvane::codex_auth_file
