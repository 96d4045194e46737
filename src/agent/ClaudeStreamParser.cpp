/*
 * Turns decoded lines of the tool's stream-json output into typed events appended to m_events.
 * parse() picks a handler by the line's "type"; parseDropped() does what it can with a line of
 * which just the head and tail are at hand. Streamed and finished messages share m_blocks, a
 * record per parent tool use of what each text block has delivered, so a finished block that
 * repeats its stream is not delivered again. Text goes out through deliverText(), which also
 * builds the turn's response. A user line clears the block records, and a result line ends the
 * turn and resets the rest of its state.
 */
#include "agent/ClaudeStreamParser.h"

#include "agent/AgentRuntime.h"
#include "agent/JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <utility>

namespace corvane {

namespace {
constexpr const char *kTag = "ClaudeSDK";

void log(const QString &message)
{
    agent::logLine(kTag, message);
}

using json::numberOr;
using json::optionalString;
using json::stringOr;

// A null, missing, non-string or empty id all become nullopt, so the main conversation has one
// single key: blocksFor() turns nullopt into the empty string.
std::optional<QString> parentToolUseId(const QJsonObject &event)
{
    const QJsonValue value = event.value(QLatin1String("parent_tool_use_id"));
    if (value.isString() && !value.toString().isEmpty())
        return value.toString();
    return std::nullopt;
}

// The members of a JSON object that `head`, the start of its text, holds whole: those before the
// last comma at the object's own level.
QJsonObject wholeMembers(const QByteArray &head)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // Position of the latest comma at depth 1. For the head {"a":1,"b":[2,3],"c":"x the comma
    // inside the array is at depth 2 and is passed over, so the cut falls after the array and the
    // result is {"a":1,"b":[2,3]}.
    qsizetype lastCut = -1;
    for (qsizetype i = 0; i < head.size(); ++i) {
        const char c = head.at(i);
        // Brackets and commas inside a string are text and must not move the depth or the cut; an
        // escaped quote does not end the string.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // The object closed inside the head. The cut stays at its last comma, so the member
            // after that comma is left out.
            if (--depth <= 0)
                break;
        } else if (c == ',' && depth == 1) {
            lastCut = i;
        }
    }
    // Without a comma at depth 1, no member is known to be complete.
    if (lastCut < 0)
        return {};
    // The cut leaves the comma out, and the added brace closes the object again. Text that still
    // does not parse gives an empty object.
    return QJsonDocument::fromJson(head.left(lastCut) + '}').object();
}

// The members of a JSON object that `tail`, the end of its text, holds whole: those after the
// first comma at the object's own level that a backward reading can place. Read backwards, a
// quote opens a string when an even number of backslashes stands before it; where that run
// reaches the tail's start, nothing before it can be placed.
QJsonObject trailingMembers(const QByteArray &tail)
{
    qsizetype end = tail.size();
    while (end > 0 && QChar::isSpace(uchar(tail.at(end - 1))))
        --end;
    // Placing commas from the back relies on starting just outside the object's own closing brace;
    // any other ending gives no such starting point.
    if (end == 0 || tail.at(end - 1) != '}')
        return {};
    qsizetype firstCut = -1;
    int depth = 0;
    bool inString = false;
    // The scan starts before the closing brace, so depth 0 here means the object's own level,
    // where the forward scan in wholeMembers() has depth 1.
    for (qsizetype i = end - 2; i >= 0; --i) {
        const char c = tail.at(i);
        if (inString) {
            if (c != '"')
                continue;
            // Counts the backslashes right before the quote, i - 1 - j of them. One backslash
            // means the quote is escaped and the string goes on; two are an escaped backslash, so
            // the quote is the string's opening one.
            qsizetype j = i - 1;
            while (j >= 0 && tail.at(j) == '\\')
                --j;
            // The run of backslashes may go on before the tail, so its parity is unknown. The cut
            // found so far still stands.
            if (j < 0)
                break;
            if ((i - 1 - j) % 2 == 0)
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '}' || c == ']') {
            ++depth;
        } else if (c == '{' || c == '[') {
            if (--depth < 0) {
                // The whole object is in the tail.
                firstCut = i;
                break;
            }
        } else if (c == ',' && depth == 0) {
            // Overwritten at each comma further left, so the earliest one that could be placed
            // wins and the most members are kept. A tail that begins inside a long string is no
            // trouble: its commas are read as string text.
            firstCut = i;
        }
    }
    if (firstCut < 0)
        return {};
    // The slice starts after the cut and still includes the closing brace, so just the opening one
    // has to be added.
    return QJsonDocument::fromJson('{' + tail.mid(firstCut + 1, end - firstCut - 1)).object();
}

} // namespace

