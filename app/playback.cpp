// Playback control and seek bar synchronisation: turns the user's commands
// and the player's reports into calls on the player.
#include "app/vexlorin.h"

#include "app/rounding.h"
#include "controls/seekbar.h"
#include "player/mediaplayer.h"
#include "player/volumescale.h"
#include "playlist/playlist.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Pauses a running movie; otherwise starts one that is paused or whose file is Complete. In any
// other state the command is dropped and filestate stays as it was.
void Vexlorin::PlayPauseClick(int)
{
    if (ActiveMovie1->playState() == MediaPlayer::Running) {
        filestate = kPausedByUser;
        ActiveMovie1->pause();
        return;
    }
    if (ActiveMovie1->playState() != MediaPlayer::Paused &&
        ActiveMovie1->readyState() != MediaPlayer::Complete)
        return;
    filestate = kPlayWanted;
    StartPlayback();
}

// Shared by the play command and the ready report. It leaves filestate alone, so callers settle
// that first.
void Vexlorin::StartPlayback()
{
    ActiveMovie1->run();
    if (fullscreenflag == kFullScreenWanted)
        ShowFullScreen();
    else
        ActiveMovie1->setFullScreen(false);
}

void Vexlorin::StopClick(int)
{
    // Two readings, one for each test. filestate changes before stop, so the
    // running-to-stopped report that follows does not advance.
    if (ActiveMovie1->playState() == MediaPlayer::Running ||
        ActiveMovie1->playState() == MediaPlayer::Paused) {
        filestate = kNothingAsked;
        ActiveMovie1->stop();
    }
}

void Vexlorin::NextClick(int)
{
    // Must come before the test: playlist() creates the list on first need, while canStepNext only
    // looks at an existing one and counts a missing one as empty.
    Playlist* list = playlist();
    if (!canStepNext())
        return;
    ActiveMovie1->setFullScreen(false);
    list->select(list->currentIndex() + 1);
    // Only names the file. ActiveMovie1ReadyStateChange starts it once it is ready, and only if
    // filestate is still kPlayWanted, so a step made while paused does not start playback.
    ActiveMovie1->setMediaPath(list->itemText(list->currentIndex()));
}

void Vexlorin::PreviousClick(int)
{
    Playlist* list = playlist();
    if (!canStepPrevious())
        return;
    list->select(list->currentIndex() - 1);
    ActiveMovie1->setMediaPath(list->itemText(list->currentIndex()));
}

bool Vexlorin::canStepNext() const
{
    const Playlist* list = existingPlaylist();
    const int n = list ? list->count() : 0;
    const int i = list ? list->currentIndex() : -1;
    // With three entries, index 1 may step (1 < 2) and index 2 may not. Without a list the test is
    // -1 < -1, which is false.
    return i < n - 1;
}

bool Vexlorin::canStepPrevious() const
{
    const Playlist* list = existingPlaylist();
    const int n = list ? list->count() : 0;
    const int i = list ? list->currentIndex() : -1;
    return i > 0 && n > 1;
}

// At the last entry NextClick returns early and filestate stays kPlayWanted, so a file opened
// afterwards starts by itself when ready.
void Vexlorin::ActiveMovie1StateChange(int oldState, int newState)
{
    // Automatic advance: the movie ran to its end while playing is wanted.
    if (oldState == MediaPlayer::Running && newState == MediaPlayer::Stopped &&
        filestate == kPlayWanted)
        NextClick(Next->property("index").toInt());
}

void Vexlorin::ActiveMovie1ReadyStateChange(int readyState)
{
    if (readyState != MediaPlayer::Interactive && readyState != MediaPlayer::Complete)
        return;
    FitWindow();
    const double duration = ActiveMovie1->duration();
    if (duration > 0) {
        // Written whatever click is.
        Slider1->writeMaximum(roundHalfEven(duration));
        Slider1->writeValue(0);
    }
    // Both ready states reach this test; once the first has started playback, requiring Stopped
    // keeps the second from starting it again.
    if (ActiveMovie1->playState() == MediaPlayer::Stopped && filestate == kPlayWanted)
        StartPlayback();
}

void Vexlorin::ActiveMovie1Error(int, const QString&, const QString&, int)
{
    setWindowTitle(QStringLiteral("File Error: ") + CurrentFileName());
}

void Vexlorin::ActiveMovie1Click()
{
    PlayPauseClick(PlayPause->property("index").toInt());
}

// A step never leaves the scale: the lowest level a step down starts from is
// one step above silence.
void Vexlorin::VolumeDownClick(int)
{
    if (ActiveMovie1->volume() >= volumescale::kSilent + volumescale::kStep)
        ActiveMovie1->setVolume(ActiveMovie1->volume() - volumescale::kStep);
}

void Vexlorin::VolumeUpClick(int)
{
    // A level less than one step below full stays where it is; it is not raised to full.
    if (ActiveMovie1->volume() <= volumescale::kFull - volumescale::kStep)
        ActiveMovie1->setVolume(ActiveMovie1->volume() + volumescale::kStep);
}

void Vexlorin::SetVolume(int hundredthsOfDb)
{
    ActiveMovie1->setVolume(hundredthsOfDb);
}

bool Vexlorin::CanSeek() const
{
    return ActiveMovie1->readyState() == MediaPlayer::Complete && ActiveMovie1->duration() > 0;
}

void Vexlorin::SeekTo(double seconds)
{
    // NaN is refused here because std::clamp would let it through. CanSeek also ensures a positive
    // duration, so the bounds below are in order: with 90, -5 becomes 0 and 200 becomes 90.
    if (!CanSeek() || std::isnan(seconds))
        return;
    ActiveMovie1->setPosition(std::clamp(seconds, 0.0, ActiveMovie1->duration()));
}

void Vexlorin::Slider1MouseDown(int, int, float, float)
{
    // A 16-bit count: saturate rather than wrap to negative.
    if (click < std::numeric_limits<qint16>::max())
        ++click;
}

void Vexlorin::Slider1Change()
{
    // Only a change that follows a press seeks, and one change answers all the presses counted so
    // far.
    if (click > 0) {
        ActiveMovie1->setPosition(static_cast<double>(Slider1->value()));
        // Cleared after the seek, so a position report arriving during setPosition does not move
        // the bar.
        click = 0;
    }
}

void Vexlorin::ActiveMovie1PositionChange(double, double newPosition)
{
    // While a press waits for its change, reports leave the bar where the user has it.
    if (click == 0)
        Slider1->writeValue(roundHalfEven(newPosition));
}

void Vexlorin::ActiveMovie1Timer()
{
    // Same rule as for position reports, but the position is read from the player.
    if (click == 0)
        Slider1->writeValue(roundHalfEven(ActiveMovie1->position()));
}
