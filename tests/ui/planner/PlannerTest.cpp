/*
 * Tests the planner's service functions and the issue detail view model against a store that the
 * fixture supplies. The helpers build issues, workspaces and projects, the tests change them
 * through PlannerService or IssueDetailViewModel, and the checks then read the model objects or
 * the files on disk. Where persistence matters, a test saves, calls reopen() and fetches again, so
 * that the assertions see stored data. Several tests run a table of cases, and in some of them the
 * rows share state, so the order of the rows counts.
 */
#include "model/ModelTestSupport.h"

#include "model/Chat.h"
#include "model/ChecklistItem.h"
#include "model/Issue.h"
#include "model/IssueLabel.h"
#include "model/Milestone.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/NotificationCenter.h"
#include "ui/planner/IssueDetailViewModel.h"
#include "ui/planner/PlannerService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace corvane;
using corvane::test::ModelStoreTest;

namespace {
// The issue is not in a context yet; the caller has to insert it. It starts as a medium backlog
// task, which the edit tests rely on when they switch to other values.
store::Ref<Issue> makeIssue(const QString &title)
{
    return store::make<Issue>(title, std::nullopt, IssueStatus::backlog, IssueType::task, IssuePriority::medium, 0,
                              std::nullopt);
}

// Returned without being inserted, so callers wrap it in context().insert(). The sort order
// matters where a new workspace has to be placed after the existing ones.
store::Ref<Workspace> makeWorkspace(const QString &name, qint64 sortOrder = 0)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return store::make<Workspace>(QUuid::createUuid(), name, now, now, sortOrder, WorkspacePlanStatus::backlog,
                                  std::nullopt, false, std::nullopt, std::nullopt);
}

// Sorted so that a comparison does not depend on the sequence in which checklistItems() returns
// its items.
std::vector<qint64> orders(const store::Ref<Issue> &issue)
{
    std::vector<qint64> result;
    for (const auto &item : issue->checklistItems())
        result.push_back(item->sortOrder());
    std::sort(result.begin(), result.end());
    return result;
}
} // namespace

// Adds builders that put their objects into the fixture's current context. That context is
// replaced by reopen(), so objects needed after it are fetched anew.
class PlannerTest : public ModelStoreTest
{
protected:
    // Without a folder the project points at a temporary path named after it, so projects with
    // different names get different folders.
    store::Ref<Project> makeProject(const QString &name, const QString &folder = {})
    {
        auto project
            = store::make<Project>(name, QUrl::fromLocalFile(folder.isEmpty() ? tempPath(name) : folder), 0);
        context().insert(project);
        return project;
    }
    // The issue is inserted before the project is set, so both ends are in the context when they
    // are linked.
    store::Ref<Issue> insertIssue(const QString &title, const store::Ref<Project> &project = nullptr)
    {
        auto issue = makeIssue(title);
        context().insert(issue);
        if (project)
            issue->setProject(project);
        return issue;
    }
};

