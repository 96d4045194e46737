/*
 * Checks how code gets its colours, from the word after a Markdown fence to the coloured ranges a
 * card displays. MarkdownRenderer asks CodeHighlighter for the colours and gets either a
 * highlighted text or nothing, in which case the code stays plain. Results live in a cache that
 * separate renderers share, so tests that count or look up entries first clear it or use text made
 * unique by a UUID. Long code goes another way: a job highlights it in the background, and its
 * result is fetched later or announced by a signal.
 */
#include "TranscriptTestSupport.h"

#include "TestSupport.h"
#include "ui/transcript/CodeBlockCardView.h"
#include "ui/transcript/CodeHighlighter.h"
#include "ui/transcript/MarkdownRenderer.h"
#include "ui/transcript/TextBlockWidget.h"

#include <QElapsedTimer>
#include <QSet>
#include <QThread>

using namespace corvane;
using namespace corvane::transcript;

namespace {

class CodeHighlightTest : public test::TranscriptTest
{
protected:
    // Reduces a text to its set of distinct colours: a size of 1 means plain code, and two equal
    // sets mean the same theme was applied. Positions are lost, so tests that need a closer match
    // also compare the number of ranges.
    static QSet<QRgb> colours(const StyledText &text)
    {
        QSet<QRgb> out;
        for (const auto &range : text.ranges())
            out.insert(range.format.color.fixedRgba);
        return out;
    }
};

TEST_F(CodeHighlightTest, FenceLanguagesReachTheirDefinitions)
{
    // Case and surrounding blanks are ignored, so " Shell " finds Bash and a lone tab counts as no
    // language. An unknown or empty word gives an empty name, not a default definition.
    const struct {
        const char *fence;
        const char *definition;
    } table[] = {
        { "JS", "JavaScript" },     { " Shell ", "Bash" },  { "c#", "C#" },         { "objc", "Objective-C" },
        { "c++", "C++" },           { "cpp", "C++" },       { "tsx", "TypeScript" }, { "yml", "YAML" },
        { "html", "XML" },          { "Python", "Python" }, { "swift", "Swift" },   { "hpp", "C++" },
        { "no-such-language", "" }, { "", "" },             { "\t", "" },
    };
    for (const auto &row : table)
        EXPECT_EQ(CodeHighlighter::definitionNameFor(QString::fromLatin1(row.fence)), QString::fromLatin1(row.definition))
            << row.fence;

    // These are a second set of names, lowercase and without signs: C++ is "cpp" here, while the
    // definition above is called "C++".
    const QSet<QString> supported = CodeHighlighter::supportedLanguageNames();
    for (const char *name : { "bash", "javascript", "typescript", "python", "ruby", "rust", "kotlin", "yaml",
                              "markdown", "objectivec", "cpp", "csharp", "xml" })
        EXPECT_TRUE(supported.contains(QString::fromLatin1(name))) << name;
    // Unlike the lookup above, this one is case-sensitive: "rs" leads to "rust", but "Rust" gives
    // nothing although the language is supported. Lowercase the word before calling it.
    EXPECT_EQ(CodeHighlighter::canonicalHighlightLanguage(QStringLiteral("rs"), supported), QStringLiteral("rust"));
    EXPECT_FALSE(CodeHighlighter::canonicalHighlightLanguage(QStringLiteral("Rust"), supported));
}

TEST_F(CodeHighlightTest, HighlightedCodeKeepsTheTextAndDropsBackgrounds)
{
    // The comment opens on the first line and closes on the second, so the second line can only be
    // coloured correctly if the highlighter remembers how the first one ended.
    const QString code = QStringLiteral("/* spans\nlines */ int main() {\n    return 0; // done\n}");
    const MarkdownRenderer renderer(14);
    const auto highlighted = renderer.highlightCode(code, QStringLiteral("c++"));
    ASSERT_TRUE(highlighted);
    EXPECT_EQ(highlighted->text.text(), code);
    EXPECT_GE(colours(highlighted->text).size(), 3);
    // The background belongs to the block as a whole. A range with its own would paint over it,
    // and a size other than the code font's would break the alignment of columns.
    for (const auto &range : highlighted->text.ranges()) {
        EXPECT_FALSE(range.format.background);
        EXPECT_EQ(range.format.font.pixelSize(), renderer.fonts().code.pixelSize());
        EXPECT_EQ(range.format.color.role, ColorRole::fixed);
    }
    // The comment's state carries into the next line.
    const auto opening = highlighted->text.formatAt(0);
    // "lines" starts at 9, just after the newline at 8, and "int" at 18, after the comment has
    // closed.
    const auto continued = highlighted->text.formatAt(int(code.indexOf(QStringLiteral("lines"))));
    const auto keyword = highlighted->text.formatAt(int(code.indexOf(QStringLiteral("int"))));
    ASSERT_TRUE(opening && continued && keyword);
    EXPECT_EQ(opening->color, continued->color);
    EXPECT_NE(opening->color, keyword->color);
}

TEST_F(CodeHighlightTest, EmptyOrUnknownLanguageGivesPlainCode)
{
    const MarkdownRenderer renderer(14);
    // The first fence names no language and the second an unknown one; both have to end up the
    // same.
    const auto blocks = renderer.parseMarkdown(QStringLiteral("```\nplain = 1\n```\n```klingon\nqapla'\n```"));
    ASSERT_EQ(blocks.size(), 2);
    for (const MarkdownBlock &block : blocks) {
        ASSERT_EQ(block.kind, MarkdownBlock::Kind::codeBlock);
        // Plain code is one range in the label role, which follows the palette, whereas
        // highlighted code has fixed colours. Its background is still the theme's, so plain and
        // highlighted blocks look alike side by side.
        ASSERT_EQ(block.text.ranges().size(), 1);
        EXPECT_EQ(block.text.ranges()[0].format.font, renderer.fonts().code);
        EXPECT_EQ(block.text.ranges()[0].format.color.role, ColorRole::label);
        EXPECT_EQ(block.backgroundColor, StyleColor::fixed(*CodeHighlighter::themeBackground()));
    }
    // Without a language the result is empty rather than a plain text, so callers have to handle
    // the missing value themselves.
    EXPECT_FALSE(renderer.highlightCode(QStringLiteral("x"), QString()));
}

TEST_F(CodeHighlightTest, ThemesFollowTheAppearance)
{
    const QString code = QStringLiteral("let x = 1");
    const MarkdownRenderer light(14);
    const auto lightCode = light.highlightCode(code, QStringLiteral("JS"));
    // The background has to be read before the switch below, because the call answers for the
    // appearance in force at that moment.
    const auto lightBackground = CodeHighlighter::themeBackground();
    useDarkAppearance(true);
    const MarkdownRenderer dark(14);
    // Code, language and size are the same as in the light call, so a cache that ignored the
    // appearance would hand back the light colours here.
    const auto darkCode = dark.highlightCode(code, QStringLiteral("JS"));
    const auto darkBackground = CodeHighlighter::themeBackground();
    ASSERT_TRUE(lightCode && darkCode && lightBackground && darkBackground);
    EXPECT_NE(*lightBackground, *darkBackground);
    EXPECT_LT(darkBackground->lightnessF(), 0.5);
    EXPECT_GT(lightBackground->lightnessF(), 0.5);
    EXPECT_EQ(darkCode->background, StyleColor::fixed(*darkBackground));
    EXPECT_NE(colours(lightCode->text), colours(darkCode->text));

    // A header and its divider without body rows still make one block, and it takes the code
    // theme's background too.
    const auto blocks = dark.parseMarkdown(QStringLiteral("| a |\n|---|"));
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].backgroundColor, StyleColor::fixed(*darkBackground));
}

