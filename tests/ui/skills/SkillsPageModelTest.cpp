/*
 * Checks the model behind the skills page without any view: scanning into cards, navigation,
 * editing and saving, versions, pages, and the create, clone, import and delete actions. Most
 * tests write files, make a page, scan, and look a skill up by name before opening it. The page
 * and the inspector share the open skill: the page holds the body and page text, the inspector the
 * metadata, the page choice and the versions, and save() takes from both. Scans finish later and
 * are waited for, while navigation, saving and notifications are checked directly after the call.
 */
#include "SkillsTestSupport.h"

#include <QFileInfo>

#include "model/SkillVersion.h"
#include "platform/NotificationCenter.h"

namespace corvane::test {
namespace {

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class SkillsPageModelTest : public SkillsPageTest
{
};

// What the page told its host, in order (none for the grid).
std::shared_ptr<std::vector<store::Ref<Skill>>> recordSelections(SkillsPageModel &page)
{
    // The list is shared between the caller and the connected lambda, so it outlives whichever of
    // them goes first. With the page as context the connection ends when the page is destroyed.
    auto seen = std::make_shared<std::vector<store::Ref<Skill>>>();
    QObject::connect(&page, &SkillsPageModel::skillSelected, &page,
                     [seen](const store::Ref<Skill> &skill) { seen->push_back(skill); });
    return seen;
}

TEST_F(SkillsPageModelTest, CountsOnlyTheRawProjectKindAsProjectAndStatesFollowTheList)
{
    auto page = makePage();
    // A new page has not scanned yet and is not loading, so it reads as empty. The state turns to
    // loading only with reload().
    EXPECT_EQ(page->gridState(), SkillsPageModel::GridState::empty);
    page->reload();
    // Loading with nothing listed yet.
    EXPECT_EQ(page->gridState(), SkillsPageModel::GridState::loading);
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->gridState(), SkillsPageModel::GridState::empty);

    const QString folder = tempPath("proj");
    addProject(folder, "Proj");
    // Three sources: a skill with two files, a command, and a skill inside a project. The names of
    // beta and gamma come from the file and the folder, as neither has a name in its text.
    write(skillsDir() + "/alpha/SKILL.md", "---\nname: alpha\n---\nbody");
    write(skillsDir() + "/alpha/notes.md", "n");
    write(commandsDir() + "/beta.md", "---\nargument-hint: <x>\n---\n");
    write(folder + "/.claude/skills/gamma/SKILL.md", "");
    // Setting the projects starts a scan by itself, so no reload() is called before the wait.
    page->setProjectPaths({ QUrl::fromLocalFile(folder) });
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading() && page->cards().size() == 3; }));
    EXPECT_EQ(page->gridState(), SkillsPageModel::GridState::cards);

    // Any raw text other than "project" counts as Global.
    named(*page, "beta")->setSourceKindRaw("somewhere");
    // The figures are all, global and project. Alpha and beta count as global, beta in spite of
    // its unknown kind, and gamma is the one project skill: 3, 2, 1.
    EXPECT_EQ(page->counts(), (SkillsPageModel::Counts { 3, 2, 1 }));

    // What the cards show is read at publishing.
    const SkillCardData alpha = SkillCardData::of(named(*page, "alpha"));
    // SKILL.md itself is counted along with notes.md.
    EXPECT_EQ(alpha.fileCount, 2);
    EXPECT_FALSE(alpha.isCommand);
    EXPECT_EQ(alpha.badge, "Global");
    const SkillCardData gamma = SkillCardData::of(named(*page, "gamma"));
    EXPECT_TRUE(gamma.isProjectSource);
    // The badge shows the name the project was added under, "Proj", and not its folder name
    // "proj".
    EXPECT_EQ(gamma.badge, "Proj");
    EXPECT_TRUE(SkillCardData::of(named(*page, "beta")).isCommand);
    EXPECT_EQ(SkillCardData::fileCountText(1), "1 file");
    // Only exactly one takes the singular; zero has the plural form.
    EXPECT_EQ(SkillCardData::fileCountText(0), "0 files");
    EXPECT_EQ(SkillCardData::fileCountText(3), "3 files");

    // A reload with cards listed keeps them, and shows what changed on disk.
    write(skillsDir() + "/alpha/more.md", "m");
    page->reload();
    EXPECT_EQ(page->gridState(), SkillsPageModel::GridState::cards);
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    const auto it = std::find_if(page->cards().begin(), page->cards().end(),
                                 [](const SkillCardData &card) { return card.name == "alpha"; });
    // Stops the test before the iterator is read, as it may not be dereferenced when alpha is
    // missing from the list.
    ASSERT_NE(it, page->cards().end());
    EXPECT_EQ(it->fileCount, 3);
}

