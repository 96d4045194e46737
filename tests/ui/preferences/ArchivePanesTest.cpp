// The archived chats and workspaces panes over a real store: what they list, their rows' details,
// selection, restore through the application, and permanent deletion after asking.

#include "GitRepoFixture.h"
#include "TestSupport.h"

#include "git/WorkspaceArchiveService.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "platform/store/ModelContainer.h"
#include "ui/design/DesignTokens.h"
#include "ui/preferences/ArchivedChatWindowController.h"
#include "ui/preferences/ArchivedItemsPane.h"
#include "ui/preferences/PreferencesHost.h"
#include "ui/preferences/PreferencesInspectorView.h"
#include "ui/preferences/PreferencesWindowController.h"

#include "ui/transcript/ChatTranscriptSource.h"
#include "ui/transcript/ReadOnlyMessageList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace corvane;
using namespace corvane::test;
using store::make;
using store::Ref;

namespace {

// Takes the application's place behind the preferences panes. It hands out the test's store and
// merely notes the ids passed to the two restore calls, so a restored item keeps its archived
// status and its row stays listed.
class StoreHost : public PreferencesHost
{
public:
    QUrl roadmapAddress() const override { return {}; }
    QUrl donateAddress() const override { return {}; }
    std::shared_ptr<store::ModelContainer> modelContainer() const override { return container; }
    void restoreAndNavigateToChat(const QUuid &id) override { restoredChats << id; }
    void restoreAndNavigateToWorkspace(const QUuid &id) override { restoredWorkspaces << id; }

    // Opened in SetUp and dropped in TearDown; ctx() dereferences it, so no record can be made
    // outside that span.
    std::shared_ptr<store::ModelContainer> container;
    // Gets one entry per call, so comparing it with a one-element list also proves that the
    // restore was asked for once.
    QList<QUuid> restoredChats;
    QList<QUuid> restoredWorkspaces;
};

// Records what archiving asks of the session registry.
class RecordingRegistry : public ArchiveSessionRegistry
{
public:
    // Ids are appended in call order without removing repeats, so a session closed twice would
    // show up as two entries.
    void closeChatSession(const QUuid &chatId) override { closed << chatId; }
    void notifySessionChanged(const QUuid &, bool) override { }
    void closeTerminalPanel(const QUuid &) override { }
    void closeGitMonitor(const QUuid &) override { }
    QList<QUuid> closed;
};

// Gives the tests a store on disk, a clock moved by hand and a recording host. The builders insert
// records without saving them. A test that watches a live view therefore changes a record, calls
// ctx().save(), then turn(), and checks the view after that.
class ArchivePanesTest : public GitRepoTest
{
protected:
    void SetUp() override
    {
        GitRepoTest::SetUp();
        // This is a static switch that outlasts the fixture object, so TearDown turns it on again.
        design::Timing::setAnimationsEnabled(false);
        store::StoreConfiguration config;
        config.name = QStringLiteral("Archive");
        config.folder = tempPath(QStringLiteral("store"));
        // Creates the folder with any missing parents before the store is opened in it.
        QDir().mkpath(config.folder);
        host.container = store::ModelContainer::open(modelSchema(), config);
        // The host is installed by address and is a member of the fixture, so it has to be
        // uninstalled before the fixture is destroyed. The same holds for the clock below.
        PreferencesHost::install(&host);
        // Three days after t0 fixes the ages the tests expect: an item archived at t0 plus one day
        // reads "2 days ago", and one archived at t0 plus two days reads "1 day ago".
        clock.setNow(t0.addDays(3));
        ArchivedItemsPane::setClock(&clock);
    }
    // Undoes SetUp roughly backwards: open chat windows go first, while the store behind their
    // chats still exists, then the static pointers are cleared, and the container is released
    // after the host can no longer be asked for it.
    void TearDown() override
    {
        for (ArchivedChatWindowController *open : ArchivedChatWindowController::openControllers())
            delete open;
        WorkspaceArchiveService::setSessionRegistry(nullptr);
        ArchivedItemsPane::setClock(nullptr);
        PreferencesHost::install(nullptr);
        host.container.reset();
        design::Timing::setAnimationsEnabled(true);
        GitRepoTest::TearDown();
    }
    store::ModelContext &ctx() { return host.container->mainContext(); }

