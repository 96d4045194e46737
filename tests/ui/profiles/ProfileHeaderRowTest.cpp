#include "ui/profiles/ProfileHeaderRowView.h"

#include "TestSupport.h"
#include "model/ModelContainer.h"
#include "platform/Clock.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoMenuButton.h"

#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

using namespace corvane;
using AuthState = ProfileAuthMonitor::AuthState;

namespace {

// The menu as text: items by title, "-" for dividers, submenus as "Title>".
QStringList describe(QMenu *menu)
{
    QStringList list;
    for (QAction *action : menu->actions())
        list << (action->isSeparator() ? QStringLiteral("-")
                     : action->menu()  ? action->text() + QStringLiteral(">")
                                       : action->text());
    return list;
}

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
    void TearDown() override
    {
        design::DesignScale::shared().setTextSizeScale(1.0);
        m_container.reset();
        CorvaneTest::TearDown();
    }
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
        SCOPED_TRACE(c.items.join("|").toStdString());
        ProfileHeaderRowView row(addProfile("Work", c.isDefault), c.state, {});
        std::unique_ptr<QMenu> menu(row.makeMenu(nullptr));
        EXPECT_EQ(describe(menu.get()), c.items);
        // The ellipsis button offers the same menu.
        EXPECT_EQ(describe(row.ellipsisButton()->contentMenu()), c.items);
    }
    // A changed state changes the button's menu too.
    ProfileHeaderRowView row(addProfile("Work", true), AuthState::signedIn({}), {});
    row.setAuthState(AuthState::signedOut());
    EXPECT_TRUE(describe(row.ellipsisButton()->contentMenu()).contains("Re-authenticate…"));
}

TEST_F(ProfileHeaderRowTest, ItemsCallTheirCallbacks)
{
    QStringList calls;
    std::optional<QString> icon = QStringLiteral("unset");
    ProfileHeaderRowCallbacks callbacks;
    callbacks.onRename = [&] { calls << "rename"; };
    callbacks.onChangeColor = [&](ProfileColor color) { calls << profile_color::displayName(color); };
    callbacks.onChangeIcon = [&](const std::optional<QString> &value) { icon = value; };
    callbacks.onSetDefault = [&] { calls << "default"; };
    callbacks.onSignIn = [&] { calls << "signIn"; };
    callbacks.onDelete = [&] { calls << "delete"; };
    ProfileHeaderRowView row(addProfile("Work", false), AuthState::signedOut(), callbacks);
    std::unique_ptr<QMenu> menu(row.makeMenu(nullptr));

    QMenu *colors = find(menu.get(), "Change Color")->menu();
    EXPECT_EQ(describe(colors),
              QStringList({ "Blue", "Purple", "Pink", "Red", "Orange", "Yellow", "Green", "Teal", "Indigo",
                            "Gray" }));
    QMenu *icons = find(menu.get(), "Change Icon")->menu();
    EXPECT_EQ(describe(icons),
              QStringList({ "No Icon", "-", "Person", "Briefcase", "House", "Building 2", "Graduationcap",
                            "Gamecontroller", "Hammer", "Paintbrush", "Flask", "Bolt" }));

    for (const char *item :
         { "Rename Profile…", "Teal", "Set as Default", "Re-authenticate…", "Delete Profile" })
        find(menu.get(), item)->trigger();
    EXPECT_EQ(calls, QStringList({ "rename", "Teal", "default", "signIn", "delete" }));
    find(menu.get(), "Building 2")->trigger();
    EXPECT_EQ(icon, std::optional<QString>("building.2.fill"));
    find(menu.get(), "No Icon")->trigger();
    EXPECT_EQ(icon, std::nullopt);
}

TEST_F(ProfileHeaderRowTest, BadgeNameHoverAndRedraw)
{
    auto profile = addProfile("work", false);
    ProfileHeaderRowView row(profile, AuthState::unknown(), {});
    EXPECT_EQ(row.height(), 32);
    EXPECT_EQ(row.badgeGlyph(), "W");
    EXPECT_EQ(row.nameLabel()->text(), "work");
    // The name follows the text size; the badge does not.
    const int nameAtOne = row.nameLabel()->font().pixelSize();
    const int badgeAtOne = row.badgeFont().pixelSize();
    design::DesignScale::shared().setTextSizeScale(1.5);
    ASSERT_TRUE(test::waitUntil([&] { return row.nameLabel()->font().pixelSize() != nameAtOne; }));
    EXPECT_NEAR(row.nameLabel()->font().pixelSize(), nameAtOne * 1.5, 1);
    EXPECT_EQ(row.badgeFont().pixelSize(), badgeAtOne);

    // The record's changes redraw the row.
    profile->setName("Home");
    profile->setIconName(QStringLiteral("house.fill"));
    ASSERT_TRUE(test::waitUntil([&] { return row.nameLabel()->text() == "Home"; }));
    EXPECT_EQ(row.badgeGlyph(), "house.fill");

    // The ellipsis shows only while the pointer is over the row.
    row.show();
    EXPECT_TRUE(row.ellipsisButton()->isHidden());
    row.setHovered(true);
    EXPECT_FALSE(row.ellipsisButton()->isHidden());
    row.setHovered(false);
    EXPECT_TRUE(row.ellipsisButton()->isHidden());
}
