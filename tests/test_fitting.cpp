// Window fitting, zoom and full screen: geometry as the toolkit reports it,
// on the real engine where the picture's size matters.
#include "app/vexlorin.h"
#include "controls/seekbar.h"
#include "paths/drivemap.h"
#include "player/fullscreenwindow.h"
#include "player/mpvplayer.h"
#include "screenwatch.h"
#include "scriptedwindow.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QMenuBar>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <xcb/xcb.h>

using testenv::kOpenWait;

class TestFitting : public QObject, private ScriptedWindow {
    Q_OBJECT

public:
    // What changes the picture's size on the screen.
    enum class Change { Zoom, FullScreen, BackFromFullScreen };
    Q_ENUM(Change)

private:
    // A real window on the real engine, with a 320 x 240 movie open and fitted.
    void openMovie(const char* name = "clip.avi")
    {
        makeWindow(new MpvPlayer);
        showWindow();
        QSignalSpy ready(window->ActiveMovie1, &MediaPlayer::readyStateChange);
        window->ActiveMovie1->setMediaPath(testenv::fixturePath(name));
        QVERIFY(QTest::qWaitFor(
            [&] { return window->ActiveMovie1->readyState() == MediaPlayer::Complete; },
            kOpenWait));
    }

    QSize client() const { return window->centralWidget()->size(); }

    // The client area is exactly the picture with the seek bar under it. A
    // zoom fits the window once its picture is ready, and a window manager
    // answers a resize asynchronously: both are waited for.
    void verifyFitted(QSize picture)
    {
        QTRY_COMPARE(window->ActiveMovie1->geometry(), QRect(QPoint(0, 0), picture));
        const int barHeight = window->Slider1->height();
        QTRY_COMPARE(window->Slider1->geometry(),
                     QRect(0, picture.height(), picture.width(), barHeight));
        QTRY_COMPARE(client(), QSize(picture.width(), picture.height() + barHeight));
    }

private Q_SLOTS:
    void cleanup() { closeWindow(); }