    // Inserts a chat without saving it. The status is stored raw, and nullopt leaves the chat
    // without one. updatedSecs is an offset from t0 that decides the place in the list: a chat
    // with 20 is listed above one with 10. The archive date is separate from the status, so a chat
    // can be archived and have no date.
    Ref<Chat> chat(const QString &name, std::optional<QString> status, int updatedSecs, int messages = 0,
                   Ref<Project> project = nullptr, std::optional<QDateTime> archivedAt = std::nullopt)
    {
        auto c = ctx().insert(make<Chat>(QUuid::createUuid(), name, t0, 0, std::nullopt, std::nullopt, false,
                                         std::nullopt, std::nullopt));
        c->setStatusRaw(status);
        c->setUpdatedAtStorage(t0.addSecs(updatedSecs));
        c->setArchivedAt(archivedAt);
        c->setProject(project);
        // These messages share the time t0 and have no content, so they serve for counting; a test
        // that cares about their order inserts its own.
        for (int i = 0; i < messages; ++i) {
            auto m
                = ctx().insert(make<Message>(QUuid::createUuid(), MessageRole::user, "",
                                             MessageContentType::text, std::nullopt, t0, std::nullopt, true));
            m->setChat(c);
        }
        return c;
    }
    // Works like chat(), with the same meaning of status and updatedSecs, but takes neither chats
    // nor an archive date. Callers attach chats with setWorkspace and set the date themselves.
    Ref<Workspace> workspace(const QString &name, std::optional<QString> status, int updatedSecs,
                             Ref<Project> project = nullptr)
    {
        auto w
            = ctx().insert(make<Workspace>(QUuid::createUuid(), name, t0, t0, 0, WorkspacePlanStatus::backlog,
                                           std::nullopt, false, std::nullopt, std::nullopt));
        w->setStatusRaw(status);
        w->setUpdatedAtStorage(t0.addSecs(updatedSecs));
        w->setProject(project);
        return w;
    }
    // Delivers events that are already queued and never waits. The repeated passes let work that
    // queues further work settle. Results that take real time, such as a deletion, are awaited
    // with waitUntil instead.
    static void turn()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::sendPostedEvents();
    }
    // Clicks a row's part at its painted place.
    static void click(ArchivedItemsPane &pane, int row, ArchivedItemRowDelegate::Part part)
    {
        QListView *list = pane.listView();
        const QModelIndex index = list->model()->index(row, 0);
        // Both rectangles are in viewport coordinates, which is why the click is sent to the
        // viewport. They mean something once the list is laid out, so callers size and show the
        // pane and wait for its exposure first.
        const QRect rect = ArchivedItemRowDelegate::partRect(list->visualRect(index), index, part, list);
        // A row is clicked on its text, left of the buttons.
        const QPoint point
            = part == ArchivedItemRowDelegate::Part::row ? rect.topLeft() + QPoint(20, 10) : rect.center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
    }
    // A double click as the window system delivers it: a click, then a press that is a double
    // click, then its release.
    static void doubleClick(ArchivedItemsPane &pane, int row)
    {
        QListView *list = pane.listView();
        const QModelIndex index = list->model()->index(row, 0);
        // The same spot click() uses for a row's text: 20 pixels right of and 10 below the corner
        // of that part.
        const QPoint point = ArchivedItemRowDelegate::partRect(list->visualRect(index), index,
                                                               ArchivedItemRowDelegate::Part::row, list)
                                 .topLeft()
            + QPoint(20, 10);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, point);
    }
    // Finds the question among the widget's descendants, or returns null if none is showing.
    // Hidden boxes are skipped, since one already answered may still be a child when the next is
    // asked. This relies on the box not blocking: the click that raises it returns while it is
    // still open.
    static QMessageBox *confirmation(QWidget *pane)
    {
        for (auto *box : pane->findChildren<QMessageBox *>())
            if (box->isVisible())
                return box;
        return nullptr;
    }
    // Matches the button's whole text. If no button has it, nothing is clicked and the failure
    // surfaces in the caller's next checks.
    static void press(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == text)
                button->click();
    }

    // The origin of the dates in these tests. It is in UTC, so a day's offset is 86400 seconds.
    const QDateTime t0 = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    ManualClock clock;
    StoreHost host;
};

