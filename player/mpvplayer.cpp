#include "player/mpvplayer.h"

#include "desktop/screensaver.h"
#include "desktop/x11.h"
#include "paths/drivemap.h"
#include "paths/nativenames.h"
#include "picture/mpvpicture.h"
#include "picture/picturepath.h"
#include "picture/upright.h"
#include "player/fullscreenwindow.h"
#include "player/mpvoptions.h"
#include "player/volumescale.h"
#include "posix/fdio.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <alsa/asoundlib.h>
#include <mpv/client.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// The sound library prints every failed device probe on stderr (eight lines
// per file opened on a machine with no sound card). The engine goes on to
// the next output and plays silently; nothing there is for the user.
void ignoreSoundLibraryMessage(const char*, int, const char*, int, const char*, ...) {}

// The regular file at `nativePath`, opened for reading; -1 when there is
// none (missing, a FIFO, a device, a folder, a link loop). Checked before the
// open, so that no device is ever opened, and again on the open descriptor,
// so that whatever is swapped in between is never read. Non-blocking: a FIFO
// swapped in cannot hold the open.
int openRegularFile(const QString& nativePath)
{
    if (nativePath.isEmpty())
        return -1;
    const QByteArray encoded = nativenames::encode(nativePath);
    struct stat named {};
    // stat follows links: a link to a regular file is fine, a link loop fails.
    if (::stat(encoded.constData(), &named) != 0 || !S_ISREG(named.st_mode))
        return -1;
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Ids of the observed properties (reply_userdata of their change events).
enum Observed : std::uint64_t { kObsEof = 1, kObsTimePos };

// Id of the hook that turns pictures upright (reply_userdata of its event).
constexpr std::uint64_t kHookUpright = 1;

// The engine's "stop": nothing open, the window's picture kept.
int sendStop(mpv_handle* mpv)
{
    const char* cmd[] = {"stop", nullptr};
    return mpv_command_async(mpv, 0, cmd);
}

// What an asynchronous read asked for: the low byte of its reply_userdata;
// the rest is the generation of the open it belongs to.
enum Asked : std::uint64_t { kAskWidth = 1, kAskHeight, kAskRotation, kAskDuration };
constexpr int kAskBits = 8;
constexpr unsigned kAllAnswers =
    (1u << kAskWidth) | (1u << kAskHeight) | (1u << kAskRotation) | (1u << kAskDuration);

// The largest picture the component takes on (pixels): 8K, and no side
// longer than 8192. A larger movie is shown scaled down to fit, keeping its
// shape, so that the window stays within what the display system can hold
// and drawing stays affordable.
constexpr int kMaxPictureSide = 8192;
constexpr qint64 kMaxPictureArea = qint64(7680) * 4320;

QSize boundedPictureSize(QSize size)
{
    double scale = 1.0;
    scale = std::min(scale, double(kMaxPictureSide) / size.width());
    scale = std::min(scale, double(kMaxPictureSide) / size.height());
    const double area = double(size.width()) * size.height();
    scale = std::min(scale, std::sqrt(double(kMaxPictureArea) / area));
    if (scale >= 1.0)
        return size;
    return QSize(std::max(1, int(size.width() * scale)), std::max(1, int(size.height() * scale)));
}

} // namespace

