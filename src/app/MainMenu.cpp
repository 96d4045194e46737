#include "app/MainMenu.h"

#include "app/AppDelegate.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "platform/Log.h"
#include "services/AppSettings.h"
#include "ui/chat/ChatTextView.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/TerminalKeys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace corvane {

namespace {

constexpr quint64 deviceIndependentFlags = KeyCombo::shift | KeyCombo::control | KeyCombo::option | KeyCombo::command;

// The text-field slot an Edit item runs on the focused widget.
void sendToFocusWidget(const char *slot)
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus->metaObject()->indexOfMethod(QByteArray(slot) + "()") >= 0)
        QMetaObject::invokeMethod(focus, slot);
}

QString keysText(const QKeySequence &keys)
{
    return keys.toString(QKeySequence::NativeText);
}

} // namespace

MainMenu::MainMenu(MainWindowController &window, AppDelegate *application)
    : QObject(&window)
    , m_window(&window)
    , m_mainWindow(window.window())
    , m_application(application)
{
    build();
    applyKeyboardShortcuts();
    const QPointer<MainMenu> self(this);
    m_shortcutObserver = NotificationCenter::shared().addObserver(
        settingsNotifications::shortcutSettingsChanged, this, [self](const QString &, const QVariantMap &) {
            if (self)
                self->applyKeyboardShortcuts();
        });
    if (MainSplitViewController *split = window.splitViewController())
        connect(split, &MainSplitViewController::commandStatesChanged, this, &MainMenu::refreshCommandStates);
    refreshCommandStates();
    qApp->installEventFilter(this);
}

MainMenu::~MainMenu()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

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
    for (QMenu *menu : std::as_const(m_menus))
        connect(menu, &QMenu::aboutToShow, this, &MainMenu::refreshCommandStates);
}

void MainMenu::setIcon(QAction *item, const QString &symbol) const
{
    const QColor tint = menuBar() ? menuBar()->palette().color(QPalette::Text) : QColor(Qt::black);
    const QIcon icon = design::SymbolIcon::icon(symbol, 16, tint);
    if (icon.isNull())
        return;
    item->setIcon(icon);
    item->setIconVisibleInMenu(true);
}

QAction *MainMenu::addShortcutItem(QMenu *menu, KeyboardShortcutAction action, const QString &title,
                                   const QString &symbol)
{
    QAction *item = menu->addAction(title);
    item->setObjectName(rawValue(action));
    if (!symbol.isEmpty())
        setIcon(item, symbol);
    m_shortcutActions[action] = item;
    return item;
}

