#pragma once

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

// Cuts a turn's standard output into lines and hands each event to its delegate, synchronously
// and in line order. Lines are cut from bytes and decoded whole.
class CodexOutputParser
{
public:
    // Generous: a line can carry a command's whole output.
    static constexpr qsizetype defaultMaxLineBytes = 64 * 1024 * 1024;

    // A line longer than `maxLineBytes` is dropped whole.
    explicit CodexOutputParser(qsizetype maxLineBytes = defaultMaxLineBytes)
        : m_lineBuffer(maxLineBytes, LineBuffer::Overflow::dropLine)
    {
    }

    void setDelegate(CodexOutputParserDelegate *delegate) { m_delegate = delegate; }

    // False when a line grew past the limit and is being dropped.
    bool feed(const QByteArray &chunk);
    void flush();
    void clear() { m_lineBuffer.clear(); }

    // One line's event; nothing for lines that are ignored.
    static std::optional<CodexEvent> parseLine(const QByteArray &line);

private:
    void emitLine(const QByteArray &line);

    WeakRef<CodexOutputParserDelegate> m_delegate;
    LineBuffer m_lineBuffer;
};

} // namespace corvane