// Checks the filter, the order and the detail line, first for chats and then for workspaces. The
// items that must stay out carry the latest update times, so one that slipped through would take
// the top row and upset the checks below it.
TEST_F(ArchivePanesTest, ListsOnlyArchivedItemsNewestFirstWithTheirDetails)
{
    auto project = ctx().insert(make<Project>("Demo", QUrl::fromLocalFile("/demo"), 0));
    chat("active", QStringLiteral("active"), 50);
    chat("no status", std::nullopt, 60);
    chat("older", QStringLiteral("archived"), 10, 1);
    // Archived at t0 plus one day with the clock at t0 plus three, hence "2 days ago". The chat
    // "older" has no archive date, so its detail ends after the message count.
    chat("newer", QStringLiteral("archived"), 20, 3, project, t0.addDays(1));
    ctx().save();

    ArchivedChatsPreferencesView pane(nullptr);
    ASSERT_EQ(pane.rowCount(), 2);
    EXPECT_FALSE(pane.showsEmptyFace());
    EXPECT_EQ(pane.nameAt(0), "newer");
    EXPECT_EQ(pane.detailAt(0), QString::fromUtf8("Demo \u2022 3 messages \u2022 Archived 2 days ago"));
    EXPECT_EQ(pane.detailAt(1), QString::fromUtf8("Unknown Project \u2022 1 messages"));

    // While shown, the archive date moves on with the minutes and the row is painted again.
    QSignalSpy repainted(pane.listView()->model(), &QAbstractItemModel::dataChanged);
    // One millisecond short of the tick interval, so nothing may be repainted yet.
    clock.advance(ArchiveMinuteTick::intervalMs - 1);
    turn();
    EXPECT_EQ(repainted.count(), 0);
    // Adds the rest of a full day: (interval - 1) + (86400000 - interval + 1) = 86400000 ms, which
    // turns "2 days ago" into "3 days ago".
    clock.advance(86400 * 1000 - ArchiveMinuteTick::intervalMs + 1);
    turn();
    EXPECT_EQ(pane.detailAt(0), QString::fromUtf8("Demo \u2022 3 messages \u2022 Archived 3 days ago"));
    // One jump passes many tick intervals, so the number of repaints is left open and at least one
    // is required.
    EXPECT_GE(repainted.count(), 1);
    clock.setNow(t0.addDays(3));

    auto w1 = workspace("one chat", QStringLiteral("archived"), 30, project);
    // The chat has no project of its own; the "Demo" in this workspace's row comes from the
    // workspace.
    chat("c", QStringLiteral("archived"), 0, 3)->setWorkspace(w1);
    auto w0 = workspace("empty", QStringLiteral("archived"), 5);
    auto w2 = workspace("two chats", QStringLiteral("archived"), 40);
    // These two chats are active and still count: a workspace's totals take in its chats whatever
    // their status. With one message each they give "2 chats, 2 messages".
    chat("a", QStringLiteral("active"), 0, 1)->setWorkspace(w2);
    chat("b", QStringLiteral("active"), 0, 1)->setWorkspace(w2);
    workspace("live", QStringLiteral("active"), 50);
    ctx().save();
    ArchivedWorkspacesPreferencesView workspaces(nullptr);
    ASSERT_EQ(workspaces.rowCount(), 3);
    // The order follows the update offsets 40, 30 and 5, not the order of insertion, which was 30,
    // 5, 40.
    const QString expected[] = {
        QString::fromUtf8("Unknown Project \u2022 2 chats, 2 messages"),
        QString::fromUtf8("Demo \u2022 1 chat, 3 messages"),
        QString::fromUtf8("Unknown Project \u2022 0 chats, 0 messages"),
    };
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(workspaces.detailAt(row), expected[row]) << row;
}

