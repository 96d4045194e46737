// The session core and its stream handlers, driven directly with a fake adapter and a real store.

#include "SessionTestSupport.h"

#include "model/ChatActivityDay.h"
#include "platform/Log.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Each call makes a fresh id, so messages with equal text still count as separate ones. The caller
// supplies the time, which lets a test choose the calendar day a message falls on.
store::Ref<Message> userMessage(const QString &text, const QDateTime &at)
{
    return store::make<Message>(QUuid::createUuid(), MessageRole::user, text, MessageContentType::text,
                                std::nullopt, at, std::nullopt, true);
}

// Flattens messages into role/type/content rows so that a whole conversation can be compared in
// one assertion. Only an incomplete message gets the "/open" suffix, so an expected row without it
// also checks that the message was closed.
QStringList describe(const std::vector<store::Ref<Message>> &messages)
{
    QStringList out;
    // The arguments go to one multi-argument arg() call, which substitutes in a single pass;
    // content that happens to hold "%1" is therefore left as it is.
    for (const auto &m : messages)
        out << QStringLiteral("%1/%2/%3%4")
                   .arg(rawValue(m->role()), rawValue(m->contentType()), m->content(),
                        m->isComplete() ? QString() : QStringLiteral("/open"));
    return out;
}

} // namespace

class ChatSessionTest : public SessionTest
{
protected:
    // The base set-up comes first and the session is made before the handler is attached, because
    // that last step dereferences m_session.
    void SetUp() override
    {
        SessionTest::SetUp();
        makeSession();
        m_session->setUIHandler(&m_ui);
    }
};

TEST_F(ChatSessionTest, LogPrefixNamesTheChatAndTheIdStart)
{
    // Without WithoutBraces the first character would be "{" and only five digits of the id would
    // be left in the six.
    const QString id = m_chatId.toString(QUuid::WithoutBraces).toUpper().left(6);
    EXPECT_EQ(m_session->logPrefix(), "[ChatSession|Fix login|" + id + "]");
}

TEST_F(ChatSessionTest, AppendKeepsThinkingLastRecordsEachDayOnceAndTellsTheHandlerLater)
{
    // The indicator goes in before any message, so each later append has to place its message
    // ahead of it rather than simply at the end.
    m_session->showThinkingIndicator();
    m_session->appendMessage(userMessage("one", m_clock.now()));
    EXPECT_TRUE(m_ui.calls.isEmpty()); // never synchronously
    ASSERT_EQ(m_session->messages().size(), 2u);
    EXPECT_EQ(m_session->messages().back(), m_session->currentThinkingMessage());

    // "one" and "two" share a day and "three" falls on the next, so three messages must give two
    // activity days.
    m_session->appendMessage(userMessage("two", m_clock.now()));
    m_session->appendMessage(userMessage("three", m_clock.now().addDays(1)));
    processEvents();
    // One call for the indicator and one for each of the three appends: these calls are not
    // merged, even when delivered in the same turn.
    EXPECT_EQ(m_ui.calls, QStringList({ "messages", "messages", "messages", "messages" }));

    const store::Ref<Chat> chat = storedChat();
    EXPECT_EQ(chat->activityDays().size(), 2);
    // The session shows one, two, three, Thinking, while the stored chat keeps the order of
    // insertion, with Thinking at index 0. The two orders are separate, and code that reads the
    // chat must not expect the indicator at the end.
    EXPECT_EQ(chat->messages().size(), 4); // the chat's own order is untouched
    EXPECT_EQ(chat->messages().at(0)->content(), "Thinking...");
}

TEST_F(ChatSessionTest, MissingChatKeepsMessagesInMemoryOnly)
{
    // A random id with no Chat inserted for it, so the session has no record to attach its
    // messages to.
    ChatSession &other = *m_manager->session(QUuid::createUuid(), "Ghost", tempPath("workspace"));
    LogCapture logs;
    other.appendMessage(userMessage("hello", m_clock.now()));
    EXPECT_EQ(other.messages().size(), 1u);
    EXPECT_TRUE(logs.contains("no Chat model found yet: the message waits and is stored once the chat's record is"));
    EXPECT_FALSE(logs.contains("not persisted"));
}

