/*
 * Checks the model behind the project settings sheet: loading a project's appearance, branches and
 * origin address, and writing them back when Done is pressed. The fixture opens a model on the
 * stored project, waits for the load and counts dismissals, which tell a completed save from a
 * failed one. Settings are checked in the store, often after reopening it, and the remote in git
 * itself. A save depends on the values found by the load, so loading has to finish first.
 */
#include "SheetsTestSupport.h"

#include "ui/sheets/ProjectSettingsModel.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;

namespace {

class ProjectSettingsModelTest : public SheetsTest
{
protected:
    std::shared_ptr<ProjectSettingsModel> open(const QString &folder)
    {
        // A project already in the store is used again, and then the folder argument has no
        // effect. This is how a second open() in a test sees what the first one saved.
        auto project = fetchProject();
        if (!project)
            project = makeProject(folder);
        auto model = ProjectSettingsModel::create(project, context());
        // A new spy for each model, so the dismissal count starts at zero with every open().
        m_dismissed = std::make_unique<QSignalSpy>(model.get(), &ProjectSettingsModel::onDismiss);
        model->loadSettings();
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_TRUE(waitUntil([&] { return !model->isLoading(); }, 30000));
        return model;
    }
    // Presses Done and waits for the remote step, if any.
    void done(ProjectSettingsModel &model)
    {
        model.saveSettings();
        // Ends at once when the save needed no git command. As in any helper, a failed ASSERT here
        // does not stop the calling test.
        ASSERT_TRUE(waitUntil([&] { return !model.isSavingRemote(); }, 30000));
    }
    QString remotes(const QString &repo) { return git(repo, { "remote", "-v" }); }

    std::unique_ptr<QSignalSpy> m_dismissed;
};

TEST(ProjectSettingsChoices, twelveColoursAndFortySymbols)
{
    EXPECT_EQ(ProjectSettingsModel::colorOptions().size(), 12);
    // The defaults stand first in both lists, so the first choice shown is also the one stored as
    // absent.
    EXPECT_EQ(ProjectSettingsModel::colorOptions().first().hex, ProjectSettingsModel::defaultColorHex);
    EXPECT_EQ(ProjectSettingsModel::iconOptions().size(), 40);
    EXPECT_EQ(ProjectSettingsModel::iconOptions().first(), ProjectSettingsModel::defaultIconName);
    const QStringList &icons = ProjectSettingsModel::iconOptions();
    // A set drops duplicates, so a size of 40 proves that no symbol is offered twice.
    EXPECT_EQ(QSet<QString>(icons.begin(), icons.end()).size(), 40);
}

TEST_F(ProjectSettingsModelTest, defaultsAreStoredAsAbsent)
{
    const QString repo = makeCommittedRepo(QStringLiteral("repo"));
    {
        // The block ends the model's life before the store is reopened below.
        auto model = open(repo);
        EXPECT_EQ(model->selectedIconName(), QStringLiteral("folder.fill"));
        EXPECT_EQ(model->selectedColorHex(), QStringLiteral("007AFF"));
        EXPECT_EQ(model->selectedBranch(), QString());
        model->setSelectedIconName(QStringLiteral("cpu"));
        model->setSelectedColorHex(QStringLiteral("FF9500"));
        model->setSelectedBranch(QStringLiteral("main"));
        done(*model);
    }
    // Reading through a reopened store shows that the values were saved and not just set on the
    // object in memory.
    reopenStore();
    EXPECT_EQ(fetchProject()->iconName(), QStringLiteral("cpu"));
    EXPECT_EQ(fetchProject()->colorHex(), QStringLiteral("FF9500"));
    EXPECT_EQ(fetchProject()->defaultNewBranch(), QStringLiteral("main"));
    {
        auto model = open(repo);
        EXPECT_EQ(model->selectedColorHex(), QStringLiteral("FF9500"));
        // The defaults are chosen explicitly here, replacing stored values. They must be stored as
        // absent, just as if nothing had been picked; for the branch the empty string plays that
        // part.
        model->setSelectedIconName(QStringLiteral("folder.fill"));
        model->setSelectedColorHex(QStringLiteral("007AFF"));
        model->setSelectedBranch(QString());
        done(*model);
        EXPECT_EQ(m_dismissed->count(), 1);
    }
    reopenStore();
    EXPECT_FALSE(fetchProject()->iconName().has_value());
    EXPECT_FALSE(fetchProject()->colorHex().has_value());
    EXPECT_FALSE(fetchProject()->defaultNewBranch().has_value());
}

TEST_F(ProjectSettingsModelTest, doneWaitsForTheLoadSoAStoredBaseBranchSurvives)
{
    const QString repo = makeCommittedRepo(QStringLiteral("repo"));
    auto project = makeProject(repo);
    // A name that git does not list, so it can be lost if a save takes its value from the branch
    // list.
    project->setDefaultNewBranch(QStringLiteral("gone-branch"));
    context().save();
    // Created directly, since open() would wait for the load and the state during loading could
    // not be tested.
    auto model = ProjectSettingsModel::create(project, context());
    QSignalSpy dismissed(model.get(), &ProjectSettingsModel::onDismiss);
    model->loadSettings();
    EXPECT_TRUE(model->isLoading());
    EXPECT_TRUE(model->isDoneDisabled());
    model->saveSettings(); // too early: ignored
    EXPECT_EQ(dismissed.count(), 0);
    EXPECT_EQ(project->defaultNewBranch(), QStringLiteral("gone-branch"));
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading(); }, 30000));
    EXPECT_FALSE(model->isDoneDisabled());
    // Not among the listed branches, and still written back unchanged.
    EXPECT_EQ(model->selectedBranch(), QStringLiteral("gone-branch"));
    model->saveSettings();
    // Counted without waiting: with the remote unchanged, the save finishes and closes the sheet
    // within the call.
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_EQ(project->defaultNewBranch(), QStringLiteral("gone-branch"));
}

