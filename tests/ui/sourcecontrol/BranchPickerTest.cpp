// The branch picker offscreen: its filter, the remote tab's one load, refreshes and the rows.

#include "PullRequestTestSupport.h"
#include "TestSupport.h"

#include "platform/Log.h"
#include "ui/design/KestoButton.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/sheets/SegmentedPicker.h"
#include "ui/sourcecontrol/BranchPickerView.h"

#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace corvane;
using namespace corvane::test;

namespace {

QStringList names(const QList<GitBranch> &branches)
{
    QStringList result;
    for (const GitBranch &branch : branches)
        result << branch.name;
    return result;
}

class BranchPickerTest : public CorvaneTest
{
protected:
    void SetUp() override
    {
        CorvaneTest::SetUp();
        picker = std::make_unique<BranchPickerView>(
            QList<GitBranch> { localBranch("main"), localBranch("feature/login"), localBranch("my-feat") },
            QString("main"));
        picker->setRefreshAction([this] { return fakeLoad(&refresh); });
        picker->setFetchRemoteAction([this] { return fakeLoad(&remote); });
        remote.result = { remoteBranch("origin/main"), remoteBranch("origin/feature/x") };
    }
    void TearDown() override
    {
        picker.reset();
        CorvaneTest::TearDown();
    }
    void waitIdle()
    {
        ASSERT_TRUE(waitUntil([&] { return !picker->isRefreshing(); }));
    }
    QStringList shownRows() const
    {
        QStringList result;
        for (int row = 0; row < picker->listModel()->rowCount(); ++row)
            result << picker->listModel()->index(row).data().toString();
        return result;
    }

    FakeBranchLoader refresh;
    FakeBranchLoader remote;
    std::unique_ptr<BranchPickerView> picker;
};

TEST_F(BranchPickerTest, SearchKeepsNamesContainingTheTextIgnoringCase)
{
    const QList<GitBranch> all { localBranch("main"), localBranch("feature/login"), localBranch("my-feat"),
                                 localBranch("fix typo"), localBranch("Feat-B") };
    struct Case {
        QString search;
        QStringList kept;
    };
    const std::vector<Case> cases {
        { "", { "main", "feature/login", "my-feat", "fix typo", "Feat-B" } },
        { "FEAT", { "feature/login", "my-feat", "Feat-B" } },
        { " typo", { "fix typo" } },
        { " ", { "fix typo" } },
        { "feat ", {} },
        { "nothing", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        EXPECT_EQ(names(BranchPickerView::filterBranches(all, c.search)), c.kept);
    }

    // Typed into the field, the rows follow; clearing shows the list again in its order.
    QTest::keyClicks(picker->searchField(), "FEAT");
    EXPECT_EQ(picker->searchText(), "FEAT");
    EXPECT_EQ(shownRows(), QStringList({ "feature/login", "my-feat" }));
    picker->searchField()->clear();
    EXPECT_EQ(shownRows(), QStringList({ "main", "feature/login", "my-feat" }));
    picker->setSearchText("zzz");
    EXPECT_TRUE(shownRows().isEmpty());
    EXPECT_TRUE(picker->newBranchButton()->isVisibleTo(picker.get()));
}

TEST_F(BranchPickerTest, TheRemoteTabLoadsOnceAndAFailedLoadIsRetried)
{
    picker->show();
    remote.fails = true;
    LogCapture logs;
    picker->tabPicker()->activated(1);
    EXPECT_EQ(picker->selectedTab(), BranchTab::remote);
    waitIdle();
    EXPECT_EQ(remote.calls, 1);
    EXPECT_FALSE(picker->hasLoadedRemote());
    EXPECT_TRUE(picker->filteredBranches().isEmpty());
    EXPECT_TRUE(logs.contains("[BranchPicker] Failed to load remote branches: offline"));

    // Back and forth: the next visit tries again and shows the spinner until the list is in.
    remote.fails = false;
    remote.gate.close();
    picker->setSelectedTab(BranchTab::local);
    picker->setSelectedTab(BranchTab::remote);
    EXPECT_EQ(remote.calls, 2);
    EXPECT_TRUE(picker->isRefreshing());
    EXPECT_TRUE(picker->spinner()->isVisible());
    EXPECT_FALSE(picker->refreshButton()->isEnabled());
    EXPECT_TRUE(shownRows().isEmpty());
    remote.gate.open();
    waitIdle();
    EXPECT_TRUE(picker->hasLoadedRemote());
    EXPECT_EQ(shownRows(), QStringList({ "origin/main", "origin/feature/x" }));
    EXPECT_FALSE(picker->spinner()->isVisible());

    picker->setSelectedTab(BranchTab::local);
    picker->setSelectedTab(BranchTab::remote);
    EXPECT_FALSE(picker->isRefreshing());
    EXPECT_EQ(remote.calls, 2);
    EXPECT_EQ(refresh.calls, 0);
}

TEST_F(BranchPickerTest, ARefreshFillsTheListOfTheTabItBeganOn)
{
    picker->show();
    QStringList order;
    refresh.order = remote.order = &order;
    refresh.name = "refresh";
    remote.name = "remote";

    // Begun on Local, ended after a switch to Remote: the local list takes the result.
    refresh.result = { localBranch("main"), localBranch("fresh") };
    refresh.gate.close();
    QSignalSpy ended(picker.get(), &BranchPickerView::loadEnded);
    picker->refreshButton()->click();
    EXPECT_TRUE(picker->isRefreshing());
    picker->refresh(); // the button is disabled meanwhile: no second run
    EXPECT_EQ(refresh.calls, 1);
    picker->setSelectedTab(BranchTab::remote);
    refresh.gate.open();
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 2; }));
    EXPECT_EQ(names(picker->branches()), QStringList({ "main", "fresh" }));
    EXPECT_EQ(names(picker->remoteBranches()), QStringList({ "origin/main", "origin/feature/x" }));

    // On Remote: both actions in order, only the remote list replaced.
    order.clear();
    refresh.result = { localBranch("ignored") };
    remote.result = { remoteBranch("origin/new") };
    picker->refresh();
    waitIdle();
    EXPECT_EQ(order, QStringList({ "refresh", "remote" }));
    EXPECT_EQ(names(picker->branches()), QStringList({ "main", "fresh" }));
    EXPECT_EQ(shownRows(), QStringList({ "origin/new" }));

    // A failure stops the spinner and keeps both lists.
    refresh.fails = true;
    LogCapture logs;
    picker->refresh();
    waitIdle();
    EXPECT_TRUE(logs.contains("[BranchPicker] Refresh failed: offline"));
    EXPECT_EQ(names(picker->remoteBranches()), QStringList({ "origin/new" }));
    EXPECT_TRUE(picker->refreshButton()->isEnabled());
}

