/*
 * Finds the claude tool's session files of a project and turns their JSON lines into list entries
 * and chat messages. Listing goes from the project path to candidate folder names, then to a
 * summary per file, and counts messages once duplicates are gone. A full read passes each line to
 * a callback that adds messages to a SessionReading and remembers open tool calls, so that a later
 * refusal can be marked on its call. Both paths share the same tests for what the user typed, so a
 * change there alters the list and the imported messages alike.
 */
#include "session/ClaudeSessionImporter.h"

#include "agent/ServiceErrorText.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "platform/Log.h"
#include "session/ImportFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

// An empty array passes, as all_of holds for no elements, and callers then find no blocks. One
// element that is not an object rejects the whole array.
bool isArrayOfObjects(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); });
}

// The tool's own entries among the user lines: context it added, not something the user typed.
bool isMeta(const QJsonObject &line)
{
    // A missing member, or one that is not a JSON boolean, counts as false, so such a line is
    // treated as the user's own.
    return line.value(QLatin1String("isMeta")).toBool(false);
}

// The tool writes this user entry when the user stops a turn.
bool isInterruptMarker(const QString &text)
{
    // Both ends are tested because the wording between them may vary. "[Request interrupted by
    // user] go on" does not end with the bracket and stays a prompt.
    return text.startsWith(QLatin1String("[Request interrupted by user")) && text.endsWith(QLatin1Char(']'));
}

// A folder name may stand for several paths ("my.app" and "my-app" share one), so a session that
// names the folder it ran in must have run in the project.
bool ranInProject(const QString &cwd, const QString &projectPath)
{
    // cleanPath works on the text alone: it drops trailing slashes and resolves "." and "..", so
    // "/w/app/" and "/w/app" compare equal.
    const QString ran = QDir::cleanPath(cwd);
    const QString project = QDir::cleanPath(projectPath);
    // The added slash keeps a sibling out: "/w/app/src" counts as inside "/w/app", "/w/app2" does
    // not.
    if (ran == project || ran.startsWith(project + QLatin1Char('/')))
        return true;
    // Resolves symbolic links, for a project reached by another path than the one recorded.
    // canonicalFilePath is empty for a path that does not exist; without the isEmpty test two
    // missing folders would compare equal.
    const QString canonical = QFileInfo(project).canonicalFilePath();
    return !canonical.isEmpty() && QFileInfo(ran).canonicalFilePath() == canonical;
}

// The text of a tool result: a string, or the texts of its blocks.
QString resultText(const QJsonValue &content)
{
    // Blocks without a string "text" are passed over, and a value that is neither string nor array
    // gives an empty text.
    if (content.isString())
        return content.toString();
    QStringList parts;
    for (const QJsonValue &part : content.toArray()) {
        const QJsonValue text = part.toObject().value(QLatin1String("text"));
        if (text.isString())
            parts << text.toString();
    }
    return parts.join(QLatin1Char('\n'));
}

// The session answered these calls with an error instead of running them ("No such tool
// available", a refused permission): they are marked failed, with the tool's reason as output.
void markRefusedCalls(const QJsonObject &line, QHash<QString, store::Ref<Message>> &openCalls)
{
    // The content of a typed prompt is a plain string; toArray then gives an empty array and the
    // loop does nothing.
    const QJsonValue blocks = line.value(QLatin1String("message")).toObject().value(QLatin1String("content"));
    for (const QJsonValue &value : blocks.toArray()) {
        const QJsonObject block = value.toObject();
        if (block.value(QLatin1String("type")).toString() != QLatin1String("tool_result"))
            continue;
        const auto call = openCalls.find(block.value(QLatin1String("tool_use_id")).toString());
        if (call == openCalls.end())
            continue;
        // The Ref is copied out first because erase invalidates the iterator. Results without an
        // error are erased too, so a second result for the same id finds no call.
        const store::Ref<Message> message = call.value();
        openCalls.erase(call);
        if (!block.value(QLatin1String("is_error")).toBool(false))
            continue;
        QString reason = resultText(block.value(QLatin1String("content")));
        const QLatin1String open("<tool_use_error>"), close("</tool_use_error>");
        // Strips the tags only when both are there. "<tool_use_error>No</tool_use_error>" has 35
        // characters; taking off 16 and 17 leaves the 2 of "No".
        if (reason.startsWith(open) && reason.endsWith(close))
            reason = reason.mid(open.size(), reason.size() - open.size() - close.size());
        // The call was added to the reading when its own line was read. Changing that message,
        // rather than adding another, keeps the refusal at the place of the call.
        message->setContentType(MessageContentType::error);
        message->setContent(message->content() + importfiles::toolOutputSuffix(reason));
    }
}

} // namespace

