/*
 * Parses one line of JSON and, on request, gathers its long strings by path, so that
 * DecodedLine::text can later return them without converting them again.
 */
#include "agent/DecodedLine.h"

#include <QJsonArray>
#include <QJsonObject>

namespace corvane {

namespace {

// Walks the value depth first, adding member names and array indexes to the path: "text" in the
// first element of "content" inside "message" lands under message/content/0/text. Strings under
// 65536 UTF-16 units are left out, and text() converts those from the value.
void collectLongTexts(const QJsonValue &value, const QString &path, QHash<QString, QString> &out)
{
    if (value.isString()) {
        QString text = value.toString();
        if (text.size() >= DecodedLine::kLongText)
            out.insert(path, std::move(text));
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto member = object.begin(); member != object.end(); ++member)
            collectLongTexts(member.value(),
                             path.isEmpty() ? member.key() : path + QLatin1Char('/') + member.key(), out);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i)
            collectLongTexts(array.at(i), path + QLatin1Char('/') + QString::number(i), out);
    }
}

} // namespace

DecodedLine DecodedLine::decode(const QByteArray &line, bool readLongTexts)
{
    QJsonParseError error;
    DecodedLine decoded;
    decoded.document = QJsonDocument::fromJson(line, &error);
    decoded.parsed = error.error == QJsonParseError::NoError;
    decoded.bytes = line.size();
    // Paths start at the root object's members, so a root array collects nothing.
    if (readLongTexts && decoded.parsed && decoded.document.isObject())
        collectLongTexts(decoded.document.object(), QString(), decoded.longTexts);
    return decoded;
}

} // namespace corvane
