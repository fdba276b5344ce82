#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>
#include <thread>

// The PulseAudio sound server (PulseAudio itself, or PipeWire's server of
// the same protocol), seen from the player: whether it answers, asked with a
// bound, and a way to let go of it when it has stopped answering.
//
// The engine's PulseAudio output waits on the server without a bound: while
// it opens the output (until the client library gives up after 30 s, and
// then again through ALSA's PulseAudio device) and at each pause, seek or
// change of output (30 s per request). It does so on the engine's core
// thread, which then draws no picture and answers no request.
namespace soundserver {

// How long the server has to complete a connection before it is taken as
// not answering (ms). A healthy local server does it in a few ms, a heavily
// loaded machine in some hundreds; only a server that does not answer waits
// this long, once per file opened.
constexpr int kAnswerBoundMs = 2000;

// Where a server listens, as a socket connected to it names its other end:
// a Unix socket's path, or a TCP server's addresses (each a sockaddr_in or
// sockaddr_in6, port included).
struct Address {
    QByteArray unixPath;
    QList<QByteArray> inet;
    bool isEmpty() const { return unixPath.isEmpty() && inet.isEmpty(); }
};

// The address of a server as the client library names it ("unix:/path",
// "/path", "tcp:host:port", "tcp6:[::1]:port", "host", each perhaps after a
// "{machine-id}"); empty when it names none. A host name is looked up.
Address addressOf(const QByteArray& server);

struct Check {
    enum Answer {
        Answers,    // connected: the engine's output will come up
        Absent,     // no server here, or it refused: the engine falls back itself
        Unanswered, // took the connection and did not answer within the bound
    };
    Answer answer = Absent;
    // The server that was tried, where one was (so also for Answers).
    Address server;
};

class Cancel;

// Connects to the server the engine would use (the same client library,
// environment and configuration; never starting one) and waits at most
// kAnswerBoundMs, or until `cancel` (when given) is raised; a cancelled
// check answers Absent. Blocks: call it off the GUI thread.
Check check(const std::shared_ptr<Cancel>& cancel = {});

// Ends every connection this process holds to the server at `server`, as
// the server's own end would: the client library fails whatever waited on
// it at once, and the engine's output reports itself failed. Returns how
// many it ended.
int letGo(const Address& server);

// Runs check() on a thread of its own and reports on the object's thread.
// One check at a time. cancel() ends a check under way at once, without its
// answer, as the object's going does.
class Checker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Checker() override;

    // Starts a check unless one is running (its answer is the one awaited).
    void start();
    void cancel();

Q_SIGNALS:
    void checked(const soundserver::Check& result);

private:
    void finish(const Check& result, const std::shared_ptr<Cancel>& cancel);

    std::thread m_thread;
    std::shared_ptr<Cancel> m_cancel;
};

} // namespace soundserver
