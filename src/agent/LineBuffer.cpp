#include "agent/LineBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace corvane {

LineBuffer::LineBuffer(qsizetype maxPendingBytes, Overflow overflow)
    : m_max(maxPendingBytes)
    , m_overflow(overflow)
{
}

void LineBuffer::beginDropping(const char *data, qsizetype size)
{
    m_dropped.head = m_pending.left(droppedHeadBytes);
    m_dropped.head.append(data, int(std::min(size, droppedHeadBytes - m_dropped.head.size())));
    m_dropped.bytes = m_pending.size() + size;
    m_dropped.tail = m_pending.right(droppedTailBytes);
    m_pending = QByteArray();
    extendDroppedTail(data, size);
}

void LineBuffer::extendDroppedTail(const char *data, qsizetype size)
{
    QByteArray &tail = m_dropped.tail;
    if (size >= droppedTailBytes) {
        tail = QByteArray(data + size - droppedTailBytes, int(droppedTailBytes));
        return;
    }
    tail.append(data, int(size));
    if (tail.size() > droppedTailBytes)
        tail.remove(0, int(tail.size() - droppedTailBytes));
}

bool LineBuffer::append(const char *data, qsizetype size,
                        const std::function<void(const QByteArray &)> &onLine,
                        const std::function<void(const DroppedLine &)> &onDropped)
{
    const char *end = data + size;
    const char *cursor = data;
    if (m_skipping) {
        const char *newline = static_cast<const char *>(std::memchr(cursor, '\n', size_t(end - cursor)));
        if (!newline) {
            m_dropped.bytes += size;
            extendDroppedTail(cursor, size);
            return true;
        }
        m_dropped.bytes += newline - cursor;
        extendDroppedTail(cursor, newline - cursor);
        m_skipping = false;
        if (onDropped)
            onDropped(std::exchange(m_dropped, {}));
        cursor = newline + 1;
    }
    const bool dropsLines = m_overflow == Overflow::dropLine && m_max >= 0;
    bool dropped = false;
    while (cursor < end) {
        const char *newline = static_cast<const char *>(std::memchr(cursor, '\n', size_t(end - cursor)));
        if (!newline)
            break;
        if (dropsLines && m_pending.size() + (newline - cursor) > m_max) {
            // The line's end came before the bound was noticed: it goes all the same.
            beginDropping(cursor, newline - cursor);
            if (onDropped)
                onDropped(std::exchange(m_dropped, {}));
            dropped = true;
        } else if (m_pending.isEmpty()) {
            // The common case: the whole line is inside this chunk; no copy.
            const QByteArray line = QByteArray::fromRawData(cursor, int(newline - cursor));
            onLine(line);
        } else {
            m_pending.append(cursor, int(newline - cursor));
            const QByteArray line = std::move(m_pending);
            m_pending = QByteArray();
            onLine(line);
        }
        cursor = newline + 1;
    }
    if (cursor == end)
        return !dropped;
    // Past the bound, the rest goes before it is copied: the buffer never holds more than the bound.
    if (m_max >= 0 && m_pending.size() + (end - cursor) > m_max) {
        if (m_overflow == Overflow::dropLine) {
            beginDropping(cursor, end - cursor);
            m_skipping = true;
        } else {
            m_pending = QByteArray();
        }
        return false;
    }
    m_pending.append(cursor, int(end - cursor));
    return !dropped;
}

QByteArray LineBuffer::takeRest()
{
    QByteArray rest = std::move(m_pending);
    m_pending = QByteArray();
    m_skipping = false;
    m_dropped = {};
    return rest;
}

void LineBuffer::clear()
{
    m_pending = QByteArray();
    m_skipping = false;
    m_dropped = {};
}

} // namespace corvane
