// The program's pure functions, each on a small table: the drive mapping,
// twips, rounding and the collation of sorted lists; and the one way files
// are opened without blocking, on a small folder of every kind of entry,
// and the owner of what they open.
#include "app/rounding.h"
#include "browse/collation.h"
#include "controls/twips.h"
#include "paths/drivemap.h"
#include "player/soundserver.h"
#include "player/volumescale.h"
#include "posix/fdio.h"
#include "testmain.h"

#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <climits>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Writes `text` to the file at `path`; false if it cannot.
bool writeFile(const char* path, const QByteArray& text)
{
    // There is no O_CREAT, so the file must exist already: this is for the entries under
    // /proc/self that mountAndUnmount fills in.
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The text goes out in one write because the kernel takes an id map in a single write. A short
    // write, or the -1 of a refused one, differs from the size and so counts as failure.
    const bool whole = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return whole;
}

// Makes the file at `path` holding `text`; false if it cannot.
bool makeFile(const QByteArray& path, const QByteArray& text)
{
    // O_EXCL refuses a name already taken, even by a symbolic link, so the entry is a new regular
    // file and not something left at that path.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool whole = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return whole;
}

// Exit codes of the child of systemMountsFollowed.
constexpr int kNoNamespaces = 77;

// In a mount namespace of its own (a user namespace makes it ours): the
// drive list read, then a volume mounted and unmounted under /mnt, the list
// asked again after each. 0 when the list followed; otherwise the step that
// went wrong.
int mountAndUnmount()
{
    // Both ids are read before unshare: in a new user namespace with no map yet, getuid and getgid
    // give the overflow id instead of the caller's own.
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray gid = QByteArray::number(::getgid());
    // The order matters, and || stops at the first step that fails. The maps belong to the new
    // user namespace, and an unprivileged process must write "deny" to setgroups before gid_map is
    // accepted. The tmpfs over /mnt then gives an empty folder to make usb in, leaving the
    // machine's own /mnt untouched.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
        !writeFile("/proc/self/uid_map", "0 " + uid + " 1") ||
        !writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/gid_map", "0 " + gid + " 1") ||
        ::mount("none", "/mnt", "tmpfs", 0, nullptr) != 0 || ::mkdir("/mnt/usb", 0700) != 0)
        return kNoNamespaces;
    // The system's own list, from this namespace's table.
    drives::setVolumeProvider({});
    // Asks the drive list afresh at every call, so each check below sees what the list knows at
    // that moment.
    const auto usb = [] { return drives::rootOf(QStringLiteral("d:")); };
    // The folder /mnt/usb exists but nothing is mounted on it, so d: must have no root. This is
    // also the first reading of the list, the one that the mount below has to make out of date.
    if (!usb().isEmpty())
        return 1;
    // A mount refused here says nothing about the drive list, so it ends in a skipped test and not
    // in a failed one.
    if (::mount("none", "/mnt/usb", "tmpfs", 0, nullptr) != 0)
        return kNoNamespaces;
    // The root is compared first, so the list's second entry is looked at only once d: is known to
    // be mounted. c: comes before it, and the label takes the folder's last name, usb.
    if (usb() != QLatin1String("/mnt/usb") || drives::list().at(1).label != "d: [usb]")
        return 2;
    // A failed unmount and a list that still shows the volume share this code, since either way
    // the list could not be seen to follow.
    if (::umount("/mnt/usb") != 0 || !usb().isEmpty())
        return 3;
    // The volume comes back at the same folder and must get d: again, not the next free letter. A
    // mount that fails here is an error, as the same call worked above.
    if (::mount("none", "/mnt/usb", "tmpfs", 0, nullptr) != 0 || usb() != "/mnt/usb")
        return 4;
    return 0;
}

// In the tables, "~" stands for the home folder (c:'s root), which the
// test's private home makes different at each run.
QString atHome(QString path)
{
    // Only a leading "~" is replaced, so "~/Videos/clip.avi" becomes the home folder followed by
    // "/Videos/clip.avi", while "/etc/fstab" and "/mnt/usb/film.avi" pass unchanged.
    if (path.startsWith(QLatin1Char('~')))
        path.replace(0, 1, QDir::homePath());
    return path;
}

} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data, which fills its table, and
// runs the slot once for each row. init and cleanup run around every such run, so the rows share
// no volume provider.
class TestConversions : public QObject {
    Q_OBJECT

