/*
 * Tests the three skill pages of the inspector, info, files and version history, along with the
 * allowed tools field and the text rules of a version row. The fixture writes real skill folders
 * under a test home directory and inserts matching Skill records, so the checks can compare
 * widgets, view model, records and files on disk. A test usually creates the skill, selects and
 * loads it, and only then builds the page. Controls are driven by clicks or by invoking their
 * signals, and changes that may reach a widget later are awaited. The last test puts the pages
 * together inside the whole panel.
 */
#include "InkPixels.h"
#include "InspectorTestSupport.h"

#include "InspectorPresenterDouble.h"
#include "library/SkillsService.h"
#include "model/Skill.h"
#include "model/SkillVersion.h"
#include "platform/NotificationCenter.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/InsetlessTextEditor.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/inspector/AllowedToolsTokenField.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/SkillFilesInspectorView.h"
#include "ui/inspector/SkillInfoInspectorView.h"
#include "ui/inspector/SkillVersionHistoryView.h"
#include "ui/inspector/VersionRowView.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

using namespace corvane;
using namespace corvane::test;

namespace {

// Text is cut at each comma, then trimmed, and empty pieces are dropped. Parentheses do not
// protect a comma, so "Bash(git add, commit)" gives two pieces, and repeated names are kept.
TEST(AllowedToolsText, ChipsAreTheTrimmedNonEmptyPiecesInOrder)
{
    const struct {
        QString text;
        QStringList tools;
    } cases[] = {
        { "", {} },
        { ", ,  ,", {} },
        { "Read,, Bash ,Grep", { "Read", "Bash", "Grep" } },
        { "\tRead\t,Read", { "Read", "Read" } },
        { "Bash(git add, commit)", { "Bash(git add", "commit)" } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(AllowedToolsTokenField::toolsOf(c.text), c.tools) << c.text.toStdString();
}

TEST(VersionRows, FileCountsAndBadges)
{
    // Only a count of one takes the singular; zero reads "0 files".
    EXPECT_EQ(VersionRowView::fileCountText(0), "0 files");
    EXPECT_EQ(VersionRowView::fileCountText(1), "1 file");
    EXPECT_EQ(VersionRowView::fileCountText(3), "3 files");
    EXPECT_EQ(VersionRowView::badgeText(12), "v12");
}

// Offers helpers that keep a skill's files and its record in step, and owns the widgets a test
// builds.
class SkillPagesTest : public InspectorTest
{
protected:
    void TearDown() override
    {
        // The pages were built on the view model's raw pointer, so they are destroyed before the
        // base class takes its state down.
        pages.clear();
        InspectorTest::TearDown();
    }
    QString skillsDir() const { return homePath() + "/.claude/skills"; }
    // Creates the parent folders and replaces earlier content, so a test can call it again to
    // change a file. The ASSERT leaves only this helper when opening fails; the calling test runs
    // on with the failure recorded.
    void write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // Writes SKILL.md with the name in its front matter, then the extra files, whose keys are
    // paths relative to the skill's folder. The files are on disk before the record that points to
    // them is inserted.
    store::Ref<Skill> folderSkill(const QString &name, const QMap<QString, QByteArray> &files = {})
    {
        const QString dir = skillsDir() + "/" + name;
        write(dir + "/SKILL.md", "---\nname: " + name.toUtf8() + "\n---\n\nBody");
        for (auto it = files.begin(); it != files.end(); ++it)
            write(dir + "/" + it.key(), it.value());
        return skillAt(name, dir + "/SKILL.md", SkillType::modelInvoked);
    }
    // Inserts the record only; the file at path has to be written by the caller. Saving here means
    // that later checks for pending changes do not see this insert.
    store::Ref<Skill> skillAt(const QString &name, const QString &path, SkillType type)
    {
        auto skill = context().insert(store::make<Skill>(
            QUuid::createUuid(), name, std::nullopt, std::nullopt, std::nullopt, QStringList(), type, path,
            SkillSourceKind::personal, std::nullopt, QDateTime::currentDateTimeUtc(), 0));
        context().save();
        return skill;
    }
    // Sets the selection and loads the skill as two steps. Pages are built after this call, so
    // that their fields start from the loaded values.
    void select(const store::Ref<Skill> &skill)
    {
        vm->setSelectedSkill(skill);
        vm->loadSkill(skill);
    }
    // Takes ownership and hands the pointer back, valid until TearDown. The widget is shown as
    // well, because isVisible() is false for children of a window that is not shown.
    template<class T> T *own(T *widget)
    {
        pages.emplace_back(widget);
        widget->resize(375, 560);
        widget->show();
        return widget;
    }
    QString readFile(const QString &path) { return QString::fromUtf8(contentOf(path)); }

    std::vector<std::unique_ptr<QWidget>> pages;
};

TEST_F(SkillPagesTest, TokenFieldAddsAndRemovesToolsThroughTheEditedText)
{
    auto *field = own(new AllowedToolsTokenField(vm.get()));
    // isVisibleTo() asks whether the area would show if the field did, so the answer depends on
    // the area's own state and not on the window.
    EXPECT_FALSE(field->chipArea()->isVisibleTo(field)); // no tools, no chip area

    vm->setEditAllowedTools("Read,, Bash ,Grep");
    ASSERT_TRUE(waitUntil([&] { return field->chipTexts() == QStringList { "Read", "Bash", "Grep" }; }));
    EXPECT_TRUE(field->chipArea()->isVisibleTo(field));

    // The rows build on each other: each starts from the text the row before it left, so their
    // order matters. The normalised "Read, Bash, Grep" first appears when Edit is added.
    const struct {
        QString typed;
        QString text; // editAllowedTools afterwards
        QString left; // the add field afterwards
    } adds[] = {
        { " Edit ", "Read, Bash, Grep, Edit", "" },
        { "Bash", "Read, Bash, Grep, Edit", "" }, // already there: only the field empties
        { "bash", "Read, Bash, Grep, Edit, bash", "" }, // case counts
        { "   ", "Read, Bash, Grep, Edit, bash", "   " }, // blank: nothing, the spaces stay
        { "Read, Web", "Read, Bash, Grep, Edit, bash, Read, Web", "" }, // the whole text is one addition
    };
    for (const auto &add : adds) {
        field->addField()->setText(add.typed);
        // Invokes the signal by name, which runs its handlers without a key event or keyboard
        // focus.
        QMetaObject::invokeMethod(field->addField(), "returnPressed");
        EXPECT_EQ(vm->editAllowedTools(), add.text) << add.typed.toStdString();
        EXPECT_EQ(field->addField()->text(), add.left) << add.typed.toStdString();
    }

    // Removing removes every occurrence; a chip's close button does it.
    ASSERT_TRUE(waitUntil([&] { return field->chipTexts().size() == 7; }));
    QToolButton *close = nullptr;
    for (auto *chip : field->chipArea()->findChildren<QWidget *>(QStringLiteral("toolChip"))) {
        // There is no break, so the last chip named Read supplies the button. Either one would do,
        // since closing it takes both out of the text.
        if (chip->findChild<QLabel *>(QStringLiteral("chipText"))->text() == "Read")
            close = chip->findChild<QToolButton *>(QStringLiteral("chipClose"));
    }
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_EQ(vm->editAllowedTools(), "Bash, Grep, Edit, bash, Web");
    // Both "Bash" and "bash" are listed because removal, like adding, goes by exact case.
    for (const QString &tool : QStringList { "Bash", "Grep", "Edit", "bash", "Web" })
        field->removeTool(tool);
    EXPECT_EQ(vm->editAllowedTools(), "");
    ASSERT_TRUE(waitUntil([&] { return field->chipTexts().isEmpty(); }));
    EXPECT_FALSE(field->chipArea()->isVisibleTo(field));
}

TEST_F(SkillPagesTest, InfoPageShowsTheKindAndStoredNameAndEditsOnlyTheEditFields)
{
    const design::DesignColors colors = design::DesignColors::resolve(design::lightPalette());
    const struct {
        QString raw;
        QString symbol, label;
        QColor color;
    } kinds[] = {
        { "userInvoked", "slash.circle", "User Command", colors.orange },
        { "modelInvoked", "puzzlepiece.extension.fill", "Model Skill", colors.purple },
        { "somethingElse", "puzzlepiece.extension.fill", "Model Skill", colors.purple },
    };
    // The type is set through its raw text so that an unknown value can be tried too:
    // "somethingElse" is shown as a model skill.
    for (const auto &k : kinds) {
        auto skill = folderSkill("kind");
        skill->setTypeRaw(k.raw);
        const auto kind = SkillInfoInspectorView::kindOf(skill->type());
        EXPECT_EQ(kind.symbol, k.symbol) << k.raw.toStdString();
        EXPECT_EQ(kind.label, k.label) << k.raw.toStdString();
        EXPECT_EQ(kind.color(colors), k.color) << k.raw.toStdString();
    }

    auto skill = folderSkill("docs");
    skill->setTypeRaw("userInvoked");
    select(skill);
    auto *page = own(new SkillInfoInspectorView(skill, vm.get()));
    EXPECT_EQ(page->nameLabel()->text(), "docs");
    EXPECT_EQ(page->kindLabel()->text(), "User Command");
    EXPECT_EQ(page->sourceValue()->text(), "Global");
    EXPECT_TRUE(page->sourceValue()->textInteractionFlags() & Qt::TextSelectableByMouse);
    for (const QString &caption : QStringList { "Name", "Description", "Version", "Argument Hint" }) {
        ASSERT_NE(page->field(caption), nullptr) << caption.toStdString();
        EXPECT_EQ(page->field(caption)->placeholderText(), caption);
    }
    EXPECT_EQ(page->field("Name")->toPlainText(), "docs");
    // An empty field shows its caption; a filled one only its text.
    const auto ink = [&](const QString &caption) {
        QWidget *viewport = page->field(caption)->viewport();
        QImage image(viewport->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        viewport->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return inkPixels(image, Qt::white);
    };
    EXPECT_GT(ink("Version"), 20);
    // A single space is text, so the caption must go, yet it draws nothing itself. That leaves
    // almost no ink and tells a hidden caption apart from one painted under the text.
    page->field("Version")->setPlainText(" ");
    EXPECT_LT(ink("Version"), 5);
    page->field("Version")->clear();

    // Typing edits the view model; the header keeps the stored name.
    page->field("Name")->setPlainText("renamed");
    page->field("Argument Hint")->setPlainText("<topic>");
    EXPECT_EQ(vm->editName(), "renamed");
    EXPECT_EQ(vm->editArgumentHint(), "<topic>");
    EXPECT_TRUE(vm->isSkillDirty());
    // Renders the page at once, so a header that followed the edited name would already show
    // "renamed" in the next check.
    page->render();
    EXPECT_EQ(page->nameLabel()->text(), "docs");
    EXPECT_EQ(skill->name(), "docs");

    // Values the view model takes (a revert) reach the fields.
    vm->revertSkillEdits();
    ASSERT_TRUE(waitUntil([&] { return page->field("Name")->toPlainText() == "docs"; }));
    EXPECT_EQ(page->field("Argument Hint")->toPlainText(), "");

    // A long description wraps and the field grows.
    const int oneLine = page->field("Description")->height();
    // Eighty repeats make 400 characters, far more than one line of a page 375 wide can hold.
    page->field("Description")->setPlainText(QString("word ").repeated(80));
    ASSERT_TRUE(waitUntil([&] { return page->field("Description")->height() > 2 * oneLine; }));
}

TEST_F(SkillPagesTest, FilesPageCreatesPagesAndShowsTheServicesRefusalsInTheSheet)
{
    auto skill = folderSkill("review");
    // The folder occupies the name "assets" before the sheet is used, so that a clash with a
    // folder is tested as well as one with a file.
    QDir().mkpath(skillsDir() + "/review/assets");
    select(skill);
    auto *page = own(new SkillFilesInspectorView(skill, vm.get()));
    EXPECT_TRUE(page->entryRow()->isVisibleTo(page));
    EXPECT_FALSE(page->pagesHeading()->isVisibleTo(page));
    ASSERT_NE(page->addPageButton(), nullptr);
    // A skill in its own folder can hold more pages, so it gets the add button and no overlay; the
    // command test below checks the reverse.
    EXPECT_EQ(page->singleFileOverlay(), nullptr);

    page->showCreatePageSheet();
    NewPageDialog *sheet = page->createPageSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    sheet->nameField()->setText("   ");
    EXPECT_FALSE(sheet->createButton()->isEnabled());
    // Return must be refused separately, since a disabled button does not stop the field from
    // emitting its signal.
    QMetaObject::invokeMethod(sheet->nameField(), "returnPressed");
    EXPECT_TRUE(sheet->isVisible());

    // Refusals stay in the sheet with the typed name; nothing is created.
    const struct {
        QString typed;
        QString error;
    } refusals[] = {
        { "SKILL.md", "A skill named 'SKILL.md' already exists" },
        { " assets ", "A skill named 'assets' already exists" },
        { "sub/page.md", "'sub/page.md' cannot be used as a file name" },
        { ".notes", "'.notes' cannot be used as a file name" }, // the service keeps dot-files out
    };
    for (const auto &r : refusals) {
        sheet->nameField()->setText(r.typed);
        sheet->createButton()->click();
        EXPECT_TRUE(sheet->isVisible()) << r.typed.toStdString();
        EXPECT_EQ(sheet->nameField()->text(), r.typed);
        // An ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(page->createError()) << r.typed.toStdString();
        EXPECT_TRUE(sheet->errorLabel()->isVisibleTo(sheet));
        EXPECT_EQ(sheet->errorLabel()->text(), *page->createError());
        EXPECT_EQ(*page->createError(), r.error);
    }
    EXPECT_FALSE(QFileInfo::exists(skillsDir() + "/review/sub"));
    EXPECT_FALSE(QFileInfo::exists(skillsDir() + "/review/.notes"));
    EXPECT_TRUE(vm->skillPages().isEmpty());

    // Cancel closes; the next sheet starts empty and without an error.
    sheet->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page->createPageSheet(); }));
    page->showCreatePageSheet();
    // The old pointer belongs to the closed sheet, so the new one is fetched from the page.
    sheet = page->createPageSheet();
    EXPECT_EQ(sheet->nameField()->text(), "");
    EXPECT_FALSE(sheet->errorLabel()->isVisibleTo(sheet));
    EXPECT_FALSE(page->createError());

    // A trimmed name is created, listed in name order and chosen.
    write(skillsDir() + "/review/zeta.md", "z");
    sheet->nameField()->setText("  reference.md  ");
    QMetaObject::invokeMethod(sheet->nameField(), "returnPressed");
    ASSERT_TRUE(waitUntil([&] { return !page->createPageSheet(); }));
    EXPECT_TRUE(QFileInfo(skillsDir() + "/review/reference.md").isFile());
    EXPECT_EQ(readFile(skillsDir() + "/review/reference.md"), "");
    ASSERT_EQ(vm->skillPages().size(), 2);
    EXPECT_EQ(vm->skillPages()[0].name, "reference.md");
    EXPECT_EQ(vm->skillPages()[1].name, "zeta.md");
    ASSERT_TRUE(vm->selectedSkillPage());
    EXPECT_EQ(vm->selectedSkillPage()->filePath, skillsDir() + "/review/reference.md");
    ASSERT_TRUE(waitUntil([&] { return page->pageRows().size() == 2; }));
    EXPECT_TRUE(page->pagesHeading()->isVisibleTo(page));

    // A name without an extension keeps none.
    page->showCreatePageSheet();
    page->createPageSheet()->nameField()->setText("glossary");
    // Calls the page's own step directly, the third way in after the button and Return.
    page->createPage();
    EXPECT_TRUE(QFileInfo(skillsDir() + "/review/glossary").isFile());
    EXPECT_EQ(vm->selectedSkillPage()->name, "glossary");
    QStringList listed;
    for (const SkillPage &p : vm->skillPages())
        listed << p.name;
    EXPECT_EQ(listed, (QStringList { "glossary", "reference.md", "zeta.md" }));

    // The entry row chooses SKILL.md again; a page row chooses its page.
    QMetaObject::invokeMethod(page->entryRow(), "clicked");
    EXPECT_FALSE(vm->selectedSkillPage());
    ASSERT_TRUE(waitUntil([&] { return page->pageRows().size() == 3; }));
    // Rows follow the name order checked above, so index 2 is zeta.md.
    QMetaObject::invokeMethod(page->pageRows()[2], "clicked");
    EXPECT_EQ(vm->selectedSkillPage()->name, "zeta.md");
}

// A command is one file directly in the commands folder and has no folder of its own for pages.
// The overlay must cover the whole page, and the add button is not built at all.
TEST_F(SkillPagesTest, FilesPageOfACommandIsCoveredBySingleFileOverlay)
{
    write(homePath() + "/.claude/commands/deploy.md", "Deploy");
    auto command = skillAt("deploy", homePath() + "/.claude/commands/deploy.md", SkillType::userInvoked);
    select(command);
    auto *page = own(new SkillFilesInspectorView(command, vm.get()));
    ASSERT_NE(page->singleFileOverlay(), nullptr);
    EXPECT_TRUE(page->singleFileOverlay()->isVisible());
    EXPECT_EQ(page->singleFileOverlay()->geometry(), page->rect());
    EXPECT_EQ(page->addPageButton(), nullptr);
}

TEST_F(SkillPagesTest, HistoryLabelsPreviewsDeletesAndMarksTheCurrentVersion)
{
    auto skill = folderSkill("history", { { "page.md", "p" } });
    // The two versions differ in SKILL.md, which is rewritten between the calls. They get the
    // numbers 1 and 2.
    const auto v1 = SkillsService::createVersion(*skill, context());
    write(skillsDir() + "/history/SKILL.md", "changed");
    const auto v2 = SkillsService::createVersion(*skill, context());
    context().save();
    select(skill);
    auto presenter = std::make_shared<test::InspectorPresenterDouble>();
    auto *page = own(new SkillVersionHistoryView(skill, vm.get(), container, presenter));
    ASSERT_EQ(page->model()->rowCount(), 2);
    // The newest version comes first: row 0 is v2 and row 1 is v1, which the row numbers below
    // rely on.
    EXPECT_EQ(page->model()->versionAt(page->model()->index(0)), v2);
    EXPECT_TRUE(page->isLatest(*v2));
    EXPECT_FALSE(page->isLatest(*v1));
    EXPECT_EQ(page->list(), page->findChild<QStackedWidget *>()->currentWidget());

    // The hover button and the context menu come from one builder.
    const auto entries = [](QMenu *menu) {
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? QString("-") : action->text());
        return texts;
    };
    // This local menu hides the fixture's context() for the rest of the test, which is why the
    // later createVersion call spells out this->context().
    QMenu context;
    page->buildVersionMenu(&context, v1);
    EXPECT_EQ(entries(&context),
              (QStringList { "Preview", "Restore This Version", "Add Label", "-", "Delete Version" }));
    EXPECT_FALSE(page->menuButton()->isVisible());
    page->setHoveredRow(1);
    EXPECT_TRUE(page->menuButton()->isVisible());
    // Being visible is not enough: the button's centre has to lie within the hovered row, or its
    // menu would seem to belong to another version.
    EXPECT_TRUE(
        page->list()->visualRect(page->model()->index(1)).contains(page->menuButton()->geometry().center()));
    // The menu is filled when it is about to show, so the signal is invoked by hand to get the
    // entries without opening a popup.
    QMetaObject::invokeMethod(page->menuButton()->contentMenu(), "aboutToShow");
    EXPECT_EQ(entries(page->menuButton()->contentMenu()), entries(&context));
    page->setHoveredRow(-1);
    EXPECT_FALSE(page->menuButton()->isVisible());

