/*
 * Drives the inspector's view model through git actions on real repositories in temporary folders,
 * and through skill edits. A git test typically builds its repository with the git helpers, points
 * the view model at it with setWorkspace(), loads the file list with refreshNow() and starts an
 * action through run(). It then compares two sides: what the view model shows (error, notice,
 * flags, file list) and what git and the disk hold. The repository is prepared before
 * refreshNow(), so that the list matches it; a test that changes files afterwards does so to make
 * the list stale.
 */
#include "InspectorTestSupport.h"

#include "git/GitOutputParser.h"
#include "model/Skill.h"
#include "model/SkillVersion.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace corvane;
using corvane::test::contentOf;
using corvane::test::InspectorTest;
using corvane::test::trashedItems;
using corvane::test::waitUntil;

namespace {

// Names that shells, git's quoting and pathspecs read differently from what they are. "star*.txt"
// would match "starfish.txt" as a pattern.
const QStringList awkwardNames { "with space.txt",  "quote\"d 'it'.txt", "-dash.txt",
                                 "back\\slash.txt", "line\nbreak.txt",   "\u00fcn\u00efc\u00f8d\u00e9.txt",
                                 "star*.txt" };

// Looks for an exact path and copies the first match into found, which must not be null. A miss
// returns a null string and leaves found as it was, so a caller passes an empty optional and
// checks whether it was filled.
QString statusOf(const QList<GitFileStatus> &files, const QString &path, std::optional<GitFileStatus> *found)
{
    for (const GitFileStatus &file : files) {
        if (file.path == path) {
            *found = file;
            return GitFileStatus::rawValue(file.status);
        }
    }
    return QString();
}

// Puts the current folder back however the test ends.
struct CurrentFolderRestorer {
    // Read when the object is built, so it has to be declared before the test changes the current
    // folder.
    QString folder = QDir::currentPath();
    ~CurrentFolderRestorer() { QDir::setCurrent(folder); }
};

} // namespace

// ---- discarding one file ------------------------------------------------------------------------

TEST_F(InspectorTest, DiscardRestoresWhatHeadHoldsAndTrashesTheRestWhateverTheName)
{
    // No data folder yet (the test's own): the trash is made there, never in the current folder.
    CurrentFolderRestorer restorer;
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The discarded files go to a trash under this folder, so it must lie in the test's own home
    // and not in that of whoever runs the tests.
    ASSERT_TRUE(dataHome.startsWith(homePath()));
    ASSERT_FALSE(QFileInfo::exists(dataHome));
    const QString current = tempPath("current");
    QDir().mkpath(current);
    // A trash made from a relative path would land here, which the last two checks of the test
    // look for.
    QDir::setCurrent(current);

    enum class Kind { modified, addedThenChanged, untracked };
    struct Case {
        const char *name;
        Kind kind;
    };
    const std::vector<Case> cases {
        { "modified", Kind::modified },
        { "added-then-changed", Kind::addedThenChanged },
        { "untracked", Kind::untracked },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString repo = makeRepo(c.name);
        // Trashed files are looked up by their full path with links resolved; the temporary folder
        // may itself be reached through a link.
        const QString root = QFileInfo(repo).canonicalFilePath();
        // Matches "star*.txt" as a pattern. Its later change has to survive when the file really
        // named "star*.txt" is discarded.
        commitFile(repo, "starfish.txt", "fish\n");
        for (const QString &name : awkwardNames) {
            switch (c.kind) {
            case Kind::modified:
                commitFile(repo, name, "base\n");
                writeFile(repo, name, "changed\n");
                break;
            case Kind::addedThenChanged:
                writeFile(repo, name, "first\n");
                // The "--" keeps "-dash.txt" from being read as an option. As a pattern
                // "star*.txt" also covers starfish.txt, which is still unchanged here, so nothing
                // of it is staged.
                git(repo, { "add", "--", name });
                writeFile(repo, name, "second\n");
                break;
            case Kind::untracked:
                writeFile(repo, name, "mine\n");
                break;
            }
        }
        // Written after the adds, so the change stays out of the index and git reports it as " M":
        // nothing staged, changed on disk.
        writeFile(repo, "starfish.txt", "fish changed\n");
        vm->setWorkspace(workspaceAt(repo, c.name));
        refreshNow();

        for (const QString &name : awkwardNames) {
            std::optional<GitFileStatus> file;
            statusOf(vm->modifiedFiles(), name, &file);
            ASSERT_TRUE(file) << name.toStdString();
            run(vm->discardChanges(*file));
            EXPECT_EQ(vm->gitMenuError(), std::nullopt) << name.toStdString();
        }
        // The one change left is the one nobody discarded, so no awkward name reached beyond its
        // own file.
        EXPECT_EQ(git(repo, { "status", "--porcelain" }), " M starfish.txt\n");
        EXPECT_EQ(contentOf(repo + "/starfish.txt"), "fish changed\n");
        // The trash is shared by the three cases, but the keys are full paths and every case has
        // its own repository, so entries do not mix.
        const QMap<QString, QByteArray> trashed = trashedItems(dataHome);
        for (const QString &name : awkwardNames) {
            const QString path = root + "/" + name;
            switch (c.kind) {
            case Kind::modified:
                // HEAD holds this file, so its content comes back from there and the changed text
                // does not go to the trash.
                EXPECT_EQ(contentOf(path), "base\n") << name.toStdString();
                EXPECT_FALSE(trashed.contains(path)) << name.toStdString();
                break;
            case Kind::addedThenChanged:
                EXPECT_FALSE(QFileInfo::exists(path)) << name.toStdString();
                // HEAD has no such file, so it leaves the folder. The trash gets the text that was
                // on disk, "second", and not the staged "first".
                EXPECT_EQ(trashed.value(path), "second\n") << name.toStdString();
                break;
            case Kind::untracked:
                EXPECT_FALSE(QFileInfo::exists(path)) << name.toStdString();
                EXPECT_EQ(trashed.value(path), "mine\n") << name.toStdString();
                break;
            }
        }
    }
    // "files" and "info" are the two folders a freedesktop trash consists of.
    EXPECT_FALSE(QFileInfo::exists(current + "/files"));
    EXPECT_FALSE(QFileInfo::exists(current + "/info"));
}

