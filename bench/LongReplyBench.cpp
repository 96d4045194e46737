// A long reply through the chat view: the fake `claude` plays one turn (many large whole
// assistant events, or one text growing through deltas) to a chat shown in a 900 × 800 view,
// and the same turn with no view attached (the session, tool and store alone). Each case takes
// seconds and runs once; pick them with --benchmark_filter.
//
// Counters: the longest main-thread stretch (wall and CPU), the main thread's busy share of the
// turn without the meter's own ticks (and with them), its CPU per event over the first and the last tenth of the events (at least ten each),
// the characters the row-height cache read per event, the characters laid out per character of
// the reply, and the memory in use after the turn
// (reply on screen, after malloc_trim) above before it.
#include "PeakRss.h"
#include "StretchMeter.h"
#include "ThreadCpu.h"

#include "agent/ClaudeAdapter.h"
#include "agent/ToolLocator.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/chat/ChatViewController.h"
#include "ui/transcript/MessageHeightCalculator.h"
#include "ui/transcript/TextBlockWidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

using namespace corvane;

namespace {

struct Shape {
    int events; // whole assistant events, or deltas
    int eventChars;
    bool deltas;
    bool lineBreaks;
};

QString fixturesDir()
{
    const QString configured = qEnvironmentVariable("CORVANE_FIXTURES_DIR");
    if (!configured.isEmpty())
        return configured;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../tests/fixtures"));
}

// Prose of the given length; with line breaks, one about every 200 characters.
QString prose(int length, bool lineBreaks, int seed)
{
    static const QStringList words { "the",     "reply", "streams", "through", "a",      "long",  "paragraph",
                                     "with",    "words", "of",      "every",   "length", "and",   "some",
                                     "commas,", "while", "the",     "window",  "stays",  "quick." };
    QString text;
    text.reserve(length + 16);
    int sinceBreak = 0;
    for (int i = seed; text.size() < length; ++i) {
        const QString &word = words.at(i % words.size());
        text += word;
        sinceBreak += int(word.size()) + 1;
        if (lineBreaks && sinceBreak >= 200) {
            text += QLatin1Char('\n');
            sinceBreak = 0;
        } else {
            text += QLatin1Char(' ');
        }
    }
    text.truncate(length);
    return text;
}

QJsonObject out(const QJsonObject &line)
{
    return QJsonObject { { "out", line } };
}

QJsonObject assistantEvent(const QString &text)
{
    return QJsonObject {
        { "type", "assistant" },
        { "message",
          QJsonObject {
              { "id", "msg_long" },
              { "role", "assistant" },
              { "content", QJsonArray { QJsonObject { { "type", "text" }, { "text", text } } } } } },
        { "session_id", "sess-long" }
    };
}

QJsonArray scenario(const Shape &shape)
{
    QJsonArray steps {
        QJsonObject { { "waitStdin", "\"type\":\"user\"" } },
        out(QJsonObject { { "type", "system" },
                          { "subtype", "init" },
                          { "session_id", "sess-long" },
                          { "model", "opus" },
                          { "tools", QJsonArray {} } }),
    };
    if (shape.deltas) {
        // 100-character deltas, ten every 10 ms: about 100 KB a second.
        const QString text = prose(shape.events * shape.eventChars, shape.lineBreaks, 0);
        QJsonArray pieces;
        for (int i = 0; i < shape.events; ++i) {
            pieces.append(text.mid(i * shape.eventChars, shape.eventChars));
            if (i % 10 == 9)
                pieces.append(QJsonObject { { "sleepMs", 10 } });
        }
        steps.append(QJsonObject {
            { "claudeMessage",
              QJsonObject { { "id", "msg_long" },
                            { "blocks", QJsonArray { QJsonObject { { "text", pieces } } } } } } });
    } else {
        for (int i = 0; i < shape.events; ++i) {
            steps.append(out(assistantEvent(prose(shape.eventChars, shape.lineBreaks, i))));
            steps.append(QJsonObject { { "sleepMs", 100 } });
        }
    }
    steps.append(out(QJsonObject { { "type", "result" },
                                   { "subtype", "success" },
                                   { "result", "done" },
                                   { "session_id", "sess-long" },
                                   { "total_cost_usd", 0.01 },
                                   { "num_turns", 1 } }));
    return steps;
}

struct LongReplyRun {
    QTemporaryDir dir;
    std::shared_ptr<store::ModelContainer> container;
    std::unique_ptr<SessionManager> sessions;
    std::unique_ptr<ToolLocator> locator;
    store::Ref<Chat> chat;

