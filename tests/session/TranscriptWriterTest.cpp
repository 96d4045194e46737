// The transcript writer on its own: a real store and clock, no session or agent around it.

#include "SessionTestSupport.h"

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
                                      [](const QString &) {}, [&] { ++changes; }, [](const QUuid &) {} });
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
