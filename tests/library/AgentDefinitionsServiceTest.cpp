/*
 * Checks that the service's rows mirror the agent .md files found in the user folder and in the
 * listed projects. A test puts files on disk, calls reloadAndWait and reads service.agents(); a
 * second reload after a change shows which rows keep their id and which go. Each reload needs the
 * folder URLs passed again, because a project left out loses its rows. Expected list sizes include
 * the two built-ins, planner and reviewer, which a reload writes into the user folder when they
 * are missing.
 */
#include "MirrorTestSupport.h"

#include "library/AgentDefinitionsService.h"

using namespace corvane;
using namespace corvane::test;

class AgentDefinitionsServiceTest : public MirrorTest
{
protected:
    // User agents live here; a project's agents sit under the same relative path inside the
    // project folder.
    QString agentsDir() const { return homePath() + "/.claude/agents"; }

    // Repeated paths are kept, so the size counts rows and count(path) can show two rows claiming
    // one file.
    static QStringList paths(const AgentDefinitionsService &service)
    {
        QStringList result;
        for (const auto &agent : service.agents())
            result.append(agent->filePath());
        return result;
    }
};

TEST_F(AgentDefinitionsServiceTest, FreshHomeGetsTheBuiltinsAsUserDefinitions)
{
    AgentDefinitionsService service;
    reloadAndWait(service);
    // A fatal check, because the next two lines index the list.
    ASSERT_EQ(service.agents().size(), 2u);
    const auto planner = service.agents()[0];
    const auto reviewer = service.agents()[1];
    EXPECT_EQ(planner->displayName(), "Planner");
    EXPECT_EQ(reviewer->displayName(), "Reviewer");
    EXPECT_EQ(planner->allowedTools(), (QStringList { "Read", "Grep", "Glob" }));
    EXPECT_EQ(reviewer->allowedTools(), (QStringList { "Read", "Grep", "Glob", "Bash" }));
    // Once written to the user folder, a built-in is an ordinary user definition: the flag is
    // false and no project is linked.
    for (const auto &agent : service.agents()) {
        EXPECT_EQ(agent->scopeRaw(), "user");
        EXPECT_FALSE(agent->isBuiltin());
        EXPECT_EQ(agent->project(), nullptr);
    }

    // An edited built-in stays edited; a deleted one is back before the pass, so its row stays.
    writeText(agentsDir() + "/planner.md", "---\nname: planner\n---\nMine");
    QFile::remove(agentsDir() + "/reviewer.md");
    reloadAndWait(service);
    EXPECT_EQ(service.agents()[0]->systemPrompt(), "Mine");
    // The refs from the first load are still held, so equal ids show that the row was updated in
    // place, not deleted and inserted again.
    EXPECT_EQ(service.agents()[0]->id(), planner->id());
    EXPECT_TRUE(exists(agentsDir() + "/reviewer.md"));
    EXPECT_EQ(service.agents()[1]->id(), reviewer->id());
}

TEST_F(AgentDefinitionsServiceTest, ProjectsMirrorOncePerFileAndGoWhenOmitted)
{
    const QString known = tempPath("known");
    const QString unknown = tempPath("unknown");
    const auto project = addProject(known);
    writeText(known + "/.claude/agents/planner.md", "---\nname: planner\n---\n");
    writeText(unknown + "/.claude/agents/solo.md", "");

    AgentDefinitionsService service;
    // Four URLs but only two project folders: the trailing slash repeats known, and the home
    // folder's agents are the user agents already read. That gives 2 built-ins + planner.md +
    // solo.md = 4 rows.
    reloadAndWait(service, { url(known), url(unknown), url(known + "/"), url(homePath()) });
    EXPECT_EQ(paths(service).size(), 4);
    // Same name in two folders: two rows, next to each other.
    EXPECT_EQ(service.agents()[0]->name(), "planner");
    EXPECT_EQ(service.agents()[1]->name(), "planner");
    for (const auto &agent : service.agents()) {
        if (agent->filePath().startsWith(known)) {
            EXPECT_EQ(agent->scopeRaw(), "project");
            EXPECT_EQ(agent->project(), project);
        } else if (agent->filePath().startsWith(unknown)) {
            EXPECT_EQ(agent->scopeRaw(), "project");
            // Scope follows from where the file lies, the link from a stored project. No project
            // was added for this folder, so the row has project scope and a null project.
            EXPECT_EQ(agent->project(), nullptr);
        } else {
            EXPECT_EQ(agent->scopeRaw(), "user");
        }
    }

    // The known folder's file is still on disk; leaving out its URL is enough to drop the row. The
    // 2 built-ins and solo.md remain.
    reloadAndWait(service, { url(unknown) });
    EXPECT_FALSE(paths(service).contains(known + "/.claude/agents/planner.md"));
    EXPECT_EQ(paths(service).size(), 3);
}

