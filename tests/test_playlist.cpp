// The playlist dialog and its three browsing controls, on real widgets in a
// private home folder (drive c:) with a small tree, driven with real key and
// mouse events. Two extra volumes stand in for mounted drives: d: (USB) and
// e: (Gone, whose folder vanishes).
#include "app/vexlorin.h"
#include "browse/drivelist.h"
#include "browse/filelistbox.h"
#include "browse/folderlist.h"
#include "browse/listbox.h"
#include "controls/twips.h"
#include "paths/drivemap.h"
#include "paths/nativenames.h"
#include "playlist/playlist.h"
#include "playlist/selectiondialog.h"
#include "scriptedplayer.h"
#include "settings/settingsstore.h"
#include "stderrcapture.h"
#include "testmain.h"

#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <fcntl.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using settings::kApplication;
using settings::kSection;

// Reads the HOME environment variable afresh on each call, so the result follows it: while
// homeCannotBeOpened() has HOME changed, this names the missing folder.
QString home()
{
    return QDir::homePath();
}

// Creates an empty file, or empties one that exists. The parent folder must be there already. A
// failed check here, as in the other void helpers, leaves just the helper; the calling test is
// marked as failed but runs on.
void touch(const QString& path)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
}

using testenv::clearStore;

// Must run before the dialog is created: the starting folder is read then, and a dialog that
// exists already keeps its own folder (see secondShowingKeepsState()).
void storeLastDir(const QString& folder)
{
    settings::SaveSetting(kApplication, kSection, QStringLiteral("LastDir"), folder);
}

// The default "(absent)" tells a missing key from one stored as an empty string.
QString storedLastDir()
{
    return settings::GetSetting(kApplication, kSection, QStringLiteral("LastDir"),
                                QStringLiteral("(absent)"));
}

// The texts the rows really show. Tests on the playlist compare them with items() as well, so that
// the paths it reports and the rows on screen cannot drift apart unnoticed.
QStringList names(const QListWidget* list)
{
    QStringList out;
    for (int k = 0; k < list->count(); ++k)
        out << list->item(k)->text();
    return out;
}

// Full paths instead of row texts, because a folder's row shows just its last name: the row for
// c:\Videos\Old reads "Old".
QStringList entries(const FolderListBox* list)
{
    QStringList out;
    for (int k = 0; k < list->count(); ++k)
        out << list->entryPath(k);
    return out;
}

// visualItemRect() answers in viewport coordinates, so a mouse event at this point has to go to
// list->viewport(), not to the list itself. The row must exist and be scrolled into view.
QPoint rowCenter(const QListWidget* list, int row)
{
    return list->visualItemRect(list->item(row)).center();
}

int rowOf(const QListWidget* list, const QString& text)
{
    for (int k = 0; k < list->count(); ++k) {
        if (list->item(k)->text() == text)
            return k;
    }
    return -1;
}

void clickRow(QListWidget* list, int row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCenter(list, row));
}

void doubleClickRow(QListWidget* list, int row)
{
    // No clickRow() is needed first. In addFile() and removeFile() this gesture alone has to both
    // choose the item and act on it.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowCenter(list, row));
}

// Numbers are padded to two digits: stem "Sub" and count 30 give Sub01 to Sub30. Sorting by text
// or by number then gives the same order, and the highest number comes last, which
// folderListShowsWayUp() relies on when it presses End. Missing parents are created too.
void makeFolders(const QString& parent, const QString& stem, int count)
{
    for (int k = 1; k <= count; ++k)
        QVERIFY(QDir(parent).mkpath(stem + QString::number(k).rightJustified(2, QLatin1Char('0'))));
}

// Draws the list's names in pure red on white, selected or not, so that
// inkSpan() can tell the names' pixels from everything else.
void paintNamesRed(QListWidget* list)
{
    QPalette p = list->palette();
    // Both groups are set because a view draws with the Inactive colours while its window is not
    // the active one.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Base, Qt::white);
        p.setColor(group, QPalette::AlternateBase, Qt::white);
        // A white highlight hides the selection bar; in its own colour it could be taken for part
        // of a name or change the blended edge pixels of the letters.
        p.setColor(group, QPalette::Highlight, Qt::white);
        p.setColor(group, QPalette::Text, Qt::red);
        p.setColor(group, QPalette::HighlightedText, Qt::red);
    }
    list->setPalette(p);
}

// The first and last pixel columns of the viewport where the name of entry
// `row` shows (after paintNamesRed()); {-1, -1} when none of it does.
QPair<int, int> inkSpan(QListWidget* list, int row)
{
    // The picture shows the view as it is scrolled now, so the columns found are viewport columns.
    // Rows are looked up in logical coordinates and pixels in the image, which match at a device
    // pixel ratio of 1.
    const QImage image = list->viewport()->grab().toImage();
    // Clipping to the viewport limits the scan to the visible part of the row. For a row wholly
    // out of view the rectangle is empty, the loop does not run and the result stays {-1, -1}.
    const QRect band = list->visualItemRect(list->item(row)).intersected(list->viewport()->rect());
    QPair<int, int> span{-1, -1};
    for (int y = band.top(); y <= band.bottom(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Red text blended onto white keeps red at 255 while green and blue fall together. A
            // half covered edge pixel is about (255, 128, 128) and counts; a quarter covered one,
            // about (255, 191, 191), does not. Greys fail the test on red, other warm colours the
            // test on green against blue.
            if (c.red() >= 200 && c.green() <= 150 && c.blue() <= 150 &&
                qAbs(c.green() - c.blue()) <= 24) {
                // The -1 start value would win a plain qMin(), so the first hit is taken as it is;
                // for the right end qMax() copes with -1 unaided.
                span.first = span.first < 0 ? x : qMin(span.first, x);
                span.second = qMax(span.second, x);
            }
        }
    }
    return span;
}

// Drags the handle of a scroll bar all the way to its end.
void dragScrollBarToEnd(QScrollBar* bar)
{
    // A bar with nothing to scroll may be hidden, and there would be no handle to drag.
    QVERIFY(bar->isVisible());
    // QScrollBar's own initStyleOption() is protected, so the option is filled in by hand. The
    // style works out the handle's place and length from the range, the page step and the
    // position; a value left out would put the press beside the handle.
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.pageStep = bar->pageStep();
    opt.singleStep = bar->singleStep();
    opt.subControls = QStyle::SC_All;
    const QPoint handle =
        bar->style()
            ->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar)
            .center();
    // The last pixel of the bar along its direction. The handle's centre cannot get that far, so
    // the drag overshoots and the value stops at the maximum.
    const QPoint end = bar->orientation() == Qt::Horizontal ? QPoint(bar->width() - 1, handle.y())
                                                            : QPoint(handle.x(), bar->height() - 1);
    // The press has to land on the handle: on the groove beside it the bar would page instead of
    // following the moves.
    QTest::mousePress(bar, Qt::LeftButton, {}, handle);
    QTest::mouseMove(bar, (handle + end) / 2);
    QTest::mouseMove(bar, end);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, end);
    QCOMPARE(bar->value(), bar->maximum());
}

// The whole name of entry `row` shows, nothing shortened: without
// scrolling, or else from its first letter with the view scrolled fully to
// the left to its last with the view scrolled fully to the right.
void verifyWholeName(QListWidget* list, int row, bool scrolling)
{
    // Call paintNamesRed() on the list first; without the red names inkSpan() finds nothing and
    // the check on the columns fails.
    const QString text = list->item(row)->text();
    QScrollBar* bar = list->horizontalScrollBar();
    // The first letter is measured with the view at the far left. If it were scrolled, the start
    // column would belong to another position and the sum below would be wrong.
    QCOMPARE(bar->value(), 0);
    const QPair<int, int> first = inkSpan(list, row);
    QPair<int, int> last = first;
    // With scrolling false, or with nothing to scroll, both ends come from the same picture, so
    // the name must fit into the list as it stands.
    if (scrolling && bar->maximum() > 0) {
        dragScrollBarToEnd(bar);
        last = inkSpan(list, row);
    }
    // Adding the scroll value turns the last column into a position within the whole row. With the
    // first ink at column 4, the last at column 180 and the view scrolled by 300, the name covers
    // 180 + 300 - 4 + 1 = 477 pixels.
    const int shown = last.second + bar->value() - first.first + 1;
    const QFontMetrics fm(list->font());
    // Ink in the very first or last column could belong to a letter cut off by the edge, so one
    // clear column is required on both sides. A name that does not show at all gives -1 and fails
    // here too.
    QVERIFY2(first.first > 0 && last.second < list->viewport()->width() - 1,
             qPrintable(QString("%1 shows from column %2 to %3 of %4")
                            .arg(text)
                            .arg(first.first)
                            .arg(last.second)
                            .arg(list->viewport()->width())));
    // The advance width includes the blank margins around the outer letters, which leave no ink,
    // hence the allowance of one average character. A name shortened with dots falls short by more
    // than that when several letters are missing.
    QVERIFY2(shown >= fm.horizontalAdvance(text) - fm.averageCharWidth(),
             qPrintable(QString("%1 is %2 pixels wide, only %3 show")
                            .arg(text)
                            .arg(fm.horizontalAdvance(text))
                            .arg(shown)));
}

// The folder list shows its current folder and, above it, as many of its
// parents as fit, the current folder's name whole.
void verifyWayUpShown(FolderListBox* list)
{
    // -1 here means that the current folder is missing from its own list. The list must have been
    // through paintNamesRed(), since the last step looks for red ink.
    const int current = entries(list).indexOf(list->path());
    QVERIFY(current >= 0);
    const QRect rect = list->visualItemRect(list->item(current));
    // Whole rows that fit, taking the rows as equally high: a viewport 100 pixels high with rows
    // of 16 pixels holds 6.
    const int fit = list->viewport()->height() / rect.height();
    QVERIFY2(rect.top() >= 0 && rect.bottom() < list->viewport()->height(),
             qPrintable(list->path() + " is out of view"));
    // The row expected at the top left corner. With room for 6 rows and the current folder at row
    // 10, row 5 is on top and the current one is the last whole row; at row 2 the result is 0, so
    // the root itself is on top.
    QCOMPARE(list->indexAt(QPoint(1, 1)).row(), qMax(0, current - fit + 1));
    verifyWholeName(list, current, false);
}