TEST_F(BranchPickerTest, RowsMarkTheCurrentBranchAndReportClicks)
{
    EXPECT_EQ(picker->size(), QSize(250, 340));
    picker->show();
    BranchPickerListModel *model = picker->listModel();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_TRUE(model->index(0).data(BranchPickerListModel::isCurrentRole).toBool());
    EXPECT_FALSE(model->index(1).data(BranchPickerListModel::isCurrentRole).toBool());
    EXPECT_FALSE(model->index(1).data(BranchPickerListModel::isRemoteRole).toBool());

    QStringList selected;
    QObject::connect(picker.get(), &BranchPickerView::branchSelected,
                     [&](const GitBranch &branch) { selected << branch.name; });
    QSignalSpy newBranch(picker.get(), &BranchPickerView::newBranchRequested);
    QListView *list = picker->listView();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(1)).center());
    EXPECT_EQ(selected, QStringList({ "feature/login" }));
    picker->newBranchButton()->click();
    EXPECT_EQ(newBranch.size(), 1);

    // Remote rows: the cloud, and a check only for an exact name.
    picker->setSelectedTab(BranchTab::remote);
    waitIdle();
    EXPECT_TRUE(model->index(0).data(BranchPickerListModel::isRemoteRole).toBool());
    EXPECT_FALSE(model->index(0).data(BranchPickerListModel::isCurrentRole).toBool());

    // Without a current branch nothing is checked; showing again starts from the first list.
    BranchPickerView plain({ localBranch("main") }, std::nullopt);
    EXPECT_FALSE(plain.listModel()->index(0).data(BranchPickerListModel::isCurrentRole).toBool());
}

} // namespace
