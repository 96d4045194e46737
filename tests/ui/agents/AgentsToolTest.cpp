// The Agents tool against real files under a private home, a real store and the real trash.

#include "LibraryToolFixture.h"

#include "model/AgentDefinition.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "platform/AppPaths.h"
#include "ui/agents/AgentCardView.h"
#include "ui/agents/AgentsMetricCard.h"
#include "ui/agents/AgentsOverviewToolView.h"
#include "ui/agents/AgentsToolModel.h"
#include "ui/agents/CreateAgentSheet.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/transcript/LiveMarkdownEditor.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// Adds the user's agents folder and short cuts for scanning, finding and creating agents to the
// fixture shared by the library tools. Scans finish later than the call that starts them, so a
// test waits before it looks at the list.
class AgentsToolTest : public LibraryToolTest<AgentsToolModel, AgentsOverviewToolView>
{
protected:
    QString userAgents() const { return homePath() + QStringLiteral("/.claude/agents"); }
    // The assertion sits in a helper, so a timeout marks the test as failed but returns only from
    // here; the calling test goes on with whatever the list holds.
    void reloadAndWait()
    {
        model().reload();
        ASSERT_TRUE(waitUntil([&] { return !model().isLoading(); }));
    }
    // Returns the first match, or null when there is none. The same name may exist for the user
    // and in a project, and then the list's order decides which one comes back.
    store::Ref<AgentDefinition> agentNamed(const QString &name)
    {
        for (const auto &agent : model().agents())
            if (agent->name() == name)
                return agent;
        return nullptr;
    }
    // Takes the steps of the create sheet in their order: startCreate blanks the name and resets
    // the location, so both are set after it. The outcome isn't checked here; callers read
    // showCreateSheet and createError.
    void create(const QString &name, const AgentLocation &location = AgentLocation::user())
    {
        model().startCreate();
        model().setCreateName(name);
        model().setCreateLocation(location);
        model().createAgent();
    }
};

TEST(AgentsToolPure, ToolsTextParsing)
{
    // Blank text means no list at all, while text with nothing but commas and spaces means an
    // empty list. " Read ,, Edit " splits into " Read ", "" and " Edit "; the spaces are trimmed
    // and the empty piece dropped, which leaves Read and Edit.
    const struct {
        QString text;
        std::optional<QStringList> tools;
    } cases[] = {
        { "", std::nullopt },
        { " \n\t ", std::nullopt },
        { ", ,", QStringList {} },
        { " Read ,, Edit ", QStringList { "Read", "Edit" } },
        { "Bash", QStringList { "Bash" } },
        { "Read,\nEdit", QStringList { "Read", "\nEdit" } }, // line breaks inside pieces stay
    };
    for (const auto &c : cases)
        EXPECT_EQ(AgentsToolModel::parseToolsText(c.text), c.tools) << c.text.toStdString();
    // The way back joins with a comma and a space, and no list gives empty text, so an absent list
    // survives a trip through the form.
    EXPECT_EQ(AgentsToolModel::toolsText(QStringList { "Read", "Edit" }), "Read, Edit");
    EXPECT_EQ(AgentsToolModel::toolsText(std::nullopt), "");
    // The card shows nothing both for no list and for an empty one, though the parser keeps the
    // two apart.
    EXPECT_EQ(AgentCardView::toolCountText(std::nullopt), "");
    EXPECT_EQ(AgentCardView::toolCountText(QStringList {}), "");
    EXPECT_EQ(AgentCardView::toolCountText(QStringList { "a" }), "1 tool");
    EXPECT_EQ(AgentCardView::toolCountText(QStringList { "a", "b" }), "2 tools");
}

