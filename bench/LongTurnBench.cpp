// The end of a very long `claude` turn: the fake `claude` streams a reply of tens of megabytes as
// deltas, then writes the finished block and the result each as one line holding the whole text,
// in the real tool's key order (both past what is read: they repeat what the stream brought, so
// the chat says nothing of them), and then answers a short second turn. Without a view (the
// session, the tool's stream and the store), and with the chat shown in a 900 × 800 chat view
// that shows another chat when half the reply has come and comes back to it at once. Each case
// takes a while and runs once; pick them with --benchmark_filter.
//
// Counters: the longest main-thread stretch (wall and CPU) from the first turn's send to its end,
// and from the second turn's send, made as soon as the first ended, to its end; with the view,
// the longest stretch of the return to the chat (from the choice until the transcript holds the
// chat and 500 ms of frames after it); the rows saying something was skipped; the memory in use
// after both turns (the store's writes done, after malloc_trim) above before them, and its peak,
// against the reply's own size as held (two bytes a character), and a minute after the turn;
// the store's write-ahead log then;
// what appends copied of the reply because a reader shared it, and the room left past its end.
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
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/chat/ChatViewController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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

QString fixturesDir()
{
    const QString configured = qEnvironmentVariable("CORVANE_FIXTURES_DIR");
    if (!configured.isEmpty())
        return configured;
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../tests/fixtures"));
}

QJsonObject out(const QJsonObject &line)
{
    return QJsonObject { { "out", line } };
}

QJsonArray scenario(qint64 replyBytes)
{
    constexpr int kPiece = 32 * 1024;
    const QString words = QStringLiteral("the reply streams on through a long paragraph of words, ");
    QString piece;
    while (piece.size() < kPiece)
        piece += words;
    piece.truncate(kPiece);
    QJsonArray pieces;
    for (qint64 sent = 0; sent < replyBytes; sent += kPiece) {
        pieces.append(piece);
        if (pieces.size() % 20 == 19)
            pieces.append(QJsonObject { { "sleepMs", 5 } });
    }
    const auto result = [](const QString &text, qint64 bigBytes) {
        QJsonObject step { { "out",
                             QJsonObject { { "type", "result" },
                                           { "subtype", "success" },
                                           { "is_error", false },
                                           { "duration_ms", 1200 },
                                           { "num_turns", 1 },
                                           { "result", text },
                                           { "session_id", "sess-long" },
                                           { "total_cost_usd", 0.75 },
                                           { "uuid", "00000000-0000-4000-8000-000000000002" } } },
                           { "keyOrder",
                             QJsonArray { "subtype", "is_error", "duration_ms", "num_turns", "result",
                                          "session_id", "total_cost_usd", "type", "uuid" } } };
        if (bigBytes > 0)
            step.insert("bigText", QJsonObject { { "key", "result" }, { "bytes", double(bigBytes) } });
        return step;
    };
    return QJsonArray {
        QJsonObject { { "waitStdin", "\"type\":\"user\"" } },
        out(QJsonObject { { "type", "system" },
                          { "subtype", "init" },
                          { "session_id", "sess-long" },
                          { "model", "opus" },
                          { "tools", QJsonArray {} } }),
        QJsonObject { { "claudeMessage",
                        QJsonObject { { "id", "msg_long" },
                                      { "blocks", QJsonArray { QJsonObject { { "text", pieces } } } } } } },
        result(QStringLiteral("the reply streams on"), replyBytes),
        QJsonObject { { "waitStdin", "\"type\":\"user\"" } },
        QJsonObject {
            { "claudeMessage",
              QJsonObject {
                  { "id", "msg_next" },
                  { "blocks", QJsonArray { QJsonObject { { "text", QJsonArray { "Next." } } } } } } } },
        result(QStringLiteral("Next."), 0),
    };
}

