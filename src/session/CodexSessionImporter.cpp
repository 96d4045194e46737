/*
 * Finds the codex tool's rollout files and turns their JSON lines into list entries and chat
 * messages. The project is known only from inside a file, so listing summarizes the rollout files
 * found under the sessions folder, then keeps those whose recorded folder equals the project path.
 * A full read handles response items: messages are added as they stand, while calls are added and
 * remembered by call id until their output arrives and is appended to them. Both paths use
 * extractText and isInjected to tell the user's words from the tool's own context.
 */
#include "session/CodexSessionImporter.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "platform/Log.h"
#include "session/ImportFiles.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace corvane {

namespace {

// Keeps an absent value apart from an empty one: "" is returned as a string, while a missing
// member, null or a number gives nullopt. Callers choose their own default with value_or.
std::optional<QString> stringMember(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A payload that is missing or not an object gives an empty object, in which later lookups simply
// find nothing.
QJsonObject payloadOf(const QJsonObject &line)
{
    return line.value(QLatin1String("payload")).toObject();
}

// User items the tool adds to a conversation on its own (its view of the machine, the project's
// instructions, a note that a turn was stopped): not something the user typed.
bool isInjected(const QString &text)
{
    static const char *const openings[] = { "<environment_context>", "<user_instructions>", "<INSTRUCTIONS>",
                                            "# AGENTS.md instructions", "<turn_aborted>" };
    // Trimmed so that leading blank lines cannot hide an opening. Only the start is compared, so a
    // prompt that mentions one of these further on stays the user's.
    const QString start = text.trimmed();
    return std::any_of(std::begin(openings), std::end(openings),
                       [&start](const char *opening) { return start.startsWith(QLatin1String(opening)); });
}

// A command line as one text, quoting the words that need it.
QString joinCommand(const QJsonArray &words)
{
    // The "+" asks for at least one character, so an empty word is not plain and comes out as a
    // pair of quotes instead of vanishing.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    QStringList parts;
    for (const QJsonValue &word : words) {
        const QString text = word.toString();
        // Within single quotes a shell takes everything literally except the quote itself, so each
        // one closes the quoting, adds an escaped quote and opens it again: it's becomes
        // 'it'\''s'. The words "ls" and "my dir" give ls 'my dir'.
        if (plain.match(text).hasMatch())
            parts << text;
        else
            parts << QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''"))
                    + QLatin1Char('\'');
    }
    return parts.join(QLatin1Char(' '));
}

std::optional<QString> commandOf(const QJsonObject &arguments)
{
    // "command" is tried before "cmd", and a value of another type moves on to the next key. An
    // array is quoted word by word; a string is already a command line and is taken as it is.
    for (const char *key : { "command", "cmd" }) {
        const QJsonValue value = arguments.value(QLatin1String(key));
        if (value.isArray())
            return joinCommand(value.toArray());
        if (value.isString())
            return value.toString();
    }
    return std::nullopt;
}

// The files a patch of the tool's apply_patch touches.
QStringList patchedFiles(const QString &patch)
{
    // Without MultilineOption the anchors would match only at the ends of the whole patch, not at
    // each line. "*** Update File: src/a.cpp" gives "src/a.cpp".
    static const QRegularExpression header(QStringLiteral("^\\*\\*\\* (?:Add|Update|Delete) File: (.+)$"),
                                           QRegularExpression::MultilineOption);
    QStringList files;
    auto it = header.globalMatch(patch);
    while (it.hasNext())
        files << it.next().captured(1).trimmed();
    return files;
}

// A tool call as the live chat shows it: commands under "Shell", patches under "Edit".
std::pair<QString, QString> describeCall(const QString &name, const QString &arguments)
{
    // Answers the tool name to show and the message's content, in that order. A name in this list
    // becomes "Shell", whichever variant was called.
    static const QStringList shellTools { QStringLiteral("shell"), QStringLiteral("shell_command"),
                                          QStringLiteral("local_shell"), QStringLiteral("container.exec"),
                                          QStringLiteral("exec_command") };
    // Arguments that are not a JSON object, such as a raw patch, leave this empty rather than
    // failing; the branches below then fall back on the text itself.
    const QJsonObject parsed = QJsonDocument::fromJson(arguments.toUtf8()).object();
    // The fallback where nothing better can be read from the arguments: their first 100 characters
    // as recorded, or the bare tool name when there are none, which avoids a dangling colon.
    const auto cut = [&arguments](const QString &tool) {
        return arguments.isEmpty() ? tool
                                   : tool + QStringLiteral(": ") + importfiles::leadingCharacters(arguments, 100);
    };
    if (shellTools.contains(name)) {
        const QString tool = QStringLiteral("Shell");
        // A recognized command is shown at full length; only the raw fallback is cut.
        if (const auto command = commandOf(parsed))
            return { tool, tool + QStringLiteral(": ") + *command };
        return { tool, cut(tool) };
    }
    if (name == QLatin1String("apply_patch")) {
        const QString tool = QStringLiteral("Edit");
        const QJsonValue input = parsed.value(QLatin1String("input"));
        // The patch comes either in the "input" member of JSON arguments or as the whole argument
        // text. One touching a.cpp and b.cpp reads "Edit: a.cpp, b.cpp".
        const QStringList files = patchedFiles(input.isString() ? input.toString() : arguments);
        return { tool, files.isEmpty() ? tool : tool + QStringLiteral(": ") + files.join(QStringLiteral(", ")) };
    }
    return { name, cut(name) };
}

// The output of a call as the tool recorded it: plain text, or an object with the output and its
// exit code, which is shown after the output the way the live chat shows it.
QString outputText(const QJsonValue &value)
{
    // Empty when the value is a string; the branch below then fills it from the parsed text.
    QJsonObject object = value.toObject();
    if (value.isString()) {
        const QString text = value.toString();
        // Spares plain output the attempt to parse it as JSON.
        if (!text.startsWith(QLatin1Char('{')))
            return text;
        object = QJsonDocument::fromJson(text.toUtf8()).object();
        // A command may itself print JSON. Unless the object has a string "output", the text is
        // taken as the command's own and returned untouched.
        if (!object.value(QLatin1String("output")).isString())
            return text;
    }
    // "content" is the default for an object whose "output" is not a string.
    QString output = object.value(QLatin1String("output")).toString(object.value(QLatin1String("content")).toString());
    const QJsonValue exit = object.value(QLatin1String("metadata")).toObject().value(QLatin1String("exit_code"));
    // A missing code or 0 adds nothing. Output "x" with code 2 becomes "x" and, on a line of its
    // own, "[exit 2]"; with no output the note stands alone.
    if (exit.isDouble() && exit.toInt() != 0) {
        if (!output.isEmpty() && !output.endsWith(QLatin1Char('\n')))
            output += QLatin1Char('\n');
        output += QStringLiteral("[exit %1]").arg(exit.toInt());
    }
    return output;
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
        // The paths are compared as plain text, so a session run in a subfolder is not listed, nor
        // is one that recorded no folder.
        if (session.projectPath && *session.projectPath == projectPath)
            sessions.append(std::move(session));
    }
    // Runs after the filter, so that sessions of other projects are not counted. No sorting is
    // needed here: the scan returned a sorted list and filtering keeps its order.
    importfiles::countMessages(*this, sessions);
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
        // The filter also lets folders through, which are dropped here.
        if (!info.isFile() || info.isHidden())
            continue;
        const QString name = info.fileName();
        // The name is tested first, so files of other kinds are not opened.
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
    importfiles::LineReader reader(path, importfiles::headBytes);
    if (!reader.isOpen()) {
        clog("ImportService") << "Skipping codex session file" << path << ":" << reader.openFailure();
        return std::nullopt;
    }

    std::optional<QString> id;
    std::optional<QString> cwd;
    std::optional<QString> model;
    std::optional<QDateTime> started;
    std::optional<QString> firstPrompt;
    while (const auto line = reader.next()) {
        const QString type = line->value(QLatin1String("type")).toString();
        const QJsonObject payload = payloadOf(*line);
        // These values follow the last session_meta line read: a later one replaces id, folder and
        // model, even with nothing where it lacks them. The start time changes only when a
        // timestamp is present.
        if (type == QLatin1String("session_meta")) {
            id = stringMember(payload, "id");
            cwd = stringMember(payload, "cwd");
            model = stringMember(payload, "model");
            if (const auto timestamp = stringMember(payload, "timestamp"))
                started = importfiles::parseTimestamp(*timestamp);
        } else if (type == QLatin1String("response_item")) {
            // Items without a role, such as tool calls, cannot hold the prompt.
            const auto role = stringMember(payload, "role");
            if (!role)
                continue;
            if (*role == QLatin1String("user")) {
                const auto text = extractText(payload);
                // Otherwise the context the tool puts before the first typed words would be listed
                // as the prompt.
                if (text && isInjected(*text))
                    continue;
                if (!firstPrompt)
                    firstPrompt = text;
            }
        } else if (type == QLatin1String("event_msg")) {
            // A second source for the prompt; whichever of the two kinds comes first in the file
            // supplies it. Comparing an empty optional with a string is false, so an event without
            // a type is passed over.
            if (stringMember(payload, "type") == QStringLiteral("user_message") && !firstPrompt) {
                const auto message = stringMember(payload, "message");
                if (!message || !isInjected(*message))
                    firstPrompt = message;
            }
        }
    }
    // The id is taken from the file's content, not from its name, so a file without a usable
    // session_meta line is left out.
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
    session.modified = dates.modified;
    session.created = started ? *started : dates.created.value_or(dates.modified);
    // May be empty; listSessions then leaves the session out for every project.
    session.projectPath = cwd;
    session.jsonlPath = QUrl::fromLocalFile(path);
    session.model = model;
    session.skippedLines = reader.skippedLines();
    return session;
}

std::optional<QString> CodexSessionImporter::extractText(const QJsonObject &payload)
{
    const QJsonValue content = payload.value(QLatin1String("content"));
    if (!content.isArray())
        return std::nullopt;
    const QJsonArray blocks = content.toArray();
    // One element that is not an object voids the whole content. An empty array passes here and
    // ends as nullopt below, as it has no text.
    if (!std::all_of(blocks.begin(), blocks.end(), [](const QJsonValue &v) { return v.isObject(); }))
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue &value : blocks) {
        const QJsonObject block = value.toObject();
        const QString type = block.value(QLatin1String("type")).toString();
        // User and assistant items name their text blocks differently; both are accepted, and
        // blocks of other types are passed over.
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

SessionReading CodexSessionImporter::readSession(const ImportableSession &session,
                                                 const std::function<void(qint64, qint64)> &progress,
                                                 const MessageSink &sink, qsizetype textLimit) const
{
    SessionReading reading;
    reading.sink = sink;
    // Calls waiting for their output, by the tool's call id.
    QHash<QString, store::Ref<Message>> openCalls;
    // Shared by the three kinds of call. The message is added at once, without its output, so the
    // transcript keeps the order of the calls even when outputs arrive in another.
    const auto addCall = [&](const QJsonObject &payload, const QString &name, const QString &arguments) {
        const auto [tool, content] = describeCall(name, arguments);
        auto message = importfiles::importedMessage(MessageRole::tool, content, tool);
        // Not moved, because the same Ref is stored below for the output to come.
        reading.add(message);
        // A call without an id is still shown, but no output can be matched to it.
        if (const auto callId = stringMember(payload, "call_id"))
            openCalls.insert(*callId, message);
    };
    const auto onLine = [&](const QJsonObject &line) {
        // The event_msg lines that may supply the summary's prompt add no message here.
        if (line.value(QLatin1String("type")).toString() != QLatin1String("response_item"))
            return;
        const QJsonObject payload = payloadOf(line);
        const auto role = stringMember(payload, "role");
        const QString itemType = stringMember(payload, "type").value_or(QString());
        // Messages with another role match none of the branches and are dropped. The comparison
        // also proves that role is set, which the dereferences below depend on.
        if (itemType == QLatin1String("message")
            && (role == QStringLiteral("user") || role == QStringLiteral("assistant"))) {
            const auto content = extractText(payload);
            // Only user items are tested, so a reply that happens to begin with one of those
            // openings is kept.
            if (!content || (*role == QLatin1String("user") && isInjected(*content)))
                return;
            reading.add(importfiles::importedMessage(*role == QLatin1String("user") ? MessageRole::user
                                                                                    : MessageRole::assistant,
                                                     *content, std::nullopt));
        } else if (itemType == QLatin1String("function_call")) {
            addCall(payload, stringMember(payload, "name").value_or(QStringLiteral("Tool")),
                    stringMember(payload, "arguments").value_or(QString()));
        } else if (itemType == QLatin1String("custom_tool_call")) {
            // Here the argument text lies under "input" instead of "arguments"; describeCall
            // accepts both JSON and raw text.
            addCall(payload, stringMember(payload, "name").value_or(QStringLiteral("Tool")),
                    stringMember(payload, "input").value_or(QString()));
        } else if (itemType == QLatin1String("local_shell_call")) {
            // This item has no name and holds its arguments as an object. Writing it back to JSON
            // lets describeCall treat it like other shell calls: a command of "ls" and "-l"
            // becomes "Shell: ls -l".
            const QJsonObject action = payload.value(QLatin1String("action")).toObject();
            addCall(payload, QStringLiteral("local_shell"), QString::fromUtf8(QJsonDocument(action).toJson(QJsonDocument::Compact)));
        } else if (itemType == QLatin1String("function_call_output")
                   || itemType == QLatin1String("custom_tool_call_output")) {
            const auto callId = stringMember(payload, "call_id");
            // A missing id is mapped to end(), so one test covers both that and an id with no open
            // call, such as an output that precedes its call.
            const auto call = callId ? openCalls.find(*callId) : openCalls.end();
            if (call == openCalls.end())
                return;
            (*call)->setContent((*call)->content()
                                + importfiles::toolOutputSuffix(outputText(payload.value(QLatin1String("output")))));
            // Erased only after the last use of the iterator. A second output with the same id
            // then finds no call and is ignored.
            openCalls.erase(call);
        }
    };
    importfiles::readSessionLines(session.jsonlPath.toLocalFile(), onLine, progress, reading, textLimit);
    return reading;
}

int CodexSessionImporter::importSession(const ImportableSession &session, const store::Ref<Chat> &chat,
                                        store::ModelContext *context, ImportRun *run)
{
    return importfiles::importInto(*this, session, chat, context, run);
}

} // namespace corvane