// The chat's record is not stored yet when its session appends (the save that makes it failed, or
// waits): the chat says so, and once a save of the record arrives the messages join it and are
// stored.
TEST_F(ChatSessionTest, MessagesAppendedBeforeTheChatIsStoredAreStoredWithItOnceItIs)
{
    const QUuid id = QUuid::createUuid();
    // The chat is inserted into the main context but not saved, so it exists as an object while
    // the store has no record of it.
    store::ModelContext &main = m_container->mainContext();
    main.insert(store::make<Chat>(id, QStringLiteral("Made a moment ago"), m_clock.now(), 0, std::nullopt,
                                  std::nullopt, false, std::nullopt, std::nullopt));
    ChatSession &later = *m_manager->session(id, "Made a moment ago", tempPath("workspace"));
    later.appendMessage(userMessage("the prompt", m_clock.now()));
    // With no reply open, this delta creates a second message, so both an appended message and a
    // streamed one are waiting for the record.
    later.handleText("the reply");
    ASSERT_EQ(later.messages().size(), 2u);
    EXPECT_EQ(later.saveFailure(), std::optional<QString>("the chat itself is not stored yet"));

    main.save();
    // The waiting messages are not assumed to be stored when save() returns; the test polls until
    // the session reports no failure, and only then reads the store.
    ASSERT_TRUE(waitUntil([&] { return !later.saveFailure(); }));
    // A new context reads what was saved, apart from the objects already held by the main context.
    const auto reading = m_container->newContext();
    const auto stored = reading->fetchFirst(Chat::Keys::id == id);
    ASSERT_TRUE(stored);
    QStringList contents;
    for (const auto &message : stored->messages().toVector())
        contents << message->content();
    // Sorted because only the presence of both messages matters here, not their order.
    contents.sort();
    EXPECT_EQ(contents, (QStringList { "the prompt", "the reply" }));
    // The activity day noted while the chat was unsaved must arrive with the messages, and once
    // only, though two messages fall on it.
    EXPECT_EQ(stored->activityDays().size(), 1);
}

TEST_F(ChatSessionTest, DeferredSaveThrottlesOnTheClock)
{
    m_session->handleText("a"); // opens the response (saved at once)
    // Reads through the store rather than the session, so it shows what has been saved, not what
    // is in memory. It gives an empty string when nothing is stored.
    auto storedContent = [&] {
        const auto messages = storedMessages();
        return messages.empty() ? QString() : messages.back()->content();
    };
    m_session->handleText("b"); // first update after a quiet period: saved at once
    EXPECT_EQ(storedContent(), "ab");
    // Counting from the save of "ab" at 0 ms: "c" comes at 1000 and "d" at 1500, nothing is
    // written at 2499, and "abcd" is written at 2500. The second delta joins the waiting save
    // without restarting the window; if it did restart it, the write would come only at 4000.
    m_clock.advance(1000);
    m_session->handleText("c"); // within the window: one save at its end
    EXPECT_EQ(storedContent(), "ab");
    EXPECT_TRUE(m_session->hasPendingSave());
    m_clock.advance(500);
    m_session->handleText("d");
    m_clock.advance(999);
    EXPECT_EQ(storedContent(), "ab");
    m_clock.advance(1); // 2.5 s after the last deferred save
    EXPECT_EQ(storedContent(), "abcd");
    EXPECT_FALSE(m_session->hasPendingSave());

    // At 2600 ms the window opened by the last save is still running, so "e" has to wait until
    // flushSave writes it at once and clears the pending state.
    m_clock.advance(100);
    m_session->handleText("e");
    EXPECT_TRUE(m_session->hasPendingSave());
    m_session->flushSave();
    EXPECT_FALSE(m_session->hasPendingSave());
    EXPECT_EQ(storedContent(), "abcde");
}

