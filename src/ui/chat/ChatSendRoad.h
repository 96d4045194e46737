#pragma once

#include "library/SlashCommandDefinition.h"
#include "model/Attachment.h"
#include "platform/UsageReporter.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {
class ChatSession;
}

namespace corvane::ui {

// The parts of the composer's send that do not need the chat view: the built-in commands, the
// "/clear" reset, and what a turn without a running agent leaves behind. Main thread only.
class ChatSendRoad
{
public:
    ChatSendRoad() = delete;

    // What a typed text turns into: the reset, a built-in command, or an ordinary turn (none).
    static std::optional<SlashCommandAction> classify(const QString &text);

    // "codex", "claude_code", or "unknown" without a chat record.
    static QString usageAgentType(ChatSession &session);
    // The first space-separated word of the typed command, with its slash.
    static QString slashCommandWord(const QString &typedText);

    // Starts the session's agent for a turn when none runs; false when that start failed at once
    // and said so in the transcript.
    using StartForTurn = std::function<bool(ChatSession &session)>;
    // A built-in command: stores the typed text as the user's message (no metadata), has
    // `startForTurn` start the agent when none runs, and hands the prompt to the agent with
    // "chat.messageSent". False when no agent runs or its start failed (the turn is stored, unsent,
    // with one error line in the transcript); the composer is then to be released.
    static bool sendSlashCommand(ChatSession &session, const QString &typedText, const QString &prompt,
                                 const QList<Attachment> &attachments, const StartForTurn &startForTurn = {});

    // Starts the agent of a session in a folder (the chat view's start road).
    using StartAgent = std::function<void(ChatSession &session, const QString &workingDirectory)>;
    // "/clear": resets the session in place and, when the chat has a working directory of its own,
    // starts the agent there again. Stores no message and sends no signal.
    static void resetSessionInPlace(ChatSession &session, const StartAgent &startAgent);

    // A turn that found no running agent: logs `logLine` and tells the user in the transcript.
    static void reportMissingAgent(ChatSession &session, const QString &logLine);
    static QString missingAgentMessage();

    // Whether the agent took the turn; false when it went away before the turn was handed over.
    using Handover = std::function<void(ChatSession &session, bool sent)>;
    // Hands a turn to the session's agent. The pasted-text files among the attachments are read
    // back on a worker first (at once when there are none), so the turn always follows its
    // files; a file that cannot be read is left out and named in the transcript. The temporary
    // files are removed afterwards; `handover` runs after the send (not when the session is gone).
    static void sendToAgent(ChatSession &session, const QString &prompt, const QList<Attachment> &attachments,
                            Handover handover);

    // Removes the temporary files among the attachments; failures are ignored.
    static void removeTemporaryFiles(const QList<Attachment> &attachments);
};

} // namespace corvane::ui
