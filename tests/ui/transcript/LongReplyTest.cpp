// A long reply: its text wrapped in pieces that an appended text keeps, painted only where it
// shows, letting go of its layouts off screen, styled in segments that a growing line keeps.

#include "LongReplies.h"
#include "RowsTestSupport.h"
#include "ScrollBarThumb.h"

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

#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <functional>
#include <memory>

using namespace corvane;
using namespace corvane::transcript;

namespace {

using test::processEvents;

class LongReplyTest : public test::RowsTest
{
protected:
    void SetUp() override
    {
        RowsTest::SetUp();
        MessageHeightCalculator::clearCache();
    }
    void TearDown() override
    {
        MessageHeightCalculator::clearCache();
        RowsTest::TearDown();
    }

    // Words of every length without a line break, with a bold and a code run now and then.
    static StyledText styledProse(int length)
    {
        const MarkdownRenderer renderer(RowMetrics::replyBaseFont);
        const TextFormat body = renderer.bodyFormat();
        TextFormat bold = body;
        bold.font = renderer.fonts().bold;
        static const QStringList words { "a",     "reply", "without", "line",   "breaks",
                                         "wraps", "at",    "its",     "width,", "supercalifragilistic",
                                         "and",   "goes",  "on." };
        StyledText text;
        for (int i = 0; text.length() < length; ++i) {
            text.append(words.at(i % words.size()), i % 37 == 5 ? bold : body);
            text.append(QStringLiteral(" "), body);
            if (i % 53 == 20)
                text.append(renderer.styledInlineCode(QStringLiteral("code_%1()").arg(i)));
        }
        text.chop(text.length() - length);
        return text;
    }

    static StyledText left(const StyledText &text, int length)
    {
        StyledText out = text;
        out.chop(text.length() - length);
        return out;
    }

    // A transcript of 760 × 700 on screen showing `prompt` and the reply `text` under it.
    struct ShownReply {
        ChatTranscriptSource source;
        TranscriptView view;
        AssistantMessageRowView *row() const { return qobject_cast<AssistantMessageRowView *>(view.rowWidget(1)); }
    };
    std::unique_ptr<ShownReply> showReply(const QString &prompt, const QString &text)
    {
        auto shown = std::make_unique<ShownReply>();
        shown->view.resize(760, 700);
        shown->source.attach(&shown->view);
        shown->view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&shown->view));
        shown->source.setItems({ ChatDisplayItem::single(message(MessageRole::user, MessageContentType::text, prompt)),
                                 ChatDisplayItem::single(message(MessageRole::assistant, MessageContentType::text, text)) });
        return shown;
    }

    // The widget as drawn at its height for `width`.
    static QImage drawn(TextBlockWidget &widget, int width)
    {
        widget.resize(width, widget.heightForWidth(width));
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        widget.render(&image);
        return image;
    }
};