MpvPlayer::MpvPlayer(QWidget* parent)
    : MediaPlayer(parent), m_screenSaver(std::make_unique<ScreenSaverBlock>()),
      m_file(std::make_unique<fdio::UniqueFd>())
{
    // The engine refuses to start unless numbers are formatted the C way;
    // the application object has set the user's locale by now.
    std::setlocale(LC_NUMERIC, "C");
    snd_lib_error_set_handler(&ignoreSoundLibraryMessage);
    // Read by the sound library when the engine connects, on the engine's
    // threads: set before the engine exists.
    for (const mpvopt::Option& property : mpvopt::kSoundServerProperties) {
        if (!qEnvironmentVariableIsSet(property.name))
            qputenv(property.name, property.value);
    }

    m_mpv.reset(mpv_create());
    if (!m_mpv)
        throw std::runtime_error("cannot create the video engine (mpv_create failed)");
    mpv_handle* const mpv = m_mpv.get();
    for (const mpvopt::Option& option : mpvopt::kOptions) {
        if (const int rc = mpv_set_option_string(mpv, option.name, option.value); rc < 0)
            throw std::runtime_error(std::string("the video engine refused option ") + option.name +
                                     "=" + option.value + ": " + mpv_error_string(rc));
    }
    // One decoding thread per core, not the engine's one more: each thread
    // holds pictures of its own (some 4 MB at 720p), and the extra one buys
    // nothing while the GUI thread is busy putting pictures on the screen.
    const QByteArray threads = QByteArray::number(std::max(1, QThread::idealThreadCount()));
    mpv_set_option_string(mpv, mpvopt::kDecoderThreads, threads.constData());
    if (const int rc = mpv_initialize(mpv); rc < 0)
        throw std::runtime_error(std::string("cannot start the video engine: ") +
                                 mpv_error_string(rc));
    mpv_request_log_messages(mpv, "error");
    // Properties are observed or read asynchronously, never with a blocking
    // call: while the engine waits for the GUI thread to draw a frame, a
    // blocking read from that thread stalls both for the engine's draw
    // time-out (hundreds of milliseconds at each file opened).
    mpv_observe_property(mpv, kObsEof, mpvopt::kEofReached, MPV_FORMAT_FLAG);
    mpv_observe_property(mpv, kObsTimePos, mpvopt::kTimePos, MPV_FORMAT_DOUBLE);
    // Runs on an engine thread: only queue the draining onto the GUI thread,
    // unless a drain is queued already (it reads every event there is).
    mpv_set_wakeup_callback(
        mpv,
        [](void* self) {
            auto* player = static_cast<MpvPlayer*>(self);
            if (player->m_drainQueued.exchange(true))
                return;
            QMetaObject::invokeMethod(
                player, [player] { player->drainEvents(); }, Qt::QueuedConnection);
        },
        this);

    // The picture's area is black wherever and whenever the engine has not
    // drawn (before the first frame, while the window grows).
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    m_picture = MpvPicture::create(picturepath::chosen(), mpv);
    if (!m_picture)
        throw std::runtime_error("the video engine can draw no picture here");
    // The stage holds the picture's window among the widgets; it is what
    // moves to the full-screen window and back.
    m_stage = QWidget::createWindowContainer(m_picture, this);
    m_stage->setFocusPolicy(Qt::NoFocus);
    // Opaque to the toolkit: the windows around it never paint their part
    // of their image under the picture, so those pages of it (8 MB under a
    // 1920x1080 picture) are never touched. X fills any part the picture
    // has not drawn yet with black (x11::fillNewAreasBlack).
    m_stage->setAttribute(Qt::WA_OpaquePaintEvent);
    m_stage->setGeometry(rect());
    x11::fillNewAreasBlack(m_picture);
    // Queued: ready-state listeners may move the picture to another window,
    // which must not happen while the toolkit is still painting it.
    connect(
        m_picture, &MpvPicture::frameDrawn, this,
        [this] {
            if (m_open == OpenStage::AwaitingFrame)
                becomeReady();
        },
        Qt::QueuedConnection);
    connect(m_picture, &MpvPicture::clicked, this, &MediaPlayer::click);
    if (m_picture->path() == PicturePath::Software) {
        // The software renderer cannot turn pictures: the engine hands it
        // every frame upright (see upright.h), planned at each file's open.
        mpv_set_property_string(mpv, mpvopt::kVideoRotate, "no");
        mpv_hook_add(mpv, kHookUpright, mpvopt::kHookPreloaded, 0);
    }

    m_tick.setInterval(kTimerIntervalMs);
    connect(&m_tick, &QTimer::timeout, this, &MediaPlayer::timer);
    m_openWatchdog.setSingleShot(true);
    m_openWatchdog.setInterval(kOpenTimeoutMs);
    connect(&m_openWatchdog, &QTimer::timeout, this, [this] {
        if (m_readyState == Complete || !m_mpv)
            return;
        request(Verb::Open, sendStop);
        fail(kLoadingFailed, QStringLiteral("the file gave no answer in time"));
    });
    m_stallWatch.setInterval(kStallMs);
    connect(&m_stallWatch, &QTimer::timeout, this, &MpvPlayer::onStallWatch);
    connect(&m_soundCheck, &soundserver::Checker::checked, this, &MpvPlayer::onSoundChecked);
}

