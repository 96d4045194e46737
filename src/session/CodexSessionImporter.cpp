#include "session/CodexSessionImporter.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "platform/Log.h"
#include "session/ImportError.h"
#include "session/ImportFiles.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>

namespace corvane {

namespace {

std::optional<QString> stringMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QJsonObject payloadOf(const QJsonObject &line)
{
    return line.value(QLatin1String("payload")).toObject();
}

} // namespace

CodexSessionImporter::CodexSessionImporter(QString sessionsDir)
    : m_sessionsDir(std::move(sessionsDir))
{
}

QList<ImportableSession> CodexSessionImporter::listSessions(const QString &projectPath) const
{
    QList<ImportableSession> sessions;
    for (auto &session : scanSessionFiles()) {
        if (session.projectPath && *session.projectPath == projectPath)
            sessions.append(std::move(session));
    }
    return sessions;
}

QList<ImportableSession> CodexSessionImporter::scanSessionFiles() const
{
    QList<ImportableSession> sessions;
    // Without QDir::Hidden the walk neither returns nor enters dot-files and dot-folders;
    // links to folders are not followed.
    QDirIterator it(m_sessionsDir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isFile() || info.isHidden())
            continue;
        const QString name = info.fileName();
        if (!name.startsWith(QLatin1String("rollout-")) || !name.endsWith(QLatin1String(".jsonl")))
            continue;
        if (auto summary = parseSessionSummary(path))
            sessions.append(std::move(*summary));
    }
    importfiles::sortNewestFirst(sessions);
    return sessions;
}

std::optional<ImportableSession> CodexSessionImporter::parseSessionSummary(const QString &path) const
{
    const auto head = importfiles::readHead(path);
    if (!head)
        return std::nullopt;
    const QStringList lines = importfiles::lines(*head);
    if (lines.isEmpty())
        return std::nullopt;

    std::optional<QString> id;
    std::optional<QString> cwd;
    std::optional<QString> model;
    std::optional<QDateTime> started;
    std::optional<QString> firstPrompt;
    int count = 0;
    for (const QString &text : lines) {
        const auto line = importfiles::parseLine(text);
        if (!line)
            continue;
        const QString type = line->value(QLatin1String("type")).toString();
        const QJsonObject payload = payloadOf(*line);
        if (type == QLatin1String("session_meta")) {
            id = stringMember(payload, "id");
            cwd = stringMember(payload, "cwd");
            model = stringMember(payload, "model");
            if (const auto timestamp = stringMember(payload, "timestamp"))
                started = importfiles::parseTimestamp(*timestamp);
        } else if (type == QLatin1String("response_item")) {
            const auto role = stringMember(payload, "role");
            if (!role)
                continue;
            if (*role == QLatin1String("user")) {
                ++count;
                if (!firstPrompt)
                    firstPrompt = extractText(payload);
            } else if (*role == QLatin1String("assistant") || *role == QLatin1String("developer")) {
                ++count;
            }
        } else if (type == QLatin1String("event_msg")) {
            if (stringMember(payload, "type") == QStringLiteral("user_message") && !firstPrompt)
                firstPrompt = stringMember(payload, "message");
        }
    }
    if (!id || !firstPrompt)
        return std::nullopt;
    if (!importfiles::isPlausibleSessionId(*id)) {
        clog("ImportService") << "Skipping codex session file" << path << "with an unusable session id";
        return std::nullopt;
    }

    const auto dates = importfiles::fileDates(path);
    ImportableSession session;
    session.id = *id;
    session.agentType = AgentType::codex;
    session.firstPrompt = importfiles::leadingCharacters(*firstPrompt, 200);
    session.messageCount = count;
    session.modified = dates.modified;
    session.created = started ? *started : dates.created.value_or(dates.modified);
    session.projectPath = cwd;
    session.jsonlPath = QUrl::fromLocalFile(path);
    session.model = model;
    return session;
}

std::optional<QString> CodexSessionImporter::extractText(const QJsonObject &payload)
{
    const QJsonValue content = payload.value(QLatin1String("content"));
    if (!content.isArray())
        return std::nullopt;
    const QJsonArray blocks = content.toArray();
    if (!std::all_of(blocks.begin(), blocks.end(), [](const QJsonValue &v) { return v.isObject(); }))
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue &value : blocks) {
        const QJsonObject block = value.toObject();
        const QString type = block.value(QLatin1String("type")).toString();
        if (type != QLatin1String("input_text") && type != QLatin1String("output_text")
            && type != QLatin1String("text"))
            continue;
        if (const auto text = stringMember(block, "text"))
            texts.append(*text);
    }
    const QString joined = texts.join(QLatin1Char('\n'));
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

std::vector<store::Ref<Message>> CodexSessionImporter::parseMessages(const ImportableSession &session) const
{
    const QString path = session.jsonlPath.toLocalFile();
    const auto text = importfiles::readWhole(path);
    if (!text)
        throw ImportError::fileUnreadable(path);

    std::vector<store::Ref<Message>> messages;
    for (const QString &raw : importfiles::lines(*text)) {
        const auto line = importfiles::parseLine(raw);
        if (!line || line->value(QLatin1String("type")).toString() != QLatin1String("response_item"))
            continue;
        const QJsonObject payload = payloadOf(*line);
        const auto role = stringMember(payload, "role");
        const auto itemType = stringMember(payload, "type");
        const bool isMessage = itemType == QStringLiteral("message");
        if (isMessage && (role == QStringLiteral("user") || role == QStringLiteral("assistant"))) {
            if (const auto content = extractText(payload))
                messages.push_back(importfiles::importedMessage(
                    *role == QLatin1String("user") ? MessageRole::user : MessageRole::assistant, *content,
                    std::nullopt));
        } else if (itemType == QStringLiteral("function_call")) {
            const QString name = stringMember(payload, "name").value_or(QStringLiteral("Tool"));
            const QString arguments = stringMember(payload, "arguments").value_or(QString());
            const QString content = arguments.isEmpty()
                ? name
                : name + QStringLiteral(": ") + importfiles::leadingCharacters(arguments, 100);
            messages.push_back(importfiles::importedMessage(MessageRole::tool, content, name));
        }
    }
    return messages;
}

int CodexSessionImporter::importSession(const ImportableSession &session, const store::Ref<Chat> &chat,
                                        store::ModelContext *context)
{
    if (!context || !chat)
        throw ImportError::invalidContext();
    const auto messages = parseMessages(session);
    return importfiles::fillImportedChat(messages, chat, *context, session.id, AgentType::codex);
}

} // namespace corvane