TEST_F(AgentDefinitionsServiceTest, SaveRenamesFileAndRowAndRefusesCollisions)
{
    AgentDefinitionsService service;
    const QString path = service.createUserAgent("helper");
    reloadAndWait(service);
    store::Ref<AgentDefinition> helper;
    for (const auto &agent : service.agents()) {
        if (agent->filePath() == path)
            helper = agent;
    }
    ASSERT_TRUE(helper);
    const QUuid id = helper->id();

    // The reload above wrote planner.md, so the name is taken. The message is checked too, hence
    // try and catch with ADD_FAILURE for the path where nothing is thrown.
    try {
        service.saveAgent(*helper, "planner", "", "d", "p", std::nullopt, std::nullopt, "i", "c");
        ADD_FAILURE();
    } catch (const AgentDefinitionsServiceError &e) {
        EXPECT_EQ(e.description(), "An agent named 'planner' already exists");
    }
    // A refused save must leave the row pointing at its old file.
    EXPECT_EQ(helper->filePath(), path);
    EXPECT_THROW(service.saveAgent(*helper, "../escape", "", "", "", {}, {}, "i", "c"),
                 AgentDefinitionsServiceError);
    // From .claude/agents, "../escape" would resolve to this path.
    EXPECT_FALSE(exists(homePath() + "/.claude/escape.md"));

    // The save updates the row at once: path and display name are checked before any reload. The
    // empty display name falls back to the name.
    service.saveAgent(*helper, "aide", "", "d", "prompt", QStringList { "Read" }, QString("opus"), "i", "c");
    EXPECT_EQ(helper->filePath(), agentsDir() + "/aide.md");
    EXPECT_EQ(helper->displayName(), "aide");
    // The renamed row is stored before the reload; the id check below then shows that aide.md
    // still belongs to this row.
    mainContext().save();
    reloadAndWait(service);
    EXPECT_EQ(service.agents().size(), 3u);
    EXPECT_EQ(service.agents()[0]->id(), id);
    EXPECT_EQ(service.agents()[0]->model(), QString("opus"));
    EXPECT_EQ(service.loadSystemPrompt(*service.agents()[0]), QString("prompt"));

    // Only the file is deleted here; the row count is checked after the next pass, when 3 becomes
    // 2.
    service.deleteAgentFile(*helper);
    reloadAndWait(service);
    EXPECT_EQ(service.agents().size(), 2u);
}

TEST_F(AgentDefinitionsServiceTest, StoredDuplicatesCollapseToOneRowPerFile)
{
    const QString proj = tempPath("proj");
    const auto first = addProject(proj);
    // The same folder is stored twice, differing only in the trailing slash, so a path lookup
    // meets duplicate projects as well as duplicate rows.
    addProject(proj + "/");
    const QString path = proj + "/.claude/agents/dup.md";
    writeText(path, "---\nname: dup\n---\n");
    for (int i = 0; i < 2; ++i) {
        // Both rows claim the same file under an outdated name. They are saved before the service
        // exists, so its first pass starts from the duplicates.
        mainContext().insert(AgentDefinition::create("stale", "stale", "", "", std::nullopt, std::nullopt,
                                                     "i", "c", DefinitionScope::project, nullptr, path,
                                                     false));
    }
    mainContext().save();

    AgentDefinitionsService service;
    reloadAndWait(service, { url(proj) });
    EXPECT_EQ(service.lastError(), std::nullopt);
    EXPECT_EQ(paths(service).count(path), 1);
    // 2 built-ins plus the one surviving row for dup.md.
    EXPECT_EQ(service.agents().size(), 3u);
    for (const auto &agent : service.agents()) {
        if (agent->filePath() == path) {
            EXPECT_EQ(agent->name(), "dup");
            EXPECT_EQ(agent->project(), nullptr); // an update never re-links the project
        }
    }
    Q_UNUSED(first);
}
