#pragma once

#include "agent/DecodedLine.h"
#include "agent/ToolOutput.h"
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

// Hands each event of a turn's standard output to its delegate in line order. The service's lines
// come cut and read already (off the main thread); `feed` cuts and reads bytes on this thread.
class CodexOutputParser
{
public:
    // Generous: a line can carry a command's whole output.
    static constexpr qsizetype defaultMaxLineBytes = 64 * 1024 * 1024;
    // Lines are trimmed, and what follows the last newline is a line too.
    static agent::OutputLineRules lineRules(qsizetype maxLineBytes = defaultMaxLineBytes)
    {
        return { maxLineBytes, true, true };
    }

    // A line longer than `maxLineBytes` is dropped whole.
    explicit CodexOutputParser(qsizetype maxLineBytes = defaultMaxLineBytes)
        : m_lines(lineRules(maxLineBytes))
    {
    }

    void setDelegate(CodexOutputParserDelegate *delegate) { m_delegate = delegate; }

    // A line read: its event, if any, goes to the delegate.
    void handleLine(const DecodedLine &line);
    // False when a line grew past the limit and is being dropped.
    bool feed(const QByteArray &chunk);
    // The rest of the fed output is a line too.
    void flush();
    void clear() { m_lines.clear(); }

    // One line's event; nothing for lines that are ignored.
    static std::optional<CodexEvent> parseLine(const QByteArray &line)
    {
        return parseLine(DecodedLine::decode(line));
    }
    static std::optional<CodexEvent> parseLine(const DecodedLine &line);

private:
    void handleLines(const std::vector<agent::OutputItem> &lines);

    WeakRef<CodexOutputParserDelegate> m_delegate;
    agent::OutputLines m_lines;
};

} // namespace corvane
