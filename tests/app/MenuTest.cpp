// The menu bar: its menus and items, the rebindable shortcuts and who gets a key first.

#include "MenuTestSupport.h"
#include "MessageBoxWatch.h"

#include "git/OpenFileService.h"
#include "model/Chat.h"
#include "ui/preferences/ArchivedChatWindowController.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/preferences/ShortcutsPreferencesView.h"
#include "ui/sidebar/SidebarView.h"

#include <QPushButton>
#include <QToolButton>

#include "platform/Log.h"
#include "ui/chat/ChatTextView.h"
#include "ui/chat/ChatViewController.h"
#include "ui/design/TerminalKeys.h"

#include <QAction>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::test;

namespace {

// Modifiers and a key as one sequence.
template<typename... Parts> QKeySequence keys(Parts... parts)
{
    // The fold joins all parts with bitwise OR into one int, so Ctrl, Shift and T make a single
    // key press, not a sequence of three. At least one part is needed, because an empty pack has
    // no value under this operator.
    return QKeySequence((int(parts) | ...));
}

// Reads one level only: a submenu would show by its title, without its contents. Separators become
// "-", so a comparison with the result checks the grouping as well as the order, and hidden items
// are listed too.
QStringList titles(const QMenu *menu)
{
    QStringList out;
    for (const QAction *item : menu->actions())
        out << (item->isSeparator() ? QStringLiteral("-") : item->text());
    return out;
}

// A terminal as far as keys go: it records the key presses it gets.
class TerminalStandIn : public QWidget
{
public:
    // Presses in order of arrival. A combination that the menu takes as a shortcut is missing
    // here, which is how the test tells who got the key.
    QList<QKeySequence> pressed;
    TerminalStandIn()
    {
        setFocusPolicy(Qt::StrongFocus);
        // The mark is what sets this widget apart from a plain one as far as shortcuts go; the
        // class has no shortcut handling of its own.
        design::markAsTerminal(this);
    }

protected:
    // QTest::keyClick with a Control modifier first sends a press of Control itself, so Ctrl+W
    // arrives as two presses and is recorded once. Shift or Alt alone would be recorded. The base
    // class is not called, so the event stays accepted and does not travel on to the parent
    // widget.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() != Qt::Key_Control) // the modifier's own press
            pressed << QKeySequence(int(event->modifiers()) | event->key());
    }
};

} // namespace

// Whole lists are compared, so an added item, a changed title or a moved separator fails the test.
// The ellipses are the single character "…", not three dots.
TEST_F(MenuTest, TheMenuBarHasTheApplicationMenuFirstThenFileEditViewAndHelp)
{
    MainMenu *menu = newWindow()->mainMenu();
    QStringList menus;
    // The menu bar's actions include invisible ones. That is why "Help" is in the expected list
    // although its action is checked to be hidden at the end.
    for (QAction *item : menu->menuBar()->actions())
        menus << item->text();
    EXPECT_EQ(menus, QStringList({ "Corvane", "File", "Edit", "View", "Help" }));
    EXPECT_EQ(titles(menu->menu("Corvane")),
              QStringList({ "About Corvane", "Check for Updates…", "-", "Settings…", "-", "Quit Corvane" }));
    EXPECT_EQ(titles(menu->menu("File")),
              QStringList({ "New Window", "New Workspace", "New Chat in Workspace", "New Issue",
                            "Add Project", "-", "Close Workspace", "Close Window" }));
    EXPECT_EQ(titles(menu->menu("Edit")),
              QStringList({ "Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All", "-", "Allow Once",
                            "Allow for Session", "Deny" }));
    // The first three titles depend on the window's state: the test expects a new window to offer
    // hiding the sidebar, and showing the inspector and the terminal.
    EXPECT_EQ(
        titles(menu->menu("View")),
        QStringList({ "Hide Sidebar", "Show Inspector", "Show Terminal", "-", "Quick Open",
                      "Focus Chat Input", "Toggle Dictation", "Stop Agent", "-", "Enter Full Screen" }));
    // Direct items carry their symbols.
    EXPECT_FALSE(menu->action(KeyboardShortcutAction::deny)->icon().isNull());
    EXPECT_FALSE(menu->action(KeyboardShortcutAction::toggleSidebar)->icon().isNull());
    // Quick Open is the counterexample, expected to have no icon.
    EXPECT_TRUE(menu->action(KeyboardShortcutAction::quickOpen)->icon().isNull());
    EXPECT_TRUE(menu->settingsAction()->isEnabled());
    // This build has no web addresses: the Help menu has nothing to show.
    EXPECT_FALSE(menu->menu("Help")->menuAction()->isVisible());
}

