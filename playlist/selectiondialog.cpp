#include "playlist/selectiondialog.h"

#include "platform/dialogframe.h"

#include "platform/drivelist.h"
#include "platform/filelistbox.h"
#include "platform/folderlist.h"
#include "platform/mediaplayer.h"
#include "platform/settingsstore.h"
#include "platform/twips.h"
#include "playlist/playlist.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <cstdio>

namespace {

const QString kApp = QStringLiteral("Vexlorin");
const QString kSection = QStringLiteral("Settings");
const QString kLastDir = QStringLiteral("LastDir");
const QString kHome = QStringLiteral("c:\\");
const QString kVideoPattern = QStringLiteral("*.wmv;*.mpv;*.asf;*.avi;*.mpg;*.mov");

QPushButton* makeButton(const QString& name, const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // No default button: Enter must not press a button for the dialog.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Moves a top-level window fully onto its screen when its design position
// lies partly off a smaller screen.
void keepOnScreen(QWidget* w)
{
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    QRect frame = w->frameGeometry();
    if (avail.contains(frame))
        return;
    frame.moveRight(qMin(frame.right(), avail.right()));
    frame.moveBottom(qMin(frame.bottom(), avail.bottom()));
    frame.moveLeft(qMax(frame.left(), avail.left()));
    frame.moveTop(qMax(frame.top(), avail.top()));
    w->move(frame.topLeft());
}

} // namespace

SelectionDialog::SelectionDialog(QWidget* owner, MediaPlayer* player)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FileList(new Playlist(this)),
      OKButton(makeButton(QStringLiteral("OKButton"), tr("OK"), this)),
      RemoveFile(makeButton(QStringLiteral("RemoveFile"), tr("< File"), this)),
      RemoveAllFiles(makeButton(QStringLiteral("RemoveAllFiles"), tr("<<< All Files"), this)),
      AddFile(makeButton(QStringLiteral("AddFile"), tr("File >"), this)),
      AddAllFiles(makeButton(QStringLiteral("AddAllFiles"), tr("All Files >>>"), this)),
      Label3(new QLabel(tr("Files to be played list:"), this)), dirList(new FolderListBox(this)),
      filList(new FileListBox(this)), drvList(new DriveListBox(this)), m_player(player)
{
    setObjectName(QStringLiteral("SelectionDialog"));
    setWindowTitle(tr("Select Files to be played"));
    // A title and a border: OK is the only way out.
    dialogframe::install(this, dialogframe::Buttons::None);
    FileList->setObjectName(QStringLiteral("FileList"));
    Label3->setObjectName(QStringLiteral("Label3"));
    dirList->setObjectName(QStringLiteral("dirList"));
    filList->setObjectName(QStringLiteral("filList"));
    drvList->setObjectName(QStringLiteral("drvList"));
    filList->setPattern(kVideoPattern);

    // Design rectangles (twips): left, top, width, height.
    twips::setGeometry(drvList, 240, 120, 2415, 315);
    twips::setGeometry(dirList, 240, 600, 2415, 2565);
    twips::setGeometry(filList, 240, 3240, 2415, 2820);
    twips::setGeometry(OKButton, 2880, 240, 1215, 375);
    twips::setGeometry(RemoveFile, 2880, 3480, 1215, 375);
    twips::setGeometry(RemoveAllFiles, 2880, 4080, 1215, 375);
    twips::setGeometry(AddFile, 2880, 4680, 1215, 375);
    twips::setGeometry(AddAllFiles, 2880, 5280, 1215, 375);
    twips::setGeometry(Label3, 4320, 240, 2775, 255);
    twips::setGeometry(FileList, 4320, 600, 6015, 5520);

    setTabOrder(OKButton, FileList);
    setTabOrder(FileList, AddFile);
    setTabOrder(AddFile, AddAllFiles);
    setTabOrder(AddAllFiles, RemoveFile);
    setTabOrder(RemoveFile, RemoveAllFiles);
    setTabOrder(RemoveAllFiles, dirList);
    setTabOrder(dirList, filList);
    setTabOrder(filList, drvList);

    // Client area at its design position on the screen (twips).
    twips::placeClientArea(this, 2760, 3750, 10425, 6270);
    keepOnScreen(this);

    connect(drvList, &DriveListBox::change, this, &SelectionDialog::drvListChange);
    connect(dirList, &FolderListBox::change, this, &SelectionDialog::dirListChange);
    connect(dirList, &FolderListBox::lostFocus, this, &SelectionDialog::dirListLostFocus);
    connect(AddFile, &QPushButton::clicked, this, &SelectionDialog::AddFileClick);
    connect(filList, &FileListBox::dblClick, this, &SelectionDialog::AddFileClick);
    connect(AddAllFiles, &QPushButton::clicked, this, &SelectionDialog::AddAllFilesClick);
    connect(RemoveFile, &QPushButton::clicked, this, &SelectionDialog::RemoveFileClick);
    connect(FileList, &Playlist::dblClick, this, &SelectionDialog::RemoveFileClick);
    connect(RemoveAllFiles, &QPushButton::clicked, this, &SelectionDialog::RemoveAllFilesClick);
    connect(OKButton, &QPushButton::clicked, this, &SelectionDialog::OKButtonClick);

    FormLoad();
    OKButton->setFocus();
}

SelectionDialog::~SelectionDialog() = default;

void SelectionDialog::reject() {}

void SelectionDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void SelectionDialog::FormLoad()
{
    bool ok = dirList->setPath(settings::GetSetting(kApp, kSection, kLastDir, kHome));
    ok = ok && drvList->setDrive(dirList->path().left(2));
    ok = ok && filList->setPath(dirList->path());
    if (!ok)
        FallBackToHome();
}

bool SelectionDialog::FallBackToHome()
{
    if (!dirList->setPath(kHome)) {
        // "c:\" is the last resort; there is nothing further to fall back to.
        std::fprintf(stderr, "vexlorin: cannot open the home folder (drive c:); the playlist "
                             "dialog shows no folder and no files\n");
        drvList->setDrive(kHome);
        dirList->clearPath();
        filList->clearPath();
        return false;
    }
    drvList->setDrive(dirList->path().left(2));
    filList->setPath(dirList->path());
    return true;
}

void SelectionDialog::drvListChange()
{
    RunDriveChange(false);
}

// The drive change is repeated once after falling back to "c:\", and only
// once: should that repeat fail too, it gives up rather than loop.
void SelectionDialog::RunDriveChange(bool isRepeat)
{
    if (dirList->setPath(drvList->drive()))
        return;
    if (isRepeat) {
        std::fprintf(stderr,
                     "vexlorin: cannot open drive %s; the playlist dialog shows no "
                     "folder and no files\n",
                     qUtf8Printable(drvList->drive()));
        dirList->clearPath();
        filList->clearPath();
        return;
    }
    if (FallBackToHome())
        RunDriveChange(true);
}

void SelectionDialog::dirListChange()
{
    filList->setPath(dirList->path());
}

void SelectionDialog::dirListLostFocus()
{
    const QString highlighted = dirList->highlightedPath();
    if (highlighted.isEmpty())
        return;
    // A folder that vanished or became unreadable while shown: the file
    // list is read again, which empties it.
    if (!dirList->setPath(highlighted))
        filList->refresh();
}

qint16 SelectionDialog::IsInPlaylist()
{
    // A root folder "c:\" with "\" appended is "c:\\"; the prefix keeps one.
    if (m_folderPrefix.size() == 4)
        m_folderPrefix = m_folderPrefix.left(3);
    if (FileList->count() == 0)
        return 0;
    // Exact, letter case significant: the same as comparing with every item.
    return FileList->contains(m_folderPrefix + m_fileName) ? 1 : 0;
}

void SelectionDialog::AddFileClick()
{
    const int k = filList->currentRow();
    if (k < 0 || !filList->selected(k))
        return;
    m_folderPrefix = dirList->path() + QLatin1Char('\\');
    m_fileName = filList->fileName(k);
    if (IsInPlaylist() > 0)
        return;
    FileList->addPath(m_folderPrefix + m_fileName);
    FileList->select(0);
}

void SelectionDialog::AddAllFilesClick()
{
    const int count = filList->count();
    if (count == 0)
        return;
    m_folderPrefix = dirList->path() + QLatin1Char('\\');
    // Adding one at a time would re-sort the list for every file; collect
    // the new paths and insert them together. The end state is the same:
    // the same items in the same order, the first one selected when any
    // was added, the selection untouched otherwise.
    QStringList fresh;
    for (int k = 0; k < count; ++k) {
        m_fileName = filList->fileName(k);
        if (IsInPlaylist() == 0)
            fresh.append(m_folderPrefix + m_fileName);
    }
    if (fresh.isEmpty())
        return;
    FileList->addPaths(fresh);
    FileList->select(0);
}

void SelectionDialog::RemoveFileClick()
{
    const int k = FileList->currentIndex();
    if (k < 0)
        return;
    FileList->removeAt(k);
    if (FileList->count() > 0)
        FileList->select(0);
}

void SelectionDialog::RemoveAllFilesClick()
{
    FileList->removeAll();
}

void SelectionDialog::OKButtonClick()
{
    hide();
    settings::SaveSetting(kApp, kSection, kLastDir, dirList->path());
    const int k = FileList->currentIndex();
    if (k >= 0 && m_player)
        m_player->setMediaPath(FileList->itemText(k));
}
