/*
 * Exercises the settings object against a real defaults store and a local notification center. A
 * test seeds stored values, builds an instance through make(), and compares three outcomes: what
 * the getters return, what the store holds afterwards, and which notifications were posted and in
 * what order. Seeding comes before construction, and a later make() over the same store stands for
 * a restart of the program. Two tests run without the fixture, because one installs standard
 * defaults of its own and the other reads the machine's account.
 */
#include "TestSupport.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/AppSettings.h"

#include <QSignalSpy>

#include <cmath>
#include <limits>

using namespace corvane;
using Retention = AppSettings::ArchiveRetention;

class AppSettingsTest : public test::CorvaneTest
{
protected:
    // The standard store is shared by the instances a test builds, so a second make() sees what
    // the first one saved.
    UserDefaults &defaults() { return UserDefaults::standard(); }

    // Builds a fresh instance over the shared store and this fixture's center. The account names
    // come from a lambda holding copies of the arguments, so name derivation does not depend on
    // the account that runs the test.
    std::unique_ptr<AppSettings> make(QString fullName = "Ada Lovelace", QString userName = "ada")
    {
        return std::make_unique<AppSettings>(defaults(), center, [fullName, userName] {
            return AppSettings::AccountNames { fullName, userName };
        });
    }

    // Counts posts of every settings notification.
    QStringList posted;
    // Declared after posted and before tokens. Members are destroyed in reverse order, so the
    // tokens go first, then the center, and the list that the callbacks append to goes last.
    NotificationCenter center;
    std::vector<ObserverToken> tokens;

    void SetUp() override
    {
        test::CorvaneTest::SetUp();
        for (const QString &name :
             { settingsNotifications::textSizeScaleChanged, settingsNotifications::appearanceModeChanged,
               settingsNotifications::toolSettingsChanged,
               settingsNotifications::terminalAppearanceModeChanged,
               settingsNotifications::shortcutSettingsChanged, settingsNotifications::archiveRetentionChanged,
               settingsNotifications::showHiddenFilesChanged,
               settingsNotifications::modelVisibilityChanged }) {
            // One observer per name, with the token kept for the length of the test. A
            // notification missing from the list above would not show up in posted, and the exact
            // comparisons below would not notice it.
            tokens.push_back(
                center.addObserver(name, nullptr, [this](const QString &n, const QVariantMap &info) {
                    // Runs for each post in each test of the fixture: settings notifications carry
                    // no payload, so a listener has to read the new value from the settings
                    // object.
                    EXPECT_TRUE(info.isEmpty());
                    // Appending the name keeps both order and repeats, which lets tests compare
                    // whole sequences.
                    posted << n;
                }));
        }
    }
};

TEST_F(AppSettingsTest, EmptyDefaultsGiveTheDefaultsAndWriteOnlyTheNames)
{
    // The full name is split at its first space: "Ada" becomes the first name, and the rest, "King
    // Lovelace", stays together as the last name.
    auto s = make("Ada King Lovelace", "ada");
    EXPECT_EQ(s->appearanceMode(), AppSettings::AppearanceMode::system);
    EXPECT_EQ(s->textSizeScale(), 1.0);
    EXPECT_EQ(s->terminalAppearanceMode(), AppSettings::TerminalAppearanceMode::automatic);
    EXPECT_TRUE(s->enableAllTools());
    EXPECT_TRUE(s->enableSourceControl());
    EXPECT_TRUE(s->refreshLocalStatusAuto());
    EXPECT_TRUE(s->fetchAndRefreshServerStatus());
    EXPECT_TRUE(s->addAndRemoveFilesAuto());
    EXPECT_TRUE(s->showSourceControlChanges());
    EXPECT_TRUE(s->showHiddenFilesInInspector());
    EXPECT_TRUE(s->disabledTools().isEmpty());
    EXPECT_TRUE(s->hiddenModelIdsSet().isEmpty());
    EXPECT_TRUE(s->toolOrder().isEmpty());
    EXPECT_EQ(s->archivedChatRetention(), Retention::never);
    EXPECT_EQ(s->archivedWorkspaceRetention(), Retention::never);
    EXPECT_TRUE(s->customShortcuts().isEmpty());

    EXPECT_EQ(s->firstName(), "Ada");
    EXPECT_EQ(s->lastName(), "King Lovelace");
    // Construction stores the derived names, while the other defaults exist only in memory. The
    // two contains() checks below sample that, and the empty posted list shows that construction
    // is silent.
    EXPECT_EQ(defaults().storedValue("userFirstName"), QVariant("Ada"));
    EXPECT_EQ(defaults().storedValue("userLastName"), QVariant("King Lovelace"));
    EXPECT_FALSE(defaults().contains("appearanceMode"));
    EXPECT_FALSE(defaults().contains("enableAllTools"));
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(AppSettingsTest, NameDerivation)
{
    // In the last row the first of the two spaces separates the names and the second survives as
    // the leading character of the last name, so nothing is trimmed.
    struct Case {
        QString full, user, first, last;
    } cases[] = {
        { "Ada", "ada", "Ada", "" },
        { "ada", "ada", "", "" },
        { "", "ada", "", "" },
        { "Ada  Lovelace", "ada", "Ada", " Lovelace" }, // split at every single space
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.full.toStdString());
        // Both keys must go before each round. A first name left over from the previous case would
        // count as stored, and no new derivation would take place.
        defaults().remove("userFirstName");
        defaults().remove("userLastName");
        auto s = make(c.full, c.user);
        EXPECT_EQ(s->firstName(), c.first);
        EXPECT_EQ(s->lastName(), c.last);
        // The first name is written whatever the derivation gave, so the next start finds a stored
        // value and does not derive again.
        EXPECT_TRUE(defaults().contains("userFirstName"));
        EXPECT_EQ(defaults().storedValue("userLastName"), QVariant(c.last));
    }

    // A stored empty first name is kept; only the display name falls back to the account.
    defaults().set("userFirstName", QString());
    // With the first name present and the last name absent, the presence of the first decides: the
    // last name is neither derived from "Grace Hopper" nor written.
    defaults().remove("userLastName");
    auto s = make("Grace Hopper", "grace");
    EXPECT_EQ(s->firstName(), "");
    EXPECT_EQ(s->lastName(), "");
    EXPECT_EQ(s->displayFirstName(), "Grace");
    EXPECT_FALSE(defaults().contains("userLastName"));
}