TEST_F(AgentsToolTest, CountsAndLocationsFollowTheStoredScope)
{
    reloadAndWait();
    // Counts what the tool lists before the two files exist, so the figures below hold however
    // many agents that is. With 3 of them, the total becomes 5, project 1 and user 4.
    const size_t builtins = model().agents().size();
    writeFile(userAgents() + "/mine.md", "---\nname: mine\n---\nbody\n");
    writeFile(projectPath() + "/.claude/agents/theirs.md", "---\nname: theirs\n---\nbody\n");
    reloadAndWait();
    ASSERT_EQ(model().agents().size(), builtins + 2);
    // A scope that is neither user nor project counts as the user's and is labelled "User", so the
    // project and user counts still add up to the total.
    agentNamed("mine")->setScopeRaw(QStringLiteral("team"));
    const AgentsToolModel::Counts counts = model().counts();
    EXPECT_EQ(counts.total, int(builtins) + 2);
    EXPECT_EQ(counts.project, 1);
    EXPECT_EQ(counts.user, int(builtins) + 1);
    EXPECT_EQ(AgentCardView::locationLabel(*agentNamed("mine")), "User");
    EXPECT_EQ(AgentCardView::locationLabel(*agentNamed("theirs")), "Proj");
    // With the link to its project cut, the agent falls back from the label "Proj" to the general
    // "Project", and not to "User".
    agentNamed("theirs")->setProject(nullptr);
    EXPECT_EQ(AgentCardView::locationLabel(*agentNamed("theirs")), "Project");
}

TEST_F(AgentsToolTest, CreateTrimsRefusesExistingStemsAndBadNames)
{
    // The spaces around the name must reach neither the file's name nor the name written inside
    // it.
    create(QStringLiteral("  implementer  "));
    EXPECT_FALSE(model().showCreateSheet());
    EXPECT_FALSE(model().createError());
    EXPECT_TRUE(readFile(userAgents() + "/implementer.md").contains("name: implementer"));
    // The file is there as soon as createAgent returns, but the list catches up later, hence the
    // wait.
    ASSERT_TRUE(waitUntil([&] { return agentNamed("implementer") != nullptr; }));
    EXPECT_FALSE(model().detail()) << "no editor opens";

    // A refusal leaves the sheet open with the typed name in it, which is why the next step can
    // change the location alone and try again.
    create(QStringLiteral("implementer"));
    EXPECT_TRUE(model().showCreateSheet());
    EXPECT_EQ(model().createError(), "An agent named 'implementer' already exists");
    EXPECT_EQ(model().createName(), "implementer");
    // The same name in a project is fine.
    model().setCreateLocation(AgentLocation::inProject(QUrl::fromLocalFile(projectPath())));
    model().createAgent();
    EXPECT_FALSE(model().showCreateSheet());
    EXPECT_TRUE(QFileInfo::exists(projectPath() + "/.claude/agents/implementer.md"));

    // A slash would turn the name into a path through a subfolder, and a leading dot would make a
    // hidden file. Both are refused with an error, and the checks after the loop make sure that
    // nothing was left on disk.
    for (const QString &bad : { QStringLiteral("a/b"), QStringLiteral(".hidden") }) {
        create(bad);
        EXPECT_TRUE(model().showCreateSheet()) << bad.toStdString();
        EXPECT_TRUE(model().createError()) << bad.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(userAgents() + "/a"));
    EXPECT_FALSE(QFileInfo::exists(userAgents() + "/.hidden.md"));

    // Blank: nothing happens, the sheet stays; a new opening starts blank.
    create(QStringLiteral(" \t "));
    EXPECT_TRUE(model().showCreateSheet());
    model().startCreate();
    EXPECT_EQ(model().createName(), "");
    EXPECT_EQ(model().createLocation(), AgentLocation::user());
    EXPECT_FALSE(model().createError());
}

