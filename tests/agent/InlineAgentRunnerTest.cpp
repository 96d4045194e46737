/*
 * Checks how a one-shot agent run picks its tool and model, builds the command line, reads the
 * answer and reports failure. Most tests put a shell script named claude or codex into the test's
 * bin folder, start a run through the shared options and then look at what the script recorded.
 * The profile decides which script is used: none means claude, one signed in to codex alone means
 * codex. Time limits follow the test clock, so a test must wait until the tool has started before
 * it advances the clock or cancels.
 */
#include "BusyMainThread.h"
#include "OneShotTestSupport.h"

#include "agent/InlineAgentRunner.h"
#include "platform/Coro.h"
#include "platform/Log.h"
#include "platform/Process.h"

#include <csignal>
#include <sys/types.h>

using namespace corvane;
using namespace corvane::test;

using RunnerError = InlineAgentRunner::RunnerError;

namespace {
// The marker in the second line lets tests search the log for leaked prompt text, and the line
// break shows that the prompt arrives as one unbroken value.
const QString prompt = QStringLiteral("Summarise this.\nSECRET-DIFF-LINE +rm -rf /");

// Signal 0 delivers nothing and only asks whether the process exists. The guard matters because
// kill treats 0 and negative numbers as process groups. A child that has ended but has not been
// reaped still counts as alive.
bool processAlive(qint64 pid)
{
    return pid > 1 && ::kill(pid_t(pid), 0) == 0;
}
} // namespace

class InlineAgentRunnerTest : public OneShotTest
{
protected:
    // Runs the shared prompt to its end with a limit of 60 seconds. That limit follows the test
    // clock, so it does not expire unless the test advances the clock.
    QString runNow(std::shared_ptr<const Profile> profile = {}, QStringList allowedTools = {})
    {
        return runBlocking(InlineAgentRunner::run(prompt, workPath(), std::move(profile),
                                                  std::move(allowedTools), 60, options),
                           10000);
    }

    // Hands the error back as a value so that a test can check several of its properties.
    // Exceptions of other types are not caught here and fail the test directly.
    RunnerError runExpectingError(std::shared_ptr<const Profile> profile = {})
    {
        try {
            runNow(std::move(profile));
        } catch (const RunnerError &error) {
            return error;
        }
        ADD_FAILURE() << "the run did not fail with a RunnerError";
        // Reached only after the failure above was recorded; it merely gives the function
        // something to return.
        return RunnerError::emptyOutput(AgentType::claudeCode);
    }
};

// A model chosen in the profile counts only if its id is known and its agent is signed in.
// Otherwise the default applies: codex if it alone is signed in, claude in the remaining cases,
// including no sign-in at all. For example, codex:o3 with only claude signed in gives the claude
// default, not an error.
TEST_F(InlineAgentRunnerTest, ModelChoiceTable)
{
    using Choice = InlineAgentRunner::Choice;
    const Choice claudeDefault { AgentType::claudeCode, QStringLiteral("claude-sonnet-4-5-20250929") };
    const Choice codexDefault { AgentType::codex, QStringLiteral("gpt-5.5") };
    struct Case {
        const char *name;
        std::shared_ptr<const Profile> profile;
        Choice expected;
    };
    const Case cases[] = {
        { "no profile", nullptr, claudeDefault },
        { "signed in nowhere", makeProfile(false, false), claudeDefault },
        { "claude only", makeProfile(true, false), claudeDefault },
        { "codex only", makeProfile(false, true), codexDefault },
        { "both", makeProfile(true, true), claudeDefault },
        { "codex model, only claude signed in", makeProfile(true, false, QStringLiteral("codex:o3")),
          claudeDefault },
        { "unknown model id", makeProfile(true, true, QStringLiteral("claude:no-such-model")),
          claudeDefault },
        { "codex model, codex signed in",
          makeProfile(true, true, QStringLiteral("codex:o3")),
          { AgentType::codex, QStringLiteral("o3") } },
        { "claude model, claude signed in",
          makeProfile(true, false, QStringLiteral("claude:claude-opus-4-8")),
          { AgentType::claudeCode, QStringLiteral("claude-opus-4-8") } },
        { "claude model, only codex signed in",
          makeProfile(false, true, QStringLiteral("claude:claude-opus-4-8")), codexDefault },
    };
    for (const Case &c : cases) {
        const Choice choice = InlineAgentRunner::resolveAgentAndModel(c.profile);
        EXPECT_EQ(choice.agent, c.expected.agent) << c.name;
        EXPECT_EQ(choice.model, c.expected.model) << c.name;
    }
}

