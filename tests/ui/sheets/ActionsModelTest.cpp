/*
 * Checks the list of a project's run actions and the form that adds or edits one. The list tests
 * change actions through the model and then reopen the store, so they compare what was saved
 * rather than what is in memory. Dragging is the exception to immediate saving: the order changes
 * on screen first and is stored by the drop. The form tests need no store and read the result from
 * the arguments of the save signal.
 */
#include "SheetsTestSupport.h"

#include "model/ProjectAction.h"
#include "ui/sheets/ActionSettingsModel.h"
#include "ui/sheets/AddActionSheetModel.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;

namespace {

class ActionsModelTest : public SheetsTest
{
protected:
    void SetUp() override
    {
        SheetsTest::SetUp();
        m_folder = tempPath(QStringLiteral("project"));
        QDir().mkpath(m_folder);
        makeProject(m_folder);
    }
    // Builds the model on the current store and loads it, so anything it should find, such as a
    // package.json in the folder, must exist before this call.
    std::unique_ptr<ActionSettingsModel> open()
    {
        auto model = std::make_unique<ActionSettingsModel>(fetchProject(), context());
        model->load();
        return model;
    }
    // Names and sort orders as stored, read from a newly opened store.
    QList<QPair<QString, qint64>> stored()
    {
        // Reopening drops unsaved changes from view. Objects taken from the store earlier belong
        // to the previous one, so the tests call stored() after they have finished with the model.
        reopenStore();
        QList<QPair<QString, qint64>> out;
        for (const auto &action : fetchProject()->sortedActions())
            out.append({ action->name(), action->sortOrder() });
        return out;
    }
    // The order the model shows, which during a drag differs from the stored order.
    static QStringList names(const ActionSettingsModel &model)
    {
        QStringList out;
        for (const auto &action : model.actions())
            out << action->name();
        return out;
    }

