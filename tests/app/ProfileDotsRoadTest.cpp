// The profile dots through the real window: a profile added with the dots' "+", a project row
// dragged onto the new profile's dot, and the header row's menu for the shown profile.

#include "FakeAgentTool.h"
#include "MenuTestSupport.h"

#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "model/Profile.h"
#include "services/ProfileService.h"
#include "ui/design/ElidedLabel.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/profiles/AddProfileSheetView.h"
#include "ui/profiles/LoginSheetView.h"
#include "ui/profiles/ProfileDotsView.h"
#include "ui/profiles/ProfileHeaderRowView.h"
#include "ui/profiles/RenameProfileSheetView.h"
#include "ui/sidebar/ProfileProjectListPage.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/sidebar/SidebarViewModel.h"

#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeView>

using namespace corvane;
using namespace corvane::test;

namespace {

// Plays a drag and drop on a widget without a pointer or Qt's own drag loop. The enter event goes
// first and its answer decides: if it stays unaccepted, no drop is sent and the result is false,
// as when a real drag passes over a widget that refuses it. True therefore means that both the
// enter and the drop were accepted. No move events are sent, and the caller keeps ownership of the
// mime data.
bool dropOnto(QWidget *target, const QMimeData *mime)
{
    // In the target's own coordinates, so a 20 px wide dot gets x = 9 wherever it sits in the
    // window.
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    // Qt remembers which widget accepted the enter event and routes the drop there, so this event
    // depends on the one before it.
    QDropEvent drop(QPointF(at), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Finds a direct entry of the menu by its exact text, including a trailing "…"; submenus are not
// searched. The first match wins, and null means there is no such entry, which callers assert
// against before triggering or use as proof of absence. The action belongs to the menu and dies
// with it.
QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Starts each test with one default profile that holds the project. No window is opened here, so a
// test can still add or rename profiles before the sidebar is first built.
class ProfileDotsRoadTest : public MenuTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first: the context and the project used below come from it.
        MenuTest::SetUp();
        personal = ProfileService(context()).createProfile(QStringLiteral("Personal"), ProfileColor::blue,
                                                           std::nullopt, std::nullopt);
        ProfileService(context()).setDefaultProfile(personal);
        project->setProfile(personal);
        // Leaves the context without pending changes, so a later check of hasChanges() tells
        // whether the action under test saved its own work.
        context().save();
    }
    // Looks a profile up by exact name, for profiles that a sheet created and the test holds no
    // reference to. Gives an empty reference when none matches.
    store::Ref<Profile> storedProfile(const QString &name)
    {
        for (const auto &profile : context().fetch<Profile>())
            if (profile->name() == name)
                return profile;
        return nullptr;
    }

    // Kept across UI actions: the tests read its fields afterwards to see what the window changed.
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
    // The cast gives null both when no sheet is open and when a different one is, so the assertion
    // covers either case.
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
    // Creating Work made it the active profile, which is why Personal was made active again before
    // its page is used.
    ProfileProjectListPage *page = sidebar->page(personal->id());
    ASSERT_TRUE(page);
    const QModelIndex row = page->tree()->model()->index(0, 0);
    ASSERT_TRUE(row.isValid());
    QString carried;
    bool taken = false;
    // The runner stands in for running the drag: the page builds the QDrag and hands it over, and
    // the returned action plays the part of the drag's result. The lambda captures locals by
    // reference, so it must run before the test ends; startDrag calls it before returning, as the
    // checks right after it rely on.
    page->setDragRunner([&](QDrag *drag) {
        carried = drag->mimeData()->text();
        taken = dropOnto(dots->dot(work->id()), drag->mimeData());
        return taken ? Qt::MoveAction : Qt::IgnoreAction;
    });
    page->startDrag(row);
    // The payload is the project's id as bare upper-case text: an id printed as {ab12…} travels as
    // AB12….
    EXPECT_EQ(carried, project->id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(taken);
    ASSERT_TRUE(waitUntil([&] { return project->profile() == work; }));
    // Both lists are checked, since a project shown under both profiles would satisfy the first
    // line alone.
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
    // The icon choices sit in a submenu, which actionNamed does not enter by itself, so the search
    // continues from there.
    ASSERT_TRUE(icons && icons->menu());
    QAction *bolt = actionNamed(icons->menu(), QStringLiteral("Bolt"));
    ASSERT_TRUE(bolt);
    bolt->trigger();
    EXPECT_EQ(personal->iconName(), QStringLiteral("bolt.fill"));
    EXPECT_FALSE(context().hasChanges());

    // Rename Profile… opens the rename sheet; its result renames the profile.
    header = sidebar->findChild<ProfileHeaderRowView *>(QStringLiteral("profileHeader"));
    // The row is searched for again instead of reusing the old pointer, because a change to the
    // profile may replace the widget.
    ASSERT_TRUE(header);
    // Destroys the first menu along with its actions, so icons and bolt must not be used from here
    // on.
    menu.reset(header->makeMenu(nullptr));
    QAction *rename = actionNamed(menu.get(), QStringLiteral("Rename Profile…"));
    ASSERT_TRUE(rename);
    rename->trigger();
    auto *sheet = qobject_cast<RenameProfileSheetView *>(sidebar->sheet());
    ASSERT_TRUE(sheet);
    // Emits the sheet's result signal directly, without typing or clicking. This exercises what
    // the sidebar does with the result, not the sheet's own field and button.
    emit sheet->onRenameProfile(QStringLiteral("Home"));
    EXPECT_EQ(personal->name(), QStringLiteral("Home"));
    ASSERT_TRUE(waitUntil([&] {
        auto *shown = sidebar->findChild<ProfileHeaderRowView *>(QStringLiteral("profileHeader"));
        return shown && shown->nameLabel()->text() == QStringLiteral("Home");
    }));
}

// At the window's default size, with the default text size and 120 %, a name that fits shows
// whole in the header row, with room for it in the label's own font.
TEST_F(ProfileDotsRoadTest, TheHeaderRowShowsANameThatFitsWhole)
{
    MainWindowController *controller = newWindow();
    SidebarView *sidebar = controller->splitViewController()->sidebarView();
    // Two scales and three names make six cases, all in the same window, so the row has to follow
    // live changes of both name and text size.
    for (const double scale : { 1.0, 1.2 }) {
        settings->setTextSizeScale(scale);
        for (const QString &name :
             { QStringLiteral("Default"), QStringLiteral("Work"), QStringLiteral("Personal") }) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(name).arg(scale).toStdString());
            personal->setName(name);
            context().save();
            // Declared outside the lambda so that the failure message can describe the label found
            // by the last poll.
            design::ElidedLabel *label = nullptr;
            const auto shownWhole = [&] {
                // Searched for on each poll, since the row may be rebuilt while waiting.
                auto *header = sidebar->findChild<ProfileHeaderRowView *>(QStringLiteral("profileHeader"));
                label = header ? qobject_cast<design::ElidedLabel *>(header->nameLabel()) : nullptr;
                // text() is the full name and shownText() what is displayed after eliding. The
                // width is checked separately: a name needing 60 px in a 59 px label fails even if
                // the label reports it as whole.
                return label && label->isVisible() && label->text() == name && label->shownText() == name
                    && label->contentsRect().width() >= QFontMetrics(label->font()).horizontalAdvance(name);
            };
            // An expectation, not an assertion, so one failing case does not hide the remaining
            // ones and the scale is still reset after the loop.
            EXPECT_TRUE(waitUntil(shownWhole))
                << (label ? label->shownText().toStdString() : std::string("no label")) << " in "
                << (label ? label->contentsRect().width() : 0) << " px";
        }
    }
    settings->setTextSizeScale(1.0);
}