TEST_F(AgentsToolTest, SaveRewritesRenamesAndRestoreRereads)
{
    writeFile(userAgents() + "/writer.md", "---\nname: writer\ntools: Read, Edit\n---\nOld body\n");
    writeFile(userAgents() + "/taken.md", "---\nname: taken\n---\nx\n");
    reloadAndWait();
    model().openEditor(agentNamed("writer"));
    EXPECT_EQ(model().edit().toolsText, "Read, Edit");
    EXPECT_EQ(model().edit().systemPrompt.trimmed(), "Old body");
    // Filling the form from the file must not count as an edit.
    EXPECT_FALSE(model().hasUnsavedChanges());

    AgentEditorValues values = model().edit();
    // The form's values are a copy, so edits take effect only once setEdit hands them back.
    values.systemPrompt = QStringLiteral("New body");
    values.toolsText = QStringLiteral(" Bash ,, Read ");
    // A model of spaces only counts as none: the saved file must have no model line, not an empty
    // one.
    values.model = QStringLiteral("   ");
    model().setEdit(values);
    EXPECT_TRUE(model().hasUnsavedChanges());
    ASSERT_TRUE(model().save());
    EXPECT_FALSE(model().hasUnsavedChanges());
    const QString text = readFile(userAgents() + "/writer.md");
    EXPECT_TRUE(text.contains("New body"));
    // The list is tidied on the way to the file: " Bash ,, Read " is written as "Bash, Read", in
    // the order typed.
    EXPECT_TRUE(text.contains("tools: Bash, Read"));
    EXPECT_FALSE(text.contains("model:"));

    // Renaming onto an existing stem: the error shows, both files stay, still dirty.
    values = model().edit();
    values.name = QStringLiteral("taken");
    model().setEdit(values);
    EXPECT_FALSE(model().save());
    EXPECT_EQ(model().saveError(), "An agent named 'taken' already exists");
    EXPECT_TRUE(model().hasUnsavedChanges());
    EXPECT_TRUE(readFile(userAgents() + "/taken.md").contains("x"));
    EXPECT_TRUE(QFileInfo::exists(userAgents() + "/writer.md"));

    // Restore reads the file again, changed outside meanwhile, and clears the error.
    writeFile(userAgents() + "/writer.md", "---\nname: writer\n---\nEdited elsewhere\n");
    model().restoreOriginal();
    EXPECT_FALSE(model().saveError());
    EXPECT_FALSE(model().hasUnsavedChanges());
    EXPECT_EQ(model().edit().name, "writer");
    EXPECT_EQ(model().edit().systemPrompt.trimmed(), "Edited elsewhere");

    // A blank name keeps the stem, and the form shows the name stored.
    values = model().edit();
    values.name = QStringLiteral("  ");
    values.description = QStringLiteral("Writes");
    model().setEdit(values);
    ASSERT_TRUE(model().save());
    EXPECT_EQ(model().edit().name, "writer");
    EXPECT_FALSE(model().hasUnsavedChanges());
    // The new description proves that the save really wrote the file and didn't stop at the blank
    // name.
    EXPECT_TRUE(readFile(userAgents() + "/writer.md").contains("description: Writes"));
}

TEST_F(AgentsToolTest, DeleteMovesTheFileToTheTrashOrShowsWhyNot)
{
    writeFile(userAgents() + "/gone.md", "---\nname: gone\n---\nbody\n");
    writeFile(userAgents() + "/stays.md", "---\nname: stays\n---\nbody\n");
    reloadAndWait();
    model().openEditor(agentNamed("gone"));
    // The file is moved and the editor closed by the time this returns; the list drops the agent
    // only after a later scan, which the wait at the end of this part covers.
    ASSERT_TRUE(model().deleteAgent(agentNamed("gone")));
    EXPECT_FALSE(model().detail());
    EXPECT_FALSE(QFileInfo::exists(userAgents() + "/gone.md"));
    // The desktop trash keeps the files themselves in Trash/files under the data folder, so the
    // deleted file must turn up there under its own name.
    const QString trashFiles
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
    EXPECT_TRUE(QFileInfo::exists(trashFiles + "/gone.md")) << trashFiles.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !model().isLoading() && !agentNamed("gone"); }));

    // A trash that cannot take the file: the file stays and the failure shows.
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash")
        .removeRecursively();
    // A plain file now sits where the trash folder belongs, so the folder can't be created again.
    // The old folder has to be removed first, or this path couldn't be written as a file.
    writeFile(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash",
              "not a folder");
    model().openEditor(agentNamed("stays"));
    EXPECT_FALSE(model().deleteAgent(agentNamed("stays")));
    EXPECT_TRUE(QFileInfo::exists(userAgents() + "/stays.md"));
    ASSERT_TRUE(model().saveError());
    EXPECT_TRUE(model().saveError()->contains("trash"));
    EXPECT_TRUE(model().detail()) << "the editor stays";
}

