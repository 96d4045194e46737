// A file tab covers the chat in the real window; leaving its workspace, by the sidebar or by an
// import, shows the next chat's transcript with its rows, and so does every other road to a chat.

#include "ChatWindowFixture.h"

#include "app/AppWindowPanels.h"
#include "app/MainMenu.h"
#include "git/OpenFileService.h"
#include "model/Message.h"
#include "model/Profile.h"
#include "ui/chat/ChatInputView.h"
#include "ui/design/KestoNSButton.h"
#include "ui/files/FileTreeItemModel.h"
#include "ui/files/FilesView.h"
#include "ui/files/SaveableTextView.h"
#include "ui/files/WorkspaceFileEditorViewController.h"
#include "ui/inspector/InspectorView.h"
#include "ui/overview/OverviewChatsSection.h"
#include "ui/overview/ProjectOverviewView.h"
#include "ui/sidebar/ProfileProjectListPage.h"
#include "ui/sidebar/SidebarPresenter.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/transcript/TranscriptView.h"
#include "ui/windows/QuickSearchView.h"
#include "ui/windows/QuickSearchViewModel.h"
#include "ui/windows/QuickSearchWindowController.h"
#include "ui/workspace/ChatTabPill.h"
#include "ui/workspace/FileTabPill.h"
#include "ui/workspace/WorkspaceTabBar.h"

#include <QFile>
#include <QListView>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

// Gives each test two workspaces of one project, each with an active chat that has stored
// messages, and a notes.txt in the repository to cover a chat with. Moving from one workspace to
// the other therefore always has rows to show, and an empty transcript means a fault in the window
// and not in the data.
class FileTabWindowTest : public ChatWindowTest
{
protected:
    FileTabWindowTest()
        : ChatWindowTest(QStringLiteral("other"))
    {
    }

    void SetUp() override
    {
        // The base comes first: the chat, project and repository used below are its work.
        ChatWindowTest::SetUp();
        // The messages get different times in the past, so their order does not depend on how fast
        // the setup runs.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        addMessage(chat, now.addSecs(-60));
        addMessage(chat, now.addSecs(-30));
        other = addWorkspace(QStringLiteral("Second"), project);
        otherChat = addChat(QStringLiteral("Next"), project);
        otherChat->setWorkspace(other);
        // With the active chat stored for both workspaces, selecting one leads to a known chat.
        other->setActiveChatId(otherChat->id());
        addMessage(otherChat, now.addSecs(-20));
        chat->workspace()->setActiveChatId(chat->id());
        // Saved before a test shows the window, so that what it loads from the store is complete.
        context().save();
        QFile file(repo + "/notes.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The roads that make a chat later expect exactly this text followed by what they typed.
        file.write("hello\n");
    }

    void TearDown() override
    {
        // The shared service is used by more than one test, so files left open here, some with
        // unsaved typing, would still be open in the next one. They are closed before the base's
        // teardown, while the workspaces' ids can still be read.
        for (const store::Ref<Workspace> &workspace : { chat->workspace(), other }) {
            for (const OpenFilePtr &file : OpenFileService::shared().openFiles(workspace->id()))
                OpenFileService::shared().close(file->url, workspace->id(), false);
        }
        ChatWindowTest::TearDown();
    }

    ui::ChatViewController *chatView() { return window->splitViewController()->chatViewController(); }

    transcript::TranscriptView *transcriptView()
    {
        return chatView()->transcriptView();
    }

    // The chat's transcript is on screen with its stored rows, the first one drawn.
    bool transcriptShows(const store::Ref<Chat> &shown)
    {
        transcript::TranscriptView *view = transcriptView();
        // A null view or no current chat counts as not shown yet, so the function can be polled
        // from the first moment.
        if (!view || !chatView()->currentChat() || chatView()->currentChat()->id() != shown->id())
            return false;
        if (!view->isVisible() || view->rowCount() == 0)
            return false;
        // A widget can count as visible and still be covered or scrolled away; visibleRegion() is
        // then empty and its height 0. Only a first row with some height left is really on screen.
        const QWidget *first = view->rowWidget(0);
        return first && first->isVisible() && first->visibleRegion().boundingRect().height() > 0;
    }

    // Clicks notes.txt in the Files tab of the window's workspace; its editor covers the chat.
    void openNotesFromTheFilesTab()
    {
        FilesView *files = window->splitViewController()->inspectorView()->filesView();
        const QUrl url = QUrl::fromLocalFile(repo + "/notes.txt");
        // The tree lists the folder in the background, and indexOf() gives an invalid index until
        // the file is there.
        ASSERT_TRUE(waitUntil([&] { return files->itemModel()->indexOf(url).isValid(); }, 10000));
        files->clickRow(files->itemModel()->indexOf(url));
        // Checked right after the click without a wait: the editor must cover the chat by the time
        // clickRow() returns. A failed ASSERT leaves only this helper, so tests that go on to use
        // the editor ask HasFatalFailure() after the call.
        ASSERT_NE(chatView()->fileEditorOverlay(), nullptr);
        ASSERT_TRUE(chatView()->fileEditorOverlay()->isVisible());
        EXPECT_FALSE(transcriptView()->isVisible());
    }

    // The workspace the tests move to, in the same project as the chat's own.
    store::Ref<Workspace> other;
    // The active chat of `other`, so the one expected whenever that workspace is shown.
    store::Ref<Chat> otherChat;
};

// Goes back and forth between the workspaces with a file open in the first. The overlay must come
// and go with the selection at once, while the rows may take a moment and are waited for.
TEST_F(FileTabWindowTest, LeavingAWorkspaceWhoseFileWasShownShowsTheNextChatsRows)
{
    ASSERT_TRUE(showChatInWindow());
    SidebarViewState *sidebar = window->splitViewController()->sidebarView()->state();
    const store::Ref<Workspace> first = chat->workspace();
    sidebar->selectWorkspace(first);
    ASSERT_TRUE(waitUntil([&] { return transcriptShows(chat); }, 10000));

    // Another workspace picked in the sidebar while the file covers the chat.
    openNotesFromTheFilesTab();
    sidebar->selectWorkspace(other);
    // No wait here: the first workspace's file must be gone as soon as the other one is selected.
    EXPECT_EQ(chatView()->fileEditorOverlay(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return transcriptShows(otherChat); }, 10000));

