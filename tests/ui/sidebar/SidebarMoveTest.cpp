// Moving a project with its chats between profiles: the chats' session bookkeeping and notes.

#include "SidebarTestSupport.h"

using namespace corvane;
using namespace corvane::test;
using store::Ref;

namespace {

// The two ids differ in length because the notes quote them differently: this one appears as its
// first eight characters and an ellipsis, the 12-character one in full.
const QString kSession = QStringLiteral("session-aaaa-bbbb-cccc-dddddddddddd"); // 36 characters
const QString kShortSession = QStringLiteral("abcdefghijkl"); // 12 characters

// Expected text of the note for a move that parks a session. The caller passes the id as it should
// be quoted, so shortening is checked and not repeated here. The dash is written as UTF-8 bytes
// and decoded with fromUtf8().
QString awayNote(const QString &from, const QString &to, const QString &quoted)
{
    return "Profile changed from " + from + " to " + to
        + QString::fromUtf8(". Migrating to a new Claude session \xE2\x80\x94 prior conversation will be replayed "
                            "as context. Previous session: ")
        + quoted + ".";
}

// Expected text of the note for a return that restores the parked session.
QString backNote(const QString &to, const QString &quoted)
{
    return "Profile changed back to " + to + ". Restored previous session: " + quoted + ".";
}

} // namespace

// Starts from one project on profile A with one chat that has a session and a chosen model; B and
// C are empty targets. A move away parks the session id on the chat and remembers the profile it
// belongs to, and a move back to that profile restores it.
class SidebarMoveTest : public SidebarTest
{
protected:
    void SetUp() override
    {
        SidebarTest::SetUp();
        a = addProfile("A", 0, true);
        b = addProfile("B", 1);
        c = addProfile("C", 2);
        project = addProject("P", a);
        workspace = addWorkspace(project);
        chat = addChat(workspace, "chat");
        chat->setClaudeSessionId(kSession);
        chat->setModelId(QStringLiteral("opus"));
        context().save();
        // The records were made behind the model's back, so it has to load them before it can move
        // anything.
        model->loadProjects();
    }

    // The chat's system notes in order.
    QStringList notes(const Ref<Chat> &of) const
    {
        std::vector<Ref<Message>> messages = of->messages().toVector();
        // The sort is stable so that notes with the same timestamp keep the order in which the
        // chat lists them.
        std::stable_sort(messages.begin(), messages.end(),
                         [](const auto &x, const auto &y) { return x->timestamp() < y->timestamp(); });
        QStringList out;
        for (const auto &m : messages) {
            // The fixture writes no messages of its own, so whatever a chat holds must be a
            // finished system note in text form.
            EXPECT_EQ(m->role(), MessageRole::system);
            EXPECT_EQ(m->contentType(), MessageContentType::text);
            EXPECT_TRUE(m->isComplete());
            out << m->content();
        }
        return out;
    }
    Ref<Chat> move(const Ref<Profile> &to)
    {
        model->moveProject(project, to);
        return chat;
    }

    Ref<Profile> a, b, c;
    Ref<Project> project;
    Ref<Workspace> workspace;
    Ref<Chat> chat;
};

// The simplest round trip: A to B and back with the chat unused in between. The session id goes
// from current to previous and returns, and the migration fields end up empty.
TEST_F(SidebarMoveTest, AwayAndStraightBackRestoresTheSession)
{
    move(b);
    EXPECT_EQ(chat->claudeSessionId(), std::nullopt);
    EXPECT_EQ(chat->previousClaudeSessionId(), kSession);
    EXPECT_EQ(chat->migratedFromProfileId(), a->id());
    // The flag says that the conversation still has to be replayed in a new session under B.
    EXPECT_TRUE(chat->pendingProfileMigration());
    EXPECT_EQ(chat->modelId(), std::nullopt);
    EXPECT_EQ(project->profile(), b);

    move(b); // already there: nothing at all
    EXPECT_EQ(notes(chat).size(), 1);

    move(a);
    EXPECT_EQ(chat->claudeSessionId(), kSession);
    EXPECT_EQ(chat->previousClaudeSessionId(), std::nullopt);
    EXPECT_EQ(chat->migratedFromProfileId(), std::nullopt);
    EXPECT_FALSE(chat->pendingProfileMigration());
    EXPECT_EQ(chat->modelId(), std::nullopt); // cleared by the first move, not brought back
    // Two real moves give two notes; the repeated move to B in between added none.
    EXPECT_EQ(notes(chat), QStringList({ awayNote("A", "B", QString::fromUtf8("session-\xE2\x80\xA6")),
                                         backNote("A", QString::fromUtf8("session-\xE2\x80\xA6")) }));
}

// Here the chat was really used under B, so it has a second session and a model when it comes
// home.
TEST_F(SidebarMoveTest, UsedUnderTheOtherProfileThenBackResumesTheFirstSession)
{
    move(b);
    // The session layer starts a new session under B and replays the conversation.
    chat->setClaudeSessionId(kShortSession);
    // Clearing the flag stands for a replay that has taken place, so the chat looks like one in
    // normal use under B.
    chat->setPendingProfileMigration(false);
    chat->setModelId(QStringLiteral("sonnet"));
    context().save();

    move(a);
    EXPECT_EQ(chat->claudeSessionId(), kSession);
    // B's session id is dropped and not parked in its turn: A's id is current again and the
    // previous one is empty.
    EXPECT_EQ(chat->previousClaudeSessionId(), std::nullopt);
    EXPECT_EQ(chat->modelId(), QStringLiteral("sonnet")); // moving back keeps the model
    EXPECT_EQ(notes(chat).last(), backNote("A", QString::fromUtf8("session-\xE2\x80\xA6")));
}