// ---- commit -------------------------------------------------------------------------------------

TEST_F(InspectorTest, CommitStagesWhatIsThereNowWhateverTheName)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "keep.txt", "1\n");
    for (const QString &name : awkwardNames)
        writeFile(repo, name, "new\n");
    writeFile(repo, "keep.txt", "2\n");
    writeFile(repo, "scratch.tmp", "an agent's\n");
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();
    // The seven awkward names, keep.txt and scratch.tmp: nine entries.
    ASSERT_EQ(vm->modifiedFiles().size(), awkwardNames.size() + 2);
    // Since the list was read: a listed file went away, an unlisted one appeared.
    ASSERT_TRUE(QFile::remove(repo + "/scratch.tmp"));
    // Besides being unlisted, this name matches the listed "star*.txt", so a commit that passed
    // names on as patterns would take it along.
    writeFile(repo, "starfish.txt", "not listed\n");

    vm->setCommitMessage("work");
    run(vm->commit());
    EXPECT_EQ(vm->gitMenuError(), std::nullopt);
    // Names as git quotes them, one a line.
    QStringList committed;
    // git escapes the newline in "line\nbreak.txt", so splitting at line ends keeps that name in
    // one piece for unquotePath().
    for (const QString &line : git(repo, { "diff-tree", "--no-commit-id", "--name-only", "-r", "HEAD" })
                                   .split('\n', Qt::SkipEmptyParts))
        committed << GitOutputParser::unquotePath(line);
    // scratch.tmp is not expected: it was never tracked and is gone by now, so there is nothing of
    // it to commit, and its absence must not fail the rest.
    QStringList expected = awkwardNames;
    expected << "keep.txt";
    committed.sort();
    expected.sort();
    EXPECT_EQ(committed, expected);
    EXPECT_EQ(git(repo, { "status", "--porcelain" }), "?? starfish.txt\n");
}

