/*
 * Checks the model behind the new-chat sheet: its input rules, branch lists, creation of a chat in
 * the project folder or in a worktree, the push, and the delayed notification. The rule tests call
 * static functions, while the fixture tests run against git repositories set up for the test. A
 * test obtains a model from the fixture, sets mode-dependent input, starts creation and then
 * compares the resulting chat with what git reports. Chats and notifications collect in fixture
 * members that are not reset between models of the same test, so looping tests must allow for
 * entries from earlier passes.
 */
#include "SheetsTestSupport.h"

#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "ui/sheets/NewChatSheetModel.h"

#include <QDir>
#include <QFileInfo>

using namespace corvane;
using namespace corvane::test;

namespace {

using Source = NewChatSheetModel::WorktreeSource;

GitBranch local(const QString &name, bool current = false)
{
    // Built by hand, so a test can pick a branch without loading any list first. The last field is
    // what separates this from the remote() variant.
    return { name, name, current, std::nullopt, false };
}

GitBranch remote(const QString &name)
{
    // The name carries its remote prefix, as in "origin/feature/x".
    return { name, name, false, std::nullopt, true };
}

class NewChatSheetModelTest : public SheetsTest
{
protected:
    // Callable several times in one test: m_project and m_observer are replaced, while m_chats and
    // m_notes keep growing.
    std::shared_ptr<NewChatSheetModel> model(const QString &folder, WorkspaceCreationMode mode)
    {
        m_project = makeProject(folder);
        auto m = NewChatSheetModel::create(m_project, mode, m_clock, m_center);
        // The model is also the context object, so the connection ends with it. The chats go to
        // the fixture and can still be read after the model is gone.
        QObject::connect(m.get(), &NewChatSheetModel::onCreateChat, m.get(),
                         [this](const store::Ref<Chat> &chat) { m_chats.push_back(chat); });
        // The fixture does the observing, not the model, so a notification posted after the
        // model's destruction still lands in m_notes.
        m_observer = m_center.addObserver(QStringLiteral("gitStateDidChange"), nullptr,
                                          [this](const QString &, const QVariantMap &info) { m_notes << info; });
        return m;
    }
    // Starts Create and waits for its end: a chat, or a message with Create available again.
    void createAndWait(NewChatSheetModel &m)
    {
        // Counted before the start because earlier models of the same test may have left chats
        // behind; a plain check for a non-empty list would then end the wait at once.
        const size_t before = m_chats.size();
        m.createChat();
        // The second condition ends the wait on a failure, where no chat comes. A failed ASSERT
        // leaves just this helper and not the calling test, which is why callers check m_chats or
        // the message themselves.
        ASSERT_TRUE(waitUntil([&] { return m_chats.size() > before || !m.isCreating(); }, 30000));
    }
    void loadAndWait(NewChatSheetModel &m)
    {
        m.loadBranches();
        // Waits for a non-empty list, so this helper suits repositories with at least one branch.
        // The test with an empty repository processes events for a fixed time instead.
        ASSERT_TRUE(waitUntil([&] { return !m.branches().isEmpty(); }, 30000));
    }

