/*
 * Checks how commit titles and pull request texts are generated, from reading a repository to
 * parsing the tool's answer. The fixture puts a shell script named claude where the locator will
 * find it; the script counts its runs, saves each prompt and prints a prepared answer. Tests
 * therefore set the answer before a generating call, then inspect the result, the saved prompt and
 * the run count. A count of zero proves that an error was raised before the tool was started.
 */
#include "GitRepoFixture.h"

#include "agent/GeneratorText.h"
#include "agent/ToolLocator.h"
#include "git/ChangeTextGenerator.h"
#include "git/GitService.h"

#include <QFile>
#include <QRegularExpression>

using namespace corvane;
using corvane::test::GitRepoTest;

// Real git in temporary repositories and a fake `claude` that records its prompt and prints the
// answer the test gave.
class ChangeTextGeneratorTest : public GitRepoTest
{
protected:
    // The base set-up goes first, since the script and the locator are built on its temporary
    // paths.
    void SetUp() override
    {
        GitRepoTest::SetUp();
        const QString bin = tempPath("bin");
        QDir().mkpath(bin);
        QFile tool(bin + "/claude");
        ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
        // A missing count file is read as 0, so the first run writes 1 and saves its input as
        // prompt.1, the second as prompt.2. The temporary path replaces %1 inside single quotes,
        // so it must not contain a single quote itself.
        tool.write(
            QStringLiteral("#!/bin/sh\n"
                           "d='%1'\n"
                           "n=$(cat \"$d/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$d/count\"\n"
                           "cat > \"$d/prompt.$n\"\n"
                           "cat \"$d/answer\"\n")
                .arg(tempPath())
                .toUtf8());
        // Closing flushes the script; Linux also refuses to execute a file that is still open for
        // writing.
        tool.close();
        tool.setPermissions(tool.permissions() | QFile::ExeOwner);
        ToolLocator::Configuration configuration;
        configuration.home = homePath();
        configuration.appPath = QStringList { bin };
        // Returns an empty login shell path, so a claude installed on the developer's machine is
        // not picked up from there.
        configuration.loginShellPath = []() -> QCoro::Task<QStringList> { co_return QStringList {}; };
        m_locator = std::make_unique<ToolLocator>(configuration);
        // The options hold a raw pointer, so m_locator has to stay alive for as long as they are
        // used.
        options.locator = m_locator.get();
    }

