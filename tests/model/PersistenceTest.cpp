/*
 * Puts model records through a real SQLite store and checks what comes back. Most tests build
 * records in the main context, save, and then either look at the same context or call reopen() and
 * fetch again from disk. The two field tests take a Snapshot of each record before saving and hand
 * it to expectStored afterwards, so they compare plain values and not live records. Further tests
 * cover delete rules, local calendar days, skill files, record identity and indexes; two of the
 * tests drop m_container and then change the file through SQLiteCpp before opening it again.
 */
#include "ModelTestSupport.h"

#include "model/AgentDefinition.h"
#include "model/AutomationFlow.h"
#include "model/AutomationIteration.h"
#include "model/AutomationRun.h"
#include "model/Chat.h"
#include "model/ChatActivityDay.h"
#include "model/ChecklistItem.h"
#include "model/GateResult.h"
#include "model/Issue.h"
#include "model/IssueLabel.h"
#include "model/Message.h"
#include "model/MessageMetadata.h"
#include "model/Milestone.h"
#include "model/Profile.h"
#include "model/Project.h"
#include "model/ProjectAction.h"
#include "model/QualityGate.h"
#include "model/Skill.h"
#include "model/SkillVersion.h"
#include "model/Workspace.h"
#include "platform/Log.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QFile>

#include <map>
#include <set>

using namespace corvane;
using store::FetchDescriptor;
using store::make;
using store::Ref;

namespace {

// A store that cut times to whole seconds would lose the 123 milliseconds and fail the check of
// updatedAt against t0 after the reopen.
const QDateTime t0 = QDateTime::fromString("2026-03-01T08:00:00.123Z", Qt::ISODateWithMs);

// The attribute values of a record, by field name.
std::map<QString, QVariant> attributes(const store::Record &record)
{
    std::map<QString, QVariant> values;
    const auto &fields = record.entityDesc().fields;
    // The index of a field in the entity's list is also its slot for rawValue, so the loop runs
    // over every field and skips the relationships inside instead of counting attributes on their
    // own.
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].kind == store::FieldKind::Attribute)
            values[fields[i].name] = record.rawValue(int(i));
    }
    return values;
}

// Holds copies of the id and values, so it stays valid after reopen() has dropped the container
// the record came from. The entity pointer isn't owned; it refers to the schema entry that
// T::schemaEntity() returns by reference.
struct Snapshot {
    const store::EntityDesc *entity;
    QUuid id;
    std::map<QString, QVariant> values;
};

template<class T> Snapshot snapshot(const Ref<T> &record)
{
    return { &T::schemaEntity(), record->id(), attributes(*record) };
}

// T picks the table to search and the snapshot supplies the id and the field list, so both must be
// for the same record type. A failed ASSERT leaves just this function; the caller goes on to the
// next record, and the trace names the entity and field.
template<class T> void expectStored(store::ModelContext &ctx, const Snapshot &before)
{
    SCOPED_TRACE(before.entity->name.toStdString());
    const auto after = ctx.fetchFirst<T>(T::Keys::id == before.id);
    ASSERT_NE(after, nullptr);
    const auto values = attributes(*after);
    for (const auto &field : before.entity->fields) {
        if (field.kind != store::FieldKind::Attribute)
            continue;
        SCOPED_TRACE(field.name.toStdString());
        const QVariant &a = before.values.at(field.name);
        const QVariant &b = values.at(field.name);
        // An absent value is an invalid QVariant, while an empty text or 0 is a valid one. This
        // check keeps the two apart without relying on equalValues.
        EXPECT_EQ(a.isValid(), b.isValid());
        EXPECT_TRUE(store::equalValues(field.valueKind, a, b))
            << a.toString().toStdString() << " vs " << b.toString().toStdString();
    }
}

// Guards the completeness of the first test: an attribute added to an entity without a default and
// not set there is invalid in the snapshot and fails here under its name. Zero, false and empty
// values pass, since they are valid; relationships aren't looked at, because attributes() leaves
// them out.
void expectAllSet(const Snapshot &s)
{
    for (const auto &[name, value] : s.values)
        EXPECT_TRUE(value.isValid()) << s.entity->name.toStdString() << "." << name.toStdString();
}

} // namespace

class PersistenceTest : public test::ModelStoreTest
{
};

