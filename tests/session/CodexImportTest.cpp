/*
 * Checks how Codex session files on disk are listed, summarised and turned into chats. Each test
 * writes JSON lines below the fixture's codex directory, lists them with a CodexSessionImporter
 * for one project path, and mostly hands the resulting ImportableSession on to parseMessages or
 * importSession. Listing filters by the path written into the file, so tests that hold several
 * files give each its own path when they need exactly one back. The two tests that call
 * importSession directly reopen the store before reading rows, so what they check there was saved
 * and not just held in memory.
 */
#include "ImportTestSupport.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "session/CodexSessionImporter.h"
#include "session/ImportError.h"
#include "session/ImportFiles.h"
#include "session/ImportService.h"

#include <QJsonArray>

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Serves both as the folder written into the files and as the default filter of list(). The two
// must stay the same text, because the match is exact.
const QString kProject = QStringLiteral("/home/me/work/app");
const QString kStamp = QStringLiteral("2025-05-06T07:08:09.123456Z");

// Every helper here builds a new importer, so a listing can't lean on anything an earlier importer
// object remembered. Files must be written before the helper is called.
class CodexImportTest : public ImportStoreTest
{
protected:
    QString rollout(const QString &relative) const { return QDir(codexDir()).filePath(relative); }
    QList<ImportableSession> list(const QString &projectPath = kProject) const
    {
        return CodexSessionImporter(codexDir()).listSessions(projectPath);
    }
    // Returns the single session of a project. It uses EXPECT because gtest's ASSERT macros need a
    // function that returns void.
    ImportableSession only(const QString &projectPath = kProject) const
    {
        const auto sessions = list(projectPath);
        EXPECT_EQ(sessions.size(), 1);
        // With no session found, value(0) gives a default-made session instead of reading past the
        // end, so the test goes on to fail in its own checks.
        return sessions.value(0);
    }
    // Reduces messages to their texts, so one comparison covers number, order and content
    // together.
    static QStringList contents(const std::vector<store::Ref<Message>> &messages)
    {
        QStringList out;
        for (const auto &m : messages)
            out << m->content();
        return out;
    }
};

// Nine entries lie below the folder and two are listed. The others each break one rule: extension
// in capitals, no "rollout-" prefix, a hidden folder, a hidden file, a different extension, and
// two entries that are not regular files.
TEST_F(CodexImportTest, FindsRolloutFilesAtAnyDepthOutsideHiddenFolders)
{
    // All of these files name the same project and have a user turn, so one that is missing from
    // the list was left out for its name or place and not for its content.
    const auto session = [&](const QString &id) {
        return QList<QByteArray> { codexMeta(id, kProject, kStamp, "gpt-5"),
                                   codexMessage("user", "hi " + id) };
    };
    writeLines(rollout("2025/05/06/rollout-2025-05-06-a.jsonl"), session("a"));
    writeLines(rollout("rollout-top.jsonl"), session("b"));
    writeLines(rollout("2025/rollout-caps.JSONL"), session("c"));
    writeLines(rollout("2025/session-d.jsonl"), session("d"));
    writeLines(rollout(".archive/rollout-e.jsonl"), session("e"));
    writeLines(rollout("2025/.rollout-f.jsonl"), session("f"));
    writeLines(rollout("2025/rollout-g.json"), session("g"));
    // Opening a FIFO for reading blocks until a writer comes, so a listing that opened this entry
    // would hang. The call needs the "2025" folder, which the files written above brought into
    // being.
    ASSERT_EQ(::mkfifo(QFile::encodeName(rollout("2025/rollout-fifo.jsonl")).constData(), 0600), 0);
    // Reading /dev/zero never reaches an end or a line break, so following this link would not
    // finish either.
    ASSERT_TRUE(QFile::link("/dev/zero", rollout("2025/rollout-zero.jsonl")));
    // Puts a day between the two listed files. Written moments apart, their modification times
    // would not give a dependable order for the checks on sessions[0] and sessions[1].
    setModified(rollout("rollout-top.jsonl"), QDateTime::currentDateTimeUtc().addDays(-1));

    const auto sessions = list();
    ASSERT_EQ(sessions.size(), 2);
    // The newest file comes first: "a" was just written and "b" was set back by a day.
    EXPECT_EQ(sessions[0].id, QStringLiteral("a"));
    EXPECT_EQ(sessions[1].id, QStringLiteral("b"));
    EXPECT_EQ(sessions[0].agentType, AgentType::codex);
    EXPECT_EQ(sessions[0].model, QStringLiteral("gpt-5"));
    EXPECT_EQ(sessions[0].projectPath, kProject);
    EXPECT_EQ(sessions[0].created, QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9, 123), Qt::UTC));
    // A codex folder that doesn't exist gives an empty list and no exception.
    EXPECT_TRUE(CodexSessionImporter(tempPath("missing")).listSessions(kProject).isEmpty());
}

