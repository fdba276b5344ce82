#include "player/mpvplayer.h"

#include "desktop/screensaver.h"
#include "paths/drivemap.h"
#include "paths/nativenames.h"
#include "picture/mpvpicture.h"
#include "player/mpvoptions.h"
#include "player/soundguard.h"
#include "posix/fdio.h"
#include "x11/x11.h"

#include <fcntl.h>

#include <cmath>
#include <stdexcept>

namespace {

constexpr unsigned bit(EngineSession::Asked what)
{
    return 1u << static_cast<unsigned>(what);
}
constexpr unsigned kAllAnswers =
    bit(EngineSession::Asked::Width) | bit(EngineSession::Asked::Height) |
    bit(EngineSession::Asked::Rotation) | bit(EngineSession::Asked::Duration);

} // namespace

MpvPlayer::MpvPlayer(QWidget* parent)
    : MediaPlayer(parent), m_engine(std::make_unique<EngineSession>()),
      m_screenSaver(std::make_unique<ScreenSaverBlock>()),
      m_file(std::make_unique<fdio::UniqueFd>())
{
    makePicture();
    listenToEngine();

    m_tick.setInterval(kTimerIntervalMs);
    connect(&m_tick, &QTimer::timeout, this, &MediaPlayer::timer);
    m_openWatchdog.setSingleShot(true);
    m_openWatchdog.setInterval(kOpenTimeoutMs);
    connect(&m_openWatchdog, &QTimer::timeout, this, [this] {
        if (m_readyState == Complete)
            return;
        m_engine->stop();
        fail(EngineSession::kLoadingFailed, QStringLiteral("the file gave no answer in time"));
    });
    m_sound = std::make_unique<SoundGuard>([this] { return m_open == OpenStage::CheckingSound; },
                                           [this] { return expectingProgress(); });
    connect(m_sound.get(), &SoundGuard::openNow, this, &MpvPlayer::startLoad);
    connect(m_sound.get(), &SoundGuard::playOnWithoutSound, this,
            [this] { m_engine->setSoundOutput(mpvopt::kNoSoundOutput); });
    connect(m_sound.get(), &SoundGuard::restoreSound, this, [this](bool fromNullOutput) {
        if (fromNullOutput)
            m_engine->setSoundOutput(mpvopt::kSoundOutputs);
        else
            m_engine->reloadSoundOutput();
    });
}

MpvPlayer::~MpvPlayer()
{
    m_tick.stop();
    m_openWatchdog.stop();
    // Taking the engine down waits for its core, which may be waiting on a
    // sound server that no longer answers (a pause or a seek sent to it):
    // let go of such a server first, so that the program can end.
    m_sound->letGoAtExit(m_open != OpenStage::None);
    // The picture and its render context go before the engine (the stage
    // owns the picture's window).
    const bool leftRenderContext = !m_picture->releaseRenderContext();
    delete m_stage;
    m_stage = nullptr;
    m_picture = nullptr;
    delete m_fullScreenWindow;
    // Full screen left, its picture not back yet: the window is still here.
    delete m_leaving;
    delete m_left;
    if (leftRenderContext)
        m_engine->keepEngineAtExit();
    m_sound.reset();
    m_engine.reset();
}

void MpvPlayer::makePicture()
{
    // The picture's area is black wherever and whenever the engine has not
    // drawn (before the first frame, while the window grows).
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    m_picture = MpvPicture::create(picturepath::chosen(), m_engine->handle());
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
    listenForPreparedPictures();
    // The software renderer cannot turn pictures: the engine hands it every
    // frame upright.
    if (m_picture->path() == PicturePath::Software)
        m_engine->turnUpright();
    if (m_picture->headroom() > 0)
        m_engine->giveHeadroom(m_picture->headroom());
}

void MpvPlayer::listenToEngine()
{
    EngineSession* const engine = m_engine.get();
    connect(engine, &EngineSession::progressed, this, [this] { m_sound->progressed(); });
    connect(engine, &EngineSession::soundOutputChanged, this,
            [this](const QByteArray& name) { m_sound->engineOutputChanged(name); });
    connect(engine, &EngineSession::errorLogged, this,
            [this](const QString& text) { m_lastEngineError = text; });
    connect(engine, &EngineSession::loaded, this, &MpvPlayer::onLoaded);
    connect(engine, &EngineSession::fileStarted, this, [this](std::int64_t entry) {
        if (m_entryId >= 0 && entry == m_entryId)
            m_open = OpenStage::Started;
    });
    connect(engine, &EngineSession::fileLoaded, this, [this] {
        if (m_open == OpenStage::Started)
            m_open = OpenStage::FileLoaded;
    });
    connect(engine, &EngineSession::videoReconfigured, this, [this] {
        if (m_open == OpenStage::Open)
            askPictureAndDuration();
    });
    connect(engine, &EngineSession::playbackRestarted, this, &MpvPlayer::onPlaybackRestarted);
    connect(engine, &EngineSession::fileEnded, this, &MpvPlayer::onFileEnded);
    connect(engine, &EngineSession::answered, this, &MpvPlayer::onAnswer);
    connect(engine, &EngineSession::endReached, this, &MpvPlayer::onEndReached);
    connect(engine, &EngineSession::timeChanged, this,
            [this](std::optional<double> seconds) { m_timePos = seconds.value_or(0.0); });
}

