// A child's standard output and error read on a thread of their own (ChildProcess).
#include "platform/Process.h"

#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace corvane {

struct ChildProcess::OutputReading {
    enum Ask : unsigned { drain = 1, stop = 2 };

    int output = -1; // read ends, the reading thread's
    int errors = -1;
    int wake = -1; // lives as long as this, so asking never writes to a closed descriptor
    std::atomic<unsigned> asked { 0 };
    std::shared_ptr<ChildOutputConsumer> consumer;

    ~OutputReading()
    {
        for (const int fd : { output, errors, wake })
            if (fd >= 0)
                ::close(fd);
    }
    void ask(Ask what)
    {
        asked.fetch_or(what);
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    }
};

namespace {

// Readers wait on their pipes for as long as their tools run: one thread each, never a shared
// worker's.
QThreadPool &readingThreads()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4096);
        return p;
    }();
    return *pool;
}

constexpr qsizetype kReadBytes = 256 * 1024;

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Reads once; closes the descriptor at its end or on an error.
void readOnce(int &fd, char *buffer, ChildOutputConsumer &consumer, bool isOutput)
{
    const ssize_t n = ::read(fd, buffer, size_t(kReadBytes));
    if (n > 0) {
        if (isOutput)
            consumer.standardOutput(buffer, n);
        else
            consumer.standardError(buffer, n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        closeFd(fd);
    }
}

// What the pipe holds now: all the child wrote before it ended, but nothing its own children
// go on writing after.
void readWhatIsThere(int &fd, char *buffer, ChildOutputConsumer &consumer, bool isOutput)
{
    if (fd < 0)
        return;
    int left = 0;
    if (::ioctl(fd, FIONREAD, &left) != 0)
        left = 0;
    while (left > 0) {
        const ssize_t n = ::read(fd, buffer, size_t(std::min<qsizetype>(left, kReadBytes)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (isOutput)
            consumer.standardOutput(buffer, n);
        else
            consumer.standardError(buffer, n);
        left -= int(n);
    }
}

void readUntilAsked(const std::shared_ptr<ChildProcess::OutputReading> &reading)
{
    const std::unique_ptr<char[]> buffer(new char[kReadBytes]);
    ChildOutputConsumer &consumer = *reading->consumer;
    for (;;) {
        const unsigned asked = reading->asked.load();
        if (asked & ChildProcess::OutputReading::drain) {
            readWhatIsThere(reading->output, buffer.get(), consumer, true);
            readWhatIsThere(reading->errors, buffer.get(), consumer, false);
            consumer.drained();
            break;
        }
        if (asked & ChildProcess::OutputReading::stop)
            break;
        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = { reading->wake, POLLIN, 0 };
        if (reading->output >= 0)
            fds[count++] = { reading->output, POLLIN, 0 };
        if (reading->errors >= 0)
            fds[count++] = { reading->errors, POLLIN, 0 };
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents) {
            quint64 value = 0;
            [[maybe_unused]] const ssize_t n = ::read(reading->wake, &value, sizeof value);
        }
        for (nfds_t i = 1; i < count; ++i) {
            if (!fds[i].revents)
                continue;
            if (fds[i].fd == reading->output)
                readOnce(reading->output, buffer.get(), consumer, true);
            else if (fds[i].fd == reading->errors)
                readOnce(reading->errors, buffer.get(), consumer, false);
        }
    }
    // A child still writing gets a broken pipe, as when QProcess lets go of its pipes.
    closeFd(reading->output);
    closeFd(reading->errors);
}

} // namespace

bool ChildProcess::startReadingOffThread(std::shared_ptr<ChildOutputConsumer> consumer, OpenMode mode,
                                         QString *why)
{
    auto reading = std::make_shared<OutputReading>();
    reading->consumer = std::move(consumer);
    int outputPipe[2] = { -1, -1 };
    int errorPipe[2] = { -1, -1 };
    reading->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (reading->wake < 0 || ::pipe2(outputPipe, O_CLOEXEC) != 0 || ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(errno));
        for (const int fd : { outputPipe[0], outputPipe[1], errorPipe[0], errorPipe[1] })
            if (fd >= 0)
                ::close(fd);
        return false;
    }
    reading->output = outputPipe[0];
    reading->errors = errorPipe[0];
    for (const int fd : { reading->output, reading->errors })
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The child's ends: moved onto its standard output and error in setupChildProcess().
    m_childOutput[0] = outputPipe[1];
    m_childOutput[1] = errorPipe[1];
    setProcessChannelMode(QProcess::ForwardedChannels);
    m_reading = reading;
    start(mode);
    // The child has its copies (or never came to be): ours would keep its pipes from ending.
    ::close(m_childOutput[0]);
    ::close(m_childOutput[1]);
    m_childOutput[0] = m_childOutput[1] = -1;
    readingThreads().start([reading] { readUntilAsked(reading); });
    return true;
}

bool ChildProcess::drainOutput()
{
    if (!m_reading)
        return false;
    m_reading->ask(OutputReading::drain);
    return true;
}

void ChildProcess::endOutputReading()
{
    if (m_reading)
        m_reading->ask(OutputReading::stop);
    m_reading.reset();
}

} // namespace corvane