// The pane is built over an empty store and never rebuilt, so whatever it shows later must have
// reached it through a save.
TEST_F(ArchivePanesTest, FollowsTheStoreLiveBetweenEmptyAndListedFaces)
{
    ArchivedChatsPreferencesView pane(nullptr);
    EXPECT_TRUE(pane.showsEmptyFace());
    auto c = chat("later", QStringLiteral("active"), 0);
    ctx().save();
    turn();
    EXPECT_TRUE(pane.showsEmptyFace());
    // Changing the raw status is enough to bring the chat into the list. Its archive date stays
    // unset, so the detail has no "Archived" part.
    c->setStatusRaw(QStringLiteral("archived"));
    ctx().save();
    turn();
    EXPECT_FALSE(pane.showsEmptyFace());
    ASSERT_EQ(pane.rowCount(), 1);
    EXPECT_EQ(pane.detailAt(0), QString::fromUtf8("Unknown Project \u2022 0 messages"));

    // A rename and a new message repaint the listed row.
    QSignalSpy changed(pane.listView()->model(), &QAbstractItemModel::dataChanged);
    c->setName(QStringLiteral("renamed"));
    auto m = ctx().insert(make<Message>(QUuid::createUuid(), MessageRole::user, "", MessageContentType::text,
                                        std::nullopt, t0, std::nullopt, true));
    m->setChat(c);
    ctx().save();
    turn();
    // The rename and the message are saved together but may be reported in one change or several,
    // so the exact count is not fixed.
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(pane.nameAt(0), "renamed");
    EXPECT_EQ(pane.detailAt(0), QString::fromUtf8("Unknown Project \u2022 1 messages"));

    // Restored elsewhere: the row leaves and the empty face is back.
    c->setStatusRaw(QStringLiteral("active"));
    ctx().save();
    turn();
    EXPECT_EQ(pane.rowCount(), 0);
    EXPECT_TRUE(pane.showsEmptyFace());
}

// Runs one script against both kinds of pane. State and pane are new in each round, but the store
// and the host are shared, which is why the round ends by emptying them.
TEST_F(ArchivePanesTest, RowsSelectRestoreAndAskBeforeDeleting)
{
    for (const auto kind : { ArchivedItemsPane::Kind::chats, ArchivedItemsPane::Kind::workspaces }) {
        SCOPED_TRACE(kind == ArchivedItemsPane::Kind::chats ? "chats" : "workspaces");
        const bool chats = kind == ArchivedItemsPane::Kind::chats;
        QUuid first, second;
        if (chats) {
            // Just the first item has messages. Once it is deleted no message may remain, which
            // shows that its messages went with it.
            first = chat("first", QStringLiteral("archived"), 20, 2)->id();
            second = chat("second", QStringLiteral("archived"), 10)->id();
        } else {
            auto w = workspace("first", QStringLiteral("archived"), 20);
            // Here the messages sit one level deeper, in a chat inside the workspace, so the
            // deletion has to reach through the chat to them.
            chat("inside", QStringLiteral("archived"), 0, 2)->setWorkspace(w);
            first = w->id();
            second = workspace("second", QStringLiteral("archived"), 10)->id();
        }
        ctx().save();
        // Declared before the pane that is given its address, so it is destroyed after the pane.
        PreferencesStateModel state;
        // Gives both kinds one form for the checks: the id of the selected item, or a null id when
        // nothing is selected.
        const auto selectedId = [&]() -> QUuid {
            if (chats)
                return state.selectedArchivedChat() ? state.selectedArchivedChat()->id() : QUuid();
            return state.selectedArchivedWorkspace() ? state.selectedArchivedWorkspace()->id() : QUuid();
        };
        ArchivedItemsPane pane(kind, &state);
        pane.resize(650, 400);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

        using Part = ArchivedItemRowDelegate::Part;
        click(pane, 0, Part::row);
        EXPECT_EQ(selectedId(), first);
        click(pane, 1, Part::row);
        EXPECT_EQ(selectedId(), second);
        // Clicking the selected row again clears the selection, whereas clicking another row, as
        // just above, moves it.
        click(pane, 1, Part::row);
        EXPECT_TRUE(selectedId().isNull());

        // Restore goes to the application and leaves the selection alone.
        click(pane, 0, Part::row);
        click(pane, 0, Part::restore);
        EXPECT_EQ(chats ? host.restoredChats : host.restoredWorkspaces, QList<QUuid> { first });
        EXPECT_EQ(selectedId(), first);

        // Cancel deletes nothing.
        click(pane, 0, Part::remove);
        QMessageBox *box = confirmation(&pane);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), "Permanently Delete \"first\"?");
        EXPECT_EQ(
            box->informativeText(),
            chats
                ? "This will permanently delete this chat and all its messages. This action cannot be undone."
                : "This will permanently delete this workspace and all its chats and messages. This "
                  "action cannot be undone.");
        press(box, "Cancel");
        turn();
        EXPECT_EQ(pane.rowCount(), 2);
        EXPECT_EQ(selectedId(), first);

        // Delete Permanently removes it from the store and the list, and its selection goes.
        click(pane, 0, Part::remove);
        // Looked up afresh, as the pointer from the cancelled question must not be taken for the
        // new one.
        box = confirmation(&pane);
        ASSERT_TRUE(box);
        press(box, "Delete Permanently");
        // The deletion need not be finished when the button's click returns, so the test waits for
        // the row to leave before reading the store.
        ASSERT_TRUE(waitUntil([&] { return pane.rowCount() == 1; }));
        EXPECT_EQ(pane.nameAt(0), "second");
        EXPECT_TRUE(selectedId().isNull());
        EXPECT_TRUE(ctx().fetch<Message>().empty());
        if (chats)
            EXPECT_EQ(ctx().fetch<Chat>().size(), 1u);
        else
            EXPECT_EQ(ctx().fetch<Workspace>().size(), 1u);

        // Start the next kind afresh.
        for (const auto &c : ctx().fetch<Chat>())
            ctx().remove(c);
        for (const auto &w : ctx().fetch<Workspace>())
            ctx().remove(w);
        ctx().save();
        host.restoredChats.clear();
        host.restoredWorkspaces.clear();
    }
}

