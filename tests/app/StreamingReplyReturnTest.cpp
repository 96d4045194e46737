// A long reply still streaming when the user shows another chat and comes back: the chat comes
// back with what shows of the reply parsed, not the reply whole, and the reply goes on to its end.
// The chat showing it never makes the reply's text copy itself as it grows, and the reply keeps
// no room past its end once it closed.

#include "LiveChatFixture.h"

#include "platform/FreedMemory.h"

#include "ui/transcript/AssistantMessageBlockView.h"
#include "ui/transcript/AssistantMessageRowView.h"
#include "ui/transcript/MarkdownRenderer.h"
#include "ui/transcript/TextBlockWidget.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class StreamingReplyReturnTest : public LiveChatTest
{
protected:
    // Prose broken into lines of about 200 characters, as a long reply comes.
    static QString prose(int length)
    {
        static const QStringList words { "the", "reply", "streams", "on", "through", "a", "long", "answer",
                                         "with", "words", "of", "every", "length,", "and", "more." };
        QString text;
        int sinceBreak = 0;
        for (int i = 0; text.size() < length; ++i) {
            text += words.at(i % words.size());
            sinceBreak += int(words.at(i % words.size()).size()) + 1;
            text += sinceBreak >= 200 ? QLatin1Char('\n') : QLatin1Char(' ');
            if (sinceBreak >= 200)
                sinceBreak = 0;
        }
        text.truncate(length);
        return text;
    }

    static transcript::AssistantMessageRowView *replyRow(ui::ChatViewController *view)
    {
        transcript::TranscriptView *transcript = view->transcriptView();
        for (int row = 0; row < transcript->rowCount(); ++row)
            if (auto *reply = qobject_cast<transcript::AssistantMessageRowView *>(transcript->rowWidget(row)))
                return reply;
        return nullptr;
    }

    ui::ChatViewController *shownChat(const store::Ref<Chat> &shown)
    {
        window->splitViewController()->showChat(shown);
        ui::ChatViewController *view = nullptr;
        const bool done = waitUntil(
            [&] {
                view = window->splitViewController()->chatViewController();
                return view && view->currentChat() && view->currentChat()->id() == shown->id();
            },
            10000);
        return done ? view : nullptr;
    }
};

TEST_F(StreamingReplyReturnTest, AChatShownAgainWhileALongReplyStreamsParsesOnlyWhatShows)
{
    constexpr int kPieceChars = 64 * 1024;
    constexpr int kPieces = 160; // 10 million characters before the chat is left, as many after
    constexpr qsizetype kHalf = qsizetype(kPieceChars) * kPieces;
    const QString piece = prose(kPieceChars);
    const QJsonObject pieces { { "repeat", piece }, { "times", kPieces } };
    fakeTool->writeScenario(QJsonObject {
        { "steps",
          QJsonArray {
              waitForTurn(), init(),
              QJsonObject { { "claudeMessage",
                              QJsonObject { { "id", "msg_long" },
                                            { "blocks",
                                              QJsonArray { QJsonObject {
                                                  { "text", QJsonArray { pieces, fakeTool->gate("away"), pieces,
                                                                         fakeTool->gate("end") } } } } } } } },
              out(R"({"type":"result","subtype":"success","is_error":false,"result":"done","total_cost_usd":0.5})") } } });
    const store::Ref<Chat> longChat = chat;
    addLiveChat(QStringLiteral("Other"));
    const store::Ref<Chat> otherChat = chat;
    chat = longChat;
    auto *view = showChat();
    ASSERT_TRUE(view);
    const qint64 copiedBefore = store::Record::charactersCopiedByAppends();
    const int releasesBefore = FreedMemory::releases();
    send(view, "Write at length");
    const auto replyLength = [&] {
        const store::Ref<Message> last = lastMessage(sessions->existingSession(longChat->id()).data());
        return last && last->role() == MessageRole::assistant ? last->content().size() : 0;
    };
    // Half the reply has come and shows at the end of the chat.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *row = replyRow(view);
            return replyLength() == kHalf && row && row->currentContent().size() == kHalf;
        },
        120000))
        << replyLength() << " characters of the reply";

    // It shows the reply's text.
    const auto showsText = [&] {
        auto *row = replyRow(view);
        if (!row || row->currentContent().size() != kHalf)
            return false;
        const QList<transcript::TextBlockWidget *> texts
            = row->blockView()->findChildren<transcript::TextBlockWidget *>();
        return std::any_of(texts.begin(), texts.end(), [](transcript::TextBlockWidget *text) {
            return text->isVisible() && text->plainText().contains(QStringLiteral("the reply streams on"));
        });
    };
    EXPECT_TRUE(waitUntil(showsText, 20000)) << "before leaving";
    ASSERT_TRUE(view = shownChat(otherChat));
    const qint64 parsedBefore = transcript::MarkdownRenderer::charactersParsed();
    const qint64 takenBefore = transcript::AssistantMessageRowView::charactersTaken();
    ASSERT_TRUE(view = shownChat(longChat));
    ASSERT_TRUE(waitUntil(showsText, 20000)) << "shown again";
    // What shows of the reply was parsed, a few stretches of it: not the ten million characters.
    EXPECT_LT(transcript::MarkdownRenderer::charactersParsed() - parsedBefore,
              24 * transcript::MarkdownRenderer::kChunkLength);
    // Nor was the reply read through for markers by the rows that show and measure it again.
    EXPECT_LT(transcript::AssistantMessageRowView::charactersTaken() - takenBefore,
              24 * transcript::MarkdownRenderer::kChunkLength);

    // The reply goes on where it shows, and ends there whole.
    fakeTool->openGate("away");
    ASSERT_TRUE(waitUntil([&] { return replyLength() == 2 * kHalf; }, 120000)) << replyLength();
    fakeTool->openGate("end");
    ASSERT_TRUE(waitUntil(
        [&] {
            const store::Ref<Message> last = lastMessage(sessions->existingSession(longChat->id()).data());
            auto *row = replyRow(view);
            return last && last->role() == MessageRole::assistant && last->isComplete() && row
                && row->currentContent().size() == 2 * kHalf;
        },
        60000));

    // Shown all along but while the other chat showed, the reply's text grew where it was held:
    // not one piece copied what came before it (each would have copied megabytes).
    EXPECT_LT(store::Record::charactersCopiedByAppends() - copiedBefore, kPieceChars);
    // Closed, it keeps no room its appends grew it by, and the row shows that one string.
    const store::Ref<Message> reply = lastMessage(sessions->existingSession(longChat->id()).data());
    const QString text = reply->content();
    EXPECT_EQ(text.capacity(), text.size());
    EXPECT_TRUE(text.isSharedWith(replyRow(view)->currentContent()));
    // Of what was parsed as it showed while it streamed, it keeps only the stretches near the screen.
    EXPECT_LT(replyRow(view)->blockView()->parsedCharacters(), 16 * transcript::MarkdownRenderer::kChunkLength);
    // What the turn freed goes back to the system a little later.
    EXPECT_TRUE(waitUntil([&] { return FreedMemory::releases() > releasesBefore; }, 20000));
}

} // namespace
