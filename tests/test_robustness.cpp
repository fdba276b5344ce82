// Bad inputs opened through the real main window as a user would (playlist,
// OK, F5), on the real engine: the program neither crashes nor hangs, the
// caption shows the error or the file plays, the event loop keeps
// answering, the playlist is unchanged, and nothing is fetched from the
// network.
#include "app/vexlorin.h"
#include "paths/drivemap.h"
#include "player/mpvplayer.h"
#include "playlist/playlist.h"
#include "playlist/selectiondialog.h"
#include "testmain.h"

#include <QFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

// The bound on time for each input to settle (ms).
constexpr int kSettle = 20000;

QByteArray readFixture(const char* name)
{
    QFile file(testenv::fixture(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// `bytes` with one bit in 200 bytes flipped, the same ones for a `seed`.
QByteArray flipped(QByteArray bytes, quint32 seed)
{
    QRandomGenerator rng(seed);
    // One flip per full 200 bytes: 10000 bytes get 50, and fewer than 200 get none, so an empty
    // array never reaches bounded(0). bounded leaves out its upper end, which keeps the index
    // inside the array and the bit in 0 to 7. A bit drawn twice flips back.
    for (int k = 0; k < bytes.size() / 200; ++k)
        bytes[rng.bounded(bytes.size())] ^= static_cast<char>(1 << rng.bounded(8));
    return bytes;
}

// Where a bad input is made.
struct Where {
    QString folder; // a fresh one of its own
    QString path;   // clip.avi in it: what the playlist is given
    QString port;   // the test's listener's, which nothing may connect to
};

// Makes one bad input.
using Maker = std::function<void(const Where&)>;

} // namespace

// Lets a Maker travel as a column of the test table: addColumn and QFETCH pass values through Qt's
// meta types. The macro specialises a Qt template, so it has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Maker)

class TestRobustness : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // One listener serves all rows. Nothing takes a connection from it, so one made during a row
    // stays pending until the check at the row's end.
    QTcpServer listener;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // No port is given, so the system picks a free one; badInput reads it back for the inputs
        // that name a port.
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QVERIFY2(QFile::exists(testenv::fixture("clip.avi")), "media fixtures missing");
    }

    // Rows hold functions rather than files: each runs inside badInput, once the row's folder and
    // the port are known. They all write to the same name, clip.avi, so contents and extension
    // often disagree.
    void badInput_data()
    {
        QTest::addColumn<Maker>("make");
        QTest::addColumn<bool>("mayPlay"); // the engine can play what is left
        QTest::addColumn<bool>("removedOnceAdded");
        const auto row = [](const char* name, bool mayPlay, const Maker& make) {
            QTest::newRow(name) << make << mayPlay << false;
        };
        row("empty", false, [](const Where& at) { writeFile(at.path, {}); });
        row("first kilobyte", false,
            [](const Where& at) { writeFile(at.path, readFixture("clip.avi").left(1024)); });
        row("random megabyte", false, [](const Where& at) {
            QByteArray bytes(1 << 20, '\0');
            QRandomGenerator rng(20261215);
            for (char& b : bytes)
                b = static_cast<char>(rng.bounded(256));
            writeFile(at.path, bytes);
        });
        row("text", false, [](const Where& at) { writeFile(at.path, "Not a movie at all.\n"); });
        row("index cut off", true, [](const Where& at) {
            const QByteArray movie = readFixture("clip.avi");
            // The last idx1 is taken because the same four bytes may turn up earlier in the movie
            // data. lastIndexOf gives -1 when there is none, and then the movie is written whole.
            const int index = movie.lastIndexOf("idx1");
            writeFile(at.path, index > 0 ? movie.left(index) : movie);
        });
        row("half", true, [](const Where& at) {
            const QByteArray movie = readFixture("clip.avi");
            writeFile(at.path, movie.left(movie.size() / 2));
        });
        row("flipped bytes", true,
            [](const Where& at) { writeFile(at.path, flipped(readFixture("clip.avi"), 42)); });
        row("other format's name", true,
            [](const Where& at) { writeFile(at.path, readFixture("clip.mov")); });
        row("sound only", true,
            [](const Where& at) { writeFile(at.path, readFixture("audio.mpg")); });
        // A good movie, removed once it is in the playlist.
        QTest::newRow("deleted after adding")
            << Maker([](const Where& at) { writeFile(at.path, readFixture("clip.avi")); }) << false
            << true;
        // Nothing in the test opens this FIFO for writing, so a plain blocking open for reading
        // would wait without end.
        row("fifo", false,
            [](const Where& at) { ::mkfifo(QFile::encodeName(at.path).constData(), 0600); });
        row("folder", false, [](const Where& at) { QDir().mkdir(at.path); });
        // The target is relative to the link's own folder, so clip.avi points at itself and
        // resolving it fails with ELOOP.
        row("link loop", false,
            [](const Where& at) { ::symlink("clip.avi", QFile::encodeName(at.path).constData()); });
        row("m3u with a URL", false, [](const Where& at) {
            writeFile(at.path,
                      ("#EXTM3U\n#EXTINF:1,x\nhttp://127.0.0.1:" + at.port + "/a.avi\n").toUtf8());
        });
        // The first segment is a good local file and the second a URL, so an engine that accepted
        // the list would have something to play before it reached the network; the row still
        // demands the error caption.
        row("HLS", false, [](const Where& at) {
            writeFile(at.path, ("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" +
                                testenv::fixture("clip.avi") + "\n#EXTINF:2.0,\nhttp://127.0.0.1:" +
                                at.port + "/b.ts\n#EXT-X-ENDLIST\n")
                                   .toUtf8());
        });
        row("EDL", false, [](const Where& at) {
            writeFile(at.path, ("# mpv EDL v0\n" + testenv::fixture("clip.avi") +
                                ",0,1\nhttp://127.0.0.1:" + at.port + "/c.avi,0,1\n")
                                   .toUtf8());
        });
        row("SDP", false, [](const Where& at) {
            writeFile(at.path, ("v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\n"
                                "m=video " +
                                at.port + " RTP/AVP 96\na=rtpmap:96 H264/90000\n")
                                   .toUtf8());
        });
        // A VobSub index keeps its pictures in a .sub file of the same base name. Here that is a
        // FIFO without a writer, so going for the pictures with a blocking open would hang.
        row("VobSub index, FIFO beside", false, [](const Where& at) {
            writeFile(at.path, "# VobSub index file, v7 (do not modify this line!)\nsize: 720x576\n"
                               "id: en, index: 0\ntimestamp: 00:00:00:000, filepos: 000000000\n");
            ::mkfifo(QFile::encodeName(at.folder + QStringLiteral("/clip.sub")).constData(), 0600);
        });
        row("picture growing mid-file", true,
            [](const Where& at) { writeFile(at.path, readFixture("resize.mpg")); });
        row("16 x 20000 picture", true,
            [](const Where& at) { writeFile(at.path, readFixture("narrow.avi")); });
        row("phone video, turned 90", true,
            [](const Where& at) { writeFile(at.path, readFixture("turned90.mov")); });
        row("1920 x 1080, turned 90", true,
            [](const Where& at) { writeFile(at.path, readFixture("turned90-1080.mov")); });
        row("turned 270, flipped bytes", true,
            [](const Where& at) { writeFile(at.path, flipped(readFixture("turned270.mov"), 7)); });
    }
    void badInput()
    {
        QFETCH(Maker, make);
        QFETCH(bool, mayPlay);
        QFETCH(bool, removedOnceAdded);
        Where at;
        // The row's name becomes its folder, as in half/clip.avi, which keeps the files of one
        // row, clip.sub included, from lying beside another's.
        at.folder = dir.path() + QLatin1Char('/') + QString::fromUtf8(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(at.folder));
        at.path = at.folder + QStringLiteral("/clip.avi");
        at.port = QString::number(listener.serverPort());
        make(at);
        const QString path = drives::fromNative(at.path);

        Vexlorin window(new MpvPlayer);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        Playlist* list = window.playlist();
        const QString good = testenv::fixturePath("clip.avi");
        list->addPath(path);
        list->addPath(good);
        // Where each sorts depends on the folders the test runs in.
        list->select(list->items().indexOf(path));
        // Taken before the file is removed, so an entry dropped because its file has gone shows up
        // as a difference at the end.
        const QStringList before = list->items();
        if (removedOnceAdded)
            QVERIFY(QFile::remove(at.path));

        const QString errorCaption = QStringLiteral("File Error: clip.avi");
        const QString fittedCaption = QStringLiteral("clip.avi - Vexlorin");
        window.selectionDialog()->OKButton->click();
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return window.windowTitle() == errorCaption ||
                                window.windowTitle() == fittedCaption;
                     },
                     kSettle),
                 qPrintable(window.windowTitle()));
        // Rows with mayPlay accept either caption, since damaged data may or may not open; the
        // others must end in the error.
        if (!mayPlay)
            QCOMPARE(window.windowTitle(), errorCaption);
        QTest::keyClick(&window, Qt::Key_F5);
        // If the error caption is still there after F5, this ends at once; otherwise the player
        // has to reach Running within kSettle.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return window.windowTitle() == errorCaption ||
                                window.ActiveMovie1->playState() == MediaPlayer::Running;
                     },
                     kSettle),
                 qPrintable(window.windowTitle()));

        // The event loop answers.
        bool answered = false;
        // A zero timer fires only when control is back in the event loop, so a blocked main thread
        // would miss the 1000 ms.
        QTimer::singleShot(0, this, [&] { answered = true; });
        QVERIFY(QTest::qWaitFor([&] { return answered; }, 1000));
        QCOMPARE(list->items(), before);

        // The next file opens normally afterwards.
        window.filestate = 0;
        // Goes straight to the player, past the playlist, in the same window that has just dealt
        // with the bad input.
        window.ActiveMovie1->setMediaPath(good);
        QVERIFY(QTest::qWaitFor(
            [&] { return window.ActiveMovie1->readyState() == MediaPlayer::Complete; }, kSettle));

        QVERIFY(!listener.hasPendingConnections());
    }

    void cleanupTestCase()
    {
        QTest::qWait(200);
        // False after 100 ms without a new connection, which is the pass.
        QVERIFY(!listener.waitForNewConnection(100));
    }
};

VEXLORIN_TEST_MAIN(TestRobustness)
#include "test_robustness.moc"