TEST_F(ProjectSettingsModelTest, remoteIsAddedSetAndRemovedAsLoaded)
{
    const QString repo = makeCommittedRepo(QStringLiteral("repo"));
    {
        auto model = open(repo);
        EXPECT_EQ(model->remoteOriginURL(), QString());
        // The spaces around the address are removed before git sees it. Adding a remote does not
        // contact the server, so an address that cannot be reached is enough.
        model->setRemoteOriginURL(QStringLiteral("  https://example.invalid/a.git  "));
        done(*model);
        EXPECT_EQ(m_dismissed->count(), 1);
        EXPECT_TRUE(remotes(repo).contains(QStringLiteral("origin\thttps://example.invalid/a.git (fetch)")));
    }
    {
        auto model = open(repo);
        // The address found by the load decides the git command: nothing to a.git adds, a.git to
        // b.git changes, and b.git to nothing removes. Each block reopens the model so that it
        // starts from the previous result.
        EXPECT_EQ(model->originalRemoteURL(), QStringLiteral("https://example.invalid/a.git"));
        model->setRemoteOriginURL(QStringLiteral("https://example.invalid/b.git"));
        done(*model);
        EXPECT_EQ(m_dismissed->count(), 1);
        EXPECT_TRUE(remotes(repo).contains(QStringLiteral("origin\thttps://example.invalid/b.git (fetch)")));
    }
    {
        auto model = open(repo);
        model->setRemoteOriginURL(QString());
        done(*model);
        EXPECT_EQ(m_dismissed->count(), 1);
        EXPECT_EQ(remotes(repo).trimmed(), QString());
    }
    {
        // Only spaces where nothing was: no git command, the sheet closes.
        auto model = open(repo);
        model->setRemoteOriginURL(QStringLiteral("   "));
        done(*model);
        EXPECT_EQ(m_dismissed->count(), 1);
        EXPECT_EQ(remotes(repo).trimmed(), QString());
    }
}

