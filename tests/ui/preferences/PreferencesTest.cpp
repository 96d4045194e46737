// The settings window's state, its window, and the writes of the General and Appearance panes over
// private settings.

#include "InkPixels.h"
#include "TestSupport.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/AppSettings.h"
#include "ui/design/Appearance.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SwitchToggle.h"
#include "ui/preferences/ModelsPreferencesView.h"
#include "ui/preferences/PreferencesHost.h"
#include "ui/preferences/PreferencesPanes.h"
#include "ui/preferences/PreferencesWindowController.h"
#include "ui/preferences/ToolsPreferencesView.h"
#include "ui/tools/PinnedTool.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

using namespace corvane;
using namespace corvane::test;
using store::Ref;

namespace {

// Every test starts with a fresh AppSettings installed as the shared one, so panes can be built
// directly or through the window. Tests that need stored values in place first replace the
// instance themselves. The context object is declared last and so destroyed first, which ends its
// connection before the list that the connection appends to is gone.
class PreferencesTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        design::Timing::setAnimationsEnabled(false);
        settings = std::make_unique<AppSettings>(UserDefaults::standard(), NotificationCenter::shared());
        AppSettings::setShared(settings.get());
    }
    void TearDown() override
    {
        // Users go before what they use: the window, then the host pointer, then the shared
        // settings pointer, and last the settings object itself. Hosts are locals of a test, so
        // the installed pointer must not stay behind for the next one.
        if (PreferencesWindowController *open = PreferencesWindowController::current())
            delete open;
        PreferencesHost::install(nullptr);
        AppSettings::setShared(nullptr);
        settings.reset();
        design::Timing::setAnimationsEnabled(true);
        CorvaneTest::TearDown();
    }

    // Every key written to the defaults, in order.
    QStringList watchWrites()
    {
        // The list returned is a copy, still empty at this point; tests read the member, which
        // grows as keys are written. Each call adds one more connection, so a loop has to
        // disconnect the context between passes, or every key would be listed twice.
        writes.clear();
        QObject::connect(&UserDefaults::standard(), &UserDefaults::valueChanged, &context,
                         [this](const QString &key) { writes << key; });
        return writes;
    }

    std::unique_ptr<AppSettings> settings;
    QStringList writes;
    QObject context;
};

Ref<Chat> archivedChat(const QString &name)
{
    // Each call makes a new id, so two chats of the same name are still different selections.
    return std::make_shared<Chat>(QUuid::createUuid(), name, QDateTime::currentDateTimeUtc(), 0, std::nullopt,
                                  std::nullopt, false, std::nullopt, std::nullopt);
}

} // namespace

TEST_F(PreferencesTest, TabsFromRawValuesAndTheirTexts)
{
    // Both ends are pinned: 0 and 9 are the first and last tabs, while -1 and 10 give no tab
    // instead of a cast to a value the enum lacks.
    const std::pair<int, std::optional<PreferencesTab>> raws[] = { { -1, std::nullopt },
                                                                   { 0, PreferencesTab::general },
                                                                   { 7, PreferencesTab::archivedChats },
                                                                   { 9, PreferencesTab::updates },
                                                                   { 10, std::nullopt } };
    for (const auto &[raw, tab] : raws)
        EXPECT_EQ(preferencesTabFromRaw(raw), tab) << raw;
    QStringList titles;
    // The order matters as much as the words, because the sidebar's row number is the tab's raw
    // value: Archived Chats is raw value 7 and the eighth title here.
    for (PreferencesTab tab : allPreferencesTabs)
        titles << title(tab);
    EXPECT_EQ(titles,
              QStringList({ "General", "Appearance", "Profiles", "Models", "Source Control", "Tools",
                            "Shortcuts", "Archived Chats", "Archived Workspaces", "Updates" }));
    EXPECT_EQ(iconName(PreferencesTab::archivedWorkspaces), "folder.badge.minus");
}

