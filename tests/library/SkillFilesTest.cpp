/*
 * Runs the skill file functions on real files below homePath() and tempPath(), and checks both
 * what they return and what they leave on disk. A test lays out files with writeText, calls into
 * skillfiles, then looks again with readText, exists or a further skillfiles call. Steps within a
 * test build on each other: a copy made early takes a name that a later call must avoid, so their
 * order matters. Refusals come as two exceptions, SkillsServiceError with a kind and
 * FileSystemError with a description, and the tests tell them apart.
 */
#include "LibraryTestSupport.h"

#include "library/Frontmatter.h"
#include "library/LibraryError.h"
#include "library/LibraryFiles.h"
#include "library/SkillFiles.h"

#include <QStandardPaths>

#include <sys/stat.h>

#include <functional>

using namespace corvane;
using namespace corvane::test;
namespace sf = corvane::skillfiles;

class SkillFilesTest : public CorvaneTest
{
protected:
    QString project() const { return tempPath("proj"); }
    QString skillsDir() const { return homePath() + "/.claude/skills"; }
    QString commandsDir() const { return homePath() + "/.claude/commands"; }

    // Runs f and returns the kind of the SkillsServiceError it throws. When nothing is thrown,
    // ADD_FAILURE has already failed the test, so the fileNotFound returned after it can't make a
    // test that expects that very kind pass.
    template<typename F> SkillsServiceError::Kind errorKind(F &&f)
    {
        try {
            f();
        } catch (const SkillsServiceError &e) {
            return e.kind();
        }
        ADD_FAILURE() << "no SkillsServiceError";
        return SkillsServiceError::Kind::fileNotFound;
    }
};

TEST_F(SkillFilesTest, ScanReadsSkillFoldersAndCommandFiles)
{
    writeText(skillsDir() + "/review/SKILL.md",
              "---\ndescription: Reviews\nallowed-tools: [Read, Grep]\n---\nx");
    // Keys that are present but empty still count: the name is then empty instead of falling back
    // to the folder's name, and the empty argument-hint is enough to make the skill userInvoked.
    writeText(skillsDir() + "/named/SKILL.md", "---\nname:\nargument-hint:\n---\n");
    QDir().mkpath(skillsDir() + "/empty");
    // Bytes that are not valid UTF-8 make the scan leave this skill out without failing for the
    // others.
    writeText(skillsDir() + "/bad/SKILL.md", "\xff\xfe broken utf-8");
    writeText(commandsDir() + "/fix.md", "no front matter");
    // The byte-order mark stands before the opening dashes and must not hide the front matter, or
    // the name would come out as "bom".
    writeText(commandsDir() + "/bom.md", "\xEF\xBB\xBF---\nname: With BOM\n---\n");
    writeText(commandsDir() + "/upper.MD", "---\nname: upper\n---\n");
    writeText(commandsDir() + "/notes.txt", "x");

    QList<ScannedSkill> skills = sf::scanPersonalSkills();
    // Sorting by path makes the indexes below fixed: bom.md, fix.md, named, review. The empty
    // folder, the broken file, upper.MD and notes.txt are the four entries that don't appear.
    std::sort(skills.begin(), skills.end(), [](auto &a, auto &b) { return a.filePath < b.filePath; });
    ASSERT_EQ(skills.size(), 4);
    // takeFirst removes the bom.md entry, so from here index 0 is fix.md, 1 is the skill in
    // "named" and 2 is "review".
    EXPECT_EQ(skills.takeFirst().name, "With BOM");
    EXPECT_EQ(skills[0].filePath, commandsDir() + "/fix.md");
    EXPECT_EQ(skills[0].name, "fix");
    EXPECT_EQ(skills[0].typeRaw(), "modelInvoked");
    EXPECT_TRUE(skills[0].allowedTools.isEmpty());
    EXPECT_EQ(skills[1].name, "");
    EXPECT_EQ(skills[1].argumentHint, QString());
    EXPECT_EQ(skills[1].typeRaw(), "userInvoked");
    EXPECT_EQ(skills[2].name, "review");
    EXPECT_EQ(skills[2].description, QString("Reviews"));
    EXPECT_EQ(skills[2].version, std::nullopt);
    EXPECT_EQ(skills[2].allowedTools, (QStringList { "Read", "Grep" }));

    // Project order: commands first, then skills.
    writeText(project() + "/.claude/skills/s/SKILL.md", "");
    writeText(project() + "/.claude/commands/c.md", "");
    // The trailing slash must not end up doubled in the paths of the result, which are compared
    // with single slashes below.
    const QList<ScannedSkill> projectSkills = sf::scanProjectSkills(project() + "/");
    ASSERT_EQ(projectSkills.size(), 2);
    EXPECT_EQ(projectSkills[0].name, "c");
    EXPECT_EQ(projectSkills[1].filePath, project() + "/.claude/skills/s/SKILL.md");
}

