// The shortcuts pane over private settings: key presses to combinations, what a recording stores
// and posts, the refusals, and that a recording press never reaches a menu item.

#include "TestSupport.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/AppSettings.h"
#include "services/FixedMenuItems.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SettingsTokens.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/preferences/ShortcutsPreferencesView.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::test;

namespace {

using Action = KeyboardShortcutAction;
using Outcome = ShortcutRecorderField::Outcome;

constexpr quint64 shift = KeyCombo::shift;
constexpr quint64 command = KeyCombo::command;
constexpr quint64 option = KeyCombo::option;
constexpr quint64 control = KeyCombo::control;

class ShortcutsPaneTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        design::Timing::setAnimationsEnabled(false);
        settings = std::make_unique<AppSettings>(UserDefaults::standard(), NotificationCenter::shared());
        AppSettings::setShared(settings.get());
        observer = NotificationCenter::shared().addObserver(
            settingsNotifications::shortcutSettingsChanged, nullptr,
            [this](const QString &, const QVariantMap &) { ++posts; });
    }
    void TearDown() override
    {
        observer = {};
        AppSettings::setShared(nullptr);
        settings.reset();
        design::Timing::setAnimationsEnabled(true);
        CorvaneTest::TearDown();
    }

    // Clicks the action's combination and presses `key` with `modifiers` in its recorder.
    static void press(ShortcutsPreferencesView &pane, Action action, Qt::Key key,
                      Qt::KeyboardModifiers modifiers)
    {
        ShortcutRow *row = pane.row(action);
        if (!row->isRecording())
            row->comboButton()->click();
        QTest::keyClick(row->recorder(), key, modifiers);
    }

    static QString shown(ShortcutsPreferencesView &pane, Action action)
    {
        return pane.row(action)->comboButton()->text();
    }

    std::unique_ptr<AppSettings> settings;
    ObserverToken observer;
    int posts = 0;
};

} // namespace

TEST_F(ShortcutsPaneTest, KeyPressesBecomeCombinations)
{
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        Outcome outcome;
        KeyCombo combo;
    } cases[] = {
        { Qt::Key_P, Qt::ControlModifier | Qt::AltModifier, Outcome::record, { "p", command | option } },
        { Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, Outcome::record, { "t", command | shift } },
        { Qt::Key_F, Qt::MetaModifier | Qt::ControlModifier, Outcome::record, { "f", control | command } },
        { Qt::Key_Period, Qt::ControlModifier | Qt::KeypadModifier, Outcome::record, { ".", command } },
        { Qt::Key_Return, Qt::AltModifier, Outcome::record, { "\r", option } },
        { Qt::Key_Tab, Qt::ControlModifier, Outcome::record, { "\t", command } },
        { Qt::Key_T, Qt::NoModifier, Outcome::refuse, {} },
        { Qt::Key_T, Qt::ShiftModifier, Outcome::refuse, {} },
        { Qt::Key_Escape, Qt::NoModifier, Outcome::cancel, {} },
        { Qt::Key_Escape, Qt::ControlModifier | Qt::ShiftModifier, Outcome::cancel, {} },
        { Qt::Key_Control, Qt::ControlModifier, Outcome::ignore, {} },
        { Qt::Key_F5, Qt::ControlModifier, Outcome::ignore, {} },
        { Qt::Key_Left, Qt::AltModifier, Outcome::ignore, {} },
    };
    for (const auto &c : cases) {
        const auto decision = ShortcutRecorderField::decide(c.key, c.modifiers);
        EXPECT_EQ(decision.outcome, c.outcome) << c.key;
        if (c.outcome == Outcome::record) {
            EXPECT_EQ(decision.combo, c.combo)
                << c.key << " " << decision.combo.displayString().toStdString();
        }
    }
}

TEST_F(ShortcutsPaneTest, NewStoreShowsEveryDefaultWithoutResetButtons)
{
    ShortcutsPreferencesView pane;
    for (Action action : allKeyboardShortcutActions()) {
        EXPECT_EQ(pane.shortcuts().at(action), defaultKeyCombo(action));
        EXPECT_TRUE(pane.row(action)->resetButton()->isHidden()) << rawValue(action).toStdString();
    }
    const std::pair<Action, QString> texts[] = {
        { Action::newChatInWorkspace, "Ctrl+Shift+T" },
        { Action::toggleInspector, "Ctrl+Alt+I" },
        { Action::quickOpen, "Ctrl+K" },
        { Action::stopAgent, "Ctrl+." },
        { Action::toggleFullScreen, "Meta+Ctrl+F" },
    };
    for (const auto &[action, text] : texts)
        EXPECT_EQ(shown(pane, action), text);
    EXPECT_TRUE(pane.warningRow()->isHidden());
    EXPECT_EQ(posts, 0);
}