TEST_F(PersistenceTest, EveryRecordWithEveryFieldSetSurvivesAReopen)
{
    auto &ctx = context();
    auto profile = ctx.insert(make<Profile>(QUuid::createUuid(), "Work", "/home/u/.claude", QString("person"),
                                            QString("#0A84FF"), 3, t0, t0.addSecs(1), QString("a@b.c"), true,
                                            QUuid::createUuid()));
    profile->setCodexHomeDir(QString("/home/u/.codex"));
    profile->setCodexAccountEmail(QString("c@d.e"));
    profile->setCodexLastLoginAt(t0.addSecs(2));
    profile->setDefaultModelId(QString("claude:claude-opus-4-8"));
    profile->setCommitMessageModelId(QString("codex:o3"));

    auto project = make<Project>("App", QUrl::fromLocalFile("/src/app"), 2, QString("make run"),
                                 QString("main"), t0.addSecs(3));
    ctx.insert(project);
    project->setGithubUsername(QString("octo"));
    project->setDefaultNewBranch(QString("develop"));
    project->setIconName(QString("hammer"));
    project->setColorHex(QString("007AFF"));
    project->setProfile(profile);
    project->setHygieneDiskUsage(QString("1.5G"));
    project->setHygieneStashCount(1);
    project->setHygieneUncommittedCount(2);
    project->setHygieneStaleBranchCount(3);
    project->setHygieneZombieCount(0);
    project->setHygieneOutdatedDepsCount(-1);
    project->setHygieneCheckedAt(t0.addSecs(4));

    auto workspace
        = make<Workspace>(QUuid::createUuid(), "feature", t0, t0.addSecs(5), 7, WorkspacePlanStatus::inReview,
                          QString("feat"), true, QString("wt/feat"), QString("main"));
    // The workspace is not passed to insert. Appending it to a project that is already in the
    // context is enough for it to be saved, and the chat, message, skill, issue and other children
    // below depend on the same rule.
    project->workspaces().append(workspace);
    workspace->setStatusRaw(QString("archived"));
    workspace->setArchivedAt(t0.addSecs(6));
    workspace->setActiveChatId(QUuid::createUuid());
    workspace->setInspectorTabRaw(2);
    workspace->setIsTerminalVisible(true);
    workspace->setTerminalHeightStorage(240.5);
    workspace->linkPullRequest(
        { 9, "Title", "https://h/9", "feat", "main", "open", false, false, QString("me"), t0.addSecs(7) },
        t0.addSecs(8));
    workspace->setAutomationStatus(AutomationRunStatus::reviewing);

    auto chat = make<Chat>(QUuid::createUuid(), "Chat 1", t0, -2, QString("feat"), QString("sess-1"), true,
                           QString("/wt"), QString("main"));
    workspace->chats().append(chat);
    chat->setProject(project);
    chat->setModelId(QString("claude:claude-sonnet-4-6"));
    chat->setPreviousClaudeSessionId(QString("sess-0"));
    chat->setMigratedFromProfileId(QUuid::createUuid());
    chat->setPendingProfileMigration(true);
    chat->setStatusRaw(QString("active"));
    chat->setArchivedAt(t0.addSecs(9));
    chat->setAgentTypeRaw(QString("codex"));
    chat->setAgentRoleRaw(QString("coordinator"));

    // Built with the real writer, so that the end of the test can read the stored bytes back
    // through readUserMessageMetadata and find the issue type again.
    const auto metadata = metadataForUserMessage({}, TaskContextReference { "t", "Bug", "Low" });
    auto message = make<Message>(QUuid::createUuid(), MessageRole::tool, QString::fromUtf8("ünïcode ✓"),
                                 MessageContentType::permissionDenied, QString("Bash"), t0.addSecs(10),
                                 metadata, false);
    chat->messages().append(message);
    chat->recordActivity(t0, ctx);

    auto action = make<ProjectAction>("Run", "play.fill", "make run", 4);
    project->actions().append(action);

    auto skill
        = make<Skill>(QUuid::createUuid(), "review", QString("Reviews"), QString("1.2"), QString("<file>"),
                      QStringList { "Read", "Grep" }, SkillType::userInvoked, "/s/review/SKILL.md",
                      SkillSourceKind::project, QString("/src/app"), t0.addSecs(11), 2);
    project->skills().append(skill);
    auto version = make<SkillVersion>(QUuid::createUuid(), 2,
                                      store::StringMap { { "SKILL.md", "body" }, { "page.md", "p\nq" } },
                                      t0.addSecs(12));
    version->setLabel(QString("Restored to v1"));
    skill->versions().append(version);

    auto milestone = make<Milestone>("M1", QString("first"), t0.addDays(30));
    project->milestones().append(milestone);
    auto issue = make<Issue>("Login", QString("Fails"), IssueStatus::inProgress, IssueType::bug,
                             IssuePriority::urgent, 5, t0.addDays(3));
    project->issues().append(issue);
    issue->setUpdatedAtStorage(t0.addSecs(13));
    issue->setPlanFilePath(QString("plans/login.md"));
    issue->setMilestone(milestone);
    // The issue and the workspace each get a reference to the other; after the reopen the test
    // goes from the issue to its workspace and back to check both.
    issue->setWorkspace(workspace);
    workspace->setIssue(issue);
    auto label = make<IssueLabel>(QUuid::createUuid(), "bug", "#FF0000");
    project->issueLabels().append(label);
    issue->labels().append(label);
    auto item = make<ChecklistItem>("Write test", 1);
    item->setIsCompleted(true);
    issue->checklistItems().append(item);

    // The create functions get the owning project, workspace or run and, unlike make, need no
    // insert or append here for the record to be stored.
    auto definition = AgentDefinition::create(
        "reviewer", "Reviewer", "Reviews", "You review.", QStringList { "Read" }, QString("opus"), "eye",
        "#123456", DefinitionScope::project, project, "/src/app/agents/r.md", false);
    auto flow = AutomationFlow::create("ship", "Ships", "bolt", "#654321", "Coordinate.",
                                       QStringList { "reviewer" }, QStringList { "build" }, true, true, true,
                                       "acceptEdits", DefinitionScope::project, project,
                                       "/src/app/flows/ship.md", true, false);
    auto gate = make<QualityGate>("build", "make", 0, 60, true, 1, "{name} failed", true, t0, t0.addSecs(1));
    gate->setProject(project);
    gate->setWorkingDirOverride(QString("/src/app/sub"));

    auto run = AutomationRun::create(workspace, issue->id(), chat->id(), "ship", "Coordinate.",
                                     WorkspaceCreationMode::worktree, AutomationRunStatus::planning,
                                     AutomationRunStatus::planning);
    run->setIterationCount(1);
    run->setCumulativeTokens(100);
    run->setCumulativeCostUSD(0.25);
    run->setFinishedAt(t0.addSecs(14));
    run->setReviewVerdictRaw(QString("approved"));
    run->setFailureReason(QString("Superseded by new automation run"));
    auto iteration = AutomationIteration::create(run, 1, AutomationTriggerReason::initial, QString("note"),
                                                 QString("summary"), t0, t0.addSecs(15));
    auto result = GateResult::create(run, "build", 1, false, 2, 1.5, "error: x", t0.addSecs(16));

    const auto activityDay = chat->activityDays().at(0);
    // The order matters: the expectStored calls after the reopen take these entries one by one
    // through i++, so a new record must be added at the same place in both lists.
    const std::vector<Snapshot> snapshots = {
        snapshot(profile), snapshot(project),     snapshot(workspace), snapshot(chat),
        snapshot(message), snapshot(activityDay), snapshot(action),    snapshot(skill),
        snapshot(version), snapshot(milestone),   snapshot(issue),     snapshot(label),
        snapshot(item),    snapshot(definition),  snapshot(flow),      snapshot(gate),
        snapshot(run),     snapshot(iteration),   snapshot(result),
    };
    for (const auto &s : snapshots)
        expectAllSet(s);
    ASSERT_NO_THROW(ctx.save());

    // The fixture drops its container and opens a new one, so ctx must not be used from here on.
    // The old records serve just for their ids.
    reopen();
    auto &again = context();
    int i = 0;
    expectStored<Profile>(again, snapshots[i++]);
    expectStored<Project>(again, snapshots[i++]);
    expectStored<Workspace>(again, snapshots[i++]);
    expectStored<Chat>(again, snapshots[i++]);
    expectStored<Message>(again, snapshots[i++]);
    expectStored<ChatActivityDay>(again, snapshots[i++]);
    expectStored<ProjectAction>(again, snapshots[i++]);
    expectStored<Skill>(again, snapshots[i++]);
    expectStored<SkillVersion>(again, snapshots[i++]);
    expectStored<Milestone>(again, snapshots[i++]);
    expectStored<Issue>(again, snapshots[i++]);
    expectStored<IssueLabel>(again, snapshots[i++]);
    expectStored<ChecklistItem>(again, snapshots[i++]);
    expectStored<AgentDefinition>(again, snapshots[i++]);
    expectStored<AutomationFlow>(again, snapshots[i++]);
    expectStored<QualityGate>(again, snapshots[i++]);
    expectStored<AutomationRun>(again, snapshots[i++]);
    expectStored<AutomationIteration>(again, snapshots[i++]);
    expectStored<GateResult>(again, snapshots[i++]);

    // Relationships and typed values read back.
    const auto storedChat = again.fetchFirst<Chat>(Chat::Keys::id == chat->id());
    ASSERT_NE(storedChat, nullptr);
    ASSERT_NE(storedChat->workspace(), nullptr);
    EXPECT_EQ(storedChat->workspace()->id(), workspace->id());
    EXPECT_EQ(storedChat->project()->profile()->name(), "Work");
    ASSERT_EQ(storedChat->messages().size(), 1);
    EXPECT_EQ(storedChat->messages().at(0)->role(), MessageRole::tool);
    EXPECT_EQ(storedChat->messages().at(0)->contentType(), MessageContentType::permissionDenied);
    EXPECT_EQ(readUserMessageMetadata(storedChat->messages().at(0)->metadata()).taskContext->issueType,
              "Bug");
    const auto storedIssue = again.fetchFirst<Issue>(Issue::Keys::id == issue->id());
    EXPECT_EQ(storedIssue->labels().size(), 1);
    EXPECT_EQ(storedIssue->milestone()->title(), "M1");
    EXPECT_EQ(storedIssue->workspace()->issue()->id(), issue->id());
    EXPECT_EQ(storedIssue->checklistItems().size(), 1);
    const auto storedRun = again.fetchFirst<AutomationRun>(AutomationRun::Keys::id == run->id());
    EXPECT_EQ(storedRun->iterations().size(), 1);
    EXPECT_EQ(storedRun->gateResults().size(), 1);
    EXPECT_EQ(storedRun->reviewVerdict(), ReviewVerdict::approved);
    EXPECT_EQ(workspaceCreationModeFromRaw(storedRun->creationModeRaw()), WorkspaceCreationMode::worktree);
    EXPECT_EQ(
        again.fetchFirst<AgentDefinition>(AgentDefinition::Keys::id == definition->id())->project()->name(),
        "App");
}