    enum class LetGo { Destroyed, Reset, Replaced, Released };

private Q_SLOTS:
    void init()
    {
        // One mounted volume, d:, whose folder need not exist: the mapping
        // only works on names.
        drives::setVolumeProvider([] { return QList<drives::Volume>{{"/mnt/usb", "USB"}}; });
    }
    // Runs even when a check has failed and left the test early. It also drops the provider of
    // lettersStayWithTheirVolumes, which refers to a local of that function.
    void cleanup() { drives::setVolumeProvider({}); }

    // An empty native path stands for a path that cannot be converted: a drive with no volume, or
    // no drive at all.
    void toNative_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("native");
        QTest::newRow("c: root") << "c:\\"
                                 << "~";
        QTest::newRow("drive alone") << "c:"
                                     << "~";
        // Only the drive's letter is matched without regard to case; "Videos" must come out
        // spelled as it went in, since native names are case-sensitive.
        QTest::newRow("file, letter case ignored") << "C:\\Videos\\clip.avi"
                                                   << "~/Videos/clip.avi";
        // With no separator the rest is still taken from the drive's root; there is no current
        // folder for a drive.
        QTest::newRow("no separator after the drive") << "c:Videos"
                                                      << "~/Videos";
        QTest::newRow("z: root") << "z:\\"
                                 << "/";
        QTest::newRow("under z:") << "z:\\etc\\fstab"
                                  << "/etc/fstab";
        QTest::newRow("volume") << "d:\\film.avi"
                                << "/mnt/usb/film.avi";
        QTest::newRow("unknown drive") << "q:\\x.avi"
                                       << "";
        QTest::newRow("no drive") << "Videos\\clip.avi"
                                  << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void toNative()
    {
        QFETCH(QString, path);
        QFETCH(QString, native);
        // An empty expectation skips atHome and is compared as a null string. QString's == holds
        // null and empty equal, so a row does not tell which of the two came back.
        QCOMPARE(drives::toNative(path), native.isEmpty() ? QString() : atHome(native));
    }

    // The way back. Several roots can contain one native path, and these rows fix which drive is
    // chosen.
    void fromNative_data()
    {
        QTest::addColumn<QString>("native");
        QTest::addColumn<QString>("path");
        QTest::newRow("home") << "~"
                              << "c:\\";
        QTest::newRow("home with a trailing slash") << "~/"
                                                    << "c:\\";
        QTest::newRow("file at home") << "~/Videos/clip.avi"
                                      << "c:\\Videos\\clip.avi";
        QTest::newRow("root") << "/"
                              << "z:\\";
        QTest::newRow("under the root") << "/etc/fstab"
                                        << "z:\\etc\\fstab";
        // This path lies under both "/" (z:) and "/mnt/usb" (d:). The longer root must win, or z:
        // would claim every volume's files.
        QTest::newRow("volume, the longest root") << "/mnt/usb/film.avi"
                                                  << "d:\\film.avi";
        // "/mnt/usb" is a prefix of this text, but the next character is "s" and not a separator,
        // so the match must fail and the path falls to z:.
        QTest::newRow("a name that only starts like a volume") << "/mnt/usbstick"
                                                               << "z:\\mnt\\usbstick";
        // The name holds one real backslash. Written as a c: path it would read back as a file
        // slash.avi in a folder back, so the conversion must give nothing.
        QTest::newRow("a backslash in a name") << "~/back\\slash.avi"
                                               << "";
    }
    void fromNative()
    {
        QFETCH(QString, native);
        QFETCH(QString, path);
        QCOMPARE(drives::fromNative(atHome(native)), path);
    }

