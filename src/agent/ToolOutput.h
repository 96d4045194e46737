#pragma once

#include "agent/DecodedLine.h"
#include "agent/LineBuffer.h"
#include "platform/Process.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

class QObject;

namespace corvane::agent {

// How a tool's standard output is cut into lines.
struct OutputLineRules {
    qsizetype maxLineBytes = -1; // a longer line is dropped whole where it is read
    bool trim = false; // white space around a line is not part of it
    bool restIsLine = false; // at the end, what follows the last newline is a line too
};

// A line of a tool's output, read; or what is known of one too long to keep.
using OutputItem = std::variant<DecodedLine, LineBuffer::DroppedLine>;

// What a tool wrote since the last batch, in order.
struct OutputBatch {
    std::vector<OutputItem> lines;
    QByteArray errors; // standard error, as it came
    bool output = false; // standard output came (if only part of a line): the tool is at work
    bool overflowed = false; // a line went past the bound and is being dropped
    bool drained = false; // the last batch: everything the tool wrote before its exit
};

// Cuts bytes into lines and reads each line's JSON, on the calling thread. Empty lines are none.
class OutputLines
{
public:
    explicit OutputLines(OutputLineRules rules);
    // The lines `data` completes go to `into`; false when a line began to be dropped.
    bool cut(const char *data, qsizetype size, std::vector<OutputItem> &into);
    // The end of the output: the rest, when it counts as a line.
    void finish(std::vector<OutputItem> &into);
    void clear() { m_buffer.clear(); }

private:
    void take(const QByteArray &line, std::vector<OutputItem> &into) const;

    OutputLineRules m_rules;
    LineBuffer m_buffer;
};

// A tool's output as its process's reading thread takes it in: cut into lines and read there,
// and handed to the receiver's thread (the main thread) in batches, in order. A line too long
// to keep is dropped there too: its bytes never reach the receiver.
class ToolOutput final
    : public ChildOutputConsumer
    , public std::enable_shared_from_this<ToolOutput>
{
public:
    using Deliver = std::function<void(OutputBatch &batch)>;

    // `deliver` runs on `receiver`'s thread with each batch, until `release`.
    ToolOutput(OutputLineRules rules, QObject *receiver, Deliver deliver);
    // On the receiver's thread, before the receiver goes: nothing more is delivered, and what is
    // still read is thrown away.
    void release();
    bool isReleased() const { return m_released.load(); }

    void standardOutput(const char *data, qsizetype size) override;
    void standardError(const char *data, qsizetype size) override;
    void drained() override;

    // Read lines waiting for the receiver past this wait for it: the reader stops taking in more.
    static constexpr qsizetype kMaxWaitingBytes = 8 * 1024 * 1024;

private:
    void post(OutputBatch batch);
    // One batch per turn of the receiver's event loop: its timers and input come between.
    void deliverOne();

    OutputLines m_lines; // the reading thread's
    QElapsedTimer m_sincePost; // the reading thread's
    std::mutex m_mutex;
    std::condition_variable m_room;
    std::deque<OutputBatch> m_waiting; // under m_mutex
    qsizetype m_waitingBytes = 0; // under m_mutex
    bool m_delivering = false; // a delivery is queued; under m_mutex
    QObject *m_receiver; // under m_mutex
    Deliver m_deliver; // the receiver thread's
    std::atomic<bool> m_released { false };
};

} // namespace corvane::agent