TEST_F(SkillsPageModelTest, NavigationIsEqualBySkillIdAndOpeningLoadsTheBodyAndTheInspector)
{
    // The dashes in the second line do not open a front-matter block, because the file does not
    // begin with them.
    write(skillsDir() + "/plain/SKILL.md", "No front matter\n---\nat all");
    write(skillsDir() + "/plain/page.md", "p");
    write(skillsDir() + "/fm/SKILL.md", "---\nname: fm\ndescription: d\n---\n\nThe body\n");
    auto page = makePage();
    scan(*page);
    const auto plain = named(*page, "plain");
    const auto fm = named(*page, "fm");
    ASSERT_TRUE(plain && fm);

    // Has the id of plain but another name and path, so it can be equal to plain only if ids alone
    // are compared.
    const auto copy = store::make<Skill>(plain->id(), "other", std::nullopt, std::nullopt, std::nullopt,
                                         QStringList(), SkillType::modelInvoked, "/x",
                                         SkillSourceKind::personal, std::nullopt, QDateTime(), 0);
    const struct {
        SkillsNavState a, b;
        bool equal;
    } cases[] = {
        { SkillsNavState::grid(), SkillsNavState::grid(), true },
        { SkillsNavState::skillDetail(plain), SkillsNavState::skillDetail(copy), true },
        { SkillsNavState::skillDetail(plain), SkillsNavState::skillDetail(fm), false },
        { SkillsNavState::skillDetail(plain), SkillsNavState::grid(), false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.a == c.b, c.equal);

    const auto selected = recordSelections(*page);
    // An old error is planted so that the check below can tell that opening a skill clears it.
    page->setSaveError(QString("old"));
    page->setNavState(SkillsNavState::skillDetail(plain));
    // A file without a front-matter block is all body.
    EXPECT_EQ(page->editText(), "No front matter\n---\nat all");
    EXPECT_EQ(page->savedText(), page->editText());
    EXPECT_FALSE(page->saveError());
    EXPECT_EQ(inspector->editName(), "plain");
    EXPECT_EQ(inspector->skillPages().size(), 1);
    ASSERT_EQ(selected->size(), 1u);
    EXPECT_EQ(selected->at(0), plain);

    // The same skill again (by id) loads nothing anew.
    page->setEditText("typed");
    page->setNavState(SkillsNavState::skillDetail(copy));
    EXPECT_EQ(page->editText(), "typed");
    EXPECT_EQ(selected->size(), 1u);

    page->back();
    EXPECT_TRUE(page->navState().isGrid());
    ASSERT_EQ(selected->size(), 2u);
    // Going back to the grid is told to the host as an empty reference, so a receiver has to check
    // it before use.
    EXPECT_FALSE(selected->at(1));

    page->setNavState(SkillsNavState::skillDetail(fm));
    // The blank line after the front matter and the final newline belong to the file's layout and
    // are not part of the body being edited.
    EXPECT_EQ(page->editText(), "The body");
    EXPECT_EQ(inspector->editDescription(), "d");
}

TEST_F(SkillsPageModelTest, TwoSavesStoreTwoConsecutiveVersionsAndWriteFrontMatterAndBody)
{
    const QString file = skillsDir() + "/s/SKILL.md";
    // The file starts without front matter, so the first save has to add the whole block, with the
    // name "s" taken from the folder.
    write(file, "Just a body");
    auto page = makePage();
    scan(*page);
    const auto skill = named(*page, "s");
    inspector->setSelectedSkill(skill);
    page->setNavState(SkillsNavState::skillDetail(skill));
    EXPECT_FALSE(page->hasUnsavedChanges());

    page->setEditText("First");
    // The body is changed in the page and the description in the inspector. One save() has to
    // write both.
    inspector->setEditDescription("Described");
    EXPECT_TRUE(page->hasUnsavedChanges());
    page->save();
    EXPECT_FALSE(page->saveError());
    EXPECT_FALSE(page->hasUnsavedChanges());
    // A saved file has the front matter, a blank line, the body and one final newline.
    EXPECT_EQ(read(file), "---\nname: s\ndescription: Described\n---\n\nFirst\n");

    page->setEditText("Second");
    page->save();
    EXPECT_FALSE(page->hasUnsavedChanges());
    // Each save first stores the files as they stood before it. Version 1 therefore holds "Just a
    // body" and version 2 the text with "First", while "Second" is only in the file and in no
    // version yet.
    ASSERT_EQ(inspector->skillVersions().size(), 2u);
    // Newest first; the second holds the files as the first save wrote them.
    EXPECT_EQ(inspector->skillVersions()[0]->versionNumber(), 2);
    EXPECT_EQ(inspector->skillVersions()[1]->versionNumber(), 1);
    EXPECT_EQ(inspector->skillVersions()[0]->files().value("SKILL.md"),
              "---\nname: s\ndescription: Described\n---\n\nFirst\n");
    EXPECT_EQ(inspector->skillVersions()[1]->files().value("SKILL.md"), "Just a body");

    // The versions are in the store file.
    page.reset();
    inspector.reset();
    reopen();
    const auto versions = context().fetch<SkillVersion>();
    EXPECT_EQ(versions.size(), 2u);
}

TEST_F(SkillsPageModelTest, AFileThatCannotBeReadIsNeverWrittenOver)
{
    const QString file = skillsDir() + "/s/SKILL.md";
    write(file, "Just a body");
    auto page = makePage();
    scan(*page);
    const auto skill = named(*page, "s");
    // Changed on disk after the scan into something the editor cannot show.
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly | QIODevice::Truncate));
    raw.write("---\nname: s\n---\n\xff\xfe not text");
    // Closing flushes the bytes to disk, so that the page meets the new content when it opens the
    // skill.
    raw.close();
    inspector->setSelectedSkill(skill);
    page->setNavState(SkillsNavState::skillDetail(skill));
    // Gives the save something to write. Without a refusal it would put the new description and an
    // empty or damaged body over the file.
    inspector->setEditDescription("Described");
    page->save();
    ASSERT_TRUE(page->saveError());
    QFile after(file);
    // Compared as raw bytes, because decoding them as text could hide a change in the invalid
    // part.
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), QByteArray("---\nname: s\n---\n\xff\xfe not text"));
}

