#pragma once

#include "app/WindowCommand.h"
#include "platform/NotificationCenter.h"
#include "services/KeyCombo.h"
#include "services/KeyboardShortcutAction.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>

#include <map>

class QAction;
class QKeyEvent;
class QMainWindow;
class QMenu;
class QMenuBar;

namespace corvane {

class AppDelegate;
class AppSettings;
class MainWindowController;

// The menu bar of one main window, built in code: the application menu ("Corvane"), then File,
// Edit, View and Help. Each rebindable command is an action found by what it does, never by its
// title; their key combinations follow the settings and are applied again on
// "shortcutSettingsChanged". Items enable and retitle themselves from the window's commands.
// It also decides who gets a key first: the composer lets the configured shortcuts through
// (except its own editing keys), a terminal keeps its Ctrl+letter keys, and a floating card of the
// window (a tool window of its own) passes the window's shortcuts on unless it uses the key itself.
// Main thread only.
class MainMenu : public QObject
{
    Q_OBJECT
public:
    // `application` may be null (no application-wide items then).
    MainMenu(MainWindowController &window, AppDelegate *application);
    ~MainMenu() override;

    QMenuBar *menuBar() const;
    QAction *action(KeyboardShortcutAction action) const;
    QAction *commandAction(WindowCommand command) const;
    QMenu *menu(const QString &title) const;
    QAction *settingsAction() const { return m_settings; }

    // The combination as a menu takes it: the key lower-cased, only shift, control, option and
    // command kept. Empty when the key is unusable.
    static QKeySequence keySequence(const KeyCombo &combo);
    // Every action's combination in force, in table order; a combination already taken (by a
    // fixed item or an earlier action) leaves the later action without one.
    static std::map<KeyboardShortcutAction, QKeySequence>
    effectiveShortcuts(const AppSettings &settings, const QList<QKeySequence> &taken, bool logConflicts);
    void applyKeyboardShortcuts();
    // Enabled states and titles from the window's commands.
    void refreshCommandStates();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void buildApplicationMenu();
    void buildFileMenu();
    void buildEditMenu();
    void buildViewMenu();
    void buildHelpMenu();
    QAction *addShortcutItem(QMenu *menu, KeyboardShortcutAction action, const QString &symbol = {});
    QAction *addCommandItem(QMenu *menu, KeyboardShortcutAction action, WindowCommand command,
                            const QString &symbol = {});
    QAction *addFixedItem(QMenu *menu, const QString &title, const QKeySequence &keys);
    void setIcon(QAction *item, const QString &symbol) const;
    void toggleFullScreen();
    bool composerLetsThrough(const QKeyEvent &event) const;
    // The window item a key pressed in one of the window's floating cards runs, if any.
    QAction *cardPassesOn(QWidget *widget, const QKeyEvent &event) const;
    // The item a key pressed in one of the application's own windows (settings, previews) runs,
    // if any; only the menu of the main window active last takes it.
    QAction *applicationWindowPassesOn(QWidget *widget, const QKeyEvent &event) const;
    // The item a window's Ctrl+ key runs: the key is the window's own when it uses it.
    QAction *itemForKey(QWidget *window, const QKeyEvent &event) const;
    void runFromApplicationWindow(QAction *item, QWidget *window);

    QPointer<MainWindowController> m_window;
    QPointer<QMainWindow> m_mainWindow;
    QPointer<AppDelegate> m_application;
    std::map<KeyboardShortcutAction, QAction *> m_shortcutActions;
    std::map<WindowCommand, QAction *> m_commandActions;
    QHash<QString, QMenu *> m_menus;
    QList<QKeySequence> m_fixedKeys;
    QAction *m_settings = nullptr;
    QAction *m_quit = nullptr;
    ObserverToken m_shortcutObserver;
};

} // namespace corvane