// The counterpart of the test before: optional fields are left out, and expectStored must find
// them absent again, not as an empty text or zero. The records are inserted one by one without
// relationships, so this also shows that a save doesn't require an owner.
TEST_F(PersistenceTest, OptionalFieldsLeftAbsentStayAbsent)
{
    auto &ctx = context();
    auto profile = ctx.insert(make<Profile>(QUuid::createUuid(), "P", "/c", std::nullopt, std::nullopt, 0, t0,
                                            std::nullopt, std::nullopt, false, std::nullopt));
    auto project = ctx.insert(make<Project>("App", QUrl::fromLocalFile("/a"), 0));
    auto workspace
        = ctx.insert(make<Workspace>(QUuid::createUuid(), "w", t0, t0, 0, WorkspacePlanStatus::backlog,
                                     std::nullopt, false, std::nullopt, std::nullopt));
    auto chat = ctx.insert(make<Chat>(QUuid::createUuid(), "c", t0, 0, std::nullopt, std::nullopt, false,
                                      std::nullopt, std::nullopt));
    auto message = ctx.insert(make<Message>(QUuid::createUuid(), MessageRole::user, "",
                                            MessageContentType::text, std::nullopt, t0, std::nullopt, true));
    auto skill = ctx.insert(make<Skill>(QUuid::createUuid(), "s", std::nullopt, std::nullopt, std::nullopt,
                                        QStringList(), SkillType::modelInvoked, "/s.md",
                                        SkillSourceKind::personal, std::nullopt, t0, 0));
    auto version = ctx.insert(make<SkillVersion>(QUuid::createUuid(), 1, store::StringMap(), t0));
    auto issue = ctx.insert(make<Issue>("i", std::nullopt, IssueStatus::backlog, IssueType::task,
                                        IssuePriority::medium, 0, std::nullopt));
    auto milestone = ctx.insert(make<Milestone>("m", std::nullopt, std::nullopt));
    // These two differ in their tool list, empty against absent. The distinction has to survive
    // the store, because allowedTools() is checked for each result below.
    auto emptyTools = ctx.insert(make<AgentDefinition>("a", "A", "", "", QStringList(), std::nullopt, "i",
                                                       "#000000", DefinitionScope::user, "/a.md", false));
    auto noTools = ctx.insert(make<AgentDefinition>("b", "B", "", "", std::nullopt, std::nullopt, "i",
                                                    "#000000", DefinitionScope::user, "/b.md", false));
    auto flow
        = ctx.insert(make<AutomationFlow>("f", "", "i", "#000000", "", QStringList(), std::nullopt, false,
                                          false, false, "ask", DefinitionScope::user, "/f.md", false, false));
    auto gate = ctx.insert(make<QualityGate>("g", "true", 0, 0, false, 0, "", true));
    auto run = ctx.insert(make<AutomationRun>(std::nullopt, QUuid::createUuid(), "f", "",
                                              WorkspaceCreationMode::simple, AutomationRunStatus::validating,
                                              AutomationRunStatus::validating));
    auto iteration = ctx.insert(make<AutomationIteration>(1, AutomationTriggerReason::initial, std::nullopt,
                                                          std::nullopt, t0, std::nullopt));
    // There is no expectAllSet here because absent values are expected. The order again pairs with
    // the calls below, where AgentDefinition comes twice in a row, for emptyTools and then
    // noTools.
    const std::vector<Snapshot> snapshots = {
        snapshot(profile), snapshot(project), snapshot(workspace), snapshot(chat),      snapshot(message),
        snapshot(skill),   snapshot(version), snapshot(issue),     snapshot(milestone), snapshot(emptyTools),
        snapshot(noTools), snapshot(flow),    snapshot(gate),      snapshot(run),       snapshot(iteration),
    };
    ASSERT_NO_THROW(ctx.save());
    reopen();
    auto &again = context();
    int i = 0;
    expectStored<Profile>(again, snapshots[i++]);
    expectStored<Project>(again, snapshots[i++]);
    expectStored<Workspace>(again, snapshots[i++]);
    expectStored<Chat>(again, snapshots[i++]);
    expectStored<Message>(again, snapshots[i++]);
    expectStored<Skill>(again, snapshots[i++]);
    expectStored<SkillVersion>(again, snapshots[i++]);
    expectStored<Issue>(again, snapshots[i++]);
    expectStored<Milestone>(again, snapshots[i++]);
    expectStored<AgentDefinition>(again, snapshots[i++]);
    expectStored<AgentDefinition>(again, snapshots[i++]);
    expectStored<AutomationFlow>(again, snapshots[i++]);
    expectStored<QualityGate>(again, snapshots[i++]);
    expectStored<AutomationRun>(again, snapshots[i++]);
    expectStored<AutomationIteration>(again, snapshots[i++]);

    // Initial values of new records, and absent versus empty lists.
    const auto storedProject = again.fetchFirst<Project>(Project::Keys::id == project->id());
    EXPECT_TRUE(storedProject->isExpanded());
    EXPECT_EQ(storedProject->profile(), nullptr);
    EXPECT_EQ(storedProject->hygieneStatus(), HygieneColor::green);
    EXPECT_EQ(
        again.fetchFirst<AgentDefinition>(AgentDefinition::Keys::id == emptyTools->id())->allowedTools(),
        QStringList());
    EXPECT_EQ(again.fetchFirst<AgentDefinition>(AgentDefinition::Keys::id == noTools->id())->allowedTools(),
              std::nullopt);
    const auto storedWorkspace = again.fetchFirst<Workspace>(Workspace::Keys::id == workspace->id());
    EXPECT_FALSE(storedWorkspace->isArchived());
    // No automation status was set, and the getter turns that into idle; statusRaw() just below
    // shows the plain absent value, which isArchived() takes as not archived.
    EXPECT_EQ(storedWorkspace->automationStatus(), AutomationRunStatus::idle);
    EXPECT_EQ(storedWorkspace->statusRaw(), std::nullopt);
    const auto storedRun = again.fetchFirst<AutomationRun>(AutomationRun::Keys::id == run->id());
    EXPECT_EQ(storedRun->currentPhaseRaw(), "validating");
    EXPECT_EQ(storedRun->iterationCount(), 0);
    EXPECT_EQ(storedRun->reviewVerdict(), std::nullopt);
    const auto storedChat = again.fetchFirst<Chat>(Chat::Keys::id == chat->id());
    EXPECT_EQ(storedChat->status(), ArchiveStatus::active);
    EXPECT_EQ(storedChat->agentRole(), ChatAgentRole::manual);
    EXPECT_EQ(storedChat->agentType(), AgentType::claudeCode);
    // t0 is the one time passed to make for this chat, and it serves as its update time as well.
    EXPECT_EQ(storedChat->updatedAt(), t0);
    EXPECT_FALSE(storedChat->pendingProfileMigration());
}

