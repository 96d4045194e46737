/*
 * Feeds the stream parser raw JSON lines and compares the events that come out, written as short
 * tags, with tables of expected ones. Small builders write the lines of a streamed message: its
 * start, block starts, deltas, block stops and the finished block. What a line yields depends on
 * the lines before it, so each table row gets a new parser and the order of its lines matters.
 * Further tests bound the text the parser holds, recognise lines too long to read by their two
 * ends and their length, and check the buffer that keeps the end of stderr.
 */
#include "agent/ClaudeStreamParser.h"
#include "agent/ToolProcess.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// One line per string; each event written as a short tag so a table can say what comes out.
QStringList feed(ClaudeStreamParser &parser, const QList<QByteArray> &lines)
{
    // The parser belongs to the caller, so a second call with the same one continues the same
    // turn. A line without events adds nothing to the list, which is how the tables show that it
    // was ignored.
    QStringList out;
    for (const QByteArray &line : lines) {
        parser.parseLine(line, [&](const claude::StreamEvent &event) {
            std::visit(
                [&](const auto &e) {
                    using E = std::decay_t<decltype(e)>;
                    // The chain has to be `if constexpr`: each branch uses members that the other
                    // event types need not have, and a plain `if` would have to compile for all of
                    // them. A type without a branch becomes "other", so an unexpected event breaks
                    // the comparison instead of vanishing.
                    if constexpr (std::is_same_v<E, claude::TextReceived>)
                        out << QStringLiteral("text:") + e.delta;
                    else if constexpr (std::is_same_v<E, claude::ToolStarted>)
                        out << QStringLiteral("tool:") + e.toolUseId;
                    else if constexpr (std::is_same_v<E, claude::ThinkingStarted>)
                        out << QStringLiteral("thinking");
                    else if constexpr (std::is_same_v<E, claude::ToolResultReceived>)
                        out << QStringLiteral("result:") + e.toolUseId + QLatin1Char('=') + e.output;
                    else if constexpr (std::is_same_v<E, claude::TurnEnded>)
                        out << QStringLiteral("end:") + e.result.text;
                    else if constexpr (std::is_same_v<E, claude::PermissionRequested>)
                        out << QStringLiteral("permission:") + e.request.requestId;
                    else if constexpr (std::is_same_v<E, claude::QuestionAsked>)
                        out << QStringLiteral("question:") + e.requestId;
                    else if constexpr (std::is_same_v<E, claude::RequestCancelled>)
                        out << QStringLiteral("cancel:") + e.requestId;
                    else if constexpr (std::is_same_v<E, claude::Initialized>)
                        out << QStringLiteral("init:") + e.sessionId;
                    else
                        out << QStringLiteral("other");
                },
                event);
        });
    }
    return out;
}

// Builds the assistant event of a finished text block. The body is pasted between the quotes as it
// is, so quotes, backslashes and line breaks in it must already be escaped for JSON. Two calls
// with the same id speak of the same message.
QByteArray text(const char *id, const char *body)
{
    return QByteArray(R"({"type":"assistant","message":{"id":")") + id
        + R"(","content":[{"type":"text","text":")" + body + R"("}]}})";
}

QByteArray streamEvent(const QByteArray &event, const char *parent = nullptr)
{
    // JSON's null goes in without quotes and marks the agent's own stream; a parent id goes in as
    // a quoted string.
    const QByteArray parentValue = parent ? QByteArray("\"") + parent + "\"" : QByteArray("null");
    return R"({"type":"stream_event","session_id":"s","parent_tool_use_id":)" + parentValue + R"(,"event":)"
        + event + "}";
}

QByteArray messageStart(const char *id)
{
    return streamEvent(QByteArray(R"({"type":"message_start","message":{"id":")") + id
                       + R"(","role":"assistant","content":[]}})");
}

