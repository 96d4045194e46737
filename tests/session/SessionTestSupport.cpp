/*
 * Sets up the surroundings the session tests run in: a store, a session registry wired to fakes,
 * and one saved chat. SetUp subscribes to the notifications, opens the store and saves the chat
 * through a short-lived context; makeSession then asks the registry for that chat's session and
 * gives it a fake adapter. What was stored is read back through a fresh context, so a test sees
 * saved rows and not what a session holds in memory. The free functions at the end build agent
 * values from just the fields a test varies.
 */
#include "SessionTestSupport.h"

#include "platform/UserDefaults.h"

namespace corvane::test {

void SessionTest::SetUp()
{
    CorvaneTest::SetUp();
    // Subscribing comes before the store opens, so posts made while the registry is being set up
    // are recorded too.
    for (const char *name : { SessionManager::chatActivityStateDidChange,
                              SessionManager::chatSessionDidChange, PlanState::didChangeNotification }) {
        m_tokens.push_back(m_center.addObserver(QString::fromLatin1(name), nullptr,
                                                [this](const QString &n, const QVariantMap &info) {
                                                    m_posted.append({ n, info });
                                                }));
    }
    openStore();
    auto context = m_container->newContext();
    auto chat
        = context->insert(store::make<Chat>(m_chatId, QStringLiteral("Fix login"), m_clock.now(), 0,
                                            std::nullopt, std::nullopt, false, std::nullopt, std::nullopt));
    context->save();
}

void SessionTest::TearDown()
{
    // Users go before what they use: the borrowed pointers first, then the registry, then the read
    // context, and the container after them.
    m_session = nullptr;
    m_adapter = nullptr;
    m_manager.reset();
    m_readContext.reset();
    m_container.reset();
    m_tokens.clear();
    CorvaneTest::TearDown();
}

void SessionTest::openStore()
{
    store::ContainerOptions options;
    options.clock = &m_clock;
    m_container = openModelContainer(options).container;
    SessionEnvironment environment;
    environment.clock = &m_clock;
    environment.notificationCenter = &m_center;
    environment.notifier = &m_notifier;
    // One fake plays both roles, so notifier and coordinator events land in a single list and
    // their relative order can be checked.
    environment.coordinator = &m_notifier;
    environment.prompts = &m_presenter;
    environment.planFolders = QStringList { homePath() + QStringLiteral("/.claude/plans") };
    m_manager = std::make_unique<SessionManager>(environment);
    m_manager->setModelContainer(m_container);
}

void SessionTest::reopenStore()
{
    m_session = nullptr;
    m_adapter = nullptr;
    m_manager.reset();
    processEvents(); // queued notifications let go of their sessions
    m_readContext.reset();
    m_container.reset();
    openStore();
}

ChatSession &SessionTest::makeSession()
{
    m_session
        = m_manager->session(m_chatId, QStringLiteral("Fix login"), tempPath(QStringLiteral("workspace")));
    auto adapter = std::make_unique<FakeAdapter>();
    // The pointer is taken before the move, because the session owns the adapter from then on.
    m_adapter = adapter.get();
    m_session->setAdapter(std::move(adapter));
    // The fake's launch does nothing, so the started and ready flags are set by hand.
    m_session->setClaudeStarted(true);
    m_session->setClaudeReady(true);
    return *m_session;
}

store::Ref<Chat> SessionTest::storedChat()
{
    // The context is kept in a member so that it outlives the call along with the returned row.
    // The next call replaces it, so don't hold on to a row from an earlier one.
    m_readContext = m_container->newContext();
    return m_readContext->fetchFirst(Chat::Keys::id == m_chatId);
}

std::vector<store::Ref<Message>> SessionTest::storedMessages()
{
    const store::Ref<Chat> chat = storedChat();
    if (!chat)
        return {};
    return chat->messages().toVector();
}

QStringList SessionTest::notifications(const QString &name) const
{
    QStringList out;
    for (const auto &[n, info] : m_posted) {
        if (n != name)
            continue;
        // The first key found decides the text: an info with both chatId and hasSession = true
        // gives "true", and the chat id is used only when neither other key is there.
        if (info.contains(QStringLiteral("state")))
            out << toString(info.value(QStringLiteral("state")).value<ChatActivityState>());
        else if (info.contains(QStringLiteral("hasSession")))
            out << (info.value(QStringLiteral("hasSession")).toBool() ? QStringLiteral("true")
                                                                      : QStringLiteral("false"));
        else
            out << info.value(QStringLiteral("chatId")).toUuid().toString();
    }
    return out;
}

QJsonObject json(const char *text)
{
    // Malformed text gives an empty object and no failure, so a typo in a test shows up as missing
    // keys.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

AgentPermissionRequest permissionRequest(const QString &id, const QString &tool, const QJsonObject &input)
{
    AgentPermissionRequest request;
    request.requestId = id;
    request.toolName = tool;
    request.toolInput = input;
    return request;
}

AgentQuestion question(const QString &text)
{
    AgentQuestion q;
    q.question = text;
    return q;
}

AgentResult agentResult(const QString &text, double cost)
{
    AgentResult result;
    result.text = text;
    result.cost = cost;
    return result;
}

AgentSessionInfo sessionInfo(const QString &sessionId, AgentType type)
{
    AgentSessionInfo info;
    info.sessionId = sessionId;
    info.agentType = type;
    return info;
}

AgentError agentError(const QString &description)
{
    AgentError error;
    error.domain = QStringLiteral("ClaudeSDK");
    error.code = 1;
    error.description = description;
    return error;
}

QJsonObject metadataOf(const Message &message)
{
    // Absent metadata reads as an empty object, the same as a stored {}.
    return QJsonDocument::fromJson(message.metadata().value_or(QByteArray())).object();
}

} // namespace corvane::test
