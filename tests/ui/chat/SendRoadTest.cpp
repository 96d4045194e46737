// The send road's built-in commands, "/clear" and the turn without an agent, against the fake
// claude tool and the real store.

#include "SendExtrasSupport.h"

#include "model/Message.h"
#include "session/AttachmentService.h"
#include "ui/chat/ChatSendRoad.h"

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;
using corvane::ui::ChatSendRoad;

namespace {

// Adds nothing to SendExtrasTest; the separate name gives these tests their own gtest suite, while
// helpers such as openSession, startAgent and turnsSent come from the base.
class SendRoadTest : public SendExtrasTest
{
};

TEST_F(SendRoadTest, TypedTextsTakeTheirRoad)
{
    struct Case {
        QString typed;
        std::optional<SlashCommandAction::Kind> kind;
        QString prompt;
    };
    // A kind of nullopt means the text is no built-in command and classify returns nothing. The
    // rows pin that case is ignored, that words after "/clear" don't matter, that words after
    // "/compact" end up in the prompt, and that a command must stand at the start of the text.
    const std::vector<Case> cases = {
        { "/CLEAR now", SlashCommandAction::Kind::clear, {} },
        { "/clear", SlashCommandAction::Kind::clear, {} },
        { "/compact focus on tests", SlashCommandAction::Kind::send,
          "Compact this conversation to free up context. Focus on: focus on tests" },
        { "/foo bar", std::nullopt, {} },
        { "please /compact", std::nullopt, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const std::optional<SlashCommandAction> action = ChatSendRoad::classify(c.typed);
        // Stops the test on a mismatch, because the dereference of c.kind below relies on both
        // optionals agreeing.
        ASSERT_EQ(action.has_value(), c.kind.has_value());
        if (!action)
            continue;
        EXPECT_EQ(action->kind, *c.kind);
        EXPECT_EQ(action->prompt, c.prompt);
    }
}

TEST_F(SendRoadTest, ABuiltInCommandIsStoredAsTypedAndSentAsItsPrompt)
{
    writeQuietScenario();
    QPointer<ChatSession> session = openSession();
    startAgent(*session, tempPath("project"));

    const std::optional<SlashCommandAction> action = ChatSendRoad::classify("/compact focus on tests");
    ASSERT_TRUE(action);
    // The two texts go separate ways: displayText is what the transcript keeps, prompt is what the
    // agent receives.
    EXPECT_TRUE(ChatSendRoad::sendSlashCommand(*session, action->displayText, action->prompt, {}));

    ASSERT_TRUE(waitUntil([&] { return !turnsSent().isEmpty(); }));
    EXPECT_EQ(turnsSent(), QStringList({ "Compact this conversation to free up context. Focus on: focus on tests" }));
    EXPECT_EQ(storedMessages(), QStringList({ "user:/compact focus on tests" }));
    ASSERT_EQ(m_usage.signals_.size(), 1);
    EXPECT_EQ(m_usage.signals_[0].name, QString("chat.messageSent"));
    // The report carries the bare command "/compact"; the typed argument "focus on tests" must not
    // appear in it.
    EXPECT_EQ(m_usage.signals_[0].parameters,
              UsageReporter::Parameters({ { "agentType", "claude_code" }, { "slashCommand", "/compact" } }));
}

TEST_F(SendRoadTest, ClearEmptiesTheStoredChatAndStartsANewProcess)
{
    writeQuietScenario();
    QPointer<ChatSession> session = openSession();
    startAgent(*session, tempPath("project"));
    // From here the session gets what a reset has to undo: a stored message, a Claude session id
    // and a busy state. The id is set on the saved m_chat and on the chat object the session
    // holds, which is the one checked at the end.
    session->addSystemMessage(QStringLiteral("earlier"));
    m_chat->setClaudeSessionId(QStringLiteral("sess-1"));
    m_container->mainContext().save();
    session->chat()->setClaudeSessionId(QStringLiteral("sess-1"));
    session->setActivityState(ChatActivityState::processing);
    // Kept only to compare addresses after the reset; it is not dereferenced again.
    AgentAdapter *first = session->adapter();
    // The first process must have been recorded before the reset, so that a count of two later can
    // only come from the new one.
    ASSERT_TRUE(waitUntil([&] { return records("start").size() == 1; }));

    QList<QUuid> activityChanges;
    ObserverToken token = m_center.addObserver(QString::fromLatin1(SessionManager::chatActivityStateDidChange),
                                               session, [&](const QString &, const QVariantMap &info) {
                                                   activityChanges << info.value("chatId").toUuid();
                                               });

    // The reset leaves starting the agent to its caller through this callback, which receives the
    // session and the folder to start in.
    ChatSendRoad::resetSessionInPlace(*session, [this](ChatSession &s, const QString &folder) {
        startAgent(s, folder);
    });

    EXPECT_TRUE(session->messages().empty());
    EXPECT_TRUE(storedMessages().isEmpty());
    EXPECT_EQ(session->activityState(), ChatActivityState::idle);
    EXPECT_FALSE(session->chat()->claudeSessionId().has_value());
    ASSERT_NE(session->adapter(), nullptr);
    EXPECT_NE(session->adapter(), first);
    EXPECT_TRUE(waitUntil([&] { return records("start").size() == 2; }));
    // Clearing is not reported as a sent message, unlike "/compact" above.
    EXPECT_TRUE(m_usage.signals_.isEmpty());
    // The registry announced that the busy chat went idle.
    EXPECT_TRUE(waitUntil([&] { return activityChanges.contains(m_chatId); }));
}

TEST_F(SendRoadTest, WithoutARunningAgentTheTurnStaysWithAnErrorLine)
{
    // No startAgent here, so the session has no adapter when the command is sent.
    QPointer<ChatSession> session = openSession();
    LogCapture logs;
    EXPECT_FALSE(ChatSendRoad::sendSlashCommand(*session, "/plan", SlashCommandDefinition::prompt("plan", {}), {}));
    EXPECT_TRUE(logs.contains("[ChatVC] ERROR: adapter is nil!"));
    // The typed line is stored although nothing was sent, followed by the error as a system
    // message.
    EXPECT_EQ(storedMessages(), QStringList({ "user:/plan", "system:" + ChatSendRoad::missingAgentMessage() }));
    EXPECT_EQ(session->messages().back()->contentType(), MessageContentType::error);
    EXPECT_TRUE(m_usage.signals_.isEmpty());
}

TEST_F(SendRoadTest, PastedTextIsReadOffTheMainThreadBeforeTheTurnAndAFifoNeverHoldsItUp)
{
    writeQuietScenario();
    QPointer<ChatSession> session = openSession();
    startAgent(*session, tempPath("project"));

    const QString pasted = QString(600, QLatin1Char('p'));
    const Attachment kept = AttachmentService::createTextAttachment(pasted);
    // A FIFO without a writer where a pasted-text file should be: an ordinary read would wait forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tempPath("pipe.txt")).constData(), 0600), 0);
    // The copy keeps the other properties of a real pasted-text attachment, so its own id, name
    // and path are the only differences between the two.
    Attachment pipe = kept;
    pipe.id = QUuid::createUuid();
    pipe.fileName = QStringLiteral("Pasted text (9 chars)");
    pipe.fileURL = QUrl::fromLocalFile(tempPath("pipe.txt"));

    const std::optional<SlashCommandAction> action = ChatSendRoad::classify("/compact");
    ASSERT_TRUE(action);
    // The unreadable attachment goes first, which shows that its failure doesn't stop the one
    // after it.
    EXPECT_TRUE(ChatSendRoad::sendSlashCommand(*session, action->displayText, action->prompt, { pipe, kept }));
    // Handed over once the files are read on a worker (a fast worker may have answered already; the
    // FIFO would hold up a read on this thread for good).
    ASSERT_TRUE(waitUntil([&] { return turnsSent().size() == 2; }));
    // The second entry is the pasted text under a heading with its file name: all 600 characters,
    // and nothing from the FIFO.
    EXPECT_EQ(turnsSent()[1], "Content from file " + kept.fileName + ":\n" + pasted);
    // Two attachments and two entries at the tool still count as one sent message.
    EXPECT_EQ(m_usage.signals_.size(), 1);
    // The unreadable one is named in the transcript; the sent file is gone after the handover.
    EXPECT_EQ(storedMessages(),
              QStringList({ "user:/compact",
                            "system:\"Pasted text (9 chars)\" was not sent. It is not a regular file." }));
    const auto &messages = session->messages();
    const auto notice = std::find_if(messages.begin(), messages.end(),
                                     [](const auto &m) { return m->role() == MessageRole::system; });
    // Guards the dereference below when no system message was stored.
    ASSERT_NE(notice, messages.end());
    EXPECT_EQ((*notice)->contentType(), MessageContentType::error);
    EXPECT_FALSE(QFile::exists(kept.fileURL->toLocalFile()));
}

} // namespace
