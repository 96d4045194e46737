// The sidebar model's fields, observers, lookups and the operations that only change records.

#include "SidebarTestSupport.h"

#include "platform/Log.h"
#include "platform/store/Observation.h"
#include "services/ProfileService.h"

#include <SQLiteCpp/Database.h>

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;
using store::Ref;

namespace {

// Both parameters are plain variants so that the tests can also build notices with a wrong type in
// either field.
QVariantMap activity(const QVariant &chatId, const QVariant &state)
{
    return { { "chatId", chatId }, { "state", state } };
}

// The session counterpart of activity(), with the same freedom to pass wrong types.
QVariantMap session(const QVariant &chatId, const QVariant &hasSession)
{
    return { { "chatId", chatId }, { "hasSession", hasSession } };
}

// Posts a well-formed notice. The id and the state are wrapped with their own types, since the
// model ignores an id sent as text and a state sent as a number.
void postActivity(const QUuid &id, ChatActivityState state)
{
    NotificationCenter::shared().post("chatActivityStateDidChange",
                                      activity(QVariant::fromValue(id), QVariant::fromValue(state)));
}

// Counts the changes a tracked read of `read` hears of.
struct Watch {
    // The read runs here under tracking, and what it touched decides which changes are counted.
    // The callback holds a pointer to this object, so a Watch has to stay where it was built and
    // must not be copied or moved.
    explicit Watch(const std::function<void()> &read)
        : token(store::observe(store::trackAccess(read), [this] { ++changes; }))
    {
    }
    // Declared before the token on purpose: members are destroyed in reverse order, so the counter
    // exists for as long as the observation can write to it.
    int changes = 0;
    store::ObservationToken token;
};

} // namespace

using SidebarStateTest = SidebarTest;

// A new model starts empty and fills on loadProjects(), which brings in projects and profiles
// alike, each list in its sort order.
TEST_F(SidebarStateTest, LoadsNothingAtCreationAndOrdersWhatItLoads)
{
    auto late = addProfile("Late", 1);
    auto early = addProfile("Early", 0);
    // Moves the clock on so that the third profile is newer than the first although both have
    // order 1.
    clock.advance(1000);
    auto sameOrderNewer = addProfile("Newer", 1);
    addProject("B", early, 2);
    addProject("A", early, 1);
    context().save();

    // A second model over the same container, because this test looks at the state before any
    // load.
    SidebarViewModel fresh(container);
    EXPECT_TRUE(fresh.projects().empty());
    EXPECT_TRUE(fresh.profiles().empty());
    fresh.loadProjects();
    ASSERT_EQ(fresh.projects().size(), 2u);
    EXPECT_EQ(fresh.projects()[0]->name(), "A");
    // Orders 0, 1, 1: Early leads, and the tie between the other two goes to the older one.
    EXPECT_EQ(fresh.profiles(), (std::vector<Ref<Profile>> { early, late, sameOrderNewer }));
}

