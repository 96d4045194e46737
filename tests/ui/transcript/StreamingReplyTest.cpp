// A reply that grows while it streams: parsed again only from its open tail, laid out again only
// in its last piece, and as tall as the height calculator says at every step.

#include "RowsTestSupport.h"

#include "ui/transcript/AssistantMessageBlockView.h"
#include "ui/transcript/AssistantMessageRowView.h"
#include "ui/transcript/ChatDisplayItem.h"
#include "ui/transcript/ChatTranscriptSource.h"
#include "ui/transcript/MarkdownRenderer.h"
#include "ui/transcript/MessageHeightCalculator.h"
#include "ui/transcript/RowMetrics.h"
#include "ui/transcript/TableBlockView.h"
#include "ui/transcript/TextBlockWidget.h"
#include "ui/transcript/TranscriptView.h"

#include <QSet>

#include <numeric>

using namespace corvane;
using namespace corvane::transcript;

namespace {

using Calc = MessageHeightCalculator;
using test::processEvents;

class StreamingReplyTest : public test::RowsTest
{
protected:
    void SetUp() override
    {
        RowsTest::SetUp();
        Calc::clearCache();
        TableBlockView::columnFractionsByKey().clear();
    }
    void TearDown() override
    {
        Calc::clearCache();
        RowsTest::TearDown();
    }

    static store::Ref<Message> reply(const QString &text, bool complete)
    {
        auto m = message(MessageRole::assistant, MessageContentType::text, text);
        m->setIsComplete(complete);
        return m;
    }

    // Everything a block shows, flags included, as comparable text.
    static QStringList describe(const QVector<MarkdownBlock> &blocks)
    {
        QStringList out;
        for (const MarkdownBlock &block : blocks) {
            QStringList parts { QString::number(int(block.kind)), QString::number(block.level), block.language,
                                block.rawCode, block.continuesParagraph ? QStringLiteral("+") : QStringLiteral("-"),
                                block.text.text(), QString::number(block.text.ranges().size()) };
            for (const StyledText &header : block.headers)
                parts.append(header.text());
            for (const auto &row : block.rows) {
                for (const StyledText &cell : row)
                    parts.append(cell.text());
            }
            for (TableAlignment alignment : block.alignments)
                parts.append(QString::number(int(alignment)));
            out.append(parts.join(QChar(0x1F)));
        }
        return out;
    }

    // About 6 KB of prose whose paragraphs blank lines never split, so it is cut into pieces.
    // Numbered from `first`, so that prose added later repeats no block of what came before.
    static QString prose(int paragraphs, int first = 0)
    {
        QString text;
        for (int i = first; i < first + paragraphs; ++i)
            text += QStringLiteral("Paragraph %1 explains why the parser keeps its state per line, with **bold** and "
                                   "`code` and a [link](https://example.com/%1).\n\n")
                        .arg(i);
        return text;
    }

