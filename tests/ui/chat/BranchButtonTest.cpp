// The chat header's branch button against real git in temporary repositories.

#include "GitRepoFixture.h"

#include "git/GitService.h"
#include "model/Chat.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "ui/chat/BranchButtonController.h"
#include "ui/design/KestoButton.h"
#include "ui/sourcecontrol/BranchPickerView.h"

#include <QPushButton>

using namespace corvane;
using namespace corvane::test;
using corvane::ui::BranchButtonController;
using corvane::ui::BranchPopover;

namespace {

// Counts the git services made, so a test can tell that none ran.
class BranchButtonTest : public GitRepoTest
{
protected:
    // The controller is built on the bare button and the container's main context, so both must
    // exist before it and outlive it.
    void SetUp() override
    {
        GitRepoTest::SetUp();
        m_container = openModelContainer({}).container;
        m_button = std::make_unique<QPushButton>();
        m_button->resize(120, 24);
        m_controller = std::make_unique<BranchButtonController>(m_button.get(), m_container->mainContext());
        // With alerts turned off the controller still emits alertShown, which is how the tests
        // read the messages.
        m_controller->setShowsAlerts(false);
        // Hands the controller a real GitService on the folder it asks for and counts it on the
        // way. The lambda captures the fixture, so the controller must not outlive it.
        m_controller->setGitServiceFactory([this](const QUrl &folder) {
            ++m_servicesMade;
            return std::make_unique<GitService>(folder);
        });
        // Each alert is kept as "message / text", the form the tests compare against.
        QObject::connect(
            m_controller.get(), &BranchButtonController::alertShown,
            [this](const QString &message, const QString &text) { m_alerts << message + " / " + text; });
    }
    // Undoes SetUp in reverse: the controller goes first because it works on the button and the
    // context, then the model references, and the container only after them. The base fixture is
    // torn down last.
    void TearDown() override
    {
        m_controller.reset();
        m_button.reset();
        m_chat = nullptr;
        m_project = nullptr;
        m_container.reset();
        GitRepoTest::TearDown();
    }

    // A project on `repo` with a workspace and a chat working in its checkout.
    void bindProject(const QString &repo)
    {
        store::ModelContext &context = m_container->mainContext();
        m_project = store::make<Project>("Demo", QUrl::fromLocalFile(repo), 0, std::nullopt, QString("main"));
        context.insert(m_project);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto workspace
            = store::make<Workspace>(QUuid::createUuid(), "main", now, now, 0, WorkspacePlanStatus::backlog,
                                     std::nullopt, false, std::nullopt, std::nullopt);
        context.insert(workspace);
        // Each object is inserted into the context before it is linked, so the relation joins two
        // objects the context already holds.
        workspace->setProject(m_project);
        m_chat = store::make<Chat>(QUuid::createUuid(), "Chat", now, 0, QString("main"), std::nullopt, false,
                                   std::nullopt, std::nullopt);
        context.insert(m_chat);
        m_chat->setWorkspace(workspace);
        // Saving here starts the tests with no pending changes, so a later hasChanges() speaks of
        // what the controller did.
        context.save();
        m_controller->setChat(m_chat);
    }
    // A clone with three kinds of branch: main is checked out, local/topic exists only locally,
    // and feature/x is known only as origin/feature/x. A local listing therefore gives two names,
    // and picking feature/x has to make a local branch. "git branch" creates local/topic without
    // switching to it.
    QString repoWithBranches()
    {
        const QString origin = makeOrigin("origin.git", { "main", "feature/x" });
        const QString repo = cloneOf(origin, "repo");
        git(repo, { "branch", "local/topic" });
        return repo;
    }