ClaudeSessionImporter::ClaudeSessionImporter(QString claudeDir)
    : m_claudeDir(std::move(claudeDir))
{
}

// Each UTF-16 unit is judged alone and replaced in place, so the length never changes: "/w/my.app"
// becomes "-w-my-app". The mapping cannot be undone, which is why a session's recorded folder is
// checked as well. The explicit ASCII ranges matter, since a Unicode letter test would keep
// characters such as "é".
QString ClaudeSessionImporter::projectFolderName(const QString &projectPath)
{
    QString name = projectPath;
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (!kept)
            c = QLatin1Char('-');
    }
    return name;
}

// The order counts, because listSessions keeps the first copy of a session it meets. "/w/my.app"
// gives "-w-my-app" and "-w-my.app"; "/w/app" gives the same name both ways and is returned once,
// which saves a second scan.
QStringList ClaudeSessionImporter::projectFolderNames(const QString &projectPath)
{
    QStringList names { projectFolderName(projectPath) };
    QString older = projectPath;
    older.replace(QLatin1Char('/'), QLatin1Char('-'));
    if (!names.contains(older))
        names.append(older);
    return names;
}

QList<ImportableSession> ClaudeSessionImporter::listSessions(const QString &projectPath) const
{
    QList<ImportableSession> sessions;
    QSet<QString> seen;
    for (const QString &name : projectFolderNames(projectPath)) {
        for (auto &session : scanSessionFiles(QDir(m_claudeDir).filePath(name), projectPath)) {
            // A session lying in both folders is listed once, from the folder scanned first.
            if (seen.contains(session.id))
                continue;
            seen.insert(session.id);
            sessions.append(std::move(session));
        }
    }
    importfiles::countMessages(*this, sessions);
    // Each folder's list came sorted by itself; joined, they need sorting again.
    importfiles::sortNewestFirst(sessions);
    return sessions;
}

