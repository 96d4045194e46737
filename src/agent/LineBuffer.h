#pragma once

#include <QByteArray>

#include <functional>

namespace corvane {

// Cuts a byte stream into newline-ended lines. Works on bytes, so a chunk boundary inside a
// multibyte character never damages a line; each line is decoded only once it is complete.
class LineBuffer
{
public:
    // What goes when a rest without a newline grows past the bound: only what has come so far,
    // or the whole line up to its newline.
    enum class Overflow { dropRest, dropLine };

    // `maxPendingBytes` < 0: unbounded. Otherwise a rest without a newline that grows past it is
    // dropped (and reported), so a tool that never ends its line cannot exhaust memory.
    explicit LineBuffer(qsizetype maxPendingBytes = -1, Overflow overflow = Overflow::dropRest);

    // Calls `onLine` with every complete line (without its newline; may be empty), in order. The
    // line's bytes are valid only during the call. Returns false when a pending rest was dropped.
    bool append(const char *data, qsizetype size, const std::function<void(const QByteArray &)> &onLine);
    bool append(const QByteArray &chunk, const std::function<void(const QByteArray &)> &onLine)
    {
        return append(chunk.constData(), chunk.size(), onLine);
    }

    // The bytes after the last newline; empties the buffer.
    QByteArray takeRest();
    qsizetype pendingBytes() const { return m_pending.size(); }
    void clear();

private:
    QByteArray m_pending;
    qsizetype m_max;
    Overflow m_overflow;
    bool m_skipping = false; // inside a dropped line, until its newline
};

} // namespace corvane
