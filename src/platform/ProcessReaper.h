#pragma once

#include <QObject>

#include <map>
#include <memory>

namespace corvane {

class ChildProcess;
class Clock;
class TimerHandle;

// Keeps child processes that their owner has let go of (a stopped or detached tool) until they
// have ended, so they are never killed and waited for by a QProcess destructor. A process that
// outlives its deadline gets SIGTERM, then SIGKILL, both to its whole process group; what is left
// of its group when it ends gets the same. Main thread only.
class ProcessReaper : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 alreadyTerminated = -1;

    static ProcessReaper &shared();

    explicit ProcessReaper(QObject *parent = nullptr);
    ~ProcessReaper() override;

    // Takes `process` over (it becomes the reaper's child). Unless it has ended by then, its group
    // gets SIGTERM after `terminateAfterMs` (or `alreadyTerminated`: it was sent by the caller) and
    // SIGKILL `killAfterMs` after that. Adopting a process again replaces its deadlines.
    void adopt(ChildProcess *process, Clock &clock, qint64 terminateAfterMs, qint64 killAfterMs);

    // What is left of a group whose leader has ended (a command the tool started in the
    // background) gets SIGTERM now and SIGKILL `killAfterMs` later, as a stop ends it.
    void endGroupRemains(qint64 group, Clock &clock, qint64 killAfterMs);

    int count() const { return int(m_entries.size()); }
    bool holds(const ChildProcess *process) const;

    // For quitting: SIGTERM to every group still waiting for one, up to `graceMs` for all to end,
    // then SIGKILL to the rest. Returns whether every process ended within the grace.
    bool finishAll(int graceMs);

Q_SIGNALS:
    void emptied();

private:
    struct Entry;
    void terminate(ChildProcess *process);
    void kill(ChildProcess *process);
    void ended(ChildProcess *process);

    std::map<ChildProcess *, std::unique_ptr<Entry>> m_entries;
    std::map<qint64, std::unique_ptr<TimerHandle>> m_stragglers; // process group → pending SIGKILL
};

} // namespace corvane
