/*
 * Checks how one line of Markdown becomes styled ranges, and the fonts, colours and cache behind
 * them. Most cases go through inlineRuns(), which renders a line and writes each range as its kind
 * and text, so a table can state the expected result in words. Colours are kept as roles and get
 * their value when a palette is supplied. Rendered lines are kept in a cache of limited size that
 * renderers share, so the cache tests use lines made unique by a UUID.
 */
#include "TranscriptTestSupport.h"

#include "ui/transcript/MarkdownRenderer.h"

#include <QFontMetricsF>

using namespace corvane;
using namespace corvane::transcript;

namespace {

class InlineStylingTest : public test::TranscriptTest
{
protected:
    static QStringList inlineRuns(const QString &line)
    {
        const MarkdownRenderer renderer(14);
        return runs(renderer.renderInline(line), renderer.fonts().code);
    }
};

TEST_F(InlineStylingTest, LinesBecomeRuns)
{
    // A marker without a partner stays as text, as in "**open", while an empty pair of backticks
    // disappears. Bold ends at the first pair of stars that follows: "***x***" opens with two,
    // takes "*x" and leaves one star over. Inside bold or a bare address nothing further is
    // parsed, so backticks and underscores there are literal. A full stop after an address is not
    // part of it. A bracketed link whose target is no valid address remains a link, with an empty
    // target.
    const struct {
        const char *line;
        QStringList runs;
    } table[] = {
        { "a `b` c", { "plain:a ", "code:b", "plain: c" } },
        { "a `b", { "plain:a `b" } },
        { "x``y", { "plain:xy" } },
        { "`**not bold**`", { "code:**not bold**" } },
        { "**bold** and __bold__", { "bold:bold", "plain: and ", "bold:bold" } },
        { "**open", { "plain:**open" } },
        { "*it* and _it_", { "italic:it", "plain: and ", "italic:it" } },
        { "*a**", { "plain:*a**" } },
        // An underscore between two word characters is literal.
        { "snake_case_name", { "plain:snake_case_name" } },
        { "run test_login_flow.py now", { "plain:run test_login_flow.py now" } },
        { "foo _bar_baz_ qux", { "plain:foo ", "italic:bar_baz", "plain: qux" } },
        { "__init__.py and __x__", { "bold:init", "plain:.py and ", "bold:x" } },
        { "a__b__c", { "plain:a__b__c" } },
        { "2*3*4", { "plain:2", "italic:3", "plain:4" } },
        // Bare web and mail addresses are links; other schemes and addresses inside words are not.
        { "see https://example.com/a?b=c.",
          { "plain:see ", "link(https://example.com/a?b=c):https://example.com/a?b=c", "plain:." } },
        { "(http://x.org/p_q)", { "plain:(", "link(http://x.org/p_q):http://x.org/p_q", "plain:)" } },
        { "mail mailto:ada@example.org",
          { "plain:mail ", "link(mailto:ada@example.org):mailto:ada@example.org" } },
        { "ftp://x.org and xhttps://y.org", { "plain:ftp://x.org and xhttps://y.org" } },
        { "https:// alone", { "plain:https:// alone" } },
        { "**https://x.org**", { "bold:https://x.org" } },
        { "at https://x.org/_a_/*b*", { "plain:at ", "link(https://x.org/_a_/*b*):https://x.org/_a_/*b*" } },
        { "***x***", { "bold:*x", "plain:*" } },
        { "**a `b` c**", { "bold:a `b` c" } },
        { "[docs](readme.md)", { "link(readme.md):docs" } },
        { "[site](https://example.com/a?b=c)", { "link(https://example.com/a?b=c):site" } },
        { "[bad](not a url)", { "link():bad" } },
        { "[a] (b)", { "plain:[a] (b)" } },
        { "[a](b", { "plain:[a](b" } },
        { "![alt](x.png)", { "plain:!", "link(x.png):alt" } },
        { "~~x~~", { "plain:~~x~~" } },
        { "", {} },
    };
    for (const auto &row : table) {
        QStringList expected;
        for (const QString &run : row.runs)
            expected.append(run);
        EXPECT_EQ(inlineRuns(QString::fromUtf8(row.line)), expected) << row.line;
    }
}

TEST_F(InlineStylingTest, RunsCarryTheirRolesAndLinksUnderline)
{
    const MarkdownRenderer renderer(14);
    const StyledText styled = renderer.renderInline(QStringLiteral("a `b` [c](d)"));
    // Four ranges: "a ", the code "b", the blank between, and the link "c" at index 3.
    ASSERT_EQ(styled.ranges().size(), 4);
    EXPECT_EQ(styled.ranges()[0].format.color.role, ColorRole::label);
    EXPECT_EQ(styled.ranges()[1].format.color.role, ColorRole::systemPink);
    EXPECT_FALSE(styled.ranges()[1].format.background);
    EXPECT_EQ(styled.ranges()[3].format.color.role, ColorRole::link);
    EXPECT_TRUE(styled.ranges()[3].format.underline);

    // Roles resolve against the palette they are drawn in.
    const auto light = design::DesignColors::resolve(design::lightPalette());
    const auto dark = design::DesignColors::resolve(design::darkPalette());
    // A role with the same colour in both palettes would pass for a fixed colour, so each one
    // listed has to differ.
    for (ColorRole role : { ColorRole::label, ColorRole::tertiaryLabel, ColorRole::quaternaryLabel, ColorRole::link,
                            ColorRole::systemPink, ColorRole::systemIndigo })
        EXPECT_NE(StyleColor::of(role).resolve(light), StyleColor::of(role).resolve(dark)) << int(role);
    // The second argument is the opacity. The tolerance allows for the rounding of colour channels
    // to integers.
    EXPECT_NEAR(StyleColor::of(ColorRole::quaternaryLabel, 0.3).resolve(light).alphaF(), 0.3, 0.01);
    // The text was rendered before a palette was chosen, and the same ranges now take the dark
    // colours without being rendered again.
    const auto formats = styled.layoutFormats(dark);
    EXPECT_EQ(formats[3].format.foreground().color(), dark.link);
    EXPECT_EQ(formats[3].format.anchorHref(), QStringLiteral("d"));
}

TEST_F(InlineStylingTest, FontRampFollowsTheTextSizeScale)
{
    // The scale is set before the renderer is made, as the fonts are worked out from it: a body of
    // 14 becomes 14 x 1.5 = 21.
    design::DesignScale::shared().setTextSizeScale(1.5);
    const MarkdownRenderer renderer(14);
    const FontRamp &f = renderer.fonts();
    EXPECT_EQ(f.body.pixelSize(), 21);
    EXPECT_EQ(f.code.pixelSize(), 20);
    EXPECT_EQ(f.h1.pixelSize(), 29);
    EXPECT_EQ(f.h2.pixelSize(), 26);
    EXPECT_EQ(f.h3.pixelSize(), 24);
    EXPECT_EQ(f.h4.pixelSize(), 22);
    EXPECT_EQ(f.h5.pixelSize(), 21);
    EXPECT_EQ(f.h1.weight(), QFont::Bold);
    EXPECT_EQ(f.h3.weight(), QFont::DemiBold);
    EXPECT_EQ(f.bold.weight(), QFont::DemiBold);
    // Code lines up: "i" advances as far as "W".
    const QFontMetricsF code(f.code);
    EXPECT_DOUBLE_EQ(code.horizontalAdvance(QLatin1Char('i')), code.horizontalAdvance(QLatin1Char('W')));
}

TEST_F(InlineStylingTest, TheFiveHundredThirteenthLineEvictsTheOldest)
{
    const MarkdownRenderer renderer(14);
    const QString prefix = QUuid::createUuid().toString();
    const auto lineAt = [&](int i) { return QStringLiteral("%1 line %2").arg(prefix).arg(i); };
    for (int i = 0; i < MarkdownRenderer::kInlineCacheLimit; ++i)
        renderer.renderInline(lineAt(i));
    EXPECT_TRUE(renderer.isInlineCached(lineAt(0)));
    renderer.renderInline(lineAt(MarkdownRenderer::kInlineCacheLimit));
    EXPECT_FALSE(renderer.isInlineCached(lineAt(0)));
    EXPECT_TRUE(renderer.isInlineCached(lineAt(1)));
    EXPECT_EQ(MarkdownRenderer::inlineCacheSize(), MarkdownRenderer::kInlineCacheLimit);
}

TEST_F(InlineStylingTest, AppearanceAndSizeMakeSeparateInlineEntries)
{
    // The UUID rules out an entry left by another test.
    const QString line = QStringLiteral("appearance line %1").arg(QUuid::createUuid().toString());
    const MarkdownRenderer renderer(14);
    renderer.renderInline(line);
    useDarkAppearance(true);
    // The renderer is the same object as before, so the appearance is taken into account at each
    // lookup and not fixed when the renderer is made.
    EXPECT_FALSE(renderer.isInlineCached(line));
    renderer.renderInline(line);
    useDarkAppearance(false);
    // The entry made in light is still there next to the dark one, so switching back needs no new
    // rendering.
    EXPECT_TRUE(renderer.isInlineCached(line));
    EXPECT_FALSE(MarkdownRenderer(15).isInlineCached(line));
    // clearCaches keeps the inline runs.
    MarkdownRenderer::clearCaches();
    // The same call does empty the cache of highlighted code.
    EXPECT_TRUE(renderer.isInlineCached(line));
}

} // namespace