// The model takes its state from notifications and must check the type of each field. Malformed
// notices must leave both maps as they were, without creating stray entries.
TEST_F(SidebarStateTest, ObserversWriteTheStateMapsAndIgnoreMalformedNotifications)
{
    const QUuid chat = QUuid::createUuid(); // in no project: the entry is written all the same
    // The check follows with no event loop in between: posting to the notification center calls
    // the model's observer directly.
    postActivity(chat, ChatActivityState::processing);
    EXPECT_EQ(model->activityState(chat), ChatActivityState::processing);

    const QVariant id = QVariant::fromValue(chat);
    const QVariant other = QVariant::fromValue(QUuid::createUuid());
    struct Case {
        const char *name;
        QVariantMap info;
    };
    // The cases that carry a state carry idle, as a value, a number or a text, while the map holds
    // processing, so a notice accepted by mistake would change the value.
    const Case activityCases[] = {
        { "no user info", {} },
        { "no chat id", { { "state", QVariant::fromValue(ChatActivityState::idle) } } },
        { "chat id as text", activity(chat.toString(), QVariant::fromValue(ChatActivityState::idle)) },
        { "no state", { { "chatId", id } } },
        { "state as a number", activity(id, 0) },
        { "state as text", activity(id, "idle") },
    };
    for (const auto &c : activityCases) {
        NotificationCenter::shared().post("chatActivityStateDidChange", c.info);
        EXPECT_EQ(model->activityState(chat), ChatActivityState::processing) << c.name;
    }
    // The chat has no session entry yet, so even a flag read wrongly as false would show up as a
    // new entry.
    const Case sessionCases[] = {
        { "no user info", {} },
        { "chat id as text", session(chat.toString(), false) },
        { "flag as text", session(id, "false") },
        { "flag as number", session(id, 0) },
        { "no flag", { { "chatId", id } } },
    };
    for (const auto &c : sessionCases) {
        NotificationCenter::shared().post("chatSessionDidChange", c.info);
        EXPECT_FALSE(model->sessionState(chat).has_value()) << c.name;
    }
    // One entry, the valid one from the start; none of the malformed notices added another.
    EXPECT_EQ(model->activityStates().size(), 1);

    NotificationCenter::shared().post("chatSessionDidChange", session(other, true));
    // A session that ends also settles the activity: processing becomes idle, and the entry is
    // kept.
    NotificationCenter::shared().post("chatSessionDidChange", session(id, false));
    EXPECT_EQ(model->sessionState(chat), false);
    EXPECT_EQ(model->activityState(chat), ChatActivityState::idle); // the entry stays, as idle
    EXPECT_EQ(model->sessionState(other.toUuid()), true);

    // The archive and profile notifications reload both lists.
    auto profile = addProfile("P");
    addProject("X", profile);
    context().save();
    // The project was inserted and saved without the model knowing, so its appearance proves that
    // this notice triggers a load.
    NotificationCenter::shared().post("chatArchiveStateDidChange");
    EXPECT_EQ(model->projects().size(), 1u);
    addProject("Y", profile);
    context().save();
    NotificationCenter::shared().post(profileNotifications::profilesDidChange);
    EXPECT_EQ(model->projects().size(), 2u);
    EXPECT_EQ(model->profiles().size(), 1u);
}

// A destroyed model must leave no observer behind, and deliveries still waiting in the event loop
// must not reach it.
TEST_F(SidebarStateTest, NothingReachesAModelThatIsGone)
{
    const QStringList names { "chatActivityStateDidChange", "chatSessionDidChange", "chatArchiveStateDidChange",
                              "profilesDidChange" };
    QList<int> before;
    // The count minus one is what should remain once this model is gone. With one observer now,
    // for example, none is expected afterwards; observers of other objects stay counted.
    for (const QString &name : names)
        before << NotificationCenter::shared().observerCount(name) - 1;
    model.reset();
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(NotificationCenter::shared().observerCount(names[i]), before[i]) << names[i].toStdString();
    // A delivery queued before the model went is dropped.
    manager->notifySessionChanged(QUuid::createUuid(), false);
    postActivity(QUuid::createUuid(), ChatActivityState::processing);
    // Runs the queued delivery after the model is gone. There is no value to compare: getting
    // through this call without touching the destroyed model is the check.
    processEvents();
}

