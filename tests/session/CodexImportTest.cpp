#include "ImportTestSupport.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "platform/Log.h"
#include "session/CodexSessionImporter.h"
#include "session/ImportError.h"
#include "session/ImportFiles.h"

#include <QJsonArray>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kProject = QStringLiteral("/home/me/work/app");
const QString kStamp = QStringLiteral("2025-05-06T07:08:09.123456Z");

class CodexImportTest : public ImportStoreTest
{
protected:
    QString rollout(const QString &relative) const { return QDir(codexDir()).filePath(relative); }
    QList<ImportableSession> list(const QString &projectPath = kProject) const
    {
        return CodexSessionImporter(codexDir()).listSessions(projectPath);
    }
    ImportableSession only(const QString &projectPath = kProject) const
    {
        const auto sessions = list(projectPath);
        EXPECT_EQ(sessions.size(), 1);
        return sessions.value(0);
    }
    static QStringList contents(const std::vector<store::Ref<Message>> &messages)
    {
        QStringList out;
        for (const auto &m : messages)
            out << m->content();
        return out;
    }
};

TEST_F(CodexImportTest, FindsRolloutFilesAtAnyDepthOutsideHiddenFolders)
{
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
    setModified(rollout("rollout-top.jsonl"), QDateTime::currentDateTimeUtc().addDays(-1));

    const auto sessions = list();
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].id, QStringLiteral("a"));
    EXPECT_EQ(sessions[1].id, QStringLiteral("b"));
    EXPECT_EQ(sessions[0].agentType, AgentType::codex);
    EXPECT_EQ(sessions[0].model, QStringLiteral("gpt-5"));
    EXPECT_EQ(sessions[0].projectPath, kProject);
    EXPECT_EQ(sessions[0].created, QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9, 123), Qt::UTC));
    EXPECT_TRUE(CodexSessionImporter(tempPath("missing")).listSessions(kProject).isEmpty());
}

TEST_F(CodexImportTest, ProjectIsMatchedByExactFolderText)
{
    writeLines(rollout("rollout-1.jsonl"), { codexMeta("slash", kProject + "/"), codexMessage("user", "x") });
    writeLines(rollout("rollout-2.jsonl"),
               { json({ { "type", "session_meta" }, { "payload", QJsonObject { { "id", "nocwd" } } } }),
                 codexMessage("user", "x") });
    EXPECT_TRUE(list().isEmpty());
    EXPECT_EQ(only(kProject + "/").id, QStringLiteral("slash"));
}

TEST_F(CodexImportTest, FirstPromptComesFromTheFirstUserTurn)
{
    writeLines(
        rollout("rollout-event.jsonl"),
        { codexMeta("event", "/p/event"),
          json({ { "type", "event_msg" },
                 { "payload", QJsonObject { { "type", "agent_message" }, { "message", "no" } } } }),
          json({ { "type", "event_msg" },
                 { "payload", QJsonObject { { "type", "user_message" }, { "message", "from event" } } } }),
          codexMessage("user", "later item") });
    writeLines(
        rollout("rollout-item.jsonl"),
        { codexMeta("item", "/p/item"), codexMessage("user", "from item"),
          json({ { "type", "event_msg" },
                 { "payload", QJsonObject { { "type", "user_message" }, { "message", "event" } } } }) });
    writeLines(rollout("rollout-none.jsonl"),
               { codexMeta("none", "/p/none"), codexMessage("assistant", "only me") });
    writeLines(rollout("rollout-noid.jsonl"),
               { json({ { "type", "session_meta" }, { "payload", QJsonObject { { "cwd", "/p/noid" } } } }),
                 codexMessage("user", "x") });

    EXPECT_EQ(only("/p/event").firstPrompt, QStringLiteral("from event"));
    EXPECT_EQ(only("/p/item").firstPrompt, QStringLiteral("from item"));
    EXPECT_TRUE(list("/p/none").isEmpty());
    EXPECT_TRUE(list("/p/noid").isEmpty());
}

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
    EXPECT_TRUE(log.contains(QStringLiteral("rollout-1.jsonl")));
    EXPECT_TRUE(log.contains(QStringLiteral("rollout-2.jsonl")));
}

