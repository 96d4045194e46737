/*
 * Tests how an agent's command-line tool is found, how its output is cut into lines and read as
 * events, and how the drivers, the adapter factory and the agent profile behave around that. The
 * locator cases build folders under a home path and pass the search its inputs through a
 * Configuration, with the login shell's answer mostly supplied by the test as a coroutine;
 * runBlocking waits for each result, so the test bodies read as straight code. The buffer and
 * parser cases feed text in pieces and collect what comes out through callbacks or a delegate, so
 * the place where a piece ends is part of what is tested.
 */
#include "AgentTestSupport.h"

#include "agent/AgentProfile.h"
#include "agent/AgentRuntime.h"
#include "agent/CodexOutputParser.h"
#include "agent/CodexSDKService.h"
#include "agent/LineBuffer.h"
#include "agent/ToolOutput.h"
#include "agent/ToolLocator.h"
#include "platform/Coro.h"

#include <QDir>
#include <QFile>
#include <QFutureInterface>

#include <qcoro/qcorofuture.h>

using namespace corvane;
using namespace corvane::test;

namespace {
// Puts a small script into a folder, which is made first if needed. The owner's execute bit is
// what makes the file count as a tool for the locator. An ASSERT returns from this helper alone,
// so a failed open marks the test as failed while the caller runs on.
void makeTool(const QString &folder, const QString &name = QStringLiteral("claude"))
{
    QDir().mkpath(folder);
    QFile file(folder + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // setPermissions replaces the whole set, so the execute bit is added to the permissions the
    // file already has.
    file.setPermissions(file.permissions() | QFile::ExeOwner);
}
} // namespace

// Adds nothing to the shared fixture; it gives these cases a suite name of their own.
class RuntimeTest : public CorvaneTest
{
};

// Climbs the search order from the bottom: each step adds a claude to a folder that ranks above
// those used so far, and the answer must move there. The earlier copies stay on disk, so each step
// also shows the new folder beating the old ones.
TEST_F(RuntimeTest, ToolLocatorSearchOrder)
{
    const QString home = homePath();
    const QString appBin = tempPath("app-bin");
    const QString shellBin = tempPath("shell-bin");
    int shellAsked = 0;
    ToolLocator::Configuration configuration;
    configuration.home = home;
    // The relative entry is there to be ignored. It would resolve against the working folder,
    // where a codex-none is placed below.
    configuration.appPath = QStringList { "relative/bin", appBin };
    // The counter is captured by reference, so a copy of this lambda held by the locator still
    // counts into the variable the test reads.
    configuration.loginShellPath = [&shellAsked, shellBin]() -> QCoro::Task<QStringList> {
        ++shellAsked;
        co_return QStringList { shellBin };
    };
    ToolLocator locator(configuration);
    auto locate = [&](const QString &name) { return runBlocking(locator.locate(name), 5000); };

    // Nothing anywhere: nothing, never a bare name.
    EXPECT_EQ(locate("claude"), std::nullopt);
    // A tool in the working folder or a relative PATH entry does not count.
    makeTool(QDir::currentPath() + "/relative/bin", "codex-none");
    EXPECT_EQ(locate("codex-none"), std::nullopt);
    // This folder was made in the process's working directory, not under the test's home or
    // temporary path, so the test removes it itself.
    QDir(QDir::currentPath() + "/relative").removeRecursively();

    // The newest nvm node wins among the fallback folders; volta comes after it.
    makeTool(home + "/.nvm/versions/node/v9.11.0/bin");
    makeTool(home + "/.nvm/versions/node/v20.1.0/bin");
    makeTool(home + "/.nvm/versions/node/v18.2.0/bin");
    makeTool(home + "/.volta/bin");
    // Versions are compared as numbers. As text, v9.11.0 would come out above v20.1.0, because 9
    // sorts after 2; by number 20 beats 18 and 9.
    EXPECT_EQ(locate("claude"), home + "/.nvm/versions/node/v20.1.0/bin/claude");
    // From here each new folder outranks the last winner: .npm-global/bin beats the nvm nodes,
    // then .local/bin beats .npm-global/bin.
    makeTool(home + "/.npm-global/bin");
    EXPECT_EQ(locate("claude"), home + "/.npm-global/bin/claude");
    makeTool(home + "/.local/bin");
    EXPECT_EQ(locate("claude"), home + "/.local/bin/claude");
    // The login shell's PATH comes before the fixed folders, the application's before both.
    makeTool(shellBin);
    // The login shell's folder list is remembered after one question, but the folders are looked
    // into again at each lookup, so a tool placed there this late is still found.
    EXPECT_EQ(locate("claude"), shellBin + "/claude");
    makeTool(appBin);
    EXPECT_EQ(locate("claude"), appBin + "/claude");
    EXPECT_EQ(shellAsked, 1); // asked once
    // Joined to a searched folder, this name would point one level above it. A name that carries a
    // path gives no result.
    EXPECT_EQ(locate("../claude"), std::nullopt);

    // A file that is not executable is not a tool.
    QFile::setPermissions(appBin + "/claude", QFile::ReadOwner | QFile::WriteOwner);
    // locateKnown answers at once, without a coroutine, from what the locator already knows, here
    // the login shell's folders from the earlier lookups. With the application's copy no longer
    // executable, the next place in the order wins.
    EXPECT_EQ(locator.locateKnown("claude"), shellBin + "/claude");

    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:" + appBin + ":/bin");
    // The folder is moved, not added a second time: /usr/bin, appBin, /bin becomes appBin,
    // /usr/bin, /bin, and the other entries keep their order.
    ToolLocator::putToolFolderFirst(env, appBin + "/claude");
    EXPECT_EQ(env.value("PATH"), appBin + ":/usr/bin:/bin");
}

// Puts the one copy of a made-up tool into each install folder in turn, so a hit proves that this
// very folder is searched. The application's PATH and the login shell name no folders here, and
// the invented name keeps a codex really installed in a place such as /usr/local/bin from
// answering instead.
TEST_F(RuntimeTest, ToolLocatorLooksInEveryInstallFolder)
{
    const QString home = homePath();
    QProcessEnvironment variables;
    // Each variable names a root to which the search adds the rest: bin for FNM_MULTISHELL_PATH,
    // shims for ASDF_DATA_DIR, versions/node/<version>/bin for NVM_DIR.
    variables.insert("FNM_MULTISHELL_PATH", home + "/.local/state/fnm_multishells/4242_1700000000");
    variables.insert("ASDF_DATA_DIR", home + "/asdf-data");
    variables.insert("NVM_DIR", home + "/nvm-elsewhere");
    variables.insert("PNPM_HOME", "relative/pnpm"); // not absolute: the default folder counts
    struct Case {
        QString folder; // where the only codex is
        // Whether the locator gets the variables above or an empty environment.
        bool withVariables;
    };
    const std::vector<Case> cases {
        { ".claude/local", false },
        { ".nvm/versions/node/v18.2.0/bin", false }, // not only the newest node
        { ".bun/bin", false },
        { ".local/share/pnpm", true },
        { ".yarn/bin", false },
        { ".asdf/shims", false },
        { ".local/share/fnm/aliases/default/bin", false },
        { ".fnm/aliases/default/bin", false },
        { ".local/state/fnm_multishells/4242_1700000000/bin", true },
        { "asdf-data/shims", true },
        { "nvm-elsewhere/versions/node/v22.0.0/bin", true },
    };
    // A newer node without the tool is passed over.
    QDir().mkpath(home + "/.nvm/versions/node/v20.1.0/bin");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        ToolLocator::Configuration configuration;
        configuration.home = home;
        configuration.appPath = QStringList {};
        configuration.loginShellPath = []() -> QCoro::Task<QStringList> { co_return QStringList {}; };
        // Set for both kinds of case. An empty environment keeps variables of the machine that
        // runs the test, such as its own NVM_DIR, out of the search.
        configuration.environment = c.withVariables ? variables : QProcessEnvironment();
        // A locator takes its configuration when it is made, so each case needs a new one.
        ToolLocator locator(configuration);
        makeTool(home + "/" + c.folder, "codex-fake");
        EXPECT_EQ(runBlocking(locator.locate("codex-fake"), 5000), home + "/" + c.folder + "/codex-fake");
        // Removing the file leaves the next case with a single copy again. The lookup after it
        // shows that a path found once is not handed out when its file is gone.
        QFile::remove(home + "/" + c.folder + "/codex-fake");
        EXPECT_EQ(locator.locateKnown("codex-fake"), std::nullopt);
    }