// Observers should hear of real changes and of nothing else. Each Watch reads one thing, so its
// counter shows exactly which writes reach such a reader.
TEST_F(SidebarStateTest, FieldsNotifyOnRealChangesAndTheMapsPerChat)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    Watch rowA([&] { model->activityState(a); });
    Watch rowB([&] { model->sessionState(b); });
    // Reading the whole map makes this one hear of any chat's change, unlike the two row watches
    // above.
    Watch wholeMap([&] { model->activityStates(); });
    Watch selection([&] { model->selectedChatId(); });
    Watch list([&] { model->projects(); });

    postActivity(a, ChatActivityState::processing);
    postActivity(a, ChatActivityState::processing); // same value: no change
    EXPECT_EQ(rowA.changes, 1);
    // Chat a's change must not disturb a row that reads chat b, or each notice would redraw the
    // whole sidebar.
    EXPECT_EQ(rowB.changes, 0);
    EXPECT_EQ(wholeMap.changes, 1);
    postActivity(b, ChatActivityState::waitingForPermission);
    EXPECT_EQ(rowA.changes, 1);
    EXPECT_EQ(rowB.changes, 1); // a row reading chat b hears of both of b's maps
    EXPECT_EQ(wholeMap.changes, 2);

    // Setting the same id twice counts as one change, the same rule as for the maps.
    model->setSelectedChatId(a);
    model->setSelectedChatId(a);
    EXPECT_EQ(selection.changes, 1);

    auto profile = addProfile("P");
    addProject("X", profile);
    context().save();
    model->loadProjects();
    model->loadProjects(); // the same records in the same order
    // The first load changes the list from empty to one project; the second finds the same records
    // in the same order and stays silent.
    EXPECT_EQ(list.changes, 1);

    // Replacing a whole map tells only the chats whose entries differ.
    auto states = model->activityStates();
    // Only b differs in the new map, going from waiting to idle. Chat a keeps its value, so its
    // watch remains at 1 while b's goes to 2.
    states.insert(b, ChatActivityState::idle);
    model->setActivityStates(states);
    EXPECT_EQ(rowA.changes, 1);
    EXPECT_EQ(rowB.changes, 2);
}

// Covers finding workspaces by id, listing a profile's projects and summing up the chats of a
// workspace for its row.
TEST_F(SidebarStateTest, LookupsAndSummaries)
{
    auto home = addProfile("Home", 0);
    auto work = addProfile("Work", 1, true);
    auto project = addProject("P", home, 0);
    // Has no profile, so it must not turn up in any profile's list although it is loaded with the
    // rest.
    auto orphan = addProject("Orphan", nullptr, 0);
    auto archived = addWorkspace(project, 0, true);
    auto workspace = addWorkspace(project, 1);
    auto waiting = addChat(workspace, "waiting");
    auto processing = addChat(workspace, "processing");
    auto completed = addChat(workspace, "completed");
    // The archived chat and the one with an unfamiliar status show where the line is drawn:
    // archived alone is left out of the activity summary, while any other status text counts as
    // active.
    auto archivedChat = addChat(workspace, "archived", 3, QStringLiteral("archived"));
    auto otherStatus = addChat(workspace, "other", 4, QStringLiteral("paused"));
    context().save();

    // The lookup searches the loaded projects and does not ask the store, so a saved workspace is
    // unknown until the first load. Archived workspaces are found like the others.
    EXPECT_EQ(model->workspace(archived->id()), nullptr); // before the first load
    model->loadProjects();
    EXPECT_EQ(model->workspace(archived->id()), archived);
    EXPECT_EQ(model->workspace(QUuid::createUuid()), nullptr);
    EXPECT_EQ(model->projects(*home), (std::vector<Ref<Project>> { project }));
    EXPECT_TRUE(model->projects(*work).empty());
    (void)orphan;

    struct Case {
        const char *name;
        std::vector<std::pair<Ref<Chat>, ChatActivityState>> states;
        ChatActivityState expected;
    };
    using S = ChatActivityState;
    // Waiting for permission beats processing, whichever comes first, and processing beats idle.
    // Completed adds nothing: a workspace whose one entry is completed sums up to idle.
    const Case cases[] = {
        { "no entries", {}, S::idle },
        { "waiting wins", { { processing, S::processing }, { waiting, S::waitingForPermission } }, S::waitingForPermission },
        { "waiting wins in either order", { { waiting, S::waitingForPermission }, { processing, S::processing } }, S::waitingForPermission },
        { "archived waiting skipped", { { archivedChat, S::waitingForPermission } }, S::idle },
        { "archived waiting, active processing", { { archivedChat, S::waitingForPermission }, { processing, S::processing } }, S::processing },
        { "completed is idle", { { completed, S::completed } }, S::idle },
        { "another status counts as active", { { otherStatus, S::waitingForPermission } }, S::waitingForPermission },
    };
    for (const auto &c : cases) {
        // A new map for each case replaces the old one entirely, so no entry leaks from one case
        // into the next.
        QHash<QUuid, ChatActivityState> states;
        for (const auto &[chat, state] : c.states)
            states.insert(chat->id(), state);
        model->setActivityStates(states);
        EXPECT_EQ(model->workspaceActivityState(*workspace), c.expected) << c.name;
    }

    // Sessions follow a different rule from activity: an archived chat's open session still
    // counts, because there is something to close. An entry of false counts as no session.
    EXPECT_FALSE(model->workspaceHasSession(*workspace));
    model->setSessionStates({ { archivedChat->id(), true } });
    EXPECT_TRUE(model->workspaceHasSession(*workspace)); // an archived chat's session counts
    model->setSessionStates({ { waiting->id(), false } });
    EXPECT_FALSE(model->workspaceHasSession(*workspace));
}