    std::shared_ptr<store::ModelContainer> m_container;
    std::unique_ptr<QPushButton> m_button;
    std::unique_ptr<BranchButtonController> m_controller;
    // Null until bindProject runs. The tests that never call it work with a controller that has no
    // project chat.
    store::Ref<Project> m_project;
    store::Ref<Chat> m_chat;
    QStringList m_alerts;
    int m_servicesMade = 0;
};

TEST_F(BranchButtonTest, TheButtonShowsTheBranchAndWhetherItIsFixed)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "a.txt", "a");
    // The second argument says whether the branch is fixed: true disables the button and changes
    // its tooltip, while the text is the branch in both cases.
    await(m_controller->loadCurrentBranch(QUrl::fromLocalFile(repo), true));
    EXPECT_EQ(m_button->text(), QString("main"));
    EXPECT_FALSE(m_button->isEnabled());
    EXPECT_EQ(m_button->toolTip(), QString("Worktree chat - branch is fixed"));

    // Detached, git has no branch name to give, so the button shows the literal "HEAD". Passing
    // false in the next read must also undo the disabled state left by the first one.
    git(repo, { "checkout", "--detach" });
    await(m_controller->loadCurrentBranch(QUrl::fromLocalFile(repo), false));
    EXPECT_EQ(m_button->text(), QString("HEAD"));
    EXPECT_TRUE(m_button->isEnabled());
    EXPECT_EQ(m_button->toolTip(), QString("Click to switch branch"));

    // Not a repository: the button keeps what it showed.
    QDir().mkpath(tempPath("plain"));
    // This read passes true, so if a failed read still applied its state the button would end up
    // disabled. Staying enabled with "HEAD" shows that neither the text nor the state was touched.
    await(m_controller->loadCurrentBranch(QUrl::fromLocalFile(tempPath("plain")), true));
    EXPECT_EQ(m_button->text(), QString("HEAD"));
    EXPECT_TRUE(m_button->isEnabled());
}

TEST_F(BranchButtonTest, AReadForAChatNoLongerBoundLeavesTheButtonAlone)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "a.txt", "a");
    // The read is started but not awaited, so the chat can change while its result is still to
    // come.
    auto reading = m_controller->loadCurrentBranch(QUrl::fromLocalFile(repo), true);
    auto other = store::make<Chat>(QUuid::createUuid(), "Other", QDateTime::currentDateTimeUtc(), 0,
                                   std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
    // Binding another chat makes the pending result stale. Awaiting it must then give false.
    m_controller->setChat(other);
    EXPECT_FALSE(await(std::move(reading)));
    EXPECT_NE(m_button->text(), QString("main"));
    // The read was asked for a fixed branch, so an applied result would have disabled the button.
    // A new QPushButton is enabled, and that state must survive.
    EXPECT_TRUE(m_button->isEnabled());
}

TEST_F(BranchButtonTest, UncommittedChangesStopThePickerBeforeAnyListing)
{
    const QString repo = repoWithBranches();
    bindProject(repo);
    // The file is never added to git, so an untracked file alone has to count as an uncommitted
    // change.
    writeFile(repo, "new.txt", "not committed");
    LogCapture logs;
    await(m_controller->showBranchPicker(m_project, QPoint(3, 4), false));
    EXPECT_EQ(
        m_alerts,
        QStringList(
            { "Uncommitted Changes / Please commit or stash your changes before switching branches." }));
    EXPECT_EQ(m_controller->popover(), nullptr);
    // "for-each-ref" is the git command that lists branches. Its absence from the captured log
    // shows that the check came first and ended the call.
    EXPECT_FALSE(logs.contains("for-each-ref"));

    // The untracked file was the one thing keeping the checkout dirty, so removing it lets the
    // same call go through.
    ASSERT_TRUE(QFile::remove(repo + "/new.txt"));
    await(m_controller->showBranchPicker(m_project, QPoint(3, 4), true));
    BranchPopover *popover = m_controller->popover();
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->windowFlags().testFlag(Qt::Popup));
    QStringList names;
    for (const GitBranch &branch : popover->branches())
        names << branch.name;
    // feature/x is missing because it exists only on the remote, and the local names come in this
    // order.
    EXPECT_EQ(names, QStringList({ "local/topic", "main" }));
    EXPECT_EQ(popover->currentBranch(), QString("main"));
    // The flag picks the anchor: true gives the whole button rectangle, false a rectangle of one
    // pixel at the given point, so (3, 4) becomes (3, 4, 1, 1).
    EXPECT_EQ(BranchButtonController::popoverAnchor(m_button->rect(), QPoint(3, 4), true), m_button->rect());
    EXPECT_EQ(BranchButtonController::popoverAnchor(m_button->rect(), QPoint(3, 4), false),
              QRect(3, 4, 1, 1));

    // The picker's refresh and remote listing use the same checkout.
    const QList<GitBranch> refreshed = await(m_controller->refreshBranches());
    // The same two local branches as in the popover, local/topic and main.
    EXPECT_EQ(refreshed.size(), 2);
    QStringList remotes;
    for (const GitBranch &branch : await(m_controller->fetchRemoteBranches()))
        remotes << branch.name;
    EXPECT_TRUE(remotes.contains("origin/feature/x"));
}