// Carries a running hash over more text, one UTF-16 unit at a time, so pieces give the same value
// as the whole: hashing "ab" and then "c" from that result equals hashing "abc" at once. This lets
// streamed deltas be compared with a finished text. The multiplication wraps, which is well
// defined for unsigned values.
quint64 ClaudeStreamParser::DeliveredText::hashed(quint64 hash, QStringView text)
{
    for (const QChar c : text) {
        hash ^= c.unicode();
        hash *= 1099511628211ULL;
    }
    return hash;
}

qint64 ClaudeStreamParser::jsonTextBytes(QStringView text)
{
    qint64 bytes = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\' || u == u'\b' || u == u'\f' || u == u'\n' || u == u'\r' || u == u'\t')
            bytes += 2;
        else if (u < 0x20)
            bytes += 6;
        else if (u < 0x80)
            bytes += 1;
        else if (u < 0x800 || c.isSurrogate())
            bytes += 2; // a pair's two halves make one four-byte character
        else
            bytes += 3;
    }
    return bytes;
}

// Forgets the records of all parents at once, not just those of the main conversation.
void ClaudeStreamParser::clearBlocks()
{
    m_blocks.clear();
}

// Finds or creates the record of the parent's current message. A new message id starts an empty
// record, since block indexes begin again with each message. The reference points into m_blocks,
// so it must not be used after clearBlocks().
ClaudeStreamParser::MessageBlocks &ClaudeStreamParser::blocksFor(const std::optional<QString> &parent,
                                                                 const QString &messageId)
{
    MessageBlocks &blocks = m_blocks[parent.value_or(QString())];
    // An empty id means "still the same message", which is how stream events after message_start
    // ask for it. An assistant event with the id its stream began with also keeps the streamed
    // records.
    if (!messageId.isEmpty() && messageId != blocks.messageId) {
        blocks = MessageBlocks {};
        blocks.messageId = messageId;
    }
    return blocks;
}

// Keeps the response, its byte count and the event in step. Text that skipped this method would be
// missing from the response handed to the result and from the length parseDropped() compares with.
// Text of subordinate tool uses is counted too.
void ClaudeStreamParser::deliverText(const QString &delta, const std::optional<QString> &parent)
{
    m_accumulatedResponse += delta;
    m_accumulatedBytes += jsonTextBytes(delta);
    m_events.append(claude::TextReceived { delta, parent });
}

// Leaves m_events alone, so events already gathered from this turn are still handed on.
void ClaudeStreamParser::resetTurn()
{
    m_accumulatedResponse.clear();
    m_accumulatedBytes = 0;
    m_notices.clear();
    clearBlocks();
    m_startedToolUseIds.clear();
    m_thinkingStarted = false;
}

ClaudeStreamParser::LineInfo ClaudeStreamParser::parse(const DecodedLine &line)
{
    m_line = &line;
    // The line belongs to the caller and m_line must not outlive this call. The guard covers the
    // early returns as well, and a later parseDropped() then finds no line whose long texts
    // parseResult() could take by mistake.
    const auto done = qScopeGuard([this] { m_line = nullptr; });
    const QJsonObject event = line.document.object();
    const QJsonValue typeValue = event.value(QLatin1String("type"));
    if (!line.parsed || !line.document.isObject() || !typeValue.isString()) {
        // Logs the length alone, so the content of the conversation stays out of the log.
        log(QStringLiteral("Failed to parse JSON: line of %1 bytes").arg(line.bytes));
        return {};
    }
    const QString type = typeValue.toString();
    // The second value is false for a keep_alive alone; it tells a sign of life from real
    // activity. Ignored and unknown types still count as read lines with activity.
    const LineInfo info { true, type != QLatin1String("keep_alive") };

    if (type == QLatin1String("keep_alive") || type == QLatin1String("tool_use_summary")
        || type == QLatin1String("rate_limit_event"))
        return info;
    if (type == QLatin1String("stream_event"))
        parseStreamEvent(event);
    else if (type == QLatin1String("assistant"))
        parseAssistant(event);
    else if (type == QLatin1String("user"))
        parseUser(event);
    else if (type == QLatin1String("system"))
        parseSystem(event);
    else if (type == QLatin1String("result"))
        parseResult(event);
    else if (type == QLatin1String("control_request"))
        parseControlRequest(event);
    else if (type == QLatin1String("control_cancel_request"))
        parseControlCancel(event);
    else if (type == QLatin1String("tool_progress"))
        parseToolProgress(event);
    else
        log(QStringLiteral("Unknown message type: ") + type);
    return info;
}

