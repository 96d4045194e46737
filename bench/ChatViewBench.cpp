// The chat view: binding a stored chat of 10,000 messages to its first laid-out frame, a stream
// of 1,000 text deltas a second through the session's callbacks (main-thread time per 1/30 s
// frame and table updates per second), switching to a chat that holds a 3 MB reply, and the
// first visit of a long chat after a restart.
#include "LongReplies.h"
#include "StretchMeter.h"

#include "agent/ClaudeAdapter.h"
#include "app/SplitItem.h"
#include "agent/ClaudeSDKService.h"
#include "model/Chat.h"
#include "model/Message.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "model/Workspace.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/store/PreparedList.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/chat/ChatViewController.h"
#include "ui/design/Appearance.h"
#include "ui/design/DesignTokens.h"
#include "ui/transcript/TranscriptView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSplitter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

using namespace corvane;

namespace {

constexpr int kMessages = 10'000;

struct BenchChat {
    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<store::ModelContainer> container;
    std::unique_ptr<SessionManager> sessions;
    store::Ref<Chat> chat;
    store::Ref<Chat> other;

    explicit BenchChat(int messages, const QString &reply = QString())
    {
        AppPaths::setApplicationSupportOverride(dir.path());
        store::ContainerOptions options;
        options.clock = &clock;
        container = openModelContainer(options).container;
        store::ModelContext &context = container->mainContext();
        auto project = store::make<Project>(QStringLiteral("bench"), QUrl::fromLocalFile(dir.path()), 0, std::nullopt);
        project->setId(QUuid::createUuid());
        context.insert(project);
        const QDateTime now = clock.now();
        auto workspace = store::make<Workspace>(QUuid::createUuid(), QStringLiteral("Bench"), now, now, 0,
                                                WorkspacePlanStatus::backlog, std::nullopt, false, std::nullopt,
                                                std::nullopt);
        context.insert(workspace);
        workspace->setProject(project);
        chat = store::make<Chat>(QUuid::createUuid(), QStringLiteral("Bench"), now, 0, std::nullopt, std::nullopt,
                                 false, std::nullopt, std::nullopt);
        context.insert(chat);
        chat->setProject(project);
        chat->setWorkspace(workspace);
        for (int i = 0; i < messages; ++i) {
            const bool tool = i % 5 == 3;
            const MessageRole role = tool ? MessageRole::tool : i % 2 ? MessageRole::assistant : MessageRole::user;
            auto message = store::make<Message>(
                QUuid::createUuid(), role,
                QStringLiteral("Message %1 with a sentence or two of text to lay out in its row.").arg(i),
                tool ? MessageContentType::toolComplete : MessageContentType::text,
                tool ? std::optional<QString>(QStringLiteral("Bash")) : std::nullopt, now.addSecs(i - messages),
                std::nullopt, true);
            context.insert(message);
            message->setChat(chat);
        }
        if (!reply.isEmpty()) {
            auto message = store::make<Message>(QUuid::createUuid(), MessageRole::assistant, reply,
                                                MessageContentType::text, std::nullopt, now, std::nullopt, true);
            context.insert(message);
            message->setChat(chat);
            other = store::make<Chat>(QUuid::createUuid(), QStringLiteral("Other"), now, 0, std::nullopt,
                                      std::nullopt, false, std::nullopt, std::nullopt);
            context.insert(other);
            other->setProject(project);
            other->setWorkspace(workspace);
        }
        context.save();
        sessions = std::make_unique<SessionManager>();
        sessions->setModelContainer(container);
        SessionManager::setShared(sessions.get());
    }
    ~BenchChat()
    {
        sessions->closeAll();
        SessionManager::setShared(nullptr);
        sessions.reset();
        chat = nullptr;
        other = nullptr;
        container.reset();
        AppPaths::setApplicationSupportOverride(QString());
    }