    // The message says where it looked.
    ToolLocator::Configuration configuration;
    configuration.home = home;
    configuration.environment = QProcessEnvironment();
    // Asked of a locator that has made no search, so the places named do not depend on an earlier
    // lookup.
    const QString message = ToolLocator(configuration).notInstalledMessage("codex");
    EXPECT_TRUE(message.startsWith("The codex command-line tool is not installed. Looked on your PATH, on your "
                                   "login shell's PATH and in ~/.local/bin, ~/.claude/local, /usr/local/bin"))
        << message.toStdString();
    // The home folder is written as ~ and the node versions as one *, so the message names
    // patterns and not the folders that happen to exist.
    for (const char *place : { "~/.npm-global/bin", "~/.nvm/versions/node/*/bin", "~/.volta/bin",
                               "~/.local/share/fnm/aliases/default/bin", "~/.asdf/shims", "~/.bun/bin",
                               "~/.local/share/pnpm", "~/.yarn/bin" })
        EXPECT_TRUE(message.contains(QLatin1String(place))) << place;
}

// Five lookups start while the login shell is still being asked. They must all wait for that one
// question and share its answer, and a later lookup must use it without asking again.
TEST_F(RuntimeTest, ToolLocatorCallersShareOneLoginShellAnswer)
{
    const QString shellBin = tempPath("shell-bin");
    makeTool(shellBin, "codex-shared");
    // The login shell answers only when the test lets it, so every caller comes while it is asked.
    QFutureInterface<void> release;
    // The future is driven by hand: started here and finished further down. In between, the
    // co_await in the lambda stays suspended, which holds back the shell's answer.
    release.reportStarted();
    int shellAsked = 0;
    ToolLocator::Configuration configuration;
    configuration.home = homePath();
    configuration.appPath = QStringList {};
    configuration.environment = QProcessEnvironment();
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine's frame,
    // so that object must stay alive until the suspended call has ended.
    configuration.loginShellPath = [&shellAsked, &release, shellBin]() -> QCoro::Task<QStringList> {
        ++shellAsked;
        co_await release.future();
        co_return QStringList { shellBin };
    };
    ToolLocator locator(configuration);
    std::vector<QCoro::Task<std::optional<QString>>> callers;
    // A QCoro task runs as soon as it is made, up to its first suspension, so making the five
    // tasks is enough to have the shell asked. None of them is awaited before the count is
    // checked.
    for (int i = 0; i < 5; ++i)
        callers.push_back(locator.locate("codex-shared"));
    EXPECT_EQ(shellAsked, 1);
    EXPECT_EQ(locator.locateKnown("codex-shared"), std::nullopt); // not answered yet
    release.reportFinished();
    // A task can be moved but not copied, hence the reference in the loop and the move into
    // runBlocking.
    for (auto &caller : callers)
        EXPECT_EQ(runBlocking(std::move(caller), 5000), shellBin + "/codex-shared");
    EXPECT_EQ(runBlocking(locator.locate("codex-shared"), 5000), shellBin + "/codex-shared");
    EXPECT_EQ(shellAsked, 1);
}

