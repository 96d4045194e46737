// The transcript writer on its own: a real store and clock, no session or agent around it.

#include "SessionTestSupport.h"

#include "platform/store/PreparedList.h"
#include "session/ChatTranscriptWriter.h"

#include <QObject>

using namespace corvane;
using namespace corvane::test;

namespace {

QStringList contents(const std::vector<store::Ref<Message>> &messages)
{
    QStringList out;
    for (const auto &m : messages)
        out << m->content();
    return out;
}

} // namespace

class TranscriptWriterTest : public SessionTest
{
};

// A permission card takes the place of its tool's row: the row of the request's tool use when the
// request names one, else the running row of a tool of that name; the use id of the row taken
// comes back so the allowed tool's row can return with its output.
TEST_F(TranscriptWriterTest, PermissionCardTakesThePlaceOfTheRightToolRow)
{
    struct Case {
        const char *toolUseId;
        const char *toolName;
        const char *answeredId;
        QStringList left;
        const char *current;
    };
    const QList<Case> cases {
        { "t1", "Bash", "t1", { "Read: two", "Bash: three" }, "Bash: three" },
        { "t2", "Read", "t2", { "Bash: one", "Bash: three" }, "Bash: three" },
        { "", "Bash", "t3", { "Bash: one", "Read: two" }, "" },
        { "", "Read", "", { "Bash: one", "Read: two", "Bash: three" }, "Bash: three" },
        { "t9", "Bash", "t9", { "Bash: one", "Read: two" }, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.toolUseId, c.toolName).toStdString());
        QObject owner;
        std::unique_ptr<store::ModelContext> context = m_container->newContext();
        const QUuid chatId = QUuid::createUuid();
        const store::Ref<Chat> chat
            = context->insert(store::make<Chat>(chatId, QStringLiteral("Rows"), m_clock.now(), 0, std::nullopt,
                                                std::nullopt, false, std::nullopt, std::nullopt));
        int changes = 0;
        ChatTranscriptWriter writer(owner, *context,
                                    { [&] { return chat; }, [&]() -> Clock & { return m_clock; },
                                      [](const QString &) {}, [&] { ++changes; }, [](const QUuid &) {}, {} });
        store::Ref<Message> current;
        context->save();
        for (const auto &[id, name, content] :
             { std::tuple { "t1", "Bash", "Bash: one" }, std::tuple { "t2", "Read", "Read: two" },
               std::tuple { "t3", "Bash", "Bash: three" } }) {
            current = writer.makeMessage(MessageRole::tool, QString::fromLatin1(content),
                                         MessageContentType::toolStart, QString::fromLatin1(name));
            writer.setCurrentToolMessage(current);
            writer.rememberToolRow(QString::fromLatin1(id), current);
            writer.appendMessage(current);
        }

        const QString answered = writer.takeToolRow(QString::fromLatin1(c.toolUseId),
                                                    QString::fromLatin1(c.toolName), QStringLiteral("test"));
        EXPECT_EQ(answered, QString::fromLatin1(c.answeredId));
        EXPECT_EQ(contents(writer.peekMessages()), c.left);
        EXPECT_EQ(writer.currentToolMessage() ? writer.currentToolMessage()->content() : QString(),
                  QString::fromLatin1(c.current));
        EXPECT_EQ(changes, 3); // one per row appended; taking one is announced by its caller

        // The row is gone from the store as well, and asking again takes nothing more.
        std::unique_ptr<store::ModelContext> reader = m_container->newContext();
        const store::Ref<Chat> stored = reader->fetchFirst(Chat::Keys::id == chatId);
        ASSERT_TRUE(stored);
        EXPECT_EQ(contents(stored->messages().toVector()), c.left);
        EXPECT_EQ(writer.takeToolRow(QString::fromLatin1(c.toolUseId), QStringLiteral("Grep"),
                                     QStringLiteral("test")),
                  QString::fromLatin1(c.toolUseId));
        EXPECT_EQ(contents(writer.peekMessages()), c.left);
    }
}

