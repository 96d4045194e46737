#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>

namespace corvane {

// A line of a tool's JSON output, read.
struct DecodedLine {
    QJsonDocument document;
    bool parsed = false; // read without error
    qsizetype bytes = 0;
    // The line's long texts by their place ("result", "message/content/0/text"), made where the
    // line was read: a text of megabytes holds the thread that turns it into a QString.
    QHash<QString, QString> longTexts;
    static constexpr qsizetype kLongText = 64 * 1024;

    // `readLongTexts`: also makes longTexts (for a long line, on the thread that reads it).
    static DecodedLine decode(const QByteArray &line, bool readLongTexts = false);
    // The text of `value`, found at `path` in the line's object: the one made already when long.
    QString text(const QString &path, const QJsonValue &value) const
    {
        const auto made = longTexts.constFind(path);
        return made != longTexts.constEnd() ? *made : value.toString();
    }
};

} // namespace corvane
