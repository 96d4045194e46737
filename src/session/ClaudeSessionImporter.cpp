#include "session/ClaudeSessionImporter.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "platform/Log.h"
#include "session/ImportError.h"
#include "session/ImportFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>

namespace corvane {

namespace {

bool isArrayOfObjects(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); });
}

} // namespace

ClaudeSessionImporter::ClaudeSessionImporter(QString claudeDir)
    : m_claudeDir(std::move(claudeDir))
{
}

QString ClaudeSessionImporter::projectFolderName(const QString &projectPath)
{
    QString name = projectPath;
    return name.replace(QLatin1Char('/'), QLatin1Char('-'));
}

QList<ImportableSession> ClaudeSessionImporter::listSessions(const QString &projectPath) const
{
    return scanSessionFiles(QDir(m_claudeDir).filePath(projectFolderName(projectPath)), projectPath);
}

QList<ImportableSession> ClaudeSessionImporter::scanSessionFiles(const QString &folder,
                                                                 const QString &projectPath) const
{
    QList<ImportableSession> sessions;
    const QDir dir(folder);
    if (!dir.exists())
        return sessions;
    const QStringList names
        = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : names) {
        if (!name.endsWith(QLatin1String(".jsonl")))
            continue;
        const QString sessionId = name.chopped(6);
        if (!importfiles::isUuidText(sessionId)) {
            // The name becomes the id the tool is later resumed with, so only real ids pass.
            clog("ImportService") << "Skipping claude session file" << dir.filePath(name)
                                  << "whose name is not a session id";
            continue;
        }
        if (auto summary = parseSessionSummary(dir.filePath(name), sessionId, projectPath))
            sessions.append(std::move(*summary));
    }
    importfiles::sortNewestFirst(sessions);
    return sessions;
}

std::optional<ImportableSession> ClaudeSessionImporter::parseSessionSummary(const QString &path,
                                                                            const QString &sessionId,
                                                                            const QString &projectPath) const
{
    const auto head = importfiles::readHead(path);
    if (!head)
        return std::nullopt;
    const QStringList lines = importfiles::lines(*head);
    if (lines.isEmpty())
        return std::nullopt;

    int count = 0;
    std::optional<QString> firstPrompt;
    std::optional<QDateTime> started;
    std::optional<QString> model;
    for (const QString &text : lines) {
        const auto line = importfiles::parseLine(text);
        if (!line)
            continue;
        ++count;
        const QString type = line->value(QLatin1String("type")).toString();
        if (type == QLatin1String("user")) {
            if (!firstPrompt)
                firstPrompt = extractText(*line);
            const QJsonValue timestamp = line->value(QLatin1String("timestamp"));
            if (!started && timestamp.isString())
                started = importfiles::parseTimestamp(timestamp.toString());
        } else if (type == QLatin1String("result")) {
            const QJsonValue value = line->value(QLatin1String("model"));
            if (!model && value.isString())
                model = value.toString();
        }
    }
    if (!firstPrompt)
        return std::nullopt;

    const auto dates = importfiles::fileDates(path);
    ImportableSession session;
    session.id = sessionId;
    session.agentType = AgentType::claudeCode;
    session.firstPrompt = importfiles::leadingCharacters(*firstPrompt, 200);
    session.messageCount = count;
    session.modified = dates.modified;
    session.created = started ? *started : dates.created.value_or(dates.modified);
    session.projectPath = projectPath;
    session.jsonlPath = QUrl::fromLocalFile(path);
    session.model = model;
    return session;
}

std::optional<QString> ClaudeSessionImporter::extractText(const QJsonObject &line)
{
    const QJsonValue content = line.value(QLatin1String("content"));
    if (content.isString() && !content.toString().isEmpty())
        return content.toString();
    const QJsonValue message = line.value(QLatin1String("message"));
    if (!message.isObject() || message.toObject().isEmpty())
        return std::nullopt;
    const QJsonValue blocks = message.toObject().value(QLatin1String("content"));
    if (!isArrayOfObjects(blocks))
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue &block : blocks.toArray()) {
        const QJsonObject object = block.toObject();
        if (object.value(QLatin1String("type")).toString() != QLatin1String("text"))
            continue;
        const QJsonValue text = object.value(QLatin1String("text"));
        if (text.isString())
            texts.append(text.toString());
    }
    const QString joined = texts.join(QLatin1Char('\n'));
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

std::vector<store::Ref<Message>> ClaudeSessionImporter::parseMessages(const ImportableSession &session) const
{
    const QString path = session.jsonlPath.toLocalFile();
    const auto text = importfiles::readWhole(path);
    if (!text)
        throw ImportError::fileUnreadable(path);

    std::vector<store::Ref<Message>> messages;
    for (const QString &raw : importfiles::lines(*text)) {
        const auto line = importfiles::parseLine(raw);
        if (!line)
            continue;
        const QString type = line->value(QLatin1String("type")).toString();
        if (type == QLatin1String("user")) {
            if (const auto userText = extractText(*line))
                messages.push_back(importfiles::importedMessage(MessageRole::user, *userText, std::nullopt));
            continue;
        }
        if (type != QLatin1String("assistant"))
            continue;
        const QJsonValue blocks
            = line->value(QLatin1String("message")).toObject().value(QLatin1String("content"));
        if (!isArrayOfObjects(blocks))
            continue;
        for (const QJsonValue &value : blocks.toArray()) {
            const QJsonObject block = value.toObject();
            const QJsonValue blockType = block.value(QLatin1String("type"));
            if (block.isEmpty() || !blockType.isString())
                continue;
            if (blockType.toString() == QLatin1String("text")) {
                const QJsonValue blockText = block.value(QLatin1String("text"));
                if (blockText.isString() && !blockText.toString().isEmpty())
                    messages.push_back(importfiles::importedMessage(MessageRole::assistant,
                                                                    blockText.toString(), std::nullopt));
            } else if (blockType.toString() == QLatin1String("tool_use")) {
                const QJsonValue nameValue = block.value(QLatin1String("name"));
                const QString name = nameValue.isString() ? nameValue.toString() : QStringLiteral("Tool");
                const QJsonObject input = block.value(QLatin1String("input")).toObject();
                std::optional<QString> detail;
                if (input.value(QLatin1String("command")).isString())
                    detail = input.value(QLatin1String("command")).toString();
                else if (input.value(QLatin1String("file_path")).isString())
                    detail = input.value(QLatin1String("file_path")).toString();
                const QString content = detail ? name + QStringLiteral(": ") + *detail : name;
                messages.push_back(importfiles::importedMessage(MessageRole::tool, content, name));
            }
        }
    }
    return messages;
}

int ClaudeSessionImporter::importSession(const ImportableSession &session, const store::Ref<Chat> &chat,
                                         store::ModelContext *context)
{
    if (!context || !chat)
        throw ImportError::invalidContext();
    const auto messages = parseMessages(session);
    return importfiles::fillImportedChat(messages, chat, *context, session.id, AgentType::claudeCode);
}

} // namespace corvane
