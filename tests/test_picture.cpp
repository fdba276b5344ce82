// The two ways the picture reaches the screen (OpenGL, and the engine's
// software renderer into the window's image) show the same picture: the
// same file at the same position, read back from the X server, matches in
// colour, orientation, shape and black bars. The software path converts
// its frames off the GUI thread.
#include "childprocesses.h"
#include "picture/picturepath.h"
#include "picture/softwarepicture.h"
#include "player/mpvplayer.h"
#include "testmain.h"

#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace {

using testenv::kOpenWait;

enum class Mode { Normal, Double, FullScreen };

} // namespace

Q_DECLARE_METATYPE(Mode)

class TestPicture : public QObject {
    Q_OBJECT

    // What the screen shows of `name`'s first picture, opened on a player
    // that draws by `path`, in `mode`: the picture alone, or the whole
    // screen in full screen. Null (with a failed check) when it did not open.
    QImage shown(PicturePath path, const QString& name, Mode mode)
    {
        picturepath::force(path);
        auto host = std::make_unique<QWidget>();
        auto* player = new MpvPlayer(host.get());
        if (player->picturePath() != path)
            return {};
        host->show();
        if (!QTest::qWaitForWindowExposed(host.get()))
            return {};
        player->setMediaPath(testenv::fixturePath(name));
        if (!QTest::qWaitFor([&] { return player->readyState() == MediaPlayer::Complete; },
                             kOpenWait))
            return {};
        if (mode == Mode::Double)
            player->setWindowSizeMode(1);
        host->resize(player->size());
        if (mode == Mode::FullScreen) {
            player->setFullScreen(true);
            if (!testenv::fullScreenShown(player))
                return {};
        }
        // Every resize has been drawn by then.
        QTest::qWait(500);
        if (mode == Mode::FullScreen) {
            const QRect screen = player->presentationWindow()->screen()->geometry();
            return player->presentationWindow()
                ->screen()
                ->grabWindow(0, screen.x(), screen.y(), screen.width(), screen.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        }
        return testenv::onScreen(player);
    }

private Q_SLOTS:
    void cleanupTestCase() { testenv::choosePicturePath(); }

    void softwareRasterisersAreKnown_data()
    {
        QTest::addColumn<QByteArray>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
        QTest::newRow("softpipe") << QByteArray("softpipe") << true;
        QTest::newRow("swrast") << QByteArray("Software Rasterizer") << true;
        QTest::newRow("Intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
        QTest::newRow("AMD") << QByteArray("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)")
                             << false;
        QTest::newRow("NVIDIA") << QByteArray("NVIDIA GeForce GTX 1050/PCIe/SSE2") << false;
        QTest::newRow("virgl") << QByteArray("virgl (Mesa Intel(R) HD Graphics 530)") << false;
    }
    void softwareRasterisersAreKnown()
    {
        QFETCH(QByteArray, renderer);
        QFETCH(bool, software);
        QCOMPARE(picturepath::isSoftwareRenderer(renderer), software);
    }

    // The tests run on Xvfb, which offers no direct rendering, with Mesa's
    // software OpenGL (LIBGL_ALWAYS_SOFTWARE=1).
    void thisMachineDrawsInSoftware()
    {
        if (qgetenv("LIBGL_ALWAYS_SOFTWARE") != "1")
            QSKIP("OpenGL here may be a GPU's");
        QVERIFY(!picturepath::displayRendersDirectly());
        QCOMPARE(picturepath::probe(), PicturePath::Software);
        // What EGL names it, asked here as the probe would on a display
        // with direct rendering.
        QByteArray renderer;
        {
#if defined(__SANITIZE_ADDRESS__)
            // Mesa keeps blocks from its first initialisation until exit.
            __lsan::ScopedDisabler untracked;
#endif
            renderer = picturepath::openGlRenderer();
        }
        QVERIFY2(renderer.contains("llvmpipe"), renderer.constData());
        QVERIFY(picturepath::isSoftwareRenderer(renderer));
    }

    // The probe's process is gone and reaped once the probe has answered:
    // nothing would reap it later, and it would stay for the run.
    void probeLeavesNoProcess()
    {
        const int before = testenv::childProcesses();
        picturepath::probe();
        QCOMPARE(testenv::childProcesses(), before);
    }

    void pathsShowTheSamePicture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QSize>("size"); // of the image compared, pixels
        QTest::newRow("pattern at 100%") << "pattern.avi" << Mode::Normal << QSize(640, 360);
        QTest::newRow("pattern at 200%") << "pattern.avi" << Mode::Double << QSize(1280, 720);
        QTest::newRow("pattern full screen")
            << "pattern.avi" << Mode::FullScreen << QSize(1920, 1080);
        // 320 x 240 stored, shown 16:9.
        QTest::newRow("anamorphic at 100%") << "wide.avi" << Mode::Normal << QSize(426, 240);
        // 4:3 on a 16:9 screen: black bars left and right.
        QTest::newRow("4:3 full screen") << "clip.avi" << Mode::FullScreen << QSize(1920, 1080);
    }
    void pathsShowTheSamePicture()
    {
        QFETCH(QString, name);
        QFETCH(Mode, mode);
        QFETCH(QSize, size);
        const QImage gl = shown(PicturePath::OpenGL, name, mode);
        QCOMPARE(gl.size(), size);
        const QImage sw = shown(PicturePath::Software, name, mode);
        QCOMPARE(sw.size(), size);
        const double db = testenv::psnr(gl, sw);
        if (db < 30.0) {
            gl.save(QStringLiteral("picture-opengl.png"));
            sw.save(QStringLiteral("picture-software.png"));
        }
        QVERIFY2(db >= 30.0, qPrintable(QStringLiteral("PSNR %1 dB").arg(db)));
        // A picture, not two equal black screens.
        QVERIFY(testenv::countPixels(sw, [](int c) { return c > 24; }) > 0);
        QVERIFY(!testenv::isBlack(sw.copy(size.width() / 2 - 50, 0, 100, size.height())));
        if (name == QLatin1String("clip.avi")) {
            // The picture keeps its shape: 1440 x 1080 in the middle.
            QVERIFY(testenv::isBlack(sw.copy(0, 0, 230, 1080)));
            QVERIFY(testenv::isBlack(sw.copy(1690, 0, 230, 1080)));
        }
    }

    // The GUI thread never converts a frame: while a frame converts (held
    // until then), the event loop answers an event posted meanwhile; and the
    // full-screen picture, 1920x1080, still reaches the screen. On X11 it
    // goes there from shared memory, never copied by the GUI thread.
    void softwareConvertsOffTheGuiThread()
    {
        picturepath::force(PicturePath::Software);
        auto host = std::make_unique<QWidget>();
        auto* player = new MpvPlayer(host.get());
        auto* picture = qobject_cast<SoftwarePicture*>(player->pictureWindow());
        QVERIFY(picture);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        player->setMediaPath(testenv::fixturePath(QStringLiteral("pattern.avi")));
        QVERIFY(QTest::qWaitFor([&] { return player->readyState() == MediaPlayer::Complete; },
                                kOpenWait));

        // Shared with the converter, which may outlive a failed check here.
        struct Seen {
            std::thread::id gui = std::this_thread::get_id();
            std::atomic<int> conversions{0};
            std::atomic<int> onGuiThread{0};
            std::atomic<bool> answered{false};
            std::atomic<bool> released{false};
            QSemaphore answer;
        };
        auto seen = std::make_shared<Seen>();
        picture->setConversionHook([seen] {
            if (std::this_thread::get_id() == seen->gui)
                ++seen->onGuiThread;
            if (seen->conversions++ > 0)
                return;
            QMetaObject::invokeMethod(
                qApp, [seen] { seen->answer.release(); }, Qt::QueuedConnection);
            seen->answered = seen->answer.tryAcquire(1, kOpenWait);
            seen->released = true;
        });
        QSignalSpy drawn(picture, &MpvPicture::frameDrawn);
        player->setFullScreen(true);
        QVERIFY(testenv::fullScreenShown(player));
        QVERIFY(QTest::qWaitFor([&] { return seen->released.load(); }, 2 * kOpenWait));
        QVERIFY2(seen->answered, "the event loop did not answer while a frame converted");
        QVERIFY(QTest::qWaitFor([&] { return !drawn.isEmpty(); }, kOpenWait));
        QCOMPARE(picture->size(), QSize(1920, 1080));
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage screen = testenv::onScreen(player->presentationWindow());
                return !testenv::isBlack(screen.copy(860, 0, 200, 1080));
            },
            kOpenWait));
        QCOMPARE(seen->onGuiThread.load(), 0);
        QVERIFY(picture->drawsDirect());
        picture->setConversionHook({});
    }
};

VEXLORIN_TEST_MAIN(TestPicture)
#include "test_picture.moc"
