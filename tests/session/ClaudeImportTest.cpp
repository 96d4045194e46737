/*
 * Checks how Claude session files are found, summarised and turned into chat messages. Each test
 * writes JSONL lines below the fixture's Claude folder, then calls the importer. Listing gives
 * ImportableSession values with prompt, dates, model and counts; parseMessages and readSession
 * turn one such session into detached messages; importSession puts them in a Chat and saves.
 * Several tests compare the stages with each other, because the listed message count has to equal
 * what the import later makes. Damaged, oversized and special files are covered too, as are the
 * line reader and the string cutting that a preview uses.
 */
#include "ImportTestSupport.h"

#include "model/Chat.h"
#include "model/ChatActivityDay.h"
#include "model/Message.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "session/ClaudeSessionImporter.h"
#include "session/ImportError.h"
#include "session/ImportFiles.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// The default project of the path helpers below. Its slashes become dashes, so its sessions lie in
// "-home-me-work-app".
const QString kProject = QStringLiteral("/home/me/work/app");
const QString kId1 = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kId2 = QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7");
const QString kId3 = QStringLiteral("16fd2706-8baf-433b-82eb-8c7fada847da");

// The helpers take the folder name from the importer itself, so a change in the naming rule breaks
// the naming test and the tests with literal folder names, while the rest keep writing where the
// importer looks.
class ClaudeImportTest : public ImportStoreTest
{
protected:
    // Uses the tool's own form of the name. A test that needs the older form has to build that
    // path by hand.
    QString projectFolder(const QString &projectPath = kProject) const
    {
        return QDir(claudeDir()).filePath(ClaudeSessionImporter::projectFolderName(projectPath));
    }
    // Joins the path without creating anything. The name may hold a subfolder, as in
    // "sub/<id>.jsonl", which the listing test uses to place files where they must not be found.
    QString sessionFile(const QString &name, const QString &projectPath = kProject) const
    {
        return QDir(projectFolder(projectPath)).filePath(name);
    }
    // Lists afresh on each call, so a test can rewrite its file and call this again. The size
    // check is a non-fatal EXPECT because ASSERT cannot be used in a function that returns a
    // value; value(0) then yields a default session for an empty list instead of reading out of
    // range.
    ImportableSession only(const QString &projectPath = kProject) const
    {
        const auto sessions = ClaudeSessionImporter(claudeDir()).listSessions(projectPath);
        EXPECT_EQ(sessions.size(), 1);
        return sessions.value(0);
    }
    // Builds a session by hand with just an id and a path, so that parsing can be tested without
    // listing, even for files a listing leaves out. completeBaseName drops the last suffix, which
    // leaves the UUID as the id.
    ImportableSession sessionAt(const QString &path) const
    {
        ImportableSession session;
        session.id = QFileInfo(path).completeBaseName();
        session.jsonlPath = QUrl::fromLocalFile(path);
        return session;
    }
    // Keeps the order of the messages it is given, so comparing the result with a list checks
    // order as well as text.
    static QStringList contents(const std::vector<store::Ref<Message>> &messages)
    {
        QStringList out;
        for (const auto &m : messages)
            out << m->content();
        return out;
    }
};

// Each character that is not an ASCII letter or digit becomes one dash, and runs are not merged:
// in "café~1" both "é" and "~" are replaced, giving "caf--1". A trailing slash counts too and
// leaves a trailing dash.
TEST_F(ClaudeImportTest, ProjectFolderNameIsTheToolsOwn)
{
    const std::vector<std::pair<QString, QString>> cases {
        { "/Users/me/work/app", "-Users-me-work-app" },
        { "/home/me/src/dot.repo_x", "-home-me-src-dot-repo-x" },
        { "/home/me/My Site.io_x/", "-home-me-My-Site-io-x-" },
        { "/home/me/caf\u00e9~1", "-home-me-caf--1" },
    };
    for (const auto &[path, name] : cases)
        EXPECT_EQ(ClaudeSessionImporter::projectFolderName(path), name) << path.toStdString();
    // The older form that replaced only "/" is still looked in, after the tool's own.
    EXPECT_EQ(ClaudeSessionImporter::projectFolderNames("/home/me/src/dot.repo_x"),
              (QStringList { "-home-me-src-dot-repo-x", "-home-me-src-dot.repo_x" }));
    // A path whose only special characters are slashes has the same name in both forms, so one
    // folder is returned and not the same one twice.
    EXPECT_EQ(ClaudeSessionImporter::projectFolderNames("/Users/me/app"), QStringList { "-Users-me-app" });
}

