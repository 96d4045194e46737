#pragma once

#include "model/AgentType.h"
#include "platform/store/Record.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

class Chat;
class Message;

namespace store {
class ModelContext;
}

// One earlier session of an agent tool, as the import window lists it. Not stored.
struct ImportableSession {
    QString id; // the tool's own session identifier; becomes the chat's claudeSessionId
    AgentType agentType = AgentType::claudeCode;
    QString firstPrompt;
    std::optional<QString> summary;
    int messageCount = 0;
    QDateTime created;
    QDateTime modified;
    std::optional<QString> projectPath;
    std::optional<QString> gitBranch;
    QUrl jsonlPath;
    std::optional<QString> model;
    // Lines of the part read for the listing that could not be read (cut off, not UTF-8, not JSON).
    int skippedLines = 0;

    bool operator==(const ImportableSession &other) const { return id == other.id; }

    // "1 message", "34 messages".
    QString messageCountText() const
    {
        return messageCount == 1 ? QStringLiteral("1 message")
                                 : QStringLiteral("%1 messages").arg(messageCount);
    }
};

// Takes each message of a session as it is read, in file order.
using MessageSink = std::function<void(store::Ref<Message>)>;

// What reading one session file gave.
struct SessionReading {
    std::vector<store::Ref<Message>> messages; // new, uninserted, in file order (without a sink)
    int skippedLines = 0; // lines that could not be read
    bool skippedLongLines = false; // some of them were longer than a line may be
    MessageSink sink; // when set, takes the messages instead of `messages`

    void add(store::Ref<Message> message)
    {
        if (sink)
            sink(std::move(message));
        else
            messages.push_back(std::move(message));
    }
};

// How one import goes: the progress of reading the file (bytes read, file size), called on the
// importing thread, and what was skipped.
struct ImportRun {
    std::function<void(qint64 done, qint64 total)> progress;
    int skippedLines = 0;
    bool skippedLongLines = false;
};

// Reads one agent tool's own session files. Implementations only read those files and keep no
// state, so one importer may read on a worker thread while another call lists.
class SessionImporter
{
public:
    virtual ~SessionImporter() = default;

    virtual AgentType agentType() const = 0;
    // The sessions of a project folder, newest modified first; unreadable files are left out.
    virtual QList<ImportableSession> listSessions(const QString &projectPath) const = 0;
    // Fills the new chat with the session's messages and activity days, stores the session id
    // and agent type on it and saves the context. Throws ImportError (invalidContext when
    // `context` is null, fileUnreadable) or store::StoreError.
    // `run`, when given, hears of the reading's progress and is told what was skipped.
    virtual int importSession(const ImportableSession &session, const store::Ref<Chat> &chat,
                              store::ModelContext *context, ImportRun *run = nullptr)
        = 0;
    // Reads the file line by line. With a sink, each message goes to it as soon as it is read (a
    // tool call's message may still change when its output follows). With a `textLimit`, the
    // file's strings are read cut to at most that many UTF-16 code units, for a preview that
    // shows only their beginning. Throws ImportError fileUnreadable or fileTooLarge.
    virtual SessionReading readSession(const ImportableSession &session,
                                       const std::function<void(qint64, qint64)> &progress = {},
                                       const MessageSink &sink = {}, qsizetype textLimit = -1) const = 0;
    // New, uninserted messages in file order. Throws ImportError fileUnreadable or fileTooLarge.
    std::vector<store::Ref<Message>> parseMessages(const ImportableSession &session,
                                                   qsizetype textLimit = -1) const
    {
        return readSession(session, {}, {}, textLimit).messages;
    }
};

} // namespace corvane
