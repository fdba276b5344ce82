#pragma once

#include "player/soundserver.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <functional>

// Keeps a sound server that does not answer from holding the player: the
// engine waits on the server without a bound (soundserver.h).
//  - Before each open the server is checked; the file is opened with the
//    silent output when it does not answer (openNow()).
//  - While the engine should be making progress (`expectingProgress`), a
//    whole kStallMs without any has the server checked again; when it has
//    stopped answering, the open file goes on with the silent output
//    (silenceFile(), once per file) and the engine's connection to it is
//    ended, which fails what the engine waits for at once.
//  - When the player goes, a server that does not answer is let go of
//    first, so that taking the engine down does not wait on it.
// Each change is said once on stderr, until the server answers again.
// GUI thread only.
class SoundGuard final : public QObject {
    Q_OBJECT
public:
    // The engine is stalled when it shows no progress this long while it
    // should (the position while running, an open under way, an answer to a
    // request); the sound server is then checked (ms).
    static constexpr int kStallMs = 1000;

    // `awaitingOpen`: the player waits for checkBeforeOpen()'s answer.
    SoundGuard(std::function<bool()> awaitingOpen, std::function<bool()> expectingProgress,
               QObject* parent = nullptr);

    void checkBeforeOpen();
    // The file opened last plays with the silent output (from its open on).
    void setFileSilent(bool silent) { m_fileSilent = silent; }
    // The engine shows progress.
    void progressed() { m_progressed = true; }
    // The engine was asked for some: the watch runs until none is expected.
    void watch();
    // Before the engine goes; `fileOpen`: a file is open or opening.
    void letGoAtExit(bool fileOpen);

Q_SIGNALS:
    void openNow(bool withoutSound);
    void silenceFile();

private:
    void onChecked(const soundserver::Check& check);
    void onWatch();
    void sayOff(const char* what);

    const std::function<bool()> m_awaitingOpen;
    const std::function<bool()> m_expectingProgress;
    soundserver::Checker m_checker;
    QTimer m_watch;
    bool m_progressed = false; // since the watch last looked
    bool m_fileSilent = false;
    // The server did not answer the last check, and the user has been told
    // (once, until it answers again).
    bool m_silent = false;
    QByteArray m_socket; // where the silent server was asked
};