// The stored transcript read on a worker thread: the main thread decodes none of its text; the
// stored messages come first, in time order, unfinished ones complete and a leftover thinking
// row dropped, followed by what was appended while they were read (the tool's first indicator);
// messages written elsewhere during the read make it read again, and a clear drops the read.
TEST_F(TranscriptWriterTest, TheStoredTranscriptIsReadOffTheMainThreadAndWhatWasAppendedMeanwhileFollowsIt)
{
    const QUuid chatId = QUuid::createUuid();
    {
        store::ModelContext &main = m_container->mainContext();
        const auto chat
            = main.insert(store::make<Chat>(chatId, QStringLiteral("Stored"), m_clock.now(), 0, std::nullopt,
                                            std::nullopt, false, std::nullopt, std::nullopt));
        const struct {
            MessageRole role;
            const char *text;
            int second;
            bool complete;
        } stored[] = {
            { MessageRole::assistant, "second", 2, false },
            { MessageRole::thinking, "left over", 3, true },
            { MessageRole::user, "first", 1, true },
            { MessageRole::assistant, "third", 4, true },
        };
        for (const auto &s : stored) {
            auto message = store::make<Message>(
                QUuid::createUuid(), s.role,
                QString::fromLatin1(s.text) + QStringLiteral("|") + QString(10'000, QLatin1Char('x')),
                MessageContentType::text, std::nullopt, m_clock.now().addSecs(s.second - 100), std::nullopt,
                s.complete);
            main.insert(message);
            message->setChat(chat);
        }
        main.save();
    }
    const struct {
        const char *what;
        std::function<void(ChatTranscriptWriter &)> meanwhile;
        QStringList expected;
    } cases[] = {
        { "nothing else", [](ChatTranscriptWriter &) {}, { "first", "second", "third" } },
        { "an indicator appended",
          [](ChatTranscriptWriter &writer) { writer.showInitializingIndicator(); },
          { "first", "second", "third", "Initializing agent..." } },
        { "a message of another chat written",
          [&](ChatTranscriptWriter &) {
              store::ModelContext &main = m_container->mainContext();
              const auto other = main.insert(store::make<Chat>(QUuid::createUuid(), QStringLiteral("Other"),
                                                               m_clock.now(), 0, std::nullopt, std::nullopt,
                                                               false, std::nullopt, std::nullopt));
              auto message = main.insert(store::make<Message>(
                  QUuid::createUuid(), MessageRole::user, QStringLiteral("elsewhere"),
                  MessageContentType::text, std::nullopt, m_clock.now(), std::nullopt, true));
              message->setChat(other);
              main.save();
          },
          { "first", "second", "third" } },
        { "a clear", [](ChatTranscriptWriter &writer) { writer.clear(); }, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QObject owner;
        std::unique_ptr<store::ModelContext> context = m_container->newContext();
        const store::Ref<Chat> chat = context->fetchFirst(Chat::Keys::id == chatId);
        ASSERT_TRUE(chat);
        int loaded = 0;
        ChatTranscriptWriter writer(owner, *context,
                                    { [&] { return chat; }, [&]() -> Clock & { return m_clock; },
                                      [](const QString &) {}, [] {}, [](const QUuid &) {},
                                      [&] { ++loaded; } });
        const qint64 readBefore = store::textBytesReadOnThisThread();
        ASSERT_TRUE(writer.startLoadingStoredTranscript());
        EXPECT_TRUE(writer.isLoadingStoredTranscript());
        EXPECT_FALSE(writer.startLoadingStoredTranscript()) << "one read at a time";
        c.meanwhile(writer);
        ASSERT_TRUE(waitUntil([&] { return loaded == 1 && !writer.isLoadingStoredTranscript(); }, 30'000));
        QStringList shown;
        for (const auto &message : writer.peekMessages())
            shown << message->content().section(QLatin1Char('|'), 0, 0);
        EXPECT_EQ(shown, c.expected);
        for (const auto &message : writer.peekMessages()) {
            EXPECT_TRUE(message->isComplete() || message->role() == MessageRole::thinking);
            EXPECT_FALSE(message->isDeleted()) << "a row of the transcript stays stored";
        }
        EXPECT_LT(store::textBytesReadOnThisThread() - readBefore, 1'000) << "the stored messages hold 40 KB";
        processEvents();
        EXPECT_EQ(loaded, 1);
    }
    // The leftover thinking row is gone from the store; the rest stays.
    std::unique_ptr<store::ModelContext> check = m_container->newContext();
    EXPECT_EQ(check->fetchFirst(Chat::Keys::id == chatId)->messages().size(), 3);
}