// A move from B to C finds no current session to park, so A remains the remembered home and its
// session stays ready for the return.
TEST_F(SidebarMoveTest, AThirdProfileInBetweenStillRestoresAtHome)
{
    move(b);
    move(c); // not used under B: only the model is cleared
    EXPECT_EQ(chat->migratedFromProfileId(), a->id());
    EXPECT_EQ(chat->previousClaudeSessionId(), kSession);
    // Still the note of the first move; going from B to C writes none.
    EXPECT_EQ(notes(chat).size(), 1);
    move(a);
    EXPECT_EQ(chat->claudeSessionId(), kSession);
    EXPECT_EQ(notes(chat).size(), 2);
}

// Checks which chats a move touches and where the project lands. Active chats are handled once
// although they can be reached by two paths, archived ones keep their session and model, and a
// chat without a session merely loses its model.
TEST_F(SidebarMoveTest, ChatsOnceEachArchivedOnesUntouchedAndTheProjectLastOnTheTarget)
{
    // The chat is reached through its workspace and through the project; an archived chat and a
    // chat that never had a session come along.
    auto archived = addChat(workspace, "archived", 1, QStringLiteral("archived"));
    archived->setClaudeSessionId(kShortSession);
    archived->setModelId(QStringLiteral("opus"));
    auto fresh = addChat(workspace, "fresh", 2);
    fresh->setModelId(QStringLiteral("opus"));
    // Set to true beforehand so that a move which reset the flag would be noticed; the default
    // would hide it.
    fresh->setPendingProfileMigration(true);
    addProject("B0", b, 0);
    addProject("B3", b, 3);
    addProject("B7", b, 7);
    context().save();
    model->loadProjects();
    // Created after the setup, so that the posts it records are those of the move.
    PostRecorder posts({ "chatSessionDidChange" });

    move(b);
    EXPECT_EQ(notes(chat).size(), 1);
    EXPECT_EQ(archived->claudeSessionId(), kShortSession);
    EXPECT_EQ(archived->modelId(), QStringLiteral("opus"));
    EXPECT_TRUE(notes(archived).isEmpty());
    EXPECT_TRUE(notes(fresh).isEmpty());
    EXPECT_EQ(fresh->modelId(), std::nullopt);
    EXPECT_TRUE(fresh->pendingProfileMigration()); // left as it was
    EXPECT_EQ(fresh->migratedFromProfileId(), std::nullopt);

    // One more than the largest order on the target, 7 + 1 = 8, and not the number of its
    // projects, which is 3.
    EXPECT_EQ(project->sortOrder(), 8);
    EXPECT_EQ(model->projects(*b).back(), project);
    EXPECT_TRUE(model->projects(*a).empty());
    // The session notices are delivered through the event loop, so it has to run before the
    // recorder is read.
    processEvents();
    // One notice for each of the two active chats, with the flag false, and none for the archived
    // chat.
    EXPECT_EQ(posts.sessionChanges(),
              QStringList({ chat->id().toString() + ":false", fresh->id().toString() + ":false" }));

    auto other = addProject("Q", a);
    context().save();
    model->loadProjects();
    model->moveProject(other, c);
    EXPECT_EQ(other->sortOrder(), 0); // the first on an empty profile
}

// Moves a project that has no profile, then reads the result from a reopened store to show that
// notes and session fields were saved.
TEST_F(SidebarMoveTest, AProjectWithoutProfileAndShortIdsAndNotesReadBackFromDisk)
{
    chat->setClaudeSessionId(kShortSession);
    project->setProfile(nullptr);
    context().save();
    model->loadProjects();

    move(b);
    // There was no profile to remember, so the field stays empty; the note calls the origin
    // "(unknown)" and still parks the session id.
    EXPECT_EQ(chat->migratedFromProfileId(), std::nullopt);
    // The ids are copied before the store is reopened, because the records are then fetched anew
    // by id.
    const QUuid chatId = chat->id();
    const QUuid projectId = project->id();

    reopenStore();
    auto reread = context().fetchFirst(Chat::Keys::id == chatId);
    ASSERT_TRUE(reread);
    EXPECT_EQ(notes(reread), QStringList({ awayNote("(unknown)", "B", kShortSession) }));
    ASSERT_EQ(reread->activityDays().size(), 1); // the note's day
    EXPECT_EQ(reread->previousClaudeSessionId(), kShortSession);

    // No profile to return to: a later move does not restore the session.
    auto reopenedProject = context().fetchFirst(Project::Keys::id == projectId);
    auto home = context().fetchFirst(Profile::Keys::id == a->id());
    // No session is current, so there is nothing to park, and no home is recorded, so A is not
    // recognised as one. The parked id stays where it is and no second note appears.
    model->moveProject(reopenedProject, home);
    EXPECT_EQ(reread->claudeSessionId(), std::nullopt);
    EXPECT_EQ(reread->previousClaudeSessionId(), kShortSession);
    EXPECT_EQ(notes(reread).size(), 1);
}