// Recovers what it can from a line too long to keep. A result still ends the turn, a user line
// still separates messages, and an assistant line adds no events; repeatsDelivered tells whether
// the lost text had reached the user already.
ClaudeStreamParser::DroppedInfo ClaudeStreamParser::parseDropped(const QByteArray &head, const QByteArray &tail,
                                                                 qint64 bytes)
{
    // The tool writes a result's "type" after its text: the line is told by both ends.
    QJsonObject members = wholeMembers(head);
    const QJsonObject trailing = trailingMembers(tail);
    // Where both ends hold the same key, the head's member is kept.
    for (auto member = trailing.begin(); member != trailing.end(); ++member)
        if (!members.contains(member.key()))
            members.insert(member.key(), member.value());
    DroppedInfo info { stringOr(members, QLatin1String("type")) };
    // Told by lengths alone: a line no longer than a delivered text and what surrounds it has
    // room for nothing more. Escaped otherwise than counted, it seems longer and is reported.
    const auto within = [bytes](qint64 delivered) { return delivered > 0 && bytes <= delivered + droppedEnvelopeBytes; };
    if (info.type == QLatin1String("result")) {
        // Its text is the one the turn streamed; what else it held is lost.
        info.repeatsDelivered = within(m_accumulatedBytes);
        parseResult(members);
    } else if (info.type == QLatin1String("assistant")) {
        // The tool sends each finished block in an event of its own right after its stream: a
        // streamed text's event carries that text again.
        const QJsonValue parentValue = members.value(QLatin1String("parent_tool_use_id"));
        const QString parent = parentValue.isString() ? parentValue.toString() : QString();
        // A const lookup, so asking about an unknown parent does not create a record for it.
        const auto found = m_blocks.constFind(parent);
        if (found != m_blocks.constEnd() && found->lastStreamedBlock >= 0
            && found->streamedTexts.contains(found->lastStreamedBlock))
            info.repeatsDelivered = within(found->deliveredTexts.value(found->lastStreamedBlock).bytes);
    } else if (info.type == QLatin1String("user")) {
        // Whatever it carried, the agent's next message is a new one.
        clearBlocks();
        m_thinkingStarted = false;
    }
    return info;
}

void ClaudeStreamParser::parseSystem(const QJsonObject &event)
{
    const QString subtype = stringOr(event, QLatin1String("subtype"));
    if (subtype == QLatin1String("init")) {
        claude::Initialized init;
        init.sessionId = stringOr(event, QLatin1String("session_id"));
        init.model = stringOr(event, QLatin1String("model"), QStringLiteral("unknown"));
        // Entries that are not strings are skipped; a missing or malformed list gives no tools.
        for (const QJsonValue &tool : event.value(QLatin1String("tools")).toArray())
            if (tool.isString())
                init.tools << tool.toString();
        init.version = stringOr(event, QLatin1String("claude_code_version"));
        m_events.append(std::move(init));
    } else if (subtype == QLatin1String("status")) {
        m_events.append(claude::StatusChanged { optionalString(event, QLatin1String("status")) });
    } else {
        log(QStringLiteral("System message subtype: ") + subtype);
    }
}

