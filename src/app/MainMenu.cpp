/*
 * Builds one main window's menu bar, ties its items to window commands and configurable key
 * combinations, and delivers keys that Qt's own shortcut handling would miss. Construction fills
 * the item maps and the list of fixed keys first; the configured combinations are then laid over
 * them, and again whenever the shortcut settings change. Item states are refreshed when the split
 * view reports a change and when a menu opens. An application-wide event filter routes presses
 * made in floating cards, other application windows, the terminal and the chat composer. The menus
 * share one list ordered by window activation, which decides whose menu answers a press made
 * outside the main windows.
 */
#include "app/MainMenu.h"

#include "app/AppDelegate.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "app/QuitConfirmation.h"
#include "git/OpenFileService.h"
#include "platform/Log.h"
#include "services/AppSettings.h"
#include "services/FixedMenuItems.h"
#include "ui/chat/ChatTextView.h"
#include "ui/design/FloatingPanel.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/TerminalKeys.h"
#include "ui/foundation/SingleWindow.h"
#include "ui/preferences/PreferencesWindowController.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

namespace corvane {

namespace {

// The text-field slot an Edit item runs on the focused widget.
void sendToFocusWidget(const char *slot)
{
    // The slot is looked up by its full signature, so "undo" is searched as "undo()". A focused
    // widget without such a slot, or no focus at all, makes the Edit item do nothing, where
    // invoking blindly would log a Qt warning.
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus->metaObject()->indexOfMethod(QByteArray(slot) + "()") >= 0)
        QMetaObject::invokeMethod(focus, slot);
}

// The menu item of each action, with the title it has while its pane is hidden.
QString menuTitle(KeyboardShortcutAction action)
{
    // There is no default case, so a compiler can warn when a new action has no title here. The
    // titles also name the actions in the log of shortcut conflicts.
    switch (action) {
    case KeyboardShortcutAction::newWindow:
        return QObject::tr("New Window");
    case KeyboardShortcutAction::newChat:
        return QObject::tr("New Workspace");
    case KeyboardShortcutAction::newChatInWorkspace:
        return QObject::tr("New Chat in Workspace");
    case KeyboardShortcutAction::newIssue:
        return QObject::tr("New Issue");
    case KeyboardShortcutAction::addProject:
        return QObject::tr("Add Project");
    case KeyboardShortcutAction::closeWindow:
        return QObject::tr("Close Window");
    case KeyboardShortcutAction::closeChat:
        return QObject::tr("Close Workspace");
    case KeyboardShortcutAction::allowOnce:
        return QObject::tr("Allow Once");
    case KeyboardShortcutAction::allowForSession:
        return QObject::tr("Allow for Session");
    case KeyboardShortcutAction::deny:
        return QObject::tr("Deny");
    case KeyboardShortcutAction::toggleSidebar:
        return QObject::tr("Show Sidebar");
    case KeyboardShortcutAction::toggleInspector:
        return QObject::tr("Show Inspector");
    case KeyboardShortcutAction::quickOpen:
        return QObject::tr("Quick Open");
    case KeyboardShortcutAction::focusChatInput:
        return QObject::tr("Focus Chat Input");
    case KeyboardShortcutAction::toggleDictation:
        return QObject::tr("Toggle Dictation");
    case KeyboardShortcutAction::stopAgent:
        return QObject::tr("Stop Agent");
    case KeyboardShortcutAction::toggleTerminal:
        return QObject::tr("Show Terminal");
    case KeyboardShortcutAction::toggleFullScreen:
        return QObject::tr("Enter Full Screen");
    }
    return {};
}

// A text field's own editing keys: undo, redo, cut, copy, paste, select all.
const QList<QKeySequence> &editingKeys()
{
    // Built once, on first use. Whatever is neither Settings nor Quit counts as an editing key, so
    // a new kind of fixed item lands in this list unless it is excluded here too, and its keys
    // then stay with text fields.
    static const QList<QKeySequence> keys = [] {
        QList<QKeySequence> result;
        for (const FixedMenuItem &item : fixedMenuItems()) {
            if (item.kind != FixedMenuItem::Kind::settings && item.kind != FixedMenuItem::Kind::quit)
                result << item.keys;
        }
        return result;
    }();
    return keys;
}

QString keysText(const QKeySequence &keys)
{
    return keys.toString(QKeySequence::NativeText);
}

// The window a floating card belongs to; a card opened over another card belongs to the window
// under both. None for any other window.
QWidget *cardOwnerWindow(QWidget *window)
{
    // Walks down the stack of cards: for card A over card B over window W the owner goes from A to
    // B to W. If the loop never moves, the window was no card and the answer is null; a card
    // without an owner gives null as well.
    QWidget *owner = window;
    while (auto *card = qobject_cast<AnswerWindow *>(owner))
        owner = card->owner();
    return owner == window ? nullptr : owner;
}

// Whether the card has a key of its own on `keys` (its Return and Escape, a form's Ctrl+T).
bool cardUsesKeys(const QWidget *card, const QKeySequence &keys)
{
    // The searches go through all descendants of the card, and disabled shortcuts, actions and
    // buttons do not count: a key whose button is greyed out may pass on to the main window's
    // menu.
    for (const QShortcut *shortcut : card->findChildren<QShortcut *>())
        if (shortcut->isEnabled() && shortcut->key() == keys)
            return true;
    for (const QAction *action : card->findChildren<QAction *>())
        if (action->isEnabled() && action->shortcuts().contains(keys))
            return true;
    for (const QAbstractButton *button : card->findChildren<QAbstractButton *>())
        if (button->isEnabled() && button->shortcut() == keys)
            return true;
    return false;
}

// The menus of the main windows, the one whose window was active last first.
QList<MainMenu *> &menusByActivation()
{
    // Holds plain pointers, so each menu has to take itself out when it is destroyed. A menu
    // enters at the end and moves to the front when its window is activated.
    static QList<MainMenu *> menus;
    return menus;
}

} // namespace

