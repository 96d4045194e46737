/*
 * Times the archive views of the preferences against a large store on disk: the first list, the
 * list after one chat leaves it, and the inspector of a very long chat. One store is written on
 * first use and shared by the three benchmarks, and each opens its own container on it, so records
 * are not left over from the writing. The list panes get their container through an installed
 * PreferencesHost, which must be in place before a pane is built. No event loop runs, so settle()
 * pumps events and an explicit repaint forces the painting.
 */
#include "model/Chat.h"
#include "model/Message.h"
#include "model/ModelContainer.h"
#include "model/Project.h"
#include "platform/store/ModelContainer.h"
#include "ui/preferences/ArchivedItemsPane.h"
#include "ui/preferences/PreferencesHost.h"
#include "ui/preferences/PreferencesInspectorView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvane;
using store::Ref;

namespace {

constexpr int kArchivedChats = 2000;
constexpr int kMessagesPerChat = 100;
constexpr int kLongChatMessages = 10000;

// Stands in for the application. It lives on the benchmark's stack while installed by pointer, so
// each user installs nullptr before returning.
class BenchHost : public PreferencesHost
{
public:
    QUrl roadmapAddress() const override { return {}; }
    QUrl donateAddress() const override { return {}; }
    std::shared_ptr<store::ModelContainer> modelContainer() const override { return container; }
    std::shared_ptr<store::ModelContainer> container;
};

// Inserts a chat with its messages but does not save; that is left to the caller, who can group
// chats. One `now` is passed to all calls, so the order of the chats depends on the index alone.
Ref<Chat> addChat(store::ModelContext &context, const Ref<Project> &project, int index, int messages,
                  const QDateTime &now)
{
    auto chat = context.insert(
        store::make<Chat>(QUuid::createUuid(), QStringLiteral("Archived chat %1").arg(index), now, index,
                          std::nullopt, std::nullopt, false, std::nullopt, std::nullopt));
    chat->setProject(project);
    chat->setStatusRaw(QStringLiteral("archived"));
    chat->setArchivedAt(now.addSecs(-3600 * index));
    // Each index lies one second further back, so chat 0 has the newest update. The last ordinary
    // chat is 1,999 seconds back, while index 1,000,000 puts the long chat about 11.6 days back.
    chat->setUpdatedAtStorage(now.addSecs(-index));
    for (int m = 0; m < messages; ++m) {
        // Roles alternate, starting with the user. Times rise by one second and stay before `now`:
        // of 100 messages the first is 100 seconds back and the last 1 second.
        auto message = context.insert(store::make<Message>(
            QUuid::createUuid(), m % 2 ? MessageRole::assistant : MessageRole::user,
            QStringLiteral("Message %1 of the archived conversation, a line of ordinary length.").arg(m),
            MessageContentType::text, std::nullopt, now.addSecs(m - messages), std::nullopt, true));
        message->setChat(chat);
    }
    return chat;
}

// 2,000 archived chats of 100 messages each (200,000 messages) and one of 10,000, saved to disk.
struct ArchiveStore {
    ArchiveStore()
    {
        configuration.name = QStringLiteral("Corvane");
        configuration.folder = dir.path();
        // Local to the constructor, so it is released once the data is written.
        auto container = store::ModelContainer::open(modelSchema(), configuration);
        auto &context = container->mainContext();
        // Only the explicit saves below write, which fixes the size of each batch.
        context.setAutosaveEnabled(false);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto project = context.insert(
            store::make<Project>(QStringLiteral("Project"), QUrl::fromLocalFile(dir.filePath("p")), 0));
        for (int i = 0; i < kArchivedChats; ++i) {
            addChat(context, project, i, kMessagesPerChat, now);
            // Saves after chats 199, 399, ... 1,999: ten batches of 20,000 messages, so that
            // pending inserts do not pile up to 200,000.
            if (i % 200 == 199)
                context.save();
        }
        // Archived long ago: listed last.
        longChatId = addChat(context, project, 1'000'000, kLongChatMessages, now)->id();
        context.save();
    }
    // The store as a new start of the program finds it: nothing read yet.
    std::shared_ptr<store::ModelContainer> open() const
    {
        return store::ModelContainer::open(modelSchema(), configuration);
    }

