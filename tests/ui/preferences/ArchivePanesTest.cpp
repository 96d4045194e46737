// The archived chats and workspaces panes over a real store: what they list, their rows' details,
// selection, restore through the application, and permanent deletion after asking.

#include "TestSupport.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "platform/store/ModelContainer.h"
#include "ui/design/DesignTokens.h"
#include "ui/preferences/ArchivedItemsPane.h"
#include "ui/preferences/PreferencesHost.h"
#include "ui/preferences/PreferencesInspectorView.h"
#include "ui/preferences/PreferencesWindowController.h"

#include <QLabel>

#include <QAbstractButton>
#include <QApplication>
#include <QListView>
#include <QMessageBox>
#include <QTest>

using namespace corvane;
using namespace corvane::test;
using store::make;
using store::Ref;

namespace {

class StoreHost : public PreferencesHost
{
public:
    QUrl roadmapAddress() const override { return {}; }
    QUrl donateAddress() const override { return {}; }
    std::shared_ptr<store::ModelContainer> modelContainer() const override { return container; }
    void restoreAndNavigateToChat(const QUuid &id) override { restoredChats << id; }
    void restoreAndNavigateToWorkspace(const QUuid &id) override { restoredWorkspaces << id; }

    std::shared_ptr<store::ModelContainer> container;
    QList<QUuid> restoredChats;
    QList<QUuid> restoredWorkspaces;
};

class ArchivePanesTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        design::Timing::setAnimationsEnabled(false);
        store::StoreConfiguration config;
        config.name = QStringLiteral("Archive");
        config.folder = tempPath(QStringLiteral("store"));
        QDir().mkpath(config.folder);
        host.container = store::ModelContainer::open(modelSchema(), config);
        PreferencesHost::install(&host);
        clock.setNow(t0.addDays(3));
        ArchivedItemsPane::setClock(&clock);
    }
    void TearDown() override
    {
        ArchivedItemsPane::setClock(nullptr);
        PreferencesHost::install(nullptr);
        host.container.reset();
        design::Timing::setAnimationsEnabled(true);
        CorvaneTest::TearDown();
    }
    store::ModelContext &ctx() { return host.container->mainContext(); }

    Ref<Chat> chat(const QString &name, std::optional<QString> status, int updatedSecs, int messages = 0,
                   Ref<Project> project = nullptr, std::optional<QDateTime> archivedAt = std::nullopt)
    {
        auto c = ctx().insert(make<Chat>(QUuid::createUuid(), name, t0, 0, std::nullopt, std::nullopt, false,
                                         std::nullopt, std::nullopt));
        c->setStatusRaw(status);
        c->setUpdatedAtStorage(t0.addSecs(updatedSecs));
        c->setArchivedAt(archivedAt);
        c->setProject(project);
        for (int i = 0; i < messages; ++i) {
            auto m
                = ctx().insert(make<Message>(QUuid::createUuid(), MessageRole::user, "",
                                             MessageContentType::text, std::nullopt, t0, std::nullopt, true));
            m->setChat(c);
        }
        return c;
    }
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
        const QRect rect = ArchivedItemRowDelegate::partRect(list->visualRect(index), index, part, list);
        // A row is clicked on its text, left of the buttons.
        const QPoint point
            = part == ArchivedItemRowDelegate::Part::row ? rect.topLeft() + QPoint(20, 10) : rect.center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
    }
    static QMessageBox *confirmation(QWidget *pane)
    {
        for (auto *box : pane->findChildren<QMessageBox *>())
            if (box->isVisible())
                return box;
        return nullptr;
    }
    static void press(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == text)
                button->click();
    }

    const QDateTime t0 = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    ManualClock clock;
    StoreHost host;
};

