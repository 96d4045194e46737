// The Ports page (its list, scanning and empty states) and the activity feed (running, active and
// archived rows under their sections), from the seeded store.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Chat.h"
#include "model/ChatActivityDay.h"
#include "platform/store/ModelContainer.h"
#include "services/PortService.h"
#include "ui/foundation/WindowStateModel.h"
#include "ui/sidebar/SidebarViewModel.h"
#include "ui/tools/PortOverviewToolView.h"
#include "ui/tools/PulseToolViewController.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// A stand-in lsof in the seed's folder: `sockets` for the socket query, `cwds` for the folders.
QString writeLsof(GallerySeed &seed, const QString &sockets, const QString &cwds, int sleepSeconds = 0)
{
    // The name is fixed, so a later call with the same seed replaces the earlier script.
    const QString path = QDir(seed.folder()).filePath(QStringLiteral("lsof"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QString script = QStringLiteral("#!/bin/sh\n");
    // The delay comes before any output, which keeps a scan in its loading state for at least that
    // long.
    if (sleepSeconds > 0)
        script += QStringLiteral("sleep %1\n").arg(sleepSeconds);
    // The first argument picks the answer: "-iTCP" prints the sockets, anything else the folders.
    // The quoted EOF keeps the shell from expanding the text. Each text must be empty or end in a
    // newline, because the closing EOF has to stand on a line of its own. Both values go into one
    // arg call, so a "%2" inside the sockets text would not be replaced.
    script
        += QStringLiteral("case \"$1\" in\n-iTCP) cat <<'EOF'\n%1EOF\n;;\n*) cat <<'EOF'\n%2EOF\n;;\nesac\n")
               .arg(sockets, cwds);
    file.write(script.toUtf8());
    file.close();
    // The script is closed before it is made executable, since running a file still open for
    // writing can fail.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Runs a nested event loop until the service stops loading, and returns at once if it is not
// loading. The signal is connected before that check. The timer ends the wait after five seconds,
// so a scan that hangs cannot block the gallery.
void waitUntilScanned(PortService *service)
{
    QEventLoop loop;
    QObject::connect(service, &PortService::isLoadingChanged, &loop, [&] {
        if (!service->isLoading())
            loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    if (service->isLoading())
        loop.exec();
}

// Builds the page on a service that runs the given script in place of lsof. With scanFirst the
// result of a finished scan is in place on return; without it the page comes back before any scan
// has been asked for here.
QWidget *portsPage(GallerySeed &seed, const QString &lsof, bool scanFirst)
{
    auto *windowState = new WindowStateModel;
    auto *sidebar = new SidebarViewModel(seed.container().shared_from_this(), windowState);
    // The scopes below are worked out from these projects, so they have to be loaded first.
    sidebar->loadProjects();
    PortService::Environment environment;
    environment.lsofPath = lsof;
    auto *service = new PortService(environment);
    // Set before the first refresh, so that scan already knows the project folders.
    service->setProjectScopes(PortOverviewToolView::projectScopes(sidebar->projects()));
    if (scanFirst) {
        service->refresh();
        waitUntilScanned(service);
    }
    auto *page = new PortOverviewToolView(windowState, sidebar, service);
    windowState->setParent(page);
    if (scanFirst) {
        // The page scans again when it comes on screen; the shot shows that scan's outcome.
        page->setAttribute(Qt::WA_DontShowOnScreen);
        // The attribute above lets the page go through its show event without a window appearing.
        page->show();
        waitUntilScanned(service);
    }
    return page;
}

// The two texts are joined by process id. Process 4242 listens on 3000 and 3001, and both ports
// belong to the folder given for p4242.
QWidget *portsList(GallerySeed &seed, QSize)
{
    const QString sockets = QStringLiteral("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
                                           "node 4242 me 23u IPv4 0x1 0t0 TCP *:3000 (LISTEN)\n"
                                           "node 4242 me 24u IPv4 0x1 0t0 TCP 127.0.0.1:3001 (LISTEN)\n"
                                           "python3 5150 me 3u IPv6 0x1 0t0 TCP [::1]:8000 (LISTEN)\n"
                                           "postgres 6001 me 5u IPv4 0x1 0t0 TCP 127.0.0.1:5432 (LISTEN)\n");
    // The field output of lsof: a "p" line starts a process, and the "n" line after it names that
    // process's folder. Process 5150 sits in a subfolder, not at the top of its project.
    const QString cwds
        = QStringLiteral("p4242\nn/home/user/src/corvane\np5150\nn/home/user/src/billing-api/tools\n"
                         "p6001\nn/home/user/src/web-shop\n");
    return portsPage(seed, writeLsof(seed, sockets, cwds), true);
}

// The script sleeps for one second and nothing waits for it, so a scan started when the page is
// shown is still running for that second.
QWidget *portsScanning(GallerySeed &seed, QSize)
{
    return portsPage(
        seed,
        writeLsof(seed, QStringLiteral("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"), QString(), 1),
        false);
}

// The same header with no socket lines, but without the delay and with the scan awaited, so the
// page shows a finished scan that found nothing.
QWidget *portsEmpty(GallerySeed &seed, QSize)
{
    return portsPage(
        seed,
        writeLsof(seed, QStringLiteral("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"), QString()),
        true);
}

QWidget *pulseFeed(GallerySeed &seed, QSize)
{
    store::ModelContext &context = seed.context();
    const auto chats
        = context.fetch<Chat>(store::FetchDescriptor<Chat>({}, { Chat::Keys::sortOrder.ascending() }));
    const QDate today = GallerySeed::now().toLocalTime().date();
    // Days before today, spread from the same day to over two months back so that the feed gets
    // several sections.
    const int offsets[] = { 0, 0, 1, 2, 4, 9, 12, 40, 75 };
    int n = 0;
    for (const auto &chat : chats) {
        for (int k = 0; k < 2; ++k) {
            // Gives each chat two entries three places apart in the table, wrapping at its end.
            // Chat 0 gets offsets 0 and 2; chat 7 gets 40 and, as 10 % 9 is 1, 0. No chat gets the
            // same day twice.
            const int days = offsets[(n + k * 3) % std::size(offsets)];
            context.insert(
                ChatActivityDay::create(QUuid::createUuid(), today.addDays(-days).startOfDay(), chat));
        }
        ++n;
    }
    // The seed must hold at least three chats, as the last and the third are archived here.
    chats.back()->setStatusRaw(QStringLiteral("archived"));
    chats[2]->setStatusRaw(QStringLiteral("archived"));
    // Saved before the page is built, so that its queries find the new days and statuses.
    context.save();

    auto *windowState = new WindowStateModel;
    auto *page = new PulseToolViewController(seed.container().shared_from_this(), windowState);
    windowState->setParent(page);
    PulseCalendar calendar;
    // A fixed weekday start and locale, with the day taken from the seed's time, keep section
    // titles and dates independent of the machine's settings.
    calendar.today = today;
    calendar.firstWeekday = Qt::Monday;
    calendar.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    page->setCalendar(calendar);
    const QUuid running = chats.front()->id();
    // The first chat is reported as running, a test made before the archived one. The delegate is
    // a child of the table because setItemDelegate does not take ownership.
    page->tableView()->setItemDelegate(new PulseEntryRowView(
        [running](const PulseEntry &entry) {
            if (entry.chatId == running)
                return PulseChatStatus::running;
            return entry.isArchived ? PulseChatStatus::archived : PulseChatStatus::active;
        },
        [calendar] { return calendar; }, page->tableView()));
    QEventLoop loop;
    QObject::connect(page, &PulseToolViewController::pageApplied, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    // The signal is connected before this check, and the loop is skipped if the first page is
    // already in. Otherwise it ends with the next applied page or after five seconds.
    if (page->isLoadingMore())
        loop.exec();
    return page;
}

// The scanning and empty entries have the same size, so their pictures can be compared directly.
const bool registered
    = GalleryRegistry::shared().add({ QStringLiteral("tool-ports-list"), QSize(760, 460), &portsList })
    && GalleryRegistry::shared().add(
        { QStringLiteral("tool-ports-scanning"), QSize(760, 360), &portsScanning })
    && GalleryRegistry::shared().add({ QStringLiteral("tool-ports-empty"), QSize(760, 360), &portsEmpty })
    && GalleryRegistry::shared().add({ QStringLiteral("tool-pulse-feed"), QSize(900, 640), &pulseFeed });

} // namespace