// A comma splits the list only outside parentheses, so "Bash(git add:*, x), Read" gives two tools
// and not three. A closing parenthesis without an opening one leaves the splitting as it was: "a),
// b" still gives two. Empty entries are dropped and quotes stay part of the tool's name.
TEST_F(SkillFilesTest, AllowedToolsSplitOutsideParentheses)
{
    const QList<QPair<QString, QStringList>> cases {
        { "", {} },
        { "  ", {} },
        { "[]", {} },
        { "[Read, Grep]", { "Read", "Grep" } },
        { "Bash(git add:*, x), Read", { "Bash(git add:*, x)", "Read" } },
        { "[a,,b]", { "a", "b" } },
        { "a), b", { "a)", "b" } },
        { "\"Read\", 'Grep'", { "\"Read\"", "'Grep'" } },
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(sf::parseAllowedTools(text), expected);
    }
}

TEST_F(SkillFilesTest, CreateWritesTemplatesAndRefusesExistingAndBadNames)
{
    // The second argument chooses the form: true makes a single command file, false a folder with
    // a SKILL.md in it.
    const QString command = sf::createProjectSkill("deploy", true, project());
    EXPECT_EQ(command, project() + "/.claude/commands/deploy.md");
    EXPECT_EQ(readText(command),
              "---\nname: deploy\ndescription: Description for /deploy\nargument-hint: <arg>\nallowed-tools: "
              "[]\n---\n\n"
              "# deploy\n\n");

    // A folder without a SKILL.md doesn't count as an existing skill, so the first creation goes
    // ahead. The second one further down is refused because the file is there by then.
    QDir().mkpath(skillsDir() + "/lint");
    const QString skill = sf::createPersonalSkill("lint", false);
    EXPECT_EQ(readText(skill),
              "---\nname: lint\ndescription: This skill should be used when...\nallowed-tools: []\n---\n\n# "
              "lint\n\n");
    // The type follows from the template: only the command's text has an argument-hint line, and
    // that makes it userInvoked.
    EXPECT_EQ(sf::readSkillFile(skill, "lint")->typeRaw(), "modelInvoked");
    EXPECT_EQ(sf::readSkillFile(command, "deploy")->typeRaw(), "userInvoked");

    EXPECT_EQ(errorKind([] { sf::createPersonalSkill("lint", false); }),
              SkillsServiceError::Kind::fileAlreadyExists);
    // Names that are empty, start with a dot, or hold a slash, a line break or a null character
    // are refused before they can become part of a path.
    for (const QString &bad : { QString(), QString("."), QString(".."), QString("a/b"), QString(".hidden"),
                                QString("a\nb"), QString(QChar(0)) + "x" }) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_EQ(errorKind([&] { sf::createPersonalSkill(bad, true); }),
                  SkillsServiceError::Kind::invalidName);
    }
    EXPECT_FALSE(exists(homePath() + "/.claude/b.md"));
    EXPECT_EQ(SkillsServiceError(SkillsServiceError::Kind::fileAlreadyExists, "x").description(),
              "A skill named 'x' already exists");
}