    // Preview goes to the presenter with the skill's name.
    context.actions()[0]->trigger();
    ASSERT_EQ(presenter->previews.size(), 1);
    EXPECT_EQ(presenter->previews[0].first, v1);
    EXPECT_EQ(presenter->previews[0].second, "history");

    // Labels: trimmed; blank is none; a start elsewhere moves the editor and drops the text.
    context.actions()[2]->trigger(); // Add Label on v1
    EXPECT_EQ(page->editingLabelVersionId(), v1->id());
    auto *editor = qobject_cast<VersionLabelEditor *>(page->list()->indexWidget(page->model()->index(1)));
    ASSERT_NE(editor, nullptr);
    editor->field()->setText("dropped");
    page->startEditLabel(v2);
    EXPECT_EQ(page->list()->indexWidget(page->model()->index(1)), nullptr);
    // The editor lives in the row it edits, so after the move it is looked up again in row 0. The
    // pointer from row 1 must not be used any more.
    editor = qobject_cast<VersionLabelEditor *>(page->list()->indexWidget(page->model()->index(0)));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->field()->text(), "");
    EXPECT_EQ(v1->label(), std::nullopt);
    editor->field()->setText("  before refactor  ");
    QMetaObject::invokeMethod(editor->field(), "returnPressed");
    EXPECT_EQ(v2->label(), QString("before refactor"));
    EXPECT_FALSE(page->editingLabelVersionId());
    EXPECT_EQ(page->list()->indexWidget(page->model()->index(0)), nullptr);
    QMenu labelled;
    page->buildVersionMenu(&labelled, v2);
    EXPECT_EQ(labelled.actions()[2]->text(), "Edit Label");

    page->startEditLabel(v2);
    editor = qobject_cast<VersionLabelEditor *>(page->list()->indexWidget(page->model()->index(0)));
    EXPECT_EQ(editor->field()->text(), "before refactor");
    editor->field()->setText("cancelled");
    // Cancelling leaves the stored label alone, and the next start reads it afresh, so "cancelled"
    // does not come back.
    editor->findChild<QToolButton *>("cancelLabel")->click();
    EXPECT_EQ(v2->label(), QString("before refactor"));
    page->startEditLabel(v2);
    EXPECT_EQ(page->editingLabelText(), "before refactor");
    // Only a space, a tab and a space: trimmed to nothing, this clears the label to nullopt and
    // does not store an empty string.
    page->setEditingLabelText(" \t ");
    page->saveLabel(v2);
    EXPECT_EQ(v2->label(), std::nullopt);

    // Deleting the current version leaves none marked; numbers are not reused.
    QMenu current;
    page->buildVersionMenu(&current, v2);
    current.actions().last()->trigger();
    ASSERT_EQ(page->model()->rowCount(), 1);
    EXPECT_EQ(page->model()->versionAt(page->model()->index(0)), v1);
    // The one version left is not promoted to current, because the skill's files still hold what
    // v2 recorded and not the content of v1.
    EXPECT_FALSE(page->isLatest(*v1));
    const auto v3 = SkillsService::createVersion(*skill, this->context());
    // The next number is 3 although only v1 remains; counting rows would have given 2 again.
    EXPECT_EQ(v3->versionNumber(), 3);

    // One tick keeps every relative date current.
    ManualClock dates;
    page->setClock(&dates);
    EXPECT_EQ(dates.pendingTimers(), 1);
}