TEST_F(PreferencesTest, StateAnnouncesOnlyRealChanges)
{
    PreferencesStateModel state;
    QSignalSpy changes(&state, &PreferencesStateModel::changed);
    EXPECT_EQ(state.selectedTab(), PreferencesTab::general);
    // General is already selected, so setting it again must stay silent.
    state.setSelectedTab(PreferencesTab::general);
    EXPECT_EQ(changes.count(), 0);
    state.setSelectedTab(PreferencesTab::tools);
    EXPECT_EQ(changes.count(), 1);
    // Held in a variable so that both calls below pass the very same chat; a second
    // archivedChat("old") would count as a change.
    const Ref<Chat> chat = archivedChat("old");
    state.setSelectedArchivedChat(chat);
    state.setSelectedArchivedChat(chat);
    EXPECT_EQ(changes.count(), 2);
    // No workspace was selected, so clearing the selection changes nothing and the count stays at
    // 2.
    state.setSelectedArchivedWorkspace({});
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(PreferencesTest, OneWindowOpensOnGeneralAndFollowsTheRequestedTab)
{
    PreferencesWindowController::show();
    PreferencesWindowController *controller = PreferencesWindowController::current();
    ASSERT_TRUE(controller);
    QWidget *window = controller->window();
    EXPECT_EQ(window->windowTitle(), "Settings");
    EXPECT_EQ(window->size(), PreferencesWindowController::windowSize);
    EXPECT_EQ(window->minimumSize(), QSize(850, 450));
    EXPECT_EQ(controller->shownTab(), PreferencesTab::general);
    EXPECT_TRUE(controller->inspectorCollapsed());
    EXPECT_EQ(controller->sidebar()->count(), 10);

    PreferencesWindowController::show(PreferencesTab::tools);
    EXPECT_EQ(PreferencesWindowController::current(), controller);
    // The pane may change only after show() has returned, so the shown tab is waited for here and
    // in the tests below.
    ASSERT_TRUE(waitUntil([&] { return controller->shownTab() == PreferencesTab::tools; }));
    EXPECT_EQ(controller->sidebar()->currentRow(), int(PreferencesTab::tools));
    // Without a tab, show() leaves an open window where it is. The events are run first so that a
    // late jump to General would be caught.
    PreferencesWindowController::show();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->shownTab(), PreferencesTab::tools);

    // A click on a sidebar row selects its tab.
    controller->sidebar()->setCurrentRow(int(PreferencesTab::appearance));
    ASSERT_TRUE(waitUntil([&] { return controller->shownTab() == PreferencesTab::appearance; }));

    // Closing frees it; the next one starts on General.
    QPointer<PreferencesWindowController> closed = controller;
    window->close();
    // The controller stops being the current one at once, but the object itself may be freed later
    // from the event loop. The QPointer turns null when that happens, without keeping the object
    // alive.
    EXPECT_FALSE(PreferencesWindowController::current());
    ASSERT_TRUE(waitUntil([&] { return closed.isNull(); }));
    PreferencesWindowController::show();
    ASSERT_TRUE(PreferencesWindowController::current());
    // Tools and Appearance were visited before, so General here means that the new window has its
    // own state and took nothing from the closed one.
    EXPECT_EQ(PreferencesWindowController::current()->shownTab(), PreferencesTab::general);
    EXPECT_EQ(PreferencesWindowController::current()->state().selectedTab(), PreferencesTab::general);
}

TEST_F(PreferencesTest, InspectorFollowsTheArchiveSelectionOnlyOnItsTab)
{
    PreferencesWindowController::show(PreferencesTab::archivedChats);
    PreferencesWindowController *controller = PreferencesWindowController::current();
    // The inspector opens only on an archive tab, so the tab has to be in place before a chat is
    // selected.
    ASSERT_TRUE(waitUntil([&] { return controller->shownTab() == PreferencesTab::archivedChats; }));
    EXPECT_TRUE(controller->inspectorCollapsed());
    controller->state().setSelectedArchivedChat(archivedChat("old"));
    ASSERT_TRUE(waitUntil([&] { return !controller->inspectorCollapsed(); }));
    // The content column keeps its minimum beside the inspector.
    EXPECT_GE(controller->window()->width(), 200 + 650 + 300);

    // Leaving for another tab drops the selection and collapses the inspector.
    PreferencesWindowController::show(PreferencesTab::profiles);
    ASSERT_TRUE(waitUntil([&] { return controller->shownTab() == PreferencesTab::profiles; }));
    EXPECT_TRUE(controller->inspectorCollapsed());
    // The selection itself has to go as well, or coming back to the tab would open the inspector
    // on an old chat.
    EXPECT_FALSE(controller->state().selectedArchivedChat());
}

