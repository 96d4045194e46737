#include "agent/LineBuffer.h"

#include <cstring>

namespace corvane {

LineBuffer::LineBuffer(qsizetype maxPendingBytes, Overflow overflow)
    : m_max(maxPendingBytes)
    , m_overflow(overflow)
{
}

bool LineBuffer::append(const char *data, qsizetype size,
                        const std::function<void(const QByteArray &)> &onLine)
{
    const char *end = data + size;
    const char *cursor = data;
    if (m_skipping) {
        const char *newline = static_cast<const char *>(std::memchr(cursor, '\n', size_t(end - cursor)));
        if (!newline)
            return true;
        m_skipping = false;
        cursor = newline + 1;
    }
    bool dropped = false;
    while (cursor < end) {
        const char *newline = static_cast<const char *>(std::memchr(cursor, '\n', size_t(end - cursor)));
        if (!newline)
            break;
        if (m_overflow == Overflow::dropLine && m_max >= 0 && !m_pending.isEmpty()
            && m_pending.size() + (newline - cursor) > m_max) {
            // The line's end came before the bound was noticed: it goes all the same.
            m_pending = QByteArray();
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
    if (cursor < end)
        m_pending.append(cursor, int(end - cursor));
    if (m_max >= 0 && m_pending.size() > m_max) {
        m_pending = QByteArray();
        m_skipping = m_overflow == Overflow::dropLine;
        return false;
    }
    return !dropped;
}

QByteArray LineBuffer::takeRest()
{
    QByteArray rest = std::move(m_pending);
    m_pending = QByteArray();
    m_skipping = false;
    return rest;
}

void LineBuffer::clear()
{
    m_pending = QByteArray();
    m_skipping = false;
}

} // namespace corvane