// The order matters: build() creates the items and collects the fixed keys, and
// applyKeyboardShortcuts() needs both to assign combinations. The refresh at the end gives the
// command items their first enabled state, since no change signal has arrived yet.
MainMenu::MainMenu(MainWindowController &window, AppDelegate *application)
    : QObject(&window)
    , m_window(&window)
    , m_mainWindow(window.window())
    , m_application(application)
{
    build();
    applyKeyboardShortcuts();
    const QPointer<MainMenu> self(this);
    // The callback holds a guarded pointer, so a notification that reaches it after the menu is
    // gone does nothing.
    m_shortcutObserver = NotificationCenter::shared().addObserver(
        settingsNotifications::shortcutSettingsChanged, this, [self](const QString &, const QVariantMap &) {
            if (self)
                self->applyKeyboardShortcuts();
        });
    if (MainSplitViewController *split = window.splitViewController())
        connect(split, &MainSplitViewController::commandStatesChanged, this, &MainMenu::refreshCommandStates);
    refreshCommandStates();
    menusByActivation().append(this);
    // Installed on the application rather than the window, because cards and other windows are
    // separate top-level widgets whose events would not pass through a filter on the main window.
    // With several main windows each menu's filter sees the same event, so every routing test must
    // single out one menu.
    qApp->installEventFilter(this);
}

// Leaving the shared list keeps the other menus from following a dangling pointer in
// applicationWindowPassesOn(). The application object may already be gone during shutdown, hence
// the check.
MainMenu::~MainMenu()
{
    menusByActivation().removeAll(this);
    if (qApp)
        qApp->removeEventFilter(this);
}

// Null once the window is gone. The build methods use the result directly, so the window must
// exist while the menu is constructed.
QMenuBar *MainMenu::menuBar() const
{
    return m_mainWindow ? m_mainWindow->menuBar() : nullptr;
}