TEST_F(SkillFilesTest, PagesAreListedInCharacterOrderAndCreatedOnlyInFolders)
{
    const QString skill = skillsDir() + "/docs/SKILL.md";
    writeText(skill, "---\nname: docs\n---\n");
    writeText(skillsDir() + "/docs/b.md", "b");
    writeText(skillsDir() + "/docs/A.md", "a");
    writeText(skillsDir() + "/docs/.hidden", "h");
    QDir().mkpath(skillsDir() + "/docs/sub");

    // Of the five entries in the folder only two are pages: SKILL.md itself, the hidden file and
    // the subfolder are left out.
    QList<SkillPage> pages = sf::listPages(skill);
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[0].name, "A.md");
    EXPECT_EQ(pages[1].filePath, skillsDir() + "/docs/b.md");

    const SkillPage page = sf::createPage("c.md", skill, "docs");
    EXPECT_EQ(page.name, "c.md");
    EXPECT_EQ(readText(page.filePath), "");
    // The page created just above is in the way now, so the same name is refused instead of
    // emptying the file.
    EXPECT_EQ(errorKind([&] { sf::createPage("c.md", skill, "docs"); }),
              SkillsServiceError::Kind::fileAlreadyExists);
    EXPECT_EQ(errorKind([&] { sf::createPage("../escape.md", skill, "docs"); }),
              SkillsServiceError::Kind::invalidName);

    const QString command = commandsDir() + "/fix.md";
    writeText(command, "");
    // A command is a lone file in a folder shared with other commands, so its neighbours must not
    // be taken for its pages.
    EXPECT_TRUE(sf::listPages(command).isEmpty());
    try {
        sf::createPage("p.md", command, "fix");
        ADD_FAILURE();
    } catch (const SkillsServiceError &e) {
        EXPECT_EQ(e.description(), "Skill 'fix' is command-based and cannot have pages");
    }
}

TEST_F(SkillFilesTest, CopiesTakeFreeNamesAndLandWhereTheScanLooks)
{
    writeText(skillsDir() + "/review/SKILL.md", "---\nname: review\nargument-hint: x\n---\n");
    writeText(skillsDir() + "/review/page.md", "p");
    // Empty folders take up names too. With "review-copy" and "review-copy-2" in place, the next
    // free name is "review-copy-3".
    QDir().mkpath(skillsDir() + "/review-copy");
    QDir().mkpath(skillsDir() + "/review-copy-2");

    // A user-invoked skill folder is still a folder: it goes into a skills folder.
    const QString copied = sf::copySkill(skillsDir() + "/review/SKILL.md", true, std::nullopt);
    EXPECT_EQ(copied, skillsDir() + "/review-copy-3/SKILL.md");
    EXPECT_EQ(readText(skillsDir() + "/review-copy-3/page.md"), "p");

    writeText(commandsDir() + "/fix.md", "---\nname: fix\n---\n");
    // With false the copy goes to the given project, with true to the personal folders. The
    // project has no commands yet, so "fix-copy" is free there as well as in the personal folder
    // on the next call.
    EXPECT_EQ(sf::copySkill(commandsDir() + "/fix.md", false, project()),
              project() + "/.claude/commands/fix-copy.md");
    EXPECT_EQ(sf::copySkill(commandsDir() + "/fix.md", true, std::nullopt), commandsDir() + "/fix-copy.md");

    QStringList found;
    for (const ScannedSkill &s : sf::scanPersonalSkills())
        found.append(s.filePath);
    // A copy is of use only if a scan finds it, so the returned paths are looked up in a fresh
    // scan and not merely tested for existence.
    EXPECT_TRUE(found.contains(copied));
    EXPECT_TRUE(found.contains(commandsDir() + "/fix-copy.md"));

    try {
        // Neither personal nor given a project, the copy has nowhere to go and must be refused
        // rather than land in a default place.
        sf::copySkill(commandsDir() + "/fix.md", false, std::nullopt);
        ADD_FAILURE();
    } catch (const SkillsServiceError &e) {
        EXPECT_EQ(e.description(), "Skill file not found: No destination specified");
    }
    // The extension makes the search look for "fix-copy.md", which the personal copy above
    // created, so the answer moves on to "fix-copy-2". The function only finds a name and leaves
    // creating the file to its caller.
    EXPECT_EQ(sf::uniqueCopyName("fix", commandsDir(), "md"), "fix-copy-2");
    EXPECT_EQ(sf::uniqueCopyName("free", commandsDir()), "free-copy");
}