QList<ImportableSession> ClaudeSessionImporter::scanSessionFiles(const QString &folder,
                                                                 const QString &projectPath) const
{
    QList<ImportableSession> sessions;
    const QDir dir(folder);
    // No error: a project need not have a folder under each of its possible names.
    if (!dir.exists())
        return sessions;
    // The names may come in any order, as the summaries are sorted at the end.
    const QStringList names
        = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : names) {
        if (!name.endsWith(QLatin1String(".jsonl")))
            continue;
        // Six is the length of ".jsonl", which the test above has made sure is there.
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
    // The summary rests on what a reader given headBytes yields. A prompt it does not reach leaves
    // the session out of the list.
    importfiles::LineReader reader(path, importfiles::headBytes);
    if (!reader.isOpen()) {
        clog("ImportService") << "Skipping claude session file" << path << ":" << reader.openFailure();
        return std::nullopt;
    }

    std::optional<QString> firstPrompt;
    std::optional<QDateTime> started;
    std::optional<QString> model;
    std::optional<QString> resultModel;
    std::optional<QString> cwd;
    while (const auto line = reader.next()) {
        // Taken before the type is looked at, so a line of any kind, even one marked meta, can
        // name the folder. The first one found is kept.
        if (!cwd && line->value(QLatin1String("cwd")).isString())
            cwd = line->value(QLatin1String("cwd")).toString();
        const QString type = line->value(QLatin1String("type")).toString();
        if (type == QLatin1String("user")) {
            if (isMeta(*line))
                continue;
            const auto text = extractText(*line);
            // Lines that hold only tool results have no text, so they cannot become the prompt;
            // their timestamp may still serve as the start time below.
            if (!firstPrompt && text && !isInterruptMarker(*text))
                firstPrompt = text;
            const QJsonValue timestamp = line->value(QLatin1String("timestamp"));
            if (!started && timestamp.isString())
                started = importfiles::parseTimestamp(timestamp.toString());
        } else if (type == QLatin1String("assistant")) {
            const QJsonValue value
                = line->value(QLatin1String("message")).toObject().value(QLatin1String("model"));
            // Entries the tool makes up itself (errors it reports) carry "<synthetic>".
            if (!model && value.isString() && !value.toString().startsWith(QLatin1Char('<')))
                model = value.toString();
        } else if (type == QLatin1String("result")) {
            const QJsonValue value = line->value(QLatin1String("model"));
            if (!resultModel && value.isString())
                resultModel = value.toString();
        }
    }
    // Without a prompt there is nothing to show for the session, so it is not listed.
    if (!firstPrompt)
        return std::nullopt;
    // A session that names no folder is accepted on its folder name alone.
    if (cwd && !ranInProject(*cwd, projectPath))
        return std::nullopt;

    const auto dates = importfiles::fileDates(path);
    ImportableSession session;
    session.id = sessionId;
    session.agentType = AgentType::claudeCode;
    session.firstPrompt = importfiles::leadingCharacters(*firstPrompt, 200);
    session.modified = dates.modified;
    // The start time comes from the first user line that gives one, else from the file's creation
    // date, else, where that is unknown, from its modification date.
    session.created = started ? *started : dates.created.value_or(dates.modified);
    session.projectPath = projectPath;
    session.jsonlPath = QUrl::fromLocalFile(path);
    // A model named by an assistant line wins over one from a result line; with neither, the field
    // stays empty.
    session.model = model ? model : resultModel;
    // Read after the loop, when the reader has met all the lines it will yield.
    session.skippedLines = reader.skippedLines();
    return session;
}