// Paths are compared as text and are not normalised: a trailing slash makes a different project,
// and a session without a folder belongs to neither of the two paths asked for.
TEST_F(CodexImportTest, ProjectIsMatchedByExactFolderText)
{
    writeLines(rollout("rollout-1.jsonl"), { codexMeta("slash", kProject + "/"), codexMessage("user", "x") });
    writeLines(rollout("rollout-2.jsonl"),
               { json({ { "type", "session_meta" }, { "payload", QJsonObject { { "id", "nocwd" } } } }),
                 codexMessage("user", "x") });
    EXPECT_TRUE(list().isEmpty());
    // Asking with the slash finds the first file alone, which shows that it was readable and that
    // only the text of the path had kept it out.
    EXPECT_EQ(only(kProject + "/").id, QStringLiteral("slash"));
}

// A user turn can show up as an event message or as a response item, and whichever stands first in
// the file gives the prompt. The four files use different project paths so that each can be listed
// alone.
TEST_F(CodexImportTest, FirstPromptComesFromTheFirstUserTurn)
{
    // The agent's event comes first but is no user turn, so it is passed over. The user event then
    // wins over the item behind it.
    writeLines(
        rollout("rollout-event.jsonl"),
        { codexMeta("event", "/p/event"),
          json({ { "type", "event_msg" },
                 { "payload", QJsonObject { { "type", "agent_message" }, { "message", "no" } } } }),
          json({ { "type", "event_msg" },
                 { "payload", QJsonObject { { "type", "user_message" }, { "message", "from event" } } } }),
          codexMessage("user", "later item") });
    // The same two kinds in the opposite order: now the item comes first and the event behind it
    // is ignored.
    writeLines(
        rollout("rollout-item.jsonl"),
        { codexMeta("item", "/p/item"), codexMessage("user", "from item"),
          json({ { "type", "event_msg" },
                 { "payload", QJsonObject { { "type", "user_message" }, { "message", "event" } } } }) });
    // Without any user turn there is no prompt, and the session is not listed at all.
    writeLines(rollout("rollout-none.jsonl"),
               { codexMeta("none", "/p/none"), codexMessage("assistant", "only me") });
    // A session without an id is left out even though it has a folder and a user turn.
    writeLines(rollout("rollout-noid.jsonl"),
               { json({ { "type", "session_meta" }, { "payload", QJsonObject { { "cwd", "/p/noid" } } } }),
                 codexMessage("user", "x") });

    EXPECT_EQ(only("/p/event").firstPrompt, QStringLiteral("from event"));
    EXPECT_EQ(only("/p/item").firstPrompt, QStringLiteral("from item"));
    EXPECT_TRUE(list("/p/none").isEmpty());
    EXPECT_TRUE(list("/p/noid").isEmpty());
}

