// Risky questions asked within a bound, as the program asks whether its
// displays and buses work and which OpenGL renderer it has. In a child
// process, each way a question can end (an answer, a reply of bytes, a
// crash, silence), and nothing left behind once the check is done: the
// child and every process it started are gone, and the child reaped. On a
// thread, the answer by the deadline, and one that comes later.

#include "childprocesses.h"
#include "posix/boundedcheck.h"
#include "testmain.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace {

using bounded::Answer;
using bounded::ChildCheck;
using bounded::ThreadCheck;

// How long a question that answers at once, or a process killed, may take
// on a loaded machine.
constexpr std::chrono::seconds kPrompt{10};
// The bound a silent question is given: it is waited out.
constexpr std::chrono::milliseconds kSilentBound{300};

// Starts one check in a child process.
using StartChild = std::function<std::unique_ptr<ChildCheck>()>;

// A check that asks `question`, of whichever kind (true or false, or bytes).
template <typename Question> StartChild inChild(Question question)
{
    return [question] { return std::make_unique<ChildCheck>(question); };
}

// Starts one check on a thread.
using StartThread = std::function<std::unique_ptr<ThreadCheck>()>;

// A check that asks `question` (true or false, or an Answer) on a thread.
template <typename Question> StartThread onThread(Question question)
{
    return [question] { return std::make_unique<ThreadCheck>(question); };
}

// Where a question on a thread waits until the test lets it go on.
class Gate {
public:
    void close()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }
    void open()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = true;
};
Gate g_gate;

[[noreturn]] void silence()
{
    for (;;)
        ::pause();
}

// Dies as a crashing question does, by a signal, leaving no core file.
[[noreturn]] void crash()
{
    ::prctl(PR_SET_DUMPABLE, 0);
    ::raise(SIGSEGV);
    ::_exit(99); // under a sanitizer that catches the signal
}

// Whether every process holding the write end of the pipe `readEnd` is gone
// (the read end then reads its end), waiting for that `bound` at most.
bool allGone(int readEnd, std::chrono::milliseconds bound)
{
    pollfd readable{readEnd, POLLIN, 0};
    if (::poll(&readable, 1, int(bound.count())) != 1)
        return false;
    char byte = 0;
    return ::read(readEnd, &byte, 1) == 0;
}

} // namespace

Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(StartChild)
Q_DECLARE_METATYPE(StartThread)

class TestBoundedCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void inChildProcess_data()
    {
        QTest::addColumn<StartChild>("start");
        QTest::addColumn<Answer>("expected");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("true") << inChild([] { return true; }) << Answer::Works << QByteArray();
        QTest::newRow("false") << inChild([] { return false; }) << Answer::Fails << QByteArray();
        QTest::newRow("crashes") << inChild([]() -> bool { crash(); }) << Answer::Fails
                                 << QByteArray();
        QTest::newRow("silent") << inChild([]() -> bool { silence(); }) << Answer::Silent
                                << QByteArray();
        // A program the question started (a bus address may name one) is
        // killed with it.
        QTest::newRow("silent, with a program of its own") << inChild([]() -> bool {
            if (::fork() == 0) {
                // Should the check not kill it, it still ends, and a failing
                // run does not hang.
                ::alarm(unsigned(ChildCheck::kChildLifetime.count()));
                silence();
            }
            silence();
        }) << Answer::Silent << QByteArray();
        // A reply of bytes (an OpenGL renderer's name), carried back whole, a
        // zero byte too.
        const QByteArray name("llvmpipe (LLVM 15.0.6, 256 bits)\0!", 35);
        QTest::newRow("bytes") << inChild([name] { return name; }) << Answer::Works << name;
        const QByteArray longest(ChildCheck::kLongestReply, 'x');
        QTest::newRow("the longest reply")
            << inChild([longest] { return longest; }) << Answer::Works << longest;
        QTest::newRow("a reply too long")
            << inChild([longest] { return longest + 'x'; }) << Answer::Fails << QByteArray();
    }

    // The answer comes by the deadline, the bytes whole; once the check is
    // done, the child and whatever it started are gone (they all hold the
    // test's pipe), and the child is reaped when asked to be, not left
    // behind as an ended process.
    void inChildProcess()
    {
        QFETCH(StartChild, start);
        QFETCH(Answer, expected);
        QFETCH(QByteArray, reply);
        const int childrenBefore = testenv::childProcesses();
        int life[2];
        QVERIFY(::pipe2(life, O_CLOEXEC) == 0);
        {
            const std::unique_ptr<ChildCheck> check = start();
            ::close(life[1]);
            const auto bound = expected == Answer::Silent ? kSilentBound : kPrompt;
            QCOMPARE(check->wait(bounded::Clock::now() + bound), expected);
            QCOMPARE(check->reply(), reply);
            // Asked again: the same, at once.
            QCOMPARE(check->wait(bounded::Clock::now()), expected);
        }
        const bool gone = allGone(life[0], kPrompt);
        ::close(life[0]);
        QVERIFY(gone);
        ChildCheck::reapEnded(bounded::Clock::now() + kPrompt);
        QCOMPARE(testenv::childProcesses(), childrenBefore);
    }

    void onItsOwnThread_data()
    {
        QTest::addColumn<StartThread>("start");
        QTest::addColumn<Answer>("expected"); // by the deadline
        QTest::addColumn<Answer>("later");    // once the question may go on
        QTest::newRow("true") << onThread([] { return true; }) << Answer::Works << Answer::Works;
        QTest::newRow("false") << onThread([] { return false; }) << Answer::Fails << Answer::Fails;
        // A library that gave up on its own time limit.
        QTest::newRow("kept waiting, and says so")
            << onThread([] { return Answer::Silent; }) << Answer::Silent << Answer::Silent;
        // Kept waiting past the deadline, then let go (as a connection cut
        // off lets the library's call return).
        QTest::newRow("silent, then let go") << onThread([] {
            g_gate.pass();
            return true;
        }) << Answer::Silent << Answer::Works;
    }

    // The answer comes by the deadline, or Silent; a question kept waiting
    // still gives its answer to a later wait once it may go on, and that
    // answer then stays.
    void onItsOwnThread()
    {
        QFETCH(StartThread, start);
        QFETCH(Answer, expected);
        QFETCH(Answer, later);
        g_gate.close();
        const std::unique_ptr<ThreadCheck> check = start();
        const auto bound = expected == Answer::Silent ? kSilentBound : kPrompt;
        QCOMPARE(check->wait(bounded::Clock::now() + bound), expected);
        g_gate.open();
        QCOMPARE(check->wait(bounded::Clock::now() + kPrompt), later);
        QCOMPARE(check->wait(bounded::Clock::now()), later);
    }
};

VEXLORIN_TEST_MAIN(TestBoundedCheck)
#include "test_boundedcheck.moc"