    QString m_folder;
};

using Stored = QList<QPair<QString, qint64>>;

// Sort orders count from 0 in the order of adding, and the symbol and script have to survive the
// reopening as well.
TEST_F(ActionsModelTest, addsNumberInOrder)
{
    auto model = open();
    EXPECT_TRUE(model->actions().empty());
    model->add(QStringLiteral("Dev"), QStringLiteral("play.fill"), QStringLiteral("npm run dev"));
    model->add(QStringLiteral("Build"), QStringLiteral("hammer.fill"), QStringLiteral("npm run build"));
    model->add(QStringLiteral("Test"), QStringLiteral("testtube.2"), QStringLiteral("npm test"));
    EXPECT_EQ(stored(), (Stored { { "Dev", 0 }, { "Build", 1 }, { "Test", 2 } }));
    const auto actions = fetchProject()->sortedActions();
    EXPECT_EQ(actions[1]->symbolName(), QStringLiteral("hammer.fill"));
    EXPECT_EQ(actions[1]->script(), QStringLiteral("npm run build"));
}

// A copy goes to the end, not next to its original. Copying "Dev" at index 0 puts "Dev Copy" at 2;
// copying that one puts "Dev Copy Copy" at 3.
TEST_F(ActionsModelTest, duplicateAppendsCopiesLast)
{
    auto model = open();
    model->add(QStringLiteral("Dev"), QStringLiteral("play.fill"), QStringLiteral("npm run dev"));
    model->add(QStringLiteral("Lint"), QStringLiteral("leaf.fill"), QStringLiteral("npm run lint"));
    model->duplicate(model->actions()[0]);
    model->duplicate(model->actions()[2]);
    EXPECT_EQ(stored(), (Stored { { "Dev", 0 }, { "Lint", 1 }, { "Dev Copy", 2 }, { "Dev Copy Copy", 3 } }));
    const auto copy = fetchProject()->sortedActions()[3];
    EXPECT_EQ(copy->symbolName(), QStringLiteral("play.fill"));
    EXPECT_EQ(copy->script(), QStringLiteral("npm run dev"));
}

// Removing B closes the gap, so C moves from 2 to 1. The count of 2 over the whole store shows
// that B was deleted and not merely detached from the project.
TEST_F(ActionsModelTest, deleteRenumbersTheRest)
{
    auto model = open();
    for (const char *name : { "A", "B", "C" })
        model->add(QString::fromLatin1(name), QStringLiteral("cpu"), QStringLiteral("true"));
    model->remove(model->actions()[1]);
    EXPECT_EQ(stored(), (Stored { { "A", 0 }, { "C", 1 } }));
    EXPECT_EQ(context().fetchCount<ProjectAction>(), 2);
}

TEST_F(ActionsModelTest, editKeepsThePlace)
{
    auto model = open();
    for (const char *name : { "A", "B" })
        model->add(QString::fromLatin1(name), QStringLiteral("cpu"), QStringLiteral("true"));
    model->update(model->actions()[0], QStringLiteral("Alpha"), QStringLiteral("globe"), QStringLiteral("make"));
    EXPECT_EQ(stored(), (Stored { { "Alpha", 0 }, { "B", 1 } }));
    EXPECT_EQ(fetchProject()->sortedActions()[0]->script(), QStringLiteral("make"));
}

// Dragging A from index 0 over C at index 2 moves it to C's place, and B and C shift up by one.
// The list taken before the drag keeps its old order, so actions[0] is still A.
TEST_F(ActionsModelTest, dragMovesOnScreenAndTheDropStoresTheOrder)
{
    auto model = open();
    for (const char *name : { "A", "B", "C" })
        model->add(QString::fromLatin1(name), QStringLiteral("cpu"), QStringLiteral("true"));
    const auto actions = model->actions();
    model->beginDrag(actions[0]->id());
    model->dropEntered(actions[2]->id());
    EXPECT_EQ(names(*model), (QStringList { "B", "C", "A" }));
    // Nothing is written before the drop.
    EXPECT_EQ(actions[0]->sortOrder(), 0);
    EXPECT_EQ(model->draggedActionId(), actions[0]->id());
    model->performDrop();
    EXPECT_FALSE(model->draggedActionId().has_value());
    EXPECT_EQ(stored(), (Stored { { "B", 0 }, { "C", 1 }, { "A", 2 } }));
}

// Entering the dragged row itself or an id that is not in the list leaves the order alone, and the
// drop then stores that same order.
TEST_F(ActionsModelTest, dragOntoItselfOrUnknownChangesNothingUntilTheDrop)
{
    auto model = open();
    for (const char *name : { "A", "B" })
        model->add(QString::fromLatin1(name), QStringLiteral("cpu"), QStringLiteral("true"));
    const auto actions = model->actions();
    model->beginDrag(actions[1]->id());
    model->dropEntered(actions[1]->id());
    model->dropEntered(QUuid::createUuid());
    EXPECT_EQ(names(*model), (QStringList { "A", "B" }));
    model->performDrop();
    EXPECT_EQ(stored(), (Stored { { "A", 0 }, { "B", 1 } }));
}

TEST_F(ActionsModelTest, aDragEndingOutsideTheRowsShowsTheStoredOrderAgain)
{
    auto model = open();
    for (const char *name : { "A", "B", "C" })
        model->add(QString::fromLatin1(name), QStringLiteral("cpu"), QStringLiteral("true"));
    const auto actions = model->actions();
    // Dragging upwards puts C into the place of A, at index 0. Ending the drag without a drop
    // discards this order and clears the dragged id, so the screen agrees with the store again.
    model->beginDrag(actions[2]->id());
    model->dropEntered(actions[0]->id());
    EXPECT_EQ(names(*model), (QStringList { "C", "A", "B" }));
    model->dragEnded();
    EXPECT_FALSE(model->draggedActionId().has_value());
    EXPECT_EQ(names(*model), (QStringList { "A", "B", "C" }));
    EXPECT_EQ(stored(), (Stored { { "A", 0 }, { "B", 1 }, { "C", 2 } }));
}

TEST_F(ActionsModelTest, presetsComeFromTheProjectFolder)
{
    writeFile(m_folder, QStringLiteral("package.json"), R"({"scripts":{"dev":"vite","build":"vite build"}})");
    auto model = open();
    EXPECT_EQ(model->presets(), RunCommandPreset::detect(QUrl::fromLocalFile(m_folder)));
    // Guards the comparison above, which two empty lists would also satisfy.
    EXPECT_FALSE(model->presets().isEmpty());
}

TEST_F(ActionsModelTest, doneSavesAndAsksToDismiss)
{
    auto model = open();
    model->add(QStringLiteral("A"), QStringLiteral("cpu"), QStringLiteral("true"));
    // Changes the action directly, past the model's own update(), so the new name is still unsaved
    // until done() saves it.
    model->actions()[0]->setName(QStringLiteral("Renamed elsewhere"));
    QSignalSpy dismissed(model.get(), &ActionSettingsModel::onDismiss);
    model->done();
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(stored(), (Stored { { "Renamed elsewhere", 0 } }));
}

// The form's default symbol must be the first one offered, and the size and the last entry pin the
// two ends of the list.
TEST(AddActionSheetModel, offersSixteenSymbolsWithPlayFirst)
{
    const QStringList symbols = ActionSettingsModel::offeredSymbols();
    EXPECT_EQ(symbols.size(), 16);
    EXPECT_EQ(symbols.first(), AddActionSheetModel::defaultSymbol);
    EXPECT_EQ(symbols.last(), QStringLiteral("gauge.with.dots.needle.33percent"));
}

// Both fields need something besides white space. confirm() is called even where the button would
// be disabled, because it has to refuse by itself and emit nothing.
TEST(AddActionSheetModel, confirmNeedsANameAndACommandBeyondWhiteSpace)
{
    const struct {
        const char *name;
        const char *script;
        bool disabled;
    } cases[] = {
        { "", "make", true },    { " \t\n", "make", true }, { "Build", "", true },
        { "Build", " \n\t ", true }, { "Build", "make", false }, { " B ", "\tm\n", false },
    };
    for (const auto &c : cases) {
        AddActionSheetModel model({}, ActionSettingsModel::offeredSymbols());
        model.setName(QString::fromUtf8(c.name));
        model.setScript(QString::fromUtf8(c.script));
        QSignalSpy saved(&model, &AddActionSheetModel::onSave);
        EXPECT_EQ(model.isConfirmDisabled(), c.disabled) << c.name << "|" << c.script;
        model.confirm();
        EXPECT_EQ(saved.count(), c.disabled ? 0 : 1);
    }
}

// Trimming removes the white space at both ends but leaves the double space inside the name. The
// signal carries name, symbol and script in that order, and the symbol is the default because none
// was chosen.
TEST(AddActionSheetModel, confirmHandsOverTrimmedValues)
{
    AddActionSheetModel model({}, ActionSettingsModel::offeredSymbols());
    model.setName(QStringLiteral("  Run  dev  "));
    model.setScript(QStringLiteral("\tnpm run dev\n"));
    QSignalSpy saved(&model, &AddActionSheetModel::onSave);
    model.confirm();
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved[0][0].toString(), QStringLiteral("Run  dev"));
    EXPECT_EQ(saved[0][1].toString(), QStringLiteral("play.fill"));
    EXPECT_EQ(saved[0][2].toString(), QStringLiteral("npm run dev"));
}

