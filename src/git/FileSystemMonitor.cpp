#include "git/FileSystemMonitor.h"

#include "git/GitService.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QSocketNotifier>
#include <QThreadPool>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// git replaces HEAD by renaming a new file over it, or writes it in place (a detached commit).
constexpr uint32_t kHeadEvents = IN_CREATE | IN_MOVED_TO | IN_MODIFY;

// The inotify descriptor and its watches, shared by the main thread (events) and the background
// walks that add a watch per folder (a large tree takes a good part of a second). Watches are
// added and the descriptor closed under the lock, so a walk never adds to a closed (or reused)
// descriptor, and a watch is in the table before its first event can be looked up.
struct Watches {
    std::mutex mutex;
    int fd = -1;
    QHash<int, QString> pathByWatch;
    // The repository's git folder, watched for its HEAD only: a branch switched in a terminal
    // changes no working file. Not in pathByWatch, so nothing else there is reported.
    int headWatch = -1;
    bool limitLogged = false;

    void addHead(const QString &gitDir)
    {
        std::lock_guard lock(mutex);
        if (fd < 0)
            return;
        // Added to, not replacing, the mask of a folder that happens to be watched already.
        headWatch = inotify_add_watch(fd, QFile::encodeName(gitDir).constData(),
                                      kHeadEvents | IN_ONLYDIR | IN_MASK_ADD);
    }

    bool isHeadChange(const struct inotify_event &event)
    {
        std::lock_guard lock(mutex);
        return headWatch >= 0 && event.wd == headWatch && (event.mask & kHeadEvents) && event.len
            && qstrcmp(event.name, "HEAD") == 0;
    }

    bool watchesHead()
    {
        std::lock_guard lock(mutex);
        return headWatch >= 0;
    }

