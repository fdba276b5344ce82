#pragma once

// A real PulseAudio server that only the test talks to: a null sink, its own
// socket, runtime folder and cookie. It can be stopped as a hung server is
// (frozen), killed as a crashed one is, and started again on the same
// socket, as a person restarts their sound.

#include "sandbox.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

namespace testenv {

class SoundServer {
public:
    // How long the server may take to answer once started (ms).
    static constexpr int kStartWait = 15000;

    SoundServer() { QDir(m_sandbox.path()).mkpath(QStringLiteral("state")); }
    ~SoundServer() { stop(); }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // Where the server listens (for PULSE_SERVER), known before it starts.
    QString address() const
    {
        return m_tcpPort > 0 ? QStringLiteral("tcp:127.0.0.1:%1").arg(m_tcpPort)
                             : QStringLiteral("unix:") + socketPath();
    }
    QString socketPath() const { return m_sandbox.runtime() + QStringLiteral("/native"); }

    // Listens on loopback TCP at `port` too, and address() names it. Call
    // before start().
    void listenOnTcp(int port) { m_tcpPort = port; }

    // Starts the server (again, after kill(): on the same socket); true once
    // it answers.
    bool start()
    {
        QProcessEnvironment env = m_sandbox.environment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_sandbox.runtime());
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_sandbox.runtime());
        env.insert(QStringLiteral("PULSE_STATE_PATH"), m_sandbox.path() + QStringLiteral("/state"));
        env.remove(QStringLiteral("PULSE_SERVER"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -n: none of the system's modules (no sound card, no D-Bus, no
        // session), only a sink that plays into nothing and the sockets.
        QStringList args{QStringLiteral("-n"),
                         QStringLiteral("--daemonize=no"),
                         QStringLiteral("--exit-idle-time=-1"),
                         QStringLiteral("--use-pid-file=no"),
                         QStringLiteral("--realtime=no"),
                         QStringLiteral("--high-priority=no"),
                         QStringLiteral("--log-level=error"),
                         QStringLiteral("--log-target=stderr"),
                         QStringLiteral("-L"),
                         QStringLiteral("module-null-sink"),
                         QStringLiteral("-L"),
                         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") +
                             socketPath()};
        if (m_tcpPort > 0)
            args << QStringLiteral("-L")
                 << QStringLiteral("module-native-protocol-tcp auth-anonymous=1 "
                                   "listen=127.0.0.1 port=%1")
                        .arg(m_tcpPort);
        m_process.start(QStringLiteral("pulseaudio"), args);
        if (!m_process.waitForStarted())
            return false;
        return QTest::qWaitFor([&] { return pactl({QStringLiteral("info")}).exitCode == 0; },
                               kStartWait);
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        thaw();
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Ends the server at once, as a crash or `kill -9` does: it says
    // nothing to its clients, whose connections simply close.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

    // The server stops answering, as a hung one does, and goes on again.
    void freeze() { ::kill(pid_t(m_process.processId()), SIGSTOP); }
    void thaw() { ::kill(pid_t(m_process.processId()), SIGCONT); }

    struct Answer {
        int exitCode = -1;
        QString output;
    };
    Answer pactl(const QStringList& args) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socketPath());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("pactl"), args);
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        if (process.exitStatus() != QProcess::NormalExit)
            return {};
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
    }

    // The properties of the server's sound streams, one map per stream.
    QList<QHash<QString, QString>> streams() const
    {
        QList<QHash<QString, QString>> found;
        const Answer answer = pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
        static const QRegularExpression property(QStringLiteral("^\\s+([\\w.-]+) = \"(.*)\"$"));
        for (const QString& line : answer.output.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("Sink Input #")))
                found.append(QHash<QString, QString>());
            const QRegularExpressionMatch match = property.match(line);
            if (match.hasMatch() && !found.isEmpty())
                found.last().insert(match.captured(1), match.captured(2));
        }
        return found;
    }

    // The media names of the streams the server plays now.
    QStringList streamNames() const
    {
        QStringList names;
        for (const QHash<QString, QString>& stream : streams())
            names << stream.value(QStringLiteral("media.name"));
        return names;
    }

private:
    Sandbox m_sandbox;
    QProcess m_process;
    int m_tcpPort = 0;
};

} // namespace testenv
