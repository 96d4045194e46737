#pragma once

#include <csignal>
#include <sys/resource.h>

namespace corvane::test {

// While alive, this process cannot write a file past `bytes`: a write there fails with EFBIG ("File
// too large"), as one on a full disk fails with ENOSPC, without root or a small file system. Only
// the soft limit is lowered (any user may), and SIGXFSZ is ignored so the write fails instead of
// ending the process. Keep it short: every file the process writes meanwhile is held to it.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        struct rlimit lowered = m_old;
        lowered.rlim_cur = bytes;
        m_active = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isActive() const { return m_active; }

private:
    struct rlimit m_old {
    };
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_active = false;
};

} // namespace corvane::test