MpvPlayer::~MpvPlayer()
{
    m_tick.stop();
    m_openWatchdog.stop();
    m_stallWatch.stop();
    // Taking the engine down waits for its core, which may be waiting on a
    // sound server that no longer answers (a pause or a seek sent to it):
    // let go of such a server first, so that the program can end.
    // Known silent: at once; otherwise asked (a few ms when it answers).
    if (m_soundServerSilent) {
        soundserver::letGo(m_soundServerSocket);
    } else if (m_open != OpenStage::None && !m_fileSoundOff) {
        const soundserver::Check check = soundserver::check();
        if (check.answer == soundserver::Check::Silent)
            soundserver::letGo(check.socketPath);
    }
    // The picture and its render context go before the engine (the stage
    // owns the picture's window).
    delete m_stage;
    m_stage = nullptr;
    m_picture = nullptr;
    delete m_fullScreenWindow;
    m_mpv.reset();
}

void MpvPlayer::EngineDeleter::operator()(mpv_handle* mpv) const
{
    mpv_set_wakeup_callback(mpv, nullptr, nullptr);
    mpv_terminate_destroy(mpv);
}

void MpvPlayer::setMediaPath(const QString& path)
{
    m_path = path;
    ++m_generation;
    m_entryId = -1;
    m_open = OpenStage::None;
    m_atEnd = m_seekPending = false;
    m_fileSoundOff = false;
    m_pictureSize = QSize();
    m_tick.stop();
    // Opening replaces the movie; it is not the end of one, so the play state
    // returns to 0 without a state change (a running-to-stopped report reads
    // as "the movie ended" to the window).
    m_playState = Stopped;
    m_screenSaver->setActive(false);
    setReadyState(Loading);

    m_file->reset(openRegularFile(drives::toNative(path)));
    if (!*m_file) {
        // Never hand the engine a FIFO, a device or a folder: opening a FIFO
        // blocks the engine for good.
        request(Verb::Open, sendStop);
        const std::uint64_t generation = m_generation;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation)
                fail(kLoadingFailed, QStringLiteral("not a readable file: ") + m_path);
        });
        return;
    }
    m_openWatchdog.start();
    // The engine opens its sound output on its core thread and waits there
    // for the server without a bound: the file is handed over once the
    // server has answered, or has been found not to.
    m_open = OpenStage::CheckingSound;
    m_soundCheck.start();
}

void MpvPlayer::onSoundChecked(const soundserver::Check& check)
{
    if (check.answer != soundserver::Check::Silent) {
        m_soundServerSilent = false;
        if (m_open == OpenStage::CheckingSound)
            startLoad(false);
        return;
    }
    m_soundServerSocket = check.socketPath;
    if (m_open == OpenStage::CheckingSound) {
        reportSoundOff("does not answer; playing without sound");
        startLoad(true);
        return;
    }
    // The engine stalled and the server does not answer: go on with the
    // silent output from where the file is, and end the engine's connection,
    // which fails whatever the engine waits for from the server at once
    // (unchanged, it would wait 30 s for each request). The output is
    // changed first, so that the engine does not connect to the server
    // again; if it does, the next stall ends that connection too.
    if (!expectingProgress())
        return;
    if (!m_fileSoundOff) {
        m_fileSoundOff = true;
        reportSoundOff("stopped answering; playing on without sound");
        request(Verb::SoundOutput, [](mpv_handle* mpv) {
            const char* output = mpvopt::kNoSoundOutput;
            return mpv_set_property_async(mpv, 0, mpvopt::kSoundOutput, MPV_FORMAT_STRING,
                                          &output);
        });
    }
    soundserver::letGo(m_soundServerSocket);
}

void MpvPlayer::reportSoundOff(const char* what)
{
    if (m_soundServerSilent)
        return;
    m_soundServerSilent = true;
    std::fprintf(stderr, "vexlorin: the sound server %s.\n", what);
    std::fflush(stderr);
}

bool MpvPlayer::expectingProgress() const
{
    if (!m_mpv)
        return false;
    const bool opening = m_open >= OpenStage::Loading && m_open < OpenStage::Open;
    const bool playing = m_open == OpenStage::Open && m_playState == Running;
    return opening || playing || m_requestsUnanswered > 0;
}

void MpvPlayer::watchForStall()
{
    m_progressed = true;
    if (!m_stallWatch.isActive())
        m_stallWatch.start();
}