TEST_F(PersistenceTest, UnknownStoredMessageTextsReadAsSafeDefaults)
{
    auto &ctx = context();
    auto message
        = ctx.insert(make<Message>(QUuid::createUuid(), MessageRole::assistant, "hi",
                                   MessageContentType::toolStart, std::nullopt, t0, std::nullopt, true));
    const QUuid id = message->id();
    ctx.save();
    const QString path = m_container->storePath();
    // Close the store before touching the file directly. Otherwise a second connection would write
    // beside it, and the later read could come from a record already in memory instead of the
    // changed row.
    m_container.reset();
    {
        // The block around these lines ends the connection before open() takes the file again. The
        // UPDATE has no WHERE clause, since the store holds one Message; exec() returns the number
        // of changed rows, which is checked to be 1.
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Statement update(db, "UPDATE Message SET role = ?, contentType = ?");
        // Unknown texts are logged once per process; make them new for every run.
        update.bind(1, ("Wizard-" + id.toString(QUuid::WithoutBraces)).toStdString());
        update.bind(2, ("tool_start-" + id.toString(QUuid::WithoutBraces)).toStdString());
        ASSERT_EQ(update.exec(), 1);
    }
    // Must exist before the store is opened and the record read, or the log lines would be missed.
    LogCapture log;
    open();
    const auto stored = context().fetchFirst<Message>(Message::Keys::id == id);
    ASSERT_NE(stored, nullptr);
    // An unknown role falls to system and an unknown content type to text, not to the assistant
    // and toolStart values the record was made with; the content itself is unharmed.
    EXPECT_EQ(stored->role(), MessageRole::system);
    EXPECT_EQ(stored->contentType(), MessageContentType::text);
    EXPECT_EQ(stored->content(), "hi");
    EXPECT_TRUE(log.contains("Wizard-" + id.toString(QUuid::WithoutBraces)));
    EXPECT_TRUE(log.contains("tool_start-" + id.toString(QUuid::WithoutBraces)));
}