TEST_F(MenuTest, DefaultShortcutsAndTheSharedCtrlShiftT)
{
    // The capture has to begin before the window is made, so that a conflict logged while its menu
    // is being set up is counted below.
    LogCapture logs;
    MainMenu *menu = newWindow()->mainMenu();
    struct Case {
        KeyboardShortcutAction action;
        QKeySequence expected;
        // Compared with the native text, so these spellings fit a platform that writes modifiers
        // as words.
        const char *shown;
    } cases[] = {
        { KeyboardShortcutAction::newWindow, keys(Qt::CTRL, Qt::Key_N), "Ctrl+N" },
        { KeyboardShortcutAction::stopAgent, keys(Qt::CTRL, Qt::Key_Period), "Ctrl+." },
        { KeyboardShortcutAction::toggleFullScreen, keys(Qt::META, Qt::CTRL, Qt::Key_F), "Meta+Ctrl+F" },
        { KeyboardShortcutAction::toggleInspector, keys(Qt::CTRL, Qt::ALT, Qt::Key_I), "Ctrl+Alt+I" },
        { KeyboardShortcutAction::deny, keys(Qt::CTRL, Qt::Key_D), "Ctrl+D" },
        // The first in table order keeps the shared combination, the later one has none.
        { KeyboardShortcutAction::newChatInWorkspace, keys(Qt::CTRL, Qt::SHIFT, Qt::Key_T), "Ctrl+Shift+T" },
        { KeyboardShortcutAction::toggleTerminal, QKeySequence(), "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(rawValue(c.action).toStdString());
        QAction *item = menu->action(c.action);
        // A fatal check, since the pointer is used right after it.
        ASSERT_TRUE(item);
        EXPECT_EQ(item->shortcut(), c.expected);
        EXPECT_EQ(item->shortcut().toString(QKeySequence::NativeText), QString::fromUtf8(c.shown));
        // The settings' list and the badges show the same text.
        if (!c.expected.isEmpty()) {
            // Skipped for the terminal toggle: its empty shortcut comes from the menu settling the
            // conflict, and nothing is asserted here about the text the settings give for it.
            EXPECT_EQ(settings->effectiveKeyCombo(c.action).displayString(), QString::fromUtf8(c.shown));
        }
    }
    int lines = 0;
    // Each line adds 1 only if it has the tag and both quoted titles. A total of exactly 1 means
    // the shared combination is reported, and not reported twice.
    for (const QString &line : logs.lines())
        lines += line.contains("[Shortcuts]") && line.contains("\"New Chat in Workspace\"")
            && line.contains("\"Show Terminal\"");
    EXPECT_EQ(lines, 1);
}

TEST_F(MenuTest, StoredCombinationsAreNormalised)
{
    // Stored modifiers map as command to Ctrl, option to Alt, control to Meta and shift to Shift;
    // bits beyond these are ignored. The key has to be one character, in either case, or the
    // result is an empty sequence. So "K" with command and shift gives Ctrl+Shift+K, while "ab"
    // with command gives nothing.
    struct Case {
        const char *what;
        KeyCombo stored;
        QKeySequence expected;
    } cases[] = {
        { "upper-case key with command and shift",
          { "K", KeyCombo::command | KeyCombo::shift },
          keys(Qt::SHIFT, Qt::CTRL, Qt::Key_K) },
        { "caps lock dropped", { "k", KeyCombo::command | KeyCombo::capsLock }, keys(Qt::CTRL, Qt::Key_K) },
        { "other bits dropped", { "k", KeyCombo::option | 0x800000 }, keys(Qt::ALT, Qt::Key_K) },
        { "control is Meta", { "j", KeyCombo::control }, keys(Qt::META, Qt::Key_J) },
        { "no key", { "", KeyCombo::command }, QKeySequence() },
        { "two characters", { "ab", KeyCombo::command }, QKeySequence() },
    };
    // The conversion is static and needs no window. The checks are not fatal, so one failing case
    // still lets the others run, and its description names it.
    for (const Case &c : cases)
        EXPECT_EQ(MainMenu::keySequence(c.stored), c.expected) << c.what;

    // Unusable stored combinations fall back to the action's default.
    settings->setCustomShortcut(KeyboardShortcutAction::quickOpen, KeyCombo { "", KeyCombo::command });
    // The counterpart to the unusable one: upper case and caps lock are only normalised away, so
    // this combination is kept as Ctrl+Shift+P instead of being replaced by the default.
    settings->setCustomShortcut(KeyboardShortcutAction::addProject,
                                KeyCombo { "P", KeyCombo::command | KeyCombo::shift | KeyCombo::capsLock });
    const auto shortcuts = MainMenu::effectiveShortcuts(*settings, {}, false);
    // The conversion alone gives an empty sequence for an empty key, as the table above shows. The
    // step back to Ctrl+K is therefore made when the effective shortcuts are put together.
    EXPECT_EQ(shortcuts.at(KeyboardShortcutAction::quickOpen), keys(Qt::CTRL, Qt::Key_K));
    EXPECT_EQ(shortcuts.at(KeyboardShortcutAction::addProject), keys(Qt::CTRL, Qt::SHIFT, Qt::Key_P));
}

// Both windows exist before the settings change, and the test does not wait between a change and
// its check. The menus therefore have to follow within the settings call itself, not at some later
// event.
TEST_F(MenuTest, ChangedShortcutsApplyToEveryWindowAtOnce)
{
    MainMenu *first = newWindow()->mainMenu();
    MainMenu *second = newWindow()->mainMenu();
    // Moving the terminal away from Ctrl+Shift+T gives both their combinations.
    settings->setCustomShortcut(KeyboardShortcutAction::toggleTerminal,
                                KeyCombo { "e", KeyCombo::command | KeyCombo::option });
    settings->setCustomShortcut(KeyboardShortcutAction::quickOpen, KeyCombo { "p", KeyCombo::command });
    for (MainMenu *menu : { first, second }) {
        EXPECT_EQ(menu->action(KeyboardShortcutAction::toggleTerminal)->shortcut(),
                  keys(Qt::CTRL, Qt::ALT, Qt::Key_E));
        // Ctrl+Shift+T was already this action's by table order; it has to stay here once the
        // terminal toggle no longer competes for it.
        EXPECT_EQ(menu->action(KeyboardShortcutAction::newChatInWorkspace)->shortcut(),
                  keys(Qt::CTRL, Qt::SHIFT, Qt::Key_T));
        EXPECT_EQ(menu->action(KeyboardShortcutAction::quickOpen)->shortcut(), keys(Qt::CTRL, Qt::Key_P));
    }
    // A combination taken by a fixed item (Quit) is not given to an action.
    settings->setCustomShortcut(KeyboardShortcutAction::deny, KeyCombo { "q", KeyCombo::command });
    // Losing to a fixed item leaves the action with no shortcut at all. It does not fall back to
    // Ctrl+D, unlike an unusable stored combination, which does get the default.
    EXPECT_TRUE(first->action(KeyboardShortcutAction::deny)->shortcut().isEmpty());
    settings->removeCustomShortcut(KeyboardShortcutAction::deny);
    // Removing the custom entry is enough to bring the default back, also after a conflict had
    // left the action empty.
    EXPECT_EQ(first->action(KeyboardShortcutAction::deny)->shortcut(), keys(Qt::CTRL, Qt::Key_D));
}

TEST_F(MenuTest, ANestedItemStillGetsItsShortcutAndFires)
{
    MainWindowController *window = activeWindow();
    window->splitViewController()->showWorkspace(workspace);
    MainMenu *menu = window->mainMenu();
    // The item is found by its action wherever it sits.
    QAction *stop = menu->action(KeyboardShortcutAction::stopAgent);
    // The same QAction moves from View to the submenu. Removing it from a menu does not delete it,
    // so the pointer stays good, and it has to be added to some menu again for its shortcut to be
    // matched.
    QMenu *nested = menu->menu("View")->addMenu("Agent");
    menu->menu("View")->removeAction(stop);
    nested->addAction(stop);
    // Set after the move, so the update has to reach the item in its new place. Command and shift
    // with "g" become Ctrl+Shift+G.
    settings->setCustomShortcut(KeyboardShortcutAction::stopAgent,
                                KeyCombo { "g", KeyCombo::command | KeyCombo::shift });
    EXPECT_EQ(stop->shortcut(), keys(Qt::CTRL, Qt::SHIFT, Qt::Key_G));
    // Sent to the window and not to the item, so the key has to go through Qt's shortcut matching
    // to reach the action.
    QTest::keyClick(window->window(), Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(target.calls, QStringList({ "stop" }));
}

TEST_F(MenuTest, ShortcutsFireWhileTypingInTheComposerExceptItsEditingKeys)
{
    // Records the panels asked for instead of opening them, so a run of Quick Open shows up as
    // "quickSearch" in its calls.
    FakePanels panels;
    WindowPanels::install(&panels);
    MainWindowController *window = activeWindow();
    MainSplitViewController *split = window->splitViewController();
    split->showWorkspace(workspace);
    auto *composer = new ChatTextView;
    // Placing the composer in the chat view puts it inside the main window, whose menu shortcuts
    // are under test, and gives it an owner. Changing the parent hides a widget, so it has to be
    // shown afterwards, and only then can it take the focus.
    composer->setParent(split->chatViewController()->view());
    composer->show();
    composer->setFocus();
    ASSERT_TRUE(composer->hasFocus());
    // The cursor is at the start after this call, so a Ctrl+K that deleted to the end of the line
    // would leave the text empty. That makes the unchanged "hello" below a real check.
    composer->setPlainText("hello");

    // Qt offers a key to the focused widget before it matches shortcuts, and a text field may
    // claim it as an editing key. These two have to reach the menu all the same.
    QTest::keyClick(composer, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(composer, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(panels.calls, QStringList({ "quickSearch" }));
    EXPECT_EQ(target.calls, QStringList({ "stop" }));
    EXPECT_EQ(composer->toPlainText(), "hello"); // Ctrl+K did not cut the line

    // Ctrl+Y is the field's redo on some desktops; here it is bound to a command, which wins.
    settings->setCustomShortcut(KeyboardShortcutAction::quickOpen, KeyCombo { "y", KeyCombo::command });
    settings->setCustomShortcut(KeyboardShortcutAction::allowOnce, KeyCombo { "o", KeyCombo::command });
    QTest::keyClick(composer, Qt::Key_Y, Qt::ControlModifier);
    // The list keeps growing through the test: the first entry is from Ctrl+K, the second from
    // Ctrl+Y.
    EXPECT_EQ(panels.calls, QStringList({ "quickSearch", "quickSearch" }));

    // Select all stays the field's own, even when a command is bound to it.
    settings->setCustomShortcut(KeyboardShortcutAction::focusChatInput, KeyCombo { "a", KeyCombo::command });
    QTest::keyClick(composer, Qt::Key_A, Qt::ControlModifier);
    // The selection shows that the field handled the key; the unchanged calls after it show that
    // no further command reached the target.
    EXPECT_EQ(composer->textCursor().selectedText(), "hello");
    EXPECT_EQ(target.calls, QStringList({ "stop" }));
}

TEST_F(MenuTest, RecordingAShortcutFiresNoMenuItemAndTheMenuTakesIt)
{
    FakePanels panels;
    WindowPanels::install(&panels);
    MainWindowController *window = activeWindow();
    MainMenu *menu = window->mainMenu();
    // The pane inside the main window, where the menu's combinations are live.
    auto *pane = new ShortcutsPreferencesView(window->window());
    // A child added to a window that is already visible stays hidden until it is shown. The main
    // window owns the pane.
    pane->resize(600, 400);
    pane->show();
    // Starts recording on the row if it is not recording yet, waits until its recorder has the
    // focus, then presses the combination there. The fatal check inside returns from the lambda
    // only, not from the test.
    const auto recordInPane
        = [&](KeyboardShortcutAction action, Qt::Key key, Qt::KeyboardModifiers modifiers) {
              ShortcutRow *row = pane->row(action);
              if (!row->isRecording())
                  row->comboButton()->click();
              ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == row->recorder(); }));
              QTest::keyClick(row->recorder(), key, modifiers);
          };

    // Quick Open's own combination, pressed while recording another row: refused, and not run.
    recordInPane(KeyboardShortcutAction::toggleSidebar, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(pane->conflictWarning(), "Ctrl+K is already used by \"Quick Open\"");
    // The refused row is still recording; Escape ends that before another row is recorded.
    QTest::keyClick(pane->row(KeyboardShortcutAction::toggleSidebar)->recorder(), Qt::Key_Escape);

    recordInPane(KeyboardShortcutAction::quickOpen, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    // Covers both recordings: neither Ctrl+K, which belonged to Quick Open at the time, nor
    // Ctrl+Alt+P, which becomes its shortcut through this very press, may run it.
    EXPECT_TRUE(panels.calls.isEmpty()) << panels.calls.join(' ').toStdString();
    EXPECT_EQ(menu->action(KeyboardShortcutAction::quickOpen)->shortcut(),
              keys(Qt::CTRL, Qt::ALT, Qt::Key_P));

    // Outside the recorder the new combination runs Quick Open.
    pane->resetAllButton()->setFocus();
    // The button is just a place for the focus outside the recorder. It is not clicked, so the new
    // combination stays set.
    QTest::keyClick(pane->resetAllButton(), Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(panels.calls, QStringList({ "quickSearch" }));
}

TEST_F(MenuTest, ATerminalKeepsItsCtrlLetterKeys)
{
    MainWindowController *window = activeWindow();
    auto *terminal = new TerminalStandIn;
    terminal->setParent(window->splitViewController()->chatViewController()->view());
    terminal->show();
    window->splitViewController()->showWorkspace(workspace);
    terminal->setFocus();
    ASSERT_TRUE(terminal->hasFocus());
    // Counts the action itself, so a Close Window that was triggered but left the window open
    // would still be noticed.
    QSignalSpy closeWindow(window->mainMenu()->action(KeyboardShortcutAction::closeWindow),
                           &QAction::triggered);

    // Ctrl+W is the menu's Close Window, yet as Ctrl with a letter it has to go to the terminal.
    // The full stop after it is the opposite case, and both checks together show where the line is
    // drawn.
    QTest::keyClick(terminal, Qt::Key_W, Qt::ControlModifier);
    QTest::keyClick(terminal, Qt::Key_Period, Qt::ControlModifier);
    EXPECT_EQ(closeWindow.count(), 0);
    EXPECT_TRUE(window->window()->isVisible());
    // Ctrl with a non-letter is not the terminal's: the menu's Stop Agent takes it.
    EXPECT_EQ(terminal->pressed, QList<QKeySequence>({ keys(Qt::CTRL, Qt::Key_W) }));
    EXPECT_EQ(target.calls, QStringList({ "stop" }));
}

TEST_F(MenuTest, SettingsFromTheMenuAndTheSidebarReachOneWindowOnGeneral)
{
    MainWindowController *controller = activeWindow();
    QAction *settingsItem = controller->mainMenu()->settingsAction();
    EXPECT_EQ(settingsItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    settingsItem->trigger();
    // Read after the trigger, as the controller exists only once Settings has been opened.
    PreferencesWindowController *preferences = PreferencesWindowController::current();
    ASSERT_TRUE(preferences);
    EXPECT_TRUE(preferences->window()->isVisible());
    EXPECT_EQ(preferences->window()->windowTitle(), "Settings");
    EXPECT_EQ(preferences->shownTab(), PreferencesTab::general);

    QToolButton *sidebarButton = controller->splitViewController()->sidebarView()->settingsButton();
    ASSERT_TRUE(sidebarButton->isEnabled());
    sidebarButton->click();
    settingsItem->trigger();
    // Asking twice more, from the sidebar and from the menu, has to lead to the same controller.
    EXPECT_EQ(PreferencesWindowController::current(), preferences);
    // The same controller does not rule out a second window, so the visible top-level windows with
    // this title are counted as well.
    int open = 0;
    for (QWidget *window : QApplication::topLevelWidgets())
        open += window->isVisible() && window->windowTitle() == QLatin1String("Settings");
    EXPECT_EQ(open, 1);
    delete preferences;
}

namespace {

// The widget a key typed now goes to: the focused one, else the active window.
QWidget *keyTarget()
{
    // Null if nothing has the focus and no window is active. Callers therefore wait for an active
    // window first, as a key click needs a widget.
    if (QWidget *focus = QApplication::focusWidget())
        return focus;
    return QApplication::activeWindow();
}

// All conditions are needed: Qt counts a minimised window as visible, and a visible one may still
// be behind another. A null window gives false, so this can be polled before the window exists.
bool isForward(QWidget *window)
{
    return window && window->isVisible() && !(window->windowState() & Qt::WindowMinimized)
        && QApplication::activeWindow() == window;
}

// The user clicks into `window` and presses the keys there.
void pressIn(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    window->activateWindow();
    // A failure here returns from this helper only. Callers check HasFatalFailure() after each
    // call, or they would carry on although the key was never pressed.
    ASSERT_TRUE(waitUntil([&] { return isForward(window); }));
    QTest::keyClick(keyTarget(), key, modifiers);
}

} // namespace

// The application's own windows come back from wherever the user left them: hidden, minimised (as
// the window manager minimises it) or behind the main window, each time they are asked for again.
TEST_F(MenuTest, TheApplicationsOwnWindowsComeForwardFromAnyState)
{
    MainWindowController *controller = activeWindow();
    QMainWindow *mainWindow = controller->window();
    const store::Ref<Chat> archived = addChat("Old talk", project);
    archived->setStatusRaw(QStringLiteral("archived"));
    archived->setArchivedAt(QDateTime::currentDateTimeUtc());
    context().save();
    struct Kind {
        const char *name;
        std::function<void()> ask; // as the user asks for the window again
        // Looked up anew at each call, because the window does not exist until it is first asked
        // for; null until then.
        std::function<QWidget *()> window;
    };
    const std::vector<Kind> kinds = {
        { "settings by its key", [&] { QTest::keyClick(keyTarget(), Qt::Key_Comma, Qt::ControlModifier); },
          [] { return PreferencesWindowController::current() ? PreferencesWindowController::current()->window()
                                                             : nullptr; } },
        { "settings from the application menu", [&] { controller->mainMenu()->settingsAction()->trigger(); },
          [] { return PreferencesWindowController::current() ? PreferencesWindowController::current()->window()
                                                             : nullptr; } },
        { "an archived chat", [&] { ArchivedChatWindowController::show(archived); },
          [] {
              const auto open = ArchivedChatWindowController::openControllers();
              return open.isEmpty() ? nullptr : open.first()->window();
          } },
    };
    struct State {
        const char *name;
        std::function<void(QWidget *)> leave;
    };
    // Each round brings the main window forward after leaving, which is why "behind" has nothing
    // to do itself. The maximising case comes last, so the three before it run on a window this
    // test has not maximised.
    const std::vector<State> states = {
        { "minimised", [](QWidget *window) { window->setWindowState(window->windowState() | Qt::WindowMinimized); } },
        { "hidden", [](QWidget *window) { window->hide(); } },
        { "behind", [](QWidget *) {} },
        { "minimised after a maximise",
          [](QWidget *window) { window->setWindowState(Qt::WindowMaximized | Qt::WindowMinimized); } },
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        // First opened from the main window.
        controller->bringToFront();
        // The key variant types into whatever has the focus, so the main window must be active
        // before the first request.
        ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow));
        kind.ask();
        QPointer<QWidget> window;
        // The window is fetched again on each poll and kept in the QPointer, which the failure
        // message then describes.
        ASSERT_TRUE(waitUntil([&] { return isForward(window = kind.window()); }))
            << "window " << bool(window) << ", visible " << (window && window->isVisible()) << ", state "
            << (window ? int(window->windowState()) : -1) << ", active "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
        for (const State &state : states) {
            SCOPED_TRACE(state.name);
            // Only the maximised bit, taken before the window is left: coming back must neither
            // lose nor add it. The last state sets the bit itself and so is checked against a
            // fixed expectation instead.
            const Qt::WindowStates kept = window->windowState() & Qt::WindowMaximized;
            state.leave(window);
            controller->bringToFront();
            // Without this wait the window could still be active from the round before, and the
            // check after the request would pass without it having come forward.
            ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == mainWindow; }));
            kind.ask();
            EXPECT_TRUE(waitUntil([&] { return isForward(window); }))
                << "visible " << window->isVisible() << ", state " << int(window->windowState())
                << ", active " << (QApplication::activeWindow() == window);
            EXPECT_EQ(kind.window(), window.data()) << "the same window, not a new one";
            // Comparing with a std::string compares the characters; two char pointers would be
            // compared by address.
            if (state.name == std::string("minimised after a maximise"))
                EXPECT_TRUE(window->windowState() & Qt::WindowMaximized) << "it comes back maximised";
            else
                EXPECT_EQ(window->windowState() & Qt::WindowMaximized, kept);
        }
        window->close();
        // Closing has to delete the window, which clears the QPointer. The next kind then starts
        // with none open, which matters as the first two kinds share the settings window.
        ASSERT_TRUE(waitUntil([&] { return !window; }));
    }
}