// Near the right edge of a small screen, the inspector widens the window leftwards so that it stays
// on the screen (its left edge first when it is wider than the screen); closing the inspector puts
// the window back where and as wide as it was.
TEST_F(PreferencesTest, TheInspectorKeepsTheWindowOnItsScreenAndGivesItsPlaceBack)
{
    PreferencesWindowController::show(PreferencesTab::archivedChats);
    PreferencesWindowController *controller = PreferencesWindowController::current();
    QWidget *window = controller->window();
    // Position and frame are only reliable once the window system has shown the window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect screen = window->screen()->availableGeometry();
    // Leaves 40 pixels free at the right, less than the inspector needs. QRect::right() is the
    // last pixel inside, hence the + 1: on a screen from 0 to 1279 a frame 850 wide is put at 1279
    // - 850 + 1 - 40 = 390 and ends at 1239. On a narrow screen max() keeps the left edge visible.
    window->move(std::max(screen.left(), screen.right() - window->frameGeometry().width() + 1 - 40),
                 screen.top() + 20);
    QCoreApplication::processEvents();
    // Taken after the events have run, so it holds the place the window really got, which need not
    // be the one asked for.
    const QRect before = window->geometry();
    ASSERT_TRUE(waitUntil([&] { return controller->shownTab() == PreferencesTab::archivedChats; }));
    controller->state().setSelectedArchivedChat(archivedChat("old"));
    ASSERT_TRUE(waitUntil([&] { return !controller->inspectorCollapsed(); }));
    // Waited for apart from the collapsed flag, since the flag can change before the window has
    // its new width.
    ASSERT_TRUE(waitUntil([&] { return window->width() >= 200 + 650 + 300; }));
    const QRect frame = window->frameGeometry();
    EXPECT_GE(frame.left(), screen.left());
    // The frame is measured, not the client area, because borders and title bar have to fit on the
    // screen too. A frame wider than the screen cannot keep both edges on it, so then only the
    // left one is required.
    if (frame.width() <= screen.width()) {
        EXPECT_LE(frame.right(), screen.right());
    } else {
        EXPECT_EQ(frame.left(), screen.left()) << "wider than the screen: its left edge shows";
    }
    controller->state().setSelectedArchivedChat(nullptr);
    ASSERT_TRUE(waitUntil([&] { return controller->inspectorCollapsed(); }));
    // Compares position and size together: a window that shrank but stayed shifted to the left
    // would fail.
    ASSERT_TRUE(waitUntil([&] { return window->geometry() == before; }))
        << "at " << window->geometry().x() << "," << window->geometry().y() << " " << window->width();
}

