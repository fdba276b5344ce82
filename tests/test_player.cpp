// The media player component on the real engine, with real files made by
// ffmpeg, drawn through real OpenGL under Xvfb.
#include "controls/twips.h"
#include "paths/drivemap.h"
#include "player/mpvplayer.h"
#include "testmain.h"
#include "xidle.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <QCursor>
#include <QImage>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testenv::fixturePath;
using testenv::kOpenWait;

QString programPath(const QString& nativePath)
{
    return drives::fromNative(nativePath);
}

bool wasReportedReady(const QSignalSpy& spy)
{
    for (const QList<QVariant>& args : spy) {
        if (args.at(0).toInt() == MediaPlayer::Complete)
            return true;
    }
    return false;
}

// What stands at a media path instead of a regular file.
enum class NotAFile { Fifo, Folder, LinkLoop, DeviceLink, NativePath };
// What the chosen file holds.
enum class Holds { Movie, VobSubIndex, PngPicture, SubRip };

} // namespace

Q_DECLARE_METATYPE(NotAFile)
Q_DECLARE_METATYPE(Holds)

class TestPlayer : public QObject {
    Q_OBJECT

    QWidget* host = nullptr;
    MpvPlayer* player = nullptr;

    // Opens a file and waits until it is ready; false on error or time-out.
    bool open(const QString& path)
    {
        QSignalSpy ready(player, &MediaPlayer::readyStateChange);
        QSignalSpy failed(player, &MediaPlayer::error);
        player->setMediaPath(path);
        if (!QTest::qWaitFor(
                [&] { return player->readyState() == MediaPlayer::Complete || !failed.isEmpty(); },
                kOpenWait))
            return false;
        return failed.isEmpty() && wasReportedReady(ready);
    }