// Follows a restore from the question to the files, the record, the notification and the view
// model, then repeats it with a write that cannot succeed.
TEST_F(SkillPagesTest, RestoreKeepsFilesNoSnapshotHeldAndShowsAFailedWriteInTheBanner)
{
    const QString dir = skillsDir() + "/restore";
    auto skill = folderSkill("restore", { { "page.md", "page v1" } });
    const auto v1 = SkillsService::createVersion(*skill, context());
    // The disk now differs from v1 in three ways: SKILL.md is changed, extra.md is a new text
    // page, and logo.bin is not valid text.
    write(dir + "/SKILL.md", "---\nname: restore\nargument-hint: <x>\n---\n\nv2");
    write(dir + "/extra.md", "extra page");
    // The length is given because the data ends in a zero byte, which would end a plain C string
    // after six bytes.
    write(dir + "/logo.bin", QByteArray("\x89PNG\xff\xfe\x00", 7));
    context().save();
    select(skill);
    // Starts on the history tab, so that the move to tab 0 after a restore can be seen.
    vm->setSkillInspectorTab(2);
    auto *page = own(new SkillVersionHistoryView(skill, vm.get(), container,
                                                 std::make_shared<test::InspectorPresenterDouble>()));
    // Keeps the details of the last notification; an empty map means that none has come since it
    // was cleared.
    QVariantMap posted;
    auto token = NotificationCenter::shared().addObserver(
        "skillContentDidChange", nullptr, [&](const QString &, const QVariantMap &info) { posted = info; });

    // Cancel leaves everything as it was.
    page->askRestore(v1);
    ASSERT_NE(page->restoreConfirmation(), nullptr);
    EXPECT_EQ(page->restoreConfirmation()->informativeText(),
              "Restore to v1? The current state will be saved as a new version first.");
    page->restoreConfirmation()->findChild<QPushButton *>("cancelRestore")->click();
    EXPECT_FALSE(page->versionToRestore());
    EXPECT_TRUE(QFileInfo::exists(dir + "/extra.md"));

    page->askRestore(v1);
    page->restoreConfirmation()->findChild<QPushButton *>("confirmRestore")->click();
    EXPECT_FALSE(page->restoreError());
    EXPECT_EQ(readFile(dir + "/SKILL.md"), "---\nname: restore\n---\n\nBody");
    EXPECT_EQ(readFile(dir + "/page.md"), "page v1");
    EXPECT_FALSE(QFileInfo::exists(dir + "/extra.md")); // a page the version lacks goes
    EXPECT_EQ(contentOf(dir + "/logo.bin"),
              QByteArray("\x89PNG\xff\xfe\x00", 7)); // not text: no version holds it
    // Two rows: v1 and the version saved by the restore itself, which is the newest and so comes
    // first.
    ASSERT_EQ(page->model()->rowCount(), 2);
    const auto restored = page->model()->versionAt(page->model()->index(0));
    EXPECT_EQ(restored->label(), QString("Restored to v1"));
    EXPECT_TRUE(page->isLatest(*restored));
    // Despite its label, this version holds the state from before the restore: extra.md is in it
    // but gone from disk, so the replaced content can still be brought back.
    EXPECT_TRUE(restored->files().contains("extra.md"));
    // The record follows the restored file: v2 of SKILL.md had an argument hint and v1 has none.
    EXPECT_EQ(skill->argumentHint(), std::nullopt);
    EXPECT_EQ(vm->skillInspectorTab(), 0);
    EXPECT_EQ(posted.value("skillId").toUuid(), skill->id());
    EXPECT_FALSE(context().hasChanges());

    // A write that fails (a folder where the page goes) shows in the banner, above the list.
    QFile::remove(dir + "/page.md");
    // A folder at that path makes writing the file fail without relying on file permissions.
    QDir().mkpath(dir + "/page.md");
    // Clears what the successful restore posted, so that the check below speaks for the failed one
    // alone.
    posted.clear();
    page->askRestore(v1);
    page->restoreConfirmation()->findChild<QPushButton *>("confirmRestore")->click();
    ASSERT_TRUE(page->restoreError());
    EXPECT_TRUE(page->banner()->isVisible());
    EXPECT_EQ(page->bannerText()->text(), *page->restoreError());
    EXPECT_TRUE(posted.isEmpty());
    // Dismissing has to clear the error as well as hide the banner, since the two are checked
    // separately.
    page->findChild<QToolButton *>("dismissRestoreError")->click();
    EXPECT_FALSE(page->banner()->isVisible());
    EXPECT_FALSE(page->restoreError());
}