// Builds one project with a workspace, chat, messages, issues, labels, a milestone, a gate and an
// agent definition, removes single parts first and the project last. Each step checks which
// neighbours go with the removed record and which just lose their link to it.
TEST_F(PersistenceTest, DeleteRules)
{
    auto &ctx = context();
    auto profile = ctx.insert(make<Profile>(QUuid::createUuid(), "P", "/c", std::nullopt, std::nullopt, 0, t0,
                                            std::nullopt, std::nullopt, true, std::nullopt));
    auto project = ctx.insert(make<Project>("App", QUrl::fromLocalFile("/a"), 0));
    project->setProfile(profile);
    auto workspace = make<Workspace>(QUuid::createUuid(), "w", t0, t0, 0, WorkspacePlanStatus::backlog,
                                     std::nullopt, false, std::nullopt, std::nullopt);
    project->workspaces().append(workspace);
    auto chat = make<Chat>(QUuid::createUuid(), "c", t0, 0, std::nullopt, std::nullopt, false, std::nullopt,
                           std::nullopt);
    workspace->chats().append(chat);
    chat->setProject(project);
    auto first = make<Message>(QUuid::createUuid(), MessageRole::user, "1", MessageContentType::text,
                               std::nullopt, t0, std::nullopt, true);
    auto second = make<Message>(QUuid::createUuid(), MessageRole::user, "2", MessageContentType::text,
                                std::nullopt, t0, std::nullopt, true);
    chat->messages().append(first);
    chat->messages().append(second);
    chat->seedActivityDayIfEmpty(ctx);
    auto labelA = make<IssueLabel>(QUuid::createUuid(), "a", "#111111");
    auto labelB = make<IssueLabel>(QUuid::createUuid(), "b", "#222222");
    project->issueLabels().append(labelA);
    project->issueLabels().append(labelB);
    auto milestone = make<Milestone>("m", std::nullopt, std::nullopt);
    project->milestones().append(milestone);
    auto issue1 = make<Issue>("1", std::nullopt, IssueStatus::backlog, IssueType::task, IssuePriority::medium,
                              0, std::nullopt);
    auto issue2 = make<Issue>("2", std::nullopt, IssueStatus::backlog, IssueType::task, IssuePriority::medium,
                              0, std::nullopt);
    project->issues().append(issue1);
    project->issues().append(issue2);
    // labelA is on both issues and labelB on none, so removing issue1 tests a shared label:
    // afterwards both labels still exist and labelA lists one issue.
    issue1->labels().append(labelA);
    issue2->labels().append(labelA);
    issue1->setMilestone(milestone);
    issue2->setMilestone(milestone);
    issue1->checklistItems().append(make<ChecklistItem>("x", 0));
    auto gate = ctx.insert(make<QualityGate>("g", "true", 0, 0, false, 0, "", true));
    gate->setProject(project);
    auto definition = AgentDefinition::create("a", "A", "", "", std::nullopt, std::nullopt, "i", "#000000",
                                              DefinitionScope::project, project, "/a.md", false);
    ctx.save();

    // A label shared by two issues stays with the other issue and the project.
    ctx.remove(issue1);
    // No save has run since the remove, so these counts also show that a fetch leaves out records
    // whose removal is still pending.
    EXPECT_EQ(ctx.fetchCount(FetchDescriptor<ChecklistItem> {}), 0);
    EXPECT_EQ(ctx.fetchCount(FetchDescriptor<IssueLabel> {}), 2);
    EXPECT_TRUE(issue2->labels().contains(labelA));
    EXPECT_EQ(labelA->issues().size(), 1);

    ctx.remove(milestone);
    EXPECT_EQ(issue2->milestone(), nullptr);

    ctx.remove(first);
    EXPECT_EQ(chat->messages().size(), 1);
    // Deletion runs from chat to day and not the other way: taking away the last day empties the
    // list and leaves the chat.
    const auto day = chat->activityDays().at(0);
    ctx.remove(day);
    EXPECT_TRUE(chat->activityDays().isEmpty());
    EXPECT_FALSE(chat->isDeleted());
    ctx.save();

    // The project takes its workspace, chat, messages, issues and labels with it. The profile, the
    // gate and the agent definition outlive it; the last two are read back with a null project,
    // and the definition keeps its project scope even so.
    ctx.remove(project);
    ctx.save();
    reopen();
    auto &again = context();
    EXPECT_EQ(again.fetchCount(FetchDescriptor<Project> {}), 0);
    EXPECT_EQ(again.fetchCount(FetchDescriptor<Workspace> {}), 0);
    EXPECT_EQ(again.fetchCount(FetchDescriptor<Chat> {}), 0);
    EXPECT_EQ(again.fetchCount(FetchDescriptor<Message> {}), 0);
    EXPECT_EQ(again.fetchCount(FetchDescriptor<Issue> {}), 0);
    EXPECT_EQ(again.fetchCount(FetchDescriptor<IssueLabel> {}), 0);
    EXPECT_EQ(again.fetchCount(FetchDescriptor<Profile> {}), 1);
    const auto storedGate = again.fetchFirst<QualityGate>(QualityGate::Keys::id == gate->id());
    ASSERT_NE(storedGate, nullptr);
    EXPECT_EQ(storedGate->project(), nullptr);
    EXPECT_EQ(storedGate->name(), "g");
    const auto storedDefinition
        = again.fetchFirst<AgentDefinition>(AgentDefinition::Keys::id == definition->id());
    ASSERT_NE(storedDefinition, nullptr);
    EXPECT_EQ(storedDefinition->project(), nullptr);
    EXPECT_EQ(storedDefinition->scope(), DefinitionScope::project);
}