TEST_F(ArchivePanesTest, ListsOnlyArchivedItemsNewestFirstWithTheirDetails)
{
    auto project = ctx().insert(make<Project>("Demo", QUrl::fromLocalFile("/demo"), 0));
    chat("active", QStringLiteral("active"), 50);
    chat("no status", std::nullopt, 60);
    chat("older", QStringLiteral("archived"), 10, 1);
    chat("newer", QStringLiteral("archived"), 20, 3, project, t0.addDays(1));
    ctx().save();

    ArchivedChatsPreferencesView pane(nullptr);
    ASSERT_EQ(pane.rowCount(), 2);
    EXPECT_FALSE(pane.showsEmptyFace());
    EXPECT_EQ(pane.nameAt(0), "newer");
    EXPECT_EQ(pane.detailAt(0), QString::fromUtf8("Demo \u2022 3 messages \u2022 Archived 2 days ago"));
    EXPECT_EQ(pane.detailAt(1), QString::fromUtf8("Unknown Project \u2022 1 messages"));

    auto w1 = workspace("one chat", QStringLiteral("archived"), 30, project);
    chat("c", QStringLiteral("archived"), 0, 3)->setWorkspace(w1);
    auto w0 = workspace("empty", QStringLiteral("archived"), 5);
    auto w2 = workspace("two chats", QStringLiteral("archived"), 40);
    chat("a", QStringLiteral("active"), 0, 1)->setWorkspace(w2);
    chat("b", QStringLiteral("active"), 0, 1)->setWorkspace(w2);
    workspace("live", QStringLiteral("active"), 50);
    ctx().save();
    ArchivedWorkspacesPreferencesView workspaces(nullptr);
    ASSERT_EQ(workspaces.rowCount(), 3);
    const QString expected[] = {
        QString::fromUtf8("Unknown Project \u2022 2 chats, 2 messages"),
        QString::fromUtf8("Demo \u2022 1 chat, 3 messages"),
        QString::fromUtf8("Unknown Project \u2022 0 chats, 0 messages"),
    };
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(workspaces.detailAt(row), expected[row]) << row;
}

TEST_F(ArchivePanesTest, FollowsTheStoreLiveBetweenEmptyAndListedFaces)
{
    ArchivedChatsPreferencesView pane(nullptr);
    EXPECT_TRUE(pane.showsEmptyFace());
    auto c = chat("later", QStringLiteral("active"), 0);
    ctx().save();
    turn();
    EXPECT_TRUE(pane.showsEmptyFace());
    c->setStatusRaw(QStringLiteral("archived"));
    ctx().save();
    turn();
    EXPECT_FALSE(pane.showsEmptyFace());
    EXPECT_EQ(pane.rowCount(), 1);
}

TEST_F(ArchivePanesTest, RowsSelectRestoreAndAskBeforeDeleting)
{
    for (const auto kind : { ArchivedItemsPane::Kind::chats, ArchivedItemsPane::Kind::workspaces }) {
        SCOPED_TRACE(kind == ArchivedItemsPane::Kind::chats ? "chats" : "workspaces");
        const bool chats = kind == ArchivedItemsPane::Kind::chats;
        QUuid first, second;
        if (chats) {
            first = chat("first", QStringLiteral("archived"), 20, 2)->id();
            second = chat("second", QStringLiteral("archived"), 10)->id();
        } else {
            auto w = workspace("first", QStringLiteral("archived"), 20);
            chat("inside", QStringLiteral("archived"), 0, 2)->setWorkspace(w);
            first = w->id();
            second = workspace("second", QStringLiteral("archived"), 10)->id();
        }
        ctx().save();
        PreferencesStateModel state;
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
        box = confirmation(&pane);
        ASSERT_TRUE(box);
        press(box, "Delete Permanently");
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
    QStringList out;
    for (auto *label : view->findChildren<QLabel *>(name))
        out << label->text();
    return out;
}

TEST_F(ArchivePanesTest, InspectorShowsTheSelectedItemsDetails)
{
    struct Case {
        const char *name;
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
        PreferencesInspectorView view(c.make());
        EXPECT_EQ(texts(&view, "inspectorTitle"), c.title);
        EXPECT_EQ(texts(&view, "inspectorDetail"), c.detail);
        EXPECT_EQ(texts(&view, "inspectorArchived"), c.archived);
        EXPECT_EQ(texts(&view, "inspectorBranch"), c.branch);
        EXPECT_EQ(texts(&view, "inspectorNoChats"), c.noChats);
        EXPECT_EQ(texts(&view, "inspectorPlaceholder"), c.placeholder);
    }
}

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

    auto *pane = static_cast<ArchivedItemsPane *>(controller->pane(PreferencesTab::archivedChats));
    pane->toggleSelection(0);
    turn();
    EXPECT_FALSE(controller->inspectorCollapsed());
    ASSERT_TRUE(controller->inspectorView()->content().chat);
    EXPECT_EQ(controller->inspectorView()->content().chat->id(), first->id());
    PreferencesInspectorView *shown = controller->inspectorView();

    pane->toggleSelection(1);
    turn();
    EXPECT_EQ(controller->inspectorView()->content().chat->id(), second->id());
    EXPECT_NE(controller->inspectorView(), shown);

    // Deselecting collapses the column and keeps what it showed.
    shown = controller->inspectorView();
    pane->toggleSelection(1);
    turn();
    EXPECT_TRUE(controller->inspectorCollapsed());
    EXPECT_EQ(controller->inspectorView(), shown);
    delete controller;
}

} // namespace
