// A live chat in the transcript while the fake `claude` streams a reply through the session.

#include "SessionTestSupport.h"

#include "agent/ClaudeAdapter.h"
#include "FakeAgentTool.h"
#include "agent/ToolLocator.h"
#include "ui/transcript/AssistantMessageRowView.h"
#include "ui/transcript/ChatTranscriptSource.h"
#include "ui/transcript/MessageHeightCalculator.h"
#include "ui/transcript/TextBlockWidget.h"
#include "ui/transcript/ToolMessageView.h"
#include "ui/transcript/TranscriptView.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <functional>

using namespace corvane;
using namespace corvane::test;
using namespace corvane::transcript;

namespace {

// Wraps one line of the tool's output as a scenario step. The text is parsed and stored as an
// object, not as a string, so it must be a valid JSON object: anything else would silently become
// an empty one.
QJsonObject out(const QString &text)
{
    return QJsonObject { { "out", QJsonDocument::fromJson(text.toUtf8()).object() } };
}

// Built with QJsonDocument so that quotes and line breaks in the text are escaped. The longer
// reply below contains "\n\n", which would be invalid inside a JSON string if it were pasted in
// raw.
QString assistantLine(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject {
                                               { "type", "assistant" },
                                               { "message", QJsonObject { { "content", QJsonArray { QJsonObject {
                                                                                             { "type", "text" },
                                                                                             { "text", text } } } } } },
                                           })
                                 .toJson(QJsonDocument::Compact));
}

// Runs a session with its adapter against a scripted tool and shows the session's messages in a
// transcript view. A test writes the scenario first and then calls startAndSend(), which launches
// the tool.
class TranscriptSessionTest : public SessionTest
{
protected:
    void SetUp() override
    {
        // The base comes first because the paths used below are its own. The cache of measured
        // heights is shared between tests, so it is emptied to keep heights from another test out
        // of this one.
        SessionTest::SetUp();
        MessageHeightCalculator::clearCache();
        QDir().mkpath(tempPath("workspace"));
        m_fakeTool = std::make_unique<test::FakeAgentTool>(homePath(), tempPath());
    }
    void TearDown() override
    {
        // The view goes first, while the session and its messages still exist. The sessions are
        // closed before the fake tool they run is removed, and the base, which was set up first,
        // is taken down last.
        view.reset();
        if (m_manager)
            m_manager->closeAll();
        m_session = nullptr;
        m_fakeTool.reset();
        MessageHeightCalculator::clearCache();
        SessionTest::TearDown();
    }

    // Starts the chat's session on the fake claude and sends `prompt` as the user's message.
    void startAndSend(const QString &prompt)
    {
        // The chat id is the same on every call, so a second call within one test carries on in
        // the same chat.
        m_session = m_manager->session(m_chatId, "Fix login", tempPath("workspace"));
        m_session->setUIHandler(&m_ui);
        m_session->setClaudeStarted(true);
        auto adapter = std::make_unique<ClaudeAdapter>(AgentRuntimeOptions { &m_clock, m_fakeTool->locator() });
        adapter->setDelegate(m_session);
        // Taken before the move, which leaves the unique_ptr empty. The session owns the adapter
        // from then on, and this pointer is used only for the launch and the send below.
        AgentAdapter *raw = adapter.get();
        m_session->setAdapter(std::move(adapter));
        raw->launch(tempPath("workspace"), std::nullopt, std::nullopt, std::nullopt);
        // A failed ASSERT leaves only this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(waitUntil([&] { return m_session->isClaudeReady(); }));
        // The user's message is put into the session here and the adapter gets only the prompt.
        // Adding it before the send keeps it ahead of any reply, which is why it is row 0 in the
        // transcript.
        m_session->appendMessage(store::make<Message>(QUuid::createUuid(), MessageRole::user, prompt,
                                                      MessageContentType::text, std::nullopt, m_clock.now(),
                                                      std::nullopt, true));
        raw->send(prompt, {});
    }
    void writeScenario(const QJsonArray &steps) { m_fakeTool->setSteps(steps); }
    void openGate(const QString &name) { m_fakeTool->openGate(name); }
    QJsonObject gate(const QString &name) const { return m_fakeTool->gate(name); }

