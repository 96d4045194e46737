// The settings window on General, and its panes under their headers.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "services/AppSettings.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/preferences/ShortcutsPreferencesView.h"

using namespace corvane;
using namespace corvane::gallery;

namespace {

QWidget *settingsWindow(GallerySeed &, QSize size)
{
    AppSettings::shared().setFirstName(QStringLiteral("Ada"));
    AppSettings::shared().setLastName(QStringLiteral("Lovelace"));
    // The window of the previous appearance is gone with its render; start afresh.
    delete PreferencesWindowController::current();
    PreferencesWindowController::show();
    PreferencesWindowController *controller = PreferencesWindowController::current();
    QWidget *window = controller->window();
    // The gallery owns the window; the controller goes with it.
    QObject::connect(window, &QObject::destroyed, controller, &QObject::deleteLater);
    window->resize(size);
    return window;
}

QWidget *pane(PreferencesTab tab, QSize size)
{
    QWidget *widget = PreferencesWindowController::makeTabPane(tab, nullptr);
    widget->resize(size);
    return widget;
}

// One custom combination (with its reset button) and a refused recording with its warning.
QWidget *shortcutsPane(GallerySeed &, QSize size)
{
    AppSettings &settings = AppSettings::shared();
    settings.setCustomShortcut(KeyboardShortcutAction::quickOpen,
                               KeyCombo { QStringLiteral("p"), KeyCombo::command | KeyCombo::option });
    QWidget *widget = pane(PreferencesTab::shortcuts, size);
    // The pane holds what it read; the shared settings go back to none for the other views.
    settings.setCustomShortcuts({});
    auto *shortcuts = widget->findChild<ShortcutsPreferencesView *>();
    shortcuts->startRecording(KeyboardShortcutAction::newIssue);
    shortcuts->record(KeyboardShortcutAction::newIssue, KeyCombo { QStringLiteral("n"), KeyCombo::command });
    return widget;
}

const bool registered
    = GalleryRegistry::shared().add({ QStringLiteral("settings-window"), QSize(850, 550), &settingsWindow })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-general"), QSize(650, 500),
          [](GallerySeed &, QSize size) { return pane(PreferencesTab::general, size); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-appearance"), QSize(650, 500),
          [](GallerySeed &, QSize size) { return pane(PreferencesTab::appearance, size); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-updates"), QSize(650, 400),
          [](GallerySeed &, QSize size) { return pane(PreferencesTab::updates, size); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-models"), QSize(650, 700),
          [](GallerySeed &, QSize size) { return pane(PreferencesTab::models, size); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-tools"), QSize(650, 800),
          [](GallerySeed &, QSize size) { return pane(PreferencesTab::tools, size); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-not-built"), QSize(650, 300),
          [](GallerySeed &, QSize size) { return pane(PreferencesTab::archivedChats, size); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("settings-shortcuts"), QSize(650, 1110), &shortcutsPane });

} // namespace
