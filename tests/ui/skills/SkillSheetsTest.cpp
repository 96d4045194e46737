/*
 * Drives the skill dialogs (new skill, clone, import, new page) through their real widgets and
 * checks the result in the page model and on disk. The fixture owns one page model and one parent
 * window, and each sheet gets raw pointers to both, so a sheet has to be gone before TearDown
 * runs. Input goes from a widget to the model at once, so model checks follow directly. Changes
 * that come back from the model to a widget are waited for with waitUntil.
 */
#include "SkillsTestSupport.h"

#include "ui/skills/SkillSheets.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace corvane::test {
namespace {

class SkillSheetsTest : public SkillsPageTest
{
protected:
    // The base fixture is set up first because makePage() comes from it. The window is shown so
    // that the sheets have a visible parent to be modal to.
    void SetUp() override
    {
        SkillsPageTest::SetUp();
        page = makePage();
        window = std::make_unique<QWidget>();
        window->resize(600, 400);
        window->show();
    }
    // Runs in the reverse order of SetUp: the window goes before the model, since a sheet still
    // parented to it would hold a pointer to that model, and the base fixture goes last.
    void TearDown() override
    {
        window.reset();
        page.reset();
        SkillsPageTest::TearDown();
    }
    // QLineEdit emits textEdited only for edits by the user, not for setText, so the signal is
    // sent by hand. Without it a sheet listening for typing would not hear of the new text.
    void type(QLineEdit *field, const QString &text)
    {
        field->setText(text);
        Q_EMIT field->textEdited(text);
    }
    // Qt marks a combo box separator by the accessible description "separator" on its item.
    // Showing it as "--" lets a test compare the divider's place together with the labels, as in
    // Global, --, app.
    static QStringList itemTexts(QComboBox *picker)
    {
        QStringList texts;
        for (int i = 0; i < picker->count(); ++i)
            texts << (picker->itemData(i, Qt::AccessibleDescriptionRole).toString() == "separator"
                          ? QStringLiteral("--")
                          : picker->itemText(i));
        return texts;
    }

    std::unique_ptr<SkillsPageModel> page;
    std::unique_ptr<QWidget> window;
};

TEST_F(SkillSheetsTest, TheNewSkillSheetTrimsSpacesAndTabsAndConfirmsOnlyWithAName)
{
    page->beginNewSkill();
    CreateSkillSheet sheet(page.get(), {}, window.get());
    sheet.open();
    EXPECT_EQ(sheet.titleLabel()->text(), "New Skill");
    EXPECT_EQ(sheet.width(), 340);
    EXPECT_TRUE(sheet.isModal());
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);

    // Only spaces and tabs are trimmed: " \t " leaves nothing and keeps the button off, while a
    // lone newline is left over and counts as a name.
    const struct {
        const char *typed;
        bool enabled;
    } cases[] = { { "", false }, { "   ", false }, { " \t ", false }, { "\n", true }, { " a ", true } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        type(sheet.nameField(), c.typed);
        EXPECT_EQ(sheet.confirmButton()->isEnabled(), c.enabled);
    }

    // Return while disabled does nothing.
    type(sheet.nameField(), "  ");
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_TRUE(page->showCreateSkillSheet());
    // Nothing has created the skills folder yet in this test, so its absence shows that Return
    // wrote nothing at all.
    EXPECT_FALSE(QFileInfo::exists(skillsDir()));

    // Only the ends are trimmed. The space inside stays, so the folder is called "new one".
    type(sheet.nameField(), " \tnew one\t ");
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_FALSE(page->showCreateSkillSheet());
    EXPECT_TRUE(QFileInfo(skillsDir() + "/new one/SKILL.md").isFile());

