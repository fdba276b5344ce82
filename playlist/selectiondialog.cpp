#include "playlist/selectiondialog.h"

#include "controls/dialogframe.h"

#include "browse/drivelist.h"
#include "browse/filelistbox.h"
#include "browse/folderlist.h"
#include "controls/twips.h"
#include "playlist/playlist.h"
#include "program/say.h"
#include "settings/settingsstore.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <cstdio>

namespace {

using settings::kApplication;
using settings::kSection;
const QString kLastDir = QStringLiteral("LastDir");
const QString kHome = QStringLiteral("c:\\");
const QString kVideoPattern = QStringLiteral("*.wmv;*.mpv;*.asf;*.avi;*.mpg;*.mov");

QPushButton* makeButton(const QString& name, const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // No default button: Enter presses only the button that has the focus
    // (SelectionDialog::keyPressEvent).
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

SelectionDialog::SelectionDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FileList(new Playlist(this)),
      OKButton(makeButton(QStringLiteral("OKButton"), tr("OK"), this)),
      RemoveFile(makeButton(QStringLiteral("RemoveFile"), tr("< File"), this)),
      RemoveAllFiles(makeButton(QStringLiteral("RemoveAllFiles"), tr("<<< All Files"), this)),
      AddFile(makeButton(QStringLiteral("AddFile"), tr("File >"), this)),
      AddAllFiles(makeButton(QStringLiteral("AddAllFiles"), tr("All Files >>>"), this)),
      Label3(new QLabel(tr("Files to be played list:"), this)), dirList(new FolderListBox(this)),
      filList(new FileListBox(this)), drvList(new DriveListBox(this))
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
    connect(dirList, &FolderListBox::diskChange, this, &SelectionDialog::dirListDiskChange);
    connect(AddFile, &QPushButton::clicked, this, &SelectionDialog::AddFileClick);
    connect(filList, &FileListBox::dblClick, this, &SelectionDialog::AddFileClick);
    connect(AddAllFiles, &QPushButton::clicked, this, &SelectionDialog::AddAllFilesClick);
    connect(RemoveFile, &QPushButton::clicked, this, &SelectionDialog::RemoveFileClick);
    connect(FileList, &Playlist::dblClick, this, &SelectionDialog::RemoveFileClick);
    connect(RemoveAllFiles, &QPushButton::clicked, this, &SelectionDialog::RemoveAllFilesClick);
    connect(OKButton, &QPushButton::clicked, this, &SelectionDialog::OKButtonClick);

    describeControls();
    fitCaptions();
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
    // Enter reaches the dialog from a button (a list that gives Enter a
    // meaning keeps it): it presses the button that has the focus.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (enter && plain) {
        for (QPushButton* button : {OKButton, RemoveFile, RemoveAllFiles, AddFile, AddAllFiles}) {
            if (button->hasFocus()) {
                event->accept();
                button->click();
                return;
            }
        }
    }
    QDialog::keyPressEvent(event);
}

void SelectionDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Shown right after its load (the File menu creates and shows it in one
    // go), the lists are as fresh as they can be: read once per showing.
    if (m_listsJustRead)
        m_listsJustRead = false;
    else
        refreshLists();
}

void SelectionDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitCaptions();
}

void SelectionDialog::describeControls()
{
    struct Description {
        QWidget* control;
        QString name;
        QString description;
    };
    const Description descriptions[] = {
        {drvList, tr("Drive"), tr("The drive whose folders are shown")},
        {dirList, tr("Folders"),
         tr("The current folder, the folders above it and its subfolders; Enter or a "
            "double-click opens a folder")},
        {filList, tr("Video files"),
         tr("The video files in the current folder; a double-click adds a file to the "
            "files to be played")},
        {FileList, tr("Files to be played"),
         tr("The files to be played, in order; OK opens the selected one, a double-click "
            "removes it")},
        {OKButton, tr("OK"), tr("Closes this window and opens the selected file to be played")},
        {RemoveFile, tr("Remove file"),
         tr("Removes the selected file from the files to be played")},
        {RemoveAllFiles, tr("Remove all files"), tr("Empties the list of files to be played")},
        {AddFile, tr("Add file"), tr("Adds the selected video file to the files to be played")},
        {AddAllFiles, tr("Add all files"),
         tr("Adds every video file of the current folder to the files to be played")},
    };
    for (const Description& d : descriptions) {
        d.control->setAccessibleName(d.name);
        d.control->setAccessibleDescription(d.description);
    }
    Label3->setBuddy(FileList);
    // On Linux, Qt gives a drop-down list's current entry as its accessible
    // name; screen readers find what the list is for through a label whose
    // buddy it is. This one is never shown: the design has no such label.
    auto* drvLabel = new QLabel(drvList->accessibleName(), this);
    drvLabel->setObjectName(QStringLiteral("drvLabel"));
    drvLabel->setBuddy(drvList);
    drvLabel->hide();
}

// The buttons keep their design size whatever the font; where a caption
// would touch its button's frame, the buttons' captions get a smaller font,
// the same for all of them, so that every one keeps clear of its frame.
void SelectionDialog::fitCaptions()
{
    const QList<QPushButton*> buttons{OKButton, RemoveFile, RemoveAllFiles, AddFile, AddAllFiles};
    // Pixels between a caption and each side of its button: the style's
    // frame (2 in Fusion) and 2 of the button's face.
    const int margin = 4;
    QFont font = this->font();
    const auto fits = [&](const QFont& f) {
        const QFontMetrics fm(f);
        for (const QPushButton* b : buttons) {
            if (fm.horizontalAdvance(b->text()) + 2 * margin > b->width())
                return false;
        }
        return true;
    };
    // Pixel sizes step down evenly whatever the font was given in.
    int pixels = QFontInfo(font).pixelSize();
    while (pixels > 6) {
        font.setPixelSize(pixels);
        if (fits(font))
            break;
        --pixels;
    }
    for (QPushButton* b : buttons) {
        if (pixels == QFontInfo(this->font()).pixelSize())
            b->setFont(QFont());
        else
            b->setFont(font);
    }
}

void SelectionDialog::FormLoad()
{
    bool ok = dirList->setPath(settings::GetSetting(kApplication, kSection, kLastDir, kHome));
    ok = ok && drvList->setDrive(dirList->path().left(2));
    ok = ok && filList->setPath(dirList->path());
    if (!ok)
        FallBackToHome();
    // Until control returns to the event loop; a dialog created unseen (by
    // Next or Previous) reads the disk again when it is shown later.
    m_listsJustRead = true;
    QMetaObject::invokeMethod(
        this, [this] { m_listsJustRead = false; }, Qt::QueuedConnection);
}

bool SelectionDialog::FallBackToHome()
{
    if (!dirList->setPath(kHome)) {
        // "c:\" is the last resort; there is nothing further to fall back to.
        say::line(QStringLiteral("cannot open the home folder (drive c:); the playlist dialog "
                                 "shows no folder and no files"));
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
        say::line(QStringLiteral("cannot open drive %1; the playlist dialog shows no folder and "
                                 "no files")
                      .arg(drvList->drive()));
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

void SelectionDialog::dirListDiskChange()
{
    // A hidden dialog reads the disk when it is next shown.
    if (isVisible())
        refreshLists();
}

void SelectionDialog::refreshLists()
{
    drvList->refresh();
    dirList->refresh();
    filList->refresh();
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
    settings::SaveSetting(kApplication, kSection, kLastDir, dirList->path());
    const int k = FileList->currentIndex();
    if (k >= 0)
        Q_EMIT openRequested(FileList->itemText(k));
}
