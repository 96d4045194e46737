/*
 * Checks that flow rows follow the flow files in the user folder and in the listed projects. The
 * sequence is to write files, call reloadAndWait and look rows up by name; edits go through
 * saveFlow or straight to disk, and a further reload shows that the row's id survives. A reload
 * also supplies the two default flows, build-and-test and quick-fix, which the expected sizes
 * include.
 */
#include "MirrorTestSupport.h"

#include "library/AutomationFlowsService.h"

using namespace corvane;
using namespace corvane::test;

class AutomationFlowsServiceTest : public MirrorTest
{
protected:
    QString flowsDir() const { return homePath() + "/.claude/flows"; }

    // Returns the first row with exactly this name, or a null ref when there is none; tests use
    // the null result to show that a flow is gone.
    store::Ref<AutomationFlow> byName(const AutomationFlowsService &service, const QString &name)
    {
        for (const auto &flow : service.flows()) {
            if (flow->name() == name)
                return flow;
        }
        return nullptr;
    }
};

TEST_F(AutomationFlowsServiceTest, DefaultFlowsAndProjectFlowsAreMirrored)
{
    const QString proj = tempPath("proj");
    const auto project = addProject(proj);
    // There is no name key, so the name comes from the file and keeps its capital letter.
    writeText(proj + "/.corvane/flows/Flow10.md", "---\ngates: []\n---\n");
    writeText(proj + "/.corvane/flows/flow9.md", "---\nname: flow9\n---\n");
    // Project flows are read from .corvane/flows; this folder holds flows only under the home
    // folder, so the file must not appear.
    writeText(proj + "/.claude/flows/ignored.md", "");

    AutomationFlowsService service;
    reloadAndWait(service, { url(proj) });
    QStringList names;
    for (const auto &flow : service.flows())
        names.append(flow->name());
    // The order ignores case and compares digits as numbers: flow9 comes before Flow10 because 9 <
    // 10, where a plain text sort would put Flow10 first.
    EXPECT_EQ(names, (QStringList { "build-and-test", "flow9", "Flow10", "quick-fix" }));

    const auto build = byName(service, "build-and-test");
    EXPECT_EQ(build->scopeRaw(), "user");
    EXPECT_EQ(build->availableAgentNames(), (QStringList { "planner", "reviewer" }));
    // No gates line means no selection was made; the "gates: []" of Flow10 below is an explicit
    // empty list. The two must stay distinct.
    EXPECT_EQ(build->enabledGateNames(), std::nullopt);
    EXPECT_EQ(build->permissionModeRaw(), "acceptAll");
    EXPECT_TRUE(build->defaultOpenWorkspace());
    EXPECT_FALSE(build->isBuiltin());
    EXPECT_TRUE(byName(service, "quick-fix")->skipReviewPhase());

    const auto gated = byName(service, "Flow10");
    EXPECT_EQ(gated->scopeRaw(), "project");
    EXPECT_EQ(gated->project(), project);
    EXPECT_EQ(gated->enabledGateNames(), QStringList());
}

TEST_F(AutomationFlowsServiceTest, EditsKeepIdentityAndOmittedProjectsGo)
{
    const QString proj = tempPath("proj");
    writeText(proj + "/.corvane/flows/p.md", "");
    AutomationFlowsService service;
    // The same folder listed twice still gives one row for p.md: 2 defaults + 1 = 3.
    reloadAndWait(service, { url(proj), url(proj) });
    ASSERT_EQ(service.flows().size(), 3u);
    const QUuid quickId = byName(service, "quick-fix")->id();

    writeText(flowsDir() + "/quick-fix.md", "---\nname: quick-fix\ndescription: mine\n---\n");
    // An empty list drops the project flow but not the user flows, which are read whatever the
    // list holds.
    reloadAndWait(service, {});
    EXPECT_EQ(service.flows().size(), 2u);
    EXPECT_EQ(byName(service, "quick-fix")->id(), quickId);
    EXPECT_EQ(byName(service, "quick-fix")->descriptionText(), "mine");
    EXPECT_EQ(readText(flowsDir() + "/quick-fix.md"), "---\nname: quick-fix\ndescription: mine\n---\n");
}

TEST_F(AutomationFlowsServiceTest, SaveMovesTheFileAndRefusesBadTargets)
{
    AutomationFlowsService service;
    service.createUserFlow("ship");
    reloadAndWait(service);
    auto ship = byName(service, "ship");
    ASSERT_TRUE(ship);
    const QUuid id = ship->id();

    // Everything but the name is fixed, so a refusal can only come from the name.
    auto save = [&](const QString &name) {
        service.saveFlow(*ship, name, "d", "bolt.fill", "#000000", "prompt", { "planner" },
                         QStringList { "lint" }, false, true, false, "ask", false);
    };
    EXPECT_THROW(save("quick-fix"), AutomationFlowsServiceError);
    EXPECT_THROW(save("a/b"), AutomationFlowsServiceError);
    // Neither the taken name nor the one with a slash may move the row's path.
    EXPECT_EQ(ship->filePath(), flowsDir() + "/ship.md");

    save("release");
    EXPECT_EQ(ship->filePath(), flowsDir() + "/release.md");
    EXPECT_FALSE(exists(flowsDir() + "/ship.md"));
    // The new path is stored before the reload, and the id below shows release.md still matched to
    // the same row.
    mainContext().save();
    reloadAndWait(service);
    const auto release = byName(service, "release");
    ASSERT_TRUE(release);
    EXPECT_EQ(release->id(), id);
    EXPECT_EQ(release->enabledGateNames(), QStringList { "lint" });
    EXPECT_TRUE(release->skipReviewPhase());
    EXPECT_EQ(service.loadCoordinatorPrompt(*release), QString("prompt"));

    service.deleteFlowFile(*release);
    reloadAndWait(service);
    EXPECT_FALSE(byName(service, "release"));
}