QByteArray blockStart(int index, const char *kind)
{
    // Any kind but "text" and "thinking" gives a tool call with the id "t1". The tool events in
    // the tables use the same id, so the block start and the finished tool event are one call and
    // may give just one "tool:t1".
    const QByteArray block = QByteArray(kind) == "text" ? QByteArray(R"({"type":"text","text":""})")
        : QByteArray(kind) == "thinking"
        ? QByteArray(R"({"type":"thinking","thinking":""})")
        : QByteArray(R"({"type":"tool_use","id":"t1","name":"Bash","input":{}})");
    return streamEvent(R"({"type":"content_block_start","index":)" + QByteArray::number(index)
                       + R"(,"content_block":)" + block + "}");
}

QByteArray delta(int index, const char *kind, const char *body, const char *parent = nullptr)
{
    // The body's key follows from the kind: delta(0, "text_delta", "Hel") carries "text":"Hel".
    // Kinds other than text and thinking, "signature_delta" among them, put it under
    // "partial_json".
    const QByteArray key = QByteArray(kind) == "text_delta" ? "text"
        : QByteArray(kind) == "thinking_delta"              ? "thinking"
                                                            : "partial_json";
    return streamEvent(R"({"type":"content_block_delta","index":)" + QByteArray::number(index)
                           + R"(,"delta":{"type":")" + kind + R"(",")" + key + R"(":")" + body + R"("}})",
                       parent);
}

QByteArray blockStop(int index)
{
    return streamEvent(R"({"type":"content_block_stop","index":)" + QByteArray::number(index) + "}");
}

// Sends the message_delta that carries the stop reason, not the message_stop; a row that wants
// that one adds it itself.
QByteArray messageEnd()
{
    return streamEvent(
        R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":3}})");
}

} // namespace

// Partial text arrives as stream deltas and shows as it comes; the finished block's assistant
// event adds only what the stream did not bring.
TEST(ClaudeStreamParser, StreamDeltasAreTheTextAndTheFinishedBlockOnlyCompletesIt)
{
    struct Case {
        const char *name;
        QList<QByteArray> lines;
        QStringList expected;
    };
    // Has the message id "m1" like the text around it, because one message can hold text, thinking
    // and tool calls, each finished by an event of its own.
    const QByteArray toolUse
        = R"({"type":"assistant","message":{"id":"m1","content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls"}}]}})";
    const QByteArray thinking
        = R"({"type":"assistant","message":{"id":"m1","content":[{"type":"thinking","thinking":"hm"}]}})";
    const QByteArray toolResult
        = R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"out"}]}})";
    // The result is null here, so the text of the ended turn can come only from what was streamed.
    const QByteArray errorResult
        = R"({"type":"result","subtype":"error_during_execution","is_error":true,"result":null})";
    // A finished block is compared with the streamed block it closes, not with the whole message:
    // after "One", the second block "Two" of m1 still counts as already shown. If it starts with
    // the streamed text, the rest is news, so "Hel" then "Hello" gives "lo". If it reads
    // differently, the stream stands and nothing is added, even when the block is longer. The
    // subagent's "Sub" comes between two deltas and must not count towards m1, or "Main text"
    // would no longer match.
    const Case cases[] = {
        { "deltas, then the finished block adds nothing",
          { messageStart("m1"), blockStart(0, "text"), delta(0, "text_delta", "Hel"),
            delta(0, "text_delta", "lo"), blockStop(0), text("m1", "Hello"), messageEnd(),
            streamEvent(R"({"type":"message_stop"})") },
          { "text:Hel", "text:lo" } },
        { "the finished block brings what the stream missed",
          { messageStart("m1"), blockStart(0, "text"), delta(0, "text_delta", "Hel"), blockStop(0),
            text("m1", "Hello") },
          { "text:Hel", "text:lo" } },
        { "two text blocks around a tool call",
          { messageStart("m1"), blockStart(0, "text"), delta(0, "text_delta", "Let me "),
            delta(0, "text_delta", "look."), blockStop(0), text("m1", "Let me look."),
            blockStart(1, "tool_use"), delta(1, "input_json_delta", "{}"), blockStop(1), toolUse,
            messageEnd(), toolResult, messageStart("m2"), blockStart(0, "text"),
            delta(0, "text_delta", "Found "), delta(0, "text_delta", "it."), blockStop(0),
            text("m2", "Found it."), messageEnd() },
          { "text:Let me ", "text:look.", "tool:t1", "result:t1=out", "text:Found ", "text:it." } },
        { "two text blocks of one message, each finished on its own",
          { messageStart("m1"), blockStart(0, "text"), delta(0, "text_delta", "One"), blockStop(0),
            text("m1", "One"), blockStart(1, "text"), delta(1, "text_delta", "Two"), blockStop(1),
            text("m1", "Two") },
          { "text:One", "text:Two" } },
        { "a whole-message snapshot after the stream adds nothing",
          { messageStart("m1"), blockStart(0, "text"), delta(0, "text_delta", "One"), blockStop(0),
            blockStart(1, "text"), delta(1, "text_delta", "Two"), blockStop(1),
            R"({"type":"assistant","message":{"id":"m1","content":[{"type":"text","text":"One"},{"type":"text","text":"Two"}]}})" },
          { "text:One", "text:Two" } },
        { "thinking deltas stay unshown",
          { messageStart("m1"), blockStart(0, "thinking"), delta(0, "thinking_delta", "secret"),
            delta(0, "signature_delta", "sig"), blockStop(0), thinking, blockStart(1, "text"),
            delta(1, "text_delta", "Answer"), blockStop(1), text("m1", "Answer") },
          { "thinking", "text:Answer" } },
        { "a finished block that reads differently is not shown twice",
          { messageStart("m1"), blockStart(0, "text"), delta(0, "text_delta", "Hello"), blockStop(0),
            text("m1", "Hallo") },
          { "text:Hello" } },
        { "a longer finished block that reads differently within the stream is not shown twice",
          { messageStart("m1"), blockStart(0, "text"), delta(0, "text_delta", "Hello"), blockStop(0),
            text("m1", "Hallo world") },
          { "text:Hello" } },
        { "snapshots growing without a stream each add their news",
          { text("m1", "One"), text("m1", "One two"), text("m1", "One two") },
          { "text:One", "text: two" } },
        { "an interrupted reply keeps what streamed",
          { messageStart("m1"), blockStart(0, "text"), delta(0, "text_delta", "Hel"), errorResult },
          { "text:Hel", "end:Hel" } },
        { "a subagent's stream does not disturb the agent's",
          { messageStart("m1"), blockStart(0, "text"), delta(0, "text_delta", "Main"),
            R"({"type":"assistant","parent_tool_use_id":"task","message":{"id":"s1","content":[{"type":"text","text":"Sub"}]}})",
            delta(0, "text_delta", " text"), blockStop(0), text("m1", "Main text") },
          { "text:Main", "text:Sub", "text: text" } },
    };
    for (const Case &c : cases) {
        ClaudeStreamParser parser;
        EXPECT_EQ(feed(parser, c.lines), c.expected) << c.name;
    }
}

