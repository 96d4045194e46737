#include "MirrorTestSupport.h"

#include "library/SkillsService.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;

class SkillsServiceTest : public MirrorTest
{
protected:
    QString skillsDir() const { return homePath() + "/.claude/skills"; }
    QString commandsDir() const { return homePath() + "/.claude/commands"; }

    store::Ref<Skill> byPath(const SkillsService &service, const QString &path)
    {
        for (const auto &skill : service.skills()) {
            if (skill->filePath() == path)
                return skill;
        }
        return nullptr;
    }

    static QStringList names(const SkillsService &service)
    {
        QStringList result;
        for (const auto &skill : service.skills())
            result.append(skill->name());
        return result;
    }
};

TEST_F(SkillsServiceTest, MirrorsPersonalAndProjectFilesSortedByName)
{
    const QString proj = tempPath("proj");
    const auto project = addProject(proj);
    writeText(skillsDir() + "/skill10/SKILL.md", "---\nname: skill10\n---\n");
    writeText(skillsDir() + "/skill2/SKILL.md", "---\nname: Skill2\nargument-hint:\n---\n");
    writeText(commandsDir() + "/alpha.md", "plain");
    writeText(proj + "/.claude/commands/alpha.md", "---\nallowed-tools: Bash(a, b), Read\n---\n");

    SkillsService service;
    QSignalSpy changed(&service, &SkillsService::skillsChanged);
    reloadAndWait(service, { url(proj + "/") });
    EXPECT_EQ(service.lastError(), std::nullopt);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(names(service), (QStringList { "alpha", "alpha", "Skill2", "skill10" }));

    const auto personal = byPath(service, commandsDir() + "/alpha.md");
    ASSERT_TRUE(personal);
    EXPECT_EQ(personal->sourceKindRaw(), "personal");
    EXPECT_EQ(personal->projectPath(), std::nullopt);
    EXPECT_EQ(personal->project(), nullptr);
    EXPECT_EQ(personal->typeRaw(), "modelInvoked");
    EXPECT_EQ(personal->currentVersionNumber(), 0);

    const auto projectSkill = byPath(service, proj + "/.claude/commands/alpha.md");
    ASSERT_TRUE(projectSkill);
    EXPECT_EQ(projectSkill->sourceKindRaw(), "project");
    EXPECT_EQ(projectSkill->projectPath(), proj);
    EXPECT_EQ(projectSkill->project(), project);
    EXPECT_EQ(projectSkill->allowedTools(), (QStringList { "Bash(a, b)", "Read" }));
    EXPECT_EQ(byPath(service, skillsDir() + "/skill2/SKILL.md")->typeRaw(), "userInvoked");
}

TEST_F(SkillsServiceTest, EditsUpdateInPlaceAndVanishedFilesAndOmittedProjectsGo)
{
    const QString proj = tempPath("proj");
    writeText(commandsDir() + "/fix.md", "---\ndescription: one\n---\n");
    writeText(commandsDir() + "/gone.md", "");
    writeText(proj + "/.claude/skills/p/SKILL.md", "");
    SkillsService service;
    reloadAndWait(service, { url(proj) });
    ASSERT_EQ(service.skills().size(), 3u);
    const QUuid fixId = byPath(service, commandsDir() + "/fix.md")->id();
    const QUuid projectId = byPath(service, proj + "/.claude/skills/p/SKILL.md")->id();

    writeText(commandsDir() + "/fix.md", "---\ndescription: two\n---\n");
    QFile::remove(commandsDir() + "/gone.md");
    reloadAndWait(service, {});
    ASSERT_EQ(service.skills().size(), 1u);
    EXPECT_EQ(service.skills()[0]->id(), fixId);
    EXPECT_EQ(service.skills()[0]->skillDescription(), QString("two"));

    reloadAndWait(service, { url(proj) });
    const auto again = byPath(service, proj + "/.claude/skills/p/SKILL.md");
    ASSERT_TRUE(again);
    EXPECT_NE(again->id(), projectId);
}

TEST_F(SkillsServiceTest, SameFolderTwiceGivesOneRecordPerFile)
{
    const QString proj = tempPath("proj");
    writeText(proj + "/.claude/commands/c.md", "");
    writeText(commandsDir() + "/h.md", "");
    SkillsService service;
    for (int pass = 0; pass < 2; ++pass) {
        reloadAndWait(service, { url(proj), url(proj + "/"), url(homePath()) });
        EXPECT_EQ(names(service), (QStringList { "c", "h" }));
    }
    EXPECT_EQ(byPath(service, commandsDir() + "/h.md")->sourceKindRaw(), "personal");
}

TEST_F(SkillsServiceTest, AReloadAskedForWhileOneRunsRunsOnceAfterIt)
{
    const QString proj = tempPath("proj");
    writeText(proj + "/.claude/commands/c.md", "");
    SkillsService service;
    QSignalSpy loading(&service, &SkillsService::isLoadingChanged);
    service.reload(mainContext(), {});
    service.reload(mainContext(), {});
    // The latest arguments win: a file made during the first pass is listed after the second.
    service.reload(mainContext(), { url(proj) });
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading() && !service.skills().empty(); }));
    processEvents();
    EXPECT_EQ(names(service), QStringList { "c" });
    EXPECT_FALSE(service.isLoading());
    // Two passes: on, off, on, off.
    EXPECT_EQ(loading.count(), 4);
}

