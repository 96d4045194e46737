/*
 * Exercises the functions that turn agent .md files into values and back, directly on disk and
 * without the service or its rows. Reading fills gaps with defaults and skips files it can't use;
 * saving merges the edited values into the existing text, so lines that were not edited survive.
 * Creating, renaming and deleting refuse names or paths that would leave the agents folder or hit
 * another file. Tests compare whole file texts, so key order, blank lines and line endings are
 * part of what they fix.
 */
#include "LibraryTestSupport.h"

#include "library/AgentFiles.h"
#include "library/Frontmatter.h"

using namespace corvane;
using namespace corvane::test;
namespace af = corvane::agentfiles;

class AgentFilesTest : public CorvaneTest
{
protected:
    QString agentsDir() const { return homePath() + "/.claude/agents"; }
};

TEST_F(AgentFilesTest, ToolLists)
{
    // The text is trimmed, one pair of square brackets is taken off, and the rest is split at
    // commas with blank parts dropped: "[a,,b]" gives a and b. Quotes are kept as characters.
    // Parentheses don't protect a comma, so "Bash(git add:*, x)" becomes two entries. Absent and
    // empty text both give an empty list.
    const QList<QPair<std::optional<QString>, QStringList>> cases {
        { std::nullopt, {} },
        { QString(), {} },
        { "Read, Grep", { "Read", "Grep" } },
        { "  [ Read ,Grep ]  ", { "Read", "Grep" } },
        { "[a,,b]", { "a", "b" } },
        { "[]", {} },
        { "\"Read\"", { "\"Read\"" } },
        { "Bash(git add:*, x), Read", { "Bash(git add:*", "x)", "Read" } },
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text.value_or("<none>").toStdString());
        EXPECT_EQ(af::parseToolList(text), expected);
    }
}

TEST_F(AgentFilesTest, FilesReadWithDefaults)
{
    // With no block at the top the whole text is the prompt, final line break included, and the
    // file's base name serves as name and display name.
    writeText(agentsDir() + "/scout.md", "Just a prompt\n");
    writeText(agentsDir() + "/full.md",
              "---\nname: Full\ndisplay-name: Full Agent\ndescription: d\ntools: []\nmodel: opus\nicon: "
              "star\ncolor: "
              "#000000\n---\n\nPrompt");
    writeText(agentsDir() + "/empty-tools.md", "---\ntools:\n---\n");
    writeText(agentsDir() + "/.hidden.md", "x");
    writeText(agentsDir() + "/caps.MD", "x");
    // The byte c3 opens a two-byte UTF-8 sequence, but 28 can't continue it, so the file does not
    // decode and is left out of the scan.
    writeText(agentsDir() + "/bad.md", "\xc3\x28");

    QList<ScannedAgent> agents = af::scanAgentFolder(agentsDir());
    // Sorted here so that the indexes below don't depend on the order of the scan: empty-tools,
    // full, scout.
    std::sort(agents.begin(), agents.end(), [](auto &a, auto &b) { return a.filePath < b.filePath; });
    // Six files were written; the dot file, the one with an upper-case extension and the
    // undecodable one are dropped.
    ASSERT_EQ(agents.size(), 3);
    const ScannedAgent &emptyTools = agents[0];
    // A tools key without a value reads as no list at all, unlike "tools: []" in full.md, which is
    // a list with no entries.
    EXPECT_EQ(emptyTools.allowedTools, std::nullopt);
    const ScannedAgent &full = agents[1];
    EXPECT_EQ(full.name, "Full");
    EXPECT_EQ(full.displayName, "Full Agent");
    EXPECT_EQ(full.allowedTools, QStringList());
    EXPECT_EQ(full.model, QString("opus"));
    // The blank line between the block and the prompt is not part of the prompt.
    EXPECT_EQ(full.systemPrompt, "Prompt");
    const ScannedAgent &scout = agents[2];
    EXPECT_EQ(scout.name, "scout");
    EXPECT_EQ(scout.displayName, "scout");
    EXPECT_EQ(scout.description, "");
    EXPECT_EQ(scout.systemPrompt, "Just a prompt\n");
    EXPECT_EQ(scout.model, std::nullopt);
    // Icon and color fall back to fixed defaults, while the model, which has none, stays absent.
    EXPECT_EQ(scout.icon, "person.crop.circle");
    EXPECT_EQ(scout.colorHex, "#7B61FF");
}

