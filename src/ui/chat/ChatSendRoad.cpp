/*
 * Carries a turn from the composer to the session's agent adapter and writes failures into the
 * transcript. A turn without text files is handed over directly; one with text files is read on a
 * worker and resumed in a coroutine, and both routes meet in handOver() unless the session has
 * gone. Slash commands store the user's message and check for an agent before taking the same
 * route. Nothing is kept here between calls: the state lives in the session and in the coroutine's
 * own copies.
 */
#include "ui/chat/ChatSendRoad.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "session/AttachmentService.h"
#include "session/ChatSession.h"

#include <QDebug>
#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace corvane::ui {

namespace {

void log(const QString &text)
{
    qInfo().noquote() << QStringLiteral("[ChatVC] ") + text;
}

// `sent` is what the agent receives, `all` the original list, from which the temporary files are
// removed. Removal comes after send() has returned, and also when there was no adapter. The
// handover then learns only whether an adapter was found, not whether the agent succeeded.
void handOver(ChatSession &session, const QString &prompt, const QList<Attachment> &sent,
              const QList<Attachment> &all, const ChatSendRoad::Handover &handover)
{
    AgentAdapter *adapter = session.adapter();
    if (adapter)
        adapter->send(prompt, sent);
    else
        ChatSendRoad::reportMissingAgent(session, QStringLiteral("ERROR: adapter is nil after reading attachments"));
    ChatSendRoad::removeTemporaryFiles(all);
    if (handover)
        handover(session, adapter != nullptr);
}

// The parameters are values because the coroutine outlives its caller's frame. The guarded session
// pointer shows, after the wait, whether the session was destroyed meanwhile.
QCoro::Task<> readThenHandOver(QPointer<ChatSession> session, QString prompt, QList<Attachment> attachments,
                               ChatSendRoad::Handover handover)
{
    QFuture<AttachmentService::TextFileReads> reading
        = QtConcurrent::run([attachments] { return AttachmentService::readTextFiles(attachments); });
    const AttachmentService::TextFileReads read = co_await reading;
    if (!session) {
        ChatSendRoad::removeTemporaryFiles(attachments);
        co_return;
    }
    for (const QString &failure : read.failures)
        session->appendMessage(store::make<Message>(QUuid::createUuid(), MessageRole::system, failure,
                                                    MessageContentType::error, std::nullopt,
                                                    QDateTime::currentDateTimeUtc(), std::nullopt, true));
    if (session)
        handOver(*session, prompt, read.attachments, attachments, handover);
}

} // namespace

void ChatSendRoad::sendToAgent(ChatSession &session, const QString &prompt, const QList<Attachment> &attachments,
                               Handover handover)
{
    if (!AttachmentService::hasTextFiles(attachments)) {
        handOver(session, prompt, attachments, attachments, handover);
        return;
    }
    // A QCoro task starts at once and goes on when its returned object is dropped, so this call
    // returns during the read and the handover runs later. Callers' handovers must not capture
    // references to locals.
    readThenHandOver(QPointer<ChatSession>(&session), prompt, attachments, std::move(handover));
}

std::optional<SlashCommandAction> ChatSendRoad::classify(const QString &text)
{
    return SlashCommandDefinition::parse(text);
}

QString ChatSendRoad::usageAgentType(ChatSession &session)
{
    const store::Ref<Chat> chat = session.chat();
    if (!chat)
        return QStringLiteral("unknown");
    return rawValue(chat->agentType());
}

QString ChatSendRoad::slashCommandWord(const QString &typedText)
{
    // Leading spaces are skipped and blank text gives an empty string, as value(0) tolerates an
    // empty list. "/word  rest" gives "/word"; a tab or newline does not end the word.
    return typedText.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
}

bool ChatSendRoad::sendSlashCommand(ChatSession &session, const QString &typedText, const QString &prompt,
                                    const QList<Attachment> &attachments, const StartForTurn &startForTurn)
{
    const QString command = slashCommandWord(typedText);
    // The command word only: its argument and the prompt are the user's text.
    log(QStringLiteral("Slash command: ") + command);
    // Stored before the agent is started, so the typed command stays in the transcript even when
    // the start fails.
    session.appendMessage(store::make<Message>(QUuid::createUuid(), MessageRole::user, typedText,
                                               MessageContentType::text, std::nullopt,
                                               QDateTime::currentDateTimeUtc(), std::nullopt, true));
    if (startForTurn && !startForTurn(session)) {
        removeTemporaryFiles(attachments);
        return false;
    }
    // The adapter is looked up even after a successful start callback, and it is the only check
    // when no callback was given.
    if (!session.adapter()) {
        reportMissingAgent(session, QStringLiteral("ERROR: adapter is nil!"));
        removeTemporaryFiles(attachments);
        return false;
    }
    log(QStringLiteral("Sending translated command via adapter"));
    sendToAgent(session, prompt, attachments, [command](ChatSession &sent, bool taken) {
        if (taken)
            UsageReporter::shared().signal(QStringLiteral("chat.messageSent"),
                                           { { QStringLiteral("agentType"), usageAgentType(sent) },
                                             { QStringLiteral("slashCommand"), command } });
    });
    // True means the turn was passed on. If text files are still being read, the adapter can be
    // gone by the handover, which then reports the error and skips the usage signal.
    return true;
}

void ChatSendRoad::resetSessionInPlace(ChatSession &session, const StartAgent &startAgent)
{
    log(QStringLiteral("Executing /clear — resetting session in-place"));
    session.resetInPlace();
    const store::Ref<Chat> chat = session.chat();
    const std::optional<QUrl> folder = chat ? chat->workingDirectory() : std::nullopt;
    // Without a chat, a working directory or a callback, the session stays reset and no agent is
    // started from here.
    if (folder && startAgent)
        startAgent(session, folder->toLocalFile());
}

QString ChatSendRoad::missingAgentMessage()
{
    return QStringLiteral("Error: The agent is not running, so this message was not sent.");
}

void ChatSendRoad::reportMissingAgent(ChatSession &session, const QString &logLine)
{
    log(logLine);
    session.appendMessage(store::make<Message>(QUuid::createUuid(), MessageRole::system, missingAgentMessage(),
                                               MessageContentType::error, std::nullopt,
                                               QDateTime::currentDateTimeUtc(), std::nullopt, true));
}

void ChatSendRoad::removeTemporaryFiles(const QList<Attachment> &attachments)
{
    for (const Attachment &attachment : attachments) {
        // Attachments of other types are passed over, so their files stay on disk.
        if (attachment.type == AttachmentType::tempFile && attachment.fileURL)
            AttachmentService::removeTempFile(*attachment.fileURL);
    }
}

} // namespace corvane::ui