TEST_F(SkillsPageModelTest, RestoreOriginalRevertsWithoutTouchingTheFile)
{
    const QString file = skillsDir() + "/s/SKILL.md";
    write(file, "---\nname: s\n---\nbody");
    auto page = makePage();
    scan(*page);
    page->setNavState(SkillsNavState::skillDetail(named(*page, "s")));

    // Only metadata changed: the inspector reverts, the body stays.
    inspector->setEditName("renamed");
    // An error from an earlier save is planted here to show that restoring also clears it.
    page->setSaveError(QString("failed"));
    EXPECT_TRUE(page->hasUnsavedChanges());
    page->restoreOriginal();
    EXPECT_EQ(inspector->editName(), "s");
    EXPECT_EQ(page->editText(), "body");
    EXPECT_FALSE(page->saveError());
    EXPECT_FALSE(page->hasUnsavedChanges());

    // The other half: now the body differs and the metadata does not, and the same call has to
    // bring the body back.
    page->setEditText("changed");
    page->restoreOriginal();
    EXPECT_EQ(page->editText(), "body");
    // Restoring only resets what is being edited. The file still has its first content, without
    // the layout a save would have given it.
    EXPECT_EQ(read(file), "---\nname: s\n---\nbody");
}

TEST_F(SkillsPageModelTest, PagesFollowTheInspectorSaveWithoutVersionsAndBackKeepsTheBodyEdits)
{
    write(skillsDir() + "/s/SKILL.md", "body");
    write(skillsDir() + "/s/ref.md", "reference");
    auto page = makePage();
    scan(*page);
    const auto skill = named(*page, "s");
    inspector->setSelectedSkill(skill);
    page->setNavState(SkillsNavState::skillDetail(skill));
    // Left unsaved on purpose, to see whether it survives opening, saving and leaving a page.
    page->setEditText("body edited");

    ASSERT_EQ(inspector->skillPages().size(), 1);
    // Pages are opened through the inspector. The page model follows its choice and loads the text
    // of the file.
    inspector->setSelectedSkillPage(inspector->skillPages()[0]);
    ASSERT_TRUE(page->selectedPage());
    EXPECT_EQ(page->pageEditText(), "reference");
    EXPECT_FALSE(page->hasUnsavedPageChanges());
    page->setPageEditText("reference 2");
    EXPECT_TRUE(page->hasUnsavedPageChanges());
    // With a page open, save() writes the page's file. Versions belong to the skill, so its
    // version number stays at 0.
    page->save();
    EXPECT_FALSE(page->hasUnsavedPageChanges());
    EXPECT_EQ(read(skillsDir() + "/s/ref.md"), "reference 2");
    EXPECT_EQ(skill->currentVersionNumber(), 0);

    // Goes up one level only: from the page to its skill, and not straight to the grid.
    page->back();
    EXPECT_FALSE(page->selectedPage());
    EXPECT_FALSE(page->navState().isGrid());
    EXPECT_EQ(page->editText(), "body edited");

    // The inspector's page choice going to none closes the page too.
    inspector->setSelectedSkillPage(std::nullopt);
    inspector->setSelectedSkillPage(inspector->skillPages()[0]);
    ASSERT_TRUE(page->selectedPage());
    inspector->setSelectedSkillPage(std::nullopt);
    EXPECT_FALSE(page->selectedPage());
}