TEST_F(ShortcutsPaneTest, StoredCombinationsAreShownAsTheMenuUsesThem)
{
    settings->setCustomShortcut(Action::quickOpen, { "", command });
    settings->setCustomShortcut(Action::deny, { "e", command | option });
    ShortcutsPreferencesView pane;
    EXPECT_EQ(shown(pane, Action::quickOpen), "Ctrl+K");
    EXPECT_EQ(shown(pane, Action::deny), "Ctrl+Alt+E");
    EXPECT_FALSE(pane.row(Action::deny)->resetButton()->isHidden());
}

TEST_F(ShortcutsPaneTest, RecordingStoresOrRefuses)
{
    struct Case {
        const char *name;
        Action action;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString warning; // empty: accepted
        QString shownAfter; // the row's text once accepted
        bool resetShown;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Case cases[] = {
        { "new combination", Action::quickOpen, Qt::Key_P, ctrl | Qt::AltModifier, {}, "Ctrl+Alt+P", true },
        { "held by another action",
          Action::quickOpen,
          Qt::Key_N,
          ctrl,
          "Ctrl+N is already used by \"New Window\"",
          {},
          false },
        { "default shared by two, named the other",
          Action::newChatInWorkspace,
          Qt::Key_T,
          ctrl | Qt::ShiftModifier,
          "Ctrl+Shift+T is already used by \"Toggle Terminal\"",
          {},
          false },
        { "default shared by two, first named",
          Action::newIssue,
          Qt::Key_T,
          ctrl | Qt::ShiftModifier,
          "Ctrl+Shift+T is already used by \"New Chat in Workspace\"",
          {},
          false },
        { "its own default", Action::newWindow, Qt::Key_N, ctrl, {}, "Ctrl+N", false },
        { "a fixed menu item's",
          Action::quickOpen,
          Qt::Key_C,
          ctrl,
          "Ctrl+C is already used by \"Copy\"",
          {},
          false },
        { "another fixed item's",
          Action::deny,
          Qt::Key_Comma,
          ctrl,
          "Ctrl+, is already used by \"Settings…\"",
          {},
          false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings->setCustomShortcuts({});
        posts = 0;
        ShortcutsPreferencesView pane;
        const KeyCombo before = pane.shortcuts().at(c.action);
        press(pane, c.action, c.key, c.modifiers);
        if (c.warning.isEmpty()) {
            const KeyCombo recorded = ShortcutRecorderField::decide(c.key, c.modifiers).combo;
            EXPECT_EQ(settings->customShortcuts(),
                      (QMap<QString, KeyCombo> { { rawValue(c.action), recorded } }));
            EXPECT_EQ(posts, 1);
            EXPECT_EQ(pane.recordingAction(), std::nullopt);
            EXPECT_EQ(shown(pane, c.action), c.shownAfter);
            EXPECT_FALSE(pane.row(c.action)->comboButton()->isHidden());
            EXPECT_EQ(pane.row(c.action)->resetButton()->isHidden(), !c.resetShown);
            EXPECT_TRUE(pane.warningRow()->isHidden());
        } else {
            EXPECT_EQ(pane.conflictWarning(), c.warning);
            EXPECT_EQ(pane.warningLabel()->text(), c.warning);
            EXPECT_FALSE(pane.warningRow()->isHidden());
            EXPECT_TRUE(settings->customShortcuts().isEmpty());
            EXPECT_EQ(posts, 0);
            EXPECT_EQ(pane.recordingAction(), c.action);
            EXPECT_FALSE(pane.row(c.action)->recorder()->isHidden());
            // Escape gives the row back its combination and clears the warning.
            QTest::keyClick(pane.row(c.action)->recorder(), Qt::Key_Escape);
            EXPECT_EQ(pane.recordingAction(), std::nullopt);
            EXPECT_EQ(pane.conflictWarning(), std::nullopt);
            EXPECT_TRUE(pane.warningRow()->isHidden());
            EXPECT_EQ(pane.shortcuts().at(c.action), before);
            EXPECT_EQ(shown(pane, c.action), before.displayString());
        }
    }
}

TEST_F(ShortcutsPaneTest, PlainKeysBeepAndTheRowKeepsRecording)
{
    ShortcutsPreferencesView pane;
    ShortcutRecorderField *recorder = pane.row(Action::quickOpen)->recorder();
    QSignalSpy refused(recorder, &ShortcutRecorderField::refused);
    press(pane, Action::quickOpen, Qt::Key_T, Qt::NoModifier);
    press(pane, Action::quickOpen, Qt::Key_T, Qt::ShiftModifier);
    // Tab alone is a key to refuse, not a move of the focus.
    press(pane, Action::quickOpen, Qt::Key_Tab, Qt::NoModifier);
    EXPECT_EQ(refused.count(), 3);
    EXPECT_EQ(pane.recordingAction(), Action::quickOpen);
    EXPECT_TRUE(settings->customShortcuts().isEmpty());
    EXPECT_EQ(posts, 0);
    // Shift with Ctrl records.
    press(pane, Action::quickOpen, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(settings->customShortcuts().value("quickOpen"), (KeyCombo { "u", shift | command }));
    EXPECT_EQ(shown(pane, Action::quickOpen), "Ctrl+Shift+U");
}

// A row reports the user's gestures as signals: a click on the combination, a recorded press, Escape.
TEST_F(ShortcutsPaneTest, ARowReportsItsGesturesAsSignals)
{
    ShortcutsPreferencesView pane;
    pane.show();
    ShortcutRow *row = pane.row(Action::quickOpen);
    QSignalSpy started(row, &ShortcutRow::startRecordingRequested);
    QList<KeyCombo> recorded;
    QObject::connect(row, &ShortcutRow::recorded, row, [&](const KeyCombo &combo) { recorded << combo; });
    QSignalSpy cancelled(row, &ShortcutRow::recordingCancelled);
    row->comboButton()->click();
    EXPECT_EQ(started.count(), 1);
    ASSERT_TRUE(row->isRecording());
    QTest::keyClick(row->recorder(), Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
    row->comboButton()->click();
    press(pane, Action::quickOpen, Qt::Key_K, Qt::ControlModifier);
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded.at(0), (KeyCombo { "k", command }));
}

// In the settings window at its default size, a refused combination's warning is in view, right
// under the row being recorded, even for a row far down the list.
TEST_F(ShortcutsPaneTest, TheConflictWarningShowsUnderTheRowBeingRecorded)
{
    PreferencesWindowController::show(PreferencesTab::shortcuts);
    PreferencesWindowController *controller = PreferencesWindowController::current();
    QWidget *window = controller->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(waitUntil([&] { return controller->shownTab() == PreferencesTab::shortcuts; }));
    auto *pane = window->findChild<ShortcutsPreferencesView *>();
    ASSERT_TRUE(pane);
    for (const Action action : { Action::quickOpen, Action::newIssue }) {
        SCOPED_TRACE(int(action));
        ShortcutRow *row = pane->row(action);
        row->comboButton()->click();
        // Ctrl+N belongs to another action.
        press(*pane, action, Qt::Key_N, Qt::ControlModifier);
        if (!pane->conflictWarning())
            press(*pane, action, Qt::Key_P, Qt::ControlModifier);
        ASSERT_FALSE(pane->warningRow()->isHidden());
        QCoreApplication::processEvents();
        const QPoint rowBottom = row->mapTo(window, QPoint(0, row->height()));
        const QPoint warningTop = pane->warningRow()->mapTo(window, QPoint(0, 0));
        EXPECT_NEAR(warningTop.y(), rowBottom.y(), 12) << "right under the row";
        QTest::keyClick(row->recorder(), Qt::Key_Escape);
    }
}

TEST_F(ShortcutsPaneTest, ResetsAndMovingTheRecorder)
{
    settings->setCustomShortcut(Action::quickOpen, { "p", command | option });
    settings->setCustomShortcut(Action::deny, { "e", command });
    posts = 0;
    ShortcutsPreferencesView pane;
    EXPECT_EQ(shown(pane, Action::quickOpen), "Ctrl+Alt+P");
    EXPECT_FALSE(pane.row(Action::quickOpen)->resetButton()->isHidden());

    // One reset removes only its entry and leaves a warning standing.
    press(pane, Action::newIssue, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(pane.conflictWarning());
    pane.row(Action::quickOpen)->resetButton()->click();
    EXPECT_EQ(settings->customShortcuts().keys(), QStringList { "deny" });
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(shown(pane, Action::quickOpen), "Ctrl+K");
    EXPECT_TRUE(pane.row(Action::quickOpen)->resetButton()->isHidden());
    EXPECT_TRUE(pane.conflictWarning());
    EXPECT_EQ(pane.recordingAction(), Action::newIssue);

    // Starting another row moves the recorder and clears the warning.
    pane.row(Action::toggleSidebar)->comboButton()->click();
    EXPECT_EQ(pane.recordingAction(), Action::toggleSidebar);
    EXPECT_TRUE(pane.row(Action::newIssue)->recorder()->isHidden());
    EXPECT_EQ(shown(pane, Action::newIssue), "Ctrl+I");
    EXPECT_FALSE(pane.conflictWarning());

    // Reset All with custom entries empties them and posts once; with none it writes and posts nothing.
    pane.resetAllButton()->click();
    EXPECT_TRUE(settings->customShortcuts().isEmpty());
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(pane.recordingAction(), std::nullopt);
    for (Action action : allKeyboardShortcutActions())
        EXPECT_EQ(shown(pane, action), defaultKeyCombo(action).displayString());
    QStringList writes;
    QObject context;
    QObject::connect(&UserDefaults::standard(), &UserDefaults::valueChanged, &context,
                     [&](const QString &key) { writes << key; });
    pane.resetAllButton()->click();
    EXPECT_EQ(posts, 2);
    EXPECT_TRUE(writes.isEmpty()) << writes.join(' ').toStdString();
}

TEST_F(ShortcutsPaneTest, RecordingPressNeverReachesAMenuItem)
{
    QWidget window;
    auto *pane = new ShortcutsPreferencesView(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(pane);
    // A menu item with the combination about to be recorded, active anywhere in the application.
    QAction item(QStringLiteral("Elsewhere"), &window);
    item.setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+P")));
    item.setShortcutContext(Qt::ApplicationShortcut);
    window.addAction(&item);
    QSignalSpy fired(&item, &QAction::triggered);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Not recording: the press is the item's.
    pane->resetAllButton()->setFocus();
    QTest::keyClick(pane->resetAllButton(), Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(fired.count(), 1);

    pane->row(Action::quickOpen)->comboButton()->click();
    ShortcutRecorderField *recorder = pane->row(Action::quickOpen)->recorder();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == recorder; }));
    QTest::keyClick(recorder, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(fired.count(), 1);
    EXPECT_EQ(settings->customShortcuts().value("quickOpen"), (KeyCombo { "p", command | option }));
}

TEST_F(ShortcutsPaneTest, SettingsWindowShowsThePane)
{
    PreferencesWindowController::show(PreferencesTab::shortcuts);
    PreferencesWindowController *controller = PreferencesWindowController::current();
    EXPECT_TRUE(qobject_cast<ShortcutsPreferencesView *>(controller->pane(PreferencesTab::shortcuts)));
    delete controller;
}

// "Press shortcut…" reads whole at every text size: the recorder grows with its text, measured
// again when the size changes while it records, and is never smaller than its own size.
TEST_F(ShortcutsPaneTest, TheRecorderShowsItsWholeTextAtEveryTextSize)
{
    const auto restore = qScopeGuard([] { design::DesignScale::shared().setTextSizeScale(1.0); });
    ShortcutsPreferencesView pane;
    pane.resize(600, 900);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    ShortcutRow *row = pane.row(Action::quickOpen);
    row->comboButton()->click();
    ShortcutRecorderField *recorder = row->recorder();
    QLabel *label = recorder->label();
    for (double scale : { 1.0, 1.4, 1.5, 1.0 }) {
        SCOPED_TRACE(scale);
        settings->setTextSizeScale(scale);
        ASSERT_DOUBLE_EQ(design::DesignScale::shared().textSizeScale(), scale);
        const auto whole = [&] {
            const QFontMetrics metrics(label->font());
            const QRect inside(QPoint(), recorder->size());
            return label->isVisible() && label->width() >= metrics.horizontalAdvance(label->text())
                && label->height() >= metrics.height() && inside.contains(label->geometry())
                && recorder->width() >= design::Size::shortcutRecorderWidth
                && recorder->height() >= design::Size::shortcutRecorderHeight;
        };
        EXPECT_TRUE(waitUntil(whole, 5000)) << "label " << label->width() << "x" << label->height() << " in "
                                      << recorder->width() << "x" << recorder->height() << " for "
                                      << QFontMetrics(label->font()).horizontalAdvance(label->text()) << "x"
                                      << QFontMetrics(label->font()).height();
        EXPECT_EQ(label->text(), QStringLiteral("Press shortcut…"));
        EXPECT_GE(recorder->width(), design::Size::shortcutRecorderWidth);
        EXPECT_GE(recorder->height(), design::Size::shortcutRecorderHeight);
    }
}