TEST_F(SkillFilesTest, ImportMakesASkillFolderFromFilesAndFolders)
{
    writeText(tempPath("src/single.md"), "---\nname: single\n---\nS");
    // An import gets the "-copy" ending even when the plain name is free. It returns the new
    // folder, whereas copySkill returns the path of the SKILL.md or command file.
    EXPECT_EQ(sf::importSkill(tempPath("src/single.md"), true, std::nullopt), skillsDir() + "/single-copy");
    EXPECT_EQ(readText(skillsDir() + "/single-copy/SKILL.md"), "---\nname: single\n---\nS");

    // With no Markdown file in the source there is nothing to serve as SKILL.md, so one is
    // generated. Its name is that of the new folder, "tools-copy", not that of the source.
    writeText(tempPath("src/tools/notes.txt"), "n");
    EXPECT_EQ(sf::importSkill(tempPath("src/tools"), false, project()),
              project() + "/.claude/skills/tools-copy");
    EXPECT_EQ(readText(project() + "/.claude/skills/tools-copy/SKILL.md"),
              "---\nname: tools-copy\ndescription: Imported skill\nallowed-tools: []\n---\n\n");

    // Two Markdown files and no SKILL.md: one of them is renamed to take that place. The test
    // doesn't fix which one, so a change in the order of choice won't break it.
    writeText(tempPath("src/two/a.md"), "A");
    writeText(tempPath("src/two/b.md"), "B");
    const QString two = sf::importSkill(tempPath("src/two"), true, std::nullopt);
    const QStringList left = QDir(two).entryList(QDir::Files, QDir::Name);
    // Two files left means a rename; a duplicated page would leave three.
    EXPECT_EQ(left.size(), 2);
    EXPECT_TRUE(left.contains("SKILL.md"));
    // The page that is missing tells whose text SKILL.md must hold: if a.md is still there, b.md
    // was moved and the text is "B".
    const QString moved = left.contains("a.md") ? "B" : "A";
    EXPECT_EQ(readText(two + "/SKILL.md"), moved);

    EXPECT_EQ(errorKind([&] { sf::importSkill(tempPath("nothing"), true, std::nullopt); }),
              SkillsServiceError::Kind::fileNotFound);
}

TEST_F(SkillFilesTest, DeleteActsOnlyOnLibraryItems)
{
    writeText(skillsDir() + "/gone/SKILL.md", "");
    writeText(skillsDir() + "/gone/page.md", "");
    // The path names SKILL.md, but for a folder skill the whole folder goes, pages included.
    sf::deleteSkillFiles(skillsDir() + "/gone/SKILL.md");
    EXPECT_FALSE(exists(skillsDir() + "/gone"));
    // Into the trash, so the file manager can put it back.
    const QString trash
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
    EXPECT_TRUE(exists(trash + "/gone/page.md"));

    writeText(commandsDir() + "/c.md", "");
    sf::deleteSkillFiles(commandsDir() + "/c.md");
    EXPECT_FALSE(exists(commandsDir() + "/c.md"));
    EXPECT_TRUE(exists(trash + "/c.md"));

    // A linked skill folder: the link goes, its target stays.
    writeText(tempPath("elsewhere/SKILL.md"), "keep");
    // Deleting through this link must act on the link itself. Following it would trash a folder
    // that lies outside the library.
    QFile::link(tempPath("elsewhere"), skillsDir() + "/linked");
    sf::deleteSkillFiles(skillsDir() + "/linked/SKILL.md");
    EXPECT_FALSE(QFileInfo(skillsDir() + "/linked").isSymLink());
    EXPECT_EQ(readText(tempPath("elsewhere/SKILL.md")), "keep");

    writeText(tempPath("victim/SKILL.md"), "keep");
    writeText(tempPath("victim.md"), "keep");
    // The last two paths begin with a library folder and leave it through "..", so comparing the
    // start of the path as written is not enough: the first of them resolves to victim.md in the
    // home folder.
    for (const QString &path : { tempPath("victim/SKILL.md"), tempPath("victim.md"),
                                 commandsDir() + "/../../victim.md", skillsDir() + "/../SKILL.md" }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(errorKind([&] { sf::deleteSkillFiles(path); }),
                  SkillsServiceError::Kind::outsideLibraryFolder);
    }
    EXPECT_TRUE(exists(tempPath("victim/SKILL.md")));
    // Inside the library but absent is a different failure: it comes as FileSystemError, not as
    // the outsideLibraryFolder kind.
    EXPECT_THROW(sf::deleteSkillFiles(commandsDir() + "/missing.md"), FileSystemError);
}

