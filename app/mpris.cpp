#include "app/mpris.h"

#include "app/mprisinterfaces.h"
#include "app/vexlorin.h"
#include "desktop/sessionbus.h"
#include "paths/drivemap.h"
#include "paths/nativenames.h"
#include "player/mediaplayer.h"
#include "player/volumescale.h"
#include "playlist/playlist.h"
#include "program/identity.h"

#include <QAction>
#include <QApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace {

const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Track ids live under the program's own path: /org/mpris is reserved.
const QString kTrackPrefix = QLatin1String(identity::kTrackPathPrefix);
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// RequestName: fail rather than wait in the queue for the name; its answers.
constexpr quint32 kDoNotQueue = 4;
constexpr quint32 kPrimaryOwner = 1;
constexpr quint32 kAlreadyOwner = 4;

constexpr double kMicroseconds = 1e6;

} // namespace

const QString Mpris::kServiceName = QLatin1String(identity::kMprisService);
const QString Mpris::kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

Mpris::Mpris(Vexlorin* window) : QObject(window), m_window(window), m_bus(QString())
{
    // Made at start by sessionbus::connectNow(), or later, once a slow bus
    // has answered: the controls appear then.
    sessionbus::whenConnected(this, [this] { offer(sessionbus::connection()); });
}

void Mpris::offer(const QDBusConnection& bus)
{
    m_bus = bus;
    new MprisRoot(this);
    new MprisPlayer(this);
    // Local bookkeeping of the connection: no call on the bus.
    if (!m_bus.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors))
        return;

    m_announce.setSingleShot(true);
    m_announce.setInterval(0);
    connect(&m_announce, &QTimer::timeout, this, &Mpris::announce);

    MediaPlayer* player = m_window->ActiveMovie1;
    connect(player, &MediaPlayer::stateChange, this, &Mpris::scheduleAnnounce);
    connect(player, &MediaPlayer::readyStateChange, this, [this](int readyState) {
        // Every file opened is a new track, the same file opened again too.
        if (readyState == MediaPlayer::Loading) {
            ++m_track;
            m_trackPath = m_window->ActiveMovie1->mediaPath();
        }
        scheduleAnnounce();
    });
    connect(player, &MediaPlayer::error, this, &Mpris::scheduleAnnounce);
    connect(player, &MediaPlayer::positionChange, this,
            [this](double, double seconds) { Q_EMIT seeked(qlonglong(seconds * kMicroseconds)); });
    // The commands that change what the window wants (filestate) or the
    // volume, whoever gave them.
    for (QAction* command : {m_window->PlayPause, m_window->Stop, m_window->Next,
                             m_window->Previous, m_window->VolumeUp, m_window->VolumeDown})
        connect(command, &QAction::triggered, this, &Mpris::scheduleAnnounce);
    if (m_window->existingPlaylist())
        watchPlaylist();
    else
        connect(m_window, &Vexlorin::playlistCreated, this, &Mpris::watchPlaylist);
    m_announced = changeableProperties();

    requestName(kServiceName);
}

Mpris::~Mpris()
{
    if (!m_bus.isConnected())
        return;
    m_bus.unregisterObject(kObjectPath);
    if (!m_serviceName.isEmpty()) {
        // Sent, not waited on: the program may be on its way out.
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
        call << m_serviceName;
        m_bus.send(call);
    }
}

void Mpris::requestName(const QString& name)
{
    // Asked for without waiting on the answer: QDBusConnection's
    // registerService() would block the GUI thread until the bus answers.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    call << name << kDoNotQueue;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, name](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<quint32> reply = *w;
                if (reply.isError())
                    return; // a bus gone silent or refusing: no media controls
                if (reply.value() == kPrimaryOwner || reply.value() == kAlreadyOwner) {
                    m_serviceName = name;
                } else if (name == kServiceName) {
                    // Another copy of the program holds the name.
                    requestName(kServiceName + QStringLiteral(".instance") +
                                QString::number(::getpid()));
                }
            });
}

void Mpris::watchPlaylist()
{
    Playlist* list = m_window->existingPlaylist();
    connect(list, &Playlist::itemSelectionChanged, this, &Mpris::scheduleAnnounce);
    QAbstractItemModel* model = list->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &Mpris::scheduleAnnounce);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &Mpris::scheduleAnnounce);
    connect(model, &QAbstractItemModel::modelReset, this, &Mpris::scheduleAnnounce);
    connect(model, &QAbstractItemModel::layoutChanged, this, &Mpris::scheduleAnnounce);
    scheduleAnnounce();
}

bool Mpris::commandsAccepted() const
{
    // The window's keys and menus are blocked while a modal dialog (the
    // playlist) is up; so are these.
    return QApplication::activeModalWidget() == nullptr;
}

