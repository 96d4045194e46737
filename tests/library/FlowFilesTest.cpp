/*
 * Exercises reading, writing and managing flow .md files directly, without the service. Text is
 * parsed into a ScannedFlow, whose FlowValues part can be edited and passed to saveFlowFile, which
 * merges it into the existing file; flowFileText instead lays out a complete new one. Several
 * tests go round that loop and compare values or exact text, so defaults, omitted lines and key
 * order must agree between reader and writer.
 */
#include "LibraryTestSupport.h"

#include "library/FlowFiles.h"

using namespace corvane;
using namespace corvane::test;
namespace ff = corvane::flowfiles;

class FlowFilesTest : public CorvaneTest
{
protected:
    QString flowsDir() const { return homePath() + "/.claude/flows"; }
};

TEST_F(FlowFilesTest, FilesReadWithDefaultsFlagsAndLists)
{
    writeText(flowsDir() + "/plain.md", "Whole text\n");
    writeText(flowsDir() + "/keys.md",
              "---\nname:\nagents: planner,reviewer\ngates: []\nskip-review: yes\nskip-implementation: "
              "1\nrequires-diff: "
              "on\ndefault-open-workspace: TRUE\npermission-mode: bogus\n---\nprompt");
    writeText(flowsDir() + "/.hidden.md", "x");
    writeText(flowsDir() + "/caps.MD", "x");

    QList<ScannedFlow> flows = ff::scanFlowFolder(flowsDir());
    std::sort(flows.begin(), flows.end(), [](auto &a, auto &b) { return a.filePath < b.filePath; });
    // Two of the four files count; the dot file and the upper-case extension are skipped.
    ASSERT_EQ(flows.size(), 2);
    const ScannedFlow &keys = flows[0];
    // A name key with no value reads as an empty name. The file name stands in only when there is
    // no block or key, as with plain.md below.
    EXPECT_EQ(keys.name, "");
    EXPECT_EQ(keys.availableAgentNames, (QStringList { "planner", "reviewer" }));
    EXPECT_EQ(keys.enabledGateNames, QStringList());
    EXPECT_TRUE(keys.skipReviewPhase);
    EXPECT_TRUE(keys.skipImplementationPhase);
    // "yes", "1" and "TRUE" are accepted as true, but "on" is no known flag, so the value stays at
    // its default, false.
    EXPECT_FALSE(keys.requiresExistingDiff);
    EXPECT_TRUE(keys.defaultOpenWorkspace);
    // An unknown permission mode is kept as written, not replaced by the default.
    EXPECT_EQ(keys.permissionModeRaw, "bogus");
    const ScannedFlow &plain = flows[1];
    EXPECT_EQ(plain.name, "plain");
    EXPECT_EQ(plain.description, "");
    EXPECT_EQ(plain.icon, "bolt.fill");
    EXPECT_EQ(plain.colorHex, "#3D8BFF");
    EXPECT_TRUE(plain.availableAgentNames.isEmpty());
    // No gates line gives no value, while "gates: []" in keys.md gives an empty list.
    EXPECT_EQ(plain.enabledGateNames, std::nullopt);
    EXPECT_EQ(plain.permissionModeRaw, "acceptEdits");
    EXPECT_EQ(plain.coordinatorPrompt, "Whole text\n");

    // Spaces and case are ignored. An unrecognised word gives no value rather than false, which
    // leaves the default to the caller.
    EXPECT_EQ(ff::parseFlag(" No "), false);
    EXPECT_EQ(ff::parseFlag("on"), std::nullopt);
}

TEST_F(FlowFilesTest, WrittenLayoutAndTemplate)
{
    FlowValues v;
    v.name = "f";
    v.icon = "i";
    v.colorHex = "#000000";
    v.enabledGateNames = QStringList();
    v.requiresExistingDiff = true;
    v.permissionModeRaw = "ask";
    v.coordinatorPrompt = "P";
    // Empty text, an empty agent list and false flags write no line. The empty gate list does
    // write "gates: []", since leaving it out would read back as no selection.
    EXPECT_EQ(ff::flowFileText(v),
              "---\nname: f\nicon: i\ncolor: #000000\ngates: []\nrequires-diff: "
              "true\npermission-mode: ask\n---\n\nP\n");
    EXPECT_EQ(
        ff::flowTemplate("x"),
        "---\nname: x\ndescription: A short description of what this flow does\nicon: bolt.fill\ncolor: "
        "#3D8BFF\npermission-mode: acceptEdits\n---\n\n# x Coordinator\n\nYou are the Coordinator for the "
        "\"x\" "
        "automation flow...\n");
    // The comma operator writes the file first and then yields its path, so the file exists when
    // it is parsed.
    ScannedFlow back
        = *ff::parseFlowFile((writeText(tempPath("f.md"), ff::flowFileText(v).toUtf8()), tempPath("f.md")));
    // The cast leaves out what ScannedFlow adds, such as the file path, and compares just the
    // values.
    EXPECT_EQ(static_cast<FlowValues>(back), v);
}

