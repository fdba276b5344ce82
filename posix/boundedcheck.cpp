#include "posix/boundedcheck.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace bounded {

namespace {

// Children killed but not reaped yet.
std::vector<pid_t> g_unreaped;

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

[[noreturn]] void answerInChild(int fd, const std::function<bool()>& question)
{
    ::setpgid(0, 0);
    // Never outlive the program, nor the backstop.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::alarm(unsigned(ChildCheck::kChildLifetime.count()));
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0)
        ::dup2(null, STDERR_FILENO);
    const char answer = question() ? '1' : '0';
    while (::write(fd, &answer, 1) < 0 && errno == EINTR) {
    }
    // Nothing of the parent's runs at exit (no atexit handlers, no flush of
    // its buffers).
    ::_exit(0);
}

} // namespace

ChildCheck::ChildCheck(const std::function<bool()>& question)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        m_answered = true; // nothing can be asked: as if it failed at once
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        answerInChild(fds[1], question);
    }
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        m_answered = true;
        return;
    }
    // Here too, so that a kill of the group right away reaches the child.
    ::setpgid(child, child);
    m_child = child;
    m_pipe = fds[0];
}

ChildCheck::~ChildCheck()
{
    end();
}

bool ChildCheck::ready(Clock::time_point deadline)
{
    if (m_answered)
        return true;
    for (;;) {
        pollfd readable{m_pipe, POLLIN, 0};
        const int polled = ::poll(&readable, 1, remainingMs(deadline));
        if (polled < 0 && errno == EINTR)
            continue;
        return polled > 0;
    }
}

Answer ChildCheck::wait(Clock::time_point deadline)
{
    if (m_answered)
        return m_answer;
    for (;;) {
        pollfd ready{m_pipe, POLLIN, 0};
        const int polled = ::poll(&ready, 1, remainingMs(deadline));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0) {
            m_answer = Answer::Silent;
            break;
        }
        char answer = 0;
        const ssize_t got = ::read(m_pipe, &answer, 1);
        if (got < 0 && errno == EINTR)
            continue;
        m_answer = got == 1 && answer == '1' ? Answer::Works : Answer::Fails;
        break;
    }
    m_answered = true;
    end();
    return m_answer;
}

void ChildCheck::end()
{
    if (m_pipe >= 0) {
        ::close(m_pipe);
        m_pipe = -1;
    }
    if (m_child > 0) {
        // The whole group: a program the question started goes with it.
        ::kill(-m_child, SIGKILL);
        ::kill(m_child, SIGKILL);
        g_unreaped.push_back(m_child);
        m_child = -1;
        reapEnded();
    }
}

void ChildCheck::reapEnded()
{
    std::vector<pid_t> left;
    for (const pid_t child : g_unreaped) {
        pid_t reaped = -1;
        do {
            reaped = ::waitpid(child, nullptr, WNOHANG);
        } while (reaped < 0 && errno == EINTR);
        if (reaped == 0)
            left.push_back(child); // still going
    }
    g_unreaped.swap(left);
}

} // namespace bounded