TEST_F(AppSettingsTest, StoredValuesAndTheirFallbacks)
{
    // Raw values are matched with their exact case. The setter stores "dark", so "Dark" is unknown
    // and falls back to system.
    defaults().set("appearanceMode", "Dark");
    defaults().set("terminalAppearanceMode", "light");
    defaults().set("textSizeScale", 2.5);
    defaults().set("enableAllTools", false);
    defaults().set("enableSourceControl", false);
    defaults().set("showHiddenFilesInInspector", false);
    defaults().set("disabledTools", QStringList { "ports", "git" });
    // One element of the wrong type discards the whole list: "a" is not kept as a hidden model
    // although it is a string itself.
    defaults().set("hiddenModelIds", QVariantList { "a", 3 }); // not all strings
    defaults().set("toolOrder", QStringList { "b", "a", "c" });
    auto s = make();
    EXPECT_EQ(s->appearanceMode(), AppSettings::AppearanceMode::system);
    EXPECT_EQ(s->terminalAppearanceMode(), AppSettings::TerminalAppearanceMode::light);
    EXPECT_EQ(s->textSizeScale(), 2.5);
    EXPECT_FALSE(s->enableAllTools());
    EXPECT_FALSE(s->enableSourceControl());
    EXPECT_FALSE(s->showHiddenFilesInInspector());
    // This key was not seeded, so it keeps its default of true beside neighbours that were stored
    // as false.
    EXPECT_TRUE(s->refreshLocalStatusAuto());
    // Disabled tools are a set, so their stored order does not matter. The tool order below is
    // compared as a list, because there the sequence is the value.
    EXPECT_EQ(s->disabledTools(), (QSet<QString> { "ports", "git" }));
    EXPECT_TRUE(s->hiddenModelIdsSet().isEmpty());
    EXPECT_EQ(s->toolOrder(), (QStringList { "b", "a", "c" }));

    // A scale has to be greater than zero to be accepted. NaN needs its own case because every
    // ordered comparison with it is false, so a check written as "reject if <= 0" would let it
    // through.
    for (const QVariant &scale : { QVariant(0), QVariant(-1), QVariant(std::nan("")) }) {
        defaults().set("textSizeScale", scale);
        EXPECT_EQ(make()->textSizeScale(), 1.0) << scale.toString().toStdString();
    }
}

