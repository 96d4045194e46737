#pragma once

#include "agent/JsonLineQueue.h"
#include "agent/LineBuffer.h"
#include "platform/WeakRef.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <variant>

namespace corvane {

// One event of `codex exec --json`, as far as we read it.
struct CodexEvent {
    enum class Kind {
        threadStarted,
        turnStarted,
        turnCompleted,
        turnFailed,
        agentMessage,
        reasoning,
        commandStarted,
        commandCompleted,
        fileChangeStarted,
        fileChangeCompleted,
        mcpToolStarted,
        mcpToolCompleted,
        webSearchStarted,
        webSearchCompleted,
        error, // an "error" item, or a top-level "error" event
        unknown,
    };
    Kind kind = Kind::unknown;
    QString id; // item id; thread id for threadStarted
    QString text; // message/reasoning text, command, tool name, output, "item.<type>"
    std::optional<QString> detail; // turnFailed and error message, file path, web query, thread model
    QString status; // commandCompleted, fileChangeCompleted
    std::optional<int> exitCode; // commandCompleted
    std::optional<QJsonObject> json; // turnCompleted usage, mcpToolStarted arguments
};

class CodexOutputParser;

class CodexOutputParserDelegate : public WeakTarget
{
public:
    virtual void parserDidEmit(CodexOutputParser &parser, const CodexEvent &event) = 0;
};

// Cuts a turn's standard output into lines and hands each event to its delegate in line order.
// Lines are cut from bytes and decoded whole; a long one off the main thread, the lines behind it
// waiting for it.
class CodexOutputParser
{
public:
    // Generous: a line can carry a command's whole output.
    static constexpr qsizetype defaultMaxLineBytes = 64 * 1024 * 1024;

    // A line longer than `maxLineBytes` is dropped whole.
    explicit CodexOutputParser(qsizetype maxLineBytes = defaultMaxLineBytes)
        : m_lineBuffer(maxLineBytes, LineBuffer::Overflow::dropLine)
        , m_lines([this](const DecodedLine &line) { emitLine(line); }, {})
    {
    }

    void setDelegate(CodexOutputParserDelegate *delegate) { m_delegate = delegate; }

    // False when a line grew past the limit and is being dropped.
    bool feed(const QByteArray &chunk);
    // The rest of the output is a line too; `then` runs once every line is handed on.
    void flush(std::function<void()> then);
    void clear()
    {
        m_lineBuffer.clear();
        m_lines.clear();
    }

    // One line's event; nothing for lines that are ignored.
    static std::optional<CodexEvent> parseLine(const QByteArray &line)
    {
        return parseLine(DecodedLine::decode(line));
    }
    static std::optional<CodexEvent> parseLine(const DecodedLine &line);

private:
    void pushLine(const QByteArray &line);
    void emitLine(const DecodedLine &line);

    WeakRef<CodexOutputParserDelegate> m_delegate;
    LineBuffer m_lineBuffer;
    JsonLineQueue m_lines;
};

} // namespace corvane
