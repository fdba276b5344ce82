#pragma once

// A D-Bus session bus for tests: a real private dbus-daemon (fakeservers.h
// has the buses that misbehave).

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

#include <csignal>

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
                   "<allow own=\"*\"/></policy>"
                   // A desktop's session bus: many calls may wait at once.
                   "<limit name=\"max_replies_per_connection\">50000</limit>"
                   "</busconfig>\n");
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
    // The process's session bus from now on (for the toolkit made after
    // this), with no accessibility bus beside it.
    void useAsSessionBus() const
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
        qunsetenv("AT_SPI_BUS_ADDRESS");
    }
    void stop() { ::kill(pid_t(m_daemon.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(m_daemon.processId()), SIGCONT); }

private:
    QProcess m_daemon;
    QByteArray m_address;
};

} // namespace testenv
