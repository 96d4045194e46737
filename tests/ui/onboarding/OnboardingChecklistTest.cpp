// The onboarding checklist's items, its validator against real files, shells and a fake claude, and
// its model over a scripted validator and a manual clock.

#include "FakeAgentTool.h"
#include "TestSupport.h"

#include "agent/ToolLocator.h"
#include "platform/Clock.h"
#include "platform/Coro.h"
#include "ui/onboarding/OnboardingChecklistView.h"
#include "ui/onboarding/OnboardingChecklistViewModel.h"
#include "ui/profiles/LoginTerminalSheetController.h"
#include "ui/terminals/LoginTerminalView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <qcoro/qcorotimer.h>

#include <qcorosignal.h>

using namespace corvane;
using namespace corvane::test;
using Item = OnboardingChecklistItem;
using Status = Item::Status;
using Case = Status::Case;

namespace {

// Parent folders are made first, so a test can name a deep path under its home in one call.
// Truncate makes a second write to a path replace its content, which the claude sign-in test uses
// to change the tool's answer. ASSERT_TRUE leaves just this helper, which is why it returns void:
// a failed open is recorded, but the calling test runs on.
void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    // The mode is set as a whole, not added to. Scripts that a test runs need the owner's execute
    // bit; plain data such as auth.json goes without it.
    if (executable)
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Builds validators whose surroundings are fields of the fixture. The hook lambdas capture `this`
// and read the fields when called, so a test can change an answer after the validator exists, and
// no validator may outlive the fixture.
class OnboardingTest : public CorvaneTest
{
protected:
    // Neither claudeSignedIn nor locateTool is assigned here. A test that depends on one of them
    // sets it on the returned copy before building its validator.
    OnboardingValidator::Hooks hooks()
    {
        OnboardingValidator::Hooks h;
        h.home = homePath();
        h.userName = QStringLiteral("someone");
        h.shell = QStringLiteral("/bin/bash");
        h.environment = QProcessEnvironment::systemEnvironment();
        h.codexHome = homePath() + QStringLiteral("/.codex");
        h.notificationsAuthorized = [this] { return notificationsUp; };
        h.requestNotifications = [this]() -> QCoro::Task<bool> { co_return notificationsUp; };
        h.microphoneMissing = [this] { return microphoneMissing; };
        // Takes the place of the sign-in sheet: it notes "title: command" and finishes at once.
        // Nothing is really run, so whatever perform() returns afterwards comes from the presence
        // check and not from the command. The third argument, the tool, is dropped.
        h.runInTerminal
            = [this](QString title, QString command, std::optional<QString>) -> QCoro::Task<void> {
            terminalRuns << title + QStringLiteral(": ") + command;
            co_return;
        };
        return h;
    }

    // An empty shell in `h` means the caller passed no hooks, and the fixture's own are used. The
    // chunks are joined in the order they arrive, so the returned text shows both completeness and
    // order; `ok` may be null when just the text matters.
    QString run(const QString &command, bool *ok = nullptr, OnboardingValidator::Hooks h = {})
    {
        if (h.shell.isEmpty())
            h = hooks();
        OnboardingValidator validator(h);
        QString output;
        const bool result = runBlocking(
            validator.runShell(command, [&output](const QString &chunk) { output += chunk; }), 20000);
        if (ok)
            *ok = result;
        return output;
    }

    bool notificationsUp = false;
    // One entry makes the microphone item start out missing. An empty list means nothing is
    // lacking, and the check then reports ok.
    QStringList microphoneMissing { QStringLiteral("an audio input device") };
    // Grows by one entry per terminal run and is not reset between actions, so a test that wants
    // to see "no run" must clear it first.
    QStringList terminalRuns;
};

// The reference points into the caller's vector and is good just as long as that vector is neither
// destroyed nor resized. An unknown id throws, which GoogleTest reports as a failure of the test,
// so a misspelt id cannot pass unnoticed.
const Item &byId(const std::vector<Item> &items, const QString &id)
{
    for (const Item &item : items)
        if (item.id == id)
            return item;
    throw std::runtime_error("no item");
}

} // namespace