    LongReplyRun()
    {
        AppPaths::setApplicationSupportOverride(dir.path());
        container = openModelContainer(store::ContainerOptions {}).container;
        store::ModelContext &context = container->mainContext();
        auto project
            = store::make<Project>(QStringLiteral("bench"), QUrl::fromLocalFile(dir.path()), 0, std::nullopt);
        project->setId(QUuid::createUuid());
        context.insert(project);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto workspace = store::make<Workspace>(QUuid::createUuid(), QStringLiteral("Bench"), now, now, 0,
                                                WorkspacePlanStatus::backlog, std::nullopt, false,
                                                std::nullopt, std::nullopt);
        context.insert(workspace);
        workspace->setProject(project);
        chat = store::make<Chat>(QUuid::createUuid(), QStringLiteral("Bench"), now, 0, std::nullopt,
                                 std::nullopt, false, std::nullopt, std::nullopt);
        context.insert(chat);
        chat->setProject(project);
        chat->setWorkspace(workspace);
        context.save();
        sessions = std::make_unique<SessionManager>();
        sessions->setModelContainer(container);
        SessionManager::setShared(sessions.get());
        ToolLocator::Configuration configuration;
        configuration.home = dir.path();
        configuration.appPath = QStringList { fixturesDir() + QStringLiteral("/bin") };
        configuration.loginShellPath = []() -> QCoro::Task<QStringList> { co_return QStringList {}; };
        locator = std::make_unique<ToolLocator>(configuration);
        qputenv("FAKE_AGENT_SCENARIO",
                QDir(dir.path()).filePath(QStringLiteral("scenario.json")).toLocal8Bit());
    }
    ~LongReplyRun()
    {
        sessions->closeAll();
        QApplication::processEvents();
        SessionManager::setShared(nullptr);
        sessions.reset();
        chat = nullptr;
        container.reset();
        qunsetenv("FAKE_AGENT_SCENARIO");
        AppPaths::setApplicationSupportOverride(QString());
    }

