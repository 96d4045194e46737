#pragma once

#include "session/ImportableSession.h"

#include <QJsonObject>

namespace corvane {

// Reads the claude tool's session files: <claudeDir>/<project folder name>/<uuid>.jsonl.
class ClaudeSessionImporter : public SessionImporter
{
public:
    // `claudeDir`: the tool's projects folder, normally ~/.claude/projects.
    explicit ClaudeSessionImporter(QString claudeDir);

    AgentType agentType() const override { return AgentType::claudeCode; }
    const QString &claudeDir() const { return m_claudeDir; }

    QList<ImportableSession> listSessions(const QString &projectPath) const override;
    int importSession(const ImportableSession &session, const store::Ref<Chat> &chat,
                      store::ModelContext *context, ImportRun *run = nullptr) override;
    SessionReading readSession(const ImportableSession &session,
                               const std::function<void(qint64, qint64)> &progress = {},
                               const MessageSink &sink = {}, qsizetype textLimit = -1) const override;

    // The folder name the tool gives a project path: every character other than an ASCII letter
    // or digit becomes "-".
    static QString projectFolderName(const QString &projectPath);
    // The folder names under which a project's sessions may lie: the tool's naming, then the
    // older one that replaced only "/".
    static QStringList projectFolderNames(const QString &projectPath);

private:
    QList<ImportableSession> scanSessionFiles(const QString &folder, const QString &projectPath) const;
    std::optional<ImportableSession> parseSessionSummary(const QString &path, const QString &sessionId,
                                                         const QString &projectPath) const;
    static std::optional<QString> extractText(const QJsonObject &line);

    QString m_claudeDir;
};

} // namespace corvane