// Reads a message's finished blocks and delivers just what its stream has not: the missing end of
// a text, a tool use not yet started, the first sign of thinking.
void ClaudeStreamParser::parseAssistant(const QJsonObject &event)
{
    const QJsonValue messageValue = event.value(QLatin1String("message"));
    if (!messageValue.isObject())
        return;
    const QJsonValue contentValue = messageValue.toObject().value(QLatin1String("content"));
    if (!contentValue.isArray())
        return;
    const std::optional<QString> parent = parentToolUseId(event);
    // The tool writes its own notices ("API Error: 400 …", "Not logged in · Please run /login")
    // as replies of the model "<synthetic>". A failed turn's result repeats them: shown as a
    // reply as well, the failure would show twice.
    if (messageValue.toObject().value(QLatin1String("model")).toString() == QLatin1String("<synthetic>")) {
        for (const QJsonValue &blockValue : contentValue.toArray()) {
            const QJsonObject block = blockValue.toObject();
            const QString text = stringOr(block, QLatin1String("text"));
            if (stringOr(block, QLatin1String("type")) == QLatin1String("text") && !text.isEmpty())
                m_notices.append({ text, parent });
        }
        return;
    }
    MessageBlocks &blocks = blocksFor(parent, messageValue.toObject().value(QLatin1String("id")).toString());
    const QJsonArray content = contentValue.toArray();
    // With a stream, the event's blocks are the last ones the stream began; without one, a
    // block's position in the event is its index.
    const int firstIndex
        = blocks.lastStreamedBlock >= 0 ? std::max(0, blocks.lastStreamedBlock - int(content.size()) + 1) : 0;
    // If the stream last began block 2 and the event holds one block, firstIndex is 2 - 1 + 1 = 2,
    // so position 0 is compared with block 2. With two blocks it is 1, and they map to 1 and 2.
    for (int position = 0; position < content.size(); ++position) {
        const int i = firstIndex + position;
        const QJsonObject block = content.at(position).toObject();
        const QJsonValue blockType = block.value(QLatin1String("type"));
        if (!blockType.isString())
            continue;
        const QString kind = blockType.toString();
        if (kind != QLatin1String("text")) {
            blocks.deliveredTexts.remove(i); // a text at this position later is a new block
            blocks.streamedTexts.remove(i);
        }
        if (kind == QLatin1String("text")) {
            const QJsonValue textValue = block.value(QLatin1String("text"));
            if (!textValue.isString())
                continue;
            const QString text = textAt(QStringLiteral("message/content/%1/text").arg(position), textValue);
            // A block without a record gives an empty one of length 0, so its text counts as
            // undelivered.
            const DeliveredText known = blocks.deliveredTexts.value(i);
            if (blocks.streamedTexts.contains(i) && text.size() == known.length) {
                // The finished block repeats its stream: the lengths tell, without reading
                // megabytes again.
            } else if (known.isPrefixOf(text)) {
                // If "Hel" was delivered and the event says "Hello", just "lo" goes out. Equal
                // lengths mean a repeated event, and nothing is sent.
                if (text.size() > known.length) {
                    const QString rest = text.mid(known.length);
                    blocks.deliveredTexts[i].append(rest);
                    deliverText(rest, parent);
                }
            } else if (blocks.streamedTexts.contains(i)) {
                // The user has this block's text from its stream already, however the tool
                // writes it out again.
                log(QStringLiteral(
                        "Assistant text differs from its stream at block %1; kept the streamed text")
                        .arg(i));
            } else {
                // Without a stream, any other text is a new block (the tool sends each block in
                // its own event, at position 0).
                DeliveredText delivered;
                delivered.append(text);
                blocks.deliveredTexts.insert(i, delivered);
                if (!text.isEmpty())
                    deliverText(text, parent);
            }
        } else if (kind == QLatin1String("tool_use")) {
            const QJsonValue name = block.value(QLatin1String("name"));
            const QJsonValue id = block.value(QLatin1String("id"));
            if (!name.isString() || !id.isString())
                continue;
            // The same tool use may come in more than one event; it is announced once per turn,
            // since resetTurn() empties the set.
            if (m_startedToolUseIds.contains(id.toString()))
                continue;
            m_startedToolUseIds.insert(id.toString());
            m_events.append(claude::ToolStarted { name.toString(), id.toString(),
                                                  block.value(QLatin1String("input")).toObject(), parent });
        } else if (kind == QLatin1String("thinking")) {
            // One flag serves all parents: the first thinking block is announced, and later ones
            // stay quiet until a user line or the turn's end clears it.
            if (!m_thinkingStarted) {
                m_thinkingStarted = true;
                m_events.append(claude::ThinkingStarted { parent });
            }
        }
    }
}

