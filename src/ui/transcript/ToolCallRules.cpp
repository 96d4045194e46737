/*
 * Derives a tool call's icon, header detail, output and input summary from its message, keeping no
 * state but constant lookup tables. The content is split at its first line feed: the line before
 * it serves the header, the rest is the output, which also helps decide whether a row can expand.
 * The input summary comes from the metadata's JSON instead.
 */
#include "ui/transcript/ToolCallRules.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane::transcript {

namespace {

QString toolNameOf(const Message &message)
{
    return message.toolName().value_or(QStringLiteral("Tool"));
}

} // namespace

QString toolIconName(const Message &message)
{
    return toolIconName(toolNameOf(message));
}

QString toolIconName(const QString &toolName)
{
    // Keys must be lower case, since the lookup lowers the name first; a key with a capital would
    // never match.
    static const QHash<QString, QString> symbols {
        { QStringLiteral("read"), QStringLiteral("doc.text") },
        { QStringLiteral("edit"), QStringLiteral("pencil") },
        { QStringLiteral("write"), QStringLiteral("doc.badge.plus") },
        { QStringLiteral("bash"), QStringLiteral("terminal") },
        { QStringLiteral("glob"), QStringLiteral("magnifyingglass") },
        { QStringLiteral("grep"), QStringLiteral("text.magnifyingglass") },
        { QStringLiteral("task"), QStringLiteral("checklist") },
        { QStringLiteral("webfetch"), QStringLiteral("globe") },
        { QStringLiteral("websearch"), QStringLiteral("magnifyingglass.circle") },
    };
    return symbols.value(toolName.toLower(), QStringLiteral("gear"));
}

QString toolHeaderDetail(const Message &message)
{
    const QString content = message.content();
    const int newline = content.indexOf(QLatin1Char('\n'));
    const QString firstLine = newline < 0 ? content : content.left(newline);
    // Only the first separator counts: "Grep: a: b" gives "a: b", and a line without one is
    // returned whole.
    const int colon = firstLine.indexOf(QLatin1String(": "));
    return colon < 0 ? firstLine : firstLine.mid(colon + 2);
}

std::optional<QString> toolOutputText(const Message &message)
{
    const QString content = message.content();
    const int newline = content.indexOf(QLatin1Char('\n'));
    // "Read: a.txt" followed by a lone line feed has it at 11 in a size of 12, so there is no
    // output.
    if (newline < 0 || newline + 1 >= content.size())
        return std::nullopt;
    return content.mid(newline + 1);
}

bool canExpand(const Message &message)
{
    const QString name = toolNameOf(message);
    // The names are compared with case, unlike the icon lookup, and the metadata need only be
    // present, not parse.
    if ((name == QLatin1String("Write") || name == QLatin1String("Edit")) && message.metadata())
        return true;
    return toolOutputText(message).has_value();
}

QString toolInputSummary(const Message &message)
{
    const auto metadata = message.metadata();
    const auto name = message.toolName();
    if (!metadata || !name)
        return {};
    static const QHash<QString, QString> fields {
        { QStringLiteral("Bash"), QStringLiteral("command") },
        { QStringLiteral("Write"), QStringLiteral("file_path") },
        { QStringLiteral("Edit"), QStringLiteral("file_path") },
        { QStringLiteral("Read"), QStringLiteral("file_path") },
        { QStringLiteral("Glob"), QStringLiteral("pattern") },
        { QStringLiteral("Grep"), QStringLiteral("pattern") },
        { QStringLiteral("WebFetch"), QStringLiteral("url") },
        { QStringLiteral("WebSearch"), QStringLiteral("query") },
    };
    // A tool outside the table gives an empty field name, which ends the work before any JSON is
    // parsed.
    const QString field = fields.value(*name);
    if (field.isEmpty())
        return {};
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(*metadata, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    // An absent key yields an undefined value, which is no string, so it ends up empty just as a
    // number would.
    const QJsonValue value = document.object().value(field);
    return value.isString() ? value.toString() : QString();
}

} // namespace corvane::transcript
