/*
 * Gives the sheet tests a store on disk and git repositories, both in temporary folders. SetUp
 * prepares the git fixture, turns animations off and opens the store; TearDown closes the store
 * before the git fixture goes. Records are made through context(), and since autosave is off they
 * reach the disk on an explicit save().
 */
#pragma once

#include "git/GitRepoFixture.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "platform/store/ModelContainer.h"
#include "ui/design/DesignTokens.h"

#include <memory>

namespace corvane::test {

// Real git in temporary repositories plus a real store in the temporary folder.
class SheetsTest : public GitRepoTest
{
protected:
    void SetUp() override
    {
        GitRepoTest::SetUp();
        design::Timing::setAnimationsEnabled(false);
        openStore();
    }
    void TearDown() override
    {
        // The store's files lie in the temporary folder, so the container is let go before the
        // base fixture is torn down.
        m_container.reset();
        GitRepoTest::TearDown();
    }

    void openStore()
    {
        store::StoreConfiguration config;
        config.name = QStringLiteral("Sheets");
        config.folder = tempPath(QStringLiteral("store"));
        QDir().mkpath(config.folder);
        // Lets go of the old container before opening the same folder again; plain assignment
        // would open the second while the first was still held.
        m_container.reset();
        m_container = store::ModelContainer::open(modelSchema(), config);
        // Without autosave, what a reopened store contains is exactly what the code under test
        // saved.
        context().setAutosaveEnabled(false);
    }
    // Closes the store and opens it again, so that what follows reads what was saved.
    void reopenStore() { openStore(); }
    store::ModelContext &context() { return m_container->mainContext(); }

    store::Ref<Project> makeProject(const QString &folder, const QString &name = QStringLiteral("demo"))
    {
        auto project = context().insert(store::make<Project>(name, QUrl::fromLocalFile(folder), 0));
        context().save();
        return project;
    }
    // Returns the first project or null when the store has none; meant for tests with a single
    // project.
    store::Ref<Project> fetchProject()
    {
        auto projects = context().fetch<Project>();
        return projects.empty() ? nullptr : projects.front();
    }

    // A repository on main with one commit.
    QString makeCommittedRepo(const QString &name)
    {
        const QString dir = makeRepo(name);
        commitFile(dir, QStringLiteral("README"), "hello\n", QStringLiteral("first"));
        return dir;
    }
    QString head(const QString &dir, const QString &rev = QStringLiteral("HEAD"))
    {
        return git(dir, { QStringLiteral("rev-parse"), rev }).trimmed();
    }
    QString currentBranch(const QString &dir)
    {
        // Git prints the word HEAD here when no branch is checked out.
        return git(dir, { QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD") }).trimmed();
    }
    QStringList localBranches(const QString &dir)
    {
        // The output ends with a newline, which would otherwise add an empty name to the list.
        return git(dir, { QStringLiteral("branch"), QStringLiteral("--format=%(refname:short)") })
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    std::shared_ptr<store::ModelContainer> m_container;
};

} // namespace corvane::test
