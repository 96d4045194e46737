// The chat header's tabs, archived chats, chat menu and rename dialog.

#include "SendExtrasSupport.h"

#include "git/OpenFileService.h"
#include "model/Profile.h"
#include "services/SignInAlertHost.h"
#include "ui/chat/ChatMenuActions.h"
#include "ui/chat/ChatMenuController.h"
#include "ui/chat/ChatTabsController.h"
#include "ui/chat/ChatViewHeader.h"
#include "ui/chat/RenameChatDialog.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoNSButton.h"
#include "ui/sheets/NewChatSheetModel.h"
#include "ui/sheets/NewChatSheetView.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPropertyAnimation>
#include <QPushButton>

using namespace corvane;
using namespace corvane::test;
using namespace corvane::ui;

namespace {

// Takes the place of a real sign-in dialog: it notes the first two texts, ignores the other two
// and answers false at once, so no test waits for a user.
class RecordingAlertHost : public SignInAlertHost
{
public:
    QStringList alerts;
    bool runAlert(const QString &messageText, const QString &informativeText, const QString &,
                  const QString &) override
    {
        alerts << messageText + " / " + informativeText;
        return false;
    }
};

// Builds on the base fixture's container, clock, notification center, project, workspace and chat.
// The helpers add more chats to that workspace and turn a menu into text.
class ChatHeaderTest : public SendExtrasTest
{
protected:
    // The archive date and the archived state are set independently, so a test can make an
    // archived chat without a date or an active chat with one. The chat is inserted but not saved.
    store::Ref<Chat> addChat(const QString &name, std::optional<QDateTime> archivedAt, bool archived)
    {
        auto chat = store::make<Chat>(QUuid::createUuid(), name, m_clock.now(), 1, std::nullopt, std::nullopt, false,
                                      std::nullopt, std::nullopt);
        m_container->mainContext().insert(chat);
        chat->setWorkspace(m_workspace);
        if (archived)
            chat->setStatusRaw(QStringLiteral("archived"));
        chat->setArchivedAt(archivedAt);
        return chat;
    }
    // Flattens a menu into one list, so a single comparison covers order, wording, separators and
    // enabled state. Separators are tested first and become "-", and a disabled item gets "
    // (disabled)" after its text.
    static QStringList titles(QMenu &menu)
    {
        QStringList out;
        for (QAction *a : menu.actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : " (disabled)"));
        return out;
    }
};

