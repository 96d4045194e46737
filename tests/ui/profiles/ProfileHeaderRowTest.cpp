/*
 * Checks the header row of a single profile, together with the helper that turns symbol names into
 * titles. A row is built from a stored profile and a sign-in state, and its menu is read back as
 * text, both freshly made and as offered by the ellipsis button. Signals are tested first by
 * triggering actions directly, which needs no event loop, and then by mouse clicks on visible
 * menus, which does. Text scale is shared by the whole process, so the fixture puts it back after
 * each test.
 */
#include "ui/profiles/ProfileHeaderRowView.h"

#include "TestSupport.h"
#include "model/ModelContainer.h"
#include "platform/Clock.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoMenuButton.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace corvane;
using AuthState = ProfileAuthMonitor::AuthState;

namespace {

// The menu as text: items by title, "-" for dividers, submenus as "Title>".
QStringList describe(QMenu *menu)
{
    QStringList list;
    // Enabled and disabled items read the same here, so these lists tell which items exist and in
    // what order, not which can be used.
    for (QAction *action : menu->actions())
        list << (action->isSeparator() ? QStringLiteral("-")
                     : action->menu()  ? action->text() + QStringLiteral(">")
                                       : action->text());
    return list;
}

// Searches depth first by exact title, so "Teal" is found inside the color submenu. A submenu's
// own title matches before its contents are searched. The result is null when nothing matches, and
// callers use it at once, so a title passed in must exist in that menu.
QAction *find(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu())
            if (QAction *inner = find(action->menu(), text))
                return inner;
    }
    return nullptr;
}

} // namespace

class ProfileHeaderRowTest : public test::CorvaneTest
{
protected:
    // The scale is reset here and not in the test that changes it, because a failed ASSERT leaves
    // the test body early while TearDown still runs.
    void TearDown() override
    {
        design::DesignScale::shared().setTextSizeScale(1.0);
        m_container.reset();
        CorvaneTest::TearDown();
    }
    // Opens the container on the first call, like the container setup of the dots tests. Without
    // an icon argument the profile has none, and the row's badge then falls back to a letter of
    // the name.
    store::Ref<Profile> addProfile(const QString &name, bool isDefault, std::optional<QString> icon = {})
    {
        if (!m_container) {
            store::ContainerOptions options;
            options.clock = &m_clock;
            m_container = openModelContainer(options).container;
        }
        auto profile = store::make<Profile>(QUuid::createUuid(), name, tempPath("p"), icon,
                                            std::optional<QString>("#FF9500"), 0, m_clock.now(), std::nullopt,
                                            std::nullopt, isDefault, std::nullopt);
        m_container->mainContext().insert(profile);
        return profile;
    }

    ManualClock m_clock;
    std::shared_ptr<store::ModelContainer> m_container;
};

// The name is split at its dots, empty parts and the closing "fill" parts are dropped, and each
// word left starts with a capital. So "a..b.fill.fill" becomes "A B". Words run together, as in
// "graduationcap", stay one word, and an empty name gives an empty title.
TEST(ProfileIconTitle, ReadsTheSymbolAsWords)
{
    const std::pair<const char *, const char *> cases[] = {
        { "person.fill", "Person" },
        { "building.2.fill", "Building 2" },
        { "graduationcap.fill", "Graduationcap" },
        { "bolt", "Bolt" },
        { "a..b.fill.fill", "A B" },
        { "", "" },
    };
    for (const auto &[symbol, title] : cases)
        EXPECT_EQ(iconTitle(symbol), title) << symbol;
}

