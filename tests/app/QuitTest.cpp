// Quitting with a chat mid-stream and a tool that ignores SIGTERM.

#include "AppTestSupport.h"
#include "ProcessTable.h"

#include "agent/ClaudeAdapter.h"
#include "FakeAgentTool.h"
#include "agent/ToolLocator.h"
#include "app/AppDelegate.h"
#include "model/Message.h"
#include "platform/ProcessReaper.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace corvane;
using namespace corvane::test;

namespace {

// Turns one line of the tool's stream, given as JSON text, into an "out" step of the scenario.
// Text that does not parse gives an empty object instead of an error.
QJsonObject out(const char *line)
{
    return QJsonObject { { "out", QJsonDocument::fromJson(line).object() } };
}

class QuitTest : public AppStoreTest
{
protected:
    void SetUp() override
    {
        AppStoreTest::SetUp();
        QDir().mkpath(tempPath("workspace"));
        m_fakeTool = std::make_unique<test::FakeAgentTool>(homePath(), tempPath());
        // The manager gets the addresses of the fixture's clock and notification center, so both
        // are declared before it and are destroyed after it.
        SessionEnvironment environment;
        environment.clock = &m_clock;
        environment.notificationCenter = &m_center;
        m_manager = std::make_unique<SessionManager>(environment);
        m_manager->setModelContainer(m_container);
        SessionManager::setShared(m_manager.get());
    }
    void TearDown() override
    {
        // Sessions close while the manager is still the shared one. The shared pointer is then
        // cleared before the manager is destroyed, so it never points at a dead object.
        m_manager->closeAll();
        SessionManager::setShared(nullptr);
        m_manager.reset();
        AppStoreTest::TearDown();
    }
    // Keeps the tool's recorded entries of one event in their order, so value(0) is the first of
    // that kind.
    QList<QJsonObject> recorded(const QString &event) const
    {
        QList<QJsonObject> entries;
        for (const QJsonObject &entry : m_fakeTool->recorded())
            if (entry.value("event").toString() == event)
                entries << entry;
        return entries;
    }

    ManualClock m_clock;
    NotificationCenter m_center;
    std::unique_ptr<test::FakeAgentTool> m_fakeTool;
    std::unique_ptr<SessionManager> m_manager;
};

TEST_F(QuitTest, WhatWasStreamedIsStoredAndNoChildOutlivesTheQuit)
{
    auto chat = addChat("Streaming", addProject("p"));
    context().save();
    {
        QFile scenario(tempPath("scenario.json"));
        ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
        // The second assistant text repeats the first and goes on, so a message holding "Part one
        // and two" shows that the later text has arrived.
        const QJsonArray steps {
            QJsonObject { { "waitStdin", "\"type\":\"user\"" } },
            out(R"({"type":"system","subtype":"init","session_id":"s-1","model":"opus","tools":[]})"),
            out(R"({"type":"assistant","message":{"content":[{"type":"text","text":"Part one"}]}})"),
            out(R"({"type":"assistant","message":{"content":[{"type":"text","text":"Part one and two"}]}})"),
            QJsonObject { { "spawnChild", true } },
        };
        scenario.write(QJsonDocument(QJsonObject { { "steps", steps }, { "onSigterm", "ignore" }, { "atEnd", "hang" } })
                           .toJson());
    }

    QPointer<ChatSession> session = m_manager->session(chat->id(), "Streaming", tempPath("workspace"));
    session->setClaudeStarted(true);
    auto adapter = std::make_unique<ClaudeAdapter>(AgentRuntimeOptions { &m_clock, m_fakeTool->locator() });
    adapter->setDelegate(session);
    // Kept because the session takes over the adapter on the next line.
    AgentAdapter *raw = adapter.get();
    session->setAdapter(std::move(adapter));
    raw->launch(tempPath("workspace"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return session->isClaudeReady(); }));
    raw->send("Go on", {});
    ASSERT_TRUE(waitUntil([&] { return !recorded("child").isEmpty(); }, 10000));
    // The quit can only store what has reached the session, so the whole text must be in one of
    // its messages first.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &message : session->messages())
            if (message->content() == "Part one and two")
                return true;
        return false;
    }));
    // A missing record or pid reads as 0, which the checks against 1 below reject before any
    // process is looked up.
    const qint64 tool = recorded("start").value(0).value("pid").toVariant().toLongLong();
    const qint64 child = recorded("child").value(0).value("pid").toVariant().toLongLong();
    ASSERT_GT(tool, 1);
    ASSERT_GT(child, 1);
    // Without a tool still running here, the check after the quit would pass without proving
    // anything.
    ASSERT_FALSE(processEnded(tool));

    AppDelegate delegate;
    // The tool is checked right after this call without waiting, so quitting must not return
    // before the tool has ended.
    delegate.applicationWillTerminate();
    EXPECT_TRUE(processEnded(tool)) << "SIGKILL after the grace: the tool ignored SIGTERM";
    // The tool's group got SIGKILL; the kernel ends the sleeping child when it next runs it.
    EXPECT_TRUE(waitUntil([&] { return processEnded(child); }, 5000));
    EXPECT_EQ(ProcessReaper::shared().count(), 0);
    EXPECT_FALSE(m_manager->hasSession(chat->id()));

    // A new context reads the messages from the store, not from the closed session's objects.
    auto reader = m_container->newContext();
    QStringList texts;
    for (const auto &message : reader->fetch<Message>())
        texts << message->content();
    EXPECT_TRUE(texts.contains("Part one and two")) << texts.join(" | ").toStdString();
}

} // namespace