    // A session whose tool counts as started, so binding reads the store and starts nothing.
    void prepareSession() { prepareSession(chat); }
    void prepareSession(const store::Ref<Chat> &which)
    {
        const QPointer<ChatSession> session = sessions->session(which->id(), which->name(), dir.path());
        session->setClaudeStarted(true);
        session->setClaudeReady(true);
    }
};

void bindTenThousandMessageChat(benchmark::State &state)
{
    BenchChat bench(kMessages);
    ui::ChatViewController controller(bench.container);
    controller.view()->resize(900, 800);
    controller.view()->show();
    QApplication::processEvents();
    double bindMs = 0;
    double frameMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        controller.detachAndClear();
        bench.sessions->closeSession(bench.chat->id());
        QApplication::processEvents();
        bench.prepareSession();
        state.ResumeTiming();
        QElapsedTimer phase;
        phase.start();
        controller.setChat(bench.chat);
        bindMs += double(phase.nsecsElapsed()) / 1e6;
        phase.restart();
        // The first frame: the deferred scroll to the end, layout and paint.
        QApplication::processEvents();
        controller.view()->repaint();
        frameMs += double(phase.nsecsElapsed()) / 1e6;
    }
    state.counters["rows"] = double(controller.displayItems().size());
    // Where the time goes: binding (store, rows, composer) and the first frame.
    state.counters["setChat_ms"] = bindMs / double(state.iterations());
    state.counters["frame_ms"] = frameMs / double(state.iterations());
}
BENCHMARK(bindTenThousandMessageChat)->Unit(benchmark::kMillisecond)->Iterations(5);

