#include "ui/terminals/TerminalEnvironment.h"

#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

QProcessEnvironment environmentOf(const QStringList &entries)
{
    QProcessEnvironment environment;
    for (const QString &e : entries)
        environment.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    return environment;
}

const TerminalEnvironment::Account kAccount { QStringLiteral("/home/acct"), QStringLiteral("acct"),
                                              QStringLiteral("/bin/sh") };

struct Case {
    const char *name;
    QStringList inherited;
    TerminalEnvironment::Account account;
    QStringList expected;
};

class WorkspaceEnvironment : public ::testing::TestWithParam<Case>
{
};

TEST_P(WorkspaceEnvironment, HoldsExactlyTheListedEntries)
{
    const Case &c = GetParam();
    EXPECT_EQ(TerminalEnvironment(environmentOf(c.inherited), c.account).workspaceTerminal(), c.expected);
}

const QString kDefault = TerminalEnvironment::defaultPath;

INSTANTIATE_TEST_SUITE_P(
    Table, WorkspaceEnvironment,
    ::testing::Values(
        Case { "inherited",
               { "HOME=/h", "PATH=/p", "SHELL=/bin/sh", "USER=u", "LANG=de_DE.UTF-8", "LC_TIME=en_GB.UTF-8",
                 "ANTHROPIC_API_KEY=k", "CLAUDE_CONFIG_DIR=/c", "OPENAI_API_KEY=o", "CODEX_HOME=/x",
                 "FOO=bar", "DISPLAY=:0", "SSH_AUTH_SOCK=/s", "XDG_CONFIG_HOME=/cfg", "XDG_STATE_HOME=/st",
                 "XDG_SESSION_ID=3" },
               kAccount,
               { "TERM=xterm-256color", "COLORTERM=truecolor", "LANG=de_DE.UTF-8", "HOME=/h",
                 "PATH=/h/.local/bin:/h/.npm-global/bin:/p:" + kDefault, "SHELL=/bin/sh", "USER=u",
                 "XDG_CONFIG_HOME=/cfg", "XDG_DATA_HOME=/h/.local/share", "XDG_CACHE_HOME=/h/.cache",
                 "ANTHROPIC_API_KEY=k", "CLAUDE_CONFIG_DIR=/c", "LC_TIME=en_GB.UTF-8", "DISPLAY=:0",
                 "SSH_AUTH_SOCK=/s", "XDG_STATE_HOME=/st" } },
        Case { "nothing inherited",
               {},
               kAccount,
               { "TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8", "HOME=/home/acct",
                 "PATH=/home/acct/.local/bin:/home/acct/.npm-global/bin:" + kDefault + ":" + kDefault,
                 "SHELL=/bin/sh", "USER=acct", "XDG_CONFIG_HOME=/home/acct/.config",
                 "XDG_DATA_HOME=/home/acct/.local/share", "XDG_CACHE_HOME=/home/acct/.cache" } }),
    [](const ::testing::TestParamInfo<Case> &info) {
        return QString::fromLatin1(info.param.name).replace(QLatin1Char(' '), QLatin1Char('_')).toStdString();
    });

TEST(TerminalEnvironmentShell, FallsBackFromAMissingProgramToTheAccountThenToBinSh)
{
    const struct {
        QString inherited;
        QString account;
        QString expected;
    } cases[] = {
        { QStringLiteral("/bin/sh"), QStringLiteral("/no/such/zsh"), QStringLiteral("/bin/sh") },
        { QStringLiteral("/no/such/fish"), QStringLiteral("/bin/bash"), QStringLiteral("/bin/bash") },
        { QString(), QStringLiteral("/bin/bash"), QStringLiteral("/bin/bash") },
        { QStringLiteral("/no/such/fish"), QStringLiteral("/no/such/zsh"), QStringLiteral("/bin/sh") },
        { QStringLiteral("relative-sh"), QString(), QStringLiteral("/bin/sh") },
    };
    for (const auto &c : cases) {
        QProcessEnvironment inherited;
        if (!c.inherited.isEmpty())
            inherited.insert(QStringLiteral("SHELL"), c.inherited);
        const TerminalEnvironment environment(inherited,
                                              { QStringLiteral("/h"), QStringLiteral("u"), c.account });
        EXPECT_EQ(environment.shell(), c.expected) << c.inherited.toStdString();
        EXPECT_TRUE(environment.workspaceTerminal().contains(QStringLiteral("SHELL=") + c.expected));
    }
}

TEST(TerminalEnvironmentSignIn, LeadsWithNodeVersionsAndPassesBothToolsVariables)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral(".nvm/versions/node/v20.1.0/bin"));
    QDir(home.path()).mkpath(QStringLiteral(".nvm/versions/node/v18.0.0")); // no bin: left out
    QDir(home.path()).mkpath(QStringLiteral(".nvm/versions/node/system/bin")); // not a version
    const TerminalEnvironment environment(environmentOf({ "HOME=" + home.path(), "OPENAI_API_KEY=o",
                                                          "CODEX_HOME=/x", "CLAUDE_X=1", "FOO=bar" }),
                                          kAccount);
    const QStringList entries = environment.signInTerminal();
    const QString node = home.path() + "/.nvm/versions/node/v20.1.0/bin";
    EXPECT_EQ(
        entries,
        QStringList({ "TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8", "HOME=" + home.path(),
                      "PATH=" + node + ":" + home.path() + "/.local/bin:" + home.path()
                          + "/.npm-global/bin:" + kDefault + ":" + kDefault,
                      "SHELL=/bin/sh", "USER=acct", "CLAUDE_X=1", "CODEX_HOME=/x", "OPENAI_API_KEY=o" }));
}

TEST(TerminalEnvironmentStart, StartsThroughEnvUnsettingEveryOtherVariable)
{
    QProcessEnvironment own;
    own.insert(QStringLiteral("A"), QStringLiteral("0"));
    own.insert(QStringLiteral("C"), QStringLiteral("3"));
    own.insert(QStringLiteral("SECRET"), QStringLiteral("s"));
    EXPECT_EQ(TerminalEnvironment::cleanStartArguments({ "A=1", "TERM=xterm-256color", "B=2" }, "/bin/sh",
                                                       { "-l" }, own),
              QStringList({ "-u", "C", "-u", "COLORFGBG", "-u", "COLORTERM", "-u", "LANGUAGE", "-u", "SECRET",
                            "-u", "WINDOWID", "/bin/sh", "-l" }));
}

} // namespace
} // namespace corvane