TEST_F(PlannerTest, ChecklistOrderFollowsTheTable)
{
    // The existing orders within a row are distinct, so insertAfter picks exactly one anchor item.
    // The expected orders of the others are listed ascending, to match the sorted result.
    struct Case {
        std::vector<qint64> existing;
        std::optional<qint64> insertAfter; // none: append
        std::vector<qint64> expectedOthers;
        qint64 expectedNew;
    };
    // Appending takes the largest order plus one: 0, 2, 5 gives 6, and an empty list gives 0.
    // Inserting after 2 in 0, 2, 3, 7 gives the new item 3 and moves each later item up by one, so
    // 3 becomes 4 and 7 becomes 8. The gap between them is kept, not closed.
    const std::vector<Case> cases {
        { {}, std::nullopt, {}, 0 },
        { { 0, 2, 5 }, std::nullopt, { 0, 2, 5 }, 6 },
        { { 0, 2, 3, 7 }, 2, { 0, 2, 4, 8 }, 3 },
        { { 4 }, 4, { 4 }, 5 },
    };
    for (const Case &c : cases) {
        auto issue = insertIssue("order");
        store::Ref<ChecklistItem> anchor;
        for (qint64 order : c.existing) {
            auto item = store::make<ChecklistItem>("x", order);
            context().insert(item);
            item->setIssue(issue);
            if (c.insertAfter && order == *c.insertAfter)
                anchor = item;
        }
        // The anchor stays null in the append rows, which is why they must take the other branch.
        const auto created = c.insertAfter ? PlannerService::insertChecklistItem(anchor, issue, {}, context())
                                           : PlannerService::addChecklistItem(issue, {}, context());
        EXPECT_EQ(created->sortOrder(), c.expectedNew);
        EXPECT_EQ(created->issue(), issue);
        // The new item is left out here because its order has been checked on its own; what
        // remains shows whether the existing items were shifted correctly.
        std::vector<qint64> others;
        for (const auto &item : issue->checklistItems()) {
            if (item != created)
                others.push_back(item->sortOrder());
        }
        std::sort(others.begin(), others.end());
        EXPECT_EQ(others, c.expectedOthers);
        EXPECT_TRUE(issue->updatedAtStorage().has_value());
    }

    // Deleting leaves gaps; the next item still goes after the largest.
    auto issue = insertIssue("gaps");
    // The three items get 0, 1 and 2. Deleting b leaves 0 and 2, so the next order is 3; using the
    // item count would give 2 and collide with c.
    auto a = PlannerService::addChecklistItem(issue, "a", context());
    auto b = PlannerService::addChecklistItem(issue, "b", context());
    PlannerService::addChecklistItem(issue, "c", context());
    PlannerService::deleteChecklistItem(b, context());
    EXPECT_EQ(orders(issue), (std::vector<qint64> { 0, 2 }));
    EXPECT_EQ(PlannerService::addChecklistItem(issue, "d", context())->sortOrder(), 3);
    PlannerService::toggleChecklistItem(a);
    EXPECT_TRUE(a->isCompleted());
}

TEST_F(PlannerTest, LabelsAreMatchedByIdAndNeverTakenFromAnotherIssue)
{
    auto project = makeProject("p");
    auto first = insertIssue("first", project);
    auto second = insertIssue("second", project);
    auto label = store::make<IssueLabel>(QUuid::createUuid(), "bug", "#ff0000");
    context().insert(label);
    label->setProject(project);

    // One label object is shared by both issues, so adding it to the second must not take it away
    // from the first.
    PlannerService::addLabel(label, first);
    PlannerService::addLabel(label, second);
    EXPECT_EQ(first->labels().size(), 1);
    EXPECT_EQ(second->labels().size(), 1);

    // The same id again changes nothing, not even the time stamp.
    first->setUpdatedAtStorage(std::nullopt);
    PlannerService::addLabel(label, first);
    EXPECT_EQ(first->labels().size(), 1);
    EXPECT_FALSE(first->updatedAtStorage().has_value());

    // Removal detaches the label from this issue only. The label object itself and its link to the
    // first issue must survive.
    PlannerService::removeLabel(label, second);
    EXPECT_EQ(second->labels().size(), 0);
    EXPECT_EQ(first->labels().size(), 1);
    EXPECT_FALSE(label->isDeleted());

    // Removing a label the issue does not carry still stamps it.
    PlannerService::removeLabel(label, second);
    EXPECT_TRUE(second->updatedAtStorage().has_value());

    // Fetching by title after the reopen checks that the link between issue and label was stored,
    // not just held in memory.
    context().save();
    reopen();
    auto stored = context().fetch(store::FetchDescriptor<Issue>(Issue::Keys::title == QString("first")));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front()->labels().size(), 1);
}

// A workspace has at most one issue and an issue at most one workspace. Each relink therefore has
// to clear the partner that was left behind, whichever side moves.
TEST_F(PlannerTest, LinkingKeepsBothSidesInverse)
{
    auto issueA = insertIssue("A");
    auto issueB = insertIssue("B");
    auto w1 = context().insert(makeWorkspace("w1"));
    auto w2 = context().insert(makeWorkspace("w2"));

    PlannerService::linkWorkspace(w1, issueA);
    EXPECT_EQ(issueA->workspace(), w1);
    EXPECT_EQ(w1->issue(), issueA);

    // The workspace moves to another issue: the first issue lets go of it.
    PlannerService::linkWorkspace(w1, issueB);
    EXPECT_EQ(issueA->workspace(), nullptr);
    EXPECT_EQ(issueB->workspace(), w1);

    // The issue moves to another workspace: the first workspace lets go of it.
    PlannerService::linkWorkspace(w2, issueB);
    EXPECT_EQ(w1->issue(), nullptr);
    EXPECT_EQ(w2->issue(), issueB);

    PlannerService::unlinkWorkspace(issueB);
    EXPECT_EQ(w2->issue(), nullptr);
    EXPECT_EQ(issueB->workspace(), nullptr);
    // issueA lost w1 to issueB above, so there is nothing to unlink. Clearing the stamp first
    // means that the value checked below can only come from this call.
    issueA->setUpdatedAtStorage(std::nullopt);
    PlannerService::unlinkWorkspace(issueA);
    EXPECT_TRUE(issueA->updatedAtStorage().has_value());
}