// A name longer than the sidebar is wide ends in "…" inside the header row, in a window 1,200 px wide.
TEST_F(ProfileDotsRoadTest, TheHeaderRowEndsALongNameWithAnEllipsis)
{
    const QString name
        = QStringLiteral("Personal projects, weekend experiments and every side job of the year");
    // Renamed before the window exists, so the row is built with the long name from the start.
    personal->setName(name);
    context().save();
    MainWindowController *controller = newWindow();
    controller->window()->resize(1200, 800);
    SidebarView *sidebar = controller->splitViewController()->sidebarView();
    ProfileHeaderRowView *header = nullptr;
    design::ElidedLabel *label = nullptr;
    // Waits for the layout to settle after the resize. The limit of 600 is half the window's
    // width, which rules out a header still stretched far beyond a sidebar's size.
    ASSERT_TRUE(waitUntil([&] {
        header = sidebar->findChild<ProfileHeaderRowView *>(QStringLiteral("profileHeader"));
        label = header ? qobject_cast<design::ElidedLabel *>(header->nameLabel()) : nullptr;
        return label && label->isVisible() && label->width() > 0 && header->width() < 600;
    }));
    // Eliding must affect the display alone; the label still holds the full name.
    EXPECT_EQ(label->text(), name);
    EXPECT_TRUE(label->shownText().endsWith(QStringLiteral("\u2026"))) << label->shownText().toStdString();
    // The ellipsis counts as one character, so of the name's 69 at least two must have been
    // dropped.
    EXPECT_LT(label->shownText().size(), name.size());
    // The name stays inside its row: nothing is cut at the row's edge.
    EXPECT_LE(label->geometry().right(), header->contentsRect().right());
    // Maps the row's right edge into the sidebar: a 200 px row starting at x = 8 ends at 208,
    // which must not exceed the sidebar's width.
    EXPECT_LE(header->mapTo(sidebar, QPoint(header->width(), 0)).x(), sidebar->width());
}