TEST_F(FlowFilesTest, CreateSaveRenameAndDelete)
{
    const QString project = tempPath("proj");
    const QString path = ff::createProjectFlow("ship", project);
    EXPECT_EQ(path, project + "/.corvane/flows/ship.md");
    try {
        ff::createProjectFlow("ship", project);
        ADD_FAILURE();
    } catch (const AutomationFlowsServiceError &e) {
        EXPECT_EQ(e.description(), "A flow named 'ship' already exists");
    }
    EXPECT_THROW(ff::createUserFlow("a/b"), AutomationFlowsServiceError);
    // Two dots hold no slash but still name the parent folder, so they are refused as well.
    EXPECT_THROW(ff::createUserFlow(".."), AutomationFlowsServiceError);

    FlowValues v = *ff::parseFlowFile(path);
    v.name = " release ";
    // The second argument is the flow's current name; the new one, trimmed, decides the file name
    // and the name key.
    const FlowSaveTarget target = ff::saveFlowFile(path, "ship", v);
    EXPECT_EQ(target.filePath, project + "/.corvane/flows/release.md");
    EXPECT_EQ(target.name, "release");
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(ff::parseFlowFile(target.filePath)->name, "release");

    writeText(project + "/.corvane/flows/other.md", "keep");
    v.name = "other";
    EXPECT_THROW(ff::saveFlowFile(target.filePath, "release", v), AutomationFlowsServiceError);
    // The refused rename touches neither file: the other flow keeps its text and the source stays
    // where it was.
    EXPECT_EQ(readText(project + "/.corvane/flows/other.md"), "keep");
    EXPECT_TRUE(exists(target.filePath));

    v.name = "";
    // Written as is, the second line would be a name key of its own. The break becomes a space, so
    // the text stays inside the description and the name is still "release", kept because the new
    // name is empty.
    v.description = "multi\nname: injected";
    EXPECT_EQ(ff::saveFlowFile(target.filePath, "release", v).filePath, target.filePath);
    EXPECT_EQ(ff::parseFlowFile(target.filePath)->name, "release");
    EXPECT_EQ(ff::parseFlowFile(target.filePath)->description, "multi name: injected");
    EXPECT_EQ(ff::loadCoordinatorPrompt(target.filePath), v.coordinatorPrompt);

    v.name = "moved";
    // The source file does not exist, so the rename fails as a file system error and must not
    // create moved.md.
    EXPECT_THROW(ff::saveFlowFile(project + "/.corvane/flows/vanished.md", "vanished", v), FileSystemError);
    EXPECT_FALSE(exists(project + "/.corvane/flows/moved.md"));

    ff::deleteFlowFile(target.filePath);
    EXPECT_FALSE(exists(target.filePath));
    writeText(tempPath("x.md"), "keep");
    EXPECT_THROW(ff::deleteFlowFile(tempPath("x.md")), AutomationFlowsServiceError);
}

TEST_F(FlowFilesTest, DefaultFlowsWrittenWhenMissing)
{
    ff::ensureDefaultFlowFiles();
    const QString build = flowsDir() + "/build-and-test.md";
    const QString quick = flowsDir() + "/quick-fix.md";
    EXPECT_TRUE(readText(build).startsWith(
        "---\nname: build-and-test\ndescription: Plan, implement, validate against quality gates, then "
        "review. The "
        "canonical end-to-end flow.\nicon: hammer.fill\ncolor: #3D8BFF\nagents: [planner, "
        "reviewer]\npermission-mode: "
        "acceptAll\ndefault-open-workspace: true\n---\n\n# Build-and-Test Coordinator\n"));
    EXPECT_TRUE(readText(quick).contains("\nskip-review: true\npermission-mode: acceptAll\n"));
    // These are UTF-8 byte counts, so even a one-character change to a default prompt has to be
    // made here too.
    EXPECT_EQ(ff::defaultFlows().at(0).coordinatorPrompt.toUtf8().size(), 1424);
    EXPECT_EQ(ff::defaultFlows().at(1).coordinatorPrompt.toUtf8().size(), 612);
    for (const FlowValues &flow : ff::defaultFlows()) {
        const ScannedFlow read = *ff::parseFlowFile(flowsDir() + "/" + flow.name + ".md");
        EXPECT_EQ(static_cast<FlowValues>(read), flow);
    }

    // Presence goes by file name: the key now says "renamed", yet no second quick-fix.md may be
    // written.
    writeText(quick, "---\nname: renamed\n---\n");
    // Undecodable content still counts as an existing file, so the call leaves it until it is
    // removed below.
    writeText(build, "\xff not utf-8");
    ff::ensureDefaultFlowFiles();
    EXPECT_EQ(readText(quick), "---\nname: renamed\n---\n");
    EXPECT_EQ(QDir(flowsDir()).entryList(QDir::Files).size(), 2);
    QFile::remove(build);
    ff::ensureDefaultFlowFiles();
    EXPECT_TRUE(readText(build).endsWith("rather than guessing.\n"));
}

TEST_F(FlowFilesTest, SavingKeepsEveryKeyAndLineTheEditorDidNotChange)
{
    const QString path = tempPath("proj/.corvane/flows/ship.md");
    // The owner and retries keys and the comment are unknown to the editor, and the text has no
    // final line break.
    const QByteArray original = "---\nname: ship\n# owner: release team\nowner: release\nicon: bolt.fill\n"
                                "permission-mode: ask\nretries: 3\n---\n\nShip it.";
    writeText(path, original);
    FlowValues values = *ff::parseFlowFile(path);
    values.skipReviewPhase = true;
    ff::saveFlowFile(path, "ship", values);
    // The new line goes after icon, the nearest known key before it in the writing order, and not
    // after the unknown owner line. The missing final break stays missing.
    EXPECT_EQ(readText(path),
              "---\nname: ship\n# owner: release team\nowner: release\nicon: bolt.fill\n"
              "skip-review: true\npermission-mode: ask\nretries: 3\n---\n\nShip it.");
    // A complete new layout ends with a line break, so the text above can only come from a merge.
    EXPECT_TRUE(ff::flowFileText(values).endsWith("Ship it.\n"));
}
