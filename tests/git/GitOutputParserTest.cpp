/*
 * Feeds fixed samples of git's output to the static functions of GitOutputParser and to
 * decodeUtf8, and compares the results with hand-written values. No git process and no repository
 * is involved, so each test stands alone and can run in any order. Samples mix good lines with
 * short or foreign ones, which pins down that a bad line is skipped without spoiling its
 * neighbours. Expected lists are compared as a whole, so order and every compared field count.
 */
#include "GitRepoFixture.h"

#include "git/GitOutputParser.h"
#include "platform/Text.h"

using namespace corvane;
using Status = GitFileStatus::GitStatus;

namespace {
const QString oid = QStringLiteral("0123456789012345678901234567890123456789");

// Builds a changed-entry line of porcelain version 2. All three values go into one arg call, which
// replaces them in a single pass, so a percent sign in a path is not taken for a place marker.
QString ordinary(const QString &xy, const QString &path)
{
    return QStringLiteral("1 %1 N... 100644 100644 100644 %2 %2 %3").arg(xy, oid, path);
}
} // namespace

TEST(GitOutputParserTest, BranchHeaders)
{
    // "(initial)" stands where the commit id would be: the folder is a repository with a branch
    // name but has no commit yet.
    GitStatusSummary s = GitOutputParser::statusSummary(u"# branch.oid (initial)\n# branch.head main\n");
    EXPECT_TRUE(s.isRepository);
    EXPECT_FALSE(s.hasCommits);
    EXPECT_EQ(s.branch, QString("main"));

    s = GitOutputParser::statusSummary(u"# branch.oid abc\n# branch.head (detached)\n");
    EXPECT_TRUE(s.hasCommits);
    EXPECT_EQ(s.branch, std::nullopt);

    s = GitOutputParser::statusSummary(
        u"# branch.head topic\n# branch.upstream origin/topic\n# branch.ab +3 -1\n");
    EXPECT_EQ(s.upstream, QString("origin/topic"));
    EXPECT_EQ(s.ahead, 3);
    EXPECT_EQ(s.behind, 1);
    EXPECT_FALSE(s.upstreamGone);
    // An upstream whose branch is gone comes without counts.
    s = GitOutputParser::statusSummary(u"# branch.head topic\n# branch.upstream origin/topic\n");
    EXPECT_EQ(s.upstream, QString("origin/topic"));
    EXPECT_TRUE(s.upstreamGone);

    // Each count is read by itself: "+x" is no number and gives 0, while "-2" beside it still
    // gives 2.
    s = GitOutputParser::statusSummary(u"# branch.ab +x -2\n");
    EXPECT_EQ(s.ahead, 0);
    EXPECT_EQ(s.behind, 2);
}

TEST(GitOutputParserTest, LetterRulesOfOrdinaryEntries)
{
    struct Case {
        const char *xy;
        std::optional<Status> status;
        bool unstaged;
    };
    // The first letter is the index, the second the working tree, and a dot means unchanged. A
    // second letter other than a dot makes the entry unstaged and, as "AM" shows, decides the
    // status: modified, not added. "T." and ".." yield no entry, which the empty optional stands
    // for.
    const Case cases[] = {
        { "M.", Status::modified, false }, { ".M", Status::modified, true }, { "MM", Status::modified, true },
        { "AM", Status::modified, true },  { "A.", Status::added, false },   { ".D", Status::deleted, true },
        { "R.", Status::renamed, false },  { "T.", std::nullopt, false },    { "..", std::nullopt, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xy);
        const GitStatusSummary s
            = GitOutputParser::statusSummary(ordinary(QString::fromLatin1(c.xy), "f.txt"));
        if (!c.status) {
            EXPECT_TRUE(s.files.isEmpty());
            continue;
        }
        ASSERT_EQ(s.files.size(), 1);
        EXPECT_EQ(s.files.first(), (GitFileStatus { "f.txt", *c.status, c.unstaged }));
    }
}

TEST(GitOutputParserTest, EntryShapesShortLinesAndQuotedPaths)
{
    // Lines of every shape in one output, to show that a skipped line does not end the parsing. An
    // untracked .DS_Store is dropped by its whole file name, so "folder/.DS_Store" goes and
    // "not.DS_Store" stays.
    const QString output = QStringList{
        ordinary("M.", "dir/with space.txt"),
        // A rename: the new name keeps its spaces; the old name after the tab is kept apart.
        QStringLiteral("2 R. N... 100644 100644 100644 %1 %1 R100 new name with  spaces\told name").arg(oid),
        QStringLiteral("2 R. N... 100644 100644 100644 %1 %1 R100 \"n\\303\\274\"\t\"o\\303\\274\"").arg(oid),
        QStringLiteral("1 M. N... 100644 100644"), // too short
        QStringLiteral("u UU N... 100644 100644 100644 100644 %1 %1 %1 conflict file.txt").arg(oid),
        QStringLiteral("u UU N... 100644"), // too short
        QStringLiteral("? \"tab\\there\""),
        QStringLiteral("! build/"),
        QStringLiteral("? folder/.DS_Store"),
        QStringLiteral("? not.DS_Store"),
        QStringLiteral("something else"),
    }.join('\n') + '\n';
    // Seven entries remain of the eleven lines: two were too short, one was a .DS_Store and one
    // began with no known marker. The octal escapes 303 274 are the bytes C3 BC, the UTF-8 form of
    // ü.
    const QList<GitFileStatus> expected {
        { "dir/with space.txt", Status::modified, false },
        { "new name with  spaces", Status::renamed, false, "old name" },
        { "nü", Status::renamed, false, "oü" },
        { "conflict file.txt", Status::unmerged, true },
        { "tab\there", Status::untracked, true },
        { "build/", Status::ignored, true },
        { "not.DS_Store", Status::untracked, true },
    };
    EXPECT_EQ(GitOutputParser::statusSummary(output).files, expected);
}