// Of the seven files written here two qualify. The others fail by base name, by the case or
// spelling of the suffix, or by lying one folder deeper.
TEST_F(ClaudeImportTest, ListsOnlyUuidNamedJsonlChildrenOfTheProjectFolder)
{
    // Has to exist before the listing runs, since the check further down looks for the rejected
    // "notes.jsonl" in what was logged meanwhile.
    LogCapture log;
    const QByteArray user = claudeUser(QStringLiteral("hello"));
    writeLines(sessionFile(kId1 + ".jsonl"), { user });
    writeLines(sessionFile(kId2 + ".jsonl"), { user }); // upper-case UUID is still a UUID
    writeLines(sessionFile("notes.jsonl"), { user });
    writeLines(sessionFile(kId3 + ".JSONL"), { user });
    writeLines(sessionFile(kId3 + ".json"), { user });
    writeLines(sessionFile("sub/" + kId3 + ".jsonl"), { user });
    writeLines(sessionFile(".hidden/" + kId3 + ".jsonl"), { user });
    // Moves the first file a minute into the past. Both were written moments apart, so without
    // this their modification times could be equal and the expected order would not be certain.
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

    // A project without a folder and a Claude folder that does not exist both give an empty list,
    // not an error.
    EXPECT_TRUE(ClaudeSessionImporter(claudeDir()).listSessions(QStringLiteral("/nowhere")).isEmpty());
    EXPECT_TRUE(ClaudeSessionImporter(tempPath("missing")).listSessions(kProject).isEmpty());
}

// The folder name loses information: "dot.repo_x" and "dot-repo-x" both map to
// "-home-me-src-dot-repo-x". The folder a session names in its own lines therefore has to decide
// which project it belongs to.
TEST_F(ClaudeImportTest, SessionsAreFoundInTheToolsFolderAndTheOlderOne)
{
    const QString dotted = QStringLiteral("/home/me/src/dot.repo_x");
    const QString tools = QDir(claudeDir()).filePath("-home-me-src-dot-repo-x/");
    const QString older = QDir(claudeDir()).filePath("-home-me-src-dot.repo_x/");
    writeLines(tools + kId1 + ".jsonl", { inFolder(claudeUser("new form"), dotted) });
    writeLines(older + kId2 + ".jsonl", { claudeUser("old form") });
    // The same session in both folders is listed once, from the tool's folder.
    writeLines(older + kId1 + ".jsonl", { inFolder(claudeUser("copy"), dotted) });
    // The tool's folder name also stands for "/home/me/src/dot-repo-x": its sessions are not ours.
    writeLines(tools + kId3 + ".jsonl", { inFolder(claudeUser("other project"), "/home/me/src/dot-repo-x") });

    QStringList prompts;
    for (const auto &session : ClaudeSessionImporter(claudeDir()).listSessions(dotted))
        prompts << session.firstPrompt;
    // Sorted because the files are written in quick succession and the listing orders by
    // modification time, which this test does not set.
    prompts.sort();
    EXPECT_EQ(prompts, (QStringList { "new form", "old form" }));
    // The same shared folder, asked for by the other project, yields just the session left out
    // above.
    EXPECT_EQ(only("/home/me/src/dot-repo-x").firstPrompt, QStringLiteral("other project"));

    // A trailing slash makes a different folder, "-home-me-work-app-", so the session is found
    // under the path with the slash and not under the one without.
    writeLines(sessionFile(kId3 + ".jsonl", kProject + "/"), { claudeUser("slash") });
    EXPECT_EQ(only(kProject + "/").firstPrompt, QStringLiteral("slash"));
    EXPECT_TRUE(ClaudeSessionImporter(claudeDir()).listSessions(kProject).isEmpty());
}

// One file mixes the kinds of line a session can hold, so each summary field has to pick its
// source from among lines that look similar but do not count.
TEST_F(ClaudeImportTest, SummaryCountsEntriesAndReadsPromptDateAndModel)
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
          json({ { "type", "system" }, { "subtype", "compact_boundary" } }),
          withModel(claudeAssistantText("API Error"), "<synthetic>"),
          withModel(claudeAssistantText("hi"), "claude-sonnet-4-5"),
          json({ { "type", "file-history-snapshot" }, { "messageId", "m1" } }),
          claudeUser("later prompt", "2025-03-01T11:00:00.000Z"),
          json({ { "type", "result" }, { "model", "claude-opus" } }) });

    const ImportableSession session = only();
    // The first user entry holds just a tool result and is passed over. In the next one the text
    // blocks are joined with a line feed and the image between them adds nothing.
    EXPECT_EQ(session.firstPrompt, QStringLiteral("first\nsecond"));
    EXPECT_EQ(session.messageCount, 4); // what the import brings: two prompts, two answers
    // The two lines are the one that is not JSON and the object without a "type". Valid entries of
    // kinds that bring no message, such as the summary or the snapshot, are not counted as
    // skipped.
    EXPECT_EQ(session.skippedLines, 2);
    // Comes from the 10:05:00.250 entry, the first whose timestamp has a fraction, although an
    // earlier line carries 10:00:00.
    EXPECT_EQ(session.created, QDateTime(QDate(2025, 3, 1), QTime(10, 5, 0, 250), Qt::UTC));
    EXPECT_EQ(session.model, QStringLiteral("claude-sonnet-4-5")); // the assistant's, not <synthetic>
    EXPECT_EQ(session.modified, QFileInfo(path).lastModified().toUTC());

    // Without a model on the assistant entries, a result line's still counts.
    writeLines(path, { claudeUser("q"), claudeAssistantText("a"),
                       json({ { "type", "result" }, { "model", "claude-opus" } }) });
    EXPECT_EQ(only().model, QStringLiteral("claude-opus"));
}