    // A letter names the same volume for the whole run. Each row mounts the
    // volumes of each step in turn (a conversion between steps, as the
    // program makes them), then converts `path`; "-" marks a letter whose
    // volume is not mounted.
    void lettersStayWithTheirVolumes_data()
    {
        // The folders of a step are separated by spaces, so none of them may contain one.
        QTest::addColumn<QStringList>("steps"); // each: the mounted volumes' folders
        QTest::addColumn<QString>("drives");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("native");
        const QString a = QStringLiteral("/media/me/a-first");
        const QString b = QStringLiteral("/media/me/b-second");
        const QString c = QStringLiteral("/media/me/c-third");
        const QString ab = a + ' ' + b;
        // The first step gives a-first d: and b-second e:. After the second, d: is still listed
        // but has no root, so a path on it converts to nothing instead of reaching b-second.
        QTest::newRow("unmounted: its items fail") << QStringList{ab, b} << "c: d:- e: z:"
                                                   << "d:\\x2.avi"
                                                   << "";
        QTest::newRow("unmounted: the other keeps its letter")
            << QStringList{ab, b} << "c: d:- e: z:"
            << "e:\\x2.avi" << b + "/x2.avi";
        // c-third gets f: although d: has no volume at that moment: a letter once given is not
        // handed to another volume.
        QTest::newRow("mounted later: the next free letter")
            << QStringList{ab, b, b + ' ' + c} << "c: d:- e: f: z:"
            << "f:\\x2.avi" << c + "/x2.avi";
        // Here b-second is alone at first and takes d:. a-first sorts before it but arrives later,
        // so it gets e: and moves nothing.
        QTest::newRow("mounted later, sorting first") << QStringList{b, ab} << "c: d: e: z:"
                                                      << "e:\\x2.avi" << a + "/x2.avi";
        // With a-first unmounted, its folder is an ordinary one under "/", so the path belongs to
        // z: and must convert back to the same z: path.
        QTest::newRow("the folder of an unmounted volume is z:'s")
            << QStringList{ab, b} << "c: d:- e: z:"
            << "z:\\media\\me\\a-first\\x2.avi" << a + "/x2.avi";
    }
    void lettersStayWithTheirVolumes()
    {
        QFETCH(QStringList, steps);
        // This local has the name of the namespace. Before "::" the compiler looks only for
        // namespaces and types, so drives::list() still reaches the namespace, while a bare drives
        // is the row's string.
        QFETCH(QString, drives);
        QFETCH(QString, path);
        QFETCH(QString, native);
        QList<drives::Volume> mounted;
        // The provider is set once and reads the list by reference, so each step changes what is
        // mounted without setting it again. The rows count on letters starting afresh with it:
        // a-first is d: in one row and e: in another.
        drives::setVolumeProvider([&mounted] { return mounted; });
        QStringList shown;
        for (const QString& step : std::as_const(steps)) {
            mounted.clear();
            for (const QString& root : step.split(' '))
                mounted.append({root, root.section('/', -1)});
            // Only the last step's drives are compared, yet the list must be asked for at every
            // step: that is when the volumes of that step are seen and get their letters.
            shown.clear();
            // A drive whose volume is gone shows as its letter with "-", so the two steps ab, b
            // give "c: d:- e: z:".
            for (const drives::Drive& d : drives::list())
                shown << d.letter + (d.root.isEmpty() ? "-" : "");
        }
        QCOMPARE(shown.join(' '), drives);
        QCOMPARE(drives::toNative(path), native);
        // A path that has a native form must also come back from it unchanged. One on an unmounted
        // drive has nothing to convert back.
        if (!native.isEmpty())
            QCOMPARE(drives::fromNative(native), path);
    }

    // The system's list is kept between conversions, and follows every mount
    // and unmount as it happens.
    void systemMountsFollowed()
    {
        // The work is done in a child because unshare changes the namespaces of the process that
        // calls it, and the later tests need the ones they started with. The child leaves by
        // _exit, so it runs none of the test program's exit handlers and writes out none of its
        // buffered output.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0)
            ::_exit(mountAndUnmount());
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit code to read, so this comes before WEXITSTATUS.
        QVERIFY(WIFEXITED(status));
        if (WEXITSTATUS(status) == kNoNamespaces)
            QSKIP("no user and mount namespaces here to mount a volume in");
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // A pixel is 15 twips: 22.4 / 15 is about 1.49 and gives 1, while 22.5 / 15 is exactly 1.5 and
    // gives 2.
    void twipsToPixels_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("pixels");
        QTest::newRow("zero") << 0.0f << 0;
        QTest::newRow("one pixel") << 15.0f << 1;
        QTest::newRow("just under a half") << 22.4f << 1;
        QTest::newRow("a half rounds away from zero") << 22.5f << 2;
        QTest::newRow("negative half") << -22.5f << -2;
        QTest::newRow("the window's first width") << 5385.0f << 359;
        // About 6.7e10 pixels would not fit an int, so the result is held to 1000000 either way
        // from zero. A value that is not a number ends at the lower limit.
        QTest::newRow("far beyond any screen") << 1.0e12f << 1000000;
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << -1000000;
    }
    void twipsToPixels()
    {
        QFETCH(float, value);
        QFETCH(int, pixels);
        QCOMPARE(twips::toPixels(value), pixels);
    }