    // A refused name: the service's message in the red row; the sheet stays.
    page->beginNewSkill();
    // The same sheet object serves again, because closing is read from the model's flag and the
    // sheet itself lives to the end of the test. The leading dot makes the name one that is
    // refused.
    type(sheet.nameField(), ".hidden");
    sheet.confirmButton()->click();
    EXPECT_TRUE(page->showCreateSkillSheet());
    ASSERT_TRUE(page->createError());
    // The model has its error at once, but the label follows later, so its visibility is waited
    // for before its text is read.
    EXPECT_TRUE(waitUntil([&] { return sheet.errorLabel()->isVisibleTo(&sheet); }));
    EXPECT_EQ(sheet.errorLabel()->text(), *page->createError());

    // Escape cancels.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(page->showCreateSkillSheet());
}

TEST_F(SkillSheetsTest, LocationPickersOfferGlobalADividerAndEachProjectByItsOwnURL)
{
    {
        // The inner scope destroys the clone sheet before the import sheet is made. With no
        // projects given the divider is still in the list.
        CloneSkillSheet sheet(page.get(), "tool", {}, window.get());
        EXPECT_EQ(sheet.titleLabel()->text(), "Clone \"tool\"");
        EXPECT_EQ(itemTexts(sheet.locationPicker()), (QStringList { "Global", "--" }));
    }

    // Two projects share the folder name "app", so their labels are equal and only the URL behind
    // each entry can tell them apart.
    const QUrl first = QUrl::fromLocalFile(tempPath("a/app"));
    const QUrl second = QUrl::fromLocalFile(tempPath("b/app"));
    const QUrl third = QUrl::fromLocalFile(tempPath("web"));
    page->beginImport();
    ImportSkillSheet sheet(page.get(), { first, second, third }, window.get());
    QComboBox *picker = sheet.locationPicker();
    EXPECT_EQ(itemTexts(picker), (QStringList { "Global", "--", "app", "app", "web" }));
    // Emitting activated stands for a pick by the user. Indexes count the divider: 0 is Global, 1
    // the divider, 2 the first project, so 3 is the second project, b/app.
    picker->activated(3);
    EXPECT_EQ(page->importLocation(), SkillLocation::inProject(second));
    picker->activated(2);
    EXPECT_EQ(page->importLocation(), SkillLocation::inProject(first));
    picker->activated(0);
    EXPECT_TRUE(page->importLocation().isGlobal());

    // The picker shows the page's value.
    page->setImportLocation(SkillLocation::inProject(second));
    EXPECT_TRUE(waitUntil([&] { return picker->currentIndex() == 3; }));
}