TEST_F(ChatHeaderTest, ArchivedChatsAreListedLatestFirstAndRestored)
{
    ChatTabsController tabs(m_container->mainContext());
    tabs.setCurrent(m_chat, m_workspace);
    std::unique_ptr<QMenu> empty = tabs.buildArchivedMenu();
    ASSERT_TRUE(empty);
    // The fixture's chat is not archived, so the menu holds one disabled placeholder instead of
    // being empty.
    EXPECT_EQ(titles(*empty), QStringList({ "No archived chats (disabled)" }));

    const QDateTime monday = QDateTime::fromSecsSinceEpoch(1'700'438'400, Qt::UTC);
    addChat("Monday", monday, true);
    addChat("Never", std::nullopt, true);
    const store::Ref<Chat> wednesday = addChat("Wednesday", monday.addDays(2), true);
    // This chat has the latest date of all but is not archived. Its absence from the menu shows
    // that the status decides who is listed and the date only the order.
    addChat("Active", monday.addDays(3), false);
    std::unique_ptr<QMenu> menu = tabs.buildArchivedMenu();
    // The chat without a date sorts after the dated ones.
    EXPECT_EQ(titles(*menu), QStringList({ "Wednesday", "Monday", "Never" }));

    QList<QUuid> restored;
    int updates = 0;
    QObject::connect(&tabs, &ChatTabsController::restoreChat,
                     [&](const store::Ref<Chat> &chat) { restored << chat->id(); });
    QObject::connect(&tabs, &ChatTabsController::archivedButtonUpdateRequested, [&] { ++updates; });
    // The first item is Wednesday's, so its id must come out. A single trigger gives one restore
    // and one request to update the button.
    menu->actions().first()->trigger();
    EXPECT_EQ(restored, QList<QUuid>({ wednesday->id() }));
    EXPECT_EQ(updates, 1);

    // Without setCurrent there is no workspace to list, and the result is null rather than a menu
    // with the placeholder.
    ChatTabsController unbound(m_container->mainContext());
    EXPECT_FALSE(unbound.buildArchivedMenu());
}

TEST_F(ChatHeaderTest, SelectingTheShownChatsTabOnlyClearsTheActiveFile)
{
    OpenFileService files;
    // Installs the local service as the shared one, through which the tabs controller reaches it.
    // Open and active files are kept per workspace id.
    OpenFileService::setShared(&files);
    QFile note(tempPath("project/notes.txt"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("hello");
    note.close();
    const QUrl url = QUrl::fromLocalFile(tempPath("project/notes.txt"));
    ASSERT_TRUE(files.open(url, m_workspace->id()));
    ASSERT_EQ(files.activeFileURL(m_workspace->id()), url);

    ChatTabsController tabs(m_container->mainContext());
    tabs.setCurrent(m_chat, m_workspace);
    QStringList events;
    QObject::connect(&tabs, &ChatTabsController::bindChatRequested, [&] { events << "bind"; });
    QObject::connect(&tabs, &ChatTabsController::tabBarUpdateRequested, [&] { events << "tabs"; });
    QObject::connect(&tabs, &ChatTabsController::tabSwitched, [&] { events << "switched"; });

    // This chat is already current, so its tab only has to bring the chat back in front of the
    // file: the active file is cleared and no signal goes out.
    tabs.chatTabSelected(m_chat);
    EXPECT_FALSE(files.activeFileURL(m_workspace->id()).has_value());
    EXPECT_TRUE(events.isEmpty());

    const store::Ref<Chat> other = addChat("Other", std::nullopt, false);
    tabs.chatTabSelected(other);
    // The order is part of the expectation: the chat is bound first, then the tab bar is updated,
    // and the switch is announced last.
    EXPECT_EQ(events, QStringList({ "bind", "tabs", "switched" }));
    EXPECT_EQ(m_workspace->activeChatId(), other->id());
    // The new active chat id was saved, not just set on the workspace.
    EXPECT_FALSE(m_workspace->hasChanges());
    EXPECT_EQ(tabs.currentChat(), other);

    // Clearing the active file earlier did not close it, so its tab can still be selected. Closing
    // the tab is what removes it from the open files.
    tabs.fileTabSelected(url);
    EXPECT_EQ(files.activeFileURL(m_workspace->id()), url);
    tabs.fileTabCloseRequested(url);
    EXPECT_TRUE(files.openFiles(m_workspace->id()).isEmpty());
    // The service lives on this test's stack, so the shared pointer must be cleared before it goes
    // away.
    OpenFileService::setShared(nullptr);
}

TEST_F(ChatHeaderTest, AddingAChatNeedsASignedInProfile)
{
    RecordingAlertHost host;
    // Installed before the first addChat, so a sign-in alert lands in the list instead of opening
    // a dialog.
    SignInAlertHost::setCurrent(&host);
    ChatTabsController tabs(m_container->mainContext());
    int added = 0;
    QObject::connect(&tabs, &ChatTabsController::addChatRequested, [&] { ++added; });

    tabs.addChat(); // no workspace
    tabs.setCurrent(m_chat, m_workspace);
    tabs.addChat(); // no profile
    // Two calls but one request: the first had no workspace and did nothing, while the second went
    // through because a project without a profile has no sign-in to check.
    EXPECT_EQ(added, 1);

    auto profile = store::make<Profile>(QUuid::createUuid(), QStringLiteral("Work"), tempPath("cfg"), std::nullopt,
                                        std::nullopt, 0, m_clock.now(), std::nullopt, std::nullopt, false,
                                        std::nullopt);
    m_container->mainContext().insert(profile);
    m_project->setProfile(profile);
    // The project now has a profile with no sign-in recorded, so the call raises an alert naming
    // it. The host answers false and the count stays at 1.
    tabs.addChat();
    EXPECT_EQ(added, 1);
    ASSERT_EQ(host.alerts.size(), 1);
    EXPECT_TRUE(host.alerts[0].contains("Work"));

    // A recorded Codex sign-in is enough by itself for the next call to go through.
    profile->setCodexLastLoginAt(m_clock.now());
    tabs.addChat();
    EXPECT_EQ(added, 2);
    // The host is a local variable, so it must not stay installed after the test.
    SignInAlertHost::setCurrent(nullptr);
}

namespace {
// Animations on or off for one test, as they were afterwards.
class AnimationsFor
{
public:
    // The old value is read in the initializer list, before the body overwrites the setting.
    explicit AnimationsFor(bool on)
        : m_was(design::Timing::animationsEnabled())
    {
        design::Timing::setAnimationsEnabled(on);
    }
    // Running in the destructor restores the setting even when a failed ASSERT leaves the test
    // early.
    ~AnimationsFor() { design::Timing::setAnimationsEnabled(m_was); }

private:
    bool m_was;
};

// A header button as a header starts it out: hidden and collapsed.
QPushButton *collapsedButton(QWidget &header)
{
    // The header is the parent and deletes the button. The maximum width of 0 is what collapses
    // it, so showing it has to lift that limit as well as unhide it.
    auto *button = new QPushButton(QStringLiteral("Archived"), &header);
    button->hide();
    button->setMaximumWidth(0);
    return button;
}
} // namespace

TEST_F(ChatHeaderTest, ShowingTheArchivedButtonTwiceFadesOnceAndHidingCollapsesAfterTheFade)
{
    const AnimationsFor fading(true); // the fade under test runs only with animations on
    QWidget header;
    QPushButton *button = collapsedButton(header);
    // Declared after the header, so it is destroyed first, while the button it works on still
    // exists.
    HeaderButtonFader fader(button);
    // A child widget reports isVisible() only when its ancestors are shown, so the header has to
    // be on screen for the checks below.
    header.show();

    fader.setButtonVisible(true);
    // The second request asks for the state the button is already fading to, so it must not start
    // another fade.
    fader.setButtonVisible(true);
    EXPECT_EQ(fader.fadeCount(), 1);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(fader.animation()->duration(), 250);
    EXPECT_EQ(fader.animation()->easingCurve().type(), QEasingCurve::InOutQuad);
    // Moving the animation to its full duration of 250 ms ends it at once, with no need to wait.
    fader.animation()->setCurrentTime(fader.animation()->duration());
    EXPECT_GT(button->maximumWidth(), 0);

    fader.setButtonVisible(false);
    EXPECT_EQ(fader.fadeCount(), 2);
    // Still fading: shown, full width.
    EXPECT_TRUE(button->isVisible());
    EXPECT_GT(button->maximumWidth(), 0);
    fader.animation()->setCurrentTime(fader.animation()->duration());
    // Hiding and collapsing happen only now, at the end of the fade. Doing either earlier would
    // cut the fade off.
    EXPECT_FALSE(button->isVisible());
    EXPECT_EQ(button->maximumWidth(), 0);
    // The button is already hidden, so asking again leaves the count at 2.
    fader.setButtonVisible(false);
    EXPECT_EQ(fader.fadeCount(), 2);
}

// With animations off the fader itself shows and hides at once, whoever asks it.
TEST_F(ChatHeaderTest, WithAnimationsOffAHeaderButtonChangesAtOnce)
{
    const AnimationsFor still(false);
    QWidget header;
    QPushButton *button = collapsedButton(header);
    HeaderButtonFader fader(button);
    header.show();

    fader.setButtonVisible(true);
    // Checked right after the call without running the event loop, so the change cannot depend on
    // a timer.
    EXPECT_TRUE(button->isVisible());
    // The animation object exists with animations off too; what matters is that it was not
    // started.
    EXPECT_NE(fader.animation()->state(), QAbstractAnimation::Running);
    EXPECT_GT(button->maximumWidth(), 0);
    fader.setButtonVisible(false);
    EXPECT_NE(fader.animation()->state(), QAbstractAnimation::Running);
    EXPECT_FALSE(button->isVisible());
    EXPECT_EQ(button->maximumWidth(), 0);
}

// The archived-chats button keeps its place and width while it fades out, and collapses when the
// fade ends.
TEST_F(ChatHeaderTest, TheArchivedButtonKeepsItsWidthUntilItsFadeEnds)
{
    const AnimationsFor fading(true);
    ChatViewHeader header;
    header.resize(800, ChatViewHeader::titleRowHeight);
    header.show();
    QWidget *archived = header.archivedChatsButton();
    // The fader is a child of the button, so it can be found by type.
    auto *fader = archived->findChild<HeaderButtonFader *>();
    ASSERT_TRUE(fader);
    header.setArchivedChatsVisible(true);
    // Ends the fade in, so that the geometry recorded next is that of the fully shown button.
    fader->finishNow();
    const QRect shown = archived->geometry();
    ASSERT_GT(shown.width(), 0);

    header.setArchivedChatsVisible(false);
    ASSERT_EQ(fader->animation()->state(), QAbstractAnimation::Running);
    EXPECT_TRUE(archived->isVisible());
    EXPECT_EQ(archived->geometry(), shown);
    // One more pixel of height forces a new layout without changing the available width. Only the
    // size is compared afterwards, since the taller row may move the button vertically.
    header.resize(800, ChatViewHeader::titleRowHeight + 1); // laid out again while fading
    EXPECT_EQ(archived->geometry().size(), shown.size());
    fader->finishNow();
    EXPECT_FALSE(archived->isVisible());
    // With the fade over, the button gives up its place in the row.
    EXPECT_EQ(archived->width(), 0);
}

// A collapsed pane's toggle fades in over 0.2 s, and out before it is hidden; with animations off
// it changes at once.
TEST_F(ChatHeaderTest, PaneTogglesFadeWithTheirPane)
{
    const bool animations = design::Timing::animationsEnabled();
    design::Timing::setAnimationsEnabled(true);
    ChatViewHeader header;
    header.resize(800, ChatViewHeader::titleRowHeight);
    header.show();
    QWidget *toggle = header.sidebarToggleButton();
    HeaderButtonFader *fader = header.sidebarToggleFader();
    ASSERT_TRUE(fader);
    // The pane toggles fade for 200 ms, while the fader made directly on a button in the tests
    // above runs for 250 ms.
    EXPECT_EQ(fader->animation()->duration(), 200);

    header.setSidebarToggleVisible(true);
    // Fading in, the toggle is visible from the start. Fading out, it stays visible until the end.
    EXPECT_TRUE(toggle->isVisible());
    EXPECT_EQ(fader->animation()->state(), QAbstractAnimation::Running);
    fader->finishNow();
    header.setSidebarToggleVisible(false);
    EXPECT_TRUE(toggle->isVisible()) << "still fading out";
    fader->finishNow();
    EXPECT_FALSE(toggle->isVisible());

    // The header was built while animations were on, so this also shows that the setting is looked
    // up at the change and not fixed at construction.
    design::Timing::setAnimationsEnabled(false);
    header.setInspectorToggleVisible(true);
    EXPECT_TRUE(header.inspectorToggleButton()->isVisible());
    EXPECT_NE(header.inspectorToggleFader()->animation()->state(), QAbstractAnimation::Running);
    header.setInspectorToggleVisible(false);
    EXPECT_FALSE(header.inspectorToggleButton()->isVisible());
    // Puts back the value read at the top, because the setting is global and later tests share it.
    design::Timing::setAnimationsEnabled(animations);
}

TEST_F(ChatHeaderTest, TheChatMenuFollowsTheLastChatAndItsSessionId)
{
    ChatMenuController menus;
    const store::Ref<Chat> other = addChat("Other", std::nullopt, false);
    // Only this chat has a session id, which is what sets the two menus apart.
    other->setClaudeSessionId(QStringLiteral("sess-9"));

    std::unique_ptr<QMenu> menu = menus.buildMenu(m_chat);
    EXPECT_EQ(titles(*menu), QStringList({ "Rename Chat", "Archive Chat", "-", "Copy Session ID (disabled)", "-",
                                           "Fork Into Local", "Fork Into New Worktree" }));
    std::unique_ptr<QMenu> second = menus.buildMenu(other);
    // Index 3 is the copy item: rename, archive and a separator come before it. It is enabled here
    // because this chat has a session id.
    EXPECT_EQ(titles(*second)[3], QString("Copy Session ID"));

    QStringList events;
    QObject::connect(&menus, &ChatMenuController::renameChat, [&](const store::Ref<Chat> &c) { events << "rename:" + c->name(); });
    QObject::connect(&menus, &ChatMenuController::archiveChat, [&](const store::Ref<Chat> &c) { events << "archive:" + c->name(); });
    QObject::connect(&menus, &ChatMenuController::copySessionId, [&](const store::Ref<Chat> &c) { events << "copy:" + c->name(); });
    QObject::connect(&menus, &ChatMenuController::forkIntoLocal, [&] { events << "local"; });
    QObject::connect(&menus, &ChatMenuController::forkIntoNewWorktree, [&] { events << "worktree"; });
    // The first menu's items now act on the chat opened last.
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            a->trigger();
    // The list includes "copy:Other" although that item was disabled when the first menu was built
    // for a chat without a session id. The controller keeps one target chat, the last one a menu
    // was built for, and the older menu follows it.
    EXPECT_EQ(events, QStringList({ "rename:Other", "archive:Other", "copy:Other", "local", "worktree" }));

    QWidget anchor;
    anchor.resize(200, 30);
    // The menu opens at the anchor's bottom edge, so y is its height of 30.
    EXPECT_EQ(ChatMenuController::menuPoint(anchor), QPoint(40, 30));
}

TEST_F(ChatHeaderTest, RenameTrimsAndIgnoresBlanks)
{
    ChatMenuActions actions(m_container->mainContext(), m_center);
    QWidget window;
    window.show();
    QList<QUuid> renamed;
    // Collects the chat ids from the rename notifications, so the test can count announcements as
    // well as read the name.
    ObserverToken token = m_center.addObserver(QString::fromLatin1(SessionManager::chatDidRename), &window,
                                               [&](const QString &, const QVariantMap &info) { renamed << info.value("chatId").toUuid(); });
    RenameChatDialog *dialog = actions.renameChat(m_chat, &window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->nameField()->text(), QString("New Chat"));
    EXPECT_EQ(dialog->nameField()->size(), QSize(250, 24));
    // Spaces in front and a newline at the end: the stored name must come out as "Login fix".
    dialog->nameField()->setText(QStringLiteral("  Login fix\n"));
    dialog->renameButton()->click();
    // Runs pending events, so that anything queued by the click has happened before the name and
    // the notification are checked.
    processEvents();
    EXPECT_EQ(m_chat->name(), QString("Login fix"));
    // The rename was saved, not only applied in memory.
    EXPECT_FALSE(m_chat->hasChanges());
    EXPECT_EQ(renamed, QList<QUuid>({ m_chatId }));

    EXPECT_FALSE(ChatMenuActions::applyRename(m_chat, "   ", m_container->mainContext(), m_center));
    // The same name again still counts as a rename: it returns true and is announced. That makes
    // two announcements, one from the dialog and one from here, with none for the blank name.
    EXPECT_TRUE(ChatMenuActions::applyRename(m_chat, "Login fix", m_container->mainContext(), m_center));
    processEvents();
    EXPECT_EQ(m_chat->name(), QString("Login fix"));
    EXPECT_EQ(renamed.size(), 2);

    RenameChatDialog *cancelled = actions.renameChat(m_chat, &window);
    cancelled->nameField()->setText(QStringLiteral("Nope"));
    // Cancelling must drop the text already typed in the field.
    cancelled->cancelButton()->click();
    processEvents();
    EXPECT_EQ(m_chat->name(), QString("Login fix"));
}

TEST_F(ChatHeaderTest, CopyingASessionIdNeedsOneAndForksNeedAProject)
{
    // A known text is put in first, so the next check can tell a clipboard left alone from one
    // that was overwritten with nothing.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ChatMenuActions::copySessionId(m_chat);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("before"));
    m_chat->setClaudeSessionId(QStringLiteral("sess-42"));
    ChatMenuActions::copySessionId(m_chat);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("sess-42"));

    ChatMenuActions actions(m_container->mainContext(), m_center);
    QWidget window;
    window.show();
    // This chat is in no workspace and so has no project to fork from, and asking for a sheet must
    // give null.
    auto loose = store::make<Chat>(QUuid::createUuid(), "Loose", m_clock.now(), 0, std::nullopt, std::nullopt, false,
                                   std::nullopt, std::nullopt);
    EXPECT_EQ(actions.showNewChatSheet(WorkspaceCreationMode::newBranch, loose, &window), nullptr);
    QWidget *sheet = actions.showNewChatSheet(WorkspaceCreationMode::worktree, m_chat, &window);
    ASSERT_TRUE(sheet);
    // Window-modal blocks only the window the sheet belongs to, and the call returns with the
    // sheet open, so the test has to close it.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->close();
}

TEST_F(ChatHeaderTest, AForkUnderWayIsHandedOnEvenWhenItsSheetIsGone)
{
    const QString folder = m_project->path().toLocalFile();
    // A worktree is made from a commit, so the project folder becomes a repository with one empty
    // commit. The name and email are passed with -c, so the commit does not depend on the git
    // settings of the machine running the test.
    for (const QStringList &arguments :
         { QStringList { "init", "-q", "-b", "main" },
           QStringList { "-c", "user.name=t", "-c", "user.email=t@example.invalid", "commit", "-q",
                         "--allow-empty", "-m", "first" } }) {
        QProcess git;
        git.setWorkingDirectory(folder);
        git.start(QStringLiteral("git"), arguments);
        ASSERT_TRUE(git.waitForFinished());
        // Git's own error text is attached, so a failed setup explains itself.
        ASSERT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
    }
    ChatMenuActions actions(m_container->mainContext(), m_center);
    std::vector<store::Ref<Chat>> forks;
    // Listens on the actions object rather than on the sheet, because the sheet will be gone when
    // the fork arrives.
    QObject::connect(
        &actions, &ChatMenuActions::forkCreated,
        [&](const store::Ref<Chat> &chat, const store::Ref<Project> &) { forks.push_back(chat); });
    QWidget window;
    window.show();
    // A QPointer turns null when the sheet is deleted, so the later checks can test whether it
    // still exists.
    const QPointer<NewChatSheetView> sheet(qobject_cast<NewChatSheetView *>(
        actions.showNewChatSheet(WorkspaceCreationMode::worktree, m_chat, &window)));
    ASSERT_TRUE(sheet);
    sheet->model().setBranchName(QStringLiteral("fork-\u00e9t\u00e9"));
    sheet->model().createChat();
    // createChat returns while git is still working; the test needs that gap to cancel and delete
    // the sheet in.
    ASSERT_TRUE(sheet->model().isCreating());
    // Cancel while git works asks nothing; a sheet that goes all the same leaves the fork to come.
    sheet->cancelButton()->click();
    EXPECT_TRUE(sheet && sheet->isVisible());
    // Deleting the sheet directly goes past the ignored Cancel. The creation under way must not
    // depend on the sheet to finish or to report its chat.
    delete sheet.data();
    ASSERT_TRUE(waitUntil([&] { return !forks.empty(); }, 30000));
    // The accented branch name must reach the new chat unchanged.
    EXPECT_EQ(forks.front()->gitBranch(), QStringLiteral("fork-\u00e9t\u00e9"));
}

} // namespace

// At a larger text size the title is cut only where the row runs out of room: its widest grows
// with the size, and it never runs under the buttons on the right.
TEST_F(ChatHeaderTest, TheTitleWidensWithTheTextSize)
{
    // The text scale is shared by the whole process, so the destructor resets it to 1.0 even if an
    // ASSERT ends the test early.
    struct Restore {
        ~Restore() { design::DesignScale::shared().setTextSizeScale(1.0); }
    } restore;
    constexpr int wide = 1200;
    ChatViewHeader header;
    header.resize(wide, ChatViewHeader::titleRowHeight);
    header.show();
    QLabel *name = header.chatNameField();
    design::KestoNSButton *actionSettings = nullptr;
    // The button is picked out by its tooltip. It marks the limit that the title may not run past.
    for (auto *button : header.findChildren<design::KestoNSButton *>())
        if (button->toolTip() == "Action Settings")
            actionSettings = button;
    ASSERT_TRUE(actionSettings);
    const QString sentence
        = "Refactor the payment gateway so that a declined card is tried again later, with "
          "backoff and jitter, and its receipts are sent once";
    // Maps the right edge into the header's coordinates. The x is one past the widget's last
    // pixel, so it may equal the start of the next widget without overlapping it.
    const auto rightEdge
        = [&](QWidget *widget) { return widget->mapTo(&header, QPoint(widget->width(), 0)).x(); };

    for (const double scale : { 1.2, 1.4, 1.5 }) {
        SCOPED_TRACE(scale);
        // Each round narrows the header further down, so the next one has to start from the full
        // width again.
        header.resize(wide, ChatViewHeader::titleRowHeight);
        design::DesignScale::shared().setTextSizeScale(scale);
        // The label takes the new font some time after the scale changes, and measuring before
        // that would use the old size.
        ASSERT_TRUE(
            waitUntil([&] { return name->font().pixelSize() == design::designFont(13).pixelSize(); }));
        const QFontMetrics metrics(name->font());
        // The shortest start of the sentence wider than the title's widest at the standard size.
        int length = 1;
        // Grows the text until it is more than 4 pixels wider than the standard maximum, and past
        // any prefix that ends in a space, since the label's text is compared with it exactly.
        while (metrics.horizontalAdvance(sentence.left(length)) <= ChatViewHeader::titleMaxWidth + 4
               || sentence.at(length - 1) == ' ')
            ++length;
        const QString title = sentence.left(length);
        // Checks the test's own premise: the title is too wide for the standard maximum but fits
        // the scaled one. Otherwise the next checks could not tell the two limits apart.
        ASSERT_LT(metrics.horizontalAdvance(title), ChatViewHeader::titleMaxWidth * scale - 4);

        header.setTitle(title);
        EXPECT_EQ(name->text(), title);
        // In the wide row the title must appear whole, which it could not do if the maximum had
        // stayed at the standard size.
        EXPECT_GE(name->width(), metrics.horizontalAdvance(title));

        // A row that has room for more than the standard widest but not for the whole title at
        // this size: the title takes that room and stops short of the buttons.
        header.setTitle(sentence);
        const int titleLeft = name->mapTo(&header, QPoint(0, 0)).x();
        // Four pixels less than the scaled maximum, so the row and not the maximum is what limits
        // the title.
        const int room = int(ChatViewHeader::titleMaxWidth * scale) - 4;
        // Narrows the header by the surplus between title and button, as the button moves with the
        // right edge. If they are 600 pixels apart and room is 400, the header loses 200 and the
        // distance becomes 400.
        header.resize(wide - (actionSettings->x() - titleLeft - room), ChatViewHeader::titleRowHeight);
        ASSERT_TRUE(waitUntil([&] { return actionSettings->x() - titleLeft <= room; }));
        // The sentence was cut, yet the label is wider than the standard maximum, ends no later
        // than the button starts, and is wide enough for the text it shows.
        EXPECT_NE(name->text(), sentence);
        EXPECT_GT(name->width(), ChatViewHeader::titleMaxWidth);
        EXPECT_LE(rightEdge(name), actionSettings->x());
        EXPECT_LE(metrics.horizontalAdvance(name->text()), name->width());
    }
}