// The project survives the removal, and its profile becomes null. Setting the profile on the
// project also fills profile->projects(), so the inverse side needs no call of its own.
TEST_F(PersistenceTest, DeletingAProfileLeavesItsProjects)
{
    auto &ctx = context();
    auto profile = ctx.insert(make<Profile>(QUuid::createUuid(), "P", "/c", std::nullopt, std::nullopt, 0, t0,
                                            std::nullopt, std::nullopt, false, std::nullopt));
    auto project = ctx.insert(make<Project>("App", QUrl::fromLocalFile("/a"), 0));
    project->setProfile(profile);
    EXPECT_EQ(profile->projects().size(), 1);
    ctx.remove(profile);
    ctx.save();
    EXPECT_FALSE(project->isDeleted());
    EXPECT_EQ(project->profile(), nullptr);
}

namespace {

// Sets TZ for one test and restores it afterwards.
class TimeZoneScope
{
public:
    // Saves both the old value and whether there was one, since qgetenv gives an empty array for
    // an unset variable as well as for an empty one. TZ belongs to the whole process, so the
    // change reaches code outside the test while the object lives.
    explicit TimeZoneScope(const char *zone)
        : m_old(qgetenv("TZ"))
        , m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // The C library may keep the earlier zone until tzset is called, so it follows each change
        // of TZ.
        tzset();
    }
    ~TimeZoneScope()
    {
        // An unset TZ and an empty TZ mean different things to the C library, so an unset one is
        // removed again, not set to empty.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_old;
    bool m_had;
};

QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// Lists the start of each day as UTC text, so the expected lists can be written without depending
// on the zone set for the test. The order is the one activityDays() yields.
QStringList storedDays(const Ref<Chat> &chat)
{
    QStringList days;
    for (const auto &day : chat->activityDays())
        days << day->day().toUTC().toString(Qt::ISODate);
    return days;
}

} // namespace

TEST_F(PersistenceTest, ActivityDaysFollowTheLocalCalendar)
{
    auto &ctx = context();
    {
        TimeZoneScope zone("Europe/Berlin");
        // 29 March 2026: clocks go from 02:00 to 03:00, so the day has 23 hours.
        auto chat = ctx.insert(make<Chat>(QUuid::createUuid(), "c", utc("2026-03-28T22:30:00Z"), 0,
                                          std::nullopt, std::nullopt, false, std::nullopt, std::nullopt));
        chat->seedActivityDayIfEmpty(ctx); // 23:30 on the 28th, local
        chat->recordActivity(utc("2026-03-28T23:05:00Z"), ctx); // 00:05 on the 29th
        chat->recordActivity(utc("2026-03-29T21:59:00Z"), ctx); // 23:59 on the 29th (summer time)
        chat->recordActivity(utc("2026-03-29T22:00:00Z"), ctx); // 00:00 on the 30th
        chat->seedActivityDayIfEmpty(ctx);
        // Each entry is local midnight in UTC. The 28th and 29th begin at UTC+1, thus 23:00 the
        // evening before; the 30th begins in summer time at UTC+2, thus 22:00. Both activities on
        // the 29th share one entry, and adding 24 hours to its start would give 23:00 and miss the
        // start of the 30th.
        EXPECT_EQ(storedDays(chat),
                  (QStringList { "2026-03-27T23:00:00Z", "2026-03-28T23:00:00Z", "2026-03-29T22:00:00Z" }));
    }
    {
        // 4 November 2018 in São Paulo began at 01:00: midnight did not exist.
        TimeZoneScope zone("America/Sao_Paulo");
        auto chat = ctx.insert(make<Chat>(QUuid::createUuid(), "c", utc("2018-11-04T14:00:00Z"), 0,
                                          std::nullopt, std::nullopt, false, std::nullopt, std::nullopt));
        chat->recordActivity(utc("2018-11-04T02:59:00Z"), ctx); // 23:59 on the 3rd
        chat->recordActivity(utc("2018-11-04T14:00:00Z"), ctx); // noon on the 4th
        chat->recordActivity(utc("2018-11-05T01:59:00Z"), ctx); // 23:59 on the 4th
        // The 3rd begins at 00:00 at UTC-3, which is 03:00Z. The 4th begins at 01:00 at UTC-2,
        // again 03:00Z, so its first existing instant is stored as the start of the day. Noon and
        // 23:59 on the 4th give one entry.
        EXPECT_EQ(storedDays(chat), (QStringList { "2018-11-03T03:00:00Z", "2018-11-04T03:00:00Z" }));
    }
    ctx.save();
    EXPECT_EQ(ctx.fetchCount(FetchDescriptor<ChatActivityDay> {}), 5);
}

