/*
 * Pins down the rules that model records derive from their stored fields: fallbacks for unknown
 * text, hygiene levels, colours, working directories, pull request state and sorted lists. Small
 * helpers build workspaces and chats with neutral values, and a test then changes raw fields
 * through setters and reads the derived property back. Tests about relationships insert their
 * records into the fixture's context first, while the others work on records that were only made.
 * Two tests go further and check enumeration texts and change notification. Several tests reuse
 * one record through many steps, so the order of their statements matters.
 */
#include "ModelTestSupport.h"

#include "model/AgentDefinition.h"
#include "model/AutomationFlow.h"
#include "model/AutomationRun.h"
#include "model/Chat.h"
#include "model/ChatActivityDay.h"
#include "model/ChecklistItem.h"
#include "model/HexColor.h"
#include "model/Issue.h"
#include "model/IssueLabel.h"
#include "model/Message.h"
#include "model/Milestone.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/ProjectAction.h"
#include "model/Skill.h"
#include "model/Workspace.h"
#include "platform/store/Observation.h"

#include <functional>

using namespace corvane;
using store::make;
using store::Ref;

namespace {

// Turns a level into text so that it can be compared with the level column of the size table. A
// value that is neither green nor yellow comes out as "red".
QString hygieneName(HygieneColor c)
{
    return c == HygieneColor::green ? "green" : c == HygieneColor::yellow ? "yellow" : "red";
}

// Creation and update time are the same instant here, so a test that must tell them apart has to
// make its own workspace. No project, branch or worktree is set.
Ref<Workspace> newWorkspace(const QString &name = "W", qint64 sortOrder = 0)
{
    const auto now = QDateTime::currentDateTimeUtc();
    return make<Workspace>(QUuid::createUuid(), name, now, now, sortOrder, WorkspacePlanStatus::backlog,
                           std::nullopt, false, std::nullopt, std::nullopt);
}

// The default creation time is evaluated at each call. Pass createdAt when a test compares times,
// as the updatedAt test does.
Ref<Chat> newChat(const QString &name = "Chat 1", qint64 sortOrder = 0,
                  const QDateTime &createdAt = QDateTime::currentDateTimeUtc())
{
    return make<Chat>(QUuid::createUuid(), name, createdAt, sortOrder, std::nullopt, std::nullopt, false,
                      std::nullopt, std::nullopt);
}

// Reduces a list of records to their names in list order, so one comparison checks membership and
// sorting together.
QStringList names(const auto &records)
{
    QStringList out;
    for (const auto &r : records)
        out << r->name();
    return out;
}

} // namespace

// Adds nothing to the base fixture, and serves to group these tests and give them its context().
class RecordRulesTest : public test::ModelStoreTest
{
};

