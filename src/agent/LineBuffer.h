#pragma once

#include <QByteArray>
#include <QByteArrayList>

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

    // What is still known of a line dropped whole: its first and last bytes and its size. A
    // writer may put the member that tells what the line is after its long text.
    struct DroppedLine {
        QByteArray head;
        QByteArray tail;
        qint64 bytes = 0;
    };
    static constexpr qsizetype droppedHeadBytes = 4096;
    static constexpr qsizetype droppedTailBytes = 4096;

    // `maxPendingBytes` < 0: unbounded. Otherwise a rest without a newline that grows past it is
    // dropped (and reported), so a tool that never ends its line cannot exhaust memory.
    explicit LineBuffer(qsizetype maxPendingBytes = -1, Overflow overflow = Overflow::dropRest);

    // A rest without a newline longer than this is kept in the pieces it came in: growing one
    // buffer would copy megabytes again and again on the reading thread.
    static constexpr qsizetype piecesFrom = 1024 * 1024;
    using Pieces = QList<QByteArray>;

    // Calls `onLine` with every complete line (without its newline; may be empty), in order. The
    // line's bytes are valid only during the call. With `dropLine`, a line longer than the bound
    // goes to `onDropped` instead, in its place among the lines, once its newline has come. A
    // line longer than `piecesFrom` goes to `onLongLine` in its pieces when one is given (joined
    // for `onLine` otherwise). Returns false when a pending rest was dropped.
    bool append(const char *data, qsizetype size, const std::function<void(const QByteArray &)> &onLine,
                const std::function<void(const DroppedLine &)> &onDropped = {},
                const std::function<void(const Pieces &)> &onLongLine = {});
    bool append(const QByteArray &chunk, const std::function<void(const QByteArray &)> &onLine,
                const std::function<void(const DroppedLine &)> &onDropped = {},
                const std::function<void(const Pieces &)> &onLongLine = {})
    {
        return append(chunk.constData(), chunk.size(), onLine, onDropped, onLongLine);
    }

    // The bytes after the last newline; empties the buffer.
    QByteArray takeRest();
    qsizetype pendingBytes() const { return m_pending.size() + m_piecesBytes; }
    void clear();

private:
    // Starts dropping the line whose bytes so far are the pending ones and [data, data + size).
    void beginDropping(const char *data, qsizetype size);
    // Keeps the last bytes of the line being dropped, `data` being its next ones.
    void extendDroppedTail(const char *data, qsizetype size);

    // The first and last bytes of the rest.
    QByteArray pendingFront(qsizetype bytes) const;
    QByteArray pendingBack(qsizetype bytes) const;
    void clearPending();

    QByteArray m_pending; // the rest, while short
    Pieces m_pieces; // the rest once long (m_pending is empty then)
    qsizetype m_piecesBytes = 0;
    qsizetype m_max;
    Overflow m_overflow;
    bool m_skipping = false; // inside a dropped line, until its newline
    DroppedLine m_dropped;
};

} // namespace corvane
