#pragma once

#include "app/mpris.h"
#include "program/identity.h"

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>

// The two MPRIS 2 interfaces as the bus sees them: their properties, methods
// and signals, each handed to the Mpris object, which holds the rules.

// org.mpris.MediaPlayer2 on the bus; every member asks the Mpris object.
class MprisRoot final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supported)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supported)
public:
    explicit MprisRoot(Mpris* mpris) : QDBusAbstractAdaptor(mpris), m_mpris(mpris) {}

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QLatin1String(identity::kName); }
    // The desktop entry's name without ".desktop".
    QString desktopEntry() const { return QLatin1String(identity::kAppId); }
    // The program opens files only through its playlist.
    QStringList supported() const { return {}; }

public Q_SLOTS:
    void Raise() { m_mpris->raise(); }
    void Quit() { m_mpris->quit(); }

private:
    Mpris* const m_mpris;
};

// org.mpris.MediaPlayer2.Player on the bus. The program plays at the normal
// rate only, and opens files only through its playlist (OpenUri does
// nothing, as MPRIS 2 allows).
class MprisPlayer final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ one WRITE setRate)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPlay)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ yes)
public:
    explicit MprisPlayer(Mpris* mpris) : QDBusAbstractAdaptor(mpris), m_mpris(mpris)
    {
        connect(mpris, &Mpris::seeked, this, &MprisPlayer::Seeked);
    }

    QString playbackStatus() const { return m_mpris->playbackStatus(); }
    double one() const { return 1.0; }
    QVariantMap metadata() const { return m_mpris->metadata(); }
    // A rate of 0 is Pause, as MPRIS 2 asks; any other is the normal one.
    void setRate(double rate)
    {
        if (rate == 0.0)
            m_mpris->pause();
    }
    double volume() const { return m_mpris->volume(); }
    void setVolume(double volume) { m_mpris->setVolume(volume); }
    qlonglong position() const { return m_mpris->position(); }
    bool canGoNext() const { return m_mpris->canGoNext(); }
    bool canGoPrevious() const { return m_mpris->canGoPrevious(); }
    bool canPlay() const { return m_mpris->canPlay(); }
    bool canSeek() const { return m_mpris->canSeek(); }
    bool yes() const { return true; }

public Q_SLOTS:
    void PlayPause() { m_mpris->playPause(); }
    void Play() { m_mpris->play(); }
    void Pause() { m_mpris->pause(); }
    void Stop() { m_mpris->stop(); }
    void Next() { m_mpris->next(); }
    void Previous() { m_mpris->previous(); }
    void Seek(qlonglong offset) { m_mpris->seek(offset); }
    void SetPosition(const QDBusObjectPath& track, qlonglong position)
    {
        m_mpris->setPosition(track.path(), position);
    }
    void OpenUri(const QString&) {}

Q_SIGNALS:
    void Seeked(qlonglong Position);

private:
    Mpris* const m_mpris;
};
