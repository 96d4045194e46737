// Which account a tool runs on follows the profile's own folder, never which profile is the
// default one: the first-start profile on ~/.claude keeps the inherited sign-in and key, another
// profile always gets its own folder, before and after "Set as Default". Real store, real
// launches of the fake `claude` and `codex`, which record their environment.

#include "FakeAgentTool.h"
#include "ServicesTestSupport.h"

#include "agent/AgentProfile.h"
#include "agent/ClaudeSDKService.h"
#include "agent/CodexSDKService.h"
#include "agent/InlineAgentRunner.h"
#include "services/ProfileService.h"

#include <QJsonObject>

using namespace corvane;
using store::Ref;

namespace {

class ProfileLaunchTest : public test::ServicesTest
{
protected:
    void SetUp() override
    {
        test::ServicesTest::SetUp();
        m_fake = std::make_unique<test::FakeAgentTool>(homePath(), tempPath("fake"));
        QDir().mkpath(tempPath("fake"));
        QDir().mkpath(tempPath("work"));
        ToolLocator::setShared(m_fake->locator());
        m_fake->writeScenario(QJsonObject { { "steps", QJsonArray {} } });
        qputenv("ANTHROPIC_API_KEY", kClaudeKey);
        qputenv("OPENAI_API_KEY", kCodexKey);
        qunsetenv("CLAUDE_CONFIG_DIR");
        qunsetenv("CODEX_HOME");
    }
    void TearDown() override
    {
        qunsetenv("OPENAI_API_KEY");
        m_fake.reset();
        test::ServicesTest::TearDown();
    }

    // The environment the fake tool recorded at its latest start.
    QJsonObject latestStart(qsizetype before)
    {
        QJsonObject env;
        test::waitUntil([&] {
            qsizetype starts = 0;
            for (const QJsonObject &entry : m_fake->recorded()) {
                if (entry.value("event").toString() == QLatin1String("start")) {
                    ++starts;
                    env = entry.value("env").toObject();
                }
            }
            return starts > before;
        });
        return env;
    }
    qsizetype starts() const
    {
        qsizetype count = 0;
        for (const QJsonObject &entry : m_fake->recorded())
            count += entry.value("event").toString() == QLatin1String("start") ? 1 : 0;
        return count;
    }

    QJsonObject chatLaunch(const Ref<Profile> &profile)
    {
        const qsizetype before = starts();
        ClaudeSDKService service(AgentRuntimeOptions { nullptr, m_fake->locator() });
        service.launch(tempPath("work"), std::nullopt, std::nullopt, AgentProfile::from(profile));
        return latestStart(before);
    }
    QJsonObject codexTurn(const Ref<Profile> &profile)
    {
        const qsizetype before = starts();
        CodexSDKService service(AgentRuntimeOptions { nullptr, m_fake->locator() });
        service.launch(tempPath("work"), std::nullopt, std::nullopt, AgentProfile::from(profile));
        service.send(QStringLiteral("hello"), {});
        return latestStart(before);
    }