TEST_F(AppSettingsTest, RetentionIsExactlyThirtySixtyOrNinetyDays)
{
    // Only a number equal to 30, 60 or 90 selects a period. 30.5 is not cut down to 30, the text
    // "30" is not parsed, and a Boolean is not taken as a number; all of these end as never, the
    // choice that deletes nothing.
    const std::pair<QVariant, Retention> cases[] = {
        { QVariant(30), Retention::thirtyDays }, { QVariant(60), Retention::sixtyDays },
        { QVariant(90), Retention::ninetyDays }, { QVariant(45), Retention::never },
        { QVariant(0), Retention::never },       { QVariant("30"), Retention::never },
        { QVariant(30.5), Retention::never },    { QVariant(true), Retention::never },
    };
    for (const auto &[stored, expected] : cases) {
        SCOPED_TRACE(stored.toString().toStdString());
        // Both keys get the same value, since chats and workspaces must interpret it alike.
        defaults().set("archivedChatRetention", stored);
        defaults().set("archivedWorkspaceRetention", stored);
        auto s = make();
        EXPECT_EQ(s->archivedChatRetention(), expected);
        EXPECT_EQ(s->archivedWorkspaceRetention(), expected);
    }
    EXPECT_EQ(displayLabel(Retention::never), "Never");
    EXPECT_EQ(displayLabel(Retention::sixtyDays), "After 60 days");
    // The raw conversion reports an unknown number as no value, while the getters above turn the
    // same 45 into never.
    EXPECT_EQ(archiveRetentionFromRaw(45), std::nullopt);
}

TEST_F(AppSettingsTest, AssignmentWritesTypedValuesAndNotifiesEveryTime)
{
    auto s = make();
    // Watches the Qt signal, which fires only on a real change, whereas the center hears about
    // every assignment.
    QSignalSpy scaleSignal(s.get(), &AppSettings::textSizeScaleChanged);

    s->setTextSizeScale(1.0); // unchanged value: still written and posted, no Qt change signal
    EXPECT_EQ(defaults().storedValue("textSizeScale").toDouble(), 1.0);
    EXPECT_EQ(scaleSignal.count(), 0);
    s->setTextSizeScale(1.25);
    EXPECT_EQ(scaleSignal.count(), 1);

    // True is already the default, yet the notification is still expected in the list below.
    s->setShowHiddenFilesInInspector(true);
    s->setEnableSourceControl(false); // no notification of its own
    // Both retention setters post the same name with an empty payload, so a listener cannot tell
    // from the notification which period was assigned.
    s->setArchivedChatRetention(Retention::thirtyDays);
    s->setArchivedWorkspaceRetention(Retention::thirtyDays);
    s->setTerminalAppearanceMode(AppSettings::TerminalAppearanceMode::automatic);
    s->setToolOrder({ "x" });
    s->setEnableAllTools(true);
    // Nine setter calls give eight entries, as source control posts nothing. The tool order and
    // the switch for all tools share toolSettingsChanged, which makes up the last two.
    EXPECT_EQ(
        posted,
        (QStringList { "textSizeScaleChanged", "textSizeScaleChanged", "showHiddenFilesChanged",
                       "archiveRetentionChanged", "archiveRetentionChanged", "terminalAppearanceModeChanged",
                       "toolSettingsChanged", "toolSettingsChanged" }));

    // Types survive the file: a Boolean stays a Boolean, days stay a number.
    UserDefaults reread(defaults().fileName());
    // Read through a second store opened on the same file, so this checks what reached the disk
    // and not values held in memory.
    EXPECT_EQ(reread.storedValue("enableSourceControl").userType(), QMetaType::Bool);
    EXPECT_EQ(reread.storedValue("enableSourceControl"), QVariant(false));
    EXPECT_EQ(reread.storedValue("archivedChatRetention"), QVariant::fromValue<qint64>(30));
    // The stored text for automatic is "auto", which differs from the name of the enumerator.
    EXPECT_EQ(reread.storedValue("terminalAppearanceMode"), QVariant("auto"));
    EXPECT_EQ(reread.storedValue("enableAllTools"), QVariant(true));

    auto again = make();
    EXPECT_FALSE(again->enableSourceControl());
    EXPECT_EQ(again->archivedChatRetention(), Retention::thirtyDays);
    EXPECT_EQ(again->textSizeScale(), 1.25);
}

TEST_F(AppSettingsTest, AppearanceIsAppliedAfterItsNotification)
{
    QStringList order;
    // The applier is static and captures the local list by reference, so it has to be cleared
    // before this test returns; otherwise a later test could call into a dead variable.
    AppSettings::setAppearanceApplier(
        [&](AppSettings::AppearanceMode mode) { order << "apply:" + rawValue(mode); });
    auto token = center.addObserver(settingsNotifications::appearanceModeChanged, nullptr,
                                    [&](auto &&, auto &&) { order << "posted"; });
    auto s = make();
    s->setAppearanceMode(AppSettings::AppearanceMode::dark);
    // Assigning the same mode again repeats the whole sequence, and each time observers are told
    // before the appearance is applied.
    s->setAppearanceMode(AppSettings::AppearanceMode::dark);
    AppSettings::setAppearanceApplier({});
    EXPECT_EQ(order, (QStringList { "posted", "apply:dark", "posted", "apply:dark" }));
    EXPECT_EQ(defaults().storedValue("appearanceMode"), QVariant("dark"));
}