TEST_F(AgentsToolTest, AReloadAskedForDuringAScanRunsAfterIt)
{
    // Starts over with a model that knows no projects, so the first scan can't find late.md and
    // only a second one can.
    m_model = std::make_unique<AgentsToolModel>(m_container, QList<QUrl> {});
    writeFile(projectPath() + "/.claude/agents/late.md", "---\nname: late\n---\nbody\n");
    model().reload(); // without the project
    // The scan must still be running here; otherwise the new paths would arrive after it and the
    // test would prove nothing about overlapping requests.
    ASSERT_TRUE(model().isLoading());
    model().setProjectPaths({ QUrl::fromLocalFile(projectPath()) }); // asked for while the scan runs
    // If the request made during the scan were dropped, the agent would not appear and this wait
    // would run out.
    ASSERT_TRUE(waitUntil([&] { return agentNamed("late") != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return !model().isLoading(); }));
}

TEST_F(AgentsToolTest, AnOpenAgentFollowsItsFileAndAsksBeforeSavingOverAChange)
{
    checkAnOpenFileFollowsItsFile(projectPath() + "/.claude/agents/helper.md");
}

TEST_F(AgentsToolTest, HeaderItemsFollowTheState)
{
    // The display name differs from both the file's name and the agent's name, so "The One" can
    // only come from the display-name line.
    writeFile(userAgents() + "/one.md", "---\nname: one\ndisplay-name: The One\n---\nbody\n");
    checkHeaderFollowsTheState({ "newAgent", "Agents", "Delete Agent", "The One" });
}

TEST_F(AgentsToolTest, TheCreateSheetsKeys)
{
    checkTheCreateSheetsKeys("newAgent", "User (~/.claude/agents)", "/.claude/agents/keyed.md");
}

} // namespace

// The count cards measure themselves again at a new text size: the page lays them out at the
// height their larger figures need, not the one they had.
TEST_F(AgentsToolTest, TheCountCardsGrowWithTheTextSize)
{
    // The text scale is shared by the whole process, so it is reset by a destructor, which also
    // runs when an ASSERT leaves the test early. Declared before the page, it runs after the page
    // is gone.
    struct Restore {
        ~Restore() { design::DesignScale::shared().setTextSizeScale(1.0); }
    } restore;
    WindowStateModel windowState;
    AgentsOverviewToolView page(&windowState, { QUrl::fromLocalFile(projectPath()) }, m_container);
    page.resize(900, 700);
    page.show();
    const QList<AgentsMetricCard *> cards = page.findChildren<AgentsMetricCard *>();
    ASSERT_FALSE(cards.isEmpty());
    // Layout settles only as events are handled. Waiting for it makes the height noted next a
    // settled one and not a leftover from before the first layout.
    ASSERT_TRUE(waitUntil([&] { return cards.first()->height() == cards.first()->sizeHint().height(); }));
    const int before = cards.first()->height();

    design::DesignScale::shared().setTextSizeScale(1.5);
    // The size hint must grow at once, before any events run. Without this check the loop below
    // could pass with cards that ignored the new scale, since their old height would still match
    // their old hint.
    ASSERT_GT(cards.first()->sizeHint().height(), before);
    for (AgentsMetricCard *card : cards)
        EXPECT_TRUE(waitUntil([&] { return card->height() == card->sizeHint().height(); }))
            << card->height() << " high for " << card->sizeHint().height();
}
