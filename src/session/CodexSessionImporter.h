#pragma once

#include "session/ImportableSession.h"

#include <QJsonObject>

namespace corvane {

// Reads the codex tool's "rollout-*.jsonl" session files anywhere under its sessions folder and
// matches them to a project by the folder they ran in.
class CodexSessionImporter : public SessionImporter
{
public:
    // `sessionsDir`: normally ~/.codex/sessions.
    explicit CodexSessionImporter(QString sessionsDir);

    AgentType agentType() const override { return AgentType::codex; }
    const QString &sessionsDir() const { return m_sessionsDir; }

    QList<ImportableSession> listSessions(const QString &projectPath) const override;
    int importSession(const ImportableSession &session, const store::Ref<Chat> &chat,
                      store::ModelContext *context, ImportRun *run = nullptr) override;
    SessionReading readSession(const ImportableSession &session,
                               const std::function<void(qint64, qint64)> &progress = {},
                               const MessageSink &sink = {}, qsizetype textLimit = -1) const override;

private:
    QList<ImportableSession> scanSessionFiles() const;
    std::optional<ImportableSession> parseSessionSummary(const QString &path) const;
    static std::optional<QString> extractText(const QJsonObject &payload);

    QString m_sessionsDir;
};

} // namespace corvane