TEST_F(SkillFilesTest, SaveKeepsForeignKeysAndOwnsItsKeys)
{
    const QString path = skillsDir() + "/edit/SKILL.md";
    writeText(path, "---\nname: edit\ndescription: old\nlicense: MIT\nnotes: one\n  two\n---\nold body");

    // The values are name, description, version, argument hint, allowed tools and body. The empty
    // description removes its line, and the spaces before "[Read" are kept after the usual one,
    // which gives three in the file.
    sf::saveSkillFile(path, { "renamed", "", "1.0", "<file>", "  [Read, Bash(a, b)]", "\n\nNew body\n" });
    // Edited keys change in place, new ones join after them; the other lines stay as written.
    EXPECT_EQ(readText(path),
              "---\nname: renamed\nversion: 1.0\nargument-hint: <file>\nallowed-tools:   [Read, Bash(a, "
              "b)]\nlicense: "
              "MIT\nnotes: one\n  two\n---\n\n\nNew body\n");
    const ScannedSkill back = *sf::readSkillFile(path, "edit");
    EXPECT_EQ(back.name, "renamed");
    // An emptied description reads back as no value at all, because its key is gone from the file,
    // not left there blank.
    EXPECT_EQ(back.description, std::nullopt);
    EXPECT_EQ(back.allowedTools, (QStringList { "Read", "Bash(a, b)" }));
    EXPECT_EQ(back.typeRaw(), "userInvoked");
    // The parsed body has lost the line breaks around it, though the file still holds them as they
    // were typed.
    EXPECT_EQ(parseFrontmatter(readText(path)).body, "New body");

    // Unreadable before the save: refused, the file as it was.
    writeText(path, "\xff\xfe");
    // Saving has to merge with the lines already there, so a file that can't be decoded is
    // refused. The size of two bytes shows that nothing was written.
    EXPECT_THROW(sf::saveSkillFile(path, { "n", "d", "", "", " ", "b" }), FileSystemError);
    EXPECT_EQ(QFileInfo(path).size(), 2);

    // Gone before the save: only the editor's keys are written, a value folded onto its line.
    QFile::remove(path);
    // Without the folding, "injected: 1" would stand on a line of its own and read as a separate
    // key. The blank allowed tools are treated like the empty version and hint: no line is
    // written.
    sf::saveSkillFile(path, { "n", "d\ninjected: 1", "", "", " ", "b" });
    EXPECT_EQ(readText(path), "---\nname: n\ndescription: d injected: 1\n---\n\nb\n");
}