    ManualClock m_clock;
    // Declared before m_observer: members are destroyed in reverse order, so the token goes while
    // the center still exists.
    NotificationCenter m_center;
    ObserverToken m_observer;
    store::Ref<Project> m_project;
    // In order of creation, so back() is the newest chat.
    std::vector<store::Ref<Chat>> m_chats;
    QList<QVariantMap> m_notes;
};

TEST(NewChatSheetRules, branchNameRule)
{
    // A slash may stand inside a name but not at either end. Spaces, colons and dots are refused,
    // the dot being stricter than git itself, which accepts "release/1.2". A leading hyphen is
    // refused because git would read the name as an option, while "a-b" passes. Letters outside
    // ASCII are allowed.
    const struct {
        const char *name;
        bool valid;
    } cases[] = {
        { "feature/login-2_b", true }, { "feature/login", true },  { "/feature", false },
        { "feature/", false },         { "has space", false },     { "fix:colon", false },
        { "release/1.2", false },      { "café/über-ñ", true },    { "-delete", false },
        { "--force", false },          { "a-b", true },            { "日本語", true },
    };
    // The table holds UTF-8 bytes, so the names need fromUtf8; a Latin-1 conversion would turn
    // "日本語" into other characters.
    for (const auto &c : cases)
        EXPECT_EQ(NewChatSheetModel::isValidBranchName(QString::fromUtf8(c.name)), c.valid) << c.name;
}

TEST(NewChatSheetRules, filteredBranches)
{
    // Mixed case and a name with a space, so that the table can show case-insensitive matching and
    // an untrimmed search text. "LOG" finds both "Feature/Login" and "feature/logout", and a
    // single space finds "my branch" instead of counting as an empty search.
    const QList<GitBranch> source { local("main"), local("Feature/Login"), local("feature/logout"), local("my branch") };
    const struct {
        const char *search;
        QStringList expected;
    } cases[] = {
        { "", { "main", "Feature/Login", "feature/logout", "my branch" } },
        { "LOG", { "Feature/Login", "feature/logout" } },
        { "login", { "Feature/Login" } },
        { " ", { "my branch" } },
        { "zzz", {} },
    };
    for (const auto &c : cases) {
        QStringList names;
        for (const GitBranch &b : NewChatSheetModel::filteredBranches(source, QString::fromUtf8(c.search)))
            names << b.name;
        // Compares the order too: filtering keeps the order of the source list.
        EXPECT_EQ(names, c.expected) << c.search;
    }
}

TEST_F(NewChatSheetModelTest, createDisabledFollowsModeSourceNameAndPick)
{
    const QString repo = makeCommittedRepo(QStringLiteral("repo"));
    // A new branch needs a name that is more than white space, and a worktree from an existing
    // branch needs a pick. The last two rows show that the name does not count there: "x" without
    // a pick stays disabled, and an empty name with a pick is enabled.
    const struct {
        WorkspaceCreationMode mode;
        Source source;
        const char *name;
        bool picked;
        bool disabled;
    } cases[] = {
        { WorkspaceCreationMode::newBranch, Source::newBranch, "", false, true },
        { WorkspaceCreationMode::newBranch, Source::newBranch, " \t\n ", false, true },
        { WorkspaceCreationMode::newBranch, Source::newBranch, "x", false, false },
        { WorkspaceCreationMode::newBranch, Source::existing, "x", false, false }, // source only counts for worktrees
        { WorkspaceCreationMode::worktree, Source::newBranch, "x", false, false },
        { WorkspaceCreationMode::worktree, Source::existing, "x", false, true },
        { WorkspaceCreationMode::worktree, Source::existing, "", true, false },
    };
    for (const auto &c : cases) {
        // A fresh model for each row, so a pick made in one row cannot enable the next.
        auto m = model(repo, c.mode);
        m->setWorktreeSource(c.source);
        m->setBranchName(QString::fromUtf8(c.name));
        if (c.picked)
            m->setSelectedExistingBranch(local("main"));
        EXPECT_EQ(m->isCreateDisabled(), c.disabled) << c.name << " " << int(c.mode) << " " << int(c.source);
    }
}

TEST_F(NewChatSheetModelTest, createRefusesBadInputWithItsMessage)
{
    const QString repo = makeCommittedRepo(QStringLiteral("repo"));
    // A name of spaces counts as missing and gets the request to enter one, not the message about
    // an invalid name. "-x" shows that worktree mode applies the same name rule as in-place mode.
    const struct {
        WorkspaceCreationMode mode;
        Source source;
        const char *name;
        const char *message;
    } cases[] = {
        { WorkspaceCreationMode::newBranch, Source::newBranch, "   ", "Please enter a branch name" },
        { WorkspaceCreationMode::newBranch, Source::newBranch, "release/1.2", "Invalid branch name" },
        { WorkspaceCreationMode::worktree, Source::newBranch, "-x", "Invalid branch name" },
        { WorkspaceCreationMode::worktree, Source::existing, "", "Please select a branch" },
    };
    for (const auto &c : cases) {
        auto m = model(repo, c.mode);
        m->setWorktreeSource(c.source);
        m->setBranchName(QString::fromUtf8(c.name));
        m->createChat();
        // Read straight after createChat() without waiting: bad input is refused before any
        // asynchronous work starts.
        EXPECT_EQ(m->errorMessage().value_or(QString()), QString::fromUtf8(c.message)) << c.name;
        EXPECT_FALSE(m->isCreating());
    }
    // Checked once after the loop, as the four refusals share one repository and none may leave a
    // branch in it.
    EXPECT_EQ(localBranches(repo), QStringList { "main" });
}

TEST_F(NewChatSheetModelTest, loadingPicksTheCurrentBranchAsBase)
{
    const QString repo = makeCommittedRepo(QStringLiteral("repo"));
    git(repo, { "branch", "alpha" });
    // The current branch is now neither "main" nor the first by name, which is "alpha", so picking
    // the base by either of those would fail the test.
    git(repo, { "switch", "-q", "-c", "work" });
    auto m = model(repo, WorkspaceCreationMode::newBranch);
    loadAndWait(*m);
    EXPECT_EQ(m->branches().size(), 3);
    EXPECT_EQ(m->selectedBaseBranch(), QStringLiteral("work"));
}

TEST_F(NewChatSheetModelTest, aDetachedHeadIsNoBranchAndTheCreationStartsFromItsCommit)
{
    const QString repo = makeCommittedRepo(QStringLiteral("repo"));
    git(repo, { "branch", "alpha" });
    commitFile(repo, QStringLiteral("later.txt"), "later\n");
    git(repo, { "switch", "-q", "--detach", "HEAD" });
    // This commit belongs to no branch, so its id differs from the tips of main and alpha. A
    // creation that started from a branch would be caught by the head comparison below.
    commitFile(repo, QStringLiteral("detached.txt"), "on no branch\n");
    const QString commit = head(repo, QStringLiteral("HEAD"));
    QStringList expected { "alpha", "main" };
    // The order matters. The worktree pass leaves the project folder detached, whereas the
    // in-place pass switches it to "here"; run first, that would take away the state the other
    // pass needs.
    for (const auto mode : { WorkspaceCreationMode::worktree, WorkspaceCreationMode::newBranch }) {
        auto m = model(repo, mode);
        loadAndWait(*m);
        QStringList names;
        for (const GitBranch &branch : m->branches())
            names << branch.name;
        EXPECT_EQ(names, expected);
        // With no current branch there is nothing to preselect, and the empty base makes the
        // creation start from HEAD.
        EXPECT_EQ(m->selectedBaseBranch(), QString());
        m->setWorktreeSource(Source::existing);
        // Git's own branch listing describes a detached HEAD as a text in parentheses with spaces
        // in it. A space in a name would mean that this entry had slipped into the list offered
        // for picking.
        for (const GitBranch &branch : m->filteredBranches())
            EXPECT_FALSE(branch.name.contains(' ')) << branch.name.toStdString();
        m->setWorktreeSource(Source::newBranch);

        // The accent checks that a name outside ASCII survives the way to git and back: the next
        // pass expects it in the listing.
        const QString name = mode == WorkspaceCreationMode::worktree ? QStringLiteral("from-d\u00e9tached")
                                                                     : QStringLiteral("here");
        m->setBranchName(name);
        createAndWait(*m);
        ASSERT_FALSE(m_chats.empty()) << m->errorMessage().value_or(QString()).toStdString();
        EXPECT_EQ(head(repo, name), commit);
        expected << name;
        expected.sort();
    }
}

TEST_F(NewChatSheetModelTest, emptyListingKeepsNoBaseAndCreateStaysAvailable)
{
    const QString repo = makeRepo(QStringLiteral("empty")); // no commit: git lists no branch
    auto m = model(repo, WorkspaceCreationMode::newBranch);
    m->loadBranches();
    // The list stays empty, so there is no change to wait for; the listing gets a fixed time to
    // finish.
    processEvents(300);
    EXPECT_TRUE(m->branches().isEmpty());
    EXPECT_EQ(m->selectedBaseBranch(), QString());
    m->setBranchName(QStringLiteral("feature/a"));
    // A missing base does not block creation: the name alone decides in this mode.
    EXPECT_FALSE(m->isCreateDisabled());
}

TEST_F(NewChatSheetModelTest, inPlaceRefusesAnUncleanTreeAndChangesNothing)
{
    // A changed tracked file and an untracked file both count as unclean. Each pass uses its own
    // repository, so the first pass's changes cannot cause the second refusal.
    for (const bool untracked : { false, true }) {
        const QString repo = makeCommittedRepo(untracked ? QStringLiteral("untracked") : QStringLiteral("modified"));
        writeFile(repo, untracked ? QStringLiteral("new.txt") : QStringLiteral("README"), "local work\n");
        auto m = model(repo, WorkspaceCreationMode::newBranch);
        m->setBranchName(QStringLiteral("feature/a"));
        createAndWait(*m);
        EXPECT_EQ(m->errorMessage().value_or(QString()),
                  QStringLiteral("Please commit or stash changes before switching branches"));
        EXPECT_FALSE(m->isCreating());
        EXPECT_EQ(currentBranch(repo), QStringLiteral("main"));
        // The check comes before the branch is made; a refusal after that step would leave
        // "feature/a" behind.
        EXPECT_EQ(localBranches(repo), QStringList { "main" });
        EXPECT_TRUE(m_chats.empty());
    }
}

TEST_F(NewChatSheetModelTest, inPlaceWithAnExistingBranchFailsWithGitsMessage)
{
    const QString repo = makeCommittedRepo(QStringLiteral("repo"));
    git(repo, { "branch", "taken" });
    auto m = model(repo, WorkspaceCreationMode::newBranch);
    // The name satisfies the model's own rule and the tree has no changes, so the creation gets as
    // far as git, and the refusal comes from there.
    m->setBranchName(QStringLiteral("taken"));
    createAndWait(*m);
    const QString message = m->errorMessage().value_or(QString());
    EXPECT_TRUE(message.startsWith(QStringLiteral("Failed: "))) << message.toStdString();
    // Part of git's own text, which shows that its output is passed on behind the "Failed: "
    // prefix.
    EXPECT_TRUE(message.contains(QStringLiteral("already exists"))) << message.toStdString();
    EXPECT_FALSE(m->isCreating());
    EXPECT_EQ(currentBranch(repo), QStringLiteral("main"));
}

TEST_F(NewChatSheetModelTest, inPlaceWithoutOriginHandsTheChatOverAndLogsThePush)
{
    const QString repo = makeCommittedRepo(QStringLiteral("repo"));
    // Must exist before the creation starts, since the push is attempted as part of it.
    LogCapture log;
    auto m = model(repo, WorkspaceCreationMode::newBranch);
    // The surrounding spaces are removed before the name is used: the chat, the git branch and the
    // log line all show "feature/login".
    m->setBranchName(QStringLiteral("  feature/login  "));
    createAndWait(*m);
    ASSERT_EQ(m_chats.size(), 1u);
    const auto &chat = m_chats.front();
    EXPECT_EQ(chat->name(), QStringLiteral("feature/login"));
    EXPECT_EQ(chat->gitBranch(), QStringLiteral("feature/login"));
    EXPECT_FALSE(chat->usesWorktree());
    EXPECT_FALSE(chat->worktreePath().has_value());
    EXPECT_FALSE(chat->worktreeBaseBranch().has_value());
    // The manual clock has not been advanced, so both times must equal now() exactly, with no
    // tolerance.
    EXPECT_EQ(chat->createdAt(), m_clock.now());
    EXPECT_EQ(chat->updatedAtStorage(), m_clock.now());
    EXPECT_EQ(chat->sortOrder(), 0);
    EXPECT_FALSE(chat->claudeSessionId().has_value());
    // The chat is handed over without a project or a store context; connecting it to them is left
    // to the receiver of onCreateChat.
    EXPECT_EQ(chat->project(), nullptr);
    EXPECT_EQ(chat->context(), nullptr);
    // Finished: Cancel and the presenter's close may close the sheet again.
    EXPECT_FALSE(m->isCreating());
    EXPECT_EQ(currentBranch(repo), QStringLiteral("feature/login"));
    // The project's stored branch and check time are brought up to date along with the checkout,
    // so they agree with what git reports above.
    EXPECT_EQ(m_project->currentBranch(), QStringLiteral("feature/login"));
    EXPECT_EQ(m_project->branchCheckedAt(), m_clock.now());
    // Without an origin the push has to fail. That is logged but does not fail the creation: the
    // branch stays and the chat is still delivered.
    EXPECT_TRUE(log.contains(QStringLiteral("[NewChatSheet] Auto-push failed for branch feature/login: ")));
    m_clock.advance(1000);
    // A failed push leads to no notification, even after time has passed.
    EXPECT_TRUE(m_notes.isEmpty());
}

TEST_F(NewChatSheetModelTest, inPlaceWithOriginSetsTheUpstreamAndNotifiesOnceAfterTheDelay)
{
    const QString origin = makeOrigin(QStringLiteral("origin"), { "main" });
    const QString repo = cloneOf(origin, QStringLiteral("clone"));
    auto m = model(repo, WorkspaceCreationMode::newBranch);
    m->setBranchName(QStringLiteral("feature/push"));
    createAndWait(*m);
    ASSERT_EQ(m_chats.size(), 1u);
    // Asks git which remote branch the new one tracks. The answer requires the upstream to be set,
    // not just the commits to be pushed.
    EXPECT_EQ(git(repo, { "rev-parse", "--abbrev-ref", "feature/push@{upstream}" }).trimmed(),
              QStringLiteral("origin/feature/push"));
    EXPECT_EQ(head(origin, QStringLiteral("feature/push")), head(repo));
    // Tests the exact limit: for a delay of D, nothing may have arrived at D - 1, and the next
    // step to D delivers it. Advancing by D at once would not notice a notification that came too
    // early.
    m_clock.advance(NewChatSheetModel::gitStateNotificationDelayMs - 1);
    EXPECT_TRUE(m_notes.isEmpty());
    m_clock.advance(1);
    ASSERT_EQ(m_notes.size(), 1);
    EXPECT_EQ(m_notes.front().value(QStringLiteral("workingDirectory")).toUrl(), QUrl::fromLocalFile(repo));
    m_clock.advance(1000);
    // More time brings no second notification, so the delay is not a repeating one.
    EXPECT_EQ(m_notes.size(), 1);
}

TEST_F(NewChatSheetModelTest, notificationFollowsEvenWhenTheSheetIsGone)
{
    const QString origin = makeOrigin(QStringLiteral("origin"), { "main" });
    const QString repo = cloneOf(origin, QStringLiteral("clone"));
    {
        // The test's pointer to the model ends with this block, before the clock moves. The
        // pending notification therefore must not depend on the sheet still being held; the clock
        // and the center belong to the fixture and live on.
        auto m = model(repo, WorkspaceCreationMode::newBranch);
        m->setBranchName(QStringLiteral("feature/gone"));
        createAndWait(*m);
        ASSERT_EQ(m_chats.size(), 1u);
    }
    m_clock.advance(NewChatSheetModel::gitStateNotificationDelayMs);
    EXPECT_EQ(m_notes.size(), 1);
}

TEST_F(NewChatSheetModelTest, worktreeWithNewBranchWithAndWithoutBase)
{
    const QString repo = makeCommittedRepo(QStringLiteral("repo"));
    git(repo, { "switch", "-q", "-c", "dev" });
    // Puts dev one commit ahead of main, so that the two starting points can be told apart by
    // their heads.
    commitFile(repo, QStringLiteral("dev.txt"), "dev\n");
    git(repo, { "switch", "-q", "main" });
    for (const bool withBase : { false, true }) {
        auto m = model(repo, WorkspaceCreationMode::worktree);
        const QString name = withBase ? QStringLiteral("feature/based") : QStringLiteral("feature/plain");
        m->setBranchName(name);
        // Without a base the branch starts at the project's checkout, here main, and the chat
        // records no base. With "dev" it starts there and the chat records it.
        if (withBase)
            m->setSelectedBaseBranch(QStringLiteral("dev"));
        createAndWait(*m);
        ASSERT_FALSE(m_chats.empty()) << m->errorMessage().value_or(QString()).toStdString();
        // The second pass finds two chats in the list, so the newest is taken from the end.
        const auto chat = m_chats.back();
        const QString folder = chat->worktreePath().value_or(QString());
        EXPECT_EQ(QFileInfo(folder).absolutePath(), NewChatSheetModel::worktreesDirectory());
        // The folder is named after the chat's id, in capitals and without braces: an id shown as
        // {ab12...} gives the folder AB12... directly under the worktrees directory.
        EXPECT_EQ(QFileInfo(folder).fileName(), chat->id().toString(QUuid::WithoutBraces).toUpper());
        EXPECT_TRUE(chat->usesWorktree());
        EXPECT_EQ(chat->name(), name);
        EXPECT_EQ(chat->gitBranch(), name);
        EXPECT_EQ(currentBranch(folder), name);
        EXPECT_EQ(head(folder), head(repo, withBase ? QStringLiteral("dev") : QStringLiteral("main")));
        EXPECT_EQ(chat->worktreeBaseBranch(), withBase ? std::optional<QString>(QStringLiteral("dev")) : std::nullopt);
    }
    // The project folder's checkout is left alone.
    EXPECT_EQ(currentBranch(repo), QStringLiteral("main"));
}

TEST_F(NewChatSheetModelTest, worktreeFromARemoteBranchMakesALocalBranchAtIt)
{
    const QString origin = makeOrigin(QStringLiteral("origin"), { "main", "feature/x" });
    const QString repo = cloneOf(origin, QStringLiteral("clone"));
    auto m = model(repo, WorkspaceCreationMode::worktree);
    m->setWorktreeSource(Source::existing);
    // The pick is set directly, without loading the remote list, so the creation works from the
    // branch value alone.
    m->setSelectedExistingBranch(remote(QStringLiteral("origin/feature/x")));
    createAndWait(*m);
    ASSERT_EQ(m_chats.size(), 1u) << m->errorMessage().value_or(QString()).toStdString();
    const auto chat = m_chats.front();
    // The remote prefix is dropped: "origin/feature/x" becomes the local branch "feature/x", which
    // also names the chat.
    EXPECT_EQ(chat->name(), QStringLiteral("feature/x"));
    EXPECT_EQ(chat->gitBranch(), QStringLiteral("feature/x"));
    // A base is recorded just for a new branch with a chosen base, not for a branch that already
    // exists.
    EXPECT_FALSE(chat->worktreeBaseBranch().has_value());
    EXPECT_EQ(currentBranch(*chat->worktreePath()), QStringLiteral("feature/x"));
    EXPECT_EQ(head(repo, QStringLiteral("feature/x")), head(repo, QStringLiteral("origin/feature/x")));
}

TEST_F(NewChatSheetModelTest, worktreeOfTheCheckedOutBranchFailsWithGitsMessageAndTheHint)
{
    const QString repo = makeCommittedRepo(QStringLiteral("repo"));
    auto m = model(repo, WorkspaceCreationMode::worktree);
    m->setWorktreeSource(Source::existing);
    // Git refuses to check out a branch in a second worktree while another one holds it, and main
    // is checked out in the project folder.
    m->setSelectedExistingBranch(local(QStringLiteral("main"), true));
    createAndWait(*m);
    EXPECT_TRUE(m_chats.empty());
    const QString message = m->errorMessage().value_or(QString());
    EXPECT_TRUE(message.startsWith(QStringLiteral("Failed: "))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("main"))) << message.toStdString();
    // The hint follows git's message after an empty line, so the original reason stays readable in
    // front of it.
    EXPECT_TRUE(message.endsWith(QStringLiteral("\n\nHint: this branch may already be checked out in another worktree.")))
        << message.toStdString();
    EXPECT_FALSE(m->isCreating());
}

