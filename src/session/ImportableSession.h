#pragma once

#include "model/AgentType.h"
#include "platform/store/Record.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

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

    bool operator==(const ImportableSession &other) const { return id == other.id; }
};

// Reads one agent tool's own session files. Implementations only read those files.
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
    virtual int importSession(const ImportableSession &session, const store::Ref<Chat> &chat,
                              store::ModelContext *context)
        = 0;
    // New, uninserted messages in file order. Throws ImportError fileUnreadable.
    virtual std::vector<store::Ref<Message>> parseMessages(const ImportableSession &session) const = 0;
};

} // namespace corvane
