// The main window shell: layout, menus, keys, and the position kept in the
// settings store. A scripted player stands in for the engine.
#include "app/vexlorin.h"
#include "controls/seekbar.h"
#include "controls/twips.h"
#include "scriptedwindow.h"
#include "settings/settingsstore.h"
#include "testmain.h"

#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

namespace {

using settings::kApplication;
using settings::kSection;

using testenv::clearStore;

// Reads back one saved value as text. A key that was never written comes back as "(absent)", so a
// failed comparison tells a missing key from one saved empty.
QString stored(const char* key)
{
    return settings::GetSetting(kApplication, kSection, QLatin1String(key),
                                QStringLiteral("(absent)"));
}

// Counts the key events a widget receives.
class KeyCounter : public QObject {
public:
    int presses = 0;
    int releases = 0;
    // Returning false on every path passes the event on, so counting leaves the slider's own
    // handling as it was. The counts stand for what got as far as the watched widget.
    bool eventFilter(QObject*, QEvent* e) override
    {
        const bool isKey = e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease;
        // The type test must come first: the cast to QKeyEvent is valid only for key events, and
        // the short circuit keeps others from reaching it.
        if (!isKey || static_cast<QKeyEvent*>(e)->key() != Qt::Key_Return)
            return false; // not the modifiers' own key events
        if (e->type() == QEvent::KeyPress)
            ++presses;
        else
            ++releases;
        return false;
    }
};

} // namespace

// Qt Test runs each private slot as a test, once per row where a matching _data slot exists. Every
// test builds its own window with makeWindow(), so state can be set on the window or the scripted
// player before or after it is shown.
class TestMainWindow : public QObject, private ScriptedWindow {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test and every data row, so a position saved by one row cannot become the
    // starting position of the next.
    void init() { clearStore(); }
    // Runs after a failed row too. A failing QCOMPARE returns from the test at once, so closing
    // the window at the end of each test body would be skipped.
    void cleanup() { closeWindow(); }