TEST_F(NewChatSheetModelTest, twoWorktreesInARowGetTheirOwnFolders)
{
    const QString repo = makeCommittedRepo(QStringLiteral("repo"));
    for (const char *name : { "one", "two" }) {
        auto m = model(repo, WorkspaceCreationMode::worktree);
        m->setBranchName(QString::fromLatin1(name));
        createAndWait(*m);
    }
    // Both models add to the same list, which allows the two chats to be compared after the models
    // are gone.
    ASSERT_EQ(m_chats.size(), 2u);
    EXPECT_NE(m_chats[0]->worktreePath(), m_chats[1]->worktreePath());
    EXPECT_NE(m_chats[0]->id(), m_chats[1]->id());
    for (const auto &chat : m_chats)
        EXPECT_EQ(QFileInfo(*chat->worktreePath()).fileName(), chat->id().toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(NewChatSheetModelTest, aWorktreesFolderThatCannotBeMadeFailsWithTheReason)
{
    const QString repo = makeCommittedRepo(QStringLiteral("repo"));
    // A file where the folder should be.
    QFile blocker(NewChatSheetModel::worktreesDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    for (const Source source : { Source::newBranch, Source::existing }) {
        auto m = model(repo, WorkspaceCreationMode::worktree);
        m->setWorktreeSource(source);
        // Both the name and the pick are set, so that each source has the input it needs and gets
        // past the first checks.
        m->setBranchName(QStringLiteral("feature/a"));
        m->setSelectedExistingBranch(local(QStringLiteral("main")));
        createAndWait(*m);
        const QString message = m->errorMessage().value_or(QString());
        EXPECT_TRUE(message.startsWith(QStringLiteral("Failed: "))) << message.toStdString();
        EXPECT_GT(message.size(), QStringLiteral("Failed: ").size());
        // The hint depends on the source and not on the cause: the same blocked folder brings it
        // for an existing branch and not for a new one.
        EXPECT_EQ(message.contains(QStringLiteral("Hint: ")), source == Source::existing) << message.toStdString();
    }
    EXPECT_TRUE(m_chats.empty());
    // The new-branch pass also fails without leaving "feature/a" in the repository.
    EXPECT_EQ(localBranches(repo), QStringList { "main" });
}

TEST_F(NewChatSheetModelTest, remoteTabFetchesOnce)
{
    const QString origin = makeOrigin(QStringLiteral("origin"), { "main", "feature/x" });
    const QString repo = cloneOf(origin, QStringLiteral("clone"));
    // Makes the clone's fetch setting cover every branch of origin, so that branches pushed later
    // can arrive too.
    git(repo, { "remote", "set-branches", "origin", "*" });
    // A branch that reaches origin after the clone: only a fetch brings it.
    const QString other = cloneOf(origin, QStringLiteral("other"));
    git(other, { "push", "-q", "origin", "main:late" });
    auto m = model(repo, WorkspaceCreationMode::worktree);
    m->setWorktreeSource(Source::existing);
    // Switching to the remote tab starts the fetch itself; the fetching state is already set when
    // the call returns.
    m->setSelectedBranchTab(BranchTab::remote);
    EXPECT_TRUE(m->isFetchingRemote());
    ASSERT_TRUE(waitUntil([&] { return m->hasLoadedRemote(); }, 30000));
    QStringList names;
    for (const GitBranch &b : m->filteredBranches())
        names << b.name;
    // The names keep their remote prefix, and there is no separate entry for origin's HEAD.
    EXPECT_EQ(names, (QStringList { "origin/feature/x", "origin/late", "origin/main" }));

    // A fourth branch at origin makes a second fetch visible: it would raise the count from 3 to
    // 4.
    git(other, { "push", "-q", "origin", "main:later" });
    m->setSelectedBranchTab(BranchTab::local);
    m->setSelectedBranchTab(BranchTab::remote);
    EXPECT_FALSE(m->isFetchingRemote());
    // Leaves time for an unwanted fetch to show up in the list before it is counted.
    processEvents(200);
    EXPECT_EQ(m->remoteBranches().size(), 3);
}

TEST_F(NewChatSheetModelTest, aFailedRemoteListingIsShownAndTriedAgainOnTheNextSwitch)
{
    const QString folder = tempPath(QStringLiteral("plain"));
    QDir().mkpath(folder);
    auto m = model(folder, WorkspaceCreationMode::worktree);
    m->setWorktreeSource(Source::existing);
    m->setSelectedBranchTab(BranchTab::remote);
    ASSERT_TRUE(waitUntil([&] { return !m->isFetchingRemote(); }, 30000));
    // A failure does not count as loaded, and this is what lets the next switch to the tab try
    // again.
    EXPECT_FALSE(m->hasLoadedRemote());
    EXPECT_TRUE(m->errorMessage().value_or(QString()).startsWith(QStringLiteral("Failed to load remote branches: ")));

    // The same folder becomes a repository without remotes. Listing its remote branches now
    // succeeds with an empty result, which counts as loaded.
    git(folder, { "init", "-q", "-b", "main" });
    m->setSelectedBranchTab(BranchTab::local);
    m->setSelectedBranchTab(BranchTab::remote);
    EXPECT_TRUE(m->isFetchingRemote());
    ASSERT_TRUE(waitUntil([&] { return m->hasLoadedRemote(); }, 30000));
}

} // namespace
