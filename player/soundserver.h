#pragma once

#include <QByteArray>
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

struct Check {
    enum Answer {
        Answers, // connected: the engine's output will come up
        Absent,  // no server here, or it refused: the engine falls back itself
        Silent,  // took the connection and did not answer within the bound
    };
    Answer answer = Absent;
    // The server's Unix socket, where one was tried (empty for a network
    // server).
    QByteArray socketPath;
};

// Connects to the server the engine would use (the same client library,
// environment and configuration; never starting one) and waits at most
// kAnswerBoundMs. Blocks: call it off the GUI thread.
Check check();

// Ends every connection this process holds to the server at `socketPath`,
// as the server's own end would: the client library fails whatever waited on
// it at once, and the engine's output reports itself failed. Returns how
// many it ended.
int letGo(const QByteArray& socketPath);

// Runs check() on a thread of its own and reports on the object's thread.
// One check at a time; the object waits for a check still running when it
// goes (at most kAnswerBoundMs).
class Checker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Checker() override;

    // Starts a check unless one is running (its answer is the one awaited).
    void start();
    bool running() const { return m_thread.joinable(); }

Q_SIGNALS:
    void checked(const soundserver::Check& result);

private:
    void finish(const Check& result);

    std::thread m_thread;
};

} // namespace soundserver
