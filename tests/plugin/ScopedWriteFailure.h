#pragma once

#include <csignal>
#include <sys/resource.h>

namespace vx::test
{
/** Every write beyond a few bytes fails while it lives (root ignores permissions, not this). */
struct ScopedWriteFailure
{
    ScopedWriteFailure()
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 8;
        setrlimit (RLIMIT_FSIZE, &small);
    }
    ~ScopedWriteFailure()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }
    rlimit saved {};
    void (*previousHandler) (int) = nullptr;
};
} // namespace vx::test