QAction *MainMenu::action(KeyboardShortcutAction action) const
{
    const auto found = m_shortcutActions.find(action);
    return found != m_shortcutActions.end() ? found->second : nullptr;
}

QAction *MainMenu::commandAction(WindowCommand command) const
{
    const auto found = m_commandActions.find(command);
    return found != m_commandActions.end() ? found->second : nullptr;
}

// Menus are keyed by their fixed English names, such as "File", not by the translated titles on
// screen. An unknown name gives null.
QMenu *MainMenu::menu(const QString &title) const
{
    return m_menus.value(title);
}

// ---- building ---------------------------------------------------------------------------------

void MainMenu::build()
{
    buildApplicationMenu();
    buildFileMenu();
    buildEditMenu();
    buildViewMenu();
    buildHelpMenu();
    // Refreshing on opening catches state that changed without a commandStatesChanged signal, such
    // as full screen being left by means other than the menu.
    for (QMenu *menu : std::as_const(m_menus))
        connect(menu, &QMenu::aboutToShow, this, &MainMenu::refreshCommandStates);
}

// The tint is read from the menu bar's palette when the item is built, with black as the fallback
// when there is no menu bar. A symbol that yields no icon leaves the item with its text alone.
void MainMenu::setIcon(QAction *item, const QString &symbol) const
{
    const QColor tint = menuBar() ? menuBar()->palette().color(QPalette::Text) : QColor(Qt::black);
    const QIcon icon = design::SymbolIcon::icon(symbol, 16, tint);
    if (icon.isNull())
        return;
    item->setIcon(icon);
    // Set per item, this overrides an application-wide setting that hides icons in menus.
    item->setIconVisibleInMenu(true);
}

// Registers the item under its action but gives it no key yet; applyKeyboardShortcuts() does that
// once all items exist. Connecting the item is left to the caller.
QAction *MainMenu::addShortcutItem(QMenu *menu, KeyboardShortcutAction action, const QString &symbol)
{
    QAction *item = menu->addAction(menuTitle(action));
    item->setObjectName(rawValue(action));
    if (!symbol.isEmpty())
        setIcon(item, symbol);
    m_shortcutActions[action] = item;
    return item;
}

// Adds a second registration, by window command, which puts the item under refreshCommandStates().
// Items made with addShortcutItem() alone keep whatever enabled state their builder gave them.
QAction *MainMenu::addCommandItem(QMenu *menu, KeyboardShortcutAction action, WindowCommand command,
                                  const QString &symbol)
{
    QAction *item = addShortcutItem(menu, action, symbol);
    m_commandActions[command] = item;
    const QPointer<MainWindowController> window = m_window;
    connect(item, &QAction::triggered, this, [window, command] {
        // The split view is fetched at the moment of the trigger rather than captured, so the
        // command goes to the one the window has then, or nowhere if there is none.
        if (window && window->splitViewController())
            window->splitViewController()->perform(command);
    });
    return item;
}

// The keys are recorded as taken, so that effectiveShortcuts() withholds them from configurable
// actions. An item added with its shortcut set directly would escape that check, and Qt fires
// neither of two items sharing a key.
QAction *MainMenu::addFixedItem(QMenu *menu, const QString &title, const QKeySequence &keys)
{
    QAction *item = menu->addAction(title);
    item->setShortcut(keys);
    if (!keys.isEmpty())
        m_fixedKeys << keys;
    return item;
}