TEST_F(PreferencesTest, GeneralPaneWritesEachChangeAndNothingAtBuild)
{
    // An invalid QVariant in the expected map means that the key must not exist at all, which is
    // different from an empty string or false.
    struct Case {
        const char *name;
        QVariantMap stored; // before the pane is built
        std::function<void(GeneralPreferencesView &)> act;
        QVariantMap expected; // afterwards
    };
    const QString enabled = onboardingKeys::enabled;
    const QString completed = onboardingKeys::hasCompleted;
    // Completion is cleared only when onboarding is switched on, never when it is switched off.
    // With nothing stored the switch starts on, so "off and on" needs two clicks and ends with
    // completion written as false although it was never set.
    const Case cases[] = {
        { "nothing at build",
          { { completed, true } },
          [](GeneralPreferencesView &) {},
          { { completed, true }, { enabled, QVariant() } } },
        { "onboarding off keeps completion",
          { { completed, true } },
          [](GeneralPreferencesView &v) { v.onboardingSwitch()->click(); },
          { { enabled, false }, { completed, true } } },
        { "onboarding back on offers it again",
          { { enabled, false }, { completed, true } },
          [](GeneralPreferencesView &v) { v.onboardingSwitch()->click(); },
          { { enabled, true }, { completed, false } } },
        { "off and on",
          {},
          [](GeneralPreferencesView &v) {
              v.onboardingSwitch()->click();
              v.onboardingSwitch()->click();
          },
          { { enabled, true }, { completed, false } } },
        { "first name as typed",
          {},
          [](GeneralPreferencesView &v) { QTest::keyClicks(v.firstNameField(), " Al"); },
          { { "userFirstName", " Al" } } },
        { "last name emptied",
          { { "userLastName", "Lee" } },
          [](GeneralPreferencesView &v) {
              // End puts the cursor behind the last letter, so three backspaces take away "Lee"
              // one letter at a time. The key then holds an empty string; it is not removed.
              v.lastNameField()->setFocus();
              QTest::keyClick(v.lastNameField(), Qt::Key_End);
              QTest::keyClick(v.lastNameField(), Qt::Key_Backspace);
              QTest::keyClick(v.lastNameField(), Qt::Key_Backspace);
              QTest::keyClick(v.lastNameField(), Qt::Key_Backspace);
          },
          { { "userLastName", "" } } },
        { "hidden files off",
          {},
          [](GeneralPreferencesView &v) { v.hiddenFilesSwitch()->click(); },
          { { "showHiddenFilesInInspector", false } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults &defaults = UserDefaults::standard();
        // All five keys are removed, not just those a case stores, because the cases share one set
        // of defaults and an earlier one may have written any of them.
        for (const QString &key :
             { enabled, completed, QStringLiteral("userFirstName"), QStringLiteral("userLastName"),
               QStringLiteral("showHiddenFilesInInspector") })
            defaults.remove(key);
        for (auto it = c.stored.begin(); it != c.stored.end(); ++it)
            defaults.set(it.key(), it.value());
        // Made anew after the values are stored, so the pane is built over settings that have seen
        // them. The pane of the case before was destroyed at the end of its pass.
        settings = std::make_unique<AppSettings>(defaults, NotificationCenter::shared());
        AppSettings::setShared(settings.get());
        // Watching starts after the values are stored and before the pane is built, so a key in
        // the list can only come from the pane.
        watchWrites();
        GeneralPreferencesView pane;
        EXPECT_TRUE(writes.isEmpty()) << writes.join(',').toStdString();
        // A missing key counts as on, hence the true.
        EXPECT_EQ(pane.onboardingSwitch()->isChecked(), defaults.boolValue(enabled, true));
        c.act(pane);
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
            // Telling a missing key from a false one is what shows that building the pane did not
            // write a default.
            if (it.value().isValid())
                EXPECT_EQ(defaults.value(it.key()), it.value()) << it.key().toStdString();
            else
                EXPECT_FALSE(defaults.contains(it.key())) << it.key().toStdString();
        }
        context.disconnect();
        // watchWrites() connects with the context as receiver, and this is the call that ends that
        // connection; the next pass makes its own.
        QObject::disconnect(&UserDefaults::standard(), nullptr, &context, nullptr);
    }
}

TEST_F(PreferencesTest, GeneralPaneShowsOnlyTheLinksThisBuildHas)
{
    // Both addresses start as empty URLs, and a link with an empty address gets no button.
    struct Host : PreferencesHost {
        QUrl roadmap, donate;
        QUrl roadmapAddress() const override { return roadmap; }
        QUrl donateAddress() const override { return donate; }
    } host;
    {
        // Built with no host installed at all: the pane has to cope with that and leave both
        // buttons out.
        GeneralPreferencesView pane;
        EXPECT_FALSE(pane.roadmapButton());
        EXPECT_FALSE(pane.donateButton());
    }
    host.roadmap = QUrl("https://example.invalid/roadmap");
    PreferencesHost::install(&host);
    // A new pane, because the address and the host have to be in place before it is built. Only
    // the roadmap was given one, so its button shows up alone.
    GeneralPreferencesView pane;
    ASSERT_TRUE(pane.roadmapButton());
    EXPECT_EQ(pane.roadmapButton()->text(), "View Roadmap");
    EXPECT_FALSE(pane.donateButton());
}

TEST_F(PreferencesTest, AppearancePaneWritesEachChangeAndNothingAtBuild)
{
    // The expected writes are the keys in order with repeats, so one write too many fails even if
    // the value ends up right. The label is what the percentage reads after the action.
    struct Case {
        const char *name;
        QVariant storedScale;
        std::function<void(AppearancePreferencesView &)> act;
        QStringList expectedWrites;
        QVariantMap expected;
        QString label;
    };
    // The slider counts in tenths: 12 is 1.2, and QSlider bounds 0 to its minimum, 8, which is
    // 0.8. A stored scale beyond the slider must survive: were the bounded position written back
    // at build, 2.0 would turn into 1.4. The label reads the stored value instead, cut and not
    // rounded: 1.199 is 119.9 and shows 119%.
    const Case cases[] = {
        { "nothing at build", QVariant(), [](AppearancePreferencesView &) {}, {}, {}, "100%" },
        { "dark",
          QVariant(),
          [](AppearancePreferencesView &v) { v.modeButtons()[2]->click(); },
          { "appearanceMode" },
          { { "appearanceMode", "dark" } },
          "100%" },
        { "the selected mode again writes nothing",
          QVariant(),
          [](AppearancePreferencesView &v) { v.modeButtons()[0]->click(); },
          {},
          {},
          "100%" },
        { "terminal light",
          QVariant(),
          [](AppearancePreferencesView &v) { v.terminalButtons()[1]->click(); },
          { "terminalAppearanceMode" },
          { { "terminalAppearanceMode", "light" } },
          "100%" },
        { "two slider steps write twice",
          QVariant(),
          [](AppearancePreferencesView &v) {
              // From the starting 10 to 11 and then to 12 are two changes, and each is written as
              // it happens.
              v.scaleSlider()->setValue(11);
              v.scaleSlider()->setValue(12);
          },
          { "textSizeScale", "textSizeScale" },
          { { "textSizeScale", 1.2 } },
          "120%" },
        { "a stored scale beyond the range shows at its end, unwritten, and reads as it is",
          2.0,
          [](AppearancePreferencesView &) {},
          {},
          { { "textSizeScale", 2.0 } },
          "200%" },
        { "1.5 stored reads 150%", 1.5, [](AppearancePreferencesView &) {}, {}, { { "textSizeScale", 1.5 } },
          "150%" },
        { "0.5 stored reads 50%", 0.5, [](AppearancePreferencesView &) {}, {}, { { "textSizeScale", 0.5 } },
          "50%" },
        { "1.199 stored reads 119%", 1.199, [](AppearancePreferencesView &) {}, {},
          { { "textSizeScale", 1.199 } }, "119%" },
        { "1.4 stored reads 140%", 1.4, [](AppearancePreferencesView &) {}, {}, { { "textSizeScale", 1.4 } },
          "140%" },
        { "the lowest position",
          QVariant(),
          [](AppearancePreferencesView &v) { v.scaleSlider()->setValue(0); },
          { "textSizeScale" },
          { { "textSizeScale", 0.8 } },
          "80%" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults &defaults = UserDefaults::standard();
        // The defaults are shared by all cases, so a mode or scale from the one before would
        // change where the pane starts.
        for (const char *key : { "appearanceMode", "terminalAppearanceMode", "textSizeScale" })
            defaults.remove(key);
        if (c.storedScale.isValid())
            defaults.set(QStringLiteral("textSizeScale"), c.storedScale);
        settings = std::make_unique<AppSettings>(defaults, NotificationCenter::shared());
        AppSettings::setShared(settings.get());
        // After the stored scale is set, so that this write is not taken for one of the pane's.
        watchWrites();
        AppearancePreferencesView pane;
        c.act(pane);
        EXPECT_EQ(writes, c.expectedWrites);
        // Compared as text, so a number matches whatever type the defaults give it back in.
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(defaults.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
        EXPECT_EQ(pane.scaleLabel()->text(), c.label);
        int selected = 0;
        // Adds up the checked buttons, so both no selection and two at once would fail, also after
        // a click on the button that was already selected.
        for (auto *button : pane.modeButtons())
            selected += button->isChecked();
        EXPECT_EQ(selected, 1);
        // Without this the next pass would have two connections and see each write twice.
        QObject::disconnect(&UserDefaults::standard(), nullptr, &context, nullptr);
    }
    // 1.1 cannot be held exactly as a double, so this checks that cutting off the fraction does
    // not make it 109%.
    EXPECT_EQ(AppearancePreferencesView::percentText(1.199), "119%");
    EXPECT_EQ(AppearancePreferencesView::percentText(1.1), "110%");
}

TEST_F(PreferencesTest, UpdatesPaneGoesToTheUpdaterAndNothingAtBuild)
{
    // Records the calls in order and changes nothing else: its automatic flag stays true even when
    // the pane asks for false, so the switch's later states come from the switch itself.
    struct Host : PreferencesHost {
        QUrl roadmapAddress() const override { return {}; }
        QUrl donateAddress() const override { return {}; }
        bool automaticUpdateChecks() const override { return automatic; }
        void setAutomaticUpdateChecks(bool enabled) override
        {
            // A bool is formatted as a number, so switching off is recorded as "auto:0" and on as
            // "auto:1".
            calls << QStringLiteral("auto:%1").arg(enabled);
        }
        void checkForUpdates() override { calls << QStringLiteral("check"); }
        bool automatic = true;
        QStringList calls;
    } host;
    {
        // Without the shell nothing starts on and nothing is reached.
        UpdatesPreferencesView pane;
        // With no host there is no updater to ask, so the switch starts off. The two clicks must
        // do no harm, and the host's empty list further down shows that they did not reach it.
        EXPECT_FALSE(pane.autoCheckSwitch()->isChecked());
        pane.autoCheckSwitch()->click();
        pane.checkNowButton()->click();
    }
    PreferencesHost::install(&host);
    UpdatesPreferencesView pane;
    // Covers the build of this second pane as well: reading whether checks are on must not set
    // them.
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_TRUE(pane.autoCheckSwitch()->isChecked());
    // The download switch stays off and locked even though automatic checks are on.
    EXPECT_FALSE(pane.autoDownloadSwitch()->isEnabled());
    EXPECT_FALSE(pane.autoDownloadSwitch()->isChecked());
    // The switch starts on, so the first click turns it off and the last one on again, with the
    // manual check in between.
    pane.autoCheckSwitch()->click();
    pane.checkNowButton()->click();
    pane.autoCheckSwitch()->click();
    EXPECT_EQ(host.calls, QStringList({ "auto:0", "check", "auto:1" }));
}

namespace {

// How many times a notification is posted while the object lives.
struct PostCounter {
    // Members are initialised in the order they are declared, so receiver and count exist before
    // the observer that uses them is added. The token comes last for that reason and is also the
    // first to be destroyed. The lambda holds this, so the object must stay where it was made; its
    // QObject member already forbids copying.
    explicit PostCounter(const QString &name)
        : token(NotificationCenter::shared().addObserver(
            name, &receiver, [this](const QString &, const QVariantMap &) { ++count; }))
    {
    }
    QObject receiver;
    int count = 0;
    ObserverToken token;
};

ModelSettingsRow *modelRow(ModelsPreferencesView &pane, const QString &id)
{
    // Gives null for an id without a row. The test below uses the result unchecked, which holds
    // because it passes only ids from the catalogue, after checking that the rows match it in
    // number.
    for (ModelSettingsRow *row : pane.rows())
        if (row->descriptor().id == id)
            return row;
    return nullptr;
}

} // namespace

TEST_F(PreferencesTest, ModelsPaneListsTheCatalogueAndHidesEachModelOnItsOwn)
{
    const QList<AgentModelDescriptor> claude = AgentModelDescriptor::models(AgentType::claudeCode);
    const QList<AgentModelDescriptor> codex = AgentModelDescriptor::models(AgentType::codex);
    // With a single model, hiding the first would already hide the whole section, and the later
    // steps would test nothing new.
    ASSERT_GE(claude.size(), 2);
    // A stored id the catalogue lacks survives every change the pane makes.
    settings->setHiddenModelIdsSet({ QStringLiteral("claude:retired-model") });
    // Started after the hidden id is stored, which is itself a write.
    watchWrites();
    ModelsPreferencesView pane;
    EXPECT_TRUE(writes.isEmpty()) << "the pane writes nothing when built";
    ASSERT_EQ(pane.rows().size(), claude.size() + codex.size());
    const auto cards = pane.findChildren<QWidget *>(QStringLiteral("modelsCard"));
    ASSERT_EQ(cards.size(), 2);
    // n rows and n - 1 dividers a section.
    EXPECT_EQ(cards[0]->layout()->count(), 2 * claude.size() - 1);
    EXPECT_EQ(cards[1]->layout()->count(), 2 * codex.size() - 1);
    for (ModelSettingsRow *row : pane.rows()) {
        EXPECT_TRUE(row->visibleSwitch()->isChecked());
        // Works in both directions: a model of an earlier generation must have the badge, and a
        // current one must not.
        EXPECT_EQ(row->previousBadge() != nullptr, !row->descriptor().isCurrentGeneration)
            << row->descriptor().id.toStdString();
    }

    // Added after the setup, so only the clicks below are counted.
    PostCounter posts(settingsNotifications::modelVisibilityChanged);
    const QString first = claude.first().id;
    modelRow(pane, first)->visibleSwitch()->click();
    EXPECT_EQ(settings->hiddenModelIdsSet(),
              QSet<QString>({ QStringLiteral("claude:retired-model"), first }));
    // The pane keeps its own set of hidden ids, which has to agree with the settings after a
    // click, retired id included.
    EXPECT_EQ(pane.hiddenIds(), settings->hiddenModelIdsSet());
    EXPECT_EQ(posts.count, 1);
    EXPECT_TRUE(UserDefaults::standard().stringListValue(QStringLiteral("hiddenModelIds")).contains(first));

    // Every model of a section may go; nothing keeps one visible.
    for (const AgentModelDescriptor &model : claude)
        if (modelRow(pane, model.id)->visibleSwitch()->isChecked())
            modelRow(pane, model.id)->visibleSwitch()->click();
    // The first model is already hidden, and the check on its switch skips it, since another click
    // would bring it back. The one extra id is the retired one.
    EXPECT_EQ(settings->hiddenModelIdsSet().size(), claude.size() + 1);

    // Every switch of the section is off now, so one click each shows all the models again.
    for (const AgentModelDescriptor &model : claude)
        modelRow(pane, model.id)->visibleSwitch()->click();
    EXPECT_EQ(settings->hiddenModelIdsSet(), QSet<QString>({ QStringLiteral("claude:retired-model") }));
    // One post for each click. With three models that is one for the first, two for the rest and
    // three to show them again: 6, twice the three.
    EXPECT_EQ(posts.count, 2 * claude.size());
}

TEST_F(PreferencesTest, ToolsPaneWritesEveryToolsStateAndKeepsTheMasterSwitchApart)
{
    const int toolCount = int(PinnedTool::all().size());
    // With the master switch on, the rows would show on and locked whatever their own state, so it
    // is set off first.
    settings->setEnableAllTools(false);
    // An id the catalogue lacks stays stored.
    settings->setDisabledTools({ QStringLiteral("retired-tool") });
    watchWrites();
    ToolsPreferencesView pane;
    EXPECT_TRUE(writes.isEmpty()) << "the pane writes nothing when built";
    ASSERT_EQ(pane.rows().size(), toolCount);
    // Seven rows, six dividers.
    EXPECT_EQ(pane.findChild<QWidget *>(QStringLiteral("toolsCard"))->layout()->count(), 2 * toolCount - 1);
    for (ToolSettingsRow *row : pane.rows()) {
        EXPECT_TRUE(row->enabledSwitch()->isChecked());
        EXPECT_TRUE(row->enabledSwitch()->isEnabled());
    }

    // Added after the two setters above, so their posts stay out of the count.
    PostCounter posts(settingsNotifications::toolSettingsChanged);
    ToolSettingsRow *ports = pane.rows().first();
    ports->enabledSwitch()->click();
    // A click writes the state of every tool, not only of the one clicked, so observers hear of it
    // once for each tool in the catalogue.
    EXPECT_EQ(posts.count, toolCount) << "one write per catalogue tool";
    // Only tools with a row are rewritten; the retired id has none and is carried along.
    EXPECT_EQ(settings->disabledTools(), QSet<QString>({ QStringLiteral("retired-tool"), ports->tool().id }));
    EXPECT_FALSE(ports->enabledSwitch()->isChecked());

    // The master switch shows every row on and locked, and changes no tool's state.
    pane.enableAllSwitch()->click();
    EXPECT_TRUE(settings->enableAllTools());
    for (ToolSettingsRow *row : pane.rows()) {
        EXPECT_TRUE(row->enabledSwitch()->isChecked());
        EXPECT_FALSE(row->enabledSwitch()->isEnabled());
    }
    // The settings still name the first tool as disabled although its row shows on: the master
    // switch covers the tools' states and does not replace them.
    EXPECT_EQ(settings->disabledTools(), QSet<QString>({ QStringLiteral("retired-tool"), ports->tool().id }));
    pane.enableAllSwitch()->click();
    EXPECT_FALSE(settings->enableAllTools());
    EXPECT_FALSE(ports->enabledSwitch()->isChecked()) << "the states held before come back";
    // The row is unlocked again, so the click takes effect and only the id without a row is left.
    ports->enabledSwitch()->click();
    EXPECT_EQ(settings->disabledTools(), QSet<QString>({ QStringLiteral("retired-tool") }));
}

TEST_F(PreferencesTest, ToolsPaneBuiltWithAllToolsOnStartsEveryRowOnWhateverIsStored)
{
    // Both values have to be stored before the pane is built, because it decides then what its
    // rows start from.
    settings->setEnableAllTools(true);
    settings->setDisabledTools({ QStringLiteral("ports"), QStringLiteral("pulse") });
    ToolsPreferencesView pane;
    for (bool state : pane.toolStates())
        EXPECT_TRUE(state);
    // The rows now show the states the pane started with, all on, and not the two disabled ids in
    // the settings. Switching the master off does not read them again.
    pane.enableAllSwitch()->click();
    for (ToolSettingsRow *row : pane.rows())
        EXPECT_TRUE(row->enabledSwitch()->isChecked()) << row->tool().id.toStdString();
    EXPECT_EQ(settings->disabledTools(), QSet<QString>({ QStringLiteral("ports"), QStringLiteral("pulse") }))
        << "untouched until a row changes";
    // The first change of a row writes all the pane's states. The two stored ids belong to tools
    // with a row of their own, so they are overwritten by "on", unlike an id the catalogue lacks.
    // Only the tool just switched off remains.
    pane.rows().last()->enabledSwitch()->click();
    EXPECT_EQ(settings->disabledTools(), QSet<QString>({ pane.rows().last()->tool().id }));
}

// The window open on each tab while the appearance flips one way and back: every text and symbol
// keeps its ink against what is behind it, and the sidebar's symbols are drawn anew in the tone
// of the appearance shown.
TEST_F(PreferencesTest, EveryPaneStaysReadableWhileTheAppearanceFlips)
{
    using Mode = AppSettings::AppearanceMode;
    // Gives the Shortcuts tab a changed shortcut to draw as well, so that state is checked along
    // with the defaults.
    settings->setCustomShortcut(KeyboardShortcutAction::quickOpen,
                                KeyCombo { QStringLiteral("p"), KeyCombo::command | KeyCombo::option });
    for (const Mode opened : { Mode::light, Mode::dark }) {
        // Applied before the window exists, so that its widgets are built in this appearance and
        // the flip has to recolour them.
        design::applyAppearance(opened);
        PreferencesWindowController::show();
        PreferencesWindowController *controller = PreferencesWindowController::current();
        ASSERT_TRUE(controller);
        QWidget *window = controller->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // First the other appearance, then back to the one it opened in, so a colour that is
        // updated only once would be found on the way back.
        for (const Mode shown : { opened == Mode::light ? Mode::dark : Mode::light, opened }) {
            design::applyAppearance(shown);
            // Read again after each flip, since the palette changes with the appearance.
            const QColor sidebarBackground = window->palette().color(QPalette::Window);
            for (PreferencesTab tab : allPreferencesTabs) {
                SCOPED_TRACE(QStringLiteral("opened %1, shown %2, tab %3")
                                 .arg(opened == Mode::light ? "light" : "dark", shown == Mode::light ? "light" : "dark",
                                      title(tab))
                                 .toStdString());
                PreferencesWindowController::show(tab);
                ASSERT_TRUE(waitUntil([&] { return controller->shownTab() == tab; }));
                // Lets the newly shown pane finish its layout and painting before its pixels are
                // examined.
                QCoreApplication::processEvents();
                // Compared with an empty list rather than tested for being empty, so that a
                // failure prints the parts found.
                EXPECT_EQ(inklessParts(window), QStringList());
                QImage symbol(16, 16, QImage::Format_ARGB32);
                // The icon is painted over the sidebar's own background: a symbol still in the
                // other appearance's tone could vanish into it, and then no pixel would differ.
                symbol.fill(sidebarBackground);
                {
                    // The inner block ends the painter before the image is read.
                    QPainter painter(&symbol);
                    controller->sidebar()->item(int(tab))->icon().paint(&painter, symbol.rect());
                }
                EXPECT_GT(inkPixels(symbol, sidebarBackground), 0) << "sidebar symbol";
            }
        }
        // The next round needs a window built in the other appearance, and show() would otherwise
        // reuse this one.
        delete controller;
    }
    // The appearance belongs to the whole process, so it is put back for the tests that follow.
    design::applyAppearance(Mode::light);
}

// At every text size the appearance pane's pictures and labels are whole: each mode button
// measures itself again in its new font, the pictures of a row stay apart and inside their card,
// and the card titles keep all their words.
TEST_F(PreferencesTest, AppearanceButtonsMeasureThemselvesAgainAtEveryTextSize)
{
    // A destructor, because an ASSERT leaves the test at once and a plain last line would then be
    // skipped, leaving the process-wide scale enlarged for later tests.
    struct Restore {
        ~Restore() { design::DesignScale::shared().setTextSizeScale(1.0); }
    } restore;
    PreferencesWindowController::show(PreferencesTab::appearance);
    PreferencesWindowController *controller = PreferencesWindowController::current();
    ASSERT_TRUE(controller);
    // The tab's widget may hold the pane or be the pane. findChild() looks only at descendants, so
    // the second case needs the cast.
    auto *pane = controller->pane(PreferencesTab::appearance)->findChild<AppearancePreferencesView *>();
    if (!pane)
        pane = qobject_cast<AppearancePreferencesView *>(controller->pane(PreferencesTab::appearance));
    ASSERT_TRUE(pane);
    ASSERT_TRUE(waitUntil([&] { return pane->isVisible(); }));

    // Whether every button and card title shows its text whole, and the pictures stay apart.
    const auto whole = [&](QString *why) {
        for (const QList<AppearanceModeButton *> &row : { pane->modeButtons(), pane->terminalButtons() }) {
            for (int i = 0; i < row.size(); ++i) {
                AppearanceModeButton *button = row[i];
                // Measured at DemiBold, so a button that only has room for the same text in a
                // lighter, narrower weight does not pass.
                QFont label = button->font();
                label.setWeight(QFont::DemiBold);
                const QFontMetrics metrics(label);
                // In height the button needs the picture, 8 pixels and one line of text; in width,
                // the larger of picture and label. At large sizes a long label can outgrow the
                // picture.
                if (button->height() < design::Size::modePictureHeight + 8 + metrics.height()
                    || button->width() < std::max(design::Size::modePictureWidth,
                                                  metrics.horizontalAdvance(button->text()))) {
                    *why = button->text() + " is cut";
                    return false;
                }
                // A widget's geometry is in its parent's coordinates, just like the parent's own
                // rect, so the two compare directly.
                if (!button->parentWidget()->rect().contains(button->geometry())) {
                    *why = button->text() + " leaves its card";
                    return false;
                }
                // Each button is compared with its neighbour before it. Rectangles that merely
                // touch do not intersect, so only a real overlap fails.
                if (i > 0 && row[i - 1]->geometry().intersects(button->geometry())) {
                    *why = button->text() + " overlaps the picture before it";
                    return false;
                }
            }
        }
        for (QLabel *title : pane->findChildren<QLabel *>()) {
            if (title->text() != "Appearance" && title->text() != "Terminal Appearance")
                continue;
            const QFontMetrics metrics(title->font());
            // A wrapped title may need several lines at its present width, an unwrapped one needs
            // a single line. The width must hold at least "Appearance", the longest word of either
            // title, because wrapping breaks between words and cannot shorten one.
            const int needed = title->wordWrap() ? title->heightForWidth(title->width()) : metrics.height();
            if (title->height() < needed || title->width() < metrics.horizontalAdvance("Appearance")) {
                *why = title->text() + " is cut";
                return false;
            }
        }
        return true;
    };

    struct Case {
        const char *name;
        double scale;
        std::function<void()> choose;
    };
    // The cases build on each other and must run in this order: two steps right from 10 give 12,
    // and End needs the focus that the first case set. 1.5 lies beyond the slider's end at 1.4, so
    // it can only come from the settings.
    const Case cases[] = {
        { "120 %, two steps of the slider", 1.2,
          [&] {
              pane->scaleSlider()->setFocus();
              QTest::keyClick(pane->scaleSlider(), Qt::Key_Right);
              QTest::keyClick(pane->scaleSlider(), Qt::Key_Right);
          } },
        { "140 %, the slider's end", 1.4, [&] { QTest::keyClick(pane->scaleSlider(), Qt::Key_End); } },
        { "150 %, set elsewhere", 1.5, [&] { settings->setTextSizeScale(1.5); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.choose();
        // A tolerance, since a scale worked out from a slider position need not equal the literal
        // to the last bit.
        ASSERT_TRUE(waitUntil(
            [&] { return std::abs(design::DesignScale::shared().textSizeScale() - c.scale) < 1e-9; }));
        QString why;
        // Asked repeatedly, because the buttons take their new sizes only once the events after
        // the change have run. On a timeout the text holds the reason from the last try.
        EXPECT_TRUE(waitUntil([&] { return whole(&why); })) << why.toStdString();
    }
}
