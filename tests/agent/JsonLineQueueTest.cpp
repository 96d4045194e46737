#include "TestSupport.h"

#include "agent/JsonLineQueue.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// What the queue handed on, in order: a line by its "n", a dropped line by its size.
struct Received {
    QStringList items;
    JsonLineQueue queue {
        [this](const DecodedLine &line) {
            items << (line.parsed ? QString::number(line.document.object().value("n").toInt())
                                  : QStringLiteral("unreadable"));
        },
        [this](const LineBuffer::DroppedLine &dropped) { items << QStringLiteral("dropped %1").arg(dropped.bytes); }
    };
};

QByteArray lineNumbered(int n, qsizetype padding = 0)
{
    return R"({"n":)" + QByteArray::number(n) + R"(,"text":")" + QByteArray(padding, 'x') + "\"}";
}

} // namespace

// A long line is read on a worker thread; what came after it waits for it, so the tool's events
// are handed on in the order it wrote them, whatever their length.
TEST(JsonLineQueue, LinesAreHandedOnInTheirOrderWhateverTheirLength)
{
    const qsizetype longLine = 4 * JsonLineQueue::kBackgroundBytes;
    Received received;
    received.queue.pushLine(lineNumbered(1));
    received.queue.pushLine(lineNumbered(2, longLine));
    received.queue.pushLine(lineNumbered(3));
    received.queue.pushDropped({ "head", "tail", 99 });
    received.queue.pushLine("{not json");
    received.queue.pushLine(lineNumbered(4, longLine));
    received.queue.pushLine(lineNumbered(5, longLine));
    received.queue.pushLine(lineNumbered(6));
    const QStringList all { "1", "2", "3", "dropped 99", "unreadable", "4", "5", "6" };
    ASSERT_TRUE(test::waitUntil([&] { return received.items.size() == all.size(); }, 30000)) << received.items.join(", ").toStdString();
    EXPECT_EQ(received.items, all);
    EXPECT_TRUE(received.queue.isEmpty());

    // The tool's exit is told once the lines it wrote before are handed on.
    received.items.clear();
    QStringList atExit;
    received.queue.pushLine(lineNumbered(7, longLine));
    received.queue.pushLine(lineNumbered(8));
    received.queue.whenEmpty([&] { atExit = received.items + QStringList { "exit" }; });
    ASSERT_TRUE(test::waitUntil([&] { return !atExit.isEmpty(); }, 30000));
    EXPECT_EQ(atExit, QStringList({ "7", "8", "exit" }));
    // Lines forgotten (a new process): what waited for them goes on.
    bool toldAfterClear = false;
    received.queue.pushLine(lineNumbered(9, longLine));
    received.queue.whenEmpty([&] { toldAfterClear = true; });
    received.queue.clear();
    EXPECT_TRUE(toldAfterClear);
}

// A line of megabytes comes in pipe-sized chunks. It is kept in them rather than in one buffer
// grown again and again (each growth a copy of all so far on the window's thread), handed on in
// them, and read whole where it is read; one past the bound is dropped as before.
TEST(JsonLineQueue, ALongLineIsKeptInTheChunksItCameInAndReadWhole)
{
    constexpr qsizetype kChunk = 64 * 1024;
    struct Case {
        const char *name;
        qsizetype padding;
        qsizetype bound;
        QStringList expected;
    };
    const QList<Case> cases {
        { "a line of 3 MB", 3 * 1024 * 1024, 8 * 1024 * 1024, { "1", "2", "3" } },
        { "a line past the bound",
          3 * 1024 * 1024,
          2 * 1024 * 1024,
          { "1", QStringLiteral("dropped %1").arg(lineNumbered(2, 3 * 1024 * 1024).size()), "3" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Received received;
        LineBuffer buffer(c.bound, LineBuffer::Overflow::dropLine);
        int piecesHanded = 0;
        const QByteArray stream
            = lineNumbered(1) + '\n' + lineNumbered(2, c.padding) + '\n' + lineNumbered(3) + '\n';
        for (qsizetype at = 0; at < stream.size(); at += kChunk)
            buffer.append(
                stream.mid(at, kChunk), [&](const QByteArray &line) { received.queue.pushLine(line); },
                [&](const LineBuffer::DroppedLine &dropped) { received.queue.pushDropped(dropped); },
                [&](const LineBuffer::Pieces &pieces) {
                    piecesHanded += int(pieces.size());
                    received.queue.pushPieces(pieces);
                });
        ASSERT_TRUE(test::waitUntil([&] { return received.items.size() == c.expected.size(); }, 30000))
            << received.items.join(", ").toStdString();
        EXPECT_EQ(received.items, c.expected);
        if (c.expected.contains("2")) {
            // The chunks as they came once the line was long (dozens of them), none joined here.
            EXPECT_GE(piecesHanded, 16);
        }
    }
}
