/*
 * Pins down the block of keys at the top of a text: how parseFrontmatter splits it from the body,
 * how writeFrontmatter lays it out, and how mergeFrontmatter applies edits to an existing text.
 * The reader's results are what a merge compares against, so the two must agree on where a value
 * begins and ends. Tables of labelled cases run through shared loops; the merge tests compare
 * whole texts to catch any stray change in spacing or line endings.
 */
#include "TestSupport.h"

#include "library/Frontmatter.h"

using namespace corvane;

namespace {

using Keys = QHash<QString, QString>;

// Where a text has no valid block, keys is empty and body is the whole text unchanged.
struct ParseCase {
    const char *label;
    QString text;
    Keys keys;
    QString body;
};

} // namespace

TEST(FrontmatterTest, ReadsBlocksAsWritten)
{
    // Shared by the first two cases: the block counts at the very start, but one line break before
    // it makes everything plain text.
    const QString nameDemo = QStringLiteral("---\nname: demo\n---\nBody line");
    // A line without a key of its own, or an indented one, continues the value above it, joined by
    // one space with its indent kept: "x" and "  y: z" give "x   y: z" with three spaces. Comment
    // lines are skipped and do not end a value. The ends are trimmed last, so dash items under an
    // empty key start at the first dash.
    const QList<ParseCase> cases {
        { "single key", nameDemo, { { "name", "demo" } }, "Body line" },
        { "blank first line", "\n" + nameDemo, {}, "\n" + nameDemo },
        { "spaced delimiter", " \t---  \nname: demo\n---\nB", { { "name", "demo" } }, "B" },
        { "four dashes", "----\nname: demo\n---\nB", {}, "----\nname: demo\n---\nB" },
        { "dashes and text", "---x\nname: demo\n---\nB", {}, "---x\nname: demo\n---\nB" },
        { "only a delimiter", "---", {}, "---" },
        { "unclosed", "---\nname: demo\nbody\n", {}, "---\nname: demo\nbody\n" },
        { "colon in value", "---\ndescription: a:b:c\n---\n", { { "description", "a:b:c" } }, "" },
        { "last key wins", "---\nk: 1\nk: 2\n---\n", { { "k", "2" } }, "" },
        { "keys are case-sensitive",
          "---\nName: A\nname: b\n---\n",
          { { "Name", "A" }, { "name", "b" } },
          "" },
        { "lines before a key ignored", "---\nfree text\n\nname: x\n---\n", { { "name", "x" } }, "" },
        { "indented colon continues", "---\nname: x\n  y: z\n---\n", { { "name", "x   y: z" } }, "" },
        { "tab-indented colon continues", "---\nname: x\n\ty: z\n---\n", { { "name", "x \ty: z" } }, "" },
        { "empty value kept", "---\nargument-hint:\n---\n", { { "argument-hint", "" } }, "" },
        { "empty key", "---\n: v\n---\n", { { "", "v" } }, "" },
        { "dash items", "---\ntools:\n  - Read\n  - Grep\n---\n", { { "tools", "- Read   - Grep" } }, "" },
        { "quotes and hashes stay", "---\nk: \"#x\"\n---\n", { { "k", "\"#x\"" } }, "" },
        { "a comment is no part of a value", "---\ndescription: a\n# note\n  b\nname: x\n---\n",
          { { "description", "a   b" }, { "name", "x" } }, "" },
        { "a commented-out key is none", "---\n# name: old\nname: x\n---\n", { { "name", "x" } }, "" },
        { "body trimmed of breaks only",
          "---\nk: v\n---\n\n\n \tbody\t \n\n",
          { { "k", "v" } },
          " \tbody\t " },
        { "crlf is one break",
          "---\r\nname: demo\r\n---\r\n\r\nline1\r\nline2\r\n",
          { { "name", "demo" } },
          "line1\nline2" },
        { "other breaks split",
          QString::fromUtf8("---\u2028k: v\u2029---\x0b"
                            "b"),
          { { "k", "v" } },
          "b" },
    };
    // The body loses line breaks at its ends but not spaces or tabs, and CR LF becomes a single
    // LF. The last literal is split in two because a hex escape takes every hex digit that
    // follows, so "\x0bb" would be one character.
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.label);
        const FrontmatterDocument doc = parseFrontmatter(c.text);
        EXPECT_EQ(doc.frontmatter, c.keys);
        EXPECT_EQ(doc.body, c.body);
    }
}