TEST_F(PersistenceTest, SkillFilesAndSnapshots)
{
    auto &ctx = context();
    const QString folder = tempPath("skills/review");
    QDir().mkpath(folder + "/sub");
    // An ASSERT inside this lambda ends the lambda and not the test, so after a failed open the
    // test goes on and later checks fail too.
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(folder + "/SKILL.md", "---\nname: review\n---\nBody");
    write(folder + "/page.md", "Page");
    write(folder + "/.DS_Store", "x");
    auto skill
        = ctx.insert(make<Skill>(QUuid::createUuid(), "review", std::nullopt, std::nullopt, std::nullopt,
                                 QStringList(), SkillType::modelInvoked, folder + "/SKILL.md",
                                 SkillSourceKind::project, QString("/work/app"), t0, 0));
    EXPECT_TRUE(skill->isDirectoryBased());
    EXPECT_EQ(skill->directoryPath(), folder);
    // fileCount() and takeSnapshot() don't count alike: 3 here, but the snapshot below holds two
    // files, without .DS_Store and the empty folder sub.
    EXPECT_EQ(skill->fileCount(), 3);
    // The label comes from the last part of "/work/app" for a project skill and is "Global" for a
    // personal one. Once a Project record is set, at the end of the test, its name is used
    // instead, although the source kind still says personal.
    EXPECT_EQ(skill->sourceLabel(), "app");
    skill->setSourceKindRaw("personal");
    EXPECT_EQ(skill->sourceLabel(), "Global");

    const auto v1 = skill->takeSnapshot(ctx);
    ASSERT_NE(v1, nullptr);
    EXPECT_EQ(v1->files().keys(), (QStringList { "SKILL.md", "page.md" }));
    EXPECT_EQ(v1->label(), std::nullopt);
    // The files haven't changed since v1, yet each call adds a version, so the number goes from 1
    // to 3. sortedVersions() then lists them newest first.
    skill->takeSnapshot(ctx);
    skill->takeSnapshot(ctx, QString("Restored to v1"));
    EXPECT_EQ(skill->currentVersionNumber(), 3);
    QList<qint64> numbers;
    for (const auto &v : skill->sortedVersions())
        numbers << v->versionNumber();
    EXPECT_EQ(numbers, (QList<qint64> { 3, 2, 1 }));

    write(tempPath("cmd.md"), "Do it");
    auto command = ctx.insert(make<Skill>(
        QUuid::createUuid(), "cmd", std::nullopt, std::nullopt, QString("<x>"), QStringList(),
        SkillType::userInvoked, tempPath("cmd.md"), SkillSourceKind::personal, std::nullopt, t0, 0));
    EXPECT_EQ(command->fileCount(), 1);
    // For a skill that is a single file the map has one entry, keyed by the file name without its
    // folder.
    EXPECT_EQ(command->takeSnapshot(ctx)->files(), (store::StringMap { { "cmd.md", "Do it" } }));
    // A file that doesn't exist gives null and no version: the current number stays at 1.
    command->setFilePath(tempPath("gone.md"));
    EXPECT_EQ(command->takeSnapshot(ctx), nullptr);
    EXPECT_EQ(command->currentVersionNumber(), 1);
    // A lower-case skill.md isn't taken as a folder-based skill, so there is no directory path
    // either.
    command->setFilePath(tempPath("x/skill.md"));
    EXPECT_FALSE(command->isDirectoryBased());
    EXPECT_EQ(command->directoryPath(), std::nullopt);
    ctx.save();
    // Three versions of the folder skill and one of the command; the failed snapshot left none.
    EXPECT_EQ(ctx.fetchCount(FetchDescriptor<SkillVersion> {}), 4);

    const auto project = ctx.insert(make<Project>("Named", QUrl::fromLocalFile("/p"), 0));
    skill->setProject(project);
    EXPECT_EQ(skill->sourceLabel(), "Named");
    EXPECT_EQ((SkillPage { "/a", "a", "/a" }), (SkillPage { "/a", "a", "/a" }));
    // Just the middle value differs here, so equality has to look at more than the path.
    EXPECT_NE((SkillPage { "/a", "a", "/a" }), (SkillPage { "/a", "b", "/a" }));
}

TEST_F(PersistenceTest, IdentityIsTheStoredRecordNotTheId)
{
    auto &ctx = context();
    // Both chats get this id, and the save must accept it: the id isn't a unique key.
    const QUuid shared = QUuid::createUuid();
    auto one = ctx.insert(
        make<Chat>(shared, "one", t0, 0, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt));
    auto two = ctx.insert(
        make<Chat>(shared, "two", t0, 0, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt));
    ctx.save();
    EXPECT_NE(*one, *two);

    // A second context loads its own object for the same row, so the pointers differ while == and
    // the key's hash agree. The save above is needed first, since the other context fetches what
    // is stored.
    auto other = m_container->newContext();
    const auto fetched = other->fetchFirst<Chat>(Chat::Keys::name == QStringLiteral("one"));
    ASSERT_NE(fetched, nullptr);
    EXPECT_NE(fetched.get(), one.get());
    EXPECT_EQ(*fetched, *one);
    EXPECT_EQ(std::hash<store::RecordKey>()(fetched->key()), std::hash<store::RecordKey>()(one->key()));
}

TEST_F(PersistenceTest, DeletingAChatTakesItsTranscriptAndDays)
{
    auto &ctx = context();
    auto chat = ctx.insert(make<Chat>(QUuid::createUuid(), "c", t0, 0, std::nullopt, std::nullopt, false,
                                      std::nullopt, std::nullopt));
    chat->messages().append(make<Message>(QUuid::createUuid(), MessageRole::user, "hi",
                                          MessageContentType::text, std::nullopt, t0, std::nullopt, true));
    chat->seedActivityDayIfEmpty(ctx);
    // A second chat with its own day shows that the removal is limited to the first: one chat and
    // one day must remain.
    auto keep = ctx.insert(make<Chat>(QUuid::createUuid(), "keep", t0, 1, std::nullopt, std::nullopt, false,
                                      std::nullopt, std::nullopt));
    keep->seedActivityDayIfEmpty(ctx);
    ctx.save();
    ctx.remove(chat);
    ctx.save();
    reopen();
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Message> {}), 0);
    EXPECT_EQ(context().fetchCount(FetchDescriptor<ChatActivityDay> {}), 1);
    EXPECT_EQ(context().fetchCount(FetchDescriptor<Chat> {}), 1);
}