// The check mark is the branch git has checked out, whatever the project last recorded: none
// recorded (a new project), a switch made in a terminal, a detached HEAD.
TEST_F(BranchButtonTest, TheCheckMarkIsTheBranchGitReports)
{
    const QString repo = repoWithBranches();
    // Accents and double quotes check that a name passes through git's output and back unchanged.
    // The branch is only created here; the third case switches to it.
    git(repo, { "branch", "\u00e9t\u00e9-\"q\"" });
    bindProject(repo);
    struct Case {
        // Put into the project before the picker opens. It differs from what git reports in each
        // case, so a picker that trusted the record would fail.
        std::optional<QString> recorded;
        QStringList terminal; // what the user ran in a terminal first
        // No value means that no branch may carry the check mark.
        std::optional<QString> checked;
    };
    // The cases share one repository and run in order, each starting from the checkout the one
    // before it left. In the last, HEAD sits on main's commit and the project records main, yet
    // nothing is checked because HEAD is detached.
    const std::vector<Case> cases {
        { std::nullopt, {}, QString("main") },
        { QString("main"), { "switch", "-q", "local/topic" }, QString("local/topic") },
        { QString("local/topic"), { "switch", "-q", "\u00e9t\u00e9-\"q\"" }, QString("\u00e9t\u00e9-\"q\"") },
        { QString("main"), { "switch", "-q", "--detach", "main" }, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.checked.value_or("detached").toStdString());
        m_project->setCurrentBranch(c.recorded);
        // An empty command leaves the checkout as it is, which the first case needs to stay on
        // main.
        if (!c.terminal.isEmpty())
            git(repo, c.terminal);
        await(m_controller->showBranchPicker(m_project, QPoint(), true));
        ASSERT_TRUE(m_controller->popover());
        EXPECT_EQ(m_controller->popover()->currentBranch(), c.checked);
    }
}

TEST_F(BranchButtonTest, ThePickerListsThroughTheButtonAndAChoiceSwitches)
{
    const QString repo = repoWithBranches();
    bindProject(repo);
    await(m_controller->showBranchPicker(m_project, QPoint(), true));
    // The popover may be deleted when it closes. The QPointer then turns null, so the later check
    // accepts either a deleted popover or a hidden one.
    const QPointer<BranchPopover> popover = m_controller->popover();
    ASSERT_TRUE(popover);
    BranchPickerView *picker = popover->picker();
    ASSERT_TRUE(picker->isVisible());
    QStringList shown;
    for (const GitBranch &branch : picker->filteredBranches())
        shown << branch.name;
    EXPECT_EQ(shown, QStringList({ "local/topic", "main" }));
    EXPECT_EQ(picker->currentBranch(), QString("main"));

    // The remote tab loads through the button's git service.
    picker->setSelectedTab(BranchTab::remote);
    // The remote listing arrives later through the event loop, so the names can be read only once
    // the picker reports it loaded.
    ASSERT_TRUE(waitUntil([&] { return picker->hasLoadedRemote(); }, 30000));
    QStringList remotes;
    for (const GitBranch &branch : picker->filteredBranches())
        remotes << branch.name;
    EXPECT_TRUE(remotes.contains("origin/feature/x"));

    // A picked remote branch closes the popover and checks out its local name.
    Q_EMIT picker->branchSelected(
        GitBranch { "origin/feature/x", "origin/feature/x", false, std::nullopt, true });
    // Emitting the signal only starts the switch. The button's text changes when it is done, and
    // after that git is asked directly whether the checkout really moved.
    ASSERT_TRUE(waitUntil([&] { return m_button->text() == "feature/x"; }, 30000));
    EXPECT_TRUE(!popover || !popover->isVisible());
    EXPECT_EQ(git(repo, { "rev-parse", "--abbrev-ref", "HEAD" }).trimmed(), "feature/x");

    // "New Branch..." closes the picker and asks for the sheet.
    await(m_controller->showBranchPicker(m_project, QPoint(), true));
    const QPointer<BranchPopover> second = m_controller->popover();
    ASSERT_TRUE(second);
    int requests = 0;
    QObject::connect(m_controller.get(), &BranchButtonController::newBranchRequested, [&] { ++requests; });
    second->picker()->newBranchButton()->click();
    // The count is read straight after the click with no waiting, so the request must be emitted
    // during the click itself.
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(!second || !second->isVisible());
}