void MainMenu::buildApplicationMenu()
{
    QMenu *menu = menuBar()->addMenu(QStringLiteral("Corvane"));
    m_menus.insert(QStringLiteral("Corvane"), menu);
    const QPointer<AppDelegate> application = m_application;
    QAction *about = menu->addAction(tr("About Corvane"));
    connect(about, &QAction::triggered, this, [application] {
        if (application)
            application->showAbout();
    });
    QAction *updates = menu->addAction(tr("Check for Updates…"));
    setIcon(updates, QStringLiteral("arrow.down.circle"));
    connect(updates, &QAction::triggered, this, [application] {
        if (application)
            application->checkForUpdates();
    });
    // Without an application delegate these two items stay visible but disabled, as nothing could
    // answer them.
    about->setEnabled(application);
    updates->setEnabled(application);
    menu->addSeparator();
    const FixedMenuItem &settings = fixedMenuItem(FixedMenuItem::Kind::settings);
    m_settings = addFixedItem(menu, settings.title, settings.keys);
    connect(m_settings, &QAction::triggered, this, [] { PreferencesWindowController::show(); });
    menu->addSeparator();
    const FixedMenuItem &quitItem = fixedMenuItem(FixedMenuItem::Kind::quit);
    // Kept in a member because itemForKey() has to find Quit outside the map of configurable
    // items. The connection below is queued with the application as receiver, so the questions are
    // asked from the event loop after the trigger has returned, and this menu need not outlive
    // them.
    QAction *quit = m_quit = addFixedItem(menu, quitItem.title, quitItem.keys);
    // Unsaved editor files and other typed texts are asked about first, then chats that could not
    // be saved; Cancel or Keep Open keeps everything open.
    connect(
        quit, &QAction::triggered, qApp,
        [] {
            // The second question is asked only if the first was resolved; cancelling the unsaved
            // files ends the attempt there.
            if (OpenFileService::shared().resolveUnsavedBeforeQuit() && confirmQuitWithUnsavedChats())
                QCoreApplication::quit();
        },
        Qt::QueuedConnection);
}

void MainMenu::buildFileMenu()
{
    QMenu *menu = menuBar()->addMenu(tr("File"));
    m_menus.insert(QStringLiteral("File"), menu);
    QAction *newWindow
        = addShortcutItem(menu, KeyboardShortcutAction::newWindow, QStringLiteral("macwindow.badge.plus"));
    const QPointer<AppDelegate> application = m_application;
    // New Window is no window command, so refreshCommandStates() leaves this enabled state alone.
    newWindow->setEnabled(application);
    connect(newWindow, &QAction::triggered, this, [application] {
        if (application)
            application->makeMainWindowController()->bringToFront();
    });
    addCommandItem(menu, KeyboardShortcutAction::newChat, WindowCommand::newChat,
                   QStringLiteral("plus.bubble"));
    addCommandItem(menu, KeyboardShortcutAction::newChatInWorkspace, WindowCommand::newChatInWorkspace);
    addCommandItem(menu, KeyboardShortcutAction::newIssue, WindowCommand::newIssue,
                   QStringLiteral("checklist"));
    addCommandItem(menu, KeyboardShortcutAction::addProject, WindowCommand::addProject,
                   QStringLiteral("folder.badge.plus"));
    menu->addSeparator();
    addCommandItem(menu, KeyboardShortcutAction::closeChat, WindowCommand::closeChat,
                   QStringLiteral("xmark.bubble"));
    QAction *closeWindow
        = addShortcutItem(menu, KeyboardShortcutAction::closeWindow, QStringLiteral("xmark.rectangle"));
    const QPointer<QMainWindow> window = m_mainWindow;
    // Goes through close(), so the window's close event can still refuse.
    connect(closeWindow, &QAction::triggered, this, [window] {
        if (window)
            window->close();
    });
}

