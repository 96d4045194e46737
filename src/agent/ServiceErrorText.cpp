/*
 * Finds the first JSON object inside an error text, takes the service's message from it and adds
 * the HTTP status when one is known. Each step that fails, from finding the braces to finding a
 * message, returns the text unchanged, so no information is lost.
 */
#include "agent/ServiceErrorText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace corvane {

namespace {

// Where the JSON object that starts at `from` ends (one past its closing brace), or -1.
qsizetype objectEnd(const QString &text, qsizetype from)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Braces inside strings do not count: in {"a":"}"} only the last brace brings the depth
        // back to 0. A backslash skips the next character, so an escaped quote does not end the
        // string.
        if (inString) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                inString = false;
        } else if (c == QLatin1Char('"')) {
            inString = true;
        } else if (c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char('}') && --depth == 0) {
            return i + 1;
        }
    }
    return -1;
}

// The message of an error body: {"error": {"message": …}}, {"error": "…"} or {"message": …}.
QString bodyMessage(const QJsonObject &body)
{
    const QJsonValue error = body.value(QLatin1String("error"));
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(QLatin1String("message"));
        if (message.isString())
            return message.toString().trimmed();
    }
    if (error.isString())
        return error.toString().trimmed();
    // Reached also when "error" is an object without a string message; "message" is tried before
    // "detail".
    for (const char *key : { "message", "detail" }) {
        const QJsonValue message = body.value(QLatin1String(key));
        if (message.isString())
            return message.toString().trimmed();
    }
    return {};
}

} // namespace

QString ServiceErrorText::readable(const QString &text)
{
    const qsizetype start = text.indexOf(QLatin1Char('{'));
    if (start < 0)
        return text;
    const qsizetype end = objectEnd(text, start);
    if (end < 0)
        return text;
    // Balanced braces do not prove valid JSON, so the parser decides. Text after the object is
    // left out.
    const QJsonDocument document = QJsonDocument::fromJson(text.mid(start, end - start).toUtf8());
    if (!document.isObject())
        return text;
    const QJsonObject body = document.object();
    const QString message = bodyMessage(body);
    if (message.isEmpty())
        return text;
    // The status stands before the body ("API Error: 400", "unexpected status 400 Bad Request"),
    // or in it.
    static const QRegularExpression statusPattern(QStringLiteral("\\b([1-5]\\d\\d)\\b"));
    QString status;
    // Only the text before the body is searched, so a number inside the message is not taken for a
    // status. The word boundaries keep 1400 from matching as 400.
    const QRegularExpressionMatch match = statusPattern.match(text.left(start));
    if (match.hasMatch())
        status = match.captured(1);
    else if (body.value(QLatin1String("status")).isDouble())
        status = QString::number(body.value(QLatin1String("status")).toInt());
    // Both values are filled in by one arg call, so a "%2" inside the message itself is not
    // replaced.
    return status.isEmpty() ? message : QStringLiteral("%1 (HTTP %2)").arg(message, status);
}

} // namespace corvane