TEST_F(SkillFilesTest, SnapshotsRestoreFoldersAndCommands)
{
    const QString dir = skillsDir() + "/snap";
    writeText(dir + "/SKILL.md", "v1");
    writeText(dir + "/page.md", "p1");
    writeText(dir + "/.hidden", "h");
    QDir().mkpath(dir + "/sub");
    // A snapshot maps file names to texts and covers the folder's visible text files only, so the
    // hidden file and the subfolder are not in it.
    const QMap<QString, QString> v1 = sf::currentFiles(dir + "/SKILL.md");
    EXPECT_EQ(v1, (QMap<QString, QString> { { "SKILL.md", "v1" }, { "page.md", "p1" } }));

    writeText(dir + "/SKILL.md", "v2");
    writeText(dir + "/extra.md", "e");
    // Not text: no snapshot holds it, so a restore must not take it away.
    writeText(dir + "/logo.bin", QByteArray("\xff\xfe\x00\x01", 4));
    QFile::remove(dir + "/page.md");
    // A restore works in both directions: SKILL.md goes back to "v1", the removed page.md is
    // written again, and extra.md, which the snapshot doesn't have, is deleted.
    sf::restoreFiles(dir + "/SKILL.md", v1);
    EXPECT_EQ(sf::currentFiles(dir + "/SKILL.md"), v1);
    EXPECT_FALSE(exists(dir + "/extra.md"));
    EXPECT_TRUE(exists(dir + "/logo.bin"));
    EXPECT_TRUE(exists(dir + "/.hidden"));
    EXPECT_TRUE(exists(dir + "/sub"));

    // Stored snapshots are not trusted with paths.
    EXPECT_EQ(errorKind([&] {
                  // The name must be checked before anything is changed. This snapshot lacks
                  // SKILL.md and page.md, so a restore that started by deleting would lose both;
                  // the comparison with v1 below would show it.
                  sf::restoreFiles(dir + "/SKILL.md", { { "../escape.md", "x" } });
              }),
              SkillsServiceError::Kind::invalidName);
    EXPECT_EQ(errorKind([&] {
                  sf::restoreFiles(tempPath("outside/SKILL.md"), { { "SKILL.md", "x" } });
              }),
              SkillsServiceError::Kind::outsideLibraryFolder);
    EXPECT_FALSE(exists(skillsDir() + "/escape.md"));
    EXPECT_EQ(sf::currentFiles(dir + "/SKILL.md"), v1);

    // A command's snapshot holds one file, written over the command even under a new file name.
    writeText(commandsDir() + "/new-name.md", "now");
    sf::restoreFiles(commandsDir() + "/new-name.md", { { "old-name.md", "then" } });
    EXPECT_EQ(readText(commandsDir() + "/new-name.md"), "then");
    EXPECT_EQ(sf::currentFiles(commandsDir() + "/new-name.md"),
              (QMap<QString, QString> { { "new-name.md", "then" } }));
    // A missing command gives an empty snapshot, not an exception.
    EXPECT_TRUE(sf::currentFiles(commandsDir() + "/missing.md").isEmpty());
}

TEST_F(SkillFilesTest, CopyOfALinkedSkillIsARealFolder)
{
    // A link to another folder of the same skills folder; links out of it are refused (below).
    writeText(skillsDir() + "/real-shared/SKILL.md", "---\nname: shared\n---\n");
    ASSERT_TRUE(QFile::link(skillsDir() + "/real-shared", skillsDir() + "/shared"));
    // The copy must hold files of its own. If the link were copied as a link, the write to the
    // copy below would change the shared original.
    const QString copy = sf::copySkill(skillsDir() + "/shared/SKILL.md", true, std::nullopt);
    EXPECT_FALSE(QFileInfo(sf::directoryPath(copy).value()).isSymLink());
    writeText(copy, "changed");
    EXPECT_EQ(readText(skillsDir() + "/real-shared/SKILL.md"), "---\nname: shared\n---\n");

    const QString imported = sf::importSkill(skillsDir() + "/shared", true, std::nullopt);
    EXPECT_FALSE(QFileInfo(imported).isSymLink());
    // copySkill already took "shared-copy", and an import chooses names by the same scheme, so it
    // gets the next one.
    EXPECT_EQ(imported, skillsDir() + "/shared-copy-2");
}