// The order matters beyond this test: others reach claude, claude-login and codex by the indexes
// 2, 3 and 4, and git through front(). Inserting or moving an item means changing them too.
TEST_F(OnboardingTest, DefaultItemsInOrderWithPathsUnderTheHomeOfTheCall)
{
    const std::vector<Item> items
        = Item::defaultItems(QStringLiteral("/home/ann"), QStringLiteral("ann"), true);
    struct Row {
        const char *id;
        bool required;
        const char *dependsOn;
    };
    // The dependencies form two chains over node: claude-login needs claude, which needs node, and
    // codex-login needs codex, which needs node. A null pointer stands for no dependency.
    const Row rows[] = { { "git", true, nullptr },
                         { "node", true, nullptr },
                         { "claude", false, "node" },
                         { "claude-login", false, "claude" },
                         { "codex", false, "node" },
                         { "codex-login", false, "codex" },
                         { "notifications", false, nullptr },
                         { "microphone", false, nullptr } };
    // Has to stop the test on a mismatch, because the loop below indexes `rows` by the item's
    // position and a longer item list would read past its end.
    ASSERT_EQ(items.size(), std::size(rows));
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, rows[i].id);
        EXPECT_EQ(items[i].isRequired, rows[i].required) << rows[i].id;
        // fromLatin1 of a null pointer gives a null QString, which equals the QString() put in for
        // an absent dependency. Rows without a dependency therefore need no branch of their own.
        EXPECT_EQ(items[i].dependsOn.value_or(QString()), QString::fromLatin1(rows[i].dependsOn))
            << rows[i].id;
        EXPECT_EQ(items[i].status, Status {});
        EXPECT_TRUE(items[i].failureLog.isEmpty());
    }
    EXPECT_TRUE(byId(items, "node").kind.checkPaths.contains("/home/ann/.nvm/versions/node"));
    EXPECT_TRUE(byId(items, "node").kind.checkPaths.contains("/usr/bin/node"));
    // Pins the position in the list and not just the presence, so adding a path before this one
    // breaks the expectation.
    EXPECT_EQ(byId(items, "claude").kind.checkPaths.at(3), "/home/ann/.npm-global/bin/claude");
    EXPECT_EQ(byId(items, "git").kind.installCommand, "sudo apt-get install -y git");
    EXPECT_EQ(byId(items, "git").kind.route, Item::Kind::Route::terminal);
    EXPECT_TRUE(Item::defaultItems("/h", "u", false).front().kind.installCommand.isEmpty())
        << "without apt-get nothing runs for git";
    EXPECT_FALSE(byId(items, "claude").kind.installCommand.contains("sudo"));

    // Equality: the log counts; failed messages count; paths in another order differ.
    Item a = items.front();
    Item b = a;
    b.failureLog = "x";
    EXPECT_NE(a, b);
    EXPECT_NE(Status::failed("one"), Status::failed("two"));
    // Both messages are empty, so it is the case alone that must tell a missing item from a failed
    // one.
    EXPECT_NE((Status { Case::missing, {} }), Status::failed(""));
    // Reversing changes a list only if it holds at least two different paths, so the last
    // expectation also relies on git having more than one.
    Item::Kind reversed = a.kind;
    std::reverse(reversed.checkPaths.begin(), reversed.checkPaths.end());
    EXPECT_NE(a.kind, reversed);
}

