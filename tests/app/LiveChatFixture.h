#pragma once

#include "OpenChatWindow.h"
#include "AppTestSupport.h"
#include "FakeAgentTool.h"

#include "agent/ToolLocator.h"
#include "app/MainSplitViewController.h"
#include "app/MainWindowController.h"
#include "model/Message.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/chat/ChatInputView.h"
#include "ui/chat/ChatTextView.h"
#include "ui/chat/ChatViewController.h"
#include "ui/transcript/MessageView.h"
#include "ui/transcript/SystemMessageView.h"
#include "ui/transcript/TranscriptView.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace corvane::test {

// A chat of a workspace on a git checkout, shown in the real main window, its session's timers on
// the test's manual clock, and the fake agent tools playing a scenario.
class LiveChatTest : public AppStoreTest
{
protected:
    void SetUp() override
    {
        AppStoreTest::SetUp();
        repo = tempPath("repo");
        QDir().mkpath(repo);
        git(repo, { "init", "-q", "-b", "main" });
        ASSERT_FALSE(HasFatalFailure());
        fakeTool = std::make_unique<FakeAgentTool>(homePath(), tempPath());
        ToolLocator::setShared(fakeTool->locator());
        SessionEnvironment environment;
        environment.clock = &m_clock;
        sessions = std::make_unique<SessionManager>(environment);
        sessions->setModelContainer(m_container);
        SessionManager::setShared(sessions.get());
        project = store::make<Project>(QStringLiteral("repo"), QUrl::fromLocalFile(repo), 0, std::nullopt);
        project->setId(QUuid::createUuid());
        project->setCreatedAt(QDateTime::currentDateTimeUtc());
        context().insert(project);
        addLiveChat(QStringLiteral("Fix login"));
    }
    void TearDown() override
    {
        window.reset();
        if (sessions)
            sessions->closeAll();
        SessionManager::setShared(nullptr);
        sessions.reset();
        ToolLocator::setShared(nullptr);
        AppStoreTest::TearDown();
    }

    static QJsonObject out(const QString &json)
    {
        return QJsonObject { { "out", QJsonDocument::fromJson(json.toUtf8()).object() } };
    }
    static QJsonObject waitForTurn() { return QJsonObject { { "waitStdin", "\"type\":\"user\"" } }; }
    static QJsonObject init()
    {
        return out(R"({"type":"system","subtype":"init","session_id":"s-1","model":"opus","tools":[]})");
    }
    static QJsonObject assistantText(const QString &text)
    {
        return out(QString::fromUtf8(
            QJsonDocument(
                QJsonObject { { "type", "assistant" },
                              { "message",
                                QJsonObject { { "content",
                                                QJsonArray { QJsonObject { { "type", "text" },
                                                                           { "text", text } } } } } } })
                .toJson(QJsonDocument::Compact)));
    }

    // A new chat in a workspace of its own; `chat` from now on.
    void addLiveChat(const QString &name)
    {
        auto workspace = addWorkspace(name, project);
        chat = addChat(name, project);
        chat->setWorkspace(workspace);
        context().save();
    }

    // The real window on the chat; its chat view once it shows the chat.
    ui::ChatViewController *showChat()
    {
        return openWindowOnChat(window, m_container, chat,
                                [](ui::ChatViewController *view) { return view->inputView() != nullptr; });
    }
    // Types a turn into the composer and presses Return.
    static void send(ui::ChatViewController *view, const QString &text)
    {
        QTest::keyClicks(view->inputView()->textView(), text);
        QTest::keyClick(view->inputView()->textView(), Qt::Key_Return);
    }
    // The lines of standard input the tool was sent that contain `needle`.
    int linesSent(const QString &needle) const
    {
        int count = 0;
        for (const QJsonObject &entry : fakeTool->recorded())
            if (entry.value("event") == "stdin" && entry.value("line").toString().contains(needle))
                ++count;
        return count;
    }
    QStringList events() const
    {
        QStringList names;
        for (const QJsonObject &entry : fakeTool->recorded())
            names << entry.value("event").toString();
        return names;
    }
    qint64 toolPid() const
    {
        for (const QJsonObject &entry : fakeTool->recorded())
            if (entry.value("event") == "start")
                return qint64(entry.value("pid").toDouble());
        return 0;
    }
    // The newest message that is not the thinking indicator, which follows each part of a turn.
    static store::Ref<Message> lastMessage(const ChatSession *session)
    {
        if (!session)
            return nullptr;
        const auto &messages = session->messages();
        for (auto message = messages.rbegin(); message != messages.rend(); ++message)
            if ((*message)->role() != MessageRole::thinking)
                return *message;
        return nullptr;
    }
    // The text of the transcript's last system line that has a widget, else empty.
    static QString lastSystemLine(transcript::TranscriptView *view)
    {
        for (int row = view->rowCount() - 1; row >= 0; --row)
            if (auto *message = qobject_cast<transcript::MessageView *>(view->rowWidget(row)))
                if (auto *line = qobject_cast<transcript::SystemMessageView *>(message->row()))
                    return line->content();
        return {};
    }

    QString repo;
    std::unique_ptr<FakeAgentTool> fakeTool;
    std::unique_ptr<SessionManager> sessions;
    store::Ref<Project> project;
    store::Ref<Chat> chat;
    std::unique_ptr<MainWindowController> window;
};

} // namespace corvane::test