// A reply of megabytes is held once while it streams: the parser's note of a streamed block is
// not a second copy of its text.
TEST(ClaudeStreamParser, AStreamedBlockIsHeldOnce)
{
    ClaudeStreamParser parser;
    const QByteArray piece(4000, 'w');
    QList<QByteArray> lines { messageStart("m1"), blockStart(0, "text") };
    // The delta builder takes a C string, so it reads up to the zero byte QByteArray keeps after
    // its data.
    for (int i = 0; i < 50; ++i)
        lines << delta(0, "text_delta", piece.constData());
    const QStringList streamed = feed(parser, lines);
    // 50 deltas of 4000 make 200000 characters. The limit below is then 400000, which one copy
    // with spare room stays under and two full copies can't.
    const qsizetype chars = 50 * piece.size();
    // One event per delta: text is passed on as it comes, neither merged nor held back. The test
    // stops here otherwise, as the limits below mean nothing without the full text.
    ASSERT_EQ(streamed.size(), 50);
    ASSERT_EQ(parser.accumulatedResponse().size(), chars);
    // Each copy takes at least the text's length; growing a buffer leaves it under twice that.
    EXPECT_LT(parser.heldTextChars(), 2 * chars);

    // The finished block repeats the stream; one a little longer adds just its end.
    EXPECT_TRUE(feed(parser, { blockStop(0), text("m1", QByteArray(chars, 'w').constData()) }).isEmpty());
    // Now 200001 characters against the 200000 delivered, so only the last one is news. The
    // temporary array lives until the whole statement ends, which keeps its pointer valid while
    // text() copies from it.
    EXPECT_EQ(feed(parser, { text("m1", (QByteArray(chars, 'w') + "!").constData()) }),
              QStringList { QStringLiteral("text:!") });
    // Checked again because the two finished blocks brought the full text twice more, and neither
    // may stay behind as a second copy.
    EXPECT_LT(parser.heldTextChars(), 2 * chars);
}

