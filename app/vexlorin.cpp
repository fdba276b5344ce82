#include "app/vexlorin.h"

#include "about/frmabout.h"
#include "about/programicon.h"
#include "app/keypreview.h"
#include "controls/seekbar.h"
#include "controls/shiftstate.h"
#include "controls/twips.h"
#include "player/mediaplayer.h"
#include "playlist/selectiondialog.h"
#include "program/identity.h"
#include "settings/settingsstore.h"
#include "x11/x11.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QShowEvent>

namespace {

// Beyond these the stored position is taken as off screen (twips).
constexpr float kTopLimit = 11000.0f;
constexpr float kLeftLimit = 16000.0f;

// Whether the windowing system keeps a top-level window's position from the
// window itself (Wayland: the compositor places it and never says where).
bool windowPositionUnknown()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

Vexlorin::Vexlorin(MediaPlayer* player, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      ActiveMovie1(player), Slider1(new SeekBar)
{
    setObjectName(QStringLiteral("Vexlorin"));
    setWindowTitle(QLatin1String(identity::kName));
    setWindowIcon(programIcon());

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    // Black under the picture: while the window grows around a larger
    // picture, the new area shows the picture's background, never a flash
    // of the window's own colour. The seek bar paints its own.
    QPalette black = client->palette();
    black.setColor(QPalette::Window, Qt::black);
    client->setPalette(black);
    client->setAutoFillBackground(true);
    setCentralWidget(client);
    ActiveMovie1->setParent(client);
    ActiveMovie1->setObjectName(QStringLiteral("ActiveMovie1"));
    ActiveMovie1->setFocusPolicy(Qt::StrongFocus);
    ActiveMovie1->setAccessibleName(tr("Picture"));
    ActiveMovie1->setAccessibleDescription(tr("The picture of the movie being played"));
    Slider1->setParent(client);
    Slider1->setObjectName(QStringLiteral("Slider1"));
    Slider1->setPalette(palette());
    Slider1->setAutoFillBackground(true);
    twips::setGeometry(ActiveMovie1, 0, 0, 5385, 4935);
    twips::setGeometry(Slider1, 0, 4920, 5415, 255);
    setTabOrder(ActiveMovie1, Slider1);

    buildMenus();

    // The client area before any fitting, in twips; the menu bar comes on top.
    setFixedSize(twips::toPixels(5385), twips::toPixels(5115) + menuBar()->sizeHint().height());

    connect(ActiveMovie1, &MediaPlayer::stateChange, this, &Vexlorin::ActiveMovie1StateChange);
    connect(ActiveMovie1, &MediaPlayer::positionChange, this,
            &Vexlorin::ActiveMovie1PositionChange);
    connect(ActiveMovie1, &MediaPlayer::timer, this, &Vexlorin::ActiveMovie1Timer);
    connect(ActiveMovie1, &MediaPlayer::click, this, &Vexlorin::ActiveMovie1Click);
    connect(ActiveMovie1, &MediaPlayer::error, this, &Vexlorin::ActiveMovie1Error);
    connect(ActiveMovie1, &MediaPlayer::readyStateChange, this,
            &Vexlorin::ActiveMovie1ReadyStateChange);
    connect(ActiveMovie1, &MediaPlayer::fullScreenLeft, this,
            &Vexlorin::ActiveMovie1FullScreenLeft);
    connect(Slider1, &SeekBar::mouseDown, this, &Vexlorin::Slider1MouseDown);
    connect(Slider1, &SeekBar::change, this, &Vexlorin::Slider1Change);

    new KeyPreview(this); // owned by this window
    FormLoad();
    ActiveMovie1->setFocus();
}

Vexlorin::~Vexlorin()
{
    // The dialog is owned by this window; it goes with it.
    delete m_selectionDialog;
}

QAction* Vexlorin::addEntry(QMenu* menu, const char* name, int index, const QString& caption,
                            const QKeySequence& shortcut, void (Vexlorin::*handler)(int))
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    action->setProperty("index", index);
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        // The keys also work while the picture is shown full screen, in a
        // window of its own; a modal dialog still blocks them.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    connect(action, &QAction::triggered, this, [this, handler, index] { (this->*handler)(index); });
    return action;
}

void Vexlorin::buildMenus()
{
    auto topMenu = [this](const char* name, int index, const QString& caption) {
        QMenu* menu = menuBar()->addMenu(caption);
        menu->setObjectName(QLatin1String(name) + QStringLiteral("Menu"));
        menu->menuAction()->setObjectName(QLatin1String(name));
        menu->menuAction()->setProperty("index", index);
        return menu;
    };

    QMenu* file = topMenu("File", 1, tr("&File"));
    File = file->menuAction();
    Selection =
        addEntry(file, "Selection", 11, tr("&Selection List..."), {}, &Vexlorin::SelectionClick);
    Exit = addEntry(file, "Exit", 12, tr("&Exit"), {}, &Vexlorin::ExitClick);

    QMenu* view = topMenu("View", 2, tr("&View"));
    View = view->menuAction();
    Fifty = addEntry(view, "Fifty", 22, tr("&50%"), Qt::Key_F2, &Vexlorin::FiftyClick);
    OneHundred =
        addEntry(view, "OneHundred", 23, tr("&100%"), Qt::Key_F3, &Vexlorin::OneHundredClick);
    TwoHundred =
        addEntry(view, "TwoHundred", 24, tr("&200%"), Qt::Key_F4, &Vexlorin::TwoHundredClick);
    FullScreen = addEntry(view, "FullScreen", 21, tr("Enter &FullScreenMode or ShiftEnter"), {},
                          &Vexlorin::FullScreenClick);
    LeaveFullScreenMode =
        addEntry(view, "LeaveFullScreenMode", 25, tr("Leave FullScreenMode or AltEnter"), {},
                 &Vexlorin::LeaveFullScreenModeClick);

    QMenu* play = topMenu("Play", 3, tr("&Play"));
    Play = play->menuAction();
    PlayPause =
        addEntry(play, "PlayPause", 31, tr("&Play/Pause"), Qt::Key_F5, &Vexlorin::PlayPauseClick);
    Previous =
        addEntry(play, "Previous", 32, tr("P&revious"), Qt::Key_F6, &Vexlorin::PreviousClick);
    Next = addEntry(play, "Next", 33, tr("&Next"), Qt::Key_F7, &Vexlorin::NextClick);
    Stop = addEntry(play, "Stop", 34, tr("&Stop"), Qt::Key_F8, &Vexlorin::StopClick);
    VolumeDown = addEntry(play, "VolumeDown", 35, tr("Volume &Down"), Qt::Key_F11,
                          &Vexlorin::VolumeDownClick);
    VolumeUp =
        addEntry(play, "VolumeUp", 36, tr("Volume &Up"), Qt::Key_F12, &Vexlorin::VolumeUpClick);

    QMenu* help = topMenu("Help", 4, tr("&Help"));
    Help = help->menuAction();
    About = addEntry(help, "About", 41, tr("&About Vexlorin"), {}, &Vexlorin::AboutClick);
}

void Vexlorin::FormLoad()
{
    filestate = kNothingAsked;
    const float top = settings::parseSingle(settings::GetSetting(
        settings::kApplication, settings::kSection, QStringLiteral("Top"), "0"));
    twips::moveWindow(this, twips::windowLeft(this), top);
    const float left = settings::parseSingle(settings::GetSetting(
        settings::kApplication, settings::kSection, QStringLiteral("Left"), "0"));
    twips::moveWindow(this, left, twips::windowTop(this));
    // The limits apply to the position as the window reports it after the
    // moves (whole pixels), not to the stored text.
    if (twips::windowTop(this) > kTopLimit)
        twips::moveWindow(this, twips::windowLeft(this), 0);
    if (twips::windowLeft(this) > kLeftLimit)
        twips::moveWindow(this, 0, twips::windowTop(this));
}

void Vexlorin::showEvent(QShowEvent* event)
{
    // Before the first showing: from here on the window is placed by its
    // client area, the frame's corner staying where FormLoad put it. The
    // toolkit's first resize would make that turn anyway, once shown, and
    // with it the window's gravity: the window manager then stands the frame
    // one frame's size up and left for a moment, at the first fit.
    if (!m_placedByClientArea && !event->spontaneous() && x11::connection()) {
        m_placedByClientArea = true;
        if (const std::optional<QMargins> frame = x11::frameExtentsBeforeShowing(winId()))
            setGeometry(QRect(pos() + QPoint(frame->left(), frame->top()), size()));
    }
    QMainWindow::showEvent(event);
}

void Vexlorin::closeEvent(QCloseEvent* event)
{
    // On Wayland the compositor places windows and never tells a window
    // where it is: the position read back there is not the window's, and is
    // never saved over a good one.
    if (!windowPositionUnknown()) {
        settings::SaveSetting(settings::kApplication, settings::kSection, QStringLiteral("Top"),
                              settings::formatSingle(twips::windowTop(this)));
        settings::SaveSetting(settings::kApplication, settings::kSection, QStringLiteral("Left"),
                              settings::formatSingle(twips::windowLeft(this)));
    }
    if (m_selectionDialog)
        m_selectionDialog->hide();
    event->accept();
    Q_EMIT closed();
}

SelectionDialog* Vexlorin::selectionDialog()
{
    if (!m_selectionDialog) {
        m_selectionDialog = new SelectionDialog(this);
        // Direct: the file is on its way before OK's click returns.
        connect(m_selectionDialog, &SelectionDialog::openRequested, this,
                [this](const QString& path) { ActiveMovie1->setMediaPath(path); });
        Q_EMIT playlistCreated();
    }
    return m_selectionDialog;
}

Playlist* Vexlorin::existingPlaylist() const
{
    return m_selectionDialog ? m_selectionDialog->FileList : nullptr;
}

Playlist* Vexlorin::playlist()
{
    return selectionDialog()->FileList;
}

void Vexlorin::SelectionClick(int)
{
    SelectionDialog* dialog = selectionDialog();
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void Vexlorin::ExitClick(int)
{
    close();
}

void Vexlorin::AboutClick(int)
{
    auto* box = new frmAbout(this);
    box->show();
}

void Vexlorin::FormKeyDown(int keyCode, int shift)
{
    const bool enter = keyCode == Qt::Key_Return || keyCode == Qt::Key_Enter;
    if (enter && shift == shiftstate::kShift && fullscreenflag == kWindowed)
        FullScreenClick(FullScreen->property("index").toInt());
}

void Vexlorin::FormKeyUp(int keyCode, int shift)
{
    const bool enter = keyCode == Qt::Key_Return || keyCode == Qt::Key_Enter;
    if (enter && shift == shiftstate::kAlt && fullscreenflag == kFullScreenWanted) {
        // Typed on this window raised over the full-screen picture, the key
        // takes the picture back too, as it does typed on the picture: the
        // wish, the fitted window and what is shown stay in step.
        ActiveMovie1->setFullScreen(false);
        LeaveFullScreenByKey();
    }
}

void Vexlorin::LeaveFullScreenByKey()
{
    fullscreenflag = kWindowed;
    FitWindow();
}

void Vexlorin::ActiveMovie1FullScreenLeft()
{
    // The player took the picture back by itself (its Esc or Alt+Enter);
    // the window follows as if full screen had been left by key, so that the
    // wish, the window's size and the caption agree with what is shown.
    LeaveFullScreenByKey();
}
