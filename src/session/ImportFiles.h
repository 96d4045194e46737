#pragma once

#include "model/AgentType.h"
#include "model/Message.h"
#include "platform/store/Record.h"
#include "session/ImportableSession.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace corvane {

class Chat;

namespace store {
class ModelContext;
}

// Reading helpers shared by the two session importers.
namespace importfiles {

// How much of a session file a listing reads.
constexpr qint64 headBytes = 50000;

// UTF-8 decoding that fails on any invalid or incomplete sequence.
std::optional<QString> decodeUtf8(const QByteArray &bytes);

// The first `limit` bytes of a file, cut after its last complete line when the file goes on,
// decoded as UTF-8; none when the file cannot be opened or the head is not UTF-8.
std::optional<QString> readHead(const QString &path, qint64 limit = headBytes);
// The whole file decoded as UTF-8; none when unreadable or not UTF-8.
std::optional<QString> readWhole(const QString &path);

// The non-empty lines of a session file.
QStringList lines(const QString &text);
// A line that is a JSON object with a string "type"; none otherwise.
std::optional<QJsonObject> parseLine(const QString &line);

// An ISO 8601 date and time with fractional seconds and a time zone; none for anything else.
std::optional<QDateTime> parseTimestamp(const QString &text);

// The first `count` user-perceived characters of a text.
QString leadingCharacters(const QString &text, int count);

// Session ids end up as a command-line argument for resuming, so only letters, digits, "-" and
// "_" are accepted, starting with a letter or digit, at most 128 characters.
bool isPlausibleSessionId(const QString &id);
// The usual textual form of a UUID, either letter case.
bool isUuidText(const QString &text);

struct FileDates {
    QDateTime modified; // modification date, else now
    std::optional<QDateTime> created; // creation date when the file system keeps one
};
FileDates fileDates(const QString &path);

// Newest modified first; equal dates keep their order.
void sortNewestFirst(QList<ImportableSession> &sessions);

// Appends the messages to the chat, records their days as activity days, stores the session id
// and agent type on the chat and saves the context. Returns the number of messages.
int fillImportedChat(const std::vector<store::Ref<Message>> &messages, const store::Ref<Chat> &chat,
                     store::ModelContext &context, const QString &sessionId, AgentType agentType);

// A new text or tool message stamped with the current time.
store::Ref<Message> importedMessage(MessageRole role, const QString &content,
                                    const std::optional<QString> &toolName);

} // namespace importfiles
} // namespace corvane