    // Whole pixels convert exactly: 359 * 15 = 5385, the value the table above turns back into
    // 359.
    void twipsFromPixels_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<float>("value");
        QTest::newRow("zero") << 0 << 0.0f;
        QTest::newRow("one") << 1 << 15.0f;
        QTest::newRow("the window's first width") << 359 << 5385.0f;
        QTest::newRow("negative") << -2 << -30.0f;
    }
    void twipsFromPixels()
    {
        QFETCH(int, pixels);
        QFETCH(float, value);
        QCOMPARE(twips::fromPixels(pixels), value);
    }

    // A half goes to the even neighbour, unlike in twips::toPixels, where it goes away from zero:
    // 12.5 gives 12 here, and 13.5 gives 14.
    void roundHalfEven_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("rounded");
        QTest::newRow("12.5 to even below") << 12.5 << 12;
        QTest::newRow("13.5 to even above") << 13.5 << 14;
        QTest::newRow("-0.5") << -0.5 << 0;
        QTest::newRow("-1.5") << -1.5 << -2;
        QTest::newRow("just under a half") << 2.4999 << 2;
        QTest::newRow("just over a half") << 2.5001 << 3;
        QTest::newRow("whole") << 10.0 << 10;
        // NaN has no nearest whole number and gives 0, while values outside the range of int stop
        // at its ends.
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0;
        QTest::newRow("too large") << 1.0e300 << INT_MAX;
        QTest::newRow("too small") << -1.0e300 << INT_MIN;
    }
    void roundHalfEven()
    {
        QFETCH(double, value);
        QFETCH(int, rounded);
        // The leading :: is needed: inside this slot the bare name finds the slot itself, which
        // takes no arguments.
        QCOMPARE(::roundHalfEven(value), rounded);
    }

    void collationOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("less");
        // Compared by character, "1" comes before "2" and clip10 would be first; compared as
        // numbers, 2 is less than 10.
        QTest::newRow("numbers by value") << "clip2.avi"
                                          << "clip10.avi" << true;
        QTest::newRow("numbers by value, reversed") << "clip10.avi"
                                                    << "clip2.avi" << false;
        QTest::newRow("letter case ignored") << "a.wmv"
                                             << "b.AVI" << true;
        QTest::newRow("letter case ignored, after") << "b.AVI"
                                                    << "c.mov" << true;
        // The names are equal but for case, so the code units settle it: "C" is 0x43 and "c" is
        // 0x63. Without this the order of such a pair would depend on how they arrived.
        QTest::newRow("equal names: code units decide") << "Clip.avi"
                                                        << "clip.avi" << true;
        QTest::newRow("equal names, reversed") << "clip.avi"
                                               << "Clip.avi" << false;
        // A name must not be less than itself; sorting algorithms require such a strict order.
        QTest::newRow("the same name") << "x.avi"
                                       << "x.avi" << false;
    }
    void collationOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, less);
        QCOMPARE(collation::lessThan(a, b), less);
    }

    void collationSort_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("empty") << QStringList() << QStringList();
        QTest::newRow("mixed") << QStringList{"clip10.mpg", "b.AVI", "clip2.mov", "a.wmv"}
                               << QStringList{"a.wmv", "b.AVI", "clip2.mov", "clip10.mpg"};
        // The pair starts in the wrong order, so a sort that took the two as equal and left them
        // in place would fail here.
        QTest::newRow("names equal but for case")
            << QStringList{"clip.avi", "Clip.avi"} << QStringList{"Clip.avi", "clip.avi"};
    }
    void collationSort()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, sorted);
        // Sorts in place; names is this run's own copy of the table's list.
        collation::sort(names);
        QCOMPARE(names, sorted);
    }

    // Every kind of entry a path can name. A FIFO with no writer would
    // block an open for reading for good: it must never be opened at all.
    void openRegular_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("opened");
        const int file = int(fdio::Opened::File), missing = int(fdio::Opened::Missing),
                  other = int(fdio::Opened::NotRegular);
        QTest::newRow("regular file") << "file" << O_RDONLY << file;
        QTest::newRow("regular file, to write") << "file" << O_RDWR << file;
        QTest::newRow("nothing there") << "none" << O_RDONLY << missing;
        QTest::newRow("folder") << "folder" << O_RDONLY << other;
        QTest::newRow("FIFO") << "fifo" << O_RDONLY << other;
        QTest::newRow("device") << "/dev/null" << O_RDONLY << other;
        QTest::newRow("link to a file") << "link" << O_RDONLY << file;
        // With O_NOFOLLOW the link itself is what the path names, and a link is not a regular
        // file, so the same entry that opened in the row above is now refused.
        QTest::newRow("link to a file, links refused")
            << "link" << (O_RDONLY | O_NOFOLLOW) << other;
        QTest::newRow("link to a FIFO") << "fifolink" << O_RDONLY << other;
        // The link exists but its target does not, and that counts as missing. The loop below
        // counts as not regular instead, although it leads to no file either.
        QTest::newRow("dangling link") << "dangling" << O_RDONLY << missing;
        QTest::newRow("link loop") << "loop" << O_RDONLY << other;
    }
    void openRegular()
    {
        QFETCH(QString, entry);
        QFETCH(int, flags);
        QFETCH(int, opened);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray at = QFile::encodeName(dir.path()) + '/';
        QVERIFY(makeFile(at + "file", "contents"));
        QVERIFY(::mkdir((at + "folder").constData(), 0700) == 0);
        QVERIFY(::mkfifo((at + "fifo").constData(), 0600) == 0);
        QVERIFY(::symlink((at + "file").constData(), (at + "link").constData()) == 0);
        QVERIFY(::symlink((at + "fifo").constData(), (at + "fifolink").constData()) == 0);
        // "none" is never created: it serves both as the dangling link's target and as the row
        // where nothing is there.
        QVERIFY(::symlink((at + "none").constData(), (at + "dangling").constData()) == 0);
        // A link that names itself; following it makes the system give up with ELOOP.
        QVERIFY(::symlink((at + "loop").constData(), (at + "loop").constData()) == 0);

        // An entry that starts with "/" is used as it stands, for the device; the others are names
        // in the temporary folder.
        const QByteArray path =
            entry.startsWith('/') ? entry.toLocal8Bit() : at + entry.toLocal8Bit();
        const fdio::RegularFile file = fdio::openRegular(path, flags);
        QCOMPARE(int(file.found), opened);
        // When no regular file was opened there must be no descriptor either, and the status is
        // not looked at.
        if (opened != int(fdio::Opened::File)) {
            QVERIFY(!file.fd.valid());
            return;
        }
        const int fd = file.fd.get();
        // The word struct is needed, since stat is also the name of a function.
        const struct stat& status = file.status;
        QVERIFY(S_ISREG(status.st_mode));
        QCOMPARE(qint64(status.st_size), qint64(8));
        // Non-blocking and closed on exec, whatever the caller asked for.
        QVERIFY(::fcntl(fd, F_GETFL) & O_NONBLOCK);
        // F_GETFD reads the descriptor's own flags, where close-on-exec is kept; F_GETFL above
        // reads the status flags of the open file.
        QVERIFY(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
        QByteArray read;
        // The 100 is well above the 8 bytes of "contents", so the whole text must come back and
        // nothing after it.
        QVERIFY(fdio::readAtMost(fd, 100, status.st_size, &read));
        QCOMPARE(read, QByteArray("contents"));
    }

    // Each way an owner of a descriptor can let go of it. The owned
    // descriptor is a pipe's write end, seen from the read end: a read
    // finds nothing yet while it is open, and end of file once it is closed.
    void uniqueFdLetsGo_data()
    {
        // The way is stored as an int, which the table can hold without LetGo being declared to
        // Qt's meta-type system; the test casts it back.
        QTest::addColumn<int>("way");
        QTest::addColumn<bool>("closed");
        QTest::newRow("destroyed") << int(LetGo::Destroyed) << true;
        QTest::newRow("reset") << int(LetGo::Reset) << true;
        QTest::newRow("an empty owner moved over it") << int(LetGo::Replaced) << true;
        QTest::newRow("released") << int(LetGo::Released) << false;
    }
    void uniqueFdLetsGo()
    {
        QFETCH(int, way);
        QFETCH(bool, closed);
        int ends[2];
        // O_NONBLOCK is what lets the test look at the pipe: without it, a read while the writer
        // is open would wait for good, as nothing is ever written.
        QVERIFY(::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0);
        const fdio::UniqueFd reader(ends[0]);
        // A failed read with EAGAIN means that a writer still exists. Once the last one is closed,
        // read returns 0 and this gives false.
        const auto writerOpen = [&] {
            char byte;
            return ::read(reader.get(), &byte, 1) < 0 && errno == EAGAIN;
        };
        // Declared outside the block below, so that a released descriptor can still be checked and
        // closed after its owner is gone.
        int released = -1;
        {
            // The block ends the owner's life before the check that follows it, which is how the
            // "destroyed" row closes the descriptor.
            fdio::UniqueFd owner(ends[1]);
            // Handed over and back: an owner moved from closes nothing.
            fdio::UniqueFd other(std::move(owner));
            QVERIFY(!owner.valid() && !owner);
            // Moves into an owner that is empty by now. Had other kept the number, it would close
            // the descriptor at the end of the block, and the "released" row would find it closed.
            owner = std::move(other);
            QVERIFY(!other.valid());
            QCOMPARE(owner.get(), ends[1]);
            QVERIFY(writerOpen());
            switch (LetGo(way)) {
            case LetGo::Destroyed:
                break;
            case LetGo::Reset:
                owner.reset();
                break;
            case LetGo::Replaced:
                // Assigning an empty owner must close what was held before; losing the number
                // without closing it would leave the pipe's writer open.
                owner = fdio::UniqueFd();
                break;
            case LetGo::Released:
                released = owner.release();
                QCOMPARE(released, ends[1]);
                break;
            }
            // In the other three rows the owner has already let go, so its destructor has nothing
            // left to close.
            QCOMPARE(owner.valid(), LetGo(way) == LetGo::Destroyed);
        }
        QCOMPARE(!writerOpen(), closed);
        // After release the closing falls to the caller. That the pipe then reads its end also
        // shows that the number given back was its one writer.
        if (released >= 0) {
            ::close(released);
            QVERIFY(!writerOpen());
        }
    }

    void soundServerAddress_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<QByteArray>("unixPath");
        QTest::addColumn<QStringList>("inet"); // "address port", each
        const QStringList none;
        QTest::newRow("unix") << QByteArray("unix:/run/user/1000/pulse/native")
                              << QByteArray("/run/user/1000/pulse/native") << none;
        QTest::newRow("a path alone")
            << QByteArray("/tmp/pulse/native") << QByteArray("/tmp/pulse/native") << none;
        // The part in braces limits the address to one machine; it is dropped and the rest read as
        // usual.
        QTest::newRow("for one machine")
            << QByteArray("{0123abcd}unix:/tmp/native") << QByteArray("/tmp/native") << none;
        QTest::newRow("tcp with a port") << QByteArray("tcp:127.0.0.1:5000") << QByteArray()
                                         << QStringList{QStringLiteral("127.0.0.1 5000")};
        // No port is given, so 4713 is filled in.
        QTest::newRow("tcp4, the default port") << QByteArray("tcp4:10.1.2.3") << QByteArray()
                                                << QStringList{QStringLiteral("10.1.2.3 4713")};
        QTest::newRow("a host alone") << QByteArray("192.168.0.7:4800") << QByteArray()
                                      << QStringList{QStringLiteral("192.168.0.7 4800")};
        // The brackets keep the address's own colons apart from the one before the port.
        QTest::newRow("tcp6 in brackets") << QByteArray("tcp6:[::1]:5001") << QByteArray()
                                          << QStringList{QStringLiteral("::1 5001")};
        // Without brackets the colons all belong to the address: this is not a host "fe80:" with
        // port 1.
        QTest::newRow("a bare IPv6 address")
            << QByteArray("fe80::1") << QByteArray() << QStringList{QStringLiteral("fe80::1 4713")};
        QTest::newRow("nothing") << QByteArray("") << QByteArray() << none;
        // The brace is never closed, so where the address begins is unknown, and neither kind of
        // address may result.
        QTest::newRow("an unclosed machine") << QByteArray("{abc unix:/x") << QByteArray() << none;
    }

    // The sound server's address as the client library names it, as the
    // sockets connected to it would show their other end.
    void soundServerAddress()
    {
        QFETCH(QByteArray, server);
        QFETCH(QByteArray, unixPath);
        QFETCH(QStringList, inet);
        const soundserver::Address address = soundserver::addressOf(server);
        QCOMPARE(address.unixPath, unixPath);
        QStringList found;
        for (const QByteArray& bytes : address.inet) {
            sockaddr_storage peer{};
            // The bytes are copied into a zeroed sockaddr_storage, which is aligned for either
            // family, and no more than it can hold is copied.
            std::memcpy(&peer, bytes.constData(), std::min(size_t(bytes.size()), sizeof peer));
            char text[INET6_ADDRSTRLEN] = {};
            if (peer.ss_family == AF_INET) {
                const auto& a = reinterpret_cast<const sockaddr_in&>(peer);
                ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
                // The port is in network byte order in the socket address, so it is turned round
                // before it is compared as a number.
                found << QStringLiteral("%1 %2").arg(QLatin1String(text)).arg(ntohs(a.sin_port));
            } else if (peer.ss_family == AF_INET6) {
                const auto& a = reinterpret_cast<const sockaddr_in6&>(peer);
                ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
                found << QStringLiteral("%1 %2").arg(QLatin1String(text)).arg(ntohs(a.sin6_port));
            }
        }
        // An address of any other family adds nothing to found, so it goes unnoticed here; the
        // order of those found does count.
        QCOMPARE(found, inet);
    }

    // The gain is 10 to the power level / 2000, and the percent is 100 times its cube root. For
    // -2000 that is 0.1, whose cube root is about 0.464, so 46.4 percent.
    void volumeScale_data()
    {
        QTest::addColumn<int>("level"); // hundredths of a decibel
        QTest::addColumn<double>("gain");
        QTest::addColumn<double>("enginePercent");
        QTest::newRow("full") << 0 << 1.0 << 100.0;
        QTest::newRow("one step down") << -250 << 0.7498942093324559 << 90.85175756516868;
        QTest::newRow("20 dB down") << -2000 << 0.1 << 46.41588833612779;
        QTest::newRow("60 dB down") << -6000 << 0.001 << 10.0;
        QTest::newRow("just above silence") << -9999 << 1.0011519555381683e-05 << 2.155261643566157;
        // The bottom of the scale is true silence: the formula would still give a gain of 0.00001,
        // but the result must be 0.
        QTest::newRow("silence") << -10000 << 0.0 << 0.0;
        QTest::newRow("below the scale") << -20000 << 0.0 << 0.0;
        QTest::newRow("above the scale") << 500 << 1.0 << 100.0;
    }

    // A level as the desktop's media controls see it (a linear gain) and as
    // the engine is told it (its cubic percent): the same loudness.
    void volumeScale()
    {
        QFETCH(int, level);
        QFETCH(double, gain);
        QFETCH(double, enginePercent);
        QCOMPARE(volumescale::gainOf(level), gain);
        // QCOMPARE on doubles allows a tiny difference relative to the values, so the rounding of
        // the power and root does no harm, while a row expecting 0 must get exactly 0.
        QCOMPARE(volumescale::enginePercentOf(level), enginePercent);
    }

    void volumeLevelOfGain_data()
    {
        QTest::addColumn<double>("gain");
        QTest::addColumn<int>("level");
        QTest::newRow("full") << 1.0 << 0;
        QTest::newRow("above full") << 2.0 << 0;
        // 2000 * log10(0.5) is about -602.06, and the nearest whole level is -602. For 0.75 it is
        // about -249.88, which gives -250.
        QTest::newRow("half") << 0.5 << -602;
        QTest::newRow("one step down") << 0.75 << -250;
        QTest::newRow("a tenth") << 0.1 << -2000;
        QTest::newRow("60 dB down") << 0.001 << -6000;
        // The formula gives -18000 here, which is held to the bottom of the scale.
        QTest::newRow("below the scale") << 1e-9 << -10000;
        // Zero and negative gains have no logarithm to round; both must give the bottom level.
        QTest::newRow("nothing") << 0.0 << -10000;
        QTest::newRow("negative") << -1.0 << -10000;
    }

    // The level nearest to a gain the desktop asks for, held to the scale.
    void volumeLevelOfGain()
    {
        QFETCH(double, gain);
        QFETCH(int, level);
        QCOMPARE(volumescale::levelOf(gain), level);
    }
};

// The class is defined in a .cpp file, so moc's output for it is included below, after the class
// it refers to; without it the functions that Q_OBJECT declares would have no definition.
VEXLORIN_TEST_MAIN(TestConversions)
#include "test_conversions.moc"