    // The script reads this file when it runs, so calling answer again changes the next reply.
    void answer(const QByteArray &text) { writeFile(tempPath(), "answer", text); }
    // The script creates the count file on its first run, so a file that cannot be opened counts
    // as zero runs.
    int runs() const
    {
        QFile file(tempPath("count"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    }
    // Runs are numbered from 1; a run that did not happen gives an empty string.
    QString prompt(int run) const
    {
        QFile file(tempPath(QStringLiteral("prompt.%1").arg(run)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Returns the caught error so that a test can check its fields. If nothing is thrown, it
    // records a failure and returns a placeholder with code 0; exceptions of other types pass
    // through.
    GeneratorError generatorFailure(std::function<void()> run)
    {
        try {
            run();
        } catch (const GeneratorError &error) {
            return error;
        }
        ADD_FAILURE() << "no GeneratorError";
        return GeneratorError({}, 0, {});
    }

    InlineAgentRunner::Options options;
    std::unique_ptr<ToolLocator> m_locator;
};

TEST_F(ChangeTextGeneratorTest, CommitTitleIsWrittenFromTheWorkingTreesChanges)
{
    const QString repo = makeRepo("r");
    commitFile(repo, "a.txt", "a\n");
    const QUrl folder = QUrl::fromLocalFile(repo);

    // The only file is committed, so the tree is clean and the generator must fail before it
    // starts the tool.
    const GeneratorError nothing = generatorFailure(
        [&] { await(ChangeTextGenerator::generateCommitTitle(folder, nullptr, options)); });
    EXPECT_EQ(nothing.code(), 1);
    EXPECT_EQ(nothing.errorDescription(), "No changes to generate title from");
    EXPECT_EQ(runs(), 0);

    // Only an untracked file: the prompt carries the status listing.
    writeFile(repo, "new.txt", "n\n");
    // The reply has quotes around the title and a second line; the expected title has neither.
    answer("\"feat: add new file\"\nBecause it was asked.\n");
    EXPECT_EQ(await(ChangeTextGenerator::generateCommitTitle(folder, nullptr, options)),
              "feat: add new file");
    EXPECT_TRUE(prompt(1).endsWith("Diff:\ngit status:\n?? new.txt\n")) << prompt(1).toStdString();

    // A diff: staged and unstaged changes.
    writeFile(repo, "a.txt", "changed\n");
    answer("fix: change a\n");
    EXPECT_EQ(await(ChangeTextGenerator::generateCommitTitle(folder, nullptr, options)), "fix: change a");
    // This is the second run of the test, hence prompt 2. The file a.txt is already tracked, so
    // its edit appears as a diff line.
    EXPECT_TRUE(prompt(2).contains("+changed\n"));

    // git's failure reaches the caller.
    EXPECT_THROW(
        await(ChangeTextGenerator::generateCommitTitle(QUrl::fromLocalFile(tempPath()), nullptr, options)),
        GitError);
}

TEST_F(ChangeTextGeneratorTest, PullRequestTextIsWrittenFromTheBranchAgainstTheDefaultBranch)
{
    const QString origin = makeOrigin("origin", { "main" });
    const QString repo = cloneOf(origin, "clone");
    const QUrl folder = QUrl::fromLocalFile(repo);
    // The new branch starts level with origin/main, which is what makes the first call find no
    // commits.
    git(repo, { "checkout", "-q", "-b", "feature/login" });

    // No commits beyond origin/main: the code-2 error, and no run.
    const GeneratorError noCommits = generatorFailure(
        [&] { await(ChangeTextGenerator::generatePRDescription(folder, nullptr, options)); });
    EXPECT_EQ(noCommits.code(), 2);
    EXPECT_EQ(noCommits.errorDescription(), "No commits found between current branch and origin/main.");
    EXPECT_EQ(runs(), 0);

    commitFile(repo, "login.txt", "form\n", "Add login form");
    answer("TITLE: \"feat(login): add form\"\nBODY:\nAdds the form.\n");
    const PRDescription text = await(ChangeTextGenerator::generatePRDescription(folder, nullptr, options));
    EXPECT_EQ(text.title, "feat(login): add form");
    EXPECT_EQ(text.body, "Adds the form.");
    const QString sent = prompt(1);
    EXPECT_TRUE(sent.contains("Branch: feature/login → origin/main\n\n")) << sent.toStdString();
    // Matched by pattern because the commit hash differs from run to run.
    EXPECT_TRUE(sent.contains(QRegularExpression("Commits:\n[0-9a-f]+ Add login form\n\n\nDiff stats:\n")));
    EXPECT_TRUE(sent.contains(" login.txt | 1 +\n"));
    EXPECT_TRUE(sent.contains("\n\nDiff:\ndiff --git a/login.txt b/login.txt\n"));

    // From here on this local hides the fixture's git helper, so repository commands have to come
    // before it.
    GitService git(folder);
    const PRDescriptionInput input = await(ChangeTextGenerator::readPRDescriptionInput(git));
    EXPECT_EQ(input.baseBranch, QString("origin/main"));
    EXPECT_EQ(input.currentBranch, QString("feature/login"));
    EXPECT_TRUE(input.diffStat.contains("1 file changed"));
}

TEST_F(ChangeTextGeneratorTest, WithoutADefaultBranchNothingElseIsReadAndNoToolRuns)
{
    const QString repo = makeRepo("r");
    commitFile(repo, "a.txt", "a\n");
    // A remote is configured but never fetched, so it offers no branch to compare against.
    git(repo, { "remote", "add", "upstream", tempPath("elsewhere") });
    const QUrl folder = QUrl::fromLocalFile(repo);

    const GeneratorError noBase = generatorFailure(
        [&] { await(ChangeTextGenerator::generatePRDescription(folder, nullptr, options)); });
    EXPECT_EQ(noBase.domain(), "PRDescriptionGenerator");
    EXPECT_EQ(noBase.code(), 1);
    EXPECT_EQ(noBase.errorDescription(),
              "Could not determine base branch. Make sure you have a remote configured.");
    EXPECT_EQ(runs(), 0);

    GitService git(folder);
    const PRDescriptionInput input = await(ChangeTextGenerator::readPRDescriptionInput(git));
    EXPECT_EQ(input.baseBranch, std::nullopt);
    // The repository does have a current branch; nullopt shows that reading stopped once no base
    // was found.
    EXPECT_EQ(input.currentBranch, std::nullopt);
    EXPECT_TRUE(input.commitLog.isEmpty() && input.diff.isEmpty() && input.diffStat.isEmpty());
}
