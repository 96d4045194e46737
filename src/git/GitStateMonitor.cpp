/*
 * Turns inotify events for the name HEAD in a repository's git folder into one posted notification
 * per batch. start() finds the folder through gitDirectory(), opens a non-blocking descriptor and
 * ties a socket notifier to readEvents(), which drains the queue from the event loop. The
 * descriptor doubles as the running flag: stop() puts it back to -1. readEvents() also calls
 * stop() once the watched folder is gone, and the monitor then stays idle until start() is called
 * again.
 */
#include "git/GitStateMonitor.h"

#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>

namespace corvane {

namespace {
// HEAD is replaced by a rename (checkout, switch), created, or written in place.
constexpr uint32_t kHeadEvents = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE;
// The two self events report that the watched folder itself was removed or renamed; IN_ONLYDIR
// makes adding the watch fail when the path is not a folder.
constexpr uint32_t kWatchMask = kHeadEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
} // namespace

struct GitStateMonitor::Impl {
    QUrl workingDirectory;
    QObject context;
    int fileDescriptor = -1;
    // Deleted later: stop() may run inside the notifier's own signal.
    QSocketNotifier *notifier = nullptr;

    explicit Impl(QUrl url)
        : workingDirectory(std::move(url))
    {
    }

    void readEvents()
    {
        bool headChanged = false;
        bool folderGone = false;
        alignas(struct inotify_event) char buffer[16 * 1024];
        // Reads until the queue is empty, which a non-blocking descriptor reports as -1, so a
        // burst spread over several reads still ends in one notification.
        for (;;) {
            const ssize_t length = ::read(fileDescriptor, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
                // An event is a 16-byte header plus len bytes of padded name: "HEAD" with its NUL
                // pads to 16, so offset moves by 32. Events about the folder itself have len 0 and
                // no name to compare.
                offset += ssize_t(sizeof(struct inotify_event) + event->len);
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                    folderGone = true;
                else if (event->mask & IN_Q_OVERFLOW)
                    headChanged = true; // events were lost; HEAD may be among them
                else if (event->len && (event->mask & kHeadEvents) && qstrcmp(event->name, "HEAD") == 0)
                    headChanged = true;
            }
        }
        // Events read together count once, as a burst of writes to one file does.
        if (headChanged) {
            clog("GitStateMonitor") << "Git state changed, posting notification";
            // No member is needed once post() begins: url is a copy and stop() has already run, so
            // a receiver that calls start() during the post keeps its new watch.
            const QUrl url = workingDirectory;
            if (folderGone)
                stop();
            NotificationCenter::shared().post(QStringLiteral("gitStateDidChange"),
                                              { { QStringLiteral("workingDirectory"), url } });
        } else if (folderGone) {
            stop();
        }
    }

    void stop()
    {
        if (notifier) {
            // Silenced before the descriptor is closed, because the number can be reused by
            // another file while the deletion is still pending.
            notifier->setEnabled(false);
            notifier->deleteLater();
            notifier = nullptr;
        }
        if (fileDescriptor >= 0) {
            ::close(fileDescriptor);
            fileDescriptor = -1;
        }
    }
};

GitStateMonitor::GitStateMonitor(QUrl workingDirectory)
    : d(std::make_unique<Impl>(std::move(workingDirectory)))
{
}

GitStateMonitor::~GitStateMonitor()
{
    stop();
}

const QUrl &GitStateMonitor::workingDirectory() const
{
    return d->workingDirectory;
}

QString GitStateMonitor::gitDirectory(const QString &workingDirectory)
{
    const QString dotGit = QDir(workingDirectory).filePath(QStringLiteral(".git"));
    const QFileInfo info(dotGit);
    if (info.isDir())
        return QDir::cleanPath(dotGit);
    if (!info.isFile())
        return {};
    QFile file(dotGit);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // For example, "gitdir: ../.git/worktrees/x" in /a/wt/.git gives the target
    // "../.git/worktrees/x" and the result /a/.git/worktrees/x; an absolute target is only
    // cleaned.
    const QString line = QString::fromUtf8(file.readLine(64 * 1024)).trimmed();
    const QLatin1String prefix("gitdir:");
    if (!line.startsWith(prefix))
        return {};
    const QString target = line.mid(prefix.size()).trimmed();
    if (target.isEmpty())
        return {};
    // A relative gitdir is relative to the folder holding the ".git" file.
    return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(target));
}

void GitStateMonitor::start()
{
    stop();
    const QString workingPath = d->workingDirectory.toLocalFile();
    const QString gitDir = gitDirectory(workingPath);
    const QString headPath = gitDir.isEmpty() ? QDir(workingPath).filePath(QStringLiteral(".git/HEAD"))
                                              : gitDir + QStringLiteral("/HEAD");
    if (gitDir.isEmpty() || !QFileInfo::exists(headPath)) {
        clog("GitStateMonitor").nospace() << "No .git/HEAD found at " << headPath;
        return;
    }
    d->fileDescriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (d->fileDescriptor < 0
        || inotify_add_watch(d->fileDescriptor, QFile::encodeName(gitDir).constData(), kWatchMask) < 0) {
        clog("GitStateMonitor").nospace() << "Failed to open " << headPath;
        d->stop();
        return;
    }
    d->notifier = new QSocketNotifier(d->fileDescriptor, QSocketNotifier::Read);
    // The connection ends with context, which Impl owns, so the captured pointer is not used after
    // the monitor is destroyed.
    QObject::connect(d->notifier, &QSocketNotifier::activated, &d->context, [this] { d->readEvents(); });
    clog("GitStateMonitor").nospace() << "Started monitoring " << headPath;
}

void GitStateMonitor::stop()
{
    d->stop();
}

bool GitStateMonitor::isRunning() const
{
    return d->fileDescriptor >= 0;
}

} // namespace corvane