TEST_F(AgentFilesTest, CreateSaveRenameAndDelete)
{
    const QString path = af::createUserAgent("helper");
    // A new agent starts from a template with the name filled in three times: in the key, the
    // heading and the first sentence.
    EXPECT_EQ(readText(path),
              "---\nname: helper\ndescription: This subagent should be used when...\nicon: "
              "person.crop.circle\ncolor: "
              "#7B61FF\n---\n\n# helper\n\nYou are the helper subagent...\n");
    // The file from the first call is still there, so the second is refused rather than
    // overwriting it.
    EXPECT_THROW(af::createUserAgent("helper"), AgentDefinitionsServiceError);
    EXPECT_THROW(af::createProjectAgent("../x", tempPath("p")), AgentDefinitionsServiceError);

    // Blank name: kept, rewritten in place; empty display name writes no line.
    AgentSaveTarget target = af::saveAgentFile(
        path, "helper",
        { "  ", "", "desc", "Prompt", QStringList { "Read", "Bash" }, QString("sonnet"), "star", "#111111" });
    EXPECT_EQ(target.filePath, path);
    EXPECT_EQ(target.name, "helper");
    // The template had no tools or model line; they go in after description, where the key order
    // puts them. The prompt replaces the old body between the same blank line and final break.
    EXPECT_EQ(readText(path),
              "---\nname: helper\ndescription: desc\ntools: Read, Bash\nmodel: sonnet\nicon: star\ncolor: "
              "#111111\n---\n\nPrompt\n");

    // The name is trimmed before it becomes the file name. An empty description, an absent tool
    // list and an empty model each remove their line.
    target
        = af::saveAgentFile(path, "helper", { " aide ", "Aide", "", "P", std::nullopt, QString(), "i", "c" });
    EXPECT_EQ(target.filePath, agentsDir() + "/aide.md");
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(readText(target.filePath),
              "---\nname: aide\ndisplay-name: Aide\nicon: i\ncolor: c\n---\n\nP\n");

    // An existing file under the wanted name blocks the rename; its text must come through the
    // refused save unchanged.
    writeText(agentsDir() + "/taken.md", "keep");
    try {
        af::saveAgentFile(target.filePath, "aide",
                          { "taken", "", "", "X", std::nullopt, std::nullopt, "i", "c" });
        ADD_FAILURE();
    } catch (const AgentDefinitionsServiceError &e) {
        EXPECT_EQ(e.description(), "An agent named 'taken' already exists");
    }
    EXPECT_EQ(readText(agentsDir() + "/taken.md"), "keep");
    EXPECT_THROW(af::saveAgentFile(target.filePath, "aide", { "a/b", "", "", "", {}, {}, "i", "c" }),
                 AgentDefinitionsServiceError);
    // Both refusals, the taken name and the one with a slash, come before anything is written to
    // the agent's own file.
    EXPECT_EQ(readText(target.filePath),
              "---\nname: aide\ndisplay-name: Aide\nicon: i\ncolor: c\n---\n\nP\n");

    // A rename that cannot happen (the file went away meanwhile) is an error, not a new file.
    EXPECT_THROW(
        af::saveAgentFile(agentsDir() + "/vanished.md", "vanished", { "b", "", "", "", {}, {}, "i", "c" }),
        FileSystemError);
    // The failed rename must not leave a file under the new name either.
    EXPECT_FALSE(exists(agentsDir() + "/b.md"));

    EXPECT_EQ(af::loadSystemPrompt(target.filePath), QString("P"));
    af::deleteAgentFile(target.filePath);
    EXPECT_FALSE(exists(target.filePath));
    writeText(tempPath("x.md"), "keep");
    // This file has the right extension but does not lie in an agents folder, so delete refuses it
    // and leaves it in place.
    EXPECT_THROW(af::deleteAgentFile(tempPath("x.md")), AgentDefinitionsServiceError);
    EXPECT_TRUE(exists(tempPath("x.md")));
}