    // Prose without a line break, with markers now and then, one of which never closes.
    static QString oneLine(int length)
    {
        QString text;
        for (int i = 0; text.size() < length; ++i) {
            text += QStringLiteral("the reply streams on %1 ").arg(i);
            if (i % 50 == 7)
                text += QStringLiteral("with **bold words** and `code` and [a link](https://example.com/%1) ").arg(i);
            if (i == 900)
                text += QStringLiteral("a lone ` backtick ");
        }
        text.truncate(length);
        return text;
    }
};

TEST_F(StreamingReplyTest, AGrowingTextParsesToTheSameBlocksAsAWholeParse)
{
    const QString longList = [] {
        QString text = QStringLiteral("Steps:\n");
        for (int i = 0; i < 60; ++i)
            text += QStringLiteral("- step %1 moves the token refresh before the first call\n").arg(i);
        return text;
    }();
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        { "long prose", prose(40) },
        { "prose, code, prose", prose(12) + QStringLiteral("```cpp\nint main() {\n    return 0;\n}\n```\n") + prose(12) },
        { "a list in one paragraph", longList + QStringLiteral("\n1. first\n2. second\n") },
        { "a line that turns into a table", prose(10) + QStringLiteral("| A | B |\n|---|:-:|\n| 1 | 2 |\n\nAfter.") },
        { "headings between pieces", prose(8) + QStringLiteral("## Next\n") + prose(8) + QStringLiteral("# Last\nend") },
        { "a code block still open", prose(10) + QStringLiteral("```python\nprint(1)\nprint(2)\n") },
        { "blank lines first", QStringLiteral("\n\n\n") + prose(10) },
        { "one long line", oneLine(40'000) },
        { "a long bullet line, then a table", QStringLiteral("Intro\n- ") + oneLine(20'000)
                                                 + QStringLiteral("\n| A | B |\n|---|---|\n| 1 | 2 |\n") },
        { "a long heading line and a long table row",
          QStringLiteral("## ") + oneLine(9'000) + QStringLiteral("\n| A | B |\n|---|---|\n| ") + oneLine(9'000)
              + QStringLiteral(" |\n# Short") },
        { "a long line without spaces", QString(20'000, QLatin1Char('x')) + QStringLiteral("\nend") },
    };
    const MarkdownRenderer renderer(RowMetrics::replyBaseFont);
    quint64 generation = 0;
    for (const auto &c : cases) {
        MarkdownStream stream;
        ++generation;
        // Deltas of every size, cutting lines, markers and fences anywhere.
        int end = 0;
        for (int step = 1; end < c.text.size(); step = step % 97 + 13) {
            end = std::min<int>(int(c.text.size()), end + step);
            const QString prefix = c.text.left(end);
            ASSERT_EQ(describe(stream.render(prefix, RowMetrics::replyBaseFont, generation)),
                      describe(renderer.parseMarkdown(prefix)))
                << c.name << " after " << end << " characters";
        }
    }

    // A long reply keeps all of its blocks but the open tail.
    MarkdownStream stream;
    const QString text = prose(80);
    const int blocks = int(stream.render(text, RowMetrics::replyBaseFont, 1).size());
    ASSERT_GT(blocks, 4);
    stream.render(text + QStringLiteral("and then"), RowMetrics::replyBaseFont, 1);
    EXPECT_GE(stream.keptBlocks(), blocks - 1);

    // A text of another generation is parsed whole.
    stream.render(text + QStringLiteral("and then more"), RowMetrics::replyBaseFont, 2);
    EXPECT_EQ(stream.keptBlocks(), 0);
    stream.render(QStringLiteral("Another reply"), RowMetrics::replyBaseFont, 3);
    EXPECT_EQ(stream.keptBlocks(), 0);
}

// A reply that is one line without a break, followed at the bottom of the transcript: each delta
// parses, compares and lays out what it added and the open piece of the line before it, however
// long the line already is.
TEST_F(StreamingReplyTest, ADeltaToAReplyThatIsOneLineParsesAndLaysOutOnlyItsOpenPiece)
{
    ChatTranscriptSource source;
    TranscriptView view;
    view.resize(760, 700);
    source.attach(&view);
    auto streaming = live(reply(QStringLiteral("Go on"), false));
    source.setItems({ ChatDisplayItem::single(message(MessageRole::user, MessageContentType::text, QStringLiteral("Go"))),
                      ChatDisplayItem::single(streaming) });
    view.show();
    processEvents(5);
    auto *row = qobject_cast<AssistantMessageRowView *>(view.rowWidget(1));
    ASSERT_TRUE(row);
    const AssistantMessageBlockView *blocks = row->blockView();

    struct Work {
        qint64 parsed = 0;
        qint64 wrapped = 0;
        int compared = 0;
    };
    // As the chat view follows a reply: the row reloaded, then the event loop runs.
    const auto deliver = [&](QStringView delta) {
        const Work before { MarkdownRenderer::charactersParsed(), TextBlockWidget::totalCharactersWrapped(),
                            blocks->blocksCompared() };
        streaming->appendContent(delta.toString());
        view.reloadRows({ 1 });
        view.scrollToBottom();
        processEvents(2);
        return Work { MarkdownRenderer::charactersParsed() - before.parsed,
                      TextBlockWidget::totalCharactersWrapped() - before.wrapped,
                      blocks->blocksCompared() - before.compared };
    };
    const QString line = oneLine(1'100'000);
    const int delta = 100;
    int at = 0;
    const auto stream = [&](int until) {
        Work worst;
        for (; at < until; at += delta) {
            const Work work = deliver(QStringView(line).mid(at, delta));
            worst.parsed = std::max(worst.parsed, work.parsed);
            worst.wrapped = std::max(worst.wrapped, work.wrapped);
            worst.compared = std::max(worst.compared, work.compared);
        }
        return worst;
    };
    const Work early = stream(30'000);
    while (at < 1'030'000) {
        deliver(QStringView(line).mid(at, 100'000));
        at += 100'000;
    }
    const Work late = stream(at + 30'000);
    ASSERT_EQ(view.rowWidget(1), row);
    ASSERT_TRUE(blocks->isDeferred());
    // Early on the open piece of the line is at most kLineRunLength long; once the reply is
    // parsed where it shows, its open stretch, and the one before when the delta closed it: a
    // delta parses those and what it added, and lays out the pieces of the one or two blocks it
    // touched.
    EXPECT_LE(early.parsed, MarkdownRenderer::kLineRunLength + delta);
    for (const Work &work : { early, late }) {
        EXPECT_LE(work.parsed, 3 * MarkdownRenderer::kChunkLength);
        EXPECT_LE(work.wrapped, 2 * (MarkdownRenderer::kLineRunLength + delta));
        EXPECT_LE(work.compared, 3);
    }
    EXPECT_GT(late.wrapped, 0);
    EXPECT_EQ(row->currentContent(), streaming->content());
}

TEST_F(StreamingReplyTest, LongParagraphsAreCutAfterWholeLines)
{
    const QString text = prose(30) + QStringLiteral("## Heading\nShort.");
    const QVector<MarkdownBlock> blocks = MarkdownRenderer(RowMetrics::replyBaseFont).parseMarkdown(text);
    ASSERT_GE(blocks.size(), 5);
    const int heading = int(blocks.size()) - 2;
    ASSERT_EQ(blocks[heading].kind, MarkdownBlock::Kind::heading);
    QStringList pieces;
    for (int i = 0; i < heading; ++i) {
        EXPECT_EQ(blocks[i].kind, MarkdownBlock::Kind::paragraph);
        EXPECT_EQ(blocks[i].continuesParagraph, i > 0) << i;
        pieces.append(blocks[i].text.text());
        if (i + 1 == heading)
            break;
        // Cut once long enough, after a line with text.
        EXPECT_GE(blocks[i].text.length(), MarkdownRenderer::kParagraphPieceLength) << i;
        EXPECT_FALSE(blocks[i].text.text().endsWith(QLatin1Char('\n'))) << i;
    }
    // The pieces are the paragraph's lines, cut at line breaks only.
    QStringList lines;
    for (int i = 0; i < 30; ++i)
        lines.append(QStringLiteral("Paragraph %1 explains why the parser keeps its state per line, with bold and code "
                                    "and a link.")
                         .arg(i));
    EXPECT_EQ(pieces.join(QLatin1Char('\n')), lines.join(QStringLiteral("\n\n")) + QLatin1Char('\n'));
    EXPECT_FALSE(blocks[heading].continuesParagraph);
    EXPECT_FALSE(blocks.last().continuesParagraph);
    EXPECT_EQ(blocks.last().text.text(), QStringLiteral("Short."));
}

TEST_F(StreamingReplyTest, ADeltaLaysOutOnlyTheLastPieceAndTheRowStaysAsTallAsItsEstimate)
{
    const int width = 700;
    AssistantMessageRowView row;
    QString text = prose(60);
    row.configure(text, true);
    place(&row, width);
    const QList<BlockWrapper *> wrappers = row.blockView()->wrappers();
    ASSERT_GT(wrappers.size(), 4);
    QList<QRect> geometries;
    QList<QString> texts;
    for (BlockWrapper *wrapper : wrappers) {
        geometries.append(wrapper->geometry());
        texts.append(static_cast<TextBlockWidget *>(wrapper->inner())->plainText());
    }

    for (int tick = 0; tick < 40; ++tick) {
        text += tick % 10 == 9 ? QStringLiteral("\n\nA new line begins ") : QStringLiteral("and then the refresh ");
        row.configure(text, true);
        row.resize(width, row.heightForWidth(width));
        const QList<BlockWrapper *> now = row.blockView()->wrappers();
        ASSERT_GE(now.size(), wrappers.size());
        // Every piece before the open one: the same views, texts and places.
        for (int i = 0; i + 1 < wrappers.size(); ++i) {
            EXPECT_EQ(now[i], wrappers[i]) << "tick " << tick << " piece " << i;
            EXPECT_EQ(now[i]->geometry(), geometries[i]) << "tick " << tick << " piece " << i;
            EXPECT_EQ(static_cast<TextBlockWidget *>(now[i]->inner())->plainText(), texts[i]);
        }
        const qreal estimate = Calc::heightForDisplayItem(ChatDisplayItem::single(reply(text, false)), width);
        EXPECT_EQ(row.heightForWidth(width), estimate) << "tick " << tick;
    }

    // Finished, the same text keeps its views.
    row.configure(text, false);
    EXPECT_EQ(row.blockView()->wrappers().mid(0, wrappers.size() - 1), wrappers.mid(0, wrappers.size() - 1));
    EXPECT_EQ(row.heightForWidth(width), Calc::heightForDisplayItem(ChatDisplayItem::single(reply(text, true)), width));
}

TEST_F(StreamingReplyTest, ADeltaTouchesAFewBlocksHoweverLongTheReplyIs)
{
    const int width = 700;
    // Shown in a window of a screen's height, as the transcript shows a long reply.
    QWidget window;
    window.resize(width, 600);
    auto *row = new AssistantMessageRowView(&window);
    QString text = prose(10);
    row->configure(text, true);
    window.show();
    place(row, width);
    const AssistantMessageBlockView *blocks = row->blockView();

    // The most blocks one delta compared and laid out, over deltas of every kind: words, a new
    // paragraph, a heading, a code block opened and closed.
    const auto worstDelta = [&] {
        const QStringList deltas { QStringLiteral("and then "),    QStringLiteral("the refresh "),
                                   QStringLiteral("finished.\n\n"), QStringLiteral("A new paragraph "),
                                   QStringLiteral("begins\n## A "), QStringLiteral("heading\nText "),
                                   QStringLiteral("before code\n```cpp\nint a"), QStringLiteral(" = 1;\n```\nAfter "),
                                   QStringLiteral("the code.\n\n") };
        std::pair<int, int> worst { 0, 0 };
        for (const QString &delta : deltas) {
            const int compared = blocks->blocksCompared();
            const int laidOut = blocks->blocksLaidOut();
            text += delta;
            row->configure(text, true);
            row->resize(width, row->heightForWidth(width));
            processEvents(1);
            worst.first = std::max(worst.first, blocks->blocksCompared() - compared);
            worst.second = std::max(worst.second, blocks->blocksLaidOut() - laidOut);
        }
        return worst;
    };
    const auto [comparedShort, laidOutShort] = worstDelta();
    worstDelta();
    const int shortBlocks = int(blocks->wrappers().size());
    for (int i = 0; i < 60; ++i) {
        text += prose(40);
        row->configure(text, true);
        row->resize(width, row->heightForWidth(width));
    }
    ASSERT_GT(blocks->wrappers().size(), 10 * shortBlocks);
    const auto [comparedLong, laidOutLong] = worstDelta();
    EXPECT_LE(comparedLong, comparedShort) << "of " << blocks->wrappers().size() << " blocks";
    EXPECT_LE(laidOutLong, laidOutShort) << "of " << blocks->wrappers().size() << " blocks";
    EXPECT_LE(comparedLong, 6);

    // Every block where a reply laid out at once puts it.
    auto *fresh = new AssistantMessageRowView(&window);
    fresh->configure(text, true);
    place(fresh, width);
    ASSERT_EQ(row->height(), fresh->height());
    const QList<BlockWrapper *> &grown = blocks->wrappers();
    const QList<BlockWrapper *> &whole = fresh->blockView()->wrappers();
    ASSERT_EQ(grown.size(), whole.size());
    for (int i = 0; i < grown.size(); ++i) {
        ASSERT_EQ(grown[i]->geometry(), whole[i]->geometry()) << i;
        ASSERT_EQ(grown[i]->inner()->geometry(), whole[i]->inner()->geometry()) << i;
    }
}

TEST_F(StreamingReplyTest, InTheTranscriptADeltaTouchesAFewBlocksHoweverLongTheReplyIs)
{
    ChatTranscriptSource source;
    TranscriptView view;
    view.resize(760, 700);
    source.attach(&view);
    auto streaming = live(reply(prose(10), false));
    source.setItems({ ChatDisplayItem::single(message(MessageRole::user, MessageContentType::text, QStringLiteral("Go"))),
                      ChatDisplayItem::single(streaming) });
    view.show();
    processEvents(5);
    view.scrollToBottom();
    processEvents(5);
    auto *row = qobject_cast<AssistantMessageRowView *>(view.rowWidget(1));
    ASSERT_TRUE(row);
    const AssistantMessageBlockView *blocks = row->blockView();

    // As the chat view follows a reply: the row reloaded, then the event loop runs.
    const auto deliver = [&](const QString &delta) {
        streaming->appendContent(delta);
        view.reloadRows({ 1 });
        processEvents(2);
    };
    const auto worstDelta = [&] {
        std::pair<int, int> worst { 0, 0 };
        for (int tick = 0; tick < 12; ++tick) {
            const int compared = blocks->blocksCompared();
            const int laidOut = blocks->blocksLaidOut();
            deliver(tick % 4 == 3 ? QStringLiteral("end of a thought.\n\nAnd then ") : QStringLiteral("the refresh "));
            worst.first = std::max(worst.first, blocks->blocksCompared() - compared);
            worst.second = std::max(worst.second, blocks->blocksLaidOut() - laidOut);
        }
        return worst;
    };
    const auto [comparedShort, laidOutShort] = worstDelta();
    // Blocks that repeat would find heights their twins measured on screen, where the row keeps
    // the estimates it cut them with; a reply measured whole then differs from the row.
    for (int i = 0; i < 40; ++i)
        deliver(prose(40, 10 + 40 * i));
    ASSERT_EQ(view.rowWidget(1), row);
    // Long enough to be parsed where it shows: its blocks are those of the stretches near the
    // screen, and one for each of the others.
    ASSERT_GT(streaming->content().size(), AssistantMessageBlockView::lazyParseLength);
    ASSERT_GT(blocks->blockCount(), 25);
    const auto [comparedLong, laidOutLong] = worstDelta();
    EXPECT_LE(comparedLong, comparedShort) << "of " << blocks->blockCount() << " blocks";
    // The blocks of the open stretch, a few paragraphs.
    EXPECT_LE(laidOutLong, 4 * laidOutShort) << "of " << blocks->blockCount() << " blocks";
    EXPECT_EQ(row->currentContent(), streaming->content());
}

// The height cache keys a reply without reading its text, however long it is: each delta, a text
// written anew and the reply's end each give another key, and the same record unchanged the same.
TEST_F(StreamingReplyTest, ARowHeightIsKeyedWithoutReadingTheReply)
{
    const qreal width = 700;
    auto streaming = live(reply(QStringLiteral("Go"), false));
    const qint64 before = Calc::hashedCharacterCount();
    QSet<qint64> keys { Calc::cacheKey(*streaming, width).contentHash };
    const auto deliver = [&](const QString &delta) {
        streaming->appendContent(delta);
        const qint64 key = Calc::cacheKey(*streaming, width).contentHash;
        EXPECT_EQ(Calc::cacheKey(*streaming, width).contentHash, key);
        EXPECT_FALSE(keys.contains(key)) << "with " << streaming->content().size() << " characters";
        keys.insert(key);
    };
    for (int i = 0; i < 10; ++i)
        deliver(QStringLiteral("the reply goes on, "));
    for (int i = 0; i < 8; ++i)
        deliver(QString(1 << 20, QLatin1Char('x')));
    // A text written anew at the same length, and the finished reply.
    streaming->setContent(QString(streaming->content().size(), QLatin1Char('y')));
    EXPECT_FALSE(keys.contains(Calc::cacheKey(*streaming, width).contentHash));
    keys.insert(Calc::cacheKey(*streaming, width).contentHash);
    streaming->setIsComplete(true);
    EXPECT_FALSE(keys.contains(Calc::cacheKey(*streaming, width).contentHash));
    EXPECT_EQ(Calc::hashedCharacterCount(), before);
}

// The row following a streaming record takes from each render only what the deltas added (and
// the few characters before them where a marker can begin), however long the reply is, and holds
// no copy that shares the record's text: the record's text grows in place while it has room.
TEST_F(StreamingReplyTest, ARowTakesWhatADeltaAddsAndTheRecordsTextGrowsInPlace)
{
    auto streaming = live(reply(QStringLiteral("Go"), false));
    AssistantMessageRowView row;
    // As the transcript's rows: a long reply lays out only what is settled.
    row.setDefersLongText(true);
    row.setMessage(streaming);
    place(&row, 700);
    qint64 grewInPlace = 0;
    // One delta as the chat view gets it: the record grows, the row renders it.
    const auto deliver = [&](const QString &delta) {
        const QChar *at = nullptr;
        qsizetype room = 0;
        {
            const QString text = streaming->content();
            at = text.constData();
            room = text.capacity() - text.size();
        }
        const qint64 before = AssistantMessageRowView::charactersTaken();
        streaming->appendContent(delta);
        const bool inPlace = streaming->content().constData() == at;
        EXPECT_TRUE(inPlace || room < delta.size()) << "a copy of " << streaming->content().size() << " characters";
        grewInPlace += inPlace ? 1 : 0;
        EXPECT_TRUE(test::waitUntil([&] { return row.isShowing(*streaming); }));
        row.heightForWidth(700);
        return AssistantMessageRowView::charactersTaken() - before;
    };
    const QString delta = QStringLiteral("the reply goes on [with brackets], ");
    // Scanned for markers from a little before it, and copied.
    const qint64 bound = 2 * delta.size() + QStringLiteral("[CORVANE:").size();
    for (int i = 0; i < 10; ++i)
        EXPECT_LE(deliver(delta), bound) << i;
    const QString chunk = QStringLiteral("more of the same words\n").repeated(1 << 15);
    for (int i = 0; i < 4; ++i)
        deliver(chunk);
    // Some megabytes.
    ASSERT_GT(streaming->content().size(), 1'500'000);
    for (int i = 0; i < 10; ++i)
        EXPECT_LE(deliver(delta), bound) << "with " << streaming->content().size() << " characters";
    EXPECT_GT(grewInPlace, 10);
    EXPECT_EQ(row.currentContent(), streaming->content());

    // A marker cut between two deltas is still taken out, and the text after it shows.
    deliver(QStringLiteral("\n[CORVANE:READY_FOR_"));
    deliver(QStringLiteral("VALIDATION]\nAfter the marker."));
    EXPECT_EQ(row.currentContent(), AssistantMessageRowView::stripCoordinatorMarkers(streaming->content()));
    EXPECT_FALSE(row.currentContent().contains(QStringLiteral("[CORVANE:")));
    deliver(QStringLiteral(" And on."));
    EXPECT_TRUE(row.currentContent().endsWith(QStringLiteral("After the marker. And on.")));
    // A text written anew shows whole.
    streaming->setContent(QStringLiteral("Rewritten."));
    EXPECT_TRUE(test::waitUntil([&] { return row.isShowing(*streaming); }));
    EXPECT_EQ(row.currentContent(), QStringLiteral("Rewritten."));
    streaming->appendContent(QStringLiteral(" Then more."));
    EXPECT_TRUE(test::waitUntil([&] { return row.currentContent() == QStringLiteral("Rewritten. Then more."); }));
}

TEST_F(StreamingReplyTest, ATableSharesItsColumnsOutAgainAtANewWidth)
{
    const QString table = QStringLiteral("| Name | Lines | State |\n|---|---:|---|\n| a.cpp | 12 | changed |\n"
                                         "| b.cpp with a longer name | 340 | new |");
    AssistantMessageBlockView view;
    view.setContent(table);
    view.applyWidth(900);
    for (const int width : { 300, 600, 900 }) {
        const int height = view.heightForWidth(width);
        ASSERT_EQ(view.wrappers().size(), 1);
        const auto *tableView = qobject_cast<TableBlockView *>(view.wrappers()[0]->inner());
        ASSERT_TRUE(tableView);
        const QVector<qreal> &columns = tableView->columnWidths();
        const int textWidth = width - 2 * RowMetrics::blockInsetH;
        EXPECT_NEAR(std::accumulate(columns.begin(), columns.end(), 0.0), TableBlockView::availableTextWidth(3, textWidth),
                    0.01)
            << width;
        EXPECT_EQ(height, AssistantMessageBlockView::measureHeight(table, false, width)) << width;
    }
}

TEST_F(StreamingReplyTest, ADeltaMeasuredBeforeTheRowsRenderTurnIsTheRowsOwnHeight)
{
    ChatTranscriptSource source;
    TranscriptView view;
    view.resize(760, 700);
    source.attach(&view);
    auto streaming = reply(prose(30), false);
    source.setItems({ ChatDisplayItem::single(message(MessageRole::user, MessageContentType::text, QStringLiteral("Go"))),
                      ChatDisplayItem::single(streaming) });
    view.show();
    processEvents(5);
    view.scrollToBottom();
    processEvents(5);
    auto *row = qobject_cast<AssistantMessageRowView *>(view.rowWidget(1));
    ASSERT_TRUE(row);

    for (int tick = 0; tick < 5; ++tick) {
        streaming->appendContent(QStringLiteral("and then the refresh finished "));
        // Asked at once, before the row's render turn: the row takes the delta, no prototype
        // measures the whole reply again.
        const qint64 measures = Calc::measureCount();
        const int width = view.viewport()->width();
        const qreal height = source.heightForRow(1, width);
        EXPECT_EQ(Calc::measureCount(), measures) << tick;
        EXPECT_EQ(row->currentContent(), streaming->content());
        EXPECT_EQ(height, row->heightForWidth(width));
        processEvents(5);
        EXPECT_EQ(view.rowWidget(1), row);
    }
    Calc::clearCache();
    EXPECT_EQ(source.heightForRow(1, view.viewport()->width()),
              Calc::heightForDisplayItem(ChatDisplayItem::single(reply(streaming->content(), false)),
                                         view.viewport()->width()));
}

} // namespace