TEST_F(CodeHighlightTest, ResultsAreCachedUntilCleared)
{
    const MarkdownRenderer renderer(14);
    // The UUID makes the text new to the shared cache, whatever ran before.
    const QString code = QStringLiteral("echo %1").arg(QUuid::createUuid().toString());
    renderer.highlightCode(code, QStringLiteral("sh"));
    const int size = CodeHighlighter::cacheSize();
    // "sh" and "bash" share one entry, because results are stored under the resolved language and
    // not under the fence's word.
    renderer.highlightCode(code, QStringLiteral("bash"));
    EXPECT_EQ(CodeHighlighter::cacheSize(), size);
    // Another font size is another entry, since the font is part of the stored formats.
    MarkdownRenderer(20).highlightCode(code, QStringLiteral("bash"));
    EXPECT_EQ(CodeHighlighter::cacheSize(), size + 1);
    MarkdownRenderer::clearCaches();
    EXPECT_EQ(CodeHighlighter::cacheSize(), 0);

    // Beyond 512 results the oldest goes first.
    const QString first = QStringLiteral("x = 0");
    renderer.highlightCode(first, QStringLiteral("py"));
    // With "x = 0" this makes 513 results, one more than fits, so "x = 0" is dropped and "x = 1"
    // becomes the oldest.
    for (int i = 1; i <= 512; ++i)
        renderer.highlightCode(QStringLiteral("x = %1").arg(i), QStringLiteral("py"));
    EXPECT_EQ(CodeHighlighter::cacheSize(), 512);
    EXPECT_FALSE(CodeHighlighter::isCached(first, QStringLiteral("py"), renderer.fonts().code));
    EXPECT_TRUE(CodeHighlighter::isCached(QStringLiteral("x = 1"), QStringLiteral("python"), renderer.fonts().code));
    EXPECT_FALSE(CodeHighlighter::isCached(QStringLiteral("x = 1"), QStringLiteral("python"), MarkdownRenderer(20).fonts().code));

    // A code block growing through a stream leaves no entry per version once it is long.
    MarkdownRenderer::clearCaches();
    QString growing;
    for (int version = 0; version < 40; ++version) {
        // Each version adds 401 characters. Version 20 has 8,020 and is kept; version 21 has
        // 8,421, beyond the limit of 8,192, and is not.
        growing += QString(400, QLatin1Char('y')) + QLatin1Char('\n');
        renderer.highlightCode(growing, QStringLiteral("py"));
    }
    // The first 4,010 characters are exactly what the text was at version 10.
    EXPECT_TRUE(CodeHighlighter::isCached(growing.left(401 * 10), QStringLiteral("py"), renderer.fonts().code));
    EXPECT_FALSE(CodeHighlighter::isCached(growing, QStringLiteral("py"), renderer.fonts().code));
    EXPECT_EQ(CodeHighlighter::cacheSize(), 20) << "only the versions of up to 8,192 characters";
}

