#pragma once

// Internal to platform/store.

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvane::store {

// Copies the write-ahead log back into the store file on a thread of its own, so that a save never
// waits for it. Connections ask for a run when the log has grown (see Connection).
class Checkpointer
{
public:
    explicit Checkpointer(QString path);
    ~Checkpointer(); // finishes a run in progress, then stops
    void request();
    // Held while the log is emptied elsewhere: waits for a run in progress, and none starts.
    std::unique_lock<std::mutex> holdRuns() { return std::unique_lock(m_running); }

private:
    void run();

    QString m_path;
    std::mutex m_mutex;
    std::mutex m_running; // held through each checkpoint
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_stop = false;
    std::thread m_thread; // started by the first request
};

} // namespace corvane::store