// One id looks like a command-line option and the other like a relative path; both files are
// skipped. The rule is not that an id must be a UUID, since other tests here list ids such as "a"
// and "s1".
TEST_F(CodexImportTest, ImplausibleSessionIdsAreSkippedWithALogLine)
{
    LogCapture log;
    writeLines(rollout("rollout-1.jsonl"),
               { codexMeta("--config=evil", kProject), codexMessage("user", "x") });
    writeLines(rollout("rollout-2.jsonl"), { codexMeta("../x", kProject), codexMessage("user", "x") });
    writeLines(rollout("rollout-3.jsonl"),
               { codexMeta("0196e2a1-7c3b-7d00-9e1f-3a4b5c6d7e8f", kProject), codexMessage("user", "x") });
    const auto sessions = list();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].id, QStringLiteral("0196e2a1-7c3b-7d00-9e1f-3a4b5c6d7e8f"));
    // The log has to name the file, since a skipped session leaves no other trace for the user.
    EXPECT_TRUE(log.contains(QStringLiteral("rollout-1.jsonl")));
    EXPECT_TRUE(log.contains(QStringLiteral("rollout-2.jsonl")));
}

// Covers the summary values that listing derives: the cut prompt, the number of messages, and the
// start date when the file's own one can't be used.
TEST_F(CodexImportTest, SummaryCountsConversationItemsCutsPromptAndFallsBackForDates)
{
    // Fifty characters longer than the 200 that the summary keeps.
    const QString prompt(250, QLatin1Char('p'));
    const QString path = writeLines(
        rollout("rollout-1.jsonl"),
        { codexMeta("s1", kProject, "2025-05-06T07:08:09Z"), // no fraction: not a start date
          codexMessage("user", prompt), codexMessage("developer", "rules"), codexMessage("assistant", "ok"),
          codexCall({ { "name", "shell" } }), "garbage",
          json({ { "type", "response_item" }, { "payload", QJsonObject { { "role", "system" } } } }) });
    const ImportableSession session = only();
    EXPECT_EQ(session.firstPrompt, prompt.left(200));
    // The user message, the assistant message and the shell call count. The developer message, the
    // line that isn't JSON and the item that has only a role do not.
    EXPECT_EQ(session.messageCount, 3);
    const QFileInfo info(path);
    // Some file systems don't record a birth time, and Qt then returns an invalid date. The
    // expected value follows the same fallback, so the test holds on both kinds.
    EXPECT_EQ(session.created, info.birthTime().isValid() ? info.birthTime().toUTC() : session.modified);
    EXPECT_FALSE(session.model.has_value());
}

// The start of a long file is read in one piece whose end may fall inside a line, or even inside a
// character. That must neither lose the session nor change its count.
TEST_F(CodexImportTest, HeadIsCutAtTheLastCompleteLine)
{
    // The meta line and the prompt stand at the very start, and the filler consists of assistant
    // messages, so every line but the first counts as a message.
    const auto file = crossingFile({ codexMeta("long", kProject, kStamp), codexMessage("user", "begin") },
                                   [](const QString &text) { return codexMessage("assistant", text); });
    const QString path = writeLines(rollout("rollout-long.jsonl"), file.lines);
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    ASSERT_FALSE(decodeUtf8(raw.read(50000)).has_value()); // the boundary splits a character

    const ImportableSession session = only();
    // The count is what the import makes, from the whole file; the session_meta line is no message.
    EXPECT_EQ(session.messageCount, file.lines.size() - 1);
    // The listed count and the parsed messages must agree, or the user would be promised a number
    // that the import doesn't deliver.
    EXPECT_EQ(CodexSessionImporter(codexDir()).parseMessages(session).size(), size_t(file.lines.size() - 1));
}