// A file gone from disk, saved again from the text the editor read: that text with the edits, under
// the name asked for, and no line the editor did not change.
TEST_F(AgentFilesTest, AFileGoneFromDiskIsWrittenAgainFromTheTextRead)
{
    // No agent file is written beforehand in this test, so the folder is made explicitly.
    QDir().mkpath(agentsDir());
    // The text has a comment, no icon or color line, and no final line break; the saved text must
    // show the same.
    const QString read = "---\nname: gone\n# kept\ndescription: Was\n---\n\nBody";
    const struct {
        const char *label;
        QString name;
        QString path;
    } cases[] = {
        { "same name", "gone", agentsDir() + "/gone.md" },
        { "new name", "back", agentsDir() + "/back.md" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QFile::remove(c.path);
        const auto target = af::saveAgentFile(
            agentsDir() + "/gone.md", "gone",
            { c.name, "", "Is", "Body", std::nullopt, std::nullopt, af::defaultIcon(), af::defaultColor() },
            read);
        EXPECT_EQ(target.filePath, c.path);
        // The icon and color passed in are the defaults that the text already reads as, so they
        // add no lines. Only the description and, for "back", the name differ from the text read.
        EXPECT_EQ(readText(c.path),
                  QString(read).replace("Was", "Is").replace("name: gone", "name: " + c.name));
    }
}

TEST_F(AgentFilesTest, BuiltinsWrittenWhenMissingAndNeverOverwritten)
{
    af::ensureBuiltinAgentFiles();
    const QString planner = agentsDir() + "/planner.md";
    const QString text = readText(planner);
    EXPECT_TRUE(
        text.startsWith("---\nname: planner\ndisplay-name: Planner\ndescription: Produces a concrete "
                        "implementation plan from an issue description before any code is written.\ntools: "
                        "Read, Grep, Glob\nicon: list.bullet.rectangle\ncolor: #4F8BFF\n---\n\n# Planner\n"));
    EXPECT_TRUE(text.endsWith("Five well-scoped steps beat fifteen vague ones.\n"));
    // The counts fix the prompts at 25 and 27 line breaks, so a line lost or added in the built-in
    // text shows up here.
    EXPECT_EQ(af::builtinAgents().at(0).systemPrompt.count('\n'), 25);
    EXPECT_EQ(af::builtinAgents().at(1).systemPrompt.count('\n'), 27);

    // Each built-in must read back from its file exactly as defined. Reading trims line breaks
    // around the body, so the prompts can't begin or end with one.
    for (const BuiltinAgent &agent : af::builtinAgents()) {
        const ScannedAgent read = *af::parseAgentFile(agentsDir() + "/" + agent.name + ".md");
        EXPECT_EQ(read.name, agent.name);
        EXPECT_EQ(read.displayName, agent.displayName);
        EXPECT_EQ(read.description, agent.description);
        EXPECT_EQ(read.allowedTools, agent.tools);
        // The built-ins name no model, and reading must report that as absent, not as an empty
        // string.
        EXPECT_EQ(read.model, std::nullopt);
        EXPECT_EQ(read.icon, agent.icon);
        EXPECT_EQ(read.colorHex, agent.colorHex);
        EXPECT_EQ(read.systemPrompt, agent.systemPrompt);
    }

    // One file is edited and the other removed, so a single call shows both rules: an existing
    // file is kept, a missing one is written.
    writeText(planner, "edited");
    QFile::remove(agentsDir() + "/reviewer.md");
    af::ensureBuiltinAgentFiles();
    EXPECT_EQ(readText(planner), "edited");
    EXPECT_TRUE(readText(agentsDir() + "/reviewer.md").contains("you don't emit markers."));

    QFile::remove(planner);
    // A folder now occupies the name planner.md. It counts as present: the call neither fails nor
    // replaces it.
    QDir().mkpath(planner);
    af::ensureBuiltinAgentFiles();
    EXPECT_TRUE(QFileInfo(planner).isDir());
}

TEST_F(AgentFilesTest, AnAgentFileLinkedOutOfItsFolderIsNeitherReadNorWritten)
{
    const QString outside = tempPath("outside/secret.md");
    writeText(outside, "---\nname: secret\n---\n\nTOKEN");
    QDir().mkpath(agentsDir());
    // Fatal, since without the link the checks below would pass or fail for the wrong reason.
    ASSERT_TRUE(QFile::link(outside, agentsDir() + "/linked.md"));
    writeText(agentsDir() + "/own.md", "---\nname: own\n---\n\nPrompt");

    // linked.md would show up as "secret", the name inside its target, so a list holding just
    // "own" proves that the link was not followed.
    QStringList names;
    for (const ScannedAgent &agent : af::scanAgentFolder(agentsDir()))
        names << agent.name;
    EXPECT_EQ(names, QStringList { "own" });
    // Loading reports a link out of the folder as no prompt; saving through it, below, throws.
    EXPECT_EQ(af::loadSystemPrompt(agentsDir() + "/linked.md"), std::nullopt);
    try {
        af::saveAgentFile(agentsDir() + "/linked.md", "linked",
                          { "linked", "", "", "P", std::nullopt, QString(), "i", "c" });
        ADD_FAILURE() << "not refused";
    } catch (const FileSystemError &error) {
        EXPECT_TRUE(error.description().contains("is a link to a place outside its folder"));
    }
    // The refused save must not have written through the link.
    EXPECT_EQ(readText(outside), "---\nname: secret\n---\n\nTOKEN");
}

// A hand-written agent's settings that the editor does not show survive a save that changes one
// field; only that field's line changes. Flows are saved the same way.
TEST_F(AgentFilesTest, SavingKeepsEveryKeyAndLineTheEditorDidNotChange)
{
    // Mixes keys the editor knows with ones it doesn't (permissionMode, mcpServers, hooks), a
    // nested list, a comment, CR LF breaks and a tool list without a space after the comma. There
    // is no icon line, so reading supplies the default.
    const QByteArray original = "---\r\n"
                                "name: reviewer\r\n"
                                "description: Reviews diffs\r\n"
                                "tools: Read,Grep\r\n"
                                "permissionMode: plan\r\n"
                                "mcpServers:\r\n"
                                "  - github\r\n"
                                "# hooks are set by hand\r\n"
                                "hooks:\r\n"
                                "  PreToolUse: ./check.sh\r\n"
                                "color: #123456\r\n"
                                "---\r\n"
                                "\r\n"
                                "You review.\r\n";
    const QString path = agentsDir() + "/reviewer.md";
    writeText(path, original);
    ScannedAgent read = *af::parseAgentFile(path);

    // Saved unchanged: the same bytes.
    af::saveAgentFile(path, "reviewer", read);
    // "Read,Grep" would be written as "Read, Grep" if the line were made anew; it stays as typed
    // because its value did not change.
    EXPECT_EQ(readText(path), QString::fromUtf8(original));

    // A new description changes that line only; an icon the file lacked joins the block after the
    // known key before it.
    read.description = "Reviews every diff";
    read.icon = "eye";
    af::saveAgentFile(path, "reviewer", read);
    // The key order puts icon after model, but the file has no model line, so icon follows tools,
    // the nearest earlier key present. It does not go after permissionMode, which the editor
    // doesn't know.
    EXPECT_EQ(readText(path),
              QString::fromUtf8(
                  QByteArray(original)
                      .replace("description: Reviews diffs\r\n", "description: Reviews every diff\r\n")
                      .replace("tools: Read,Grep\r\n", "tools: Read,Grep\r\nicon: eye\r\n")));

    // A new prompt keeps the block as it is, the blank line under it and the file's line ending.
    read.systemPrompt = "You review carefully.";
    af::saveAgentFile(path, "reviewer", read);
    const QString saved = readText(path);
    EXPECT_TRUE(saved.contains(
        "mcpServers:\r\n  - github\r\n# hooks are set by hand\r\nhooks:\r\n  PreToolUse: ./check.sh\r\n"));
    // The prompt was passed without a line break; the CR LF that ended the old body is kept after
    // the new one.
    EXPECT_TRUE(saved.endsWith("---\r\n\r\nYou review carefully.\r\n"));
    EXPECT_EQ(af::parseAgentFile(path)->systemPrompt, "You review carefully.");
    EXPECT_EQ(af::parseAgentFile(path)->allowedTools, QStringList({ "Read", "Grep" }));
}