// Covers replies that come without stream deltas, where each assistant event is a snapshot of the
// text so far, and the other kinds of line that make or don't make events.
TEST(ClaudeStreamParser, EventsPerLineSequence)
{
    struct Case {
        const char *name;
        QList<QByteArray> lines;
        QStringList expected;
    };
    const QByteArray toolUse
        = R"({"type":"assistant","message":{"id":"m1","content":[{"type":"tool_use","id":"t1","name":"Bash","input":{}}]}})";
    const QByteArray thinking
        = R"({"type":"assistant","message":{"id":"m1","content":[{"type":"thinking","thinking":"x"}]}})";
    // Here the tool's output is a list of text parts, not one string; the parts are joined with a
    // line break, giving "a\nb".
    const QByteArray toolResult
        = R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}]}})";
    // Carries no text of its own, so "end:Hello" has to come from what the turn delivered.
    const QByteArray result = R"({"type":"result","subtype":"success","is_error":false})";
    const QByteArray permission
        = R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"ls"}}})";
    // A question arrives as a permission request like the one above; the tool name and a filled
    // list of questions make the difference.
    const QByteArray question
        = R"({"type":"control_request","request_id":"r2","request":{"subtype":"can_use_tool","tool_name":"AskUserQuestion","input":{"questions":[{"question":"Which?","header":"H","options":[{"label":"A"}],"multiSelect":false}]}}})";
    // With no question to show, the request is passed on as a plain permission, so that "r3" still
    // reaches someone who can answer it.
    const QByteArray emptyQuestion
        = R"({"type":"control_request","request_id":"r3","request":{"subtype":"can_use_tool","tool_name":"AskUserQuestion","input":{"questions":[]}}})";
    // Without a stream, a snapshot that doesn't continue the last one is shown whole: "abc" then
    // "xyz" gives both, whereas a streamed block would have kept "xyz" back. A result also forgets
    // what was delivered, so the "Hello" after it is news again. Thinking is told once and can be
    // told again after a user event, here the tool's result.
    const Case cases[] = {
        { "growing snapshots give tails", { text("m1", "Hel"), text("m1", "Hello"), text("m1", "Hello") },
          { "text:Hel", "text:lo" } },
        { "a new message id is a new block", { text("m1", "Hi"), text("m2", "Hi") }, { "text:Hi", "text:Hi" } },
        { "a text that is no continuation is whole", { text("m1", "abc"), text("m1", "xyz") },
          { "text:abc", "text:xyz" } },
        { "a tool starts once", { toolUse, toolUse }, { "tool:t1" } },
        { "thinking once until a user event", { thinking, thinking, toolResult, thinking },
          { "thinking", "result:t1=a\nb", "thinking" } },
        { "the result carries the streamed text and ends the turn",
          { text("m1", "Hello"), result, text("m1", "Hello") }, { "text:Hello", "end:Hello", "text:Hello" } },
        { "permission, question, cancel",
          { permission, question, R"({"type":"control_cancel_request","request_id":"r1"})" },
          { "permission:r1", "question:r2", "cancel:r1" } },
        { "a question without questions is a permission", { emptyQuestion }, { "permission:r3" } },
        { "ignored and broken lines", { "not json", R"({"no":"type"})", R"({"type":"keep_alive"})",
                                        R"({"type":"stream_event"})", R"({"type":"mystery"})" },
          {} },
    };
    for (const Case &c : cases) {
        ClaudeStreamParser parser;
        EXPECT_EQ(feed(parser, c.lines), c.expected) << c.name;
    }
}