// Two kinds of user entry were not typed by the user. One marked isMeta brings no message at all,
// while an interruption notice becomes a system message. That makes four messages from five lines,
// and the third line supplies the first prompt.
TEST_F(ClaudeImportTest, TheToolsOwnUserEntriesAreNotPrompts)
{
    const QString path = writeLines(
        sessionFile(kId1 + ".jsonl"),
        { withMember(claudeUser("Caveat: the messages below were generated by local commands"), "isMeta", true),
          claudeUser("[Request interrupted by user]"), claudeUser("the real prompt"),
          claudeAssistantText("working"), claudeUser("[Request interrupted by user for tool use]") });
    const ImportableSession session = only();
    EXPECT_EQ(session.firstPrompt, QStringLiteral("the real prompt"));
    EXPECT_EQ(session.messageCount, 4);

    const auto messages = ClaudeSessionImporter(claudeDir()).parseMessages(sessionAt(path));
    // Fatal, because the loop below indexes messages by the size of the expected list and would
    // read past the end if some were absent.
    ASSERT_EQ(messages.size(), 4u);
    // Both wordings of the notice, with and without "for tool use", end up as the same text.
    const std::vector<std::pair<MessageRole, QString>> expected {
        { MessageRole::system, "Interrupted by user" },
        { MessageRole::user, "the real prompt" },
        { MessageRole::assistant, "working" },
        { MessageRole::system, "Interrupted by user" },
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(messages[i]->role(), expected[i].first) << i;
        EXPECT_EQ(messages[i]->content(), expected[i].second) << i;
        EXPECT_EQ(messages[i]->contentType(), MessageContentType::text) << i;
    }
}

// Three files are written and one is listed. The first has a tool result, an empty prompt and an
// answer, the third is empty, and neither offers a prompt to show.
TEST_F(ClaudeImportTest, SessionsWithoutUserTextAreNotListed)
{
    // Only tool results and answers: nothing the user wrote.
    writeLines(sessionFile(kId1 + ".jsonl"),
               { json({ { "type", "user" },
                        { "message",
                          QJsonObject { { "content",
                                          QJsonArray { QJsonObject { { "type", "tool_result" },
                                                                     { "content", "out" } } } } } } }),
                 json({ { "type", "user" }, { "message", QJsonObject { { "content", "" } } } }),
                 claudeAssistantText("hi") });
    // Here the text sits in "content" on the line itself instead of inside "message". That place
    // is read as well, so this is the one session listed.
    writeLines(sessionFile(kId2 + ".jsonl"), { json({ { "type", "user" }, { "content", "line level" } }) });
    writeLines(sessionFile(kId3 + ".jsonl"), {});
    EXPECT_EQ(only().firstPrompt, QStringLiteral("line level"));
}

