#pragma once

#include "platform/Text.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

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

} // namespace corvane
