// A file tab covers the chat in the real window; leaving its workspace, by the sidebar or by an
// import, shows the next chat's transcript with its rows.

#include "ChatWindowFixture.h"

#include "git/OpenFileService.h"
#include "ui/files/FileTreeItemModel.h"
#include "ui/files/FilesView.h"
#include "ui/inspector/InspectorView.h"
#include "ui/sidebar/SidebarPresenter.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/transcript/TranscriptView.h"

#include <QFile>

using namespace corvane;
using namespace corvane::test;

namespace {

class FileTabWindowTest : public ChatWindowTest
{
protected:
    FileTabWindowTest()
        : ChatWindowTest(QStringLiteral("other"))
    {
    }

    void SetUp() override
    {
        ChatWindowTest::SetUp();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        addMessage(chat, now.addSecs(-60));
        addMessage(chat, now.addSecs(-30));
        other = addWorkspace(QStringLiteral("Second"), project);
        otherChat = addChat(QStringLiteral("Next"), project);
        otherChat->setWorkspace(other);
        other->setActiveChatId(otherChat->id());
        addMessage(otherChat, now.addSecs(-20));
        chat->workspace()->setActiveChatId(chat->id());
        context().save();
        QFile file(repo + "/notes.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello\n");
    }

    void TearDown() override
    {
        for (const store::Ref<Workspace> &workspace : { chat->workspace(), other }) {
            for (const OpenFilePtr &file : OpenFileService::shared().openFiles(workspace->id()))
                OpenFileService::shared().close(file->url, workspace->id(), false);
        }
        ChatWindowTest::TearDown();
    }

    ui::ChatViewController *chatView() { return window->splitViewController()->chatViewController(); }

    transcript::TranscriptView *transcriptView()
    {
        return chatView()->transcriptView();
    }

    // The chat's transcript is on screen with its stored rows, the first one drawn.
    bool transcriptShows(const store::Ref<Chat> &shown)
    {
        transcript::TranscriptView *view = transcriptView();
        if (!view || !chatView()->currentChat() || chatView()->currentChat()->id() != shown->id())
            return false;
        if (!view->isVisible() || view->rowCount() == 0)
            return false;
        const QWidget *first = view->rowWidget(0);
        return first && first->isVisible() && first->visibleRegion().boundingRect().height() > 0;
    }

    // Clicks notes.txt in the Files tab of the window's workspace; its editor covers the chat.
    void openNotesFromTheFilesTab()
    {
        FilesView *files = window->splitViewController()->inspectorView()->filesView();
        const QUrl url = QUrl::fromLocalFile(repo + "/notes.txt");
        ASSERT_TRUE(waitUntil([&] { return files->itemModel()->indexOf(url).isValid(); }, 10000));
        files->clickRow(files->itemModel()->indexOf(url));
        ASSERT_NE(chatView()->fileEditorOverlay(), nullptr);
        ASSERT_TRUE(chatView()->fileEditorOverlay()->isVisible());
        EXPECT_FALSE(transcriptView()->isVisible());
    }

    store::Ref<Workspace> other;
    store::Ref<Chat> otherChat;
};

TEST_F(FileTabWindowTest, LeavingAWorkspaceWhoseFileWasShownShowsTheNextChatsRows)
{
    ASSERT_TRUE(showChatInWindow());
    SidebarViewState *sidebar = window->splitViewController()->sidebarView()->state();
    const store::Ref<Workspace> first = chat->workspace();
    sidebar->selectWorkspace(first);
    ASSERT_TRUE(waitUntil([&] { return transcriptShows(chat); }, 10000));

    // Another workspace picked in the sidebar while the file covers the chat.
    openNotesFromTheFilesTab();
    sidebar->selectWorkspace(other);
    EXPECT_EQ(chatView()->fileEditorOverlay(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return transcriptShows(otherChat); }, 10000));

    // Back: the first workspace's file tab covers its chat again; closing the tab shows the chat.
    sidebar->selectWorkspace(first);
    ASSERT_NE(chatView()->fileEditorOverlay(), nullptr);
    EXPECT_FALSE(transcriptView()->isVisible());
    OpenFileService::shared().close(QUrl::fromLocalFile(repo + "/notes.txt"), first->id(), false);
    EXPECT_TRUE(waitUntil([&] { return transcriptShows(chat); }, 10000));

    // An import ends by showing the imported workspace, the file still covering the chat.
    openNotesFromTheFilesTab();
    ImportedWorkspaces imported;
    imported.workspaceIds = { other->id() };
    sidebar->showImported(project->id(), imported);
    EXPECT_EQ(chatView()->fileEditorOverlay(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return transcriptShows(otherChat); }, 10000));
}

} // namespace