// The tool stores what the user typed as a plain string: such a session is listed, and its
// import keeps every question with its answer; the listed count is what the import brings.
TEST_F(ClaudeImportTest, TypedPromptsStoredAsPlainStringsAreKept)
{
    // Writes "content" as a bare string, whereas claudeUser writes an array of text blocks. The
    // "cwd" member names the project the session belongs to.
    auto typed = [](const QString &text, const QString &timestamp) {
        return json({ { "type", "user" },
                      { "timestamp", timestamp },
                      { "cwd", kProject },
                      { "message", QJsonObject { { "role", "user" }, { "content", text } } } });
    };
    // Eight lines make six messages. The summary, the thinking block and the tool result bring
    // none, while the entry with both text and a tool call brings two.
    const QString path = writeLines(
        sessionFile(kId1 + ".jsonl"),
        { json({ { "type", "summary" }, { "summary", "Login fix" } }),
          typed("Why does the login fail?", "2025-03-01T10:05:00.250Z"),
          claudeAssistant({ QJsonObject { { "type", "thinking" }, { "thinking", "hm" } } }),
          claudeAssistant({ QJsonObject { { "type", "text" }, { "text", "Let me look." } },
                            QJsonObject { { "type", "tool_use" },
                                          { "name", "Read" },
                                          { "input", QJsonObject { { "file_path", "/src/login.c" } } } } }),
          json({ { "type", "user" },
                 { "message",
                   QJsonObject { { "role", "user" },
                                 { "content",
                                   QJsonArray { QJsonObject { { "type", "tool_result" },
                                                              { "content", "int main" } } } } } } }),
          claudeAssistantText("The token expires."), typed("Fix it, please.", "2025-03-01T10:07:00.000Z"),
          claudeAssistantText("Fixed.") });

    const ImportableSession session = only();
    EXPECT_EQ(session.firstPrompt, QStringLiteral("Why does the login fail?"));
    EXPECT_EQ(session.created, QDateTime(QDate(2025, 3, 1), QTime(10, 5, 0, 250), Qt::UTC));

    const auto messages = ClaudeSessionImporter(claudeDir()).parseMessages(sessionAt(path));
    const std::vector<std::pair<MessageRole, QString>> expected {
        { MessageRole::user, "Why does the login fail?" }, { MessageRole::assistant, "Let me look." },
        { MessageRole::tool, "Read: /src/login.c" },       { MessageRole::assistant, "The token expires." },
        { MessageRole::user, "Fix it, please." },          { MessageRole::assistant, "Fixed." },
    };
    ASSERT_EQ(messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(messages[i]->role(), expected[i].first) << i;
        EXPECT_EQ(messages[i]->content(), expected[i].second) << i;
    }
    EXPECT_EQ(session.messageCount, int(messages.size()));

    // The chat has to be in the context before the import, which attaches messages to it. The
    // return value is the third count compared here, after the listed one and the number of parsed
    // messages.
    auto chat
        = context().insert(store::make<Chat>(QUuid::createUuid(), "c", QDateTime::currentDateTimeUtc(), 0,
                                             std::nullopt, std::nullopt, false, std::nullopt, std::nullopt));
    EXPECT_EQ(ClaudeSessionImporter(claudeDir()).importSession(session, chat, &context()),
              session.messageCount);
}

// Two fallbacks in one file: a prompt too long to show in full, and a timestamp that cannot be
// parsed as a date.
TEST_F(ClaudeImportTest, FirstPromptIsCutToTwoHundredCharactersAndDatesFallBack)
{
    // 250 characters, each a letter with a combining accent (two code units per character).
    QString prompt;
    // Makes 500 code units for 250 visible characters. Cutting to 200 characters must therefore
    // keep 400 units; counting code units instead would stop after 100 characters.
    for (int i = 0; i < 250; ++i)
        prompt += QStringLiteral("e\u0301");
    const QString path = writeLines(sessionFile(kId1 + ".jsonl"), { claudeUser(prompt, "not a date") });
    const ImportableSession session = only();
    EXPECT_EQ(session.firstPrompt, prompt.left(400));
    const QFileInfo info(path);
    // The creation date comes from the file when no line supplies one. Not every file system
    // records a birth time, so the modification time is the last resort, and the test follows the
    // same choice.
    const QDateTime expected = info.birthTime().isValid() ? info.birthTime().toUTC() : session.modified;
    EXPECT_EQ(session.created, expected);
}

// A listing reads the head of a file in bytes, so the cut can land inside a character. The partial
// line at the end must not spoil the complete lines before it.
TEST_F(ClaudeImportTest, HeadIsCutAtTheLastCompleteLine)
{
    const auto file = crossingFile({ claudeUser("start") },
                                   [](const QString &text) { return claudeAssistantText(text); });
    const QString path = writeLines(sessionFile(kId1 + ".jsonl"), file.lines);
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // Checks the premise of the test: the first 50000 bytes must not decode as UTF-8 on their own.
    // If the helper's lines shifted, the rest could pass without touching the case at all.
    ASSERT_FALSE(decodeUtf8(raw.read(50000)).has_value()); // the boundary splits a character

    const ImportableSession session = only();
    EXPECT_EQ(session.firstPrompt, QStringLiteral("start"));
    // The count is what the import makes, from the whole file.
    EXPECT_EQ(session.messageCount, file.lines.size());
    // Each line written makes exactly one message, so the number of lines serves as the expected
    // value for both the count and the parse.
    EXPECT_EQ(ClaudeSessionImporter(claudeDir()).parseMessages(session).size(), size_t(file.lines.size()));
}

