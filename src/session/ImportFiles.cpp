#include "session/ImportFiles.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "platform/store/ModelContext.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QTextCodec>

#include <algorithm>

namespace corvane::importfiles {

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QTextCodec *codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QString text = codec->toUnicode(bytes.constData(), int(bytes.size()), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return std::nullopt;
    return text;
}

std::optional<QString> readHead(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray head = file.read(limit);
    if (head.size() == limit && !file.read(1).isEmpty()) {
        // The file goes on: a line cut at the limit (possibly inside a character) is dropped,
        // the complete lines before it still count.
        head.truncate(head.lastIndexOf('\n') + 1);
    }
    return decodeUtf8(head);
}

std::optional<QString> readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return decodeUtf8(bytes);
}

QStringList lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::optional<QJsonObject> parseLine(const QString &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QJsonObject object = document.object();
    if (!object.value(QLatin1String("type")).isString())
        return std::nullopt;
    return object;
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

int fillImportedChat(const std::vector<store::Ref<Message>> &messages, const store::Ref<Chat> &chat,
                     store::ModelContext &context, const QString &sessionId, AgentType agentType)
{
    for (const auto &message : messages)
        chat->messages().append(message);
    QSet<QDate> days;
    for (const auto &message : messages) {
        const QDateTime local = message->timestamp().toLocalTime();
        if (days.contains(local.date()))
            continue;
        days.insert(local.date());
        chat->recordActivity(local, context);
    }
    chat->setClaudeSessionId(sessionId);
    chat->setAgentTypeRaw(rawValue(agentType));
    context.save();
    return int(messages.size());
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