// Looks in two places: a string "content" on the line itself, then the "content" of its "message"
// object, as a string or as blocks. An empty string in the first place falls through to the
// second. No text is answered as nullopt, not as an empty string, and callers rely on that to drop
// the line.
std::optional<QString> ClaudeSessionImporter::extractText(const QJsonObject &line)
{
    const QJsonValue content = line.value(QLatin1String("content"));
    if (content.isString() && !content.toString().isEmpty())
        return content.toString();
    const QJsonValue message = line.value(QLatin1String("message"));
    if (!message.isObject() || message.toObject().isEmpty())
        return std::nullopt;
    const QJsonValue blocks = message.toObject().value(QLatin1String("content"));
    // The tool stores a typed prompt as a plain string.
    if (blocks.isString())
        return blocks.toString().isEmpty() ? std::nullopt : std::optional<QString>(blocks.toString());
    if (!isArrayOfObjects(blocks))
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue &block : blocks.toArray()) {
        const QJsonObject object = block.toObject();
        // Tool results travel in user lines as blocks of another type. Skipping them keeps tool
        // output from appearing as something the user typed.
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

SessionReading ClaudeSessionImporter::readSession(const ImportableSession &session,
                                                  const std::function<void(qint64, qint64)> &progress,
                                                  const MessageSink &sink, qsizetype textLimit) const
{
    SessionReading reading;
    // Set before the file is read, since messages are added while the lines come in.
    reading.sink = sink;
    // Calls not answered yet, by the tool's id for them: a refusal is marked on its call.
    QHash<QString, store::Ref<Message>> openCalls;
    // The callback borrows both locals by reference, so it must not outlive this call.
    const auto onLine = [&reading, &openCalls](const QJsonObject &line) {
        const QString type = line.value(QLatin1String("type")).toString();
        if (type == QLatin1String("user")) {
            if (isMeta(line))
                return;
            // Has to come before the text is looked at: a line with nothing but tool results has
            // no text and ends at the return below, and its refusals would be lost.
            markRefusedCalls(line, openCalls);
            const auto userText = extractText(line);
            if (!userText)
                return;
            if (isInterruptMarker(*userText))
                reading.add(importfiles::importedMessage(
                    MessageRole::system, QStringLiteral("Interrupted by user"), std::nullopt));
            else
                reading.add(importfiles::importedMessage(MessageRole::user, *userText, std::nullopt));
            return;
        }
        if (type != QLatin1String("assistant"))
            return;
        const QJsonValue blocks = line.value(QLatin1String("message")).toObject().value(QLatin1String("content"));
        if (!isArrayOfObjects(blocks))
            return;
        // The tool's record of a failed request to the model service: an error, as the live chat
        // showed it, not an answer.
        const bool serviceError = line.value(QLatin1String("isApiErrorMessage")).toBool(false);
        // One line can give several messages, in block order: text, tool_use, text becomes three.
        // The texts of a user line are joined into one message instead.
        for (const QJsonValue &value : blocks.toArray()) {
            const QJsonObject block = value.toObject();
            const QJsonValue blockType = block.value(QLatin1String("type"));
            if (block.isEmpty() || !blockType.isString())
                continue;
            if (blockType.toString() == QLatin1String("text")) {
                const QJsonValue blockText = block.value(QLatin1String("text"));
                if (!blockText.isString() || blockText.toString().isEmpty())
                    continue;
                if (serviceError) {
                    auto message = importfiles::importedMessage(
                        MessageRole::system,
                        QStringLiteral("Error: ") + ServiceErrorText::readable(blockText.toString()),
                        std::nullopt);
                    // The type is set before the message is added, so that the reading receives it
                    // complete.
                    message->setContentType(MessageContentType::error);
                    reading.add(std::move(message));
                } else {
                    reading.add(importfiles::importedMessage(MessageRole::assistant, blockText.toString(),
                                                             std::nullopt));
                }
            } else if (blockType.toString() == QLatin1String("tool_use")) {
                const QJsonValue nameValue = block.value(QLatin1String("name"));
                const QString name = nameValue.isString() ? nameValue.toString() : QStringLiteral("Tool");
                const QJsonObject input = block.value(QLatin1String("input")).toObject();
                std::optional<QString> detail;
                // "command" is preferred to "file_path". A tool "Bash" with command "ls" reads
                // "Bash: ls"; with neither member the name stands alone.
                if (input.value(QLatin1String("command")).isString())
                    detail = input.value(QLatin1String("command")).toString();
                else if (input.value(QLatin1String("file_path")).isString())
                    detail = input.value(QLatin1String("file_path")).toString();
                const QString content = detail ? name + QStringLiteral(": ") + *detail : name;
                auto message = importfiles::importedMessage(MessageRole::tool, content, name);
                // The message must be remembered before the std::move below gives it away. A call
                // without a string id is still shown, but no refusal can be matched to it.
                if (const QJsonValue id = block.value(QLatin1String("id")); id.isString())
                    openCalls.insert(id.toString(), message);
                reading.add(std::move(message));
            }
        }
    };
    importfiles::readSessionLines(session.jsonlPath.toLocalFile(), onLine, progress, reading, textLimit);
    return reading;
}

// Passes this importer to the shared import routine and answers its result unchanged.
int ClaudeSessionImporter::importSession(const ImportableSession &session, const store::Ref<Chat> &chat,
                                         store::ModelContext *context, ImportRun *run)
{
    return importfiles::importInto(*this, session, chat, context, run);
}

} // namespace corvane
