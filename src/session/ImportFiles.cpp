#include "session/ImportFiles.h"

#include "platform/Text.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "platform/Log.h"
#include "platform/store/ModelContext.h"
#include "session/ImportError.h"
#include "session/SessionText.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QTextCodec>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::importfiles {

namespace {

constexpr qint64 chunkBytes = 1024 * 1024;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The four hex digits after "\u" at `at`, or -1 when they are not there.
int escapedUnit(const char *at, const char *end)
{
    if (end - at < 6 || at[0] != '\\' || at[1] != 'u')
        return -1;
    int unit = 0;
    for (int i = 2; i < 6; ++i) {
        const int digit = hexValue(at[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// The bytes of the one character, escape or escaped surrogate pair of a JSON string at `at`
// (not its closing quote), and the UTF-16 code units it stands for; zero bytes when it is not
// valid as Qt's parser reads it: strict UTF-8, "\u" with four hex digits.
struct JsonStringStep {
    int bytes = 0;
    int units = 0;
};
JsonStringStep jsonStringStep(const char *at, const char *end)
{
    const auto byte = [](char c) { return uchar(c); };
    const uchar first = byte(*at);
    if (first == '\\') {
        if (end - at < 2)
            return {};
        if (at[1] != 'u')
            return { 2, 1 };
        const int unit = escapedUnit(at, end);
        if (unit < 0)
            return {};
        // A pair of escaped surrogates stays together, so that a cut never splits it.
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int low = escapedUnit(at + 6, end);
            if (low >= 0xDC00 && low <= 0xDFFF)
                return { 12, 2 };
        }
        return { 6, 1 };
    }
    if (first < 0x80)
        return { 1, 1 };
    int length = 0;
    uint min = 0;
    uint point = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        min = 0x80;
        point = first & 0x1F;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        min = 0x800;
        point = first & 0x0F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        min = 0x10000;
        point = first & 0x07;
    } else {
        return {};
    }
    if (end - at < length)
        return {};
    for (int i = 1; i < length; ++i) {
        const uchar next = byte(at[i]);
        if ((next & 0xC0) != 0x80)
            return {};
        point = (point << 6) | (next & 0x3F);
    }
    if (point < min || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return {};
    return { length, length == 4 ? 2 : 1 };
}

} // namespace

std::optional<QByteArray> cutLongStrings(const QByteArray &line, qsizetype units)
{
    // Each code unit takes at least one byte: a line this short holds no longer string.
    if (units < 0 || line.size() <= units)
        return line;
    const char *const begin = line.constData();
    const char *const end = begin + line.size();
    QByteArray cut;
    const char *copiedTo = begin;
    const char *at = begin;
    while (at < end) {
        at = static_cast<const char *>(std::memchr(at, '"', size_t(end - at)));
        if (!at)
            break;
        ++at; // inside the string
        qsizetype seen = 0;
        const char *cutAt = nullptr;
        while (true) {
            if (at >= end)
                return std::nullopt; // never closed
            if (*at == '"')
                break;
            const JsonStringStep step = jsonStringStep(at, end);
            if (step.bytes == 0)
                return std::nullopt;
            if (!cutAt && seen + step.units > units)
                cutAt = at;
            seen += step.units;
            at += step.bytes;
        }
        if (cutAt) {
            if (cut.isEmpty())
                cut.reserve(int(std::min<qsizetype>(line.size(), 4 * 1024 * 1024)));
            cut.append(copiedTo, int(cutAt - copiedTo));
            copiedTo = at; // from the closing quote on
        }
        ++at; // past the closing quote
    }
    if (copiedTo == begin)
        return line;
    cut.append(copiedTo, int(end - copiedTo));
    return cut;
}

LineReader::LineReader(const QString &path, qint64 limit, qint64 maxLine)
    : m_limit(limit)
    , m_maxLine(maxLine)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_openFailure = errnoText(errno);
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        m_openFailure = errnoText(errno);
        ::close(fd);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        m_openFailure = QStringLiteral("not a regular file");
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_size = qint64(info.st_size);
}

LineReader::~LineReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LineReader::fill()
{
    if (m_atEnd || m_fd < 0)
        return false;
    qint64 want = chunkBytes;
    if (m_limit >= 0)
        want = std::min(want, m_limit - m_read);
    if (want <= 0) {
        m_atEnd = true;
        return false;
    }
    if (m_start > 0) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    const qsizetype old = m_buffer.size();
    // A long line would grow the buffer again and again, copying it each time: room for the
    // rest of the file (within the line bound) at once.
    if (old >= chunkBytes && m_buffer.capacity() < old + want) {
        const qint64 rest = std::max<qint64>(want, m_size - m_read);
        m_buffer.reserve(qsizetype(std::min<qint64>(old + rest, m_maxLine + chunkBytes)));
    }
    m_buffer.resize(old + qsizetype(want));
    ssize_t got = 0;
    do {
        got = ::read(m_fd, m_buffer.data() + old, size_t(want));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        clog("ImportService") << "Reading a session file failed:" << errnoText(errno);
        m_readFailed = true;
        got = 0;
    }
    m_buffer.resize(old + qsizetype(got));
    m_read += got;
    if (got == 0)
        m_atEnd = true;
    return got > 0;
}

void LineReader::skip(qint64 bytes)
{
    m_consumed += bytes;
}

std::optional<QJsonObject> LineReader::next()
{
    while (true) {
        // A long line arrives in many chunks: only what came since the last look is searched.
        const qsizetype from = m_start + m_scanned;
        const void *found = std::memchr(m_buffer.constData() + from, '\n', size_t(m_buffer.size() - from));
        const qsizetype newline = found ? static_cast<const char *>(found) - m_buffer.constData() : -1;
        if (newline >= 0) {
            m_scanned = 0;
            const qsizetype length = newline - m_start;
            const QByteArray line = QByteArray::fromRawData(m_buffer.constData() + m_start, length);
            m_start = newline + 1;
            skip(length + 1);
            if (m_discarding) {
                m_discarding = false; // the end of an over-long line
                continue;
            }
            if (line.isEmpty())
                continue;
            if (auto object = parseLine(line, m_textLimit))
                return object;
            ++m_skipped;
            continue;
        }
        const qsizetype pending = m_buffer.size() - m_start;
        m_scanned = pending;
        if (pending > m_maxLine || (m_discarding && pending > 0)) {
            // Too long to hold: drop what there is and the rest of the line as it comes.
            if (!m_discarding) {
                ++m_skipped;
                m_skippedLong = true;
                m_discarding = true;
            }
            skip(pending);
            m_buffer.clear();
            m_start = 0;
            m_scanned = 0;
        }
        if (fill())
            continue;
        // The end of what is read. A line cut by the limit is dropped; the file's own last line
        // without a line feed is still a line.
        const qsizetype rest = m_buffer.size() - m_start;
        const bool cutByLimit = m_limit >= 0 && m_read >= m_limit && m_size > m_limit;
        std::optional<QJsonObject> last;
        if (rest > 0 && !m_discarding && !cutByLimit) {
            last = parseLine(QByteArray::fromRawData(m_buffer.constData() + m_start, rest), m_textLimit);
            if (!last)
                ++m_skipped;
        }
        skip(rest);
        m_buffer.clear();
        m_start = 0;
        m_scanned = 0;
        m_discarding = false;
        return last;
    }
}

std::optional<QJsonObject> parseLine(const QByteArray &line, qsizetype textLimit)
{
    const std::optional<QByteArray> text = cutLongStrings(line, textLimit);
    if (!text)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QJsonObject object = document.object();
    if (!object.value(QLatin1String("type")).isString())
        return std::nullopt;
    return object;
}

QString skippedLinesNote(int skippedLines, bool longLines)
{
    if (skippedLines <= 0)
        return {};
    QString note = skippedLines == 1
        ? QStringLiteral("1 line of the session file could not be read and was skipped")
        : QStringLiteral("%1 lines of the session file could not be read and were skipped").arg(skippedLines);
    if (longLines)
        note += QStringLiteral(" (lines longer than %1 MB are not read)").arg(maxLineBytes / (1024 * 1024));
    return note + QLatin1Char('.');
}

std::optional<QDateTime> parseTimestamp(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2})\\.(\\d+)(Z|[+-]\\d{2}:\\d{2})$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Milliseconds are all the date keeps; longer fractions are cut, shorter ones padded.
    const QString millis = (match.captured(2) + QStringLiteral("00")).left(3);
    const QDateTime date = QDateTime::fromString(
        match.captured(1) + QLatin1Char('.') + millis + match.captured(3), Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

QString leadingCharacters(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count) {
        if (finder.toNextBoundary() < 0)
            return text;
        ++seen;
    }
    return text.left(finder.position());
}

bool isPlausibleSessionId(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_-]{0,127}$"));
    return pattern.match(id).hasMatch();
}