TEST_F(OnboardingTest, PresenceByPathsFoldersAndNodeVersions)
{
    const QString home = homePath();
    const QString versions = home + "/.nvm/versions/node";
    // No versions folder exists yet; that gives an empty list rather than an error.
    EXPECT_TRUE(OnboardingValidator::nvmNodeBinPaths(home).isEmpty());
    writeFile(versions + "/v20.1.0/bin/claude", "#!/bin/sh\n", true);
    // Three folders cover the rule for a usable version: v20.1.0 has the leading v and a bin
    // folder and is kept, system has bin but no v, and v18.0.0 has the v but no bin. Just the
    // first may appear in the result.
    writeFile(versions + "/system/bin/codex", "#!/bin/sh\n", true);
    QDir().mkpath(versions + "/v18.0.0"); // no bin folder
    EXPECT_EQ(OnboardingValidator::nvmNodeBinPaths(home), QStringList { versions + "/v20.1.0/bin" });

    const std::vector<Item> items = Item::defaultItems(home, "someone", false);
    EXPECT_TRUE(OnboardingValidator::isInstalled(byId(items, "claude").kind.checkPaths, home));
    EXPECT_FALSE(OnboardingValidator::isInstalled(byId(items, "codex").kind.checkPaths, home))
        << "a version folder without a leading v is not looked in";
    // The node item counts as soon as the versions folder exists (a folder is a path).
    EXPECT_TRUE(OnboardingValidator::isInstalled({ "/nowhere/node", versions }, home));
    // With no paths to look for, the answer is "not installed", not a trivially true "nothing is
    // absent".
    EXPECT_FALSE(OnboardingValidator::isInstalled({}, home));

    OnboardingValidator validator(hooks());
    const QStringList path = validator.shellEnvironment().value("PATH").split(':');
    // Just the first two entries are compared, since what follows depends on the machine. Their
    // order is the rule: a tool in a Node version folder is found before one of the same name in
    // ~/.local/bin.
    EXPECT_EQ(path.mid(0, 2), QStringList({ versions + "/v20.1.0/bin", home + "/.local/bin" }));
}

TEST_F(OnboardingTest, ShellOutputArrivesWholeInterleavedAndBeforeTheResult)
{
    struct Row {
        const char *command;
        QString output;
        bool ok;
    };
    // The first row writes to both streams in turn, so "abc" needs them merged in writing order.
    // Octal 303 and 251 are the UTF-8 bytes C3 A9 of one letter, which may arrive in separate
    // chunks, so decoding must carry state from chunk to chunk. 377 is FF, never valid in UTF-8,
    // and becomes one replacement character. In the last row E2 82 begins a three-byte character
    // that never ends, so the decoder must be flushed at the end. Exit code 3 turns the result
    // false but loses no output.
    const Row rows[] = {
        { "printf 'a'; printf 'b' >&2; printf 'c'", "abc", true },
        // A character split between two writes stays one character; bad bytes read as U+FFFD.
        { R"(printf '\303'; printf '\251')", QString::fromUtf8("\xc3\xa9"), true },
        { R"(printf 'a\377b')", QString("a") + QChar(QChar::ReplacementCharacter) + "b", true },
        { "printf 'last words'; exit 3", "last words", false },
        { R"(printf 'cut \342\202')", QString("cut ") + QChar(QChar::ReplacementCharacter), true },
    };
    for (const Row &row : rows) {
        bool ok = false;
        EXPECT_EQ(run(row.command, &ok), row.output) << row.command;
        EXPECT_EQ(ok, row.ok) << row.command;
    }

    // A shell that cannot be started is reported the same way as a failing command: a line through
    // the output callback and a false result, with no exception for the caller to catch.
    OnboardingValidator::Hooks missingShell = hooks();
    missingShell.shell = tempPath("no-such-shell");
    // Starts as true so that the later expectation proves the value was really written.
    bool ok = true;
    EXPECT_TRUE(run("true", &ok, missingShell).startsWith("Failed to start: "));
    EXPECT_FALSE(ok);
}

