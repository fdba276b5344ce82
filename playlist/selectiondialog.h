#pragma once

#include <QDialog>
#include <QtGlobal>

class DriveListBox;
class FileListBox;
class FolderListBox;
class Playlist;
class QLabel;
class QPushButton;

// The playlist dialog: browse drives and folders for video files and move
// them into the sorted playlist. Created once (which runs its load, whether
// or not it is then shown) and only hidden afterwards, so the playlist and
// the browsing state last for the whole run. OK hides it, remembers the
// folder and asks for the playlist's current item to be opened
// (openRequested(), which the main window hands to its player); it is the
// only way out (no close button, Esc does nothing). No button is the
// default: Enter presses the button that has the focus, as Space does, and
// keeps its own meaning in the lists.
//
// The browsing lists show the disk as it is: they are read again each time
// the dialog is shown (once: a showing straight after the load uses what
// the load read), and while it is shown whenever the current folder
// changes on disk. The playlist is never changed by that.
class SelectionDialog final : public QDialog {
    Q_OBJECT
public:
    explicit SelectionDialog(QWidget* owner);
    ~SelectionDialog() override;

    // The playlist; the main window steps through it for Next and Previous.
    Playlist* const FileList;
    QPushButton* const OKButton;
    QPushButton* const RemoveFile;
    QPushButton* const RemoveAllFiles;
    QPushButton* const AddFile;
    QPushButton* const AddAllFiles;
    QLabel* const Label3;
    FolderListBox* const dirList;
    FileListBox* const filList;
    DriveListBox* const drvList;

    // Nothing cancels this dialog: only OK hides it.
    void reject() override;

Q_SIGNALS:
    // OK with a current item in the playlist: that item's path, to be opened
    // at once (emitted after the dialog is hidden and the folder saved).
    void openRequested(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormLoad();
    void describeControls();
    void fitCaptions();
    void refreshLists();
    // Folder list, drive list and file list all at "c:\". False, with the
    // lists emptied and a message on stderr, when "c:\" cannot be opened.
    bool FallBackToHome();
    void drvListChange();
    void RunDriveChange(bool isRepeat);
    void dirListChange();
    void dirListLostFocus();
    void dirListDiskChange();
    qint16 IsInPlaylist();
    void AddFileClick();
    void AddAllFilesClick();
    void RemoveFileClick();
    void RemoveAllFilesClick();
    void OKButtonClick();

    // Working values the add commands hand to IsInPlaylist.
    QString m_folderPrefix;
    QString m_fileName;
    // The lists were read by the load, and the event loop has not run since.
    bool m_listsJustRead = false;
};