// Counts the listings of a folder: each one opens it once. The kernel's own
// file events count them, so the code under test needs no hook.
class FolderOpens {
public:
    // Counting starts here, so create the object before the code whose listings are to be counted.
    // IN_NONBLOCK lets take() stop when no events are left instead of waiting for more; IN_ONLYDIR
    // refuses a path that is not a folder. A failure in either call leaves m_watch at -1.
    explicit FolderOpens(const QString& folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          m_watch(m_fd < 0 ? -1
                           : inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                               IN_OPEN | IN_CLOSE_NOWRITE | IN_ONLYDIR))
    {}
    // Closing the descriptor also removes the watch that belongs to it.
    ~FolderOpens()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // Check this before trusting a count: without a watch take() returns 0, which looks like a
    // folder nobody opened.
    bool isValid() const { return m_watch >= 0; }
    // Opens of the folder itself (not of what it holds) since the last call.
    // The closes keep two opens in a row from being merged into one event.
    int take()
    {
        int opens = 0;
        // The kernel writes event structures straight into this buffer, so it needs their
        // alignment for the cast below. A read returns whole events, and the outer loop goes on
        // until the queue is empty.
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = read(m_fd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event about something inside the folder carries that thing's name and so has
                // a length above 0; an event about the folder itself has length 0. Creating or
                // opening a file in the folder therefore adds nothing, and closes are skipped by
                // the mask.
                opens += event->len == 0 && (event->mask & IN_OPEN);
                // Events differ in size: the name follows the fixed part and its length is in len.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    // Has to be declared before m_watch: members are initialised in the order of their
    // declaration, and the watch is added to this descriptor.
    const int m_fd;
    const int m_watch;
};

// What the user does on the folder list's entry for a subfolder.
enum class FolderAction { Click, Arrows, DoubleClick, Enter, Tab, ClickAway };

} // namespace

// Lets the enum travel through addColumn() and QFETCH as a QVariant. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(FolderAction)

class TestPlaylist : public QObject {
    Q_OBJECT

    QTemporaryDir m_volumes; // the roots of d: and e:
    // One player serves all the tests that use makeDialog(). Between tests init() empties its
    // record of calls; its last path is left alone.
    std::unique_ptr<ScriptedPlayer> m_player;
    // Stays false until initTestCase() has tried to get at the locked folder.
    bool m_permissionsEnforced = false;

    // Creates and loads the dialog without showing it; the starting folder must be in the store
    // beforehand, or be left out to test the default. The caller owns the result.
    std::unique_ptr<SelectionDialog> makeDialog()
    {
        // Wired to the player as the main window wires it.
        auto d = std::make_unique<SelectionDialog>(nullptr);
        // The player is the context object, so the connection ends when either side is destroyed.
        // Without it, OK would leave no "open" entry in the player's calls.
        connect(d.get(), &SelectionDialog::openRequested, m_player.get(),
                [player = m_player.get()](const QString& path) { player->setMediaPath(path); });
        return d;
    }

    // Waits until the window is active, not just visible: QApplication::focusWidget() and the
    // tests that move the focus with Tab depend on the window having the keyboard.
    void showDialog(SelectionDialog* d)
    {
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        d->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(d));
    }

    // c:\Videos is the usual starting folder.
    std::unique_ptr<SelectionDialog> shownAt(const QString& folder)
    {
        // The order matters: makeDialog() reads what is stored here.
        storeLastDir(folder);
        auto d = makeDialog();
        showDialog(d.get());
        return d;
    }

    // The file list's current item, selected, as a click gives it.
    void pickFile(SelectionDialog* d, const QString& name)
    {
        // Afterwards the file is both current and selected, and AddFile needs both. For a name
        // that is not listed the helper reports a failure and clicks nothing.
        const int row = rowOf(d->filList, name);
        QVERIFY2(row >= 0, qPrintable(name));
        clickRow(d->filList, row);
    }

    // d: USB and e: Gone.
    void useTestVolumes()
    {
        // Captured by value, because the provider outlives this call. Nothing is created here: the
        // Gone folder exists just while driveChangeFallsBackToC() makes and removes it.
        const QString volumes = m_volumes.path();
        drives::setVolumeProvider([volumes] {
            return QList<drives::Volume>{
                {volumes + QStringLiteral("/USB"), QStringLiteral("USB")},
                {volumes + QStringLiteral("/Gone"), QStringLiteral("Gone")}};
        });
    }

private Q_SLOTS:
    // Runs once, before the tests. Folders come first because touch() does not create parents; the
    // expected lists in the data functions below are written against exactly this tree.
    void initTestCase()
    {
        const QString h = home();
        QDir dir(h);
        // Two names are traps: dir.avi is a folder with a video's name and belongs among the
        // folders, and Back\slash holds the character that separates the parts of a c: path, so no
        // such path can name it.
        for (const char* sub : {"Videos/Old/Deeper", "Videos/sub dir", "Videos/dir.avi", "Empty",
                                "Case", "Locked", "Back\\slash"})
            QVERIFY(dir.mkpath(QLatin1String(sub)));
        // Listed files mix upper and lower case extensions. The text files, movie.mp4, the hidden
        // file and the name with a backslash are there to be left out of the file list.
        for (const char* file :
             {"top.avi", "readme.txt", "Videos/a.wmv", "Videos/b.AVI", "Videos/clip10.mpg",
              "Videos/clip2.mov", "Videos/notes.txt", "Videos/movie.mp4", "Videos/.hidden.avi",
              "Videos/back\\slash.avi", "Videos/Old/x.avi", "Empty/a.txt", "Case/clip.avi",
              "Case/CLIP.avi", "Locked/secret.avi", "Back\\slash/y.avi"})
            touch(h + QLatin1Char('/') + QLatin1String(file));
        touch(h + QStringLiteral("/Videos/Ünïcode file ß.Asf"));
        // A link to a regular file is listed like the file; the next one leads nowhere and must
        // not be.
        QVERIFY(QFile::link(h + QStringLiteral("/Videos/a.wmv"), h + "/Videos/link.mpv"));
        QVERIFY(QFile::link(h + QStringLiteral("/nowhere.avi"), h + "/Videos/dead.avi"));
        // A named pipe with a video's name: the name matches, but it is not a regular file, so it
        // must stay out of the list.
        QCOMPARE(mkfifo(QFile::encodeName(h + "/Videos/clip.avi").constData(), 0600), 0);
        // Comes after secret.avi has been created, since with mode 0 an ordinary user can no
        // longer create anything in the folder.
        QCOMPARE(chmod(QFile::encodeName(h + "/Locked").constData(), 0), 0);
        // Running as root (or with the capability to override permissions)
        // reads every folder; the tests about unreadable folders then skip.
        m_permissionsEnforced =
            access(QFile::encodeName(h + "/Locked").constData(), R_OK | X_OK) != 0;

        QVERIFY(m_volumes.isValid());
        QVERIFY(QDir(m_volumes.path()).mkpath(QStringLiteral("USB/Clips")));
        touch(m_volumes.path() + QStringLiteral("/USB/u1.avi"));
        touch(m_volumes.path() + QStringLiteral("/USB/Clips/u2.mpg"));
        useTestVolumes();
        m_player = std::make_unique<ScriptedPlayer>();
    }

    // Gives the locked folder its permissions back, without which an ordinary user could not list
    // it or clear it out, and takes the test volumes away.
    void cleanupTestCase()
    {
        chmod(QFile::encodeName(home() + "/Locked").constData(), 0700);
        drives::setVolumeProvider({});
    }

    // Qt Test calls this before each test function and again before each of its data rows, so each
    // run starts with no stored LastDir and an empty record of player calls.
    void init()
    {
        clearStore();
        m_player->calls.clear();
    }

    void windowAndControls()
    {
        auto d = shownAt(QStringLiteral("c:\\"));
        QCOMPARE(d->windowTitle(), QString("Select Files to be played"));
        const Qt::WindowFlags flags = d->windowFlags();
        // With these hints absent, the title bar offers no way to close, minimise or enlarge the
        // window.
        QVERIFY(!(flags & Qt::WindowCloseButtonHint));
        QVERIFY(!(flags & Qt::WindowSystemMenuHint));
        QVERIFY(!(flags & Qt::WindowMinMaxButtonsHint));
        // mapToGlobal() of (0, 0) is the top left of the area inside the frame, so title bar and
        // borders do not enter into the position or the size.
        QCOMPARE(QRect(d->mapToGlobal(QPoint(0, 0)), d->size()),
                 QRect(twips::toPixels(2760), twips::toPixels(3750), twips::toPixels(10425),
                       twips::toPixels(6270)));
        // Equal limits mean that the user cannot resize the dialog.
        QCOMPARE(d->minimumSize(), d->maximumSize());
        QCOMPARE(d->Label3->text(), QString("Files to be played list:"));

        // Positions and sizes in twips, relative to the dialog. The caption is compared for push
        // buttons alone; the label's text is checked above.
        struct Control {
            QWidget* w;
            const char* caption;
            float l, t, wd, ht;
        };
        const Control controls[] = {
            {d->drvList, "", 240, 120, 2415, 315},
            {d->dirList, "", 240, 600, 2415, 2565},
            {d->filList, "", 240, 3240, 2415, 2820},
            {d->OKButton, "OK", 2880, 240, 1215, 375},
            {d->RemoveFile, "< File", 2880, 3480, 1215, 375},
            {d->RemoveAllFiles, "<<< All Files", 2880, 4080, 1215, 375},
            {d->AddFile, "File >", 2880, 4680, 1215, 375},
            {d->AddAllFiles, "All Files >>>", 2880, 5280, 1215, 375},
            {d->Label3, "Files to be played list:", 4320, 240, 2775, 255},
            {d->FileList, "", 4320, 600, 6015, 5520},
        };
        for (const Control& c : controls) {
            QCOMPARE(c.w->geometry(), QRect(twips::toPixels(c.l), twips::toPixels(c.t),
                                            twips::toPixels(c.wd), twips::toPixels(c.ht)));
            if (auto* button = qobject_cast<QPushButton*>(c.w)) {
                QCOMPARE(button->text(), QString::fromUtf8(c.caption));
                // In a dialog, Enter pressed in another control triggers the default button. With
                // none, Enter in a list cannot press OK, which keyboard() checks by use.
                QVERIFY(!button->autoDefault() && !button->isDefault());
            }
        }
        QVERIFY(d->FileList->count() == 0 && d->FileList->currentIndex() == -1);
    }

