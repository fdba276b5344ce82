#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

class Playlist;
class QAction;
class Vexlorin;

// The desktop's media controls (MPRIS 2: media keys, the desktop's and a
// headset's play and skip buttons): the main window offered on the session
// bus as org.mpris.MediaPlayer2.vexlorin, object /org/mpris/MediaPlayer2.
//
// A client of the window's public commands and reports, nothing more: each
// command calls the handler the window's own menu entry or key calls (a seek
// or a volume written, the window's SeekTo and SetVolume), so a command the
// program would ignore (Play with nothing open, Next at the last file,
// anything while a modal dialog is up) is ignored here too. Properties
// are read from the window and its player whenever asked; what changed is
// announced (PropertiesChanged) once the event that changed it is handled.
//
// Only where a session bus answers, from when it has (a slow one may answer
// well after the window shows: desktop/sessionbus.h); none is ever
// started for it, and nothing here waits on the bus: the name is asked for
// with a call whose answer arrives later, and signals only queue.
class Mpris final : public QObject {
    Q_OBJECT
public:
    // Lives as long as the window (its parent).
    explicit Mpris(Vexlorin* window);
    ~Mpris() override;

    static const QString kServiceName; // org.mpris.MediaPlayer2.vexlorin
    static const QString kObjectPath;  // /org/mpris/MediaPlayer2

    // The bus name held, once the bus has granted it; empty before, and for
    // good when there is no bus. A second copy of the program, finding the
    // name taken, holds kServiceName + ".instance<pid>", as MPRIS 2
    // asks of players that run more than once.
    QString serviceName() const { return m_serviceName; }

    // org.mpris.MediaPlayer2
    void raise();
    void quit();

    // org.mpris.MediaPlayer2.Player
    QString playbackStatus() const;
    QVariantMap metadata();
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    // The volume as a linear gain, 0.0 (silent) to 1.0 (full). Setting
    // holds it to that range; NaN is ignored.
    double volume() const;
    void setVolume(double gain);
    // Microseconds. Seek moves by an offset, SetPosition to a position of
    // the track open now (its id as Metadata gives it); both only while
    // canSeek, as a move of the seek bar would.
    qlonglong position() const;
    bool canSeek() const;
    void seek(qlonglong offset);
    void setPosition(const QString& track, qlonglong position);
    void playPause();
    void play();
    void pause();
    void stop();
    void next();
    void previous();

Q_SIGNALS:
    // The player's position moved by a seek (microseconds).
    void seeked(qlonglong position);

private:
    // Offers the window on `bus`, connected: its objects, then its name.
    void offer(const QDBusConnection& bus);
    void requestName(const QString& name);
    // The id of the track open now (a new one for each file opened), or
    // MPRIS 2's NoTrack.
    QString trackId();
    void watchPlaylist();
    void scheduleAnnounce();
    void announce();
    QVariantMap changeableProperties();
    // Commands are taken only when the window's own keys would be.
    bool commandsAccepted() const;
    // Calls the window's handler of `entry` with the entry's index, as the
    // entry itself does.
    void command(void (Vexlorin::*handler)(int), const QAction* entry);

    Vexlorin* const m_window;
    QDBusConnection m_bus;
    QString m_serviceName;
    QTimer m_announce; // coalesces the changes of one event into one signal
    QVariantMap m_announced;
    // The track: a new number for every file opened.
    quint64 m_track = 0;
    QString m_trackPath;
};