TEST_F(ClaudeImportTest, AssistantBlocksBecomeTextAndToolMessages)
{
    // An empty toolName means an assistant text is expected, and a filled one a tool message. With
    // content empty as well, the block must bring nothing.
    struct Case {
        QJsonObject block;
        QString content; // empty: no message
        QString toolName;
    };
    // The label is the tool's name, then the command or else the file path. A command wins even
    // when it is an empty string, which gives "Bash: " and not "/x". Without either, the bare name
    // remains; a block with no name and a command that is not a string falls back to "Tool".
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
    // One importer serves all cases while the file is rewritten under the same path, so this also
    // shows that parsing reads the file anew each time.
    ClaudeSessionImporter importer(claudeDir());
    for (const Case &c : cases) {
        const QString path = writeLines(sessionFile(kId1 + ".jsonl"), { claudeAssistant({ c.block }) });
        const auto messages = importer.parseMessages(sessionAt(path));
        // Puts the block's JSON into the message of any check that fails below, since all cases
        // share the same lines of code.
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
            // No result for the call exists in this file, and it still imports as complete. An
            // error result is what changes that, as the test of refused calls shows.
            EXPECT_EQ(messages[0]->contentType(), MessageContentType::toolComplete);
            EXPECT_EQ(messages[0]->toolName(), c.toolName);
        }
        EXPECT_TRUE(messages[0]->isComplete());
        EXPECT_FALSE(messages[0]->metadata().has_value());
        // Parsing leaves messages without a chat, so they can be shown or dropped without touching
        // the store. Attaching them is left to importSession.
        EXPECT_EQ(messages[0]->chat(), nullptr);
    }
}

// The middle assistant line holds text, a tool call and text again, and gives three messages in
// block order. The broken line, the tool result and the system entry leave no gap or placeholder.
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
    // Stored messages are put in order by timestamp, so times must not run backwards along the
    // file. Equal times are allowed.
    for (size_t i = 1; i < messages.size(); ++i)
        EXPECT_LE(messages[i - 1]->timestamp(), messages[i]->timestamp());
}

TEST_F(ClaudeImportTest, OnlyRegularFilesAreRead)
{
    // Neither mkfifo nor QFile::link creates parent folders, and no writeLines call has run in
    // this test to do so.
    QDir().mkpath(projectFolder());
    const QString missing = sessionFile(kId1 + ".jsonl");
    const QString fifo = sessionFile(kId2 + ".jsonl");
    const QString zero = sessionFile(kId3 + ".jsonl");
    // Opening a FIFO for reading blocks until someone opens it for writing, which nobody does
    // here. An importer that opened it the plain way would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The link has a valid session name but leads to a device with no end, so the kind of file
    // must be judged by the link's target.
    ASSERT_TRUE(QFile::link("/dev/zero", zero));

    // Neither blocks nor reads without end: nothing is listed, and reading fails with the path.
    EXPECT_TRUE(ClaudeSessionImporter(claudeDir()).listSessions(kProject).isEmpty());
    ClaudeSessionImporter importer(claudeDir());
    // The missing file fails with the same kind and wording as the two special ones, so callers
    // have a single case to handle.
    for (const QString &path : { missing, fifo, zero }) {
        try {
            importer.parseMessages(sessionAt(path));
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const ImportError &error) {
            EXPECT_EQ(error.kind(), ImportError::Kind::fileUnreadable);
            EXPECT_EQ(error.errorDescription(), "Cannot read session file: " + path);
        }
    }
}

