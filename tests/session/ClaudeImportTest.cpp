#include "ImportTestSupport.h"

#include "model/Chat.h"
#include "model/ChatActivityDay.h"
#include "model/Message.h"
#include "platform/Log.h"
#include "session/ClaudeSessionImporter.h"
#include "session/ImportError.h"
#include "session/ImportFiles.h"

#include <QJsonArray>

using namespace corvane;
using namespace corvane::test;

namespace {

const QString kProject = QStringLiteral("/home/me/work/app");
const QString kId1 = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kId2 = QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
const QString kId3 = QStringLiteral("16fd2706-8baf-433b-82eb-8c7fada847da");

class ClaudeImportTest : public ImportStoreTest
{
protected:
    QString projectFolder(const QString &projectPath = kProject) const
    {
        return QDir(claudeDir()).filePath(ClaudeSessionImporter::projectFolderName(projectPath));
    }
    QString sessionFile(const QString &name, const QString &projectPath = kProject) const
    {
        return QDir(projectFolder(projectPath)).filePath(name);
    }
    ImportableSession only(const QString &projectPath = kProject) const
    {
        const auto sessions = ClaudeSessionImporter(claudeDir()).listSessions(projectPath);
        EXPECT_EQ(sessions.size(), 1);
        return sessions.value(0);
    }
    ImportableSession sessionAt(const QString &path) const
    {
        ImportableSession session;
        session.id = QFileInfo(path).completeBaseName();
        session.jsonlPath = QUrl::fromLocalFile(path);
        return session;
    }
    static QStringList contents(const std::vector<store::Ref<Message>> &messages)
    {
        QStringList out;
        for (const auto &m : messages)
            out << m->content();
        return out;
    }
};

TEST_F(ClaudeImportTest, ProjectFolderNameReplacesOnlySlashes)
{
    EXPECT_EQ(ClaudeSessionImporter::projectFolderName(QStringLiteral("/Users/me/work/app")),
              QStringLiteral("-Users-me-work-app"));
    EXPECT_EQ(ClaudeSessionImporter::projectFolderName(QStringLiteral("/home/me/My Site.io_x/")),
              QStringLiteral("-home-me-My Site.io_x-"));
}

TEST_F(ClaudeImportTest, ListsOnlyUuidNamedJsonlChildrenOfTheProjectFolder)
{
    LogCapture log;
    const QByteArray user = claudeUser(QStringLiteral("hello"));
    writeLines(sessionFile(kId1 + ".jsonl"), { user });
    writeLines(sessionFile(kId2 + ".jsonl"), { user }); // upper-case UUID is still a UUID
    writeLines(sessionFile("notes.jsonl"), { user });
    writeLines(sessionFile(kId3 + ".JSONL"), { user });
    writeLines(sessionFile(kId3 + ".json"), { user });
    writeLines(sessionFile("sub/" + kId3 + ".jsonl"), { user });
    writeLines(sessionFile(".hidden/" + kId3 + ".jsonl"), { user });
    setModified(sessionFile(kId1 + ".jsonl"), QDateTime::currentDateTimeUtc().addSecs(-60));

    const auto sessions = ClaudeSessionImporter(claudeDir()).listSessions(kProject);
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].id, kId2); // newest modified first
    EXPECT_EQ(sessions[1].id, kId1);
    EXPECT_EQ(sessions[1].agentType, AgentType::claudeCode);
    EXPECT_EQ(sessions[1].projectPath, kProject);
    EXPECT_EQ(sessions[1].jsonlPath.toLocalFile(), sessionFile(kId1 + ".jsonl"));
    EXPECT_FALSE(sessions[1].summary.has_value());
    EXPECT_FALSE(sessions[1].gitBranch.has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("notes.jsonl")));

    EXPECT_TRUE(ClaudeSessionImporter(claudeDir()).listSessions(QStringLiteral("/nowhere")).isEmpty());
    EXPECT_TRUE(ClaudeSessionImporter(tempPath("missing")).listSessions(kProject).isEmpty());
}

TEST_F(ClaudeImportTest, DotsAndTrailingSlashesKeepTheirFolder)
{
    const QString dotted = QStringLiteral("/home/me/my.app");
    writeLines(sessionFile(kId1 + ".jsonl", dotted), { claudeUser("dotted") });
    // A folder with a hyphen in place of the dot belongs to another path.
    writeLines(QDir(claudeDir()).filePath("-home-me-my-app/" + kId2 + ".jsonl"), { claudeUser("hyphen") });
    EXPECT_EQ(only(dotted).firstPrompt, QStringLiteral("dotted"));

    writeLines(sessionFile(kId3 + ".jsonl", kProject + "/"), { claudeUser("slash") });
    EXPECT_EQ(only(kProject + "/").firstPrompt, QStringLiteral("slash"));
    EXPECT_TRUE(ClaudeSessionImporter(claudeDir()).listSessions(kProject).isEmpty());
}