bool isUuidText(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return pattern.match(text).hasMatch();
}

FileDates fileDates(const QString &path)
{
    FileDates dates;
    const QFileInfo info(path);
    const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
    dates.modified = modified.isValid() ? modified.toUTC() : QDateTime::currentDateTimeUtc();
    const QDateTime born = info.exists() ? info.birthTime() : QDateTime();
    if (born.isValid())
        dates.created = born.toUTC();
    return dates;
}

void sortNewestFirst(QList<ImportableSession> &sessions)
{
    std::stable_sort(
        sessions.begin(), sessions.end(),
        [](const ImportableSession &a, const ImportableSession &b) { return a.modified > b.modified; });
}

void readSessionLines(const QString &path, const std::function<void(const QJsonObject &)> &onLine,
                      const std::function<void(qint64, qint64)> &progress, SessionReading &reading,
                      qsizetype textLimit)
{
    LineReader reader(path);
    reader.setTextLimit(textLimit);
    if (!reader.isOpen()) {
        clog("ImportService") << "Cannot read session file" << path << ":" << reader.openFailure();
        throw ImportError::fileUnreadable(path);
    }
    if (reader.size() > maxSessionBytes) {
        clog("ImportService") << "Session file" << path << "is too large to import:" << reader.size() << "bytes";
        throw ImportError::fileTooLarge(path);
    }
    const qint64 total = reader.size();
    qint64 reported = 0;
    while (const auto line = reader.next()) {
        onLine(*line);
        // About every megabyte, so that a listener is not flooded.
        if (progress && reader.position() - reported >= 1024 * 1024) {
            reported = reader.position();
            progress(reported, total);
        }
    }
    if (reader.readFailed())
        throw ImportError::fileUnreadable(path);
    if (progress)
        progress(total, total);
    reading.skippedLines = reader.skippedLines();
    reading.skippedLongLines = reader.skippedLongLines();
    if (reading.skippedLines > 0)
        clog("ImportService") << "Session file" << path << ":" << reading.skippedLines
                              << "unreadable lines skipped";
}