    inline static const QByteArray kClaudeKey = "sk-ant-inherited";
    inline static const QByteArray kCodexKey = "sk-openai-inherited";
    std::unique_ptr<test::FakeAgentTool> m_fake;
};

TEST_F(ProfileLaunchTest, EachProfileRunsOnItsOwnFolderWhicheverIsTheDefault)
{
    const std::optional<QUuid> firstId = ProfileService::ensureDefaultProfile(container());
    ASSERT_TRUE(firstId);
    Ref<Profile> first;
    for (const auto &profile : ProfileService(context()).fetchProfiles())
        first = profile->id() == *firstId ? profile : first;
    ASSERT_TRUE(first);
    ASSERT_EQ(first->configDirPath(), homePath() + "/.claude");
    const Ref<Profile> work
        = ProfileService(context()).createProfile("Work", ProfileColor::orange, std::nullopt, std::nullopt);
    ASSERT_TRUE(work->codexHomeDir());

    for (const bool workIsDefault : { false, true }) {
        SCOPED_TRACE(workIsDefault ? "after Work became the default" : "with the first profile default");
        if (workIsDefault) {
            ProfileService(context()).setDefaultProfile(work);
            ASSERT_TRUE(work->isDefault());
            ASSERT_FALSE(first->isDefault());
        }

        // The first profile's folder is the one the application inherited: nothing is replaced.
        const QJsonObject firstChat = chatLaunch(first);
        EXPECT_TRUE(firstChat.value("CLAUDE_CONFIG_DIR").isNull())
            << firstChat.value("CLAUDE_CONFIG_DIR").toString().toStdString();
        EXPECT_EQ(firstChat.value("ANTHROPIC_API_KEY").toString().toUtf8(), kClaudeKey);
        const QJsonObject firstCodex = codexTurn(first);
        EXPECT_TRUE(firstCodex.value("CODEX_HOME").isNull());
        EXPECT_EQ(firstCodex.value("OPENAI_API_KEY").toString().toUtf8(), kCodexKey);
        EXPECT_FALSE(ProfileService::claudeConfigDir(*first));

        // Work always runs on its own folders, without the inherited keys.
        const QJsonObject workChat = chatLaunch(work);
        EXPECT_EQ(workChat.value("CLAUDE_CONFIG_DIR").toString(), work->configDirPath());
        EXPECT_TRUE(workChat.value("ANTHROPIC_API_KEY").isNull());
        const QJsonObject workCodex = codexTurn(work);
        EXPECT_EQ(workCodex.value("CODEX_HOME").toString(), *work->codexHomeDir());
        EXPECT_TRUE(workCodex.value("OPENAI_API_KEY").isNull());
        EXPECT_EQ(ProfileService::claudeConfigDir(*work), work->configDirPath());

        // A one-shot run and the sign-in terminal's entries decide the same way.
        const QProcessEnvironment firstOneShot
            = InlineAgentRunner::environment(AgentType::claudeCode, first, QStringLiteral("/x/claude"));
        EXPECT_FALSE(firstOneShot.contains("CLAUDE_CONFIG_DIR"));
        EXPECT_EQ(firstOneShot.value("ANTHROPIC_API_KEY").toUtf8(), kClaudeKey);
        const QProcessEnvironment workOneShot
            = InlineAgentRunner::environment(AgentType::claudeCode, work, QStringLiteral("/x/claude"));
        EXPECT_EQ(workOneShot.value("CLAUDE_CONFIG_DIR"), work->configDirPath());
        EXPECT_FALSE(workOneShot.contains("ANTHROPIC_API_KEY"));
        QStringList entries { "HOME=" + homePath(), "ANTHROPIC_API_KEY=" + QString::fromUtf8(kClaudeKey) };
        ClaudeSDKService::applyProfileEnvironment(entries, AgentProfile::from(first));
        EXPECT_EQ(entries.size(), 2);
        ClaudeSDKService::applyProfileEnvironment(entries, AgentProfile::from(work));
        EXPECT_EQ(entries,
                  QStringList({ "HOME=" + homePath(), "CLAUDE_CONFIG_DIR=" + work->configDirPath() }));
    }
}

TEST_F(ProfileLaunchTest, TheInheritedFolderIsRecognisedHoweverItIsSpelled)
{
    QDir().mkpath(homePath() + "/.claude");
    QDir().mkpath(tempPath("elsewhere"));
    ASSERT_TRUE(QFile::link(homePath() + "/.claude", tempPath("link")));
    QProcessEnvironment plain;
    QProcessEnvironment inheritedElsewhere;
    inheritedElsewhere.insert("CLAUDE_CONFIG_DIR", tempPath("elsewhere"));
    struct Case {
        const char *name;
        QString folder;
        QProcessEnvironment inherited;
        bool own;
    };
    const Case cases[] = {
        { "no folder", QString(), plain, false },
        { "~/.claude", homePath() + "/.claude", plain, false },
        { "with a trailing slash", homePath() + "/.claude/", plain, false },
        { "through a link", tempPath("link"), plain, false },
        { "a profile folder", tempPath("profiles/work"), plain, true },
        { "~/.claude while the app inherited another", homePath() + "/.claude", inheritedElsewhere, true },
        { "the folder the app inherited", tempPath("elsewhere"), inheritedElsewhere, false },
    };
    for (const Case &c : cases) {
        AgentProfile profile;
        profile.configDirPath = c.folder;
        EXPECT_EQ(profile.ownClaudeFolder(c.inherited).has_value(), c.own) << c.name;
    }
}

} // namespace
