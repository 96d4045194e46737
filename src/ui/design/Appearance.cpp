/*
 * Combines the chosen mode, the desktop's preference and the palette found at start-up into one
 * application palette. setMode(), followDesktop() and the desktop's change signal all lead to
 * apply(), which recomputes the result from the stored inputs, so their order does not matter. The
 * free functions act on the shared controller, which must first be created before any design
 * palette is set, because it takes the application's current palette for the platform's.
 */
#include "ui/design/Appearance.h"

#include "platform/AfterFirstFrame.h"
#include "platform/Log.h"
#include "platform/SessionBus.h"
#include "ui/design/DesignTokens.h"

#include <QApplication>
#include <QStyle>

#include <memory>

namespace corvane::design {

namespace {

// Not owned: whoever sets it through setShared() must reset it to nullptr before destroying the
// controller.
AppearanceController *g_current = nullptr;

std::unique_ptr<AppearanceController> &defaultController()
{
    static std::unique_ptr<AppearanceController> controller;
    return controller;
}

// A platform palette counts as dark when its window is darker than its text.
bool isDarkPlatformPalette(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

} // namespace

// The effective appearance starts from the palette already in force, so the first apply() signals
// only if it really switches between light and dark.
AppearanceController::AppearanceController(std::optional<QPalette> platformPalette, QObject *parent)
    : QObject(parent)
    , m_platformPalette(std::move(platformPalette))
    , m_effective(isDarkPalette(QApplication::palette()) ? EffectiveAppearance::dark
                                                         : EffectiveAppearance::light)
{
    qRegisterMetaType<EffectiveAppearance>();
}

AppearanceController &AppearanceController::shared()
{
    if (g_current)
        return *g_current;
    if (!defaultController())
        defaultController() = std::make_unique<AppearanceController>(startupPlatformPalette());
    return *defaultController();
}

void AppearanceController::setShared(AppearanceController *controller)
{
    g_current = controller;
}

std::optional<QPalette> AppearanceController::startupPlatformPalette()
{
    // Without a platform theme the application starts with the style's own fixed palette.
    const QPalette palette = QApplication::palette();
    if (QApplication::style() && palette == QApplication::style()->standardPalette())
        return std::nullopt;
    return palette;
}

void AppearanceController::followDesktop(DesktopColorScheme *source)
{
    // The old source is disconnected so that its later changes no longer trigger apply(). A null
    // source ends the following, and the preference then counts as none.
    if (m_desktop)
        disconnect(m_desktop, nullptr, this, nullptr);
    m_desktop = source;
    if (source)
        connect(source, &DesktopColorScheme::preferenceChanged, this, &AppearanceController::apply);
    apply();
}

void AppearanceController::setMode(AppSettings::AppearanceMode mode)
{
    m_mode = mode;
    apply();
}

bool AppearanceController::isTerminalDark(AppSettings::TerminalAppearanceMode mode) const
{
    switch (mode) {
    case AppSettings::TerminalAppearanceMode::light:
        return false;
    case AppSettings::TerminalAppearanceMode::dark:
        return true;
    case AppSettings::TerminalAppearanceMode::automatic:
        break;
    }
    // Automatic depends on the application's appearance, so the answer can change whenever
    // effectiveAppearanceChanged is emitted.
    return isDark();
}

void AppearanceController::apply()
{
    // Light is the starting point and remains for Light mode, for a light desktop preference, and
    // for Auto with neither a preference nor a platform palette.
    QPalette palette = lightPalette();
    EffectiveAppearance effective = EffectiveAppearance::light;
    const auto preference = m_desktop ? m_desktop->preference() : DesktopColorScheme::Preference::none;
    if (m_mode == AppSettings::AppearanceMode::dark
        || (m_mode == AppSettings::AppearanceMode::system
            && preference == DesktopColorScheme::Preference::dark)) {
        palette = darkPalette();
        effective = EffectiveAppearance::dark;
    } else if (m_mode == AppSettings::AppearanceMode::system
               && preference == DesktopColorScheme::Preference::none && m_platformPalette) {
        // The platform's palette is used as it is and only classified: a window lightness of 0.2
        // with text at 0.9 counts as dark.
        palette = *m_platformPalette;
        effective = isDarkPlatformPalette(palette) ? EffectiveAppearance::dark : EffectiveAppearance::light;
    }
    // The palette is set before the comparison below because it can change while the appearance
    // does not, for example from a dark platform palette to the dark design palette.
    QApplication::setPalette(palette);
    if (effective == m_effective)
        return;
    // Stored before the signal, so listeners that ask isDark() get the new answer.
    m_effective = effective;
    Q_EMIT effectiveAppearanceChanged(effective);
}

EffectiveAppearance effectiveAppearance()
{
    return AppearanceController::shared().effectiveAppearance();
}

void applyAppearance(AppSettings::AppearanceMode mode)
{
    AppearanceController::shared().setMode(mode);
}

void installAppearanceApplier()
{
    AppearanceController &controller = AppearanceController::shared();
    // The desktop's preference is read asynchronously anyway. The bus is connected on a worker
    // once the first frame is drawn: libdbus may start a process for it, which would compete with
    // that frame.
    afterFirstFrame(&controller, [&controller] {
        whenSessionBusReady(&controller, [&controller](QDBusConnection bus) {
            // A second installation finds the existing child and does not add another source. The
            // controller is its parent and so deletes it.
            if (!controller.findChild<DesktopColorScheme *>())
                controller.followDesktop(new DesktopColorScheme(
                    std::move(bus), DesktopColorScheme::defaultTimeoutMs, &controller));
        });
    });
    // The applier is set at once, while the desktop's source arrives later. Until then Auto uses
    // the platform's palette or light; followDesktop() then applies again.
    AppSettings::setAppearanceApplier(&applyAppearance);
}

} // namespace corvane::design
