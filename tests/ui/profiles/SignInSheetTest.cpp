/*
 * Checks how a user signs in to an agent tool: the titles and environment given to the login
 * command, the terminal sheet that runs it, and the sheet that stores a codex API key. The text
 * tests compare a table with plain functions. The terminal tests start real shells on ptys and
 * read back the files those shells write, while the delays run on a manual clock that the test
 * advances itself. The key tests save through a real store and then inspect both the auth file and
 * the profile. In the terminal tests the order matters: wait for the process first, then advance
 * the clock.
 */
#include "ui/profiles/CodexApiKeySheetView.h"
#include "ui/profiles/CodexAuthFile.h"
#include "ui/profiles/LoginSheetModel.h"
#include "ui/profiles/LoginSheetView.h"
#include "ui/profiles/LoginTerminalSheetController.h"

#include "ProcessTable.h"
#include "FakeAgentTool.h"
#include "TestSupport.h"
#include "agent/ToolLocator.h"
#include "model/ModelContainer.h"
#include "model/Profile.h"
#include "platform/Clock.h"
#include "platform/store/ModelContext.h"
#include "ui/design/DesignTokens.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/terminals/LoginTerminalView.h"
#include "ui/terminals/TerminalDisplayAccess.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <qtermwidget.h>

#include <sys/stat.h>

