#pragma once

#include "OpenChatWindow.h"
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
#include "ui/sourcecontrol/BranchPickerView.h"

#include <QDir>
#include <QProcess>

namespace corvane::test {

// A chat of a workspace on a real git checkout ("main" with one commit, and `otherBranch`), fake
// agent tools, and the real main window that shows it.
class ChatWindowTest : public AppStoreTest
{
protected:
    explicit ChatWindowTest(QString otherBranch)
        : m_otherBranch(std::move(otherBranch))
    {
    }

    void SetUp() override
    {
        AppStoreTest::SetUp();
        repo = tempPath("repo");
        QDir().mkpath(repo);
        git(repo, { "init", "-q", "-b", "main" });
        git(repo, { "commit", "-q", "--allow-empty", "-m", "first" });
        git(repo, { "branch", m_otherBranch });
        ASSERT_FALSE(HasFatalFailure());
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

    // Opens the window on the chat; the chat view once its branch button shows "main", else null.
    ui::ChatViewController *showChatInWindow()
    {
        return openWindowOnChat(
            window, m_container, chat,
            [](ui::ChatViewController *view) { return view->header()->branchButton()->text() == "main"; }, 30000);
    }

    // Clicks the header's branch button; the picker once its popover shows, else null.
    BranchPickerView *openPicker(ui::ChatViewController *view)
    {
        view->header()->branchButton()->click();
        BranchPickerView *picker = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] {
                ui::BranchPopover *popover = view->branchController()->popover();
                picker = popover && popover->isVisible() ? popover->picker() : nullptr;
                return picker != nullptr;
            },
            30000));
        return picker;
    }

    // What git prints in the checkout.
    QString gitOutput(const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(repo);
        process.start(QStringLiteral("git"), arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QString repo;
    std::unique_ptr<test::FakeAgentTool> fakeTool;
    std::unique_ptr<SessionManager> sessions;
    store::Ref<Project> project;
    store::Ref<Chat> chat;
    std::unique_ptr<MainWindowController> window;

private:
    QString m_otherBranch;
};

} // namespace corvane::test