TEST(ClaudeStreamParser, LineInfoTellsContentFromKeepAlive)
{
    ClaudeStreamParser parser;
    // The events are dropped; what counts is the info returned about the line.
    auto info = [&](const QByteArray &line) { return parser.parseLine(line, [](const auto &) {}); };
    EXPECT_FALSE(info("{broken").parsed);
    EXPECT_TRUE(info(R"({"type":"keep_alive"})").parsed);
    EXPECT_FALSE(info(R"({"type":"keep_alive"})").isContent);
    // This line has no event inside and yields none in the table above, yet it counts as content:
    // that depends on the type, not on what comes out.
    EXPECT_TRUE(info(R"({"type":"stream_event"})").isContent);
}

TEST(ClaudeStreamParser, ResetTurnForgetsDeliveredText)
{
    ClaudeStreamParser parser;
    EXPECT_EQ(feed(parser, { text("m1", "Hello") }), QStringList { "text:Hello" });
    EXPECT_EQ(parser.accumulatedResponse(), QStringLiteral("Hello"));
    // Without this call the second "Hello" would be a repeated snapshot and give nothing.
    parser.resetTurn();
    EXPECT_TRUE(parser.accumulatedResponse().isEmpty());
    // The same snapshot after a new turn is news again.
    EXPECT_EQ(feed(parser, { text("m1", "Hello") }), QStringList { "text:Hello" });
}

TEST(StderrTail, KeepsWholeCharactersAndOnlyTheTail)
{
    // The limit counts characters while append() returns bytes: the euro sign with "ab" takes 5
    // bytes but is 3 characters, so it fits in 4.
    agent::StderrTail tail(4);
    const QByteArray euro = QByteArray("\xe2\x82\xac"); // one character, three bytes
    // Two of the sign's three bytes make no character yet, so nothing is counted and they wait for
    // the next call.
    EXPECT_EQ(tail.append(euro.left(2)), 0);
    // The 5 includes the two bytes held back before: three for the sign, two for "ab".
    EXPECT_EQ(tail.append(euro.mid(2) + "ab"), 5);
    EXPECT_EQ(tail.text(), QString::fromUtf8("\xe2\x82\xac" "ab"));
    EXPECT_EQ(tail.append("\xff\xfe"), 0); // not UTF-8: dropped
    // Three kept characters and four new ones make seven; the oldest three go, which leaves
    // "cdef".
    EXPECT_EQ(tail.append("cdef"), 4);
    EXPECT_EQ(tail.text(), QStringLiteral("cdef"));
    tail.clear();
    EXPECT_TRUE(tail.text().isEmpty());
}

// The tool's own notices come as replies of the model "<synthetic>": a failed turn's notice is
// its failure alone (the result carries it), a notice of a turn that went well is its answer.
TEST(ClaudeStreamParser, ToolNoticesAreTheFailureOfAFailedTurn)
{
    // The notice has the shape of an ordinary reply, and its model name marks it as the tool's
    // own.
    const QByteArray notice
        = R"({"type":"assistant","message":{"id":"m1","model":"<synthetic>","content":[{"type":"text","text":"API Error: 400 {}"}]}})";
    const QByteArray other
        = R"({"type":"assistant","message":{"id":"m2","model":"<synthetic>","content":[{"type":"text","text":"No response requested."}]}})";
    struct Case {
        const char *what;
        QList<QByteArray> lines;
        QStringList events;
    };
    // In these rows it is the result's is_error, coming after the notice, that tells the turns
    // apart. A failed turn gives no text event, as the user would otherwise read the same error
    // twice; its end takes the notice's text even when the result has none. A turn that went well
    // shows the notice as text first and then ends with it, although its result is an empty
    // string.
    const Case cases[] = {
        { "failed, the result repeats it",
          { notice, R"({"type":"result","is_error":true,"result":"API Error: 400 {}"})" },
          { "end:API Error: 400 {}" } },
        { "failed, the result says nothing",
          { notice, R"({"type":"result","is_error":true})" },
          { "end:API Error: 400 {}" } },
        { "went well",
          { other, R"({"type":"result","is_error":false,"result":""})" },
          { "text:No response requested.", "end:No response requested." } },
    };
    for (const Case &c : cases) {
        ClaudeStreamParser parser;
        EXPECT_EQ(feed(parser, c.lines), c.events) << c.what;
    }
}