void MainMenu::buildEditMenu()
{
    QMenu *menu = menuBar()->addMenu(tr("Edit"));
    m_menus.insert(QStringLiteral("Edit"), menu);
    // The standard editing items act on the focused text field.
    using Kind = FixedMenuItem::Kind;
    const struct {
        Kind kind;
        const char *slot;
        bool separatorAfter;
    } editing[] = {
        { Kind::undo, "undo", false },   { Kind::redo, "redo", true },
        { Kind::cut, "cut", false },     { Kind::copy, "copy", false },
        { Kind::paste, "paste", false }, { Kind::selectAll, "selectAll", true },
    };
    for (const auto &entry : editing) {
        const FixedMenuItem &fixed = fixedMenuItem(entry.kind);
        QAction *item = addFixedItem(menu, fixed.title, fixed.keys);
        // Capturing the bare pointer is sound because it points to a string literal, which
        // outlives the connection; the table itself is local to this method.
        const char *slot = entry.slot;
        connect(item, &QAction::triggered, this, [slot] { sendToFocusWidget(slot); });
        if (entry.separatorAfter)
            menu->addSeparator();
    }
    addCommandItem(menu, KeyboardShortcutAction::allowOnce, WindowCommand::approvePermissionOnce,
                   QStringLiteral("checkmark.circle"));
    addCommandItem(menu, KeyboardShortcutAction::allowForSession, WindowCommand::approvePermissionSession,
                   QStringLiteral("checkmark.seal"));
    addCommandItem(menu, KeyboardShortcutAction::deny, WindowCommand::denyPermission,
                   QStringLiteral("xmark.circle"));
}

void MainMenu::buildViewMenu()
{
    QMenu *menu = menuBar()->addMenu(tr("View"));
    m_menus.insert(QStringLiteral("View"), menu);
    addCommandItem(menu, KeyboardShortcutAction::toggleSidebar, WindowCommand::toggleSidebarMenu,
                   QStringLiteral("sidebar.left"));
    addCommandItem(menu, KeyboardShortcutAction::toggleInspector, WindowCommand::toggleInspectorMenu,
                   QStringLiteral("sidebar.right"));
    addCommandItem(menu, KeyboardShortcutAction::toggleTerminal, WindowCommand::toggleTerminalMenu,
                   QStringLiteral("terminal"));
    menu->addSeparator();
    addCommandItem(menu, KeyboardShortcutAction::quickOpen, WindowCommand::quickOpen);
    addCommandItem(menu, KeyboardShortcutAction::focusChatInput, WindowCommand::focusChatInput);
    addCommandItem(menu, KeyboardShortcutAction::toggleDictation, WindowCommand::toggleDictation);
    addCommandItem(menu, KeyboardShortcutAction::stopAgent, WindowCommand::stopAgent);
    menu->addSeparator();
    // Full screen is handled by the window itself, not by the split view, so the item is no
    // command item. It stays enabled without a split view, and refreshCommandStates() switches its
    // title.
    QAction *fullScreen = addShortcutItem(menu, KeyboardShortcutAction::toggleFullScreen,
                                          QStringLiteral("arrow.up.left.and.arrow.down.right"));
    connect(fullScreen, &QAction::triggered, this, &MainMenu::toggleFullScreen);
}

