/*
 * Provides the fixture for tests of sending chat messages, with a real store, a real session
 * registry and a fake agent tool in place of the real one. A test opens a session, starts the
 * agent on it if turns must reach the tool, and then reads the results back from the tool's
 * records, the stored messages or the captured usage signals. Store, sessions and tests share one
 * manual clock and one notification centre. SetUp builds the parts in order of dependence, and
 * TearDown takes them down before the base fixture is torn down.
 */
#pragma once

#include "ChatTestSupport.h"
#include "FakeAgentTool.h"

#include "agent/ClaudeAdapter.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Log.h"
#include "platform/UsageReporter.h"
#include "session/ChatSession.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane::test {

// Usage signals as they are sent.
class RecordingUsageReporter : public UsageReporter
{
public:
    struct Signal {
        QString name;
        Parameters parameters;
    };
    // The trailing underscore keeps the name clear of Qt's "signals" macro.
    QList<Signal> signals_;
    // Only appends to the list; the base class is not called.
    void signal(const QString &name, const Parameters &parameters) override { signals_.append({ name, parameters }); }
};

// A stored project (a real folder), a workspace and a chat in it, a session registry, and the fake
// claude tool on the search path, recording what it is sent.
class SendExtrasTest : public ComposerTest
{
protected:
    void SetUp() override
    {
        ComposerTest::SetUp();
        QDir().mkpath(tempPath("project"));
        store::ContainerOptions options;
        options.clock = &m_clock;
        m_container = openModelContainer(options).container;
        store::ModelContext &context = m_container->mainContext();
        m_project = store::make<Project>(QStringLiteral("Demo"), QUrl::fromLocalFile(tempPath("project")), 0);
        context.insert(m_project);
        const QDateTime now = m_clock.now();
        m_workspace = store::make<Workspace>(QUuid::createUuid(), QStringLiteral("main"), now, now, 0,
                                             WorkspacePlanStatus::backlog, std::nullopt, false, std::nullopt,
                                             std::nullopt);
        context.insert(m_workspace);
        m_workspace->setProject(m_project);
        // "New Chat" counts as a placeholder name, which the title tests rely on.
        m_chat = store::make<Chat>(m_chatId, QStringLiteral("New Chat"), now, 0, std::nullopt, std::nullopt, false,
                                   std::nullopt, std::nullopt);
        context.insert(m_chat);
        m_chat->setWorkspace(m_workspace);
        m_chat->setProject(m_project);
        context.save();

        // The environment holds plain pointers to members of this fixture, so the manager must not
        // outlive them.
        SessionEnvironment environment;
        environment.clock = &m_clock;
        environment.notificationCenter = &m_center;
        m_manager = std::make_unique<SessionManager>(environment);
        m_manager->setModelContainer(m_container);

        m_tool = std::make_unique<FakeAgentTool>(homePath(), tempPath());
        // The shared reporter is a global pointer to a member, so TearDown has to clear it before
        // the fixture is destroyed.
        UsageReporter::setShared(&m_usage);
    }
    // Sessions are closed while the tool and the store still exist, and the model references are
    // dropped before the container. The null check covers a SetUp that stopped before the manager
    // was made.
    void TearDown() override
    {
        UsageReporter::setShared(nullptr);
        if (m_manager)
            m_manager->closeAll();
        m_manager.reset();
        m_tool.reset();
        m_chat = nullptr;
        m_workspace = nullptr;
        m_project = nullptr;
        m_container.reset();
        ComposerTest::TearDown();
    }

    // Every start of the tool waits for its turns and answers none.
    void writeQuietScenario() { m_tool->setSteps({}); }

    // Uses the chat's name at the time of the call. The QPointer does not own the session and
    // turns null if it is destroyed.
    QPointer<ChatSession> openSession()
    {
        return m_manager->session(m_chatId, m_chat->name(), tempPath("project"));
    }

    // The chat view's start road, reduced to what the send road needs.
    void startAgent(ChatSession &session, const QString &folder)
    {
        session.setClaudeStarted(true);
        auto adapter = std::make_unique<ClaudeAdapter>(AgentRuntimeOptions { &m_clock, m_tool->locator() });
        // The delegate is set before launch, so the session misses no early event. Ownership moves
        // to the session next, which is why the launch goes through the raw pointer.
        adapter->setDelegate(&session);
        AgentAdapter *raw = adapter.get();
        session.setAdapter(std::move(adapter));
        raw->launch(folder, std::nullopt, std::nullopt, std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return session.isClaudeReady(); }));
    }

    // Keeps the recorded order; an entry without an "event" value matches only an empty name.
    QList<QJsonObject> records(const QString &event) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &entry : m_tool->recorded())
            if (entry.value("event").toString() == event)
                out << entry;
        return out;
    }
    // The texts of the user turns the tool read on its standard input.
    QStringList turnsSent() const
    {
        QStringList texts;
        for (const QJsonObject &entry : records(QStringLiteral("stdin"))) {
            // A line that is not valid JSON gives an empty object, fails the type check and is
            // skipped.
            const QJsonObject line = QJsonDocument::fromJson(entry.value("line").toString().toUtf8()).object();
            if (line.value("type").toString() != QLatin1String("user"))
                continue;
            // Content may be a plain string or an array of parts. Each text part becomes its own
            // entry, so a turn with two texts and an image adds two.
            const QJsonValue content = line.value("message").toObject().value("content");
            if (content.isString()) {
                texts << content.toString();
                continue;
            }
            for (const QJsonValue &part : content.toArray())
                if (part.toObject().value("type").toString() == QLatin1String("text"))
                    texts << part.toObject().value("text").toString();
        }
        return texts;
    }

    // The chat's messages as stored (without the passing thinking row), read through a fresh context.
    QStringList storedMessages() const
    {
        // A new context reads from the store, not from the objects the test holds. If the chat is
        // not found, the list is empty.
        auto context = m_container->newContext();
        const store::Ref<Chat> chat = context->fetchFirst(Chat::Keys::id == m_chatId);
        QStringList out;
        if (!chat)
            return out;
        std::vector<store::Ref<Message>> messages = chat->messages().toVector();
        // The manual clock can give several messages the same time; the stable sort leaves those
        // in their existing order.
        std::stable_sort(messages.begin(), messages.end(),
                         [](const auto &a, const auto &b) { return a->timestamp() < b->timestamp(); });
        for (const store::Ref<Message> &m : messages)
            if (m->role() != MessageRole::thinking)
                out << rawValue(m->role()) + QLatin1Char(':') + m->content();
        return out;
    }

    // The clock, centre and reporter are declared before the manager, so they are destroyed after
    // it.
    ManualClock m_clock;
    NotificationCenter m_center;
    RecordingUsageReporter m_usage;
    std::shared_ptr<store::ModelContainer> m_container;
    std::unique_ptr<SessionManager> m_manager;
    std::unique_ptr<FakeAgentTool> m_tool;
    QUuid m_chatId = QUuid::createUuid();
    store::Ref<Project> m_project;
    store::Ref<Workspace> m_workspace;
    store::Ref<Chat> m_chat;
};

} // namespace corvane::test