// Every derived property of a raw field, fed absent, empty, wrong-case and unknown texts.
TEST_F(RecordRulesTest, RawTextFallbacks)
{
    const auto chat = newChat();
    const auto workspace = newWorkspace();
    // The required fields start away from their fallbacks, for example done, bug and high against
    // backlog, task and medium. A setter that did nothing would therefore fail on the first case,
    // the empty text.
    const auto issue = make<Issue>("I", std::nullopt, IssueStatus::done, IssueType::bug, IssuePriority::high,
                                   0, std::nullopt);
    const auto skill
        = make<Skill>(QUuid::createUuid(), "s", std::nullopt, std::nullopt, std::nullopt, QStringList(),
                      SkillType::userInvoked, "/s/SKILL.md", SkillSourceKind::project, std::nullopt,
                      QDateTime::currentDateTimeUtc(), 0);
    const auto definition = make<AgentDefinition>("a", "A", "d", "p", std::nullopt, std::nullopt, "i",
                                                  "#000000", DefinitionScope::project, "/a.md", false);
    const auto flow
        = make<AutomationFlow>("f", "d", "i", "#000000", "p", QStringList(), std::nullopt, false, false,
                               false, "ask", DefinitionScope::project, "/f.md", false, false);
    const auto run
        = make<AutomationRun>(std::nullopt, QUuid::createUuid(), "f", "p", WorkspaceCreationMode::simple,
                              AutomationRunStatus::planning, AutomationRunStatus::planning);

    using Setter = std::function<void(const std::optional<QString> &)>;
    using Reader = std::function<QString()>;
    const auto opt = [](auto f) { return f; };
    // Required text fields have no absent value: "absent" rows are skipped for them.
    struct Row {
        const char *what;
        Setter set;
        Reader read;
        // True if the setter accepts a missing value. The setters of the other rows dereference
        // their argument, so their cases must hold text.
        bool optional;
        // Pairs of stored text and expected reading, applied from top to bottom to the same
        // record.
        std::vector<std::pair<std::optional<QString>, QString>> cases;
    };
    // Keeps a missing value distinct from the empty text. Both lead to the same fallback in the
    // optional rows, but they are separate inputs.
    const std::optional<QString> absent;
    // Matching is exact in case, spacing and spelling: " done" and "in_progress" both read as
    // backlog. The texts follow no common style, since an agent type is stored as "claude_code"
    // but an issue status as "inProgress". The pull request state and the review verdict have no
    // fallback value and read as empty, which their readers show as "none". For Issue.priority
    // "none" is a real stored value, and unknown text gives medium instead.
    const std::vector<Row> rows = {
        { "Chat.status",
          opt([&](auto v) { chat->setStatusRaw(v); }),
          [&] { return rawValue(chat->status()); },
          true,
          { { absent, "active" },
            { "", "active" },
            { "Archived", "active" },
            { "gone", "active" },
            { "archived", "archived" },
            { "active", "active" } } },
        { "Chat.agentType",
          [&](auto v) { chat->setAgentTypeRaw(v); },
          [&] { return rawValue(chat->agentType()); },
          true,
          { { absent, "claude_code" },
            { "", "claude_code" },
            { "Codex", "claude_code" },
            { "codex", "codex" },
            { "claudeCode", "claude_code" } } },
        { "Chat.agentRole",
          [&](auto v) { chat->setAgentRoleRaw(v); },
          [&] { return rawValue(chat->agentRole()); },
          true,
          { { absent, "manual" },
            { "", "manual" },
            { "Coordinator", "manual" },
            { "coordinator", "coordinator" } } },
        { "Workspace.isArchived",
          [&](auto v) { workspace->setStatusRaw(v); },
          [&] { return workspace->isArchived() ? QString("archived") : QString("active"); },
          true,
          { { absent, "active" }, { "", "active" }, { "Archived", "active" }, { "archived", "archived" } } },
        { "Workspace.automationStatus",
          [&](auto v) { workspace->setAutomationStatusRaw(v); },
          [&] { return rawValue(workspace->automationStatus()); },
          true,
          { { absent, "idle" },
            { "", "idle" },
            { "awaiting_user_review", "idle" },
            { "Done", "idle" },
            { "awaitingUserReview", "awaitingUserReview" },
            { "failed", "failed" } } },
        { "Workspace.prState",
          [&](auto v) { workspace->setPrStateRaw(v); },
          [&] { return workspace->prState() ? rawValue(*workspace->prState()) : QString("none"); },
          true,
          { { absent, "none" },
            { "", "none" },
            { "Merged", "none" },
            { "merged", "merged" },
            { "draft", "draft" } } },
        { "Issue.status",
          [&](auto v) { issue->setStatusRaw(*v); },
          [&] { return rawValue(issue->status()); },
          false,
          { { "", "backlog" },
            { "Done", "backlog" },
            { "in_progress", "backlog" },
            { " done", "backlog" },
            { "done", "done" },
            { "inProgress", "inProgress" } } },
        { "Issue.type",
          [&](auto v) { issue->setTypeRaw(*v); },
          [&] { return rawValue(issue->type()); },
          false,
          { { "", "task" }, { "Bug", "task" }, { "bug", "bug" }, { "feature", "feature" } } },
        { "Issue.priority",
          [&](auto v) { issue->setPriorityRaw(*v); },
          [&] { return rawValue(issue->priority()); },
          false,
          { { "", "medium" }, { "High", "medium" }, { "none", "none" }, { "urgent", "urgent" } } },
        { "Skill.type",
          [&](auto v) { skill->setTypeRaw(*v); },
          [&] { return rawValue(skill->type()); },
          false,
          { { "", "modelInvoked" },
            { "UserInvoked", "modelInvoked" },
            { "userInvoked", "userInvoked" },
            { "modelInvoked", "modelInvoked" } } },
        { "Skill.sourceKind",
          [&](auto v) { skill->setSourceKindRaw(*v); },
          [&] { return rawValue(skill->sourceKind()); },
          false,
          { { "", "personal" }, { "Project", "personal" }, { "project", "project" } } },
        { "AgentDefinition.scope",
          [&](auto v) { definition->setScopeRaw(*v); },
          [&] { return rawValue(definition->scope()); },
          false,
          { { "", "user" },
            { "Project", "user" },
            { "personal", "user" },
            { "user", "user" },
            { "project", "project" } } },
        { "AutomationFlow.scope",
          [&](auto v) { flow->setScopeRaw(*v); },
          [&] { return rawValue(flow->scope()); },
          false,
          { { "", "user" }, { "Project", "user" }, { "project", "project" } } },
        { "AutomationRun.status",
          [&](auto v) { run->setStatusRaw(*v); },
          [&] { return rawValue(run->status()); },
          false,
          { { "", "idle" },
            { "Reviewing", "idle" },
            { "reviewing", "reviewing" },
            { "blocked", "blocked" } } },
        { "AutomationRun.reviewVerdict",
          [&](auto v) { run->setReviewVerdictRaw(v); },
          [&] { return run->reviewVerdict() ? rawValue(*run->reviewVerdict()) : QString("none"); },
          true,
          { { absent, "none" },
            { "", "none" },
            { "needs_changes", "none" },
            { "Approved", "none" },
            { "needsChanges", "needsChanges" },
            { "rejected", "rejected" } } },
    };
    // Records aren't rebuilt between cases. Each input overwrites the one before, so in the
    // Chat.status row "active" has to replace "archived" again at the end.
    for (const Row &row : rows) {
        for (const auto &[input, expected] : row.cases) {
            SCOPED_TRACE(std::string(row.what) + " <- "
                         + (input ? '"' + input->toStdString() + '"' : "absent"));
            // Ends the test before a required setter could dereference an empty optional.
            ASSERT_TRUE(input || row.optional);
            row.set(input);
            EXPECT_EQ(row.read(), expected);
        }
    }

    // Typed setters store the raw text and nothing else.
    issue->setUpdatedAtStorage(std::nullopt);
    issue->setStatus(IssueStatus::inProgress);
    EXPECT_EQ(issue->statusRaw(), "inProgress");
    // The update time was cleared just before the typed setter ran, so a setter that also stamped
    // the record would leave a value here.
    EXPECT_EQ(issue->updatedAtStorage(), std::nullopt);
    workspace->setAutomationStatus(AutomationRunStatus::awaitingUserReview);
    EXPECT_EQ(workspace->automationStatusRaw(), QStringLiteral("awaitingUserReview"));
    run->setStatus(AutomationRunStatus::done);
    EXPECT_EQ(run->statusRaw(), "done");
}