    // The picture's area is black wherever the engine has not drawn: before
    // any movie, and while the window grows around a larger picture (no
    // flash of the window manager's white); where the picture is converted
    // on the CPU, the window grows with its picture already in place.
    void pictureAreaNeverFlashes()
    {
        makeWindow(new MpvPlayer);
        showWindow();
        QVERIFY(QTest::qWaitFor(
            [&] { return testenv::isBlack(testenv::onScreen(window->ActiveMovie1)); }, 2000));

        window->ActiveMovie1->setMediaPath(testenv::fixturePath("dark.avi"));
        QVERIFY(QTest::qWaitFor(
            [&] { return window->ActiveMovie1->readyState() == MediaPlayer::Complete; },
            kOpenWait));
        const QSize grown(640, 480);
        // The size the window asks for: its menu bar over the picture and
        // the seek bar (the toolkit's idea of its size meanwhile may be a
        // step of the window manager's on the way there).
        verifyFitted(QSize(320, 240));
        const QSize asked(grown.width(),
                          window->menuBar()->height() + grown.height() + window->Slider1->height());
        QTest::keyClick(window, Qt::Key_F4);
        // The window is fitted once the picture at the new size is ready
        // (where it takes time to draw): events are handled until then.
        QVERIFY(QTest::qWaitFor([&] { return window->Slider1->y() == grown.height(); }, 5000));
        // The moment after the window manager has grown the window and
        // before the program has handled anything more (no event is handled
        // meanwhile): what the X server shows there is all there is.
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        QVERIFY(x11);
        xcb_connection_t* connection = x11->connection();
        xcb_flush(connection);
        // X's answer to the size asked for follows (the toolkit's idea of the
        // size may be a step of the window manager's on the way there).
        const auto xSize = [&] {
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
                connection, xcb_get_geometry(connection, xcb_window_t(window->winId())), nullptr);
            const QSize size = geometry ? QSize(geometry->width, geometry->height) : QSize();
            free(geometry);
            return size;
        };
        QElapsedTimer clock;
        clock.start();
        while (xSize() != asked && clock.elapsed() < 5000)
            QThread::msleep(2);
        QCOMPARE(xSize(), asked);
        // Where the picture is on the screen now, as the X server has it: a
        // window manager may move the window as it grows it, and the
        // toolkit's idea of the position waits for events not handled here.
        // Read again after the grab, so that a move meanwhile takes another.
        const xcb_window_t picture =
            xcb_window_t(static_cast<MpvPlayer*>(window->ActiveMovie1)->pictureWindow()->winId());
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const auto xOrigin = [&] {
            xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
                connection, xcb_translate_coordinates(connection, picture, root, 0, 0), nullptr);
            const QPoint origin = place ? QPoint(place->dst_x, place->dst_y) : QPoint();
            free(place);
            return origin;
        };
        QImage shown;
        for (QPoint origin = xOrigin();;) {
            shown = window->screen()
                        ->grabWindow(0, origin.x(), origin.y(), grown.width(), grown.height())
                        .toImage()
                        .convertToFormat(QImage::Format_RGB32);
            const QPoint after = xOrigin();
            if (after == origin)
                break;
            origin = after;
        }
        QCOMPARE(testenv::nearWhitePixels(shown), 0);
        if (static_cast<MpvPlayer*>(window->ActiveMovie1)->picturePath() == PicturePath::Software)
            QVERIFY(!testenv::isBlack(shown));
        verifyFitted(grown);
    }

    void changeShowsNoBlackFrame_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("playing");
        QTest::newRow("zoom, playing") << Change::Zoom << true;
        QTest::newRow("zoom, paused") << Change::Zoom << false;
        QTest::newRow("into full screen") << Change::FullScreen << true;
        QTest::newRow("back from full screen") << Change::BackFromFullScreen << true;
    }
    // F4, Shift+Enter or Alt+Enter on a movie: from the key to the picture's
    // new size, the screen never shows the picture's new area black or the
    // old picture in a corner of it (the window grown before its picture).
    void changeShowsNoBlackFrame()
    {
        QFETCH(Change, change);
        QFETCH(bool, playing);
        openMovie("ten.avi");
        auto* movie = static_cast<MpvPlayer*>(window->ActiveMovie1);
        if (movie->picturePath() != PicturePath::Software)
            QSKIP("the OpenGL picture is drawn at its new size on the GUI thread, as it grows");
        if (playing) {
            QTest::keyClick(window, Qt::Key_F5);
            QVERIFY(QTest::qWaitFor([&] { return movie->position() > 0.5; }, kOpenWait));
        }
        const QRect screen = window->screen()->geometry();
        if (change == Change::BackFromFullScreen) {
            // The picture's place in the window is in the middle of the
            // screen, where the full-screen picture has no black bars.
            const QPoint middle = screen.center() - QPoint(160, 120);
            window->move(window->pos() + middle - movie->mapToGlobal(QPoint(0, 0)));
            QTRY_COMPARE(movie->mapToGlobal(QPoint(0, 0)), middle);
            QTest::keyClick(window->ActiveMovie1, Qt::Key_Return, Qt::ShiftModifier);
            QVERIFY(movie->isFullScreen());
            QVERIFY(testenv::fullScreenShown(movie));
            QVERIFY(QTest::qWaitFor(
                [&] { return !testenv::isBlack(testenv::onScreen(movie->presentationWindow())); },
                kOpenWait));
        }
        const QRect windowed(movie->mapToGlobal(QPoint(0, 0)), QSize(320, 240));
        // The full-screen picture is put whole, its black bars included.
        const QRect shown = change == Change::Zoom ? QRect(windowed.topLeft(), QSize(640, 480))
                            : change == Change::FullScreen ? screen
                                                           : windowed;
        ScreenWatch watch(shown);
        QVERIFY(watch.ok());
        switch (change) {
        case Change::Zoom:
            QTest::keyClick(window, Qt::Key_F4);
            verifyFitted(shown.size());
            break;
        case Change::FullScreen:
            QTest::keyClick(window->ActiveMovie1, Qt::Key_Return, Qt::ShiftModifier);
            QVERIFY(movie->isFullScreen());
            break;
        case Change::BackFromFullScreen:
            QTest::keyClick(movie->presentationWindow(), Qt::Key_Return, Qt::AltModifier);
            QTRY_VERIFY(!movie->isFullScreen());
            verifyFitted(shown.size());
            // Until the full-screen window is gone, and the picture has
            // changed in the window after that.
            QTRY_VERIFY([] {
                const QWidgetList windows = QApplication::topLevelWidgets();
                return std::none_of(windows.begin(), windows.end(), [](const QWidget* w) {
                    return qobject_cast<const FullScreenWindow*>(w) && w->isVisible();
                });
            }());
            break;
        }
        const qsizetype before = watch.changes().size();
        // Until the screen has shown the whole new area changed at once.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto changes = watch.changes();
                return std::any_of(
                    changes.begin() + (change == Change::BackFromFullScreen ? before : 0),
                    changes.end(), [&](const auto& c) { return c.area.contains(shown); });
            },
            5000));
        watch.stop();
        for (const ScreenWatch::Change& seen : watch.changes()) {
            QVERIFY2(seen.black < 0.5,
                     qPrintable(QStringLiteral("%1x%2+%3+%4 showed %5% of the row black")
                                    .arg(seen.area.width())
                                    .arg(seen.area.height())
                                    .arg(seen.area.x())
                                    .arg(seen.area.y())
                                    .arg(qRound(seen.black * 100))));
        }
    }

    // A picture that changes size mid-file stays whole inside the player's
    // own rectangle (the engine scales it, in shape): the window keeps its
    // fitting and the seek bar stays uncovered. The next zoom takes the new
    // size.
    void pictureChangingSizeMidFile()
    {
        openMovie("resize.mpg");
        verifyFitted(QSize(320, 240));
        QTest::keyClick(window, Qt::Key_F5);
        QVERIFY(QTest::qWaitFor([&] { return window->ActiveMovie1->position() > 2.8; }, kOpenWait));
        QTest::qWait(300);
        verifyFitted(QSize(320, 240));
        auto* movie = static_cast<MpvPlayer*>(window->ActiveMovie1);
        QCOMPARE(movie->pictureWindow()->size(), QSize(320, 240));
        QTest::keyClick(window, Qt::Key_F3);
        verifyFitted(QSize(640, 480));
    }

    void pictureBeyondWhatAWindowHolds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("shown");
        // Shown at most 8192 pixels a side, in shape.
        QTest::newRow("16 x 20000") << "narrow.avi" << QSize(6, 8192);
        QTest::newRow("20000 x 16") << "flat.avi" << QSize(8192, 6);
    }
    // However large the picture, the window stays within what the display
    // system holds, where the user can reach its title bar, and answers.
    void pictureBeyondWhatAWindowHolds()
    {
        QFETCH(QString, name);
        QFETCH(QSize, shown);
        makeWindow(new MpvPlayer);
        showWindow();
        const QPoint placed = window->frameGeometry().topLeft();
        window->ActiveMovie1->setMediaPath(testenv::fixturePath(name));
        QVERIFY(QTest::qWaitFor(
            [&] { return window->ActiveMovie1->readyState() == MediaPlayer::Complete; },
            kOpenWait));
        QCOMPARE(window->ActiveMovie1->size(), shown);
        QTest::qWait(500); // the window manager places the grown window
        const QRect frame = window->frameGeometry();
        QVERIFY2(frame.width() <= 32767 && frame.height() <= 32767,
                 qPrintable(QString("%1x%2").arg(frame.width()).arg(frame.height())));
        QCOMPARE(frame.topLeft(), placed);
        // Twice the size is still no more than the limit.
        QTest::keyClick(window, Qt::Key_F4);
        QCOMPARE(window->ActiveMovie1->size(), shown);
    }

    void zoom_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QSize>("picture");
        QTest::newRow("as opened") << QList<int>{} << QSize(320, 240);
        QTest::newRow("100%") << QList<int>{Qt::Key_F3} << QSize(320, 240);
        QTest::newRow("200%") << QList<int>{Qt::Key_F4} << QSize(640, 480);
        QTest::newRow("50%") << QList<int>{Qt::Key_F2} << QSize(160, 120);
        QTest::newRow("50% then 100%") << QList<int>{Qt::Key_F2, Qt::Key_F3} << QSize(320, 240);
        QTest::newRow("50% twice") << QList<int>{Qt::Key_F2, Qt::Key_F2} << QSize(160, 120);
        QTest::newRow("200% then 50%") << QList<int>{Qt::Key_F4, Qt::Key_F2} << QSize(160, 120);
        QTest::newRow("200% then 100%") << QList<int>{Qt::Key_F4, Qt::Key_F3} << QSize(320, 240);
    }
    void zoom()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QSize, picture);
        openMovie();
        verifyFitted(QSize(320, 240));
        QCOMPARE(window->windowTitle(), QString("clip.avi - Vexlorin"));
        for (int key : keys)
            QTest::keyClick(window, static_cast<Qt::Key>(key));
        verifyFitted(picture);
    }

    // A picture stored turned (a phone's portrait video) fits the window
    // upright, at every zoom.
    void turnedPictureFitsUpright_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QSize>("picture");
        QTest::newRow("90, as opened") << "turned90.mov" << QList<int>{} << QSize(240, 320);
        QTest::newRow("90, 200%") << "turned90.mov" << QList<int>{Qt::Key_F4} << QSize(480, 640);
        QTest::newRow("90, 50%") << "turned90.mov" << QList<int>{Qt::Key_F2} << QSize(120, 160);
        QTest::newRow("270, 200% then 100%")
            << "turned270.mov" << QList<int>{Qt::Key_F4, Qt::Key_F3} << QSize(240, 320);
        QTest::newRow("180, as opened") << "turned180.mov" << QList<int>{} << QSize(320, 240);
        QTest::newRow("90, odd sides") << "turned90-odd.mov" << QList<int>{} << QSize(241, 321);
    }
    void turnedPictureFitsUpright()
    {
        QFETCH(QString, name);
        QFETCH(QList<int>, keys);
        QFETCH(QSize, picture);
        openMovie(qPrintable(name));
        for (int key : keys)
            QTest::keyClick(window, static_cast<Qt::Key>(key));
        verifyFitted(picture);
    }

    // Full screen keeps a turned picture's upright shape: as high as the
    // screen, three quarters of that wide, black on both sides.
    void turnedPictureFullScreen()
    {
        openMovie("turned90.mov");
        QTest::keyClick(window, Qt::Key_F5); // full screen is for a movie that plays
        window->FullScreen->trigger();
        auto* movie = static_cast<MpvPlayer*>(window->ActiveMovie1);
        QVERIFY(movie->isFullScreen());
        QVERIFY(testenv::fullScreenShown(movie));
        QWidget* screenWindow = movie->presentationWindow();
        const QSize screen = screenWindow->screen()->size();
        const QSize expected(screen.height() * 3 / 4, screen.height());
        QRect lit;
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    const QImage shot = testenv::onScreen(screenWindow, screen);
                    lit = QRect();
                    for (int y = 0; y < shot.height(); y += 4) {
                        const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
                        for (int x = 0; x < shot.width(); ++x) {
                            if (qRed(line[x]) > 40 || qGreen(line[x]) > 40 || qBlue(line[x]) > 40)
                                lit |= QRect(x, y, 1, 1);
                        }
                    }
                    return qAbs(lit.width() - expected.width()) <= 8 &&
                           lit.height() >= expected.height() - 8;
                },
                5000),
            qPrintable(QStringLiteral("%1x%2 at %3,%4")
                           .arg(lit.width())
                           .arg(lit.height())
                           .arg(lit.x())
                           .arg(lit.y())));
        QVERIFY(qAbs(lit.center().x() - screen.width() / 2) <= 2); // centred
    }

    void fileOpenedAfterFiftyIsFittedAtItsOwnSize()
    {
        openMovie();
        QTest::keyClick(window, Qt::Key_F2);
        verifyFitted(QSize(160, 120));
        window->ActiveMovie1->setMediaPath(testenv::fixturePath("clip.mov"));
        QVERIFY(QTest::qWaitFor([&] { return window->windowTitle() == "clip.mov - Vexlorin"; },
                                kOpenWait));
        verifyFitted(QSize(320, 240));
    }

    void zoomWhileFullScreenIsWanted()
    {
        openMovie();
        QTest::keyClick(window, Qt::Key_F5); // playing
        window->FullScreen->trigger();
        auto* movie = static_cast<MpvPlayer*>(window->ActiveMovie1);
        QVERIFY(movie->isFullScreen());
        const QRect before = window->geometry();
        QTest::keyClick(movie->presentationWindow(), Qt::Key_F4);
        QCOMPARE(window->ActiveMovie1->size(), QSize(640, 480)); // the mode is written
        QCOMPARE(window->geometry(), before);                    // the window is not fitted
        QVERIFY(movie->isFullScreen());                          // full screen re-asserted
        QTest::keyClick(movie->presentationWindow(), Qt::Key_F2);
        QCOMPARE(window->ActiveMovie1->size(), QSize(160, 120));
        QCOMPARE(window->geometry(), before);
    }

    // Keys keep working while the picture is full screen. Alt+Enter returns
    // the picture by the player's own doing on key down, which the window
    // takes as leaving full screen by key: it clears its wish and fits
    // itself; the key up that follows finds nothing left to do.
    void keysWhileFullScreen()
    {
        openMovie("ten.avi");
        QTest::keyClick(window, Qt::Key_F5);
        QCOMPARE(window->filestate, qint16(2));
        QTest::keyClick(window->ActiveMovie1, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(window->fullscreenflag, qint16(1));
        auto* movie = static_cast<MpvPlayer*>(window->ActiveMovie1);
        QVERIFY(testenv::fullScreenShown(movie));
        QWidget* screenWindow = movie->presentationWindow();
        screenWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(screenWindow));
        // The full-screen window holds the keyboard focus.
        QWidget* picture = screenWindow->focusWidget() ? screenWindow->focusWidget() : screenWindow;

        QTest::keyClick(picture, Qt::Key_F5); // a menu shortcut
        QCOMPARE(window->filestate, qint16(1));
        QCOMPARE(movie->playState(), MediaPlayer::Paused);
        QTest::keyClick(picture, Qt::Key_Return, Qt::ShiftModifier); // flag already set
        QCOMPARE(window->fullscreenflag, qint16(1));

        window->setWindowTitle("before");
        QTest::keyPress(picture, Qt::Key_Return, Qt::AltModifier);
        QVERIFY(QTest::qWaitFor([&] { return !movie->isFullScreen(); }, 2000));
        QCOMPARE(window->fullscreenflag, qint16(0));
        QCOMPARE(window->windowTitle(), QString("ten.avi - Vexlorin"));
        verifyFitted(QSize(320, 240));
        // The full-screen window is gone: the key comes up in the main window.
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->setWindowTitle("after");
        QTest::keyRelease(window->focusWidget(), Qt::Key_Return, Qt::AltModifier);
        QCOMPARE(window->fullscreenflag, qint16(0));
        QCOMPARE(window->windowTitle(), QString("after"));
        // Shift+Enter wants full screen again.
        QTest::keyClick(window->focusWidget(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(window->fullscreenflag, qint16(1));
    }

    // Alt+Tab raises the main window over the full-screen picture. Alt+Enter
    // typed there leaves full screen as it does on the picture: the picture
    // comes back, the wish is cleared and the window fitted and captioned.
    // Esc there means nothing.
    void altEnterOnTheWindowOverTheFullScreenPicture()
    {
        makeWindow();
        showWindow();
        player->path = "c:\\clip.avi";
        player->picture = QSize(320, 240);
        player->becomeReady();
        window->filestate = 2;
        window->FullScreen->trigger();
        QVERIFY(player->fullScreen);
        player->calls.clear();
        window->setWindowTitle("before");
        QWidget* focus = window->focusWidget() ? window->focusWidget() : window;

        QTest::keyClick(focus, Qt::Key_Escape);
        QCOMPARE(window->fullscreenflag, qint16(1));
        QCOMPARE(player->calls, QStringList{});

        QTest::keyClick(focus, Qt::Key_Return, Qt::AltModifier);
        QCOMPARE(player->calls, QStringList{"fullscreen 0"});
        QVERIFY(!player->fullScreen);
        QCOMPARE(window->fullscreenflag, qint16(0));
        QCOMPARE(window->windowTitle(), QString("clip.avi - Vexlorin"));
        verifyFitted(QSize(320, 240));
    }

    void caption_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("caption");
        QTest::newRow("drive root") << "c:\\clip.avi"
                                    << "clip.avi - Vexlorin";
        QTest::newRow("folders") << "c:\\movies\\old\\clip.avi"
                                 << "clip.avi - Vexlorin";
        QTest::newRow("no separator") << "clip.avi"
                                      << "clip.avi - Vexlorin";
        QTest::newRow("ends in separator") << "c:\\movies\\"
                                           << " - Vexlorin";
        QTest::newRow("empty") << ""
                               << " - Vexlorin";
        QTest::newRow("forward slashes") << "c:\\a/b/clip.avi"
                                         << "a/b/clip.avi - Vexlorin";
    }
    void caption()
    {
        QFETCH(QString, path);
        QFETCH(QString, caption);
        makeWindow();
        player->path = path;
        window->FitWindow();
        QCOMPARE(window->windowTitle(), caption);
        QCOMPARE(window->CurrentFileName() + " - Vexlorin", caption);
    }

    void toggle_data()
    {
        QTest::addColumn<int>("filestate");
        QTest::addColumn<QStringList>("callsOn");
        QTest::newRow("nothing playing") << 0 << QStringList{};
        QTest::newRow("paused") << 1 << QStringList{};
        QTest::newRow("playing") << 2 << QStringList{"fullscreen 1", "display 3"};
    }
    void toggle()
    {
        QFETCH(int, filestate);
        QFETCH(QStringList, callsOn);
        makeWindow();
        showWindow();
        window->filestate = static_cast<qint16>(filestate);
        const QRect before = window->geometry();
        window->FullScreen->trigger();
        QCOMPARE(window->fullscreenflag, qint16(1));
        QCOMPARE(player->calls, callsOn);
        player->calls.clear();
        window->FullScreen->trigger();
        QCOMPARE(window->fullscreenflag, qint16(0));
        QCOMPARE(player->calls, QStringList{"fullscreen 0"});
        QCOMPARE(window->geometry(), before); // no fitting
        QCOMPARE(window->windowTitle(), QString("Vexlorin"));
    }

    void fitWhileFullScreenWantedOnlyReasserts()
    {
        makeWindow();
        showWindow();
        player->path = "c:\\clip.avi";
        player->picture = QSize(320, 240);
        window->fullscreenflag = 1;
        const QRect before = window->geometry();
        player->becomeReady();
        QCOMPARE(player->calls, (QStringList{"fullscreen 1", "display 3"}));
        QCOMPARE(window->geometry(), before);
        QCOMPARE(window->windowTitle(), QString("Vexlorin"));
    }

    // Last: it runs the application's own event loop to its end.
    void closingWhileFullScreenEndsTheProgram()
    {
        openMovie("ten.avi");
        QTest::keyClick(window, Qt::Key_F5);
        window->FullScreen->trigger();
        QVERIFY(window->ActiveMovie1->presentationWindow());
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        connect(qApp, &QGuiApplication::lastWindowClosed, this, [] { QCoreApplication::exit(0); });
        QTimer::singleShot(0, window, [this] { window->Exit->trigger(); });
        QTimer::singleShot(5000, this, [] { QCoreApplication::exit(1); }); // it did not end
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(lastClosed.count(), 1);
    }
};

VEXLORIN_TEST_MAIN(TestFitting)
#include "test_fitting.moc"