TEST_F(BranchButtonTest, SwitchingRecordsTheBranchAndRefusesBadNames)
{
    const QString repo = repoWithBranches();
    bindProject(repo);
    // Disabled on purpose: the isEnabled() check after the first successful switch then proves
    // that the switch enabled the button.
    m_button->setEnabled(false);

    struct Case {
        GitBranch branch;
        bool switches;
        // For a refused name this is the branch left by the last successful switch.
        QString checkedOut;
    };
    // Order matters: the first two cases switch, which leaves local/topic checked out for the five
    // refusals. "-x" would read as an option to git, and "origin/-f" turns into one once the
    // remote's name is stripped. "bad..name" is not a valid ref name. Git takes "@{-1}" as the
    // previously checked out branch, here feature/x, so letting it through would switch. "missing"
    // is well formed but names nothing.
    const std::vector<Case> cases = {
        { GitBranch { "origin/feature/x", "origin/feature/x", false, std::nullopt, true }, true,
          "feature/x" },
        { GitBranch { "local/topic", "local/topic", false, std::nullopt, false }, true, "local/topic" },
        { GitBranch { "-x", "-x", false, std::nullopt, false }, false, "local/topic" },
        { GitBranch { "origin/-f", "origin/-f", false, std::nullopt, true }, false, "local/topic" },
        { GitBranch { "bad..name", "bad..name", false, std::nullopt, false }, false, "local/topic" },
        { GitBranch { "@{-1}", "@{-1}", false, std::nullopt, false }, false, "local/topic" },
        { GitBranch { "missing", "missing", false, std::nullopt, false }, false, "local/topic" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.branch.name.toStdString());
        m_alerts.clear();
        const int madeBefore = m_servicesMade;
        // Taken before the attempt, so a refusal can be shown to leave both records as they were.
        const std::optional<QString> projectBranch = m_project->currentBranch();
        const std::optional<QString> chatBranch = m_chat->gitBranch();
        EXPECT_EQ(await(m_controller->switchToBranch(c.branch)), c.switches);
        EXPECT_EQ(git(repo, { "rev-parse", "--abbrev-ref", "HEAD" }).trimmed(), c.checkedOut);
        if (c.switches) {
            EXPECT_TRUE(m_alerts.isEmpty());
            EXPECT_EQ(m_project->currentBranch(), c.checkedOut);
            EXPECT_EQ(m_chat->gitBranch(), c.checkedOut);
            EXPECT_TRUE(m_project->branchCheckedAt().has_value());
            EXPECT_EQ(m_button->text(), c.checkedOut);
            EXPECT_TRUE(m_button->isEnabled());
            EXPECT_EQ(m_button->toolTip(), QString("Click to switch branch"));
            // No pending changes means the new branch was saved as well as set.
            EXPECT_FALSE(m_project->hasChanges());
        } else {
            // Asserted rather than expected, because the next line indexes the list.
            ASSERT_EQ(m_alerts.size(), 1);
            EXPECT_TRUE(m_alerts[0].startsWith("Switch Failed / "));
            EXPECT_EQ(m_project->currentBranch(), projectBranch);
            EXPECT_EQ(m_chat->gitBranch(), chatBranch);
        }
        // Matches just "-x" and "origin/-f". The other refused names are not held to this, since
        // git itself may be what turns them down.
        if (c.branch.name.contains(QLatin1String("-x")) || c.branch.name.contains(QLatin1String("-f"))) {
            EXPECT_EQ(m_servicesMade, madeBefore); // refused before git runs
        }
    }
}

TEST_F(BranchButtonTest, AChatOutsideAProjectSwitchesNothing)
{
    const QString repo = repoWithBranches();
    EXPECT_FALSE(
        await(m_controller->switchToBranch(GitBranch { "main", "main", false, std::nullopt, false })));
    // No chat is bound yet, so the switch ends before a service is made, and without an alert. The
    // repository was built by the fixture's own git helper, which does not go through the counted
    // factory.
    EXPECT_EQ(m_servicesMade, 0);
    EXPECT_TRUE(m_alerts.isEmpty());
    bindProject(repo);
    int requests = 0;
    QObject::connect(m_controller.get(), &BranchButtonController::newBranchRequested, [&] { ++requests; });
    // Once a project chat is bound, the request goes out during the call.
    m_controller->newBranch();
    EXPECT_EQ(requests, 1);
}

} // namespace
