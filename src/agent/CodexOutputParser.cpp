/*
 * Turns the output of `codex exec --json` into typed events. Bytes are cut into lines, a line that
 * holds a JSON object of a known type becomes one CodexEvent, and the event goes to the delegate
 * at once, in line order. Lines already decoded elsewhere enter at handleLine and skip the
 * cutting. Translating a line depends on nothing but that line; what is kept between chunks is the
 * unfinished line, so flush() must follow the last chunk to get it.
 */
#include "agent/CodexOutputParser.h"

#include "agent/JsonFields.h"

#include <QJsonDocument>

namespace corvane {

using json::integer;
using json::optionalString;
using json::stringOr;

bool CodexOutputParser::feed(const QByteArray &chunk)
{
    // A chunk may end in the middle of a line: the part after the last newline stays in m_lines
    // until a later chunk or flush() completes it.
    std::vector<agent::OutputItem> lines;
    const bool kept = m_lines.cut(chunk.constData(), chunk.size(), lines);
    handleLines(lines);
    return kept;
}

void CodexOutputParser::flush()
{
    std::vector<agent::OutputItem> lines;
    m_lines.finish(lines);
    handleLines(lines);
}

void CodexOutputParser::handleLines(const std::vector<agent::OutputItem> &lines)
{
    // A line too long to keep is dropped without a word, as one that is not an event.
    for (const agent::OutputItem &item : lines)
        if (const auto *line = std::get_if<DecodedLine>(&item))
            handleLine(*line);
}

void CodexOutputParser::handleLine(const DecodedLine &line)
{
    const std::optional<CodexEvent> event = parseLine(line);
    if (!event)
        return;
    // Looked up for each event, since the delegate is held weakly and may have gone between two
    // lines.
    if (CodexOutputParserDelegate *delegate = m_delegate.get())
        delegate->parserDidEmit(*this, *event);
}

std::optional<CodexEvent> CodexOutputParser::parseLine(const DecodedLine &line)
{
    if (!line.parsed || !line.document.isObject())
        return std::nullopt;
    const QJsonObject object = line.document.object();
    const QJsonValue typeValue = object.value(QLatin1String("type"));
    if (!typeValue.isString())
        return std::nullopt;
    const QString type = typeValue.toString();

    CodexEvent event;
    if (type == QLatin1String("thread.started")) {
        // A thread without an id could not be resumed, so the event is dropped rather than sent
        // with an empty one.
        const std::optional<QString> thread = optionalString(object, QLatin1String("thread_id"));
        if (!thread)
            return std::nullopt;
        event.kind = CodexEvent::Kind::threadStarted;
        event.id = *thread;
        event.detail = optionalString(object, QLatin1String("model"));
        return event;
    }
    if (type == QLatin1String("turn.started")) {
        event.kind = CodexEvent::Kind::turnStarted;
        return event;
    }
    if (type == QLatin1String("turn.completed")) {
        event.kind = CodexEvent::Kind::turnCompleted;
        const QJsonValue usage = object.value(QLatin1String("usage"));
        if (usage.isObject())
            event.json = usage.toObject();
        return event;
    }
    if (type == QLatin1String("turn.failed")) {
        event.kind = CodexEvent::Kind::turnFailed;
        // The nested message wins: {"error":{"message":"a"},"message":"b"} gives "a". A missing or
        // non-object error reads as an empty object, which leads to the outer message; with
        // neither, detail stays empty and the receiver picks a text.
        event.detail
            = optionalString(object.value(QLatin1String("error")).toObject(), QLatin1String("message"));
        if (!event.detail)
            event.detail = optionalString(object, QLatin1String("message"));
        return event;
    }
    if (type == QLatin1String("error")) {
        event.kind = CodexEvent::Kind::error;
        event.detail = optionalString(object, QLatin1String("message"));
        return event;
    }
    // From here on only item events are left, and this flag alone tells a start from a completion.
    const bool started = type == QLatin1String("item.started");
    if (!started && type != QLatin1String("item.completed"))
        return std::nullopt;

    const QJsonValue itemValue = object.value(QLatin1String("item"));
    if (!itemValue.isObject())
        return std::nullopt;
    const QJsonObject item = itemValue.toObject();
    const std::optional<QString> id = optionalString(item, QLatin1String("id"));
    const std::optional<QString> itemType = optionalString(item, QLatin1String("type"));
    if (!id || !itemType)
        return std::nullopt;
    event.id = *id;
    // A text of megabytes was made where the line was read: taken from there, not copied here.
    const auto longText = [&](const char *key) -> std::optional<QString> {
        const QJsonValue value = item.value(QLatin1String(key));
        if (!value.isString())
            return std::nullopt;
        // The path names the member inside the whole line, such as item/text, because the line's
        // long texts are looked up from its root.
        return line.text(QStringLiteral("item/") + QLatin1String(key), value);
    };

    if (*itemType == QLatin1String("agent_message")) {
        const std::optional<QString> text = longText("text");
        // Only the completed message counts; a started one is ignored even if it already carries
        // text, so the reply is not delivered twice.
        if (started || !text)
            return std::nullopt;
        event.kind = CodexEvent::Kind::agentMessage;
        event.text = *text;
    } else if (*itemType == QLatin1String("reasoning")) {
        const std::optional<QString> text = longText("text");
        if (started || !text || text->isEmpty())
            return std::nullopt;
        event.kind = CodexEvent::Kind::reasoning;
        event.text = *text;
    } else if (*itemType == QLatin1String("command_execution")) {
        if (started) {
            event.kind = CodexEvent::Kind::commandStarted;
            event.text = stringOr(item, QLatin1String("command"));
        } else {
            event.kind = CodexEvent::Kind::commandCompleted;
            event.text = longText("aggregated_output").value_or(QString());
            event.exitCode = integer(item, QLatin1String("exit_code"));
            // A tool that leaves the status out is taken to have completed; the exit code can
            // still mark the command as failed.
            event.status = stringOr(item, QLatin1String("status"), QStringLiteral("completed"));
        }
    } else if (*itemType == QLatin1String("file_change")) {
        event.kind = started ? CodexEvent::Kind::fileChangeStarted : CodexEvent::Kind::fileChangeCompleted;
        event.detail = optionalString(item, QLatin1String("path"));
        if (!started)
            event.status = stringOr(item, QLatin1String("status"), QStringLiteral("completed"));
    } else if (*itemType == QLatin1String("mcp_tool_call")) {
        if (started) {
            event.kind = CodexEvent::Kind::mcpToolStarted;
            event.text = stringOr(item, QLatin1String("name"), QStringLiteral("mcp"));
            event.json = item.value(QLatin1String("arguments")).toObject();
        } else {
            event.kind = CodexEvent::Kind::mcpToolCompleted;
            event.text = longText("output").value_or(QString());
        }
    } else if (*itemType == QLatin1String("web_search")) {
        if (started) {
            event.kind = CodexEvent::Kind::webSearchStarted;
            event.detail = optionalString(item, QLatin1String("query"));
        } else {
            event.kind = CodexEvent::Kind::webSearchCompleted;
            event.text = longText("aggregated_output").value_or(QString());
        }
    } else if (*itemType == QLatin1String("error")) {
        // Not split by start and completion: an error item yields an event in either form.
        event.kind = CodexEvent::Kind::error;
        event.detail = optionalString(item, QLatin1String("message"));
    } else {
        event.kind = CodexEvent::Kind::unknown;
        event.text = QStringLiteral("item.") + *itemType;
    }
    return event;
}

} // namespace corvane