namespace corvane {
namespace {

using test::processEnded;
using test::processGroupEnded;
using test::waitUntil;

// Splits each entry at its first equals sign, so "A=b=c" gives the name "A" and the value "b=c".
// An entry without the sign gets an empty value.
QProcessEnvironment environmentOf(const QStringList &entries)
{
    QProcessEnvironment environment;
    for (const QString &e : entries)
        environment.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    return environment;
}

// Leaving out codexHome keeps it nullopt, which is how the table describes a profile without a
// codex folder of its own.
AgentProfile agentProfile(const QString &name, bool isDefault, const QString &config,
                          std::optional<QString> codexHome = std::nullopt)
{
    AgentProfile profile;
    profile.name = name;
    profile.isDefault = isDefault;
    profile.configDirPath = config;
    profile.codexHomeDir = std::move(codexHome);
    return profile;
}

// One row of the table. A nullopt profile means signing in without any profile, and name becomes
// the suffix of the test's name, so it must be unique and hold just letters, digits and
// underscores.
struct LoginCase {
    const char *name;
    AgentType agent;
    std::optional<AgentProfile> profile;
    QStringList inherited;
    QString title;
    QString subtitle;
    QStringList expected;
};

class LoginSheetTexts : public ::testing::TestWithParam<LoginCase>
{
};

// The environment is compared as a complete list, so a variable too many, a missing one or a
// changed order fails the row, not just a wrong value.
TEST_P(LoginSheetTexts, GivesTitleSubtitleAndTheWholeEnvironment)
{
    const LoginCase &c = GetParam();
    // The account details stand in for what is not inherited. The last row inherits nothing, so
    // its HOME and USER come from here, while the shell /nowhere/shell is expected to give way to
    // /bin/sh.
    const TerminalEnvironment base(
        environmentOf(c.inherited),
        { QStringLiteral("/home/acct"), QStringLiteral("acct"), QStringLiteral("/nowhere/shell") });
    EXPECT_EQ(login_sheet::title(c.agent), c.title);
    EXPECT_EQ(login_sheet::subtitle(c.agent, c.profile), c.subtitle);
    EXPECT_EQ(login_sheet::environment(base, c.agent, c.profile), c.expected);
}

// The search path expected for HOME=/h and an inherited PATH=/usr/bin: the two user tool folders
// lead, the inherited path follows and the default path closes the list.
const QString kPath
    = QStringLiteral("PATH=/h/.local/bin:/h/.npm-global/bin:/usr/bin:") + TerminalEnvironment::defaultPath;
// With no PATH inherited, the default path takes the place of the inherited one and is still
// appended at the end, which is why it appears twice.
const QString kNoPath = QStringLiteral("PATH=/home/acct/.local/bin:/home/acct/.npm-global/bin:")
    + TerminalEnvironment::defaultPath + ":" + TerminalEnvironment::defaultPath;

// The rows differ in which variables survive. A codex login keeps CODEX_HOME and OPENAI_API_KEY
// but drops ANTHROPIC_API_KEY and OTHER; a claude login drops both API keys, keeps CLAUDE_X and
// has CLAUDE_CONFIG_DIR replaced by the profile's folder. A codex profile with its own folder
// replaces CODEX_HOME and loses the inherited key, whereas one without a folder keeps the key.
INSTANTIATE_TEST_SUITE_P(
    Table, LoginSheetTexts,
    ::testing::Values(
        LoginCase { "codex_default",
                    AgentType::codex,
                    agentProfile("Main", true, "/cfg"),
                    { "HOME=/h", "PATH=/usr/bin", "SHELL=/bin/sh", "USER=me", "LANG=de_DE.UTF-8",
                      "CODEX_HOME=/c", "OPENAI_API_KEY=k", "ANTHROPIC_API_KEY=a", "OTHER=1" },
                    "Sign in with ChatGPT",
                    "Sign in to ChatGPT using the terminal below.",
                    { "TERM=xterm-256color", "COLORTERM=truecolor", "LANG=de_DE.UTF-8", "HOME=/h", kPath,
                      "SHELL=/bin/sh", "USER=me", "CODEX_HOME=/c", "OPENAI_API_KEY=k" } },
        LoginCase { "claude_profile",
                    AgentType::claudeCode,
                    agentProfile("Work", false, "/profiles/work"),
                    { "HOME=/h", "PATH=/usr/bin", "SHELL=/bin/sh", "USER=me", "ANTHROPIC_API_KEY=a",
                      "CLAUDE_CONFIG_DIR=/old", "CLAUDE_X=1", "OPENAI_API_KEY=k" },
                    "Sign in to Claude",
                    "Sign in to Claude for the \"Work\" profile.",
                    { "TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8", "HOME=/h", kPath,
                      "SHELL=/bin/sh", "USER=me", "CLAUDE_X=1", "CLAUDE_CONFIG_DIR=/profiles/work" } },
        LoginCase { "codex_profile_without_folder",
                    AgentType::codex,
                    agentProfile("Work", false, "/p"),
                    { "HOME=/h", "PATH=/usr/bin", "SHELL=/bin/sh", "USER=me", "OPENAI_API_KEY=k" },
                    "Sign in with ChatGPT",
                    "Sign in to ChatGPT for the \"Work\" profile.",
                    { "TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8", "HOME=/h", kPath,
                      "SHELL=/bin/sh", "USER=me", "OPENAI_API_KEY=k" } },
        LoginCase {
            "codex_profile_folder",
            AgentType::codex,
            agentProfile("W", false, "/p", QStringLiteral("/p/codex")),
            { "HOME=/h", "PATH=/usr/bin", "SHELL=/bin/sh", "USER=me", "OPENAI_API_KEY=k", "CODEX_HOME=/c" },
            "Sign in with ChatGPT",
            "Sign in to ChatGPT for the \"W\" profile.",
            { "TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8", "HOME=/h", kPath, "SHELL=/bin/sh",
              "USER=me", "CODEX_HOME=/p/codex" } },
        LoginCase { "nothing_inherited_no_profile",
                    AgentType::claudeCode,
                    std::nullopt,
                    {},
                    "Sign in to Claude",
                    "Sign in to Claude using the terminal below.",
                    { "TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8", "HOME=/home/acct",
                      kNoPath, "SHELL=/bin/sh", "USER=acct" } }),
    [](const auto &info) { return std::string(info.param.name); });

// The script loads nvm first if its file exists and is not empty, with its output discarded. The
// newline before the command matters: the command runs whether or not the nvm line succeeded.
TEST(LoginSheetCommand, RunsTheToolsLoginInALoginShell)
{
    EXPECT_EQ(login_sheet::shellArguments(AgentType::claudeCode),
              QStringList({ "-l", "-c", "claude auth login" }));
    EXPECT_EQ(login_sheet::shellArguments(AgentType::codex), QStringList({ "-l", "-c", "codex login" }));
    EXPECT_EQ(LoginTerminalSheetController::script("codex login"),
              QStringLiteral(
                  "[ -s \"$HOME/.nvm/nvm.sh\" ] && \\. \"$HOME/.nvm/nvm.sh\" >/dev/null 2>&1\ncodex login"));
}

// Real ptys: /bin/sh as the login shell, a private home, a folder of fake tools on PATH.
class SignInTerminalTest : public test::CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        QDir().mkpath(tempPath(QStringLiteral("bin")));
        // The machine's /etc/profile sets PATH for a login shell; the user's own profile adds the
        // folder of the fake tools, as a real one adds where the tools are installed.
        QFile profile(homePath() + QStringLiteral("/.profile"));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
        // The folder is written out now, while $PATH stays literal for the shell to expand when it
        // reads the file. The QFile closes at the end of SetUp, which flushes the text before a
        // test starts a shell.
        profile.write("PATH=\"" + tempPath(QStringLiteral("bin")).toUtf8() + ":$PATH\"\n");
    }