// One validator serves the whole test while files and fixture fields change around it, so the
// steps build on each other and cannot be reordered freely.
TEST_F(OnboardingTest, ActionsByKind)
{
    const std::vector<Item> items = Item::defaultItems(homePath(), "someone", true);
    OnboardingValidator validator(hooks());
    QString log;
    // Clearing first lets each expectation on `log` speak of the latest action alone.
    const auto perform = [&](const Item &item) {
        log.clear();
        return runBlocking(validator.perform(item, [&log](const QString &chunk) { log += chunk; }), 20000);
    };
    // Keeps the case and drops the message, since these expectations are about presence.
    const auto check = [&](const Item &item) { return runBlocking(validator.check(item), 20000).value; };

    // A background install: its output goes to the log, the result is the presence afterwards.
    Item tool = byId(items, "claude");
    // Replaces the real install with one that needs no network. It creates
    // ~/.npm-global/bin/claude, one of the paths claude is looked for at. The file made by touch
    // is empty and not executable, and existing is enough for the check.
    tool.kind.installCommand = QStringLiteral(
        "echo installing; mkdir -p \"$HOME/.npm-global/bin\" && touch \"$HOME/.npm-global/bin/claude\"");
    qputenv("HOME", homePath().toLocal8Bit());
    EXPECT_EQ(check(tool), Case::missing);
    EXPECT_TRUE(perform(tool));
    EXPECT_EQ(log, "installing\n");
    EXPECT_EQ(check(tool), Case::ok);

    // git and node run in the visible terminal; git without apt-get runs nothing and says why.
    EXPECT_FALSE(perform(byId(items, "git")) && !QFileInfo::exists("/usr/bin/git"));
    // value(0) yields an empty string when nothing was recorded, so a missing run shows as a
    // failed comparison instead of an out-of-range access.
    EXPECT_EQ(terminalRuns.value(0), "Install Git: sudo apt-get install -y git");
    terminalRuns.clear();
    perform(Item::defaultItems(homePath(), "someone", false).front());
    EXPECT_TRUE(terminalRuns.isEmpty());
    EXPECT_TRUE(log.contains("package manager"));

    // Notifications: no service answers → the log says so; once one answers, granted.
    EXPECT_FALSE(perform(byId(items, "notifications")));
    EXPECT_EQ(log,
              "No notification service is running on this desktop, so Corvane cannot show notifications.\n");
    // The validator was built while this was false; the hook reads the field anew on each call, so
    // no new validator is needed.
    notificationsUp = true;
    EXPECT_TRUE(perform(byId(items, "notifications")));
    // A granted permission writes nothing: the explanation seen above belongs to the refusal.
    EXPECT_TRUE(log.isEmpty());

    // Microphone: re-checks and says what is missing.
    EXPECT_FALSE(perform(byId(items, "microphone")));
    EXPECT_EQ(log, "Dictation needs an audio input device.\n");
    microphoneMissing.clear();
    EXPECT_EQ(check(byId(items, "microphone")), Case::ok);

    // Codex sign-in: the sheet runs "codex login"; the file decides.
    EXPECT_FALSE(perform(byId(items, "codex-login")));
    // The recorded run came back at once, but no auth.json exists yet, so the action counts as
    // failed. That a sign-in command has ended is no proof of being signed in.
    EXPECT_EQ(terminalRuns.last(), "Sign in to ChatGPT: codex login");
    // Lies in the folder that hooks() passes as codexHome. An API key entry is enough; the file
    // needs no account tokens.
    writeFile(homePath() + "/.codex/auth.json", R"({"OPENAI_API_KEY":"sk-x"})");
    EXPECT_EQ(check(byId(items, "codex-login")), Case::ok);
}

