#pragma once

#include "platform/Text.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cctype>

namespace corvane {

// File names are bytes. One that is not valid UTF-8 (from an archive or an old system) has no
// QString that names it: Qt's file classes would read it with replacement marks and find nothing
// there. These keep such a name as its bytes and show it readably.

// The bytes as a person can read them: well-formed UTF-8 as its characters, every other byte
// spelled "\xFF".
inline QString readableBytes(const QByteArray &bytes)
{
    QString text;
    const qsizetype size = bytes.size();
    qsizetype start = 0; // of the run of valid text not yet appended
    qsizetype i = 0;
    while (i < size) {
        const auto lead = static_cast<unsigned char>(bytes.at(i));
        const qsizetype length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length > 0 && i + length <= size && isValidUtf8(bytes.constData() + i, length)) {
            i += length;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + start, int(i - start));
        text += QStringLiteral("\\x")
            + QString::number(int(lead), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        start = ++i;
    }
    text += QString::fromUtf8(bytes.constData() + start, int(size - start));
    return text;
}

// The bytes a readable spelling stands for: every "\xHH" of a byte that readableBytes spells so
// (0x80 and above) is that byte again, everything else is UTF-8. The way back from what a person
// sees, or edits, to the name it shows.
inline QByteArray bytesOfReadable(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8.at(i) == '\\' && i + 3 < utf8.size() && utf8.at(i + 1) == 'x') {
            const QByteArray digits = utf8.mid(i + 2, 2);
            const bool hex = std::isxdigit(static_cast<unsigned char>(digits.at(0)))
                && std::isxdigit(static_cast<unsigned char>(digits.at(1)));
            const int value = hex ? digits.toInt(nullptr, 16) : 0;
            if (value >= 0x80) {
                bytes.append(char(value));
                i += 3;
                continue;
            }
        }
        bytes.append(utf8.at(i));
    }
    return bytes;
}

// A file: URL holding a local path's bytes exactly (percent-encoded), valid UTF-8 or not. Its
// toLocalFile() has replacement marks where the bytes were invalid; localBytesOf has them back.
inline QUrl urlFromLocalBytes(const QByteArray &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setPath(QString::fromLatin1(path.toPercentEncoding("/")), QUrl::TolerantMode);
    return url;
}

inline QByteArray localBytesOf(const QUrl &url)
{
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

// The file: URL of a local path's bytes: the usual one (QUrl::fromLocalFile) for UTF-8, one that
// keeps the bytes for any other, so URLs of the same item compare equal however they were made.
inline QUrl localURLOfBytes(const QByteArray &path)
{
    return isValidUtf8(path) ? QUrl::fromLocalFile(QString::fromUtf8(path)) : urlFromLocalBytes(path);
}

// The bytes of a local path without the slashes that end it (the root stays "/").
inline QByteArray withoutTrailingSlashes(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// The last component of a path's bytes.
inline QByteArray lastComponentBytes(const QByteArray &path)
{
    const QByteArray trimmed = withoutTrailingSlashes(path);
    return trimmed.mid(trimmed.lastIndexOf('/') + 1);
}

// The folder that holds the path's last component, as bytes ("/" for an item at the root).
inline QByteArray parentBytes(const QByteArray &path)
{
    const QByteArray trimmed = withoutTrailingSlashes(path);
    const qsizetype slash = trimmed.lastIndexOf('/');
    if (slash < 0)
        return QByteArray(".");
    return slash == 0 ? QByteArray("/") : trimmed.left(slash);
}

// The URL of the item `name` (bytes) inside the folder at `folder`.
inline QUrl childURLOfBytes(const QUrl &folder, const QByteArray &name)
{
    QByteArray path = withoutTrailingSlashes(localBytesOf(folder));
    if (!path.endsWith('/'))
        path += '/';
    return localURLOfBytes(path + name);
}

// Which names of a path's bytes are not valid UTF-8, said for a refusal: "its name is not valid
// UTF-8", "the folder name "odd\xFE" in its path is not valid UTF-8", or both. Empty when every
// name is valid.
inline QString undecodableNamesClause(const QByteArray &path)
{
    const QList<QByteArray> names = withoutTrailingSlashes(path).split('/');
    QStringList folders;
    for (qsizetype i = 0; i + 1 < names.size(); ++i) {
        if (!isValidUtf8(names.at(i)))
            folders << QLatin1Char('"') + readableBytes(names.at(i)) + QLatin1Char('"');
    }
    const bool ownName = !isValidUtf8(names.last());
    if (folders.isEmpty())
        return ownName ? QStringLiteral("its name is not valid UTF-8") : QString();
    const QString foldersPart = folders.size() == 1
        ? QStringLiteral("the folder name %1 in its path").arg(folders.first())
        : QStringLiteral("the folder names %1 in its path").arg(folders.join(QStringLiteral(", ")));
    if (ownName)
        return QStringLiteral("its name and %1 are not valid UTF-8").arg(foldersPart);
    return foldersPart
        + (folders.size() == 1 ? QStringLiteral(" is not valid UTF-8")
                               : QStringLiteral(" are not valid UTF-8"));
}

} // namespace corvane