// Delivers text as it is produced and records it by block index for parseAssistant() to compare
// with. The parent id stands on the outer line, while type and index are in the nested event.
void ClaudeStreamParser::parseStreamEvent(const QJsonObject &line)
{
    const QJsonObject event = line.value(QLatin1String("event")).toObject();
    const QString type = stringOr(event, QLatin1String("type"));
    const std::optional<QString> parent = parentToolUseId(line);
    if (type == QLatin1String("message_start")) {
        // Called for its effect: a new id empties the parent's record before the first block
        // arrives.
        blocksFor(parent,
                  event.value(QLatin1String("message")).toObject().value(QLatin1String("id")).toString());
        return;
    }
    const std::optional<int> index = json::integer(event, QLatin1String("index"));
    if (!index || *index < 0)
        return;
    MessageBlocks &blocks = blocksFor(parent, QString());
    if (type == QLatin1String("content_block_start")) {
        // Assigned outright, also when the index is lower than before: parseAssistant() counts
        // back from the block begun last.
        blocks.lastStreamedBlock = *index;
        const QJsonObject block = event.value(QLatin1String("content_block")).toObject();
        // A block begun again at this index must not be measured against the old text.
        blocks.deliveredTexts.remove(*index);
        if (stringOr(block, QLatin1String("type")) != QLatin1String("text")) {
            blocks.streamedTexts.remove(*index);
            return;
        }
        blocks.streamedTexts.insert(*index);
        const QString text = stringOr(block, QLatin1String("text"));
        DeliveredText delivered;
        delivered.append(text);
        // Recorded even when empty, so the block is known as streamed from its start and deltas
        // add to a fresh record.
        blocks.deliveredTexts.insert(*index, delivered);
        if (!text.isEmpty())
            deliverText(text, parent);
    } else if (type == QLatin1String("content_block_delta")) {
        // Only text is shown as it streams: thinking stays unshown, and a tool's input is taken
        // whole from its assistant event.
        const QJsonObject delta = event.value(QLatin1String("delta")).toObject();
        if (stringOr(delta, QLatin1String("type")) != QLatin1String("text_delta"))
            return;
        const QString text = stringOr(delta, QLatin1String("text"));
        if (text.isEmpty())
            return;
        // Covers a delta whose block start was not seen. It can raise the last index but never
        // lower it, so a late delta for an earlier block does not shift the mapping in
        // parseAssistant().
        blocks.lastStreamedBlock = std::max(blocks.lastStreamedBlock, *index);
        blocks.streamedTexts.insert(*index);
        blocks.deliveredTexts[*index].append(text);
        deliverText(text, parent);
    }
}

void ClaudeStreamParser::parseUser(const QJsonObject &event)
{
    // Done before the content is checked, so even a user line without usable content separates the
    // agent's messages.
    clearBlocks();
    m_thinkingStarted = false;
    const QJsonValue messageValue = event.value(QLatin1String("message"));
    if (!messageValue.isObject())
        return;
    const QJsonValue contentValue = messageValue.toObject().value(QLatin1String("content"));
    if (!contentValue.isArray())
        return;
    const std::optional<QString> parent = parentToolUseId(event);
    const QJsonArray content = contentValue.toArray();
    for (int position = 0; position < content.size(); ++position) {
        const QJsonObject block = content.at(position).toObject();
        if (block.value(QLatin1String("type")).toString() != QLatin1String("tool_result"))
            continue;
        const QString toolUseId = stringOr(block, QLatin1String("tool_use_id"), QStringLiteral("Tool"));
        const QJsonValue resultContent = block.value(QLatin1String("content"));
        // Names the text's place within the line for textAt(). For the first block's second part
        // the full path is message/content/0/content/1/text.
        const QString path = QStringLiteral("message/content/%1/content").arg(position);
        QString output;
        if (resultContent.isString()) {
            output = textAt(path, resultContent);
        } else if (resultContent.isArray()) {
            QStringList parts;
            const QJsonArray partValues = resultContent.toArray();
            // The index counts all parts, including those without text, because the path has to
            // match the part's position in the line.
            for (int k = 0; k < partValues.size(); ++k) {
                const QJsonValue text = partValues.at(k).toObject().value(QLatin1String("text"));
                if (text.isString())
                    parts << textAt(path + QStringLiteral("/%1/text").arg(k), text);
            }
            output = parts.join(QLatin1Char('\n'));
        }
        // Sent even when the output is empty, so a tool that printed nothing still gets its
        // result.
        m_events.append(claude::ToolResultReceived { toolUseId, output, parent });
    }
}