// Checks both the raw texts and their order, so renaming, adding or moving an enumerator shows up
// here.
TEST_F(RecordRulesTest, EnumerationsListTheirCasesInOrder)
{
    // Generic over the enumeration: rawValue is chosen by the type of the cases passed in.
    const auto texts = [](auto cases) {
        QStringList out;
        for (const auto c : cases)
            out << rawValue(c);
        return out;
    };
    EXPECT_EQ(texts(allCases<IssueStatus>()), (QStringList { "backlog", "planned", "inProgress", "done" }));
    EXPECT_EQ(texts(allCases<IssueType>()), (QStringList { "feature", "bug", "task" }));
    EXPECT_EQ(texts(allCases<IssuePriority>()), (QStringList { "none", "low", "medium", "high", "urgent" }));
    EXPECT_EQ(texts(allCases<ProfileColor>()),
              (QStringList { "blue", "purple", "pink", "red", "orange", "yellow", "green", "teal", "indigo",
                             "gray" }));
    EXPECT_EQ(texts(allCases<WorkspacePlanStatus>()),
              (QStringList { "backlog", "inProgress", "inReview", "done", "canceled" }));
    EXPECT_EQ(texts(allCases<MessageContentType>()),
              (QStringList { "text", "thinking", "toolStart", "toolOutput", "toolComplete", "error",
                             "authError", "permissionRequest", "permissionGranted", "permissionDenied",
                             "planCard", "subagentCard" }));
    EXPECT_EQ(texts(allCases<MessageRole>()),
              (QStringList { "user", "assistant", "system", "thinking", "tool" }));
    // Near misses must give no value at all: a capital letter, an underscore form and the spelling
    // "grey" for "gray". A fallback is the job of the record's property, not of this lookup.
    EXPECT_EQ(enumFromRaw<MessageRole>("Assistant"), std::nullopt);
    EXPECT_EQ(enumFromRaw<MessageContentType>("permission_granted"), std::nullopt);
    EXPECT_EQ(enumFromRaw<ProfileColor>("grey"), std::nullopt);
    EXPECT_EQ(enumFromRaw<ProfileColor>("Blue"), std::nullopt);
}

