/*
 * Checks the functions that decide how a tool call reads: its symbol, header detail and output,
 * whether it can expand, the summary of its input, and the coloured lines previewed for a Write or
 * an Edit. The first four tests each walk a table of inputs and expected results; three of them
 * build a message from every row, and the fourth passes plain text to diffLines(). The last test
 * holds the styled preview text against the output of diffLines(), so the two forms of a preview
 * stay the same.
 */
#include "TranscriptTestSupport.h"

#include "ui/transcript/DiffPreview.h"
#include "ui/transcript/ToolCallRules.h"

using namespace corvane;
using namespace corvane::transcript;

namespace {

class ToolRulesTest : public test::TranscriptTest
{
protected:
    // A null pointer becomes an empty optional, so a table row can tell a call without a tool name
    // from one whose name is empty.
    static std::optional<QString> name(const char *text)
    {
        return text ? std::optional<QString>(QString::fromLatin1(text)) : std::nullopt;
    }
    // The bytes are passed on unparsed, which lets a table hold input that is not valid JSON.
    static std::optional<QByteArray> json(const char *text)
    {
        return text ? std::optional<QByteArray>(QByteArray(text)) : std::nullopt;
    }
    // numbered(3) gives "1\n2\n3". There is no break at the end, since that would count as one
    // more, empty line and upset the limits tested below.
    static QString numbered(int lines)
    {
        QStringList out;
        for (int i = 1; i <= lines; ++i)
            out.append(QString::number(i));
        return out.join(QLatin1Char('\n'));
    }
    static QStringList texts(const std::vector<DiffLine> &lines)
    {
        QStringList out;
        for (const DiffLine &line : lines)
            out.append(line.text);
        return out;
    }
};

TEST_F(ToolRulesTest, SymbolsLookUpTheLowerCasedName)
{
    // The spellings "WRITE", "bash" and "BaSh" find the same symbols as the usual ones. An unknown
    // name and a missing name both get the gear.
    const struct {
        const char *tool;
        const char *symbol;
    } table[] = {
        { "Read", "doc.text" },           { "Edit", "pencil" },       { "WRITE", "doc.badge.plus" },
        { "bash", "terminal" },           { "BaSh", "terminal" },     { "Glob", "magnifyingglass" },
        { "Grep", "text.magnifyingglass" }, { "Task", "checklist" },  { "WebFetch", "globe" },
        { "WebSearch", "magnifyingglass.circle" }, { "mcp__x", "gear" }, { nullptr, "gear" },
    };
    for (const auto &row : table)
        EXPECT_EQ(toolIconName(*message(MessageRole::tool, MessageContentType::toolStart, {}, name(row.tool))),
                  QString::fromLatin1(row.symbol))
            << (row.tool ? row.tool : "(none)");
}

TEST_F(ToolRulesTest, HeaderOutputAndExpansion)
{
    // The content is split at its first line feed: before it stands the header, which loses a
    // leading "Bash: " or the like, and after it the output. "Bash: ls -la: all" keeps its second
    // colon, and "Read: x\n" has nothing after the break, so it has no output. A carriage return
    // before the break stays in the detail.
    const struct {
        const char *tool;
        const char *content;
        const char *metadata;
        const char *detail;
        const char *output; // nullptr: none
        // A call with output can expand whatever its name. Without output it takes input and the
        // exact name "Write" or "Edit"; the input may be as little as "{}". So "write" with input
        // stays closed, and so does "Write" without any.
        bool expandable;
    } table[] = {
        { "Read", "Read: /src/a.cpp\nline 1\nline 2", nullptr, "/src/a.cpp", "line 1\nline 2", true },
        { "Bash", "Bash: ls -la: all", nullptr, "ls -la: all", nullptr, false },
        { "Bash", "ran without colon", nullptr, "ran without colon", nullptr, false },
        { "Read", "Read: x\n", nullptr, "x", nullptr, false },
        { "Write", "Write: new.txt", "{\"content\":\"x\"}", "new.txt", nullptr, true },
        { "Edit", "Edit: e.txt", "{}", "e.txt", nullptr, true },
        { "write", "write: w.txt", "{}", "w.txt", nullptr, false },
        { "Write", "Write: w.txt", nullptr, "w.txt", nullptr, false },
        { nullptr, "", nullptr, "", nullptr, false },
        { "Grep", "Grep: x\r\nmatch", nullptr, "x\r", "match", true },
    };
    for (const auto &row : table) {
        const auto m = message(MessageRole::tool, MessageContentType::toolComplete, QString::fromUtf8(row.content),
                               name(row.tool), json(row.metadata));
        EXPECT_EQ(toolHeaderDetail(*m), QString::fromUtf8(row.detail)) << row.content;
        EXPECT_EQ(toolOutputText(*m), row.output ? std::optional<QString>(QString::fromUtf8(row.output)) : std::nullopt)
            << row.content;
        EXPECT_EQ(canExpand(*m), row.expandable) << row.content;
    }
}

TEST_F(ToolRulesTest, InputSummaryUsesTheExactToolName)
{
    // Each tool has one input field that serves as its summary, and here case counts: "bash" with
    // a valid command gives nothing. A field that is not a string, broken JSON, an array at the
    // top, missing input or a tool without such a field all give an empty text and no failure.
    const struct {
        const char *tool;
        const char *metadata;
        const char *summary;
    } table[] = {
        { "Bash", R"({"command":"make test","description":"d"})", "make test" },
        { "bash", R"({"command":"make test"})", "" },
        { "Write", R"({"file_path":"/a","content":"x"})", "/a" },
        { "Edit", R"({"file_path":"/b"})", "/b" },
        { "Read", R"({"file_path":"/c"})", "/c" },
        { "Glob", R"({"pattern":"**/*.h"})", "**/*.h" },
        { "Grep", R"({"pattern":42})", "" },
        { "WebFetch", R"({"url":"https://x.test"})", "https://x.test" },
        { "WebSearch", R"({"query":"qt"})", "qt" },
        { "Task", R"({"prompt":"p"})", "" },
        { nullptr, R"({"command":"x"})", "" },
        { "Bash", nullptr, "" },
        { "Bash", "not json", "" },
        { "Bash", "[\"command\"]", "" },
    };
    for (const auto &row : table) {
        const auto m = message(MessageRole::tool, MessageContentType::permissionRequest, {}, name(row.tool),
                               json(row.metadata));
        EXPECT_EQ(toolInputSummary(*m), QString::fromUtf8(row.summary)) << (row.tool ? row.tool : "(none)");
    }
}

TEST_F(ToolRulesTest, DiffLinesCutAtTheirLimits)
{
    const struct {
        QString text;
        const char *prefix;
        // The limit counts content lines only, and the note comes on top. Nine lines with a limit
        // of 8 give 8 lines and "... (1 more lines)", so 9 entries, while exactly 8 lines give no
        // note.
        int maxLines;
        // A CRLF pair counts as one break, and a lone carriage return or U+2028 breaks a line too.
        // Blank lines are kept, also the one after a final break, so an empty text still gives one
        // line with just its prefix.
        QStringList lines;
    } table[] = {
        { numbered(8), "+", 8, { "+ 1", "+ 2", "+ 3", "+ 4", "+ 5", "+ 6", "+ 7", "+ 8" } },
        { numbered(9), "+", 8, { "+ 1", "+ 2", "+ 3", "+ 4", "+ 5", "+ 6", "+ 7", "+ 8", "... (1 more lines)" } },
        { numbered(5), "-", 5, { "- 1", "- 2", "- 3", "- 4", "- 5" } },
        { numbered(7), "-", 5, { "- 1", "- 2", "- 3", "- 4", "- 5", "... (2 more lines)" } },
        { QStringLiteral("a\r\nb\rc\u2028d"), "+", 8, { "+ a", "+ b", "+ c", "+ d" } },
        { QStringLiteral("a\n\nb\n"), "+", 8, { "+ a", "+ ", "+ b", "+ " } },
        { QString(), "+", 8, { "+ " } },
    };
    for (const auto &row : table) {
        const auto lines = diffLines(row.text, QString::fromLatin1(row.prefix), row.maxLines);
        EXPECT_EQ(texts(lines), row.lines) << row.text.toStdString();
        for (size_t i = 0; i < lines.size(); ++i) {
            // Content lines start with their prefix, as in "+ ...", so a text that starts with
            // dots can only be the note. The note is neither an addition nor a removal, and its
            // colour is therefore decided before the prefix is looked at.
            const bool note = lines[i].text.startsWith(QLatin1String("..."));
            EXPECT_EQ(lines[i].isAddition, !note && row.prefix[0] == '+');
            const ColorRole expected = note ? ColorRole::tertiaryLabel
                                     : row.prefix[0] == '+' ? ColorRole::systemGreen
                                                            : ColorRole::systemRed;
            EXPECT_EQ(diffLineColor(lines[i]).role, expected);
        }
    }
}

TEST_F(ToolRulesTest, PreviewTextsHoldExactlyTheViewsLines)
{
    const auto joined = [](const std::vector<DiffLine> &lines) { return texts(lines).join(QLatin1Char('\n')); };
    const QString nine = numbered(9);
    const StyledText write = writePreviewText(nine);
    // Nine lines go over the limit, so the comparison takes in the note as well as the content
    // lines.
    EXPECT_EQ(write.text(), joined(diffLines(nine, QStringLiteral("+"), kWritePreviewLines)));
    EXPECT_FALSE(write.text().contains(QLatin1String("\n\n")));
    EXPECT_EQ(writePreviewText(QStringLiteral("a\r\nb")).text(), QStringLiteral("+ a\n+ b"));

    // The first character lies in an added line and the last one in the note, so two probes cover
    // both styles: green on a faint green tint, and the paler label colour with no background.
    const auto added = write.formatAt(0);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->color.role, ColorRole::systemGreen);
    ASSERT_TRUE(added->background);
    EXPECT_EQ(*added->background, StyleColor::of(ColorRole::systemGreen, 0.1));
    EXPECT_EQ(added->font, diffPreviewFont());
    const auto note = write.formatAt(write.length() - 1);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->color.role, ColorRole::tertiaryLabel);
    EXPECT_FALSE(note->background);

    const QString seven = numbered(7);
    const StyledText edit = editPreviewText(seven, QStringLiteral("new"));
    // The seven old lines are cut to five with a note, and the new text follows after a single
    // break. Each side has its own limit and colour.
    EXPECT_EQ(edit.text(), joined(diffLines(seven, QStringLiteral("-"), 5)) + QStringLiteral("\n+ new"));
    EXPECT_EQ(edit.formatAt(0)->color.role, ColorRole::systemRed);
    EXPECT_EQ(edit.formatAt(edit.length() - 1)->color.role, ColorRole::systemGreen);

    // A side that is absent adds nothing, not even a break. An empty text is still a side and
    // gives its bare prefix, so two empty texts make "- \n+ " while two absent ones make an empty
    // preview.
    EXPECT_EQ(editPreviewText(std::nullopt, QStringLiteral("x\ny")).text(), QStringLiteral("+ x\n+ y"));
    EXPECT_EQ(editPreviewText(QStringLiteral("gone"), std::nullopt).text(), QStringLiteral("- gone"));
    EXPECT_TRUE(editPreviewText(std::nullopt, std::nullopt).isEmpty());
    EXPECT_EQ(editPreviewText(QString(), QString()).text(), QStringLiteral("- \n+ "));

    // The scale is shared by the whole program, so it is changed last, after the font comparisons
    // above. The next preview must come out at the new size, which shows that its font is not kept
    // from an earlier call.
    design::DesignScale::shared().setTextSizeScale(2);
    EXPECT_EQ(writePreviewText(QStringLiteral("x")).formatAt(0)->font.pixelSize(), 20);
}

} // namespace
