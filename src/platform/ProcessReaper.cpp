/*
 * Sees children that were let go of through to their end, driven by timers and QProcess signals.
 * adopt() files a process in m_entries with a single pending deadline; terminate() sends SIGTERM
 * and replaces that deadline with the one that leads to kill(). An entry normally leaves through
 * ended(), once the process reports NotRunning, and what its group still holds then moves to
 * m_stragglers with a SIGKILL timer of its own. finishAll() compresses this for quitting by
 * spinning a local event loop until ended() emits emptied().
 */
#include "platform/ProcessReaper.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Process.h"

#include <QEventLoop>
#include <QTimer>

#include <csignal>

namespace corvane {

// `deadline` is the next pending step, SIGTERM or SIGKILL, never both. `terminated` tells
// finishAll() that SIGTERM has already gone out.
struct ProcessReaper::Entry {
    Clock *clock = nullptr;
    qint64 group = 0;
    qint64 killAfterMs = 0;
    bool terminated = false;
    std::unique_ptr<TimerHandle> deadline;
};

ProcessReaper &ProcessReaper::shared()
{
    // Never destroyed: quitting calls finishAll() while the event loop still exists, and a
    // static destructor after QCoreApplication could not wait for anything.
    static ProcessReaper *reaper = new ProcessReaper;
    return *reaper;
}

ProcessReaper::ProcessReaper(QObject *parent)
    : QObject(parent)
{
}

ProcessReaper::~ProcessReaper()
{
    // Disconnected first, because waitForFinished() would otherwise reach ended(), which erases
    // from m_entries under this loop. The process objects are the reaper's children and go with
    // it.
    for (auto &[process, entry] : m_entries) {
        QObject::disconnect(process, nullptr, this, nullptr);
        process->signalGroup(SIGKILL);
        process->waitForFinished(1000); // after SIGKILL: only the reaping is left
    }
    m_entries.clear();
    for (const auto &[group, timer] : m_stragglers)
        signalProcessGroup(group, SIGKILL);
    m_stragglers.clear();
}

bool ProcessReaper::holds(const ChildProcess *process) const
{
    return m_entries.count(const_cast<ChildProcess *>(process)) > 0;
}

void ProcessReaper::adopt(ChildProcess *process, Clock &clock, qint64 terminateAfterMs, qint64 killAfterMs)
{
    if (!process)
        return;
    std::unique_ptr<Entry> &slot = m_entries[process];
    // Connected once per process: a second adopt() finds the slot filled and only renews the
    // values below.
    if (!slot) {
        slot = std::make_unique<Entry>();
        process->setParent(this);
        // Not `finished`: a process that never got to run ends without it.
        connect(process, &QProcess::stateChanged, this, [this, process](QProcess::ProcessState state) {
            if (state == QProcess::NotRunning)
                ended(process);
        });
    }
    Entry &entry = *slot;
    entry.clock = &clock;
    entry.killAfterMs = std::max<qint64>(killAfterMs, 0);
    // The child leads its own group, so its process id is the group's number too and can stand in
    // while none is recorded.
    entry.group = process->processGroup() > 1 ? process->processGroup() : process->processId();
    entry.deadline.reset();
    // No further state change will come from a process that has ended. ended() erases the entry,
    // so `entry` dangles afterwards and must not be touched.
    if (process->state() == QProcess::NotRunning) {
        ended(process);
        return;
    }
    // Tested before `<= 0` because alreadyTerminated is -1: it only starts the wait for SIGKILL,
    // while 0 sends SIGTERM now and 5000 sends it in five seconds.
    if (terminateAfterMs == alreadyTerminated) {
        entry.terminated = true;
        entry.deadline = clock.schedule(entry.killAfterMs, this, [this, process] { kill(process); });
    } else if (terminateAfterMs <= 0) {
        terminate(process);
    } else {
        entry.deadline = clock.schedule(terminateAfterMs, this, [this, process] { terminate(process); });
    }
}

void ProcessReaper::terminate(ChildProcess *process)
{
    const auto found = m_entries.find(process);
    if (found == m_entries.end() || process->state() == QProcess::NotRunning)
        return;
    Entry &entry = *found->second;
    process->signalGroup(SIGTERM);
    entry.terminated = true;
    entry.deadline = entry.clock->schedule(entry.killAfterMs, this, [this, process] { kill(process); });
}

void ProcessReaper::kill(ChildProcess *process)
{
    const auto found = m_entries.find(process);
    if (found == m_entries.end() || process->state() == QProcess::NotRunning)
        return;
    clog("Process") << "Process group" << found->second->group << "outlived SIGTERM, sending SIGKILL";
    // The entry stays until QProcess notices the end and stateChanged leads to ended().
    process->signalGroup(SIGKILL);
}

void ProcessReaper::ended(ChildProcess *process)
{
    const auto found = m_entries.find(process);
    if (found == m_entries.end())
        return;
    // Moved out before the erase, since the group, clock and grace are still needed below.
    const std::unique_ptr<Entry> entry = std::move(found->second);
    m_entries.erase(found);
    QObject::disconnect(process, nullptr, this, nullptr);
    // Other receivers (the former owner's exit handling) still get this turn's signals.
    process->deleteLater();
    // Comes before emptied(), so finishAll(), woken by that signal, already finds this group in
    // m_stragglers.
    endGroupRemains(entry->group, *entry->clock, entry->killAfterMs);
    if (m_entries.empty())
        Q_EMIT emptied();
}

void ProcessReaper::endGroupRemains(qint64 group, Clock &clock, qint64 killAfterMs)
{
    // The group's number is not reused while any member is left, so this reaches only what the
    // ended process started.
    if (!signalProcessGroup(group, SIGTERM)) {
        m_stragglers.erase(group);
        return;
    }
    m_stragglers[group] = clock.schedule(killAfterMs, this, [this, group] {
        signalProcessGroup(group, SIGKILL);
        m_stragglers.erase(group);
    });
}

bool ProcessReaper::finishAll(int graceMs)
{
    std::vector<ChildProcess *> waiting;
    // Processes that were already sent SIGTERM keep their running SIGKILL deadline and are not
    // signalled again.
    for (const auto &[process, entry] : m_entries)
        if (!entry->terminated)
            waiting.push_back(process);
    for (ChildProcess *process : waiting)
        terminate(process);

    auto waitForEmpty = [this](int ms) {
        // With no entry left, emptied() would not come and the loop would run for the full time.
        if (m_entries.empty())
            return;
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        connect(this, &ProcessReaper::emptied, &loop, &QEventLoop::quit);
        loop.exec();
    };
    waitForEmpty(graceMs);
    // Read before the SIGKILLs, as the answer concerns the grace alone: with graceMs 3000 and the
    // last process gone after 200 ms, the wait ends at 200 ms and this is true.
    const bool allEnded = m_entries.empty();
    for (const auto &[process, entry] : m_entries) {
        clog("Process") << "Process group" << entry->group << "still running at quit, sending SIGKILL";
        process->signalGroup(SIGKILL);
    }
    for (const auto &[group, timer] : m_stragglers)
        signalProcessGroup(group, SIGKILL);
    m_stragglers.clear();
    // Lets QProcess notice the killed children, so that ended() can run for them.
    waitForEmpty(1000);
    return allEnded;
}

} // namespace corvane