// A default profile has neither "Set as Default" nor "Delete Profile"; they are left out, not
// disabled. Only the signed-out state adds "Re-authenticate…". A divider appears only in front of
// a group that has items, so a default profile in the unknown state ends at the icon submenu with
// no trailing divider.
TEST_F(ProfileHeaderRowTest, MenuItemsFollowDefaultAndSignInState)
{
    const struct {
        bool isDefault;
        AuthState state;
        QStringList items;
    } cases[] = {
        { false,
          AuthState::signedIn("a@b.c"),
          { "Rename Profile…", "Change Color>", "Change Icon>", "Set as Default", "-", "Delete Profile" } },
        { false,
          AuthState::signedOut(),
          { "Rename Profile…", "Change Color>", "Change Icon>", "Set as Default", "-", "Re-authenticate…",
            "-", "Delete Profile" } },
        { true,
          AuthState::signedOut(),
          { "Rename Profile…", "Change Color>", "Change Icon>", "-", "Re-authenticate…" } },
        { true, AuthState::unknown(), { "Rename Profile…", "Change Color>", "Change Icon>" } },
        { true, AuthState::probing(), { "Rename Profile…", "Change Color>", "Change Icon>" } },
        { true, AuthState::error(), { "Rename Profile…", "Change Color>", "Change Icon>" } },
    };
    for (const auto &c : cases) {
        // The expected list names the case in a failure message, since the table has no label
        // column.
        SCOPED_TRACE(c.items.join("|").toStdString());
        ProfileHeaderRowView row(addProfile("Work", c.isDefault), c.state);
        std::unique_ptr<QMenu> menu(row.makeMenu(nullptr));
        EXPECT_EQ(describe(menu.get()), c.items);
        // The ellipsis button offers the same menu.
        EXPECT_EQ(describe(row.ellipsisButton()->contentMenu()), c.items);
    }
    // A changed state changes the button's menu too.
    ProfileHeaderRowView row(addProfile("Work", true), AuthState::signedIn({}));
    // The menu is asked for again after the change instead of being kept from before, so the test
    // holds whether the button updates its menu or replaces it.
    row.setAuthState(AuthState::signedOut());
    EXPECT_TRUE(describe(row.ellipsisButton()->contentMenu()).contains("Re-authenticate…"));
}

// Triggering an action runs the connected lambdas before trigger() returns, so the results can be
// compared without waiting. The profile is signed out and not the default, which is the case that
// offers all of these items.
TEST_F(ProfileHeaderRowTest, ItemsEmitTheHeadersSignals)
{
    QStringList calls;
    // Starts with a value no menu item can send, so that an emitted "no icon" can be told from no
    // signal at all.
    std::optional<QString> icon = QStringLiteral("unset");
    ProfileHeaderRowView row(addProfile("Work", false), AuthState::signedOut());
    QObject::connect(&row, &ProfileHeaderWidget::onRenameProfile, [&] { calls << "rename"; });
    QObject::connect(&row, &ProfileHeaderWidget::onChangeColor,
                     [&](ProfileColor color) { calls << profile_color::displayName(color); });
    QObject::connect(&row, &ProfileHeaderWidget::onChangeIcon,
                     [&](const std::optional<QString> &value) { icon = value; });
    QObject::connect(&row, &ProfileHeaderWidget::onSetDefaultProfile, [&] { calls << "default"; });
    QObject::connect(&row, &ProfileHeaderWidget::onSignInProfile, [&] { calls << "signIn"; });
    QObject::connect(&row, &ProfileHeaderWidget::onDeleteProfile, [&] { calls << "delete"; });
    std::unique_ptr<QMenu> menu(row.makeMenu(nullptr));

    QMenu *colors = find(menu.get(), "Change Color")->menu();
    EXPECT_EQ(describe(colors),
              QStringList({ "Blue", "Purple", "Pink", "Red", "Orange", "Yellow", "Green", "Teal", "Indigo",
                            "Gray" }));
    QMenu *icons = find(menu.get(), "Change Icon")->menu();
    EXPECT_EQ(describe(icons),
              QStringList({ "No Icon", "-", "Person", "Briefcase", "House", "Building 2", "Graduationcap",
                            "Gamecontroller", "Hammer", "Paintbrush", "Flask", "Bolt" }));

    // The order of the triggers is the order expected in `calls`, and the color is recorded by its
    // display name.
    for (const char *item :
         { "Rename Profile…", "Teal", "Set as Default", "Re-authenticate…", "Delete Profile" })
        find(menu.get(), item)->trigger();
    EXPECT_EQ(calls, QStringList({ "rename", "Teal", "default", "signIn", "delete" }));
    // The title has lost the ".fill" of the symbol, so the signal must carry the symbol name
    // itself and not something rebuilt from the title.
    find(menu.get(), "Building 2")->trigger();
    EXPECT_EQ(icon, std::optional<QString>("building.2.fill"));
    // Comes after a real icon, so the empty value has to replace one.
    find(menu.get(), "No Icon")->trigger();
    EXPECT_EQ(icon, std::nullopt);
}