// A long code block is parsed without highlighting it (a reply holding one shows at once); the
// card showing it is plain until the highlighting, done in slices between events, arrives, and is
// then as a highlighting at once would be. A card made again, or a new parse, has it from then on.
TEST_F(CodeHighlightTest, LongCodeShowsPlainUntilItsCardHasItHighlightedInSlices)
{
    // A result left from earlier would let the parse below return coloured code at once.
    MarkdownRenderer::clearCaches();
    QString code;
    for (int i = 0; code.size() < 3 * CodeHighlighter::kSlicedLength; ++i)
        code += QStringLiteral("    int value%1 = compute(%1, \"text\"); // step %1\n").arg(i);
    code += QStringLiteral("}");
    const QString reply = QStringLiteral("Here:\n\n```cpp\n") + code + QStringLiteral("\n```\n");
    const QVector<MarkdownBlock> blocks = MarkdownRenderer::renderMarkdownBlocks(reply, 14, false);
    ASSERT_EQ(blocks.size(), 2);
    const MarkdownBlock &block = blocks[1];
    ASSERT_EQ(block.kind, MarkdownBlock::Kind::codeBlock);
    // One colour means the parse left the code plain.
    EXPECT_EQ(colours(block.text).size(), 1) << "the parse highlighted the code";
    const MarkdownRenderer renderer(14);
    const auto atOnce = renderer.highlightCode(code, QStringLiteral("cpp"));
    ASSERT_TRUE(atOnce);
    ASSERT_GT(colours(atOnce->text).size(), 2);

    CodeBlockCardView card;
    card.resize(600, 200);
    card.configure(block);
    // Right after configure just the text is certain; the colours may come at any time later, so
    // they are waited for.
    EXPECT_EQ(card.codeView()->plainText(), code);
    ASSERT_TRUE(test::waitUntil([&] { return colours(card.codeView()->styledText()).size() > 1; }));
    EXPECT_EQ(card.codeView()->plainText(), code);
    EXPECT_EQ(colours(card.codeView()->styledText()), colours(atOnce->text));
    // An equal number of ranges shows that the slices leave no seams: a run cut in two at a
    // slice's edge would add a range.
    EXPECT_EQ(card.codeView()->styledText().ranges().size(), atOnce->text.ranges().size());
    EXPECT_EQ(CodeHighlighter::queuedSliceJobs(), 0);

    CodeBlockCardView again;
    // The block passed in is still the plain one from the first parse, and nothing is waited for,
    // so the colours can only come from the finished result.
    again.configure(block);
    EXPECT_EQ(colours(again.codeView()->styledText()), colours(atOnce->text));
    // The reply has grown, but its code has not, so this parse finds the result and puts the
    // colours into the block itself.
    const QVector<MarkdownBlock> later
        = MarkdownRenderer::renderMarkdownBlocks(reply + QStringLiteral("\nAnd more."), 14, false);
    ASSERT_EQ(later.size(), 3);
    EXPECT_EQ(colours(later[1].text), colours(atOnce->text));
}

