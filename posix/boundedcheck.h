#pragma once

#include <QByteArray>

#include <chrono>
#include <functional>
#include <future>
#include <sys/types.h>
#include <thread>

// A risky question asked within a bound: whether a display or a bus works,
// or which OpenGL renderer the display gives, where the other end may keep
// the asker waiting for good (silence, a full queue, garbage, a freeze
// half-way). The program waits no longer than it chooses, and gets one of
// three answers. Two forms, by what the question may do:
//   ChildCheck   in a child process, for a question that may start programs
//                or crash (a bus address may name a program to start, an
//                OpenGL driver may crash as it loads): the child is killed
//                whole when late, and nothing it does reaches the program.
//   ThreadCheck  on a thread, for a question that can do neither and holds
//                no lock the program needs later: it costs far less (no copy
//                of the program to make and end), and a thread left waiting
//                harms nothing.
namespace bounded {

enum class Answer {
    Works,  // the question returned true, or its reply
    Fails,  // returned false, or the child died: nothing waited on it
    Silent, // no answer by the deadline: the other end keeps one waiting
};
using Clock = std::chrono::steady_clock;

// The question runs in a process group of its own, which is killed whole
// when the answer is late (whatever programs the question started go with
// it), and it ends by itself after kChildLifetime whatever happens, should
// the program die first. Its answer comes back through a pipe: whether it
// holds, and a reply of a few bytes where the question has one to give.
class ChildCheck {
public:
    // The longest a child may live, a backstop behind every deadline (the
    // longest, a bus's, is 25 s).
    static constexpr std::chrono::seconds kChildLifetime{30};
    // The longest reply a child carries back (bytes): a name or a short
    // result. The whole answer then fits in one write to the pipe, which
    // the system makes at once, so it is in whole as soon as any of it is.
    static constexpr int kLongestReply = 4000;

    // Forks now and asks `question` in the child: Works when it returns
    // true. Call before the program has threads that may hold a lock the
    // child needs: the child of a threaded process finds every other
    // thread's locks as they were, and may wait on one for good. Threads
    // that only wait on a socket of their own (ThreadCheck's questions of
    // a display) hold none. What the child prints on stderr is dropped: the
    // program says what matters itself.
    explicit ChildCheck(const std::function<bool()>& question);
    // The same for a question whose answer is bytes: Works once they are in
    // (reply()), Fails when they are longer than kLongestReply.
    explicit ChildCheck(const std::function<QByteArray()>& question);
    // Kills the child if it still runs. A child not yet gone is reaped
    // later (reapEnded()): its end takes the system some milliseconds, which
    // the program's start need not wait for.
    ~ChildCheck();
    ChildCheck(const ChildCheck&) = delete;
    ChildCheck& operator=(const ChildCheck&) = delete;

    // The answer, waiting for it until `deadline` at most; later calls give
    // the same answer at once.
    Answer wait(Clock::time_point deadline);
    // What the question gave back, once wait() has answered Works; empty
    // otherwise, and for a question of true or false.
    const QByteArray& reply() const { return m_reply; }

    // Whether the answer is in (or the child gone), waiting for it until
    // `deadline` at most; unlike wait(), a check not answered by then goes
    // on, to be asked again later.
    bool ready(Clock::time_point deadline);
    // Readable once the answer is in: for an event loop that waits for it.
    // -1 once answered.
    int answerDescriptor() const { return m_pipe; }

    // Reaps the children of checks that were done but not yet gone when
    // their check ended, waiting for them until `until` at most: by default
    // not at all.
    static void reapEnded(Clock::time_point until = {});

private:
    void start(const std::function<bool(QByteArray* reply)>& question);
    bool collect(Clock::time_point deadline);
    bool answerIn() const;
    void end();

    pid_t m_child = -1;
    int m_pipe = -1;       // the child's answer (see answerInChild())
    QByteArray m_received; // what the pipe has given so far
    QByteArray m_reply;
    Answer m_answer = Answer::Fails;
    bool m_answered = false;
};

// The question runs on a thread of its own. A thread cannot be stopped: one
// still asking at the deadline goes on, and is left behind when the check
// ends, holding nothing but its question and the place for its answer.
class ThreadCheck {
public:
    // Starts asking `question` now: Works when it returns true.
    explicit ThreadCheck(std::function<bool()> question);
    // The same for a question that knows it was kept waiting (a library's
    // own time limit passed): it answers Silent itself.
    explicit ThreadCheck(std::function<Answer()> question);
    // Joins the thread if its question has ended; else leaves it behind.
    ~ThreadCheck();
    ThreadCheck(const ThreadCheck&) = delete;
    ThreadCheck& operator=(const ThreadCheck&) = delete;

    // The answer, waiting for it until `deadline` at most; Silent when none
    // came by then. The question goes on: a later call may still get its
    // answer (once the cause of the wait is cut off, say), which then
    // stays.
    Answer wait(Clock::time_point deadline);

private:
    std::future<Answer> m_answer;
    std::thread m_thread;
    Answer m_got = Answer::Fails;
};

} // namespace bounded
