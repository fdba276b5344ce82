// Playback control and seek bar synchronisation: the window's decisions
// with a scripted player, then whole playlists on the real engine.
#include "app/vexlorin.h"
#include "controls/seekbar.h"
#include "paths/drivemap.h"
#include "player/mpvplayer.h"
#include "playlist/playlist.h"
#include "playlist/selectiondialog.h"
#include "scriptedwindow.h"
#include "testmain.h"

#include <QSignalSpy>

namespace {

using testenv::fixturePath;
using testenv::kOpenWait;

} // namespace

// Checks how the window turns menu commands, player signals and seek bar events into player calls
// and into its own state. Most tests build the window on a scripted player, set fields such as
// play, ready and filestate directly, trigger an action or emit a signal, and compare the recorded
// calls. The end-to-end tests at the end use realWindow() instead and wait for the engine with
// qWaitFor. Functions ending in _data feed rows to the test of the same name, and cleanup() closes
// the window between rows, so no state carries over.
class TestPlayback : public QObject, private ScriptedWindow {
    Q_OBJECT

    // A real window on the real engine, shown and active.
    void realWindow()
    {
        makeWindow(new MpvPlayer);
        showWindow();
    }
    // The window's playlist holding `paths`, the first one current.
    Playlist* playlistOf(const QStringList& paths)
    {
        Playlist* list = window->playlist();
        for (const QString& path : paths)
            list->addPath(path);
        // Selecting does not open the file, so callers still have to open the first item
        // themselves, through openAndWait().
        list->select(0);
        return list;
    }
    // Opens `path` and waits until it is ready.
    void openAndWait(const QString& path)
    {
        window->ActiveMovie1->setMediaPath(path);
        // On a time-out QVERIFY returns from this helper only. The calling test is marked as
        // failed but runs on, so its later checks may fail as well.
        QVERIFY(QTest::qWaitFor(
            [&] { return window->ActiveMovie1->readyState() == MediaPlayer::Complete; },
            kOpenWait));
    }
    void fillPlaylist(int n, int current)
    {
        // Names count from 1 and indexes from 0: the item at index 1 is clip2.avi. The files need
        // not exist, because the scripted player only records what it is told to open.
        for (int k = 0; k < n; ++k)
            window->playlist()->addPath(QStringLiteral("c:\\m\\clip%1.avi").arg(k + 1));
        window->playlist()->select(current);
        // With -1 the selection is dropped as well, so that neither a current nor a selected item
        // is left for Next or Previous to start from.
        if (current < 0)
            window->playlist()->clearSelection();
    }

private Q_SLOTS:
    // Qt Test runs this after each test function and each data row, also when a check failed and
    // the test returned early.
    void cleanup() { closeWindow(); }

    // In play, 0 is stopped, 1 paused and 2 running; in filestate, 0, 1 and 2 are the same three
    // states as the user wants them. A paused player runs again whatever its ready state, but a
    // stopped one needs ready state 4: at 3 the command does nothing and filestate stays 0.
    void playPause_data()
    {
        QTest::addColumn<int>("play");
        QTest::addColumn<int>("ready");
        QTest::addColumn<int>("filestateAfter");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("running") << 2 << 4 << 1 << QStringList{"pause"};
        QTest::newRow("paused") << 1 << 4 << 2 << QStringList{"run", "fullscreen 0"};
        QTest::newRow("paused, not ready") << 1 << 0 << 2 << QStringList{"run", "fullscreen 0"};
        QTest::newRow("stopped, ready") << 0 << 4 << 2 << QStringList{"run", "fullscreen 0"};
        QTest::newRow("stopped, interactive") << 0 << 3 << 0 << QStringList{};
        QTest::newRow("nothing open") << 0 << 0 << 0 << QStringList{};
    }
    void playPause()
    {
        QFETCH(int, play);
        QFETCH(int, ready);
        QFETCH(int, filestateAfter);
        QFETCH(QStringList, calls);
        makeWindow();
        // Both halves of the test expect the same calls, so these two values must still hold when
        // the click comes, after the first command has been carried out.
        player->play = play;
        player->ready = ready;
        window->PlayPause->trigger();
        QCOMPARE(window->filestate, qint16(filestateAfter));
        QCOMPARE(player->calls, calls);
        // A click on the picture is the same command.
        player->calls.clear();
        // Put back to 0 so that the comparison below shows what the click wrote. Otherwise the
        // value left by the menu command would pass even if the click did nothing.
        window->filestate = 0;
        Q_EMIT player->click();
        QCOMPARE(window->filestate, qint16(filestateAfter));
        QCOMPARE(player->calls, calls);
    }