TEST_F(SkillsPageModelTest, ARestoredSkillReloadsItsBodyOnlyWhenItIsTheOpenOne)
{
    write(skillsDir() + "/a/SKILL.md", "a body");
    write(skillsDir() + "/b/SKILL.md", "b body");
    auto page = makePage();
    scan(*page);
    const auto a = named(*page, "a");
    const auto b = named(*page, "b");
    page->setNavState(SkillsNavState::skillDetail(a));
    // Serves as the marker for both notifications: it must survive the one for skill b and be
    // replaced after the one for skill a.
    page->setEditText("unsaved");
    write(skillsDir() + "/a/SKILL.md", "---\nname: a\n---\nrestored");
    write(skillsDir() + "/b/SKILL.md", "b restored");

    // The message carries only the skill's id. The model compares it with the open skill and reads
    // the text from disk itself, so the files have to be written before posting. Handling is done
    // when post() returns, which is why nothing is waited for.
    NotificationCenter::shared().post(SkillsPageModel::skillContentDidChange,
                                      { { SkillsPageModel::skillIdKey, b->id() } });
    EXPECT_EQ(page->editText(), "unsaved");
    page->setSaveError(QString("failed"));
    NotificationCenter::shared().post(SkillsPageModel::skillContentDidChange,
                                      { { SkillsPageModel::skillIdKey, a->id() } });
    EXPECT_EQ(page->editText(), "restored");
    // The restored text also becomes the saved text, so the skill does not show up as changed
    // after a restore.
    EXPECT_EQ(page->savedText(), "restored");
    EXPECT_FALSE(page->saveError());
}

TEST_F(SkillsPageModelTest, CloneTwiceGivesTwoNamesAndSheetErrorsKeepTheSheetOpen)
{
    write(skillsDir() + "/tool/SKILL.md", "x");
    auto page = makePage();
    scan(*page);
    const auto tool = named(*page, "tool");
    for (int round = 0; round < 2; ++round) {
        page->beginClone(tool);
        EXPECT_TRUE(page->showCloneSheet());
        page->cloneSkill();
        EXPECT_FALSE(page->showCloneSheet());
        EXPECT_FALSE(page->cloneTargetSkill());
        // One skill is there at the start, so 2 cards are expected after the first round and 3
        // after the second. The wait also makes sure the first copy is listed before the next
        // clone begins.
        ASSERT_TRUE(waitUntil([&] { return !page->isLoading() && int(page->cards().size()) == round + 2; }));
    }
    // The first copy gets "-copy", and when that is taken the next one gets a number, starting at
    // 2.
    EXPECT_EQ(names(*page), (QStringList { "tool", "tool-copy", "tool-copy-2" }));

    // A name the service refuses: its message in the sheet, which stays open.
    page->beginNewSkill();
    // A slash would make the name a path, so it is refused. The second try fails for another
    // reason, a name already in use, and its message replaces the first.
    page->createSkill("a/b", false, SkillLocation::global());
    EXPECT_TRUE(page->showCreateSkillSheet());
    ASSERT_TRUE(page->createError());
    page->createSkill("tool", false, SkillLocation::global());
    EXPECT_EQ(page->createError(), QString("A skill named 'tool' already exists"));
    // Opening the sheet anew clears the message of the last attempt, so an old error does not
    // greet the user.
    page->beginNewSkill();
    EXPECT_FALSE(page->createError());

    // An import source that vanished.
    page->beginImport();
    page->importSkill(); // nothing chosen: nothing happens
    EXPECT_TRUE(page->showImportSheet());
    EXPECT_FALSE(page->importError());
    // No file of this name was ever written, so the import fails only when it tries to read its
    // source. Choosing the path is accepted without complaint.
    page->setImportSelectedURL(QUrl::fromLocalFile(tempPath("gone.md")));
    page->importSkill();
    EXPECT_TRUE(page->showImportSheet());
    EXPECT_EQ(page->importError(), "Skill file not found: " + tempPath("gone.md"));
    page->cancelImport();
    // Cancelling also forgets the chosen source, so the next import starts with nothing selected.
    EXPECT_FALSE(page->importSelectedURL());
}