    // Opens a file that must fail: error raised, never ready.
    void expectError(const QString& path)
    {
        QSignalSpy ready(player, &MediaPlayer::readyStateChange);
        QSignalSpy failed(player, &MediaPlayer::error);
        player->setMediaPath(path);
        QVERIFY2(failed.wait(kOpenWait) || !failed.isEmpty(), qPrintable(path));
        QCOMPARE(failed.count(), 1);
        QVERIFY(!wasReportedReady(ready));
        QCOMPARE(player->readyState(), MediaPlayer::Uninitialized);
        QCOMPARE(player->playState(), MediaPlayer::Stopped);
        QCOMPARE(player->mediaPath(), path);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(testenv::fixture("clip.avi")),
                 "media fixtures missing: run tests/make-fixtures (scripts/test does)");
    }

    void init()
    {
        host = new QWidget;
        host->resize(800, 600);
        player = new MpvPlayer(host);
        player->setGeometry(0, 0, 359, 329);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host));
    }
    void cleanup()
    {
        delete host;
        host = nullptr;
        player = nullptr;
    }

    void opensEachFormatAtItsPictureSize_data()
    {
        QTest::addColumn<QString>("name");
        // How far the reported duration may be from 2 s: a bare video stream
        // has no duration of its own, and the engine estimates it from the
        // bit rate.
        QTest::addColumn<double>("tolerance");
        QTest::newRow("wmv") << "clip.wmv" << 0.25;
        QTest::newRow("mpv") << "clip.mpv" << 1.0;
        QTest::newRow("asf") << "clip.asf" << 0.25;
        QTest::newRow("avi") << "clip.avi" << 0.25;
        QTest::newRow("mpg") << "clip.mpg" << 0.25;
        QTest::newRow("mov") << "clip.mov" << 0.25;
    }
    void opensEachFormatAtItsPictureSize()
    {
        QFETCH(QString, name);
        QFETCH(double, tolerance);
        QVERIFY(open(fixturePath(name)));
        QCOMPARE(player->playState(),
                 MediaPlayer::Stopped); // opened paused: never starts by itself
        QCOMPARE(twips::width(player), 4800.0f);
        QCOMPARE(twips::height(player), 3600.0f);
        QVERIFY2(qAbs(player->duration() - 2.0) < tolerance,
                 qPrintable(QString::number(player->duration())));

        player->setWindowSizeMode(1);
        QCOMPARE(twips::width(player), 9600.0f);
        QCOMPARE(twips::height(player), 7200.0f);
        player->setWindowSizeMode(0);
        QCOMPARE(twips::width(player), 4800.0f);

        // Plays: the position moves.
        player->run();
        QVERIFY(QTest::qWaitFor([&] { return player->position() > 0.3; }, kOpenWait));
    }

    void sizeModeIsKeptForTheNextFile()
    {
        player->setWindowSizeMode(1);
        QVERIFY(open(fixturePath("clip.avi")));
        QCOMPARE(twips::width(player), 9600.0f);
        QCOMPARE(twips::height(player), 7200.0f);
    }

    void pictureSizeIsAspectCorrected()
    {
        QVERIFY(open(fixturePath("wide.avi")));
        QCOMPARE(player->height(), 240);
        QVERIFY2(qAbs(player->width() - 427) <= 1, qPrintable(QString::number(player->width())));
    }

    void soundOnlyKeepsThePictureArea()
    {
        player->resize(200, 100);
        QVERIFY(open(fixturePath("audio.mpg")));
        QCOMPARE(player->size(), QSize(200, 100));
        QVERIFY(player->duration() > 1.5);
    }

    void pictureOfEveryShape_data()
    {
        QTest::addColumn<QString>("name");
        // The player's size once ready, at 100%: the picture upright and
        // aspect-corrected, bounded to 8192 a side and 8K's area. Empty:
        // the area kept (sound only) or not checked (may fail to open).
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<bool>("mayFail");
        // A turned picture is compared with ffmpeg's own upright first frame
        // (the .png beside the file).
        QTest::addColumn<bool>("compared");
        QTest::newRow("turned 90") << "turned90.mov" << QSize(240, 320) << false << true;
        QTest::newRow("turned 180") << "turned180.mov" << QSize(320, 240) << false << true;
        QTest::newRow("turned 270") << "turned270.mov" << QSize(240, 320) << false << true;
        QTest::newRow("turned 90, odd sides")
            << "turned90-odd.mov" << QSize(241, 321) << false << true;
        QTest::newRow("turned 90, 16 x 16") << "turned90-16.mov" << QSize(16, 16) << false << true;
        QTest::newRow("turned 270, 256 x 256")
            << "turned270-256.mov" << QSize(256, 256) << false << true;
        QTest::newRow("turned 90, 1920 x 1080")
            << "turned90-1080.mov" << QSize(1080, 1920) << false << true;
        QTest::newRow("8192 x 8192") << "side8192.avi" << QSize(5760, 5760) << false << false;
        QTest::newRow("8193 x 64") << "wide8193.avi" << QSize(8192, 63) << false << false;
        QTest::newRow("1 x 8192") << "line1x8192.avi" << QSize(1, 8192) << false << false;
        QTest::newRow("8192 x 1") << "line8192x1.avi" << QSize(8192, 1) << false << false;
        QTest::newRow("pixels 100:1") << "sar100.mov" << QSize(8192, 61) << false << false;
        QTest::newRow("pixels 1:100") << "sar1to100.mov" << QSize(109, 8192) << false << false;
        QTest::newRow("one picture") << "oneframe.avi" << QSize(320, 240) << false << false;
        QTest::newRow("no picture") << "noframes.avi" << QSize() << true << false;
        QTest::newRow("sound only, .avi") << "audio.avi" << QSize() << false << false;
        QTest::newRow("sound only, .mpg") << "audio.mpg" << QSize() << false << false;
        QTest::newRow("subtitles inside") << "subtitled.mov" << QSize(320, 240) << false << false;
        QTest::newRow("growing mid-file") << "resize.mpg" << QSize(320, 240) << false << false;
    }
    // Whatever shape a file's picture has, the player shows it upright at
    // its size or reports an error; nothing in the file ends the process.
    void pictureOfEveryShape()
    {
        QFETCH(QString, name);
        QFETCH(QSize, shown);
        QFETCH(bool, mayFail);
        QFETCH(bool, compared);
        const QSize before = player->size();
        QSignalSpy failed(player, &MediaPlayer::error);
        player->setMediaPath(fixturePath(name));
        QVERIFY(QTest::qWaitFor(
            [&] { return player->readyState() == MediaPlayer::Complete || !failed.isEmpty(); },
            kOpenWait));
        if (!failed.isEmpty()) {
            QVERIFY2(mayFail, qPrintable(failed.first().at(2).toString()));
        } else {
            QCOMPARE(player->size(), shown.isEmpty() ? before : shown);
        }
        if (compared) {
            // The part of the picture on the screen.
            const QSize visible = shown.boundedTo(host->size());
            const QImage reference = QImage(testenv::fixture(name).replace(".mov", ".png"))
                                         .copy(QRect(QPoint(0, 0), visible));
            QVERIFY(!reference.isNull());
            double quality = 0.0;
            // The first picture may still be on its way to the screen.
            const bool matched = QTest::qWaitFor(
                [&] {
                    return (quality =
                                testenv::psnr(testenv::onScreen(player, visible), reference)) >= 30;
                },
                5000);
            QVERIFY2(matched, qPrintable(QStringLiteral("PSNR %1 dB").arg(quality)));
        }
        // Plays on, and the next file opens.
        player->run();
        QTest::qWait(300);
        QVERIFY(open(fixturePath("clip.avi")));
    }

    void playStatesFromRunPauseStopAndEnd()
    {
        QVERIFY(open(fixturePath("clip.avi")));
        QSignalSpy states(player, &MediaPlayer::stateChange);
        auto last = [&] {
            return qMakePair(states.last().at(0).toInt(), states.last().at(1).toInt());
        };

        player->run();
        QCOMPARE(last(), qMakePair(0, 2));
        player->pause();
        QCOMPARE(last(), qMakePair(2, 1));
        player->run();
        QCOMPARE(last(), qMakePair(1, 2));
        QTest::qWait(300);
        player->stop();
        QCOMPARE(last(), qMakePair(2, 0));
        QVERIFY(QTest::qWaitFor([&] { return player->position() < 0.05; }, kOpenWait));

        // Plays to the end: 2 then 0, by the component's own doing.
        states.clear();
        player->run();
        QVERIFY(QTest::qWaitFor([&] { return player->playState() == MediaPlayer::Stopped; },
                                kOpenWait));
        QCOMPARE(states.count(), 2);
        QCOMPARE(last(), qMakePair(2, 0));
        QVERIFY(player->position() > 1.5);

        // Run at the end starts again from the beginning.
        player->run();
        QCOMPARE(player->playState(), MediaPlayer::Running);
        QVERIFY(QTest::qWaitFor([&] { return player->position() < 1.0; }, kOpenWait));
    }

    void seekRaisesPositionChangeAndIsExact()
    {
        QVERIFY(open(fixturePath("ten.avi")));
        QSignalSpy moved(player, &MediaPlayer::positionChange);
        player->setPosition(6.0);
        QVERIFY(moved.wait(kOpenWait));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.first().at(0).toDouble(), 0.0);
        QVERIFY(qAbs(moved.first().at(1).toDouble() - 6.0) < 0.001);
        QVERIFY(qAbs(player->position() - 6.0) < 0.001);
    }

    void timerComesWhileRunningOnly()
    {
        QVERIFY(open(fixturePath("ten.avi")));
        QSignalSpy ticks(player, &MediaPlayer::timer);
        QTest::qWait(600);
        QCOMPARE(ticks.count(), 0);
        player->run();
        QTest::qWait(1100);
        QVERIFY2(ticks.count() >= 3 && ticks.count() <= 5,
                 qPrintable(QString::number(ticks.count())));
        player->pause();
        ticks.clear();
        QTest::qWait(600);
        QCOMPARE(ticks.count(), 0);
    }

    void openingAnotherFileWhileRunningReportsNoEnd()
    {
        QVERIFY(open(fixturePath("ten.avi")));
        player->run();
        QSignalSpy states(player, &MediaPlayer::stateChange);
        QVERIFY(open(fixturePath("clip.avi")));
        QCOMPARE(player->playState(), MediaPlayer::Stopped);
        QCOMPARE(states.count(), 0);
        QCOMPARE(player->mediaPath(), fixturePath("clip.avi"));
    }

    void brokenFilesRaiseErrorAndNextOpens_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "empty.avi";
        QTest::newRow("first kilobyte") << "firstkb.avi";
        QTest::newRow("random bytes") << "random.avi";
        QTest::newRow("text") << "text.avi";
        QTest::newRow("missing") << "no-such-file.avi";
    }
    void brokenFilesRaiseErrorAndNextOpens()
    {
        QFETCH(QString, name);
        expectError(fixturePath(name));
        QVERIFY(open(fixturePath("clip.avi")));
    }

    void notAFileRaisesError_data()
    {
        QTest::addColumn<NotAFile>("kind");
        QTest::newRow("fifo") << NotAFile::Fifo;
        QTest::newRow("folder") << NotAFile::Folder;
        QTest::newRow("link loop") << NotAFile::LinkLoop;
        QTest::newRow("device link") << NotAFile::DeviceLink;
        QTest::newRow("no drive") << NotAFile::NativePath;
    }
    void notAFileRaisesError()
    {
        QFETCH(NotAFile, kind);
        QTemporaryDir dir;
        const QString native = dir.path() + QStringLiteral("/clip.avi");
        const QByteArray encoded = QFile::encodeName(native);
        QString path = programPath(native);
        switch (kind) {
        case NotAFile::Fifo:
            QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
            break;
        case NotAFile::Folder:
            QVERIFY(QDir().mkdir(native));
            break;
        case NotAFile::LinkLoop:
            QCOMPARE(::symlink("clip.avi", encoded.constData()), 0);
            break;
        case NotAFile::DeviceLink:
            QCOMPARE(::symlink("/dev/zero", encoded.constData()), 0);
            break;
        case NotAFile::NativePath:
            path = native; // a native path is not in the program's form
            break;
        }
        expectError(path);
        QVERIFY(open(fixturePath("clip.avi")));
    }

    // A FIFO put in the movie's place once the player has checked it: the
    // engine reads the file that was checked, which plays.
    void fileSwappedForAFifoAfterTheCheck()
    {
        QTemporaryDir dir;
        const QString native = dir.path() + QStringLiteral("/clip.avi");
        const QByteArray fifo = QFile::encodeName(dir.path() + QStringLiteral("/fifo"));
        QVERIFY(QFile::copy(testenv::fixture("clip.avi"), native));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QSignalSpy failed(player, &MediaPlayer::error);
        player->setMediaPath(programPath(native));
        // The engine opens asynchronously, well after this.
        QCOMPARE(::rename(fifo.constData(), QFile::encodeName(native).constData()), 0);
        QVERIFY(QTest::qWaitFor(
            [&] { return player->readyState() == MediaPlayer::Complete || !failed.isEmpty(); },
            kOpenWait));
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(2).toString()));
        QCOMPARE(player->size(), QSize(320, 240));
    }

    // Crafted text files named .avi must not lead the engine anywhere else:
    // each gives an error, and a listener on the loopback sees no connection.
    void opensNothingButTheFile_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("m3u with a URL")
            << "#EXTM3U\n#EXTINF:1,x\nhttp://127.0.0.1:@PORT@/movie.avi\n";
        QTest::newRow("plain playlist") << "http://127.0.0.1:@PORT@/movie.avi\n@FILE@\n";
        QTest::newRow("HLS naming a local file")
            << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-VERSION:3\n#EXTINF:2.0,\n@FILE@\n#EXT-X-"
               "ENDLIST\n";
        QTest::newRow("HLS naming a URL") << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nhttp:"
                                             "//127.0.0.1:@PORT@/a.ts\n#EXT-X-ENDLIST\n";
        QTest::newRow("EDL") << "# mpv EDL v0\n@FILE@,0,1\n";
        QTest::newRow("EDL with a URL") << "# mpv EDL v0\nhttp://127.0.0.1:@PORT@/a.avi,0,1\n";
        QTest::newRow("SDP") << "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\n"
                                "m=video @PORT@ RTP/AVP 96\na=rtpmap:96 H264/90000\n";
        QTest::newRow("concat") << "ffconcat version 1.0\nfile '@FILE@'\n";
    }
    void opensNothingButTheFile()
    {
        QFETCH(QString, content);
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QTemporaryDir dir;
        const QString native = dir.path() + QStringLiteral("/crafted.avi");
        QFile file(native);
        QVERIFY(file.open(QIODevice::WriteOnly));
        content.replace(QStringLiteral("@PORT@"), QString::number(listener.serverPort()));
        content.replace(QStringLiteral("@FILE@"), testenv::fixture("clip.avi"));
        file.write(content.toUtf8());
        file.close();

        expectError(programPath(native));
        QTest::qWait(300); // give a stray connection time to arrive
        QVERIFY(!listener.hasPendingConnections());
        QVERIFY(!listener.waitForNewConnection(200));
    }

    // Whatever the chosen file holds, the engine opens no other file of its
    // folder: no index's data file, no subtitles, sound tracks or cover
    // pictures beside it, no folder scan. An inotify watch on the folder
    // sees every open there; bait files make every such open succeed.
    void opensNoOtherFileInItsFolder_data()
    {
        QTest::addColumn<Holds>("kind");
        QTest::addColumn<bool>("plays");
        QTest::newRow("a movie") << Holds::Movie << true;
        QTest::newRow("VobSub index") << Holds::VobSubIndex << false;
        QTest::newRow("PNG picture") << Holds::PngPicture << false;
        QTest::newRow("subtitles (SubRip)") << Holds::SubRip << false;
    }
    void opensNoOtherFileInItsFolder()
    {
        QFETCH(Holds, kind);
        QFETCH(bool, plays);
        QTemporaryDir dir;
        const QString chosen = dir.path() + QStringLiteral("/clip.avi");
        switch (kind) {
        case Holds::Movie:
            QVERIFY(QFile::copy(testenv::fixture("clip.avi"), chosen));
            break;
        case Holds::PngPicture: {
            QImage picture(320, 240, QImage::Format_RGB32);
            picture.fill(Qt::red);
            QVERIFY(picture.save(chosen, "PNG"));
            break;
        }
        case Holds::VobSubIndex:
        case Holds::SubRip: {
            QFile file(chosen);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kind == Holds::VobSubIndex
                           ? "# VobSub index file, v7 (do not modify this line!)\nsize: "
                             "720x576\nid: en, index: 0\ntimestamp: 00:00:00:000, filepos: "
                             "000000000\n"
                           : "1\n00:00:00,000 --> 00:00:02,000\nHello\n");
            break;
        }
        }
        const QStringList bait{"clip.sub",   "clip.idx",     "clip.srt", "clip.ass", "clip.vtt",
                               "clip.sup",   "clip.mka",     "clip.ac3", "clip.jpg", "cover.jpg",
                               "folder.jpg", "clip.avi.srt", "clip.m3u", "other.avi"};
        for (const QString& name : bait) {
            QFile file(dir.path() + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, '\x47'));
        }

        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_OPEN) >= 0);
        if (plays) {
            QVERIFY(open(programPath(chosen)));
            player->run();
            QVERIFY(QTest::qWaitFor([&] { return player->position() > 0.5; }, kOpenWait));
        } else {
            expectError(programPath(chosen));
        }
        QTest::qWait(300);

        QStringList opened;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                opened << (event->len ? QString::fromLocal8Bit(event->name) : QStringLiteral("."));
                at += sizeof(inotify_event) + event->len;
            }
        }
        ::close(watch);
        opened.removeAll(QStringLiteral("clip.avi"));
        QVERIFY2(opened.isEmpty(), qPrintable(opened.join(QLatin1Char(' '))));
    }

    void volumeReadsBackWhatWasWritten_data()
    {
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("read");
        QTest::newRow("full") << 0 << 0;
        QTest::newRow("step") << -250 << -250;
        QTest::newRow("silence") << -10000 << -10000;
        QTest::newRow("above full") << 500 << 0;
        QTest::newRow("below silence") << -20000 << -10000;
    }
    void volumeReadsBackWhatWasWritten()
    {
        QFETCH(int, written);
        QFETCH(int, read);
        QCOMPARE(player->volume(), 0);
        player->setVolume(written);
        QCOMPARE(player->volume(), read);
    }

    void clickOnThePicture()
    {
        QVERIFY(open(fixturePath("clip.avi")));
        QSignalSpy clicks(player, &MediaPlayer::click);
        QWindow* picture = player->pictureWindow();
        QVERIFY(QTest::qWaitForWindowExposed(picture));
        QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(clicks.count(), 1);
        QTest::mouseClick(picture, Qt::RightButton, {}, QPoint(20, 20));
        QCOMPARE(clicks.count(), 1);
        // Also while full screen.
        player->setFullScreen(true);
        QVERIFY(testenv::fullScreenShown(player));
        QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(clicks.count(), 2);
        player->setFullScreen(false);
    }

    // Next leaves full screen and the new file's fitting enters it again at
    // once: the picture moves between windows in quick succession.
    void fullScreenOffAndOnInQuickSuccession()
    {
        QVERIFY(open(fixturePath("ten.avi")));
        player->run();
        for (int k = 0; k < 5; ++k) {
            player->setFullScreen(true);
            QTest::qWait(50);
            player->setFullScreen(false);
            player->setFullScreen(true);
            QTest::qWait(100);
            player->setFullScreen(false);
            QTest::qWait(20);
        }
        QVERIFY(!player->isFullScreen());
        QVERIFY(QTest::qWaitFor([&] { return player->position() > 1.0; }, kOpenWait));
    }

    // The application's quit closes every window: a full-screen window
    // closed while the picture is on its way back from it gives the picture
    // back first, and the player goes on showing it.
    void fullScreenWindowClosedOnItsWayOut()
    {
        QVERIFY(open(fixturePath("ten.avi")));
        player->run();
        player->setFullScreen(true);
        QVERIFY(testenv::fullScreenShown(player));
        QPointer<QWidget> screenWindow = player->presentationWindow();
        player->setFullScreen(false);
        QVERIFY(screenWindow);
        screenWindow->close();
        QVERIFY(QTest::qWaitFor([&] { return screenWindow.isNull(); }, kOpenWait));
        QWidget* picture = player->childAt(10, 10);
        QVERIFY(picture);
        QCOMPARE(picture->geometry(), player->rect());
        QVERIFY(QTest::qWaitFor([&] { return player->position() > 1.0; }, kOpenWait));
    }

    // While a movie runs, the screensaver and display power saving are held
    // off (here the X idle timer keeps being reset); paused, they are not.
    void screensaverHeldOffWhileRunning()
    {
#if defined(__SANITIZE_THREAD__)
        // QProcess starts xprintidle with clone(CLONE_VM | CLONE_VFORK), and
        // ThreadSanitizer's clone handling, run in that child, marks this
        // very process as a forked child: it is killed at its next new
        // thread, or never checked again.
        QSKIP("the X idle time is read through QProcess, which ThreadSanitizer cannot follow");
#endif
        QVERIFY(open(fixturePath("ten.avi")));
        player->run();
        const int longest = testenv::longestXIdleMs(12);
        QVERIFY(longest >= 0);
        QVERIFY2(longest < 3000, qPrintable(QString::number(longest)));
        player->pause();
        QTest::qWait(4500);
        const int idle = testenv::xIdleMs();
        QVERIFY2(idle > 3500, qPrintable(QString::number(idle)));
    }

    // Full screen, the pointer hides after a while without motion and
    // comes back when it moves; in the window it always shows.
    void pointerHidesInFullScreen()
    {
        QVERIFY(open(fixturePath("ten.avi")));
        QWindow* picture = player->pictureWindow();
        player->setFullScreen(true);
        QVERIFY(testenv::fullScreenShown(player));
        const QPoint middle = player->presentationWindow()->geometry().center();
        QCursor::setPos(middle); // real pointer motion on the X server
        QTest::qWait(500);
        QVERIFY(picture->cursor().shape() != Qt::BlankCursor);
        QTRY_COMPARE_WITH_TIMEOUT(picture->cursor().shape(), Qt::BlankCursor, 5000);
        QCursor::setPos(middle + QPoint(40, 30));
        QTRY_VERIFY_WITH_TIMEOUT(picture->cursor().shape() != Qt::BlankCursor, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(picture->cursor().shape(), Qt::BlankCursor, 5000);
        player->setFullScreen(false);
        QCOMPARE(picture->cursor().shape(), Qt::ArrowCursor);
        QCursor::setPos(player->mapToGlobal(QPoint(20, 20)));
        QTest::qWait(3000);
        QCOMPARE(picture->cursor().shape(), Qt::ArrowCursor);
    }

    void fullScreenAndBackByKey_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Alt+Enter") << int(Qt::Key_Return) << int(Qt::AltModifier);
    }
    void fullScreenAndBackByKey()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QVERIFY(open(fixturePath("clip.avi")));
        const QRect placed = player->geometry();
        player->setFullScreen(true);
        player->setDisplaySize(3);
        QVERIFY(testenv::fullScreenShown(player));
        QWidget* screenWindow = player->presentationWindow();
        QCOMPARE(screenWindow->geometry(), screenWindow->screen()->geometry());
        QCOMPARE(player->geometry(), placed); // the host keeps its layout

        // Still plays while full screen.
        player->run();
        QVERIFY(QTest::qWaitFor([&] { return player->position() > 0.3; }, kOpenWait));

        QTest::keyClick(screenWindow->focusWidget() ? screenWindow->focusWidget() : screenWindow,
                        static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
        QVERIFY(QTest::qWaitFor([&] { return player->presentationWindow() == nullptr; }, 2000));
        // Back once its picture at the window's size is ready.
        QVERIFY(QTest::qWaitFor([&] { return player->childAt(10, 10) != nullptr; }, 2000));
        QWidget* picture = player->childAt(10, 10);
        QCOMPARE(picture->geometry(), player->rect());
        // The picture still draws after the move back.
        QVERIFY(QTest::qWaitFor([&] { return player->position() > 1.0; }, kOpenWait));
    }
};

VEXLORIN_TEST_MAIN(TestPlayer)
#include "test_player.moc"