TEST_F(RuntimeTest, LoginShellPathIsReadBetweenMarkers)
{
    // Names a shell that is expected on the system, so the result does not depend on the login
    // shell of whoever runs the test.
    qputenv("SHELL", "/bin/sh");
    // The outer wait is twice the limit given to the question itself, so a silent shell runs into
    // its own limit first.
    const QStringList path = runBlocking(ToolLocator::askLoginShellPath(5000), 10000);
    EXPECT_FALSE(path.isEmpty());
}

TEST_F(RuntimeTest, LineBufferCutsBytesNotCharacters)
{
    LineBuffer buffer(16);
    QList<QByteArray> lines;
    // Building an array from pointer and size copies the bytes, so a collected line stays valid
    // whatever storage the callback's argument refers to.
    auto collect = [&](const QByteArray &l) { lines << QByteArray(l.constData(), l.size()); };
    const QByteArray text = "caf\xc3\xa9\n";
    // The first four bytes end inside the é, after c3 and before a9. The buffer must keep the half
    // character and give out the line whole once the rest and the newline arrive.
    EXPECT_TRUE(buffer.append(text.left(4), collect));
    EXPECT_TRUE(buffer.append(text.mid(4), collect));
    EXPECT_EQ(lines, QList<QByteArray> { "caf\xc3\xa9" });
    // A newline-ended line longer than the bound is still a line; a rest past the bound is dropped.
    lines.clear();
    // The 19 digits are over the bound of 16, but their newline comes in the same piece, so they
    // still form a line. The ab after it stays pending.
    EXPECT_TRUE(buffer.append("0123456789012345678\nab", collect));
    EXPECT_EQ(lines, QList<QByteArray>({ "0123456789012345678" }));
    // Twenty more letters make 22 pending bytes without a newline, over the bound of 16. append
    // reports this with false and nothing stays pending, not even the ab from before.
    EXPECT_FALSE(buffer.append("cdefghijklmnopqrstuv", collect));
    EXPECT_EQ(buffer.pendingBytes(), 0);
    // After this kind of drop the buffer starts afresh, so the two newlines end two empty lines.
    // With the digits collected earlier that makes three, and x is left as the rest.
    EXPECT_TRUE(buffer.append("\n\nx", collect));
    EXPECT_EQ(lines.size(), 3);
    EXPECT_EQ(buffer.takeRest(), "x");
}