// A line too long to read is known by the members its first and last bytes hold whole: a result
// there still ends the turn, with the text the turn streamed, whatever order its keys come in.
TEST(ClaudeStreamParser, ADroppedLineIsKnownByTheMembersItsHeadAndTailHoldWhole)
{
    // The bytes between head and tail are gone. An empty type means that the line can't be known
    // from its two ends, and then no event may come of it.
    struct Case {
        const char *head;
        const char *tail;
        QString type;
        QString events;
    };
    // Only members of the outermost object count, and only whole ones: "resu" and "lt" are not
    // joined, since anything may have stood between them. Braces inside strings don't change the
    // depth, as the "}" within usage shows. The tail has to close the line, so the last row, which
    // lacks its final brace, stays unknown. A missing is_error reads as 0 and a missing subtype as
    // empty. An assistant line is recognised but makes no event.
    const Case cases[] = {
        { R"({"type":"result","subtype":"success","is_error":false,"num_turns":1,"result":"Hello, wor)", R"(ld"})",
          "result", "end:Hello|error:0|subtype:success" },
        { R"({"subtype":"error_during_execution","is_error":true,"type":"result","usage":{"a":[1,{"b":"}"}]},"result":"x)",
          "x\"}", "result", "end:Hello|error:1|subtype:error_during_execution" },
        { R"({"type":"result","subtype":"a\",b","result":"x)", "", "result", "end:Hello|error:0|subtype:a\",b" },
        // The real tool's order: the type comes after the result's text, past the head.
        { R"({"subtype":"success","is_error":false,"duration_ms":1200,"num_turns":1,"result":"Hello, wor)",
          R"(ld, \"type\":\"user\"}, {\\\"x\\\":1}","session_id":"s","total_cost_usd":0.75,"usage":{"type":"x","n":[1,"]"]},"type":"result","uuid":"u"})"
          "\n",
          "result", "end:Hello|error:0|subtype:success" },
        { R"({"is_error":true,"result":"x)", R"(xx","subtype":"error_during_execution","type":"result"})", "result",
          "end:Hello|error:1|subtype:error_during_execution" },
        // Whatever run of backslashes stands before the text's end, the members after it count.
        { R"({"result":"x)", R"(\\\","type":"result"})", "result", "end:Hello|error:0|subtype:" },
        { R"({"message":{"content":"x)", R"(x"},"parent_tool_use_id":null,"type":"assistant"})", "assistant", "" },
        { R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hello, wor)", R"(ld"}]}})",
          "assistant", "" },
        // A type inside a member, at either end, is not the line's.
        { R"({"message":{"type":"result","content":"x)", R"(x","type":"result"}})", "", "" },
        { R"({"type":"resu)", R"(lt"})", "", "" },
        { R"({"result":"x)", R"(x","type":"result")", "", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.head);
        SCOPED_TRACE(c.tail);
        ClaudeStreamParser parser;
        // Gives the turn some text, so that an end event can show that it carries "Hello" and not
        // the cut "Hello, wor" from the head.
        feed(parser, { text("m1", "Hello") });
        QStringList events;
        // Becomes true only if the info callback runs while no event has been given yet, so it
        // checks the order as well as the call.
        bool told = false;
        // The number is the length of the whole line, far more than the head and tail passed in.
        const ClaudeStreamParser::DroppedInfo info = parser.parseDroppedLine(
            QByteArray(c.head), QByteArray(c.tail), 70'000'000,
            [&](const ClaudeStreamParser::DroppedInfo &) { told = events.isEmpty(); },
            [&](const claude::StreamEvent &event) {
            if (const auto *end = std::get_if<claude::TurnEnded>(&event))
                events << QStringLiteral("end:%1|error:%2|subtype:%3")
                              .arg(end->result.text)
                              .arg(int(end->result.isError))
                              .arg(end->result.subtype);
            else
                events << QStringLiteral("other");
        });
        EXPECT_TRUE(told);
        EXPECT_EQ(info.type, c.type);
        // Seventy megabytes after a five-letter text hold more than the turn delivered.
        EXPECT_FALSE(info.repeatsDelivered);
        // Joined into one string, so a second event shows up as a difference; rows without events
        // compare with an empty string.
        EXPECT_EQ(events.join(QLatin1Char(';')), c.events);
    }
}

