// The Terminals tool: empty, scanning, and listing terminals of two workspaces.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Chat.h"
#include "model/Workspace.h"
#include "services/TerminalService.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/terminals/TerminalOverviewToolView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSemaphore>
#include <QThreadPool>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Shows the Terminals tool with no terminals, during a scan, and listing three terminals in two
// workspaces. Two small fakes stand in for the application: one panel type returns a fixed list
// and ignores requests to terminate, and one source hands panels and chats to the terminal
// service. Each entry fills a source and builds the page on it. The list entry then starts a scan
// and pumps events until results arrive, while the loading entry blocks the worker threads so that
// its scan cannot finish.
class Panel : public TerminalPanelView
{
public:
    QList<Terminal> list;
    QList<Terminal> terminals() const override { return list; }
    void terminateSession(const QUuid &) override { }
};

// The terminals of the seed's first two workspaces with a live chat each.
class Source
    : public QObject
    , public TerminalRegistrySource
{
public:
    std::map<QUuid, std::shared_ptr<TerminalPanelView>> panels;
    std::vector<store::Ref<Chat>> chats;
    std::map<QUuid, std::shared_ptr<TerminalPanelView>> workspaceTerminals() const override { return panels; }
    std::vector<store::Ref<Chat>> sessionChats() const override { return chats; }
    // An unknown workspace id gives a null panel, not an empty one.
    std::shared_ptr<TerminalPanelView> existingTerminalPanel(const QUuid &id) const override
    {
        auto it = panels.find(id);
        return it == panels.end() ? nullptr : it->second;
    }
};

// The service is constructed on a reference to the source, so the source is made a child of the
// page and lasts as long as it does. The window state is tied to the page in the same way.
TerminalOverviewToolView *page(GallerySeed &seed, Source *source)
{
    auto *state = new WindowStateModel;
    auto *view = new TerminalOverviewToolView(state, new TerminalService(*source, &seed.clock()));
    state->setParent(view);
    source->setParent(view);
    return view;
}

QWidget *terminalsEmpty(GallerySeed &seed, QSize)
{
    return page(seed, new Source);
}

QWidget *terminalsLoading(GallerySeed &seed, QSize)
{
    // The scan waits for a worker thread; every one is busy until the page goes.
    QThreadPool *pool = QThreadPool::globalInstance();
    // Shared by the blocked tasks and the handler below, so the semaphore lives until the last of
    // them has let go of it.
    auto gate = std::make_shared<QSemaphore>(0);
    const int threads = pool->maxThreadCount();
    // One blocking task for each thread the pool may have. With 8 threads, 8 tasks wait here and a
    // scan queued later finds none free.
    for (int i = 0; i < threads; ++i)
        pool->start([gate] { gate->acquire(); });
    auto *view = page(seed, new Source);
    // Releases as many permits as there are waiting tasks, so each one wakes. Without this the
    // global pool would stay blocked for whatever runs after this entry.
    QObject::connect(view, &QObject::destroyed, [gate, threads] { gate->release(threads); });
    // Must come after the pool is filled, or the scan could get a thread and finish.
    view->terminalService()->refresh();
    return view;
}

QWidget *terminalsList(GallerySeed &seed, QSize)
{
    auto *source = new Source;
    // Sorted, so the same two workspaces are picked each time from the same seed.
    const auto chats
        = seed.context().fetch<Chat>(store::FetchDescriptor<Chat>({}, { Chat::Keys::sortOrder.ascending() }));
    QList<QUuid> workspaces;
    for (const auto &chat : chats) {
        const auto workspace = chat->workspace();
        // Keeps the first chat of each workspace. Chats in workspaces A, A, B give A and B, with
        // the first and third chat.
        if (!workspace || workspaces.contains(workspace->id()))
            continue;
        workspaces << workspace->id();
        source->chats.push_back(chat);
        if (workspaces.size() == 2)
            break;
    }
    // A shell running a command, so that one terminal counts as running.
    auto *busy = new QProcess(source);
    // The trailing "true" stops the shell from replacing itself with sleep, so sleep runs as a
    // child of the shell. The process is a child of the source and ends with the page.
    busy->start(QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("sleep 60; true") });
    // The process id is zero until the process has started, and the list below needs the real one.
    busy->waitForStarted();
    const QDateTime now = GallerySeed::now();
    const QString folder = QStringLiteral("/home/dev/src/corvane");
    auto first = std::make_shared<Panel>();
    // The first terminal has no process id and the second has that of the busy shell, so the two
    // rows differ in whether something is running.
    first->list
        = { { QUuid::createUuid(), QStringLiteral("Terminal 1"), QUrl::fromLocalFile(folder), now, {} },
            { QUuid::createUuid(), QStringLiteral("Dev Server"),
              QUrl::fromLocalFile(folder + QStringLiteral("/web/frontend")), now.addSecs(1),
              busy->processId() } };
    auto second = std::make_shared<Panel>();
    second->list = { { QUuid::createUuid(),
                       QStringLiteral("Terminal 1"),
                       QUrl::fromLocalFile(QStringLiteral("/home/dev/src/a-project-with-a-rather-long-name/"
                                                          "packages/server/src/handlers/internal")),
                       now.addSecs(2),
                       {} } };
    if (!workspaces.isEmpty())
        source->panels[workspaces[0]] = first;
    // With fewer than two workspaces in the seed, the second panel goes under a fresh id that
    // belongs to no workspace.
    source->panels[workspaces.size() > 1 ? workspaces[1] : QUuid::createUuid()] = second;
    auto *view = page(seed, source);
    view->terminalService()->refresh();
    QDeadlineTimer deadline(5000);
    // An empty list counts as unfinished too, so the loop does not stop before the scan has
    // delivered anything. After five seconds it gives up and the page is shown as it is.
    while ((view->terminalService()->isLoading() || view->terminalService()->terminals().isEmpty())
           && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // The pointer rests on the running terminal.
    if (view->rows().size() > 1)
        view->rows()[1]->setHovered(true);
    return view;
}

const bool registered = GalleryRegistry::shared().add(
                            { QStringLiteral("tool-terminals-empty"), QSize(760, 360), &terminalsEmpty })
    && GalleryRegistry::shared().add(
        { QStringLiteral("tool-terminals-loading"), QSize(760, 360), &terminalsLoading })
    && GalleryRegistry::shared().add(
        { QStringLiteral("tool-terminals-list"), QSize(760, 420), &terminalsList });

} // namespace