// Thousands of changed files are more than a command line holds: with a 1 MB stack the system
// leaves a quarter of it to arguments, and the limit goes down to git with every start.
TEST_F(InspectorTest, CommitOfMoreFilesThanACommandLineHolds)
{
    // Lowers the stack limit for as long as it lives. Only the soft limit changes; with the hard
    // limit left alone, the destructor may raise the soft one again without special rights.
    struct StackLimit {
        rlimit before {};
        StackLimit()
        {
            ::getrlimit(RLIMIT_STACK, &before);
            rlimit smaller = before;
            smaller.rlim_cur = 1024 * 1024;
            ::setrlimit(RLIMIT_STACK, &smaller);
        }
        ~StackLimit() { ::setrlimit(RLIMIT_STACK, &before); }
    };
    const QString repo = makeRepo("repo");
    commitFile(repo, "keep.txt", "1\n");
    writeFile(repo, "keep.txt", "2\n");
    QStringList names;
    qsizetype nameBytes = 0;
    QDir().mkpath(repo + "/many");
    for (int i = 0; i < 3000; ++i) {
        names << QStringLiteral(
                     "many/a-rather-long-file-name-as-generated-code-or-fixtures-tend-to-have-%1-%2.txt")
                     .arg(i, 5, 10, QLatin1Char('0'))
                     .arg(QString(20, QLatin1Char('x')));
        // The extra byte is the null that ends an argument. A name here is 102 characters, so 3000
        // of them take 3000 * 103 = 309000 bytes.
        nameBytes += names.last().size() + 1;
        QFile file(repo + "/" + names.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Set before the view model starts git, because a child process inherits the limit that holds
    // when it is started.
    StackLimit limit;
    // Shows that the names alone do not fit: a quarter of 1 MB is 262144 bytes, less than the
    // 309000 they need. Without this the test could pass with one plain command line.
    ASSERT_GT(nameBytes, ::sysconf(_SC_ARG_MAX));
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();
    // The 3000 new files and the changed keep.txt.
    ASSERT_EQ(vm->modifiedFiles().size(), names.size() + 1);

    vm->setCommitMessage("many");
    run(vm->commit());
    EXPECT_EQ(vm->gitMenuError(), std::nullopt);
    EXPECT_EQ(git(repo, { "status", "--porcelain" }), "");
    // One commit from the setup and one from the view model: however the names were handed to git,
    // they end up in a single commit.
    EXPECT_EQ(git(repo, { "rev-list", "--count", "HEAD" }), "2\n");
    // One name a line, so the line ends count the tracked files: 3000 and keep.txt.
    EXPECT_EQ(git(repo, { "ls-files" }).count('\n'), names.size() + 1);
}

// A name that is not valid UTF-8 (from an archive or an old system) is listed readably and
// committed as its bytes, with the rest.
TEST_F(InspectorTest, CommitIncludesAFileWhoseNameIsNotUtf8)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "keep.txt", "1\n");
    writeFile(repo, "keep.txt", "2\n");
    // The second escape ends at the "n", which is not a hex digit. A letter from a to f in its
    // place would become part of the escape and change the byte.
    const QByteArray badName("bad\xff\xfename.txt");
    // Created with the system call because the helper takes a QString, and the bytes FF and FE are
    // not valid UTF-8 and would not survive the conversion. O_EXCL makes the call fail if the file
    // is already there.
    const int fd
        = ::open((QFile::encodeName(repo) + "/" + badName).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "odd\n", 4), 4);
    ::close(fd);
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();
    // A byte that cannot be decoded is shown as a backslash, an "x" and two hex digits.
    EXPECT_EQ(paths(), (QStringList { "keep.txt", "bad\\xFF\\xFEname.txt" }));

    vm->setCommitMessage("odd name");
    run(vm->commit());
    EXPECT_EQ(vm->gitMenuError(), std::nullopt);
    EXPECT_EQ(git(repo, { "status", "--porcelain" }), "");
    QProcess listing;
    listing.setWorkingDirectory(repo);
    // Started directly, since git() hands back a QString, which would lose the very bytes under
    // test. With -z the names come raw, each ended by a null, and without git's quoting.
    listing.start("/usr/bin/git", { "ls-tree", "-z", "--name-only", "HEAD" });
    ASSERT_TRUE(listing.waitForFinished(30000));
    // The null after the last name leaves an empty entry at the end of the split.
    EXPECT_EQ(listing.readAllStandardOutput().split('\0'), (QList<QByteArray> { badName, "keep.txt", "" }));
}

// Both branches change f.txt from the same base, so the merge stops with the file unmerged. The
// refused commit has to leave the message, HEAD and the unmerged entry as they were, so that the
// user can resolve the file and try again.
TEST_F(InspectorTest, CommitIsRefusedWhileAFileHasConflicts)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "f.txt", "base\n");
    git(repo, { "checkout", "-q", "-b", "feature" });
    commitFile(repo, "f.txt", "feature\n");
    git(repo, { "checkout", "-q", "main" });
    commitFile(repo, "f.txt", "main\n");
    ASSERT_NE(gitStatus(repo, { "merge", "feature" }), 0);
    // Gives the commit something it could take, so the refusal comes from the conflict and not
    // from a lack of other changes.
    writeFile(repo, "other.txt", "x\n");
    const QString head = git(repo, { "rev-parse", "HEAD" });
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();

    vm->setCommitMessage("merge");
    run(vm->commit());
    EXPECT_EQ(vm->gitMenuError(),
              QString("Commit failed: \u201cf.txt\u201d still has conflict markers. Resolve them before "
                      "committing."));
    EXPECT_FALSE(vm->isCommitting());
    EXPECT_EQ(vm->commitMessage(), "merge");
    EXPECT_EQ(git(repo, { "rev-parse", "HEAD" }), head);
    // Staging f.txt would mark it as resolved and drop it from this list, so its presence shows
    // that the refusal came before anything was added.
    EXPECT_EQ(git(repo, { "diff", "--name-only", "--diff-filter=U" }), "f.txt\n");
}

