// The seek bar raises change for the user's moves only.
#include "controls/seekbar.h"
#include "testmain.h"

#include <QSignalSpy>
#include <QStyleOptionSlider>

// Sends made-up mouse and key events to a visible bar, 400 pixels wide with a range of 0 to 100,
// and counts the signals that come out. Each test gets a fresh bar from init, and cleanup deletes
// it. Tests that need a starting value write it before they create their spies, so the counts
// cover the user's move alone.
class TestSeekBar : public QObject {
    Q_OBJECT

    SeekBar* bar = nullptr;

    // Asks the bar's own style where the handle is drawn for the current range and position, so a
    // press lands on it whatever the style's handle size.
    QPoint handleCenter() const
    {
        QStyleOptionSlider opt;
        opt.initFrom(bar);
        opt.orientation = Qt::Horizontal;
        opt.minimum = bar->minimum();
        opt.maximum = bar->maximum();
        opt.sliderPosition = bar->sliderPosition();
        opt.sliderValue = bar->value();
        opt.subControls = QStyle::SC_All;
        return bar->style()
            ->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, bar)
            .center();
    }

private Q_SLOTS:
    void init()
    {
        bar = new SeekBar;
        bar->resize(400, 20);
        bar->writeMaximum(100);
        bar->show();
        QVERIFY(QTest::qWaitForWindowExposed(bar));
    }
    void cleanup() { delete bar; }

    void programWritesRaiseNothing()
    {
        QSignalSpy change(bar, &SeekBar::change);
        bar->writeValue(40);
        bar->writeMaximum(30); // clamps the value too
        bar->writeValue(0);
        QCOMPARE(change.count(), 0);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 30);
    }

    void clickOnGrooveMovesThereWithOneChange()
    {
        QSignalSpy down(bar, &SeekBar::mouseDown);
        QSignalSpy change(bar, &SeekBar::change);
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(300, 10));
        QCOMPARE(down.count(), 1);
        QCOMPARE(change.count(), 1);
        // 300 of 400 pixels is about 75 of 100; the margin leaves room for the style's handle
        // width.
        QVERIFY2(bar->value() > 65 && bar->value() < 85, qPrintable(QString::number(bar->value())));
    }

    void dragRaisesOneChangeWhenReleased()
    {
        QSignalSpy change(bar, &SeekBar::change);
        const QPoint from = handleCenter();
        QTest::mousePress(bar, Qt::LeftButton, {}, from);
        for (int x = from.x(); x <= 200; x += 20)
            QTest::mouseMove(bar, QPoint(x, from.y()));
        // The steps of 20 may stop short of 200: from x = 7 the last is 187. This move ends the
        // drag at the release point, about 50 of 100.
        QTest::mouseMove(bar, QPoint(200, from.y()));
        QCOMPARE(change.count(), 0);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(200, from.y()));
        QCOMPARE(change.count(), 1);
        QVERIFY(bar->value() > 35 && bar->value() < 65);
    }

    void pressWithoutMoveRaisesMouseDownOnly()
    {
        bar->writeValue(50);
        QSignalSpy down(bar, &SeekBar::mouseDown);
        QSignalSpy change(bar, &SeekBar::change);
        QTest::mouseClick(bar, Qt::LeftButton, {}, handleCenter());
        QCOMPARE(down.count(), 1);
        QCOMPARE(change.count(), 0);
        QCOMPARE(bar->value(), 50);
    }

    void anyButtonIsAMouseDown_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("right") << Qt::RightButton;
        QTest::newRow("middle") << Qt::MiddleButton;
    }
    void anyButtonIsAMouseDown()
    {
        QFETCH(Qt::MouseButton, button);
        QSignalSpy down(bar, &SeekBar::mouseDown);
        QTest::mousePress(bar, button, {}, QPoint(300, 10));
        QTest::mouseRelease(bar, button, {}, QPoint(300, 10));
        QCOMPARE(down.count(), 1);
        // The signal's first argument is the Qt button value, such as 2 for the right button.
        QCOMPARE(down.first().at(0).toInt(), static_cast<int>(button));
    }

    void keysRaiseChange()
    {
        bar->writeValue(10);
        bar->setFocus();
        QSignalSpy change(bar, &SeekBar::change);
        QTest::keyClick(bar, Qt::Key_Right);
        QCOMPARE(change.count(), 1);
        // One arrow key press moves by a single step, here 1, so 10 becomes 11.
        QCOMPARE(bar->value(), 11);
    }
};

VEXLORIN_TEST_MAIN(TestSeekBar)
#include "test_seekbar.moc"
