// The seed prompt that replays a transcript after a profile move.

#include "SessionTestSupport.h"

using namespace corvane;
using namespace corvane::test;

// Builds chats directly in memory, without a store context, for the tests of the prompt text. Only
// the last test sets up a running session.
class MigrationPromptTest : public SessionTest
{
protected:
    // Time stamps rise by one second from message to message, so list order and time order agree
    // until a test changes one.
    store::Ref<Chat> chatWith(const QList<std::tuple<MessageRole, MessageContentType, QString>> &messages)
    {
        auto chat = store::make<Chat>(QUuid::createUuid(), "c", m_clock.now(), 0, std::nullopt, std::nullopt,
                                      false, std::nullopt, std::nullopt);
        QDateTime at = m_clock.now();
        for (const auto &[role, type, content] : messages) {
            at = at.addSecs(1);
            chat->messages().append(store::make<Message>(QUuid::createUuid(), role, content, type,
                                                         std::nullopt, at, std::nullopt, true));
        }
        return chat;
    }
    // Cuts the replayed turns out of the frame. Both marker lines must be in the prompt, as
    // indexOf gives -1 for a missing one and the cut would be wrong.
    static QString transcriptOf(const QString &prompt)
    {
        const QString start = "--- Previous transcript ---\n";
        const qsizetype from = prompt.indexOf(start) + start.size();
        return prompt.mid(from, prompt.indexOf("\n--- End transcript ---") - from);
    }
};

TEST_F(MigrationPromptTest, FrameAndEligibleTurns)
{
    // Only the first and the last message qualify: the other three have a role or a type that is
    // not replayed. The white space around "Hi there" goes, while the line break inside the
    // message stays.
    auto chat = chatWith({ { MessageRole::user, MessageContentType::text, "\n\n  Hi there\nsecond line \n" },
                           { MessageRole::tool, MessageContentType::toolComplete, "Bash" },
                           { MessageRole::thinking, MessageContentType::thinking, "Thinking..." },
                           { MessageRole::system, MessageContentType::text, "note" },
                           { MessageRole::assistant, MessageContentType::text, "Hello" } });
    // With no name for the old profile the text falls back to "(previous profile)".
    const auto prompt = ChatSession::buildMigrationPrompt(*chat, std::nullopt, "Work", 20, 50000);
    ASSERT_TRUE(prompt.has_value());
    const QString expected = QString::fromUtf8(
        "[Migrated context from previous Claude profile]\n\n"
        "This conversation was previously running under profile \"(previous profile)\" and has been moved to "
        "profile \"Work\". The previous session is not available in this profile, so the recent transcript "
        "below is "
        "being replayed as context. Tool state, attachments, and prior file edits from the old session were "
        "not "
        "carried over — only text messages.\n\n"
        "Please read the transcript and silently continue from where the conversation left off. Do not "
        "summarize or "
        "restate the transcript. Wait for the user's next message before taking any action.\n\n"
        "--- Previous transcript ---\n"
        "User: Hi there\nsecond line\n\nAssistant: Hello\n--- End transcript ---");
    EXPECT_EQ(*prompt, expected);

    // A chat without one eligible turn gives no prompt at all, not an empty frame.
    EXPECT_FALSE(
        ChatSession::buildMigrationPrompt(
            *chatWith({ { MessageRole::tool, MessageContentType::toolStart, "x" } }), "A", "B", 20, 50000)
            .has_value());
}

TEST_F(MigrationPromptTest, LimitsOrderAndTruncation)
{
    QList<std::tuple<MessageRole, MessageContentType, QString>> many;
    // Odd numbers speak as the user and even ones as the assistant. Number 10 is only white space
    // and tests whether blanks are dropped before or after the limit of 20.
    for (int i = 1; i <= 25; ++i)
        many.append({ i % 2 ? MessageRole::user : MessageRole::assistant, MessageContentType::text,
                      i == 10 ? QString(" \n ") : QString::number(i) });
    auto chat = chatWith(many);
    // Stored out of order: the timestamps decide.
    chat->messages().at(24)->setTimestamp(m_clock.now().addSecs(-5));
    const QString transcript
        = transcriptOf(*ChatSession::buildMigrationPrompt(*chat, "Old", "New", 20, 50000));
    // The split works because turns are joined by a blank line and none of these texts holds one.
    const QStringList turns = transcript.split("\n\n");
    EXPECT_EQ(turns.size(), 19); // 20 taken, the blank one left out and not topped up
    EXPECT_EQ(turns.first(), "User: 5"); // 25 is the oldest by its time stamp
    EXPECT_EQ(turns.last(), "Assistant: 24");

    const QString body = "x" + QString(49990, 'y');
    auto exact
        = chatWith({ { MessageRole::user, MessageContentType::text, body } }); // "User: " + 49991 = 49997
    // A transcript exactly as long as the limit stays whole.
    const QString whole = transcriptOf(*ChatSession::buildMigrationPrompt(*exact, "Old", "New", 20, 49997));
    EXPECT_EQ(whole, "User: " + body);
    // One character less cuts one from the front, which is the U of "User: ". The truncation note
    // comes on top and is not counted against the limit.
    const QString cut = transcriptOf(*ChatSession::buildMigrationPrompt(*exact, "Old", "New", 20, 49996));
    EXPECT_EQ(cut, QString::fromUtf8("…(earlier turns truncated)…\n\n") + "ser: " + body);
    // Characters are user-perceived characters.
    auto emoji
        = chatWith({ { MessageRole::user, MessageContentType::text, QString::fromUtf8("ab👍🏽") } });
    // The thumb and its skin tone are two code points and four UTF-16 units but count as one
    // character. A limit of 2 therefore keeps "b" and the whole emoji; counting units would have
    // split it.
    EXPECT_EQ(transcriptOf(*ChatSession::buildMigrationPrompt(*emoji, "Old", "New", 20, 2)),
              QString::fromUtf8("…(earlier turns truncated)…\n\nb👍🏽"));
}

TEST_F(MigrationPromptTest, SentOnceWhenTheAgentIsReady)
{
    makeSession();
    {
        // The ids and the flag are saved through a context of their own, and the message checked
        // below must still show those ids.
        auto context = m_container->newContext();
        auto chat = context->fetchFirst(Chat::Keys::id == m_chatId);
        chat->setPendingProfileMigration(true);
        chat->setClaudeSessionId(QString("abcdef1234567"));
        chat->setPreviousClaudeSessionId(QString("0123456789"));
        context->save();
    }
    m_session->setPendingMigrationPrompt(QString("seed"));
    m_session->handleReady();
    // Becoming ready sends the seed, clears it, and adds a message naming both session ids cut to
    // their first 8 characters.
    EXPECT_EQ(m_adapter->sent, QStringList({ "seed" }));
    EXPECT_FALSE(m_session->pendingMigrationPrompt().has_value());
    EXPECT_EQ(m_session->messages().back()->content(),
              QString::fromUtf8("Session migrated to abcdef12…. Previous: 01234567…."));
    EXPECT_FALSE(storedChat()->pendingProfileMigration());
    // An agent may report ready more than once; the second time must not replay the transcript.
    m_session->handleReady();
    EXPECT_EQ(m_adapter->sent.size(), 1);
}