// Separates the stored update time, which may be empty, from updatedAt(), which answers with the
// creation time in that case.
TEST_F(RecordRulesTest, UpdatedAtFallsBackToCreatedAt)
{
    const auto created = QDateTime::fromString("2026-01-02T03:04:05.678Z", Qt::ISODateWithMs);
    const auto chat = newChat("c", 0, created);
    // The constructor has already filled the stored time with the creation time, so a new chat
    // doesn't depend on the fallback.
    EXPECT_EQ(chat->updatedAtStorage(), created);
    chat->setUpdatedAtStorage(created.addSecs(60));
    EXPECT_EQ(chat->updatedAt(), created.addSecs(60));
    chat->setUpdatedAtStorage(std::nullopt);
    EXPECT_EQ(chat->updatedAt(), created);

    // Created and updated times lie five seconds apart, so the two checks below can tell which one
    // was returned.
    const auto workspace = make<Workspace>(QUuid::createUuid(), "w", created, created.addSecs(5), 0,
                                           WorkspacePlanStatus::inProgress, QString("main"), false,
                                           std::nullopt, std::nullopt);
    EXPECT_EQ(workspace->updatedAt(), created.addSecs(5));
    EXPECT_EQ(workspace->planStatusRaw(), QStringLiteral("inProgress"));
    workspace->setUpdatedAtStorage(std::nullopt);
    EXPECT_EQ(workspace->updatedAt(), created);
}

// Covers parsing of size texts, the level of each single measure and the combined level of the
// project.
TEST_F(RecordRulesTest, HygieneLevelsAndDiskUsage)
{
    struct Size {
        const char *text;
        std::optional<qint64> bytes;
        const char *level;
    };
    // The last character is read as the unit and K, M, G and T are powers of 1024, so 101M is 101
    // * 1048576 = 105906176. An unknown unit counts as one: "512k" gives 512, and "12" gives 1
    // because its 2 is taken as the unit. Spaces and tabs around the text are dropped, but a
    // newline isn't. Both limits are inclusive: 100M is still green and 1024M still yellow. Text
    // that can't be parsed has no byte count and shows green.
    const Size sizes[] = {
        { "100M", 104857600, "green" },
        { "101M", 105906176, "yellow" },
        { "1024M", 1073741824, "yellow" },
        { "1.0G", 1073741824, "yellow" },
        { "1.5G", 1610612736, "red" },
        { "0B", 0, "green" },
        { "512k", 512, "green" },
        { "12", 1, "green" },
        { " \t2T\t", 2199023255552, "red" },
        { "...", std::nullopt, "green" },
        { "", std::nullopt, "green" },
        { "G", std::nullopt, "green" },
        { "1 G", std::nullopt, "green" },
        { "1,5G", std::nullopt, "green" },
        { "abcM", std::nullopt, "green" },
        { "1.5G\n", std::nullopt, "green" },
        { "0.5K", 512, "green" },
    };
    // With nothing measured yet, the combined level is green.
    const auto project = make<Project>("p", QUrl::fromLocalFile("/p"), 0);
    EXPECT_EQ(project->hygieneStatus(), HygieneColor::green);
    for (const Size &s : sizes) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(Project::diskUsageBytes(QString::fromLatin1(s.text)), s.bytes);
        project->setHygieneDiskUsage(QString::fromLatin1(s.text));
        EXPECT_EQ(hygieneName(project->diskUsageStatus()), s.level);
    }
    project->setHygieneDiskUsage(std::nullopt);

    // Ties one counter's setter to its level, so that all five go through the same checks with
    // their own limit.
    struct Count {
        std::function<void(std::optional<qint64>)> set;
        std::function<HygieneColor()> read;
        qint64 yellowUpTo; // 0: never yellow
    };
    const Count counts[] = {
        { [&](auto v) { project->setHygieneStashCount(v); }, [&] { return project->stashStatus(); }, 3 },
        { [&](auto v) { project->setHygieneUncommittedCount(v); },
          [&] { return project->uncommittedStatus(); }, 5 },
        { [&](auto v) { project->setHygieneStaleBranchCount(v); },
          [&] { return project->staleBranchStatus(); }, 3 },
        { [&](auto v) { project->setHygieneZombieCount(v); }, [&] { return project->zombieStatus(); }, 0 },
        { [&](auto v) { project->setHygieneOutdatedDepsCount(v); },
          [&] { return project->outdatedDepsStatus(); }, 5 },
    };
    // With a limit of 3, a missing count, -1 and 0 are green, 1 and 3 are yellow, and 4 is red.
    // With a limit of 0 the yellow step is skipped and 1 is red at once.
    for (const Count &c : counts) {
        SCOPED_TRACE(c.yellowUpTo);
        c.set(std::nullopt);
        EXPECT_EQ(c.read(), HygieneColor::green);
        c.set(-1);
        EXPECT_EQ(c.read(), HygieneColor::green);
        c.set(0);
        EXPECT_EQ(c.read(), HygieneColor::green);
        c.set(1);
        EXPECT_EQ(c.read(), c.yellowUpTo ? HygieneColor::yellow : HygieneColor::red);
        if (c.yellowUpTo) {
            c.set(c.yellowUpTo);
            EXPECT_EQ(c.read(), HygieneColor::yellow);
        }
        c.set(c.yellowUpTo + 1);
        EXPECT_EQ(c.read(), HygieneColor::red);
        // One red counter is enough to turn the whole project red, as the other counters are empty
        // at this point.
        EXPECT_EQ(project->hygieneStatus(), HygieneColor::red);
        // Clears the counter again. Otherwise its red level would satisfy the combined check for
        // the next rows and spoil the yellow check after the loop.
        c.set(std::nullopt);
    }
    // The combined level is the worst single one: a stash count of 2 and 200M are both yellow, and
    // one zombie then lifts the result to red.
    project->setHygieneStashCount(2);
    project->setHygieneDiskUsage(QString("200M"));
    EXPECT_EQ(project->hygieneStatus(), HygieneColor::yellow);
    project->setHygieneZombieCount(1);
    EXPECT_EQ(project->hygieneStatus(), HygieneColor::red);
}