    // The assistant reply of the live session, looked up by id among the session's records.
    store::Ref<Message> liveMessage(const QUuid &id) const
    {
        // Searches the session's list on each call, so a test can keep an id across updates
        // instead of a record.
        for (const auto &m : m_session->messages())
            if (m->id() == id)
                return m;
        return nullptr;
    }
    store::Ref<Message> reply() const
    {
        // Gives the earliest assistant message, or null while there is none, so a wait has to test
        // the result before it reads the content.
        for (const auto &m : m_session->messages())
            if (m->role() == MessageRole::assistant)
                return m;
        return nullptr;
    }

    std::unique_ptr<test::FakeAgentTool> m_fakeTool;
    std::unique_ptr<TranscriptView> view;
};

TEST_F(TranscriptSessionTest, AStreamingReplyGrowsItsRowAndLeavesTheOthersAlone)
{
    const QString first = QStringLiteral("Let me look at the login flow.");
    QString longer = first + QStringLiteral("\n\n");
    // The longer text begins with the first one, as a growing reply does, and twelve sentences are
    // enough to wrap over several lines at this width.
    for (int i = 0; i < 12; ++i)
        longer += QStringLiteral("The refresh runs before the request, so the token is stale on the first call. ");
    // The gates hold the tool between stages. Nothing after gate("more") is sent until the test
    // opens it, which leaves time to build the view and measure the short reply.
    writeScenario({
        QJsonObject { { "waitStdin", "\"type\":\"user\"" } },
        out(R"({"type":"system","subtype":"init","session_id":"sess-1","model":"opus","tools":[]})"),
        out(assistantLine(first)),
        gate("more"),
        out(assistantLine(longer)),
        gate("done"),
        out(R"({"type":"result","subtype":"success","result":"done","total_cost_usd":0.01,"num_turns":1})"),
    });

    ASSERT_NO_FATAL_FAILURE(startAndSend(QStringLiteral("Why does login fail?")));
    ASSERT_TRUE(waitUntil([&] { return reply() && reply()->content() == first; }));

    ChatTranscriptSource source;
    view = std::make_unique<TranscriptView>();
    view->resize(700, 600);
    source.attach(view.get());
    source.setItems(groupMessagesIntoDisplayItems(m_session->messages()));
    view->show();
    processEvents();
    // The reply's row (a thinking row may still follow it while the turn runs).
    const QUuid replyId = reply()->id();
    // Stays -1 if no row has the reply's id. The user's message comes before the reply, so a valid
    // index is at least 1.
    int last = -1;
    for (int r = 0; r < view->rowCount(); ++r)
        if (source.rowKey(r) == replyId)
            last = r;
    ASSERT_GE(last, 1);
    auto *row = qobject_cast<AssistantMessageRowView *>(view->rowWidget(last));
    ASSERT_NE(row, nullptr);
    // Kept to compare pointers after the growth: a row that had been rebuilt would have another
    // address.
    QWidget *userRow = view->rowWidget(0);
    const qreal before = view->rowHeight(last);
    // The height the view has stored must equal what the row measures at the current viewport
    // width, both now and after it has grown.
    EXPECT_EQ(view->rowHeight(last), row->heightForWidth(view->viewport()->width()));

    openGate("more");
    ASSERT_TRUE(waitUntil([&] { return liveMessage(replyId)->content() == longer; }));
    // The row followed its record (its update lands in a later turn): taller, measured again, the same
    // widgets throughout.
    EXPECT_TRUE(waitUntil([&] { return view->rowHeight(last) > before; }));
    EXPECT_EQ(view->rowHeight(last), row->heightForWidth(view->viewport()->width()));
    EXPECT_EQ(view->rowWidget(last), row);
    EXPECT_EQ(view->rowWidget(0), userRow);
    EXPECT_EQ(row->currentContent(), longer);
    // The view was at its end and must still be there, or the new lines of the reply would run out
    // of sight.
    EXPECT_EQ(view->distanceFromBottom(), 0);

    openGate("done");
    // Waits for the turn to end, so no output is still on its way when TearDown closes the
    // session.
    ASSERT_TRUE(waitUntil([&] { return m_ui.calls.contains("ready") && liveMessage(replyId)->isComplete(); }));
}


