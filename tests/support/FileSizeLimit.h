#pragma once

#include <csignal>

#include <sys/resource.h>

// While it lives, no file this process writes grows beyond a number of bytes, as on a disk with
// no room left: a write past it fails (EFBIG) instead of raising the signal that ends the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &m_saved) != 0)
            return;
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_applies = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_applies)
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
        if (m_signal != SIG_ERR)
            std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool applies() const { return m_applies; }

private:
    struct rlimit m_saved
    {
    };
    void (*m_signal)(int) = SIG_ERR;
    bool m_applies = false;
};