    // Focus starts on OK; Tab walks the controls in their order; Esc does
    // not end the dialog, nor does Enter in a list.
    void keyboard()
    {
        auto d = shownAt(QStringLiteral("c:\\Videos"));
        QCOMPARE(QApplication::focusWidget(), d->OKButton);
        const QStringList expected{"FileList",   "AddFile",        "AddAllFiles",
                                   "RemoveFile", "RemoveAllFiles", "dirList",
                                   "filList",    "drvList",        "OKButton"};
        QStringList visited;
        // The key goes to whichever control has the focus at that moment, so the walk follows the
        // real chain. Nine steps lead through the eight other controls and back to OK.
        for (int i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, expected);

        for (QWidget* w : {static_cast<QWidget*>(d->OKButton), static_cast<QWidget*>(d->filList),
                           static_cast<QWidget*>(d->FileList)}) {
            w->setFocus(Qt::TabFocusReason);
            QTest::keyClick(w, Qt::Key_Escape);
            // Return is left out for OK because there it presses the button and ends the dialog,
            // as enterPressesFocusedButton() shows.
            if (w != d->OKButton)
                QTest::keyClick(w, Qt::Key_Return);
            QVERIFY(d->isVisible());
        }
        QVERIFY(m_player->calls.isEmpty());
    }

    // Stored folders with the drive, folder and files they should lead to. Those that cannot be
    // opened end at c:\, whose single listed video is top.avi.
    void load_data()
    {
        QTest::addColumn<QString>("lastDir"); // null: nothing stored
        QTest::addColumn<bool>("needsPermissions");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QStringList>("files");

        const QStringList root{"top.avi"};
        QTest::newRow("stored folder") << "c:\\Videos\\Old" << false << "c:\\Videos\\Old"
                                       << "c:" << QStringList{"x.avi"};
        QTest::newRow("root of c:") << "c:\\" << false << "c:\\"
                                    << "c:" << root;
        QTest::newRow("nothing stored") << QString() << false << "c:\\"
                                        << "c:" << root;
        QTest::newRow("on another drive") << "d:\\Clips" << false << "d:\\Clips"
                                          << "d:" << QStringList{"u2.mpg"};
        QTest::newRow("deleted folder") << "c:\\Deleted" << false << "c:\\"
                                        << "c:" << root;
        QTest::newRow("a file") << "c:\\top.avi" << false << "c:\\"
                                << "c:" << root;
        QTest::newRow("unknown drive") << "q:\\Videos" << false << "c:\\"
                                       << "c:" << root;
        // Different from the unknown drive above: the provider does name e:, but the folder behind
        // it does not exist.
        QTest::newRow("drive without its folder") << "e:\\" << false << "c:\\"
                                                  << "c:" << root;
        QTest::newRow("not a path") << "Videos" << false << "c:\\"
                                    << "c:" << root;
        QTest::newRow("unreadable folder") << "c:\\Locked" << true << "c:\\"
                                           << "c:" << root;
    }
    void load()
    {
        QFETCH(QString, lastDir);
        QFETCH(bool, needsPermissions);
        QFETCH(QString, folder);
        QFETCH(QString, drive);
        QFETCH(QStringList, files);
        if (needsPermissions && !m_permissionsEnforced)
            QSKIP("folder permissions are not enforced for this user");
        // A null string stores nothing, so together with init() the key is really absent, which is
        // not the same as an empty value.
        if (!lastDir.isNull())
            storeLastDir(lastDir);

        // The dialog is not shown: the lists must be filled as soon as it has been created.
        auto d = makeDialog();
        QCOMPARE(d->dirList->path(), folder);
        QCOMPARE(d->dirList->highlightedPath(), folder);
        QCOMPARE(d->drvList->drive(), drive);
        QVERIFY(d->drvList->currentText().startsWith(drive + " ["));
        QCOMPARE(d->filList->path(), folder);
        QCOMPARE(names(d->filList), files);
        // Loading lists the files but chooses none, so AddFile has nothing to add until the user
        // picks one.
        QCOMPARE(d->filList->currentRow(), -1);
    }