TEST_F(PlannerTest, PlanPathsOutsideTheProjectAreNeverReadOrRemoved)
{
    const QString folder = tempPath("proj");
    QDir().mkpath(folder + "/plans/sub");
    // ASSERT_TRUE needs a function that returns void, and on failure it leaves just this lambda.
    // The file is closed when the QFile goes out of scope, so the text is on disk before anything
    // reads it.
    auto writeText = [](const QString &path, const QByteArray &text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    writeText(tempPath("x"), "outside\n");
    writeText(folder + "/plans/p.md", "# plan\n");
    // The leading dash, non-ASCII letter, quotes and backslash check that the name is taken
    // literally. It needs a file system that permits these characters.
    writeText(folder + "/plans/-sh\u00e4red \"plan\" \\.md", "# shared\n");
    // The links cover both directions: link.md sits in the project but leads out of it, while
    // "inner link.md" leads to another file in the same project.
    QFile::link(tempPath("x"), folder + "/plans/link.md");
    QFile::link(folder + "/plans/-sh\u00e4red \"plan\" \\.md", folder + "/plans/inner link.md");
    QDir().mkpath(tempPath("elsewhere"));
    // A linked directory: plans/outer/o.md looks like a path inside the project, but resolves to a
    // file outside it.
    QFile::link(tempPath("elsewhere"), folder + "/plans/outer");
    writeText(tempPath("elsewhere") + "/o.md", "outside\n");
    auto project = makeProject("proj", folder);

    // An absent text means that readPlan must return nothing for that path.
    struct Case {
        QString planPath;
        std::optional<QString> text;
    };
    // Besides paths that escape by "..", by an absolute path or through a link, the table holds
    // directories and a missing file. The empty path and "." would resolve to the project folder
    // itself, so they must be neither read nor removed. A link whose target stays in the project
    // is readable.
    const std::vector<Case> cases {
        { "../x", std::nullopt },
        { "plans/../../x", std::nullopt },
        { tempPath("x"), std::nullopt },
        { "", std::nullopt },
        { "plans", std::nullopt },
        { "plans/link.md", std::nullopt },
        { ".", std::nullopt },
        { "plans/missing.md", std::nullopt },
        { "plans/p.md", "# plan\n" },
        { "plans/outer/o.md", std::nullopt },
        { "plans/inner link.md", "# shared\n" },
    };
    for (const Case &c : cases) {
        auto issue = insertIssue("plan", project);
        issue->setPlanFilePath(c.planPath);
        EXPECT_EQ(PlannerService::readPlan(issue, project), c.text) << c.planPath.toStdString();
        // Deleting an issue also removes its plan file, so every row tests removal as well as
        // reading. The outside file and both directories are checked after each row, which shows
        // at once which path did damage.
        PlannerService::deleteIssue(issue, context());
        EXPECT_TRUE(issue->isDeleted());
        EXPECT_TRUE(QFileInfo::exists(tempPath("x")));
        EXPECT_TRUE(QFileInfo(folder + "/plans").isDir());
        EXPECT_TRUE(QFileInfo(folder).isDir());
    }
    // The counterpart to the refusals: an ordinary plan inside the project does go away with its
    // issue.
    EXPECT_FALSE(QFileInfo::exists(folder + "/plans/p.md"));
    // A plan path that is a link loses the link itself; what it points to stays.
    EXPECT_FALSE(QFileInfo(folder + "/plans/link.md").isSymLink());
    // isSymLink() looks at the link itself, whereas exists() would follow it to its target.
    EXPECT_FALSE(QFileInfo(folder + "/plans/inner link.md").isSymLink());
    // The target of the inner link is the one file left. The outer link does not appear because it
    // leads to a directory and the filter asks for files.
    EXPECT_EQ(QDir(folder + "/plans").entryList(QDir::Files), QStringList({ "-sh\u00e4red \"plan\" \\.md" }));
    EXPECT_TRUE(QFileInfo::exists(tempPath("elsewhere") + "/o.md"));
}

TEST_F(PlannerTest, DeletingAnIssueClearsTheWorkspaceThatPointsAtIt)
{
    auto issue = insertIssue("doomed");
    auto workspace = context().insert(makeWorkspace("w"));
    PlannerService::linkWorkspace(workspace, issue);
    auto item = PlannerService::addChecklistItem(issue, "step", context());
    // Saving and reopening first makes deleteIssue work on an issue loaded from the store, not on
    // the objects linked above.
    context().save();
    reopen();

    auto stored = context().fetch(store::FetchDescriptor<Issue>());
    ASSERT_EQ(stored.size(), 1u);
    PlannerService::deleteIssue(stored.front(), context());
    context().save();
    reopen();

    auto workspaces = context().fetch(store::FetchDescriptor<Workspace>());
    ASSERT_EQ(workspaces.size(), 1u);
    // The workspace outlives its issue and merely loses the reference, while the checklist item is
    // deleted along with the issue.
    EXPECT_EQ(workspaces.front()->issue(), nullptr);
    EXPECT_EQ(context().fetchCount(store::FetchDescriptor<ChecklistItem>()), 0);
}

TEST_F(PlannerTest, SaveChangesWritesTheEditsAsTheTableSays)
{
    auto home = makeProject("home");
    auto other = makeProject("other");
    auto oldMilestone = context().insert(store::make<Milestone>("m1", std::nullopt, std::nullopt));
    oldMilestone->setProject(home);
    auto issue = insertIssue("title", home);
    issue->setMilestone(oldMilestone);
    issue->setDescriptionText(QString("old"));
    issue->setDueDate(QDateTime(QDate(2030, 1, 2), QTime(3, 4), Qt::UTC));
    // Saved before loading, so that the hasChanges() check in the loop reflects the edits and not
    // this setup.
    context().save();

    IssueDetailViewModel model;
    model.load(issue, home, &context());
    EXPECT_TRUE(model.hasDueDate());
    EXPECT_FALSE(model.hasUnsavedEdits());

    // Both functions may capture the locals above by reference, so a case must not outlive this
    // test body.
    struct Case {
        std::function<void(IssueDetailViewModel &)> edit;
        std::function<void()> check;
    };
    // The rows run in order on the same issue and model, each starting from what the previous one
    // left. Moving a row can change what the later ones see.
    const std::vector<Case> cases {
        { [](IssueDetailViewModel &m) { m.setDescriptionText(QString()); },
          [&] { EXPECT_EQ(issue->descriptionText(), std::nullopt); } },
        { [](IssueDetailViewModel &m) { m.setHasDueDate(false); },
          [&] {
              // Switching the due date off clears it on the issue, but the model keeps the date it
              // held.
              EXPECT_EQ(issue->dueDate(), std::nullopt);
              EXPECT_TRUE(model.dueDate().has_value());
          } },
        { [](IssueDetailViewModel &m) {
             // The flag is on but there is no date, so the issue still ends up without one.
             m.setHasDueDate(true);
             m.setDueDate(std::nullopt);
         },
          [&] { EXPECT_EQ(issue->dueDate(), std::nullopt); } },
        { [](IssueDetailViewModel &m) {
             m.setStatus(IssueStatus::done);
             m.setType(IssueType::bug);
             m.setPriority(IssuePriority::urgent);
             m.setTitle(QString());
         },
          [&] {
              // The raw values are compared because they are the stored form of the enums. An
              // empty title is written as it is, and project and milestone stay untouched.
              EXPECT_EQ(issue->statusRaw(), "done");
              EXPECT_EQ(issue->typeRaw(), "bug");
              EXPECT_EQ(issue->priorityRaw(), "urgent");
              EXPECT_EQ(issue->title(), QString());
              EXPECT_EQ(issue->project(), home);
              EXPECT_EQ(issue->milestone(), oldMilestone);
          } },
        // Another project: the issue moves and the old project's milestone goes.
        { [&](IssueDetailViewModel &m) { m.setSelectedProjectId(other->id()); },
          [&] {
              EXPECT_EQ(issue->project(), other);
              EXPECT_EQ(model.project(), other);
              EXPECT_EQ(issue->milestone(), nullptr);
          } },
        // No project: the milestone is left as it is.
        { [&](IssueDetailViewModel &m) {
             // The previous row cleared the milestone, so it is put back directly on the issue.
             // The random id matches no milestone; with no project selected, that selection must
             // not replace the one on the issue.
             issue->setMilestone(oldMilestone);
             m.setSelectedProjectId(std::nullopt);
             m.setSelectedMilestoneId(QUuid::createUuid());
         },
          [&] {
              EXPECT_EQ(issue->project(), nullptr);
              EXPECT_EQ(issue->milestone(), oldMilestone);
          } },
    };
    for (const Case &c : cases) {
        c.edit(model);
        model.saveChanges();
        c.check();
        // saveChanges() has to save the context too, not just copy the edits onto the issue.
        EXPECT_FALSE(context().hasChanges());
    }
}

TEST_F(PlannerTest, EditsAreSavedBeforeLoadingAnotherIssueAndWhenTheModelGoes)
{
    auto project = makeProject("p");
    auto first = insertIssue("first", project);
    auto second = insertIssue("second", project);
    auto third = insertIssue("third", project);
    context().save();
    {
        IssueDetailViewModel model;
        model.load(first, project, &context());
        model.setTitle("first, edited");
        // Switching issues is what writes the pending title: load() saves the edits to the first
        // issue before it takes over the second.
        model.load(second, project, &context());
        EXPECT_EQ(first->title(), "first, edited");
        EXPECT_FALSE(context().hasChanges());

        // Only looked at: not stamped.
        model.load(third, project, &context());
        EXPECT_FALSE(second->updatedAtStorage().has_value());
        // No save follows this edit. The end of the block destroys the model, and that has to
        // write the priority to the third issue.
        model.setPriority(IssuePriority::high);
    }
    EXPECT_EQ(third->priority(), IssuePriority::high);
    EXPECT_FALSE(third->hasChanges());
}

TEST_F(PlannerTest, TheEditorFollowsTheStoredIssueAndSavesOnlyItsOwnEdits)
{
    auto home = makeProject("home");
    auto other = makeProject("other");
    auto milestone = context().insert(store::make<Milestone>("m1", std::nullopt, std::nullopt));
    milestone->setProject(home);
    auto issue = insertIssue("title", home);
    context().save();
    // Held by pointer so that the test can destroy the editor before reopen(). The reference below
    // must not be used after that.
    auto editor = std::make_unique<IssueDetailViewModel>();
    IssueDetailViewModel &model = *editor;
    model.load(issue, home, &context());
    model.setTitle("edited here");
    model.setPriority(IssuePriority::high);

    // Saved elsewhere: the fields not edited here follow, the edited ones keep the edit.
    issue->setStatus(IssueStatus::done);
    issue->setType(IssueType::bug);
    issue->setPriority(IssuePriority::low);
    issue->setTitle("renamed elsewhere");
    issue->setDescriptionText(QString("described elsewhere"));
    issue->setDueDate(QDateTime(QDate(2031, 5, 6), QTime(7, 8), Qt::UTC));
    issue->setMilestone(milestone);
    context().save();
    // No reload happens in between: the model picks up these values when the context is saved.
    // Title and priority were edited here, so they differ from the stored ones until
    // saveChanges().
    EXPECT_EQ(model.status(), IssueStatus::done);
    EXPECT_EQ(model.type(), IssueType::bug);
    EXPECT_EQ(model.descriptionText(), "described elsewhere");
    EXPECT_TRUE(model.hasDueDate());
    EXPECT_EQ(model.selectedMilestoneId(), std::optional(milestone->id()));
    EXPECT_EQ(model.title(), "edited here");
    EXPECT_EQ(model.priority(), IssuePriority::high);

    // Loading the same issue again keeps the edits.
    model.load(issue, home, &context());
    EXPECT_EQ(model.title(), "edited here");
    EXPECT_EQ(model.priority(), IssuePriority::high);

    issue->setProject(other);
    context().save();
    EXPECT_EQ(model.selectedProjectId(), std::optional(other->id()));
    EXPECT_EQ(model.project(), other);
    // Changed on the issue but not yet saved. The model did not edit the status, so saving its
    // title and priority must not put the earlier "done" back over "planned".
    issue->setStatus(IssueStatus::planned);
    model.saveChanges();
    EXPECT_EQ(issue->title(), "edited here");
    EXPECT_EQ(issue->priority(), IssuePriority::high);
    EXPECT_EQ(issue->status(), IssueStatus::planned);
    EXPECT_EQ(issue->type(), IssueType::bug);
    EXPECT_EQ(issue->project(), other);
    EXPECT_EQ(issue->descriptionText(), std::optional<QString>("described elsewhere"));
    EXPECT_FALSE(model.hasUnsavedEdits());
    EXPECT_FALSE(context().hasChanges());

    // The model was given a pointer to the context and saves pending edits when it goes, so it has
    // to be destroyed while that context still exists.
    editor.reset();
    reopen();
    auto stored = context().fetch<Issue>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->title(), "edited here");
    EXPECT_EQ(stored[0]->status(), IssueStatus::planned);
    EXPECT_EQ(stored[0]->priority(), IssuePriority::high);
}