// Projects with equal orders must keep their relative places, or rows would jump about between
// reloads.
TEST_F(SidebarStateTest, ProjectOrderIsStable)
{
    auto profile = addProfile("P");
    std::vector<Ref<Project>> projects;
    // P0 to P3 get the orders 2, 0, 2 and 1, so P0 and P2 are tied.
    for (qint64 order : { 2, 0, 2, 1 })
        projects.push_back(addProject("P" + QString::number(projects.size()), profile, order));
    context().save();
    auto sorted = projects;
    SidebarViewModel::sortProjectsBySortOrder(sorted);
    // By order that is P1 (0), P3 (1), then P0 and P2 (both 2) in the sequence they came in.
    EXPECT_EQ(sorted, (std::vector<Ref<Project>> { projects[1], projects[3], projects[0], projects[2] }));

    // projects(for:) keeps the load order of equal orders.
    model->setProjects({ projects[2], projects[0], projects[1], projects[3] });
    // The same records loaded with P2 ahead of P0: the tie now falls the other way, which shows
    // that the incoming order decides and not the name or the age.
    EXPECT_EQ(model->projects(*profile),
              (std::vector<Ref<Project>> { projects[1], projects[3], projects[2], projects[0] }));
}

// A window remembers a profile id that may no longer exist. The choice goes from that id to the
// default profile, then to the first in order, and gives null if there are no profiles.
TEST_F(SidebarStateTest, ResolvesTheProfileAWindowShows)
{
    auto first = addProfile("First", 0);
    auto fallback = addProfile("Default", 1, true);
    context().save();
    struct Case {
        const char *name;
        std::optional<QUuid> id;
        bool withDefault;
        Ref<Profile> expected;
    };
    // In the last case the id is unknown and no profile is marked as default, so the one with
    // order 0 is taken.
    const Case cases[] = {
        { "known id", first->id(), true, first },
        { "unknown id: the default", QUuid::createUuid(), true, fallback },
        { "no id: the default", std::nullopt, true, fallback },
        { "no default: the first", QUuid::createUuid(), false, first },
    };
    for (const auto &c : cases) {
        // Sets the flag on the one record for each case, so the cases do not depend on each other;
        // the load after it lets the model see the change.
        fallback->setIsDefault(c.withDefault);
        model->loadProfiles();
        EXPECT_EQ(model->resolveProfile(c.id), c.expected) << c.name;
    }
    model->setProfiles({});
    EXPECT_EQ(model->resolveProfile(first->id()), nullptr);
}