    // A NUL in the stored folder, however the file holds it, leaves no
    // folder a native path can name: the dialog starts where it starts for
    // an unknown drive, never in the folder named by the part before it.
    void loadWithNul_data()
    {
        QTest::addColumn<QByteArray>("line"); // LastDir's line as the file holds it
        // Two layers of escaping: the four backslashes are two in the file, which the settings
        // format reads as one. The \0 after "Videos" is an escape in the file; the "O" that
        // follows is no octal digit and ends it.
        QTest::newRow("escaped as \\0") << QByteArray("LastDir=c:\\\\Videos\\0Old");
        QTest::newRow("escaped as \\x0") << QByteArray("LastDir=c:\\\\Videos\\x0");
        // Put together in pieces because a single C string literal would end at the NUL.
        QTest::newRow("the byte itself") << QByteArray("LastDir=c:\\\\Videos") + '\0' + "Old";
    }
    void loadWithNul()
    {
        QFETCH(QByteArray, line);
        // The file is written by hand, not through SaveSetting(), so that the test decides how the
        // NUL is spelled in it.
        const QString file =
            qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Vexlorin/Vexlorin.conf");
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QFile store(file);
        QVERIFY(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        store.write("[Settings]\n" + line + '\n');
        store.close();
        // Checks the premise: the NUL must get through the reading of the settings. If it were
        // dropped on the way, the checks below would say nothing about how the dialog treats it.
        QVERIFY(storedLastDir().contains(QChar(0)));

        auto d = makeDialog();
        QCOMPARE(d->dirList->path(), QString("c:\\"));
        QCOMPARE(d->drvList->drive(), QString("c:"));
        QCOMPARE(d->filList->path(), QString("c:\\"));
        QCOMPARE(names(d->filList), QStringList{"top.avi"});
    }

    void browsingLists_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("files");

        // The order is part of the check: clip2 comes before clip10, so digits sort by value, and
        // dir.avi before Old, so letter case does not decide. The text file, the mp4, the hidden
        // file, the dead link, the pipe and the name with a backslash are missing on purpose.
        QTest::newRow("Videos") << "c:\\Videos"
                                << QStringList{"c:\\", "c:\\Videos", "c:\\Videos\\dir.avi",
                                               "c:\\Videos\\Old", "c:\\Videos\\sub dir"}
                                << QStringList{"a.wmv",      "b.AVI",    "clip2.mov",
                                               "clip10.mpg", "link.mpv", "Ünïcode file ß.Asf"};
        QTest::newRow("nested") << "c:\\Videos\\Old"
                                << QStringList{"c:\\", "c:\\Videos", "c:\\Videos\\Old",
                                               "c:\\Videos\\Old\\Deeper"}
                                << QStringList{"x.avi"};
        // Names that differ in case alone are two files on this file system. Both must be listed,
        // in a fixed order with the capitals first.
        QTest::newRow("same name in two cases")
            << "c:\\Case" << QStringList{"c:\\", "c:\\Case"} << QStringList{"CLIP.avi", "clip.avi"};
        QTest::newRow("no matching files")
            << "c:\\Empty" << QStringList{"c:\\", "c:\\Empty"} << QStringList{};
    }
    // Only video files (any letter case; regular files and links to them);
    // the path down from the root, then the subfolders, sorted.
    void browsingLists()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        storeLastDir(folder);
        auto d = makeDialog();
        QCOMPARE(entries(d->dirList), folders);
        QCOMPARE(names(d->filList), files);
    }

    // Unreadable folders and names holding "\" are not offered at the root.
    void rootFolderList()
    {
        // Nothing is stored, so the dialog opens at c:\. The list is compared whole, hence tests
        // that create folders in the home folder have to remove them again.
        auto d = makeDialog();
        QStringList expected{"c:\\", "c:\\Case", "c:\\Empty", "c:\\Locked", "c:\\Videos"};
        if (m_permissionsEnforced)
            expected.removeOne("c:\\Locked");
        QCOMPARE(entries(d->dirList), expected);
    }

    void folderListEvents_data()
    {
        QTest::addColumn<FolderAction>("action");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("files");

        const QStringList videos = {"a.wmv",      "b.AVI",    "clip2.mov",
                                    "clip10.mpg", "link.mpv", "Ünïcode file ß.Asf"};
        const QStringList old = {"x.avi"};
        const QString here = QStringLiteral("c:\\Videos");
        const QString sub = QStringLiteral("c:\\Videos\\Old");
        // The first two actions leave the current folder alone, so the files of c:\Videos stay
        // listed; the other four make c:\Videos\Old current.
        QTest::newRow("click only highlights") << FolderAction::Click << here << videos;
        QTest::newRow("arrow keys only highlight") << FolderAction::Arrows << here << videos;
        QTest::newRow("double-click") << FolderAction::DoubleClick << sub << old;
        QTest::newRow("Enter") << FolderAction::Enter << sub << old;
        QTest::newRow("Tab away") << FolderAction::Tab << sub << old;
        QTest::newRow("click into the file list") << FolderAction::ClickAway << sub << old;
    }
    // Start at c:\Videos, whose entry 3 is c:\Videos\Old.
    void folderListEvents()
    {
        QFETCH(FolderAction, action);
        QFETCH(QString, folder);
        QFETCH(QStringList, files);
        auto d = shownAt(QStringLiteral("c:\\Videos"));
        // Created after the dialog has loaded, so that it counts just the changes caused by the
        // action.
        QSignalSpy changes(d->dirList, &FolderListBox::change);
        const int oldRow = 3;
        QCOMPARE(d->dirList->entryPath(oldRow), QString("c:\\Videos\\Old"));

        switch (action) {
        case FolderAction::Arrows:
            // Row 1 is c:\Videos itself; two steps down pass row 2, dir.avi, and end on row 3,
            // Old.
            clickRow(d->dirList, 1);
            QTest::keyClick(d->dirList, Qt::Key_Down);
            QTest::keyClick(d->dirList, Qt::Key_Down);
            break;
        case FolderAction::DoubleClick:
            doubleClickRow(d->dirList, oldRow);
            break;
        case FolderAction::Click:
            clickRow(d->dirList, oldRow);
            break;
        case FolderAction::Enter:
            clickRow(d->dirList, oldRow);
            QTest::keyClick(d->dirList, Qt::Key_Return);
            break;
        case FolderAction::Tab:
            clickRow(d->dirList, oldRow);
            // Tab moves the focus to the file list, and losing the focus is what makes the
            // highlighted folder current.
            QTest::keyClick(d->dirList, Qt::Key_Tab);
            break;
        case FolderAction::ClickAway:
            clickRow(d->dirList, oldRow);
            // The same change through the mouse: the click gives the file list the focus. The file
            // it hits belongs to the old listing, which is replaced by that of Old.
            QTest::mouseClick(d->filList->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
            break;
        }
        QCOMPARE(d->dirList->path(), folder);
        // Exactly one signal per change, although Enter and the double-click are two gestures on
        // the same entry; none for a mere highlight.
        QCOMPARE(changes.count(), folder == "c:\\Videos" ? 0 : 1);
        QCOMPARE(d->filList->path(), folder);
        QCOMPARE(names(d->filList), files);
        // The highlight has moved while path() has not: the two are separate until the user
        // confirms the entry or leaves the list.
        if (folder == "c:\\Videos")
            QCOMPARE(d->dirList->highlightedPath(), QString("c:\\Videos\\Old"));
        QVERIFY(d->isVisible());
    }

    void vanishedFolderEmptiesFileList()
    {
        QVERIFY(QDir(home()).mkpath("Temp"));
        touch(home() + "/Temp/v.avi");
        auto d = shownAt(QStringLiteral("c:\\Temp"));
        QCOMPARE(names(d->filList), QStringList{"v.avi"});
        QVERIFY(QDir(home() + "/Temp").removeRecursively());

        clickRow(d->dirList, 1); // the current folder itself
        // Leaving the list opens the highlighted folder anew. It is gone, so the file list
        // empties, yet the folder list still reports c:\Temp as its path.
        QTest::keyClick(d->dirList, Qt::Key_Tab);
        QCOMPARE(d->filList->count(), 0);
        QCOMPARE(d->dirList->path(), QString("c:\\Temp"));

        // Still usable: back to the root and on.
        doubleClickRow(d->dirList, 0);
        QCOMPARE(d->dirList->path(), QString("c:\\"));
        QCOMPARE(names(d->filList), QStringList{"top.avi"});
    }

    void addFile_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("picks");
        QTest::addColumn<bool>("byDoubleClick");
        QTest::addColumn<QStringList>("items");

        // The second add finds the path already present and changes nothing, so one item remains.
        QTest::newRow("same file twice") << "c:\\Videos" << QStringList{"a.wmv", "a.wmv"} << false
                                         << QStringList{"c:\\Videos\\a.wmv"};
        QTest::newRow("from the root, twice")
            << "c:\\" << QStringList{"top.avi", "top.avi"} << false << QStringList{"c:\\top.avi"};
        QTest::newRow("names differing in case")
            << "c:\\Case" << QStringList{"clip.avi", "CLIP.avi"} << false
            << QStringList{"c:\\Case\\CLIP.avi", "c:\\Case\\clip.avi"};
        // Picked in the reverse of the expected order, which shows that the playlist sorts its
        // items itself and, like the file list, puts clip2 before clip10.
        QTest::newRow("double-clicks, sorted")
            << "c:\\Videos" << QStringList{"Ünïcode file ß.Asf", "clip10.mpg", "clip2.mov"} << true
            << QStringList{"c:\\Videos\\clip2.mov", "c:\\Videos\\clip10.mpg",
                           "c:\\Videos\\Ünïcode file ß.Asf"};
    }
    void addFile()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, picks);
        QFETCH(bool, byDoubleClick);
        QFETCH(QStringList, items);
        auto d = shownAt(folder);
        for (const QString& name : picks) {
            if (byDoubleClick) {
                doubleClickRow(d->filList, rowOf(d->filList, name));
            } else {
                pickFile(d.get(), name);
                QTest::mouseClick(d->AddFile, Qt::LeftButton);
            }
            // After an add that brings something new the first item is current, wherever the new
            // one was sorted in. A repeated file leaves the current item where it was, which here
            // is also 0.
            QCOMPARE(d->FileList->currentIndex(), 0);
        }
        // Checks the paths the playlist reports and, below, the rows it shows.
        QCOMPARE(d->FileList->items(), items);
        QCOMPARE(names(d->FileList), items);
    }

    // Nothing is added without a selected current file; an add that adds
    // nothing leaves the current item where it was.
    void addFileWithoutAddingAnything()
    {
        auto d = shownAt(QStringLiteral("c:\\Videos"));
        // Straight after loading the file list has no current item, so there is nothing to add.
        QTest::mouseClick(d->AddFile, Qt::LeftButton);
        QCOMPARE(d->FileList->count(), 0);

        // Tabbing into the list gives it a current item that is not selected.
        d->dirList->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(d->dirList, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), d->filList);
        QCOMPARE(d->filList->currentRow(), 0);
        // Being current is not enough: the keyboard focus sits on row 0, but the row is not
        // selected, and the add below must ignore it.
        QVERIFY(!d->filList->selected(0));
        QTest::mouseClick(d->AddFile, Qt::LeftButton);
        QCOMPARE(d->FileList->count(), 0);

        for (const char* name : {"a.wmv", "b.AVI"}) {
            pickFile(d.get(), name);
            QTest::mouseClick(d->AddFile, Qt::LeftButton);
        }
        // Row 1 is b.AVI. Adding a.wmv once more changes nothing, so the current item stays at 1;
        // a real add would have moved it to 0.
        clickRow(d->FileList, 1);
        pickFile(d.get(), "a.wmv");
        QTest::mouseClick(d->AddFile, Qt::LeftButton);
        QCOMPARE(d->FileList->count(), 2);
        QCOMPARE(d->FileList->currentIndex(), 1);
    }

    void addAllFiles_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("currentBefore");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("current");

        QTest::newRow("into an empty playlist")
            << "c:\\Videos" << QStringList{} << -1
            << QStringList{"c:\\Videos\\a.wmv",     "c:\\Videos\\b.AVI",
                           "c:\\Videos\\clip2.mov", "c:\\Videos\\clip10.mpg",
                           "c:\\Videos\\link.mpv",  "c:\\Videos\\Ünïcode file ß.Asf"}
            << 0;
        // Of the two files in c:\Case, clip.avi is there already. The path c:\case\CLIP.avi counts
        // as another one because of its small "c", so CLIP.avi is added: three items become four,
        // and the first becomes current.
        QTest::newRow("some already there, some in another case")
            << "c:\\Case" << QStringList{"c:\\Case\\clip.avi", "c:\\case\\CLIP.avi", "c:\\top.avi"}
            << 2
            << QStringList{"c:\\Case\\CLIP.avi", "c:\\Case\\clip.avi", "c:\\case\\CLIP.avi",
                           "c:\\top.avi"}
            << 0;
        QTest::newRow("from the root") << "c:\\" << QStringList{"c:\\Videos\\a.wmv"} << 0
                                       << QStringList{"c:\\top.avi", "c:\\Videos\\a.wmv"} << 0;
        // Nothing new is added, so the current item stays at 1 instead of moving to the first.
        QTest::newRow("all duplicates")
            << "c:\\Videos\\Old" << QStringList{"c:\\top.avi", "c:\\Videos\\Old\\x.avi"} << 1
            << QStringList{"c:\\top.avi", "c:\\Videos\\Old\\x.avi"} << 1;
        QTest::newRow("no matching files")
            << "c:\\Empty" << QStringList{"c:\\top.avi"} << -1 << QStringList{"c:\\top.avi"} << -1;
    }
    // The bulk add ends exactly where adding the files one by one with
    // "File >" ends: same items, same order, same current item.
    void addAllFiles()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, before);
        QFETCH(int, currentBefore);
        QFETCH(QStringList, items);
        QFETCH(int, current);

        // Two dialogs start from the same stored folder and get the same playlist; one then uses
        // the bulk button, the other adds file by file.
        auto bulk = shownAt(folder);
        auto single = makeDialog();
        showDialog(single.get());
        for (SelectionDialog* d : {bulk.get(), single.get()}) {
            for (const QString& path : before)
                d->FileList->addPath(path);
            // Done after the paths are in, because the index refers to the finished, sorted list.
            d->FileList->select(currentBefore);
        }

        QTest::mouseClick(bulk->AddAllFiles, Qt::LeftButton);
        QCOMPARE(bulk->FileList->items(), items);
        QCOMPARE(names(bulk->FileList), items);
        QCOMPARE(bulk->FileList->currentIndex(), current);

        // Adding does not alter the file list, so the rows can be walked by index.
        for (int k = 0; k < single->filList->count(); ++k) {
            clickRow(single->filList, k);
            QTest::mouseClick(single->AddFile, Qt::LeftButton);
        }
        QCOMPARE(single->FileList->items(), bulk->FileList->items());
        QCOMPARE(single->FileList->currentIndex(), bulk->FileList->currentIndex());

        // Again: every file is now a duplicate; the user's choice stays.
        const int last = bulk->FileList->count() - 1;
        // Makes the last item current, so that a wrong jump back to the first one would show, at
        // least where the playlist has more than one item.
        clickRow(bulk->FileList, last);
        QTest::mouseClick(bulk->AddAllFiles, Qt::LeftButton);
        QCOMPARE(bulk->FileList->items(), items);
        QCOMPARE(bulk->FileList->currentIndex(), last);
    }

    void removeFile_data()
    {
        QTest::addColumn<int>("current"); // -1: none
        QTest::addColumn<bool>("byDoubleClick");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("currentAfter");

        // The numbers in the rows are positions in the sorted list a, b, c, not in the order in
        // which removeFile() adds the paths.
        const QString a = "c:\\a.avi", b = "c:\\b.avi", c = "c:\\c.avi";
        QTest::newRow("last item") << 2 << false << QStringList{a, b} << 0;
        QTest::newRow("first item") << 0 << false << QStringList{b, c} << 0;
        QTest::newRow("none current") << -1 << false << QStringList{a, b, c} << -1;
        // Taking b out of a, b, c makes a current (0), whereas c, which moves up into its place,
        // would be 1.
        QTest::newRow("double-click on the middle one") << 1 << true << QStringList{a, c} << 0;
    }
    // The first item becomes current, not the neighbour of the removed one.
    void removeFile()
    {
        QFETCH(int, current);
        QFETCH(bool, byDoubleClick);
        QFETCH(QStringList, items);
        QFETCH(int, currentAfter);
        auto d = shownAt(QStringLiteral("c:\\"));
        // Added out of order to rely on the sorting. These files do not exist on disk: addPath()
        // takes a path without asking for the file.
        for (const char* p : {"c:\\c.avi", "c:\\a.avi", "c:\\b.avi"})
            d->FileList->addPath(QLatin1String(p));
        if (byDoubleClick) {
            doubleClickRow(d->FileList, current);
        } else {
            // With -1 no row is clicked, and adding paths through addPath() has made none current,
            // so the button has nothing to remove.
            if (current >= 0)
                clickRow(d->FileList, current);
            QTest::mouseClick(d->RemoveFile, Qt::LeftButton);
        }
        QCOMPARE(d->FileList->items(), items);
        QCOMPARE(names(d->FileList), items);
        QCOMPARE(d->FileList->currentIndex(), currentAfter);
    }

    void removeOnlyItemAndAll()
    {
        auto d = shownAt(QStringLiteral("c:\\Videos"));
        pickFile(d.get(), "a.wmv");
        QTest::mouseClick(d->AddFile, Qt::LeftButton);
        QTest::mouseClick(d->RemoveFile, Qt::LeftButton);
        QCOMPARE(d->FileList->count(), 0);
        QCOMPARE(d->FileList->currentIndex(), -1);

        QTest::mouseClick(d->AddAllFiles, Qt::LeftButton);
        // Six is the number of files that browsingLists() expects in c:\Videos.
        QCOMPARE(d->FileList->count(), 6);
        QTest::mouseClick(d->RemoveAllFiles, Qt::LeftButton);
        QCOMPARE(d->FileList->count(), 0);
        QVERIFY(d->FileList->items().isEmpty());
        // The index went with the items: the same file can be added again.
        pickFile(d.get(), "a.wmv");
        QTest::mouseClick(d->AddFile, Qt::LeftButton);
        QCOMPARE(d->FileList->items(), QStringList{"c:\\Videos\\a.wmv"});
    }

    // The list widget's own calls, too, keep "is this path in it" in step
    // with the rows shown.
    void listWidgetCallsKeepThePlaylistInStep()
    {
        Playlist list;
        list.addPaths({"c:\\b.avi", "c:\\a.avi"});
        // Through the base class reference the calls go to QListWidget's own functions, passing by
        // any of the same name in Playlist. contains() must still be right after each of them.
        QListWidget& rows = list;
        rows.clear();
        QCOMPARE(list.items(), QStringList());
        QVERIFY(!list.contains("c:\\a.avi"));
        rows.addItem("c:\\c.avi");
        QVERIFY(list.contains("c:\\c.avi"));
        rows.item(0)->setText("c:\\d.avi");
        QVERIFY(!list.contains("c:\\c.avi"));
        QVERIFY(list.contains("c:\\d.avi"));
        // takeItem() hands the item over to the caller, who has to delete it.
        delete rows.takeItem(0);
        QVERIFY(!list.contains("c:\\d.avi"));
        QCOMPARE(list.count(), 0);
    }

    void ok_data()
    {
        QTest::addColumn<QStringList>("files"); // added from c:\Videos
        QTest::addColumn<int>("select");        // clicked in the playlist; -1: as the add left it
        QTest::addColumn<bool>("clearSelection");
        QTest::addColumn<QStringList>("calls");

        // Added as b then a, but sorted as a then b; the add makes the first item current, so OK
        // opens a.wmv.
        QTest::newRow("first item after an add") << QStringList{"b.AVI", "a.wmv"} << -1 << false
                                                 << QStringList{"open c:\\Videos\\a.wmv"};
        QTest::newRow("item chosen by the user")
            << QStringList{"b.AVI", "a.wmv"} << 1 << false << QStringList{"open c:\\Videos\\b.AVI"};
        QTest::newRow("empty playlist") << QStringList{} << -1 << false << QStringList{};
        // The playlist has an item but none is current: OK closes the dialog and opens nothing.
        QTest::newRow("no current item") << QStringList{"a.wmv"} << -1 << true << QStringList{};
    }
    void ok()
    {
        QFETCH(QStringList, files);
        QFETCH(int, select);
        QFETCH(bool, clearSelection);
        QFETCH(QStringList, calls);
        auto d = shownAt(QStringLiteral("c:\\Videos"));
        for (const QString& name : files) {
            pickFile(d.get(), name);
            QTest::mouseClick(d->AddFile, Qt::LeftButton);
        }
        // A click replaces the choice that the last add made.
        if (select >= 0)
            clickRow(d->FileList, select);
        if (clearSelection) {
            // No gesture empties the selection; only code can.
            d->FileList->clearSelection();
            QCOMPARE(d->FileList->currentIndex(), -1);
        }
        // Walk to another folder with the keyboard first: LastDir follows.
        clickRow(d->dirList, 3);
        // Row 3 is c:\Videos\Old; Enter makes it current, so LastDir must change from the
        // c:\Videos stored at the start.
        QTest::keyClick(d->dirList, Qt::Key_Return);
        QCOMPARE(d->dirList->path(), QString("c:\\Videos\\Old"));

        QTest::mouseClick(d->OKButton, Qt::LeftButton);
        // OK ends the dialog and stores the folder in each of the cases, also when there is
        // nothing to open.
        QVERIFY(!d->isVisible());
        QCOMPARE(storedLastDir(), QString("c:\\Videos\\Old"));
        QCOMPARE(m_player->calls, calls);
    }

    // A folder only highlighted when OK is pressed becomes current first
    // (the folder list loses the focus to OK), and is the one remembered.
    void okAfterHighlightOnly()
    {
        auto d = shownAt(QStringLiteral("c:\\Videos"));
        // Row 0 is the root. This click just highlights it; the click on OK takes the focus away
        // and thereby makes it current before the folder is stored.
        clickRow(d->dirList, 0);
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
        QCOMPARE(storedLastDir(), QString("c:\\"));
    }

    void secondShowingKeepsState()
    {
        auto d = shownAt(QStringLiteral("c:\\Videos"));
        pickFile(d.get(), "b.AVI");
        QTest::mouseClick(d->AddFile, Qt::LeftButton);
        pickFile(d.get(), "a.wmv");
        QTest::mouseClick(d->AddFile, Qt::LeftButton);
        // Chooses b.AVI over the first item, which the adds made current, so that a reset to 0 at
        // the second showing would be noticed.
        clickRow(d->FileList, 1);
        doubleClickRow(d->dirList, 3);
        pickFile(d.get(), "x.avi");
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
        QVERIFY(!d->isVisible());

        storeLastDir(QStringLiteral("c:\\")); // only a new dialog would read it
        showDialog(d.get());
        QCOMPARE(d->dirList->path(), QString("c:\\Videos\\Old"));
        QCOMPARE(d->drvList->drive(), QString("c:"));
        QCOMPARE(names(d->filList), QStringList{"x.avi"});
        QVERIFY(d->filList->selected(0));
        QCOMPARE(d->FileList->items(), (QStringList{"c:\\Videos\\a.wmv", "c:\\Videos\\b.AVI"}));
        QCOMPARE(d->FileList->currentIndex(), 1);
    }

    // Each drive keeps its own current folder; drives are chosen with the
    // arrow keys in the closed drive list.
    void driveChange()
    {
        auto d = shownAt(QStringLiteral("c:\\Videos"));
        // The drive list is the last stop in the tab order, so one step back from OK reaches it.
        QTest::keyClick(d->OKButton, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), d->drvList);

        // One step down leads from c: to d:, which has not been visited in this dialog and so
        // opens at its root.
        QTest::keyClick(d->drvList, Qt::Key_Down);
        QCOMPARE(d->drvList->drive(), QString("d:"));
        QCOMPARE(d->dirList->path(), QString("d:\\"));
        QCOMPARE(names(d->filList), QStringList{"u1.avi"});

        doubleClickRow(d->dirList, 1);
        QCOMPARE(d->dirList->path(), QString("d:\\Clips"));
        QTest::keyClick(d->dirList, Qt::Key_Tab);
        QTest::keyClick(d->filList, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), d->drvList);

        // Back on c: the folder is c:\Videos as before, not the root; the next step down finds
        // d:\Clips again in the same way.
        QTest::keyClick(d->drvList, Qt::Key_Up);
        QCOMPARE(d->dirList->path(), QString("c:\\Videos"));
        QCOMPARE(names(d->filList).size(), 6);
        QTest::keyClick(d->drvList, Qt::Key_Down);
        QCOMPARE(d->dirList->path(), QString("d:\\Clips"));
        QCOMPARE(names(d->filList), QStringList{"u2.mpg"});
    }

    // A drive whose folder vanished: the lists move to drive c:, at "c:\".
    void driveChangeFallsBackToC()
    {
        const QString gone = m_volumes.path() + "/Gone";
        // The folder exists while the dialog loads and goes afterwards, so that the drive fails
        // only when the user turns to it.
        QVERIFY(QDir().mkpath(gone));
        auto d = shownAt(QStringLiteral("c:\\Videos"));
        QVERIFY(QDir(gone).removeRecursively());
        d->drvList->setFocus(Qt::TabFocusReason);
        QTest::keyClick(d->drvList, Qt::Key_Down); // d:
        QTest::keyClick(d->drvList, Qt::Key_Down); // e:, gone

        // The drive list has to follow the lists back, or it would show e: above the folders of
        // c:. The folder is the root, not the c:\Videos that drive c: showed before.
        QCOMPARE(d->drvList->drive(), QString("c:"));
        QCOMPARE(d->drvList->currentIndex(), 0);
        QCOMPARE(d->dirList->path(), QString("c:\\"));
        QCOMPARE(names(d->filList), QStringList{"top.avi"});
        QVERIFY(d->isVisible());
    }

    // Without a home folder nothing can be shown; the fallbacks stop, say
    // so, and leave the dialog usable on other drives.
    void homeCannotBeOpened()
    {
        const QByteArray realHome = qgetenv("HOME");
        // Puts HOME back even when a check ends the test early; the tests after this one find
        // their files through it.
        const auto restoreHome = qScopeGuard([realHome] { qputenv("HOME", realHome); });
        qputenv("HOME", realHome + "/missing");
        std::unique_ptr<SelectionDialog> d;
        QString said;
        {
            testenv::StderrCapture err;
            d = shownAt(QStringLiteral("c:\\Videos"));
            said = err.text();
        }
        QVERIFY2(said.contains("cannot open the home folder"), qPrintable(said));
        // With no folder open the path is empty and both lists have no rows.
        QCOMPARE(d->dirList->path(), QString());
        QCOMPARE(d->dirList->count(), 0);
        QCOMPARE(d->filList->count(), 0);

        d->drvList->setFocus(Qt::TabFocusReason);
        QTest::keyClick(d->drvList, Qt::Key_Down);
        // Drive d: does not depend on the home folder, so choosing it brings the lists back to
        // life.
        QCOMPARE(d->dirList->path(), QString("d:\\"));
        {
            testenv::StderrCapture err;
            QTest::keyClick(d->drvList, Qt::Key_Up); // back to c:
            said = err.text();
        }
        QVERIFY2(said.contains("cannot open the home folder"), qPrintable(said));
        QCOMPARE(d->dirList->path(), QString());
        QCOMPARE(d->filList->count(), 0);
        // OK still works and saves what the list shows.
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
        QVERIFY(!d->isVisible());
    }

    void currentItemStays_data()
    {
        QTest::addColumn<bool>("inPlaylist"); // else in the file list
        QTest::addColumn<QString>("gesture");
        // Three gestures on two lists give six rows, named for example "playlist, Ctrl+click".
        for (const bool inPlaylist : {false, true}) {
            const char* list = inPlaylist ? "playlist" : "file list";
            for (const char* gesture : {"click below the items", "Ctrl+click", "Ctrl+Space"})
                QTest::addRow("%s, %s", list, gesture) << inPlaylist << QString(gesture);
        }
    }
    // Nothing empties the selection of a list; the commands that need it
    // still work afterwards.
    void currentItemStays()
    {
        QFETCH(bool, inPlaylist);
        QFETCH(QString, gesture);
        auto d = shownAt(QStringLiteral("c:\\Videos"));
        // Fills the playlist as well, so that row 1 is b.AVI in both lists.
        for (const char* name : {"a.wmv", "b.AVI"}) {
            pickFile(d.get(), name);
            QTest::mouseClick(d->AddFile, Qt::LeftButton);
        }
        QListWidget* list = inPlaylist ? static_cast<QListWidget*>(d->FileList) : d->filList;
        clickRow(list, 1);

        if (gesture == "click below the items") {
            const QPoint blank(list->viewport()->width() / 2, list->viewport()->height() - 3);
            // Makes sure that the point really lies below the rows; otherwise the click would hit
            // an item and the test would prove nothing.
            QVERIFY(!list->indexAt(blank).isValid());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, blank);
        } else if (gesture == "Ctrl+click") {
            // In many lists Ctrl+click on the selected row takes the selection away. Here the row
            // must stay selected, and likewise after Ctrl+Space.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              rowCenter(list, 1));
        } else {
            QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
        }
        QCOMPARE(list->currentRow(), 1);
        QVERIFY(list->item(1)->isSelected());

        if (inPlaylist) {
            QCOMPARE(d->FileList->currentIndex(), 1);
            QTest::mouseClick(d->OKButton, Qt::LeftButton);
            QCOMPARE(m_player->calls, QStringList{"open c:\\Videos\\b.AVI"});
        } else {
            // The playlist is emptied first, so the single item found afterwards shows which file
            // the file list still had selected.
            QTest::mouseClick(d->RemoveAllFiles, Qt::LeftButton);
            QTest::mouseClick(d->AddFile, Qt::LeftButton);
            QCOMPARE(d->FileList->items(), QStringList{"c:\\Videos\\b.AVI"});
        }
    }

    void folderListShowsWayUp_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("End and Enter in a long list") << "end-enter";
        QTest::newRow("drive change from a scrolled list") << "drive";
        QTest::newRow("ten levels down, at load") << "deep";
    }
    // After every change of the current folder the way back up is in view.
    void folderListShowsWayUp()
    {
        QFETCH(QString, how);
        const QString usb = m_volumes.path() + QStringLiteral("/USB");
        // Runs at the end even if a check fails. The Z folders go one by one because the USB
        // folder holds files that other tests need; the names are padded in the same way as in
        // makeFolders().
        const auto cleanUp = qScopeGuard([usb] {
            QDir(home() + "/Long").removeRecursively();
            QDir(home() + "/Level 1").removeRecursively();
            for (int k = 1; k <= 30; ++k)
                QDir(usb).rmdir(QString("Z%1").arg(k, 2, 10, QLatin1Char('0')));
        });
        makeFolders(home() + "/Long", "Sub", 30);
        makeFolders(home() + "/Long/Sub30", "In", 30);
        makeFolders(usb, "Z", 30);
        QString deep = home();
        QString deepPath = QStringLiteral("c:");
        // Builds the native folder and its c: path side by side, so both name the same place:
        // /Level 1/Level 2 and so on against c:\Level 1\Level 2.
        for (int level = 1; level <= 10; ++level) {
            deep += QString("/Level %1").arg(level);
            deepPath += QString("\\Level %1").arg(level);
        }
        // Creates all ten levels in one call, with one more folder inside the last, so that the
        // current folder has an entry below it.
        QVERIFY(QDir().mkpath(deep + "/Extras"));

        if (how == "end-enter") {
            auto d = shownAt(QStringLiteral("c:\\Long"));
            paintNamesRed(d->dirList);
            clickRow(d->dirList, 0);
            // End moves the highlight to the last entry, Sub30, and scrolls there. Enter then
            // opens a folder with 30 subfolders of its own, so the list must scroll back for the
            // parents to show.
            QTest::keyClick(d->dirList, Qt::Key_End);
            QTest::keyClick(d->dirList, Qt::Key_Return);
            QCOMPARE(d->dirList->path(), QString("c:\\Long\\Sub30"));
            verifyWayUpShown(d->dirList);
        } else if (how == "drive") {
            // From drive d:, scrolled to its end, back to drive c:, whose
            // current folder is below the root.
            auto d = shownAt(QStringLiteral("c:\\Long\\Sub30"));
            paintNamesRed(d->dirList);
            QTest::keyClick(d->OKButton, Qt::Key_Backtab);
            QTest::keyClick(d->drvList, Qt::Key_Down);
            QCOMPARE(d->dirList->path(), QString("d:\\"));
            // The wheel scrolls the folder list and leaves the focus where
            // it is.
            QScrollBar* bar = d->dirList->verticalScrollBar();
            QWidget* viewport = d->dirList->viewport();
            const QPoint at = viewport->rect().center();
            // A delta of -120 is one notch towards the user. The limit of 50 notches ends the loop
            // should the list fail to scroll; the comparison below then reports it.
            for (int i = 0; i < 50 && bar->value() < bar->maximum(); ++i) {
                QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(viewport, &wheel);
            }
            QCOMPARE(bar->value(), bar->maximum());
            // The next key goes to the drive list, and in real use it would get there only if the
            // wheel has not moved the focus.
            QCOMPARE(QApplication::focusWidget(), d->drvList);
            QTest::keyClick(d->drvList, Qt::Key_Up);
            QCOMPARE(d->dirList->path(), QString("c:\\Long\\Sub30"));
            verifyWayUpShown(d->dirList);
        } else {
            auto d = shownAt(deepPath);
            paintNamesRed(d->dirList);
            QCOMPARE(d->dirList->path(), deepPath);
            verifyWayUpShown(d->dirList);
        }
    }

    void enterPressesFocusedButton_data()
    {
        // Steps through the order that keyboard() checks: FileList is 1, AddFile 2, AddAllFiles 3,
        // RemoveFile 4 and RemoveAllFiles 5.
        QTest::addColumn<int>("tabs"); // from OK
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("items");

        // What the playlist holds before the key is pressed; OK leaves it as it is.
        const QStringList a{"c:\\Videos\\a.wmv"};
        QTest::newRow("OK") << 0 << int(Qt::Key_Return) << "OKButton" << a;
        QTest::newRow("OK, keypad Enter") << 0 << int(Qt::Key_Enter) << "OKButton" << a;
        QTest::newRow("File >") << 2 << int(Qt::Key_Return) << "AddFile"
                                << QStringList{"c:\\Videos\\a.wmv", "c:\\Videos\\b.AVI"};
        QTest::newRow("All Files >>>")
            << 3 << int(Qt::Key_Return) << "AddAllFiles"
            << QStringList{"c:\\Videos\\a.wmv",     "c:\\Videos\\b.AVI",
                           "c:\\Videos\\clip2.mov", "c:\\Videos\\clip10.mpg",
                           "c:\\Videos\\link.mpv",  "c:\\Videos\\Ünïcode file ß.Asf"};
        QTest::newRow("< File") << 4 << int(Qt::Key_Return) << "RemoveFile" << QStringList{};
        QTest::newRow("<<< All Files")
            << 5 << int(Qt::Key_Enter) << "RemoveAllFiles" << QStringList{};
    }
    // Enter presses the button that has the focus, as Space does.
    void enterPressesFocusedButton()
    {
        QFETCH(int, tabs);
        QFETCH(int, key);
        QFETCH(QString, button);
        QFETCH(QStringList, items);
        auto d = shownAt(QStringLiteral("c:\\Videos"));
        pickFile(d.get(), "a.wmv");
        QTest::mouseClick(d->AddFile, Qt::LeftButton);
        // Picked but not added. File > therefore has something to add, while the playlist still
        // holds just a.wmv.
        pickFile(d.get(), "b.AVI");

        d->OKButton->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), button);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));

        QCOMPARE(d->FileList->items(), items);
        const bool ok = button == "OKButton";
        QCOMPARE(d->isVisible(), !ok);
        // OK alone hands a file to the player; the other buttons change the playlist and leave the
        // dialog open.
        QCOMPARE(m_player->calls, ok ? QStringList{"open c:\\Videos\\a.wmv"} : QStringList{});
    }

    void wholeNamesScroll_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("file list") << "filList";
        QTest::newRow("playlist") << "FileList";
        QTest::newRow("folder list") << "dirList";
    }
    // A name wider than its list shows whole once the list is scrolled.
    void wholeNamesScroll()
    {
        QFETCH(QString, list);
        const QString folder = home() + "/Names";
        const auto cleanUp = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
        const QString longName =
            "The name of a video that is far wider than the list, wider even than the playlist.avi";
        // The widest names are not the last ones.
        QVERIFY(QDir(folder).mkpath("A"));
        QVERIFY(QDir(folder).mkpath("Z"));
        touch(folder + "/z.avi");
        QVERIFY(QDir(folder).mkpath("The name of a folder that is far wider than its list"));
        touch(folder + "/a.avi");
        touch(folder + '/' + longName);

        auto d = shownAt(QStringLiteral("c:\\Names"));
        QTest::mouseClick(d->AddAllFiles, Qt::LeftButton);
        // The data rows hold object names, so findChild() gets at the right control whatever its
        // class.
        auto* view = d->findChild<QListWidget*>(list);
        QVERIFY(view);
        paintNamesRed(view);
        // The folders and files are named so that in all three lists the long name comes just
        // before the last entry. For the file list that is a.avi, the long name, z.avi: row 3 - 2
        // = 1. A list that sized itself by its last row would fail.
        const int row = view->count() - 2;
        QVERIFY(view->item(row)->text().startsWith(list == "FileList" ? "c:\\Names\\The name"
                                                                      : "The name"));
        verifyWholeName(view, row, true);
    }

    // The file list finds its widest name on another thread while it sorts
    // the names: its entries come out exactly as wide as a list that
    // measures every name itself, whatever the script.
    void widestNameMeasuredAhead()
    {
        const QString folder = home() + "/Scripts";
        const auto cleanUp = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
        QVERIFY(QDir(folder).mkpath("."));
        // The names differ in length and in the width of their letters: the one made of "i" has
        // far more characters than the one made of "W", so counting characters does not tell which
        // is the widest.
        const QStringList names = {
            QStringLiteral("a.avi"),
            QStringLiteral("iiiiiiiiiiiiiiiiiiiiiiiiiiiiii.avi"),
            QStringLiteral("WWWWWWWWWWWW.avi"),
            QString::fromUtf8("\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 "
                              "\xd8\xa8\xd8\xa7\xd9\x84\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85.avi"),
            QString::fromUtf8("\xe0\xa4\x95\xe0\xa5\x8d\xe0\xa4\xb7\xe0\xa4\xa4\xe0\xa5\x8d"
                              "\xe0\xa4\xb0\xe0\xa4\xbf\xe0\xa4\xaf.avi"),
            QString::fromUtf8("e\xcc\x81\xcc\x81\xcc\x81 \xf0\x9f\x93\xba\xf0\x9f\x93\xba.avi"),
        };
        for (const QString& name : names)
            touch(folder + '/' + name);

        auto d = shownAt(QStringLiteral("c:\\Scripts"));
        FileListBox* files = d->filList;
        QCOMPARE(files->count(), names.size());
        // The reference list. It is declared after the dialog and therefore destroyed first, which
        // takes it off its parent's list of children; the other way round the dialog would delete
        // an object that lives on the stack.
        ListBox measured(d.get());
        // Font and size must match those of the file list, or the row widths and scroll ranges
        // could not be compared.
        measured.setFont(files->font());
        measured.setGeometry(files->geometry());
        for (int k = 0; k < files->count(); ++k)
            measured.addItem(files->item(k)->text());
        // The rows are laid out and the scroll range is set once the list is shown.
        measured.show();
        QCOMPARE(files->visualItemRect(files->item(0)).size(),
                 measured.visualItemRect(measured.item(0)).size());
        // The scroll range follows from the widest row, so equal ranges mean that both lists
        // arrived at the same width.
        QCOMPARE(files->horizontalScrollBar()->maximum(),
                 measured.horizontalScrollBar()->maximum());
    }

    void captionsFit_data()
    {
        QTest::addColumn<QString>("button");
        for (const char* name :
             {"OKButton", "RemoveFile", "RemoveAllFiles", "AddFile", "AddAllFiles"})
            QTest::newRow(name) << QString(name);
    }
    // Every caption keeps clear of its button's frame: a few pixels of the
    // button's face show between the frame and the first and last letters.
    void captionsFit()
    {
        QFETCH(QString, button);
        auto d = shownAt(QStringLiteral("c:\\"));
        auto* b = d->findChild<QPushButton*>(button);
        QVERIFY(b);
        // The dialog opens with the focus on OK. Moving it away keeps a focus frame out of the
        // picture, which would otherwise count as part of the caption.
        d->filList->setFocus(Qt::TabFocusReason);
        // The same button without a caption. Frame and face are equal in both pictures, so the
        // pixels that differ are those of the caption.
        QPushButton blank(d.get());
        blank.setFocusPolicy(Qt::NoFocus);
        blank.setGeometry(b->geometry());
        blank.setFont(b->font());
        blank.show();
        const QImage with = b->grab().toImage();
        const QImage without = blank.grab().toImage();
        QCOMPARE(with.size(), without.size());
        // Start values outside the picture: the first differing pixel replaces both, and right
        // stays -1 if there is none.
        int left = with.width(), right = -1;
        for (int y = 0; y < with.height(); ++y) {
            for (int x = 0; x < with.width(); ++x) {
                if (with.pixel(x, y) != without.pixel(x, y)) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                }
            }
        }
        QVERIFY2(right >= 0, "the caption shows");
        const int clearance = 4; // frame (2 pixels) plus 2 pixels of face
        // On a button 80 pixels wide the caption may use columns 4 to 75, since 80 - 1 - 4 = 75.
        QVERIFY2(left >= clearance && right <= with.width() - 1 - clearance,
                 qPrintable(QString("\"%1\" spans columns %2..%3 of a %4-pixel button")
                                .arg(b->text())
                                .arg(left)
                                .arg(right)
                                .arg(with.width())));
    }

    void listsFollowTheDisk_data()
    {
        QTest::addColumn<bool>("whileShown"); // else at the next showing
        QTest::newRow("at the next showing") << false;
        QTest::newRow("while shown") << true;
    }
    // Files and folders created or deleted on disk show up or go; the
    // current folder, the highlighted folder, the selected file and the
    // playlist stay.
    void listsFollowTheDisk()
    {
        QFETCH(bool, whileShown);
        const QString folder = home() + "/Fresh";
        const auto cleanUp = qScopeGuard([folder] { QDir(folder).removeRecursively(); });
        for (const char* sub : {"Sub1", "Sub2"})
            QVERIFY(QDir(folder).mkpath(sub));
        for (const char* file : {"gone.avi", "keep.avi", "old.avi"})
            touch(folder + '/' + file);

        auto d = shownAt(QStringLiteral("c:\\Fresh"));
        // This file goes into the playlist and is deleted from the disk later; keep.avi is then
        // the one left selected.
        pickFile(d.get(), "gone.avi");
        QTest::mouseClick(d->AddFile, Qt::LeftButton);
        pickFile(d.get(), "keep.avi");
        QString highlighted = "c:\\Fresh";
        if (whileShown) {
            // Rows are c:\, c:\Fresh, Sub1 and Sub2, so this highlights Sub1 and leaves c:\Fresh
            // current. A new listing has to keep the two apart.
            clickRow(d->dirList, 2); // highlighted only
            highlighted = "c:\\Fresh\\Sub1";
        } else {
            QTest::mouseClick(d->OKButton, Qt::LeftButton);
            QVERIFY(!d->isVisible());
        }
        QCOMPARE(d->dirList->highlightedPath(), highlighted);

        // One entry goes and one comes in both lists, so neither can pass by merely adding or
        // merely removing rows.
        QVERIFY(QFile::remove(folder + "/gone.avi"));
        touch(folder + "/new.avi");
        QVERIFY(QDir(folder).mkpath("Sub3"));
        QVERIFY(QDir(folder).rmdir("Sub2"));
        const QStringList files{"keep.avi", "new.avi", "old.avi"};
        const QStringList folders{"c:\\", "c:\\Fresh", "c:\\Fresh\\Sub1", "c:\\Fresh\\Sub3"};
        if (whileShown) {
            // News of a change on disk arrives through the event loop, so the check is repeated
            // until it holds or time runs out. At a new showing, below, the lists must be right at
            // once.
            QTRY_COMPARE(names(d->filList), files);
            QTRY_COMPARE(entries(d->dirList), folders);
        } else {
            showDialog(d.get());
            QCOMPARE(names(d->filList), files);
            QCOMPARE(entries(d->dirList), folders);
        }
        QCOMPARE(d->dirList->path(), QString("c:\\Fresh"));
        QCOMPARE(d->dirList->highlightedPath(), highlighted);
        // keep.avi was row 1 behind gone.avi and is now row 0: the selection follows the file and
        // not the row number.
        QCOMPARE(d->filList->currentRow(), 0);
        QVERIFY(d->filList->selected(0));
        // The playlist does not follow the disk: the deleted file stays in it and stays current.
        QCOMPARE(d->FileList->items(), QStringList{"c:\\Fresh\\gone.avi"});
        QCOMPARE(d->FileList->currentIndex(), 0);
    }

    // Screen readers can name and describe every control of the dialog (the
    // main window's: test_mainwindow).
    void accessibleNames()
    {
        auto d = shownAt(QStringLiteral("c:\\"));
        const QList<QPair<QWidget*, QString>> controls{
            {d->drvList, "Drive"},
            {d->dirList, "Folders"},
            {d->filList, "Video files"},
            {d->FileList, "Files to be played"},
            {d->OKButton, "OK"},
            {d->RemoveFile, "Remove file"},
            {d->RemoveAllFiles, "Remove all files"},
            {d->AddFile, "Add file"},
            {d->AddAllFiles, "Add all files"},
        };
        for (const auto& [widget, name] : controls) {
            QVERIFY(widget);
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
            QVERIFY(a);
            if (a->role() == QAccessible::ComboBox) {
                // On Linux Qt names a drop-down list by its current entry
                // and says what it is for through the label relation.
                const auto labels = a->relations(QAccessible::Label);
                QCOMPARE(labels.size(), 1);
                QCOMPARE(labels.first().first->text(QAccessible::Name), name);
                // The label exists for the relation alone and must not show up in the window.
                QVERIFY(labels.first().first->state().invisible);
            } else {
                QCOMPARE(a->text(QAccessible::Name), name);
            }
            // A description has to say more than the name does, so it must at least be longer.
            QVERIFY2(a->text(QAccessible::Description).size() > name.size(),
                     qPrintable(widget->objectName()));
        }
    }

    void stepBeforeFirstShowing_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("Next") << "Next";
        QTest::newRow("Previous") << "Previous";
    }
    // The dialog is created and loaded unseen, with an empty playlist.
    void stepBeforeFirstShowing()
    {
        QFETCH(QString, entry);
        storeLastDir(QStringLiteral("c:\\Videos"));
        // A player of its own for this window, apart from m_player, so its calls are looked at
        // through this pointer.
        auto* player = new ScriptedPlayer;
        Vexlorin window(player);
        // The main window makes the dialog at the first need, here when the action below is
        // triggered.
        QCOMPARE(window.findChild<SelectionDialog*>(), nullptr);
        window.findChild<QAction*>(entry)->trigger();
        auto* d = window.findChild<SelectionDialog*>();
        QVERIFY(d);
        QVERIFY(!d->isVisible());
        QCOMPARE(d->dirList->path(), QString("c:\\Videos"));
        QCOMPARE(d->FileList->count(), 0);
        // With an empty playlist there is nothing to step to, so no file may be opened.
        QVERIFY(!player->calls.join(' ').contains("open"));
        QCOMPARE(window.playlist(), d->FileList);
    }

    // The folder is read once per showing (once by the folder list, once
    // by the file list), not at load and again as the dialog shows. A
    // dialog created unseen still reads the disk again when it shows.
    void listedOncePerShowing()
    {
        const QString folder = home() + "/Videos";
        // Set up before the dialog is made, so that the opens at load are counted along with those
        // of the showing.
        FolderOpens opens(folder);
        QVERIFY(opens.isValid());
        auto d = shownAt(QStringLiteral("c:\\Videos"));
        // One open by each of the two lists. take() starts afresh after each call, so the later
        // figures stand for one step of their own.
        QCOMPARE(opens.take(), 2);
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
        showDialog(d.get());
        QCOMPARE(opens.take(), 2);
        QTest::mouseClick(d->OKButton, Qt::LeftButton);

        auto unseen = makeDialog();
        // Loading without showing reads the folder as well, twice in the same way.
        QCOMPARE(opens.take(), 2);
        QCoreApplication::processEvents();
        const auto cleanUp = qScopeGuard([folder] { QFile::remove(folder + "/later.avi"); });
        QSignalSpy changed(unseen->dirList, &FolderListBox::diskChange);
        // Creating the file opens that file, not the folder, so it does not add to the count.
        touch(folder + "/later.avi");
        QVERIFY(changed.wait()); // heard while hidden: the showing reads the disk
        showDialog(unseen.get());
        // Both reads belong to the showing. Had the lists also been read when the change was
        // heard, the count would be higher.
        QCOMPARE(opens.take(), 2);
        QVERIFY(names(unseen->filList).contains("later.avi"));
    }

    void namesBeyondTheBasicPlane_data()
    {
        QTest::addColumn<QByteArray>("folder"); // native names
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("beyond U+FFFF")
            << QByteArray("\xf0\x9f\x93\xba \xf0\xa0\x82\x89")      // 📺 𠂉
            << QByteArray("\xf0\x9f\x93\xbc \xf0\x9d\x92\x9c.avi"); // 📼 𝒜
        QTest::newRow("next to bytes that are not UTF-8")
            << QByteArray("\xff\xf0\x9f\x93\xb9") << QByteArray("\xf0\x9f\x93\xba\xfa.avi");
    }
    // Folders and files whose names hold characters beyond U+FFFF are
    // listed, entered, added and remembered, and lead back to the same
    // folder and file on disk.
    void namesBeyondTheBasicPlane()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, file);
        const QString parent = home() + "/Planes";
        const auto cleanUp = qScopeGuard([parent] { QDir(parent).removeRecursively(); });
        QVERIFY(QDir().mkpath(parent));
        // The path is joined as bytes and handed to the system calls directly, because one of the
        // names is not valid UTF-8 and would not get through Qt's ordinary file functions
        // unchanged.
        const QByteArray native = QFile::encodeName(parent) + '/' + folder;
        QCOMPARE(::mkdir(native.constData(), 0700), 0);
        const int fd = ::open((native + '/' + file).constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        // From here on the test works with the decoded names, the form in which the lists show
        // them.
        const QString folderName = nativenames::decode(folder);
        const QString fileName = nativenames::decode(file);
        const QString path = "c:\\Planes\\" + folderName;

        auto d = shownAt(QStringLiteral("c:\\Planes"));
        QCOMPARE(entries(d->dirList), (QStringList{"c:\\", "c:\\Planes", path}));
        doubleClickRow(d->dirList, 2);
        QCOMPARE(d->dirList->path(), path);
        QCOMPARE(names(d->filList), QStringList{fileName});
        pickFile(d.get(), fileName);
        QTest::mouseClick(d->AddFile, Qt::LeftButton);
        QTest::mouseClick(d->OKButton, Qt::LeftButton);
        QCOMPARE(storedLastDir(), path);
        const QString item = path + '\\' + fileName;
        QCOMPARE(m_player->path, item);
        // The way back: the playlist's path must lead to exactly the bytes that were created on
        // disk above.
        QCOMPARE(nativenames::encode(drives::toNative(item)), native + '/' + file);

        // A second dialog, started from what the first one stored, shows that the name also
        // survives the settings.
        auto again = shownAt(storedLastDir());
        QCOMPARE(again->dirList->path(), path);
        QCOMPARE(names(again->filList), QStringList{fileName});
    }

    // A drive letter names the same volume for the whole run: a volume
    // unmounted while the dialog is hidden keeps its letter, with nothing
    // behind it; the other keeps its own; one mounted meanwhile is listed
    // at the next showing with the next free letter.
    void volumesKeepTheirLetters()
    {
        const QString v = m_volumes.path();
        // The provider set below refers to a local variable, so the usual one has to be put back
        // whichever way the test ends.
        const auto restore = qScopeGuard([this, v] {
            QDir(v + "/Second").removeRecursively();
            QDir(v + "/Third").removeRecursively();
            useTestVolumes();
        });
        QVERIFY(QDir(v).mkpath("Second"));
        QVERIFY(QDir(v).mkpath("Third"));
        touch(v + "/Second/s1.avi");
        touch(v + "/Third/t1.avi");
        QList<drives::Volume> mounted{{v + "/USB", "USB"}, {v + "/Second", "Second"}};
        // Captured by reference: assigning to mounted later is enough to change which volumes the
        // dialog finds.
        drives::setVolumeProvider([&mounted] { return mounted; });

        auto d = shownAt(QStringLiteral("d:\\"));
        QTest::mouseClick(d->AddAllFiles, Qt::LeftButton);
        d->drvList->setFocus(Qt::TabFocusReason);
        QTest::keyClick(d->drvList, Qt::Key_Down);
        QCOMPARE(d->dirList->path(), QString("e:\\"));
        QTest::mouseClick(d->AddAllFiles, Qt::LeftButton);
        QCOMPARE(d->FileList->items(), (QStringList{"d:\\u1.avi", "e:\\s1.avi"}));
        QTest::mouseClick(d->OKButton, Qt::LeftButton);

        // USB has gone and Third has come while the dialog is hidden. Second moves from second to
        // first place, so letters given out by position would shift.
        mounted = {{v + "/Second", "Second"}, {v + "/Third", "Third"}};
        showDialog(d.get());
        QCOMPARE(d->dirList->path(), QString("e:\\"));
        QCOMPARE(names(d->filList), QStringList{"s1.avi"});
        QStringList listed;
        for (int k = 0; k < d->drvList->count(); ++k)
            listed << d->drvList->itemText(k);
        // d: is still listed under its old label, Second keeps e:, and the newcomer gets f:
        // instead of taking over d:.
        QCOMPARE(listed,
                 (QStringList{"c: [home]", "d: [USB]", "e: [Second]", "f: [Third]", "z: [/]"}));
        // The unmounted volume's item opens nothing; the other's still
        // opens its own file.
        QCOMPARE(drives::toNative(d->FileList->itemText(0)), QString());
        QCOMPARE(drives::toNative(d->FileList->itemText(1)), v + "/Second/s1.avi");

        QTest::keyClick(d->drvList, Qt::Key_Down);
        QCOMPARE(d->dirList->path(), QString("f:\\"));
        QCOMPARE(names(d->filList), QStringList{"t1.avi"});
        // d:, with no volume behind it, cannot be opened: the lists move to c:.
        QTest::keyClick(d->drvList, Qt::Key_Up);
        // The first step up reaches e:, this one d:, where opening fails as it does in
        // driveChangeFallsBackToC().
        QTest::keyClick(d->drvList, Qt::Key_Up);
        QCOMPARE(d->drvList->drive(), QString("c:"));
        QCOMPARE(d->dirList->path(), QString("c:\\"));
    }
};

// The class with its Q_OBJECT macro is declared in a .cpp file, so the code moc generates for it
// has to be included at the end of this same file, as the next line does.
VEXLORIN_TEST_MAIN(TestPlaylist)
#include "test_playlist.moc"