TEST_F(PlannerTest, DetailModelCreatesWorkspacesLabelsAndMilestones)
{
    // The names show that projects sort without regard to case and by numeric value: alpha comes
    // first, and Project 2 precedes Project 10. A plain character comparison would reverse both.
    auto project = makeProject("Project 10");
    makeProject("alpha");
    makeProject("Project 2");
    makeProject("Zeta");
    // The largest order is 3, so the new workspace gets 4. Neither the count of three nor the last
    // one inserted, with order 1, would lead to that.
    for (qint64 order : { 0, 3, 1 })
        context().insert(makeWorkspace("w", order))->setProject(project);
    auto issue = insertIssue("work", project);

    IssueDetailViewModel model;
    // Nothing is loaded yet, so there is no issue to add an item to and the result is null.
    EXPECT_EQ(model.addChecklistItem(), nullptr);
    EXPECT_EQ(model.newLabelColorHex(), "#6366F1");
    model.load(issue, project, &context());

    QStringList names;
    for (const auto &p : model.allProjects())
        names << p->name();
    EXPECT_EQ(names, (QStringList { "alpha", "Project 2", "Project 10", "Zeta" }));

    // The new workspace is named after the title in the editor, even though the issue does not
    // have that title yet.
    model.setTitle("Unsaved title");
    const auto workspace = model.createWorkspace();
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->sortOrder(), 4);
    EXPECT_EQ(workspace->name(), "Unsaved title");
    EXPECT_EQ(issue->workspace(), workspace);
    EXPECT_EQ(workspace->issue(), issue);
    ASSERT_EQ(workspace->chats().size(), 1);
    EXPECT_EQ(workspace->chats().at(0)->name(), "Chat 1");

    int posts = 0;
    // Registered after createWorkspace(), so that only notifications from here on are counted.
    auto token = NotificationCenter::shared().addObserver(PlannerService::issueDidChange(), nullptr,
                                                          [&](const QString &, const QVariantMap &) { ++posts; });
    // The first call unlinks and posts once; the second finds no workspace and must post nothing.
    model.disconnectWorkspace();
    model.disconnectWorkspace();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(workspace->issue(), nullptr);

    model.setNewLabelName("Zeta");
    model.setShowingLabelCreator(true);
    model.createLabel();
    model.setNewLabelName("alpha");
    model.createLabel();
    EXPECT_FALSE(model.showingLabelCreator());
    EXPECT_EQ(model.newLabelName(), QString());
    QStringList labels;
    for (const auto &label : model.projectLabels())
        labels << label->name();
    // Unlike the project list, which puts alpha before Zeta, this one has Zeta first. Creating a
    // label also attaches it to the issue, hence the two labels below.
    EXPECT_EQ(labels, (QStringList { "Zeta", "alpha" }));
    EXPECT_EQ(issue->labels().size(), 2);

    model.setNewMilestoneTitle("v1");
    model.createMilestone();
    ASSERT_EQ(model.projectMilestones().size(), 1u);
    // A new milestone is selected in the model only. The issue receives it with saveChanges(),
    // like any other edit.
    EXPECT_EQ(model.selectedMilestoneId(), model.projectMilestones().front()->id());
    EXPECT_EQ(issue->milestone(), nullptr);
    model.saveChanges();
    EXPECT_EQ(issue->milestone(), model.projectMilestones().front());
}