// Each record type has its own fallback colour, and they differ in how they treat text without a
// leading hash.
TEST_F(RecordRulesTest, ColoursFallBack)
{
    const auto project = make<Project>("p", QUrl::fromLocalFile("/p"), 0);
    const QColor blue(0x00, 0x7A, 0xFF);
    // Missing, empty, non-hexadecimal and three-digit values all give the project's blue. The
    // short #FFF form is not expanded to six digits.
    for (const auto &hex : { std::optional<QString>(), std::optional<QString>(""),
                             std::optional<QString>("GG0000"), std::optional<QString>("#FFF") }) {
        project->setColorHex(hex);
        EXPECT_EQ(project->color(), blue);
    }
    // The hash is optional for projects, so both spellings must give the same colour.
    project->setColorHex(QString("FF3B30"));
    const QColor red = project->color();
    project->setColorHex(QString("#FF3B30"));
    EXPECT_EQ(project->color(), red);
    EXPECT_EQ(red, QColor(0xFF, 0x3B, 0x30));

    const auto label = make<IssueLabel>(QUuid::createUuid(), "l", "#6366F1");
    const QColor indigo = label->color();
    label->setColorHex("6366F1");
    EXPECT_EQ(label->color(), indigo);
    // Labels fall back to a grey, not to the blue that projects use.
    label->setColorHex("");
    EXPECT_EQ(label->color(), QColor(0x8E, 0x8E, 0x93));
    label->setColorHex("#GGGGGG");
    EXPECT_EQ(label->color(), QColor(0x8E, 0x8E, 0x93));

    const auto profile
        = make<Profile>(QUuid::createUuid(), "alice", "/c", std::nullopt, QString("#bf5af2"), 0,
                        QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt, false, std::nullopt);
    // Lower-case digits are accepted by the colour and by the palette lookup alike.
    EXPECT_EQ(profile->color(), *colorFromHex("#BF5AF2"));
    EXPECT_EQ(profile_color::fromHex(profile->colorHex()), ProfileColor::purple);
    // Without the hash the two lookups part ways: the profile still gets its colour, but the text
    // no longer matches a palette entry. A leading space also prevents the match.
    profile->setColorHex(QString("BF5AF2"));
    EXPECT_EQ(profile->color(), *colorFromHex("#BF5AF2"));
    EXPECT_EQ(profile_color::fromHex(profile->colorHex()), std::nullopt);
    EXPECT_EQ(profile_color::fromHex(QString(" #0A84FF")), std::nullopt);
    // The profile fallback is #0A84FF, a different blue from the project's #007AFF.
    for (const auto &hex :
         { std::optional<QString>(), std::optional<QString>("#GG0000"), std::optional<QString>("#FFF") }) {
        profile->setColorHex(hex);
        EXPECT_EQ(profile->color(), *colorFromHex("#0A84FF"));
    }
    EXPECT_EQ(profile_color::hex(ProfileColor::gray), "#8E8E93");
    EXPECT_EQ(profile_color::displayName(ProfileColor::teal), "Teal");
}