// Uses the system's own hooks for locating claude and asking it, with a fake script in the real
// tool's place.
TEST_F(OnboardingTest, ClaudeSignInIsAskedOfTheInstalledTool)
{
    const QString bin = tempPath("bin");
    // The script answers only when its arguments joined together are exactly `auth status --json`;
    // for others it prints nothing and exits non-zero. An ok status thus also proves how the tool
    // was called.
    writeFile(bin + "/claude", "#!/bin/sh\n[ \"$*\" = 'auth status --json' ] && echo '{\"loggedIn\":true}'\n",
              true);
    const std::unique_ptr<ToolLocator> locator = test::FakeAgentTool::locatorIn(homePath(), QStringList { bin });
    // The shared locator is a raw pointer and ownership stays with the local unique_ptr, so it
    // must be set back to null before that goes out of scope at the end of the test.
    ToolLocator::setShared(locator.get());
    OnboardingValidator::Hooks h = hooks();
    h.claudeSignedIn = OnboardingValidator::Hooks::system().claudeSignedIn;
    h.locateTool = OnboardingValidator::Hooks::system().locateTool;
    OnboardingValidator validator(h);
    const std::vector<Item> items = Item::defaultItems(homePath(), "someone", true);
    EXPECT_EQ(runBlocking(validator.check(byId(items, "claude-login")), 20000).value, Case::ok);
    // Found where the chats find it, though none of the fixed paths has it.
    EXPECT_EQ(runBlocking(validator.check(byId(items, "claude")), 20000).value, Case::ok);
    // Same path and same validator, but a different answer: the status has to be asked of the tool
    // again on each check. A clear "not signed in" counts as missing, not as a failure.
    writeFile(bin + "/claude", "#!/bin/sh\necho '{\"loggedIn\":false}'\n", true);
    EXPECT_EQ(runBlocking(validator.check(byId(items, "claude-login")), 20000).value, Case::missing);
    ToolLocator::setShared(nullptr);
}

TEST_F(OnboardingTest, ModelRecordsChecksAndActionsInItsItems)
{
    // Real files decide the dependencies; the permissions follow the hooks.
    const QString home = homePath();
    std::vector<Item> items = Item::defaultItems(home, "someone", true);
    // /usr/bin/node, for example, becomes <home>/fixed/usr/bin/node. Nothing exists under that
    // folder until the test writes it, so each dependency starts out missing whatever the machine
    // has installed.
    for (Item &item : items)
        if (item.kind.type == Item::Kind::Type::dependency)
            for (QString &path : item.kind.checkPaths)
                path = home + "/fixed" + path; // none of the machine's own tools count
    Item &tool = items[2];
    // Fails after printing one line, which should end up both in the log and in the status
    // message.
    tool.kind.installCommand = "echo 'npm ERR! no network'; exit 1";
    ManualClock clock;
    OnboardingValidator::Hooks h = hooks();
    // With a locator, claude could count as present although none of its check paths exists; here
    // the paths alone are to decide.
    h.locateTool = nullptr;
    h.claudeSignedIn = []() -> QCoro::Task<bool> { co_return false; };
    // Each validation asks once whether notifications are allowed.
    int validations = 0;
    h.notificationsAuthorized = [this, &validations] {
        ++validations;
        return notificationsUp;
    };
    // The validator's hook refers to `validations` and the model works with `clock`, so both are
    // declared before the model and outlive it.
    OnboardingChecklistViewModel model(items, std::make_shared<OnboardingValidator>(h), &clock);

    runBlocking(model.validateAll(), 20000);
    for (const Item &item : model.items())
        EXPECT_EQ(item.status.value, Case::missing) << item.id.toStdString();
    EXPECT_FALSE(model.requiredItemsOK());
    EXPECT_TRUE(model.isGated(model.items()[2]));
    // Gives the dependency's title for display, not its id "node".
    EXPECT_EQ(model.gatingDependencyTitle(model.items()[2]), "Node.js");

    // A failed install keeps its output as the message.
    runBlocking(model.performAction("claude"), 20000);
    // The command ran even though claude is gated by the missing Node.js: performAction does not
    // enforce the gate, so keeping a gated action from being started is up to the caller.
    EXPECT_EQ(model.items()[2].status, Status::failed("npm ERR! no network\n"));
    EXPECT_EQ(model.items()[2].failureLog, "npm ERR! no network\n");
    EXPECT_FALSE(model.currentlyInstallingId());
    // A sign-in that ends signed out with no output.
    runBlocking(model.performAction("claude-login"), 20000);
    // The terminal hook returns at once and claudeSignedIn says false, so there is no log to quote
    // and a fixed text becomes the message.
    EXPECT_EQ(model.items()[3].status, Status::failed("Action failed."));
    // An unknown id changes nothing.
    const std::vector<Item> before = model.items();
    runBlocking(model.performAction("nope"), 20000);
    EXPECT_EQ(model.items(), before);
    EXPECT_FALSE(model.isItemOK("nope"));

    // Node appears and the required items are met once git is there too; revalidation is debounced.
    writeFile(home + "/fixed/usr/bin/node", "", true);
    writeFile(home + "/fixed/usr/bin/git", "", true);
    // Drops the count from the validations above, so that the debounced run is counted from zero.
    validations = 0;
    // Requests come at 0, 100 and 200 ms, and each restarts the delay D. The run is therefore due
    // at 200 + D: at 199 + D nothing has happened, and one millisecond later it starts. Without
    // the restart, the first request would already have fired at D.
    model.scheduleRevalidate();
    clock.advance(100);
    model.scheduleRevalidate();
    clock.advance(100);
    model.scheduleRevalidate();
    clock.advance(OnboardingChecklistViewModel::revalidateDelayMs - 1);
    EXPECT_EQ(validations, 0);
    clock.advance(1);
    // The clock merely starts the run; the checks finish through the event loop and have to be
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return model.isItemOK("node") && model.isItemOK("git"); }, 20000));
    EXPECT_EQ(validations, 1);
    EXPECT_TRUE(model.requiredItemsOK()) << "notifications are not required";
    // The gate follows Node.js alone and lifts although claude itself is still not installed.
    EXPECT_FALSE(model.isGated(model.items()[2]));
    EXPECT_EQ(model.items()[2].failureLog, "npm ERR! no network\n")
        << "a log stays until a check finds it ok";
}

