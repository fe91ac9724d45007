#pragma once

// The program writes its diagnostic lines to standard output, which the benchmarks keep for
// their figures.

#include <cstdio>
#include <unistd.h>

// Points the program's diagnostic line (its standard output) at 'fd' while in scope: the null
// device for a window started without a console, a file for one with a console attached.
class DiagRedirect
{
public:
    explicit DiagRedirect(int fd)
    {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        dup2(fd, STDOUT_FILENO);
    }
    ~DiagRedirect()
    {
        std::fflush(stdout);
        if (m_saved >= 0) {
            dup2(m_saved, STDOUT_FILENO);
            close(m_saved);
        }
    }
    DiagRedirect(const DiagRedirect &) = delete;
    DiagRedirect &operator=(const DiagRedirect &) = delete;

private:
    int m_saved = -1;
};
