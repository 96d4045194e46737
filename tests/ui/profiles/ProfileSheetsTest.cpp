/*
 * Checks the sheets for adding and for renaming a profile by typing, clicking and pressing keys in
 * them, then looking at the signals they emit. Both trim what was typed and stay silent when
 * nothing usable is left, and in both the confirming button is enabled just when Return would
 * report something. The add sheet is rebuilt by the fixture for each test, with its results
 * gathered in a list; the rename test makes its own sheets.
 */
#include "ui/profiles/AddProfileSheetView.h"
#include "ui/profiles/RenameProfileSheetView.h"

#include "TestSupport.h"
#include "ui/sheets/ChoiceGrid.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Goes through the grid's own geometry, so the click lands on the right cell whatever the layout.
// An ASSERT returns only from this helper: an unknown value fails the test, but the caller carries
// on.
void clickCell(sheets::ChoiceGrid *grid, const QString &value)
{
    const int index = int(grid->values().indexOf(value));
    ASSERT_GE(index, 0) << value.toStdString();
    QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(index).center());
}

// What one create signal delivered. An empty optional means no icon or no folder, as opposed to an
// empty string.
struct Created {
    QString name;
    ProfileColor color;
    std::optional<QString> icon;
    std::optional<QString> folder;
};

class AddProfileSheetTest : public test::CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        sheet = std::make_unique<AddProfileSheetView>();
        // Shown before each test, because the checks on focus and on visible fields have no
        // meaning for a hidden sheet.
        sheet->show();
        QObject::connect(sheet.get(), &ProfileSheetWidget::onCreateProfile,
                         [this](const QString &name, ProfileColor color, const std::optional<QString> &icon,
                                const std::optional<QString> &folder) {
                             created.push_back({ name, color, icon, folder });
                         });
        cancelled = std::make_unique<QSignalSpy>(sheet.get(), &ProfileSheetWidget::onCancelProfileSheet);
    }
    // The spy goes before the sheet it watches, and the sheet before the list its connection
    // writes to.
    void TearDown() override
    {
        cancelled.reset();
        sheet.reset();
        CorvaneTest::TearDown();
    }

    std::unique_ptr<AddProfileSheetView> sheet;
    std::vector<Created> created;
    std::unique_ptr<QSignalSpy> cancelled;
};

TEST_F(AddProfileSheetTest, OpensWithTheDefaultsAndTheNoteShowing)
{
    // Focus arrives only once the window is active, so it is waited for.
    EXPECT_TRUE(test::waitUntil([&] { return sheet->nameField()->hasFocus(); }));
    EXPECT_EQ(sheet->selectedColor(), ProfileColor::blue);
    EXPECT_EQ(sheet->colorGrid()->selected(), QStringLiteral("blue"));
    // The grid marks "no icon" with a value of its own, which the sheet must turn into an empty
    // optional.
    EXPECT_EQ(sheet->iconGrid()->selected(), AddProfileSheetView::noIconValue);
    EXPECT_FALSE(sheet->selectedIcon().has_value());
    EXPECT_FALSE(sheet->configDirField()->isVisible());
    EXPECT_TRUE(sheet->isolationNote()->isVisible());
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    // Ten icons plus the cell for no icon.
    EXPECT_EQ(sheet->iconGrid()->values().size(), 11);
    EXPECT_EQ(sheet->colorGrid()->values().size(), 10);
}

// The name and folder are typed with spaces around them, and both must arrive trimmed.
TEST_F(AddProfileSheetTest, HandsOverTheCleanedInputOncePerReturn)
{
    QTest::keyClicks(sheet->nameField(), QStringLiteral(" Work "));
    clickCell(sheet->colorGrid(), QStringLiteral("teal"));
    clickCell(sheet->iconGrid(), QStringLiteral("hammer.fill"));
    sheet->advancedToggle()->click();
    EXPECT_TRUE(sheet->configDirField()->isVisible());
    EXPECT_FALSE(sheet->isolationNote()->isVisible());
    sheet->configDirField()->setText(QStringLiteral("  ~/.claude-work "));
    // Closing the advanced part hides the folder field but must not discard what was typed there:
    // the folder is still handed over below.
    sheet->advancedToggle()->click();
    EXPECT_TRUE(sheet->isolationNote()->isVisible());
    // One key press must give one profile. If the field and a default button both acted on Return,
    // there would be two.
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].name, QStringLiteral("Work"));
    EXPECT_EQ(created[0].color, ProfileColor::teal);
    EXPECT_EQ(created[0].icon, QStringLiteral("hammer.fill"));
    EXPECT_EQ(created[0].folder, QStringLiteral("~/.claude-work"));
}

