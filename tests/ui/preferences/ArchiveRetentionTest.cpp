// The archive tabs' "Auto-delete:" picker over private settings.

#include "TestSupport.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/AppSettings.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoPickerView.h"
#include "ui/preferences/ArchiveRetentionAccessory.h"
#include "ui/preferences/PreferencesWindowController.h"

#include <QListWidget>
#include <QScrollBar>

using namespace corvane;
using namespace corvane::test;

namespace {

using Retention = AppSettings::ArchiveRetention;
using Kind = ArchiveRetentionAccessory::Kind;

// Animations are off for the length of each test, and the settings are left to the test: it can
// first put values into the defaults, then call makeSettings(), and only then open the window,
// whose pickers show what that instance read.
class ArchiveRetentionTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        design::Timing::setAnimationsEnabled(false);
    }
    void TearDown() override
    {
        // The window goes first, while the settings it was built over still exist. The shared
        // pointer is then cleared before reset() frees the object it points to.
        if (PreferencesWindowController *open = PreferencesWindowController::current())
            delete open;
        AppSettings::setShared(nullptr);
        settings.reset();
        design::Timing::setAnimationsEnabled(true);
        CorvaneTest::TearDown();
    }
    void makeSettings()
    {
        // On a second call the assignment frees the earlier instance before the new one is shared,
        // so a test that calls this in a loop clears the shared pointer between passes.
        settings = std::make_unique<AppSettings>(UserDefaults::standard(), NotificationCenter::shared());
        AppSettings::setShared(settings.get());
    }
    // The accessory of the given kind in an open settings window's headers.
    static ArchiveRetentionAccessory *accessory(Kind kind)
    {
        const auto all
            = PreferencesWindowController::current()->window()->findChildren<ArchiveRetentionAccessory *>();
        // Searches the whole window, whichever tab is shown, and gives null when no accessory has
        // the kind. A window must be open, since current() is dereferenced unchecked.
        for (ArchiveRetentionAccessory *candidate : all) {
            if (candidate->kind() == kind)
                return candidate;
        }
        return nullptr;
    }

    std::unique_ptr<AppSettings> settings;
};

} // namespace

TEST_F(ArchiveRetentionTest, PickerShowsTheStoredChoice)
{
    // 45 stands for a number of days that matches no choice: it is shown as "Never", just like a
    // missing value.
    const struct {
        QVariant stored; // days under "archivedChatRetention"; invalid: none
        QString title;
    } cases[] = {
        { QVariant(), "Never" },
        { QVariant(45), "Never" },
        { QVariant(60), "After 60 days" },
        { QVariant(90), "After 90 days" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        // The defaults outlive a pass, so the value of the case before has to go, or a case
        // without one would read it.
        UserDefaults::standard().remove(QStringLiteral("archivedChatRetention"));
        if (c.stored.isValid())
            UserDefaults::standard().set(QStringLiteral("archivedChatRetention"), c.stored);
        makeSettings();
        PreferencesWindowController::show();
        ArchiveRetentionAccessory *chats = accessory(Kind::chats);
        ASSERT_TRUE(chats);
        EXPECT_EQ(chats->picker()->titleText(), c.title);
        EXPECT_EQ(accessory(Kind::workspaces)->picker()->titleText(), "Never");
        delete PreferencesWindowController::current();
        AppSettings::setShared(nullptr);
    }
}

TEST_F(ArchiveRetentionTest, PickingWritesOnlyItsOwnSetting)
{
    makeSettings();
    // Set before the observer exists, so this write is not counted, and the value differs from
    // "Never", so an overwrite by the chats' picker would show.
    settings->setArchivedWorkspaceRetention(Retention::thirtyDays);
    int posts = 0;
    const ObserverToken observer
        = NotificationCenter::shared().addObserver(settingsNotifications::archiveRetentionChanged, nullptr,
                                                   [&](const QString &, const QVariantMap &) { ++posts; });
    PreferencesWindowController::show();
    ArchiveRetentionAccessory *chats = accessory(Kind::chats);
    ASSERT_TRUE(chats);
    // Entries are counted from 0: 2 is sixty days, and 3 further down is ninety. The call stands
    // in for a click, so no menu has to open.
    chats->picker()->menuItemSelected(2);
    EXPECT_EQ(settings->archivedChatRetention(), Retention::sixtyDays);
    EXPECT_EQ(settings->archivedWorkspaceRetention(), Retention::thirtyDays);
    EXPECT_EQ(chats->picker()->titleText(), "After 60 days");
    EXPECT_EQ(UserDefaults::standard().value(QStringLiteral("archivedChatRetention")).toInt(), 60);
    // The entry already chosen is written again.
    chats->picker()->menuItemSelected(2);
    // Read before the workspaces' picker is used, so the two posts come from the two chat picks
    // alone.
    EXPECT_EQ(posts, 2);
    accessory(Kind::workspaces)->picker()->menuItemSelected(3);
    EXPECT_EQ(settings->archivedWorkspaceRetention(), Retention::ninetyDays);
    EXPECT_EQ(settings->archivedChatRetention(), Retention::sixtyDays);
    // The inspector's header has none.
    EXPECT_FALSE(
        PreferencesWindowController::current()->inspector()->findChild<ArchiveRetentionAccessory *>());
}

// At 120 % text the settings sidebar's titles still fit without a sideways scroll bar, both when
// the window opens at that size and when the size changes while it is open.
TEST_F(ArchiveRetentionTest, TheSidebarFitsItsTitlesAtALargerTextSize)
{
    makeSettings();
    const auto fits = [] {
        auto *sidebar = PreferencesWindowController::current()->window()->findChild<QListWidget *>(
            QStringLiteral("settingsSidebar"));
        // EXPECT and a plain return, because gtest's ASSERT macros return void and cannot be used
        // in a lambda that returns a bool.
        EXPECT_NE(sidebar, nullptr);
        if (!sidebar)
            return false;
        // Pending layout work must run first, or the widths below could be those from before the
        // change of size.
        QCoreApplication::processEvents();
        return !sidebar->horizontalScrollBar()->isVisible()
            && sidebar->sizeHintForColumn(0) <= sidebar->viewport()->width();
    };
    PreferencesWindowController::show(PreferencesTab::general);
    EXPECT_TRUE(fits()) << "at 100 %";
    settings->setTextSizeScale(1.2);
    EXPECT_TRUE(fits()) << "changed to 120 % while open";
    // With the window still open, show() would reuse it; deleting it makes the next one lay itself
    // out at 120 % from the start.
    delete PreferencesWindowController::current();
    PreferencesWindowController::show(PreferencesTab::general);
    EXPECT_TRUE(fits()) << "opened at 120 %";
    // The scale also reaches the process-wide DesignScale, which later tests share.
    settings->setTextSizeScale(1.0);
}