TEST_F(ClaudeImportTest, SummaryCountsTypedLinesAndReadsPromptDateAndModel)
{
    const QString path = writeLines(
        sessionFile(kId1 + ".jsonl"),
        { json({ { "type", "summary" }, { "summary", "x" } }), "this is not json",
          json({ { "type", "user" },
                 { "timestamp", "2025-03-01T10:00:00Z" }, // no fraction: not a start time
                 { "message",
                   QJsonObject { { "content",
                                   QJsonArray { QJsonObject { { "type", "tool_result" },
                                                              { "content", "out" } } } } } } }),
          "{\"no_type\":1}",
          json({ { "type", "user" },
                 { "timestamp", "2025-03-01T10:05:00.250Z" },
                 { "message",
                   QJsonObject {
                       { "content",
                         QJsonArray { QJsonObject { { "type", "text" }, { "text", "first" } },
                                      QJsonObject { { "type", "image" } },
                                      QJsonObject { { "type", "text" }, { "text", "second" } } } } } } }),
          claudeUser("later prompt", "2025-03-01T11:00:00.000Z"), json({ { "type", "result" } }),
          json({ { "type", "result" }, { "model", "claude-opus" } }),
          json({ { "type", "result" }, { "model", "other" } }) });

    const ImportableSession session = only();
    EXPECT_EQ(session.firstPrompt, QStringLiteral("first\nsecond"));
    EXPECT_EQ(session.messageCount, 7); // every line with a string "type"
    EXPECT_EQ(session.created, QDateTime(QDate(2025, 3, 1), QTime(10, 5, 0, 250), Qt::UTC));
    EXPECT_EQ(session.model, QStringLiteral("claude-opus"));
    EXPECT_EQ(session.modified, QFileInfo(path).lastModified().toUTC());
}

TEST_F(ClaudeImportTest, SessionsWithoutUserTextAreNotListed)
{
    // Content as a plain string inside "message" is not read; a line-level "content" string is.
    writeLines(sessionFile(kId1 + ".jsonl"),
               { json({ { "type", "user" }, { "message", QJsonObject { { "content", "plain" } } } }),
                 claudeAssistantText("hi") });
    writeLines(sessionFile(kId2 + ".jsonl"), { json({ { "type", "user" }, { "content", "line level" } }) });
    writeLines(sessionFile(kId3 + ".jsonl"), {});
    EXPECT_EQ(only().firstPrompt, QStringLiteral("line level"));
}

TEST_F(ClaudeImportTest, FirstPromptIsCutToTwoHundredCharactersAndDatesFallBack)
{
    // 250 characters, each a letter with a combining accent (two code units per character).
    QString prompt;
    for (int i = 0; i < 250; ++i)
        prompt += QStringLiteral("e\u0301");
    const QString path = writeLines(sessionFile(kId1 + ".jsonl"), { claudeUser(prompt, "not a date") });
    const ImportableSession session = only();
    EXPECT_EQ(session.firstPrompt, prompt.left(400));
    const QFileInfo info(path);
    const QDateTime expected = info.birthTime().isValid() ? info.birthTime().toUTC() : session.modified;
    EXPECT_EQ(session.created, expected);
}

TEST_F(ClaudeImportTest, HeadIsCutAtTheLastCompleteLine)
{
    const auto file = crossingFile({ claudeUser("start") },
                                   [](const QString &text) { return claudeAssistantText(text); });
    const QString path = writeLines(sessionFile(kId1 + ".jsonl"), file.lines);
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    ASSERT_FALSE(importfiles::decodeUtf8(raw.read(50000)).has_value()); // the boundary splits a character

    const ImportableSession session = only();
    EXPECT_EQ(session.firstPrompt, QStringLiteral("start"));
    EXPECT_EQ(session.messageCount, file.headLines);
    EXPECT_EQ(ClaudeSessionImporter(claudeDir()).parseMessages(session).size(), size_t(file.lines.size()));
}