// The lists are built without starting a process, so they can be compared in full, order included.
TEST_F(InlineAgentRunnerTest, ArgumentListsKeepActingToolsAway)
{
    const InlineAgentRunner::Choice claude { AgentType::claudeCode, QStringLiteral("m") };
    // These pairs are expected whether or not tools were allowed, so the denial does not depend on
    // the caller's list.
    const QStringList denied { "--disallowedTools", "Bash",        "--disallowedTools", "Edit",
                               "--disallowedTools", "MultiEdit",   "--disallowedTools", "Write",
                               "--disallowedTools", "NotebookEdit" };
    const QStringList base {
        "-p", "--no-session-persistence", "--output-format", "text", "--max-turns", "1", "--model", "m"
    };
    const QStringList allowed {
        "--allowedTools", "Read", "--allowedTools", "Glob", "--allowedTools", "Grep"
    };
    // Bash is asked for but appears only in the denied part: the caller's list is filtered, not
    // copied. The prompt is absent too, because claude reads it from stdin.
    EXPECT_EQ(InlineAgentRunner::arguments(claude, { "Read", "Glob", "Grep", "Bash" }, "/w", prompt),
              base + allowed + denied);
    EXPECT_EQ(InlineAgentRunner::arguments(claude, {}, "/w", prompt), base + denied);

    const InlineAgentRunner::Choice codex { AgentType::codex, QStringLiteral("gpt-5.5") };
    // For codex the requested tools leave no trace in the arguments; the read-only sandbox limits
    // it instead, and the prompt comes last.
    EXPECT_EQ(InlineAgentRunner::arguments(codex, { "Read", "Bash" }, "/w", prompt),
              (QStringList { "exec", "--json", "--skip-git-repo-check", "--ephemeral", "-s", "read-only",
                             "-C", "/w", "-m", "gpt-5.5", prompt }));
}

// The prompt must reach the tool byte for byte on stdin and appear neither in its arguments nor in
// the log.
TEST_F(InlineAgentRunnerTest, ClaudeGetsPromptOnStdinAndAnswerIsTrimmed)
{
    const QString tool = writeScriptedTool("claude");
    setAnswer(1, "  fix(parser): handle empty input \n\n");
    LogCapture logs;
    EXPECT_EQ(runNow({}, { "Read" }), QStringLiteral("fix(parser): handle empty input"));

    EXPECT_EQ(recordedStdin(1), prompt.toUtf8());
    const QStringList arguments = recordedArguments(1);
    // The first ten entries are the eight fixed ones and the allowed pair; the denied tools that
    // follow are checked in the argument list test.
    EXPECT_EQ(arguments.mid(0, 10),
              (QStringList { "-p", "--no-session-persistence", "--output-format", "text", "--max-turns", "1",
                             "--model", "claude-sonnet-4-5-20250929", "--allowedTools", "Read" }));
    EXPECT_FALSE(arguments.contains(prompt));
    // The line ends on both sides tie the match to a whole variable, not to part of another one.
    EXPECT_TRUE(recordedEnvironment(1).contains("\nNO_COLOR=1\n"));
    EXPECT_TRUE(logs.contains("[InlineAgent:claude_code] " + tool
                              + " -p --no-session-persistence --output-format text"));
    EXPECT_FALSE(logs.contains("SECRET-DIFF-LINE"));
    EXPECT_EQ(clock.pendingTimers(), 0); // the time limit went away with the process
}

