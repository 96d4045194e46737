/*
 * Turns agent callbacks into a flat list of tagged strings, and gives agent tests a workspace, a
 * fake tool and JSON shorthands. Where a callback brings a structured value, the recorder keeps it
 * in a typed list and adds a tag to `events`, so a test can check order by tag and details by
 * value. The fixture creates the fake tool in SetUp, after the base fixture, and the record
 * helpers read through it until TearDown drops it.
 */
#include "AgentTestSupport.h"

#include <QDir>
#include <QFile>

namespace corvane::test {

// Matches by prefix, so keep the colon to count one kind: with "text:a", "text:b" and
// "tool:Bash:t1" recorded, "text:" gives 2 but "t" gives 3. An empty prefix counts everything.
int RecordingDelegate::count(const QString &prefix) const
{
    int n = 0;
    for (const QString &event : events)
        if (event.startsWith(prefix))
            ++n;
    return n;
}

void RecordingDelegate::didInitialize(const AgentSessionInfo &info)
{
    infos << info;
    events << QStringLiteral("init:") + info.sessionId;
}

void RecordingDelegate::didFail(const AgentError &error)
{
    errors << error;
    events << QStringLiteral("fail:%1:%2").arg(error.code).arg(error.description);
}

void RecordingDelegate::didChangeStatus(const std::optional<QString> &status)
{
    events << QStringLiteral("status:") + status.value_or(QStringLiteral("<none>"));
}

void RecordingDelegate::didStartTool(const QString &name, const QString &toolUseId, const QJsonObject &input)
{
    toolInputs << input;
    // Both values go in with one arg() call, so a "%2" inside the tool's name is not taken for a
    // placeholder.
    events << QStringLiteral("tool:%1:%2").arg(name, toolUseId);
}

void RecordingDelegate::didReceiveToolResult(const QString &toolUseId, const QString &output)
{
    events << QStringLiteral("result:%1:%2").arg(toolUseId, output);
}

void RecordingDelegate::didComplete(const AgentResult &result)
{
    results << result;
    events << QStringLiteral("complete:") + result.subtype;
}

void RecordingDelegate::didDetectStall(double seconds)
{
    stalls << seconds;
    events << QStringLiteral("stall");
}

void RecordingDelegate::didReceiveToolProgress(const QString &toolName, double elapsedSeconds)
{
    events << QStringLiteral("progress:%1:%2").arg(toolName).arg(elapsedSeconds);
}

void RecordingDelegate::didRequestPermission(const AgentPermissionRequest &request)
{
    permissions << request;
    events << QStringLiteral("permission:%1:%2").arg(request.requestId, request.toolName);
}

void RecordingDelegate::didCancelPermissionRequest(const QString &requestId)
{
    events << QStringLiteral("cancel:") + requestId;
}

void RecordingDelegate::didAskUserQuestion(const QList<AgentQuestion> &list, const QString &requestId)
{
    // Appends one inner list per call, so questions[i] belongs to questionRequestIds[i].
    questions << list;
    questionRequestIds << requestId;
    events << QStringLiteral("question:") + requestId;
}

void AgentTestBase::SetUp()
{
    CorvaneTest::SetUp();
    QDir().mkpath(workspace());
    // setScenario, record and locator go through this pointer, so they work only from here until
    // TearDown.
    m_tool = std::make_unique<FakeAgentTool>(homePath(), tempPath());
}

std::unique_ptr<ToolLocator> AgentTestBase::locatorFindingNothing() const
{
    return FakeAgentTool::locatorIn(homePath(), {});
}

void AgentTestBase::TearDown()
{
    // Undoes SetUp in reverse: the tool goes while the base fixture it was built on is still up.
    m_tool.reset();
    CorvaneTest::TearDown();
}

QList<QJsonObject> AgentTestBase::recordOf(const QString &event) const
{
    QList<QJsonObject> entries;
    for (const QJsonObject &entry : record())
        if (entry.value(QLatin1String("event")).toString() == event)
            entries << entry;
    return entries;
}

QStringList AgentTestBase::stdinLines() const
{
    QStringList lines;
    // An entry without "line" still adds an empty string, so the list has one item per stdin
    // entry.
    for (const QJsonObject &entry : recordOf(QStringLiteral("stdin")))
        lines << entry.value(QLatin1String("line")).toString();
    return lines;
}

// Returns -1 when the file can't be opened or has no "rchar:" entry. The counter is cumulative and
// later calls also count this function's own read, so compare differences with a little slack.
qint64 threadBytesRead()
{
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &entry : io.readAll().split('\n'))
        if (entry.startsWith("rchar:"))
            return entry.mid(6).trimmed().toLongLong();
    return -1;
}

// Broken JSON marks the test failed but doesn't stop it; the caller goes on with an empty object.
QJsonObject line(const char *json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

QJsonObject step(const char *key, const QJsonValue &value)
{
    return QJsonObject { { QString::fromLatin1(key), value } };
}

QJsonObject out(const char *json)
{
    return step("out", line(json));
}

QJsonArray toArray(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

} // namespace corvane::test