TEST_F(AppSettingsTest, SetToolAndSetModelAlwaysWriteAndPost)
{
    auto s = make();
    // The flag means enabled, while the set holds the tools switched off. Enabling a tool that is
    // not in it leaves it empty, but the key is created all the same.
    s->setTool("ports", true); // not in the set: unchanged, still written and posted
    EXPECT_TRUE(defaults().contains("disabledTools"));
    s->setTool("ports", false);
    s->setTool("git", false);
    EXPECT_EQ(s->disabledTools(), (QSet<QString> { "ports", "git" }));
    // Models follow the same inverted rule: false puts "opus" into the hidden set and true takes
    // it out again, which leaves an empty list in the store.
    s->setModel("opus", false);
    s->setModel("opus", true);
    EXPECT_EQ(posted,
              (QStringList { "toolSettingsChanged", "toolSettingsChanged", "toolSettingsChanged",
                             "modelVisibilityChanged", "modelVisibilityChanged" }));
    EXPECT_EQ(make()->disabledTools(), (QSet<QString> { "ports", "git" }));
    EXPECT_EQ(defaults().storedValue("hiddenModelIds").toList().size(), 0);
}

TEST_F(AppSettingsTest, StoredShortcutsLoadAsAWholeOrNotAtAll)
{
    const QByteArray good = KeyCombo { "p", KeyCombo::command }.toJson();
    // Two levels of tolerance are covered. A wrong container, or a value that is not a byte array,
    // rejects everything, even the good quickOpen entry. A byte array that does not decode, here
    // one with a key but no modifiers, loses only its own entry.
    struct Case {
        const char *what;
        QVariant stored;
        QMap<QString, KeyCombo> expected;
    } cases[] = {
        { "not a dictionary", QVariant(QStringList { "x" }), {} },
        { "a value that is text",
          QVariantMap { { "quickOpen", good }, { "deny", QString::fromLatin1(good) } },
          {} },
        { "one undecodable entry",
          QVariantMap { { "quickOpen", good }, { "deny", QByteArray("{\"key\":\"d\"}") } },
          { { "quickOpen", KeyCombo { "p", KeyCombo::command } } } },
        { "a key naming no action",
          QVariantMap { { "noSuchAction", good } },
          { { "noSuchAction", KeyCombo { "p", KeyCombo::command } } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        defaults().set("customKeyboardShortcuts", c.stored);
        auto s = make();
        EXPECT_EQ(s->customShortcuts(), c.expected);
    }
    // The unknown key is written back by the next save.
    auto s = make();
    // The last round left noSuchAction in the store. Adding deny and saving gives two entries, so
    // shortcuts for unknown actions are not lost on a save.
    s->setCustomShortcut(KeyboardShortcutAction::deny, KeyCombo { "d", KeyCombo::option });
    EXPECT_EQ(make()->customShortcuts().size(), 2);
}

TEST_F(AppSettingsTest, ShortcutsInForceAndConflicts)
{
    auto s = make();
    const KeyCombo shiftCmdT { "t", KeyCombo::shift | KeyCombo::command };
    const KeyCombo cmdT { "t", KeyCombo::command };
    // Shift+Command+T is the default of two actions. The action being edited is left out of the
    // search, so each of the two reports the other.
    EXPECT_EQ(s->conflictingAction(shiftCmdT, KeyboardShortcutAction::newChatInWorkspace),
              KeyboardShortcutAction::toggleTerminal);
    EXPECT_EQ(s->conflictingAction(shiftCmdT, KeyboardShortcutAction::toggleTerminal),
              KeyboardShortcutAction::newChatInWorkspace);
    EXPECT_EQ(s->conflictingAction(cmdT, KeyboardShortcutAction::toggleSidebar),
              KeyboardShortcutAction::newChat);
    // newChat already owns this combination, and an action does not conflict with itself.
    EXPECT_EQ(s->conflictingAction(cmdT, KeyboardShortcutAction::newChat), std::nullopt);

    // A custom combination takes over, and frees the default.
    const KeyCombo cmdE { "e", KeyCombo::command };
    s->setCustomShortcut(KeyboardShortcutAction::toggleTerminal, cmdE);
    EXPECT_EQ(s->effectiveKeyCombo(KeyboardShortcutAction::toggleTerminal), cmdE);
    // Conflicts are judged on the combinations in force. Once toggleTerminal has moved to
    // Command+E, its old default no longer counts against newChatInWorkspace.
    EXPECT_EQ(s->conflictingAction(shiftCmdT, KeyboardShortcutAction::newChatInWorkspace), std::nullopt);
    EXPECT_EQ(s->conflictingAction(cmdE, KeyboardShortcutAction::quickOpen),
              KeyboardShortcutAction::toggleTerminal);
    EXPECT_EQ(make()->effectiveKeyCombo(KeyboardShortcutAction::toggleTerminal), cmdE);

    s->removeCustomShortcut(KeyboardShortcutAction::toggleTerminal);
    EXPECT_EQ(s->effectiveKeyCombo(KeyboardShortcutAction::toggleTerminal), shiftCmdT);

    s->setCustomShortcut(KeyboardShortcutAction::deny, cmdE);
    // Replacing the whole map with an empty one drops the deny entry too, and every action is back
    // on its default.
    s->setCustomShortcuts({});
    for (auto action : allKeyboardShortcutActions())
        EXPECT_EQ(s->effectiveKeyCombo(action), defaultKeyCombo(action));
    // Clearing stores an empty dictionary and does not remove the key.
    EXPECT_TRUE(defaults().contains("customKeyboardShortcuts"));
    EXPECT_EQ(defaults().storedValue("customKeyboardShortcuts").userType(), QMetaType::QVariantMap);
    EXPECT_TRUE(defaults().storedValue("customKeyboardShortcuts").toMap().isEmpty());
    // Two single assignments, one removal and one replacement of the map make four posts.
    EXPECT_EQ(posted.count("shortcutSettingsChanged"), 4);
}

TEST_F(AppSettingsTest, SharedInstanceCanBeReplaced)
{
    auto s = make();
    AppSettings::setShared(s.get());
    EXPECT_EQ(&AppSettings::shared(), s.get());
    // setShared() was given a raw pointer while s keeps ownership, so the pointer must be
    // withdrawn before s is destroyed at the end of the test.
    AppSettings::setShared(nullptr);
}

TEST(AppSettingsShared, FollowsTheStandardDefaults)
{
    QTemporaryDir dir;
    // The second round proves that the shared instance is rebuilt: one left over from the first
    // round would still answer false where the new store says true.
    for (const bool stored : { false, true }) {
        auto defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.json"));
        defaults->set("enableSourceControl", stored);
        UserDefaults::setStandard(defaults.get());
        EXPECT_EQ(AppSettings::shared().enableSourceControl(), stored);
        EXPECT_EQ(&AppSettings::shared(), &AppSettings::shared());
        // The store is withdrawn as the standard one before it is destroyed, so no global pointer
        // to it is left behind.
        UserDefaults::setStandard(nullptr);
        defaults.reset(); // takes the shared settings with it
    }
}

TEST(AppSettingsAccount, SystemAccountHasALoginName)
{
    // Asks the real system, so the values vary by machine and only their presence can be checked.
    const auto names = AppSettings::systemAccountNames();
    EXPECT_FALSE(names.userName.isEmpty());
    EXPECT_FALSE(names.fullName.isEmpty());
}

TEST_F(AppSettingsTest, TextSizeScaleAndHiddenModelsAreObservedWhenRead)
{
    auto settings = make();
    int heard = 0;
    // Records which observable values are read while the lambda runs. Three getters are called but
    // two entries result, since the first name is not tracked.
    const auto reads = store::trackAccess([&] {
        settings->textSizeScale();
        settings->hiddenModelIdsSet();
        settings->firstName(); // not observable: no entry
    });
    EXPECT_EQ(reads.size(), 2u);
    auto token = store::observe(reads, [&] { ++heard; });
    settings->setTextSizeScale(1.25);
    EXPECT_EQ(heard, 1);
    // Unlike the notification center, which hears each assignment, observers of a read value are
    // woken only when it really changes.
    settings->setTextSizeScale(1.25); // unchanged
    EXPECT_EQ(heard, 1);
    // The same observer fires a second time, now for the other tracked value, so it stays
    // registered after its first call.
    settings->setModel(QStringLiteral("codex:gpt-5.5"), false);
    EXPECT_EQ(heard, 2);
    token.cancel();
    settings->setTextSizeScale(1.0);
    EXPECT_EQ(heard, 2);
}
