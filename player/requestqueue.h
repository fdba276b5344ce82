#pragma once

#include <QList>
#include <functional>

// The engine's requests on their way, on the GUI thread. A request is sent
// at once while fewer than `bound` answers are owed to it; beyond that it
// waits, and only the latest of each kind is wanted:
//  - a later request of a kind replaces the one waiting, and goes after the
//    other kinds waiting (so the latest of each is sent in the order they
//    were asked);
//  - a request that changes the file drops the seeks and the questions
//    waiting about the file it replaces.
// The engine itself refuses requests once 1000 answers are owed to it.
class RequestQueue {
public:
    enum class Verb {
        ChangeFile,  // open a file, or stop: what the engine holds next
        Pause,       // pause or go on
        Seek,        // a position in the open file
        Volume,      // the sound's level
        SoundOutput, // where the sound goes
        Ask,         // a question about the open file; one per detail
    };
    // Sends the request: the engine's error code, at least 0 when an answer
    // will come.
    using Send = std::function<int()>;

    explicit RequestQueue(int bound) : m_bound(bound) {}

    // Sends at once, or waits (see above); `detail` tells questions apart.
    void request(Verb verb, Send send, unsigned detail = 0);
    // One answer came.
    void answered();
    // Sends those waiting, in order, while the bound allows.
    void sendWaiting();

    int unanswered() const { return m_unanswered; }
    int waiting() const { return static_cast<int>(m_waiting.size()); }

private:
    struct Request {
        Verb verb;
        unsigned detail;
        Send send;
    };
    void sendNow(const Send& send);

    const int m_bound;
    int m_unanswered = 0;
    QList<Request> m_waiting;
};
