#include "player/soundserver.h"

#include "posix/fdio.h"
#include "program/identity.h"

#include <pulse/context.h>
#include <pulse/mainloop.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace soundserver {

namespace {

// The Unix socket of a server address as the client library writes it
// ("unix:/run/user/1000/pulse/native", or the path alone); empty for any
// other kind ("tcp:host:port").
QByteArray socketPathOf(const char* server)
{
    if (!server)
        return {};
    QByteArray address(server);
    if (address.startsWith("unix:"))
        address.remove(0, 5);
    return address.startsWith('/') ? address : QByteArray();
}

} // namespace

Check check()
{
    Check result;
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return result;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), identity::kCommand);
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAnswerBoundMs);
        for (;;) {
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
                result.answer = Check::Silent;
                result.socketPath = socketPathOf(pa_context_get_server(context));
                break;
            }
            // One turn of the loop, waiting at most until the deadline (µs).
            if (pa_mainloop_prepare(loop, int(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0)
                break;
        }
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    return result;
}

int letGo(const QByteArray& socketPath)
{
    if (socketPath.isEmpty() || size_t(socketPath.size()) >= sizeof(sockaddr_un::sun_path))
        return 0;
    int ended = 0;
    for (const fdio::OpenSocket& socket : fdio::openSockets()) {
        // Only a socket whose other end is that server's.
        sockaddr_un peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(socket.fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path))
            continue;
        if (std::strncmp(peer.sun_path, socketPath.constData(), sizeof peer.sun_path) == 0 &&
            ::shutdown(socket.fd, SHUT_RDWR) == 0)
            ++ended;
    }
    return ended;
}

Checker::~Checker()
{
    if (m_thread.joinable())
        m_thread.join();
}

void Checker::start()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] {
        const Check result = check();
        QMetaObject::invokeMethod(
            this, [this, result] { finish(result); }, Qt::QueuedConnection);
    });
}

void Checker::finish(const Check& result)
{
    if (m_thread.joinable())
        m_thread.join();
    Q_EMIT checked(result);
}

} // namespace soundserver