TEST_F(SkillsPageModelTest, APageThatExistsKeepsTheSheetAndANewOneOpens)
{
    write(skillsDir() + "/s/SKILL.md", "x");
    write(skillsDir() + "/s/ref.md", "r");
    auto page = makePage();
    scan(*page);
    const auto skill = named(*page, "s");
    inspector->setSelectedSkill(skill);
    page->setNavState(SkillsNavState::skillDetail(skill));

    page->beginAddPage();
    // This is the text of the sheet's name field. It is kept when the name is refused, so the user
    // can correct it, and emptied once a page has been created.
    page->setCreatePageName("ref.md");
    page->createPage("ref.md");
    EXPECT_TRUE(page->showCreatePageSheet());
    // The page sheet has no error of its own: the message goes to the save error. It uses the same
    // wording as for skills, so it says "skill" for a page too.
    EXPECT_EQ(page->saveError(), QString("A skill named 'ref.md' already exists"));
    EXPECT_EQ(page->createPageName(), "ref.md");

    // No extension is added.
    page->createPage("notes");
    EXPECT_FALSE(page->showCreatePageSheet());
    EXPECT_EQ(page->createPageName(), "");
    EXPECT_TRUE(QFileInfo(skillsDir() + "/s/notes").isFile());
    // The file without an extension is counted as a page beside ref.md, and it is opened right
    // after it is made.
    EXPECT_EQ(inspector->skillPages().size(), 2);
    ASSERT_TRUE(page->selectedPage());
    EXPECT_EQ(page->selectedPage()->name, "notes");
}

TEST_F(SkillsPageModelTest, DeleteTrashesTheSkillAndReturnsToTheGrid)
{
    write(skillsDir() + "/doomed/SKILL.md", "x");
    write(commandsDir() + "/cmd.md", "c");
    auto page = makePage();
    scan(*page);
    const auto doomed = named(*page, "doomed");
    const auto selected = recordSelections(*page);
    page->setNavState(SkillsNavState::skillDetail(doomed));
    page->deleteSkill(doomed);
    EXPECT_TRUE(page->navState().isGrid());
    // Two reports are expected: the skill when it was opened, and an empty reference when deleting
    // it led back to the grid.
    ASSERT_EQ(selected->size(), 2u);
    EXPECT_FALSE(selected->back());
    EXPECT_FALSE(QFileInfo::exists(skillsDir() + "/doomed"));
    // The skill's folder is moved as a whole and keeps its name in the trash, so its content can
    // be got back.
    EXPECT_EQ(read(trashFiles() + "/doomed/SKILL.md"), "x");
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading() && page->cards().size() == 1; }));
    // The deleted skill leaves the list through a new scan, which is why the cards are waited for
    // while the navigation above is not.
    EXPECT_EQ(names(*page), QStringList { "cmd" });

    // A failed delete from a card shows above the grid.
    const auto cmd = named(*page, "cmd");
    // The skill object was fetched before its file went away, so the model still tries to delete
    // it and has to report the failure.
    QFile::remove(commandsDir() + "/cmd.md");
    page->deleteSkill(cmd);
    ASSERT_TRUE(page->gridError());
    EXPECT_TRUE(page->gridError()->contains("cmd.md"));
}