// Codex writes one JSON object per line. Lines that are not JSON, are not objects or carry other
// item types are skipped, and the agent_message texts are joined by line ends and then trimmed,
// which removes the space after Second.
TEST_F(InlineAgentRunnerTest, CodexGetsPromptAsLastArgumentAndAgentMessagesAreJoined)
{
    writeScriptedTool("codex");
    setAnswer(1,
              "{\"type\":\"thread.started\"}\n"
              "not json at all\n"
              "{\"type\":\"item.completed\",\"item\":{\"type\":\"reasoning\",\"text\":\"thinking\"}}\n"
              "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"First\"}}\n"
              "[1,2]\n"
              "{\"type\":\"item.completed\",\"item\":{\"type\":\"agent_message\",\"text\":\"Second \"}}\n");
    LogCapture logs;
    EXPECT_EQ(runNow(makeProfile(false, true)), QStringLiteral("First\nSecond"));

    const QStringList arguments = recordedArguments(1);
    EXPECT_EQ(arguments,
              (QStringList { "exec", "--json", "--skip-git-repo-check", "--ephemeral", "-s", "read-only",
                             "-C", workPath(), "-m", "gpt-5.5", prompt }));
    // With the prompt among the arguments nothing is written to stdin. The log line must therefore
    // leave the last argument out, which the marker check below confirms.
    EXPECT_TRUE(recordedStdin(1).isEmpty());
    EXPECT_TRUE(logs.contains("[InlineAgent:codex] "));
    EXPECT_FALSE(logs.contains("SECRET-DIFF-LINE"));
}

// A profile that is not the default gets its own configuration folder, and an API key in the
// parent's environment must not reach the tool, where it could take the place of the profile's
// sign-in.
TEST_F(InlineAgentRunnerTest, ProfileEnvironmentPointsAtProfileFoldersAndDropsKeys)
{
    writeScriptedTool("claude");
    setAnswer(1, "ok");
    qputenv("ANTHROPIC_API_KEY", "sk-test-value");
    const auto profile = makeProfile(true, false, std::nullopt, /*isDefault*/ false);
    runNow(profile);
    // The variable belongs to the whole test process, so it is removed again before the checks to
    // keep it from later tests.
    qunsetenv("ANTHROPIC_API_KEY");
    const QString environment = recordedEnvironment(1);
    EXPECT_TRUE(environment.contains("\nCLAUDE_CONFIG_DIR=/nonexistent/profile-config\n"));
    EXPECT_FALSE(environment.contains("ANTHROPIC_API_KEY"));
    EXPECT_TRUE(environment.contains("PATH=" + binPath() + ":"));
}

// A status other than 0 decides before the output is looked at, so a partial answer does not count
// as success. The description prefers the error the tool itself printed: claude's stdout line, or
// the message of codex's turn.failed event, not the earlier reconnect notice. Next comes trimmed
// stderr, and last the bare status. With status 0, blank output, invalid UTF-8 and a codex stream
// without an agent message are all reported as empty output.
TEST_F(InlineAgentRunnerTest, FailuresAreTyped)
{
    struct Case {
        const char *name;
        const char *tool;
        QByteArray output;
        int status;
        QByteArray standardError;
        RunnerError::Kind kind;
        QString description;
    };
    const Case cases[] = {
        { "only line ends",
          "claude",
          "\n\n\r\n",
          0,
          {},
          RunnerError::Kind::emptyOutput,
          "claude returned no output." },
        { "not UTF-8",
          "claude",
          "\xff\xfe title",
          0,
          {},
          RunnerError::Kind::emptyOutput,
          "claude returned no output." },
        { "codex without agent message",
          "codex",
          "{\"type\":\"turn.completed\"}\n",
          0,
          {},
          RunnerError::Kind::emptyOutput,
          "codex returned no output." },
        { "status without stderr",
          "codex",
          "partial answer",
          2,
          {},
          RunnerError::Kind::nonZeroExit,
          "codex exited with status 2." },
        { "status with stderr", "codex", "partial answer", 2, "  quota \n", RunnerError::Kind::nonZeroExit,
          "quota" },
        { "claude status with stderr", "claude", "", 1, "Not logged in\n", RunnerError::Kind::nonZeroExit,
          "Not logged in" },
        { "claude's printed error, not its warning", "claude", "Error: Reached max turns (1)\n", 1,
          "Warning: the deny rule \"Bash(rm:*)\" matches no tool\n", RunnerError::Kind::nonZeroExit,
          "Error: Reached max turns (1)" },
        { "codex's failed turn, not its log", "codex",
          "{\"type\":\"thread.started\",\"thread_id\":\"t\"}\n"
          "{\"type\":\"error\",\"message\":\"Reconnecting... 1/5\"}\n"
          "{\"type\":\"turn.failed\",\"error\":{\"message\":\"stream disconnected before completion\"}}\n",
          1, "2026-01-01T00:00:00Z ERROR codex_core: retrying\nStack backtrace:\n   0: <unknown>\n",
          RunnerError::Kind::nonZeroExit, "stream disconnected before completion" },
    };
    for (const Case &c : cases) {
        // Each case needs its own run 1, and only the tool it names should be in the bin folder.
        QDir(tempPath("record")).removeRecursively();
        QDir().mkpath(tempPath("record"));
        QFile::remove(binPath() + "/claude");
        QFile::remove(binPath() + "/codex");
        writeScriptedTool(c.tool);
        setAnswer(1, c.output, c.status, c.standardError);
        const bool codex = QLatin1String(c.tool) == QLatin1String("codex");
        // The profile selects the agent: signed in to codex alone gives codex, no profile gives
        // claude.
        const RunnerError error = runExpectingError(codex ? makeProfile(false, true) : nullptr);
        EXPECT_EQ(error.kind(), c.kind) << c.name;
        EXPECT_EQ(error.agent(), codex ? AgentType::codex : AgentType::claudeCode) << c.name;
        EXPECT_EQ(error.errorDescription(), c.description) << c.name;
        if (c.kind == RunnerError::Kind::nonZeroExit) {
            EXPECT_EQ(error.status(), c.status) << c.name;
        }
    }
}