TEST_F(CodexImportTest, SummaryCountsConversationItemsCutsPromptAndFallsBackForDates)
{
    const QString prompt(250, QLatin1Char('p'));
    const QString path = writeLines(
        rollout("rollout-1.jsonl"),
        { codexMeta("s1", kProject, "2025-05-06T07:08:09Z"), // no fraction: not a start date
          codexMessage("user", prompt), codexMessage("developer", "rules"), codexMessage("assistant", "ok"),
          codexCall({ { "name", "shell" } }), "garbage",
          json({ { "type", "response_item" }, { "payload", QJsonObject { { "role", "system" } } } }) });
    const ImportableSession session = only();
    EXPECT_EQ(session.firstPrompt, prompt.left(200));
    EXPECT_EQ(session.messageCount, 3);
    const QFileInfo info(path);
    EXPECT_EQ(session.created, info.birthTime().isValid() ? info.birthTime().toUTC() : session.modified);
    EXPECT_FALSE(session.model.has_value());
}

TEST_F(CodexImportTest, HeadIsCutAtTheLastCompleteLine)
{
    const auto file = crossingFile({ codexMeta("long", kProject, kStamp), codexMessage("user", "begin") },
                                   [](const QString &text) { return codexMessage("assistant", text); });
    const QString path = writeLines(rollout("rollout-long.jsonl"), file.lines);
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    ASSERT_FALSE(importfiles::decodeUtf8(raw.read(50000)).has_value()); // the boundary splits a character

    const ImportableSession session = only();
    EXPECT_EQ(session.messageCount, file.headLines - 1); // the session_meta line is no message
    EXPECT_EQ(CodexSessionImporter(codexDir()).parseMessages(session).size(), size_t(file.lines.size() - 1));
}

TEST_F(CodexImportTest, ParsingMakesTextAndToolMessages)
{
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
          codexCall({ { "name", "shell" }, { "arguments", args300 } }), codexCall({ { "arguments", "{}" } }),
          codexCall({ { "name", "apply_patch" }, { "arguments", "" } }), codexMessage("assistant", "answer"),
          json({ { "type", "event_msg" },
                 { "payload", QJsonObject { { "type", "user_message" }, { "message", "ev" } } } }) });
    const auto messages = CodexSessionImporter(codexDir()).parseMessages(only());
    EXPECT_EQ(
        contents(messages),
        (QStringList { "question", "shell: " + args300.left(100), "Tool: {}", "apply_patch", "answer" }));
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0]->role(), MessageRole::user);
    EXPECT_EQ(messages[1]->role(), MessageRole::tool);
    EXPECT_EQ(messages[1]->contentType(), MessageContentType::toolComplete);
    EXPECT_EQ(messages[1]->toolName(), QStringLiteral("shell"));
    EXPECT_EQ(messages[2]->toolName(), QStringLiteral("Tool"));
    EXPECT_EQ(messages[4]->role(), MessageRole::assistant);
    EXPECT_EQ(messages[4]->contentType(), MessageContentType::text);
    EXPECT_EQ(path, rollout("rollout-1.jsonl"));
}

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
    EXPECT_FALSE(context().hasChanges());

    reopen();
    for (const QString &id : { QStringLiteral("full"), QStringLiteral("empty") }) {
        auto chat = context().fetchFirst(Chat::Keys::claudeSessionId == id);
        ASSERT_NE(chat, nullptr);
        EXPECT_EQ(chat->agentTypeRaw(), QStringLiteral("codex"));
        EXPECT_EQ(chat->messages().size(), id == QLatin1String("full") ? 3 : 0);
    }
    EXPECT_THROW(importer.importSession(only("/p/full"), newChat(), nullptr), ImportError);
}

} // namespace
