#pragma once

// What the benchmark's timers from outside (mapwait, frametimes) share: a
// clock, and the program they time, started and ended. Plain POSIX and C++,
// no Qt, as those tools are.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace outside {

// A reply of the X C binding, freed with the C library.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// CLOCK_MONOTONIC, in milliseconds.
inline double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Starts `program` (argv, null-terminated) with its standard output sent to
// standard error, so that only the timer's figures go to standard output;
// `keepFromChild` (the timer's X connection) is closed in the child. -1
// when it could not fork; a program that cannot run exits with 127.
inline pid_t start(char** program, int keepFromChild, const char* timer)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    close(keepFromChild);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execvp(program[0], program);
    std::fprintf(stderr, "%s: cannot run %s\n", timer, program[0]);
    _exit(127);
}

// Ends `child`: up to 3 s to exit by itself once asked, then forced.
inline void end(pid_t child)
{
    kill(child, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

} // namespace outside