// Five of the eight items and events after the meta line become messages. The developer message,
// the user message holding just an image and the event message leave nothing behind.
TEST_F(CodexImportTest, ParsingMakesTextAndToolMessages)
{
    // Three times the 100 characters of arguments that a tool's line keeps.
    const QString args300(300, QLatin1Char('a'));
    const QString path = writeLines(
        rollout("rollout-1.jsonl"),
        { codexMeta("s1", kProject), codexMessage("user", "question"),
          codexMessage("developer", "hidden rules"),
          json({ { "type", "response_item" },
                 { "payload",
                   QJsonObject {
                       { "type", "message" },
                       { "role", "user" },
                       { "content", QJsonArray { QJsonObject { { "type", "input_image" } } } } } } }),
          codexCall({ { "name", "mcp__docs__search" }, { "arguments", args300 } }),
          codexCall({ { "arguments", "{}" } }),
          codexCall({ { "name", "apply_patch" }, { "arguments", "" } }), codexMessage("assistant", "answer"),
          json({ { "type", "event_msg" },
                 { "payload", QJsonObject { { "type", "user_message" }, { "message", "ev" } } } }) });
    const auto messages = CodexSessionImporter(codexDir()).parseMessages(only());
    // A call reads "name: arguments". Without a name it is called "Tool", while apply_patch is
    // shown as "Edit" and, having empty arguments, gets no colon.
    EXPECT_EQ(
        contents(messages),
        (QStringList { "question", "mcp__docs__search: " + args300.left(100), "Tool: {}", "Edit", "answer" }));
    // Has to stop the test when the number is wrong, because the lines below index into the
    // vector.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0]->role(), MessageRole::user);
    EXPECT_EQ(messages[1]->role(), MessageRole::tool);
    // The file holds no output for this call, yet its message is complete: nothing more can arrive
    // for an imported session.
    EXPECT_EQ(messages[1]->contentType(), MessageContentType::toolComplete);
    EXPECT_EQ(messages[1]->toolName(), QStringLiteral("mcp__docs__search"));
    EXPECT_EQ(messages[2]->toolName(), QStringLiteral("Tool"));
    EXPECT_EQ(messages[4]->role(), MessageRole::assistant);
    EXPECT_EQ(messages[4]->contentType(), MessageContentType::text);
    EXPECT_EQ(path, rollout("rollout-1.jsonl"));
}