// New records go behind the existing ones: the largest order plus one, or 0 if there are none.
// Archived siblings count, so a restored one does not collide with a newer record.
TEST_F(SidebarStateTest, SortOrdersOfNewRecords)
{
    auto profile = addProfile("P");
    auto other = addProfile("Other", 1);
    context().save();
    QSignalSpy usage(model.get(), &SidebarViewModel::usageReported);

    // Projects: largest of all profiles + 1, and the count as a usage signal.
    model->addProject("first", QUrl::fromLocalFile(tempPath("first")), profile);
    ASSERT_EQ(model->projects().size(), 1u);
    EXPECT_EQ(model->projects()[0]->sortOrder(), 0);
    // Inserted directly and on another profile, with a gap, to tell "largest of all" from "largest
    // of this profile" and from a plain count.
    addProject("seven", other, 7);
    context().save();
    model->loadProjects();
    model->addProject("first", QUrl::fromLocalFile(tempPath("first")), nullptr); // same folder, no profile
    ASSERT_EQ(model->projects().size(), 3u);
    // 7 + 1 = 8, although three projects exist and the 7 belongs to a different profile.
    EXPECT_EQ(model->projects().back()->sortOrder(), 8);
    EXPECT_EQ(model->projects().back()->profile(), nullptr);
    ASSERT_EQ(usage.count(), 2);
    EXPECT_EQ(usage[0][0].toString(), "project.created");
    // The total is sent as text, not as a number, and includes the project just added.
    EXPECT_EQ(usage[0][1].toMap(), QVariantMap({ { "totalProjects", "1" } }));
    EXPECT_EQ(usage[1][1].toMap(), QVariantMap({ { "totalProjects", "3" } }));
    usage.clear();

    struct Case {
        const char *name;
        std::vector<std::pair<qint64, bool>> existing; // sortOrder, archived
        qint64 created; // createWorkspace
        qint64 added; // addWorkspace and addChat
    };
    const Case cases[] = {
        { "empty", {}, 0, 0 },
        { "an archived largest counts", { { 0, false }, { 5, true }, { 2, false } }, 6, 6 },
        { "gaps", { { 0, false }, { 3, false }, { 7, false } }, 8, 8 },
    };
    // Each case has its own project, so the workspace and chat orders of one case do not count in
    // the next.
    for (const auto &c : cases) {
        auto project = addProject(c.name, profile);
        for (const auto &[order, archived] : c.existing) {
            // The chat gets the same order and the same archived state as its workspace, so one
            // list of numbers feeds both checks.
            auto w = addWorkspace(project, order, archived);
            addChat(w, "c", order, archived ? std::optional<QString>("archived") : std::nullopt);
        }
        context().save();

        auto created = model->createWorkspace(project, "New Workspace", std::nullopt, WorkspacePlanStatus::backlog);
        // In the second case the largest order is 5 and belongs to an archived workspace; the new
        // one still gets 6.
        EXPECT_EQ(created->sortOrder(), c.created) << c.name;
        // Built with order 0, which addWorkspace() must replace. It comes after the workspace just
        // created, so the same case gives 7.
        auto built = store::make<Workspace>(QUuid::createUuid(), "built", clock.now(), clock.now(), 0,
                                            WorkspacePlanStatus::backlog, std::nullopt, false, std::nullopt,
                                            std::nullopt);
        model->addWorkspace(built, project);
        EXPECT_EQ(built->sortOrder(), c.created + 1) << c.name;

        // A chat made elsewhere goes after the project's own chats, archived ones included.
        auto wrapped = store::make<Chat>(QUuid::createUuid(), "wrapped", clock.now(), 0, std::nullopt,
                                         std::nullopt, false, std::nullopt, std::nullopt);
        model->addChat(wrapped, project);
        // The created workspace's "Chat 1" (order 0) is one of the project's chats too.
        EXPECT_EQ(wrapped->sortOrder(), c.existing.empty() ? 1 : c.added) << c.name;
        // Adding a chat that was made elsewhere also records a day of activity for it, as creating
        // one does.
        EXPECT_EQ(wrapped->activityDays().size(), 1);
    }
}

