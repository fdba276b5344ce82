// Window fitting, zoom and full screen: the window has no sizing frame of
// its own, so this is the only way its size changes.
#include "app/vexlorin.h"

#include "controls/seekbar.h"
#include "controls/twips.h"
#include "paths/drivemap.h"
#include "player/mediaplayer.h"
#include "program/identity.h"

QString Vexlorin::CurrentFileName() const
{
    return drives::baseName(ActiveMovie1->mediaPath());
}

void Vexlorin::FitWindow()
{
    if (fullscreenflag == kFullScreenWanted) {
        ShowFullScreen();
        return;
    }
    // Geometry is read from the toolkit, the height's frame extra as it will
    // be at the new width (the menu bar may wrap); both sides are written at
    // once, so that the window manager places the window once.
    const float width =
        twips::width(ActiveMovie1) + (twips::windowWidth(this) - twips::clientWidth(this));
    twips::setWindowSize(this, width,
                         twips::height(Slider1) + twips::height(ActiveMovie1) +
                             (twips::windowHeight(this) - twips::clientHeightAtWidth(this, width)));
    setWindowTitle(CurrentFileName() + QStringLiteral(" - ") + QLatin1String(identity::kName));
    twips::setTop(Slider1, twips::height(ActiveMovie1));
    twips::setWidth(Slider1, twips::width(ActiveMovie1));
}

void Vexlorin::ShowFullScreen()
{
    ActiveMovie1->setFullScreen(true);
    ActiveMovie1->setDisplaySize(MediaPlayer::kDisplayFullScreen);
}

// Each zoom fits the window once the picture at its new size is ready to
// go up with it (MediaPlayer::resizeThenFit()).
void Vexlorin::FiftyClick(int)
{
    ActiveMovie1->resizeThenFit(
        [this] {
            ActiveMovie1->setWindowSizeMode(0);
            twips::setHeight(ActiveMovie1, twips::height(ActiveMovie1) / 2.0f);
            twips::setWidth(ActiveMovie1, twips::width(ActiveMovie1) / 2.0f);
        },
        [this] { FitWindow(); });
}

void Vexlorin::OneHundredClick(int)
{
    ActiveMovie1->resizeThenFit([this] { ActiveMovie1->setWindowSizeMode(0); },
                                [this] { FitWindow(); });
}

void Vexlorin::TwoHundredClick(int)
{
    ActiveMovie1->resizeThenFit([this] { ActiveMovie1->setWindowSizeMode(1); },
                                [this] { FitWindow(); });
}

void Vexlorin::FullScreenClick(int)
{
    if (fullscreenflag != kWindowed) {
        fullscreenflag = kWindowed;
        ActiveMovie1->setFullScreen(false);
        return;
    }
    fullscreenflag = kFullScreenWanted;
    // Otherwise full screen comes with the next start or fitting.
    if (filestate == kPlayWanted)
        ShowFullScreen();
}

void Vexlorin::LeaveFullScreenModeClick(int)
{
    // Nothing: the entry's caption names the Alt+Enter key, which does it.
}