void MpvPlayer::onStallWatch()
{
    if (!expectingProgress()) {
        m_stallWatch.stop();
        return;
    }
    if (m_progressed) {
        m_progressed = false;
        return;
    }
    // A whole period without progress: the sound server is the one thing
    // the engine may wait on for good. The check's answer decides.
    m_soundCheck.start();
}

void MpvPlayer::startLoad(bool withoutSound)
{
    m_open = OpenStage::Loading;
    m_fileSoundOff = withoutSound;
    watchForStall();
    setEnginePaused(true);
    // The engine opens the file checked and opened here, through its
    // descriptor, never the name again: what the name points at may have
    // changed since. The path is an argument of its own, never part of a
    // command string.
    const QByteArray opened = "/proc/self/fd/" + QByteArray::number(m_file->get());
    // The engine would call the movie by the descriptor's number; it is the
    // file's name (for the sound mixer's stream), as an option of this file
    // only. "%bytes%" takes the name as it is, commas and all.
    const QByteArray name = m_path.mid(m_path.lastIndexOf(QLatin1Char('\\')) + 1).toUtf8();
    // The sound outputs too are this file's: a change while it plays (to the
    // silent one) ends with it.
    const QByteArray outputs = withoutSound ? mpvopt::kNoSoundOutput : mpvopt::kSoundOutputs;
    const QByteArray options =
        QByteArray(mpvopt::kMediaTitle) + "=%" + QByteArray::number(name.size()) + '%' + name +
        ',' + mpvopt::kSoundOutput + "=%" + QByteArray::number(outputs.size()) + '%' + outputs;
    request(Verb::Open, [opened, options, generation = m_generation](mpv_handle* mpv) {
        const char* cmd[] = {"loadfile", opened.constData(), "replace", options.constData(),
                             nullptr};
        return mpv_command_async(mpv, generation, cmd);
    });
}

