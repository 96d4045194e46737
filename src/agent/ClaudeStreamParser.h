#pragma once

#include "agent/AgentRecords.h"
#include "model/ClaudeQuestion.h"
#include "model/SDKResult.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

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

// Turns the tool's output lines into events. It keeps what a turn has delivered so far: assistant
// events repeat a growing snapshot of each text block, and only the new tail is news.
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
        m_events.clear();
        const LineInfo info = parse(line);
        for (const claude::StreamEvent &event : m_events)
            sink(event);
        m_events.clear();
        return info;
    }

    // A new turn: nothing of the last one counts.
    void resetTurn();
    // The text streamed since the turn began (it becomes the result's text when the tool gives none).
    const QString &accumulatedResponse() const { return m_accumulatedResponse; }

private:
    LineInfo parse(const QByteArray &line);
    void parseSystem(const QJsonObject &event);
    void parseAssistant(const QJsonObject &event);
    void parseUser(const QJsonObject &event);
    void parseResult(const QJsonObject &event);
    void parseControlRequest(const QJsonObject &event);
    void parseControlCancel(const QJsonObject &event);
    void parseToolProgress(const QJsonObject &event);
    void clearBlocks();

    QList<claude::StreamEvent> m_events;
    QString m_accumulatedResponse;
    // The text delivered for each content-block position of the current assistant message.
    QHash<int, QString> m_deliveredBlockTexts;
    QString m_assistantMessageId;
    QSet<QString> m_startedToolUseIds;
    bool m_thinkingStarted = false;
};

} // namespace corvane
