#pragma once

#include <QDialog>

class MediaPlayer;
class Playlist;
class QPushButton;

// The playlist dialog: browse drives and folders for video files and move
// them into the sorted playlist. Created once (which runs its load, whether
// or not it is then shown) and only hidden afterwards, so the playlist and
// the browsing state last for the whole run. OK hides it, remembers the
// folder and opens the playlist's current item in the player.
class SelectionDialog final : public QDialog {
    Q_OBJECT
public:
    SelectionDialog(QWidget* owner, MediaPlayer* player);
    ~SelectionDialog() override;

    Playlist* const FileList;
    QPushButton* const OKButton;

private:
    void OKButtonClick();

    MediaPlayer* m_player;
};