// With one of the application's own windows focused, the application's keys act as from the main
// window: Quit asks about the unsaved files, Close Window closes that window, the window's commands
// run in the main window, and Settings comes forward.
TEST_F(MenuTest, TheApplicationsKeysActFromItsOwnWindows)
{
    FakePanels panels;
    WindowPanels::install(&panels);
    MainWindowController *controller = activeWindow();
    OpenFileService files;
    OpenFileService::setShared(&files);
    // Declared after the service, so it runs before the service is destroyed, also when a fatal
    // check leaves the test early. The shared pointer never outlives its object.
    const auto restoreFiles = qScopeGuard([] { OpenFileService::setShared(nullptr); });
    QFile file(tempPath("notes.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("saved\n");
    file.close();
    ASSERT_TRUE(files.open(QUrl::fromLocalFile(file.fileName()), workspace->id()));
    OpenFilePtr open = files.activeFile(workspace->id());
    // The range from 0 to the text's size covers all of "saved\n", so the open file differs from
    // the one on disk and counts as unsaved.
    open->applyEdit(0, int(open->text().size()), QStringLiteral("typed\n"), nullptr);
    QStringList asked; // the save questions, answered with Cancel
    // In place before the first Ctrl+Q, so that a question is answered as soon as it appears. Text
    // and informative text are joined, so the file name is found in whichever has it.
    MessageBoxWatch watch([&](QMessageBox *box) {
        asked << box->text() + QLatin1Char(' ') + box->informativeText();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    const store::Ref<Chat> archived = addChat("Old talk", project);
    archived->setStatusRaw(QStringLiteral("archived"));
    archived->setArchivedAt(QDateTime::currentDateTimeUtc());
    context().save();

    struct Window {
        const char *name;
        std::function<QWidget *()> open;
    };
    const std::vector<Window> windows = {
        { "settings",
          [] {
              PreferencesWindowController::show();
              return PreferencesWindowController::current()->window();
          } },
        { "an archived chat", [&] { return ArchivedChatWindowController::show(archived)->window(); } },
    };
    for (const Window &kind : windows) {
        SCOPED_TRACE(kind.name);
        const QPointer<QWidget> window = kind.open();
        ASSERT_TRUE(waitUntil([&] { return isForward(window); }));

        pressIn(window, Qt::Key_Q, Qt::ControlModifier);
        ASSERT_FALSE(HasFatalFailure());
        // Exactly one question is expected, naming the file. The list is cleared afterwards so
        // that the next window starts its count from zero.
        EXPECT_TRUE(waitUntil([&] { return asked.size() == 1 && asked.last().contains("notes.txt"); }))
            << "Quit asks about the unsaved file";
        asked.clear();
        EXPECT_TRUE(open->isDirty()) << "Cancel keeps the typing";
        // Cancelling Quit has to leave this window in place too; the following presses need it.
        ASSERT_TRUE(window);

        pressIn(window, Qt::Key_K, Qt::ControlModifier);
        ASSERT_FALSE(HasFatalFailure());
        // The whole list is compared, so a command run twice, once for each window, would fail.
        EXPECT_TRUE(waitUntil([&] { return panels.calls == QStringList { "quickSearch" }; }))
            << "the window's command runs in the main window";
        panels.calls.clear();

        pressIn(window, Qt::Key_Comma, Qt::ControlModifier);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(waitUntil([] {
            return PreferencesWindowController::current()
                && isForward(PreferencesWindowController::current()->window());
        })) << "Settings comes forward";
        // From the archived chat, the key opens Settings as a further window, which is closed
        // again here. In the settings round it is the window under test and has to stay for
        // Ctrl+W.
        if (PreferencesWindowController::current() && window != PreferencesWindowController::current()->window())
            PreferencesWindowController::current()->window()->close();

        pressIn(window, Qt::Key_W, Qt::ControlModifier);
        ASSERT_FALSE(HasFatalFailure());
        // The cleared QPointer means the window was deleted, not just hidden.
        EXPECT_TRUE(waitUntil([&] { return !window; })) << "Close Window closes it";
        EXPECT_TRUE(controller->window()->isVisible()) << "and not the main window";
        // The file still has its unsaved typing at this point, yet closing one of these windows
        // must not ask about it.
        EXPECT_TRUE(asked.isEmpty());
    }
    watch.stop();
}