void MainMenu::buildHelpMenu()
{
    QMenu *menu = menuBar()->addMenu(tr("Help"));
    m_menus.insert(QStringLiteral("Help"), menu);
    const QPointer<AppDelegate> application = m_application;
    // The titles are only marked for translation here and translated by tr() in the loop. The keys
    // passed to the application stay untranslated, so they are the same in every language.
    const struct {
        const char *title;
        const char *symbol;
        const char *key;
    } links[] = {
        { QT_TR_NOOP("Website"), "globe", "website" },
        { QT_TR_NOOP("Roadmap"), "map", "roadmap" },
        { QT_TR_NOOP("Donate"), "heart", "donate" },
        { QT_TR_NOOP("Blog"), "newspaper", "blog" },
    };
    bool any = false;
    for (const auto &link : links) {
        QAction *item = menu->addAction(tr(link.title));
        setIcon(item, QString::fromLatin1(link.symbol));
        const QString key = QString::fromLatin1(link.key);
        // An address left empty in this build: the item is not shown.
        item->setVisible(application && AppDelegate::hasWebLink(key));
        // Remembers whether at least one link is shown, which the last line of this method needs.
        any = any || item->isVisible();
        connect(item, &QAction::triggered, this, [application, key] {
            if (application)
                application->openWebLink(key);
        });
    }
    menu->addSeparator();
    const struct {
        const char *title;
        const char *symbol;
        const char *type;
    } forms[] = {
        { QT_TR_NOOP("Feature Request"), "lightbulb", "Feature Request" },
        { QT_TR_NOOP("Issue Ticket"), "ladybug", "Issue Ticket" },
        { QT_TR_NOOP("Send Us A Message"), "envelope", "Message" },
    };
    const bool hasForm = application && AppDelegate::canShowFeedback();
    for (const auto &form : forms) {
        QAction *item = menu->addAction(tr(form.title));
        setIcon(item, QString::fromLatin1(form.symbol));
        item->setVisible(hasForm);
        // The type is separate from the title: "Send Us A Message" opens the form of type
        // "Message", whatever the menu's language.
        const QString type = QString::fromLatin1(form.type);
        connect(item, &QAction::triggered, this, [application, type] {
            if (application)
                application->showFeedback(type);
        });
    }
    // With no link and no form to show, the whole Help menu disappears instead of opening empty.
    menu->menuAction()->setVisible(any || hasForm);
}

// ---- shortcuts --------------------------------------------------------------------------------

QKeySequence MainMenu::keySequence(const KeyCombo &combo)
{
    return menuKeySequence(combo);
}

// Gives every action an entry, empty when its key is taken. Actions are served in the order of
// allKeyboardShortcutActions(): if two are set to Ctrl+J, the earlier keeps it and the later gets
// nothing. The loser does not fall back to its default, so a conflict costs it its shortcut until
// the settings change.
std::map<KeyboardShortcutAction, QKeySequence>
MainMenu::effectiveShortcuts(const AppSettings &settings, const QList<QKeySequence> &taken, bool logConflicts)
{
    std::map<KeyboardShortcutAction, QKeySequence> result;
    // Qt fires neither of two actions that share a combination: the first keeps it.
    QHash<QKeySequence, QString> owners;
    // An empty owner name marks a fixed menu item, which the log message below tells apart from an
    // action's title.
    for (const QKeySequence &keys : taken)
        owners.insert(keys, QString());
    for (KeyboardShortcutAction action : allKeyboardShortcutActions()) {
        QKeySequence keys = keySequence(settings.effectiveKeyCombo(action));
        // A configured combination that yields no key sequence is replaced by the default, which
        // must then pass the same conflict check.
        if (keys.isEmpty())
            keys = keySequence(defaultKeyCombo(action));
        if (const auto owner = owners.constFind(keys); owner != owners.cend()) {
            if (logConflicts) {
                clog("Shortcuts") << QStringLiteral("%1 is taken by %2; %3 has no shortcut")
                                         .arg(keysText(keys),
                                              owner->isEmpty() ? QStringLiteral("a fixed menu item")
                                                               : QStringLiteral("\"%1\"").arg(*owner),
                                              QStringLiteral("\"%1\"").arg(menuTitle(action)));
            }
            keys = QKeySequence();
        } else {
            owners.insert(keys, menuTitle(action));
        }
        result[action] = keys;
    }
    return result;
}

// Recomputes every combination rather than just the changed one, since freeing a key can give
// another action its shortcut back. An empty sequence is assigned too: it clears the key the item
// had before. Actions without a menu item are skipped.
void MainMenu::applyKeyboardShortcuts()
{
    const auto shortcuts = effectiveShortcuts(AppSettings::shared(), m_fixedKeys, true);
    for (const auto &[action, keys] : shortcuts) {
        if (QAction *item = this->action(action)) {
            item->setShortcut(keys);
            item->setToolTip(keys.isEmpty() ? item->text()
                                            : QStringLiteral("%1 (%2)").arg(item->text(), keysText(keys)));
        }
    }
}