TEST(AddActionSheetModel, modesPresetsAndSymbols)
{
    const QList<RunCommandPreset> presets { { "Dev", "npm run dev", "package.json" },
                                            { "Build", "npm run build", "package.json" } };
    AddActionSheetModel adding(presets, ActionSettingsModel::offeredSymbols());
    EXPECT_EQ(adding.title(), QStringLiteral("New Action"));
    EXPECT_EQ(adding.confirmTitle(), QStringLiteral("Add"));
    EXPECT_TRUE(adding.showsQuickAdd());
    adding.setName(QStringLiteral("typed"));
    adding.selectSymbol(QStringLiteral("cpu"));
    // Each preset overwrites the name and the command, including a typed name, so the last one
    // applied wins. The symbol chosen by hand is left as it was.
    adding.applyPreset(presets[0]);
    adding.applyPreset(presets[1]);
    EXPECT_EQ(adding.name(), QStringLiteral("Build"));
    EXPECT_EQ(adding.script(), QStringLiteral("npm run build"));
    EXPECT_EQ(adding.symbolName(), QStringLiteral("cpu"));

    AddActionSheetModel noPresets({}, ActionSettingsModel::offeredSymbols());
    EXPECT_FALSE(noPresets.showsQuickAdd());

    // A symbol outside the offered list is kept and saved as it is.
    AddActionSheetModel editing(presets, ActionSettingsModel::offeredSymbols(), QStringLiteral("Old"),
                                QStringLiteral("custom.symbol"), QStringLiteral("run old"));
    EXPECT_EQ(editing.title(), QStringLiteral("Edit Action"));
    EXPECT_EQ(editing.confirmTitle(), QStringLiteral("Save"));
    // Presets were passed in here too, so it is the editing mode that hides the quick add, not an
    // empty list.
    EXPECT_FALSE(editing.showsQuickAdd());
    QSignalSpy saved(&editing, &AddActionSheetModel::onSave);
    editing.confirm();
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved[0][1].toString(), QStringLiteral("custom.symbol"));

    editing.toggleSymbolPicker();
    EXPECT_TRUE(editing.showingSymbolPicker());
    // Choosing a symbol also closes the picker, so no second toggle is needed.
    editing.selectSymbol(QStringLiteral("globe"));
    EXPECT_FALSE(editing.showingSymbolPicker());
    EXPECT_EQ(editing.symbolName(), QStringLiteral("globe"));
}

} // namespace