// Debian's /etc/profile sets PATH anew for a login shell, leaving out the user folder the tools were
// installed to. Onboarding's sign-in rows still run the tools the locator found, by their paths, in
// the real sign-in sheet; the path travels in the environment, never on the shell's command line.
TEST_F(OnboardingTest, SignInRowsRunTheLocatedToolsThoughTheLoginProfileResetsPath)
{
    // A login sh reads this file and so loses any PATH entry handed to it. Without it the test
    // would pass even if the sheet just prepended the folder to the inherited PATH.
    writeFile(homePath() + "/.profile", "PATH=\"/usr/bin:/bin\"\nexport PATH\n");
    const QString bin = homePath() + "/.npm-global/bin";
    // Each fake appends a line with its own name, its arguments and the first entry of PATH, so
    // the file shows which tool ran, how, and whether its folder was put in front after the
    // profile had been read.
    for (const char *tool : { "claude", "codex" })
        writeFile(bin + "/" + tool, "#!/bin/sh\necho \"${0##*/} $* ${PATH%%:*}\" >> \"$HOME/signins\"\n",
                  true);
    const std::unique_ptr<ToolLocator> locator = test::FakeAgentTool::locatorIn(homePath(), QStringList {});
    ToolLocator::setShared(locator.get());
    // A guard rather than a last line, because the ASSERTs below can leave the test early. It is
    // declared after the locator and so runs before the locator is destroyed.
    auto restore = qScopeGuard([] { ToolLocator::setShared(nullptr); });

    // Built by hand so that nothing of the machine's own PATH gets in: the tools' folder is absent
    // here as well, and the fakes can be reached only through the locator.
    QProcessEnvironment inherited;
    inherited.insert("HOME", homePath());
    inherited.insert("SHELL", "/bin/sh");
    inherited.insert("PATH", "/usr/bin:/bin");
    const auto environment = [inherited] {
        return TerminalEnvironment(inherited, { "/nowhere", "u", QString() });
    };
    QStringList startArguments;
    OnboardingValidator::Hooks h = hooks();
    h.locateTool = OnboardingValidator::Hooks::system().locateTool;
    h.claudeSignedIn = []() -> QCoro::Task<bool> { co_return false; };
    // What the application's presenter does, with this test's environment.
    h.runInTerminal = [&startArguments, environment](QString title, QString command,
                                                     std::optional<QString> tool) -> QCoro::Task<void> {
        // The sheet lives in the coroutine's frame, so it stays alive while the coroutine is
        // suspended and is destroyed once the sign-in has completed.
        auto sheet = std::make_unique<LoginTerminalSheetController>(title, command, nullptr, environment);
        sheet->setSignInTool(tool);
        sheet->present(nullptr);
        startArguments += sheet->terminalView()->startArguments();
        // Holds perform() back until the terminal has finished; otherwise the signins file could
        // be read before the tool has written to it.
        co_await qCoro(sheet.get(), &LoginTerminalSheetController::completed);
    };
    OnboardingValidator validator(h);
    const std::vector<Item> items = Item::defaultItems(homePath(), "someone", true);
    // Both end as not signed in, because the claude hook says false and the fake codex writes no
    // auth.json. What counts here is the trace the tools leave. The empty callback also shows that
    // a caller may ignore the log.
    for (const char *id : { "claude-login", "codex-login" })
        EXPECT_FALSE(runBlocking(validator.perform(byId(items, id), {}), 20000)) << id;
    QFile signins(homePath() + "/signins");
    ASSERT_TRUE(signins.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(signins.readAll()),
              "claude auth login " + bin + "\ncodex login " + bin + "\n");
    // Without any arguments the loop below would check nothing and still pass.
    ASSERT_FALSE(startArguments.isEmpty());
    for (const QString &argument : std::as_const(startArguments))
        EXPECT_FALSE(argument.contains(bin)) << argument.toStdString();
}

