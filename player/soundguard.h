#pragma once

#include "player/soundserver.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

// Keeps the sound server from holding the player, and brings the sound back
// when the server does. The engine waits on the server without a bound
// (soundserver.h), and once its output has failed it plays on with the
// null output, which plays nothing, for the rest of the file.
//  - Before each open the server is checked; the file is opened with the
//    null output when it does not answer (openNow()).
//  - While the engine should be making progress (`expectingProgress`), a
//    whole kStallMs without any has the server checked again; when it has
//    stopped answering, the open file goes on with the null output
//    (playOnWithoutSound(), once per file) and the engine's connection to it is
//    ended, which fails what the engine waits for at once.
//  - While the open file plays without sound that a server could give it
//    (moved to the null output here, or the engine's own output fell back
//    to it because the server went away or was never there), the server is
//    checked every kReturnCheckMs while the engine runs, and at each
//    change of the play state. Once it answers, the file gets its sound
//    back where it is (restoreSound()). A restore that leaves the engine
//    on the null output still (a server that answers but takes no stream)
//    makes the next wait twice as long, up to kReturnCheckMaxMs. Nothing is
//    checked while nothing plays.
//  - When the player goes, the engine's connections to the server are
//    ended first, so that taking the engine down never waits on it, and a
//    check under way is given up.
// Each loss is said once on stderr, until the server answers again.
// GUI thread only.
class SoundGuard final : public QObject {
    Q_OBJECT
public:
    // The engine is stalled when it shows no progress this long while it
    // should (the position while running, an open under way, an answer to a
    // request); the sound server is then checked (ms).
    static constexpr int kStallMs = 1000;
    // How often a server that may come back is checked while a file plays
    // without sound (ms): a failed connection, a few hundred microseconds.
    static constexpr int kReturnCheckMs = 3000;
    static constexpr int kReturnCheckMaxMs = 60000;

    // `awaitingOpen`: the player waits for checkBeforeOpen()'s answer.
    SoundGuard(std::function<bool()> awaitingOpen, std::function<bool()> expectingProgress,
               QObject* parent = nullptr);

    void checkBeforeOpen();
    // The file opened last plays with the null output (from its open on).
    void setFileWithoutSound(bool withoutSound);
    // The engine's sound output now (its name; empty with none).
    void engineOutputChanged(const QByteArray& name);
    // The engine shows progress.
    void progressed() { m_progressed = true; }
    // The engine was asked for some: the watch runs until none is expected.
    void watch();
    // Before the engine goes; `fileOpen`: a file is open or opening.
    void letGoAtExit(bool fileOpen);

Q_SIGNALS:
    void openNow(bool withoutSound);
    void playOnWithoutSound();
    // `fromNullOutput`: the program had moved the file to the null output
    // (playOnWithoutSound()); otherwise the engine's own output list fell
    // back to the null output and is to be opened again.
    void restoreSound(bool fromNullOutput);

private:
    void startCheck(bool forStall);
    void onChecked(const soundserver::Check& check);
    void onWatch();
    bool withoutServerSound() const;
    void checkForReturn();
    void sayOff(const char* what);

    const std::function<bool()> m_awaitingOpen;
    const std::function<bool()> m_expectingProgress;
    soundserver::Checker m_checker;
    bool m_checking = false;
    bool m_stallCheck = false; // the check under way is for a stall
    QTimer m_watch;
    bool m_progressed = false; // since the watch last looked
    bool m_fileWithoutSound = false;
    QByteArray m_engineOutput;
    // Since the last check for the server's return, and the wait before the
    // next.
    QElapsedTimer m_sinceReturnCheck;
    int m_returnWaitMs = kReturnCheckMs;
    // The server did not answer the last check, and the user has been told
    // (once, until it answers again).
    bool m_toldUnanswered = false;
    soundserver::Address m_server; // the server checked last
};
