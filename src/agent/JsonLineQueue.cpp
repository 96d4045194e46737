/*
 * Decodes JSON lines and hands them to the handlers in order of arrival, although long ones are
 * parsed on a worker thread. A short line that finds the queue empty is handled on the spot;
 * others wait in `m_items`. deliver() works from the front and stops at a long line still being
 * read, until the watcher reports it finished. `m_delivering` keeps a handler that pushes more
 * lines from starting a second loop inside the first. Once the queue has run dry, the callbacks
 * given to whenEmpty() are called.
 */
#include "agent/JsonLineQueue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

namespace corvane {

namespace {

// Walks the value recursively and files each long string under its path: the string in
// {"a":{"b":["..."]}} gets the key "a/b/0".
void collectLongTexts(const QJsonValue &value, const QString &path, QHash<QString, QString> &out)
{
    if (value.isString()) {
        QString text = value.toString();
        if (text.size() >= DecodedLine::kLongText)
            out.insert(path, std::move(text));
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto member = object.begin(); member != object.end(); ++member)
            collectLongTexts(member.value(),
                             path.isEmpty() ? member.key() : path + QLatin1Char('/') + member.key(), out);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i)
            collectLongTexts(array.at(i), path + QLatin1Char('/') + QString::number(i), out);
    }
}

} // namespace

DecodedLine DecodedLine::decode(const QByteArray &line, bool readLongTexts)
{
    QJsonParseError error;
    DecodedLine decoded;
    decoded.document = QJsonDocument::fromJson(line, &error);
    decoded.parsed = error.error == QJsonParseError::NoError;
    decoded.bytes = line.size();
    if (readLongTexts && decoded.parsed && decoded.document.isObject())
        collectLongTexts(decoded.document.object(), QString(), decoded.longTexts);
    return decoded;
}

JsonLineQueue::JsonLineQueue(OnLine onLine, OnDropped onDropped, QObject *parent)
    : QObject(parent)
    , m_onLine(std::move(onLine))
    , m_onDropped(std::move(onDropped))
{
    connect(&m_watcher, &QFutureWatcherBase::finished, this, [this] { deliver(); });
}

// A line still being read finishes on its worker and is dropped there.
JsonLineQueue::~JsonLineQueue() = default;

void JsonLineQueue::pushLine(const QByteArray &line)
{
    const bool isLong = line.size() >= kBackgroundBytes;
    if (m_items.empty() && !isLong) {
        m_onLine(DecodedLine::decode(line));
        return;
    }
    Item item;
    // A deep copy, because the item outlives this call and `line` may only refer to a buffer that
    // the caller goes on using.
    const QByteArray bytes(line.constData(), line.size());
    item.isLong = isLong;
    if (isLong)
        item.reading = QtConcurrent::run([bytes] { return DecodedLine::decode(bytes, true); });
    else
        item.input = bytes;
    m_items.push_back(std::move(item));
    deliver();
}

void JsonLineQueue::pushPieces(const LineBuffer::Pieces &pieces)
{
    qsizetype bytes = 0;
    for (const QByteArray &piece : pieces)
        bytes += piece.size();
    if (bytes < kBackgroundBytes) {
        pushLine(pieces.join());
        return;
    }
    Item item;
    item.isLong = true;
    // The pieces are joined on the worker, which spares this thread the copying of a long line.
    item.reading = QtConcurrent::run([pieces] { return DecodedLine::decode(pieces.join(), true); });
    m_items.push_back(std::move(item));
    deliver();
}

void JsonLineQueue::pushDropped(const LineBuffer::DroppedLine &dropped)
{
    if (m_items.empty()) {
        m_onDropped(dropped);
        return;
    }
    m_items.push_back({ dropped, {}, false });
}

void JsonLineQueue::deliver()
{
    if (m_delivering)
        return; // the loop below goes on once the handler returns
    m_delivering = true;
    while (!m_items.empty()) {
        Item &head = m_items.front();
        if (head.isLong && !head.reading.isFinished()) {
            // The watcher is set only once for each reading; its finished signal then calls
            // deliver() again.
            if (m_watcher.future() != head.reading)
                m_watcher.setFuture(head.reading);
            break;
        }
        // Taken out of the queue before a handler runs, since the handler may push lines or call
        // clear() and leave `head` dangling.
        const Item item = std::move(head);
        m_items.pop_front();
        if (item.isLong) {
            m_watcher.setFuture(QFuture<DecodedLine>()); // lets go of the document
            m_onLine(item.reading.result());
        }
        else if (const auto *line = std::get_if<QByteArray>(&item.input))
            m_onLine(DecodedLine::decode(*line));
        else
            m_onDropped(std::get<LineBuffer::DroppedLine>(item.input));
    }
    m_delivering = false;
    if (m_items.empty() && !m_whenEmpty.empty())
        runWhenEmpty();
}

void JsonLineQueue::whenEmpty(std::function<void()> then)
{
    m_whenEmpty.push_back(std::move(then));
    if (m_items.empty() && !m_delivering)
        runWhenEmpty();
}

void JsonLineQueue::runWhenEmpty()
{
    // A caller may queue lines or wait again from here: it waits for those.
    for (auto waiting = std::exchange(m_whenEmpty, {}); auto &then : waiting)
        then();
}

// Readings under way go on, but their results are no longer delivered. When a handler calls this,
// the waiting callbacks are left to deliver(), which runs them after its loop.
void JsonLineQueue::clear()
{
    m_items.clear();
    m_watcher.setFuture(QFuture<DecodedLine>());
    if (!m_delivering)
        runWhenEmpty();
}

} // namespace corvane