// A line too long to read that can hold no more than a text the turn delivered (the finished
// block of a streamed text, the result repeating the turn's text) is known as a repeat by its
// length; one with room for more, or after a stream that went on to something else, is not.
TEST(ClaudeStreamParser, ADroppedLineIsARepeatOnlyWhenItHasNoRoomForMoreThanWhatWasDelivered)
{
    // Four characters as the tool writes them: an escaped quote and line break, an accented letter
    // in UTF-8 and a plain one.
    const QByteArray piece = "\\\"\\n\xc3\xa9" "a";
    // Each piece is 7 bytes as written but 4 characters once decoded, so the text is 140000 bytes
    // on the line and 80000 characters in memory. The literal above is split before its last "a"
    // because that is a hex digit and would be read as part of the escape.
    const int pieces = 20000;
    QList<QByteArray> streamed { messageStart("m1"), blockStart(0, "text") };
    for (int i = 0; i < pieces; ++i)
        streamed << delta(0, "text_delta", piece.constData());
    // The stream stops short of the finished block's own event; the dropped line takes the place
    // of that event.
    streamed << blockStop(0);
    // Measured as written, escapes included, because a dropped line's length is all there is to
    // compare. Measured by its 80000 characters, the text would look too short and a true repeat
    // would seem to hold more.
    const qint64 textBytes = qint64(pieces) * piece.size();
    const QByteArray assistantHead = R"({"type":"assistant","message":{"id":"m1","content":[{"type":"text","text":")";
    // Starts with the last letter of the text, as the cut falls inside it; the members after it
    // are whole.
    const QByteArray assistantTail = R"(a"}]},"parent_tool_use_id":null,"session_id":"s"})";
    const QByteArray resultHead = R"({"type":"result","subtype":"success","is_error":false,"result":")";
    const QByteArray resultTail = R"(a","session_id":"s","total_cost_usd":0.5})";
    struct Case {
        const char *what;
        QList<QByteArray> before;
        QByteArray head, tail;
        qint64 bytes;
        bool repeats;
    };
    // The room allowed for everything on the line besides the text. The limit is exact: the text's
    // bytes plus this is still a repeat, and one byte more is not.
    const qint64 envelope = ClaudeStreamParser::droppedEnvelopeBytes;
    QList<QByteArray> thenTool = streamed;
    // Once another block has begun, the latest thing streamed is no longer the text, so a dropped
    // assistant line may be the tool call and can't be written off as a repeat.
    thenTool << blockStart(1, "tool_use");
    // The row after the tool call is as short as the text itself and still no repeat, so length
    // alone does not decide. With nothing streamed there is nothing to repeat, even for a line of
    // 1000 bytes.
    const Case cases[] = {
        { "the streamed block's own event", streamed, assistantHead, assistantTail, textBytes + 300, true },
        { "the result of the turn", streamed, resultHead, resultTail, textBytes + envelope, true },
        { "an event with room for more", streamed, assistantHead, assistantTail, textBytes + envelope + 1, false },
        { "a result with room for more", streamed, resultHead, resultTail, textBytes * 2, false },
        { "an event after a tool call began", thenTool, assistantHead, assistantTail, textBytes, false },
        { "nothing streamed", {}, assistantHead, assistantTail, 1000, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClaudeStreamParser parser;
        // Its events are of no interest here; the call just brings the parser to the point where
        // the long line arrives.
        feed(parser, c.before);
        QStringList events;
        // The variant's index is enough, since only the number of events is checked.
        const ClaudeStreamParser::DroppedInfo info = parser.parseDroppedLine(
            c.head, c.tail, c.bytes, [](const ClaudeStreamParser::DroppedInfo &) {},
            [&](const claude::StreamEvent &event) { events << QString::number(event.index()); });
        EXPECT_EQ(info.repeatsDelivered, c.repeats);
        // A result ends the turn either way.
        EXPECT_EQ(events.size(), c.head == resultHead ? 1 : 0);
    }
}