struct Run {
    QTemporaryDir dir;
    std::shared_ptr<store::ModelContainer> container;
    std::unique_ptr<SessionManager> sessions;
    std::unique_ptr<ToolLocator> locator;
    store::Ref<Chat> chat;
    store::Ref<Chat> other;

    Run()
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
        other = store::make<Chat>(QUuid::createUuid(), QStringLiteral("Other"), now, 0, std::nullopt,
                                  std::nullopt, false, std::nullopt, std::nullopt);
        context.insert(other);
        other->setProject(project);
        other->setWorkspace(workspace);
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
    ~Run()
    {
        sessions->closeAll();
        QApplication::processEvents();
        SessionManager::setShared(nullptr);
        sessions.reset();
        chat = nullptr;
        other = nullptr;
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

int assistantReplies(ChatSession &session)
{
    int replies = 0;
    for (const store::Ref<Message> &message : session.messages())
        replies += message->role() == MessageRole::assistant && message->isComplete();
    return replies;
}

int skippedRows(ChatSession &session)
{
    int rows = 0;
    for (const store::Ref<Message> &message : session.messages())
        rows += message->content().contains(QLatin1String("was too large to read and was skipped"));
    return rows;
}

qint64 replyLength(ChatSession &session)
{
    for (const store::Ref<Message> &message : session.messages())
        if (message->role() == MessageRole::assistant)
            return message->content().size();
    return 0;
}

void longTurn(benchmark::State &state, qint64 replyBytes, bool withView)
{
    for (auto _ : state) {
        Run run;
        run.writeScenario(scenario(replyBytes));
        const QPointer<ChatSession> session
            = run.sessions->session(run.chat->id(), run.chat->name(), run.dir.path());
        session->setClaudeStarted(true);
        auto adapter = std::make_unique<ClaudeAdapter>(AgentRuntimeOptions { nullptr, run.locator.get() });
        adapter->setDelegate(session.data());
        AgentAdapter *agent = adapter.get();
        session->setAdapter(std::move(adapter));
        agent->launch(run.dir.path(), std::nullopt, std::nullopt, std::nullopt);
        if (!spinUntil([&] { return session->isClaudeReady(); }, 60'000)) {
            state.SkipWithError("the fake claude did not start");
            return;
        }
        std::unique_ptr<ui::ChatViewController> controller;
        if (withView) {
            // The other chat counts as started: showing it starts nothing.
            const QPointer<ChatSession> otherSession
                = run.sessions->session(run.other->id(), run.other->name(), run.dir.path());
            otherSession->setClaudeStarted(true);
            otherSession->setClaudeReady(true);
            controller = std::make_unique<ui::ChatViewController>(run.container);
            controller->view()->resize(900, 800);
            controller->view()->show();
            controller->setChat(run.chat);
        }
        spinUntil([] { return false; }, 300);
        run.container->waitForWrites();
        malloc_trim(0);
        const double memoryBefore = bench::rssMb();
        bench::resetPeakRss();
        const qint64 copiedBefore = store::Record::charactersCopiedByAppends();

        // Half the reply in, the user shows the other chat, then this one again.
        double returnLongest = 0;
        double returnLongestCpu = 0;
        bool returned = !withView;
        const auto maybeReturn = [&] {
            if (returned || replyLength(*session) < replyBytes / 2)
                return;
            returned = true;
            controller->setChat(run.other);
            spinUntil([] { return false; }, 300);
            bench::StretchMeter stretch;
            QApplication::processEvents();
            QTimer::singleShot(0, controller.get(), [&] { controller->setChat(run.chat); });
            spinUntil(
                [&] {
                    return controller->currentChat() == run.chat && !controller->isTranscriptLoading()
                        && !controller->displayItems().empty();
                },
                60'000);
            spinUntil([] { return false; }, 500);
            returnLongest = stretch.longestMs();
            returnLongestCpu = stretch.longestCpuMs();
        };

        const auto turn = [&](const QString &prompt, int replies, double &longest, double &longestCpu) {
            bench::StretchMeter stretch(1);
            // The send itself, before the meter's first tick: the user's message is saved here.
            QElapsedTimer sending;
            sending.start();
            const double cpuAtSend = bench::threadCpuMs();
            session->appendMessage(store::make<Message>(QUuid::createUuid(), MessageRole::user, prompt,
                                                        MessageContentType::text, std::nullopt,
                                                        QDateTime::currentDateTimeUtc(), std::nullopt, true));
            agent->send(prompt, {});
            const double sendMs = double(sending.nsecsElapsed()) / 1e6;
            const double sendCpuMs = bench::threadCpuMs() - cpuAtSend;
            const bool ended = spinUntil(
                [&] {
                    maybeReturn();
                    return assistantReplies(*session) >= replies
                        && session->activityState() == ChatActivityState::idle;
                },
                600'000);
            longest = std::max(stretch.longestMs(), sendMs);
            longestCpu = std::max(stretch.longestCpuMs(), sendCpuMs);
            return ended;
        };
        double longest = 0;
        double longestCpu = 0;
        QElapsedTimer wall;
        wall.start();
        if (!turn(QStringLiteral("Write at length."), 1, longest, longestCpu)) {
            state.SkipWithError("the long turn did not end");
            return;
        }
        state.counters["turn_ms"] = double(wall.elapsed());
        state.counters["longest_ms"] = longest;
        state.counters["longest_cpu_ms"] = longestCpu;
        if (withView) {
            state.counters["return_longest_ms"] = returnLongest;
            state.counters["return_longest_cpu_ms"] = returnLongestCpu;
        }
        qint64 replyChars = 0;
        qint64 replyRoom = 0;
        for (const store::Ref<Message> &message : session->messages())
            if (message->role() == MessageRole::assistant && message->content().size() > replyChars) {
                replyChars = message->content().size();
                replyRoom = message->content().capacity() - replyChars;
            }
        // What appends copied of the reply because a reader shared it, and the room its text
        // holds past its end once closed.
        state.counters["copied_by_appends_mb"]
            = double(store::Record::charactersCopiedByAppends() - copiedBefore) * 2 / (1024 * 1024);
        state.counters["reply_room_mb"] = double(replyRoom) * 2 / (1024 * 1024);

        // The next turn at once, while the store may still be writing the long reply.
        if (!turn(QStringLiteral("And then?"), 2, longest, longestCpu)) {
            state.SkipWithError("the turn after did not end");
            return;
        }
        state.counters["next_longest_ms"] = longest;
        state.counters["next_longest_cpu_ms"] = longestCpu;
        state.counters["skipped_rows"] = skippedRows(*session);
        run.container->waitForWrites();
        spinUntil([] { return false; }, 2000);
        malloc_trim(0);
        state.counters["memory_mb"] = bench::rssMb() - memoryBefore;
        state.counters["peak_memory_mb"] = bench::peakRssMb() - memoryBefore;
        state.counters["reply_held_mb"] = double(replyChars) * 2 / (1024 * 1024);
        state.counters["log_mb"]
            = double(QFileInfo(run.container->storePath() + QStringLiteral("-wal")).size()) / (1024 * 1024);
        // A minute on, with the chat still open: what the turn left behind.
        spinUntil([] { return false; }, 58'000);
        malloc_trim(0);
        state.counters["memory_60s_mb"] = bench::rssMb() - memoryBefore;
        controller.reset();
    }
}

void registerCases()
{
    for (const bool view : { false, true }) {
        for (const int megabytes : { 20, 70 }) {
            const std::string name
                = "longTurn/claude" + std::to_string(megabytes) + "MB/" + (view ? "viewLeftAndShownAgain" : "noView");
            benchmark::RegisterBenchmark(name.c_str(),
                                         [megabytes, view](benchmark::State &state) {
                                             longTurn(state, qint64(megabytes) * 1000 * 1000, view);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
}

[[maybe_unused]] const bool registered = (registerCases(), true);

} // namespace
