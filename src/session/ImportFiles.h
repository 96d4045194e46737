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

#include <functional>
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

// A line longer than this is skipped rather than held whole.
constexpr qint64 maxLineBytes = 64 * 1024 * 1024;
// The largest session file an import reads.
constexpr qint64 maxSessionBytes = qint64(1) << 30;

// Reads a session file one line at a time, so that only the current line is held. Only regular
// files are read: the file is opened without blocking (a FIFO would otherwise wait for a writer)
// and checked once open.
class LineReader
{
public:
    // `limit`: the bytes to read at most (the head a listing reads), or -1 for the whole file.
    // When the limit cuts a line, that line is dropped without counting as skipped.
    // `maxLine`: lines longer than this are skipped (tests make it small).
    explicit LineReader(const QString &path, qint64 limit = -1, qint64 maxLine = maxLineBytes);
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Why the file could not be opened, for the log.
    const QString &openFailure() const { return m_openFailure; }

    // The next line that is a JSON object with a string "type"; none at the end. Other non-empty
    // lines (not UTF-8, cut off, not JSON, longer than maxLineBytes) are counted as skipped.
    std::optional<QJsonObject> next();
    // Strings longer than `units` UTF-16 code units are read cut to at most that many, between
    // characters; -1 (the default) reads them whole. A preview needs only their beginning, and
    // decoding megabytes it does not show would keep it waiting.
    void setTextLimit(qsizetype units) { m_textLimit = units; }

    int skippedLines() const { return m_skipped; }
    bool skippedLongLines() const { return m_skippedLong; }
    bool readFailed() const { return m_readFailed; }
    qint64 position() const { return m_consumed; }
    qint64 size() const { return m_size; }

private:
    bool fill();
    void skip(qint64 bytes);

    int m_fd = -1;
    QString m_openFailure;
    qint64 m_limit = -1;
    qint64 m_maxLine = maxLineBytes;
    qint64 m_size = 0;
    qint64 m_read = 0; // bytes taken from the file
    qint64 m_consumed = 0; // bytes handed out as lines or skipped
    QByteArray m_buffer;
    qsizetype m_start = 0;
    qsizetype m_scanned = 0; // how far past m_start the current line holds no line feed
    qsizetype m_textLimit = -1;
    bool m_atEnd = false;
    bool m_discarding = false; // inside a line longer than maxLineBytes
    bool m_readFailed = false;
    int m_skipped = 0;
    bool m_skippedLong = false;
};

// A line that is a JSON object with a string "type"; none otherwise. Invalid UTF-8 fails.
// With a `textLimit`, strings are read cut as LineReader::setTextLimit says.
std::optional<QJsonObject> parseLine(const QByteArray &line, qsizetype textLimit = -1);

// The JSON text `line` with every string longer than `units` UTF-16 code units cut to at most
// that many, between characters; the line itself when none is. What is cut away is still
// checked as the JSON parser would check it (UTF-8, escapes), so a line that would not parse
// whole gives none.
std::optional<QByteArray> cutLongStrings(const QByteArray &line, qsizetype units);

// The user-facing note about lines an import had to leave out; empty for none.
QString skippedLinesNote(int skippedLines, bool longLines);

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

// Reads a whole session file line by line, handing each readable line to `onLine`, and notes
// what was skipped in `reading`. Throws ImportError fileUnreadable or fileTooLarge.
// With a `textLimit`, strings are read cut as LineReader::setTextLimit says.
void readSessionLines(const QString &path, const std::function<void(const QJsonObject &)> &onLine,
                      const std::function<void(qint64, qint64)> &progress, SessionReading &reading,
                      qsizetype textLimit = -1);

// The number of messages an import of the session makes, counted by reading the whole file as
// the import reads it (strings cut short, since only whether there is text counts). Throws
// ImportError fileUnreadable or fileTooLarge.
int countMessages(const SessionImporter &importer, const ImportableSession &session);

// Sets each session's messageCount to what its import makes; a file that cannot be read whole
// keeps the count of its head.
void countMessages(const SessionImporter &importer, QList<ImportableSession> &sessions);

// An import saves its messages once this many (or a few megabytes of text) have been read.
inline constexpr size_t importBatchMessages = 4000;

// The import both importers make: reads the session and fills the chat with it, saving the
// messages and their days as activity days in batches as they are read; at the end it stores
// the session id and agent type on the chat and saves. Returns the number of messages.
// Throws ImportError (invalidContext without a context or chat) or store::StoreError.
int importInto(const SessionImporter &importer, const ImportableSession &session,
               const store::Ref<Chat> &chat, store::ModelContext *context, ImportRun *run);

// The output of a tool call as the live chat appends it to the call's message.
QString toolOutputSuffix(const QString &output);

// A new text or tool message stamped with the current time.
store::Ref<Message> importedMessage(MessageRole role, const QString &content,
                                    const std::optional<QString> &toolName);

} // namespace importfiles
} // namespace corvane