void streamThousandDeltasPerSecond(benchmark::State &state)
{
    BenchChat bench(200);
    bench.prepareSession();
    ui::ChatViewController controller(bench.container);
    ManualClock clock;
    controller.setClock(&clock);
    controller.view()->resize(900, 800);
    controller.view()->show();
    controller.setChat(bench.chat);
    QApplication::processEvents();
    const QPointer<ChatSession> session = controller.currentSession();
    auto reply = store::make<Message>(QUuid::createUuid(), MessageRole::assistant, QString(), MessageContentType::text,
                                      std::nullopt, clock.now(), std::nullopt, false);
    session->appendMessage(reply);
    controller.sessionMessagesDidChange(*session);
    clock.advance(40);
    QApplication::processEvents();

    double worstFrameMs = 0;
    double totalFrameMs = 0;
    int frames = 0;
    int updatesBefore = controller.updateCoalescer().updatesRun();
    QString text;
    for (auto _ : state) {
        // One simulated second: a delta every millisecond; a frame is 1/30 s of them.
        for (int ms = 0; ms < 1000;) {
            QElapsedTimer frame;
            frame.start();
            const int frameEnd = std::min(1000, ms + 33);
            for (; ms < frameEnd; ++ms) {
                text += QStringLiteral("word%1 ").arg(ms % 97);
                if (ms % 40 == 39)
                    text += QStringLiteral("\n\n");
                reply->setContent(text);
                controller.sessionDidUpdateMessage(*session, reply->id());
                clock.advance(1);
            }
            QApplication::processEvents();
            const double elapsed = double(frame.nsecsElapsed()) / 1e6;
            worstFrameMs = std::max(worstFrameMs, elapsed);
            totalFrameMs += elapsed;
            ++frames;
        }
    }
    const int updates = controller.updateCoalescer().updatesRun() - updatesBefore;
    state.counters["updatesPerSecond"] = double(updates) / double(state.iterations());
    state.counters["meanFrameMs"] = totalFrameMs / std::max(1, frames);
    state.counters["worstFrameMs"] = worstFrameMs;
}
BENCHMARK(streamThousandDeltasPerSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same pace as the tool sends it: each delta a stream_event line through the claude driver's
// parser into the session, whose reply row the view follows. Frames are timed over the whole
// reply (each iteration adds about 30,000 characters; 25 of them make a 750,000-character reply),
// and the first and last 1,000 deltas' frames are compared.
void streamEventsThousandPerSecond(benchmark::State &state)
{
    BenchChat bench(200);
    bench.prepareSession();
    ui::ChatViewController controller(bench.container);
    ManualClock clock;
    controller.setClock(&clock);
    controller.view()->resize(900, 800);
    controller.view()->show();
    controller.setChat(bench.chat);
    QApplication::processEvents();
    const QPointer<ChatSession> session = controller.currentSession();
    ClaudeAdapter adapter(AgentRuntimeOptions { &clock, nullptr });
    adapter.setDelegate(session.data());
    ClaudeSDKService &driver = adapter.sdk();
    auto streamEvent = [](const QJsonObject &event) {
        return QJsonDocument(QJsonObject { { "type", "stream_event" }, { "event", event } })
                   .toJson(QJsonDocument::Compact)
            + '\n';
    };
    auto deltaLine = [&](const QString &text) {
        return streamEvent(
            QJsonObject { { "type", "content_block_delta" },
                          { "index", 0 },
                          { "delta", QJsonObject { { "type", "text_delta" }, { "text", text } } } });
    };
    session->handleThinkingStarted();
    driver.processOutput(streamEvent(
        QJsonObject { { "type", "message_start" },
                      { "message", QJsonObject { { "id", "msg_1" }, { "content", QJsonArray {} } } } }));
    driver.processOutput(
        streamEvent(QJsonObject { { "type", "content_block_start" },
                                  { "index", 0 },
                                  { "content_block", QJsonObject { { "type", "text" }, { "text", "" } } } }));
    driver.deliverPendingCallbacks();
    clock.advance(40);
    QApplication::processEvents();

    std::vector<double> frameMs;
    int delta = 0;
    for (auto _ : state) {
        // One simulated second: a delta every millisecond; a frame is 1/30 s of them.
        for (int ms = 0; ms < 1000;) {
            QElapsedTimer frame;
            frame.start();
            const int frameEnd = std::min(1000, ms + 33);
            for (; ms < frameEnd; ++ms, ++delta) {
                QString text = QStringLiteral("word%1 in a long streamed reply ").arg(delta % 97);
                if (delta % 40 == 39)
                    text += QStringLiteral("\n\n");
                driver.processOutput(deltaLine(text));
                driver.deliverPendingCallbacks();
                clock.advance(1);
            }
            QApplication::processEvents();
            frameMs.push_back(double(frame.nsecsElapsed()) / 1e6);
        }
    }
    const size_t window = std::min<size_t>(30, frameMs.size()); // about 1,000 deltas
    double head = 0;
    double tail = 0;
    for (size_t i = 0; i < window; ++i) {
        head += frameMs[i];
        tail += frameMs[frameMs.size() - window + i];
    }
    double total = 0;
    for (double ms : frameMs)
        total += ms;
    qsizetype replyLength = 0;
    for (const store::Ref<Message> &message : session->messages())
        if (message->role() == MessageRole::assistant)
            replyLength = std::max<qsizetype>(replyLength, message->content().size());
    state.counters["meanFrameMs"] = total / double(frameMs.size());
    state.counters["worstFrameMs"] = *std::max_element(frameMs.begin(), frameMs.end());
    state.counters["firstDeltasFrameMs"] = head / double(window);
    state.counters["lastDeltasFrameMs"] = tail / double(window);
    state.counters["replyChars"] = double(replyLength);
}
BENCHMARK(streamEventsThousandPerSecond)->Unit(benchmark::kMillisecond)->Iterations(25);

// A chat of a few rows whose long reply has one of the shapes replies come in (3 MB: one
// paragraph; 80 paragraphs of 40 KB; 15,000 lines of 200 characters; paragraphs with a line break
// every ~200 characters and a blank line every ~1,000; 3,000 small blocks of headings, lists and
// short paragraphs; a 200 KB code block; a table of 2,000 rows), chosen while another chat
// shows, as a click on its tab does. The longest main-thread stretch from the click until the
// frames after it have settled (500 ms), by the wall clock and in the thread's CPU time, the first
// switch (nothing seen before) and the later ones apart.
void switchToLongReplyChat(benchmark::State &state)
{
    QString reply;
    switch (state.range(0)) {
    case 3:
        for (int i = 0; reply.size() < 3'000'000; ++i)
            reply += test::replyProse(199, i) + (i % 5 == 4 ? QStringLiteral("\n\n") : QStringLiteral("\n"));
        break;
    case 4:
        for (int i = 0; i < 1'000; ++i)
            reply += QStringLiteral("## Step %1\n\n- %2\n- %3\n1. %4\n\n%5\n\n")
                         .arg(i)
                         .arg(test::replyProse(40, i), test::replyProse(30, i + 1), test::replyProse(50, i + 2), test::replyProse(90, i + 3));
        break;
    case 5:
        reply = QStringLiteral("Here it is:\n\n```cpp\n");
        for (int i = 0; reply.size() < 200'000; ++i)
            reply += QStringLiteral("    int value%1 = compute(%1, \"%2\");\n").arg(i).arg(test::replyProse(20, i));
        reply += QStringLiteral("```\n\nThat is all.");
        break;
    case 6:
        reply = QStringLiteral("The rows:\n\n| # | Name | Note |\n|---:|---|---|\n");
        for (int i = 0; i < 2'000; ++i)
            reply += QStringLiteral("| %1 | name %1 | %2 |\n").arg(i).arg(test::replyProse(20 + i % 60, i));
        reply += QStringLiteral("\nThe end.");
        break;
    case 0:
        reply = test::replyProse(3'000'000, 0);
        break;
    case 1: {
        QStringList paragraphs;
        for (int i = 0; i < 80; ++i)
            paragraphs << test::replyProse(40'000, i);
        reply = paragraphs.join(QStringLiteral("\n\n"));
        break;
    }
    default: {
        QStringList lines;
        for (int i = 0; i < 15'000; ++i)
            lines << test::replyProse(199, i);
        reply = lines.join(QLatin1Char('\n'));
        break;
    }
    }
    BenchChat bench(6, reply);
    bench.prepareSession(bench.chat);
    bench.prepareSession(bench.other);
    ui::ChatViewController controller(bench.container);
    controller.view()->resize(900, 800);
    controller.view()->show();
    controller.setChat(bench.other);
    QApplication::processEvents();
    std::vector<double> longest;
    std::vector<double> longestCpu;
    std::vector<double> cpu;
    for (auto _ : state) {
        state.PauseTiming();
        controller.setChat(bench.other);
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.ResumeTiming();
        bench::StretchMeter stretch;
        // The meter's clock runs before the click comes.
        QApplication::processEvents();
        const double cpuStart = bench::threadCpuMs();
        QTimer::singleShot(0, &controller, [&] { controller.setChat(bench.chat); });
        QElapsedTimer after;
        after.start();
        while (after.elapsed() < 500)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        longest.push_back(stretch.longestMs());
        longestCpu.push_back(stretch.longestCpuMs());
        cpu.push_back(bench::threadCpuMs() - cpuStart);
    }
    state.counters["first_longest_ms"] = longest.front();
    state.counters["first_longest_cpu_ms"] = longestCpu.front();
    state.counters["first_cpu_ms"] = cpu.front();
    double later = 0;
    double laterLongestCpu = 0;
    double laterCpu = 0;
    for (size_t i = 1; i < longest.size(); ++i) {
        later = std::max(later, longest[i]);
        laterLongestCpu = std::max(laterLongestCpu, longestCpu[i]);
        laterCpu = std::max(laterCpu, cpu[i]);
    }
    state.counters["later_longest_ms"] = later;
    state.counters["later_longest_cpu_ms"] = laterLongestCpu;
    state.counters["later_cpu_ms"] = laterCpu;
    state.counters["reply_chars"] = double(reply.size());
}
BENCHMARK(switchToLongReplyChat)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Iterations(5);

// The main thread's work over a stretch of the event loop after `step` runs in its next turn: the
// longest stretch without a return to the loop in thread CPU time, and all the CPU it used.
struct LoopWork {
    double longestCpuMs = 0;
    double cpuMs = 0;
};
template<class Step> LoopWork measureLoop(Step step, int forMs)
{
    // The loop sleeps while idle and the meter ticks every millisecond: the CPU counted is the
    // work done and a small tick cost, not a spinning wait.
    bench::StretchMeter stretch(1);
    // The meter's clock runs before the step comes.
    while (stretch.ticks() < 2)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double cpuStart = bench::threadCpuMs();
    QTimer::singleShot(0, step);
    QEventLoop loop;
    QTimer::singleShot(forMs, &loop, &QEventLoop::quit);
    loop.exec();
    return { stretch.longestCpuMs(), bench::threadCpuMs() - cpuStart };
}

// A chat of 1,500 turns, each a short prompt and a reply of 2 KB, chosen while another chat shows:
// the longest main-thread stretch (thread CPU) and the CPU used over the 1.5 s after the switch,
// the first switch and the later ones apart.
void switchToManyTurnsChat(benchmark::State &state)
{
    BenchChat bench(0);
    store::ModelContext &context = bench.container->mainContext();
    const QDateTime now = bench.clock.now();
    constexpr int turns = 1'500;
    for (int turn = 0; turn < turns; ++turn) {
        auto prompt = store::make<Message>(
            QUuid::createUuid(), MessageRole::user, QStringLiteral("Question %1 about the code").arg(turn),
            MessageContentType::text, std::nullopt, now.addSecs(2 * (turn - turns)), std::nullopt, true);
        context.insert(prompt);
        prompt->setChat(bench.chat);
        auto reply = store::make<Message>(
            QUuid::createUuid(), MessageRole::assistant,
            test::replyProse(1'000, turn) + QStringLiteral("\n\n") + test::replyProse(1'000, turn + 1),
            MessageContentType::text, std::nullopt, now.addSecs(2 * (turn - turns) + 1), std::nullopt, true);
        context.insert(reply);
        reply->setChat(bench.chat);
    }
    auto other = store::make<Chat>(QUuid::createUuid(), QStringLiteral("Other"), now, 0, std::nullopt,
                                   std::nullopt, false, std::nullopt, std::nullopt);
    context.insert(other);
    other->setProject(bench.chat->project());
    other->setWorkspace(bench.chat->workspace());
    context.save();
    bench.prepareSession(bench.chat);
    bench.prepareSession(other);
    ui::ChatViewController controller(bench.container);
    controller.view()->resize(900, 800);
    controller.view()->show();
    controller.setChat(other);
    QApplication::processEvents();
    std::vector<LoopWork> work;
    for (auto _ : state) {
        state.PauseTiming();
        controller.setChat(other);
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.ResumeTiming();
        work.push_back(measureLoop([&] { controller.setChat(bench.chat); }, 1'500));
    }
    state.counters["first_longest_cpu_ms"] = work.front().longestCpuMs;
    state.counters["first_cpu_ms"] = work.front().cpuMs;
    double laterLongest = 0;
    double laterCpu = 0;
    for (size_t i = 1; i < work.size(); ++i) {
        laterLongest = std::max(laterLongest, work[i].longestCpuMs);
        laterCpu = std::max(laterCpu, work[i].cpuMs);
    }
    state.counters["later_longest_cpu_ms"] = laterLongest;
    state.counters["later_cpu_ms"] = laterCpu;
    state.counters["rows"] = double(controller.displayItems().size());
}
BENCHMARK(switchToManyTurnsChat)->Unit(benchmark::kMillisecond)->Iterations(4);

// The end of a 3 MB reply of paragraphs on screen while the appearance flips to dark, the text
// size grows, the appearance flips back and the text size returns: each change's longest
// main-thread stretch and CPU over the 500 ms after it, in thread CPU time.
void flipOverLongReply(benchmark::State &state)
{
    BenchChat bench(6, test::replyParagraphs(3'000'000));
    bench.prepareSession(bench.chat);
    ui::ChatViewController controller(bench.container);
    controller.view()->resize(900, 800);
    controller.view()->show();
    controller.setChat(bench.chat);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1'000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    using Mode = AppSettings::AppearanceMode;
    const std::pair<const char *, std::function<void()>> changes[] = {
        { "dark", [] { design::AppearanceController::shared().setMode(Mode::dark); } },
        { "larger_text", [] { design::DesignScale::shared().setTextSizeScale(1.25); } },
        { "light", [] { design::AppearanceController::shared().setMode(Mode::light); } },
        { "text_back", [] { design::DesignScale::shared().setTextSizeScale(1.0); } },
    };
    std::vector<std::vector<LoopWork>> work(std::size(changes));
    for (auto _ : state) {
        for (size_t i = 0; i < std::size(changes); ++i)
            work[i].push_back(measureLoop(changes[i].second, 500));
    }
    for (size_t i = 0; i < std::size(changes); ++i) {
        const std::string name = changes[i].first;
        state.counters["first_" + name + "_longest_cpu_ms"] = work[i].front().longestCpuMs;
        double later = 0;
        for (size_t k = 1; k < work[i].size(); ++k)
            later = std::max(later, work[i][k].longestCpuMs);
        state.counters["later_" + name + "_longest_cpu_ms"] = later;
    }
}
BENCHMARK(flipOverLongReply)->Unit(benchmark::kMillisecond)->Iterations(3);
// The first visit of a long chat after a restart: the store written, closed and opened again, so
// that none of its records is in memory, then the chat chosen while another shows (every road to
// a chat binds it this way). Shapes: 3 MB of paragraphs, 3,000 small blocks, a 200 KB code block,
// a 2,000-row table, 1,500 turns of 2 KB, a 20 MB and a 70 MB reply. The longest main-thread
// stretch in the thread's CPU time (and by the wall clock) from the choice until the transcript
// holds the chat and the frames after it have settled (500 ms), all the main thread's CPU over
// that time, and the time until the transcript shows rows or its loading sign; then the same for
// later visits (their largest).
// Second argument, the road: 0 the chat chosen (a tab, quick search), 1 its workspace's row (the
// sidebar, the overview), which shows the workspace with the chat as its active one, 2 the chat
// chosen from a page without one (the overview, a tool): the chat view comes back into the
// window's split view and the inspector opens beside it over the pane animation, narrowing it.
// Third argument, writes meanwhile: 0 none, 1 as in the running app, the visit's tool writes its
// indicator into the chat and another chat's messages are written every 5 ms, by the window's
// context and by a context of their own.
void firstVisitAfterRestart(benchmark::State &state)
{
    const bool byWorkspace = state.range(1) == 1;
    const bool inspectorOpens = state.range(1) == 2;
    const bool writes = state.range(2) == 1;
    QStringList texts;
    const auto oneReply = [&](const QString &reply) {
        texts = QStringList { QStringLiteral("the prompt"), reply };
    };
    switch (state.range(0)) {
    case 0:
        oneReply(test::replyParagraphs(3'000'000));
        break;
    case 1:
        oneReply(test::replySmallBlocks(3'000));
        break;
    case 2:
        oneReply(test::replyCodeBlock());
        break;
    case 3:
        oneReply(test::replyTable());
        break;
    case 4:
        for (int i = 0; i < 1'500; ++i)
            texts << test::replyProse(2'048, i);
        break;
    case 5:
        oneReply(test::replyParagraphs(20'000'000));
        break;
    default:
        oneReply(test::replyParagraphs(70'000'000));
        break;
    }
    QTemporaryDir dir;
    AppPaths::setApplicationSupportOverride(dir.path());
    ManualClock clock;
    store::ContainerOptions options;
    options.clock = &clock;
    QUuid chatId;
    QUuid otherId;
    {
        auto container = openModelContainer(options).container;
        store::ModelContext &context = container->mainContext();
        auto project
            = store::make<Project>(QStringLiteral("bench"), QUrl::fromLocalFile(dir.path()), 0, std::nullopt);
        project->setId(QUuid::createUuid());
        context.insert(project);
        const QDateTime now = clock.now();
        auto workspace = store::make<Workspace>(QUuid::createUuid(), QStringLiteral("Bench"), now, now, 0,
                                                WorkspacePlanStatus::backlog, std::nullopt, false,
                                                std::nullopt, std::nullopt);
        context.insert(workspace);
        workspace->setProject(project);
        store::Ref<Chat> chats[2];
        for (auto &chat : chats) {
            chat = store::make<Chat>(QUuid::createUuid(), QStringLiteral("Bench"), now, 0, std::nullopt,
                                     std::nullopt, false, std::nullopt, std::nullopt);
            context.insert(chat);
            chat->setProject(project);
            chat->setWorkspace(workspace);
        }
        for (int i = 0; i < texts.size(); ++i) {
            auto message = store::make<Message>(
                QUuid::createUuid(), i % 2 ? MessageRole::assistant : MessageRole::user, texts[i],
                MessageContentType::text, std::nullopt, now.addSecs(i - texts.size()), std::nullopt, true);
            context.insert(message);
            message->setChat(chats[0]);
        }
        context.save();
        chatId = chats[0]->id();
        otherId = chats[1]->id();
        container->waitForWrites();
    }
    texts.clear();

    // The restart.
    auto container = openModelContainer(options).container;
    auto sessions = std::make_unique<SessionManager>();
    sessions->setModelContainer(container);
    SessionManager::setShared(sessions.get());
    {
        store::ModelContext &context = container->mainContext();
        const store::Ref<Chat> chat = context.fetchFirst(Chat::Keys::id == chatId);
        const store::Ref<Chat> other = context.fetchFirst(Chat::Keys::id == otherId);
        for (const auto &which : { chat, other }) {
            // The tool counts as started: binding starts nothing.
            const QPointer<ChatSession> session = sessions->session(which->id(), which->name(), dir.path());
            session->setClaudeStarted(true);
            session->setClaudeReady(true);
        }
        // Made before the controller, so that it goes after the chat view it holds.
        QSplitter splitter;
        ui::ChatViewController controller(container);
        std::unique_ptr<SplitItem> inspectorItem;
        if (inspectorOpens) {
            // As the main window's split view holds them: the chat view stretches, the inspector
            // keeps its width.
            splitter.addWidget(controller.view());
            auto *inspector = new QWidget;
            splitter.addWidget(inspector);
            splitter.setStretchFactor(0, 1);
            splitter.setStretchFactor(1, 0);
            QSizePolicy stretching = controller.view()->sizePolicy();
            stretching.setHorizontalStretch(1);
            controller.view()->setSizePolicy(stretching);
            splitter.resize(900 + 350, 800);
            splitter.show();
            inspectorItem = std::make_unique<SplitItem>(&splitter, inspector, 350, 400, true);
        } else {
            controller.view()->resize(900, 800);
            controller.view()->show();
        }
        controller.setChat(other);
        QApplication::processEvents();
        const store::Ref<Workspace> workspace = chat->workspace();
        const auto show = [&](const store::Ref<Chat> &which) {
            if (inspectorOpens) {
                // Another page showed: the inspector was closed. The chat comes back with it.
                if (which == other) {
                    inspectorItem->setCollapsed(true, 0);
                    controller.setChat(which);
                    return;
                }
                controller.setChat(which);
                inspectorItem->setCollapsed(false, 200);
                return;
            }
            if (!byWorkspace) {
                controller.setChat(which);
                return;
            }
            workspace->setActiveChatId(which->id());
            controller.setWorkspace(workspace);
        };
        std::unique_ptr<store::ModelContext> elsewhere = container->newContext();
        const store::Ref<Chat> otherThere = elsewhere->fetchFirst(Chat::Keys::id == otherId);
        std::vector<store::Ref<Message>> written;
        int tick = 0;
        QTimer writer;
        QObject::connect(&writer, &QTimer::timeout, [&] {
            ++tick;
            const auto add = [&](store::ModelContext &into, const store::Ref<Chat> &to) {
                auto message = store::make<Message>(QUuid::createUuid(), MessageRole::system,
                                                    QStringLiteral("busy %1").arg(tick), MessageContentType::text,
                                                    std::nullopt, clock.now(), std::nullopt, true);
                into.insert(message);
                message->setChat(to);
                return message;
            };
            add(context, other);
            context.save();
            written.push_back(add(*elsewhere, otherThere));
            if (written.size() > 2) {
                written[written.size() - 2]->setContent(QStringLiteral("changed %1").arg(tick));
                elsewhere->remove(written.front());
                written.erase(written.begin());
            }
            elsewhere->save();
        });
        const QPointer<ChatSession> visited = sessions->session(chat->id(), chat->name(), dir.path());
        std::vector<double> longest;
        std::vector<double> longestCpu;
        std::vector<double> cpu;
        std::vector<double> shown;
        std::vector<double> rowsIn;
        std::vector<double> textRead;
        std::vector<double> textReadHere;
        const auto saysSomething = [&] {
            if (controller.currentChat() != chat)
                return false;
            // Found by name: the same program measures a build without one.
            const auto *sign = controller.view()->findChild<QWidget *>(QStringLiteral("transcriptLoadingSign"));
            if (sign && sign->isVisible())
                return true;
            const transcript::TranscriptView *view = controller.transcriptView();
            const int first = view->visibleRange().first;
            return first >= 0 && view->rowWidget(first) && view->rowWidget(first)->isVisible();
        };
        for (auto _ : state) {
            for (int visit = 0; visit < 4; ++visit) {
                show(other);
                QElapsedTimer settle;
                settle.start();
                while (settle.elapsed() < 300)
                    QApplication::processEvents(QEventLoop::AllEvents, 5);
                // The meter ticks every millisecond and the loop sleeps between: the CPU counted is
                // the work done and a small tick cost, not a spinning wait.
                bench::StretchMeter stretch(1);
                while (stretch.ticks() < 2)
                    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
                const double cpuStart = bench::threadCpuMs();
                const qint64 readStart = store::textBytesReadOnAnyThread();
                const qint64 readHereStart = store::textBytesReadOnThisThread();
                QElapsedTimer after;
                if (writes)
                    writer.start(5);
                QTimer::singleShot(0, &controller, [&] {
                    after.start();
                    show(chat);
                    if (writes)
                        visited->showInitializingIndicator(); // as the tool's start does
                });
                double shownMs = -1;
                const auto waitFor = [&](const std::function<bool()> &done) {
                    while (!done()) {
                        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
                        if (shownMs < 0 && after.isValid() && saysSomething())
                            shownMs = double(after.nsecsElapsed()) / 1e6;
                    }
                };
                waitFor([&] {
                    return after.isValid()
                        && (after.elapsed() > 60'000
                            || (controller.currentChat() == chat && !controller.isTranscriptLoading()
                                && !controller.displayItems().empty()));
                });
                rowsIn.push_back(double(after.nsecsElapsed()) / 1e6);
                QElapsedTimer tail;
                tail.start();
                waitFor([&] { return tail.elapsed() >= 500; });
                writer.stop();
                if (writes)
                    visited->removeInitializingIndicator();
                cpu.push_back(bench::threadCpuMs() - cpuStart);
                textRead.push_back(double(store::textBytesReadOnAnyThread() - readStart) / 1e6);
                textReadHere.push_back(double(store::textBytesReadOnThisThread() - readHereStart) / 1e6);
                shown.push_back(shownMs);
                longest.push_back(stretch.longestMs());
                longestCpu.push_back(stretch.longestCpuMs());
            }
        }
        const auto latest = [](const std::vector<double> &v) { return *std::max_element(v.begin() + 1, v.end()); };
        state.counters["first_longest_ms"] = longest.front();
        state.counters["first_longest_cpu_ms"] = longestCpu.front();
        state.counters["first_cpu_ms"] = cpu.front();
        state.counters["first_shown_ms"] = shown.front();
        state.counters["first_rows_ms"] = rowsIn.front();
        state.counters["first_text_read_mb"] = textRead.front();
        state.counters["first_text_read_here_mb"] = textReadHere.front();
        state.counters["later_longest_ms"] = latest(longest);
        state.counters["later_longest_cpu_ms"] = latest(longestCpu);
        state.counters["later_cpu_ms"] = latest(cpu);
        state.counters["later_shown_ms"] = latest(shown);
        state.counters["rows"] = double(controller.displayItems().size());
    }
    sessions->closeAll();
    SessionManager::setShared(nullptr);
    sessions.reset();
    container.reset();
    AppPaths::setApplicationSupportOverride(QString());
}
BENCHMARK(firstVisitAfterRestart)
    ->ArgsProduct({ benchmark::CreateDenseRange(0, 6, 1), { 0, 1, 2 }, { 0, 1 } })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