QAction *MainMenu::addCommandItem(QMenu *menu, KeyboardShortcutAction action, WindowCommand command,
                                  const QString &title, const QString &symbol)
{
    QAction *item = addShortcutItem(menu, action, title, symbol);
    m_commandActions[command] = item;
    const QPointer<MainWindowController> window = m_window;
    connect(item, &QAction::triggered, this, [window, command] {
        if (window && window->splitViewController())
            window->splitViewController()->perform(command);
    });
    return item;
}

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
    about->setEnabled(application);
    updates->setEnabled(application);
    menu->addSeparator();
    // The settings window comes with the preferences; until then the item stays disabled.
    m_settings = addFixedItem(menu, tr("Settings…"), QKeySequence(int(Qt::CTRL) | int(Qt::Key_Comma)));
    m_settings->setEnabled(false);
    menu->addSeparator();
    QAction *quit = addFixedItem(menu, tr("Quit Corvane"), QKeySequence(int(Qt::CTRL) | int(Qt::Key_Q)));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void MainMenu::buildFileMenu()
{
    QMenu *menu = menuBar()->addMenu(tr("File"));
    m_menus.insert(QStringLiteral("File"), menu);
    QAction *newWindow = addShortcutItem(menu, KeyboardShortcutAction::newWindow, tr("New Window"),
                                         QStringLiteral("macwindow.badge.plus"));
    const QPointer<AppDelegate> application = m_application;
    newWindow->setEnabled(application);
    connect(newWindow, &QAction::triggered, this, [application] {
        if (application)
            application->makeMainWindowController()->bringToFront();
    });
    addCommandItem(menu, KeyboardShortcutAction::newChat, WindowCommand::newChat, tr("New Workspace"),
                   QStringLiteral("plus.bubble"));
    addCommandItem(menu, KeyboardShortcutAction::newChatInWorkspace, WindowCommand::newChatInWorkspace,
                   tr("New Chat in Workspace"));
    addCommandItem(menu, KeyboardShortcutAction::newIssue, WindowCommand::newIssue, tr("New Issue"),
                   QStringLiteral("checklist"));
    addCommandItem(menu, KeyboardShortcutAction::addProject, WindowCommand::addProject, tr("Add Project"),
                   QStringLiteral("folder.badge.plus"));
    menu->addSeparator();
    addCommandItem(menu, KeyboardShortcutAction::closeChat, WindowCommand::closeChat, tr("Close Workspace"),
                   QStringLiteral("xmark.bubble"));
    QAction *closeWindow = addShortcutItem(menu, KeyboardShortcutAction::closeWindow, tr("Close Window"),
                                           QStringLiteral("xmark.rectangle"));
    const QPointer<QMainWindow> window = m_mainWindow;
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
    const struct {
        const char *title;
        QKeySequence::StandardKey keys;
        const char *slot;
        bool separatorAfter;
    } editing[] = {
        { QT_TR_NOOP("Undo"), QKeySequence::Undo, "undo", false },
        { QT_TR_NOOP("Redo"), QKeySequence::Redo, "redo", true },
        { QT_TR_NOOP("Cut"), QKeySequence::Cut, "cut", false },
        { QT_TR_NOOP("Copy"), QKeySequence::Copy, "copy", false },
        { QT_TR_NOOP("Paste"), QKeySequence::Paste, "paste", false },
        { QT_TR_NOOP("Select All"), QKeySequence::SelectAll, "selectAll", true },
    };
    for (const auto &entry : editing) {
        QAction *item = addFixedItem(menu, tr(entry.title), QKeySequence(entry.keys));
        const char *slot = entry.slot;
        connect(item, &QAction::triggered, this, [slot] { sendToFocusWidget(slot); });
        if (entry.separatorAfter)
            menu->addSeparator();
    }
    addCommandItem(menu, KeyboardShortcutAction::allowOnce, WindowCommand::approvePermissionOnce, tr("Allow Once"),
                   QStringLiteral("checkmark.circle"));
    addCommandItem(menu, KeyboardShortcutAction::allowForSession, WindowCommand::approvePermissionSession,
                   tr("Allow for Session"), QStringLiteral("checkmark.seal"));
    addCommandItem(menu, KeyboardShortcutAction::deny, WindowCommand::denyPermission, tr("Deny"),
                   QStringLiteral("xmark.circle"));
}

void MainMenu::buildViewMenu()
{
    QMenu *menu = menuBar()->addMenu(tr("View"));
    m_menus.insert(QStringLiteral("View"), menu);
    addCommandItem(menu, KeyboardShortcutAction::toggleSidebar, WindowCommand::toggleSidebarMenu,
                   tr("Show Sidebar"), QStringLiteral("sidebar.left"));
    addCommandItem(menu, KeyboardShortcutAction::toggleInspector, WindowCommand::toggleInspectorMenu,
                   tr("Show Inspector"), QStringLiteral("sidebar.right"));
    addCommandItem(menu, KeyboardShortcutAction::toggleTerminal, WindowCommand::toggleTerminalMenu,
                   tr("Show Terminal"), QStringLiteral("terminal"));
    menu->addSeparator();
    addCommandItem(menu, KeyboardShortcutAction::quickOpen, WindowCommand::quickOpen, tr("Quick Open"));
    addCommandItem(menu, KeyboardShortcutAction::focusChatInput, WindowCommand::focusChatInput,
                   tr("Focus Chat Input"));
    addCommandItem(menu, KeyboardShortcutAction::toggleDictation, WindowCommand::toggleDictation,
                   tr("Toggle Dictation"));
    addCommandItem(menu, KeyboardShortcutAction::stopAgent, WindowCommand::stopAgent, tr("Stop Agent"));
    menu->addSeparator();
    QAction *fullScreen = addShortcutItem(menu, KeyboardShortcutAction::toggleFullScreen, tr("Enter Full Screen"),
                                          QStringLiteral("arrow.up.left.and.arrow.down.right"));
    connect(fullScreen, &QAction::triggered, this, &MainMenu::toggleFullScreen);
}