TEST(GitOutputParserTest, PorcelainVersionOne)
{
    const QString output = QStringLiteral(" M modified.txt\n"
                                          "?? \"a b.txt\"\n"
                                          "R  old -> \"new name\"\n"
                                          "R  \"\\303\\274 old\" -> plain\n"
                                          "XY\n"
                                          "T  typechange\n"
                                          "?? sub/.DS_Store\n"
                                          "UU both.txt\n");
    // Unlike version 2, a rename stays one path with its arrow, each side unquoted by itself, and
    // the entries here count as unstaged even for "R " with a blank second column. "XY" has no
    // path and "T " no matching status, so both vanish.
    const QList<GitFileStatus> expected {
        { "modified.txt", Status::modified, true },   { "a b.txt", Status::untracked, true },
        { "old -> new name", Status::renamed, true }, { "ü old -> plain", Status::renamed, true },
        { "both.txt", Status::unmerged, true },
    };
    EXPECT_EQ(GitOutputParser::fileStatuses(output), expected);
}

TEST(GitOutputParserTest, UnquotingPaths)
{
    EXPECT_EQ(GitOutputParser::unquotePath(u"plain name"), "plain name");
    EXPECT_EQ(GitOutputParser::unquotePath(u"\"\\303\\274ber \\\"q\\\" \\\\ \\t\""), "über \"q\" \\ \t");
    // Bytes that are not UTF-8 are spelled out readably and kept as they are; malformed escapes
    // leave git's text as it was.
    EXPECT_EQ(GitOutputParser::unquotePath(u"\"a\\377\\303\\274\\376b\""), "a\\xFF\u00fc\\xFEb");
    // The octal escapes 377 and 376 are the bytes FF and FE. The byte variant returns them raw, so
    // a file with such a name can still be addressed, while the text variant above is for reading.
    EXPECT_EQ(GitOutputParser::unquotePathBytes(u"\"a\\377\\303\\274\\376b\""),
              QByteArray::fromHex("61ffc3bcfe62"));
    // 9 is not an octal digit, so this is no valid escape and the quotes stay too.
    EXPECT_EQ(GitOutputParser::unquotePath(u"\"\\9\""), "\"\\9\"");
    // A lone quote must not pass for both the opening and the closing one.
    EXPECT_EQ(GitOutputParser::unquotePath(u"\""), "\"");
}

TEST(GitOutputParserTest, StrictUtf8)
{
    EXPECT_EQ(decodeUtf8("caf\xc3\xa9"), QString("café"));
    // The length is given because a plain literal would end at the NUL, which has to survive
    // decoding.
    EXPECT_EQ(decodeUtf8(QByteArray("a\0b", 3)), QString(QLatin1String("a\0b", 3)));
    // In turn: a byte that UTF-8 has no use for, a sequence cut short, an overlong form of the
    // slash, a surrogate (U+D800) and a value past U+10FFFF (U+110000). A lenient decoder would
    // put replacement characters there instead of failing.
    for (const QByteArray &bad : { QByteArray("\xff"), QByteArray("\xc3"), QByteArray("\xc0\xaf"),
                                   QByteArray("\xed\xa0\x80"), QByteArray("\xf4\x90\x80\x80") })
        EXPECT_EQ(decodeUtf8(bad), std::nullopt) << bad.toHex().toStdString();
}

TEST(GitOutputParserTest, RemotesBranchesStashes)
{
    // The push line has another address, which shows that the fetch line is the one kept.
    EXPECT_EQ(GitOutputParser::remotes(u"origin\thttps://a (fetch)\norigin\thttps://b (push)\nbroken\n"),
              (QList<GitRemote> { { "origin", "https://a" } }));
    // The fields are name, current mark and upstream. "lonely" has no separator and is skipped;
    // "x|*" lacks only the upstream and is accepted without one.
    EXPECT_EQ(GitOutputParser::branches(u"main|*|origin/main\nfeature| |\nlonely\nx|*\n"),
              (QList<GitBranch> { { "main", "main", true, QString("origin/main"), false },
                                  { "feature", "feature", false, std::nullopt, false },
                                  { "x", "x", true, std::nullopt, false } }));
    // The origin/HEAD entry is an alias and not a branch, so it is left out, as are blank lines;
    // spaces around a name are trimmed.
    EXPECT_EQ(GitOutputParser::remoteBranches(u"  origin/HEAD\norigin/main \n\n\t\norigin/a/b\n"),
              (QList<GitBranch> { { "origin/main", "origin/main", false, std::nullopt, true },
                                  { "origin/a/b", "origin/a/b", false, std::nullopt, true } }));
    EXPECT_EQ(
        GitOutputParser::stashes(u"stash@{0}: WIP on main: abc\nstash@{1}: On main: experiment\nno colon \n"),
        (QList<GitStash> { { 0, "WIP on main: abc" }, { 1, "On main: experiment" }, { 2, "no colon " } }));
}