// A stopped merge, rebase or cherry-pick is named; Continue goes on once the markers are gone
// (staging the resolved file), Abort puts the branch back.
TEST_F(InspectorTest, AStoppedOperationIsContinuedOnceResolvedOrAborted)
{
    struct Case {
        const char *name;
        // The git arguments that bring feature into main. As both branches changed f.txt, the
        // command stops on a conflict and exits with an error.
        QStringList start;
        GitOperation operation;
        bool abort;
    };
    const std::vector<Case> cases {
        { "merge continued", { "merge", "feature" }, GitOperation::merge, false },
        { "merge aborted", { "merge", "feature" }, GitOperation::merge, true },
        { "rebase continued", { "rebase", "feature" }, GitOperation::rebase, false },
        { "rebase aborted", { "rebase", "feature" }, GitOperation::rebase, true },
        { "cherry-pick continued", { "cherry-pick", "feature" }, GitOperation::cherryPick, false },
        { "cherry-pick aborted", { "cherry-pick", "feature" }, GitOperation::cherryPick, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString repo = makeRepo(QString(c.name).replace(' ', '-'));
        commitFile(repo, "f.txt", "base\n");
        git(repo, { "checkout", "-q", "-b", "feature" });
        commitFile(repo, "f.txt", "feature\n");
        git(repo, { "checkout", "-q", "main" });
        commitFile(repo, "f.txt", "main\n");
        // Taken before the operation starts, because a rebase moves HEAD onto feature while it is
        // stopped.
        const QString head = git(repo, { "rev-parse", "HEAD" });
        ASSERT_NE(gitStatus(repo, c.start), 0);
        vm->setWorkspace(workspaceAt(repo, c.name));
        refreshNow();
        EXPECT_EQ(vm->operationInProgress(), c.operation);
        ASSERT_EQ(vm->modifiedFiles().size(), 1);
        EXPECT_EQ(vm->modifiedFiles().first().status, GitFileStatus::GitStatus::unmerged);

        if (c.abort) {
            run(vm->abortOperation());
            EXPECT_EQ(vm->gitMenuError(), std::nullopt);
            EXPECT_EQ(vm->operationInProgress(), std::nullopt);
            // Abort has to undo the whole operation: the same commit as before, main's text in the
            // file and a clean status.
            EXPECT_EQ(git(repo, { "rev-parse", "HEAD" }), head);
            EXPECT_EQ(contentOf(repo + "/f.txt"), "main\n");
            EXPECT_EQ(git(repo, { "status", "--porcelain" }), QString());
            continue;
        }
        // Markers left: refused, nothing staged.
        run(vm->continueOperation());
        // Cuts off everything up to the first ": ", the part that may differ between operations. A
        // missing error becomes an empty string, which fails the comparison instead of stopping
        // the test with an exception.
        EXPECT_EQ(vm->gitMenuError().value_or(QString()).section(": ", 1),
                  "\u201cf.txt\u201d still has conflict markers. Resolve them first.");
        EXPECT_EQ(vm->operationInProgress(), c.operation);
        EXPECT_FALSE(vm->isFinishingOperation());
        // Overwriting the markers is all the test does to resolve the file. It is not added by
        // hand, so continueOperation() has to stage it.
        writeFile(repo, "f.txt", "both\n");
        run(vm->continueOperation());
        EXPECT_EQ(vm->gitMenuError(), std::nullopt);
        EXPECT_EQ(vm->operationInProgress(), std::nullopt);
        EXPECT_EQ(git(repo, { "status", "--porcelain" }), QString());
        EXPECT_EQ(git(repo, { "show", "HEAD:f.txt" }), "both\n");
        // HEAD is detached while a rebase is stopped, so this checks that it ends up on main
        // again.
        EXPECT_EQ(git(repo, { "symbolic-ref", "HEAD" }), "refs/heads/main\n");
    }
}

// ---- discard all --------------------------------------------------------------------------------

TEST_F(InspectorTest, DiscardAllEndsAStoppedMergeRebaseOrCherryPickAndSaysSo)
{
    struct Case {
        const char *name;
        QStringList start; // stops on a conflict; none: nothing in progress
        // What git keeps under .git while the operation is stopped. It is checked to be there
        // before the discard and gone after it.
        QString stateFile;
        std::optional<QString> notice;
    };
    const std::vector<Case> cases {
        { "nothing", {}, {}, std::nullopt },
        { "merge",
          { "merge", "feature" },
          "MERGE_HEAD",
          QString("Discarded all changes and ended the merge in progress.") },
        { "rebase",
          { "rebase", "feature" },
          "rebase-merge",
          QString("Discarded all changes and ended the rebase in progress.") },
        { "cherry-pick",
          { "cherry-pick", "feature" },
          "CHERRY_PICK_HEAD",
          QString("Discarded all changes and ended the cherry-pick in progress.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString repo = makeRepo(c.name);
        // Committed on main before the branch, so ignored.log is ignored in every state the test
        // passes through.
        commitFile(repo, ".gitignore", "ignored.log\n");
        commitFile(repo, "other.txt", "other\n");
        commitFile(repo, "f.txt", "base\n");
        git(repo, { "checkout", "-q", "-b", "feature" });
        commitFile(repo, "f.txt", "feature\n");
        git(repo, { "checkout", "-q", "main" });
        commitFile(repo, "f.txt", "main\n");
        const QString head = git(repo, { "rev-parse", "HEAD" });
        if (!c.start.isEmpty()) {
            ASSERT_NE(gitStatus(repo, c.start), 0);
            ASSERT_TRUE(QFileInfo::exists(repo + "/.git/" + c.stateFile));
        }
        // The changes are made after the operation has stopped, because git refuses to start a
        // rebase with changes in the way. They cover a staged new file, a changed tracked file, an
        // untracked file in a new folder and an ignored file.
        writeFile(repo, "staged.txt", "staged\n");
        git(repo, { "add", "staged.txt" });
        writeFile(repo, "other.txt", "changed\n");
        writeFile(repo, "untracked/new.txt", "new\n");
        writeFile(repo, "ignored.log", "log\n");
        vm->setWorkspace(workspaceAt(repo, c.name));
        refreshNow();

        run(vm->discardAllChanges());
        EXPECT_EQ(vm->gitMenuError(), std::nullopt);
        EXPECT_EQ(vm->gitMenuNotice(), c.notice);
        if (!c.start.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(repo + "/.git/" + c.stateFile));
        }
        EXPECT_EQ(git(repo, { "status", "--porcelain" }), QString());
        EXPECT_EQ(git(repo, { "symbolic-ref", "HEAD" }), "refs/heads/main\n");
        // The branch stays at the commit it had before the operation: discarding drops changes,
        // not history.
        EXPECT_EQ(git(repo, { "rev-parse", "HEAD" }), head);
        EXPECT_EQ(contentOf(repo + "/f.txt"), "main\n");
        EXPECT_EQ(contentOf(repo + "/other.txt"), "other\n");
        EXPECT_FALSE(QFileInfo::exists(repo + "/staged.txt"));
        // The folder is checked and not just the file in it, so an empty folder left behind would
        // fail too.
        EXPECT_FALSE(QFileInfo::exists(repo + "/untracked"));
        // Ignored files, such as logs and build results, are not part of the changes and stay.
        EXPECT_TRUE(QFileInfo::exists(repo + "/ignored.log"));
        // The next commit is an ordinary one: no merge is recorded behind the user's back.
        commitFile(repo, "g.txt", "g\n");
        // Prints the commit followed by its parents on one line. An ordinary commit gives 2
        // entries; a leftover MERGE_HEAD would have made it a merge with 3.
        EXPECT_EQ(git(repo, { "rev-list", "--parents", "-1", "HEAD" }).split(' ').size(), 2);
    }
}

// Nothing has been committed yet, so there is no HEAD to go back to and the discard fails. The
// staged file is the only copy of its text, so it has to stay on disk.
TEST_F(InspectorTest, AFailedDiscardAllIsShownAndKeepsTheFiles)
{
    const QString repo = makeRepo("unborn");
    writeFile(repo, "a.txt", "a\n");
    git(repo, { "add", "a.txt" });
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();
    run(vm->discardAllChanges());
    ASSERT_TRUE(vm->gitMenuError());
    EXPECT_TRUE(vm->gitMenuError()->startsWith("Discard failed: ")) << vm->gitMenuError()->toStdString();
    // Longer than the prefix alone, so a reason follows it whatever its wording.
    EXPECT_GT(vm->gitMenuError()->size(), qsizetype(qstrlen("Discard failed: ")));
    EXPECT_EQ(contentOf(repo + "/a.txt"), "a\n");
}

// ---- stash, rebase, init ------------------------------------------------------------------------

TEST_F(InspectorTest, StashPutsTheChangesAwayAndSaysWhyWhenItCannot)
{
    // A stash is built on the current commit, so a repository without one makes git refuse, and
    // its own words are shown after the prefix.
    const QString unborn = makeRepo("unborn");
    writeFile(unborn, "a.txt", "a\n");
    vm->setWorkspace(workspaceAt(unborn, "unborn"));
    refreshNow();
    run(vm->stash());
    EXPECT_FALSE(vm->isStashing());
    EXPECT_EQ(vm->gitMenuError(), QString("Stash failed: You do not have the initial commit yet"));

    const QString repo = makeRepo("repo");
    commitFile(repo, "a.txt", "1\n");
    writeFile(repo, "a.txt", "2\n");
    vm->setWorkspace(workspaceAt(repo, "repo"));
    refreshNow();
    // Makes sure that the change was listed, or the empty list after the stash would prove
    // nothing.
    ASSERT_EQ(paths(), QStringList { "a.txt" });
    run(vm->stash());
    EXPECT_FALSE(vm->isStashing());
    EXPECT_EQ(vm->gitMenuError(), std::nullopt);
    EXPECT_TRUE(vm->modifiedFiles().isEmpty()); // refreshed before the flag went down
    EXPECT_EQ(contentOf(repo + "/a.txt"), "1\n");
    EXPECT_EQ(git(repo, { "stash", "list" }).count('\n'), 1);
    // Reads the file from the stash entry itself: the changed text is kept there, while the folder
    // is back at "1".
    EXPECT_EQ(git(repo, { "show", "stash@{0}:a.txt" }), "2\n");
}

// New files go into the stash with the changed ones, and come back with it: none stay behind, and
// a change of only new files is stashed too.
TEST_F(InspectorTest, StashTakesNewFilesAlong)
{
    struct Case {
        const char *label;
        // When false, the new files are the whole change. A plain git stash leaves untracked files
        // alone and would find nothing to save.
        bool changeTracked;
        QStringList newFiles;
    };
    const std::vector<Case> cases {
        { "only new files", false, { "new \"q\" \u00e9t\u00e9.txt", "-dash/inside.md" } },
        { "changed and new", true, { "fresh folder/notes.md" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString repo = makeRepo(QString::fromLatin1(c.label).replace(' ', '-'));
        commitFile(repo, "a.txt", "1\n");
        if (c.changeTracked)
            writeFile(repo, "a.txt", "2\n");
        for (const QString &file : c.newFiles)
            writeFile(repo, file, "new\n");
        vm->setWorkspace(workspaceAt(repo, "repo"));
        refreshNow();
        // Two entries either way: two new files, or one new file and a.txt.
        ASSERT_EQ(paths().size(), c.newFiles.size() + (c.changeTracked ? 1 : 0));
        run(vm->stash());
        EXPECT_EQ(vm->gitMenuError(), std::nullopt);
        EXPECT_TRUE(vm->modifiedFiles().isEmpty()) << paths().join(" | ").toStdString();
        EXPECT_EQ(git(repo, { "status", "--porcelain" }), "");
        EXPECT_EQ(git(repo, { "stash", "list" }).count('\n'), 1);
        // git does not restore an untracked file over one that is already there, so the pop also
        // depends on the stash having removed the new files.
        git(repo, { "stash", "pop", "-q" });
        for (const QString &file : c.newFiles)
            EXPECT_EQ(contentOf(repo + "/" + file), "new\n") << file.toStdString();
    }
}

// Rebases main onto feature twice in one repository. The first time the branches touch different
// files and the commits are replayed; the second time both have changed f.txt, so the rebase stops
// and the conflict has to be listed.
TEST_F(InspectorTest, RebaseReplaysTheBranchOrStopsWithGitsReason)
{
    const QString repo = makeRepo("repo");
    commitFile(repo, "f.txt", "base\n");
    git(repo, { "checkout", "-q", "-b", "feature" });
    commitFile(repo, "g.txt", "feature\n", "on feature");
    git(repo, { "checkout", "-q", "main" });
    commitFile(repo, "h.txt", "main\n", "on main");
    vm->setWorkspace(workspaceAt(repo));
    refreshNow();

    run(vm->rebase("feature"));
    EXPECT_FALSE(vm->isRebasing());
    EXPECT_EQ(vm->gitMenuError(), std::nullopt);
    // Newest first: main's own commit now sits on top of feature's, and the shared first commit is
    // at the bottom.
    EXPECT_EQ(git(repo, { "log", "--format=%s" }), "on main\non feature\nchange\n");
    EXPECT_EQ(git(repo, { "symbolic-ref", "HEAD" }), "refs/heads/main\n");

    // After the first rebase main contains feature, so a new commit on each side is needed to make
    // them diverge again.
    git(repo, { "checkout", "-q", "feature" });
    commitFile(repo, "f.txt", "feature\n");
    git(repo, { "checkout", "-q", "main" });
    commitFile(repo, "f.txt", "main\n");
    // The commits were made by git behind the view model, so its state is read again before the
    // next action.
    refreshNow();
    run(vm->rebase("feature"));
    EXPECT_FALSE(vm->isRebasing());
    ASSERT_TRUE(vm->gitMenuError());
    // The commit's hash comes next and differs from run to run, so only the start is compared.
    EXPECT_TRUE(vm->gitMenuError()->startsWith("Rebase failed: error: could not apply "))
        << vm->gitMenuError()->toStdString();
    ASSERT_EQ(vm->modifiedFiles().size(), 1);
    EXPECT_EQ(vm->modifiedFiles().first().status, GitFileStatus::GitStatus::unmerged);
}

TEST_F(InspectorTest, InitMakesARepositoryAndKeepsAnExistingOne)
{
    const QString folder = tempPath("plain folder");
    QDir().mkpath(folder);
    writeFile(folder, "notes.txt", "n\n");
    vm->setWorkspace(workspaceAt(folder));
    refreshNow();
    EXPECT_FALSE(vm->isGitInitialized());
    run(vm->initRepository());
    EXPECT_TRUE(vm->isGitInitialized());
    EXPECT_EQ(vm->gitMenuError(), std::nullopt);
    EXPECT_TRUE(QFileInfo(folder + "/.git").isDir());
    // Waited for instead of read at once, so the test does not depend on the list being loaded by
    // the time run() returns.
    EXPECT_TRUE(waitUntil([&] { return paths() == QStringList { "notes.txt" }; }, 30000));

    // Again in a repository with history: nothing of it is lost.
    commitFile(folder, "notes.txt", "n\n");
    const QString head = git(folder, { "rev-parse", "HEAD" });
    // git init in an existing repository leaves its commits and branches as they are, which the
    // unchanged HEAD confirms.
    run(vm->initRepository());
    EXPECT_TRUE(vm->isGitInitialized());
    EXPECT_EQ(git(folder, { "rev-parse", "HEAD" }), head);
}

// ---- pull -------------------------------------------------------------------------------------

// A pull that merged or rebased and stopped on conflicts shows them with git's reason; only a pull
// git refused on a diverged branch asks how to join it, and the answer's own conflicts are shown.
TEST_F(InspectorTest, APullThatStopsOnConflictsShowsThemAndOnlyARefusedPullAsks)
{
    struct Case {
        const char *name;
        // Without a value the setting is left out, and git refuses to join diverged branches by
        // itself.
        std::optional<const char *> pullRebase; // pull.rebase of the clone
        bool asks;
        // What is in progress after the first pull; none when the pull was refused, as it then
        // changed nothing.
        std::optional<GitOperation> stopped;
        const char *reason;
    };
    const std::vector<Case> cases {
        { "merge configured", "false", false, GitOperation::merge, "Automatic merge failed" },
        { "rebase configured", "true", false, GitOperation::rebase, "could not apply" },
        { "nothing configured", std::nullopt, true, std::nullopt, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString(c.name).replace(' ', '-');
        const QString origin = makeOrigin(name + "-origin", { "main" });
        const QString theirs = cloneOf(origin, name + "-theirs");
        commitFile(theirs, "f.txt", "theirs\n");
        git(theirs, { "push", "-q", "origin", "main" });
        const QString mine = cloneOf(origin, name + "-mine");
        // The clone already contains the commit pushed from theirs. Going back one commit and then
        // committing another f.txt leaves the branch one ahead and one behind, with both sides
        // adding the same file.
        git(mine, { "reset", "-q", "--hard", "HEAD~1" });
        if (c.pullRebase)
            git(mine, { "config", "pull.rebase", *c.pullRebase });
        commitFile(mine, "f.txt", "mine\n");
        vm->setWorkspace(workspaceAt(mine, c.name));
        refreshNow();

        QList<std::pair<int, int>> questions;
        const QMetaObject::Connection asked
            = QObject::connect(vm.get(), &InspectorViewModel::pullNeedsReconcile, [&](int ahead, int behind) {
                  questions.append({ ahead, behind });
              });
        run(vm->pull());
        EXPECT_FALSE(vm->isPulling());
        if (c.asks) {
            // Asked once, with one commit ahead and one behind.
            EXPECT_EQ(questions, (QList<std::pair<int, int>> { { 1, 1 } }));
            EXPECT_EQ(vm->gitMenuError(), std::nullopt);
            EXPECT_EQ(vm->operationInProgress(), std::nullopt);
            // The answer merges, which stops on the conflict: shown, not asked again.
            run(vm->pull(InspectorViewModel::PullReconcile::merge));
            EXPECT_EQ(questions.size(), 1);
            EXPECT_EQ(vm->operationInProgress(), GitOperation::merge);
            EXPECT_TRUE(vm->gitMenuError().value_or("").startsWith("Pull failed: "));
            EXPECT_TRUE(vm->gitMenuError().value_or("").contains("Automatic merge failed"))
                << vm->gitMenuError().value_or("").toStdString();
        } else {
            EXPECT_TRUE(questions.isEmpty());
            EXPECT_EQ(vm->operationInProgress(), c.stopped);
            EXPECT_TRUE(vm->gitMenuError().value_or("").startsWith("Pull failed: "));
            EXPECT_TRUE(vm->gitMenuError().value_or("").contains(c.reason))
                << vm->gitMenuError().value_or("").toStdString();
        }
        // Whichever way it got there, the pull ends with f.txt as the one conflicted file in the
        // list, ready to be resolved.
        ASSERT_EQ(vm->modifiedFiles().size(), 1);
        EXPECT_EQ(vm->modifiedFiles().first().status, GitFileStatus::GitStatus::unmerged);
        // The view model outlives this pass of the loop, while the connected lambda refers to this
        // pass's questions.
        QObject::disconnect(asked);
    }
}

// ---- skill editing ------------------------------------------------------------------------------

TEST_F(InspectorTest, SkillEditsAreDirtyUntilRevertedAndLoadingStartsClean)
{
    const QString folder = tempPath("skills/review");
    writeFile(folder, "SKILL.md", "---\nname: review\n---\nBody\n");
    writeFile(folder, "page.md", "Page\n");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto skill = context().insert(
        store::make<Skill>(QUuid::createUuid(), "review", std::nullopt, std::nullopt, std::nullopt,
                           QStringList { "Read", "Bash" }, SkillType::modelInvoked, folder + "/SKILL.md",
                           SkillSourceKind::project, QString("/w"), now, 0));
    // Stores the one version that skillVersions() is expected to hold once the skill is loaded.
    ASSERT_NE(skill->takeSnapshot(context()), nullptr);
    // Both tabs are moved away from 0 first, so that the zeros checked below show loadSkill()
    // resetting them.
    vm->setSkillInspectorTab(2);
    vm->setScrolledSkillTab(2);
    vm->loadSkill(skill);
    EXPECT_EQ(vm->editName(), "review");
    // The fields the skill was made without are shown as empty text, and the list of tools is
    // joined with ", ".
    EXPECT_EQ(vm->editDescription(), "");
    EXPECT_EQ(vm->editVersion(), "");
    EXPECT_EQ(vm->editArgumentHint(), "");
    EXPECT_EQ(vm->editAllowedTools(), "Read, Bash");
    EXPECT_FALSE(vm->isSkillDirty());
    EXPECT_EQ(vm->skillInspectorTab(), 0);
    EXPECT_EQ(vm->scrolledSkillTab(), 0);
    // SKILL.md is the skill itself and not one of its pages, which leaves page.md.
    ASSERT_EQ(vm->skillPages().size(), 1);
    EXPECT_EQ(vm->skillPages().first().name, "page.md");
    EXPECT_EQ(vm->skillVersions().size(), 1u);

    // One trailing space in any field is an edit; reverting takes it back.
    struct Case {
        const char *field;
        // Pointers to the setter and getter of one field, so that the same steps run for all five.
        void (InspectorViewModel::*set)(QString);
        const QString &(InspectorViewModel::*get)() const;
    };
    const std::vector<Case> cases {
        { "name", &InspectorViewModel::setEditName, &InspectorViewModel::editName },
        { "description", &InspectorViewModel::setEditDescription, &InspectorViewModel::editDescription },
        { "version", &InspectorViewModel::setEditVersion, &InspectorViewModel::editVersion },
        { "argument hint", &InspectorViewModel::setEditArgumentHint, &InspectorViewModel::editArgumentHint },
        { "allowed tools", &InspectorViewModel::setEditAllowedTools, &InspectorViewModel::editAllowedTools },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        // Copied, because the getter returns a reference to the text that the setter is about to
        // change.
        const QString saved = (vm.get()->*c.get)();
        (vm.get()->*c.set)(saved + " ");
        EXPECT_TRUE(vm->isSkillDirty());
        vm->revertSkillEdits();
        EXPECT_FALSE(vm->isSkillDirty());
        EXPECT_EQ((vm.get()->*c.get)(), saved);
    }

    // Reverting edits to every field touches nothing else.
    for (const Case &c : cases)
        (vm.get()->*c.set)("edited");
    // A page is selected and the tab moved to 1 after loading. If reverting loaded the skill
    // afresh, the tab would go back to 0, as it did above, and the user would lose their place.
    const SkillPage page = vm->skillPages().first();
    vm->setSelectedSkillPage(page);
    vm->setSkillInspectorTab(1);
    vm->revertSkillEdits();
    EXPECT_FALSE(vm->isSkillDirty());
    EXPECT_EQ(vm->editAllowedTools(), "Read, Bash");
    EXPECT_EQ(vm->selectedSkillPage(), page);
    EXPECT_EQ(vm->skillInspectorTab(), 1);
    EXPECT_EQ(vm->skillPages().size(), 1);
    EXPECT_EQ(vm->skillVersions().size(), 1u);
}