// Damage costs the lines it touches, not the session. Each case starts with the same two good
// lines, and both the listing and the full reading must return them and agree on the number
// skipped.
TEST_F(ClaudeImportTest, DamagedFilesAreListedAndImportWhatParses)
{
    const QByteArray head = claudeUser("ok") + '\n' + claudeAssistantText("fine") + '\n';
    struct Case {
        const char *what;
        QByteArray bytes;
        int skipped;
    };
    // The formula repeats every 256 bytes and passes through each byte value once, because 37 is
    // odd. The 4096 bytes thus hold 16 line feeds, the first at index 83, which leaves 17
    // non-empty pieces, each expected to be skipped.
    QByteArray binary(4096, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 37 + 11) % 256);
    int binaryLines = 0;
    for (const QByteArray &piece : binary.split('\n'))
        binaryLines += piece.isEmpty() ? 0 : 1;
    // The tool stopped writing in the middle of "é".
    const QByteArray cut = "{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"caf\xc3";
    // The byte \xe9 is "é" in Latin-1, but followed by a quote it is not valid UTF-8, so that line
    // fails although its JSON structure is complete.
    const std::vector<Case> cases {
        { "cut inside a character", head + cut, 1 },
        { "binary after a valid head", head + binary, binaryLines },
        { "a line in another encoding", head + "{\"type\":\"user\",\"content\":\"caf\xe9\"}\n", 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from an empty folder, because only() expects exactly one session in it.
        QDir(projectFolder()).removeRecursively();
        QDir().mkpath(projectFolder());
        QFile file(sessionFile(kId1 + ".jsonl"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Written raw and not through writeLines, so that the file ends exactly where the case
        // says, in the middle of a line if need be.
        file.write(c.bytes);
        file.close();

        const ImportableSession session = only();
        EXPECT_EQ(session.firstPrompt, QStringLiteral("ok"));
        EXPECT_EQ(session.skippedLines, c.skipped);
        // readSession hands back the skipped count along with the messages, while parseMessages
        // returns the messages alone.
        const SessionReading reading = ClaudeSessionImporter(claudeDir()).readSession(session);
        EXPECT_EQ(contents(reading.messages), (QStringList { "ok", "fine" }));
        EXPECT_EQ(reading.skippedLines, c.skipped);
    }
}

TEST_F(ClaudeImportTest, OverlongLinesAreSkippedWithoutBeingHeld)
{
    // With a 1 KiB line limit: a 3 MiB line (read in several chunks) and a long last line without
    // a line feed are skipped; the lines around them are read.
    const QByteArray huge = claudeUser(QString(3 * 1024 * 1024, QLatin1Char('x')));
    const QString path = writeLines(sessionFile(kId1 + ".jsonl"), { claudeUser("before"), huge, claudeUser("after") });
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(claudeUser(QString(2000, QLatin1Char('y'))));
    file.close();

    // Reads with its own small limit, so the test need not write lines as long as the real one
    // allows.
    importfiles::LineReader reader(path, -1, 1024);
    QStringList texts;
    while (const auto line = reader.next())
        texts << line->value("message").toObject().value("content").toArray().at(0).toObject().value("text").toString();
    EXPECT_EQ(texts, (QStringList { "before", "after" }));
    EXPECT_EQ(reader.skippedLines(), 2);
    EXPECT_TRUE(reader.skippedLongLines());
    // The reader must have gone through the skipped bytes as well, up to the end of the file, and
    // not have stopped at the first long line.
    EXPECT_EQ(reader.position(), QFileInfo(path).size());
    // The note is given just a count and a flag. It therefore names the general 64 MB limit, not
    // the 1 KiB passed to the reader above.
    EXPECT_EQ(importfiles::skippedLinesNote(2, true),
              QStringLiteral("2 lines of the session file could not be read and were skipped (lines longer than "
                             "64 MB are not read)."));
}

TEST_F(ClaudeImportTest, APreviewReadsLongTextsCutBetweenCharacters)
{
    // Cutting the strings of one line to 3 code units; what is cut away is still checked.
    struct Case {
        QByteArray line;
        std::optional<QByteArray> cut;
    };
    const std::vector<Case> cases {
        { R"({"t":"ab"})", R"({"t":"ab"})" },
        { R"({"t":"abcdefgh","u":[1,"xyz","wxyz"]})", R"({"t":"abc","u":[1,"xyz","wxy"]})" },
        { R"({"t":"a\nb\\c\"d"})", R"({"t":"a\nb"})" },
        { R"({"t":"a\u00e9\u00e9\u00e9"})", R"({"t":"a\u00e9\u00e9"})" },
        // Neither an escaped pair of surrogates nor a four-byte character is split.
        { R"({"t":"ab\uD83D\uDE00cd"})", R"({"t":"ab"})" },
        { "{\"t\":\"ab\xF0\x9F\x98\x80"
          "cd\"}",
          R"({"t":"ab"})" },
        { "{\"t\":\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\"}", "{\"t\":\"\xC3\xA9\xC3\xA9\xC3\xA9\"}" },
        // Invalid UTF-8 or a broken escape past the cut still fails the line, as parsing it whole does.
        { "{\"t\":\"abcdef\xC0\xAF\"}", std::nullopt },
        { "{\"t\":\"abcdef\xED\xA0\x80\"}", std::nullopt },
        { R"({"t":"abcdef\u00zz"})", std::nullopt },
        { R"({"t":"abcdefgh)", std::nullopt },
    };
    for (const Case &c : cases) {
        const auto cut = importfiles::cutLongStrings(c.line, 3);
        EXPECT_EQ(cut, c.cut) << c.line.toStdString();
        QJsonParseError error;
        // Qt's parser on the uncut line is the yardstick: cutting may accept a line exactly when
        // parsing it whole would. Otherwise a preview and an import could differ in which lines
        // they skip.
        QJsonDocument::fromJson(c.line, &error);
        EXPECT_EQ(error.error == QJsonParseError::NoError, c.cut.has_value()) << c.line.toStdString();
    }

    // A session with an answer of a few MB, a character of two code units across the cut.
    QString answer = QString(4999, QLatin1Char('a')) + QStringLiteral("\U0001F600 \u00e9\"\\\t");
    for (int line = 0; answer.size() < 3'000'000; ++line)
        answer += QStringLiteral("Line %1 of the report \u2014 \"checked\"\n").arg(line);
    const QString path
        = writeLines(sessionFile(kId1 + ".jsonl"),
                     { claudeUser(QStringLiteral("Write the report")), claudeAssistantText(answer),
                       "{\"type\":\"user\",\"message\":{\"content\":\"bad \xC0\xAF\"}}",
                       claudeUser(QStringLiteral("Thanks")) });
    const ImportableSession session = sessionAt(path);
    const ClaudeSessionImporter importer(claudeDir());
    // The second argument is the longest text to keep. The two prompts are shorter and come
    // through whole, and the line with invalid UTF-8 is missing here just as in the full reading.
    const auto part = importer.parseMessages(session, 5000);
    EXPECT_EQ(contents(part), (QStringList { "Write the report", answer.left(4999), "Thanks" }));
    const SessionReading whole = importer.readSession(session);
    EXPECT_EQ(contents(whole.messages), (QStringList { "Write the report", answer, "Thanks" }));
    EXPECT_EQ(whole.skippedLines, 1);
    // The cut reading must report the bad line as well, so that a preview and the import give the
    // same number of skipped lines.
    const SessionReading cut = importer.readSession(session, {}, {}, 5000);
    EXPECT_EQ(cut.skippedLines, 1);
}

TEST_F(ClaudeImportTest, FilesBeyondTheImportLimitAreRefusedWithTheLimit)
{
    // Sparse: a valid head, then a gap up to just past the limit.
    const QString path = writeLines(sessionFile(kId1 + ".jsonl"), { claudeUser("huge") });
    // Growing the file with resize writes no data, so on a file system with sparse files the gap
    // takes next to no disk space. One byte past the limit tests the boundary itself.
    ASSERT_TRUE(QFile::resize(path, importfiles::maxSessionBytes + 1));
    // Listing still works for such a file and finds its prompt. The refusal comes when the
    // messages are to be read.
    const ImportableSession session = only();
    try {
        ClaudeSessionImporter(claudeDir()).parseMessages(session);
        ADD_FAILURE() << "no error";
    } catch (const ImportError &error) {
        EXPECT_EQ(error.kind(), ImportError::Kind::fileTooLarge);
        EXPECT_EQ(error.errorDescription(), "Session file is larger than the import limit of 1024 MB: " + path);
    }
}

// Follows one session all the way into the store and reads it back after reopening.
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
    // Without a context there is nowhere to save, so the import must throw before it touches the
    // chat. The next check makes sure no message was attached.
    EXPECT_THROW(importer.importSession(only(), chat, nullptr), ImportError);
    EXPECT_TRUE(chat->messages().isEmpty());

    EXPECT_EQ(importer.importSession(only(), chat, &context()), 3);
    // The import saves on its own; the caller has no pending changes left to write.
    EXPECT_FALSE(context().hasChanges());
    reopen();
    // The chat was created without a session id, so finding it by this key shows that the import
    // recorded the id. Searching after reopening checks what was saved and not the objects still
    // in memory.
    auto stored = context().fetchFirst(Chat::Keys::claudeSessionId == kId1);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->agentTypeRaw(), QStringLiteral("claude_code"));
    auto messages = stored->messages().toVector();
    // The test does not rely on the order in which the chat's messages come back, so they are
    // sorted by timestamp first. The stable sort leaves messages with equal times as they were.
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto &a, const auto &b) { return a->timestamp() < b->timestamp(); });
    EXPECT_EQ(contents(messages), (QStringList { "do it", "done", "Bash: ls" }));
    ASSERT_EQ(stored->activityDays().size(), 1);
    // The stored day is a point in time, so it is converted to local time before it is compared
    // with today's date.
    EXPECT_EQ(stored->activityDays().at(0)->day().toLocalTime().date(), QDate::currentDate());
    EXPECT_EQ(path, sessionFile(kId1 + ".jsonl"));
}

} // namespace