    // Adds a watch; false when walking should end (descriptor closed, or out of watches).
    bool add(const QString &path)
    {
        std::lock_guard lock(mutex);
        if (fd < 0)
            return false;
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
    void addTree(const QString &top)
    {
        std::vector<QString> pending { top };
        while (!pending.empty()) {
            const QString folder = std::move(pending.back());
            pending.pop_back();
            if (!add(folder))
                return;
            std::error_code ec;
            std::filesystem::directory_iterator it(QFile::encodeName(folder).toStdString(), ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                // The entry's type as the listing reported it: no stat per entry, links not followed.
                std::error_code typeError;
                if (it->is_symlink(typeError) || !it->is_directory(typeError) || typeError)
                    continue;
                const QString name
                    = QFile::decodeName(QByteArray::fromStdString(it->path().filename().native()));
                if (name == QLatin1String(".git"))
                    continue;
                pending.push_back(folder + QLatin1Char('/') + name);
            }
        }
    }

    void removeTree(const QString &top)
    {
        std::lock_guard lock(mutex);
        const QString prefix = top + QLatin1Char('/');
        for (auto it = pathByWatch.begin(); it != pathByWatch.end();) {
            if (it.value() == top || it.value().startsWith(prefix)) {
                if (fd >= 0)
                    inotify_rm_watch(fd, it.key());
                it = pathByWatch.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::optional<QString> pathOf(int wd)
    {
        std::lock_guard lock(mutex);
        const auto it = pathByWatch.constFind(wd);
        if (it == pathByWatch.constEnd())
            return std::nullopt;
        return *it;
    }

    void forget(int wd)
    {
        std::lock_guard lock(mutex);
        pathByWatch.remove(wd);
        if (wd == headWatch)
            headWatch = -1;
    }

    int count()
    {
        std::lock_guard lock(mutex);
        return int(pathByWatch.size());
    }

    // Ends all watching. Closing a descriptor with many watches is slow, so it is closed off the
    // main thread; after this no walk can use it.
    void close()
    {
        std::lock_guard lock(mutex);
        if (fd >= 0) {
            const int closing = fd;
            QThreadPool::globalInstance()->start([closing] { ::close(closing); });
            fd = -1;
        }
        pathByWatch.clear();
        headWatch = -1;
    }
};

void addTreeInBackground(const std::shared_ptr<Watches> &watches, const QString &top)
{
    QThreadPool::globalInstance()->start([watches, top] { watches->addTree(top); });
}

// Asks git where the folder's git directory is (a linked worktree has one of its own, a
// subfolder's is above it) and watches its HEAD; nothing when the folder is in no repository.
void addHeadInBackground(const std::shared_ptr<Watches> &watches, const QString &workingDirectory)
{
    QThreadPool::globalInstance()->start([watches, workingDirectory] {
        ProcessRequest request;
        request.program = QStringLiteral("/usr/bin/git");
        request.arguments = QStringList { QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir") };
        request.workingDirectory = workingDirectory;
        request.environment = GitService::gitEnvironment();
        request.timeoutMs = 30000;
        ProcessResult result;
        try {
            result = runProcessToEnd(request);
        } catch (const ProcessError &error) {
            clog("FileSystemMonitor") << "Could not ask git for the git folder:" << error.what();
            return;
        }
        QByteArray output = result.standardOutput;
        if (output.endsWith('\n'))
            output.chop(1); // only git's line end: a folder name may end in a space
        if (result.succeeded() && !output.isEmpty())
            watches->addHead(QFile::decodeName(output));
    });
}

} // namespace

struct FileSystemMonitor::Impl {
    QUrl workingDirectory;
    QString rootPath;
    Clock &clock;
    QObject context;
    std::shared_ptr<Watches> watches; // none while idle
    // Deleted later: stop() may run inside the notifier's own signal.
    QSocketNotifier *notifier = nullptr;
    std::unique_ptr<TimerHandle> debounceWorkItem;

    Impl(QUrl url, Clock &c)
        : workingDirectory(std::move(url))
        , rootPath(QDir::cleanPath(workingDirectory.toLocalFile()))
        , clock(c)
    {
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
        const std::shared_ptr<Watches> current = watches;
        if (!current)
            return;
        bool changed = false;
        bool overflowed = false;
        alignas(struct inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(notifier ? int(notifier->socket()) : -1, buffer, sizeof buffer);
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
                    current->forget(event->wd);
                    continue;
                }
                if (current->isHeadChange(*event))
                    changed = true;
                const std::optional<QString> folder = current->pathOf(event->wd);
                if (!folder)
                    continue;
                const QString name = event->len ? QFile::decodeName(event->name) : QString();
                const QString path = name.isEmpty() ? *folder : *folder + QLatin1Char('/') + name;
                if (event->mask & IN_ISDIR) {
                    if (event->mask & IN_MOVED_FROM)
                        current->removeTree(path);
                    if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && name != QLatin1String(".git"))
                        addTreeInBackground(current, path);
                }
                if (!isInsideGitFolder(path))
                    changed = true;
            }
        }
        if (overflowed) {
            // Events were lost: folders made meanwhile may be unwatched, and anything may have changed.
            addTreeInBackground(current, rootPath);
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
        if (watches) {
            watches->close();
            watches.reset();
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
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The working directory itself may be reached through a symbolic link; folders below never are.
    const uint32_t rootMask = kWatchMask & ~uint32_t(IN_DONT_FOLLOW);
    const int rootWatch
        = fd < 0 ? -1 : inotify_add_watch(fd, QFile::encodeName(d->rootPath).constData(), rootMask);
    if (rootWatch < 0) {
        if (fd >= 0)
            ::close(fd);
        clog("FileSystemMonitor") << "Failed to create event stream";
        return;
    }
    d->watches = std::make_shared<Watches>();
    d->watches->fd = fd;
    d->watches->pathByWatch.insert(rootWatch, d->rootPath);
    d->notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(d->notifier, &QSocketNotifier::activated, &d->context, [this] { d->readEvents(); });
    // The folders below and git's HEAD are added in the background; the root is watched from here on.
    addTreeInBackground(d->watches, d->rootPath);
    addHeadInBackground(d->watches, d->rootPath);
    clog("FileSystemMonitor") << "Started monitoring" << d->rootPath;
}

void FileSystemMonitor::stop()
{
    d->stop();
}

bool FileSystemMonitor::isRunning() const
{
    return d->watches != nullptr;
}

bool FileSystemMonitor::hasPendingNotification() const
{
    return d->debounceWorkItem && d->debounceWorkItem->isActive();
}

int FileSystemMonitor::watchedFolderCount() const
{
    return d->watches ? d->watches->count() : 0;
}

bool FileSystemMonitor::isWatchingHead() const
{
    return d->watches && d->watches->watchesHead();
}

} // namespace corvane
