#pragma once

// D-Bus session buses for tests: a real private dbus-daemon, and a socket
// that takes connections and never answers (a stopped or stale bus).

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testenv {

// A dbus-daemon of the test's own, listening on `folder`/bus, with no
// service activation (nothing is started on a call's behalf). Ended with
// the object, continued first if stopped.
class PrivateBus {
public:
    explicit PrivateBus(const QString& folder)
    {
        const QString config = folder + QStringLiteral("/bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:path=" +
                   QFile::encodeName(folder) +
                   "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n");
        file.close();
        m_daemon.setStandardErrorFile(QProcess::nullDevice());
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        // The daemon prints its address once it listens.
        while (m_daemon.waitForReadyRead(10000) && !m_daemon.canReadLine()) {
        }
        m_address = m_daemon.readLine().trimmed();
    }
    ~PrivateBus()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_daemon.processId()), SIGCONT);
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }

    // The address clients connect to, empty when the daemon did not start.
    QByteArray address() const { return m_address; }
    void stop() { ::kill(pid_t(m_daemon.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(m_daemon.processId()), SIGCONT); }

private:
    QProcess m_daemon;
    QByteArray m_address;
};

// A Unix socket that takes connections (the kernel queues them) and never
// reads or answers: a bus daemon that is stopped, or someone else's socket.
// `abstract`: in the abstract namespace rather than the file system.
class SilentSocket {
public:
    SilentSocket(const QByteArray& name, bool abstract, int backlog = 16)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(name.size()) + 1 >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), name.constData(), size_t(name.size()));
        // An abstract name is the bytes after the leading nul, no terminator.
        const socklen_t length =
            abstract ? socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(name.size()))
                     : socklen_t(sizeof address);
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                          ::listen(m_fd, backlog) != 0)) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~SilentSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

    bool isListening() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace testenv