// A line past the bound goes whole however its chunks fall: nothing of it becomes a line, the
// buffer never holds more than the bound, and its first and last bytes and size come in its place.
TEST_F(RuntimeTest, LineBufferDropsALineOverItsBoundWhole)
{
    constexpr qsizetype bound = 1000;
    // The line is 11 + 4970 + 18 = 4999 bytes long, almost five times the bound.
    const QByteArray big = "{\"result\":\"" + QByteArray(5000 - 30, 'x') + "\",\"type\":\"result\"}";
    // A line of exactly the bound's length is still allowed and must come out whole.
    const QByteArray atBound(bound, 'y');
    const QByteArray stream = "a\n" + big + "\nb\n" + atBound + "\nc";
    // The stream comes in one piece, in small pieces, and in pieces just under, at and just over
    // the bound, so the buffer meets its limit at different points of the long line.
    for (const qsizetype chunk : { qsizetype(stream.size()), qsizetype(7), qsizetype(300), bound - 1, bound, bound + 1 }) {
        SCOPED_TRACE(chunk);
        LineBuffer buffer(bound, LineBuffer::Overflow::dropLine);
        QList<QByteArray> lines;
        QList<LineBuffer::DroppedLine> dropped;
        // Counts the append calls that return false. One long line must give a single false,
        // however many pieces it is spread over.
        int keptFalse = 0;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            const bool kept = buffer.append(
                stream.mid(at, chunk), [&](const QByteArray &l) { lines << QByteArray(l.constData(), l.size()); },
                [&](const LineBuffer::DroppedLine &d) {
                    // The drop is noted in the same list as the lines, so the comparison below
                    // also checks that it is reported in its place, between a and b.
                    dropped << d;
                    lines << "(dropped)";
                });
            keptFalse += kept ? 0 : 1;
            EXPECT_LE(buffer.pendingBytes(), bound);
        }
        EXPECT_EQ(lines, QList<QByteArray>({ "a", "(dropped)", "b", atBound }));
        ASSERT_EQ(dropped.size(), 1);
        // The size is that of the line alone, 4999 bytes, without the newline that ends it. The
        // head must be at least 18 bytes long even when the pieces are 7 bytes, so it has to be
        // gathered across pieces.
        EXPECT_EQ(dropped[0].bytes, big.size());
        EXPECT_GE(dropped[0].head.size(), 18);
        EXPECT_TRUE(big.startsWith(dropped[0].head));
        EXPECT_EQ(dropped[0].tail, big.right(LineBuffer::droppedTailBytes));
        EXPECT_EQ(keptFalse, 1);
        EXPECT_EQ(buffer.takeRest(), "c");
    }
}