// Creating a workspace makes its first chat, saves, reloads and reports usage; creating a chat
// reports nothing. None of this touches the selection.
TEST_F(SidebarStateTest, CreatingWorkspacesAndChats)
{
    auto profile = addProfile("P");
    auto project = addProject("P", profile);
    context().save();
    // An arbitrary id serves as the selection, so any attempt to select a new record would change
    // it.
    model->setSelectedWorkspaceId(QUuid::createUuid());
    const auto selection = model->selectedWorkspaceId();
    QSignalSpy usage(model.get(), &SidebarViewModel::usageReported);

    auto plain = model->createWorkspace(project, " New Workspace ", std::nullopt, WorkspacePlanStatus::backlog);
    // The name is stored as given, blanks included; trimming is done by renameWorkspace() and not
    // here.
    EXPECT_EQ(plain->name(), " New Workspace ");
    EXPECT_FALSE(plain->usesWorktree());
    EXPECT_EQ(plain->planStatusRaw(), "backlog");
    ASSERT_EQ(plain->chats().size(), 1);
    auto first = plain->chats().at(0);
    EXPECT_EQ(first->name(), "Chat 1");
    EXPECT_EQ(first->sortOrder(), 0);
    EXPECT_EQ(first->gitBranch(), std::nullopt);
    EXPECT_EQ(first->project(), project);
    ASSERT_EQ(first->activityDays().size(), 1);
    EXPECT_EQ(usage.count(), 1);
    EXPECT_EQ(usage[0][0].toString(), "chat.created");
    EXPECT_EQ(usage[0][1].toMap(), QVariantMap({ { "agentType", "claude_code" } }));
    EXPECT_EQ(model->workspace(plain->id()), plain); // reloaded
    EXPECT_FALSE(context().hasChanges()); // saved

    // The branch is handed on to the first chat, and createChat() below copies it from the
    // workspace again.
    auto branched = model->createWorkspace(project, "B", QStringLiteral("feature"), WorkspacePlanStatus::inProgress);
    EXPECT_EQ(branched->gitBranch(), "feature");
    EXPECT_EQ(branched->chats().at(0)->gitBranch(), "feature");
    EXPECT_EQ(usage.count(), 2);

    // Default names count every chat, archived ones too; the order follows the largest.
    auto second = addChat(branched, "x", 5, QStringLiteral("archived"));
    addChat(branched, "y", 2);
    context().save();
    (void)second;
    auto third = model->createChat(branched);
    // The workspace holds "Chat 1", x and y, one of them archived, so the next name is number 4.
    // Its order comes from the largest, 5 + 1 = 6, so number and order need not agree.
    EXPECT_EQ(third->name(), "Chat 4");
    EXPECT_EQ(third->sortOrder(), 6);
    EXPECT_EQ(third->gitBranch(), "feature");
    EXPECT_EQ(third->activityDays().size(), 1);
    EXPECT_EQ(model->createChat(branched, QString())->name(), ""); // a given name, even empty, stays

    // A workspace with no project: creating a chat in it has to work and leaves the chat's project
    // empty too.
    auto loose = store::make<Workspace>(QUuid::createUuid(), "loose", clock.now(), clock.now(), 0,
                                        WorkspacePlanStatus::backlog, std::nullopt, false, std::nullopt, std::nullopt);
    context().insert(loose);
    auto lone = model->createChat(loose);
    EXPECT_EQ(lone->name(), "Chat 1");
    EXPECT_EQ(lone->sortOrder(), 0);
    EXPECT_EQ(lone->project(), nullptr);
    EXPECT_EQ(usage.count(), 2); // createChat reports nothing
    EXPECT_EQ(model->selectedWorkspaceId(), selection);
}

// Input is trimmed and then compared with the current name. Blank input is refused, an equal name
// is accepted without writing anything, and a different one is stored, stamped and announced.
TEST_F(SidebarStateTest, RenamingAWorkspace)
{
    auto project = addProject("P", addProfile("P"));
    auto workspace = addWorkspace(project);
    workspace->setName(QString::fromUtf8("Caf\xC3\xA9")); // composed é
    context().save();
    // Kept to show that the calls which change nothing leave the modification time alone.
    const auto stamp = workspace->updatedAtStorage();
    PostRecorder posts({ "workspaceDidRename" });

    struct Case {
        const char *name;
        QString input;
        bool answer;
    };
    // The answer tells the caller whether the name is acceptable, not whether something changed:
    // the padded and the decomposed spelling both give true with nothing written.
    const Case unchanged[] = {
        { "blank", " \n\t ", false },
        { "the current name padded", QString::fromUtf8("  Caf\xC3\xA9\n"), true },
        { "canonically equal (decomposed)", QString::fromUtf8("Cafe\xCC\x81"), true },
    };
    for (const auto &c : unchanged) {
        EXPECT_EQ(model->renameWorkspace(workspace, c.input), c.answer) << c.name;
        // Also guards the spelling: the decomposed form must not replace the composed one although
        // the two count as equal.
        EXPECT_EQ(workspace->name(), QString::fromUtf8("Caf\xC3\xA9")) << c.name;
    }
    EXPECT_EQ(workspace->updatedAtStorage(), stamp);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_TRUE(posts.posts.isEmpty());

    // Letter case alone makes a new name.
    EXPECT_TRUE(model->renameWorkspace(workspace, QString::fromUtf8(" caf\xC3\xA9 and more\n")));
    EXPECT_EQ(workspace->name(), QString::fromUtf8("caf\xC3\xA9 and more"));
    EXPECT_NE(workspace->updatedAtStorage(), stamp);
    // One post for the one real change; the three calls above have added none.
    ASSERT_EQ(posts.posts.size(), 1);
    EXPECT_EQ(posts.posts[0].second, QVariantMap({ { "workspaceId", QVariant::fromValue(workspace->id()) } }));
    // Read back from the store, so this also shows that the rename was saved and not merely set on
    // the record.
    EXPECT_EQ(stored<Workspace>(workspace->id())->name(), QString::fromUtf8("caf\xC3\xA9 and more"));
}

