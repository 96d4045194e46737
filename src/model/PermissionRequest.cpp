/*
 * Turns a pending tool request into the text and symbol name shown to the user. Both methods scan
 * a constant table for an exact, case-sensitive tool name and fall back when nothing fits, to the
 * request's own description or to "gear".
 */
#include "model/PermissionRequest.h"

namespace corvane {

namespace {

struct ToolText {
    const char *tool;
    const char *key;
    const char *prefix;
};

// Each row names the input key whose text follows the prefix: Read with file_path "/a/b" gives
// "Read file: /a/b". Task has an icon but no row here, so it shows its description.
constexpr ToolText toolTexts[] = {
    { "Bash", "command", "Run command: " },      { "Read", "file_path", "Read file: " },
    { "Write", "file_path", "Write to file: " }, { "Edit", "file_path", "Edit file: " },
    { "Glob", "pattern", "Search for files: " }, { "Grep", "pattern", "Search in files: " },
    { "WebFetch", "url", "Fetch URL: " },        { "WebSearch", "query", "Web search: " },
};

struct ToolIcon {
    const char *tool;
    const char *icon;
};

constexpr ToolIcon toolIcons[] = {
    { "Bash", "terminal" },        { "Read", "doc.text" },
    { "Write", "doc.badge.plus" }, { "Edit", "pencil" },
    { "Glob", "magnifyingglass" }, { "Grep", "text.magnifyingglass" },
    { "WebFetch", "globe" },       { "WebSearch", "magnifyingglass.circle" },
    { "Task", "checklist" },
};

} // namespace

QString PermissionRequest::displayDescription() const
{
    for (const ToolText &entry : toolTexts) {
        if (toolName != QLatin1String(entry.tool))
            continue;
        const QJsonValue value = toolInput.value(QLatin1String(entry.key));
        if (value.isString())
            return QLatin1String(entry.prefix) + value.toString();
        // Tool names occur once in the table, so a missing or non-text value goes straight to the
        // fallback.
        break;
    }
    return description;
}

QString PermissionRequest::iconName() const
{
    for (const ToolIcon &entry : toolIcons) {
        if (toolName == QLatin1String(entry.tool))
            return QLatin1String(entry.icon);
    }
    return QStringLiteral("gear");
}

} // namespace corvane