// Ends the turn in a fixed order: settle the notices, build the result from the accumulated
// response, reset, then append TurnEnded after the turn's other events.
void ClaudeStreamParser::parseResult(const QJsonObject &event)
{
    const QList<Notice> notices = std::exchange(m_notices, {});
    const bool failed = event.value(QLatin1String("is_error")).toBool(false);
    // Has to precede fromResultEvent(), so that delivered notices are part of the accumulated
    // response it is given.
    if (!failed) {
        // A notice of a turn that went well is part of its answer.
        for (const Notice &notice : notices)
            deliverText(notice.text, notice.parent);
    }
    // A long result text may have been decoded beforehand and kept under the path "result". When
    // parseDropped() calls, there is no current line and this stays empty.
    std::optional<QString> readText;
    if (m_line)
        if (const auto made = m_line->longTexts.constFind(QStringLiteral("result"));
            made != m_line->longTexts.constEnd())
            readText = *made;
    SDKResult result = SDKResult::fromResultEvent(event, m_accumulatedResponse, readText);
    // The notices step in just when the failure brings no text of its own; notices "A" and "B"
    // then become one text of two lines.
    if (failed && !notices.isEmpty() && stringOr(event, QLatin1String("result")).isEmpty()) {
        QStringList texts;
        for (const Notice &notice : notices)
            texts << notice.text;
        result.text = texts.join(QLatin1Char('\n'));
    }
    // The turn's text has gone into the result; keeping it would grow with a long-lived process.
    resetTurn();
    m_events.append(claude::TurnEnded { std::move(result) });
}

// Turns a can_use_tool request into a question or a permission request. Both carry the request id,
// which the answer or a later cancellation refers to. Other subtypes are logged and produce no
// event.
void ClaudeStreamParser::parseControlRequest(const QJsonObject &event)
{
    const QJsonValue requestIdValue = event.value(QLatin1String("request_id"));
    const QJsonValue requestValue = event.value(QLatin1String("request"));
    const QJsonValue subtypeValue = requestValue.toObject().value(QLatin1String("subtype"));
    if (!requestIdValue.isString() || !requestValue.isObject() || !subtypeValue.isString()) {
        log(QStringLiteral("Malformed control_request: %1 keys").arg(event.size()));
        return;
    }
    const QString subtype = subtypeValue.toString();
    if (subtype != QLatin1String("can_use_tool")) {
        log(QStringLiteral("Unknown control_request subtype: ") + subtype);
        return;
    }
    const QString requestId = requestIdValue.toString();
    const QJsonObject request = requestValue.toObject();
    const QString toolName = stringOr(request, QLatin1String("tool_name"));
    const QJsonObject input = request.value(QLatin1String("input")).toObject();

    if (toolName == QLatin1String("AskUserQuestion")) {
        QList<ClaudeQuestion> questions = ClaudeQuestion::parseQuestions(input);
        // When no question can be read from the input, the request goes on below as an ordinary
        // permission request, so it still reaches the user instead of vanishing.
        if (!questions.isEmpty()) {
            log(QStringLiteral("AskUserQuestion via control_request (requestId=%1)").arg(requestId));
            m_events.append(claude::QuestionAsked { std::move(questions), requestId, input });
            return;
        }
    }

    AgentPermissionRequest permission;
    permission.requestId = requestId;
    permission.toolName = toolName;
    permission.toolInput = input;
    permission.toolUseId = stringOr(request, QLatin1String("tool_use_id"));
    permission.reason = optionalString(request, QLatin1String("decision_reason"));
    const QJsonValue suggestions = request.value(QLatin1String("permission_suggestions"));
    // Without an array the field keeps its default; an array holding no objects gives an empty
    // list.
    if (suggestions.isArray()) {
        QList<QJsonObject> list;
        for (const QJsonValue &suggestion : suggestions.toArray())
            if (suggestion.isObject())
                list << suggestion.toObject();
        permission.suggestions = list;
    }
    log(QStringLiteral("Permission request: tool=%1, requestId=%2").arg(toolName, requestId));
    m_events.append(claude::PermissionRequested { std::move(permission) });
}

// Passes the id on without checking that such a request was seen; matching it to an open one is
// left to the receiver.
void ClaudeStreamParser::parseControlCancel(const QJsonObject &event)
{
    const QJsonValue requestId = event.value(QLatin1String("request_id"));
    if (!requestId.isString())
        return;
    log(QStringLiteral("Cancel permission request: ") + requestId.toString());
    m_events.append(claude::RequestCancelled { requestId.toString() });
}

// Appends an event even when fields are missing; the helpers then supply their fallback values.
void ClaudeStreamParser::parseToolProgress(const QJsonObject &event)
{
    m_events.append(claude::ToolProgress { stringOr(event, QLatin1String("tool_use_id")),
                                           stringOr(event, QLatin1String("tool_name")),
                                           numberOr(event, QLatin1String("elapsed_seconds")) });
}

} // namespace corvane
