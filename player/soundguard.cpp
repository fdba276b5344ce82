#include "player/soundguard.h"

#include "program/say.h"

SoundGuard::SoundGuard(std::function<bool()> awaitingOpen, std::function<bool()> expectingProgress,
                       QObject* parent)
    : QObject(parent), m_awaitingOpen(std::move(awaitingOpen)),
      m_expectingProgress(std::move(expectingProgress))
{
    m_watch.setInterval(kStallMs);
    connect(&m_watch, &QTimer::timeout, this, &SoundGuard::onWatch);
    connect(&m_checker, &soundserver::Checker::checked, this, &SoundGuard::onChecked);
}

void SoundGuard::checkBeforeOpen()
{
    m_checker.start();
}

void SoundGuard::watch()
{
    m_progressed = true;
    if (!m_watch.isActive())
        m_watch.start();
}

void SoundGuard::onWatch()
{
    if (!m_expectingProgress()) {
        m_watch.stop();
        return;
    }
    if (m_progressed) {
        m_progressed = false;
        return;
    }
    // A whole period without progress: the sound server is the one thing
    // the engine may wait on for good. The check's answer decides.
    m_checker.start();
}

void SoundGuard::onChecked(const soundserver::Check& check)
{
    if (check.answer != soundserver::Check::Silent) {
        m_silent = false;
        if (m_awaitingOpen())
            Q_EMIT openNow(false);
        return;
    }
    m_socket = check.socketPath;
    if (m_awaitingOpen()) {
        sayOff("does not answer; playing without sound");
        Q_EMIT openNow(true);
        return;
    }
    // The engine stalled and the server does not answer: go on with the
    // silent output from where the file is, and end the engine's connection,
    // which fails whatever the engine waits for from the server at once
    // (unchanged, it would wait 30 s for each request). The output is
    // changed first, so that the engine does not connect to the server
    // again; if it does, the next stall ends that connection too.
    if (!m_expectingProgress())
        return;
    if (!m_fileSilent) {
        m_fileSilent = true;
        sayOff("stopped answering; playing on without sound");
        Q_EMIT silenceFile();
    }
    soundserver::letGo(m_socket);
}

void SoundGuard::sayOff(const char* what)
{
    if (m_silent)
        return;
    m_silent = true;
    say::line(QStringLiteral("the sound server %1.").arg(QLatin1String(what)));
}

void SoundGuard::letGoAtExit(bool fileOpen)
{
    m_watch.stop();
    // Known silent: at once; otherwise asked (a few ms when it answers).
    if (m_silent) {
        soundserver::letGo(m_socket);
    } else if (fileOpen && !m_fileSilent) {
        const soundserver::Check check = soundserver::check();
        if (check.answer == soundserver::Check::Silent)
            soundserver::letGo(check.socketPath);
    }
}
