#include "git/FileSystemMonitor.h"

#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <filesystem>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
}

struct FileSystemMonitor::Impl {
    QUrl workingDirectory;
    QString rootPath;
    Clock &clock;
    QObject context;
    int fd = -1;
    // Deleted later: stop() may run inside the notifier's own signal.
    QSocketNotifier *notifier = nullptr;
    QHash<int, QString> pathByWatch;
    std::unique_ptr<TimerHandle> debounceWorkItem;
    bool limitLogged = false;

    Impl(QUrl url, Clock &c)
        : workingDirectory(std::move(url))
        , rootPath(QDir::cleanPath(workingDirectory.toLocalFile()))
        , clock(c)
    {
    }

    // Adds a watch; false only when the folder could not be watched for want of watches.
    bool watch(const QString &path)
    {
        const int wd = inotify_add_watch(fd, QFile::encodeName(path).constData(), kWatchMask);
        if (wd >= 0) {
            pathByWatch.insert(wd, path);
            return true;
        }
        if (errno == ENOSPC) {
            if (!limitLogged) {
                limitLogged = true;
                clog("FileSystemMonitor")
                    << "Watch limit reached (fs.inotify.max_user_watches); changes below" << path
                    << "and other folders are not seen";
            }
            return false;
        }
        return true; // gone meanwhile, or not a folder: nothing to watch
    }

    // Watches `top` and every folder below it, except git's own folders and symbolic links.
    void watchTree(const QString &top)
    {
        std::vector<QString> pending { top };
        while (!pending.empty()) {
            const QString folder = std::move(pending.back());
            pending.pop_back();
            if (!watch(folder))
                return;
            std::error_code ec;
            std::filesystem::directory_iterator it(QFile::encodeName(folder).toStdString(), ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                std::error_code statError;
                if (!std::filesystem::is_directory(it->symlink_status(statError)) || statError)
                    continue;
                const QString name
                    = QFile::decodeName(QByteArray::fromStdString(it->path().filename().native()));
                if (name == QLatin1String(".git"))
                    continue;
                pending.push_back(folder + QLatin1Char('/') + name);
            }
        }
    }

    void unwatchTree(const QString &top)
    {
        const QString prefix = top + QLatin1Char('/');
        for (auto it = pathByWatch.begin(); it != pathByWatch.end();) {
            if (it.value() == top || it.value().startsWith(prefix)) {
                inotify_rm_watch(fd, it.key());
                it = pathByWatch.erase(it);
            } else {
                ++it;
            }
        }
    }

    bool isInsideGitFolder(const QString &path) const
    {
        // Judged below the working directory, so a workspace that itself sits in a ".git" folder
        // still reports its files.
        const QString relative = path.mid(rootPath.size());
        return relative.contains(QLatin1String("/.git/"));
    }

    void readEvents()
    {
        bool changed = false;
        bool overflowed = false;
        alignas(struct inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(fd, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
                offset += ssize_t(sizeof(struct inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    overflowed = true;
                    continue;
                }
                if (event->mask & IN_IGNORED) {
                    pathByWatch.remove(event->wd);
                    continue;
                }
                const auto folder = pathByWatch.constFind(event->wd);
                if (folder == pathByWatch.constEnd())
                    continue;
                const QString name = event->len ? QFile::decodeName(event->name) : QString();
                const QString path = name.isEmpty() ? *folder : *folder + QLatin1Char('/') + name;
                if (event->mask & IN_ISDIR) {
                    if (event->mask & IN_MOVED_FROM)
                        unwatchTree(path);
                    if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && name != QLatin1String(".git"))
                        watchTree(path);
                }
                if (!isInsideGitFolder(path))
                    changed = true;
            }
        }
        if (overflowed) {
            // Events were lost: folders made meanwhile may be unwatched, and anything may have changed.
            watchTree(rootPath);
            changed = true;
        }
        if (changed)
            schedule();
    }

    void schedule()
    {
        // Replacing the handle cancels the pending notification: each change pushes it back.
        debounceWorkItem = clock.schedule(debounceIntervalMs, &context, [this] {
            debounceWorkItem.reset();
            clog("FileSystemMonitor") << "File system changed, posting notification";
            NotificationCenter::shared().post(QStringLiteral("fileSystemDidChange"),
                                              { { QStringLiteral("workingDirectory"), workingDirectory } });
        });
    }

    void stop()
    {
        debounceWorkItem.reset();
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
            notifier = nullptr;
        }
        pathByWatch.clear();
        if (fd >= 0) {
            ::close(fd); // removes every watch
            fd = -1;
        }
    }
};

FileSystemMonitor::FileSystemMonitor(QUrl workingDirectory, Clock &clock)
    : d(std::make_unique<Impl>(std::move(workingDirectory), clock))
{
}

FileSystemMonitor::~FileSystemMonitor()
{
    stop();
}

const QUrl &FileSystemMonitor::workingDirectory() const
{
    return d->workingDirectory;
}

void FileSystemMonitor::start()
{
    stop();
    d->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (d->fd < 0 || inotify_add_watch(d->fd, QFile::encodeName(d->rootPath).constData(), kWatchMask) < 0) {
        clog("FileSystemMonitor") << "Failed to create event stream";
        d->stop();
        return;
    }
    d->watchTree(d->rootPath);
    d->notifier = new QSocketNotifier(d->fd, QSocketNotifier::Read);
    QObject::connect(d->notifier, &QSocketNotifier::activated, &d->context, [this] { d->readEvents(); });
    clog("FileSystemMonitor") << "Started monitoring" << d->rootPath;
}

void FileSystemMonitor::stop()
{
    d->stop();
}

bool FileSystemMonitor::isRunning() const
{
    return d->fd >= 0;
}

bool FileSystemMonitor::hasPendingNotification() const
{
    return d->debounceWorkItem && d->debounceWorkItem->isActive();
}

int FileSystemMonitor::watchedFolderCount() const
{
    return int(d->pathByWatch.size());
}

} // namespace corvane
