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

} // namespace

class TestRobustness : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QTcpServer listener;

    // Makes the input named `kind` as clip.avi in a fresh folder; returns
    // its native path.
    QString make(const QString& kind)
    {
        const QString folder = dir.path() + QLatin1Char('/') + kind;
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/clip.avi");
        const QByteArray movie = readFixture("clip.avi");
        const QString port = QString::number(listener.serverPort());
        const QString local = testenv::fixture("clip.avi");
        if (kind == "empty") {
            writeFile(path, {});
        } else if (kind == "first kilobyte") {
            writeFile(path, movie.left(1024));
        } else if (kind == "random megabyte") {
            QByteArray bytes(1 << 20, '\0');
            QRandomGenerator rng(20261215);
            for (char& b : bytes)
                b = static_cast<char>(rng.bounded(256));
            writeFile(path, bytes);
        } else if (kind == "text") {
            writeFile(path, "Not a movie at all.\n");
        } else if (kind == "index cut off") {
            const int index = movie.lastIndexOf("idx1");
            writeFile(path, index > 0 ? movie.left(index) : movie);
        } else if (kind == "half") {
            writeFile(path, movie.left(movie.size() / 2));
        } else if (kind == "flipped bytes") {
            QByteArray bytes = movie;
            QRandomGenerator rng(42);
            for (int k = 0; k < bytes.size() / 200; ++k)
                bytes[rng.bounded(bytes.size())] ^= static_cast<char>(1 << rng.bounded(8));
            writeFile(path, bytes);
        } else if (kind == "other format's name") {
            writeFile(path, readFixture("clip.mov"));
        } else if (kind == "sound only") {
            writeFile(path, readFixture("audio.mpg"));
        } else if (kind == "deleted after adding") {
            writeFile(path, movie); // removed once it is in the playlist
        } else if (kind == "fifo") {
            ::mkfifo(QFile::encodeName(path).constData(), 0600);
        } else if (kind == "folder") {
            QDir().mkdir(path);
        } else if (kind == "link loop") {
            ::symlink("clip.avi", QFile::encodeName(path).constData());
        } else if (kind == "VobSub index, FIFO beside") {
            writeFile(path, "# VobSub index file, v7 (do not modify this line!)\nsize: 720x576\n"
                            "id: en, index: 0\ntimestamp: 00:00:00:000, filepos: 000000000\n");
            ::mkfifo(QFile::encodeName(folder + QStringLiteral("/clip.sub")).constData(), 0600);
        } else if (kind == "picture growing mid-file") {
            writeFile(path, readFixture("resize.mpg"));
        } else if (kind == "16 x 20000 picture") {
            writeFile(path, readFixture("narrow.avi"));
        } else if (kind == "phone video, turned 90") {
            writeFile(path, readFixture("turned90.mov"));
        } else if (kind == "1920 x 1080, turned 90") {
            writeFile(path, readFixture("turned90-1080.mov"));
        } else if (kind == "turned 270, flipped bytes") {
            QByteArray bytes = readFixture("turned270.mov");
            QRandomGenerator rng(7);
            for (int k = 0; k < bytes.size() / 200; ++k)
                bytes[rng.bounded(bytes.size())] ^= static_cast<char>(1 << rng.bounded(8));
            writeFile(path, bytes);
        } else if (kind == "m3u with a URL") {
            writeFile(path,
                      ("#EXTM3U\n#EXTINF:1,x\nhttp://127.0.0.1:" + port + "/a.avi\n").toUtf8());
        } else if (kind == "HLS") {
            writeFile(path, ("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + local +
                             "\n#EXTINF:2.0,\nhttp://127.0.0.1:" + port + "/b.ts\n#EXT-X-ENDLIST\n")
                                .toUtf8());
        } else if (kind == "EDL") {
            writeFile(path,
                      ("# mpv EDL v0\n" + local + ",0,1\nhttp://127.0.0.1:" + port + "/c.avi,0,1\n")
                          .toUtf8());
        } else if (kind == "SDP") {
            writeFile(path, ("v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\n"
                             "m=video " +
                             port + " RTP/AVP 96\na=rtpmap:96 H264/90000\n")
                                .toUtf8());
        }
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QVERIFY2(QFile::exists(testenv::fixture("clip.avi")), "media fixtures missing");
    }

    void badInput_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("mayPlay"); // the engine can play what is left
        QTest::newRow("empty") << "empty" << false;
        QTest::newRow("first kilobyte") << "first kilobyte" << false;
        QTest::newRow("random megabyte") << "random megabyte" << false;
        QTest::newRow("text") << "text" << false;
        QTest::newRow("index cut off") << "index cut off" << true;
        QTest::newRow("half") << "half" << true;
        QTest::newRow("flipped bytes") << "flipped bytes" << true;
        QTest::newRow("other format's name") << "other format's name" << true;
        QTest::newRow("sound only") << "sound only" << true;
        QTest::newRow("deleted after adding") << "deleted after adding" << false;
        QTest::newRow("fifo") << "fifo" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("link loop") << "link loop" << false;
        QTest::newRow("m3u with a URL") << "m3u with a URL" << false;
        QTest::newRow("HLS") << "HLS" << false;
        QTest::newRow("EDL") << "EDL" << false;
        QTest::newRow("SDP") << "SDP" << false;
        QTest::newRow("VobSub index, FIFO beside") << "VobSub index, FIFO beside" << false;
        QTest::newRow("picture growing mid-file") << "picture growing mid-file" << true;
        QTest::newRow("16 x 20000 picture") << "16 x 20000 picture" << true;
        QTest::newRow("phone video, turned 90") << "phone video, turned 90" << true;
        QTest::newRow("1920 x 1080, turned 90") << "1920 x 1080, turned 90" << true;
        QTest::newRow("turned 270, flipped bytes") << "turned 270, flipped bytes" << true;
    }
    void badInput()
    {
        QFETCH(QString, kind);
        QFETCH(bool, mayPlay);
        const QString native = make(kind);
        const QString path = drives::fromNative(native);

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
        const QStringList before = list->items();
        if (kind == "deleted after adding")
            QVERIFY(QFile::remove(native));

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
        if (!mayPlay)
            QCOMPARE(window.windowTitle(), errorCaption);
        QTest::keyClick(&window, Qt::Key_F5);
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return window.windowTitle() == errorCaption ||
                                window.ActiveMovie1->playState() == MediaPlayer::Running;
                     },
                     kSettle),
                 qPrintable(window.windowTitle()));

        // The event loop answers.
        bool answered = false;
        QTimer::singleShot(0, this, [&] { answered = true; });
        QVERIFY(QTest::qWaitFor([&] { return answered; }, 1000));
        QCOMPARE(list->items(), before);

        // The next file opens normally afterwards.
        window.filestate = 0;
        window.ActiveMovie1->setMediaPath(good);
        QVERIFY(QTest::qWaitFor(
            [&] { return window.ActiveMovie1->readyState() == MediaPlayer::Complete; }, kSettle));

        QVERIFY(!listener.hasPendingConnections());
    }

    void cleanupTestCase()
    {
        QTest::qWait(200);
        QVERIFY(!listener.waitForNewConnection(100));
    }
};

VEXLORIN_TEST_MAIN(TestRobustness)
#include "test_robustness.moc"