// Today's tool puts the first answer far past the head a listing reads (81-134 KB in): the list
// counts what the import makes, "1 message" for one.
TEST_F(ClaudeImportTest, TheListCountsWhatTheImportMakesFromTheWholeFile)
{
    // What the tool writes before its first answer: context it attached to the turn.
    const QByteArray context = withMember(
        json({ { "type", "user" },
               { "isMeta", true },
               { "message", QJsonObject { { "role", "user" }, { "content", QString(90000, 'c') } } } }),
        "cwd", kProject);
    // The six messages are the prompt, "Looking.", the Bash call, the long answer, "thanks" and
    // "Done."; the context entry is the one line of seven that does not count.
    const QString path = writeLines(
        sessionFile(kId1 + ".jsonl"),
        { claudeUser("fix the parser"), context, claudeAssistantText("Looking."),
          claudeAssistant({ QJsonObject { { "type", "tool_use" },
                                          { "id", "toolu_1" },
                                          { "name", "Bash" },
                                          { "input", QJsonObject { { "command", "make" } } } } }),
          claudeAssistantText(QString(60000, 'x')), claudeUser("thanks"), claudeAssistantText("Done.") });
    // Makes sure the file really is much longer than a head, since the test would prove nothing on
    // a short one.
    ASSERT_GT(QFileInfo(path).size(), 150000);
    const ImportableSession session = only();
    const auto messages = ClaudeSessionImporter(claudeDir()).parseMessages(session);
    EXPECT_EQ(messages.size(), 6u);
    EXPECT_EQ(session.messageCount, 6);
    EXPECT_EQ(session.messageCountText(), QStringLiteral("6 messages"));

    writeLines(path, { claudeUser("only a question") });
    EXPECT_EQ(only().messageCount, 1);
    EXPECT_EQ(only().messageCountText(), QStringLiteral("1 message"));
}