TEST_F(ProfileDotsRoadTest, ADotDragStoresTheOrderAndSetAsDefaultMovesTheMark)
{
    const auto work = ProfileService(context()).createProfile(QStringLiteral("Work"), ProfileColor::orange,
                                                              std::nullopt, std::nullopt);
    const auto side = ProfileService(context()).createProfile(QStringLiteral("Side"), ProfileColor::green,
                                                              std::nullopt, std::nullopt);
    MainSplitViewController *split = newWindow()->splitViewController();
    SidebarView *sidebar = split->sidebarView();
    auto *dots = qobject_cast<ProfileDotsView *>(sidebar->profileDots());
    ASSERT_TRUE(dots);
    // Reads the names from the current dots on each call, so the same helper serves before and
    // after the reorder.
    auto shown = [&] {
        QStringList names;
        for (auto *dot : dots->dots())
            names << dot->profile()->name();
        return names;
    };
    ASSERT_EQ(shown(), QStringList({ "Personal", "Work", "Side" }));

    // Side dragged over Personal's dot and dropped there: stored first, the same row shows it.
    dots->setDragRunner(
        [&](QDrag *drag) { EXPECT_TRUE(dropOnto(dots->dot(personal->id()), drag->mimeData())); });
    // Dropping on a dot takes that dot's place and pushes the others back: Personal 0, Work 1,
    // Side 2 becomes Side 0, Personal 1, Work 2.
    dots->startDotDrag(side->id());
    ASSERT_TRUE(waitUntil([&] { return side->sortOrder() == 0; }));
    // Checked without a further wait, so all three positions must have changed by the time Side
    // reaches 0.
    EXPECT_EQ(personal->sortOrder(), 1);
    EXPECT_EQ(work->sortOrder(), 2);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(sidebar->profileDots(), dots);
    EXPECT_EQ(shown(), QStringList({ "Side", "Personal", "Work" }));

    // "Set as Default" on Work's dot.
    std::unique_ptr<QMenu> menu(dots->dot(work->id())->makeMenu(nullptr));
    QAction *setDefault = actionNamed(menu.get(), QStringLiteral("Set as Default"));
    ASSERT_TRUE(setDefault);
    setDefault->trigger();
    EXPECT_TRUE(work->isDefault());
    // The mark has to move, not be copied: the old default must lose it.
    EXPECT_FALSE(personal->isDefault());
    EXPECT_FALSE(context().hasChanges());
    // A fresh menu is needed because its entries are chosen when it is made. Work is now the
    // default, so the entry should be gone.
    std::unique_ptr<QMenu> after(dots->dot(work->id())->makeMenu(nullptr));
    EXPECT_FALSE(actionNamed(after.get(), QStringLiteral("Set as Default")));
}

