// Stop on a tool that takes no notice of the interrupt: the chat keeps saying it is stopping and
// its button keeps stopping until the tool is gone, by a second press or after the grace.

#include "LiveChatFixture.h"

#include "ui/design/ProfileColorBadge.h"

#include <QLabel>

#include <csignal>

using namespace corvane;
using namespace corvane::test;

namespace {

class StopHungToolTest : public LiveChatTest
{
protected:
    // The composer's stop control, when it is the one shown.
    static QAbstractButton *shownStopButton(ChatInputView *composer)
    {
        QAbstractButton *stop = composer->stopButton();
        return stop && stop->isVisible() && !composer->sendButton()->isVisible() ? stop : nullptr;
    }
};

TEST_F(StopHungToolTest, TheChatStopsUntilTheToolIsGoneAndTheButtonStopsIt)
{
    struct Case {
        const char *name;
        const char *onSigint;
        // How the tool ends after the first press; nothing for a tool that answers it.
        enum class End { answers, secondPress, grace } end;
    };
    const Case cases[] = {
        { "a second press ends a tool that ignores the interrupt", "recordIgnore", Case::End::secondPress },
        { "the grace ends a tool that ignores the interrupt", "recordIgnore", Case::End::grace },
        { "a tool that answers the interrupt stops at once", "recordResult", Case::End::answers },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        addLiveChat(QString::fromLatin1(c.name));
        fakeTool->writeScenario(QJsonObject {
            { "onSigint", c.onSigint },
            { "steps",
              QJsonArray { waitForTurn(), init(), assistantText("Working on it"), fakeTool->gate("never") } },
        });
        auto *view = showChat();
        ASSERT_TRUE(view);
        ChatInputView *composer = view->inputView();
        send(view, "Keep going");
        ASSERT_TRUE(waitUntil(
            [&] {
                const store::Ref<Message> last = lastMessage(view->currentSession());
                return last && last->content() == "Working on it"
                    && shownStopButton(composer);
            },
            10000));
        const qint64 pid = toolPid();
        ASSERT_GT(pid, 0);

        QTest::mouseClick(shownStopButton(composer), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return events().contains("sigint"); }, 10000));
        if (c.end == Case::End::answers) {
            // The tool ended its turn: the chat takes the next one.
            ASSERT_TRUE(waitUntil(
                [&] { return composer->sendButton()->isVisible() && composer->isInputEnabled(); }, 10000));
            EXPECT_FALSE(view->currentSession()->isStopping());
            EXPECT_EQ(::kill(pid_t(pid), 0), 0) << "the tool keeps running for the next turn";
        } else {
            // The tool runs on: the chat says it is stopping and the button still stops.
            processEvents();
            EXPECT_EQ(::kill(pid_t(pid), 0), 0);
            EXPECT_TRUE(shownStopButton(composer));
            EXPECT_TRUE(composer->placeholderLabel()->isVisible());
            EXPECT_EQ(composer->placeholderLabel()->text(), "Stopping...");
            EXPECT_TRUE(view->isAgentRunning());
            // A next prompt does not go to the tool that still runs the old turn.
            send(view, "Next");
            processEvents();
            EXPECT_EQ(linesSent("\"type\":\"user\""), 1);

            if (c.end == Case::End::secondPress)
                QTest::mouseClick(shownStopButton(composer), Qt::LeftButton);
            else
                m_clock.advance(ChatSession::stopGraceMs);
            ASSERT_TRUE(waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; }, 10000))
                << "the tool's group ended";
            ASSERT_TRUE(waitUntil(
                [&] {
                    return lastSystemLine(view->transcriptView()) == "Stopped by user." && composer->sendButton()->isVisible()
                        && composer->isInputEnabled();
                },
                10000));
            EXPECT_FALSE(composer->stopButton() && composer->stopButton()->isVisible());
            EXPECT_FALSE(view->currentSession()->isStopping());
        }

        window.reset();
        sessions->closeAll();
        QFile::remove(fakeTool->path("record.jsonl"));
    }
}

} // namespace
