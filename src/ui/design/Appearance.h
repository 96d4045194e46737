#pragma once

#include "platform/DesktopColorScheme.h"
#include "services/AppSettings.h"

#include <QObject>
#include <QPalette>
#include <QPointer>

#include <optional>

namespace corvane::design {

enum class EffectiveAppearance { light, dark };

// The one place that decides the application's effective appearance and sets its palette. Light
// and Dark are fixed. Auto follows the desktop: the portal's dark or light preference gives the
// dark or light design palette; without one, the palette the platform theme gave at start-up is
// kept (a desktop colour scheme is honoured); without that, light. Every widget re-renders on the
// palette change; `effectiveAppearanceChanged` is emitted once per change between light and dark.
class AppearanceController : public QObject
{
    Q_OBJECT
public:
    // `platformPalette`: the palette the platform theme gave, if it gave one.
    explicit AppearanceController(std::optional<QPalette> platformPalette = std::nullopt,
                                  QObject *parent = nullptr);

    // Created on first use, keeping the application's palette as the platform's.
    static AppearanceController &shared();
    static void setShared(AppearanceController *controller); // nullptr: back to the default

    // The palette the application holds before any of ours is set, when a platform theme gave it.
    static std::optional<QPalette> startupPlatformPalette();

    // Follows this source's preference (owned by the caller, usually made a child).
    void followDesktop(DesktopColorScheme *source);

    void setMode(AppSettings::AppearanceMode mode);
    AppSettings::AppearanceMode mode() const { return m_mode; }

    EffectiveAppearance effectiveAppearance() const { return m_effective; }
    bool isDark() const { return m_effective == EffectiveAppearance::dark; }
    // The embedded terminals: their own Light or Dark, else the application's appearance.
    bool isTerminalDark(AppSettings::TerminalAppearanceMode mode) const;

Q_SIGNALS:
    void effectiveAppearanceChanged(corvane::design::EffectiveAppearance appearance);

private:
    void apply();

    std::optional<QPalette> m_platformPalette;
    QPointer<DesktopColorScheme> m_desktop;
    AppSettings::AppearanceMode m_mode = AppSettings::AppearanceMode::system;
    EffectiveAppearance m_effective = EffectiveAppearance::light;
};

// The shared controller's decision.
EffectiveAppearance effectiveAppearance();

// Sets the application palette for the appearance mode through the shared controller.
void applyAppearance(AppSettings::AppearanceMode mode);

// Makes applyAppearance the settings' appearance applier and starts following the desktop's
// preference on the session bus (asynchronously: the caller never waits for the portal).
void installAppearanceApplier();

} // namespace corvane::design

Q_DECLARE_METATYPE(corvane::design::EffectiveAppearance)
