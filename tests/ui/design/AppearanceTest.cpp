/*
 * Checks how the appearance controller turns the chosen mode, the desktop's colour scheme and an
 * optional platform palette into the application palette. A fake portal on a private session bus
 * supplies the scheme; DesktopColorScheme reads it and the controller acts on it in system mode,
 * while light and dark modes ignore it. Results are read from QApplication's palette, which is
 * shared by the whole process, so several tests set it to dark first to prove that a light result
 * was really applied.
 */
#include "DesignTestSupport.h"
#include "PrivateSessionBus.h"

#include "platform/Log.h"
#include "ui/design/Appearance.h"

#include <QSignalSpy>
#include <QStyle>

using namespace corvane;
using namespace corvane::design;
using Mode = AppSettings::AppearanceMode;
using TerminalMode = AppSettings::TerminalAppearanceMode;

namespace {

// What a desktop colour scheme (KDE's, say) hands the application: neither of our palettes.
QPalette schemePalette(bool dark)
{
    // Only the window colour differs from our own palette, so that one colour tells a test which
    // palette is in force.
    QPalette palette = dark ? darkPalette() : lightPalette();
    palette.setColor(QPalette::Window, dark ? QColor(0x23, 0x26, 0x29) : QColor(0xEF, 0xF0, 0xF1));
    return palette;
}

// Reads what was applied to the application, not what the controller believes.
QColor windowColour()
{
    return QApplication::palette().color(QPalette::Window);
}

} // namespace

// gtest builds a new fixture for each test, so each one gets its own bus.
class AppearanceTest : public test::DesignTest
{
protected:
    // A controller following the desktop through the private bus, its first read settled.
    std::unique_ptr<AppearanceController> follow(std::optional<QPalette> platform, int timeoutMs = 2000)
    {
        auto controller = std::make_unique<AppearanceController>(std::move(platform));
        // The controller is the scheme's parent: it deletes the scheme, and tests can find the
        // scheme again with findChild.
        auto *scheme = new DesktopColorScheme(bus.client(), timeoutMs, controller.get());
        controller->followDesktop(scheme);
        // Without this wait a test could set the mode before the desktop has answered and see the
        // fallback instead.
        EXPECT_TRUE(test::waitUntil([&] { return scheme->isSettled(); }));
        return controller;
    }

    test::PrivateSessionBus bus;
};

TEST_F(AppearanceTest, AutoFollowsThePortalLiveAndNotifiesOncePerChange)
{
    ASSERT_TRUE(bus.isRunning());
    test::FakeAppearancePortal portal;
    // The tests use 1 for dark, 2 for light and 0 for no preference, as unsigned values.
    portal.value = 1u;
    ASSERT_TRUE(portal.publishOn(bus));

    const QPalette platform = schemePalette(false);
    auto controller = follow(platform);
    QSignalSpy changes(controller.get(), &AppearanceController::effectiveAppearanceChanged);
    controller->setMode(Mode::system);
    // Switching to system mode uses the answer already read; it doesn't ask the portal again.
    EXPECT_EQ(portal.reads, 1);
    EXPECT_EQ(windowColour(), darkPalette().color(QPalette::Window));
    EXPECT_TRUE(controller->isDark());

    // Drops the signals from the switch to system mode, so the counts below start from zero: 1 for
    // light, still 1 without a preference, 2 for dark, 3 for fixed light, 4 for fixed dark.
    changes.clear();
    portal.change(2u);
    ASSERT_TRUE(test::waitUntil([&] { return !controller->isDark(); }));
    EXPECT_EQ(windowColour(), lightPalette().color(QPalette::Window));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<EffectiveAppearance>(), EffectiveAppearance::light);

    // No preference: the desktop's own palette, kept from the start.
    portal.change(0u);
    // The palette is awaited rather than the signal, because light to light changes the colours
    // but sends no notification.
    ASSERT_TRUE(test::waitUntil([&] { return windowColour() == platform.color(QPalette::Window); }));
    EXPECT_EQ(changes.count(), 1); // still light

    portal.change(1u);
    ASSERT_TRUE(test::waitUntil([&] { return controller->isDark(); }));
    EXPECT_EQ(changes.count(), 2);

    // Light and Dark stay fixed whatever the desktop does.
    controller->setMode(Mode::light);
    portal.change(1u);
    portal.change(2u);
    portal.change(1u);
    ASSERT_TRUE(test::waitUntil([&] {
        return controller->findChild<DesktopColorScheme *>()->preference()
            == DesktopColorScheme::Preference::dark
            && changes.count() == 3;
    }));
    EXPECT_EQ(windowColour(), lightPalette().color(QPalette::Window));
    controller->setMode(Mode::dark);
    portal.change(2u);
    // In a fixed mode the palette shows no trace of the desktop's change, so the wait looks at the
    // scheme itself. Only once it reports light does an unchanged dark palette prove anything.
    ASSERT_TRUE(test::waitUntil([&] {
        return controller->findChild<DesktopColorScheme *>()->preference()
            == DesktopColorScheme::Preference::light;
    }));
    EXPECT_EQ(windowColour(), darkPalette().color(QPalette::Window));
    EXPECT_EQ(changes.count(), 4);
}