int countMessages(const SessionImporter &importer, const ImportableSession &session)
{
    // Long enough for every test of a text the importers make (a tool's own openings among the
    // user entries), short enough that long answers and tool outputs are not decoded.
    constexpr qsizetype countedTextUnits = 256;
    int count = 0;
    importer.readSession(
        session, {}, [&count](store::Ref<Message>) { ++count; }, countedTextUnits);
    return count;
}

void countMessages(const SessionImporter &importer, QList<ImportableSession> &sessions)
{
    for (ImportableSession &session : sessions) {
        try {
            session.messageCount = countMessages(importer, session);
        } catch (const ImportError &error) {
            clog("ImportService") << "Counting the messages of" << session.jsonlPath.toLocalFile()
                                  << "failed:" << error.errorDescription();
        }
    }
}

namespace {
// A batch is saved once it holds importBatchMessages messages or this much text: a long
// session's records and text are never all held at once, and each save stays short.
constexpr qsizetype batchCharacters = 4 * 1024 * 1024;

void appendImported(const std::vector<store::Ref<Message>> &messages, const store::Ref<Chat> &chat,
                    store::ModelContext &context, QSet<QDate> &days)
{
    for (const auto &message : messages)
        chat->messages().append(message);
    for (const auto &message : messages) {
        const QDateTime local = message->timestamp().toLocalTime();
        if (days.contains(local.date()))
            continue;
        days.insert(local.date());
        chat->recordActivity(local, context);
    }
}

void finishImportedChat(const store::Ref<Chat> &chat, store::ModelContext &context, const QString &sessionId,
                        AgentType agentType)
{
    chat->setClaudeSessionId(sessionId);
    chat->setAgentTypeRaw(rawValue(agentType));
    context.save();
}
} // namespace

int importInto(const SessionImporter &importer, const ImportableSession &session,
               const store::Ref<Chat> &chat, store::ModelContext *context, ImportRun *run)
{
    if (!context || !chat)
        throw ImportError::invalidContext();
    // The messages are saved batch by batch as the file is read. A failure leaves the batches
    // saved so far with the chat, whose removal takes them too. The chat's own row goes first: a
    // chat not stored yet holds every message appended to it, a stored one only their links.
    if (context->hasChanges())
        context->save();
    std::vector<store::Ref<Message>> batch;
    qsizetype characters = 0;
    int count = 0;
    QSet<QDate> days;
    const auto saveBatch = [&] {
        appendImported(batch, chat, *context, days);
        context->save();
        batch.clear();
        characters = 0;
    };
    const MessageSink sink = [&](store::Ref<Message> message) {
        characters += message->content().size();
        batch.push_back(std::move(message));
        ++count;
        if (batch.size() >= importBatchMessages || characters >= batchCharacters)
            saveBatch();
    };
    const SessionReading reading = importer.readSession(session, run ? run->progress : nullptr, sink);
    if (run) {
        run->skippedLines = reading.skippedLines;
        run->skippedLongLines = reading.skippedLongLines;
    }
    appendImported(batch, chat, *context, days);
    batch.clear();
    finishImportedChat(chat, *context, session.id, importer.agentType());
    return count;
}

QString toolOutputSuffix(const QString &output)
{
    if (output.isEmpty())
        return {};
    if (session_text::length(output) <= 200)
        return QLatin1Char('\n') + output;
    return QLatin1Char('\n') + session_text::left(output, 200) + QStringLiteral("...");
}

store::Ref<Message> importedMessage(MessageRole role, const QString &content,
                                    const std::optional<QString> &toolName)
{
    return store::make<Message>(QUuid::createUuid(), role, content,
                                role == MessageRole::tool ? MessageContentType::toolComplete
                                                          : MessageContentType::text,
                                toolName, QDateTime::currentDateTimeUtc(), std::nullopt, true);
}

} // namespace corvane::importfiles