TEST_F(SkillsPageModelTest, ASkillCreatedDuringTheFirstScanIsListed)
{
    auto page = makePage();
    // The first scan starts here and not when the page is made. The next line makes sure that it
    // is still running when the skill is created.
    page->appear();
    ASSERT_TRUE(page->isLoading());
    page->beginNewSkill();
    page->createSkill("fresh", false, SkillLocation::global());
    EXPECT_FALSE(page->showCreateSkillSheet());
    // The running scan may have read the folder before the skill was there, so the wait asks for a
    // listed card and not just for the end of loading.
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading() && !page->cards().empty(); }));
    EXPECT_EQ(names(*page), QStringList { "fresh" });
}

TEST_F(SkillsPageModelTest, ARestoreShowsTheDiskInTheOpenPageAndItsNextSaveKeepsIt)
{
    write(skillsDir() + "/s/SKILL.md", "body");
    write(skillsDir() + "/s/ref.md", "reference");
    write(skillsDir() + "/s/old.md", "old page");
    auto page = makePage();
    scan(*page);
    const auto skill = named(*page, "s");
    inspector->setSelectedSkill(skill);
    page->setNavState(SkillsNavState::skillDetail(skill));
    // Chooses a page by its file name. If none matches, the choice stays as it was, so each use is
    // followed by a check of what is open.
    auto open = [&](const QString &name) {
        for (const SkillPage &each : inspector->skillPages())
            if (QFileInfo(each.filePath).fileName() == name)
                inspector->setSelectedSkillPage(each);
    };
    open("ref.md");
    ASSERT_TRUE(page->selectedPage());
    ASSERT_EQ(page->pageEditText(), "reference");

    // The restore writes the files and says so.
    write(skillsDir() + "/s/SKILL.md", "---\nname: s\n---\nrestored body");
    write(skillsDir() + "/s/ref.md", "restored reference");
    NotificationCenter::shared().post(SkillsPageModel::skillContentDidChange,
                                      { { SkillsPageModel::skillIdKey, skill->id() } });
    EXPECT_EQ(page->pageEditText(), "restored reference");
    EXPECT_FALSE(page->hasUnsavedPageChanges());
    // Adding to the text shown and saving it proves that the editor works on the restored content.
    // Had the old text been kept, the save would have written "reference!" over the restored file.
    page->setPageEditText(page->pageEditText() + "!");
    page->save();
    EXPECT_EQ(read(skillsDir() + "/s/ref.md"), "restored reference!");
    // One notification refreshes both levels: the open page and the body of the skill beneath it.
    EXPECT_EQ(page->editText(), "restored body");

    // A page the restore took away closes.
    open("old.md");
    ASSERT_EQ(page->pageEditText(), "old page");
    // The skill's folder now lacks the file of the page that is open, as after going back to a
    // version without it.
    QFile::remove(skillsDir() + "/s/old.md");
    NotificationCenter::shared().post(SkillsPageModel::skillContentDidChange,
                                      { { SkillsPageModel::skillIdKey, skill->id() } });
    EXPECT_FALSE(page->selectedPage());
    EXPECT_FALSE(inspector->selectedSkillPage());
    // With the page closed, this save concerns the skill. It must not write the text last shown
    // for old.md and so bring the file back.
    page->save();
    EXPECT_FALSE(QFile::exists(skillsDir() + "/s/old.md"));
}

TEST_F(SkillsPageModelTest, BackFromAPageLetsTheSamePageOpenAgain)
{
    write(skillsDir() + "/s/SKILL.md", "body");
    write(skillsDir() + "/s/ref.md", "reference");
    auto page = makePage();
    scan(*page);
    const auto skill = named(*page, "s");
    inspector->setSelectedSkill(skill);
    page->setNavState(SkillsNavState::skillDetail(skill));
    ASSERT_EQ(inspector->skillPages().size(), 1);
    // Kept as a copy, so that exactly the same page can be chosen again after back().
    const SkillPage ref = inspector->skillPages()[0];
    inspector->setSelectedSkillPage(ref);
    ASSERT_TRUE(page->selectedPage());
    page->back();
    EXPECT_FALSE(page->selectedPage());
    // The inspector's choice has to be cleared together with the page. If it still held ref,
    // choosing ref again would be no change, and the page could stay closed.
    EXPECT_FALSE(inspector->selectedSkillPage());
    inspector->setSelectedSkillPage(ref);
    EXPECT_TRUE(page->selectedPage());
    EXPECT_EQ(page->pageEditText(), "reference");
}

} // namespace
} // namespace corvane::test
