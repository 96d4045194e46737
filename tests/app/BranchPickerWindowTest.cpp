// The chat header's branch button in a real window: the picker lists the checkout's branches, a
// pick switches the checkout and the button, "New Branch..." opens the new-chat sheet.

#include "AppTestSupport.h"
#include "FakeAgentTool.h"

#include "agent/ToolLocator.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "session/SessionManager.h"
#include "ui/chat/BranchButtonController.h"
#include "ui/chat/ChatViewController.h"
#include "ui/chat/ChatViewHeader.h"
#include "ui/design/KestoButton.h"
#include "ui/sheets/NewChatSheetModel.h"
#include "ui/sheets/NewChatSheetView.h"
#include "ui/sourcecontrol/BranchPickerView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

class BranchPickerWindowTest : public AppStoreTest
{
protected:
    void SetUp() override
    {
        AppStoreTest::SetUp();
        repo = tempPath("repo");
        QDir().mkpath(repo);
        for (const QStringList &arguments :
             { QStringList { "init", "-q", "-b", "main" },
               QStringList { "-c", "user.name=T", "-c", "user.email=t@example.org", "commit", "-q",
                             "--allow-empty", "-m", "first" },
               QStringList { "branch", "feature/login" } }) {
            QProcess git;
            git.setWorkingDirectory(repo);
            git.start(QStringLiteral("git"), arguments);
            ASSERT_TRUE(git.waitForFinished(10000));
            ASSERT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
        }
        fakeTool = std::make_unique<test::FakeAgentTool>(homePath(), tempPath());
        ToolLocator::setShared(fakeTool->locator());
        sessions = std::make_unique<SessionManager>();
        sessions->setModelContainer(m_container);
        SessionManager::setShared(sessions.get());
        project = store::make<Project>(QStringLiteral("repo"), QUrl::fromLocalFile(repo), 0, std::nullopt,
                                       QString("main"));
        project->setId(QUuid::createUuid());
        context().insert(project);
        auto workspace = addWorkspace(QStringLiteral("Feature"), project);
        chat = addChat(QStringLiteral("Talk"), project);
        chat->setWorkspace(workspace);
        context().save();
    }
    void TearDown() override
    {
        window.reset();
        sessions->closeAll();
        SessionManager::setShared(nullptr);
        sessions.reset();
        ToolLocator::setShared(nullptr);
        AppStoreTest::TearDown();
    }
    QString head()
    {
        QProcess git;
        git.setWorkingDirectory(repo);
        git.start(QStringLiteral("git"), { "rev-parse", "--abbrev-ref", "HEAD" });
        git.waitForFinished(10000);
        return QString::fromUtf8(git.readAllStandardOutput()).trimmed();
    }
    BranchPickerView *openPicker(ui::ChatViewController *chatView)
    {
        chatView->header()->branchButton()->click();
        BranchPickerView *picker = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] {
                ui::BranchPopover *popover = chatView->branchController()->popover();
                picker = popover && popover->isVisible() ? popover->picker() : nullptr;
                return picker != nullptr;
            },
            30000));
        return picker;
    }

    QString repo;
    std::unique_ptr<test::FakeAgentTool> fakeTool;
    std::unique_ptr<SessionManager> sessions;
    store::Ref<Project> project;
    store::Ref<Chat> chat;
    std::unique_ptr<MainWindowController> window;
};

TEST_F(BranchPickerWindowTest, ThePickerSwitchesTheCheckoutAndOpensTheNewBranchSheet)
{
    window = std::make_unique<MainWindowController>(m_container, 1);
    window->splitViewController()->setAnimationDuration(0);
    window->showWindow();
    window->splitViewController()->showChat(chat);
    ui::ChatViewController *chatView = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            chatView = window->splitViewController()->chatViewController();
            return chatView && chatView->currentChat() && chatView->currentChat()->id() == chat->id()
                && chatView->header()->branchButton()->text() == "main";
        },
        30000));

    BranchPickerView *picker = openPicker(chatView);
    ASSERT_TRUE(picker);
    QStringList names;
    for (const GitBranch &branch : picker->filteredBranches())
        names << branch.name;
    EXPECT_EQ(names, QStringList({ "feature/login", "main" }));
    QListView *list = picker->listView();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(picker->listModel()->index(0)).center());
    ASSERT_TRUE(
        waitUntil([&] { return chatView->header()->branchButton()->text() == "feature/login"; }, 30000));
    EXPECT_EQ(head(), "feature/login");
    EXPECT_EQ(project->currentBranch(), QString("feature/login"));

    picker = openPicker(chatView);
    ASSERT_TRUE(picker);
    picker->newBranchButton()->click();
    NewChatSheetView *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        const auto sheets = chatView->view()->window()->findChildren<NewChatSheetView *>();
        sheet = sheets.isEmpty() ? nullptr : sheets.front();
        return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(sheet->model().mode(), WorkspaceCreationMode::newBranch);
    sheet->close();
}

} // namespace