    void startsWithItsDesignLayout()
    {
        makeWindow();
        showWindow();
        QCOMPARE(window->windowTitle(), QString("Vexlorin"));
        QCOMPARE(window->objectName(), QString("Vexlorin"));
        // At 15 twips a pixel, 5385 is 359 pixels, the width of the picture below, and 5115 is
        // 341.
        QCOMPARE(twips::clientWidth(window), 5385.0f);
        QCOMPARE(twips::clientHeight(window), 5115.0f);
        QCOMPARE(window->ActiveMovie1->geometry(), QRect(0, 0, 359, 329));
        QCOMPARE(window->Slider1->geometry(), QRect(0, 328, 361, 17));
        QCOMPARE(window->Slider1->minimum(), 0);
        QCOMPARE(window->filestate, qint16(0));
        QCOMPARE(window->click, qint16(0));
        QCOMPARE(window->fullscreenflag, qint16(0));
        // First in tab order holds the focus; then the seek bar.
        QCOMPARE(window->focusWidget(), window->ActiveMovie1);
        QCOMPARE(window->ActiveMovie1->nextInFocusChain(), window->Slider1);
        // The user cannot resize it.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    }

    void menuTable()
    {
        makeWindow();
        struct Entry {
            const char* name;
            int index;
            const char* caption;
            QKeySequence shortcut;
        };
        // Order matters in both lists: they are compared position by position with the menu bar
        // and each menu. The index is a separate property, not the position: FullScreen is 21 but
        // stands fourth. An empty shortcut means the entry must have none.
        const QList<QPair<Entry, QList<Entry>>> table = {
            {{"File", 1, "&File", {}},
             {{"Selection", 11, "&Selection List...", {}}, {"Exit", 12, "&Exit", {}}}},
            {{"View", 2, "&View", {}},
             {{"Fifty", 22, "&50%", Qt::Key_F2},
              {"OneHundred", 23, "&100%", Qt::Key_F3},
              {"TwoHundred", 24, "&200%", Qt::Key_F4},
              {"FullScreen", 21, "Enter &FullScreenMode or ShiftEnter", {}},
              {"LeaveFullScreenMode", 25, "Leave FullScreenMode or AltEnter", {}}}},
            {{"Play", 3, "&Play", {}},
             {{"PlayPause", 31, "&Play/Pause", Qt::Key_F5},
              {"Previous", 32, "P&revious", Qt::Key_F6},
              {"Next", 33, "&Next", Qt::Key_F7},
              {"Stop", 34, "&Stop", Qt::Key_F8},
              {"VolumeDown", 35, "Volume &Down", Qt::Key_F11},
              {"VolumeUp", 36, "Volume &Up", Qt::Key_F12}}},
            {{"Help", 4, "&Help", {}}, {{"About", 41, "&About Vexlorin", {}}}},
        };
        // A failing QCOMPARE here returns from the lambda only. The test still fails, but the
        // loops go on to the remaining entries.
        auto check = [](QAction* action, const Entry& e) {
            QCOMPARE(action->objectName(), QString(e.name));
            QCOMPARE(action->property("index").toInt(), e.index);
            QCOMPARE(action->text(), QString(e.caption));
            QCOMPARE(action->shortcut(), e.shortcut);
            QVERIFY(action->isEnabled());
            QVERIFY(action->isVisible());
            QVERIFY(!action->isChecked());
        };
        const QList<QAction*> top = window->menuBar()->actions();
        // Comparing sizes first keeps at() below within range. It also catches a separator, which
        // would count as an action.
        QCOMPARE(top.size(), table.size());
        for (int m = 0; m < table.size(); ++m) {
            check(top.at(m), table.at(m).first);
            const QList<QAction*> entries = top.at(m)->menu()->actions();
            QCOMPARE(entries.size(), table.at(m).second.size());
            for (int k = 0; k < entries.size(); ++k)
                check(entries.at(k), table.at(m).second.at(k));
        }
    }

    void functionKeysReachTheirHandlers()
    {
        makeWindow();
        showWindow();
        player->ready = MediaPlayer::Complete;
        QTest::keyClick(window, Qt::Key_F5); // Play/Pause on a ready player
        // value(0) gives an empty string when no call was recorded, so a dead key ends in a failed
        // comparison, not an index out of range.
        QCOMPARE(player->calls.value(0), QString("run"));
        QCOMPARE(window->filestate, qint16(2));
        // The level is in hundredths of a dB and one key press moves it by 250: -1000 goes up to
        // -750 and back to -1000. The keys are sent to the slider to show that they work from a
        // child control as well.
        player->vol = -1000;
        QTest::keyClick(window->Slider1, Qt::Key_F12);
        QCOMPARE(player->vol, -750);
        QTest::keyClick(window->Slider1, Qt::Key_F11);
        QCOMPARE(player->vol, -1000);
    }

    void loadRestoresPosition_data()
    {
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("left");
        QTest::addColumn<float>("expectedTop");
        QTest::addColumn<float>("expectedLeft");
        // Positions are whole pixels (15 twips); the limits apply to the
        // position read back after the move.
        QTest::newRow("nothing stored") << QString() << QString() << 0.0f << 0.0f;
        // 615 twips are 41 pixels and 1500 are 100, so both come back unchanged.
        QTest::newRow("stored") << "615"
                                << "1500" << 615.0f << 1500.0f;
        QTest::newRow("top just under") << "10995"
                                        << "0" << 10995.0f << 0.0f;
        // 11000 / 15 is 733.3, placed at pixel 733, which reads back as 10995 and is still
        // accepted.
        QTest::newRow("top 11000 reads back 10995") << "11000"
                                                    << "0" << 10995.0f << 0.0f;
        // Each coordinate is judged alone: the top falls back to 0 while the left keeps its 300.
        QTest::newRow("top above") << "11010"
                                   << "300" << 0.0f << 300.0f;
        QTest::newRow("left just under") << "0"
                                         << "15990" << 0.0f << 15990.0f;
        // 16000 / 15 is 1066.7, placed at pixel 1067. That reads back as 16005, over the limit, so
        // the left becomes 0 although the stored number looks acceptable.
        QTest::newRow("left 16000 reads back 16005") << "0"
                                                     << "16000" << 0.0f << 0.0f;
        QTest::newRow("left above") << "300"
                                    << "16005" << 300.0f << 0.0f;
        QTest::newRow("both above") << "20000"
                                    << "30000" << 0.0f << 0.0f;
        // There is no lower limit at these values: positions left of or above the screen's origin
        // are restored as stored.
        QTest::newRow("negative") << "-1500"
                                  << "-300" << -1500.0f << -300.0f;
        // Leading digits are not used either: 12 twips would round to one pixel and read back as
        // 15, not 0.
        QTest::newRow("not a number") << "abc"
                                      << "12px" << 0.0f << 0.0f;
    }
    void loadRestoresPosition()
    {
        QFETCH(QString, top);
        QFETCH(QString, left);
        QFETCH(float, expectedTop);
        QFETCH(float, expectedLeft);
        // A null string leaves the key unwritten, which differs from storing an empty one. Both
        // keys must be written before makeWindow(), since the position is checked even before the
        // window is shown.
        if (!top.isNull())
            settings::SaveSetting(kApplication, kSection, "Top", top);
        if (!left.isNull())
            settings::SaveSetting(kApplication, kSection, "Left", left);
        makeWindow();
        QCOMPARE(twips::windowTop(window), expectedTop);
        QCOMPARE(twips::windowLeft(window), expectedLeft);
        // Showing the window must not move it, so the same position is checked again.
        showWindow();
        QCOMPARE(twips::windowTop(window), expectedTop);
        QCOMPARE(twips::windowLeft(window), expectedLeft);
    }

    void closeSavesPosition_data()
    {
        QTest::addColumn<int>("playState");
        QTest::newRow("idle") << int(MediaPlayer::Stopped);
        QTest::newRow("while playing") << int(MediaPlayer::Running);
    }
    void closeSavesPosition()
    {
        QFETCH(int, playState);
        makeWindow();
        showWindow();
        player->play = playState;
        window->move(41, 100);
        // A window manager may carry out the move later, so this waits. Closing earlier could save
        // the old position.
        QTRY_COMPARE(window->frameGeometry().topLeft(), QPoint(41, 100));
        QTest::keyClick(window, Qt::Key_F); // nothing: just input before closing
        window->Exit->trigger();
        QVERIFY(!window->isVisible());
        // Top is y, 100 * 15 = 1500, and Left is x, 41 * 15 = 615. The two differ, so swapped
        // coordinates would fail.
        QCOMPARE(stored("Top"), QString("1500"));
        QCOMPARE(stored("Left"), QString("615"));
    }

    // The window-level keys see Enter before the focused control does, and
    // leave it to that control afterwards.
    void enterKeys_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("flagBefore");
        QTest::addColumn<bool>("release"); // press only, or press and release
        QTest::addColumn<int>("flagAfter");
        QTest::addColumn<bool>("fitted"); // caption written by FitWindow
        // With no release sent, this row shows that the press alone sets the flag.
        QTest::newRow("Shift+Enter sets") << int(Qt::ShiftModifier) << 0 << false << 1 << false;
        QTest::newRow("Shift+Enter when set") << int(Qt::ShiftModifier) << 1 << true << 1 << false;
        // An added modifier defeats the shortcut: the combination must match exactly. The
        // Alt+Shift row checks the same for leaving.
        QTest::newRow("Ctrl+Shift+Enter")
            << int(Qt::ShiftModifier | Qt::ControlModifier) << 0 << true << 0 << false;
        // Together with the next row this pins the clearing to the release: after the press alone
        // the flag is still 1.
        QTest::newRow("Alt+Enter down only") << int(Qt::AltModifier) << 1 << false << 1 << false;
        QTest::newRow("Alt+Enter up clears") << int(Qt::AltModifier) << 1 << true << 0 << true;
        // With the flag already 0 the release does nothing, so the caption is not rewritten.
        QTest::newRow("Alt+Enter up unset") << int(Qt::AltModifier) << 0 << true << 0 << false;
        QTest::newRow("Alt+Shift+Enter up")
            << int(Qt::AltModifier | Qt::ShiftModifier) << 1 << true << 1 << false;
        QTest::newRow("plain Enter") << int(Qt::NoModifier) << 0 << true << 0 << false;
    }
    void enterKeys()
    {
        QFETCH(int, modifiers);
        QFETCH(int, flagBefore);
        QFETCH(bool, release);
        QFETCH(int, flagAfter);
        QFETCH(bool, fitted);
        makeWindow();
        showWindow();
        // The flag is set directly, so a row can start from either state without first sending the
        // keys that lead there.
        window->fullscreenflag = static_cast<qint16>(flagBefore);
        window->Slider1->setFocus();
        KeyCounter counter;
        window->Slider1->installEventFilter(&counter);
        const auto mods = static_cast<Qt::KeyboardModifiers>(modifiers);
        QTest::keyPress(window->Slider1, Qt::Key_Return, mods);
        if (release)
            QTest::keyRelease(window->Slider1, Qt::Key_Return, mods);
        QCOMPARE(window->fullscreenflag, qint16(flagAfter));
        // With no file open the name part is empty, leaving " - Vexlorin". Comparing the result
        // with fitted checks both directions: the caption must be rewritten in one row and left
        // alone in the others.
        QCOMPARE(window->windowTitle() == QString(" - Vexlorin"), fitted);
        // Exactly one press must arrive, even when the window acted on it: neither swallowed nor
        // delivered twice.
        QCOMPARE(counter.presses, 1);
        QCOMPARE(counter.releases, release ? 1 : 0);
    }