// ---- state ------------------------------------------------------------------------------------

void MainMenu::refreshCommandStates()
{
    // Without a window or split view every command item is disabled. The enabled state counts
    // beyond the look of the menu, because the key routing below ignores disabled items.
    MainSplitViewController *split = m_window ? m_window->splitViewController() : nullptr;
    for (const auto &[command, item] : m_commandActions)
        item->setEnabled(split && split->validate(command, item));
    if (QAction *fullScreen = action(KeyboardShortcutAction::toggleFullScreen))
        fullScreen->setText(m_mainWindow && m_mainWindow->isFullScreen() ? tr("Exit Full Screen")
                                                                         : tr("Enter Full Screen"));
}

void MainMenu::toggleFullScreen()
{
    if (!m_mainWindow)
        return;
    if (m_mainWindow->isFullScreen())
        m_mainWindow->showNormal();
    else
        m_mainWindow->showFullScreen();
    // Updates the title between "Enter" and "Exit" at once, without waiting for the menu to be
    // opened.
    refreshCommandStates();
}

// ---- key delivery -----------------------------------------------------------------------------

bool MainMenu::composerLetsThrough(const QKeyEvent &event) const
{
    // The keypad flag is dropped so that a keypad key matches the same combination as its twin on
    // the main keyboard. Ctrl with keypad 1 arrives as 0x24000000 and 0x31; without the flag it
    // becomes 0x04000031, which equals Ctrl+1.
    const QKeySequence pressed(int(event.modifiers() & ~Qt::KeypadModifier) | event.key());
    // The field's own editing keys stay with the field.
    if (editingKeys().contains(pressed))
        return false;
    // A disabled item claims nothing, so its key keeps the meaning the text field gives it.
    for (const auto &[action, item] : m_shortcutActions) {
        if (item->isEnabled() && !item->shortcut().isEmpty() && item->shortcut() == pressed)
            return true;
    }
    return false;
}

// Answers only for a card whose chain of owners ends at this menu's window. The filters of other
// main windows see the same press and get null here, so one menu at most runs an item.
QAction *MainMenu::cardPassesOn(QWidget *widget, const QKeyEvent &event) const
{
    QWidget *card = widget->window();
    if (!m_mainWindow || card == m_mainWindow || cardOwnerWindow(card) != m_mainWindow)
        return nullptr;
    return itemForKey(card, event);
}

// Modal windows keep their keys, because a command behind them would act on a window the user
// cannot reach.
QAction *MainMenu::applicationWindowPassesOn(QWidget *widget, const QKeyEvent &event) const
{
    QWidget *window = widget->window();
    if (!m_mainWindow || window == m_mainWindow || !isApplicationWindow(window) || window->isModal())
        return nullptr;
    // The main window used last that is still open takes the key, and no other.
    for (const MainMenu *menu : std::as_const(menusByActivation())) {
        // The first visible window in activation order settles it. With B used last and A before
        // it, B's menu answers; once B is hidden or closed, A's does, and every other menu returns
        // null.
        if (menu->m_mainWindow && menu->m_mainWindow->isVisible())
            return menu == this ? itemForKey(window, event) : nullptr;
    }
    return nullptr;
}