TEST_F(SkillsServiceTest, FailedSaveSetsLastErrorAndKeepsTheList)
{
    writeText(commandsDir() + "/a.md", "");
    SkillsService service;
    reloadAndWait(service);
    ASSERT_EQ(service.skills().size(), 1u);

    writeText(commandsDir() + "/b.md", "");
    {
        const auto refusal = refuseNewRows(QStringLiteral("Skill"));
        reloadAndWait(service);
    }
    ASSERT_TRUE(service.lastError().has_value());
    EXPECT_FALSE(service.lastError()->isEmpty());
    EXPECT_EQ(service.skills().size(), 1u);

    reloadAndWait(service);
    EXPECT_EQ(service.lastError(), std::nullopt);
    EXPECT_EQ(service.skills().size(), 2u);
}

TEST_F(SkillsServiceTest, SaveAndRestoreVersionsRoundTripWithPages)
{
    const QString dir = skillsDir() + "/docs";
    const QString v0Skill = "---\nname: docs\nlicense: MIT\n---\n\nOriginal";
    writeText(dir + "/SKILL.md", v0Skill.toUtf8());
    writeText(dir + "/page.md", "page v0");
    writeText(dir + "/bom.md", "\xEF\xBB\xBFwith mark");
    SkillsService service;
    reloadAndWait(service);
    const auto skill = service.skills().at(0);

    service.saveSkill(*skill, "  ", "Docs helper", "", "<topic>", "Read", "Edited", &mainContext());
    EXPECT_EQ(skill->name(), "docs");
    EXPECT_EQ(skill->typeRaw(), "userInvoked");
    EXPECT_EQ(skill->skillDescription(), QString("Docs helper"));
    EXPECT_EQ(
        readText(dir + "/SKILL.md"),
        "---\nname: docs\ndescription: Docs helper\nargument-hint: <topic>\nallowed-tools: Read\nlicense: "
        "MIT\n---\n\nEdited");
    writeText(dir + "/extra.md", "new page");
    service.saveSkill(*skill, "docs", "", "", "", "", "Edited twice", &mainContext());
    EXPECT_EQ(skill->typeRaw(), "modelInvoked");
    EXPECT_EQ(skill->skillDescription(), std::nullopt);
    EXPECT_EQ(skill->currentVersionNumber(), 2);
    mainContext().save();

    const auto versions = skill->sortedVersions();
    ASSERT_EQ(versions.size(), 2u);
    const auto first = versions.back();
    EXPECT_EQ(first->versionNumber(), 1);
    EXPECT_EQ(
        first->files(),
        (store::StringMap { { "SKILL.md", v0Skill }, { "bom.md", "with mark" }, { "page.md", "page v0" } }));
    EXPECT_TRUE(versions.front()->files().contains("extra.md"));

    service.restoreVersion(*first, *skill, mainContext());
    mainContext().save();
    EXPECT_EQ(readText(dir + "/SKILL.md"), v0Skill);
    EXPECT_EQ(readText(dir + "/page.md"), "page v0");
    EXPECT_FALSE(exists(dir + "/extra.md"));
    EXPECT_EQ(skill->currentVersionNumber(), 3);
    EXPECT_EQ(skill->sortedVersions().front()->label(), QString("Restored to v1"));
    EXPECT_TRUE(skill->sortedVersions().front()->files().contains("extra.md"));
    EXPECT_EQ(skill->argumentHint(), std::nullopt);

    // The record and its versions survive a reload; a snapshot with a path in a file name is refused.
    reloadAndWait(service);
    ASSERT_EQ(service.skills().size(), 1u);
    EXPECT_EQ(service.skills()[0]->id(), skill->id());
    EXPECT_EQ(service.skills()[0]->versions().size(), 3);
    auto forged = store::make<SkillVersion>(
        QUuid::createUuid(), 9, store::StringMap { { "../../x.md", "x" } }, QDateTime::currentDateTimeUtc());
    EXPECT_THROW(service.restoreVersion(*forged, *skill, mainContext()), SkillsServiceError);
    EXPECT_EQ(skill->currentVersionNumber(), 3);
}

TEST_F(SkillsServiceTest, APageLinkedOutOfItsSkillNeverReachesTheStore)
{
    const QString secret = tempPath("private/secret.txt");
    writeText(secret, "TOKEN=hunter2");
    const QString dir = skillsDir() + "/docs";
    writeText(dir + "/SKILL.md", "---\nname: docs\n---\n\nBody");
    ASSERT_TRUE(QFile::link(secret, dir + "/leak.md"));
    SkillsService service;
    reloadAndWait(service);
    const auto skill = service.skills().at(0);

    service.saveSkill(*skill, "docs", "", "", "", "", "Edited", &mainContext());
    mainContext().save();
    const auto versions = skill->sortedVersions();
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions.front()->files(),
              (store::StringMap { { "SKILL.md", "---\nname: docs\n---\n\nBody" } }));
    EXPECT_EQ(readText(secret), "TOKEN=hunter2");
}