    void startPlaybackHonoursFullScreenWish()
    {
        makeWindow();
        player->ready = 4;
        // The wish changes the call after "run" from "fullscreen 0" to "fullscreen 1" and adds
        // "display 3". The list is compared whole, so the order counts too.
        window->fullscreenflag = 1;
        window->PlayPause->trigger();
        QCOMPARE(player->calls, (QStringList{"run", "fullscreen 1", "display 3"}));
    }

    void stop_data()
    {
        QTest::addColumn<int>("play");
        QTest::addColumn<int>("filestateAfter");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("running") << 2 << 0 << QStringList{"stop"};
        QTest::newRow("paused") << 1 << 0 << QStringList{"stop"};
        // Stop on a stopped player is ignored altogether: no call is made, and filestate keeps the
        // 2 that the test put there instead of going to 0.
        QTest::newRow("stopped") << 0 << 2 << QStringList{};
    }
    void stop()
    {
        QFETCH(int, play);
        QFETCH(int, filestateAfter);
        QFETCH(QStringList, calls);
        makeWindow();
        player->play = play;
        // Starts from a value that Stop does not write, so that a change to 0 can be told from no
        // change.
        window->filestate = 2;
        window->Stop->trigger();
        QCOMPARE(window->filestate, qint16(filestateAfter));
        QCOMPARE(player->calls, calls);
    }

