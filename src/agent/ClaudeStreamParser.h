#pragma once

#include "agent/AgentRecords.h"
#include "agent/DecodedLine.h"
#include "model/ClaudeQuestion.h"
#include "model/SDKResult.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <variant>

namespace corvane {

// What one line of `claude --output-format stream-json` means to the driver.
namespace claude {

struct Initialized {
    QString sessionId;
    QString model;
    QStringList tools;
    QString version;
};
struct StatusChanged {
    std::optional<QString> status;
};
struct TextReceived {
    QString delta;
    std::optional<QString> parentToolUseId;
};
struct ToolStarted {
    QString name;
    QString toolUseId;
    QJsonObject input;
    std::optional<QString> parentToolUseId;
};
struct ThinkingStarted {
    std::optional<QString> parentToolUseId;
};
struct ToolResultReceived {
    QString toolUseId;
    QString output;
    std::optional<QString> parentToolUseId;
};
struct TurnEnded {
    SDKResult result;
};
struct PermissionRequested {
    AgentPermissionRequest request;
};
struct QuestionAsked {
    QList<ClaudeQuestion> questions;
    QString requestId;
    QJsonObject input;
};
struct RequestCancelled {
    QString requestId;
};
struct ToolProgress {
    QString toolUseId;
    QString toolName;
    double elapsedSeconds = 0;
};

using StreamEvent = std::variant<Initialized, StatusChanged, TextReceived, ToolStarted, ThinkingStarted,
                                 ToolResultReceived, TurnEnded, PermissionRequested, QuestionAsked,
                                 RequestCancelled, ToolProgress>;

} // namespace claude

// Turns the tool's output lines into events. It keeps what a turn has delivered so far, per content
// block: partial text arrives as stream deltas, and assistant events carry a block's text again
// (growing snapshots, or the finished block), so only what was not delivered yet is news.
class ClaudeStreamParser
{
public:
    struct LineInfo {
        bool parsed = false; // a JSON object with a "type"
        bool isContent = false; // anything but a keep-alive
    };

    // Parses one line and hands its events, in order, to `sink`.
    template<typename Sink> LineInfo parseLine(const QByteArray &line, Sink &&sink)
    {
        return parseLine(DecodedLine::decode(line), std::forward<Sink>(sink));
    }
    // The same for a line read already.
    template<typename Sink> LineInfo parseLine(const DecodedLine &line, Sink &&sink)
    {
        m_events.clear();
        const LineInfo info = parse(line);
        for (const claude::StreamEvent &event : m_events)
            sink(event);
        m_events.clear();
        return info;
    }

    // What a line too long to read was, told by its first and last bytes and its length.
    struct DroppedInfo {
        QString type; // empty when its ends do not tell
        // It can hold no more than text the turn delivered already: the finished block of a
        // streamed text, or a result repeating the turn's text. The user has what it carried.
        bool repeatsDelivered = false;
    };
    // A line too long to read, from its first and last bytes: `told` hears what it was before
    // `sink` receives its events (for a result, the turn's end with the text the turn streamed).
    template<typename Told, typename Sink>
    DroppedInfo parseDroppedLine(const QByteArray &head, const QByteArray &tail, qint64 bytes, Told &&told,
                                 Sink &&sink)
    {
        m_events.clear();
        const DroppedInfo info = parseDropped(head, tail, bytes);
        told(info);
        for (const claude::StreamEvent &event : m_events)
            sink(event);
        m_events.clear();
        return info;
    }
    // What a line holds besides the text it repeats: its other members and the JSON around them.
    static constexpr qint64 droppedEnvelopeBytes = 4096;
    // The bytes `text` takes as a JSON string's content, as the tool writes it (UTF-8, with
    // quotes, backslashes and control characters escaped).
    static qint64 jsonTextBytes(QStringView text);

    // A new turn: nothing of the last one counts.
    void resetTurn();
    // The text streamed since the turn began (it becomes the result's text when the tool gives none).
    const QString &accumulatedResponse() const { return m_accumulatedResponse; }
    // The characters the parser holds of this turn's text: the text streamed, once.
    qsizetype heldTextChars() const { return m_accumulatedResponse.capacity(); }

private:
    LineInfo parse(const DecodedLine &line);
    DroppedInfo parseDropped(const QByteArray &head, const QByteArray &tail, qint64 bytes);
    void parseSystem(const QJsonObject &event);
    void parseAssistant(const QJsonObject &event);
    void parseStreamEvent(const QJsonObject &line);
    void deliverText(const QString &delta, const std::optional<QString> &parent);
    void parseUser(const QJsonObject &event);
    void parseResult(const QJsonObject &event);
    void parseControlRequest(const QJsonObject &event);
    void parseControlCancel(const QJsonObject &event);
    void parseToolProgress(const QJsonObject &event);
    void clearBlocks();

    // The text of `value` at `path` of the line being parsed (see DecodedLine::text).
    QString textAt(const QString &path, const QJsonValue &value) const
    {
        return m_line ? m_line->text(path, value) : value.toString();
    }

    QList<claude::StreamEvent> m_events;
    const DecodedLine *m_line = nullptr; // while it is parsed
    QString m_accumulatedResponse;
    qint64 m_accumulatedBytes = 0; // of m_accumulatedResponse, written as JSON
    struct DeliveredText {
        qsizetype length = 0;
        quint64 hash = kEmptyHash;
        qint64 bytes = 0; // as JSON

        static constexpr quint64 kEmptyHash = 14695981039346656037ULL;
        static quint64 hashed(quint64 hash, QStringView text);
        void append(QStringView text)
        {
            hash = hashed(hash, text);
            length += text.size();
            bytes += jsonTextBytes(text);
        }
        bool isPrefixOf(const QString &text) const
        {
            return text.size() >= length && hashed(kEmptyHash, QStringView(text).left(length)) == hash;
        }
    };
    // What one speaker (the agent, or a subagent by its parent tool use) has delivered of its
    // current message.
    struct MessageBlocks {
        QString messageId;
        // What was delivered of each content block: its length and a hash of it, not a copy of
        // a text that may run to megabytes.
        QHash<int, DeliveredText> deliveredTexts;
        // The index of the block the stream began last; -1 when the message came without
        // stream events. The tool sends each finished block in an assistant event of its own
        // after the block's stream, so that event's blocks end at this index.
        int lastStreamedBlock = -1;
        // Blocks whose text arrived as stream deltas: their assistant snapshot only completes them.
        QSet<int> streamedTexts;
    };
    MessageBlocks &blocksFor(const std::optional<QString> &parent, const QString &messageId);

    QHash<QString, MessageBlocks> m_blocks;
    QSet<QString> m_startedToolUseIds;
    // The tool's own notices of this turn, held until its result says whether they are its failure.
    struct Notice {
        QString text;
        std::optional<QString> parent;
    };
    QList<Notice> m_notices;
    bool m_thinkingStarted = false;
};

} // namespace corvane