    // Back: the first workspace's file tab covers its chat again; closing the tab shows the chat.
    sidebar->selectWorkspace(first);
    // The open file belongs to its workspace, so coming back brings the editor back without
    // another click in the tree.
    ASSERT_NE(chatView()->fileEditorOverlay(), nullptr);
    EXPECT_FALSE(transcriptView()->isVisible());
    // Closed through the service and not by a click on the tab, so the window has to follow the
    // service's change.
    OpenFileService::shared().close(QUrl::fromLocalFile(repo + "/notes.txt"), first->id(), false);
    EXPECT_TRUE(waitUntil([&] { return transcriptShows(chat); }, 10000));

    // An import ends by showing the imported workspace, the file still covering the chat.
    openNotesFromTheFilesTab();
    ImportedWorkspaces imported;
    // One id is enough for the window to have a workspace to go to; it is an existing one, so no
    // real import runs.
    imported.workspaceIds = { other->id() };
    sidebar->showImported(project->id(), imported);
    EXPECT_EQ(chatView()->fileEditorOverlay(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return transcriptShows(otherChat); }, 10000));
}

// Every road that shows a chat shows its transcript and composer, also when a file of another
// workspace, with unsaved typing, covered the chat before; the typing stays in that file.
TEST_F(FileTabWindowTest, EveryRoadToAChatShowsItsTranscriptAndComposerOverAFileOfAnotherWorkspace)
{
    // The text holds the words "palette finds", which the quick search road types to find this one
    // message and through it the next chat.
    auto note = store::make<Message>(QUuid::createUuid(), MessageRole::assistant,
                                     QStringLiteral("where the palette finds the next chat"),
                                     MessageContentType::text, std::nullopt,
                                     QDateTime::currentDateTimeUtc(), std::nullopt, true);
    context().insert(note);
    note->setChat(otherChat);
    context().save();
    AppWindowPanels panels;
    // The panels installed before are put back by the guard. It is declared after `panels` and so
    // runs first, which means no pointer to a destroyed object stays installed.
    WindowPanels *const before = WindowPanels::installed();
    WindowPanels::install(&panels);
    const auto restorePanels = qScopeGuard([before] { WindowPanels::install(before); });

    ASSERT_TRUE(showChatInWindow());
    MainSplitViewController *split = window->splitViewController();
    SidebarViewState *sidebar = split->sidebarView()->state();
    const store::Ref<Workspace> first = chat->workspace();
    const QUrl notes = QUrl::fromLocalFile(repo + "/notes.txt");
    window->bringToFront();
    // Shortcuts such as Ctrl+K work only in the active window, so nothing is typed before it is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));

    // Asked anew at each use, because the overlay goes away and comes back during the test and a
    // kept pointer could be stale. It gives null while no file covers the chat.
    const auto editor = [&] {
        return static_cast<WorkspaceFileEditorViewController *>(chatView()->fileEditorOverlay());
    };
    // The name marks failures and becomes part of the typed words, `take` does what the user would
    // do, and `shown` is the chat that must be on screen afterwards.
    struct Road {
        const char *name;
        std::function<void()> take;
        store::Ref<Chat> shown;
    };
    const QList<Road> roads {
        { "quick search",
          [&] {
              // Sent to the file's text view, as the user is typing there when the palette is
              // called.
              QTest::keyClick(editor()->textView(), Qt::Key_K, Qt::ControlModifier);
              QuickSearchWindowController *palette = nullptr;
              // The palette is looked up at each poll, since it may be created only when it is
              // first opened.
              ASSERT_TRUE(waitUntil([&] {
                  palette = split->findChild<QuickSearchWindowController *>();
                  return palette && palette->isVisible();
              }));
              QTest::keyClicks(palette->view()->searchField(), QStringLiteral("palette finds"));
              // Each letter changes the query, so one result alone could belong to an earlier,
              // shorter text. Return is pressed only when the results match what is typed now.
              ASSERT_TRUE(waitUntil([&] {
                  return palette->viewModel()->resultsAreCurrent()
                      && palette->viewModel()->results().size() == 1u;
              }));
              QTest::keyClick(palette->view()->searchField(), Qt::Key_Return);
          },
          otherChat },
        // A notification's click and the terminals page go by the chat's id.
        { "a notification", [&] { split->navigateToChat(otherChat->id()); }, otherChat },
        // A new project's first chat is shown from the sidebar as a chat.
        { "the sidebar's chat", [&] { Q_EMIT split->sidebarView()->onSelectChat(otherChat); }, otherChat },
        { "the project overview's chat list",
          [&] {
              sidebar->showOverview(project);
              auto *page = static_cast<ui::ProjectOverviewView *>(split->projectInfoView());
              ui::OverviewChatsSection *chats = page->chatsSection();
              int row = -1;
              // The row is reset and searched again at each poll, as the list can still change
              // while the page loads. It is matched by the chat's workspace, not by its position.
              ASSERT_TRUE(waitUntil([&] {
                  row = -1;
                  for (int i = 0; i < chats->rows().size(); ++i) {
                      if (chats->rows().at(i)->workspace()->id() == other->id())
                          row = i;
                  }
                  return page->isVisible() && row >= 0;
              }));
              QListView *list = chats->list();
              const QModelIndex index = list->model()->index(row, 0);
              // A row below the edge of the list has to be scrolled in before its rectangle can be
              // clicked.
              list->scrollTo(index);
              QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
          },
          otherChat },
        { "the tab bar",
          [&] {
              design::TabPillButton *pill = chatView()->header()->tabBar()->pill(chat->id());
              ASSERT_TRUE(pill);
              // Aims at the title, so that no other part of the pill takes the click.
              QTest::mouseClick(pill, Qt::LeftButton, {}, pill->titleRect().center());
          },
          chat },
    };

    // Collects the typing of all rounds, as the file is never saved and stays open between them.
    // After two rounds it is " before quick-search before a-notification".
    QString typed;
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        // Each round starts from the first workspace with the file on top, whatever the round
        // before has shown.
        sidebar->selectWorkspace(first);
        openNotesFromTheFilesTab();
        // Stops the test if the file did not open, since editor() is used next without a check.
        ASSERT_FALSE(HasFatalFailure());
        const QString words = QStringLiteral(" before ") + QString::fromLatin1(road.name).replace(' ', '-');
        QTest::mouseClick(editor()->textView()->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        // The click gives the text view the focus but sets the cursor near the top; Ctrl+End moves
        // it to the end, so the rounds' words follow each other in order.
        QTest::keyClick(editor()->textView(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor()->textView(), words);
        typed += words;

        road.take();
        // An ASSERT that fails inside a road returns only from its lambda, so the failure is asked
        // for here.
        ASSERT_FALSE(HasFatalFailure());

        EXPECT_TRUE(waitUntil([&] { return transcriptShows(road.shown); }, 10000)) << "the transcript shows";
        ASSERT_TRUE(chatView()->inputView());
        EXPECT_TRUE(chatView()->inputView()->isVisible()) << "the composer shows";
        // The overlay may be removed or just hidden; both leave the chat free.
        EXPECT_TRUE(!editor() || !editor()->isVisible()) << "no file covers the chat";
        design::WorkspaceTabBar *bar = chatView()->header()->tabBar();
        ASSERT_TRUE(bar);
        ASSERT_TRUE(bar->pill(road.shown->id()));
        EXPECT_TRUE(bar->pill(road.shown->id())->isSelected()) << "the tab bar marks the chat";

        // The typing stays in the first workspace's open file, unsaved.
        const QList<OpenFilePtr> open = OpenFileService::shared().openFiles(first->id());
        // Still one file: the road neither closed it nor opened another.
        ASSERT_EQ(open.size(), 1);
        EXPECT_TRUE(open.front()->isDirty());
        // Looks for the typing of all rounds so far, so losing an earlier round's words fails too.
        EXPECT_TRUE(open.front()->text().contains(typed));
    }

    // Back in the first workspace its file shows again with all the typing.
    sidebar->selectWorkspace(first);
    // The last road selected the chat's tab in this same workspace, so the chat is what it shows
    // now; the file has to be made active again to be seen.
    OpenFileService::shared().setActiveFile(notes, first->id());
    ASSERT_TRUE(waitUntil([&] { return editor() && editor()->isVisible(); }));
    EXPECT_TRUE(editor()->textView()->toPlainText().contains(typed));
}

// Every road that makes a chat while a file of the workspace, typed into, covers the chat shows the
// new chat with its composer taking the keys; the file stays open in its tab with its typing.
TEST_F(FileTabWindowTest, EveryRoadThatMakesAChatShowsItOverTheFileWithItsComposerTakingTheKeys)
{
    // The sidebar's New Workspace road takes the project's menu from the sidebar's current page,
    // so the project is listed under a profile first.
    listUnderSignedInProfile(project);

    ASSERT_TRUE(showChatInWindow());
    MainSplitViewController *split = window->splitViewController();
    SidebarViewState *sidebar = split->sidebarView()->state();
    const store::Ref<Workspace> first = chat->workspace();
    window->bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));

    const auto editor
        = [&] { return static_cast<WorkspaceFileEditorViewController *>(chatView()->fileEditorOverlay()); };
    // Here the chat to expect does not exist yet, so a road only says whether the new chat belongs
    // to the file's workspace or to another one.
    struct Road {
        const char *name;
        std::function<void()> take;
        bool inTheSameWorkspace;
    };
    const QList<Road> roads {
        { "the tab bar's +",
          [&] { QTest::mouseClick(chatView()->header()->tabBar()->addButton(), Qt::LeftButton); }, true },
        { "Ctrl+Shift+T",
          [&] { QTest::keyClick(editor()->textView(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier); },
          true },
        { "the File menu's New Chat in Workspace",
          [&] { window->mainMenu()->action(KeyboardShortcutAction::newChatInWorkspace)->trigger(); }, true },
        { "Ctrl+T", [&] { QTest::keyClick(editor()->textView(), Qt::Key_T, Qt::ControlModifier); }, false },
        { "the sidebar's New Workspace",
          [&] {
              ProfileProjectListPage *page = nullptr;
              // The page may not be there at once; the condition stores it as soon as it is.
              ASSERT_TRUE(waitUntil([&] { return (page = split->sidebarView()->currentPage()) != nullptr; }));
              // The menu is not opened: its action is found by its label and triggered. The
              // unique_ptr deletes the menu when the road is done.
              std::unique_ptr<QMenu> menu(page->projectMenu(project));
              QAction *item = nullptr;
              for (QAction *action : menu->actions())
                  if (action->text() == "New Workspace")
                      item = action;
              ASSERT_TRUE(item);
              item->trigger();
          },
          false },
    };

    // Ids of the chats seen so far, with each round's new one added. A road that only went back to
    // an older chat, even one made in an earlier round, is caught by this.
    QSet<QUuid> known;
    for (const store::Ref<Chat> &existing : { chat, otherChat })
        known.insert(existing->id());
    QString typed;
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        sidebar->selectWorkspace(first);
        openNotesFromTheFilesTab();
        ASSERT_FALSE(HasFatalFailure());
        const QString words = QStringLiteral(" before ") + QString::fromLatin1(road.name);
        QTest::mouseClick(editor()->textView()->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        QTest::keyClick(editor()->textView(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor()->textView(), words);
        typed += words;

        road.take();
        ASSERT_FALSE(HasFatalFailure());

        // Read without a wait: the new chat must be the current one when the road returns.
        const store::Ref<Chat> made = chatView()->currentChat();
        ASSERT_TRUE(made);
        EXPECT_FALSE(known.contains(made->id())) << "the new chat is shown";
        known.insert(made->id());
        ASSERT_TRUE(made->workspace());
        // Compares two truths, so it fails both when a chat for this workspace lands elsewhere and
        // when a chat for a new workspace lands here.
        EXPECT_EQ(made->workspace()->id() == first->id(), road.inTheSameWorkspace);
        EXPECT_TRUE(!editor() || !editor()->isVisible()) << "no file covers the new chat";
        ASSERT_TRUE(chatView()->inputView());
        EXPECT_TRUE(chatView()->inputView()->isVisible()) << "the composer shows";
        design::WorkspaceTabBar *bar = chatView()->header()->tabBar();
        ASSERT_TRUE(bar && bar->pill(made->id()));
        EXPECT_TRUE(bar->pill(made->id())->isSelected()) << "the tab bar marks the new chat";

        // What is typed next goes into the new chat's composer.
        const QString prompt = QStringLiteral("prompt after ") + QString::fromLatin1(road.name);
        // The keys go to whichever widget has the focus and not to the composer by name, because
        // the focus is what is being tested. With no focus at all they go to the window.
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClicks(focus ? focus : window->window(), prompt);
        // An exact match: the new composer was empty and got every key, from the first one on.
        EXPECT_EQ(chatView()->inputView()->text(), prompt);

        // The file stays open in its tab with its typing and nothing else.
        const QList<OpenFilePtr> open = OpenFileService::shared().openFiles(first->id());
        ASSERT_EQ(open.size(), 1);
        EXPECT_TRUE(open.front()->isDirty());
        // Exact as well, so a prompt typed into the file by mistake would show. After the first
        // round the text is "hello\n before the tab bar's +".
        EXPECT_EQ(open.front()->text(), QStringLiteral("hello\n") + typed);
        // Only then does the bar belong to the file's workspace and show its tab; after the other
        // roads it shows another workspace's tabs.
        if (road.inTheSameWorkspace) {
            ASSERT_TRUE(bar->filePill(open.front()->url));
            EXPECT_TRUE(bar->filePill(open.front()->url)->isDirty());
        }
    }
}

// At 1,200 px two chats and four open files are more tabs than the strip holds: the active tab
// is in view, clear of the add button, and takes a click; every other tab can be scrolled to and
// clicked.
TEST_F(FileTabWindowTest, TheActiveTabIsInViewAndEveryTabCanBeReachedAtTwelveHundredPixels)
{
    // Both chats and all four files belong to this one workspace, so their six tabs share one
    // strip.
    const store::Ref<Workspace> first = chat->workspace();
    const auto second = addChat(QStringLiteral("Review"), project);
    second->setWorkspace(first);
    context().save();
    QList<QUrl> urls;
    for (const char *name : { "alpha.txt", "beta.txt", "gamma.txt", "delta.txt" }) {
        QFile file(repo + "/" + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("text\n");
        urls << QUrl::fromLocalFile(file.fileName());
    }
    ASSERT_TRUE(showChatInWindow());
    window->window()->resize(1200, 800);
    window->bringToFront();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    FilesView *files = window->splitViewController()->inspectorView()->filesView();
    // Each click makes its file the active one, so delta.txt, the last, ends up active at the far
    // end of the strip.
    for (const QUrl &url : urls) {
        ASSERT_TRUE(waitUntil([&] { return files->itemModel()->indexOf(url).isValid(); }, 10000));
        files->clickRow(files->itemModel()->indexOf(url));
    }
    design::WorkspaceTabBar *bar = chatView()->header()->tabBar();
    ASSERT_TRUE(bar);
    // Waits for all six tabs and for the last one's selection, as places measured earlier could
    // still change.
    ASSERT_TRUE(waitUntil([&] {
        return bar->pillOrder().size() == 2 && bar->filePillOrder().size() == 4
            && bar->filePill(urls.back())->isSelected();
    }));
    // Chats first, then files: 0 and 1 are the chats, 2 to 5 the files. isActive() counts the same
    // way, so the two must stay in step.
    QList<QWidget *> pills;
    for (QWidget *pill : bar->pillOrder())
        pills << pill;
    for (QWidget *pill : bar->filePillOrder())
        pills << pill;
    const QRect addButton = bar->addButton()->geometry();
    // Guards the test itself: if six tabs at their smallest width fitted, nothing would have to
    // scroll and the rest would prove nothing.
    ASSERT_LT(bar->width(), 6 * (design::WorkspaceTabBar::minTabWidth + design::WorkspaceTabBar::tabSpacing)
                                + 48)
        << "the tabs do not all fit";

    // Where a click at the middle of the pill lands in the window, and whether the pill shows whole.
    const auto inView = [&](QWidget *pill) {
        // The rectangle tells whether the pill lies inside the bar and clear of the add button.
        // The visible region tells whether it is also drawn whole, since a pill cut off by the
        // strip or covered by another widget keeps its full rectangle.
        const QRect inBar(pill->mapTo(bar, QPoint(0, 0)), pill->size());
        return bar->rect().contains(inBar) && !inBar.intersects(addButton)
            && pill->visibleRegion().boundingRect() == pill->rect();
    };
    const auto clickAtMiddle = [&](QWidget *pill) {
        QWidget *top = window->window();
        const QPoint middle = pill->mapTo(top, QPoint(pill->width() / 2, pill->height() / 2));
        // QTest sends a click straight to the widget it is given, even a covered one. So the
        // widget really at that point is looked up first, and if it is neither the pill nor inside
        // it, nothing is clicked and the result is false.
        QWidget *hit = top->childAt(middle);
        if (hit != pill && !pill->isAncestorOf(hit))
            return false;
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(top, middle));
        return true;
    };
    const auto isActive = [&](int i) {
        // A chat's tab is active only if no file is: the right chat must be current, the workspace
        // must have no active file and nothing may cover the chat. For a file, index 5 means
        // urls.at(3), delta.txt.
        if (i < 2) {
            const auto shown = i == 0 ? chat : second;
            return chatView()->currentChat() && chatView()->currentChat()->id() == shown->id()
                && !OpenFileService::shared().activeFileURL(first->id()) && !chatView()->fileEditorOverlay();
        }
        return OpenFileService::shared().activeFileURL(first->id()) == urls.at(i - 2);
    };

    QWidget *active = bar->filePill(urls.back());
    // Checked before any wheel turn: opening the file alone must have scrolled its tab into view.
    EXPECT_TRUE(inView(active)) << "the active tab shows whole, short of the add button";
    EXPECT_TRUE(clickAtMiddle(active)) << "nothing lies over the active tab";
    EXPECT_TRUE(isActive(5));

    // Every tab: the wheel scrolls it into view, a click on it makes it the active one.
    for (int order : { 0, 1, 2, 3, 4, 5, 0 }) {
        SCOPED_TRACE(order);
        QWidget *pill = pills.at(order);
        // A tab that starts in the left half of the bar needs the strip moved towards its
        // beginning, a turn of +120; the others need -120. In Qt 120 is one notch of an ordinary
        // wheel.
        const int step = pill->mapTo(bar, QPoint(0, 0)).x() < bar->width() / 2 ? 120 : -120;
        // Turns only as often as needed, not at all for a tab already in view. The limit of 40
        // lets a tab that can't be reached fail the check below instead of looping for ever.
        for (int turns = 0; turns < 40 && !inView(pill); ++turns) {
            // The bar takes the wheel wherever it turns over it (a pill passes it on; a sent event
            // is not passed on, so it goes to the bar).
            const QPointF middle(bar->width() / 2.0, bar->height() / 2.0);
            // Only the vertical angle is set, as an ordinary mouse sends it, so the bar has to
            // turn an up or down movement into a sideways one.
            QWheelEvent wheel(middle, QPointF(bar->mapToGlobal(middle.toPoint())), QPoint(), QPoint(0, step),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(bar, &wheel);
        }
        ASSERT_TRUE(inView(pill)) << "the wheel brings the tab into view";
        ASSERT_TRUE(clickAtMiddle(pill));
        EXPECT_TRUE(waitUntil([&] { return isActive(order); })) << "the click makes it the active tab";
        // Selecting a tab can move the strip again, so the place is checked once more after the
        // click.
        EXPECT_TRUE(inView(pill)) << "and it stays in view";
    }
}

} // namespace