TEST_F(SkillSheetsTest, ImportNeedsASourceAndACancelledDialogKeepsTheEarlierChoice)
{
    write(tempPath("source/SKILL.md"), "s");
    write(tempPath("one.md"), "x");
    page->beginImport();
    ImportSkillSheet sheet(page.get(), {}, window.get());
    sheet.open();
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    // With no source chosen Return must not import or close the sheet, just as the disabled button
    // would not.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_TRUE(page->showImportSheet());

    sheet.chooseFile();
    ASSERT_TRUE(sheet.fileDialog());
    EXPECT_EQ(sheet.fileDialog()->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(sheet.fileDialog()->windowTitle(), "Select a skill file (.md) or folder to import");
    sheet.fileDialog()->selectFile(tempPath("one.md"));
    // QFileDialog makes accept() protected, while QDialog has it public. Calling through the base
    // pointer still runs the file dialog's own override, which takes over the selected file.
    static_cast<QDialog *>(sheet.fileDialog())->accept();
    EXPECT_EQ(page->importSelectedURL(), QUrl::fromLocalFile(tempPath("one.md")));
    EXPECT_TRUE(waitUntil([&] { return sheet.confirmButton()->isEnabled(); }));

    // The sheet lets go of a closed dialog only after a while. Without this wait the next check
    // could see the old file dialog instead of the new folder dialog.
    ASSERT_TRUE(waitUntil([&] { return !sheet.fileDialog(); }));
    sheet.chooseFolder();
    ASSERT_TRUE(sheet.fileDialog());
    EXPECT_EQ(sheet.fileDialog()->fileMode(), QFileDialog::Directory);
    sheet.fileDialog()->reject();
    EXPECT_EQ(page->importSelectedURL(), QUrl::fromLocalFile(tempPath("one.md")));

    ASSERT_TRUE(waitUntil([&] { return !sheet.fileDialog(); }));
    sheet.chooseFolder();
    // The dialog is moved to the parent folder first, so that "source" is an entry it can select.
    sheet.fileDialog()->setDirectory(tempPath());
    sheet.fileDialog()->selectFile(tempPath("source"));
    static_cast<QDialog *>(sheet.fileDialog())->accept();
    EXPECT_EQ(page->importSelectedURL(), QUrl::fromLocalFile(tempPath("source")));
    sheet.confirmButton()->click();
    EXPECT_FALSE(page->showImportSheet());
    // An imported folder gets "-copy" added to its name, so "source" arrives as "source-copy".
    EXPECT_TRUE(QFileInfo(skillsDir() + "/source-copy/SKILL.md").isFile());
}

TEST_F(SkillSheetsTest, TheNewPageSheetTrimsAndAddsNoExtension)
{
    write(skillsDir() + "/s/SKILL.md", "x");
    scan(*page);
    // A page is added to the open skill, so a skill has to be scanned and opened before the sheet
    // can do its work.
    page->setNavState(SkillsNavState::skillDetail(named(*page, "s")));
    page->beginAddPage();
    CreatePageSheet sheet(page.get(), window.get());
    sheet.open();
    EXPECT_EQ(sheet.titleLabel()->text(), "New Page");
    EXPECT_EQ(sheet.width(), 320);
    EXPECT_EQ(sheet.nameField()->placeholderText(), "Filename (e.g. reference.md)");
    // The new page sheet has no error row, so this accessor gives null and must not be
    // dereferenced here.
    EXPECT_FALSE(sheet.errorLabel());
    type(sheet.nameField(), " \t");
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    type(sheet.nameField(), "\tnotes ");
    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_FALSE(page->showCreatePageSheet());
    EXPECT_TRUE(QFileInfo(skillsDir() + "/s/notes").isFile());
}

TEST_F(SkillSheetsTest, EachSheetOpensWithTheKeyboardInItsFirstField)
{
    // Qt reports a focus widget only while one of the application's windows is active, so the
    // parent is activated before any sheet opens.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    struct Case {
        const char *name;
        // Gives a new sheet that the caller owns. The loop puts it in a unique_ptr, and deleting
        // it there also takes it off its parent window, so it is not deleted twice.
        std::function<SkillSheet *()> make;
        std::function<QWidget *(SkillSheet *)> field;
        std::function<QString()> typed; // what typing into the field wrote; none for a button
    };
    const std::vector<Case> cases {
        { "New Skill", [&] { return new CreateSkillSheet(page.get(), {}, window.get()); },
          [](SkillSheet *sheet) -> QWidget * { return static_cast<CreateSkillSheet *>(sheet)->nameField(); },
          [&] { return page->createName(); } },
        { "New Page", [&] { return new CreatePageSheet(page.get(), window.get()); },
          [](SkillSheet *sheet) -> QWidget * { return static_cast<CreatePageSheet *>(sheet)->nameField(); },
          [&] { return page->createPageName(); } },
        { "Import", [&] { return new ImportSkillSheet(page.get(), {}, window.get()); },
          [](SkillSheet *sheet) -> QWidget * { return static_cast<ImportSkillSheet *>(sheet)->chooser(); },
          nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SkillSheet> sheet(c.make());
        sheet->open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == c.field(sheet.get()); }));
        EXPECT_NE(QApplication::focusWidget(), sheet->cancelButton());
        // An empty std::function is false, so the Import case, whose first field is a button,
        // skips the typing.
        if (c.typed) {
            ASSERT_TRUE(QApplication::focusWidget());
            QTest::keyClicks(QApplication::focusWidget(), "notes");
            EXPECT_EQ(c.typed(), QStringLiteral("notes"));
        }
        // The modal sheet has to go before its parent can be made active again for the next case.
        sheet.reset();
        QApplication::setActiveWindow(window.get());
    }
}

} // namespace
} // namespace corvane::test
