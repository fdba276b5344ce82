#pragma once

// Servers that misbehave, for the program's start against a hostile
// desktop: each listens on a Unix socket (a path, or the abstract
// namespace) or on loopback TCP, and serves its connections on a thread of
// its own until the object goes.

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testenv {

// The address of a Unix socket: `name` in the file system, or in the
// abstract namespace (the bytes after a leading nul, no terminator). False
// when the name is too long.
inline bool unixAddress(const QByteArray& name, bool abstract, sockaddr_un* address,
                        socklen_t* length)
{
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (size_t(name.size()) + 1 >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path + (abstract ? 1 : 0), name.constData(), size_t(name.size()));
    *length = abstract ? socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()))
                       : socklen_t(sizeof *address);
    return true;
}

// A listening socket: its descriptor, -1 when it could not listen.
inline int listenUnix(const QByteArray& name, bool abstract, int backlog = 16)
{
    sockaddr_un address;
    socklen_t length = 0;
    if (!unixAddress(name, abstract, &address, &length))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                    ::listen(fd, backlog) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A Unix socket that takes connections (the kernel queues them) and never
// reads or answers: a server that is stopped, or someone else's socket.
// `full`: with no room left in its queue either, so that connecting waits
// (with a non-blocking connect, fails at once with EAGAIN).
class SilentSocket {
public:
    SilentSocket(const QByteArray& name, bool abstract, bool full = false)
    {
        m_fds.push_back(listenUnix(name, abstract, full ? 0 : 16));
        sockaddr_un address;
        socklen_t length = 0;
        if (m_fds.front() < 0 || !full || !unixAddress(name, abstract, &address, &length))
            return;
        // Once the one connection a backlog of 0 allows is queued, the next
        // does not get in.
        for (;;) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            m_fds.push_back(fd);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
                m_full = fd >= 0 && errno == EAGAIN;
                break;
            }
        }
    }
    ~SilentSocket()
    {
        for (int fd : m_fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

    // Listening, and full when asked to be.
    bool isReady() const { return m_fds.front() >= 0 && (m_fds.size() == 1 || m_full); }

private:
    std::vector<int> m_fds; // the listener, then the connections queued
    bool m_full = false;
};

// A TCP socket listening on 127.0.0.1 at a port the system picks; `port`
// receives it.
inline int listenTcp(int* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

inline int connectUnix(const QByteArray& path)
{
    sockaddr_un address;
    socklen_t length = 0;
    if (!unixAddress(path, false, &address, &length))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A server with a way of answering; see Mode. Connections it does not
// answer stay open, unread, until the object goes.
class FakeServer {
public:
    using Clock = std::chrono::steady_clock;

    enum class Mode {
        // Answers whatever comes with bytes of no protocol.
        Garbage,
        // D-Bus: "OK" to the first line (authentication accepted), then
        // garbage to whatever follows.
        AuthOkThenGarbage,
        // D-Bus: rejects the first line, naming other mechanisms, then
        // says nothing more.
        RejectedThenSilent,
        // Relays the first connection to the real bus `upstream`; every
        // later one is taken and never answered.
        FirstConnectionOnly,
        // Relays to the real bus `upstream` the authentication and Hello,
        // and all that the bus sends; what the client sends after Hello is
        // dropped, so no later call is ever answered.
        SilentAfterHello,
        // Relays to the real bus `upstream` both ways, each thing the bus
        // sends passed on `delay` after it came: a bus that works, slowly.
        DelayedAnswers,
        // The same, with only the bus's first answer (to the
        // authentication) held back `delay`, and what follows it meanwhile.
        DelayedFirstAnswer,
    };

    // Takes over `listener`, a listening socket.
    FakeServer(int listener, Mode mode, const QByteArray& upstream = {},
               std::chrono::milliseconds delay = {})
        : m_listener(listener), m_mode(mode), m_upstream(upstream), m_delay(delay)
    {
        if (m_listener < 0 || ::pipe2(m_stop, O_CLOEXEC) != 0)
            return;
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeServer()
    {
        if (m_thread.joinable()) {
            const char stop = 1;
            static_cast<void>(::write(m_stop[1], &stop, 1));
            m_thread.join();
        }
        for (int fd : {m_listener, m_stop[0], m_stop[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    bool isListening() const { return m_thread.joinable(); }
    // How many connections it has taken so far.
    int connections() const { return m_connections; }

private:
    struct Client {
        int fd = -1;
        int upstream = -1;      // the real bus, when relayed
        QByteArray fromClient;  // what the client sent and is not dealt with yet
        bool answered = false;  // said its one line (RejectedThenSilent, AuthOk...)
        bool binary = false;    // past BEGIN: D-Bus messages
        bool helloSent = false; // SilentAfterHello: Hello went up; drop the rest
        bool gone = false;      // hung up: nothing more to read from it
        // What the bus sent, held back until its time; an empty chunk is
        // the bus hanging up.
        std::deque<std::pair<Clock::time_point, QByteArray>> held;
        bool busAnswered = false; // DelayedFirstAnswer: the bus's first answer came
    };

    static void sendAll(int fd, const QByteArray& bytes)
    {
        static_cast<void>(::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL));
    }
    static QByteArray garbage()
    {
        QByteArray bytes("\xff\xfe garbage \x01\x02\x03\x04 no protocol at all\r\n");
        return bytes.repeated(4);
    }

    bool delays() const
    {
        return m_mode == Mode::DelayedAnswers || m_mode == Mode::DelayedFirstAnswer;
    }

    // Passes on what is due of what the bus sent; the milliseconds until the
    // next is, or -1 when nothing is held.
    static int passOnDue(std::vector<Client>& clients)
    {
        const Clock::time_point now = Clock::now();
        Clock::time_point next = Clock::time_point::max();
        for (Client& c : clients) {
            while (!c.held.empty() && c.held.front().first <= now) {
                if (c.held.front().second.isEmpty())
                    ::shutdown(c.fd, SHUT_WR);
                else
                    sendAll(c.fd, c.held.front().second);
                c.held.pop_front();
            }
            if (!c.held.empty())
                next = std::min(next, c.held.front().first);
        }
        if (next == Clock::time_point::max())
            return -1;
        return int(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
    }

    void serve()
    {
        std::vector<Client> clients;
        for (;;) {
            std::vector<pollfd> fds{{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            for (const Client& c : clients) {
                // An unanswered connection is left unread, as a stuck
                // server leaves it.
                const bool reads = m_mode != Mode::FirstConnectionOnly || c.upstream >= 0;
                fds.push_back({c.gone ? -1 : c.fd, short(reads ? POLLIN : 0), 0});
                fds.push_back({c.upstream, POLLIN, 0});
            }
            if (::poll(fds.data(), nfds_t(fds.size()), passOnDue(clients)) < 0)
                continue;
            if (fds[0].revents)
                break;
            // The clients polled this turn; one accepted now waits for the next.
            const size_t polled = clients.size();
            for (size_t i = 0; i < polled; ++i) {
                if (fds[2 + 2 * i].revents & (POLLIN | POLLHUP))
                    fromClient(clients[i]);
                if (fds[3 + 2 * i].revents & (POLLIN | POLLHUP))
                    fromUpstream(clients[i]);
            }
            if (fds[1].revents & POLLIN)
                accept(clients);
            passOnDue(clients);
        }
        for (const Client& c : clients) {
            ::close(c.fd);
            if (c.upstream >= 0)
                ::close(c.upstream);
        }
    }

    void accept(std::vector<Client>& clients)
    {
        Client client;
        client.fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client.fd < 0)
            return;
        ++m_connections;
        const bool relayed = m_mode == Mode::SilentAfterHello || delays() ||
                             (m_mode == Mode::FirstConnectionOnly && m_connections == 1);
        if (relayed)
            client.upstream = connectUnix(m_upstream);
        clients.push_back(client);
    }

    void fromClient(Client& c)
    {
        char chunk[4096];
        const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) {
            c.gone = true;
            if (c.upstream >= 0)
                ::shutdown(c.upstream, SHUT_WR);
            return;
        }
        const QByteArray bytes(chunk, int(n));
        switch (m_mode) {
        case Mode::Garbage:
            sendAll(c.fd, garbage());
            break;
        case Mode::AuthOkThenGarbage:
            c.fromClient += bytes;
            if (!c.answered && c.fromClient.contains("\r\n")) {
                c.answered = true;
                c.fromClient = c.fromClient.mid(c.fromClient.indexOf("\r\n") + 2);
                sendAll(c.fd, "OK 0123456789abcdef0123456789abcdef\r\n");
            }
            if (c.answered && !c.fromClient.isEmpty()) {
                c.fromClient.clear();
                sendAll(c.fd, garbage());
            }
            break;
        case Mode::RejectedThenSilent:
            c.fromClient += bytes;
            if (!c.answered && c.fromClient.contains("\r\n")) {
                c.answered = true;
                sendAll(c.fd, "REJECTED DBUS_COOKIE_SHA1 ANONYMOUS\r\n");
            }
            break;
        case Mode::FirstConnectionOnly:
        case Mode::DelayedAnswers:
        case Mode::DelayedFirstAnswer:
            if (c.upstream >= 0)
                sendAll(c.upstream, bytes);
            break;
        case Mode::SilentAfterHello:
            relayUpToHello(c, bytes);
            break;
        }
    }

    // Passes on the authentication and the first message (Hello), and
    // drops everything after.
    static void relayUpToHello(Client& c, const QByteArray& bytes)
    {
        if (c.helloSent)
            return;
        c.fromClient += bytes;
        if (!c.binary) {
            const qsizetype begin = c.fromClient.indexOf("BEGIN\r\n");
            if (begin < 0) {
                sendAll(c.upstream, c.fromClient);
                c.fromClient.clear();
                return;
            }
            sendAll(c.upstream, c.fromClient.left(begin + 7));
            c.fromClient = c.fromClient.mid(begin + 7);
            c.binary = true;
        }
        // A message: a 16-byte header start (little-endian here), its header
        // fields padded to 8 bytes, then its body.
        if (c.fromClient.size() < 16)
            return;
        const auto u32At = [&c](int at) {
            quint32 value = 0;
            for (int i = 3; i >= 0; --i)
                value = (value << 8) | uchar(c.fromClient.at(at + i));
            return value;
        };
        const quint32 body = u32At(4);
        const quint32 fields = u32At(12);
        const qsizetype size = 16 + ((fields + 7) & ~quint32(7)) + body;
        if (c.fromClient.size() < size)
            return;
        sendAll(c.upstream, c.fromClient.left(size));
        c.fromClient.clear();
        c.helloSent = true;
    }

    void fromUpstream(Client& c) const
    {
        char chunk[4096];
        const ssize_t n = ::recv(c.upstream, chunk, sizeof chunk, MSG_DONTWAIT);
        const QByteArray bytes = n > 0 ? QByteArray(chunk, int(n)) : QByteArray();
        if (n <= 0) {
            ::close(c.upstream);
            c.upstream = -1;
        }
        if (delays()) {
            // Behind what is held already, so that the order stays.
            Clock::time_point due = Clock::now();
            if (m_mode == Mode::DelayedAnswers || !c.busAnswered)
                due += m_delay;
            if (!c.held.empty())
                due = std::max(due, c.held.back().first);
            c.busAnswered = true;
            c.held.emplace_back(due, bytes);
            return;
        }
        if (bytes.isEmpty())
            ::shutdown(c.fd, SHUT_WR);
        else
            sendAll(c.fd, bytes);
    }

    int m_listener = -1;
    Mode m_mode;
    QByteArray m_upstream;
    std::chrono::milliseconds m_delay;
    int m_stop[2] = {-1, -1};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

} // namespace testenv