    // Returns a factory rather than an environment. The lambda holds its own copy of the inherited
    // variables, so it stays valid after this call returns, and an extra entry replaces a variable
    // of the same name set above it.
    std::function<TerminalEnvironment()> environment(const QStringList &extra = {})
    {
        QProcessEnvironment inherited;
        inherited.insert(QStringLiteral("HOME"), homePath());
        inherited.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        inherited.insert(QStringLiteral("PATH"),
                         tempPath(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin"));
        for (const QString &e : extra)
            inherited.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
        return [inherited] {
            return TerminalEnvironment(inherited,
                                       { QStringLiteral("/nowhere"), QStringLiteral("u"), QString() });
        };
    }

    // Writes a shell script into the folder that is on PATH. It is closed before it gets its
    // execute permission, so the whole text is on disk before anything can run it. A failed ASSERT
    // leaves just this helper and does not stop the calling test.
    void writeTool(const QString &name, const QString &body)
    {
        QFile file(tempPath(QStringLiteral("bin/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // A missing file and an empty one both give an empty string, so a test can poll with this
    // until a shell has written its result.
    QString fileText(const QString &relative)
    {
        QFile file(tempPath(relative));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The controller keeps a pointer to the fixture's clock, which outlives it because each test
    // holds its controller in a local variable.
    std::unique_ptr<LoginTerminalSheetController> makeController(const QString &command)
    {
        auto controller = std::make_unique<LoginTerminalSheetController>(QStringLiteral("Sign in to Claude"),
                                                                         command, &clock, environment());
        controller->window()->resize(620, 420);
        return controller;
    }

    // Time stands still until a test calls advance(), so the sheet's delays can be checked to the
    // millisecond. The shells still run in real time, which is why their effects are awaited with
    // waitUntil.
    ManualClock clock;
};

// Settled means that the command's end has been noticed while the answer is still pending. One
// millisecond short of the delay nothing has been emitted and the window is up; the last
// millisecond emits true and closes it.
TEST_F(SignInTerminalTest, ASuccessfulCommandAnswersTrueAfterItsDelay)
{
    auto controller = makeController(QStringLiteral("echo ran > \"$HOME/ran\"; exit 0"));
    QSignalSpy completed(controller.get(), &LoginTerminalSheetController::completed);
    controller->present(nullptr);
    ASSERT_TRUE(waitUntil([&] { return controller->isSettled(); }));
    EXPECT_EQ(fileText(QStringLiteral("home/ran")).trimmed(), QStringLiteral("ran"));
    clock.advance(LoginTerminalSheetController::successDelayMs - 1);
    EXPECT_EQ(completed.count(), 0);
    EXPECT_TRUE(controller->window()->isVisible());
    clock.advance(1);
    ASSERT_EQ(completed.count(), 1);
    EXPECT_TRUE(completed.at(0).at(0).toBool());
    EXPECT_FALSE(controller->window()->isVisible());
    // 1 is the value of QDialog::Accepted.
    EXPECT_EQ(controller->window()->result(), 1);
}

// Reads the terminal by selecting from the first line of the history to the last column of the
// last screen line. Lines and columns count from 0, hence the two subtractions of 1. The selection
// stays in place afterwards.
QString screenText(QTermWidget *view)
{
    view->setSelectionStart(0, 0);
    view->setSelectionEnd(view->historyLinesCount() + view->screenLinesCount() - 1,
                          view->screenColumnsCount() - 1);
    const QString text = view->selectedText(true);
    return text;
}

// "command not found", an error or a killed command: what it printed stays on screen with how it
// ended, until the user closes the sheet, which answers false.
TEST_F(SignInTerminalTest, AFailingCommandStaysReadableUntilClosedAndAnswersFalse)
{
    // The command to run, a piece of the output that must stay readable, and the exact line that
    // tells how the command ended.
    struct Case {
        QString command;
        QString printed;
        QString ended;
    };
    // 127 is the shell's status for a command it cannot find, and gets an explanation of its own.
    // 137 is 128 + 9, the usual way to report a process killed by signal 9, here the shell killing
    // itself.
    const Case cases[] = {
        { QStringLiteral("echo 'login failed: no browser'; exit 1"),
          QStringLiteral("login failed: no browser"), QStringLiteral("The command ended with status 1.") },
        { QStringLiteral("no-such-tool-here auth login"), QStringLiteral("not found"),
          QStringLiteral("The command ended with status 127: the command was not found.") },
        { QStringLiteral("echo 'about to go'; kill -9 $$"), QStringLiteral("about to go"),
          QStringLiteral("The command ended with status 137.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        auto controller = makeController(c.command);
        QSignalSpy completed(controller.get(), &LoginTerminalSheetController::completed);
        controller->present(nullptr);
        ASSERT_TRUE(waitUntil([&] { return controller->isKeptOpen(); }));
        // Ten times the success delay passes without an answer, which shows that no timer closes a
        // failed sheet and that the user has to.
        clock.advance(LoginTerminalSheetController::successDelayMs * 10);
        EXPECT_EQ(completed.count(), 0);
        EXPECT_TRUE(controller->window()->isVisible());
        QTermWidget *view = controller->terminalView()->terminal();
        EXPECT_TRUE(terminalDisplay(view)->isVisible());
        EXPECT_TRUE(screenText(view).contains(c.printed)) << screenText(view).toStdString();
        EXPECT_EQ(controller->terminalView()->endText(), c.ended);
        EXPECT_EQ(controller->cancelButton()->text(), QStringLiteral("Close"));

        // The button now reads Close, and clicking it is what produces the answer, at once and
        // without moving the clock.
        controller->cancelButton()->click();
        ASSERT_EQ(completed.count(), 1);
        EXPECT_FALSE(completed.at(0).at(0).toBool());
        EXPECT_FALSE(controller->window()->isVisible());
    }
}

// The shell ignores TERM, and its sleep inherits that, so a polite request ends neither of them.
// The group has to be killed by force after its delay, and the sheet must still answer exactly
// once.
TEST_F(SignInTerminalTest, CancelEndsTheGroupEvenThroughATrapAndAnswersFalseOnce)
{
    auto controller
        = makeController(QStringLiteral("trap '' TERM; echo $$ > \"$HOME/pid\"; sleep 60; sleep 60"));
    QSignalSpy completed(controller.get(), &LoginTerminalSheetController::completed);
    controller->present(nullptr);
    // The script writes its pid after setting the trap, so once the file has text the trap is
    // known to be in place. Pressing Escape earlier could end the shell before it ignores TERM.
    ASSERT_TRUE(waitUntil([&] { return !fileText(QStringLiteral("home/pid")).isEmpty(); }));
    const qint64 group = *controller->terminalView()->processId();
    const qint64 shell = fileText(QStringLiteral("home/pid")).trimmed().toLongLong();
    QTest::keyClick(controller->window(), Qt::Key_Escape);
    // Moves past the point where the forced kill is due. The kill itself happens in real time, so
    // the end of the shell and of its whole group is then awaited.
    clock.advance(LoginTerminalView::forceKillDelayMs);
    ASSERT_TRUE(waitUntil([&] { return processEnded(shell) && test::processGroupEnded(group); }));
    clock.advance(LoginTerminalSheetController::cancelAnswerMs);
    ASSERT_TRUE(waitUntil([&] { return completed.count() == 1; }));
    EXPECT_FALSE(completed.at(0).at(0).toBool());
    // Leaves room for a late timer or a late exit notice to emit a second answer, which the count
    // below would reveal.
    clock.advance(5000);
    test::processEvents();
    EXPECT_EQ(completed.count(), 1);
}

// A status of 0 normally means success, but here it comes from the trap that cancelling sets off.
// The cancel must win, so the answer is false.
TEST_F(SignInTerminalTest, AZeroExitAfterCancelStillAnswersFalse)
{
    // A shell runs a trap once its foreground command has ended. Sleeping 0.05 seconds at a time
    // lets it react to TERM quickly, where one long sleep would hold it up.
    auto controller = makeController(
        QStringLiteral("trap 'exit 0' TERM; echo up > \"$HOME/up\"; while :; do sleep 0.05; done"));
    QSignalSpy completed(controller.get(), &LoginTerminalSheetController::completed);
    controller->present(nullptr);
    ASSERT_TRUE(waitUntil([&] { return !fileText(QStringLiteral("home/up")).isEmpty(); }));
    controller->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return controller->isSettled(); }));
    // The exit after a cancel is answered after the failure delay. The cancel's own time limit
    // then passes as well, and must not add a second answer.
    clock.advance(LoginTerminalSheetController::failureDelayMs);
    ASSERT_EQ(completed.count(), 1);
    EXPECT_FALSE(completed.at(0).at(0).toBool());
    clock.advance(LoginTerminalSheetController::cancelAnswerMs);
    EXPECT_EQ(completed.count(), 1);
}

TEST_F(SignInTerminalTest, TheSheetRunsTheToolWithTheProfilesFolderAndEndsItWhenClosed)
{
    // The tool notes its arguments, config folder and working folder on one line and its pid on
    // the next. It writes to login.part and then renames it, so the test cannot read a
    // half-written file. Ignoring TERM and HUP means that neither a polite stop nor the closing
    // terminal ends it.
    writeTool(
        QStringLiteral("claude"),
        QStringLiteral("trap '' TERM HUP; echo \"$* $CLAUDE_CONFIG_DIR $(pwd)\" > \"$HOME/login.part\"; "
                       "echo $$ >> \"$HOME/login.part\"; mv \"$HOME/login.part\" \"$HOME/login\"; sleep 60"));
    QDir().mkpath(tempPath(QStringLiteral("work")));
    // The inherited CLAUDE_CONFIG_DIR=/default must lose to the profile's /cfg/work, which is the
    // value the tool is expected to report below.
    auto sheet = std::make_unique<LoginSheetView>(
        tempPath(QStringLiteral("work")),
        agentProfile(QStringLiteral("Work"), false, QStringLiteral("/cfg/work")), AgentType::claudeCode,
        nullptr, &clock, environment({ QStringLiteral("CLAUDE_CONFIG_DIR=/default") }));
    QSignalSpy dismissed(sheet.get(), &LoginSheetView::onDismiss);
    sheet->show();
    ASSERT_TRUE(
        waitUntil([&] { return fileText(QStringLiteral("home/login")).count(QLatin1Char('\n')) == 2; }));
    const QStringList lines = fileText(QStringLiteral("home/login")).split(QLatin1Char('\n'));
    EXPECT_EQ(lines.at(0), QStringLiteral("auth login /cfg/work ") + tempPath(QStringLiteral("work")));
    const qint64 tool = lines.at(1).toLongLong();
    // Read the group while the sheet still exists, because the terminal goes away with it.
    const qint64 group = *sheet->terminal()->processId();
    sheet->doneButton()->click();
    EXPECT_EQ(dismissed.count(), 1);
    // The sheet is destroyed before the forced kill is due, so the kill must not depend on the
    // view being alive. Advancing the clock afterwards has to end the tool and its group all the
    // same.
    sheet.reset();
    clock.advance(LoginTerminalView::forceKillDelayMs);
    EXPECT_TRUE(waitUntil([&] { return processEnded(tool) && test::processGroupEnded(group); }));
}

// A login profile that sets PATH anew, as Debian's /etc/profile does, leaves out the user folder
// the tool was installed to; the sheet still runs the tool the locator found, by its path.
TEST_F(SignInTerminalTest, TheSheetRunsTheLocatedToolThoughTheLoginProfileResetsPath)
{
    // Truncate replaces the profile written by SetUp, so the folder of fake tools is no longer
    // added, and the new PATH omits .npm-global/bin too.
    QFile profile(homePath() + QStringLiteral("/.profile"));
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    profile.write("PATH=\"/usr/bin:/bin\"\nexport PATH\n");
    profile.close();
    const QString bin = homePath() + QStringLiteral("/.npm-global/bin");
    QDir().mkpath(bin);
    QFile tool(bin + QStringLiteral("/claude"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    // The tool's own folder leads the search path it gets (its node lives there).
    tool.write("#!/bin/sh\necho \"$* ${PATH%%:*}\" > \"$HOME/login\"\n");
    tool.close();
    tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const std::unique_ptr<ToolLocator> locator = test::FakeAgentTool::locatorIn(homePath(), QStringList {});
    ToolLocator::setShared(locator.get());
    // Locals are destroyed in reverse order: the sheet first, then this guard, then the locator.
    // The shared pointer is therefore cleared before the locator it points to is freed, even when
    // an ASSERT leaves the test early.
    auto restore = qScopeGuard([] { ToolLocator::setShared(nullptr); });

    QDir().mkpath(tempPath(QStringLiteral("work")));
    auto sheet = std::make_unique<LoginSheetView>(tempPath(QStringLiteral("work")), std::nullopt,
                                                  AgentType::claudeCode, nullptr, &clock, environment());
    sheet->show();
    // The tool's output shows two things at once: it ran with the login arguments, and its own
    // folder came first in PATH although the login profile had reset it.
    ASSERT_TRUE(waitUntil([&] { return !fileText(QStringLiteral("home/login")).isEmpty(); }, 15000));
    EXPECT_EQ(fileText(QStringLiteral("home/login")).trimmed(), QStringLiteral("auth login ") + bin);
    // The path is not on the shell's command line, only in its environment.
    for (const QString &argument : sheet->terminal()->startArguments())
        EXPECT_FALSE(argument.contains(bin)) << argument.toStdString();
}

// The codex API-key sheet over a real store.
class CodexApiKeyTest : public test::CorvaneTest
{
protected:
    // Saves a profile that has an old account e-mail but no codex folder. Because it is saved
    // here, a later hasChanges() speaks just of what the sheet did.
    void SetUp() override
    {
        CorvaneTest::SetUp();
        store::ContainerOptions options;
        options.clock = &clock;
        container = openModelContainer(options).container;
        profile = store::make<Profile>(QUuid::createUuid(), QStringLiteral("Work"),
                                       tempPath(QStringLiteral("p")), std::nullopt, std::nullopt, 0,
                                       clock.now(), std::nullopt, std::nullopt, false, std::nullopt);
        profile->setCodexAccountEmail(QStringLiteral("old@example.com"));
        container->mainContext().insert(profile);
        container->mainContext().save();
    }
    // The profile belongs to the container's store, so its reference is dropped before the
    // container, and both go before the base class cleans up.
    void TearDown() override
    {
        profile.reset();
        container.reset();
        CorvaneTest::TearDown();
    }

    // Gives the nine permission bits, such as 0600, or -1 when the file cannot be examined, so a
    // missing file cannot pass for one with the expected mode.
    static int modeOf(const QString &path)
    {
        struct stat status {
        };
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
    }

    // Declared before the container, which holds a pointer to it, so that the clock is destroyed
    // after it.
    ManualClock clock;
    std::shared_ptr<store::ModelContainer> container;
    store::Ref<Profile> profile;
};

// The earlier file is readable by others and holds ChatGPT tokens. Saving has to tighten its mode
// from 0644 to 0600 as well as replace its contents, since writing into an existing file would
// leave the old mode.
TEST_F(CodexApiKeyTest, SavesTheTrimmedKeyOwnerOnlyOverAnEarlierFile)
{
    const QString folder = tempPath(QStringLiteral("p/codex"));
    profile->setCodexHomeDir(folder);
    QDir().mkpath(folder);
    QFile earlier(folder + QStringLiteral("/auth.json"));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write(R"({"tokens":{"id_token":"t"}})");
    earlier.close();
    ::chmod(QFile::encodeName(earlier.fileName()).constData(), 0644);

    CodexApiKeySheetView sheet(profile, nullptr, &clock, homePath());
    QSignalSpy saved(&sheet, &CodexApiKeySheetView::onSaved);
    EXPECT_TRUE(sheet.noteLabel()->text().contains(folder + QStringLiteral("/auth.json")));
    QTest::keyClicks(sheet.keyField(), QStringLiteral("  sk-test-123 "));
    sheet.save();
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(modeOf(earlier.fileName()), 0600);
    QFile written(earlier.fileName());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(written.readAll()).object();
    // QJsonObject lists its keys in sorted order, capitals before small letters. The tokens key
    // stays in the file but is set to null, so the earlier login is gone.
    EXPECT_EQ(object.keys(), QStringList({ "OPENAI_API_KEY", "auth_mode", "tokens" }));
    EXPECT_EQ(object.value("OPENAI_API_KEY").toString(), QStringLiteral("sk-test-123"));
    EXPECT_EQ(object.value("auth_mode").toString(), QStringLiteral("apikey"));
    EXPECT_TRUE(object.value("tokens").isNull());
    // The trimming applies to the saved value; the field keeps what was typed, spaces included.
    EXPECT_EQ(sheet.keyField()->text(), QStringLiteral("  sk-test-123 "));
    // The old e-mail belonged to the replaced login, so it is cleared and the login time is set.
    // hasChanges() being false shows that both changes were also saved to the store.
    EXPECT_FALSE(profile->codexAccountEmail().has_value());
    EXPECT_EQ(profile->codexLastLoginAt(), clock.now());
    EXPECT_FALSE(profile->hasChanges());
    // Nothing but the file is left in the folder.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({ "auth.json" }));
}

// Without a codex folder the path falls back to .codex under the home passed in. The folder is
// created with 0700 and the file with 0600, so both are closed to other users.
TEST_F(CodexApiKeyTest, MakesAMissingFolderOwnerOnlyInTheHomeWhenTheProfileHasNone)
{
    CodexApiKeySheetView sheet(profile, nullptr, &clock, homePath());
    EXPECT_EQ(sheet.authFilePath(), homePath() + QStringLiteral("/.codex/auth.json"));
    sheet.keyField()->setText(QStringLiteral("sk-x"));
    sheet.save();
    EXPECT_EQ(modeOf(homePath() + QStringLiteral("/.codex")), 0700);
    EXPECT_EQ(modeOf(homePath() + QStringLiteral("/.codex/auth.json")), 0600);
}

TEST_F(CodexApiKeyTest, AFileWhereTheFolderShouldBeShowsTheMessageAndLeavesTheProfile)
{
    QFile blocker(tempPath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The parent of this folder is a regular file, so the folder cannot be created and the save
    // fails before there is an auth.json.
    profile->setCodexHomeDir(tempPath(QStringLiteral("blocked/codex")));
    container->mainContext().save();
    CodexApiKeySheetView sheet(profile, nullptr, &clock, homePath());
    QSignalSpy saved(&sheet, &CodexApiKeySheetView::onSaved);
    sheet.keyField()->setText(QStringLiteral("sk-x"));
    sheet.save();
    EXPECT_EQ(saved.count(), 0);
    ASSERT_TRUE(sheet.errorMessage().has_value());
    EXPECT_TRUE(sheet.errorMessage()->startsWith(QStringLiteral("Couldn't write auth.json: ")));
    // The sheet is not shown in this test, so isVisible() would be false for the label in any
    // case. isHidden() tells whether the label itself was hidden.
    EXPECT_FALSE(sheet.errorLabel()->isHidden());
    // The profile changes only after a successful write, so the old e-mail is still there and no
    // login time is set. The button stays enabled for another try.
    EXPECT_EQ(profile->codexAccountEmail(), QStringLiteral("old@example.com"));
    EXPECT_FALSE(profile->codexLastLoginAt().has_value());
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
}

// A sheet open while the text size changes shows each text at the size a sheet opened at that
// text size shows it.
TEST_F(CodexApiKeyTest, ATextSizeChangeReachesTheOpenSheet)
{
    // Pairs the first 30 characters of each label that has text with its pixel size. QFontInfo
    // reports the size of the font really in use, so the lists compare what is displayed.
    const auto textSizes = [](QWidget &sheet) {
        QStringList sizes;
        for (QLabel *label : sheet.findChildren<QLabel *>())
            if (!label->text().trimmed().isEmpty())
                sizes << QStringLiteral("%1: %2").arg(label->text().left(30)).arg(QFontInfo(label->font()).pixelSize());
        return sizes;
    };
    design::DesignScale &scale = design::DesignScale::shared();
    // The scale is shared by the whole process, so it is put back even if a check fails; otherwise
    // later tests would measure larger text.
    const auto restore = qScopeGuard([&scale] { scale.setTextSizeScale(1.0); });
    scale.setTextSizeScale(1.0);
    CodexApiKeySheetView live(profile, nullptr, &clock, homePath());
    const QStringList before = textSizes(live);
    scale.setTextSizeScale(1.5);
    // Lets queued updates reach the open sheet before its labels are measured.
    QCoreApplication::processEvents();
    CodexApiKeySheetView opened(profile, nullptr, &clock, homePath());
    const QStringList fresh = textSizes(opened);
    // Without this check the comparison below would also pass if the scale had no effect on either
    // sheet.
    EXPECT_NE(fresh, before) << "the larger text size shows";
    EXPECT_EQ(textSizes(live), fresh);
}

TEST_F(CodexApiKeyTest, SaveIsEnabledOnlyForAKeyWithText)
{
    CodexApiKeySheetView sheet(profile, nullptr, &clock, homePath());
    QSignalSpy saved(&sheet, &CodexApiKeySheetView::onSaved);
    QSignalSpy cancelled(&sheet, &CodexApiKeySheetView::onCancel);
    // The values are set one after another on the same sheet, so the last empty one also checks
    // that the button is disabled again after a valid key.
    for (const auto &[text, enabled] : std::vector<std::pair<QString, bool>> {
             { "", false }, { "  \n\t", false }, { " k ", true }, { "", false } }) {
        sheet.keyField()->setText(text);
        EXPECT_EQ(sheet.saveButton()->isEnabled(), enabled) << text.toStdString();
    }
    sheet.keyField()->setText(QStringLiteral("   "));
    // The Return key bypasses the button, so blank text has to be refused on this path too:
    // nothing is emitted and no file appears.
    QTest::keyClick(sheet.keyField(), Qt::Key_Return);
    EXPECT_EQ(saved.count(), 0);
    EXPECT_FALSE(QFile::exists(sheet.authFilePath()));
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
}

} // namespace
} // namespace corvane
