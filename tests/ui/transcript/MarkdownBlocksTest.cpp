/*
 * Checks how MarkdownRenderer splits Markdown into paragraph, heading, code and table blocks, how
 * it styles their text, and when finished results are kept in its block cache. The grammar cases
 * flatten parsed blocks into short strings, so one table of inputs and expected strings covers
 * them. The styling tests look at fonts and color roles at given positions instead, which the flat
 * strings leave out. The cache is reached through static functions and outlives a single renderer,
 * so those tests build their texts from a fresh UUID to start from keys that are not yet stored.
 */
#include "TranscriptTestSupport.h"

#include "ui/transcript/MarkdownRenderer.h"

using namespace corvane;
using namespace corvane::transcript;

namespace {

class MarkdownBlocksTest : public test::TranscriptTest
{
protected:
    // P:text, H<level>:text, C[language]:raw code, T[alignments]:header|cells;row|cells
    static QStringList describe(const QVector<MarkdownBlock> &blocks)
    {
        QStringList out;
        for (const MarkdownBlock &block : blocks) {
            switch (block.kind) {
            case MarkdownBlock::Kind::paragraph:
                out.append(QStringLiteral("P:") + block.text.text());
                break;
            case MarkdownBlock::Kind::heading:
                out.append(QStringLiteral("H%1:").arg(block.level) + block.text.text());
                break;
            case MarkdownBlock::Kind::codeBlock:
                // A code block holds its code both as styled text and as raw text, and the two
                // must match. The check is non-fatal, so the block is still described after a
                // mismatch.
                EXPECT_EQ(block.text.text(), block.rawCode);
                out.append(QStringLiteral("C[%1]:%2").arg(block.language, block.rawCode));
                break;
            case MarkdownBlock::Kind::table: {
                QString alignments;
                // Everything that is neither leading nor center prints as R.
                for (TableAlignment a : block.alignments)
                    alignments.append(a == TableAlignment::leading  ? QLatin1Char('L')
                                      : a == TableAlignment::center ? QLatin1Char('C')
                                                                    : QLatin1Char('R'));
                const auto cells = [](const QVector<StyledText> &row) {
                    QStringList texts;
                    for (const StyledText &cell : row)
                        texts.append(cell.text());
                    return texts.join(QLatin1Char('|'));
                };
                // The header row comes first, so a table without body rows has no semicolon, while
                // "T[L]:a;" means one body row with a single empty cell.
                QStringList rows { cells(block.headers) };
                for (const auto &row : block.rows) {
                    // Body rows are fitted to the header width: under two headers, "| 1 |" gains
                    // an empty cell and prints as "1|", and "| 1 | 2 | 3 |" loses its third.
                    EXPECT_EQ(row.size(), block.headers.size());
                    rows.append(cells(row));
                }
                EXPECT_EQ(block.alignments.size(), block.headers.size());
                out.append(QStringLiteral("T[%1]:").arg(alignments) + rows.join(QLatin1Char(';')));
                break;
            }
            }
        }
        return out;
    }

