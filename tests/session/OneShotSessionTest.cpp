/*
 * Checks that texts generated by one-shot runs of the claude tool do not turn up as sessions to
 * import. A shell script stands in for the tool: it writes a session file for the folder it ran
 * in, except when it gets the flag that forbids this. The test runs the two generators through it,
 * looks at the recorded arguments and asks the real importer for the sessions of that folder. A
 * last run without the flag must produce one, which proves that the empty list before it was not
 * due to a script or importer that finds nothing.
 */
#include "../agent/OneShotTestSupport.h"

#include "agent/CommitTitleGeneratorService.h"
#include "agent/GeneratorText.h"
#include "agent/PRDescriptionGeneratorService.h"
#include "platform/Coro.h"
#include "session/ClaudeSessionImporter.h"

#include <QProcess>

using namespace corvane;
using namespace corvane::test;

namespace {

// What the `claude` tool does in print mode unless told otherwise: it keeps the run as a
// session file of the folder it ran in, holding the prompt it read.
const QString persistingClaude = QStringLiteral(R"SH(
case " $* " in
*" --no-session-persistence "*) ;;
*)
  folder="$projects/$(pwd | sed 's/[^A-Za-z0-9]/-/g')"
  mkdir -p "$folder"
  prompt=$(head -n 1 "$d/stdin.$n" | sed -e 's/\\/\\\\/g' -e 's/"/\\"/g')
  printf '{"type":"user","cwd":"%s","message":{"role":"user","content":"%s"},"timestamp":"2026-01-02T10:00:00.000Z"}\n' \
    "$(pwd)" "$prompt" > "$folder/$(cat /proc/sys/kernel/random/uuid).jsonl"
  ;;
esac
[ -f "$d/answer.$n" ] && cat "$d/answer.$n"
exit 0)SH");

} // namespace

class OneShotSessionTest : public OneShotTest
{
protected:
    void SetUp() override
    {
        OneShotTest::SetUp();
        m_projects = tempPath(QStringLiteral("claude-projects"));
        // The script reads $projects without setting it, so the assignment is put in front. Only
        // that short line goes through arg(), which leaves the script text untouched. The single
        // quotes keep the shell from expanding anything in the path.
        writeTool(QStringLiteral("claude"),
                  QStringLiteral("projects='%1'\n").arg(m_projects) + persistingClaude);
    }

    QList<ImportableSession> importable() const
    {
        // A new importer for each call reads the folder afresh, so files written since the last
        // call are seen.
        return ClaudeSessionImporter(m_projects).listSessions(workPath());
    }

    QString m_projects;
};

TEST_F(OneShotSessionTest, GeneratedCommitAndPullRequestTextsLeaveNothingToImport)
{
    // Answers are numbered by run, so this one belongs to the first start of the tool. Its line
    // feed must not reach the title.
    setAnswer(1, "feat(login): add form validation\n");
    EXPECT_EQ(runBlocking(CommitTitleGeneratorService::generateTitle(QStringLiteral("+line\n"), workPath(),
                                                                     {}, options),
                          10000),
              QStringLiteral("feat(login): add form validation"));
    // The pull-request description runs twice when its first answer is unusable.
    setAnswer(2, "no format here");
    // Only the leading "TITLE:" is a marker; the colon within "feat: login form" has to survive.
    setAnswer(3, "TITLE: feat: login form\nBODY:\n## Summary\n- Form");
    PRDescriptionInput input;
    input.baseBranch = QStringLiteral("origin/main");
    input.currentBranch = QStringLiteral("feature/login");
    input.commitLog = QStringLiteral("abc1234 Add login form\n");
    input.diff = QStringLiteral("diff --git a/a b/a\n+x\n");
    EXPECT_EQ(runBlocking(PRDescriptionGeneratorService::generate(input, workPath(), {}, options), 10000),
              (PRDescription { "feat: login form", "## Summary\n- Form" }));

    // One run for the title and two for the description. The count is checked first, since the
    // loop reads the arguments of runs 1 to 3.
    ASSERT_EQ(runCount(), 3);
    for (int run = 1; run <= 3; ++run)
        EXPECT_TRUE(recordedArguments(run).contains(QStringLiteral("--no-session-persistence"))) << run;
    EXPECT_TRUE(importable().isEmpty());

    // The same tool run in print mode without the flag leaves a session the list offers.
    QProcess plain;
    plain.setWorkingDirectory(workPath());
    plain.start(binPath() + QStringLiteral("/claude"), { QStringLiteral("-p") });
    ASSERT_TRUE(plain.waitForStarted(5000));
    // The script copies the first line of its input into the session file, which is where
    // firstPrompt comes from below.
    plain.write("Based on the following git diff, generate a single concise commit message\n");
    // Ends the tool's input; a reader waiting for the end of the prompt would otherwise not
    // finish.
    plain.closeWriteChannel();
    ASSERT_TRUE(plain.waitForFinished(10000));
    const QList<ImportableSession> sessions = importable();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_TRUE(sessions.first().firstPrompt.startsWith(QStringLiteral("Based on the following git diff")));
}
