// The player's transport: what the window asks of the open file (position,
// seeking, running, pausing, stopping, volume, the window-size mode). The
// open itself, and what the engine reports, are in mpvplayer.cpp; the
// picture's changes of size (zoom, full screen) in resizing.cpp.
#include "picture/mpvpicture.h"
#include "player/mpvplayer.h"
#include "player/soundguard.h"
#include "player/volumescale.h"

#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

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

void MpvPlayer::applyPictureSize()
{
    if (m_pictureSize.isEmpty())
        return; // audio only: the picture area keeps its size
    resize(boundedPictureSize(m_sizeMode == 1 ? m_pictureSize * 2 : m_pictureSize));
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
    m_engine->seek(seconds);
    m_sound->watch();
}

double MpvPlayer::duration() const
{
    return m_readyState == Complete ? m_duration : 0.0;
}

void MpvPlayer::setVolume(int hundredthsOfDb)
{
    m_volume = std::clamp(hundredthsOfDb, volumescale::kSilent, volumescale::kFull);
    m_engine->setVolume(volumescale::enginePercentOf(m_volume));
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
    m_sound->watch();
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
    m_engine->setPaused(paused);
    m_sound->watch();
}

QWindow* MpvPlayer::pictureWindow() const
{
    return m_picture;
}

PicturePath MpvPlayer::picturePath() const
{
    return m_picture->path();
}