    static QStringList parse(const QString &text) { return describe(MarkdownRenderer(14).parseMarkdown(text)); }
};

// A heading or table consumes its own line break but not a blank line after it, so "#
// Title\n\nText" leaves a paragraph starting with a newline. Headings need one to six hashes, a
// space and some text, and their inline markers stay literal. A fence counts only at the start of
// a line. Text after the closing backticks is dropped, an unclosed fence runs to the end of the
// input, and blank lines at the start of the code are removed.
TEST_F(MarkdownBlocksTest, GrammarCases)
{
    // A table needs a separator line right below its header, each cell having at least three
    // dashes. The separator may have fewer cells than the header: "|---|" under two headers gives
    // LL, as missing alignments count as leading. An empty separator cell rejects the table. The
    // table test wins over the heading test, so "# a | b" above "---|---" becomes a header cell "#
    // a".
    const struct {
        const char *markdown;
        QStringList blocks;
    } table[] = {
        { "", {} },
        { "\n  \n\t\n", {} },
        { "Hello\n\nWorld", { "P:Hello\n\nWorld" } },
        { "# Title\n\nText", { "H1:Title", "P:\nText" } },
        { "####### x\n#x\n#\n# ", { "P:####### x\n#x\n#\n# " } },
        { "###### x", { "H6:x" } },
        { "## Closing ##", { "H2:Closing ##" } },
        { "# **Title**", { "H1:**Title**" } },
        { "Intro\n```python\nx = 1\n```\nAfter", { "P:Intro", "C[python]:x = 1", "P:After" } },
        { "```\n\n\nx\n\ny\n```", { "C[]:x\n\ny" } },
        { "```\nabc", { "C[]:abc" } },
        { "text\n```py", { "P:text", "C[py]:" } },
        { "  ```\nx", { "P:  `\nx" } }, // "``" is an empty code span
        { "```\n  ```\nx\n```", { "C[]:  ```\nx" } },
        { "```js\nopen\n```anything\nafter", { "C[js]:open", "P:after" } },
        { "``` Swift \ncode\n```", { "C[Swift]:code" } },
        // A carriage return stays in its line, the fence language's included.
        { "```python\r\nx = 1\r\n```\r\n", { "C[python\r]:x = 1\r" } },
        { "a\r\nb", { "P:a\r\nb" } },
        { "| a | b |\n|:---|---:|\n| 1 |", { "T[LR]:a|b;1|" } },
        { "a | b\n--- | ---\nc | d", { "T[LL]:a|b;c|d" } },
        { "| a | b |\n|:---:|---|\n| 1 | 2 | 3 |", { "T[CL]:a|b;1|2" } },
        { "| a | b | c |\n|:--|--|", { "P:| a | b | c |\n|:--|--|" } },
        { "| a | b |\n|---|", { "T[LL]:a|b" } },
        { "| a |\n|---|\n|", { "T[L]:a;" } },
        { "x | y\n|---||---|", { "P:x | y\n|---||---|" } },
        { "| a |\n| -- |", { "P:| a |\n| -- |" } },
        { "a|b\n---|---\n1|2\n\nafter", { "T[LL]:a|b;1|2", "P:\nafter" } },
        { "a|b\n---|---\n1|2\nno pipe", { "T[LL]:a|b;1|2", "P:no pipe" } },
        { "# a | b\n---|---", { "T[LL]:# a|b" } },
        { "|---|---|\n| x |", { "P:|---|---|\n| x |" } },
        { "- item\n* item\n\u2022 item", { "P:  \u2022 item\n  \u2022 item\n  \u2022 item" } },
        { "-item\n  - item", { "P:-item\n  - item" } },
        { "1. one\n10.\tten", { "P:  1. one\n  10.\tten" } },
        { "1.one\n1) one", { "P:1.one\n1) one" } },
        { "Para\n## Sub\n- a\n- b", { "P:Para", "H2:Sub", "P:  \u2022 a\n  \u2022 b" } },
    };
    for (const auto &row : table) {
        QStringList expected;
        for (const QString &block : row.blocks)
            expected.append(block);
        // The input is printed on failure to identify the case, and the remaining cases still run.
        EXPECT_EQ(parse(QString::fromUtf8(row.markdown)), expected) << row.markdown;
    }
}

TEST_F(MarkdownBlocksTest, TableCellsAreStyledAndHeadersTakeBold)
{
    const auto blocks = MarkdownRenderer(14).parseMarkdown(QStringLiteral("| `a` | *b* |\n|---|---|\n| [c](d) |"));
    ASSERT_EQ(blocks.size(), 1);
    const MarkdownRenderer renderer(14);
    EXPECT_EQ(runs(blocks[0].headers[0], renderer.fonts().code), QStringList { QStringLiteral("code:a") });
    EXPECT_EQ(runs(blocks[0].headers[1], renderer.fonts().code), QStringList { QStringLiteral("italic:b") });
    EXPECT_EQ(runs(blocks[0].rows[0][0], renderer.fonts().code), QStringList { QStringLiteral("link(d):c") });
    // The row has one cell under two headers, so the second is padded with empty text.
    EXPECT_TRUE(blocks[0].rows[0][1].isEmpty());

    // Bold is applied in place, so a copy is changed. The header was italic before, and must end
    // up both bold and italic.
    StyledText header = blocks[0].headers[1];
    MarkdownRenderer::applyBoldTrait(header);
    ASSERT_EQ(header.ranges().size(), 1);
    EXPECT_EQ(header.ranges()[0].format.font.weight(), QFont::Bold);
    EXPECT_TRUE(header.ranges()[0].format.font.italic());
    // A run without a font of its own becomes the bold system font at 14.
    StyledText bare(QStringLiteral("bare"));
    MarkdownRenderer::applyBoldTrait(bare);
    ASSERT_EQ(bare.ranges().size(), 1);
    EXPECT_EQ(bare.ranges()[0].format.font.pixelSize(), 14);
    EXPECT_EQ(bare.ranges()[0].format.font.weight(), QFont::Bold);
}

TEST_F(MarkdownBlocksTest, ParagraphsCarryListMarkersAndHeadingsTheirLevelStyle)
{
    const MarkdownRenderer renderer(14);
    const auto blocks = renderer.parseMarkdown(QStringLiteral("# One\n##### Five\n- **b**\n3. x"));
    // Both list lines share one paragraph block, which makes three blocks from four lines.
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks[0].text.ranges()[0].format.font, renderer.fonts().h1);
    EXPECT_EQ(blocks[0].text.ranges()[0].format.color.role, ColorRole::label);
    EXPECT_EQ(blocks[1].text.ranges()[0].format.font, renderer.fonts().h5);
    EXPECT_EQ(blocks[1].text.ranges()[0].format.color.role, ColorRole::secondaryLabel);
    const StyledText &list = blocks[2].text;
    EXPECT_EQ(list.text(), QStringLiteral("  \u2022 b\n  3. x"));
    // Offsets in "  • b\n  3. x": 0 lies in the first marker's indent, 4 is the b, 5 the newline,
    // 8 the digit 3 and 11 the x. Markers take the secondary color while item text keeps its own
    // style.
    EXPECT_EQ(list.formatAt(0)->color.role, ColorRole::secondaryLabel);
    EXPECT_EQ(list.formatAt(4)->font, renderer.fonts().bold);
    EXPECT_EQ(list.formatAt(8)->color.role, ColorRole::secondaryLabel);
    EXPECT_EQ(list.formatAt(11)->font, renderer.fonts().body);
    EXPECT_EQ(list.formatAt(11)->color.role, ColorRole::label);
}