// Nothing usable from the desktop: the platform palette if one was given, else light; logged.
TEST_F(AppearanceTest, AnUnusableAnswerFallsBackAndIsLogged)
{
    ASSERT_TRUE(bus.isRunning());
    // The flag silent stands for a portal that is there but doesn't answer; with published false
    // there is no portal on the bus at all.
    struct Case {
        const char *name;
        QVariant value;
        bool silent;
        bool published;
        const char *logged;
    };
    const Case cases[] = {
        { "wrong type", QStringLiteral("dark"), false, true,
          "[Appearance] The desktop portal's color scheme is a value of type QString" },
        { "unknown value", 7u, false, true,
          "[Appearance] The desktop portal's color scheme is the unknown value 7" },
        { "silent portal", 1u, true, true, "[Appearance] The desktop portal gave no color scheme:" },
        { "no portal", 1u, false, false, "[Appearance] The desktop portal gave no color scheme:" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeAppearancePortal portal;
        portal.value = c.value;
        portal.silent = c.silent;
        if (c.published) {
            ASSERT_TRUE(portal.publishOn(bus));
        }
        // Starts from dark so that the light window colour below can't be a leftover.
        QApplication::setPalette(darkPalette());
        LogCapture log;
        // The silent case has to run out its time, so it gets 100 ms. The others get 5000 ms, so
        // that their result comes from the answer and not from a timeout.
        const int timeoutMs = c.silent ? 100 : 5000;
        auto controller = follow(std::nullopt, timeoutMs);
        controller->setMode(Mode::system);
        EXPECT_EQ(windowColour(), lightPalette().color(QPalette::Window));
        EXPECT_FALSE(controller->isDark());
        // Checked before the second controller exists, so the line must come from the first.
        EXPECT_TRUE(log.contains(c.logged)) << log.lines().join('\n').toStdString();

        // The same bad answer again, this time with a dark platform palette to fall back on.
        auto withPlatform = follow(schemePalette(true), timeoutMs);
        withPlatform->setMode(Mode::system);
        EXPECT_EQ(windowColour(), schemePalette(true).color(QPalette::Window));
        EXPECT_TRUE(withPlatform->isDark());
        // Both controllers go before the portal's name and object are taken off the bus. Without
        // that removal the last case would still find a portal.
        controller.reset();
        withPlatform.reset();
        bus.server().unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus.server().unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    }
}

TEST_F(AppearanceTest, WithoutASessionBusAutoIsLightOrThePlatformPalette)
{
    LogCapture log;
    AppearanceController controller(std::nullopt);
    // No connection was opened under this name, so QtDBus gives back one that isn't connected. The
    // scheme settles in its constructor and no wait is needed.
    auto *scheme = new DesktopColorScheme(QDBusConnection(QStringLiteral("no-such-bus")), 100, &controller);
    EXPECT_TRUE(scheme->isSettled());
    controller.followDesktop(scheme);
    QApplication::setPalette(darkPalette());
    controller.setMode(Mode::system);
    EXPECT_EQ(windowColour(), lightPalette().color(QPalette::Window));
    EXPECT_TRUE(log.contains("[Appearance] No session bus"));
}

// A dark platform palette given before start-up, no portal: dark in Auto, ignored by Light and Dark.
TEST_F(AppearanceTest, ADarkPlatformPaletteIsKeptInAutoOnly)
{
    const QPalette platform = schemePalette(true);
    AppearanceController controller(platform);
    controller.setMode(Mode::system);
    EXPECT_EQ(windowColour(), platform.color(QPalette::Window));
    EXPECT_EQ(controller.effectiveAppearance(), EffectiveAppearance::dark);
    // The automatic terminal mode follows the effective appearance, dark here and light after the
    // switch below, while a fixed terminal mode ignores it.
    EXPECT_TRUE(controller.isTerminalDark(TerminalMode::automatic));
    EXPECT_FALSE(controller.isTerminalDark(TerminalMode::light));

    controller.setMode(Mode::light);
    EXPECT_EQ(windowColour(), lightPalette().color(QPalette::Window));
    EXPECT_FALSE(controller.isTerminalDark(TerminalMode::automatic));
    EXPECT_TRUE(controller.isTerminalDark(TerminalMode::dark));

    controller.setMode(Mode::dark);
    EXPECT_EQ(windowColour(), darkPalette().color(QPalette::Window));

    // The platform's palette comes from the application as it started, unless it is the style's own.
    QApplication::setPalette(platform);
    ASSERT_TRUE(AppearanceController::startupPlatformPalette().has_value());
    EXPECT_EQ(AppearanceController::startupPlatformPalette()->color(QPalette::Window),
              platform.color(QPalette::Window));
    // A palette equal to the style's standard one says nothing about the desktop, so none is
    // reported.
    QApplication::setPalette(QApplication::style()->standardPalette());
    EXPECT_FALSE(AppearanceController::startupPlatformPalette().has_value());
}