// A save that fails must not pass in silence, and it must not undo the user's change either. The
// new name stays in memory, the error goes to the log and to a signal.
TEST_F(SidebarStateTest, AFailedSaveIsLoggedAndSignalledAndTheChangeStays)
{
    auto project = addProject("P", addProfile("P"));
    auto workspace = addWorkspace(project);
    // The workspace has to be on disk first, so that the rename becomes an UPDATE, which is what
    // the trigger refuses.
    context().save();
    {
        // A second connection to the same file, closed at the end of this block so that it cannot
        // be in the way of the save that follows.
        SQLite::Database db(container->storePath().toStdString(), SQLite::OPEN_READWRITE);
        const QString table = Workspace::schemaEntity().table;
        // The trigger aborts each update of the workspace table, which gives a dependable failure
        // without damaging the file. The table name comes from the schema, so it follows a change
        // there.
        db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON \"%1\" BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .arg(table)
                    .toStdString());
    }
    QSignalSpy failures(model.get(), &SidebarViewModel::saveFailed);
    PostRecorder posts({ "workspaceDidRename" });
    LogCapture logs;

    // The answer is still true: it speaks of the name, and the failed save is reported through
    // saveFailed.
    EXPECT_TRUE(model->renameWorkspace(workspace, "Renamed"));
    ASSERT_EQ(failures.count(), 1);
    EXPECT_FALSE(failures[0][0].toString().isEmpty());
    // The log line and the signal carry the same reason, so either can be matched with the other.
    EXPECT_TRUE(logs.contains("[SidebarVM] save failed: " + failures[0][0].toString()));
    EXPECT_EQ(workspace->name(), "Renamed");
    // The change is still pending in the context, so a later save has it to write.
    EXPECT_TRUE(context().hasChanges());
    EXPECT_EQ(posts.posts.size(), 1); // announced all the same
}