// A question's call that got no answer, because the app quit or the user stopped the turn, reads as
// such after the restart, not as a call that was done.
TEST_F(TranscriptSessionTest, AQuestionOpenAtQuitReadsAsNotAnsweredAfterTheRestart)
{
    const QString input
        = R"({"questions":[{"question":"Which database?","header":"Storage","options":[{"label":"SQLite"},{"label":"Postgres"}]}]})";
    // The tool call and the permission request carry the same input and are tied together by
    // "toolu_q". The last step waits for a line that names "q1", so the tool does not end the turn
    // itself while the question is open.
    writeScenario({
        QJsonObject { { "waitStdin", "\"type\":\"user\"" } },
        out(R"({"type":"assistant","message":{"id":"m1","content":[{"type":"tool_use","id":"toolu_q","name":"AskUserQuestion","input":)"
            + input + "}]}}"),
        out(R"({"type":"control_request","request_id":"q1","request":{"subtype":"can_use_tool","tool_name":"AskUserQuestion","tool_use_id":"toolu_q","input":)"
            + input + "}}"),
        QJsonObject { { "waitStdin", "\"q1\"" } },
    });
    struct Case {
        const char *name;
        std::function<void()> end;
    };
    // The lambdas capture this and read m_session when they run, so they act on the session that
    // startAndSend() has set for the current pass and not on the one from when the list was made.
    const QList<Case> cases {
        // Quitting closes every session.
        { "the app quits", [this] { m_manager->closeAll(); } },
        // What the Stop button does, before the app quits.
        { "the user stops the turn",
          [this] {
              m_session->adapter()->interrupt();
              m_session->beginStopping();
              m_session->cleanupOnInterrupt();
              m_manager->closeAll();
          } },
    };
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_NO_FATAL_FAILURE(startAndSend(QStringLiteral("Set up storage")));
        // The question must be pending before the turn is ended, or the case would test a turn
        // that had nothing to answer.
        ASSERT_TRUE(waitUntil([&] { return m_session->pendingQuestion().has_value(); }));

        cases[i].end();
        // The next start reads the store from disk.
        reopenStore();

        ChatTranscriptSource source;
        view = std::make_unique<TranscriptView>();
        view->resize(700, 600);
        source.attach(view.get());
        // The rows come from the stored messages and not from the session, so the failed state of
        // the call must have reached the disk to be seen here.
        source.setItems(groupMessagesIntoDisplayItems(storedMessages()));
        view->show();
        processEvents();
        const QList<ToolCallView *> calls = view->findChildren<ToolCallView *>();
        ASSERT_EQ(calls.size(), i + 1); // one question per case, in the same chat
        for (ToolCallView *row : calls) {
            EXPECT_EQ(row->titleView()->plainText(), QStringLiteral("\u2717 AskUserQuestion"));
            // Expansion is remembered by message id. On the second pass the first call's row is
            // already open, and a toggle without this check would close it and hide its output.
            if (!row->isExpanded()) // as the user left it in the case before
                row->toggle();
            EXPECT_EQ(row->outputView()->plainText(), QStringLiteral("Not answered"));
        }
        // Destroyed here, before the source it is attached to goes out of scope and before the
        // next pass starts another session.
        view.reset();
    }
}

} // namespace
