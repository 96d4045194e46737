/*
 * Small file helpers for the library tests, working on raw bytes when writing and on decoded text
 * when reading.
 */
#pragma once

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvane::test {

inline void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
}

inline QString readText(const QString &path)
{
    QFile file(path);
    // An unreadable file gives a marker, so it can't pass for an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(file.readAll());
}

inline bool exists(const QString &path)
{
    return QFileInfo::exists(path);
}

} // namespace corvane::test