// Granting notifications on a desktop without a notification service: the row says it is checking
// (nothing is installed) and then why it failed, without a further click.
TEST_F(OnboardingTest, NotificationsWithoutAServiceSayWhatIsMissing)
{
    OnboardingValidator::Hooks h = hooks();
    // The pause keeps the row in its working state long enough for the test to see it; an answer
    // given at once could skip straight to the failure.
    h.requestNotifications = []() -> QCoro::Task<bool> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(300)); // the service's silence, shortened
        co_return false;
    };
    std::vector<Item> items = Item::defaultItems(homePath(), QStringLiteral("someone"), true);
    for (Item &item : items)
        item.status = Status { item.id == "notifications" ? Case::missing : Case::ok, {} };
    OnboardingChecklistView view(
        std::make_unique<OnboardingChecklistViewModel>(items, std::make_shared<OnboardingValidator>(h)), {});
    // The statuses set above must stand until the click; a check started by showing the view could
    // replace them.
    view.setStartsChecksWhenShown(false);
    view.resize(800, 600);
    view.show();
    // The same row object is kept through the working and failed states, so one pointer serves the
    // whole test.
    OnboardingChecklistRow *row = view.row(QStringLiteral("notifications"));
    ASSERT_EQ(row->statusArea(), "action");
    QTest::mouseClick(row->actionButton(), Qt::LeftButton);
    // Permission requests share the "installing" area with real installs, which is why the wording
    // of the label needs its own expectation.
    ASSERT_TRUE(waitUntil([&] { return row->statusArea() == "installing"; }));
    EXPECT_TRUE(row->workingLabel()->isVisible());
    EXPECT_NE(row->workingLabel()->text(), "Installing…") << "nothing is installed";
    ASSERT_TRUE(waitUntil([&] { return row->statusArea() == "failed"; }));
    EXPECT_TRUE(row->failureLog()->isVisible()) << "the reason shows without a click";
    EXPECT_TRUE(
        row->failureLog()->toPlainText().contains("No notification service is running on this desktop"));
}