TEST(FrontmatterTest, SpacesAreTabsAndUnicodeSeparators)
{
    // A no-break space and an ideographic space surround the value, and both are trimmed like
    // ordinary spaces.
    const FrontmatterDocument doc = parseFrontmatter(QString::fromUtf8("---\nk:\u00a0 v \u3000\n---\n"));
    EXPECT_EQ(doc.frontmatter.value("k"), "v");
    EXPECT_TRUE(isFrontmatterSpace(QChar(0x2003)));
    // A line break is no space here: trimming a value must not reach into the next line.
    EXPECT_FALSE(isFrontmatterSpace(QChar('\n')));
}

TEST(FrontmatterTest, WrittenLayoutReadsBack)
{
    const QString text
        = writeFrontmatter({ { "name", "demo" }, { "description", "  spaced  " } }, "\n\nBody\n\nmore\n");
    // The writer keeps the value's own spaces, so three follow the colon: one separator and two
    // from the value. It also puts one blank line before the body, on top of the body's own two
    // breaks, and does not double the break at the end.
    EXPECT_EQ(text, "---\nname: demo\ndescription:   spaced  \n---\n\n\n\nBody\n\nmore\n");
    // Reading trims both the value and the body, so this round trip keeps the content but not the
    // outer spacing.
    const FrontmatterDocument doc = parseFrontmatter(text);
    EXPECT_EQ(doc.frontmatter, (Keys { { "name", "demo" }, { "description", "spaced" } }));
    EXPECT_EQ(doc.body, "Body\n\nmore");
}

TEST(FrontmatterTest, MultiLineValuesCannotInjectKeys)
{
    // Each kind of break, LF, CR LF and a lone CR, turns into one space. Otherwise the second line
    // would be read as a key and the "---" line would close the block early.
    const QString text = writeFrontmatter({ { "description", "first\ninjected: yes\r\n---\rlast" } }, "body");
    const FrontmatterDocument doc = parseFrontmatter(text);
    EXPECT_EQ(doc.frontmatter, (Keys { { "description", "first injected: yes --- last" } }));
    EXPECT_EQ(doc.body, "body");
}