// The fake claude on PATH, for the window's probes and for a sign-in terminal's login shell,
// whose machine-wide profile sets PATH again: the user's own profile adds the tools' folder.
TEST_F(ProfileDotsRoadTest, SignInFromADotRunsTheToolsLoginWithTheProfilesFolder)
{
    const QByteArray oldPath = qgetenv("PATH");
    const QByteArray oldShell = qgetenv("SHELL");
    const QString bin = fixturesDir() + QStringLiteral("/bin");
    // Placed in front, so the fake is found before any real tool of the same name.
    qputenv("PATH", bin.toLocal8Bit() + ':' + oldPath);
    qputenv("SHELL", "/bin/sh");
    const auto locator = FakeAgentTool::locatorIn(homePath(), { bin });
    // The shared locator is a plain pointer to an object this test owns, so it has to be reset
    // before that object is destroyed.
    ToolLocator::setShared(locator.get());
    // Runs on a failed assertion too. The windows go first, while the locator and the environment
    // they use are still in place. Being declared after the locator, the guard also fires before
    // the locator is destroyed.
    auto restore = qScopeGuard([&] {
        windows.clear();
        ToolLocator::setShared(nullptr);
        qputenv("PATH", oldPath);
        qputenv("SHELL", oldShell);
    });
    QFile profileScript(homePath() + QStringLiteral("/.profile"));
    ASSERT_TRUE(profileScript.open(QIODevice::WriteOnly));
    profileScript.write("PATH=\"" + bin.toUtf8() + ":$PATH\"\n");
    // Closing flushes the script to disk before a login shell reads it.
    profileScript.close();

    // The default profile signs in to the user's own folder; another one to its own.
    const auto work = ProfileService(context()).createProfile(QStringLiteral("Work"), ProfileColor::orange,
                                                              std::nullopt, std::nullopt);
    const std::optional<QString> folder = ProfileService::claudeConfigDir(*work);
    ASSERT_TRUE(folder);
    MainSplitViewController *split = newWindow()->splitViewController();
    SidebarView *sidebar = split->sidebarView();
    auto *dots = qobject_cast<ProfileDotsView *>(sidebar->profileDots());
    ASSERT_TRUE(dots);
    using Kind = ProfileAuthMonitor::AuthState::Kind;
    // The state comes from a probe that runs a separate program, hence the longer limit of 15
    // seconds. The dot is asked for anew on each poll.
    ASSERT_TRUE(waitUntil([&] { return dots->dot(work->id())->authState().kind == Kind::signedOut; }, 15000))
        << int(dots->dot(work->id())->authState().kind);
    EXPECT_TRUE(dots->dot(work->id())->helpText().endsWith(QStringLiteral("\u2014 Signed out")));

    std::unique_ptr<QMenu> menu(dots->dot(work->id())->makeMenu(nullptr));
    QAction *signIn = actionNamed(menu.get(), QStringLiteral("Sign In\u2026"));
    ASSERT_TRUE(signIn);
    signIn->trigger();
    auto *sheet = qobject_cast<LoginSheetView *>(sidebar->sheet());
    ASSERT_TRUE(sheet);

    // The fake's record is awaited inside the profile's own folder; a login run against another
    // folder would not put it there, and the wait would time out.
    const QString recordPath = QDir(*folder).filePath(QStringLiteral("fake-auth-login.json"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(recordPath); }, 15000));
    QFile recordFile(recordPath);
    ASSERT_TRUE(recordFile.open(QIODevice::ReadOnly));
    const QJsonObject login = QJsonDocument::fromJson(recordFile.readAll()).object();
    EXPECT_EQ(login.value("argv").toArray(), QJsonArray({ "auth", "login" }));
    EXPECT_EQ(login.value("CLAUDE_CONFIG_DIR").toString(), *folder);
    // Canonical paths resolve symbolic links, so a temporary folder reached through a link still
    // compares equal to its real location.
    EXPECT_EQ(QDir(login.value("cwd").toString()).canonicalPath(),
              QDir(work->configDirPath()).canonicalPath());

    // Done closes the sheet; the sidebar looks again and the badge goes.
    sheet->doneButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sidebar->sheet(); }));
    // The dot was signed out before, so reaching signedIn takes a new probe after the login.
    ASSERT_TRUE(waitUntil([&] { return dots->dot(work->id())->authState().kind == Kind::signedIn; }, 15000));
    // Compared whole, unlike the earlier suffix check: a signed-in dot shows the bare name with
    // nothing after it.
    EXPECT_EQ(dots->dot(work->id())->helpText(), QStringLiteral("Work"));
}

} // namespace