void MpvPlayer::setMediaPath(const QString& path)
{
    m_path = path;
    ++m_generation;
    m_entryId = -1;
    m_open = OpenStage::None;
    m_atEnd = m_seekPending = false;
    m_sound->setFileWithoutSound(false);
    m_pictureSize = QSize();
    m_tick.stop();
    // Opening replaces the movie; it is not the end of one, so the play state
    // returns to 0 without a state change (a running-to-stopped report reads
    // as "the movie ended" to the window).
    m_playState = Stopped;
    m_screenSaver->setActive(false);
    setReadyState(Loading);

    // Never hand the engine a FIFO, a device or a folder: opening a FIFO
    // blocks the engine for good.
    *m_file = path.isEmpty()
                  ? fdio::UniqueFd()
                  : fdio::openRegular(nativenames::encode(drives::toNative(path)), O_RDONLY).fd;
    const bool regular = m_file->valid();
    if (!regular) {
        m_engine->stop();
        const std::uint64_t generation = m_generation;
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation)
                fail(EngineSession::kLoadingFailed,
                     QStringLiteral("not a readable file: ") + m_path);
        });
        return;
    }
    m_openWatchdog.start();
    // The engine opens its sound output on its core thread and waits there
    // for the server without a bound: the file is handed over once the
    // server has answered, or has been found not to.
    m_open = OpenStage::CheckingSound;
    m_sound->checkBeforeOpen();
}

void MpvPlayer::startLoad(bool withoutSound)
{
    m_open = OpenStage::Loading;
    m_sound->setFileWithoutSound(withoutSound);
    setEnginePaused(true);
    // The engine opens the file checked and opened here, through its
    // descriptor, never the name again: what the name points at may have
    // changed since. The path is an argument of its own, never part of a
    // command string.
    const QByteArray opened = "/proc/self/fd/" + QByteArray::number(m_file->get());
    // The engine would call the movie by the descriptor's number; it is the
    // file's name (for the sound mixer's stream), as an option of this file
    // only. "%bytes%" takes the name as it is, commas and all.
    const QByteArray name = drives::baseName(m_path).toUtf8();
    // The sound outputs too are this file's: a change while it plays (to the
    // null one) ends with it.
    const QByteArray outputs = withoutSound ? mpvopt::kNoSoundOutput : mpvopt::kSoundOutputs;
    const QByteArray options =
        QByteArray(mpvopt::kMediaTitle) + "=%" + QByteArray::number(name.size()) + '%' + name +
        ',' + mpvopt::kSoundOutput + "=%" + QByteArray::number(outputs.size()) + '%' + outputs;
    m_engine->load(opened, options, m_generation);
}

bool MpvPlayer::expectingProgress() const
{
    const bool opening = m_open >= OpenStage::Loading && m_open < OpenStage::Open;
    const bool playing = m_open == OpenStage::Open && m_playState == Running;
    return opening || playing || m_engine->unanswered() > 0;
}

void MpvPlayer::onLoaded(std::uint64_t generation, int error, std::int64_t entry)
{
    if (generation != m_generation)
        return;
    if (error < 0)
        fail(error, EngineSession::errorText(error));
    else if (entry >= 0)
        m_entryId = entry;
}

void MpvPlayer::onPlaybackRestarted()
{
    if (m_open == OpenStage::FileLoaded) {
        m_open = OpenStage::Asking;
        askPictureAndDuration();
    } else if (m_open == OpenStage::Open && m_seekPending) {
        // An exact seek lands on its target; later time-pos reports follow
        // from there.
        m_seekPending = false;
        m_timePos = m_seekTarget;
        Q_EMIT positionChange(m_seekFrom, m_seekTarget);
    }
}

void MpvPlayer::onFileEnded(std::int64_t entry, EngineSession::Ended why, int error)
{
    if (entry != m_entryId || !current())
        return;
    m_open = OpenStage::None;
    if (why == EngineSession::Ended::Error) {
        fail(error,
             m_lastEngineError.isEmpty() ? EngineSession::errorText(error) : m_lastEngineError);
    } else if (why == EngineSession::Ended::AtEnd || m_readyState != Complete) {
        // Ended without ever playing (no stream the engine can play).
        fail(EngineSession::kNothingToPlay, QStringLiteral("nothing to play in ") + m_path);
    }
}

void MpvPlayer::onEndReached(bool atEnd)
{
    if (m_open != OpenStage::Open)
        return;
    m_atEnd = atEnd;
    if (atEnd && m_playState == Running) {
        // keep-open has paused the engine on the last picture.
        m_tick.stop();
        setPlayState(Stopped);
    }
}

void MpvPlayer::askPictureAndDuration()
{
    m_awaitedAnswers = kAllAnswers;
    m_engine->ask(m_generation);
}

void MpvPlayer::onAnswer(std::uint64_t generation, EngineSession::Asked what,
                         std::optional<double> value)
{
    if (generation != m_generation || !current())
        return; // an answer about an earlier file
    using Asked = EngineSession::Asked;
    switch (what) {
    case Asked::Width:
        m_videoSize.setWidth(static_cast<int>(value.value_or(0)));
        break;
    case Asked::Height:
        m_videoSize.setHeight(static_cast<int>(value.value_or(0)));
        break;
    case Asked::Rotation:
        m_videoRotation = static_cast<int>(value.value_or(0));
        break;
    case Asked::Duration:
        m_duration = value && std::isfinite(*value) && *value > 0 ? *value : 0.0;
        break;
    default:
        return;
    }
    m_awaitedAnswers &= ~bit(what);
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