// Configurable items are searched first, then Settings and Quit, which are not in that map. The
// caller's own keys win over the menu's. A configured shortcut without Ctrl, Alt or Meta, such as
// plain F5, is not passed on from these windows.
QAction *MainMenu::itemForKey(QWidget *window, const QKeyEvent &event) const
{
    // Typing, Return, Escape and Tab are the window's.
    if (!(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return nullptr;
    const QKeySequence pressed(int(event.modifiers() & ~Qt::KeypadModifier) | event.key());
    if (editingKeys().contains(pressed) || cardUsesKeys(window, pressed))
        return nullptr;
    const auto runs = [&pressed](QAction *item) {
        return item && item->isEnabled() && !item->shortcut().isEmpty() && item->shortcut() == pressed;
    };
    for (const auto &[action, item] : m_shortcutActions)
        if (runs(item))
            return item;
    for (QAction *item : { m_settings, m_quit })
        if (runs(item))
            return item;
    return nullptr;
}

// Called for the key press alone, not for the override before it. All actions are queued, since
// running them here could destroy the window whose event is still in progress.
void MainMenu::runFromApplicationWindow(QAction *item, QWidget *window)
{
    // The window may be destroyed before the queued call runs; the guarded pointer then turns the
    // close into nothing.
    const QPointer<QWidget> from(window);
    if (item == action(KeyboardShortcutAction::closeWindow)) {
        // Close Window closes the window it is pressed in.
        QMetaObject::invokeMethod(
            this,
            [from] {
                if (from)
                    from->close();
            },
            Qt::QueuedConnection);
        return;
    }
    // Settings and Quit are the application's; a window's command acts on the main window, which
    // comes forward for it.
    if (item != m_settings && item != m_quit && m_window)
        m_window->bringToFront();
    // Queued: the item may close the window the press is still being delivered to.
    QMetaObject::invokeMethod(item, &QAction::trigger, Qt::QueuedConnection);
}

// Qt sends a shortcut override before it looks for a shortcut, and a key press afterwards if the
// override was accepted. For cards and other windows both are taken: the override to claim the
// key, the press to run the item, so one press runs it once. Returning true ends delivery; false
// lets the event go on as usual.
bool MainMenu::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowActivate && watched == m_mainWindow) {
        // The application's own windows act on the main window used last.
        menusByActivation().removeAll(this);
        menusByActivation().prepend(this);
        return false;
    }
    // The widget check makes the cast below valid: the application's filter also sees events for
    // objects that are not widgets, such as native window objects.
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (!m_mainWindow)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (widget->window() != m_mainWindow && !cardOwnerWindow(widget->window())) {
        // One of the application's own windows: its keys act as in the window active last.
        QAction *item = applicationWindowPassesOn(widget, *key);
        if (!item)
            return false;
        key->accept();
        if (type == QEvent::KeyPress)
            runFromApplicationWindow(item, widget->window());
        return true;
    }
    if (widget->window() != m_mainWindow) {
        // A floating card is a window of its own, out of reach of the window's shortcuts. Taking
        // the override keeps the card's field from using the key; its press runs the window's item.
        QAction *item = cardPassesOn(widget, *key);
        if (!item)
            return false;
        key->accept();
        if (type == QEvent::KeyPress) {
            // As if pressed in the window: what the item asks is asked over the window (the card
            // steps aside for it), not over the card.
            m_mainWindow->activateWindow();
            QApplication::setActiveWindow(m_mainWindow);
            // Queued: the item may close the card the press is still being delivered to.
            QMetaObject::invokeMethod(item, &QAction::trigger, Qt::QueuedConnection);
        }
        return true;
    }
    // Inside the main window the menu's own shortcuts work, so a key press needs no help; just the
    // override decides between the focused widget and the menu.
    if (type != QEvent::ShortcutOverride)
        return false;
    if (design::isInTerminal(widget)) {
        // Other keys go on unchanged, which leaves menu shortcuts working while the terminal has
        // focus.
        if (!design::isTerminalKey(*key))
            return false;
        // Accepting the override hands the key to the terminal instead of the menu.
        key->accept();
        return true;
    }
    if (qobject_cast<ChatTextView *>(widget) && composerLetsThrough(*key)) {
        // Text fields claim some Ctrl keys (Ctrl+K deletes to the line's end); the configured
        // shortcut wins in the composer.
        key->ignore();
        // Returning true keeps the field from seeing the override, which it could otherwise accept
        // again. Left ignored, the key goes on to Qt's shortcut matching and triggers the menu
        // item.
        return true;
    }
    return false;
}

} // namespace corvane