    void writeScenario(const QJsonArray &steps) const
    {
        QFile file(QDir(dir.path()).filePath(QStringLiteral("scenario.json")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QJsonDocument(QJsonObject { { "steps", steps } }).toJson(QJsonDocument::Compact));
    }
};

// Runs the event loop until `done`, asked after every wake-up; the thread sleeps while nothing
// happens, so the wait itself adds little to the busy share.
template<class Done> bool spinUntil(Done done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

store::Ref<Message> replyOf(ChatSession &session)
{
    for (const store::Ref<Message> &message : session.messages())
        if (message->role() == MessageRole::assistant)
            return message;
    return nullptr;
}

void longReply(benchmark::State &state, Shape shape, bool withView)
{
    for (auto _ : state) {
        LongReplyRun run;
        run.writeScenario(scenario(shape));
        const QPointer<ChatSession> session
            = run.sessions->session(run.chat->id(), run.chat->name(), run.dir.path());
        session->setClaudeStarted(true);
        auto adapter = std::make_unique<ClaudeAdapter>(AgentRuntimeOptions { nullptr, run.locator.get() });
        adapter->setDelegate(session.data());
        AgentAdapter *agent = adapter.get();
        session->setAdapter(std::move(adapter));
        agent->launch(run.dir.path(), std::nullopt, std::nullopt, std::nullopt);
        if (!spinUntil([&] { return session->isClaudeReady(); }, 20'000)) {
            state.SkipWithError("the fake claude did not start");
            return;
        }
        std::unique_ptr<ui::ChatViewController> controller;
        if (withView) {
            controller = std::make_unique<ui::ChatViewController>(run.container);
            controller->view()->resize(900, 800);
            controller->view()->show();
            controller->setChat(run.chat);
        }
        spinUntil([] { return false; }, 300);
        malloc_trim(0);
        const double memoryBefore = bench::rssMb();
        // The meter ticks every millisecond while the thread is idle; what a tick and the wait's
        // look at the reply cost is measured over a quiet stretch and taken off the busy share.
        bench::StretchMeter stretch(1);
        double harnessMsPerTick = 0;
        {
            const qint64 ticks = stretch.ticks();
            const double cpu = bench::threadCpuMs();
            spinUntil(
                [&] {
                    bench::threadCpuMs();
                    const store::Ref<Message> reply = replyOf(*session);
                    return reply && reply->isComplete();
                },
                300);
            harnessMsPerTick = (bench::threadCpuMs() - cpu) / double(std::max<qint64>(1, stretch.ticks() - ticks));
        }

        const QString prompt = QStringLiteral("Write at length.");
        session->appendMessage(store::make<Message>(QUuid::createUuid(), MessageRole::user, prompt,
                                                    MessageContentType::text, std::nullopt,
                                                    QDateTime::currentDateTimeUtc(), std::nullopt, true));
        agent->send(prompt, {});

        const qint64 total = qint64(shape.events) * shape.eventChars;
        const int window = std::max(10, shape.events / 10);
        // Main-thread CPU attributed to events by the reply's length when it was spent.
        std::vector<double> cpuAtEvent(size_t(shape.events) + 1, 0);
        const qint64 hashedBefore = transcript::MessageHeightCalculator::hashedCharacterCount();
        const qint64 wrappedBefore = transcript::TextBlockWidget::totalCharactersWrapped();
        QElapsedTimer wall;
        wall.start();
        const qint64 ticksStart = stretch.ticks();
        const double cpuStart = bench::threadCpuMs();
        double cpuMark = cpuStart;
        const bool finished = spinUntil(
            [&] {
                const double now = bench::threadCpuMs();
                const store::Ref<Message> reply = replyOf(*session);
                const qint64 length = reply ? reply->content().size() : 0;
                const int event = int(
                    std::clamp<qint64>(length * shape.events / std::max<qint64>(1, total), 0, shape.events));
                cpuAtEvent[size_t(event)] += now - cpuMark;
                cpuMark = now;
                return reply && reply->isComplete() && length >= total
                    && session->activityState() == ChatActivityState::idle;
            },
            600'000);
        const double turnMs = double(wall.nsecsElapsed()) / 1e6;
        const double busyMs = bench::threadCpuMs() - cpuStart;
        const double harnessMs = harnessMsPerTick * double(stretch.ticks() - ticksStart);
        if (!finished) {
            state.SkipWithError("the turn did not end");
            return;
        }
        // The reply on screen, settled.
        spinUntil([] { return false; }, 300);
        malloc_trim(0);
        const double memoryAfter = bench::rssMb();

        double first = 0;
        double last = 0;
        for (int i = 0; i < window; ++i) {
            first += cpuAtEvent[size_t(i)];
            last += cpuAtEvent[size_t(shape.events - window + i)];
        }
        const store::Ref<Message> reply = replyOf(*session);
        state.counters["longest_ms"] = stretch.longestMs();
        state.counters["longest_cpu_ms"] = stretch.longestCpuMs();
        state.counters["turn_ms"] = turnMs;
        // The app's own work, and with the meter's and the wait's.
        state.counters["busy_pct"] = 100.0 * std::max(0.0, busyMs - harnessMs) / std::max(1.0, turnMs);
        state.counters["busy_with_meter_pct"] = 100.0 * busyMs / std::max(1.0, turnMs);
        state.counters["first10pct_ms_per_event"] = first / window;
        state.counters["last10pct_ms_per_event"] = last / window;
        state.counters["memory_mb"] = memoryAfter - memoryBefore;
        state.counters["reply_chars"] = reply ? double(reply->content().size()) : 0;
        // Characters the row-height cache read to key the reply, per delta: the delta's own size
        // when a delta costs what it adds.
        state.counters["keyed_chars_per_event"]
            = double(transcript::MessageHeightCalculator::hashedCharacterCount() - hashedBefore) / shape.events;
        // Characters the text views laid out per character of the reply: each is shaped about
        // twice when a layout reads past its piece's end once.
        state.counters["wrapped_per_char"]
            = double(transcript::TextBlockWidget::totalCharactersWrapped() - wrappedBefore) / double(std::max<qint64>(1, total));
        controller.reset();
    }
}

void registerCases()
{
    const struct {
        const char *name;
        Shape shape;
    } shapes[] = {
        { "blocks80x40000", { 80, 40'000, false, false } },
        { "blocks40x20000", { 40, 20'000, false, false } },
        { "blocks10x10000", { 10, 10'000, false, false } },
        { "stream1MB", { 10'000, 100, true, false } },
        { "stream2MB", { 20'000, 100, true, false } },
        // Larger deltas, as a reply of tens of megabytes streams: what a delta costs at the end
        // of it against the start.
        { "stream20MB", { 10'000, 2'000, true, false } },
    };
    for (const auto &entry : shapes) {
        for (const bool breaks : { false, true }) {
            Shape shape = entry.shape;
            shape.lineBreaks = breaks;
            for (const bool view : { true, false }) {
                const std::string name = std::string("longReply/") + entry.name
                    + (breaks ? "/lineBreaks" : "/oneLine") + (view ? "/view" : "/noView");
                benchmark::RegisterBenchmark(
                    name.c_str(), [shape, view](benchmark::State &state) { longReply(state, shape, view); })
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1);
            }
        }
    }
}

[[maybe_unused]] const bool registered = (registerCases(), true);

} // namespace