TEST_F(AddProfileSheetTest, BlankInputGivesNothingOrNone)
{
    struct Case {
        QString name;
        QString folder;
        bool chooseThenClearIcon;
        bool creates;
    };
    // Both cases run on the same sheet. A name of white space creates nothing; a folder of spaces
    // still creates the profile, but without a folder.
    for (const Case &c : { Case { " \n ", "", false, false }, Case { "A", "   ", true, true } }) {
        sheet->nameField()->setText(c.name);
        sheet->configDirField()->setText(c.folder);
        if (c.chooseThenClearIcon) {
            clickCell(sheet->iconGrid(), QStringLiteral("bolt.fill"));
            clickCell(sheet->iconGrid(), AddProfileSheetView::noIconValue);
        }
        EXPECT_EQ(sheet->createButton()->isEnabled(), c.creates);
        // Emptied so that the count covers only the Return of this round.
        created.clear();
        QTest::keyClick(sheet->nameField(), Qt::Key_Return);
        ASSERT_EQ(created.size(), c.creates ? 1u : 0u) << c.name.toStdString();
        if (c.creates) {
            EXPECT_FALSE(created[0].icon.has_value());
            EXPECT_FALSE(created[0].folder.has_value());
        }
    }
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(cancelled->count(), 1);
}

TEST_F(AddProfileSheetTest, TheChooserReplacesTheFolderOnlyWhenConfirmed)
{
    sheet->configDirField()->setText(QStringLiteral("/typed"));
    std::optional<QString> answer;
    // Takes the place of the folder dialog. The answer is captured by reference, so the second
    // call sees the new path; the empty one stands for a dismissed dialog.
    sheet->setFolderChooser([&answer](QWidget *) { return answer; });
    sheet->chooseFolder();
    EXPECT_EQ(sheet->configDirField()->text(), QStringLiteral("/typed"));
    answer = QStringLiteral("/chosen/folder");
    sheet->chooseFolder();
    EXPECT_EQ(sheet->configDirField()->text(), QStringLiteral("/chosen/folder"));
}

// The trimmed text is compared with the current name, case included: " Personal " counts as
// unchanged, while "personal" is a new name and is reported.
TEST(RenameProfileSheet, ReportsOnlyATrimmedChangedName)
{
    struct Case {
        QString typed;
        std::optional<QString> reported;
    };
    for (const Case &c : { Case { "  Work  ", QStringLiteral("Work") }, Case { " \n ", std::nullopt },
                           Case { "Personal", std::nullopt }, Case { " Personal ", std::nullopt },
                           Case { "personal", QStringLiteral("personal") } }) {
        // A new sheet per case, so each one starts from the name "Personal" and a spy with no
        // signals.
        RenameProfileSheetView sheet(QStringLiteral("Personal"));
        sheet.show();
        QSignalSpy renamed(&sheet, &ProfileSheetWidget::onRenameProfile);
        sheet.nameField()->setText(c.typed);
        EXPECT_EQ(sheet.renameButton()->isEnabled(), c.reported.has_value()) << c.typed.toStdString();
        QTest::keyClick(sheet.nameField(), Qt::Key_Return);
        ASSERT_EQ(renamed.count(), c.reported ? 1 : 0) << c.typed.toStdString();
        if (c.reported) {
            EXPECT_EQ(renamed.at(0).at(0).toString(), *c.reported);
        }
    }
    RenameProfileSheetView sheet(QStringLiteral("Personal"));
    QSignalSpy cancelled(&sheet, &ProfileSheetWidget::onCancelProfileSheet);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
}

} // namespace
} // namespace corvane