// A tool that ends at once can exit before the main thread has handled its start or its output.
// The run must still end with one error that holds the exit status and the stderr text; 20 rounds
// give different timings a chance to occur.
TEST_F(InlineAgentRunnerTest, ToolFailingAtOnceWhileTheMainThreadIsBusyFailsTheRunOnce)
{
    QFile tool(binPath() + "/claude");
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    // The script does not read stdin, so the prompt may meet a closed pipe; the exit must still be
    // what is reported.
    tool.write("#!/bin/sh\necho 'Not logged in' >&2\nexit 3\n");
    tool.close();
    tool.setPermissions(tool.permissions() | QFile::ExeOwner);
    BusyMainThread busy;
    for (int round = 0; round < 20; ++round) {
        const RunnerError error = runExpectingError();
        EXPECT_EQ(error.kind(), RunnerError::Kind::nonZeroExit) << round;
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Not logged in"));
    }
}

// The message names the tool that the profile selected, not whichever one happens to be missing.
TEST_F(InlineAgentRunnerTest, MissingToolIsReportedForTheChosenTool)
{
    // Standard folders are searched besides PATH, so a tool installed on the machine would be
    // found there and the expected error could not occur.
    ToolLocator probe(ToolLocator::Configuration { homePath(), QStringList {}, {}, 3000 });
    if (probe.locateKnown("codex") || probe.locateKnown("claude"))
        GTEST_SKIP() << "a real agent tool is installed in a standard folder";
    const RunnerError error = runExpectingError(makeProfile(false, true));
    EXPECT_EQ(error.kind(), RunnerError::Kind::binaryNotFound);
    EXPECT_EQ(error.errorDescription(), QStringLiteral("Couldn't find the codex CLI on PATH."));
    EXPECT_EQ(runExpectingError().errorDescription(),
              QStringLiteral("Couldn't find the claude CLI on PATH."));
}

// The tool exists but the working folder does not. The failed start comes through as ProcessError,
// so callers that catch RunnerError alone will not see it.
TEST_F(InlineAgentRunnerTest, ToolThatCannotStartGivesThePlatformError)
{
    writeScriptedTool("claude");
    EXPECT_THROW(
        runBlocking(InlineAgentRunner::run(prompt, tempPath("no-such-folder"), {}, {}, 60, options), 10000),
        ProcessError);
}

// The limit is exact: nothing happens at 59,999 ms, and one more millisecond ends the run with a
// timeout error and stops the process.
TEST_F(InlineAgentRunnerTest, HangingToolTimesOutAndIsTerminated)
{
    // exec replaces the shell with sleep, so the recorded pid is the process that hangs and the
    // signal reaches it directly.
    writeTool("claude", "exec sleep 600");
    LogCapture logs;
    const auto outcome = start(InlineAgentRunner::run(prompt, workPath(), {}, {}, 60, options));
    ASSERT_TRUE(waitUntil([&] { return hasRun(1); }));
    const qint64 pid = recordedPid(1);
    ASSERT_TRUE(processAlive(pid));

    clock.advance(59'999);
    // Gives a timer that fired too early the chance to show itself before the check.
    processEvents(20);
    EXPECT_FALSE(outcome->done);

    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->error);
    try {
        // An exception_ptr cannot be inspected directly; it has to be thrown again to read the
        // error.
        std::rethrow_exception(outcome->error);
    } catch (const RunnerError &error) {
        EXPECT_EQ(error.kind(), RunnerError::Kind::timeout);
        EXPECT_EQ(error.seconds(), 60);
        EXPECT_EQ(error.errorDescription(), QStringLiteral("claude timed out after 60s."));
    }
    EXPECT_TRUE(logs.contains("[InlineAgent:claude_code] Timeout — killing process"));
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }));
    EXPECT_FALSE(outcome->value);
}