// Long code costs the main thread nothing: it is highlighted while the main thread never returns
// to its event loop, and a card waiting for it hears of it on the main thread, as a highlighting
// at once would have made it. Short code asked for meanwhile is highlighted at once.
TEST_F(CodeHighlightTest, LongCodeIsHighlightedOffTheMainThread)
{
    MarkdownRenderer::clearCaches();
    QString code;
    for (int i = 0; code.size() < 12 * CodeHighlighter::kSlicedLength; ++i)
        code += QStringLiteral("    int value%1 = compute(%1, \"text\"); // step %1\n").arg(i);
    const MarkdownRenderer renderer(14);
    const QFont font = renderer.fonts().code;
    const StyleColor background = StyleColor::fixed(Qt::white);
    // An empty return means the result is not there yet and the job has been started.
    ASSERT_FALSE(CodeHighlighter::highlightInSlices(code, QStringLiteral("cpp"), font, background));
    // While it runs, short code is highlighted at once on this thread.
    const auto shortCode = renderer.highlightCode(QStringLiteral("int x = 1;"), QStringLiteral("cpp"));
    ASSERT_TRUE(shortCode);
    EXPECT_GT(colours(shortCode->text).size(), 1);

    // The time limit turns a job that never finishes into a failure instead of a hang.
    QElapsedTimer waited;
    waited.start();
    std::optional<HighlightedCode> done;
    // No event is processed here: only another thread can finish the job.
    while (!(done = CodeHighlighter::slicedResult(code, QStringLiteral("cpp"), font)) && waited.elapsed() < 30'000)
        QThread::msleep(2);
    ASSERT_TRUE(done) << "the highlighting waited for the main thread's event loop";
    EXPECT_EQ(CodeHighlighter::queuedSliceJobs(), 0);
    const auto atOnce = renderer.highlightCode(code, QStringLiteral("cpp"));
    ASSERT_TRUE(atOnce);
    // The result is found by code, language and font; the background given at the start is not
    // part of the question.
    EXPECT_EQ(colours(done->text), colours(atOnce->text));
    EXPECT_EQ(done->text.ranges().size(), atOnce->text.ranges().size());

    // The news reaches a receiver on the main thread, in its own turn of the event loop.
    const QString other = code + QStringLiteral("}\n");
    bool heard = false;
    bool heardOnMainThread = false;
    // Declared after the two flags, so it is destroyed before them, which ends the connection
    // while the references in the lambda are still valid.
    QObject receiver;
    // With the receiver as context the lambda runs in the receiver's thread, even if the signal is
    // emitted in another.
    QObject::connect(CodeHighlighter::notifier(), &CodeHighlightNotifier::highlighted, &receiver,
                     [&](const QString &which) {
                         // The signal names the code it is about. Once set, the flag stays set,
                         // even if news of another text follows.
                         heard |= which == other;
                         heardOnMainThread = QThread::currentThread() == qApp->thread();
                     });
    // The job starts after the connection is made, since a signal emitted earlier would be missed
    // and the wait would run out.
    ASSERT_FALSE(CodeHighlighter::highlightInSlices(other, QStringLiteral("cpp"), font, background));
    ASSERT_TRUE(test::waitUntil([&] { return heard; }, 30'000));
    EXPECT_TRUE(heardOnMainThread);
}

} // namespace
