#pragma once

#include <QMainWindow>
#include <QtGlobal>

class MediaPlayer;
class SeekBar;
class SelectionDialog;
class Playlist;
class QAction;

// The main window: hosts the player and the seek bar, carries the menus and
// the window-level keys, and owns the three variables the playback, seek bar
// and view logic share. Its handlers are split by concern:
//   vexlorin.cpp   construction, menus, keys, load and close
//   playback.cpp   transport, playlist stepping, volume, seek bar sync
//   fitting.cpp    window fitting, zoom, full screen, caption
class Vexlorin final : public QMainWindow {
    Q_OBJECT
public:
    // Takes ownership of the player. Runs the window's load: the position is
    // restored from the settings store.
    explicit Vexlorin(MediaPlayer* player, QWidget* parent = nullptr);
    ~Vexlorin() override;

    // Values of filestate: what the user last asked of playback.
    static constexpr qint16 kNothingAsked = 0; // or stopped
    static constexpr qint16 kPausedByUser = 1;
    static constexpr qint16 kPlayWanted = 2;
    // Values of fullscreenflag: whether full-screen presentation is wanted.
    static constexpr qint16 kWindowed = 0;
    static constexpr qint16 kFullScreenWanted = 1;

    qint16 filestate = kNothingAsked;
    // Presses on the seek bar not yet answered by a seek.
    qint16 click = 0;
    qint16 fullscreenflag = kWindowed;

    MediaPlayer* const ActiveMovie1;
    SeekBar* const Slider1;

    // Menu entries; each carries its fixed index in the "index" property.
    QAction* File;
    QAction* Selection;
    QAction* Exit;
    QAction* View;
    QAction* Fifty;
    QAction* OneHundred;
    QAction* TwoHundred;
    QAction* FullScreen;
    QAction* LeaveFullScreenMode;
    QAction* Play;
    QAction* PlayPause;
    QAction* Previous;
    QAction* Next;
    QAction* Stop;
    QAction* VolumeDown;
    QAction* VolumeUp;
    QAction* Help;
    QAction* About;

    // The playlist dialog, created (and loaded, unseen) on first need.
    SelectionDialog* selectionDialog();
    Playlist* playlist();
    // The playlist if the dialog exists already, null otherwise: asking
    // creates nothing (see playlistCreated()).
    Playlist* existingPlaylist() const;

    // Read-only answers for the window's clients (the desktop's media
    // controls), so that only the window reads filestate and the playlist's
    // position. Playing is what the user last asked for:
    bool playWanted() const { return filestate == kPlayWanted; }
    // NextClick and PreviousClick would step: the one rule both follow, and
    // the media controls' CanGoNext and CanGoPrevious (no playlist yet is an
    // empty one, and asking creates none).
    bool canStepNext() const;
    bool canStepPrevious() const;

    // For the window's clients: the volume set outright (hundredths of a
    // decibel, on the player's scale: volumescale.h), and seeking. A file is seekable
    // once ready with a known duration. SeekTo moves the position as a seek
    // bar change after a press does (held to 0..duration); the bar follows
    // through the position report, unless presses on it wait for a change.
    void SetVolume(int hundredthsOfDb);
    bool CanSeek() const;
    void SeekTo(double seconds);

    // Window fitting and caption.
    QString CurrentFileName() const;
    void FitWindow();
    void StartPlayback();
    // The picture full screen, at the full screen's display size.
    void ShowFullScreen();

    // Menu handlers; each receives its entry's index and ignores it.
    void SelectionClick(int index);
    void ExitClick(int index);
    void FiftyClick(int index);
    void OneHundredClick(int index);
    void TwoHundredClick(int index);
    void FullScreenClick(int index);
    void LeaveFullScreenModeClick(int index);
    void PlayPauseClick(int index);
    void PreviousClick(int index);
    void NextClick(int index);
    void StopClick(int index);
    void VolumeDownClick(int index);
    void VolumeUpClick(int index);
    void AboutClick(int index);

    // Window-level keys, seen before the focused control (key preview).
    // shift: the bit set of controls/shiftstate.h.
    void FormKeyDown(int keyCode, int shift);
    void FormKeyUp(int keyCode, int shift);
    // fullscreenflag := 0, then FitWindow.
    void LeaveFullScreenByKey();

    // Player and seek bar events.
    void ActiveMovie1StateChange(int oldState, int newState);
    void ActiveMovie1PositionChange(double oldPosition, double newPosition);
    void ActiveMovie1Timer();
    void ActiveMovie1Click();
    void ActiveMovie1Error(int code, const QString& source, const QString& description,
                           int helpContext);
    void ActiveMovie1ReadyStateChange(int readyState);
    void ActiveMovie1FullScreenLeft();
    void Slider1MouseDown(int button, int shift, float x, float y);
    void Slider1Change();

Q_SIGNALS:
    // The window has closed (its position is saved): the program ends.
    void closed();
    // The playlist dialog, and with it the playlist, has just been created.
    void playlistCreated();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QAction* addEntry(QMenu* menu, const char* name, int index, const QString& caption,
                      const QKeySequence& shortcut, void (Vexlorin::*handler)(int));
    void buildMenus();
    void FormLoad();

    SelectionDialog* m_selectionDialog = nullptr;
    bool m_placedByClientArea = false;
};