TEST_F(ProjectSettingsModelTest, aFailedRemoteChangeKeepsTheSheetOpenWithGitsMessage)
{
    const QString repo = makeCommittedRepo(QStringLiteral("repo"));
    // The order matters: the second case leaves an origin in the shared repository, while the
    // first must find none and leaves none.
    const struct {
        const char *address;
        const char *expected; // part of the message
    } cases[] = {
        // Refused before git runs: git would read it as an option.
        { "--upload-pack=touch /tmp/x", "must not begin with '-'" },
        // Added after loading: the decision rests on what was loaded, and git refuses the add.
        { "https://example.invalid/late.git", "already exists" },
    };
    for (const auto &c : cases) {
        auto model = open(repo);
        // Runs after open(), so the model still believes that there is no origin and chooses to
        // add one.
        if (QString::fromUtf8(c.expected).contains(QStringLiteral("exists")))
            git(repo, { "remote", "add", "origin", "https://example.invalid/first.git" });
        model->setRemoteOriginURL(QString::fromUtf8(c.address));
        done(*model);
        EXPECT_EQ(m_dismissed->count(), 0) << c.address;
        const QString message = model->errorMessage().value_or(QString());
        EXPECT_TRUE(message.startsWith(QStringLiteral("Failed to update remote: "))) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.expected))) << message.toStdString();
        // Done is available again, so the user can correct the address and retry in the same
        // sheet.
        EXPECT_FALSE(model->isDoneDisabled());
        // A failed change does not update the loaded address, so a retry starts from the same
        // decision.
        EXPECT_EQ(model->originalRemoteURL(), QString());
    }
    // The origin added behind the model's back is not overwritten by the failed save.
    EXPECT_TRUE(remotes(repo).contains(QStringLiteral("first.git")));
}

TEST_F(ProjectSettingsModelTest, aFolderThatIsNotARepositoryOffersNothingAndSaysNothing)
{
    const QString folder = tempPath(QStringLiteral("plain"));
    QDir().mkpath(folder);
    auto model = open(folder);
    EXPECT_TRUE(model->branches().isEmpty());
    EXPECT_EQ(model->remoteOriginURL(), QString());
    // A missing repository is not treated as an error here: branches and address stay empty
    // without a message.
    EXPECT_FALSE(model->errorMessage().has_value());
}

TEST_F(ProjectSettingsModelTest, branchesAndOriginAreLoaded)
{
    const QString origin = makeOrigin(QStringLiteral("origin"), { "main" });
    const QString repo = cloneOf(origin, QStringLiteral("clone"));
    git(repo, { "branch", "dev" });
    auto model = open(repo);
    QStringList names;
    for (const GitBranch &b : model->branches())
        names << b.name;
    // The clone also has remote branches such as origin/main, but just the local ones are offered,
    // sorted by name.
    EXPECT_EQ(names, (QStringList { "dev", "main" }));
    EXPECT_EQ(model->remoteOriginURL(), origin);
    EXPECT_EQ(model->originalRemoteURL(), origin);
}

TEST_F(ProjectSettingsModelTest, changingTheFolderSavesPathAndNameAtOnce)
{
    const QString repo = makeCommittedRepo(QStringLiteral("repo"));
    const QString moved = makeCommittedRepo(QStringLiteral("elsewhere"));
    {
        auto model = open(repo);
        model->applyChosenFolder(QUrl::fromLocalFile(moved));
        // The folder change is stored without pressing Done, and the sheet stays open for further
        // settings.
        EXPECT_EQ(m_dismissed->count(), 0);
    }
    reopenStore();
    EXPECT_EQ(fetchProject()->path(), QUrl::fromLocalFile(moved));
    // The name follows the last part of the new path, replacing the earlier project name.
    EXPECT_EQ(fetchProject()->name(), QStringLiteral("elsewhere"));
}

TEST_F(ProjectSettingsModelTest, aStoredColourOutsideThePaletteIsKeptAndStillTints)
{
    const QString repo = makeCommittedRepo(QStringLiteral("repo"));
    auto project = makeProject(repo);
    // Differs from the palette's "FF9500" by the hash sign and the small letters, so a save that
    // normalized the value or replaced it with a palette entry would be noticed.
    project->setColorHex(QStringLiteral("#ff9500"));
    context().save();
    auto model = open(repo);
    EXPECT_EQ(model->selectedColorHex(), QStringLiteral("#ff9500"));
    // The hash sign and the case do not matter for the tint: ff, 95 and 00 are read as red 255,
    // green 149 and blue 0.
    EXPECT_EQ(model->effectiveColor(), QColor(0xFF, 0x95, 0x00));
    done(*model);
    EXPECT_EQ(project->colorHex(), QStringLiteral("#ff9500"));
}

} // namespace