// Covers the letter shown for a profile and the condition for being signed in.
TEST_F(RecordRulesTest, ProfileInitialAndSignIn)
{
    const auto profile
        = make<Profile>(QUuid::createUuid(), "alice", "/c", std::nullopt, std::nullopt, 0,
                        QDateTime::currentDateTimeUtc(), std::nullopt, QString("a@b.c"), false, std::nullopt);
    EXPECT_EQ(profile->initial(), "A");
    profile->setName("");
    EXPECT_EQ(profile->initial(), "?");
    // The name starts with a sharp s, whose upper-case form is two letters, so the initial can be
    // longer than one character.
    profile->setName(QString::fromUtf8("\xC3\x9F"
                                       "ig"));
    EXPECT_EQ(profile->initial(), "SS");
    // The name isn't trimmed, so a leading space becomes the initial.
    profile->setName(" bob");
    EXPECT_EQ(profile->initial(), " ");
    // Here e and a combining acute accent are two code points but one visible character. The
    // initial must keep both, or the accent would be lost.
    profile->setName(QString::fromUtf8("e\xCC\x81tienne"));
    EXPECT_EQ(profile->initial(), QString::fromUtf8("E\xCC\x81"));

    EXPECT_FALSE(profile->isSignedIn());
    profile->setCodexLastLoginAt(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(profile->isSignedIn());
    // Clears the first login time before setting the other, which shows that either one is
    // sufficient alone.
    profile->setCodexLastLoginAt(std::nullopt);
    profile->setLastLoginAt(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(profile->isSignedIn());
}

// Follows one workspace and one chat through a series of states, where each expectation builds on
// the setters before it.
TEST_F(RecordRulesTest, WorkingDirectories)
{
    auto &ctx = context();
    const auto project = ctx.insert(make<Project>("p", QUrl::fromLocalFile("/repo"), 0));
    const auto workspace = ctx.insert(newWorkspace());
    EXPECT_EQ(workspace->workingDirectory(), std::nullopt);
    workspace->setUsesWorktree(true);
    workspace->setWorktreePath(QString("/abs/wt"));
    // Without a project there is no directory, even though the worktree path is absolute and could
    // stand alone.
    EXPECT_EQ(workspace->workingDirectory(), std::nullopt);

    workspace->setProject(project);
    EXPECT_EQ(workspace->workingDirectory(), QUrl::fromLocalFile("/abs/wt"));
    // A relative worktree path is appended to the project folder, and the ".." stays in the
    // result: /repo and ../wt/a give /repo/../wt/a.
    workspace->setWorktreePath(QString("../wt/a"));
    EXPECT_EQ(workspace->workingDirectory(), QUrl::fromLocalFile("/repo/../wt/a"));
    // A worktree that is switched on but has no path yet leaves the project folder in use.
    workspace->setWorktreePath(std::nullopt);
    EXPECT_EQ(workspace->workingDirectory(), QUrl::fromLocalFile("/repo"));
    // Once worktrees are switched off, a stored path is ignored, even an absolute one.
    workspace->setUsesWorktree(false);
    workspace->setWorktreePath(QString("/abs/wt"));
    EXPECT_EQ(workspace->workingDirectory(), QUrl::fromLocalFile("/repo"));

    const auto chat = ctx.insert(newChat());
    EXPECT_EQ(chat->workingDirectory(), std::nullopt);
    chat->setProject(project);
    EXPECT_EQ(chat->workingDirectory(), QUrl::fromLocalFile("/repo"));
    const auto orphan = ctx.insert(newWorkspace());
    // A workspace takes precedence over the chat's own project. This one has no project, so the
    // chat loses its directory and doesn't return to /repo.
    chat->setWorkspace(orphan);
    EXPECT_EQ(chat->workingDirectory(), std::nullopt);
    chat->setWorkspace(workspace);
    EXPECT_EQ(chat->workingDirectory(), QUrl::fromLocalFile("/repo"));
}

// Links several summaries to the same workspace in turn, so each link must fully replace the one
// before.
TEST_F(RecordRulesTest, PullRequestLinking)
{
    const auto workspace = newWorkspace();
    // Empty means that there is nothing to compare, as distinct from false for a branch that
    // differs.
    EXPECT_EQ(workspace->prHeadMatchesBranch(), std::nullopt);
    const auto linkedAt = QDateTime::fromString("2026-05-01T10:00:00Z", Qt::ISODate);
    PRSummary summary { 42,   "Fix", "https://h/pr/42", "feature",           "main", "closed",
                        true, true,  QString("octo"),   linkedAt.addDays(-1) };
    struct Case {
        const char *state;
        bool draft, merged;
        PullRequestState expected;
    };
    // Merged wins over the "closed" text, and closed wins over the draft flag. The text is matched
    // by exact case, so "Closed" isn't recognised and counts as open, while an open draft reads as
    // draft.
    for (const Case &c : { Case { "closed", false, true, PullRequestState::merged },
                           Case { "closed", true, false, PullRequestState::closed },
                           Case { "Closed", false, false, PullRequestState::open },
                           Case { "open", true, false, PullRequestState::draft } }) {
        summary.state = c.state;
        summary.isDraft = c.draft;
        summary.isMerged = c.merged;
        workspace->linkPullRequest(summary, linkedAt);
        EXPECT_EQ(workspace->prState(), c.expected) << c.state;
    }
    EXPECT_EQ(workspace->prURL(), QStringLiteral("https://h/pr/42"));
    EXPECT_EQ(workspace->prNumber(), 42);
    EXPECT_EQ(workspace->prAuthorLogin(), QStringLiteral("octo"));
    EXPECT_EQ(workspace->prLinkedAt(), linkedAt);

    // Branch names are compared with their case, so Feature doesn't match the head branch feature.
    workspace->setGitBranch(QString("Feature"));
    EXPECT_EQ(workspace->prHeadMatchesBranch(), false);
    workspace->setGitBranch(QString("feature"));
    EXPECT_EQ(workspace->prHeadMatchesBranch(), true);

    // Linking again with these values missing must erase the old author and update time, not keep
    // them from the earlier link.
    summary.authorLogin.reset();
    summary.updatedAt.reset();
    workspace->linkPullRequest(summary, linkedAt.addSecs(10));
    EXPECT_EQ(workspace->prAuthorLogin(), std::nullopt);
    EXPECT_EQ(workspace->prUpdatedAt(), std::nullopt);
    EXPECT_EQ(workspace->prLinkedAt(), linkedAt.addSecs(10));

    workspace->clearPullRequest();
    EXPECT_EQ(workspace->prURL(), std::nullopt);
    EXPECT_EQ(workspace->prNumber(), std::nullopt);
    EXPECT_EQ(workspace->prState(), std::nullopt);
    EXPECT_EQ(workspace->prLinkedAt(), std::nullopt);
    // The git branch is still set to feature here, so the empty result comes from the cleared pull
    // request.
    EXPECT_EQ(workspace->prHeadMatchesBranch(), std::nullopt);
}

// Checks filtering, sorting and selection, and that observers of a derived list hear about changes
// in its children.
TEST_F(RecordRulesTest, ActiveListsFollowTheirChildren)
{
    auto &ctx = context();
    const auto project = ctx.insert(make<Project>("p", QUrl::fromLocalFile("/p"), 0));
    const auto workspace = ctx.insert(newWorkspace());
    EXPECT_TRUE(project->activeWorkspaces().empty());
    EXPECT_TRUE(workspace->activeChats().empty());
    EXPECT_EQ(workspace->activeChat(), nullptr);
    EXPECT_EQ(workspace->activeChatCount(), 0);

    // Appended out of order, so that the expected result can only come from sorting by sortOrder.
    for (const auto &[name, order] :
         std::vector<std::pair<QString, int>> { { "w3", 3 }, { "w1", 1 }, { "w2", 2 } }) {
        auto w = newWorkspace(name, order);
        project->workspaces().append(w);
    }
    auto archivedW = newWorkspace("wA", 0);
    archivedW->setStatusRaw(QString("archived"));
    project->workspaces().append(archivedW);
    // "Archived" with a capital isn't the stored text for archived, so this workspace stays in the
    // active list.
    auto oddW = newWorkspace("wOdd", 4);
    oddW->setStatusRaw(QString("Archived"));
    project->workspaces().append(oddW);
    EXPECT_EQ(names(project->activeWorkspaces()), (QStringList { "w1", "w2", "w3", "wOdd" }));

    int projectChanges = 0;
    // Watches what the list reads while it is computed. That has to include the status of
    // workspaces it leaves out, or restoring wA would go unnoticed.
    auto projectToken
        = store::observe(store::trackAccess([&] { project->activeWorkspaces(); }), [&] { ++projectChanges; });
    archivedW->setStatusRaw(QString("active"));
    // Asks for at least one call, not an exact number, unlike the chat checks below.
    EXPECT_GE(projectChanges, 1);
    EXPECT_EQ(names(project->activeWorkspaces()), (QStringList { "wA", "w1", "w2", "w3", "wOdd" }));

    // Chats: equal sortOrder keeps relationship order; negatives first; archived never shown.
    const auto a = newChat("a", 0), b = newChat("b", 0), c = newChat("c", -1), d = newChat("d", 5);
    for (const auto &chat : { a, b, c, d })
        workspace->chats().append(chat);
    d->setStatusRaw(QString("archived"));
    EXPECT_EQ(names(workspace->activeChats()), (QStringList { "c", "a", "b" }));
    EXPECT_EQ(workspace->activeChatCount(), 3);
    // With no chat chosen, the first of the sorted active chats is used, here c with order -1.
    EXPECT_EQ(workspace->activeChat(), c);
    workspace->setActiveChatId(b->id());
    EXPECT_EQ(workspace->activeChat(), b);
    // An id that points to an archived chat is passed over, and the choice falls back to the first
    // active one.
    workspace->setActiveChatId(d->id());
    EXPECT_EQ(workspace->activeChat(), c);

    int chatChanges = 0;
    auto chatToken
        = store::observe(store::trackAccess([&] { workspace->activeChats(); }), [&] { ++chatChanges; });
    // Moves c from -1 to 10, behind a and b. A pure order change must notify just as a status
    // change does.
    c->setSortOrder(10);
    EXPECT_EQ(chatChanges, 1);
    EXPECT_EQ(names(workspace->activeChats()), (QStringList { "a", "b", "c" }));
    // Observes the list afresh and replaces the earlier token. The next change must raise the
    // count from 1 to 2, so the old observation may not add a call of its own.
    chatToken = store::observe(store::trackAccess([&] { workspace->activeChats(); }), [&] { ++chatChanges; });
    a->setStatusRaw(QString("archived"));
    EXPECT_EQ(chatChanges, 2);
    EXPECT_EQ(names(workspace->activeChats()), (QStringList { "b", "c" }));
    EXPECT_EQ(workspace->activeChatCount(), 2);
}

// Covers the milestone's counts and the order of a project's actions.
TEST_F(RecordRulesTest, MilestoneProgressAndSortedLists)
{
    auto &ctx = context();
    const auto milestone = ctx.insert(make<Milestone>("M1", std::nullopt, std::nullopt));
    EXPECT_EQ(milestone->completedIssueCount(), 0);
    EXPECT_EQ(milestone->progressText(), "0/0");
    // Only the exact text "done" counts as completed. "Done" reads as backlog but is still part of
    // the total, which gives 1/3.
    for (const char *status : { "done", "Done", "inProgress" }) {
        auto issue = make<Issue>("i", std::nullopt, IssueStatus::backlog, IssueType::task,
                                 IssuePriority::medium, 0, std::nullopt);
        issue->setStatusRaw(QString::fromLatin1(status));
        // The link is set from the issue's side alone, and the milestone must see it in its own
        // counts.
        issue->setMilestone(milestone);
    }
    EXPECT_EQ(milestone->completedIssueCount(), 1);
    EXPECT_EQ(milestone->progressText(), "1/3");

    const auto project = ctx.insert(make<Project>("p", QUrl::fromLocalFile("/p"), 0));
    EXPECT_TRUE(project->sortedActions().empty());
    // Two actions share order 1, and they must keep the order in which they were appended: "one"
    // before "one-b".
    for (const auto &[name, order] :
         std::vector<std::pair<QString, int>> { { "two", 2 }, { "zero", 0 }, { "one", 1 }, { "one-b", 1 } })
        project->actions().append(make<ProjectAction>(name, "play.fill", "make", order));
    EXPECT_EQ(names(project->sortedActions()), (QStringList { "zero", "one", "one-b", "two" }));
}

// Covers the position for an item added at the end and for one put between two others.
TEST_F(RecordRulesTest, ChecklistPositions)
{
    auto &ctx = context();
    const auto issue = ctx.insert(make<Issue>("i", std::nullopt, IssueStatus::backlog, IssueType::task,
                                              IssuePriority::medium, 0, std::nullopt));
    EXPECT_EQ(issue->nextChecklistSortOrder(), 0);
    std::vector<Ref<ChecklistItem>> items;
    for (qint64 order : { 0, 1, 5 }) {
        items.push_back(make<ChecklistItem>("x", order));
        issue->checklistItems().append(items.back());
    }
    // The next position is the highest order plus one, 5 + 1 = 6, not the number of items, so gaps
    // can't lead to a duplicate.
    EXPECT_EQ(issue->nextChecklistSortOrder(), 6);
    // Closes the gap so that the orders are 0, 1 and 2, which puts an item directly in the way of
    // the new position.
    items[2]->setSortOrder(2);
    // Returns the freed position and also changes the items: after order 1 the new place is 2, and
    // the item that held 2 moves to 3. Items up to the given one keep their order.
    EXPECT_EQ(issue->openChecklistPositionAfter(*items[1]), 2);
    EXPECT_EQ(items[0]->sortOrder(), 0);
    EXPECT_EQ(items[1]->sortOrder(), 1);
    EXPECT_EQ(items[2]->sortOrder(), 3);
}
