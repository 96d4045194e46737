#pragma once

#include "agent/DecodedLine.h"
#include "agent/LineBuffer.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <deque>
#include <functional>
#include <variant>
#include <vector>

namespace corvane {

// Hands the lines of a tool's output on in the order they came, read. A long line (a reply of
// megabytes, which the tools repeat whole in their last events) is read on a worker thread so
// that the window never waits for it; the lines behind it wait for it instead.
class JsonLineQueue : public QObject
{
public:
    static constexpr qsizetype kBackgroundBytes = 256 * 1024;
    using OnLine = std::function<void(const DecodedLine &)>;
    using OnDropped = std::function<void(const LineBuffer::DroppedLine &)>;

    JsonLineQueue(OnLine onLine, OnDropped onDropped, QObject *parent = nullptr);
    ~JsonLineQueue() override;

    // `line` may be a view of bytes that change after the call (LineBuffer's).
    void pushLine(const QByteArray &line);
    // A line in the pieces it came in: a long one is joined where it is read.
    void pushPieces(const LineBuffer::Pieces &pieces);
    void pushDropped(const LineBuffer::DroppedLine &dropped);
    // Calls `then` once every line queued so far has been handed on: at once when none is queued.
    // The tool's exit is told after the lines it wrote before it.
    void whenEmpty(std::function<void()> then);
    // Forgets what is queued; what waits for the queue to empty runs now.
    void clear();
    bool isEmpty() const { return m_items.empty(); }

private:
    struct Item {
        std::variant<QByteArray, LineBuffer::DroppedLine> input; // a short line's bytes
        QFuture<DecodedLine> reading; // a long line's
        bool isLong = false;
    };
    void deliver();

    OnLine m_onLine;
    OnDropped m_onDropped;
    std::deque<Item> m_items;
    QFutureWatcher<DecodedLine> m_watcher; // the head's reading
    bool m_delivering = false;
    std::vector<std::function<void()>> m_whenEmpty;
    void runWhenEmpty();
};

} // namespace corvane