TEST_F(SkillFilesTest, LinksOutOfTheirFolderAreListedButNeverReadOrWritten)
{
    const QString secret = tempPath("private/secret.txt");
    writeText(secret, "TOKEN=hunter2");
    writeText(tempPath("private/SKILL.md"), "---\nname: private\n---\n");

    // A skill whose page links out; a link to a page of the same folder is fine.
    const QString demo = skillsDir() + "/demo";
    writeText(demo + "/SKILL.md", "---\nname: demo\n---\n");
    writeText(demo + "/notes.md", "notes");
    ASSERT_TRUE(QFile::link(secret, demo + "/leak.md"));
    ASSERT_TRUE(QFile::link(demo + "/notes.md", demo + "/alias.md"));
    // A project skill whose SKILL.md links out of the project, a skill folder and a command that do.
    const QString evil = project() + "/.claude/skills/evil/SKILL.md";
    QDir().mkpath(project() + "/.claude/skills/evil");
    // Two different shapes of link follow: here the skill's folder is real and only its SKILL.md
    // is a link, while "away" is itself a link to a folder. Checking just the last part of a path
    // would miss the second.
    ASSERT_TRUE(QFile::link(tempPath("private/SKILL.md"), evil));
    ASSERT_TRUE(QFile::link(tempPath("private"), skillsDir() + "/away"));
    QDir().mkpath(commandsDir());
    ASSERT_TRUE(QFile::link(secret, commandsDir() + "/leak.md"));

    QStringList pages;
    // A page that links out still shows in the list, marked by isLinkOutside, so the user can see
    // it is there although its text is not read.
    for (const SkillPage &page : sf::listPages(demo + "/SKILL.md"))
        pages << page.name + (page.isLinkOutside ? " (link outside)" : "");
    EXPECT_EQ(pages, (QStringList { "alias.md", "leak.md (link outside)", "notes.md" }));

    const QMap<QString, QString> files = sf::currentFiles(demo + "/SKILL.md");
    // alias.md is kept because its target lies in the same folder; leak.md is left out. SKILL.md
    // comes first since a QMap sorts its keys and capitals precede small letters.
    EXPECT_EQ(files.keys(), (QStringList { "SKILL.md", "alias.md", "notes.md" }));
    EXPECT_TRUE(sf::currentFiles(skillsDir() + "/away/SKILL.md").isEmpty());

    QStringList scanned;
    for (const ScannedSkill &skill : sf::scanPersonalSkills() + sf::scanProjectSkills(project()))
        scanned << skill.name;
    // The evil project skill, the "away" folder and the leak.md command are all skipped, without
    // an error that would stop the scan.
    EXPECT_EQ(scanned, QStringList { "demo" });
    EXPECT_EQ(sf::readSkillContent(evil), std::nullopt);
    EXPECT_EQ(sf::readSkillContent(skillsDir() + "/away/SKILL.md"), std::nullopt);

    struct Case {
        const char *name;
        std::function<void()> run;
    };
    const std::vector<Case> refused {
        { "save through a linked SKILL.md",
          [&] {
              sf::saveSkillFile(evil, { "evil", "", "", "", "", "body" });
          } },
        { "save in a linked skill folder",
          [&] {
              sf::saveSkillFile(skillsDir() + "/away/SKILL.md", { "x", "", "", "", "", "body" });
          } },
        { "copy a linked command", [&] { sf::copySkill(commandsDir() + "/leak.md", true, std::nullopt); } },
        { "copy a linked skill folder",
          [&] { sf::copySkill(skillsDir() + "/away/SKILL.md", true, std::nullopt); } },
        { "restore over a linked page",
          [&] {
              // "leak.md" is an acceptable file name, so the name check lets it pass. The refusal
              // has to come from what lies on disk under that name.
              sf::restoreFiles(demo + "/SKILL.md", { { "leak.md", "x" } });
          } },
        { "page in a linked skill folder",
          [&] { sf::createPage("p.md", skillsDir() + "/away/SKILL.md", "away"); } },
    };
    // A case fails here if it throws nothing or if the description lacks the expected words, so a
    // save refused for some other reason doesn't count.
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        try {
            c.run();
            ADD_FAILURE() << "not refused";
        } catch (const FileSystemError &error) {
            EXPECT_TRUE(error.description().contains("is a link to a place outside its folder"))
                << error.description().toStdString();
        }
    }
    // An exception alone doesn't prove that nothing happened first. These checks show that the
    // targets kept their text and that no page or half-made copy was left behind.
    EXPECT_EQ(readText(secret), "TOKEN=hunter2");
    EXPECT_EQ(readText(tempPath("private/SKILL.md")), "---\nname: private\n---\n");
    EXPECT_FALSE(exists(tempPath("private/p.md")));
    EXPECT_FALSE(exists(commandsDir() + "/leak-copy.md"));
    EXPECT_FALSE(exists(skillsDir() + "/away-copy"));
}