// A new body takes the place of the old one only: the file's blank lines around it and its line
// ending stay as they were.
TEST(FrontmatterTest, ANewBodyKeepsTheSpacingAndLineEndingAroundIt)
{
    // The same entries are passed as before and after, so only the body can differ.
    const FrontmatterEntries keys { { "name", "helper" } };
    const struct {
        const char *label;
        QString original;
        QString body;
        QString saved;
    } cases[] = {
        { "no blank line", "---\nname: helper\n---\nOld\n", "New", "---\nname: helper\n---\nNew\n" },
        { "one blank line", "---\nname: helper\n---\n\nOld\n", "New", "---\nname: helper\n---\n\nNew\n" },
        { "blank lines after", "---\nname: helper\n---\nOld\n\n\n", "New",
          "---\nname: helper\n---\nNew\n\n\n" },
        { "no line break at the end", "---\nname: helper\n---\nOld", "New", "---\nname: helper\n---\nNew" },
        { "CRLF", "---\r\nname: helper\r\n---\r\nOld\r\n", "New\nlines",
          "---\r\nname: helper\r\n---\r\nNew\r\nlines\r\n" },
        { "no body yet", "---\nname: helper\n---\n", "New", "---\nname: helper\n---\n\nNew\n" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const QString bodyBefore = parseFrontmatter(c.original).body;
        // The fourth argument is the body as parsed, trimmed and with LF breaks, and the fifth the
        // new one. For CR LF text, "New\nlines" is written with CR LF inside as well. A file with
        // no body yet gets a blank line and a final break, as in a newly written layout.
        EXPECT_EQ(mergeFrontmatter(c.original, keys, keys, bodyBefore, c.body), c.saved);
        // An unchanged body must give back the original exactly, outer blank lines included.
        EXPECT_EQ(mergeFrontmatter(c.original, keys, keys, bodyBefore, bodyBefore), c.original);
    }
}

// A key edited under an unchanged body changes that key's line and no other byte of the file: a
// missing final line break stays missing, CR LF stays CR LF.
TEST(FrontmatterTest, AnEditedKeyLeavesEveryOtherByteAsItWas)
{
    const FrontmatterEntries before { { "name", "helper" }, { "description", "Helps" } };
    // Only the description differs; name is equal on both sides, so its line must not be
    // rewritten.
    const FrontmatterEntries after { { "name", "helper" }, { "description", "Helps more" } };
    const struct {
        const char *label;
        QString original;
        QString saved;
    } cases[] = {
        { "no line break at the end", "---\nname: helper\ndescription: Helps\n---\nBody",
          "---\nname: helper\ndescription: Helps more\n---\nBody" },
        { "CRLF, no line break at the end", "---\r\nname: helper\r\ndescription: Helps\r\n---\r\n\r\nBody",
          "---\r\nname: helper\r\ndescription: Helps more\r\n---\r\n\r\nBody" },
        { "the block ends the file", "---\nname: helper\ndescription: Helps\n---",
          "---\nname: helper\ndescription: Helps more\n---" },
        { "CRLF with a final break", "---\r\nname: helper\r\ndescription: Helps\r\n---\r\nBody\r\n",
          "---\r\nname: helper\r\ndescription: Helps more\r\n---\r\nBody\r\n" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The same parsed body goes in as old and new, so the merge must leave the raw one alone
        // even where parsing dropped or converted its breaks. In the case where the block ends the
        // file it is empty.
        const QString body = parseFrontmatter(c.original).body;
        EXPECT_EQ(mergeFrontmatter(c.original, before, after, body, body), c.saved);
    }
}

// A key replaced or removed takes with it every line the reading counts as its value, indented
// or not; the comments and blank lines among them stay.
TEST(FrontmatterTest, AnEditedKeyTakesItsWholeValueAndLeavesItsComments)
{
    // One list item is unindented and one indented, and both belong to gates because neither
    // starts a key. A blank line and a comment then stand between the value and the next key.
    const QString original = "---\ngates:\n- lint\n  - unit\n\n# the gates\nname: x\n---\nB";
    // The old value is spelled as the reader gives it: "- lint", one joining space, then "  -
    // unit" with its indent, hence three spaces in the middle.
    const FrontmatterEntries before { { "gates", "- lint   - unit" }, { "name", "x" } };
    const struct {
        const char *label;
        FrontmatterEntries after;
        QString saved;
    } cases[] = {
        { "replaced", { { "gates", "[lint]" }, { "name", "x" } },
          "---\ngates: [lint]\n\n# the gates\nname: x\n---\nB" },
        { "removed", { { "name", "x" } }, "---\n\n# the gates\nname: x\n---\nB" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const QString saved = mergeFrontmatter(original, before, c.after, "B", "B");
        // When gates is removed, the key line and both items go, and the block then starts with
        // the blank line that followed them.
        EXPECT_EQ(saved, c.saved);
        // Reads the result back to show that the removal stopped before the next key.
        EXPECT_EQ(parseFrontmatter(saved).frontmatter.value("name"), "x");
    }
}