// A call the session refused never ran: it is imported as failed, with the tool's reason.
TEST_F(ClaudeImportTest, ARefusedToolCallIsNotImportedAsDone)
{
    // Adds "is_error" just for failures, so the successful result has no such member and its
    // absence must be read as success.
    const auto result = [](const char *id, const QJsonValue &content, bool isError) {
        QJsonObject block { { "type", "tool_result" }, { "tool_use_id", id }, { "content", content } };
        if (isError)
            block.insert("is_error", true);
        return json(
            { { "type", "user" },
              { "message", QJsonObject { { "role", "user" }, { "content", QJsonArray { block } } } } });
    };
    // The id ties a call to its result, which arrives in a later user entry with the same value in
    // "tool_use_id".
    const auto call = [](const char *id, const char *name) {
        return claudeAssistant({ QJsonObject { { "type", "tool_use" },
                                               { "id", id },
                                               { "name", name },
                                               { "input", QJsonObject { { "file_path", "/a" } } } } });
    };
    // The reason for a failure comes once as a string wrapped in tool_use_error tags and once as
    // an array of text blocks. Both must end as plain text on the line below the call's label.
    writeLines(
        sessionFile(kId1 + ".jsonl"),
        { claudeUser("go"), call("toolu_1", "WebFetch"),
          result("toolu_1", "<tool_use_error>Error: No such tool available: WebFetch</tool_use_error>", true),
          call("toolu_2", "Read"), result("toolu_2", "file text", false), call("toolu_3", "Edit"),
          result("toolu_3",
                 QJsonArray { QJsonObject { { "type", "text" }, { "text", "The user refused." } } }, true) });
    const auto messages = ClaudeSessionImporter(claudeDir()).parseMessages(only());
    // Seven lines give four messages, because a result changes the message of its call instead of
    // adding one. The text of the successful result, "file text", is not imported.
    ASSERT_EQ(messages.size(), 4u);
    QStringList seen;
    for (const auto &m : messages)
        seen << rawValue(m->contentType()) + QLatin1Char('|') + m->content();
    EXPECT_EQ(seen,
              (QStringList { "text|go", "error|WebFetch: /a\nError: No such tool available: WebFetch",
                             "toolComplete|Read: /a", "error|Edit: /a\nThe user refused." }));
}

// A failed request to the model service, as the tool records it, imports as the error row the
// live chat showed, in words.
TEST_F(ClaudeImportTest, AServiceErrorImportsAsAnErrorInWords)
{
    // The entry looks like an ordinary assistant text; the isApiErrorMessage member marks it as a
    // failure. The readable part is the inner "message" of the JSON that follows the status code.
    const QByteArray failure = withMember(
        withModel(
            claudeAssistantText(
                R"(API Error: 400 {"type":"error","error":{"type":"invalid_request_error","message":"prompt is too long"}})"),
            "<synthetic>"),
        "isApiErrorMessage", true);
    writeLines(sessionFile(kId1 + ".jsonl"), { claudeUser("go"), failure });
    const auto messages = ClaudeSessionImporter(claudeDir()).parseMessages(only());
    ASSERT_EQ(messages.size(), 2u);
    // Not the assistant role, even though the entry has that type in the file. The status code 400
    // moves from the front of the text to the end.
    EXPECT_EQ(messages[1]->role(), MessageRole::system);
    EXPECT_EQ(messages[1]->contentType(), MessageContentType::error);
    EXPECT_EQ(messages[1]->content(), QStringLiteral("Error: prompt is too long (HTTP 400)"));
}