// The caller gets the timeout error while the tool is still running, so a stubborn process does
// not hold up the result. SIGKILL follows after a grace of 2 seconds.
TEST_F(InlineAgentRunnerTest, ToolIgnoringTerminateIsKilledAfterTheGrace)
{
    // An ignored signal stays ignored across exec, so sleep inherits the trap.
    writeTool("claude", "exec sleep 600", "trap '' TERM");
    const auto outcome = start(InlineAgentRunner::run(prompt, workPath(), {}, {}, 5, options));
    ASSERT_TRUE(waitUntil([&] { return hasRun(1); }));
    const qint64 pid = recordedPid(1);

    clock.advance(5'000);
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->error);
    // Leaves real time in which SIGTERM would have ended an ordinary process; otherwise the next
    // check would prove little.
    processEvents(100);
    EXPECT_TRUE(processAlive(pid)); // SIGTERM was ignored

    clock.advance(2'000);
    EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }));
}

// Here the pid is checked without waiting, so a cancelled run must not finish before its tool is
// gone.
TEST_F(InlineAgentRunnerTest, CancellationTerminatesTheTool)
{
    writeTool("claude", "exec sleep 600");
    options.cancellation = std::make_shared<InlineAgentRunner::Cancellation>();
    const auto outcome = start(InlineAgentRunner::run(prompt, workPath(), {}, {}, 60, options));
    ASSERT_TRUE(waitUntil([&] { return hasRun(1); }));
    options.cancellation->cancel();
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->error);
    EXPECT_THROW(std::rethrow_exception(outcome->error), RunnerError);
    EXPECT_FALSE(processAlive(recordedPid(1)));
}

// A cancellation made before the run exists must not be lost. The clock is not advanced and the
// tool sleeps, so nothing but that earlier cancel can end the run; it is reported as a nonzero
// exit, not as a kind of its own.
TEST_F(InlineAgentRunnerTest, CancellationBeforeStartEndsTheToolAsSoonAsItRuns)
{
    writeTool("claude", "exec sleep 600");
    options.cancellation = std::make_shared<InlineAgentRunner::Cancellation>();
    options.cancellation->cancel();
    const auto outcome = start(InlineAgentRunner::run(prompt, workPath(), {}, {}, 60, options));
    ASSERT_TRUE(waitUntil([&] { return outcome->done; }));
    try {
        std::rethrow_exception(outcome->error);
    } catch (const RunnerError &error) {
        EXPECT_EQ(error.kind(), RunnerError::Kind::nonZeroExit);
    }
}

// The cut applies to the joined arguments, not to the tag or the tool path, whose length varies
// with the test folder.
TEST_F(InlineAgentRunnerTest, LaunchLineIsCutAt180Characters)
{
    const QString tool = writeScriptedTool("claude");
    setAnswer(1, "ok");
    LogCapture logs;
    // The arguments before this name take 113 characters, so 67 of its 200 letters fit and the
    // denied tools fall away entirely.
    runNow({}, { QString(200, QLatin1Char('R')) });
    const QString expected = "[InlineAgent:claude_code] " + tool + " "
        + QStringList { "-p",
                        "--no-session-persistence",
                        "--output-format",
                        "text",
                        "--max-turns",
                        "1",
                        "--model",
                        "claude-sonnet-4-5-20250929",
                        "--allowedTools",
                        QString(200, QLatin1Char('R')) }
              .join(' ')
              .left(180);
    // Looks for a whole log line, so text beyond the cut would make it fail.
    EXPECT_TRUE(logs.lines().contains(expected)) << logs.lines().join('\n').toStdString();
}