// The texts of a view's labels with the given name, in order.
QStringList texts(QWidget *view, const QString &name)
{
    // The search covers nested children too. A label that does not exist adds nothing, so an empty
    // list means that the line is not shown, while a label without text still adds an entry.
    QStringList out;
    for (auto *label : view->findChildren<QLabel *>(name))
        out << label->text();
    return out;
}

// Builds one view per case and compares its labels by object name; an empty expectation means that
// the label must be absent. The "Archived" line depends on the archive date, not the status:
// "solo" has the archived status but no date, and gets no such line.
TEST_F(ArchivePanesTest, InspectorShowsTheSelectedItemsDetails)
{
    struct Case {
        const char *name;
        // Called when its case runs, so a case's records do not exist before its turn. They are
        // never saved, so the view has to read them from the record itself.
        std::function<PreferencesInspectorContent()> make;
        QStringList title, detail, archived, branch, noChats, placeholder;
    };
    auto project = ctx().insert(make<Project>("Demo", QUrl::fromLocalFile("/demo"), 0));
    const Case cases[] = {
        { "nothing",
          [] { return PreferencesInspectorContent::none(); },
          {},
          {},
          {},
          {},
          {},
          { "Select an item to view details" } },
        { "chat with one message, no project, not archived",
          [&] { return PreferencesInspectorContent::of(chat("solo", QStringLiteral("archived"), 0, 1)); },
          { "solo" },
          { QString::fromUtf8("Unknown Project \u2022 1 messages") },
          {},
          {},
          {},
          {} },
        { "archived chat of a project",
          [&] {
              // Archived at t0 plus two days against a clock at t0 plus three: "1 day ago", with
              // the singular "day".
              return PreferencesInspectorContent::of(
                  chat("talk", QStringLiteral("archived"), 0, 2, project, t0.addDays(2)));
          },
          { "talk" },
          { QString::fromUtf8("Demo \u2022 2 messages") },
          { "Archived 1 day ago" },
          {},
          {},
          {} },
        { "empty workspace with an empty branch",
          [&] {
              auto w = workspace("bare", QStringLiteral("archived"), 0);
              // A branch that is set to an empty QString still gets its label; it is not treated
              // as having no branch.
              w->setGitBranch(QString());
              return PreferencesInspectorContent::of(w);
          },
          { "bare" },
          { QString::fromUtf8("Unknown Project \u2022 0 chats \u2022 0 messages") },
          {},
          { "" },
          { "No chats in this workspace" },
          {} },
        { "workspace with one chat",
          [&] {
              auto w = workspace("one", QStringLiteral("archived"), 0, project);
              w->setGitBranch(QStringLiteral("feature/x"));
              // Two days before the clock's t0 plus three, hence "Archived 2 days ago".
              w->setArchivedAt(t0.addDays(1));
              chat("inside", QStringLiteral("archived"), 0, 3)->setWorkspace(w);
              return PreferencesInspectorContent::of(w);
          },
          { "one" },
          { QString::fromUtf8("Demo \u2022 1 chat \u2022 3 messages") },
          { "Archived 2 days ago" },
          { "feature/x" },
          {},
          {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each case keeps labels of the previous one from being found.
        PreferencesInspectorView view(c.make());
        EXPECT_EQ(texts(&view, "inspectorTitle"), c.title);
        EXPECT_EQ(texts(&view, "inspectorDetail"), c.detail);
        EXPECT_EQ(texts(&view, "inspectorArchived"), c.archived);
        EXPECT_EQ(texts(&view, "inspectorBranch"), c.branch);
        EXPECT_EQ(texts(&view, "inspectorNoChats"), c.noChats);
        EXPECT_EQ(texts(&view, "inspectorPlaceholder"), c.placeholder);
    }
}

// Drives the real preferences window from pane to inspector: a selection opens the inspector
// column, a different selection swaps its view, and clearing the selection closes the column.
TEST_F(ArchivePanesTest, WindowInspectorFollowsTheSelection)
{
    auto first = chat("first", QStringLiteral("archived"), 20);
    auto second = chat("second", QStringLiteral("archived"), 10);
    ctx().save();
    PreferencesWindowController::show(PreferencesTab::archivedChats);
    PreferencesWindowController *controller = PreferencesWindowController::current();
    turn();
    EXPECT_TRUE(controller->inspectorCollapsed());
    EXPECT_FALSE(controller->inspectorView()->content().chat);

    // The window hands out its panes as a more general type; the cast holds because this tab's
    // pane is an ArchivedItemsPane.
    auto *pane = static_cast<ArchivedItemsPane *>(controller->pane(PreferencesTab::archivedChats));
    // Selects through the pane directly, so no painted rows or window exposure are needed here.
    pane->toggleSelection(0);
    turn();
    EXPECT_FALSE(controller->inspectorCollapsed());
    ASSERT_TRUE(controller->inspectorView()->content().chat);
    EXPECT_EQ(controller->inspectorView()->content().chat->id(), first->id());
    // Becomes null when the view is destroyed, which is how the check after the next selection
    // tells a replaced view from a reused one.
    QPointer<PreferencesInspectorView> shown = controller->inspectorView();

    pane->toggleSelection(1);
    turn();
    EXPECT_EQ(controller->inspectorView()->content().chat->id(), second->id());
    // A new view replaced the old one (compared by life, not by address, which may be reused).
    EXPECT_FALSE(shown);

    // Deselecting collapses the column and keeps what it showed.
    shown = controller->inspectorView();
    pane->toggleSelection(1);
    turn();
    EXPECT_TRUE(controller->inspectorCollapsed());
    EXPECT_EQ(controller->inspectorView(), shown);
    // Removes the window while the store is still open; TearDown closes chat windows, not this
    // one.
    delete controller;
}

// Keeps one view over a changing record and checks that its labels and message list follow each
// save, and that its age line follows the clock.
TEST_F(ArchivePanesTest, InspectorFollowsItsRecordLive)
{
    auto project = ctx().insert(make<Project>("Demo", QUrl::fromLocalFile("/demo"), 0));
    auto c = chat("talk", QStringLiteral("archived"), 0, 2, project, t0.addDays(2));
    ctx().save();
    PreferencesInspectorView view(PreferencesInspectorContent::of(c));
    // An assertion rather than an expectation, because the list is dereferenced from here on.
    ASSERT_TRUE(view.messageList());
    EXPECT_EQ(view.messageList()->source()->rowCount(), 2);

    c->setName(QStringLiteral("renamed"));
    auto m = ctx().insert(make<Message>(QUuid::createUuid(), MessageRole::user, "", MessageContentType::text,
                                        std::nullopt, t0.addSecs(5), std::nullopt, true));
    m->setChat(c);
    ctx().save();
    turn();
    EXPECT_EQ(texts(&view, "inspectorTitle"), QStringList { "renamed" });
    EXPECT_EQ(texts(&view, "inspectorDetail"), QStringList { QString::fromUtf8("Demo \u2022 3 messages") });
    EXPECT_EQ(view.messageList()->source()->rowCount(), 3);

    // The archive date moves on while shown; a restore takes its line away.
    EXPECT_EQ(texts(&view, "inspectorArchived"), QStringList { "Archived 1 day ago" });
    // One day in milliseconds moves the clock from t0 plus three days to plus four, so a chat
    // archived at plus two goes from 1 day to 2. Nothing is saved here: the passing time alone
    // must refresh the line.
    clock.advance(86400 * 1000);
    turn();
    EXPECT_EQ(texts(&view, "inspectorArchived"), QStringList { "Archived 2 days ago" });
    // Clearing the date is enough to remove the line; the status is still archived.
    c->setArchivedAt(std::nullopt);
    ctx().save();
    turn();
    EXPECT_TRUE(texts(&view, "inspectorArchived").isEmpty());

    // A workspace's chats follow too.
    auto w = workspace("bare", QStringLiteral("archived"), 0);
    ctx().save();
    PreferencesInspectorView workspaceView(PreferencesInspectorContent::of(w));
    EXPECT_EQ(texts(&workspaceView, "inspectorNoChats"), QStringList { "No chats in this workspace" });
    // Saving this changes a chat that did not exist when the view was built, so the view has to
    // notice chats joining its workspace as well as edits to the workspace itself.
    chat("inside", QStringLiteral("archived"), 0, 1)->setWorkspace(w);
    ctx().save();
    turn();
    EXPECT_TRUE(texts(&workspaceView, "inspectorNoChats").isEmpty());
    EXPECT_EQ(workspaceView.findChildren<QWidget *>("inspectorChatRow").size(), 1);
    EXPECT_EQ(texts(&workspaceView, "inspectorDetail"),
              QStringList { QString::fromUtf8("Unknown Project \u2022 1 chat \u2022 1 messages") });
}

// Takes one chat window through its life: opened by a double click, brought forward by another,
// kept after a cancelled deletion, and closed by a restore. The quotes in the chat's name check
// that titles and the question show it unchanged.
TEST_F(ArchivePanesTest, ADoubleClickedChatOpensOneWindowThatRestores)
{
    auto project = ctx().insert(make<Project>("Demo", QUrl::fromLocalFile("/demo"), 0));
    auto first = chat("say \"hi\"", QStringLiteral("archived"), 20, 0, project);
    // Message i is stamped t0 + 100 - i seconds, so "0" is at 100, "1" at 99 and "2" at 98. Sorted
    // oldest first, "2" comes to the front.
    for (int i = 0; i < 3; ++i) {
        // Stored newest first: the window lists them oldest first.
        auto m = ctx().insert(make<Message>(QUuid::createUuid(), MessageRole::user, QString::number(i),
                                            MessageContentType::text, std::nullopt, t0.addSecs(100 - i),
                                            std::nullopt, true));
        m->setChat(first);
    }
    chat("second", QStringLiteral("archived"), 10);
    ctx().save();
    PreferencesStateModel state;
    ArchivedChatsPreferencesView pane(&state);
    pane.resize(650, 400);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

    doubleClick(pane, 0);
    ASSERT_EQ(ArchivedChatWindowController::openControllers().size(), 1);
    ArchivedChatWindowController *window = ArchivedChatWindowController::openControllers().front();
    EXPECT_EQ(window->chat()->id(), first->id());
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(window->titleLabel()->text(), "say \"hi\"");
    EXPECT_EQ(window->window()->windowTitle(), "say \"hi\"");
    EXPECT_EQ(window->restoreButton()->text(), "Restore");
    EXPECT_EQ(window->deleteButton()->text(), "Delete");
    const auto &items = window->messageList()->source()->items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items.front().message->content(), "2");
    // The rows stand on the window's own backdrop: the list below them shows it, not a fill of
    // its own.
    QWidget *viewport = window->messageList()->viewport();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
    const QImage shown = window->window()->grab().toImage();
    // A point 40 pixels from the right edge and 8 from the bottom of the list, mapped into the
    // window because the picture was taken of the whole window. The three messages must leave it
    // uncovered.
    const QPoint emptyCorner = viewport->mapTo(window->window(), QPoint(viewport->width() - 40, viewport->height() - 8));
    // name() gives the colour as #rrggbb, so the comparison is on the visible colour without
    // alpha.
    EXPECT_EQ(shown.pixelColor(emptyCorner).name(), window->window()->palette().color(QPalette::Window).name());
    // The double click's first click selected the row; the rest did not toggle it back.
    ASSERT_TRUE(state.selectedArchivedChat());
    EXPECT_EQ(state.selectedArchivedChat()->id(), first->id());

    // Again: the same window comes forward.
    doubleClick(pane, 0);
    EXPECT_EQ(ArchivedChatWindowController::openControllers(),
              QList<ArchivedChatWindowController *> { window });
    // A workspace row opens nothing.
    ArchivedWorkspacesPreferencesView workspaces(nullptr);
    workspaces.openWindow(0);
    EXPECT_EQ(ArchivedChatWindowController::openControllers().size(), 1);

    // Delete asks with the chat's name as it is; Cancel keeps everything.
    window->deleteButton()->click();
    // The window raises its own question, so the search starts from the window and not from the
    // pane.
    QMessageBox *box = confirmation(window->window());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Permanently Delete \"say \"hi\"\"?");
    EXPECT_EQ(box->informativeText(),
              "This will permanently delete this chat and all its messages. This action cannot be undone.");
    press(box, "Cancel");
    turn();
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(ctx().fetch<Chat>().size(), 2u);

    // Restore goes to the application and closes the window.
    QPointer<ArchivedChatWindowController> alive(window);
    window->restoreButton()->click();
    EXPECT_EQ(host.restoredChats, QList<QUuid> { first->id() });
    // The controller leaves the list of open windows at once, but the object itself may live a
    // little longer, so its end is awaited through the QPointer.
    EXPECT_TRUE(ArchivedChatWindowController::openControllers().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !alive; }));
    EXPECT_EQ(first->statusRaw(), QString("archived")) << "the application restores, not the window";
}

