// The profile dots through the real window: a profile added with the dots' "+", a project row
// dragged onto the new profile's dot, and the header row's menu for the shown profile.

#include "MenuTestSupport.h"

#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "model/Profile.h"
#include "services/ProfileService.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/profiles/AddProfileSheetView.h"
#include "ui/profiles/ProfileDotsView.h"
#include "ui/profiles/ProfileHeaderRowView.h"
#include "ui/profiles/RenameProfileSheetView.h"
#include "ui/sidebar/ProfileProjectListPage.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/SidebarViewModel.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>

using namespace corvane;
using namespace corvane::test;

namespace {

bool dropOnto(QWidget *target, const QMimeData *mime)
{
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

class ProfileDotsRoadTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        personal = ProfileService(context()).createProfile(QStringLiteral("Personal"), ProfileColor::blue,
                                                           std::nullopt, std::nullopt);
        ProfileService(context()).setDefaultProfile(personal);
        project->setProfile(personal);
        context().save();
    }
    store::Ref<Profile> storedProfile(const QString &name)
    {
        for (const auto &profile : context().fetch<Profile>())
            if (profile->name() == name)
                return profile;
        return nullptr;
    }

    store::Ref<Profile> personal;
};

TEST_F(ProfileDotsRoadTest, AProfileAddedWithThePlusTakesAProjectDroppedOnItsDot)
{
    MainSplitViewController *split = newWindow()->splitViewController();
    SidebarView *sidebar = split->sidebarView();
    auto *dots = qobject_cast<ProfileDotsView *>(sidebar->profileDots());
    ASSERT_TRUE(dots);
    ASSERT_EQ(dots->dots().size(), 1u);
    EXPECT_TRUE(dots->dot(personal->id())->isActive());

    // "+" opens the add-profile sheet; Create makes the profile, which becomes the active one.
    dots->addButton()->click();
    auto *sheet = qobject_cast<AddProfileSheetView *>(sidebar->sheet());
    ASSERT_TRUE(sheet);
    sheet->nameField()->setText(QStringLiteral("Work"));
    sheet->createButton()->click();
    const auto work = storedProfile(QStringLiteral("Work"));
    ASSERT_TRUE(work);
    EXPECT_EQ(split->windowState()->activeProfileId(), work->id());
    // The footer took the new profile into the same row.
    EXPECT_EQ(sidebar->profileDots(), dots);
    ASSERT_TRUE(dots->dot(work->id()));
    EXPECT_TRUE(dots->dot(work->id())->isActive());

    // A project row of the personal page dragged onto the work dot moves the project there.
    split->windowState()->setActiveProfileId(personal->id());
    ProfileProjectListPage *page = sidebar->page(personal->id());
    ASSERT_TRUE(page);
    const QModelIndex row = page->tree()->model()->index(0, 0);
    ASSERT_TRUE(row.isValid());
    QString carried;
    bool taken = false;
    page->setDragRunner([&](QDrag *drag) {
        carried = drag->mimeData()->text();
        taken = dropOnto(dots->dot(work->id()), drag->mimeData());
        return taken ? Qt::MoveAction : Qt::IgnoreAction;
    });
    page->startDrag(row);
    EXPECT_EQ(carried, project->id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(taken);
    ASSERT_TRUE(waitUntil([&] { return project->profile() == work; }));
    EXPECT_TRUE(sidebar->model()->projects(*work).size() == 1);
    EXPECT_TRUE(sidebar->model()->projects(*personal).empty());
    // Stored, not only in memory.
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(ProfileDotsRoadTest, TheHeaderRowShowsTheActiveProfileAndItsMenuActs)
{
    MainSplitViewController *split = newWindow()->splitViewController();
    SidebarView *sidebar = split->sidebarView();
    auto *header = sidebar->findChild<ProfileHeaderRowView *>(QStringLiteral("profileHeader"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->nameLabel()->text(), QStringLiteral("Personal"));

    // Change Icon sets the icon through the profile service.
    std::unique_ptr<QMenu> menu(header->makeMenu(nullptr));
    QAction *icons = actionNamed(menu.get(), QStringLiteral("Change Icon"));
    ASSERT_TRUE(icons && icons->menu());
    QAction *bolt = actionNamed(icons->menu(), QStringLiteral("Bolt"));
    ASSERT_TRUE(bolt);
    bolt->trigger();
    EXPECT_EQ(personal->iconName(), QStringLiteral("bolt.fill"));
    EXPECT_FALSE(context().hasChanges());

    // Rename Profile… opens the rename sheet; its result renames the profile.
    header = sidebar->findChild<ProfileHeaderRowView *>(QStringLiteral("profileHeader"));
    ASSERT_TRUE(header);
    menu.reset(header->makeMenu(nullptr));
    QAction *rename = actionNamed(menu.get(), QStringLiteral("Rename Profile…"));
    ASSERT_TRUE(rename);
    rename->trigger();
    auto *sheet = qobject_cast<RenameProfileSheetView *>(sidebar->sheet());
    ASSERT_TRUE(sheet);
    emit sheet->onRenameProfile(QStringLiteral("Home"));
    EXPECT_EQ(personal->name(), QStringLiteral("Home"));
    ASSERT_TRUE(waitUntil([&] {
        auto *shown = sidebar->findChild<ProfileHeaderRowView *>(QStringLiteral("profileHeader"));
        return shown && shown->nameLabel()->text() == QStringLiteral("Home");
    }));
}

} // namespace