    // Declared before the configuration that names it. The folder lasts as long as the shared
    // store, until the program exits.
    QTemporaryDir dir;
    store::StoreConfiguration configuration;
    // The id is kept and not the record, because each open() gives a new container in which the
    // chat has to be fetched again.
    QUuid longChatId;
};

ArchiveStore &sharedStore()
{
    // Built on the first call. The benchmarks call this before their timed loops, so writing
    // 210,000 messages is not measured.
    static ArchiveStore store;
    return store;
}

// Runs what the event loop has (the live query's first pass, the layout, the first paint).
void settle()
{
    // Work done in one pass can queue more for the next, so a single pass could stop before the
    // paint. These calls do not wait; they return once nothing is pending.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// The Archived Chats tab's first list, from a freshly opened store to its first paint: all of it
// main-thread time.
static void BM_ArchivedChatsFirstList(benchmark::State &state)
{
    // Reads the store only. The row check expects all chats to be archived, which the restore
    // benchmark keeps true by undoing its change each round.
    auto &s = sharedStore();
    BenchHost host;
    PreferencesHost::install(&host);
    for (auto _ : state) {
        state.PauseTiming();
        host.container = s.open();
        state.ResumeTiming();
        {
            ArchivedChatsPreferencesView pane(nullptr);
            pane.resize(650, 500);
            pane.show();
            settle();
            pane.listView()->viewport()->repaint();
            benchmark::DoNotOptimize(pane.rowCount());
            // The 2,000 ordinary chats and the long one: 2,001 rows.
            if (pane.rowCount() != kArchivedChats + 1)
                state.SkipWithError("not every archived chat is listed");
            // Paused inside the block, so that destroying the pane is not timed. The pane is gone
            // before the container is released below.
            state.PauseTiming();
        }
        host.container.reset();
        state.ResumeTiming();
    }
    PreferencesHost::install(nullptr);
}
BENCHMARK(BM_ArchivedChatsFirstList)->Unit(benchmark::kMillisecond)->Iterations(5);

// A restore elsewhere (status and date cleared, saved) up to the list without the row, repainted.
static void BM_ArchivedChatsListAfterRestore(benchmark::State &state)
{
    auto &s = sharedStore();
    BenchHost host;
    PreferencesHost::install(&host);
    host.container = s.open();
    auto &context = host.container->mainContext();
    ArchivedChatsPreferencesView pane(nullptr);
    pane.resize(650, 500);
    pane.show();
    settle();
    for (auto _ : state) {
        state.PauseTiming();
        // The first row's text is the chat's name. Names carry the index and are unique, so the
        // name is enough to fetch the record.
        const auto chat = pane.listView()->model()->index(0, 0).data().toString();
        auto record = context.fetchFirst(Chat::Keys::name == chat);
        // Read after the previous round has settled, so it is 2,001 each time and the restore must
        // bring it to 2,000.
        const int before = pane.rowCount();
        state.ResumeTiming();
        record->setStatusRaw(QStringLiteral("active"));
        record->setArchivedAt(std::nullopt);
        context.save();
        settle();
        pane.listView()->viewport()->repaint();
        if (pane.rowCount() != before - 1)
            state.SkipWithError("the restored chat stayed listed");
        state.PauseTiming();
        // Archived again for the next round (listed first again: newest update).
        record->setStatusRaw(QStringLiteral("archived"));
        // The archive date was cleared by the restore, so it is set again along with the status.
        record->setArchivedAt(QDateTime::currentDateTimeUtc());
        context.save();
        // Lets the list take the row back while the clock is stopped; otherwise the next round
        // would pay for it.
        settle();
        state.ResumeTiming();
    }
    PreferencesHost::install(nullptr);
}
BENCHMARK(BM_ArchivedChatsListAfterRestore)->Unit(benchmark::kMillisecond)->Iterations(20);

// The inspector of a 10,000-message chat, from a freshly opened store to its first paint.
static void BM_InspectorOfALongChat(benchmark::State &state)
{
    auto &s = sharedStore();
    for (auto _ : state) {
        state.PauseTiming();
        auto container = s.open();
        // Opening the store and fetching the chat are not timed; work that the view itself causes
        // is.
        auto chat = container->mainContext().fetchFirst(Chat::Keys::id == s.longChatId);
        state.ResumeTiming();
        {
            PreferencesInspectorView view(PreferencesInspectorContent::of(chat));
            view.resize(320, 600);
            view.show();
            settle();
            view.repaint();
            benchmark::DoNotOptimize(view.messageList());
            state.PauseTiming();
        }
        // The record is let go before the container it came from.
        chat.reset();
        container.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InspectorOfALongChat)->Unit(benchmark::kMillisecond)->Iterations(5);
