#include "player/soundguard.h"

#include "player/mpvoptions.h"
#include "program/say.h"

#include <algorithm>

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
    startCheck(false);
}

void SoundGuard::setFileWithoutSound(bool withoutSound)
{
    m_fileWithoutSound = withoutSound;
}

void SoundGuard::engineOutputChanged(const QByteArray& name)
{
    m_engineOutput = name;
    if (!name.isEmpty() && name != mpvopt::kNoSoundOutput)
        m_returnWaitMs = kReturnCheckMs; // heard: the next loss is tried at once
}

void SoundGuard::startCheck(bool forStall)
{
    // One check at a time: the one under way answers for this one too.
    m_stallCheck = m_stallCheck || forStall;
    m_checking = true;
    m_checker.start();
}

void SoundGuard::watch()
{
    m_progressed = true;
    if (!m_watch.isActive())
        m_watch.start();
    checkForReturn();
}

void SoundGuard::onWatch()
{
    if (!m_expectingProgress()) {
        m_watch.stop();
        return;
    }
    if (m_progressed) {
        m_progressed = false;
        checkForReturn();
        return;
    }
    // A whole period without progress: the sound server is the one thing
    // the engine may wait on for good. The check's answer decides.
    startCheck(true);
}

bool SoundGuard::withoutServerSound() const
{
    return m_fileWithoutSound || m_engineOutput == mpvopt::kNoSoundOutput;
}

void SoundGuard::checkForReturn()
{
    if (!withoutServerSound() || m_checking ||
        (m_sinceReturnCheck.isValid() && m_sinceReturnCheck.elapsed() < m_returnWaitMs))
        return;
    m_sinceReturnCheck.start();
    startCheck(false);
}

void SoundGuard::onChecked(const soundserver::Check& check)
{
    const bool forStall = m_stallCheck;
    m_checking = m_stallCheck = false;
    if (!check.server.isEmpty())
        m_server = check.server;
    if (check.answer != soundserver::Check::Unanswered) {
        m_toldUnanswered = false;
        if (m_awaitingOpen()) {
            Q_EMIT openNow(false);
        } else if (check.answer == soundserver::Check::Answers && withoutServerSound()) {
            // Back (restarted, started after the program, or answering
            // again): the open file is heard again from where it is.
            const bool fromNullOutput = m_fileWithoutSound;
            m_fileWithoutSound = false;
            m_returnWaitMs = std::min(2 * m_returnWaitMs, kReturnCheckMaxMs);
            Q_EMIT restoreSound(fromNullOutput);
        }
        return;
    }
    if (m_awaitingOpen()) {
        sayOff("does not answer; playing without sound");
        Q_EMIT openNow(true);
        return;
    }
    // The engine stalled and the server does not answer: go on with the
    // null output from where the file is, and end the engine's connection,
    // which fails whatever the engine waits for from the server at once
    // (unchanged, it would wait 30 s for each request). The output is
    // changed first, so that the engine does not connect to the server
    // again; if it does, the next stall ends that connection too.
    if (!forStall || !m_expectingProgress())
        return;
    if (!m_fileWithoutSound) {
        m_fileWithoutSound = true;
        sayOff("stopped answering; playing on without sound");
        Q_EMIT playOnWithoutSound();
    }
    soundserver::letGo(m_server);
}

void SoundGuard::sayOff(const char* what)
{
    if (m_toldUnanswered)
        return;
    m_toldUnanswered = true;
    say::line(QStringLiteral("the sound server %1.").arg(QLatin1String(what)));
}

void SoundGuard::letGoAtExit(bool fileOpen)
{
    m_watch.stop();
    // Whatever the check under way would say, nobody waits for it now.
    m_checker.cancel();
    m_checking = false;
    // The engine's connections to the server end before the engine is taken
    // down, which then never waits on the server, however it is. (A server
    // that answers sees a client leave, as it does at any exit.)
    if (fileOpen || m_toldUnanswered)
        soundserver::letGo(m_server);
}