TEST_F(ChatSessionTest, ClosingFlushesThePendingSaveAndLeavesNothingHalfOpen)
{
    m_session->handleThinkingStarted();
    m_session->handleText("partial ");
    m_session->handleText("answer");
    // "answer" has just been saved as the first update after a quiet period, so " more" falls
    // inside the window. The tool start that follows ends this reply, and "tail" opens a new one.
    m_clock.advance(100);
    m_session->handleText(" more");
    m_session->handleToolStarted("Read", "t1", json(R"({"file_path":"/w/a.txt"})"));
    m_session->handleText("tail");
    // Ten milliseconds is well inside the window, so the "!" exists only in memory when the
    // session is closed. It is the piece that would be lost if closing did not flush.
    m_clock.advance(10);
    m_session->handleText("!");
    EXPECT_TRUE(m_session->hasPendingSave());

    LogCapture logs;
    m_manager->closeSession(m_chatId);
    // The manager has closed the session, so the pointer is dropped and the remaining checks use
    // the store and the clock.
    m_session = nullptr;
    // Four messages in memory against three rows in the store below: the thinking indicator is
    // cleared and must not survive as a stored message.
    EXPECT_TRUE(logs.contains("cleanup: stopping adapter, clearing 4 messages"));
    // A save timer left running would fire for a session that has already been closed.
    EXPECT_EQ(m_clock.pendingTimers(), 0);

    // Reopening makes the rows come from what was really persisted, not from objects still loaded.
    reopenStore();
    EXPECT_EQ(describe(storedMessages()),
              QStringList({ "assistant/text/partial answer more", "tool/toolComplete/Read: /w/a.txt",
                            "assistant/text/tail!" }));
}

TEST_F(ChatSessionTest, StreamSlotsFollowTheTurn)
{
    m_session->handleThinkingStarted();
    m_session->handleText("Hel");
    m_session->handleText("lo");
    m_session->handleToolStarted("Bash", "t1", json(R"({"command":""})"));
    // Bash has no result yet when Write starts, so Write becomes the current tool and Bash is set
    // aside as nested. It stays open until the turn completes, which is why the log names it as
    // orphaned.
    m_session->handleToolStarted("Write", "t2", json("{}"));
    // The first result completes the current (second) tool; the second finds none.
    m_session->handleToolFinished("t1", QString(200, 'x'));
    m_session->handleToolFinished("t2", "ignored");
    m_session->handleToolStarted("Agent", "a1",
                                 json(R"({"subagent_type":"explore","prompt":"look around"})"));
    // The numeric "command" is not usable as text, so the title falls back to the pattern and the
    // row reads "Grep: foo".
    m_session->handleToolStarted("Grep", "t3", json(R"({"pattern":"foo","command":7})"));
    // The result for a1 reaches the subagent card although Grep started later and is still open.
    // At 201 characters it is one over the limit, so it is cut to 200 and given "...", while the
    // 200 characters given to Write are kept whole.
    m_session->handleToolFinished("a1", QString(201, 'y'));
    m_session->handleText("Bye");
    LogCapture logs;
    // The result text differs from the open reply "Bye", yet it is neither appended nor put in its
    // place, since a reply with text already exists.
    m_session->handleComplete(agentResult("HelloBye", 0.5));
    EXPECT_TRUE(logs.contains("completing orphaned tool message: Grep"));
    EXPECT_TRUE(logs.contains("completing orphaned nested tool: Bash"));

    const auto messages = storedMessages();
    EXPECT_EQ(describe(messages),
              QStringList({ "assistant/text/Hello",
                            "tool/toolComplete/Bash: ", "tool/toolComplete/Write\n" + QString(200, 'x'),
                            "tool/subagentCard/look around\n" + QString(200, 'y') + "...",
                            "tool/toolComplete/Grep: foo", "assistant/text/Bye" }));
    // A plain tool keeps its input unchanged as metadata; the card checked next also carries the
    // tool use id beside the input's own fields.
    EXPECT_EQ(metadataOf(*messages[2]), json("{}"));
    EXPECT_EQ(messages[3]->toolName(), QString("explore"));
    EXPECT_EQ(metadataOf(*messages[3]),
              json(R"({"tool_use_id":"a1","subagent_type":"explore","prompt":"look around"})"));
    EXPECT_EQ(m_session->activityState(), ChatActivityState::idle);
    processEvents();
    EXPECT_EQ(m_ui.calls.last(), "ready");
    // "lo" is the only delta that extends an open reply; "Hel" and "Bye" each create one, which is
    // reported as a change of messages instead.
    EXPECT_EQ(m_ui.calls.filter("update").size(), 1);
    EXPECT_EQ(m_notifier.events, QStringList({ "completion:Fix login" }));
}

