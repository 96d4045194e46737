#include "agent/ToolOutput.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace corvane::agent {

namespace {
// While a long line comes in, the receiver still hears now and then that the tool is at work.
constexpr qint64 kActivityEveryMs = 1000;
} // namespace

OutputLines::OutputLines(OutputLineRules rules)
    : m_rules(rules)
    , m_buffer(rules.maxLineBytes, LineBuffer::Overflow::dropLine)
{
}

void OutputLines::take(const QByteArray &line, std::vector<OutputItem> &into) const
{
    const QByteArray kept = m_rules.trim ? line.trimmed() : line;
    if (kept.isEmpty())
        return;
    // A text of megabytes is made here too: the thread that makes it waits for it.
    into.emplace_back(DecodedLine::decode(kept, kept.size() >= DecodedLine::kLongText));
}

bool OutputLines::cut(const char *data, qsizetype size, std::vector<OutputItem> &into)
{
    return m_buffer.append(
        data, size, [&](const QByteArray &line) { take(line, into); },
        [&](const LineBuffer::DroppedLine &dropped) { into.emplace_back(dropped); },
        [&](const LineBuffer::Pieces &pieces) { take(pieces.join(), into); });
}

void OutputLines::finish(std::vector<OutputItem> &into)
{
    const QByteArray rest = m_buffer.takeRest();
    if (m_rules.restIsLine)
        take(rest, into);
}

ToolOutput::ToolOutput(OutputLineRules rules, QObject *receiver, Deliver deliver)
    : m_lines(rules)
    , m_receiver(receiver)
    , m_deliver(std::move(deliver))
{
    m_sincePost.start();
}

void ToolOutput::release()
{
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_receiver = nullptr;
        m_waiting.clear();
        m_waitingBytes = 0;
    }
    m_room.notify_all();
}

void ToolOutput::standardOutput(const char *data, qsizetype size)
{
    if (m_released)
        return;
    OutputBatch batch;
    batch.output = true;
    batch.overflowed = !m_lines.cut(data, size, batch.lines);
    if (batch.lines.empty() && !batch.overflowed && m_sincePost.elapsed() < kActivityEveryMs)
        return;
    post(std::move(batch));
}

void ToolOutput::standardError(const char *data, qsizetype size)
{
    if (m_released)
        return;
    OutputBatch batch;
    batch.errors = QByteArray(data, int(size));
    post(std::move(batch));
}

void ToolOutput::drained()
{
    if (m_released)
        return;
    OutputBatch batch;
    m_lines.finish(batch.lines);
    batch.drained = true;
    post(std::move(batch));
}

namespace {
qsizetype batchBytes(const OutputBatch &batch)
{
    qsizetype bytes = batch.errors.size();
    for (const OutputItem &item : batch.lines)
        if (const auto *line = std::get_if<DecodedLine>(&item))
            bytes += line->bytes;
    return bytes;
}
} // namespace

void ToolOutput::post(OutputBatch batch)
{
    m_sincePost.restart();
    std::unique_lock lock(m_mutex);
    if (!m_receiver)
        return;
    m_waitingBytes += batchBytes(batch);
    m_waiting.push_back(std::move(batch));
    if (!m_delivering) {
        m_delivering = true;
        // Posted while the receiver is known to live: it removes what is still queued for it
        // when it goes, and it releases us before.
        QMetaObject::invokeMethod(m_receiver, [self = shared_from_this()] { self->deliverOne(); },
                                  Qt::QueuedConnection);
    }
    // A receiver that is slower than the tool holds the tool back, as a full pipe would.
    m_room.wait(lock, [this] { return m_waitingBytes <= kMaxWaitingBytes || !m_receiver; });
}

void ToolOutput::deliverOne()
{
    OutputBatch batch;
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting.empty() || !m_receiver) {
            m_delivering = false;
            return;
        }
        batch = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_waitingBytes -= batchBytes(batch);
        m_delivering = !m_waiting.empty();
        if (m_delivering)
            QMetaObject::invokeMethod(m_receiver, [self = shared_from_this()] { self->deliverOne(); },
                                      Qt::QueuedConnection);
    }
    m_room.notify_all();
    if (!m_released)
        m_deliver(batch);
}

} // namespace corvane::agent