    void nextAndPrevious_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("nextOpens");     // empty: nothing happens
        QTest::addColumn<QString>("previousOpens"); // empty: nothing happens
        QTest::newRow("empty") << 0 << -1 << ""
                               << "";
        QTest::newRow("one item") << 1 << 0 << ""
                                  << "";
        QTest::newRow("first") << 3 << 0 << "c:\\m\\clip2.avi"
                               << "";
        QTest::newRow("middle") << 3 << 1 << "c:\\m\\clip3.avi"
                                << "c:\\m\\clip1.avi";
        // There is no wrapping at either end: Next on the last item and Previous on the first do
        // nothing.
        QTest::newRow("last") << 3 << 2 << ""
                              << "c:\\m\\clip2.avi";
        // With no current item the index is -1. Next goes to index 0, which is clip1.avi, while
        // Previous has nowhere to go.
        QTest::newRow("no current item") << 3 << -1 << "c:\\m\\clip1.avi"
                                         << "";
    }
    void nextAndPrevious()
    {
        QFETCH(int, n);
        QFETCH(int, current);
        QFETCH(QString, nextOpens);
        QFETCH(QString, previousOpens);
        makeWindow();
        fillPlaylist(n, current);
        window->filestate = 2;
        window->Next->trigger();
        // Next leaves full screen before it opens the file. Previous, checked further down,
        // records the open alone.
        QCOMPARE(player->calls, nextOpens.isEmpty()
                                    ? QStringList{}
                                    : QStringList({"fullscreen 0", "open " + nextOpens}));
        if (!nextOpens.isEmpty())
            QCOMPARE(window->playlist()->itemText(window->playlist()->currentIndex()), nextOpens);

        player->calls.clear();
        // Next may have moved the current item, so the row's starting point is restored before
        // Previous is tried.
        window->playlist()->select(current);
        if (current < 0)
            window->playlist()->clearSelection();
        window->Previous->trigger();
        QCOMPARE(player->calls,
                 previousOpens.isEmpty() ? QStringList{} : QStringList{"open " + previousOpens});
        QCOMPARE(window->filestate, qint16(2)); // neither touches it
    }

    void nextBeforeTheDialogWasShownCreatesItUnseen()
    {
        // The test asks for neither the playlist nor the dialog until both commands have run, so
        // the commands meet a window where it has touched neither.
        makeWindow();
        window->Next->trigger();
        window->Previous->trigger();
        QCOMPARE(window->playlist()->count(), 0);
        QVERIFY(!window->selectionDialog()->isVisible());
        QVERIFY(player->calls.isEmpty());
    }

    // The next item opens only when all three values fit: the player was running (2), is now
    // stopped (0), and playing is still wanted (filestate 2). Going from paused to stopped does
    // not count as reaching the end.
    void automaticAdvance_data()
    {
        QTest::addColumn<int>("oldState");
        QTest::addColumn<int>("newState");
        QTest::addColumn<int>("filestate");
        QTest::addColumn<bool>("advances");
        QTest::newRow("ended while playing wanted") << 2 << 0 << 2 << true;
        QTest::newRow("ended after pause wish") << 2 << 0 << 1 << false;
        QTest::newRow("ended after stop") << 2 << 0 << 0 << false;
        QTest::newRow("paused") << 2 << 1 << 2 << false;
        QTest::newRow("paused then stopped") << 1 << 0 << 2 << false;
        QTest::newRow("started") << 0 << 2 << 2 << false;
    }
    void automaticAdvance()
    {
        QFETCH(int, oldState);
        QFETCH(int, newState);
        QFETCH(int, filestate);
        QFETCH(bool, advances);
        makeWindow();
        fillPlaylist(2, 0);
        window->filestate = static_cast<qint16>(filestate);
        Q_EMIT player->stateChange(oldState, newState);
        // The comparison works both ways: clip2.avi must be open when an advance is due and must
        // not be when it is not. filestate stays as it was, so after an advance playing is still
        // wanted when the new file becomes ready.
        QCOMPARE(player->path == "c:\\m\\clip2.avi", advances);
        QCOMPARE(window->filestate, qint16(filestate));
    }

    void readyTwiceStartsOnce()
    {
        makeWindow();
        window->show();
        player->path = "c:\\m\\clip.avi";
        player->picture = QSize(320, 240);
        player->length = 11.5;
        // Lets the scripted player count as running once run has been called. If it still looked
        // stopped, the second ready report would meet a stopped player with filestate 2, which is
        // the case that starts playback.
        player->playAfterRun = 2;
        window->filestate = 2;
        // State 3 is already enough to start a wanted movie here, unlike the PlayPause command,
        // which needs state 4 on a stopped player.
        player->becomeReady(3);
        QCOMPARE(window->windowTitle(), QString("clip.avi - Vexlorin"));
        // The 11.5 s length is rounded to 12, the nearest even whole number.
        QCOMPARE(window->Slider1->maximum(), 12);
        QCOMPARE(player->calls, (QStringList{"run", "fullscreen 0"}));
        // A marker title: only a second fitting can replace it, so the check below proves that
        // state 4 fits the window again even though it does not start the movie again.
        window->setWindowTitle("x");
        player->becomeReady(4);
        QCOMPARE(window->windowTitle(), QString("clip.avi - Vexlorin")); // fitted again
        QCOMPARE(player->calls.count("run"), 1);
    }

    // A start needs filestate 2, a stopped player and a file that is ready. The paused row has the
    // wish and the ready state but still does not start, because play is 1.
    void readyDoesNotStartUnlessWanted_data()
    {
        QTest::addColumn<int>("filestate");
        QTest::addColumn<int>("play");
        QTest::addColumn<int>("ready");
        QTest::addColumn<bool>("starts");
        QTest::newRow("wanted, stopped") << 2 << 0 << 4 << true;
        QTest::newRow("wanted, paused") << 2 << 1 << 4 << false;
        QTest::newRow("stopped by user") << 0 << 0 << 4 << false;
        QTest::newRow("paused by user") << 1 << 0 << 4 << false;
        QTest::newRow("loading") << 2 << 0 << 1 << false;
    }
    void readyDoesNotStartUnlessWanted()
    {
        QFETCH(int, filestate);
        QFETCH(int, play);
        QFETCH(int, ready);
        QFETCH(bool, starts);
        makeWindow();
        window->filestate = static_cast<qint16>(filestate);
        player->play = play;
        player->becomeReady(ready);
        QCOMPARE(player->calls.contains("run"), starts);
    }

    // Halves round to the even neighbour: 10.5 gives 10 but 11.5 gives 12. A positive duration
    // also returns the bar to 0, while zero or a negative one leaves both maximum and value alone.
    void seekBarRangeFromDuration_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::newRow("10.5") << 10.5 << 10 << 0;
        QTest::newRow("11.5") << 11.5 << 12 << 0;
        QTest::newRow("12.4") << 12.4 << 12 << 0;
        QTest::newRow("zero keeps the bar") << 0.0 << 50 << 7;
        QTest::newRow("negative keeps the bar") << -1.0 << 50 << 7;
    }
    void seekBarRangeFromDuration()
    {
        QFETCH(double, duration);
        QFETCH(int, maximum);
        QFETCH(int, value);
        makeWindow();
        // The values 50 and 7 match no result of a positive duration, so a bar that was left alone
        // can be told from one that was written.
        window->Slider1->writeMaximum(50);
        window->Slider1->writeValue(7);
        window->click = 3; // ignored by these writes
        player->length = duration;
        player->becomeReady(4);
        QCOMPARE(window->Slider1->maximum(), maximum);
        QCOMPARE(window->Slider1->value(), value);
    }

    // A step is 250 and is taken only if the result stays within -10000 to 0; it is not cut short
    // at the limit. From -9751 down would give -10001, so the volume stays at -9751, and from -100
    // up would give 150, so it stays at -100.
    void volumeSteps_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("afterDown");
        QTest::addColumn<int>("afterUp");
        QTest::newRow("silence") << -10000 << -10000 << -9750;
        QTest::newRow("-9750") << -9750 << -10000 << -9500;
        QTest::newRow("-9751") << -9751 << -9751 << -9501;
        QTest::newRow("-250") << -250 << -500 << 0;
        QTest::newRow("-100") << -100 << -350 << -100;
        QTest::newRow("full") << 0 << -250 << 0;
    }
    void volumeSteps()
    {
        QFETCH(int, volume);
        QFETCH(int, afterDown);
        QFETCH(int, afterUp);
        makeWindow();
        player->vol = volume;
        window->VolumeDown->trigger();
        QCOMPARE(player->vol, afterDown);
        // Undoes the step down, so that both directions are measured from the row's own volume.
        player->vol = volume;
        window->VolumeUp->trigger();
        QCOMPARE(player->vol, afterUp);
    }

    void errorCaption()
    {
        makeWindow();
        player->path = "c:\\movies\\clip.avi";
        // The caption is made from the player's path without its folder; none of the error's own
        // text appears in it.
        Q_EMIT player->error(-13, "mpv", "loading failed", 0);
        QCOMPARE(window->windowTitle(), QString("File Error: clip.avi"));
    }

    void seekBarPressThenChangeSeeksOnce()
    {
        makeWindow();
        window->Slider1->writeMaximum(100);
        // Presses are counted in click, and while it is not 0 the bar is held and ignores position
        // reports. Two presses followed by one change still give a single seek, and click drops
        // straight to 0, not to 1.
        Q_EMIT window->Slider1->mouseDown(1, 0, 0, 0);
        Q_EMIT window->Slider1->mouseDown(1, 0, 0, 0);
        QCOMPARE(window->click, qint16(2));
        Q_EMIT player->positionChange(0, 30.0); // held: the bar stays
        Q_EMIT player->timer();
        QCOMPARE(window->Slider1->value(), 0);
        window->Slider1->writeValue(40);
        Q_EMIT window->Slider1->change();
        QCOMPARE(player->calls, QStringList{"seek 40"});
        QCOMPARE(window->click, qint16(0));
        Q_EMIT window->Slider1->change(); // a change with no press: no seek
        QCOMPARE(player->calls.size(), 1);
        Q_EMIT player->positionChange(40, 12.5); // let go: reports move it again
        QCOMPARE(window->Slider1->value(), 12);
        // positionChange carries the new position as its second argument, but timer carries
        // nothing, so here the position comes from the player. Both round halves to even: 12.5
        // became 12 and 13.5 becomes 14.
        player->pos = 13.5;
        Q_EMIT player->timer();
        QCOMPARE(window->Slider1->value(), 14);
    }

    void readyWritesWhileHeldThenChangeSeeksToZero()
    {
        makeWindow();
        window->Slider1->writeMaximum(100);
        window->Slider1->writeValue(60);
        Q_EMIT window->Slider1->mouseDown(1, 0, 0, 0);
        player->length = 20;
        // Unlike position reports, a ready report writes the bar even while it is held. The value
        // 60 is replaced by 0 but the press stays counted, so the next change seeks to 0 and not
        // to 60.
        player->becomeReady(4);
        QCOMPARE(window->Slider1->maximum(), 20);
        QCOMPARE(window->Slider1->value(), 0);
        Q_EMIT window->Slider1->change();
        QCOMPARE(player->calls.last(), QString("seek 0"));
        QCOMPARE(window->click, qint16(0));
    }

    void pressCountSaturates()
    {
        makeWindow();
        // One below the largest qint16. The first press reaches 32767 and the second must leave it
        // there, because wrapping round would make the count negative.
        window->click = 32766;
        Q_EMIT window->Slider1->mouseDown(1, 0, 0, 0);
        Q_EMIT window->Slider1->mouseDown(1, 0, 0, 0);
        QCOMPARE(window->click, qint16(32767));
        Q_EMIT window->Slider1->change();
        QCOMPARE(window->click, qint16(0));
    }

    // End to end on the real engine.

    void playlistPlaysThroughByItself()
    {
        realWindow();
        QStringList expected;
        for (const char* name : {"part1.avi", "part2.avi", "part3.avi"})
            expected << fixturePath(name);
        Playlist* list = playlistOf(expected);
        QStringList readyFor;
        // Connected before the first file is opened, so that its ready report is recorded along
        // with the later ones.
        connect(window->ActiveMovie1, &MediaPlayer::readyStateChange, this, [&](int state) {
            if (state == 4)
                readyFor << window->ActiveMovie1->mediaPath();
        });
        openAndWait(list->itemText(0));
        QTest::keyClick(window, Qt::Key_F5);
        QCOMPARE(window->filestate, qint16(2));
        // Three ready reports alone would be reached while part3.avi still has to play, so the
        // wait also asks for the player to have stopped.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return readyFor.size() == 3 &&
                       window->ActiveMovie1->playState() == MediaPlayer::Stopped;
            },
            3 * kOpenWait));
        QCOMPARE(readyFor, expected);
        QTest::qWait(500); // nothing further opens
        QCOMPARE(readyFor.size(), 3);
        QCOMPARE(list->currentIndex(), 2);
        // filestate is still 2 after the last file ends. That is why the file opened by Previous
        // below starts without another F5.
        QCOMPARE(window->filestate, qint16(2));

        // Previous opens the item before and starts it.
        QTest::keyClick(window, Qt::Key_F6);
        QVERIFY(QTest::qWaitFor(
            [&] { return window->ActiveMovie1->playState() == MediaPlayer::Running; }, kOpenWait));
        QCOMPARE(window->ActiveMovie1->mediaPath(), expected.at(1));
    }

    // Full screen stays wanted across the advance: each new file leaves and
    // re-enters full screen.
    void playlistPlaysThroughFullScreen()
    {
        realWindow();
        Playlist* list = playlistOf(
            {fixturePath("part1.avi"), fixturePath("part2.avi"), fixturePath("part3.avi")});
        openAndWait(list->itemText(0));
        QTest::keyClick(window, Qt::Key_F5);
        QTest::keyClick(window->ActiveMovie1, Qt::Key_Return, Qt::ShiftModifier);
        QVERIFY(window->ActiveMovie1->presentationWindow());
        int ended = 0;
        connect(window->ActiveMovie1, &MediaPlayer::stateChange, this,
                [&](int from, int to) { ended += from == 2 && to == 0; });
        QVERIFY(QTest::qWaitFor([&] { return ended == 3; }, 3 * kOpenWait));
        QCOMPARE(list->currentIndex(), 2);
        QVERIFY(window->ActiveMovie1->presentationWindow()); // still full screen
        // The key goes to the full-screen window, which is separate from the main one. That window
        // goes away some time after the key, hence the wait that follows.
        QTest::keyClick(window->ActiveMovie1->presentationWindow(), Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !window->ActiveMovie1->presentationWindow(); }, 2000));
        // The window follows the player's own Esc as leaving by key: fitted
        // and captioned for the movie that ran full screen.
        QCOMPARE(window->fullscreenflag, qint16(0));
        QCOMPARE(window->windowTitle(), QString("part3.avi - Vexlorin"));
    }

    void brokenFileInThePlaylistShowsItsError()
    {
        realWindow();
        const QStringList items{fixturePath("part1.avi"), fixturePath("text.avi")};
        Playlist* list = playlistOf(items);
        QCOMPARE(list->items(), items);
        openAndWait(list->itemText(0));
        QTest::keyClick(window, Qt::Key_F5);
        // The time allowed covers part1.avi playing to its end, the advance, and the failed
        // opening of text.avi.
        QVERIFY(QTest::qWaitFor([&] { return window->windowTitle() == "File Error: text.avi"; },
                                2 * kOpenWait));
        // The broken file's picture is black, not the last frame of the
        // movie before it.
        QVERIFY(QTest::qWaitFor(
            [&] { return testenv::isBlack(testenv::onScreen(window->ActiveMovie1)); }, 2000));
        // The failed file is neither removed nor skipped: it stays in the list as the current
        // item, so Previous leads back to index 0.
        QCOMPARE(list->items(), items);
        QCOMPARE(list->currentIndex(), 1);
        // Still answering: Previous opens and starts the good one again.
        QTest::keyClick(window, Qt::Key_F6);
        QVERIFY(QTest::qWaitFor(
            [&] { return window->ActiveMovie1->playState() == MediaPlayer::Running; }, kOpenWait));
        QCOMPARE(window->windowTitle(), QString("part1.avi - Vexlorin"));
    }

    void seekBarClickSeeksTheMovie()
    {
        realWindow();
        openAndWait(fixturePath("ten.avi"));
        QCOMPARE(window->Slider1->maximum(), 10);
        SeekBar* bar = window->Slider1;
        // Three quarters along a bar of 0 to 10 is about 7.5. The check accepts 6 to 9, since the
        // exact value depends on how the bar maps pixels to its range.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, bar->height() / 2));
        const int target = bar->value();
        QVERIFY2(target >= 6 && target <= 9, qPrintable(QString::number(target)));
        QCOMPARE(window->click, qint16(0));
        // The movie was opened but never run, so its position stays put once the seek has landed
        // and can be compared closely with the bar's value.
        QVERIFY(QTest::qWaitFor(
            [&] { return qAbs(window->ActiveMovie1->position() - target) < 0.05; }, kOpenWait));
    }
};

// Q_OBJECT is used inside a .cpp file, so moc's output has to be included after the class
// definition; without it the class's meta-object code would be missing when linking.
VEXLORIN_TEST_MAIN(TestPlayback)
#include "test_playback.moc"
