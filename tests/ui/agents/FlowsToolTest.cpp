// The Flows tool against real files under a private home, a real store and the real trash.

#include "LibraryToolFixture.h"

#include "model/AutomationFlow.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/QualityGate.h"
#include "ui/agents/CreateFlowSheet.h"
#include "ui/agents/FlowCardView.h"
#include "ui/agents/FlowsMetricCard.h"
#include "ui/agents/FlowsOverviewToolView.h"
#include "ui/agents/FlowsToolModel.h"
#include "ui/design/KestoButton.h"
#include "ui/foundation/WindowStateModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace corvane;
using namespace corvane::test;

namespace {

// Drives a tool model, and a page built on it, that list, create, edit, save and trash flow files,
// and checks the outcome on disk, in the records and in the widgets. Tests on the model alone use
// the fixture's lazily built model() and its container: they write files, rescan, then look
// records up by name, since a written file yields no record until a scan has run. Tests on the
// page build their own, whose separate model shares that container, and wait for its first load.
// Three tests only hand flow-specific names and paths to checks in the shared fixture.
class FlowsToolTest : public LibraryToolTest<FlowsToolModel, FlowsOverviewToolView>
{
protected:
    QString userFlows() const { return homePath() + QStringLiteral("/.claude/flows"); }
    // Rescanning goes on after reloadServices() returns, and flows and agents load separately, so
    // both loading flags must drop before a test looks at the result. A timed-out ASSERT_TRUE
    // returns from this helper only and the calling test runs on, which is why callers that
    // dereference a flow assert on flowNamed() first.
    void reloadAndWait()
    {
        model().reloadServices();
        ASSERT_TRUE(waitUntil([&] { return !model().isLoading() && !model().agentsService().isLoading(); }));
    }
    // Scans the model's current list and gives the first flow whose name matches exactly, or null
    // when there is none. The null result lets waits poll it for a flow that has yet to appear or
    // to go.
    store::Ref<AutomationFlow> flowNamed(const QString &name)
    {
        for (const auto &flow : model().flows())
            if (flow->name() == name)
                return flow;
        return nullptr;
    }
    // Takes the same steps as a user of the sheet. Opening comes first because it resets the name
    // and location, so values set earlier would be lost. The name is passed on untrimmed, and
    // callers judge the outcome by showCreateSheet() and createError().
    void create(const QString &name, const FlowLocation &location = FlowLocation::user())
    {
        model().openCreateSheet();
        model().setCreateName(name);
        model().setCreateLocation(location);
        model().createFlow();
    }
};

TEST(FlowsToolPure, CountTexts)
{
    EXPECT_EQ(FlowsToolModel::agentCountText(0), "0 agents");
    EXPECT_EQ(FlowsToolModel::agentCountText(1), "1 agent");
    EXPECT_EQ(FlowsToolModel::agentCountText(2), "2 agents");
    // An absent gate list and an empty one mean opposite things: std::nullopt is no filter, so
    // every gate applies, while an empty list is a filter that lets none through.
    EXPECT_EQ(FlowsToolModel::gateCountText(std::nullopt), "all gates");
    EXPECT_EQ(FlowsToolModel::gateCountText(QStringList {}), "0 gates");
    EXPECT_EQ(FlowsToolModel::gateCountText(QStringList { "a" }), "1 gate");
    EXPECT_EQ(FlowsToolModel::gateCountText(QStringList { "a", "b" }), "2 gates");
}

TEST(FlowsToolPure, DirtyComparesEveryPairAndTellsAbsentGatesFromEmpty)
{
    const FlowEditorValues base;
    // Each row changes one field of a fresh copy of the defaults, so a failure names the field
    // that the comparison misses. A field added to FlowEditorValues needs a row here, or an edit
    // to it could go unnoticed as a change. The lambdas capture nothing, which lets them convert
    // to the plain function pointer.
    const struct {
        const char *what;
        void (*change)(FlowEditorValues &);
    } cases[] = {
        { "name", [](FlowEditorValues &v) { v.name = "x"; } },
        { "description", [](FlowEditorValues &v) { v.description = "x"; } },
        { "icon", [](FlowEditorValues &v) { v.icon = ""; } },
        { "colour", [](FlowEditorValues &v) { v.colorHex = "#3d8bff"; } },
        { "prompt", [](FlowEditorValues &v) { v.coordinatorPrompt = "x"; } },
        { "agents", [](FlowEditorValues &v) { v.availableAgentNames = QStringList { "a" }; } },
        { "gates absent vs empty", [](FlowEditorValues &v) { v.enabledGateNames = QStringList {}; } },
        { "skip impl", [](FlowEditorValues &v) { v.skipImpl = true; } },
        { "skip review", [](FlowEditorValues &v) { v.skipReview = true; } },
        { "requires diff", [](FlowEditorValues &v) { v.requiresDiff = true; } },
        { "mode", [](FlowEditorValues &v) { v.permissionModeRaw = "ask"; } },
        { "mode in another case", [](FlowEditorValues &v) { v.permissionModeRaw = "AcceptEdits"; } },
        { "open workspace", [](FlowEditorValues &v) { v.defaultOpenWorkspace = true; } },
    };
    for (const auto &c : cases) {
        FlowEditorValues changed = base;
        c.change(changed);
        EXPECT_NE(changed, base) << c.what;
    }
    FlowEditorValues a = base, b = base;
    a.availableAgentNames = QStringList { "x", "y" };
    b.availableAgentNames = QStringList { "y", "x" };
    EXPECT_NE(a, b) << "agent order counts";
    // Both sides now hold a gate list that is present but empty, and must be equal. Together with
    // the "gates absent vs empty" row this pins the difference on presence, not on emptiness.
    a.enabledGateNames = QStringList {};
    b = a;
    EXPECT_EQ(a, b);
}

TEST_F(FlowsToolTest, CountsFollowTheStoredScope)
{
    writeFile(userFlows() + "/mine.md", "---\nname: mine\n---\nbody\n");
    writeFile(projectPath() + "/.corvane/flows/theirs.md", "---\nname: theirs\n---\nbody\n");
    reloadAndWait();
    ASSERT_TRUE(flowNamed("mine") && flowNamed("theirs"));
    // The total is read from the list instead of being fixed at two, so the sums hold whatever
    // other flows the list has.
    const size_t total = model().flows().size();
    // The record's scope is changed directly while its file stays in the user folder, so the
    // counts must come from the stored text. With the capital letter "mine" still falls under
    // user, leaving "theirs" as the one project flow.
    flowNamed("mine")->setScopeRaw(QStringLiteral("Project")); // only exactly "project" counts as project
    const FlowsToolModel::Counts counts = model().counts();
    EXPECT_EQ(counts.total, int(total));
    EXPECT_EQ(counts.project, 1);
    EXPECT_EQ(counts.user, int(total) - 1);
}

TEST_F(FlowsToolTest, CreateTrimsRefusesExistingStemsAndBadNames)
{
    create(QStringLiteral("  Builder  "));
    EXPECT_FALSE(model().showCreateSheet());
    EXPECT_FALSE(model().createError());
    EXPECT_TRUE(QFileInfo::exists(userFlows() + "/Builder.md"));
    // The file is there as soon as createFlow() returns, but the record may arrive later, so the
    // lookup has to wait.
    ASSERT_TRUE(waitUntil([&] { return flowNamed("Builder") != nullptr; }));
    EXPECT_FALSE(model().detail()) << "no editor opens";
    // create() sets no icon or colour, so these are the values a new flow starts with.
    EXPECT_EQ(flowNamed("Builder")->icon(), "bolt.fill");
    EXPECT_EQ(flowNamed("Builder")->colorHex(), "#3D8BFF");

    create(QStringLiteral("Builder"));
    EXPECT_TRUE(model().showCreateSheet());
    EXPECT_EQ(model().createError(), "A flow named 'Builder' already exists");
    EXPECT_EQ(model().createName(), "Builder");
    // The refused sheet is still open with its name, so changing the location and submitting again
    // is enough; going through create() would reopen it. The same stem now succeeds because a name
    // has to be unique within its folder, not across locations.
    model().setCreateLocation(FlowLocation::inProject(QUrl::fromLocalFile(projectPath())));
    model().createFlow();
    EXPECT_FALSE(model().showCreateSheet());
    EXPECT_TRUE(QFileInfo::exists(projectPath() + "/.corvane/flows/Builder.md"));

    // A slash would turn the name into a folder plus a file, and a leading dot would make a hidden
    // file. Both are refused with an error, and the checks after the loop make sure that nothing
    // was left on disk, not even the folder "a".
    for (const QString &bad : { QStringLiteral("a/b"), QStringLiteral(".hidden") }) {
        create(bad);
        EXPECT_TRUE(model().showCreateSheet()) << bad.toStdString();
        EXPECT_TRUE(model().createError()) << bad.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(userFlows() + "/a"));
    EXPECT_FALSE(QFileInfo::exists(userFlows() + "/.hidden.md"));

    // This name trims to nothing. The sheet neither closes nor complains, and the error from the
    // last bad name is gone because create() reopened the sheet.
    create(QStringLiteral(" \t "));
    EXPECT_TRUE(model().showCreateSheet());
    EXPECT_FALSE(model().createError()) << "blank: nothing happens";
    model().openCreateSheet();
    EXPECT_EQ(model().createName(), "");
    EXPECT_EQ(model().createLocation(), FlowLocation::user());
}

TEST_F(FlowsToolTest, EditorTicksKeepOrderUnknownNamesAndTheGateFilter)
{
    writeFile(userFlows() + "/ticks.md", "---\nname: ticks\nagents: ghost\n---\nbody\n");
    reloadAndWait();
    ASSERT_TRUE(flowNamed("ticks"));
    model().openEditor(flowNamed("ticks"));
    // No agent called "ghost" is set up here, yet the name must survive editing, since dropping
    // names the list does not know would change the file without the user asking. It serves as the
    // fixed prefix in the checks below.
    const QStringList start = model().edit().availableAgentNames;
    EXPECT_EQ(start, QStringList { "ghost" });
    // Ticks append in the order they are made and a repeated tick adds nothing: "ghost" becomes
    // ghost, b, a. Unticking "b" then removes that name alone and leaves ghost, a.
    model().setAgentTicked("b", true);
    model().setAgentTicked("a", true);
    model().setAgentTicked("a", true);
    EXPECT_EQ(model().edit().availableAgentNames, start + QStringList({ "b", "a" }));
    model().setAgentTicked("b", false);
    EXPECT_EQ(model().edit().availableAgentNames, start + QStringList({ "a" }));
    EXPECT_TRUE(model().isDirty());

    // The file has no gates key, so the list starts absent. Switching the filter on makes it
    // present and empty, and unticking the last gate must leave it that way: falling back to
    // absent would turn "no gates" into "all gates".
    EXPECT_FALSE(model().edit().enabledGateNames);
    model().setGateFilter(true);
    EXPECT_EQ(model().edit().enabledGateNames, QStringList {});
    model().setGateTicked("lint", true);
    model().setGateTicked("build", true);
    EXPECT_EQ(model().edit().enabledGateNames, (QStringList { "lint", "build" }));
    model().setGateTicked("lint", false);
    model().setGateTicked("build", false);
    EXPECT_EQ(model().edit().enabledGateNames, QStringList {}) << "the filter stays on";
    model().setGateTicked("lint", true);
    model().setGateFilter(false);
    model().setGateFilter(true);
    EXPECT_EQ(model().edit().enabledGateNames, QStringList {}) << "off and on drops the ticks";
}

TEST_F(FlowsToolTest, GateNamesAreDistinctAndInPlainOrder)
{
    EXPECT_EQ(model().allGateNames(), QStringList {});
    auto &context = m_container->mainContext();
    // Four records go in, two of them named "lint", and three names come out, sorted regardless of
    // the order of insertion. The store accepts gates with the same name, so removing duplicates
    // is up to allGateNames().
    for (const char *name : { "lint", "Build", "test", "lint" })
        context.insert(store::make<QualityGate>(QString::fromLatin1(name), "true", 0, 60, true, 0, "", true));
    context.save();
    EXPECT_EQ(model().allGateNames(), (QStringList { "Build", "lint", "test" }));
}

TEST_F(FlowsToolTest, SaveRewritesRenamesAndRestoreRereads)
{
    writeFile(userFlows() + "/writer.md", "---\nname: writer\npermission-mode: whatever\n---\nOld body\n");
    writeFile(userFlows() + "/taken.md", "---\nname: taken\n---\nx\n");
    reloadAndWait();
    ASSERT_TRUE(flowNamed("writer"));
    model().openEditor(flowNamed("writer"));
    EXPECT_EQ(model().edit().permissionModeRaw, "whatever");
    EXPECT_EQ(model().edit().coordinatorPrompt.trimmed(), "Old body");
    EXPECT_FALSE(model().isDirty());

    // setEdit() replaces the whole set of values, so the test starts from a copy of the current
    // ones. Building a new FlowEditorValues would reset the fields it does not mean to touch,
    // among them the unusual permission mode.
    FlowEditorValues values = model().edit();
    values.coordinatorPrompt = QStringLiteral("New body");
    values.enabledGateNames = QStringList { "lint" };
    values.skipReview = true;
    model().setEdit(values);
    EXPECT_TRUE(model().isDirty());
    ASSERT_TRUE(model().saveFlow());
    EXPECT_FALSE(model().isDirty());
    EXPECT_FALSE(model().saveError());
    EXPECT_TRUE(readFile(userFlows() + "/writer.md").contains("New body"));
    // No wait is needed here: saveFlow() updates the record as well as the file before it returns.
    EXPECT_EQ(flowNamed("writer")->enabledGateNames(), QStringList { "lint" });
    EXPECT_TRUE(flowNamed("writer")->skipReviewPhase());
    // The mode the picker cannot show was not changed: the file and the record keep its text.
    EXPECT_TRUE(readFile(userFlows() + "/writer.md").contains("\npermission-mode: whatever\n"));
    EXPECT_EQ(flowNamed("writer")->permissionModeRaw(), "whatever");

    // Renaming onto an existing name: the error shows, both files stay, still dirty.
    values = model().edit();
    // A rename is just a save with a different name. The collision has to be found before anything
    // is written, because both files must still exist afterwards and the typed values must remain
    // for another try.
    values.name = QStringLiteral("taken");
    model().setEdit(values);
    EXPECT_FALSE(model().saveFlow());
    EXPECT_EQ(model().saveError(), "A flow named 'taken' already exists");
    EXPECT_TRUE(model().isDirty());
    EXPECT_TRUE(readFile(userFlows() + "/taken.md").contains("x"));
    EXPECT_TRUE(QFileInfo::exists(userFlows() + "/writer.md"));

    // Restore reads the file again and clears the error; a missing file gives the record's prompt.
    writeFile(userFlows() + "/writer.md", "---\nname: writer\n---\nEdited elsewhere\n");
    model().restoreOriginal();
    EXPECT_FALSE(model().saveError());
    EXPECT_FALSE(model().isDirty());
    EXPECT_EQ(model().edit().name, "writer");
    EXPECT_EQ(model().edit().coordinatorPrompt.trimmed(), "Edited elsewhere");
    QFile::remove(userFlows() + "/writer.md");
    model().restoreOriginal();
    EXPECT_EQ(model().edit().coordinatorPrompt, model().detail()->coordinatorPrompt());
}

TEST_F(FlowsToolTest, DeleteMovesTheFileToTheTrashOrShowsWhyNot)
{
    writeFile(userFlows() + "/gone.md", "---\nname: gone\n---\nbody\n");
    writeFile(userFlows() + "/stays.md", "---\nname: stays\n---\nbody\n");
    reloadAndWait();
    model().openEditor(flowNamed("gone"));
    ASSERT_TRUE(model().removeFlow(flowNamed("gone")));
    EXPECT_FALSE(model().detail());
    EXPECT_FALSE(QFileInfo::exists(userFlows() + "/gone.md"));
    // Trashed files land in Trash/files under the user's data folder, as the freedesktop layout
    // has it. The path is asked of QStandardPaths so that it follows the environment the test runs
    // in.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    EXPECT_TRUE(QFileInfo::exists(data + "/Trash/files/gone.md"));
    ASSERT_TRUE(waitUntil([&] { return !model().isLoading() && !flowNamed("gone"); }));

    // Putting an ordinary file where the trash folder belongs forces the next move to fail. The
    // real folder has to go first, since writeFile() cannot open a directory for writing. The flow
    // must then keep its file and its open editor, with the reason in saveError().
    QDir(data + "/Trash").removeRecursively();
    writeFile(data + "/Trash", "not a folder");
    model().openEditor(flowNamed("stays"));
    EXPECT_FALSE(model().removeFlow(flowNamed("stays")));
    EXPECT_TRUE(QFileInfo::exists(userFlows() + "/stays.md"));
    ASSERT_TRUE(model().saveError());
    EXPECT_TRUE(model().saveError()->contains("trash"));
    EXPECT_TRUE(model().detail()) << "the editor stays";
}

TEST_F(FlowsToolTest, AChangedProjectListRescansBothServices)
{
    // Sets the fixture's model directly, because model() would otherwise build one that already
    // knows the project. With no projects, the first scan must not find "late", which shows that
    // the later hit comes from the changed list.
    m_model = std::make_unique<FlowsToolModel>(m_container, QList<QUrl> {});
    writeFile(projectPath() + "/.corvane/flows/late.md", "---\nname: late\n---\nbody\n");
    writeFile(projectPath() + "/.claude/agents/helper.md", "---\nname: helper\n---\nbody\n");
    reloadAndWait();
    EXPECT_FALSE(flowNamed("late"));
    // No reload follows: the new list itself has to start both scans. Flows and agents are waited
    // for separately, as one can finish before the other.
    model().setProjectPaths({ QUrl::fromLocalFile(projectPath()) });
    ASSERT_TRUE(waitUntil([&] { return flowNamed("late") != nullptr; }));
    EXPECT_TRUE(waitUntil([&] {
        const auto &agents = model().agents();
        return std::any_of(agents.begin(), agents.end(), [](const auto &a) { return a->name() == "helper"; });
    }));
}

TEST_F(FlowsToolTest, AnOpenFlowFollowsItsFileAndAsksBeforeSavingOverAChange)
{
    // The check writes this file itself and finds the record by the name "helper". It covers a
    // file changed by another program both with and without unsaved typing, and both answers to
    // the question the page then asks.
    checkAnOpenFileFollowsItsFile(userFlows() + "/helper.md");
}

TEST_F(FlowsToolTest, HeaderItemsFollowTheState)
{
    // The shared check looks up a record called "one" and clicks its card, so the file must exist
    // before the page is built and loads its list.
    writeFile(userFlows() + "/one.md", "---\nname: one\n---\nbody\n");
    checkHeaderFollowsTheState({ "newFlow", "Flows", "Delete Flow", "one" });
}

TEST_F(FlowsToolTest, EditorRowsTickAgentsAndGates)
{
    writeFile(userFlows() + "/form.md", "---\nname: form\npermission-mode: ask\n---\nbody\n");
    writeFile(homePath() + "/.claude/agents/alpha.md", "---\nname: alpha\n---\nbody\n");
    writeFile(projectPath() + "/.claude/agents/beta.md", "---\nname: beta\n---\nbody\n");
    auto &context = m_container->mainContext();
    for (const char *name : { "test", "Build" })
        context.insert(store::make<QualityGate>(QString::fromLatin1(name), "true", 0, 60, true, 0, "", true));
    context.save();
    // The page keeps a pointer to this state, so it is declared first and therefore destroyed
    // last.
    WindowStateModel windowState;
    FlowsOverviewToolView page(&windowState, { QUrl::fromLocalFile(projectPath()) }, m_container);
    page.resize(900, 900);
    page.show();
    // Idle flags alone could be true before loading has begun, so the wait also asks for a
    // non-empty flow list.
    ASSERT_TRUE(waitUntil([&] {
        return !page.model()->isLoading() && !page.model()->agentsService().isLoading()
            && !page.model()->flows().empty();
    }));
    std::shared_ptr<AutomationFlow> form;
    for (const auto &flow : page.model()->flows())
        if (flow->name() == "form")
            form = flow;
    ASSERT_TRUE(form);
    page.model()->openEditor(form);

    QStringList modes;
    for (int i = 0; i < page.permissionPicker()->count(); ++i)
        modes << page.permissionPicker()->itemText(i);
    EXPECT_EQ(modes, (QStringList { "Ask Permissions", "Auto Accept Edits", "Bypass Permissions" }));
    EXPECT_EQ(page.permissionPicker()->currentText(), "Ask Permissions");

    // Gives null for a missing row and also for a duplicated one, so the assert below proves that
    // each agent is listed exactly once.
    auto item = [&](const QString &text) -> QListWidgetItem * {
        const auto found = page.agentList()->findItems(text, Qt::MatchExactly);
        return found.size() == 1 ? found.first() : nullptr;
    };
    QListWidgetItem *alpha = item("alpha");
    QListWidgetItem *beta = item("beta");
    ASSERT_TRUE(alpha && beta);
    // The badge is the stored name of the project, "Proj" as the fixture inserts it, not its
    // folder name "proj".
    EXPECT_EQ(beta->data(FlowsOverviewToolView::projectBadgeRole).toString(), "Proj")
        << "project agents carry a badge";
    EXPECT_FALSE(alpha->data(FlowsOverviewToolView::projectBadgeRole).isValid());
    // Ticking beta before alpha shows that the saved order is the order of ticking, not that of
    // the rows. The item pointers are used again after the ticks, so the list has to update its
    // rows in place; rebuilding it would leave them dangling.
    beta->setCheckState(Qt::Checked);
    alpha->setCheckState(Qt::Checked);
    EXPECT_EQ(page.model()->edit().availableAgentNames, (QStringList { "beta", "alpha" }));
    EXPECT_EQ(beta->checkState(), Qt::Checked);

    EXPECT_FALSE(page.gateList()->isVisibleTo(&page));
    page.gateFilterBox()->click();
    QStringList gates;
    for (int i = 0; i < page.gateList()->count(); ++i)
        gates << page.gateList()->item(i)->text();
    EXPECT_EQ(gates, (QStringList { "Build", "test" }));
    // Row 1 is "test", as the list has just been shown to be sorted.
    page.gateList()->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(page.model()->edit().enabledGateNames, QStringList { "test" });
    // Switching the filter off makes the gate list absent again, which undoes the gate edits. The
    // page stays dirty because of the two agents ticked above.
    page.gateFilterBox()->click();
    EXPECT_FALSE(page.model()->edit().enabledGateNames);
    EXPECT_TRUE(page.model()->isDirty());
}

// The picker shows the mode each file gives: one it offers as that entry, any other text as itself
// in an entry of its own, never as another mode. Picked away from with the keys, that text stays on
// offer and picked again is no change; a mode picked and saved is what the file then says.
TEST_F(FlowsToolTest, APermissionModeThePickerDoesNotOfferShowsAsItself)
{
    const QStringList offered { "Ask Permissions", "Auto Accept Edits", "Bypass Permissions" };
    const struct {
        const char *file;
        const char *modeLine; // none: no permission-mode key
        QString shown;
    } cases[] = {
        { "asks", "permission-mode: ask\n", "Ask Permissions" },
        { "bypasses", "permission-mode: acceptAll\n", "Bypass Permissions" },
        { "edits", "permission-mode: acceptEdits\n", "Auto Accept Edits" },
        { "unset", nullptr, "Auto Accept Edits" },
        { "default", "permission-mode: default\n", "default" },
        { "capital", "permission-mode: Ask\n", "Ask" },
        { "empty", "permission-mode:\n", "\"\"" },
    };
    // Each mode line brings its own newline, so the "unset" file gets no blank line between its
    // keys.
    for (const auto &c : cases)
        writeFile(userFlows() + "/" + c.file + ".md",
                  QStringLiteral("---\nname: %1\n%2---\nbody\n").arg(c.file, c.modeLine ? c.modeLine : ""));
    WindowStateModel windowState;
    FlowsOverviewToolView page(&windowState, { QUrl::fromLocalFile(projectPath()) }, m_container);
    page.resize(900, 900);
    page.show();
    // The 7 is the number of rows in the table above and has to grow with it, or the loop may open
    // a flow that has not loaded yet.
    ASSERT_TRUE(waitUntil([&] { return !page.model()->isLoading() && page.model()->flows().size() >= 7; }));
    QComboBox *picker = page.permissionPicker();
    const auto entries = [&] {
        QStringList texts;
        for (int i = 0; i < picker->count(); ++i)
            texts << picker->itemText(i);
        return texts;
    };
    const auto flowNamedOnPage = [&](const QString &name) -> store::Ref<AutomationFlow> {
        for (const auto &flow : page.model()->flows())
            if (flow->name() == name)
                return flow;
        return nullptr;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        page.model()->openEditor(flowNamedOnPage(c.file));
        // A mode on offer leaves three entries and any other adds a fourth. As the flows open one
        // after another on the same page, this also shows that the previous file's extra entry
        // goes: "capital" lists "Ask" but no longer "default". Filling the picker must not count
        // as an edit either.
        const bool known = offered.contains(c.shown);
        EXPECT_TRUE(waitUntil([&] { return picker->currentText() == c.shown; }))
            << "shows " << picker->currentText().toStdString();
        EXPECT_EQ(entries(), known ? offered : offered + QStringList { c.shown });
        EXPECT_FALSE(page.model()->isDirty());
    }

    // "default" open: Ask picked with the keys, then the file's own text again.
    page.model()->openEditor(flowNamedOnPage("default"));
    ASSERT_TRUE(waitUntil([&] { return picker->currentText() == "default"; }));
    picker->setFocus();
    // Focus can arrive a moment after setFocus(), once the window is active, so it is waited for
    // before any key is sent.
    ASSERT_TRUE(waitUntil([&] { return picker->hasFocus(); }));
    QTest::keyClick(picker, Qt::Key_Home);
    EXPECT_TRUE(waitUntil([&] { return picker->currentText() == "Ask Permissions"; }));
    EXPECT_EQ(page.model()->edit().permissionModeRaw, "ask");
    EXPECT_TRUE(page.model()->isDirty());
    EXPECT_EQ(entries(), offered + QStringList { "default" }) << "the file's mode stays on offer";
    // End goes to the last entry, the file's own "default". The values then equal the saved ones
    // again, so the page is clean.
    QTest::keyClick(picker, Qt::Key_End);
    EXPECT_TRUE(waitUntil([&] { return picker->currentText() == "default"; }));
    EXPECT_FALSE(page.model()->isDirty());

    // Bypass picked and saved: the file says acceptAll and the picker offers its three modes.
    QTest::keyClick(picker, Qt::Key_Up);
    EXPECT_TRUE(waitUntil([&] { return picker->currentText() == "Bypass Permissions"; }));
    ASSERT_TRUE(page.model()->saveFlow());
    EXPECT_EQ(readFile(userFlows() + "/default.md"),
              "---\nname: default\npermission-mode: acceptAll\n---\nbody\n");
    EXPECT_TRUE(waitUntil([&] { return entries() == offered; }));
    EXPECT_EQ(picker->currentText(), "Bypass Permissions");
}

TEST_F(FlowsToolTest, TheCreateSheetsKeys)
{
    // The check types "keyed" and picks the second of two projects that are both shown as "proj",
    // so the path of the created file is what tells them apart.
    checkTheCreateSheetsKeys("newFlow", "User (~/.claude/flows)", "/.corvane/flows/keyed.md");
}

} // namespace