TEST_F(LongReplyTest, AnAppendedTextWrapsAsAFreshLayoutAndLaysOutOnlyFromItsLastPiece)
{
    const StyledText whole = styledProse(60'000);
    for (const int width : { 180, 520 }) {
        TextBlockWidget grown;
        int wrappedPerStep = 0;
        for (int length = 997; length < whole.length(); length += 997) {
            const qint64 before = grown.charactersWrapped();
            grown.setStyledText(left(whole, length));
            grown.heightForWidth(width);
            if (length > 30'000)
                wrappedPerStep = std::max<int>(wrappedPerStep, int(grown.charactersWrapped() - before));
        }
        grown.setStyledText(whole);
        TextBlockWidget fresh;
        fresh.setStyledText(whole);
        EXPECT_EQ(grown.heightForWidth(width), fresh.heightForWidth(width)) << width;
        EXPECT_EQ(grown.pieceCount(), fresh.pieceCount()) << width;
        EXPECT_GT(fresh.pieceCount(), 10) << width;
        // The same lines in the same places.
        EXPECT_TRUE(drawn(grown, width) == drawn(fresh, width)) << width;
        // Each step wrapped what it added and the piece it added to, not the text before it.
        EXPECT_LT(wrappedPerStep, 997 + 2 * TextBlockWidget::pieceLength + 1024) << width;
        // And one measure matches the widget's height.
        EXPECT_EQ(TextBlockWidget::measureHeight(whole, width, fresh.font()), fresh.heightForWidth(width))
            << width;
    }
}

TEST_F(LongReplyTest, ADeferredTextThatGrowsLaysOutWhatItAddedAndShowsTheLinesOfAFreshLayout)
{
    const MarkdownRenderer renderer(RowMetrics::replyBaseFont);
    // One piece of one line, and pieces cut at line feeds.
    StyledText broken;
    for (const StyledText line = styledProse(150); broken.length() < 7'000;) {
        broken.append(line);
        broken.append(QStringLiteral("\n"), renderer.bodyFormat());
    }
    const struct {
        const char *what;
        StyledText whole;
    } cases[] = { { "one line", styledProse(TextBlockWidget::deferredRunLength - 100) }, { "line feeds", broken } };
    constexpr int step = 331;
    const auto settled = [](TextBlockWidget &widget, const StyledText &text, int width) {
        widget.setStyledText(text);
        widget.settle(width, 0, 1'000'000, 0);
    };
    for (const auto &c : cases) {
        for (const int width : { 180, 520 }) {
            // On screen, where a growing text keeps the layout of its last piece.
            TextBlockWidget grown;
            grown.setDeferredLayout(true);
            grown.resize(width, 400);
            grown.show();
            int wrappedPerStep = 0;
            for (int length = step; length < c.whole.length(); length += step) {
                const qint64 before = grown.charactersWrapped();
                settled(grown, left(c.whole, length), width);
                wrappedPerStep = std::max<int>(wrappedPerStep, int(grown.charactersWrapped() - before));
            }
            // A change inside the text lays out again what follows it.
            StyledText edited = left(c.whole, c.whole.length() / 2);
            edited.append(QStringLiteral("changed here "), renderer.bodyFormat());
            edited.append(left(c.whole, c.whole.length() / 3));
            for (const StyledText &text : { c.whole, edited }) {
                settled(grown, text, width);
                TextBlockWidget fresh;
                fresh.setDeferredLayout(true);
                settled(fresh, text, width);
                EXPECT_EQ(grown.heightForWidth(width), fresh.heightForWidth(width)) << c.what << width;
                // The same lines in the same places.
                EXPECT_TRUE(drawn(grown, width) == drawn(fresh, width)) << c.what << width;
            }
            // Each step laid out what it added and the line before it, not the piece it grew.
            EXPECT_LT(wrappedPerStep, step + 2 * width / 4) << c.what << width;
        }
    }
}

TEST_F(LongReplyTest, PaintingAPartOfALongTextLaysOutAndDrawsOnlyTheLinesThere)
{
    const StyledText text = styledProse(400'000);
    QScrollArea area;
    area.setWidgetResizable(false);
    auto *block = new TextBlockWidget;
    block->setStyledText(text);
    block->resize(560, block->heightForWidth(560));
    area.setWidget(block);
    area.resize(600, 800);
    area.show();
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    processEvents(5);
    ASSERT_GT(block->pieceCount(), 100);
    block->dropLayouts();
    const qint64 wrapped = block->charactersWrapped();
    block->repaint(block->visibleRegion());
    // The bottom 800 pixels: the pieces there are laid out and drawn, not the whole text.
    EXPECT_GT(block->laidOutPieceCount(), 0);
    EXPECT_LE(block->charactersWrapped() - wrapped, 4 * (TextBlockWidget::pieceLength + 1024))
        << "of " << text.length();

    // What shows is what the whole text draws there.
    const QRect shown = block->visibleRegion().boundingRect();
    QImage clipped(shown.size(), QImage::Format_ARGB32_Premultiplied);
    clipped.fill(Qt::white);
    block->render(&clipped, QPoint(), QRegion(shown));
    TextBlockWidget fresh;
    fresh.setStyledText(text);
    fresh.resize(block->size());
    QImage reference(shown.size(), QImage::Format_ARGB32_Premultiplied);
    reference.fill(Qt::white);
    fresh.render(&reference, QPoint(), QRegion(shown));
    EXPECT_TRUE(clipped == reference);
}

TEST_F(LongReplyTest, ABlockOutOfViewLetsGoOfItsLayoutAndKeepsItsHeight)
{
    ChatTranscriptSource source;
    TranscriptView view;
    view.resize(760, 700);
    source.attach(&view);
    // Paragraphs with line breaks: many blocks, most of them off screen.
    QString content;
    for (int i = 0; content.size() < 60'000; ++i)
        content += styledProse(300).text() + (i % 3 == 2 ? QStringLiteral("\n\n") : QStringLiteral("\n"));
    auto reply = message(MessageRole::assistant, MessageContentType::text, content);
    source.setItems(
        { ChatDisplayItem::single(message(MessageRole::user, MessageContentType::text, QStringLiteral("Go"))),
          ChatDisplayItem::single(reply) });
    view.show();
    processEvents(5);
    view.scrollToBottom();
    processEvents(5);
    auto *row = qobject_cast<AssistantMessageRowView *>(view.rowWidget(1));
    ASSERT_TRUE(row);
    ASSERT_GT(row->blockView()->blockCount(), 40);
    const auto textOfBlock = [&](int index) -> TextBlockWidget * {
        BlockWrapper *wrapper = row->blockView()->blockWrapper(index);
        return wrapper ? qobject_cast<TextBlockWidget *>(wrapper->inner()) : nullptr;
    };
    const auto holdingLayouts = [&] {
        int holding = 0;
        for (const auto *text : row->findChildren<TextBlockWidget *>())
            holding += text->laidOutPieceCount() > 0 ? 1 : 0;
        return holding;
    };

    // The top of the reply on screen, then the bottom again.
    view.setScrollOffset(int(view.rowTop(1)));
    QPointer<TextBlockWidget> first;
    ASSERT_TRUE(test::waitUntil([&] {
        first = textOfBlock(0);
        return first && first->laidOutPieceCount() > 0;
    }));
    const int width = first->width();
    const int firstHeight = first->heightForWidth(width);
    view.scrollToBottom();
    const int lastBlock = row->blockView()->blockCount() - 1;
    ASSERT_TRUE(test::waitUntil([&] { return textOfBlock(lastBlock) && textOfBlock(lastBlock)->laidOutPieceCount() > 0; }));
    // The first block lets go of its layout (or of its view), and few blocks hold one.
    EXPECT_TRUE(test::waitUntil([&] { return !first || first->laidOutPieceCount() == 0; }));
    EXPECT_LT(holdingLayouts(), 20) << "of " << row->blockView()->blockCount() << " blocks";
    // Heights stay as they were, without laying anything out.
    const qreal rowHeight = view.rowHeight(1);
    const qint64 wrapped = TextBlockWidget::totalCharactersWrapped();
    if (first) {
        EXPECT_EQ(first->heightForWidth(width), firstHeight);
    }
    EXPECT_EQ(row->heightForWidth(view.viewport()->width()), int(rowHeight));
    EXPECT_EQ(TextBlockWidget::totalCharactersWrapped(), wrapped);
    view.setScrollOffset(int(view.rowTop(1)));
    ASSERT_TRUE(test::waitUntil([&] { return textOfBlock(0) && textOfBlock(0)->laidOutPieceCount() > 0; }));
    EXPECT_EQ(textOfBlock(0)->heightForWidth(width), firstHeight);
}

// A 3 MB reply of numbered words under its prompt, most of it counting with estimates: the
// scroll bar's thumb dragged to the top shows the prompt, to the middle about the middle word, to
// the end the last word; and what shows stays put while heights are corrected after the drag.
TEST_F(LongReplyTest, TheScrollBarTakesTheUserWhereItsThumbPoints)
{
    ChatTranscriptSource source;
    TranscriptView view;
    view.resize(760, 700);
    source.attach(&view);
    constexpr int words = 333'000;
    QString content;
    content.reserve(3'100'000);
    for (int i = 0; i < words; ++i)
        content += QStringLiteral("w%1").arg(i) + QLatin1Char(' ');
    source.setItems({ ChatDisplayItem::single(message(MessageRole::user, MessageContentType::text,
                                                      QStringLiteral("Number the words"))),
                      ChatDisplayItem::single(message(MessageRole::assistant, MessageContentType::text, content)) });
    view.show();
    processEvents(5);
    view.scrollToBottom();
    processEvents(5);
    QScrollBar *bar = view.verticalScrollBar();
    ASSERT_TRUE(test::waitUntil([&] { return bar->isVisible() && bar->maximum() > 0; }));

    // The number of the word at a point of the viewport, or -1.
    const QRegularExpression number(QStringLiteral("w(\\d+)"));
    const auto wordAt = [&](QPoint point) {
        auto *text = qobject_cast<TextBlockWidget *>(view.viewport()->childAt(point));
        if (!text)
            return -1;
        const int position = text->positionAt(text->mapFrom(view.viewport(), point));
        const QString &plain = text->plainText();
        int start = std::clamp(position, 0, int(plain.size()) - 1);
        while (start > 0 && plain.at(start) != QLatin1Char('w'))
            --start;
        const QRegularExpressionMatch match = number.match(plain, start);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    const auto thumb = [&] { return test::scrollBarThumb(bar); };
    const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, bar->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(bar, &event);
    };
    // The thumb's centre dragged to `y` of the bar, in a few steps as a hand does.
    const auto drag = [&](int y) {
        const QPoint from = thumb().center();
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int step = 1; step <= 8; ++step) {
            mouse(QEvent::MouseMove, QPoint(from.x(), from.y() + (y - from.y()) * step / 8), Qt::LeftButton);
            processEvents(2);
        }
        mouse(QEvent::MouseButtonRelease, QPoint(from.x(), y), Qt::NoButton);
        processEvents(5);
    };
    const QPoint centre(view.viewport()->width() / 3, view.viewport()->height() / 2);

    drag(bar->height() / 2);
    ASSERT_TRUE(test::waitUntil([&] { return wordAt(centre) >= 0; }));
    EXPECT_NEAR(wordAt(centre), words / 2, words / 8) << "the middle of the track";
    // Corrections after the drag leave the words in place.
    const int middle = wordAt(centre);
    processEvents(50);
    EXPECT_NEAR(wordAt(centre), middle, 50);

    drag(-20);
    EXPECT_TRUE(test::waitUntil([&] { return view.visibleRange().first == 0; })) << "the top of the track";
    EXPECT_EQ(view.scrollOffset(), 0);
    EXPECT_NEAR(wordAt(QPoint(centre.x(), int(view.rowTop(1)) + 10)), 0, 30);

    drag(bar->height() + 20);
    const auto lastLine = [&] {
        return QPoint(centre.x(), int(view.rowTop(1) + view.rowHeight(1)) - view.scrollOffset()
                                      - RowMetrics::rowCopyExtra - 8);
    };
    EXPECT_TRUE(test::waitUntil([&] { return wordAt(lastLine()) > words - 30; })) << "the end of the track";
    EXPECT_EQ(view.visibleRange().second, 1);
}

TEST_F(LongReplyTest, ATranscriptHiddenBehindAnotherViewLaysOutNothingUntilShown)
{
    // The chat's column shows while its transcript is hidden, as behind a file.
    QWidget column;
    column.resize(760, 700);
    ChatTranscriptSource source;
    auto *view = new TranscriptView(&column);
    view->resize(760, 700);
    source.attach(view);
    view->hide();
    column.show();
    processEvents(5);
    QString content;
    for (int i = 0; content.size() < 400'000; ++i)
        content += QStringLiteral("Paragraph %1 of a long reply, with words enough to wrap.\n\n").arg(i);
    const qint64 measuresBefore = MessageHeightCalculator::measureCount();
    const qint64 viewsBefore = AssistantMessageBlockView::totalBlockViewsMade();
    source.setItems({ ChatDisplayItem::single(message(MessageRole::user, MessageContentType::text,
                                                      QStringLiteral("Write at length"))),
                      ChatDisplayItem::single(message(MessageRole::assistant, MessageContentType::text, content)) });
    view->scrollToBottom();
    // Past the moment the refinement that measures rows in slices would start.
    processEvents(2 * TranscriptView::refineSettleMs);
    EXPECT_EQ(MessageHeightCalculator::measureCount(), measuresBefore);
    EXPECT_EQ(AssistantMessageBlockView::totalBlockViewsMade(), viewsBefore);
    EXPECT_EQ(view->rowWidget(1), nullptr);

    view->show();
    view->scrollToBottom();
    EXPECT_TRUE(test::waitUntil([&] {
        auto *row = qobject_cast<AssistantMessageRowView *>(view->rowWidget(1));
        return row && row->isVisible() && !row->blockView()->wrappers().isEmpty();
    }));
    EXPECT_GT(MessageHeightCalculator::measureCount(), measuresBefore);
}

// The content widths of the passes over a whole reply's blocks made since `before`.
QList<int> stackPassesSince(qint64 before)
{
    const auto made = int(AssistantMessageBlockView::totalStackPasses() - before);
    EXPECT_LE(made, AssistantMessageBlockView::recentPassWidths);
    return AssistantMessageBlockView::recentStackPassWidths().mid(
        AssistantMessageBlockView::recentStackPassWidths().size() - made);
}

// A long text shown at one width after another (a pane opening beside it) is cut into its pieces
// once: where it is cut and what each piece holds stand at every width; only their heights move.
TEST_F(LongReplyTest, ALongTextIsCutOnceWhateverWidthsItShowsAt)
{
    const StyledText text = styledProse(200'000);
    TextBlockWidget widget;
    widget.setDeferredLayout(true);
    widget.setStyledText(text);
    const qint64 before = TextBlockWidget::totalCharactersCut();
    std::vector<int> heights;
    for (const int width : { 700, 680, 660, 640, 620 })
        heights.push_back(widget.heightForWidth(width));
    EXPECT_LE(TextBlockWidget::totalCharactersCut() - before, text.length());
    // As tall at each width as the same text cut afresh.
    const StyledText again = styledProse(200'000);
    ASSERT_NE(again.text().constData(), text.text().constData());
    TextBlockWidget fresh;
    fresh.setDeferredLayout(true);
    fresh.setStyledText(again);
    int i = 0;
    for (const int width : { 700, 680, 660, 640, 620 })
        EXPECT_EQ(fresh.heightForWidth(width), heights[size_t(i++)]) << width;
    EXPECT_GT(heights.front(), 0);
    EXPECT_GT(heights.back(), heights.front());
}

TEST_F(LongReplyTest, ALongReplyIsMeasuredOnlyAtTheWidthItShowsAt)
{
    QString content;
    for (int i = 0; content.size() < 200'000; ++i)
        content += QStringLiteral("Paragraph %1 of a long reply, with words enough to wrap.\n\n").arg(i);
    // The row that measures, asked at one width and then at another.
    const auto measured = message(MessageRole::assistant, MessageContentType::text, content);
    for (const int width : { 760, 620 }) {
        const qint64 before = AssistantMessageBlockView::totalStackPasses();
        MessageHeightCalculator::heightForDisplayItem(ChatDisplayItem::single(measured), width);
        EXPECT_EQ(stackPassesSince(before), QList<int> { width - 2 * RowMetrics::blockInsetH }) << width;
    }

    // The transcript's own row, made for the reply and shown; where the scroll bar comes with the
    // reply, at the width the bar leaves, not first at the whole width.
    for (const Qt::ScrollBarPolicy policy : { Qt::ScrollBarAlwaysOn, Qt::ScrollBarAsNeeded }) {
        SCOPED_TRACE(policy);
        MessageHeightCalculator::clearCache();
        ChatTranscriptSource source;
        TranscriptView view;
        view.setVerticalScrollBarPolicy(policy);
        view.resize(760, 700);
        source.attach(&view);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        const qint64 before = AssistantMessageBlockView::totalStackPasses();
        source.setItems(
            { ChatDisplayItem::single(
                  message(MessageRole::user, MessageContentType::text, QStringLiteral("Write at length"))),
              ChatDisplayItem::single(message(MessageRole::assistant, MessageContentType::text, content)) });
        view.scrollToBottom();
        ASSERT_TRUE(test::waitUntil([&] {
            auto *row = qobject_cast<AssistantMessageRowView *>(view.rowWidget(1));
            return row && row->isVisible() && !row->blockView()->wrappers().isEmpty()
                && view.verticalScrollBar()->isVisible() && !view.hasPendingRefinement();
        }));
        // Once by the row that measures and once by the row shown.
        const int shown = view.viewport()->width() - 2 * RowMetrics::blockInsetH;
        EXPECT_EQ(stackPassesSince(before), (QList<int> { shown, shown }));
    }
}

TEST_F(LongReplyTest, AReplyThatChangesFasterRendersAtTheCoalescingRate)
{
    auto streaming
        = live(message(MessageRole::assistant, MessageContentType::text, QStringLiteral("Start.")));
    streaming->setIsComplete(false);
    AssistantMessageRowView row;
    row.setMessage(streaming);
    place(&row, 700);
    const int rendersBefore = row.blockView()->renderCount();
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 600) {
        streaming->appendContent(QStringLiteral(" and a few more words"));
        processEvents(2);
    }
    const int renders = row.blockView()->renderCount() - rendersBefore;
    EXPECT_LE(renders, 600 / AssistantMessageRowView::streamRenderIntervalMs + 2);
    // The last text still shows once the interval is over.
    EXPECT_TRUE(test::waitUntil([&] { return row.currentContent() == streaming->content(); }));
    // Finished, it shows at once.
    streaming->appendContent(QStringLiteral(" The end."));
    streaming->setIsComplete(true);
    processEvents(2);
    EXPECT_EQ(row.currentContent(), streaming->content());
    EXPECT_FALSE(row.blockView()->isStreaming());
}

TEST_F(LongReplyTest, ALongLineIsStyledInSegmentsAsItIsWhole)
{
    const MarkdownRenderer renderer(RowMetrics::replyBaseFont);
    // Markers close across what would be a segment's end; one opens and never closes.
    QString line;
    for (int i = 0; line.size() < 30'000; ++i) {
        line += QStringLiteral("plain words here and there ");
        if (i % 40 == 7)
            line += QStringLiteral("**bold that runs on ")
                + QString(QStringLiteral("long ")).repeated(i % 500) + QStringLiteral("to here** ");
        if (i % 90 == 3)
            line += QStringLiteral("`code` and a [link](https://example.com/%1) ").arg(i);
        if (i == 300)
            line += QStringLiteral("a lone ` backtick ");
    }
    const int cachedBefore = MarkdownRenderer::inlineCacheSize();
    EXPECT_EQ(runs(renderer.renderInline(line), renderer.fonts().code),
              runs(renderer.scanInline(line), renderer.fonts().code));
    // Growing it: every version styles as the whole, and none of them is cached whole.
    for (const int length : { 12'000, 12'500, 20'000, 29'000 }) {
        const QString grown = line.left(length);
        EXPECT_EQ(runs(renderer.renderInline(grown), renderer.fonts().code),
                  runs(renderer.scanInline(grown), renderer.fonts().code))
            << length;
        EXPECT_FALSE(renderer.isInlineCached(grown)) << length;
    }
    EXPECT_LE(MarkdownRenderer::inlineCacheSize() - cachedBefore,
              line.size() / MarkdownRenderer::kInlineSegmentLength + 1);
}

// What a list of blocks shows, a paragraph's pieces joined and its line breaks left out (a
// piece ends at a line break, shown as the gap between two views).
QStringList shownTexts(const QVector<MarkdownBlock> &blocks)
{
    QStringList shown;
    bool inParagraph = false;
    for (const MarkdownBlock &block : blocks) {
        switch (block.kind) {
        case MarkdownBlock::Kind::paragraph: {
            const QString text = QString(block.text.text()).remove(QLatin1Char('\n'));
            if (inParagraph && block.continuesParagraph)
                shown.last() += text;
            else
                shown.append(QStringLiteral("p:") + text);
            inParagraph = true;
            continue;
        }
        case MarkdownBlock::Kind::heading:
            shown.append(QStringLiteral("h%1:").arg(block.level) + block.text.text());
            break;
        case MarkdownBlock::Kind::codeBlock:
            shown.append(QStringLiteral("c:") + block.language + QLatin1Char(':') + block.rawCode);
            break;
        case MarkdownBlock::Kind::table: {
            QStringList cells;
            for (const StyledText &header : block.headers)
                cells.append(header.text());
            for (const QVector<StyledText> &row : block.rows)
                for (const StyledText &cell : row)
                    cells.append(cell.text());
            shown.append(QStringLiteral("t:") + cells.join(QLatin1Char('|')));
            break;
        }
        }
        inParagraph = false;
    }
    return shown;
}

// A long text parsed stretch by stretch shows what its whole parse shows, whatever it holds where
// a stretch could end: fences, tables, headings, lists, blank lines and lines too long to keep.
TEST_F(LongReplyTest, ALongTextParsedByStretchesShowsWhatItsWholeParseShows)
{
    QString mixed;
    for (int i = 0; mixed.size() < 120'000; ++i) {
        mixed += test::replyProse(150 + i % 300, i) + QStringLiteral("\n**bold %1** and `code`\n").arg(i);
        if (i % 7 == 0)
            mixed += QStringLiteral("\n\n");
        if (i % 11 == 3)
            mixed += QStringLiteral("## Part %1\n- one\n- two\n1. first\n").arg(i);
        if (i % 13 == 5) {
            mixed += QStringLiteral("```python\n");
            for (int line = 0; line < 40 + i % 200; ++line)
                mixed += QStringLiteral("value_%1 = compute(%1)\n\n").arg(line);
            mixed += QStringLiteral("```\n");
        }
        if (i % 17 == 9) {
            mixed += QStringLiteral("| a | b |\n|---|:---:|\n");
            for (int row = 0; row < 30 + i % 90; ++row)
                mixed += QStringLiteral("| %1 | %2 |\n").arg(row).arg(test::replyProse(30, row));
        }
        if (i % 29 == 14)
            mixed += test::replyProse(20'000 + i, i) + QLatin1Char('\n');
        if (i % 31 == 2)
            mixed += QStringLiteral("| not a table |\n");
    }
    const struct {
        const char *what;
        QString text;
    } cases[] = {
        { "mixed", mixed },
        { "mixed, an open fence at the end", mixed + QStringLiteral("```\nopen(") },
        { "paragraphs", test::replyParagraphs(200'000) },
        { "small blocks", test::replySmallBlocks(400) },
        { "one line", test::replyProse(100'000, 0) },
        { "code block", test::replyCodeBlock() },
        { "table", test::replyTable() },
    };
    const MarkdownRenderer renderer(RowMetrics::replyBaseFont);
    for (const auto &c : cases) {
        const QVector<MarkdownRenderer::OutlineChunk> chunks = MarkdownRenderer::outline(c.text);
        QVector<MarkdownBlock> stretched;
        int end = 0;
        for (const MarkdownRenderer::OutlineChunk &chunk : chunks) {
            EXPECT_EQ(chunk.start, end) << c.what;
            end = chunk.end;
            stretched.append(renderer.parseChunk(c.text, chunk));
        }
        EXPECT_EQ(end, c.text.size()) << c.what;
        EXPECT_EQ(shownTexts(stretched), shownTexts(renderer.parseMarkdown(c.text))) << c.what;
    }
    // The stretches are short where the text lets them end.
    EXPECT_GT(MarkdownRenderer::outline(mixed).size(), mixed.size() / (4 * MarkdownRenderer::kChunkLength));
}

// A text that grows is outlined again only from the start of its outline's last two stretches:
// at every length, what that gives is the outline of the whole text, wherever the text was cut
// (inside a fence, a table, a heading or a line too long to keep).
TEST_F(LongReplyTest, AGrowingTextOutlinedAgainAtItsEndHasTheOutlineOfTheWhole)
{
    QString mixed;
    for (int i = 0; mixed.size() < 150'000; ++i) {
        mixed += test::replyProse(150 + i % 300, i) + QStringLiteral("\n**bold %1** and `code`\n").arg(i);
        if (i % 11 == 3)
            mixed += QStringLiteral("## Part %1\n- one\n").arg(i);
        if (i % 13 == 5) {
            mixed += QStringLiteral("```python\n");
            for (int line = 0; line < 40 + i % 200; ++line)
                mixed += QStringLiteral("value_%1 = compute(%1)\n\n").arg(line);
            mixed += QStringLiteral("```\n");
        }
        if (i % 17 == 9) {
            mixed += QStringLiteral("| a | b |\n|---|:---:|\n");
            for (int row = 0; row < 30 + i % 90; ++row)
                mixed += QStringLiteral("| %1 | %2 |\n").arg(row).arg(test::replyProse(30, row));
        }
        if (i % 29 == 14)
            mixed += test::replyProse(20'000 + i, i) + QLatin1Char('\n');
    }
    const struct {
        const char *what;
        QString text;
    } cases[] = {
        { "mixed", mixed },
        { "paragraphs", test::replyParagraphs(100'000) },
        { "one line", test::replyProse(100'000, 0) },
        { "table", test::replyTable() },
    };
    using Chunks = QVector<MarkdownRenderer::OutlineChunk>;
    const auto same = [](const Chunks &a, const Chunks &b) {
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i)
            if (a[i].start != b[i].start || a[i].end != b[i].end || a[i].continuesParagraph != b[i].continuesParagraph
                || a[i].insideLine != b[i].insideLine || a[i].lines != b[i].lines)
                return false;
        return true;
    };
    for (const auto &c : cases) {
        for (const int step : { 97, 2'999, 13'001 }) {
            Chunks chunks;
            for (qsizetype length = step; ; length = std::min<qsizetype>(length + step, c.text.size())) {
                const QStringView text = QStringView(c.text).left(length);
                if (chunks.isEmpty()) {
                    chunks = MarkdownRenderer::outline(text);
                } else {
                    const int resume = std::max(0, int(chunks.size()) - 2);
                    const MarkdownRenderer::OutlineChunk from = chunks.at(resume);
                    chunks.resize(resume);
                    chunks.append(MarkdownRenderer::outline(text, from));
                }
                if ((length / step) % 7 == 0 || length == c.text.size()) {
                    ASSERT_TRUE(same(chunks, MarkdownRenderer::outline(text)))
                        << c.what << ", growing by " << step << ", at " << length;
                }
                if (length == c.text.size())
                    break;
            }
        }
    }
}

// The shapes long replies come in, of a few megabytes.
struct ReplyShape {
    const char *what;
    QString text;
};
std::vector<ReplyShape> longReplyShapes()
{
    return {
        { "paragraphs", test::replyParagraphs(3'000'000) },
        { "one line", test::replyProse(3'000'000, 0) },
        { "small blocks", test::replySmallBlocks(1'500) },
        { "code block", test::replyCodeBlock() },
        { "table", test::replyTable() },
    };
}

// A reply's row measured away from the screen (refinement, another width, the rows above the
// one shown) takes its height from the text's outline: none of it is parsed.
TEST_F(LongReplyTest, ALongReplyMeasuredOffScreenIsNotParsed)
{
    for (const ReplyShape &shape : longReplyShapes()) {
        MarkdownRenderer::clearAllCaches();
        const auto reply = message(MessageRole::assistant, MessageContentType::text, shape.text);
        const qint64 parsed = MarkdownRenderer::charactersParsed();
        const qreal height
            = MessageHeightCalculator::heightForDisplayItem(ChatDisplayItem::single(reply), 760);
        EXPECT_EQ(MarkdownRenderer::charactersParsed() - parsed, 0) << shape.what;
        // As tall as the text's lines at least.
        EXPECT_GT(height, shape.text.count(QLatin1Char('\n')) * 10) << shape.what;
        EXPECT_GT(height, 2'000) << shape.what;
    }
}

// A chat showing a long reply parses the stretches on screen: at its end as it opens, at its
// start once taken there, and what shows there is the reply's own text.
TEST_F(LongReplyTest, ALongReplyShownParsesOnlyWhatShows)
{
    const qint64 bound = 8 * MarkdownRenderer::kChunkLength;
    for (const ReplyShape &shape : longReplyShapes()) {
        if (shape.text.size() < 4 * bound)
            continue; // one block: parsed whole
        SCOPED_TRACE(shape.what);
        MarkdownRenderer::clearAllCaches();
        MessageHeightCalculator::clearCache();
        const qint64 parsed = MarkdownRenderer::charactersParsed();
        const auto shown = showReply(QStringLiteral("Write at length"), shape.text);
        TranscriptView &view = shown->view;
        view.scrollToBottom();
        const auto row = [&] { return shown->row(); };
        const auto shownText = [&] { return test::shownText(row()); };
        ASSERT_TRUE(test::waitUntil(
            [&] { return view.distanceFromBottom() < 1 && test::shownTextIsLaidOut(row()); }));
        EXPECT_LT(MarkdownRenderer::charactersParsed() - parsed, bound);
        // Prose shows as written (lists and headings show otherwise).
        const bool prose = !shape.text.contains(QLatin1Char('#'));
        QString end = shape.text.right(300);
        if (prose) {
            EXPECT_TRUE(shownText().endsWith(end.remove(QLatin1Char('\n')).trimmed()));
        }

        const qint64 before = MarkdownRenderer::charactersParsed();
        view.setScrollOffset(0);
        ASSERT_TRUE(
            test::waitUntil([&] { return test::shownTextIsLaidOut(row()) && view.scrollOffset() == 0; }));
        EXPECT_LT(MarkdownRenderer::charactersParsed() - before, bound);
        QString start = shape.text.left(300);
        if (prose) {
            EXPECT_TRUE(shownText().startsWith(start.remove(QLatin1Char('\n')).left(200)));
        }
    }
}

// A long table shown while the view narrows step by step (a pane opening beside it): its blocks
// stand, the rows it shows keep their cells, laid out again at the new column widths, and the row
// stays as tall as it measures.
TEST_F(LongReplyTest, ALongTableKeepsItsCellsThroughAWidthChange)
{
    const auto shown = showReply(QStringLiteral("The rows"), test::replyTable());
    TranscriptView &view = shown->view;
    const auto table = [&]() -> TableBlockView * {
        return shown->row() ? shown->row()->blockView()->findChild<TableBlockView *>() : nullptr;
    };
    ASSERT_TRUE(test::waitUntil([&] { return table() && table()->madeRowCount() > 0 && !view.hasPendingRefinement(); }));
    ASSERT_TRUE(table()->isDeferredLayout());
    const TableBlockView *before = table();
    for (const int width : { 740, 700, 660, 620 }) {
        SCOPED_TRACE(width);
        const qint64 made = TableBlockView::totalCellsMade();
        const qint64 parsed = MarkdownRenderer::charactersParsed();
        const int compared = shown->row()->blockView()->blocksCompared();
        view.resize(width, view.height());
        ASSERT_TRUE(test::waitUntil([&] { return !view.hasPendingRefinement(); }));
        EXPECT_EQ(table(), before);
        EXPECT_EQ(TableBlockView::totalCellsMade() - made, 0) << "cells made again";
        // The blocks stand: none is parsed or told from its texts again.
        EXPECT_EQ(MarkdownRenderer::charactersParsed() - parsed, 0);
        EXPECT_EQ(shown->row()->blockView()->blocksCompared() - compared, 0);
        // The cells shown stand at the table's new column widths.
        const QVector<qreal> &columns = table()->columnWidths();
        int checked = 0;
        for (int r = 0; r < table()->rowCount(); ++r) {
            const QList<TextBlockWidget *> cells = table()->cellsOfRow(r);
            for (int c = 0; c < cells.size(); ++c, ++checked)
                EXPECT_EQ(cells[c]->width(), int(std::round(columns[c]))) << r << ", " << c;
        }
        EXPECT_GT(checked, 0);
        EXPECT_TRUE(view.isRowExact(1));
        EXPECT_EQ(view.rowHeight(1), shown->row()->heightForWidth(view.viewport()->width()));
    }
}

// A long reply read through from its top to its end keeps parsed only the stretches near the
// screen, and the stretches it lets go of keep the heights they measured: each place shows the
// same line again at the same offset.
TEST_F(LongReplyTest, AReplyReadThroughKeepsParsedOnlyWhatIsNearTheScreen)
{
    // Numbered lines: no two lines wrap alike, so no estimate learns from another line.
    QString content;
    for (int i = 0; content.size() < 3'000'000; ++i)
        content += QString::number(i) + QLatin1Char(' ') + test::replyProse(190, i)
            + (i % 5 == 4 ? QStringLiteral("\n\n") : QStringLiteral("\n"));
    const auto shown = showReply(QStringLiteral("Go on"), content);
    TranscriptView &view = shown->view;
    view.setScrollOffset(0);
    const auto row = [&] { return shown->row(); };
    ASSERT_TRUE(test::waitUntil([&] { return test::shownTextIsLaidOut(row()); }));

    // The number of the line at the middle of the screen, or -1.
    const auto lineAtMiddle = [&] {
        const QPoint point(view.viewport()->width() / 3, view.viewport()->height() / 2);
        auto *text = qobject_cast<TextBlockWidget *>(view.viewport()->childAt(point));
        if (!text)
            return -1;
        const QString &plain = text->plainText();
        const int position = std::clamp(text->positionAt(text->mapFrom(view.viewport(), point)), 0,
                                        int(plain.size()) - 1);
        const int start = int(plain.lastIndexOf(QLatin1Char('\n'), position)) + 1;
        return plain.mid(start, plain.indexOf(QLatin1Char(' '), start) - start).toInt();
    };
    // A place, shown until laid out: the line there.
    const auto visit = [&](int offset) {
        view.setScrollOffset(offset);
        EXPECT_TRUE(test::waitUntil(
            [&] { return test::shownTextIsLaidOut(row()) && !row()->blockView()->wantsSettle(); }))
            << "at " << offset;
        return lineAtMiddle();
    };
    // Places a twelfth of the reply apart, a few of its stretches near each; then again from the
    // end. Every place read counts with its measured height from then on, so the reply is as tall
    // after the second pass as after the first, and each place shows the same line.
    QList<QPair<int, int>> places;
    for (int step = 0; step < 12; ++step) {
        const int line = visit(int(view.rowTop(1) + view.rowHeight(1) * step / 12));
        places.append({ view.scrollOffset(), line });
        EXPECT_LT(row()->blockView()->parsedCharacters(), 8 * MarkdownRenderer::kChunkLength) << "step " << step;
    }
    const qreal height = view.rowHeight(1);
    std::reverse(places.begin(), places.end());
    for (const auto &[offset, line] : places) {
        EXPECT_EQ(visit(offset), line) << "at " << offset;
    }
    EXPECT_EQ(view.rowHeight(1), height);
    EXPECT_LT(row()->blockView()->parsedCharacters(), 8 * MarkdownRenderer::kChunkLength);
}

// A reply of 40 sections scrolled to its middle keeps the line at the top of the view there through
// a new text size (and back), a narrower view and a new look, however tall the reply: in a reply
// parsed whole and in one parsed by stretches as it shows. Every word is numbered, so the line is
// told by its words in whatever font the machine has.
TEST_F(LongReplyTest, ALineAtTheTopOfALongReplyStaysThereThroughTextSizeWidthAndLook)
{
    struct Shape {
        const char *name;
        int sectionLength;
    };
    for (const Shape shape : { Shape { "parsed whole", 300 }, Shape { "parsed by stretches", 3'000 } }) {
        SCOPED_TRACE(shape.name);
        QString content;
        int word = 0;
        for (int section = 1; section <= 40; ++section) {
            content += QStringLiteral("## Section %1\n\n").arg(section);
            for (int start = content.size(); content.size() - start < shape.sectionLength; ++word)
                content += QStringLiteral("w%1 ").arg(word) + (word % 60 == 59 ? QStringLiteral("\n\n") : QString());
            content += QStringLiteral("\n\n");
        }
        const auto shown = showReply(QStringLiteral("Forty sections"), content);
        TranscriptView &view = shown->view;
        const auto row = [&] { return shown->row(); };
        ASSERT_TRUE(test::waitUntil([&] { return row() && view.verticalScrollBar()->maximum() > 0; }));

        // The numbers of the words on the line at the top of the view, left to right; empty when
        // no text is there.
        const auto topLine = [&] {
            QList<int> words;
            const int y = 1;
            for (int x = 0; x < view.viewport()->width(); x += 4) {
                auto *text = qobject_cast<TextBlockWidget *>(view.viewport()->childAt(QPoint(x, y)));
                if (!text)
                    continue;
                const QString &plain = text->plainText();
                int at = text->positionAt(text->mapFrom(view.viewport(), QPoint(x, y)));
                if (at < 0 || plain.isEmpty())
                    continue;
                at = std::clamp(at, 0, int(plain.size()) - 1);
                while (at > 0 && plain.at(at) != QLatin1Char('w'))
                    --at;
                if (plain.at(at) != QLatin1Char('w'))
                    continue;
                const int number = plain.mid(at + 1, plain.indexOf(QLatin1Char(' '), at) - at - 1).toInt();
                if (words.isEmpty() || words.last() != number)
                    words.append(number);
            }
            return words;
        };
        const auto settled = [&] {
            return test::shownTextIsLaidOut(row()) && !row()->blockView()->wantsSettle() && !view.hasPendingRefinement();
        };
        // The reply's middle, a few points into a line of words.
        const auto middle = [&] { return int(view.rowTop(1) + view.rowHeight(1) / 2); };
        ASSERT_TRUE(test::waitUntil([&] {
            if (std::abs(view.scrollOffset() - middle()) > 200)
                view.setScrollOffset(middle());
            return settled() && std::abs(view.scrollOffset() - middle()) <= 200;
        }));
        // Past a heading or a gap between paragraphs.
        for (int step = 0; step < 20 && topLine().isEmpty(); ++step) {
            view.setScrollOffset(view.scrollOffset() + 8);
            ASSERT_TRUE(test::waitUntil(settled));
        }
        view.setScrollOffset(view.scrollOffset() + 3);
        ASSERT_TRUE(test::waitUntil([&] { return settled() && !topLine().isEmpty(); }));
        const int first = topLine().first();
        ASSERT_GT(first, 0);
        const auto holdsTheLine = [&] {
            const QList<int> line = topLine();
            return settled() && !line.isEmpty() && line.first() <= first && line.last() >= first;
        };

        const std::vector<std::pair<const char *, std::function<void()>>> changes {
            { "140 %", [] { design::DesignScale::shared().setTextSizeScale(1.4); } },
            { "back to 100 %", [] { design::DesignScale::shared().setTextSizeScale(1.0); } },
            { "narrower", [&] { view.resize(560, 700); } },
            { "dark", [] { useDarkAppearance(true); } },
            { "110 %", [] { design::DesignScale::shared().setTextSizeScale(1.1); } },
        };
        for (const auto &[name, change] : changes) {
            SCOPED_TRACE(name);
            change();
            EXPECT_TRUE(test::waitUntil(holdsTheLine)) << "word " << first << " left the top line";
            // And is there again once every later correction is in (a slow run refines heights
            // after the first settled look).
            processEvents(20);
            EXPECT_TRUE(test::waitUntil(holdsTheLine))
                << topLine().value(0) << ".." << topLine().value(topLine().size() - 1) << " at " << view.scrollOffset();
        }
        design::DesignScale::shared().setTextSizeScale(1.0);
        useDarkAppearance(false);
    }
}

} // namespace