    // Screen readers can name and describe the window's own controls (the
    // playlist dialog's: test_playlist).
    void accessibleNames_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("seek bar") << "Slider1"
                                  << "Position";
        QTest::newRow("picture") << "ActiveMovie1"
                                 << "Picture";
    }
    void accessibleNames()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        makeWindow();
        // The lookup goes by object name, so renaming a control in the window breaks its row here.
        QWidget* widget = window->findChild<QWidget*>(control);
        QVERIFY(widget);
        // Qt owns the returned interface; it must not be deleted here.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), name);
        // A description that is empty or only repeats the name fails, as it must be longer than
        // the name.
        QVERIFY2(a->text(QAccessible::Description).size() > name.size(), qPrintable(control));
    }

    void leaveFullScreenModeEntryDoesNothing()
    {
        makeWindow();
        showWindow();
        // The flag starts at 1 so that clearing it would show. In enterKeys it is the release of
        // Alt+Enter that clears it, not this menu entry.
        window->fullscreenflag = 1;
        const QRect before = window->geometry();
        window->LeaveFullScreenMode->trigger();
        QCOMPARE(window->fullscreenflag, qint16(1));
        QCOMPARE(window->geometry(), before);
        // An empty call list shows that the player was not asked for anything either, such as a
        // change of its full screen state.
        QVERIFY(player->calls.isEmpty());
    }
};

// The class is declared in a .cpp file with Q_OBJECT, so its generated .moc file has to be
// included after it.
VEXLORIN_TEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
