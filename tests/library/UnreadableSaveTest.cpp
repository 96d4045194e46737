// A save of an agent, a flow, a skill or a command never writes over a file that is there but cannot
// be read as it is now: it throws with the reason and leaves every byte, and the file's name, as
// they were.

#include "LibraryTestSupport.h"

#include "MirrorTestSupport.h"
#include "library/AgentFiles.h"
#include "library/FlowFiles.h"
#include "library/LibraryError.h"
#include "library/SkillFiles.h"
#include "library/SkillsService.h"

#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

class UnreadableSaveTest : public MirrorTest
{
};

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST_F(UnreadableSaveTest, ASaveThrowsWithTheReasonAndLeavesTheFileAsItWas)
{
    const QString home = homePath();
    QByteArray tooLarge(int(libraryfiles::maxFileBytes) + 1, 'x');
    tooLarge.prepend("---\nname: big\n---\n");
    const struct {
        const char *what;
        QByteArray bytes;
        const char *reason;
    } contents[] = {
        { "Latin-1", "---\nname: helper\ndescription: Hilft\nowner: Jos\xE9\n---\nPrompt f\xFCr alle\n",
          "is not UTF-8 text." },
        { "too large", tooLarge, "is larger than" },
    };
    const struct {
        const char *what;
        QString path;
        std::function<void(const QString &)> save;
    } saves[] = {
        { "agent, every key", home + "/.claude/agents/helper.md",
          [](const QString &path) {
              agentfiles::saveAgentFile(path, "helper",
                                        { "helper", "", "Helps", "Prompt", {}, {}, "i", "c" });
          } },
        { "agent, the description alone", home + "/.claude/agents/helper.md",
          [](const QString &path) {
              agentfiles::saveAgentFile(path, "helper", { "helper", "", "Helps", "Prompt", {}, {}, "i", "c" },
                                        std::nullopt, QStringList { "description" });
          } },
        { "agent, renamed (the file is not moved either)", home + "/.claude/agents/helper.md",
          [](const QString &path) {
              agentfiles::saveAgentFile(path, "helper", { "aide", "", "Helps", "Prompt", {}, {}, "i", "c" });
          } },
        { "flow, renamed", home + "/.claude/flows/Ship.md",
          [](const QString &path) {
              FlowValues values;
              values.name = "Sail";
              values.description = "Ships";
              values.permissionModeRaw = "ask";
              flowfiles::saveFlowFile(path, "Ship", values);
          } },
        { "skill", home + "/.claude/skills/guide/SKILL.md",
          [](const QString &path) {
              skillfiles::saveSkillFile(path, { "guide", "Guides", "", "", "", "Body" });
          } },
        { "command, with the text the editor read", home + "/.claude/commands/deploy.md",
          [](const QString &path) {
              skillfiles::saveSkillFile(path, { "deploy", "Deploys", "", "<env>", "", "Deploy it" },
                                        libraryfiles::FileText { "---\ndescription: Was\n---\nDeploy it" });
          } },
    };
    for (const auto &content : contents) {
        for (const auto &save : saves) {
            SCOPED_TRACE(std::string(save.what) + ", " + content.what);
            writeText(save.path, content.bytes);
            const QStringList before = QDir(QFileInfo(save.path).path()).entryList(QDir::Files);
            try {
                save.save(save.path);
                ADD_FAILURE() << "saved";
            } catch (const FileSystemError &error) {
                EXPECT_TRUE(error.description().contains(QLatin1String(content.reason)))
                    << error.description().toStdString();
                EXPECT_TRUE(error.description().contains(save.path));
                EXPECT_TRUE(error.description().contains("another editor"));
            }
            EXPECT_TRUE(readBytes(save.path) == content.bytes) << "the file was written over";
            EXPECT_EQ(QDir(QFileInfo(save.path).path()).entryList(QDir::Files), before);
            QFile::remove(save.path);
        }
    }
}

// The skills service refuses before it keeps a version: a refused save leaves no trace in the store.
TEST_F(UnreadableSaveTest, ARefusedSkillSaveKeepsNoVersion)
{
    const QString path = homePath() + "/.claude/skills/docs/SKILL.md";
    writeText(path, "---\nname: docs\n---\n\nOriginal");
    SkillsService service;
    reloadAndWait(service);
    ASSERT_EQ(service.skills().size(), 1u);
    const auto skill = service.skills().at(0);
    const QByteArray latin1 = "---\nname: docs\nowner: Jos\xE9\n---\n\nInhalt";
    writeText(path, latin1);
    EXPECT_THROW(service.saveSkill(*skill, "docs", "Docs", "", "", "", "Edited", &mainContext()),
                 FileSystemError);
    EXPECT_TRUE(readBytes(path) == latin1);
    EXPECT_EQ(skill->currentVersionNumber(), 0);
    mainContext().save();
    EXPECT_TRUE(skill->sortedVersions().empty());
}

} // namespace