TEST_F(PersistenceTest, StoreKeepsTheDeclaredIndexes)
{
    // Each table's indexes as lists of columns.
    SQLite::Database db(QFile::encodeName(m_container->storePath()).toStdString(), SQLite::OPEN_READONLY);
    // Gives each index of a table as its column names joined by commas in index order, for example
    // "statusRaw,createdAt". The names of the indexes play no part, so renaming one doesn't break
    // this test.
    auto indexes = [&](const std::string &table) {
        std::set<std::string> out;
        SQLite::Statement list(db, "SELECT name FROM pragma_index_list(?)");
        list.bind(1, table);
        while (list.executeStep()) {
            SQLite::Statement info(db, "SELECT name FROM pragma_index_info(?) ORDER BY seqno");
            info.bind(1, list.getColumn(0).getString());
            std::string columns;
            while (info.executeStep())
                columns += (columns.empty() ? "" : ",") + info.getColumn(0).getString();
            out.insert(columns);
        }
        return out;
    };
    const struct {
        std::string table;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        { "Chat", { "statusRaw,createdAt", "id", "project", "workspace" }, {} },
        { "Workspace", { "statusRaw", "id" }, {} },
        // Reached only through their chat: no index on their random ids.
        { "Message", { "timestamp", "chat" }, { "id" } },
        { "ChatActivityDay", { "day", "chat" }, {} },
        { "Issue", { "statusRaw", "typeRaw", "priorityRaw" }, { "statusRaw,typeRaw,priorityRaw" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        const auto have = indexes(c.table);
        // Whole texts are compared: an index on "statusRaw,createdAt" doesn't count as one on
        // "statusRaw". Indexes found beyond those listed are ignored unless they are named under
        // absent.
        for (const auto &columns : c.present)
            EXPECT_TRUE(have.count(columns)) << columns;
        for (const auto &columns : c.absent)
            EXPECT_FALSE(have.count(columns)) << columns;
    }
}

TEST_F(PersistenceTest, RangeAndListPredicatesUseTheIndexes)
{
    auto chat = context().insert(make<Chat>(QUuid::createUuid(), "Indexed", t0, 0, std::nullopt, std::nullopt, false,
                                            std::nullopt, std::nullopt));
    // Times are t0, t0 + 1 s and t0 + 2 s, so the range from t0 + 1 s on, with its lower bound
    // included, must return two messages.
    for (int i = 0; i < 3; ++i)
        chat->messages().append(make<Message>(QUuid::createUuid(), MessageRole::user, "m", MessageContentType::text,
                                              std::nullopt, t0.addSecs(i), std::nullopt, true));
    context().save();
    const FetchDescriptor<Message> recent(Message::Keys::timestamp >= t0.addSecs(1),
                                          { Message::Keys::timestamp.ascending() });
    const QString plan = context().queryPlan(recent).join(" | ");
    // SQLite's plan says SEARCH when it enters an index or key by value and SCAN when it walks the
    // rows. It prints the bound of >= as ">?" too.
    EXPECT_TRUE(plan.contains("SEARCH") && plan.contains("timestamp>?")) << plan.toStdString();
    EXPECT_EQ(context().fetch(recent).size(), 2u);
    const FetchDescriptor<Chat> named(Chat::Keys::id.in(QList<QUuid> { chat->id() }));
    const QString listPlan = context().queryPlan(named).join(" | ");
    EXPECT_TRUE(listPlan.contains("SEARCH") && listPlan.contains("id=?")) << listPlan.toStdString();
    EXPECT_EQ(context().fetch(named).size(), 1u);
}

TEST_F(PersistenceTest, AChatsTranscriptIsReadInTimeOrderFromAnIndex)
{
    auto chat = context().insert(make<Chat>(QUuid::createUuid(), "Long", t0, 0, std::nullopt, std::nullopt, false,
                                            std::nullopt, std::nullopt));
    // Messages are appended from newest to oldest (t0, t0 - 1 s, t0 - 2 s), so returning them in
    // the order of insertion would fail the time check.
    for (int i = 0; i < 3; ++i)
        chat->messages().append(make<Message>(QUuid::createUuid(), MessageRole::user, "m", MessageContentType::text,
                                              std::nullopt, t0.addSecs(-i), std::nullopt, true));
    context().save();
    const FetchDescriptor<Message> transcript(Message::Keys::chat == chat, { Message::Keys::timestamp.ascending() });
    // Called before and after the store is reopened. It calls context() each time, because the
    // fixture has a new container by the second call.
    auto expectIndexedOrder = [&] {
        const QString plan = context().queryPlan(transcript).join(" | ");
        EXPECT_TRUE(plan.contains("Message_chat_timestamp")) << plan.toStdString();
        // SQLite reports TEMP B-TREE when it has to sort in a separate step. Its absence shows
        // that the rows already come from the index in order.
        EXPECT_FALSE(plan.contains("TEMP B-TREE")) << plan.toStdString();
        const auto messages = context().fetch(transcript);
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_LT(messages[0]->timestamp(), messages[2]->timestamp());
    };
    expectIndexedOrder();

    // A store made before the index existed (nor the record of the schema it was brought up to)
    // gets it when it is opened.
    const QString path = m_container->storePath();
    // The store has to be closed before the DROP INDEX, and the block below ends the raw
    // connection before open(), which then has to build the index again.
    m_container.reset();
    {
        SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE);
        db.exec("DROP INDEX \"Message_chat_timestamp\"");
        db.exec("DELETE FROM \"_meta\" WHERE \"key\" = 'schema'");
    }
    open();
    expectIndexedOrder();
}
