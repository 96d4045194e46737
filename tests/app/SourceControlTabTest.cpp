#include "AppTestSupport.h"

#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoTabBar.h"
#include "ui/inspector/InspectorView.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/sourcecontrol/BranchSelectSheetView.h"
#include "ui/sourcecontrol/CommitTextInputView.h"
#include "ui/sourcecontrol/ModifiedFilesList.h"
#include "ui/sourcecontrol/ModifiedFilesModel.h"
#include "ui/sourcecontrol/ModifiedView.h"
#include "ui/sourcecontrol/PushStatusButton.h"
#include "ui/windows/DiffWindowController.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// The window's source-control tab over a clone of a bare origin, with real git.
class SourceControlTabTest : public AppStoreTest
{
protected:
    void SetUp() override
    {
        AppStoreTest::SetUp();
        for (const char *name : { "GIT_CONFIG_GLOBAL", "GIT_CONFIG_NOSYSTEM" })
            saved.insert(name, qgetenv(name));
        QFile config(tempPath("gitconfig"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(
            "[user]\n\tname = Test User\n\temail = test@example.com\n[init]\n\tdefaultBranch = main\n");
        config.close();
        qputenv("GIT_CONFIG_GLOBAL", tempPath("gitconfig").toLocal8Bit());
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
    }
    void TearDown() override
    {
        windows.clear();
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            if (it.value().isEmpty())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
        AppStoreTest::TearDown();
    }
    QString git(const QString &dir, const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(dir);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(QStringLiteral("git"), arguments);
        process.waitForFinished(60000);
        EXPECT_EQ(process.exitCode(), 0)
            << arguments.join(' ').toStdString() << ": " << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    void write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    MainSplitViewController *newWindow()
    {
        windows.push_back(std::make_unique<MainWindowController>(m_container, int(windows.size()) + 1));
        auto *controller = windows.back().get();
        controller->splitViewController()->setAnimationDuration(0);
        controller->showWindow();
        return controller->splitViewController();
    }
    void clickTab(design::KestoTabBar *bar, int position)
    {
        const QPoint at = bar->tabRect(position).center().toPoint();
        QTest::mouseClick(bar, Qt::LeftButton, {}, at);
    }

    QMap<QByteArray, QByteArray> saved;
    std::vector<std::unique_ptr<MainWindowController>> windows;
};

} // namespace

TEST_F(SourceControlTabTest, AChangeIsCommittedAndPushedAndABranchMergedFromTheWindow)
{
    // origin with main; the project is its clone, with a branch "side" to merge later.
    const QString seed = tempPath("seed");
    QDir().mkpath(seed);
    git(seed, { "init", "-q", "-b", "main" });
    write(seed + "/README.md", "hello\n");
    git(seed, { "add", "." });
    git(seed, { "commit", "-q", "-m", "seed" });
    const QString origin = tempPath("origin.git");
    git(tempPath(), { "init", "-q", "--bare", origin });
    git(seed, { "push", "-q", origin, "main" });
    git(tempPath(), { "clone", "-q", origin, tempPath("p") });
    const QString clone = tempPath("p");
    git(clone, { "checkout", "-q", "-b", "side" });
    write(clone + "/side.txt", "side\n");
    git(clone, { "add", "." });
    git(clone, { "commit", "-q", "-m", "side work" });
    git(clone, { "checkout", "-q", "main" });
    write(clone + "/README.md", "hello, world\n");

    auto project = addProject("p");
    auto workspace = addWorkspace("Feature", project);
    context().save();
    auto *split = newWindow();
    split->showWorkspace(workspace);
    InspectorView *inspector = split->inspectorView();
    ASSERT_TRUE(inspector->isVisible());

    // The Modified tab shows the tab with the changed file.
    clickTab(inspector->workspaceTabBar(), 1);
    ModifiedView *tab = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        tab = qobject_cast<ModifiedView *>(inspector->workspacePages()->currentWidget());
        return tab && tab->isVisible();
    }));
    ModifiedFilesList *list = tab->filesList();
    ASSERT_TRUE(waitUntil([&] { return list->filesModel()->rowCount() == 1; }, 30000));
    EXPECT_EQ(list->filesModel()->fileAt(0).path, "README.md");

    // A click on the row opens its diff window.
    const int diffs = int(DiffWindowController::openControllers().size());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->filesModel()->index(0)).center());
    EXPECT_EQ(int(DiffWindowController::openControllers().size()), diffs + 1);
    for (DiffWindowController *controller : DiffWindowController::openControllers())
        controller->window()->close();

    // Type a message, commit: the list empties; push: origin has the commit.
    QTest::keyClicks(tab->commitInput(), "Greet the world");
    ASSERT_TRUE(waitUntil([&] { return tab->commitButton()->isEnabled(); }));
    tab->commitButton()->click();
    ASSERT_TRUE(waitUntil([&] { return list->filesModel()->rowCount() == 0; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return tab->pushButton()->isVisible(); }, 30000));
    EXPECT_EQ(tab->pushButton()->countText(), QString("1"));
    tab->pushButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            return git(origin, { "log", "-1", "--format=%s", "main" }) == "Greet the world\n";
        },
        30000));

    // "Merge Branch...": pick "side", merged.
    QAction *merge = nullptr;
    for (QAction *action : tab->gitMenu()->actions()) {
        if (action->text() == "Merge Branch...")
            merge = action;
    }
    ASSERT_TRUE(merge);
    merge->trigger();
    ASSERT_TRUE(waitUntil([&] { return tab->mergeSheet() != nullptr; }, 30000));
    tab->mergeSheet()->clickBranch("side");
    tab->mergeSheet()->actionButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(clone + "/side.txt") && !split->inspectorModel()->isMerging(); }, 30000));
    EXPECT_EQ(split->inspectorModel()->gitMenuError(), std::nullopt);
}