TEST_F(SkillPagesTest, ThePanelBuildsTheSkillPagesForTheSelectedSkill)
{
    auto first = folderSkill("first");
    auto second = folderSkill("second");
    // A local view, destroyed at the end of the test body and therefore before the fixture takes
    // the view model down.
    InspectorView view(vm.get(), nullptr, container, std::make_shared<test::InspectorPresenterDouble>());
    view.resize(375, 560);
    view.show();
    vm->setSelectedSkill(first);
    // Renders directly, so the pages for the first skill exist without waiting for an update.
    view.render();
    // Looks the label up on each call, because a change of skill may replace the page and leave a
    // stored pointer stale. It can be null in between, hence the check in the wait below.
    const auto info = [&] { return view.skillPages()->widget(0)->findChild<QLabel *>("skillName"); };
    ASSERT_TRUE(qobject_cast<SkillInfoInspectorView *>(view.skillPages()->widget(0)));
    EXPECT_TRUE(qobject_cast<SkillFilesInspectorView *>(view.skillPages()->widget(1)));
    EXPECT_TRUE(qobject_cast<SkillVersionHistoryView *>(view.skillPages()->widget(2)));
    EXPECT_EQ(info()->text(), "first");
    vm->setSelectedSkill(second);
    ASSERT_TRUE(waitUntil([&] { return info() && info()->text() == "second"; }));
    // Still three after the change of skill: the pages of the first skill were replaced and not
    // added to.
    EXPECT_EQ(view.skillPages()->count(), 3);
}

} // namespace
