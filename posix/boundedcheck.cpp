#include "posix/boundedcheck.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace bounded {

namespace {

// A child killed but not reaped yet, and a descriptor readable once it has
// ended (-1 where the system has none: Linux before 5.3).
struct Unreaped {
    pid_t pid;
    int end;
};
std::vector<Unreaped> g_unreaped;

int endDescriptor(pid_t child)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, child, 0));
#else
    return -1;
#endif
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// The child's answer on the pipe: '1' when the question holds, else '0',
// then the reply's length in bytes (host order), then the reply.
constexpr int kHeader = 1 + int(sizeof(std::uint32_t));
static_assert(kHeader + ChildCheck::kLongestReply <= PIPE_BUF,
              "an answer is written to the pipe at once");

std::uint32_t replyLength(const QByteArray& received)
{
    std::uint32_t length = 0;
    std::memcpy(&length, received.constData() + 1, sizeof length);
    return length;
}

[[noreturn]] void answerInChild(int fd, const std::function<bool(QByteArray*)>& question)
{
    ::setpgid(0, 0);
    // Never outlive the program, nor the backstop.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::alarm(unsigned(ChildCheck::kChildLifetime.count()));
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0)
        ::dup2(null, STDERR_FILENO);
    QByteArray reply;
    bool holds = question(&reply);
    if (reply.size() > ChildCheck::kLongestReply) {
        holds = false;
        reply.clear();
    }
    char answer[kHeader + ChildCheck::kLongestReply];
    answer[0] = holds ? '1' : '0';
    const auto length = std::uint32_t(reply.size());
    std::memcpy(answer + 1, &length, sizeof length);
    std::memcpy(answer + kHeader, reply.constData(), length);
    while (::write(fd, answer, kHeader + length) < 0 && errno == EINTR) {
    }
    // Nothing of the parent's runs at exit (no atexit handlers, no flush of
    // its buffers).
    ::_exit(0);
}

} // namespace

ChildCheck::ChildCheck(const std::function<bool()>& question)
{
    start([&question](QByteArray*) { return question(); });
}

ChildCheck::ChildCheck(const std::function<QByteArray()>& question)
{
    start([&question](QByteArray* reply) {
        *reply = question();
        return true;
    });
}

void ChildCheck::start(const std::function<bool(QByteArray*)>& question)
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

bool ChildCheck::answerIn() const
{
    if (m_received.size() < kHeader)
        return false;
    // A length past the longest reply is no child's answer: judged at once.
    const std::uint32_t length = replyLength(m_received);
    return length > std::uint32_t(kLongestReply) ||
           m_received.size() >= kHeader + qsizetype(length);
}

// Reads what the child says until its whole answer is in or the child is
// gone (true), or until `deadline` (false).
bool ChildCheck::collect(Clock::time_point deadline)
{
    while (!answerIn()) {
        pollfd readable{m_pipe, POLLIN, 0};
        const int polled = ::poll(&readable, 1, remainingMs(deadline));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        char buffer[PIPE_BUF];
        const ssize_t got = ::read(m_pipe, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return true; // the child ended without a whole answer
        m_received.append(buffer, qsizetype(got));
    }
    return true;
}

bool ChildCheck::ready(Clock::time_point deadline)
{
    return m_answered || collect(deadline);
}

Answer ChildCheck::wait(Clock::time_point deadline)
{
    if (m_answered)
        return m_answer;
    if (!collect(deadline)) {
        m_answer = Answer::Silent;
    } else if (answerIn() && m_received.at(0) == '1' &&
               replyLength(m_received) <= std::uint32_t(kLongestReply)) {
        m_answer = Answer::Works;
        m_reply = m_received.mid(kHeader, qsizetype(replyLength(m_received)));
    } else {
        m_answer = Answer::Fails;
    }
    m_received.clear();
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
        g_unreaped.push_back({m_child, endDescriptor(m_child)});
        m_child = -1;
        reapEnded();
    }
}

void ChildCheck::reapEnded(Clock::time_point until)
{
    for (;;) {
        std::vector<Unreaped> left;
        std::vector<pollfd> ends;
        for (const Unreaped& child : g_unreaped) {
            pid_t reaped = -1;
            do {
                reaped = ::waitpid(child.pid, nullptr, WNOHANG);
            } while (reaped < 0 && errno == EINTR);
            if (reaped != 0) {
                if (child.end >= 0)
                    ::close(child.end);
                continue;
            }
            left.push_back(child); // still going
            if (child.end >= 0)
                ends.push_back({child.end, POLLIN, 0});
        }
        g_unreaped.swap(left);
        // Killed, each is gone within milliseconds, unless it is stuck in
        // the kernel: waited for until `until` at most.
        if (ends.empty() || remainingMs(until) == 0)
            return;
        const int polled = ::poll(ends.data(), nfds_t(ends.size()), remainingMs(until));
        if (polled == 0 || (polled < 0 && errno != EINTR))
            return;
    }
}

ThreadCheck::ThreadCheck(std::function<bool()> question)
    : ThreadCheck(std::function<Answer()>(
          [question = std::move(question)] { return question() ? Answer::Works : Answer::Fails; }))
{}

ThreadCheck::ThreadCheck(std::function<Answer()> question)
{
    std::packaged_task<Answer()> task(std::move(question));
    m_answer = task.get_future();
    m_thread = std::thread(std::move(task));
}

ThreadCheck::~ThreadCheck()
{
    const bool ended = !m_answer.valid() ||
                       m_answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    // Answered, the thread only has to return: it is gone before the check.
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
}

Answer ThreadCheck::wait(Clock::time_point deadline)
{
    if (!m_answer.valid())
        return m_got;
    if (m_answer.wait_until(deadline) != std::future_status::ready)
        return Answer::Silent;
    m_got = m_answer.get();
    return m_got;
}

} // namespace bounded
