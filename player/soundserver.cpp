#include "player/soundserver.h"

#include "posix/fdio.h"
#include "program/identity.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace soundserver {

// Raised from the GUI thread to end a check under way: the check's loop is
// woken (pa_mainloop_wakeup() may be called from any thread) and sees it.
class Cancel {
public:
    void raise()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_raised = true;
        if (m_loop)
            pa_mainloop_wakeup(m_loop);
    }
    bool raised()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_raised;
    }
    // The loop the check runs on, or null once it is going away.
    void setLoop(pa_mainloop* loop)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_loop = loop;
    }

private:
    std::mutex m_mutex;
    pa_mainloop* m_loop = nullptr;
    bool m_raised = false;
};

namespace {

// The client library's port for the native protocol over TCP.
constexpr const char* kDefaultPort = "4713";

// The addresses and port of `host`, numeric ones first without a lookup.
QList<QByteArray> inetAddressesOf(const QByteArray& host, const QByteArray& port)
{
    QList<QByteArray> found;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.constData(), port.constData(), &hints, &list) != 0)
        return found;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET || a->ai_family == AF_INET6)
            found.append(QByteArray(reinterpret_cast<const char*>(a->ai_addr), int(a->ai_addrlen)));
    }
    ::freeaddrinfo(list);
    return found;
}

// Whether two socket addresses are the same host and port (the rest of a
// sockaddr_in6, such as its flow label, aside).
bool sameInetAddress(const sockaddr_storage& peer, const QByteArray& known)
{
    if (size_t(known.size()) < sizeof(sockaddr_in))
        return false;
    sockaddr_storage other{};
    std::memcpy(&other, known.constData(), std::min(size_t(known.size()), sizeof other));
    if (peer.ss_family != other.ss_family)
        return false;
    if (peer.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(peer);
        const auto& b = reinterpret_cast<const sockaddr_in&>(other);
        return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
    }
    if (peer.ss_family == AF_INET6 && size_t(known.size()) >= sizeof(sockaddr_in6)) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(peer);
        const auto& b = reinterpret_cast<const sockaddr_in6&>(other);
        return a.sin6_port == b.sin6_port &&
               std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
    }
    return false;
}

} // namespace

Address addressOf(const QByteArray& server)
{
    Address address;
    QByteArray rest = server.trimmed();
    // A server named for one machine only: "{machine-id}address".
    if (rest.startsWith('{')) {
        const qsizetype close = rest.indexOf('}');
        if (close < 0)
            return address;
        rest.remove(0, close + 1);
    }
    if (rest.startsWith("unix:"))
        rest.remove(0, 5);
    if (rest.startsWith('/')) {
        address.unixPath = rest;
        return address;
    }
    for (const char* prefix : {"tcp4:", "tcp6:", "tcp:"}) {
        if (rest.startsWith(prefix)) {
            rest.remove(0, qsizetype(std::strlen(prefix)));
            break;
        }
    }
    if (rest.isEmpty())
        return address;
    QByteArray host = rest;
    QByteArray port = kDefaultPort;
    if (rest.startsWith('[')) {
        // "[v6 address]" or "[v6 address]:port"
        const qsizetype close = rest.indexOf(']');
        if (close < 0)
            return address;
        host = rest.mid(1, close - 1);
        if (rest.size() > close + 2 && rest.at(close + 1) == ':')
            port = rest.mid(close + 2);
    } else if (rest.count(':') == 1) {
        // "host:port"; more colons are a bare IPv6 address.
        host = rest.left(rest.indexOf(':'));
        port = rest.mid(rest.indexOf(':') + 1);
    }
    address.inet = inetAddressesOf(host, port);
    return address;
}

Check check(const std::shared_ptr<Cancel>& cancel)
{
    Check result;
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return result;
    if (cancel)
        cancel->setLoop(loop);
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), identity::kCommand);
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAnswerBoundMs);
        for (;;) {
            if (cancel && cancel->raised())
                break; // Absent: nobody waits for the answer
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                result.answer = Check::Answers;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state))
                break; // Absent
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                result.answer = Check::Unanswered;
                break;
            }
            // One turn of the loop, waiting at most until the deadline (µs),
            // or until cancelled.
            if (pa_mainloop_prepare(loop, int(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0)
                break;
        }
        if (result.answer != Check::Absent) {
            if (const char* server = pa_context_get_server(context))
                result.server = addressOf(server);
        }
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    if (cancel)
        cancel->setLoop(nullptr);
    pa_mainloop_free(loop);
    return result;
}

int letGo(const Address& server)
{
    const QByteArray& path = server.unixPath;
    if (server.isEmpty())
        return 0;
    int ended = 0;
    for (const fdio::OpenSocket& socket : fdio::openSockets()) {
        // Only a socket whose other end is that server's.
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(socket.fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            continue;
        bool toServer = false;
        if (peer.ss_family == AF_UNIX) {
            const auto& local = reinterpret_cast<const sockaddr_un&>(peer);
            toServer = !path.isEmpty() && size_t(path.size()) < sizeof local.sun_path &&
                       length > offsetof(sockaddr_un, sun_path) &&
                       std::strncmp(local.sun_path, path.constData(), sizeof local.sun_path) == 0;
        } else {
            for (const QByteArray& known : server.inet)
                toServer = toServer || sameInetAddress(peer, known);
        }
        if (toServer && ::shutdown(socket.fd, SHUT_RDWR) == 0)
            ++ended;
    }
    return ended;
}

Checker::~Checker()
{
    cancel();
}

void Checker::start()
{
    if (m_thread.joinable())
        return;
    m_cancel = std::make_shared<Cancel>();
    m_thread = std::thread([this, cancel = m_cancel] {
        const Check result = check(cancel);
        if (cancel->raised())
            return; // the object may be going; nobody waits for the answer
        // Dropped unheard if the object goes first.
        QMetaObject::invokeMethod(
            this, [this, result, cancel] { finish(result, cancel); }, Qt::QueuedConnection);
    });
}

void Checker::cancel()
{
    if (!m_thread.joinable())
        return;
    m_cancel->raise();
    m_thread.join();
}

void Checker::finish(const Check& result, const std::shared_ptr<Cancel>& cancel)
{
    if (cancel != m_cancel || cancel->raised())
        return; // cancelled after it answered
    if (m_thread.joinable())
        m_thread.join();
    Q_EMIT checked(result);
}

} // namespace soundserver