// Lines as the tool writes them: the context it injects as user items, reasoning, commands with
// their outputs, patches.
TEST_F(CodexImportTest, InjectedContextIsLeftOutAndCallsReadLikeTheLiveChat)
{
    const auto item = [](const QJsonObject &payload) {
        return json({ { "timestamp", "2025-09-01T10:00:00.000Z" }, { "type", "response_item" }, { "payload", payload } });
    };
    // Injected context and typed prompts share this exact shape, with the role "user" and one
    // input_text block, so nothing but the text tells them apart.
    const auto userItem = [&](const QString &text) {
        return item({ { "type", "message" },
                      { "role", "user" },
                      { "content", QJsonArray { QJsonObject { { "type", "input_text" }, { "text", text } } } } });
    };
    // Appears in the file twice, once as a response item and once as an event, and must still give
    // one message.
    const QString prompt = QStringLiteral("Fix the failing parser test");
    writeLines(
        rollout("2025/09/01/rollout-2025-09-01T10-00-00-0199a1b2.jsonl"),
        { json({ { "timestamp", "2025-09-01T10:00:00.000Z" },
                 { "type", "session_meta" },
                 { "payload",
                   QJsonObject { { "id", "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b" },
                                 { "timestamp", "2025-09-01T10:00:00.000Z" },
                                 { "cwd", kProject },
                                 { "originator", "codex_cli_rs" },
                                 { "cli_version", "0.42.0" },
                                 { "instructions", QJsonValue::Null } } } }),
          userItem("<user_instructions>\n\nAlways run the tests.\n\n</user_instructions>"),
          userItem("<environment_context>\n  <cwd>" + kProject
                   + "</cwd>\n  <approval_policy>on-request</approval_policy>\n</environment_context>"),
          userItem(prompt),
          json({ { "type", "event_msg" },
                 { "payload", QJsonObject { { "type", "user_message" }, { "message", prompt }, { "kind", "plain" } } } }),
          json({ { "type", "turn_context" }, { "payload", QJsonObject { { "cwd", kProject } } } }),
          item({ { "type", "reasoning" }, { "summary", QJsonArray {} }, { "encrypted_content", "gAAA" } }),
          item({ { "type", "function_call" },
                 { "name", "shell" },
                 { "arguments", R"({"command":["bash","-lc","ls -la"],"workdir":"/home/me/work/app"})" },
                 { "call_id", "call_1" } }),
          item({ { "type", "function_call_output" },
                 { "call_id", "call_1" },
                 { "output", R"({"output":"a.cpp\nb.cpp\n","metadata":{"exit_code":0,"duration_seconds":0.1}})" } }),
          item({ { "type", "function_call" },
                 { "name", "shell" },
                 { "arguments", R"({"command":["make","test"]})" },
                 { "call_id", "call_2" } }),
          item({ { "type", "function_call_output" },
                 { "call_id", "call_2" },
                 { "output", R"({"output":"1 failed","metadata":{"exit_code":2,"duration_seconds":3.0}})" } }),
          item({ { "type", "custom_tool_call" },
                 { "name", "apply_patch" },
                 { "call_id", "call_3" },
                 { "input", "*** Begin Patch\n*** Update File: src/parser.cpp\n@@\n-a\n+b\n*** End Patch" } }),
          item({ { "type", "custom_tool_call_output" }, { "call_id", "call_3" }, { "output", "Success." } }),
          item({ { "type", "message" },
                 { "role", "assistant" },
                 { "content", QJsonArray { QJsonObject { { "type", "output_text" }, { "text", "Fixed." } } } } }) });

    const ImportableSession session = only();
    EXPECT_EQ(session.firstPrompt, prompt);
    EXPECT_EQ(session.messageCount, 5); // what the import makes: the prompt, three calls, the answer

    const auto messages = CodexSessionImporter(codexDir()).parseMessages(session);
    // Command parts are joined with spaces and a part that contains one is quoted, so
    // ["bash","-lc","ls -la"] reads bash -lc 'ls -la'. Outputs are matched by call_id and follow
    // on the next line. Exit code 0 adds nothing, while 2 adds "[exit 2]". The patch is named by
    // its "Update File" line.
    EXPECT_EQ(contents(messages),
              (QStringList { prompt, "Shell: bash -lc 'ls -la'\na.cpp\nb.cpp\n", "Shell: make test\n1 failed\n[exit 2]",
                             "Edit: src/parser.cpp\nSuccess.", "Fixed." }));
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[1]->toolName(), QStringLiteral("Shell"));
    EXPECT_EQ(messages[3]->toolName(), QStringLiteral("Edit"));
    EXPECT_EQ(messages[1]->contentType(), MessageContentType::toolComplete);

    // The chat is named by the prompt, not by the injected context.
    auto project = context().insert(store::make<Project>(QStringLiteral("App"), QUrl::fromLocalFile(kProject), 0));
    // The service takes ownership of its importers, so the list is built here and moved in.
    std::vector<std::unique_ptr<SessionImporter>> importers;
    importers.push_back(std::make_unique<CodexSessionImporter>(codexDir()));
    const auto outcome = ImportService(std::move(importers)).importSessions({ session }, project, context());
    ASSERT_EQ(outcome.workspaces.size(), 1u);
    EXPECT_EQ(outcome.workspaces[0]->name(), prompt);
}

