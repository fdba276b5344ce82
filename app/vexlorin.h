#pragma once

#include <QMainWindow>
#include <QtGlobal>

class MediaPlayer;
class SeekBar;
class SelectionDialog;
class Playlist;
class QAction;
class KeyPreview;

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

    // What the user last asked of playback: 0 nothing asked or stopped,
    // 1 paused by the user, 2 playing wanted.
    qint16 filestate = 0;
    // Presses on the seek bar not yet answered by a seek.
    qint16 click = 0;
    // Full-screen presentation wanted: 0 no, 1 yes.
    qint16 fullscreenflag = 0;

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

    // Window fitting and caption.
    QString CurrentFileName() const;
    void FitWindow();
    void StartPlayback();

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
    // shift: 1 Shift, 2 Ctrl, 4 Alt (8 Meta, which no binding uses).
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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QAction* addEntry(QMenu* menu, const char* name, int index, const QString& caption,
                      const QKeySequence& shortcut, void (Vexlorin::*handler)(int));
    void buildMenus();
    void FormLoad();

    SelectionDialog* m_selectionDialog = nullptr;
    KeyPreview* m_keyPreview = nullptr;
};