// Archiving a chat closes its session and clears its entries at once, while the notice of the
// closed session comes later through the event loop. Restoring a workspace brings back its
// archived chats as well.
TEST_F(SidebarStateTest, ArchivingAndRestoringChatsAndWorkspaces)
{
    auto project = addProject("P", addProfile("P"));
    auto workspace = addWorkspace(project);
    auto live = addChat(workspace, "live");
    auto idle = addChat(workspace, "idle", 1);
    auto statusless = addChat(workspace, "statusless", 2);
    context().save();
    model->loadProjects();
    openSession(live);
    // Lets the notice of the opened session arrive; without it the model would have no session
    // entry to lose.
    processEvents();
    postActivity(live->id(), ChatActivityState::processing);
    ASSERT_EQ(model->sessionState(live->id()), true);
    PostRecorder posts({ "chatSessionDidChange", "chatArchiveStateDidChange" });

    model->archiveChat(live);
    model->archiveChat(idle); // no session, no entries
    EXPECT_FALSE(manager->hasSession(live->id()));
    EXPECT_FALSE(model->activityState(live->id()).has_value()); // removed until the registry speaks
    // The archive notices are posted within the call, one for each chat, while the session notices
    // are still queued.
    EXPECT_EQ(posts.count("chatArchiveStateDidChange"), 2);
    processEvents();
    // Both chats get a notice with false, even the one that never had a session.
    EXPECT_EQ(posts.sessionChanges(),
              QStringList({ live->id().toString() + ":false", idle->id().toString() + ":false" }));
    // The late notice writes entries again: false for the session, and idle for the activity that
    // was removed above.
    EXPECT_EQ(model->sessionState(live->id()), false);
    EXPECT_EQ(model->activityState(live->id()), ChatActivityState::idle);
    EXPECT_EQ(stored<Chat>(idle->id())->statusRaw(), "archived");
    // Set back to the epoch, so that whatever date a second archiving writes is certain to be
    // later.
    idle->setArchivedAt(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    model->archiveChat(idle); // again: a new date
    EXPECT_GT(idle->archivedAt()->toMSecsSinceEpoch(), 0);

    model->restoreChat(live);
    EXPECT_EQ(live->statusRaw(), "active");
    EXPECT_EQ(live->archivedAt(), std::nullopt);
    // Three archivings, the repeated one included, and one restore make four.
    EXPECT_EQ(posts.count("chatArchiveStateDidChange"), 4);

    // The workspace is archived by hand here, which posts nothing, so the fifth notice below
    // belongs to restoreWorkspace().
    workspace->setStatusRaw(QStringLiteral("archived"));
    workspace->setArchivedAt(clock.now());
    context().save();
    model->restoreWorkspace(workspace);
    EXPECT_EQ(workspace->statusRaw(), "active");
    EXPECT_EQ(idle->statusRaw(), "active"); // archived one by one before, restored with it
    EXPECT_EQ(idle->archivedAt(), std::nullopt);
    // A chat that had no status keeps none; restoring changes archived chats and does not write
    // "active" everywhere.
    EXPECT_EQ(statusless->statusRaw(), std::nullopt);
    EXPECT_EQ(posts.count("chatArchiveStateDidChange"), 5);
}

// A new order is applied if it names exactly the existing profiles and is otherwise ignored as a
// whole. Deleting spares the default profile and hands the projects of a deleted one to the
// default.
TEST_F(SidebarStateTest, ReorderingAndDeletingProfiles)
{
    auto fallback = addProfile("Default", 0, true);
    auto second = addProfile("Second", 1);
    auto third = addProfile("Third", 2);
    addProject("A", third);
    addProject("B", third, 1);
    context().save();
    model->loadProjects();
    PostRecorder posts({ "profilesDidChange" });

    const QList<QUuid> missing { third->id(), fallback->id() };
    // Has the right length but one id that belongs to no profile, so comparing the number of ids
    // alone would let it through.
    const QList<QUuid> unknown { third->id(), QUuid::createUuid(), fallback->id() };
    for (const auto &ids : { missing, unknown }) {
        model->reorderProfiles(ids);
        // In neither list does the second profile appear; an order applied in part could move it
        // or give its place to another.
        EXPECT_EQ(second->sortOrder(), 1);
    }
    EXPECT_TRUE(posts.posts.isEmpty());
    model->reorderProfiles({ third->id(), fallback->id(), second->id() });
    EXPECT_EQ(model->profiles(), (std::vector<Ref<Profile>> { third, fallback, second }));
    EXPECT_EQ(third->sortOrder(), 0);
    // The orders are rewritten from the list positions: Third gets 0, Default 1 and Second 2.
    EXPECT_EQ(second->sortOrder(), 2);

    // The default cannot be deleted. The empty answer is not a sign of success here: all three
    // profiles are still listed afterwards.
    EXPECT_EQ(model->deleteProfile(fallback, true), QString());
    EXPECT_EQ(model->profiles().size(), 3u);

    // A folder the user chose is never removed; the reason reaches the caller.
    QDir().mkpath(third->configDirPath());
    const QString reason = model->deleteProfile(third, true);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(QFileInfo(third->configDirPath()).isDir());
    // The profile is gone although its folder stayed, so a non-empty reason does not mean that the
    // deletion as a whole failed.
    EXPECT_EQ(model->profiles(), (std::vector<Ref<Profile>> { fallback, second }));
    // Both projects of the deleted profile, A and B, are now on the default one, so deleting a
    // profile loses no project.
    EXPECT_EQ(model->projects(*fallback).size(), 2u);
}