// Deletes a chat that has a real git worktree and checks what goes with it: record, messages,
// session and folder. Then it checks that windows close when their chats are restored or deleted
// directly in the store.
TEST_F(ArchivePanesTest, TheChatWindowDeletesWithSessionAndWorktreeAndFollowsTheArchive)
{
    RecordingRegistry registry;
    WorkspaceArchiveService::setSessionRegistry(&registry);
    const QString repo = makeRepo(QStringLiteral("repo"));
    // git needs a commit to start the new branch from before it can add the worktree.
    commitFile(repo, QStringLiteral("a.txt"), "a");
    const QString worktree = tempPath(QStringLiteral("wt-doomed"));
    git(repo, { "worktree", "add", "-q", "-b", "doomed", worktree });
    auto project = ctx().insert(make<Project>("repo", QUrl::fromLocalFile(repo), 0));
    auto doomed = chat("doomed", QStringLiteral("archived"), 30, 2, project);
    doomed->setUsesWorktree(true);
    // Together with the flag above, this ties the chat to the folder on disk that its deletion
    // must remove.
    doomed->setWorktreePath(worktree);
    auto elsewhere = chat("restored elsewhere", QStringLiteral("archived"), 20);
    auto removed = chat("deleted elsewhere", QStringLiteral("archived"), 10);
    ctx().save();
    // Copied now because the record is gone from the store by the time the id is looked up and
    // compared.
    const QUuid doomedId = doomed->id();

    auto *window = ArchivedChatWindowController::show(doomed);
    window->deleteButton()->click();
    QMessageBox *box = confirmation(window->window());
    ASSERT_TRUE(box);
    press(box, "Delete Permanently");
    // Read straight after the answer, while the deletion is still under way and the window still
    // exists. After the wait below, the pointer is no longer used.
    EXPECT_FALSE(window->deleteButton()->isEnabled()) << "one deletion at a time";
    // The window's closing is the sign that the deletion is through; the store, the registry and
    // the disk are examined after it.
    ASSERT_TRUE(waitUntil([] { return ArchivedChatWindowController::openControllers().isEmpty(); }));
    EXPECT_FALSE(ctx().fetchFirst(Chat::Keys::id == doomedId));
    EXPECT_TRUE(ctx().fetch<Message>().empty());
    EXPECT_EQ(registry.closed, QList<QUuid> { doomedId });
    EXPECT_FALSE(QFileInfo::exists(worktree));

    // A chat restored or deleted by someone else takes its window with it.
    auto *restoredWindow = ArchivedChatWindowController::show(elsewhere);
    auto *deletedWindow = ArchivedChatWindowController::show(removed);
    EXPECT_EQ(ArchivedChatWindowController::openControllers().size(), 2);
    elsewhere->setStatusRaw(QStringLiteral("active"));
    ctx().save();
    // The pointer is just compared here, never dereferenced, so the check holds even after the
    // controller has been destroyed.
    ASSERT_TRUE(
        waitUntil([&] { return !ArchivedChatWindowController::openControllers().contains(restoredWindow); }));
    // One chat's restore must close its own window and leave the other one open.
    EXPECT_TRUE(ArchivedChatWindowController::openControllers().contains(deletedWindow));
    ctx().remove(removed);
    ctx().save();
    EXPECT_TRUE(waitUntil([] { return ArchivedChatWindowController::openControllers().isEmpty(); }));
}

} // namespace
