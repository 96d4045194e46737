/*
 * Splits incoming chunks at newlines and carries an unfinished last line over to the next call.
 * That rest lives in m_pending while it is short and moves to m_pieces once it is long, and
 * pendingBytes counts both. A line that outgrows the bound under dropLine is reduced to a head, a
 * tail and a byte count, and m_skipping carries that state across calls until the newline comes.
 * Buffer state is reset before a line is handed to a callback.
 */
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

// A short rest is cut straight from m_pending; a long one is gathered piece by piece from the
// start until enough bytes are there.
QByteArray LineBuffer::pendingFront(qsizetype bytes) const
{
    if (m_pieces.isEmpty())
        return m_pending.left(int(bytes));
    QByteArray front;
    for (const QByteArray &piece : m_pieces) {
        if (front.size() >= bytes)
            break;
        front.append(piece.constData(), int(std::min<qsizetype>(piece.size(), bytes - front.size())));
    }
    return front;
}

QByteArray LineBuffer::pendingBack(qsizetype bytes) const
{
    if (m_pieces.isEmpty())
        return m_pending.right(int(bytes));
    QByteArray back;
    // Walks from the newest piece backwards and prepends, so the bytes keep their stream order and
    // older pieces are not touched once enough are found.
    for (qsizetype i = m_pieces.size() - 1; i >= 0 && back.size() < bytes; --i) {
        const QByteArray &piece = m_pieces.at(int(i));
        back.prepend(piece.right(int(std::min<qsizetype>(piece.size(), bytes - back.size()))));
    }
    return back;
}

void LineBuffer::clearPending()
{
    m_pending = QByteArray();
    m_pieces.clear();
    m_piecesBytes = 0;
}

void LineBuffer::beginDropping(const char *data, qsizetype size)
{
    // Head and tail must be read from the pending bytes before clearPending empties them. With
    // 4000 bytes pending, the head takes those and the first 96 of `data`; with 4096 or more it
    // takes none of `data`.
    m_dropped.head = pendingFront(droppedHeadBytes);
    m_dropped.head.append(data, int(std::min(size, droppedHeadBytes - m_dropped.head.size())));
    m_dropped.bytes = pendingBytes() + size;
    m_dropped.tail = pendingBack(droppedTailBytes);
    clearPending();
    extendDroppedTail(data, size);
}

void LineBuffer::extendDroppedTail(const char *data, qsizetype size)
{
    QByteArray &tail = m_dropped.tail;
    // A chunk this large fills the tail alone, so what was kept before no longer matters.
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
                        const std::function<void(const DroppedLine &)> &onDropped,
                        const std::function<void(const Pieces &)> &onLongLine)
{
    const char *end = data + size;
    const char *cursor = data;
    if (m_skipping) {
        const char *newline = static_cast<const char *>(std::memchr(cursor, '\n', size_t(end - cursor)));
        if (!newline) {
            m_dropped.bytes += size;
            extendDroppedTail(cursor, size);
            // True although bytes were lost: the call that began the drop has already returned
            // false for it.
            return true;
        }
        m_dropped.bytes += newline - cursor;
        extendDroppedTail(cursor, newline - cursor);
        m_skipping = false;
        if (onDropped)
            onDropped(std::exchange(m_dropped, {}));
        cursor = newline + 1;
    }
    // The bound on complete lines applies only under dropLine. Under dropRest a finished line of
    // any length is still delivered, and only a rest without a newline is limited.
    const bool dropsLines = m_overflow == Overflow::dropLine && m_max >= 0;
    bool dropped = false;
    while (cursor < end) {
        const char *newline = static_cast<const char *>(std::memchr(cursor, '\n', size_t(end - cursor)));
        if (!newline)
            break;
        if (dropsLines && pendingBytes() + (newline - cursor) > m_max) {
            // The line's end came before the bound was noticed: it goes all the same.
            beginDropping(cursor, newline - cursor);
            if (onDropped)
                onDropped(std::exchange(m_dropped, {}));
            dropped = true;
        } else if (pendingBytes() == 0) {
            // The common case: the whole line is inside this chunk; no copy.
            const QByteArray line = QByteArray::fromRawData(cursor, int(newline - cursor));
            onLine(line);
        } else if (!m_pieces.isEmpty()) {
            // The pieces are taken out and the count zeroed before the callback. The last piece is
            // a real copy, since `data` belongs to the caller.
            Pieces pieces = std::exchange(m_pieces, {});
            m_piecesBytes = 0;
            pieces.append(QByteArray(cursor, int(newline - cursor)));
            if (onLongLine)
                onLongLine(pieces);
            else
                onLine(pieces.join());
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
    const qsizetype rest = end - cursor;
    // Past the bound, the rest goes before it is copied: the buffer never holds more than the bound.
    if (m_max >= 0 && pendingBytes() + rest > m_max) {
        // With a bound of 10, 8 bytes pending and 5 more without a newline, all 13 go. dropLine
        // then skips up to the newline, while dropRest starts afresh, so the line's later bytes
        // count as a new line.
        if (m_overflow == Overflow::dropLine) {
            beginDropping(cursor, rest);
            m_skipping = true;
        } else {
            clearPending();
        }
        return false;
    }
    // Once one piece exists, later bytes go to pieces too. The short rest becomes the first piece,
    // which keeps the order and leaves m_pending empty.
    if (!m_pieces.isEmpty() || m_pending.size() + rest > piecesFrom) {
        if (!m_pending.isEmpty()) {
            m_piecesBytes += m_pending.size();
            m_pieces.append(std::exchange(m_pending, QByteArray()));
        }
        m_pieces.append(QByteArray(cursor, int(rest)));
        m_piecesBytes += rest;
    } else {
        m_pending.append(cursor, int(rest));
    }
    return !dropped;
}

// Inside a dropped line this returns nothing, because the pending bytes were cleared when the drop
// began; the unfinished drop is forgotten without a report.
QByteArray LineBuffer::takeRest()
{
    QByteArray rest = m_pieces.isEmpty() ? std::move(m_pending) : m_pieces.join();
    clearPending();
    m_skipping = false;
    m_dropped = {};
    return rest;
}

void LineBuffer::clear()
{
    clearPending();
    m_skipping = false;
    m_dropped = {};
}

} // namespace corvane