// A tool's output cut into lines and read where it is taken in: a long line's text is made there
// too, one past the bound is dropped whole (only its ends and size are kept), and the rules say
// whether white space and what follows the last newline belong to the lines.
TEST_F(RuntimeTest, OutputLinesCutAndReadWhereTheyAreTakenIn)
{
    // At 64 KiB a piece, the 3 MB text is spread over about 48 calls of cut.
    constexpr qsizetype kChunk = 64 * 1024;
    // Makes a line such as {"n":2,"text":"xxx"}: the number tells the lines apart, the padding
    // sets the length of the text.
    const auto numbered = [](int n, qsizetype padding = 0) {
        return R"({"n":)" + QByteArray::number(n) + R"(,"text":")" + QByteArray(padding, 'x') + "\"}";
    };
    struct Case {
        const char *name;
        // The bound in bytes, followed by two switches for the white space and for the rest after
        // the last newline. The cases use them both off or both on.
        agent::OutputLineRules rules;
        QByteArray tail; // after the third line
        QStringList expected;
    };
    const qsizetype longText = 3 * 1024 * 1024;
    const QList<Case> cases {
        { "a line of 3 MB", { 8 * 1024 * 1024, false, false }, "  \n" + numbered(4), { "1", "2 long", "3", "unreadable" } },
        { "a line past the bound",
          { 2 * 1024 * 1024, false, false },
          {},
          { "1", QStringLiteral("dropped %1").arg(numbered(2, longText).size()), "3" } },
        { "trimmed, the rest a line", { 8 * 1024 * 1024, true, true }, "  \n " + numbered(4) + "\r", { "1", "2 long", "3", "4" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        agent::OutputLines lines(c.rules);
        std::vector<agent::OutputItem> items;
        const QByteArray stream = numbered(1) + '\n' + numbered(2, longText) + '\n' + numbered(3) + '\n' + c.tail;
        for (qsizetype at = 0; at < stream.size(); at += kChunk)
            lines.cut(stream.constData() + at, std::min(kChunk, stream.size() - at), items);
        // Tells the cutter that no more bytes will come. Until then it cannot know whether an
        // unfinished line is the rest.
        lines.finish(items);
        QStringList seen;
        for (const agent::OutputItem &item : items) {
            if (const auto *line = std::get_if<DecodedLine>(&item)) {
                if (!line->parsed) {
                    seen << "unreadable";
                    continue;
                }
                QString shown = QString::number(line->document.object().value("n").toInt());
                // A long text is looked up in longTexts under its key, while the short value n is
                // read from the document.
                if (line->longTexts.value("text").size() == longText)
                    shown += " long";
                seen << shown;
            } else {
                seen << QStringLiteral("dropped %1").arg(std::get<LineBuffer::DroppedLine>(item).bytes);
            }
        }
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(RuntimeTest, Utf8HelpersAndSessionIds)
{
    // One character each of one, two, three and four bytes.
    EXPECT_TRUE(isValidUtf8(QByteArray("a\xc3\xa9\xe2\x9c\x93\xf0\x9f\x98\x80")));
    // In order: a byte that never occurs in UTF-8, a lead byte without its follower, an overlong
    // form of the slash, an encoded surrogate, and a three-byte character missing its last byte.
    for (const char *bad : { "\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xe2\x9c" })
        EXPECT_FALSE(isValidUtf8(QByteArray(bad))) << bad;
    // The result is the length up to the last whole character: two of the three bytes of a check
    // mark are left out, giving 2, and with the third byte the result is 5.
    EXPECT_EQ(completeUtf8Prefix("ab\xe2\x9c"), 2);
    EXPECT_EQ(completeUtf8Prefix("ab\xe2\x9c\x93"), 5);
    EXPECT_EQ(completeUtf8Prefix("ab\xf0"), 2);

    for (const char *good : { "0b9e-44d1_x", "th-42", "a" })
        EXPECT_TRUE(agent::isPlausibleSessionId(good)) << good;
    // An id that begins with a dash, such as --resume, would read as an option on a command line,
    // so it is refused even though a dash further in is fine.
    for (const char *bad : { "", "-x", "--resume", "a b", "a/b", "a;b", "ü" })
        EXPECT_FALSE(agent::isPlausibleSessionId(QString::fromUtf8(bad))) << bad;
    // Length is limited too: 201 characters are refused although each of them is allowed.
    EXPECT_FALSE(agent::isPlausibleSessionId(QString(201, QLatin1Char('a'))));
    EXPECT_EQ(agent::lastCharacters(QString::fromUtf8("a\xf0\x9f\x98\x80"), 1), QString()); // no half pair
}

namespace {
// Keeps each event in the order the parser gives it out, so a test can look at them after feed has
// returned.
class EventCollector : public CodexOutputParserDelegate
{
public:
    QList<CodexEvent> events;
    void parserDidEmit(CodexOutputParser &, const CodexEvent &event) override { events << event; }
};
} // namespace

// Shows that the parser acts on whole lines: the third event arrives in several pieces, and it
// comes out only with its newline.
TEST_F(RuntimeTest, CodexParserLinesAndItems)
{
    EventCollector collector;
    CodexOutputParser parser;
    parser.setDelegate(&collector);
    // Two whole lines and the start of a third, cut in the middle of its type. Two events come out
    // and the fragment waits for the next feed.
    parser.feed(
        "{\"type\":\"turn.started\"}\n{\"type\":\"thread.started\",\"thread_id\":\"t\"}\n{\"type\":\"turn.");
    ASSERT_EQ(collector.events.size(), 2);
    EXPECT_EQ(collector.events[0].kind, CodexEvent::Kind::turnStarted);
    EXPECT_EQ(collector.events[1].id, "t");
    parser.feed("failed\",\"error\":{\"message\":\"inner\"},\"message\":\"outer\"}");
    parser.feed("\r");
    // The JSON is complete by now, but neither its closing brace nor the carriage return ends a
    // line.
    EXPECT_EQ(collector.events.size(), 2);
    parser.feed("\n");
    ASSERT_EQ(collector.events.size(), 3);
    // Where both are present, the message inside error is taken over the one at the top level.
    EXPECT_EQ(collector.events[2].detail, QString("inner"));

    auto parse = [](const char *json) { return CodexOutputParser::parseLine(QByteArray(json)); };
    // Lines that give no event: a thread without an id, reasoning with empty text, an item whose
    // id is a number, and a session.configured line.
    EXPECT_FALSE(parse(R"({"type":"thread.started"})"));
    EXPECT_FALSE(parse(R"({"type":"item.completed","item":{"id":"r","type":"reasoning","text":""}})"));
    EXPECT_FALSE(parse(R"({"type":"item.completed","item":{"id":1,"type":"agent_message","text":"x"}})"));
    EXPECT_FALSE(parse(R"({"type":"session.configured"})"));
    // This item has nothing to show but its type, so the event's text is made of "item." and that
    // type.
    EXPECT_EQ(parse(R"({"type":"item.completed","item":{"id":"u","type":"plan_update"}})")->text,
              "item.plan_update");
    // A usage that is not an object does not cost the event; the turn still ends, without the
    // JSON.
    EXPECT_FALSE(parse(R"({"type":"turn.completed","usage":[1]})")->json.has_value());
    const auto command
        = parse(R"({"type":"item.completed","item":{"id":"c","type":"command_execution","exit_code":1.5}})");
    // An exit code of 1.5 is not a whole number and is left out instead of rounded. The item gives
    // no status, yet the event carries "completed".
    EXPECT_FALSE(command->exitCode.has_value());
    EXPECT_EQ(command->status, "completed");
}

#include "agent/AgentAdapterFactory.h"
#include "agent/ClaudeSDKService.h"
#include "model/PermissionMode.h"
#include "platform/UserDefaults.h"

namespace {
// Records the claude driver's callbacks with their parent tool use.
class ParentRecorder : public ClaudeSDKServiceDelegate
{
public:
    // One entry per recorded callback, made of its kind, its detail and its parent, with - where
    // there is no parent. Callbacks with an empty body leave no trace here.
    QStringList calls;
    static QString parent(const std::optional<QString> &id) { return id.value_or(QStringLiteral("-")); }
    void didInitialize(const QString &, const QString &, const QStringList &, const QString &) override { }
    void agentDidBecomeReady() override { }
    void didFail(const AgentError &) override { }
    void didChangeStatus(const std::optional<QString> &) override { }
    void didReceiveText(const QString &text, const std::optional<QString> &p) override
    {
        calls << "text " + text + " " + parent(p);
    }
    void didStartTool(const QString &name, const QString &, const QJsonObject &,
                      const std::optional<QString> &p) override
    {
        calls << "tool " + name + " " + parent(p);
    }
    void didReceiveToolResult(const QString &id, const QString &, const std::optional<QString> &p) override
    {
        calls << "result " + id + " " + parent(p);
    }
    void didComplete(const SDKResult &) override { }
    void didDetectStall(double) override { }
    void didStartThinking(const std::optional<QString> &p) override { calls << "thinking " + parent(p); }
    void didReceiveToolProgress(const QString &id, const QString &, double) override
    {
        // This callback is given no parent, so the entry ends with the id. An empty id leaves
        // "progress " with its trailing space.
        calls << "progress " + id;
    }
    void didRequestPermission(const AgentPermissionRequest &) override { }
    void didCancelPermissionRequest(const QString &) override { }
    void didAskUserQuestion(const QList<ClaudeQuestion> &, const QString &, const QJsonObject &) override { }
};
} // namespace

TEST_F(RuntimeTest, SubagentEventsCarryTheirParentToolUse)
{
    ClaudeSDKService service;
    ParentRecorder recorder;
    service.setDelegate(&recorder);
    // Four output lines in one call. The blocks of one message become separate callbacks in their
    // order, each with the message's parent. An empty parent id counts as none, and progress is
    // reported although its time is not a number and its id is missing.
    service.processOutput(
        R"({"type":"assistant","parent_tool_use_id":"task-1","message":{"content":[{"type":"thinking"},{"type":"text","text":"sub"},{"type":"tool_use","id":"t9","name":"Read","input":{}}]}})"
        "\n"
        R"({"type":"user","parent_tool_use_id":"task-1","message":{"content":[{"type":"tool_result","tool_use_id":"t9","content":"x"}]}})"
        "\n"
        R"({"type":"assistant","parent_tool_use_id":"","message":{"content":[{"type":"text","text":"main"}]}})"
        "\n"
        R"({"type":"tool_progress","elapsed_seconds":"soon"})"
        "\n");
    EXPECT_TRUE(recorder.calls.isEmpty()); // delivered later, on the main queue
    // Hands over the queued callbacks now, so the test need not run an event loop.
    service.deliverPendingCallbacks();
    EXPECT_EQ(recorder.calls,
              QStringList({ "thinking task-1", "text sub task-1", "tool Read task-1", "result t9 task-1",
                            "text main -", "progress " }));
}

// A driver takes its mode from the stored defaults when it is made, so each check below makes a
// new one after the store has changed.
TEST_F(RuntimeTest, DriversStartWithTheStoredPermissionModeAndTheFactoryPicksByType)
{
    EXPECT_EQ(ClaudeSDKService().permissionMode(), PermissionMode::ask);
    UserDefaults::standard().set("permissionMode", "acceptAll");
    EXPECT_EQ(ClaudeSDKService().permissionMode(), PermissionMode::acceptAll);
    EXPECT_EQ(CodexSDKService().permissionMode(), PermissionMode::acceptAll);
    // The stored name is matched with its case: AcceptAll is not acceptAll, and an unknown name
    // falls back to ask.
    UserDefaults::standard().set("permissionMode", "AcceptAll");
    EXPECT_EQ(CodexSDKService().permissionMode(), PermissionMode::ask);

    EXPECT_EQ(makeAgentAdapter(AgentType::codex)->agentType(), AgentType::codex);
    EXPECT_EQ(makeAgentAdapter(AgentType::claudeCode)->agentType(), AgentType::claudeCode);
}

#include "model/Profile.h"

TEST_F(RuntimeTest, AgentProfileIsReadFromTheStoredProfileAndHeldWeakly)
{
    auto profile = std::make_shared<Profile>(QUuid::createUuid(), "Work", "/cfg/work", std::nullopt,
                                             std::nullopt, 0, QDateTime::currentDateTimeUtc(), std::nullopt,
                                             QString("me@example.com"), false, std::nullopt);
    profile->setCodexHomeDir(QString("/codex/work"));
    const AgentProfile agentProfile = AgentProfile::from(profile);
    EXPECT_EQ(agentProfile.name, "Work");
    EXPECT_EQ(agentProfile.configDirPath, "/cfg/work");
    EXPECT_EQ(agentProfile.codexHomeDir, QString("/codex/work"));
    EXPECT_FALSE(agentProfile.isDefault);
    EXPECT_TRUE(agentProfile.isAlive());
    // This was the only owner, so the record is destroyed here. Had AgentProfile kept a strong
    // reference, isAlive would still be true.
    profile.reset();
    EXPECT_FALSE(agentProfile.isAlive());
    EXPECT_TRUE(AgentProfile().isAlive()); // made by hand: no record to lose
}