TEST(GitOutputParserTest, WorktreesAndDiffStats)
{
    // A blank line ends a record, but the last one has none after it and must still be returned.
    // "locked" counts with or without a reason behind it.
    const QString worktrees = QStringLiteral("worktree /r\nHEAD abc\nbranch refs/heads/main\n\n"
                                             "worktree /r-detached\nHEAD abc\ndetached\n\n"
                                             "worktree /r-locked\nHEAD abc\nbranch refs/heads/l\nlocked\n\n"
                                             "worktree /r-reason\nbranch refs/heads/x\nlocked because\n");
    EXPECT_EQ(GitOutputParser::worktrees(worktrees),
              (QList<GitWorktree> { { QUrl::fromLocalFile("/r"), QString("main"), false },
                                    { QUrl::fromLocalFile("/r-detached"), std::nullopt, false },
                                    { QUrl::fromLocalFile("/r-locked"), QString("l"), true },
                                    { QUrl::fromLocalFile("/r-reason"), QString("x"), true } }));
    // Two lines for one file are added up: 2 + 3 added and 1 + 0 removed give { 5, 1 }. Dashes in
    // place of numbers mark a binary file, which gets no entry.
    EXPECT_EQ(GitOutputParser::diffStats(
                  u"2\t1\tf.txt\n-\t-\tblob.bin\n3\t0\tf.txt\nbad\n1\t1\t\"\\303\\274.txt\"\n"),
              (QMap<QString, GitLineCounts> { { "f.txt", { 5, 1 } }, { "ü.txt", { 1, 1 } } }));
}

TEST(GitOutputParserTest, StaleBranchDates)
{
    // A fixed present keeps the ages stable. From 1 January to 1 June 2024 there are 31 + 29 + 31
    // + 30 + 31 = 152 days; 14:00 at +0200 is 12:00 UTC, so "zoned" is 121 days old. "recent" is
    // 12 days old, under the limit of 90, and the unreadable date is skipped.
    const QDateTime now = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
    const QString output = QStringLiteral("ancient|2024-01-01 12:00:00 +0000\n"
                                          "zoned|2024-02-01 14:00:00 +0200\n"
                                          "garbage|yesterday\n"
                                          "recent|2024-05-20 12:00:00 +0000\n");
    const QList<StaleBranch> stale = GitOutputParser::staleBranches(output, 90, now);
    ASSERT_EQ(stale.size(), 2);
    EXPECT_EQ(stale.at(0).name, "ancient");
    EXPECT_EQ(stale.at(0).daysSinceLastCommit, 152);
    EXPECT_EQ(stale.at(1).lastCommitDate, QDateTime(QDate(2024, 2, 1), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(stale.at(1).daysSinceLastCommit, 121);
}

TEST(GitOutputParserTest, FailureMessages)
{
    struct Case {
        const char *name;
        QString output;
        QString errors;
        QString expected;
    };
    // Standard error wins if it holds a reason. Fetch and progress lines are no reason, so the end
    // of standard output is used instead: of five lines the last four. If that is empty as well,
    // even the progress text is better than nothing. In a line rewritten with carriage returns,
    // only the part after the last one counts.
    const std::vector<Case> cases {
        { "standard error says why", "Auto-merging a\n", "  fatal: bad revision\n", "fatal: bad revision" },
        { "nothing on standard error", "Auto-merging a\nCONFLICT (content): Merge conflict in a\n", "",
          "Auto-merging a\nCONFLICT (content): Merge conflict in a" },
        { "only fetch lines", "1\n2\n3\n4\n5\n",
          "From ../origin\n * branch            main       -> FETCH_HEAD\n   1a2b3c4..5d6e7f8  main -> "
          "origin/main\n",
          "2\n3\n4\n5" },
        { "progress rewritten in place", "Stopped\n",
          "remote: Counting objects: 50% (1/2)\rremote: Counting objects: 100% (2/2)\n", "Stopped" },
        { "a reason after progress", "", "Rebasing (1/1)\rerror: could not apply 42d1e5f... side\n",
          "error: could not apply 42d1e5f... side" },
        { "a rejected ref is a reason", "", "To ../origin\n ! [rejected]        main -> main (fetch first)\n",
          "To ../origin\n ! [rejected]        main -> main (fetch first)" },
        { "only progress and no output", "", "From ../origin\n", "From ../origin" },
        { "silence", "", "", "" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(GitOutputParser::failureMessage(c.output, c.errors), c.expected) << c.name;
}