TEST_F(MarkdownBlocksTest, BlockCacheServesFinishedRepliesOnly)
{
    const QString text = QStringLiteral("cached reply %1").arg(QUuid::createUuid().toString());
    const auto first = MarkdownRenderer::renderMarkdownBlocks(text, 14, false);
    EXPECT_TRUE(MarkdownRenderer::isBlockCached(text, 14));
    // The font size is part of the key, so the entry for 14 does not answer for 13.
    EXPECT_FALSE(MarkdownRenderer::isBlockCached(text, 13));
    const auto second = MarkdownRenderer::renderMarkdownBlocks(text, 14, false);
    EXPECT_EQ(describe(first), describe(second));

    const QString streaming = QStringLiteral("streaming reply %1").arg(QUuid::createUuid().toString());
    // With the streaming flag set, the blocks are complete but are not stored.
    EXPECT_EQ(describe(MarkdownRenderer::renderMarkdownBlocks(streaming, 14, true)),
              QStringList { QStringLiteral("P:") + streaming });
    EXPECT_FALSE(MarkdownRenderer::isBlockCached(streaming, 14));

    MarkdownRenderer::clearCaches();
    EXPECT_FALSE(MarkdownRenderer::isBlockCached(text, 14));
    EXPECT_EQ(MarkdownRenderer::blockCacheSize(), 0);
}

TEST_F(MarkdownBlocksTest, TheTwoHundredFiftySeventhTextEvictsTheOldest)
{
    const QString prefix = QUuid::createUuid().toString();
    const auto textAt = [&](int i) { return QStringLiteral("%1 reply %2").arg(prefix).arg(i); };
    // Filling the cache with as many new texts as it can hold pushes out whatever earlier tests
    // left, so the size is exactly the limit.
    for (int i = 0; i < MarkdownRenderer::kBlockCacheLimit; ++i)
        MarkdownRenderer::renderMarkdownBlocks(textAt(i), 14, false);
    EXPECT_TRUE(MarkdownRenderer::isBlockCached(textAt(0), 14));
    EXPECT_EQ(MarkdownRenderer::blockCacheSize(), MarkdownRenderer::kBlockCacheLimit);
    MarkdownRenderer::renderMarkdownBlocks(textAt(MarkdownRenderer::kBlockCacheLimit), 14, false);
    // Text 0 was looked up just before this insertion and still goes, so asking whether a text is
    // cached does not renew its place. Only one entry leaves, and text 1 stays.
    EXPECT_FALSE(MarkdownRenderer::isBlockCached(textAt(0), 14));
    EXPECT_TRUE(MarkdownRenderer::isBlockCached(textAt(1), 14));
    EXPECT_EQ(MarkdownRenderer::blockCacheSize(), MarkdownRenderer::kBlockCacheLimit);
}

TEST_F(MarkdownBlocksTest, AppearanceAndTextSizeAreInTheBlockKey)
{
    const QString text = QStringLiteral("keyed reply %1").arg(QUuid::createUuid().toString());
    MarkdownRenderer::renderMarkdownBlocks(text, 14, false);
    ASSERT_TRUE(MarkdownRenderer::isBlockCached(text, 14));

    useDarkAppearance(true);
    EXPECT_FALSE(MarkdownRenderer::isBlockCached(text, 14));
    MarkdownRenderer::renderMarkdownBlocks(text, 14, false);
    EXPECT_TRUE(MarkdownRenderer::isBlockCached(text, 14));
    useDarkAppearance(false);
    // Switching appearance selects another key without dropping entries, so the first rendering is
    // found again.
    EXPECT_TRUE(MarkdownRenderer::isBlockCached(text, 14));

    // After a text-size change no reply is served in the old size.
    design::DesignScale::shared().setTextSizeScale(1.5);
    EXPECT_FALSE(MarkdownRenderer::isBlockCached(text, 14));
    const auto larger = MarkdownRenderer::renderMarkdownBlocks(text, 14, false);
    ASSERT_EQ(larger.size(), 1);
    // The requested size is multiplied by the text scale: 14 × 1.5 = 21.
    EXPECT_EQ(larger[0].text.ranges()[0].format.font.pixelSize(), 21);
}

} // namespace