void Mpris::raise()
{
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void Mpris::quit()
{
    command(&Vexlorin::ExitClick, m_window->Exit);
}

void Mpris::command(void (Vexlorin::*handler)(int), const QAction* entry)
{
    if (!commandsAccepted())
        return;
    (m_window->*handler)(entry->property("index").toInt());
    // What the window wants (filestate) may change with no report from the
    // player.
    scheduleAnnounce();
}

QString Mpris::playbackStatus() const
{
    const MediaPlayer* player = m_window->ActiveMovie1;
    switch (player->playState()) {
    case MediaPlayer::Running:
        return QStringLiteral("Playing");
    case MediaPlayer::Paused:
        return QStringLiteral("Paused");
    case MediaPlayer::Stopped:
        break;
    }
    // Playing is wanted and a file is on its way (the next one of the
    // playlist, after the last ended): the window starts it once it is ready.
    if (m_window->playWanted() && player->readyState() == MediaPlayer::Loading)
        return QStringLiteral("Playing");
    return QStringLiteral("Stopped");
}

QString Mpris::trackId()
{
    const QString path = m_window->ActiveMovie1->mediaPath();
    if (path.isEmpty())
        return kNoTrack;
    if (path != m_trackPath) {
        ++m_track;
        m_trackPath = path;
    }
    return kTrackPrefix + QString::number(m_track);
}

QVariantMap Mpris::metadata()
{
    const QString track = trackId();
    QVariantMap map;
    map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(track)));
    if (track == kNoTrack)
        return map;
    const QString path = m_window->ActiveMovie1->mediaPath();
    map.insert(QStringLiteral("xesam:title"), m_window->CurrentFileName());
    const QString native = drives::toNative(path);
    if (!native.isEmpty()) {
        // The name's bytes as they are on disk, each beyond the unreserved
        // characters and "/" percent-encoded.
        map.insert(
            QStringLiteral("xesam:url"),
            QString::fromLatin1("file://" + nativenames::encode(native).toPercentEncoding("/")));
    }
    const double seconds = m_window->ActiveMovie1->duration();
    if (seconds > 0)
        map.insert(QStringLiteral("mpris:length"),
                   qlonglong(std::llround(seconds * kMicroseconds)));
    return map;
}

bool Mpris::canGoNext() const
{
    return m_window->canStepNext();
}

bool Mpris::canGoPrevious() const
{
    return m_window->canStepPrevious();
}

bool Mpris::canPlay() const
{
    // A file that Play/Pause would start, or one that runs or is paused.
    const MediaPlayer* player = m_window->ActiveMovie1;
    return player->playState() != MediaPlayer::Stopped ||
           player->readyState() == MediaPlayer::Complete;
}

double Mpris::volume() const
{
    return volumescale::gainOf(m_window->ActiveMovie1->volume());
}

void Mpris::setVolume(double gain)
{
    // Announced whatever happens, so that a slider that asked for what the
    // program does not take (NaN, above full, while the playlist is up)
    // shows the volume the program holds.
    m_announced.remove(QStringLiteral("Volume"));
    scheduleAnnounce();
    if (!commandsAccepted() || std::isnan(gain))
        return;
    m_window->SetVolume(volumescale::levelOf(gain));
}

qlonglong Mpris::position() const
{
    return qlonglong(std::llround(m_window->ActiveMovie1->position() * kMicroseconds));
}

bool Mpris::canSeek() const
{
    return m_window->CanSeek();
}

void Mpris::seek(qlonglong offset)
{
    // Before the start is the start. Past the end is the next file, as Next
    // goes to it (started only when playing is wanted), whether the movie
    // runs or not; at the last file, the end (SeekTo).
    if (!commandsAccepted() || !m_window->CanSeek())
        return;
    const MediaPlayer* player = m_window->ActiveMovie1;
    const double to = player->position() + double(offset) / kMicroseconds;
    if (to > player->duration() && canGoNext()) {
        next();
        return;
    }
    m_window->SeekTo(std::max(0.0, to));
}

void Mpris::setPosition(const QString& track, qlonglong position)
{
    // Only for the track open now; a position outside it is ignored (with
    // nothing seekable open, the duration is 0 and SeekTo ignores it too).
    if (!commandsAccepted() || track != trackId() || position < 0)
        return;
    const double seconds = double(position) / kMicroseconds;
    if (seconds > m_window->ActiveMovie1->duration())
        return;
    m_window->SeekTo(seconds);
}

void Mpris::playPause()
{
    command(&Vexlorin::PlayPauseClick, m_window->PlayPause);
}

void Mpris::play()
{
    // Play/Pause, when it would start the movie rather than pause it.
    if (m_window->ActiveMovie1->playState() != MediaPlayer::Running)
        playPause();
}

void Mpris::pause()
{
    if (m_window->ActiveMovie1->playState() == MediaPlayer::Running)
        playPause();
}

void Mpris::stop()
{
    command(&Vexlorin::StopClick, m_window->Stop);
}

void Mpris::next()
{
    command(&Vexlorin::NextClick, m_window->Next);
}

void Mpris::previous()
{
    command(&Vexlorin::PreviousClick, m_window->Previous);
}

void Mpris::scheduleAnnounce()
{
    if (!m_announce.isActive())
        m_announce.start();
}

QVariantMap Mpris::changeableProperties()
{
    return {{QStringLiteral("PlaybackStatus"), playbackStatus()},
            {QStringLiteral("Metadata"), metadata()},
            {QStringLiteral("CanGoNext"), canGoNext()},
            {QStringLiteral("CanGoPrevious"), canGoPrevious()},
            {QStringLiteral("CanPlay"), canPlay()},
            {QStringLiteral("CanPause"), canPlay()},
            {QStringLiteral("CanSeek"), canSeek()},
            {QStringLiteral("Volume"), volume()}};
}

void Mpris::announce()
{
    const QVariantMap now = changeableProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (m_announced.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    m_announced = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kPropertiesInterface,
                                                     QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    // Only queued: a bus gone silent never holds the window up.
    m_bus.send(signal);
}