void MainMenu::buildHelpMenu()
{
    QMenu *menu = menuBar()->addMenu(tr("Help"));
    m_menus.insert(QStringLiteral("Help"), menu);
    const QPointer<AppDelegate> application = m_application;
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
        item->setVisible(application && !AppDelegate::webAddress(key).isEmpty());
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
    const bool hasForm = application && !AppDelegate::webAddress(QStringLiteral("feedback")).isEmpty();
    for (const auto &form : forms) {
        QAction *item = menu->addAction(tr(form.title));
        setIcon(item, QString::fromLatin1(form.symbol));
        item->setVisible(hasForm);
        const QString type = QString::fromLatin1(form.type);
        connect(item, &QAction::triggered, this, [application, type] {
            if (application)
                application->showFeedback(type);
        });
    }
    menu->menuAction()->setVisible(any || hasForm);
}

// ---- shortcuts --------------------------------------------------------------------------------

QKeySequence MainMenu::keySequence(const KeyCombo &combo)
{
    return KeyCombo { combo.key.toLower(), combo.modifiers & deviceIndependentFlags }.toKeySequence();
}

std::map<KeyboardShortcutAction, QKeySequence> MainMenu::effectiveShortcuts(const AppSettings &settings,
                                                                           const QList<QKeySequence> &taken,
                                                                           bool logConflicts)
{
    std::map<KeyboardShortcutAction, QKeySequence> result;
    // Qt fires neither of two actions that share a combination: the first keeps it.
    QHash<QKeySequence, QString> owners;
    for (const QKeySequence &keys : taken)
        owners.insert(keys, QString());
    for (KeyboardShortcutAction action : allKeyboardShortcutActions()) {
        QKeySequence keys = keySequence(settings.effectiveKeyCombo(action));
        if (keys.isEmpty())
            keys = keySequence(defaultKeyCombo(action));
        if (const auto owner = owners.constFind(keys); owner != owners.cend()) {
            if (logConflicts) {
                clog("Shortcuts") << QStringLiteral("%1 is taken by %2; %3 has no shortcut")
                                         .arg(keysText(keys),
                                              owner->isEmpty() ? QStringLiteral("a fixed menu item")
                                                               : QStringLiteral("\"%1\"").arg(*owner),
                                              QStringLiteral("\"%1\"").arg(title(action)));
            }
            keys = QKeySequence();
        } else {
            owners.insert(keys, title(action));
        }
        result[action] = keys;
    }
    return result;
}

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
    refreshCommandStates();
}

// ---- key delivery -----------------------------------------------------------------------------

bool MainMenu::composerLetsThrough(const QKeyEvent &event) const
{
    // The field's own editing keys stay with the field.
    for (QKeySequence::StandardKey own : { QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
                                           QKeySequence::Undo, QKeySequence::Redo, QKeySequence::SelectAll }) {
        if (event.matches(own))
            return false;
    }
    const QKeySequence pressed(int(event.modifiers() & ~Qt::KeypadModifier) | event.key());
    for (const auto &[action, item] : m_shortcutActions) {
        if (item->isEnabled() && !item->shortcut().isEmpty() && item->shortcut() == pressed)
            return true;
    }
    return false;
}

bool MainMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (!m_mainWindow || widget->window() != m_mainWindow)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (design::isInTerminal(widget)) {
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
        return true;
    }
    return false;
}

} // namespace corvane