// The chat gets its session id, agent type and messages from the import. A session with nothing to
// import still marks its chat, so both can be found by id afterwards.
TEST_F(CodexImportTest, ImportFillsTheChatEvenWithoutMessages)
{
    writeLines(rollout("rollout-1.jsonl"),
               { codexMeta("full", "/p/full"), codexMessage("user", "a"), codexMessage("assistant", "b"),
                 codexCall({ { "name", "shell" } }) });
    // Listed through its event message, but without any importable item.
    writeLines(rollout("rollout-2.jsonl"),
               { codexMeta("empty", "/p/empty"),
                 json({ { "type", "event_msg" },
                        { "payload", QJsonObject { { "type", "user_message" }, { "message", "hi" } } } }) });
    CodexSessionImporter importer(codexDir());
    // Every import needs a chat of its own; reusing one would mix the counts checked below.
    const auto newChat = [&] {
        return context().insert(store::make<Chat>(QUuid::createUuid(), "c", QDateTime::currentDateTimeUtc(),
                                                  0, std::nullopt, std::nullopt, false, std::nullopt,
                                                  std::nullopt));
    };

    auto full = newChat();
    EXPECT_EQ(importer.importSession(only("/p/full"), full, &context()), 3);
    EXPECT_EQ(full->activityDays().size(), 1);
    auto empty = newChat();
    EXPECT_EQ(importer.importSession(only("/p/empty"), empty, &context()), 0);
    EXPECT_TRUE(empty->activityDays().isEmpty());
    // importSession saves by itself: the caller finds no pending changes, even after the import
    // that added no message.
    EXPECT_FALSE(context().hasChanges());

    reopen();
    for (const QString &id : { QStringLiteral("full"), QStringLiteral("empty") }) {
        // The claudeSessionId column holds the id of Codex sessions too; agentTypeRaw tells the
        // two apart.
        auto chat = context().fetchFirst(Chat::Keys::claudeSessionId == id);
        ASSERT_NE(chat, nullptr);
        EXPECT_EQ(chat->agentTypeRaw(), QStringLiteral("codex"));
        EXPECT_EQ(chat->messages().size(), id == QLatin1String("full") ? 3 : 0);
    }
    // Without a context there is nowhere to save, which is reported as an ImportError and not as a
    // count of 0.
    EXPECT_THROW(importer.importSession(only("/p/full"), newChat(), nullptr), ImportError);
}

} // namespace

namespace {

// Guards the border between two saves: nothing may be lost, doubled or reordered there, and a row
// that is already saved must still receive its output.
TEST_F(CodexImportTest, ALongSessionIsSavedInBatchesWholeAndInOrder)
{
    // The call is the last message of the first batch; its output comes after that batch was saved.
    QList<QByteArray> lines { codexMeta("long", "/p/long") };
    QStringList expected;
    // Makes one message fewer than a batch, leaving the last place to the call below. With a batch
    // of 4 these would be messages 0 to 2 and the call the fourth.
    for (size_t i = 0; i + 1 < importfiles::importBatchMessages; ++i) {
        const QString text = QStringLiteral("message %1").arg(i);
        lines << codexMessage(i % 2 ? "assistant" : "user", text);
        expected << text;
    }
    // The output line adds to the call's message and is none itself, so these three lines make two
    // messages.
    lines << codexCall(
        { { "name", "shell" }, { "arguments", R"({"command":["make"]})" }, { "call_id", "c1" } })
          << json({ { "type", "response_item" },
                    { "payload",
                      QJsonObject { { "type", "function_call_output" },
                                    { "call_id", "c1" },
                                    { "output", R"({"output":"built","metadata":{"exit_code":0}})" } } } })
          << codexMessage("assistant", "done");
    expected << "Shell: make\nbuilt"
             << "done";
    writeLines(rollout("rollout-long.jsonl"), lines);

    auto chat
        = context().insert(store::make<Chat>(QUuid::createUuid(), "c", QDateTime::currentDateTimeUtc(), 0,
                                             std::nullopt, std::nullopt, false, std::nullopt, std::nullopt));
    // One short of a batch in plain texts, plus the call and "done", comes to the batch size plus
    // one.
    EXPECT_EQ(CodexSessionImporter(codexDir()).importSession(only("/p/long"), chat, &context()),
              int(importfiles::importBatchMessages) + 1);
    // The second batch holds a single message and must be saved too, although it is far from full.
    EXPECT_FALSE(context().hasChanges());

    reopen();
    auto stored = context().fetchFirst(Chat::Keys::claudeSessionId == QStringLiteral("long"));
    ASSERT_NE(stored, nullptr);
    // "built" on the call's row shows that the saved row was changed afterwards and not left as
    // the first batch wrote it.
    EXPECT_EQ(contents(stored->messages().toVector()), expected);
    // Two saves on the same chat must not count its day twice.
    EXPECT_EQ(stored->activityDays().size(), 1);
}

} // namespace
