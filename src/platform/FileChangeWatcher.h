#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class QFileSystemWatcher;

namespace corvane {

class Clock;
class TimerHandle;

// Watches files that other programs may write, and the folders they are in: a file replaced by a
// rename (an atomic save) or deleted and made again is a new file there, and is watched anew.
// Reports once a burst of changes has settled, so a tool that writes a file in steps (empties it,
// then appends) is looked at after its last step, not between two. Main thread only.
class FileChangeWatcher : public QObject
{
    Q_OBJECT
public:
    // Quiet time after the last change before `settled` is emitted.
    static constexpr int settleMs = 100;

    explicit FileChangeWatcher(QObject *parent = nullptr);
    ~FileChangeWatcher() override;

    // Null restores the system clock.
    void setClock(Clock *clock);

    // Watches exactly these files (a missing one from when it appears) and their folders.
    void setFiles(const QStringList &paths);
    void addFile(const QString &path);
    const QStringList &files() const { return m_files; }

Q_SIGNALS:
    // One or more watched files or folders changed, and nothing changed for settleMs since.
    void settled();

private:
    void changed();
    void rewatch();
    Clock &clock() const;

    QFileSystemWatcher *m_watcher;
    Clock *m_clock = nullptr;
    std::unique_ptr<TimerHandle> m_settle;
    QStringList m_files;
};

} // namespace corvane