TEST_F(ChatSessionTest, CompletionFillsAnEmptyResponseAndAddsResultTextOtherwise)
{
    struct Case {
        const char *name;
        QStringList texts;
        QString result;
        QStringList expected;
    };
    // The first and third cases differ in how they get there: an empty delta still creates a
    // reply, which the result then fills, whereas with no delta the result becomes a new message.
    // The last case makes sure that an empty result leaves no blank message behind.
    const QList<Case> cases {
        { "empty response takes the result", { "" }, "result", { "assistant/text/result" } },
        { "text response stays", { "kept" }, "result", { "assistant/text/kept" } },
        { "no response adds the result", {}, "result", { "assistant/text/result" } },
        { "no response and no text adds nothing", {}, "", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own chat, so rows from one cannot show up in the next. The chat is
        // saved before the session is made, so there is a record for the messages to join.
        const QUuid id = QUuid::createUuid();
        auto context = m_container->newContext();
        context->insert(store::make<Chat>(id, "c", m_clock.now(), 0, std::nullopt, std::nullopt, false,
                                          std::nullopt, std::nullopt));
        context->save();
        ChatSession &session = *m_manager->session(id, "c", tempPath("workspace"));
        for (const QString &text : c.texts)
            session.handleText(text);
        session.handleComplete(agentResult(c.result, 0));
        auto read = m_container->newContext();
        EXPECT_EQ(describe(read->fetchFirst(Chat::Keys::id == id)->messages().toVector()), c.expected);
    }
}

TEST_F(ChatSessionTest, ErrorsAreClassifiedAndLeaveTheResponseOpen)
{
    // The authentication cases vary in wording and letter case. Both kinds of error show the same
    // "Error: " text and differ only in content type, so the type is what tells them apart.
    const QList<QPair<QString, MessageContentType>> cases {
        { "HTTP 401 from server", MessageContentType::authError },
        { "Please run /login: Not Logged In", MessageContentType::authError },
        { "missing anthropic_api_key", MessageContentType::authError },
        { "Request timed out", MessageContentType::error },
    };
    m_session->handleText("half");
    for (const auto &[description, type] : cases) {
        m_session->handleError(agentError(description));
        EXPECT_EQ(m_session->messages().back()->contentType(), type) << description.toStdString();
        EXPECT_EQ(m_session->messages().back()->content(), "Error: " + description);
    }
    // Four error messages now follow the reply, yet it is still the current one: " more" extends
    // "half" instead of starting a new message after the errors.
    EXPECT_NE(m_session->currentResponseMessage(), nullptr);
    m_session->handleText(" more");
    EXPECT_EQ(m_session->currentResponseMessage()->content(), "half more");
    processEvents();
    EXPECT_TRUE(m_ui.calls.contains("fail"));
}

TEST_F(ChatSessionTest, StallAndInitializationAndReady)
{
    LogCapture logs;
    m_session->setClaudeReady(false);
    m_session->showInitializingIndicator();
    // The second call must find the existing indicator and add nothing.
    m_session->showInitializingIndicator();
    EXPECT_EQ(m_session->messages().size(), 1u);
    m_session->handleInitialized(sessionInfo("sess-9", AgentType::codex));
    m_session->handleReady();
    EXPECT_TRUE(m_session->isClaudeReady());
    EXPECT_TRUE(m_session->messages().empty());
    // The fraction is dropped, not rounded: 180.9 is shown as 180s.
    m_session->handleStall(180.9);
    EXPECT_EQ(m_session->messages().back()->content(),
              QString::fromUtf8(
                  "Claude appears unresponsive — no activity for 180s. You can press Stop to cancel."));
    const store::Ref<Chat> chat = storedChat();
    EXPECT_EQ(chat->claudeSessionId(), QString("sess-9"));
    EXPECT_EQ(chat->agentTypeRaw(), QString("codex"));
    EXPECT_EQ(describe(chat->messages().toVector()).size(), 1); // the indicator left the store
}

TEST_F(ChatSessionTest, ReadyAfterTheProcessEndedClosesEverythingThatLooksBusy)
{
    m_session->handleThinkingStarted();
    m_session->handleToolStarted("Bash", "t1", json(R"({"command":"sleep 9"})"));
    // With the process marked as gone, ready can no longer mean that work continues, so the
    // thinking indicator and the open Bash tool must both be closed. Set this before handleReady,
    // which acts on it.
    m_adapter->launched = false;
    m_session->handleReady();
    EXPECT_EQ(m_session->currentThinkingMessage(), nullptr);
    EXPECT_EQ(describe(storedMessages()), QStringList({ "tool/toolComplete/Bash: sleep 9" }));
    EXPECT_EQ(m_session->activityState(), ChatActivityState::idle);
}

TEST_F(ChatSessionTest, InterruptCleanupClosesMessagesAndPrompts)
{
    m_session->handleThinkingStarted();
    m_session->handleText("working");
    m_session->handleToolStarted("Edit", "t1", json(R"({"file_path":"/w/a"})"));
    m_session->didRequestPermission(permissionRequest("r1", "Bash", json(R"({"command":"ls"})")));
    m_session->cleanupOnInterrupt();
    // Requests and their messages are tracked separately, and both must be emptied. The message
    // itself stays in the conversation as a completed row; only its pending state goes.
    EXPECT_TRUE(m_session->pendingRequests().empty());
    EXPECT_TRUE(m_session->pendingPermissionMessages().empty());
    EXPECT_EQ(describe(storedMessages()),
              QStringList({ "assistant/text/working", "tool/toolComplete/Edit: /w/a",
                            "tool/permissionRequest/Run command: ls" }));
    EXPECT_TRUE(storedMessages().back()->isComplete());
    processEvents();
    // Only the last two calls are compared, because the earlier steps queued calls of their own.
    // Ready has to come after the message change, so the UI hears it with the final list in place.
    EXPECT_EQ(m_ui.calls.mid(m_ui.calls.size() - 2), QStringList({ "messages", "ready" }));

    // Already idle: no activity notification.
    m_posted.clear();
    m_session->cleanupOnInterrupt();
    processEvents();
    EXPECT_TRUE(notifications(SessionManager::chatActivityStateDidChange).isEmpty());
}

TEST_F(ChatSessionTest, ComposerStatusTable)
{
    // Records each call as a string, so that both the order and the arguments can be checked.
    // Booleans print as 0 or 1, and a missing status text prints as "-".
    class Composer : public ChatComposer
    {
    public:
        QStringList calls;
        void setLocked(bool locked, const std::optional<QString> &text) override
        {
            calls << QStringLiteral("locked=%1:%2").arg(locked).arg(text.value_or("-"));
        }
        void setWaitingForResponse(bool waiting) override
        {
            calls << QStringLiteral("waiting=%1").arg(waiting);
        }
        void updateSendButton() override { calls << "button"; }
    } composer;
    m_session->setComposer(&composer);

    m_session->setClaudeStarted(false);
    m_session->updateComposerStatus();
    m_session->setClaudeStarted(true);
    m_session->setClaudeReady(false);
    m_session->updateComposerStatus();
    m_session->setClaudeReady(true);
    m_session->didAskUserQuestion({ question("Which?") }, "q1");
    m_session->didRequestPermission(permissionRequest("r1", "Bash", json(R"({"command":"ls"})")));
    EXPECT_EQ(m_session->composerStatus().statusText,
              QString("Permission needed...")); // wins over the question
    // Denying the request removes the reason with the higher priority, and the question that was
    // waiting all along shows through.
    m_session->handlePermissionDenial("r1");
    EXPECT_EQ(m_session->composerStatus().statusText, QString("Agent has a question..."));
    // Answering the last open prompt unlocks the composer, but the agent still has to respond, so
    // the waiting state takes over.
    m_session->handleQuestionAnswer("A");
    EXPECT_FALSE(m_session->composerStatus().locked);
    EXPECT_TRUE(m_session->composerStatus().isWaitingForResponse);
    // The second recorded call already belongs to the next status, so the first locked update made
    // a single setLocked call. When unlocked, the sequence ends with the waiting state and then
    // the button refresh.
    EXPECT_EQ(composer.calls.mid(0, 2), QStringList({ "locked=1:-", "locked=1:Initializing agent..." }));
    EXPECT_EQ(composer.calls.mid(composer.calls.size() - 3),
              QStringList({ "locked=0:-", "waiting=1", "button" }));
}

// Every event reaches the Qt signal and the UI handler in the same later turn, in the same order.
TEST_F(ChatSessionTest, EventsAreSignalsBesideTheHandlerInTheSameTurn)
{
    // The strings are written in the same form as those the UI fake records, so the two lists can
    // be compared whole, order included.
    QStringList emitted;
    QObject::connect(m_session, &ChatSession::messagesChanged, [&] { emitted << "messages"; });
    QObject::connect(m_session, &ChatSession::messageUpdated, [&](const QUuid &) { emitted << "update"; });
    QObject::connect(m_session, &ChatSession::becameReady, [&] { emitted << "ready"; });
    QObject::connect(m_session, &ChatSession::permissionRequested,
                     [&](const AgentPermissionRequest &request) { emitted << "permission:" + request.requestId; });
    QObject::connect(m_session, &ChatSession::questionsAsked,
                     [&](const QList<AgentQuestion> &questions) { emitted << QString("questions:%1").arg(questions.size()); });
    QObject::connect(m_session, &ChatSession::initialized,
                     [&](const AgentSessionInfo &info) { emitted << "init:" + info.sessionId; });
    QObject::connect(m_session, &ChatSession::failed, [&] { emitted << "fail"; });

    m_session->didInitialize(sessionInfo("s-1", AgentType::claudeCode));
    m_session->didReceiveText("Hello");
    m_session->didReceiveText(" there");
    m_session->didRequestPermission(permissionRequest("r1", "Bash", json(R"({"command":"ls"})")));
    m_session->didAskUserQuestion({ question("Which?") }, "q1");
    m_session->handleQuestionCancel();
    m_session->didFail(agentError("boom"));
    EXPECT_TRUE(emitted.isEmpty()); // never synchronously
    processEvents();
    // Without this check, two empty lists would pass the comparison that follows.
    EXPECT_FALSE(emitted.isEmpty());
    EXPECT_EQ(emitted, m_ui.calls);
    for (const char *event : { "init:s-1", "update", "permission:r1", "questions:1", "ready", "fail" })
        EXPECT_TRUE(emitted.contains(event)) << event;
}

// Deltas read together are told once, and the UI then reads the whole text; a delta after another
// call was queued is told again, after it, so the order of what the UI hears stays the session's.
TEST_F(ChatSessionTest, DeltasReadTogetherAreToldOnceInTheirPlace)
{
    auto replyText = [&] {
        for (const store::Ref<Message> &message : m_session->messages())
            if (message->role() == MessageRole::assistant)
                return message->content();
        return QString();
    };
    QStringList seen;
    // Takes the reply's text at the moment the update is delivered, which shows how much the UI
    // can read then, not what the delta carried.
    m_ui.onUpdate = [&] { seen << replyText(); };
    m_session->didInitialize(sessionInfo("s-1", AgentType::claudeCode));
    processEvents();
    // The initialization call is delivered and cleared first, so the lists below hold only what
    // the deltas cause.
    m_ui.calls.clear();
    // "One" creates the reply and is told as "messages"; the other two share a single "update".
    for (const char *delta : { "One", " two", " three" })
        m_session->didReceiveText(QString::fromLatin1(delta));
    processEvents();
    EXPECT_EQ(m_ui.calls, QStringList({ "messages", "update" })); // the first makes the reply
    EXPECT_EQ(seen, QStringList({ "One two three" }));

    m_ui.calls.clear();
    m_session->didReceiveText(" four");
    m_session->didRequestPermission(permissionRequest("r1", "Bash", json(R"({"command":"ls"})")));
    // " five" cannot join the update queued for " four", because the permission calls now stand
    // between them; it queues a new one, which " six" then joins.
    m_session->didReceiveText(" five");
    m_session->didReceiveText(" six");
    processEvents();
    EXPECT_EQ(m_ui.calls, QStringList({ "update", "messages", "permission:r1", "update" }));
    // Both updates are delivered after all the deltas have been applied, so even the one queued
    // for " four" reads the text up to " six". An update says that the text changed, not which
    // part is new.
    EXPECT_EQ(seen.mid(1), QStringList({ "One two three four five six", "One two three four five six" }));
}

// The tool's retries while it cannot reach its service show as one line above the dots, replaced
// as they count up, and go once the turn moves on, or with its failure.
TEST_F(ChatSessionTest, TheToolsRetryStateShowsWhileItLasts)
{
    auto rows = [&] { return describe(m_session->messages()); };
    m_session->handleThinkingStarted();
    m_session->didUpdateRetryState(QStringLiteral("Reconnecting... 1/5"));
    EXPECT_EQ(rows(),
              QStringList({ "system/text/Reconnecting... 1/5", "thinking/thinking/Thinking.../open" }));
    // The count changes in the same row: a new state replaces the line above the indicator and
    // does not add a second one.
    m_session->didUpdateRetryState(QStringLiteral("Reconnecting... 2/5"));
    EXPECT_EQ(rows(),
              QStringList({ "system/text/Reconnecting... 2/5", "thinking/thinking/Thinking.../open" }));
    // An empty state removes only the retry line; the indicator stays, as the turn is still
    // running.
    m_session->didUpdateRetryState(std::nullopt);
    EXPECT_EQ(rows(), QStringList({ "thinking/thinking/Thinking.../open" }));

    m_session->didUpdateRetryState(QStringLiteral("Reconnecting... 5/5"));
    // This time no empty state comes first, so the failure itself has to remove both the retry
    // line and the indicator, leaving the error as the only row.
    m_session->handleError(AgentError { "CodexSDK", 1, "stream disconnected before completion" });
    EXPECT_EQ(rows(), QStringList({ "system/error/Error: stream disconnected before completion" }));
    // The store must match the session, so that a retry line which was removed does not come back
    // when the chat is loaded again.
    EXPECT_EQ(describe(storedMessages()), rows());
}