// Clicking an item of the ellipsis button's menu, or of the context menu, emits its signal.
TEST_F(ProfileHeaderRowTest, ClickedMenuItemsEmitSignals)
{
    ProfileHeaderRowView row(addProfile("Work", false), AuthState::signedOut());
    QSignalSpy renamed(&row, &ProfileHeaderWidget::onRenameProfile);
    QSignalSpy deleted(&row, &ProfileHeaderWidget::onDeleteProfile);
    row.resize(280, ProfileHeaderRowView::rowHeight);
    row.show();
    // The clicks below go to real popups placed on the screen, so the window has to be up first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    // The ellipsis button stays hidden until the row is hovered, and a hidden button cannot be
    // clicked.
    row.setHovered(true);
    ASSERT_TRUE(test::waitUntil([&] { return row.ellipsisButton()->isVisible(); }));

    // The button's menu runs its own loop: the item is clicked from inside it.
    bool clicked = false;
    // Queued before the button is pressed, because the press does not return while the menu is
    // open. The timer then fires in the menu's own loop and waits there until the menu is visible.
    // If it never is, `clicked` stays false and the ASSERT after the press reports it.
    QTimer::singleShot(0, [&] {
        QMenu *menu = row.ellipsisButton()->contentMenu();
        if (!test::waitUntil([&] { return menu->isVisible(); }))
            return;
        clicked = true;
        QTest::mouseClick(menu, Qt::LeftButton, {},
                          menu->actionGeometry(find(menu, "Rename Profile…")).center());
    });
    QTest::mouseClick(row.ellipsisButton(), Qt::LeftButton);
    ASSERT_TRUE(clicked);
    // The signal is waited for, as it need not have arrived when the menu's loop ends.
    ASSERT_TRUE(test::waitUntil([&] { return renamed.count() == 1; }));
    EXPECT_EQ(deleted.count(), 0);

    QContextMenuEvent context(QContextMenuEvent::Mouse, QPoint(20, 10), row.mapToGlobal(QPoint(20, 10)));
    // Unlike the button's menu, this one does not hold up the call, so the test finds the open
    // popup and clicks it from outside.
    QApplication::sendEvent(&row, &context);
    QMenu *popup = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        // Looks only at menus that are direct children of the row, which leaves out any nested
        // deeper, and takes one that is on screen.
        for (QMenu *menu : row.findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly))
            if (menu->isVisible())
                popup = menu;
        return popup != nullptr;
    }));
    QTest::mouseClick(popup, Qt::LeftButton, {},
                      popup->actionGeometry(find(popup, "Delete Profile")).center());
    ASSERT_TRUE(test::waitUntil([&] { return deleted.count() == 1; }));
    // Still the one from the first half: the context menu's click must not have reached the rename
    // signal.
    EXPECT_EQ(renamed.count(), 1);
}

// Without an icon the badge shows the first letter of the name in upper case, "W" for "work"; with
// one it gives the symbol name.
TEST_F(ProfileHeaderRowTest, BadgeNameHoverAndRedraw)
{
    auto profile = addProfile("work", false);
    ProfileHeaderRowView row(profile, AuthState::unknown());
    EXPECT_EQ(row.height(), 32);
    EXPECT_EQ(row.badgeGlyph(), "W");
    EXPECT_EQ(row.nameLabel()->text(), "work");
    // The name follows the text size; the badge does not.
    const int nameAtOne = row.nameLabel()->font().pixelSize();
    const int badgeAtOne = row.badgeFont().pixelSize();
    design::DesignScale::shared().setTextSizeScale(1.5);
    // Waits for any change of size and leaves the exact amount to the next check. Pixel sizes are
    // whole numbers, hence the tolerance of 1: a 13 pixel font would scale to 19.5, and both 19
    // and 20 pass.
    ASSERT_TRUE(test::waitUntil([&] { return row.nameLabel()->font().pixelSize() != nameAtOne; }));
    EXPECT_NEAR(row.nameLabel()->font().pixelSize(), nameAtOne * 1.5, 1);
    // Read only after the name has changed size, so the new scale is known to have reached the row
    // by then.
    EXPECT_EQ(row.badgeFont().pixelSize(), badgeAtOne);

    // The record's changes redraw the row.
    profile->setName("Home");
    profile->setIconName(QStringLiteral("house.fill"));
    // The wait is on the name alone. The icon was set before it began, so the badge must be up to
    // date as well once the name is.
    ASSERT_TRUE(test::waitUntil([&] { return row.nameLabel()->text() == "Home"; }));
    EXPECT_EQ(row.badgeGlyph(), "house.fill");

    // The ellipsis shows only while the pointer is over the row.
    row.show();
    // isHidden() reads the button's own state, whereas isVisible() would also depend on the row's
    // window being shown.
    EXPECT_TRUE(row.ellipsisButton()->isHidden());
    row.setHovered(true);
    EXPECT_FALSE(row.ellipsisButton()->isHidden());
    row.setHovered(false);
    EXPECT_TRUE(row.ellipsisButton()->isHidden());
}