void MpvPlayer::drainEvents()
{
    // Cleared first: a wakeup from now on queues the next drain.
    m_drainQueued = false;
    while (m_mpv) {
        const mpv_event* event = mpv_wait_event(m_mpv.get(), 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
    sendWaiting();
}

void MpvPlayer::handleEvent(const mpv_event& event)
{
    // Whatever the engine's core sends shows it is not stuck; log messages
    // come from any of its threads.
    if (event.event_id != MPV_EVENT_LOG_MESSAGE)
        m_progressed = true;
    if ((event.event_id == MPV_EVENT_COMMAND_REPLY ||
         event.event_id == MPV_EVENT_SET_PROPERTY_REPLY ||
         event.event_id == MPV_EVENT_GET_PROPERTY_REPLY) &&
        m_requestsUnanswered > 0)
        --m_requestsUnanswered;
    switch (event.event_id) {
    case MPV_EVENT_COMMAND_REPLY:
        if (event.reply_userdata != 0 && event.reply_userdata == m_generation) {
            if (event.error < 0) {
                fail(event.error, QString::fromUtf8(mpv_error_string(event.error)));
                break;
            }
            const auto* reply = static_cast<const mpv_event_command*>(event.data);
            const mpv_node& result = reply->result;
            if (result.format == MPV_FORMAT_NODE_MAP) {
                for (int i = 0; i < result.u.list->num; ++i) {
                    if (qstrcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
                        result.u.list->values[i].format == MPV_FORMAT_INT64)
                        m_entryId = result.u.list->values[i].u.int64;
                }
            }
        }
        break;
    case MPV_EVENT_START_FILE: {
        const auto* start = static_cast<const mpv_event_start_file*>(event.data);
        if (m_entryId >= 0 && start->playlist_entry_id == m_entryId)
            m_open = OpenStage::Started;
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        if (m_open == OpenStage::Started)
            m_open = OpenStage::FileLoaded;
        break;
    case MPV_EVENT_VIDEO_RECONFIG:
        if (m_open == OpenStage::Open)
            askPictureAndDuration();
        break;
    case MPV_EVENT_GET_PROPERTY_REPLY:
        onAnswer(event.reply_userdata, event.error,
                 *static_cast<const mpv_event_property*>(event.data));
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        if (m_open == OpenStage::FileLoaded) {
            m_open = OpenStage::Asking;
            askPictureAndDuration();
        } else if (m_open == OpenStage::Open && m_seekPending) {
            // An exact seek lands on its target; later time-pos reports
            // follow from there.
            m_seekPending = false;
            m_timePos = m_seekTarget;
            Q_EMIT positionChange(m_seekFrom, m_seekTarget);
        }
        break;
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        if (end->playlist_entry_id != m_entryId || !current())
            break;
        m_open = OpenStage::None;
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
            fail(end->error, m_lastEngineError.isEmpty()
                                 ? QString::fromUtf8(mpv_error_string(end->error))
                                 : m_lastEngineError);
        } else if (end->reason == MPV_END_FILE_REASON_EOF || m_readyState != Complete) {
            // Ended without ever playing (no stream the engine can play).
            fail(MPV_ERROR_NOTHING_TO_PLAY, QStringLiteral("nothing to play in ") + m_path);
        }
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE:
        onPropertyChange(event.reply_userdata, *static_cast<const mpv_event_property*>(event.data));
        break;
    case MPV_EVENT_HOOK: {
        // The engine waits until the hook is continued: always continue it.
        const auto* hook = static_cast<const mpv_event_hook*>(event.data);
        if (event.reply_userdata == kHookUpright)
            planUpright();
        mpv_hook_continue(m_mpv.get(), hook->id);
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* msg = static_cast<const mpv_event_log_message*>(event.data);
        m_lastEngineError = QString::fromUtf8(msg->text).trimmed();
        break;
    }
    default:
        break;
    }
}

void MpvPlayer::onPropertyChange(std::uint64_t id, const mpv_event_property& prop)
{
    const bool has = prop.format != MPV_FORMAT_NONE && prop.data;
    switch (id) {
    case kObsEof: {
        const bool eof = has && *static_cast<const int*>(prop.data) != 0;
        if (m_open != OpenStage::Open)
            break;
        m_atEnd = eof;
        if (eof && m_playState == Running) {
            // keep-open has paused the engine on the last picture.
            m_tick.stop();
            setPlayState(Stopped);
        }
        break;
    }
    case kObsTimePos:
        m_timePos = has ? *static_cast<const double*>(prop.data) : 0.0;
        if (!std::isfinite(m_timePos))
            m_timePos = 0.0;
        break;
    default:
        break;
    }
}

void MpvPlayer::planUpright()
{
    // Blocking calls are safe here: the engine is waiting on this hook, not
    // on the GUI thread's drawing, and answers at once.
    mpv_handle* const mpv = m_mpv.get();
    mpv_node tracks{};
    upright::Plan plan;
    if (mpv_get_property(mpv, mpvopt::kTrackList, MPV_FORMAT_NODE, &tracks) >= 0) {
        plan = upright::planFor(tracks);
        mpv_free_node_contents(&tracks);
    }
    // The track is chosen here, not left to the engine, so that the filters
    // are those of the track shown.
    const QByteArray track = plan.videoTrack >= 0 ? QByteArray::number(plan.videoTrack) : "auto";
    mpv_set_property_string(mpv, mpvopt::kVideoTrack, track.constData());
    mpv_set_property_string(mpv, mpvopt::kVideoFilters, plan.filters.constData());
}

void MpvPlayer::askPictureAndDuration()
{
    const std::uint64_t tag = m_generation << kAskBits;
    m_awaitedAnswers = kAllAnswers;
    const auto ask = [this, tag](Asked kind, const char* property, mpv_format format) {
        request(
            Verb::Ask,
            [userdata = tag | kind, property, format](mpv_handle* mpv) {
                return mpv_get_property_async(mpv, userdata, property, format);
            },
            kind);
    };
    ask(kAskWidth, mpvopt::kDisplayWidth, MPV_FORMAT_INT64);
    ask(kAskHeight, mpvopt::kDisplayHeight, MPV_FORMAT_INT64);
    ask(kAskRotation, mpvopt::kShownRotation, MPV_FORMAT_INT64);
    ask(kAskDuration, mpvopt::kDuration, MPV_FORMAT_DOUBLE);
}

void MpvPlayer::onAnswer(std::uint64_t tag, int error, const mpv_event_property& prop)
{
    if ((tag >> kAskBits) != m_generation || !current())
        return; // an answer about an earlier file
    const bool has = error >= 0 && prop.format != MPV_FORMAT_NONE && prop.data;
    const auto kind = static_cast<unsigned>(tag & ((1u << kAskBits) - 1));
    switch (kind) {
    case kAskWidth:
        m_videoSize.setWidth(has ? static_cast<int>(*static_cast<const std::int64_t*>(prop.data))
                                 : 0);
        break;
    case kAskHeight:
        m_videoSize.setHeight(has ? static_cast<int>(*static_cast<const std::int64_t*>(prop.data))
                                  : 0);
        break;
    case kAskRotation:
        m_videoRotation = has ? static_cast<int>(*static_cast<const std::int64_t*>(prop.data)) : 0;
        break;
    case kAskDuration: {
        const double value = has ? *static_cast<const double*>(prop.data) : 0.0;
        m_duration = std::isfinite(value) && value > 0 ? value : 0.0;
        break;
    }
    default:
        return;
    }
    m_awaitedAnswers &= ~(1u << kind);
    if (m_awaitedAnswers != 0)
        return;
    // The picture as shown: the engine's size is the stored picture's,
    // before the quarter turns it makes when it draws.
    if (m_videoRotation % 180 == 90)
        m_videoSize.transpose();

    if (m_open == OpenStage::Open) {
        // The picture changed size while shown (a new stream). The component
        // keeps its size, which only the host decides on: the engine shows
        // the new picture whole within it, in shape, with black bars. The
        // next window-size mode written takes the new size.
        if (!m_videoSize.isEmpty())
            m_pictureSize = m_videoSize;
        return;
    }
    m_pictureSize = m_videoSize.isEmpty() ? QSize() : m_videoSize;
    m_picture->setBlank(false);
    if (!m_pictureSize.isEmpty() && m_picture->isExposed()) {
        // Ready once the first picture is on the screen.
        m_open = OpenStage::AwaitingFrame;
        m_picture->requestUpdate();
    } else {
        becomeReady();
    }
}

void MpvPlayer::becomeReady()
{
    m_open = OpenStage::Open;
    m_openWatchdog.stop();
    m_lastEngineError.clear();
    applyPictureSize();
    setReadyState(Complete);
}

void MpvPlayer::applyPictureSize()
{
    if (m_pictureSize.isEmpty())
        return; // audio only: the picture area keeps its size
    resize(boundedPictureSize(m_sizeMode == 1 ? m_pictureSize * 2 : m_pictureSize));
}

void MpvPlayer::fail(int code, const QString& description)
{
    m_openWatchdog.stop();
    m_tick.stop();
    m_open = OpenStage::None;
    m_seekPending = m_atEnd = false;
    const PlayState oldState = m_playState;
    m_playState = Stopped;
    m_readyState = Uninitialized;
    m_screenSaver->setActive(false);
    m_picture->setBlank(true);
    // The error first: a listener that opens the next file on the state
    // change must not have its caption overwritten by this file's error.
    Q_EMIT error(code, QStringLiteral("mpv"), description, 0);
    if (oldState != Stopped)
        Q_EMIT stateChange(oldState, Stopped);
}

void MpvPlayer::setPlayState(PlayState state)
{
    if (state == m_playState)
        return;
    const PlayState old = m_playState;
    m_playState = state;
    m_screenSaver->setActive(state == Running);
    Q_EMIT stateChange(old, state);
}

void MpvPlayer::setReadyState(ReadyState state)
{
    if (state == m_readyState)
        return;
    m_readyState = state;
    Q_EMIT readyStateChange(state);
}

double MpvPlayer::position() const
{
    if (m_seekPending)
        return m_seekTarget;
    return m_readyState == Complete ? m_timePos : 0.0;
}

void MpvPlayer::setPosition(double seconds)
{
    if (m_readyState != Complete || !std::isfinite(seconds))
        return;
    seekTo(seconds);
}

void MpvPlayer::seekTo(double seconds)
{
    const double length = duration();
    seconds = std::max(0.0, length > 0.0 ? std::min(seconds, length) : seconds);
    m_seekFrom = position();
    m_seekTarget = seconds;
    m_seekPending = true;
    const QByteArray target = QByteArray::number(seconds, 'f', 6);
    request(Verb::Seek, [target](mpv_handle* mpv) {
        const char* cmd[] = {"seek", target.constData(), "absolute+exact", nullptr};
        return mpv_command_async(mpv, 0, cmd);
    });
    watchForStall();
}

double MpvPlayer::duration() const
{
    return m_readyState == Complete ? m_duration : 0.0;
}

void MpvPlayer::setVolume(int hundredthsOfDb)
{
    m_volume = std::clamp(hundredthsOfDb, volumescale::kSilent, volumescale::kFull);
    request(Verb::Volume, [percent = volumescale::enginePercentOf(m_volume)](mpv_handle* mpv) {
        double value = percent;
        return mpv_set_property_async(mpv, 0, mpvopt::kVolume, MPV_FORMAT_DOUBLE, &value);
    });
}

void MpvPlayer::setWindowSizeMode(int mode)
{
    m_sizeMode = mode == 1 ? 1 : 0;
    if (m_readyState == Complete)
        applyPictureSize();
}

void MpvPlayer::run()
{
    if (m_readyState != Complete)
        return;
    if (m_atEnd) {
        m_atEnd = false;
        seekTo(0.0);
    }
    setEnginePaused(false);
    m_tick.start();
    setPlayState(Running);
    watchForStall();
}

void MpvPlayer::pause()
{
    holdStill(Paused);
}

void MpvPlayer::stop()
{
    holdStill(Stopped);
}

// Pausing and stopping both hold the picture still; stopping also returns
// to the start.
void MpvPlayer::holdStill(PlayState state)
{
    if (m_readyState != Complete)
        return;
    setEnginePaused(true);
    m_tick.stop();
    if (state == Stopped) {
        m_atEnd = false;
        seekTo(0.0);
    }
    setPlayState(state);
}

void MpvPlayer::setEnginePaused(bool paused)
{
    request(Verb::Pause, [paused](mpv_handle* mpv) {
        int flag = paused ? 1 : 0;
        return mpv_set_property_async(mpv, 0, mpvopt::kPause, MPV_FORMAT_FLAG, &flag);
    });
    watchForStall();
}

void MpvPlayer::request(Verb verb, std::function<int(mpv_handle*)> send, unsigned detail)
{
    if (!m_mpv)
        return;
    if (m_waiting.isEmpty() && m_requestsUnanswered < kMaxUnanswered) {
        if (send(m_mpv.get()) >= 0)
            ++m_requestsUnanswered;
        return;
    }
    // A burst (a person or a desktop's media keys faster than the engine
    // answers): the latest of each kind is what is wanted.
    m_waiting.removeIf([&](const Request& waiting) {
        const bool replaced = waiting.verb == verb && waiting.detail == detail;
        const bool forOldFile =
            verb == Verb::Open && (waiting.verb == Verb::Seek || waiting.verb == Verb::Ask);
        return replaced || forOldFile;
    });
    m_waiting.append({verb, detail, std::move(send)});
}

void MpvPlayer::sendWaiting()
{
    while (m_mpv && !m_waiting.isEmpty() && m_requestsUnanswered < kMaxUnanswered) {
        const Request next = m_waiting.takeFirst();
        if (next.send(m_mpv.get()) >= 0)
            ++m_requestsUnanswered;
    }
}

void MpvPlayer::setFullScreen(bool on)
{
    if (on == isFullScreen())
        return;
    if (on) {
        auto* window = new FullScreenWindow;
        m_fullScreenWindow = window;
        connect(window, &FullScreenWindow::leaveRequested, this, [this] {
            if (!isFullScreen())
                return;
            setFullScreen(false);
            Q_EMIT fullScreenLeft();
        });
        connect(window, &FullScreenWindow::closing, this, [this] { setFullScreen(false); });
        connect(window, &FullScreenWindow::closeRequested, this, [this] {
            // Closing the picture's screen closes the window hosting it.
            if (QWidget* host = this->window())
                host->close();
        });
        QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        window->setGeometry(screen->geometry());
        m_stage->setParent(window);
        m_stage->setGeometry(window->rect());
        m_stage->show();
        window->showFullScreen();
        window->activateWindow();
        window->setFocus();
        m_picture->setPointerHidesWhenIdle(true);
    } else {
        QWidget* window = m_fullScreenWindow;
        m_fullScreenWindow = nullptr;
        m_picture->setPointerHidesWhenIdle(false);
        m_stage->setParent(this);
        m_stage->setGeometry(rect());
        m_stage->show();
        if (window) {
            window->hide();
            window->deleteLater();
        }
        if (QWidget* top = this->window())
            top->activateWindow();
    }
}

void MpvPlayer::resizeEvent(QResizeEvent* event)
{
    MediaPlayer::resizeEvent(event);
    if (!isFullScreen())
        m_stage->setGeometry(rect());
}

QWindow* MpvPlayer::pictureWindow() const
{
    return m_picture;
}

PicturePath MpvPlayer::picturePath() const
{
    return m_picture->path();
}