TEST_F(ClaudeImportTest, AssistantBlocksBecomeTextAndToolMessages)
{
    struct Case {
        QJsonObject block;
        QString content; // empty: no message
        QString toolName;
    };
    const std::vector<Case> cases {
        { { { "type", "tool_use" },
            { "name", "Bash" },
            { "input", QJsonObject { { "command", "ls -la" } } } },
          "Bash: ls -la",
          "Bash" },
        { { { "type", "tool_use" },
            { "name", "Bash" },
            { "input", QJsonObject { { "command", "make" }, { "file_path", "/a" } } } },
          "Bash: make",
          "Bash" },
        { { { "type", "tool_use" },
            { "name", "Read" },
            { "input", QJsonObject { { "file_path", "/a/b.cpp" } } } },
          "Read: /a/b.cpp",
          "Read" },
        { { { "type", "tool_use" }, { "name", "Bash" }, { "input", QJsonObject {} } }, "Bash", "Bash" },
        { { { "type", "tool_use" },
            { "name", "Bash" },
            { "input", QJsonObject { { "command", "" }, { "file_path", "/x" } } } },
          "Bash: ",
          "Bash" },
        { { { "type", "tool_use" }, { "input", QJsonObject { { "command", 3 } } } }, "Tool", "Tool" },
        { { { "type", "text" }, { "text", "answer" } }, "answer", {} },
        { { { "type", "text" }, { "text", "" } }, {}, {} },
        { { { "type", "thinking" }, { "thinking", "hmm" } }, {}, {} },
        { {}, {}, {} },
    };
    ClaudeSessionImporter importer(claudeDir());
    for (const Case &c : cases) {
        const QString path = writeLines(sessionFile(kId1 + ".jsonl"), { claudeAssistant({ c.block }) });
        const auto messages = importer.parseMessages(sessionAt(path));
        SCOPED_TRACE(json(c.block).toStdString());
        if (c.content.isEmpty() && c.toolName.isEmpty()) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0]->content(), c.content);
        if (c.toolName.isEmpty()) {
            EXPECT_EQ(messages[0]->role(), MessageRole::assistant);
            EXPECT_EQ(messages[0]->contentType(), MessageContentType::text);
            EXPECT_FALSE(messages[0]->toolName().has_value());
        } else {
            EXPECT_EQ(messages[0]->role(), MessageRole::tool);
            EXPECT_EQ(messages[0]->contentType(), MessageContentType::toolComplete);
            EXPECT_EQ(messages[0]->toolName(), c.toolName);
        }
        EXPECT_TRUE(messages[0]->isComplete());
        EXPECT_FALSE(messages[0]->metadata().has_value());
        EXPECT_EQ(messages[0]->chat(), nullptr);
    }
}

TEST_F(ClaudeImportTest, ParsingKeepsFileOrderAndSkipsNonText)
{
    const QString path = writeLines(
        sessionFile(kId1 + ".jsonl"),
        { claudeUser("question"), "{broken",
          json({ { "type", "user" },
                 { "message",
                   QJsonObject {
                       { "content", QJsonArray { QJsonObject { { "type", "tool_result" } } } } } } }),
          claudeAssistant({ QJsonObject { { "type", "text" }, { "text", "one" } },
                            QJsonObject { { "type", "tool_use" }, { "name", "Grep" } },
                            QJsonObject { { "type", "text" }, { "text", "two" } } }),
          json({ { "type", "system" }, { "content", "ignored" } }) });
    const auto messages = ClaudeSessionImporter(claudeDir()).parseMessages(sessionAt(path));
    EXPECT_EQ(contents(messages), (QStringList { "question", "one", "Grep", "two" }));
    for (size_t i = 1; i < messages.size(); ++i)
        EXPECT_LE(messages[i - 1]->timestamp(), messages[i]->timestamp());
}

TEST_F(ClaudeImportTest, UnreadableFilesFailWithTheirPath)
{
    ClaudeSessionImporter importer(claudeDir());
    const QString missing = sessionFile(kId1 + ".jsonl");
    const QString latin1 = sessionFile(kId2 + ".jsonl");
    QDir().mkpath(projectFolder());
    QFile file(latin1);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(claudeUser("ok") + "\n{\"type\":\"user\",\"content\":\"caf\xe9\"}\n");
    file.close();
    for (const QString &path : { missing, latin1 }) {
        try {
            importer.parseMessages(sessionAt(path));
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const ImportError &error) {
            EXPECT_EQ(error.kind(), ImportError::Kind::fileUnreadable);
            EXPECT_EQ(error.errorDescription(), "Cannot read session file: " + path);
        }
    }
}

TEST_F(ClaudeImportTest, ImportFillsTheChatAndSaves)
{
    const QString path = writeLines(
        sessionFile(kId1 + ".jsonl"),
        { claudeUser("do it"), claudeAssistantText("done"),
          claudeAssistant({ QJsonObject { { "type", "tool_use" },
                                          { "name", "Bash" },
                                          { "input", QJsonObject { { "command", "ls" } } } } }) });
    auto chat
        = context().insert(store::make<Chat>(QUuid::createUuid(), "c", QDateTime::currentDateTimeUtc(), 0,
                                             std::nullopt, std::nullopt, false, std::nullopt, std::nullopt));
    ClaudeSessionImporter importer(claudeDir());
    EXPECT_THROW(importer.importSession(only(), chat, nullptr), ImportError);
    EXPECT_TRUE(chat->messages().isEmpty());

    EXPECT_EQ(importer.importSession(only(), chat, &context()), 3);
    EXPECT_FALSE(context().hasChanges());
    reopen();
    auto stored = context().fetchFirst(Chat::Keys::claudeSessionId == kId1);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->agentTypeRaw(), QStringLiteral("claude_code"));
    auto messages = stored->messages().toVector();
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto &a, const auto &b) { return a->timestamp() < b->timestamp(); });
    EXPECT_EQ(contents(messages), (QStringList { "do it", "done", "Bash: ls" }));
    ASSERT_EQ(stored->activityDays().size(), 1);
    EXPECT_EQ(stored->activityDays().at(0)->day().toLocalTime().date(), QDate::currentDate());
    EXPECT_EQ(path, sessionFile(kId1 + ".jsonl"));
}

} // namespace