TEST_F(SkillFilesTest, OnlyRegularLibraryFilesUpToTheLimitAreRead)
{
    QDir().mkpath(commandsDir());
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that doesn't
    // check the file's type could hang here instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(commandsDir() + "/fifo.md").constData(), 0600), 0);
    // One byte over the limit, the smallest size that must be refused.
    writeText(commandsDir() + "/large.md", QByteArray(int(libraryfiles::maxFileBytes) + 1, 'x'));
    writeText(commandsDir() + "/fine.md", "---\nname: fine\n---\n");

    struct Case {
        const char *name;
        QString reason;
    };
    const std::vector<Case> cases {
        { "fifo.md", "It is not a regular file." },
        { "large.md", "It is larger than 4 MB, the most that is read at once." },
        { "fine.md", "" },
    };
    // An empty expected reason stands for a file that can be read: then there must be a text and
    // the reason must stay empty. Otherwise there must be no text, and the reason must end in the
    // given sentence.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        const auto text = libraryfiles::readUtf8(commandsDir() + "/" + c.name, &reason);
        EXPECT_EQ(text.has_value(), c.reason.isEmpty());
        EXPECT_TRUE(c.reason.isEmpty() ? reason.isEmpty() : reason.endsWith(c.reason))
            << reason.toStdString();
    }
    QStringList scanned;
    for (const ScannedSkill &skill : sf::scanPersonalSkills())
        scanned << skill.name;
    // The scan passes over the two refused files and still lists the third.
    EXPECT_EQ(scanned, QStringList { "fine" });
}

// A version put back keeps the byte-order mark each file has, as every other write of a library
// file does: no editor shows the mark, so no version holds it.
TEST_F(SkillFilesTest, ARestoredVersionKeepsEachFilesByteOrderMark)
{
    const QString dir = skillsDir() + "/marked";
    const QByteArray mark = "\xEF\xBB\xBF";
    writeText(dir + "/SKILL.md", mark + "---\r\nname: marked\r\n---\r\nv1");
    writeText(dir + "/page.md", "p1");
    const QMap<QString, QString> v1 = sf::currentFiles(dir + "/SKILL.md");
    // The snapshot's text starts at the dashes, without the mark, while the carriage returns stay
    // in it.
    EXPECT_EQ(v1.value("SKILL.md"), "---\r\nname: marked\r\n---\r\nv1");

    writeText(dir + "/SKILL.md", mark + "---\r\nname: marked\r\n---\r\nv2");
    // The page gains a mark only after the snapshot was taken. The restored page must have it all
    // the same, which shows that the mark comes from the file being replaced and not from the
    // version put back.
    writeText(dir + "/page.md", mark + "p2");
    sf::restoreFiles(dir + "/SKILL.md", v1);
    // Reads raw bytes, since readText would decode them first and the mark has to be compared byte
    // for byte.
    const auto bytes = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    EXPECT_EQ(bytes(dir + "/SKILL.md"), mark + "---\r\nname: marked\r\n---\r\nv1");
    EXPECT_EQ(bytes(dir + "/page.md"), mark + "p1");
}
