// The About box, shown the way the user shows it: Help > About in the main
// window.

#include "about/frmabout.h"
#include "about/programicon.h"
#include "app/vexlorin.h"
#include "controls/twips.h"
#include "scriptedplayer.h"
#include "testmain.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QWindow>

#include <memory>

// Opens the About box from the main window's own menu action and checks its texts, window
// properties, layout, icons and ways of closing. A fresh main window on a scripted player is made
// before every test function and data row, and torn down after it with any box still open. The
// tests reach the box through one helper, which finds it among the window's children and waits
// until it is active. Closing only queues the box's deletion, so the tests that check it is gone
// first run the queued deletions by hand.
enum class CloseBy { Enter, Escape, ClickOK, TitleBarClose };
// The data table stores CloseBy values through Qt's meta type system, which is how addColumn and
// QFETCH in the closing test carry them.
Q_DECLARE_METATYPE(CloseBy)

class TestAbout : public QObject {
    Q_OBJECT

    std::unique_ptr<Vexlorin> window;

    // Help > About; the box that it shows.
    frmAbout* showAbout()
    {
        // The trigger has to return while the box is still open, since the lookup comes after it.
        // findChild gives one match, so a box closed earlier must be really deleted before this is
        // called again, or the old one could be found.
        window->About->trigger();
        auto* box = window->findChild<frmAbout*>();
        // Key presses and focus checks depend on the box being active. Null means either that no
        // box appeared or that it never became active, so callers verify the result before using
        // it.
        if (box && !QTest::qWaitForWindowActive(box))
            return nullptr;
        return box;
    }

    // Runs the deletions that closing a window queues.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private Q_SLOTS:
    void init()
    {
        // The box becomes a child of this window, so a new window for each row means no box
        // carries over from one row to the next.
        window = std::make_unique<Vexlorin>(new ScriptedPlayer);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // This runs after a failed test too, when a box may still be open. findChildren returns a
        // list of its own, so deleting the boxes while walking it is fine.
        for (auto* box : window->findChildren<frmAbout*>())
            delete box;
        window.reset();
    }

    void texts()
    {
        frmAbout* box = showAbout();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("About Vexlorin"));
        QCOMPARE(box->lblTitle->text(), QStringLiteral("Vexlorin"));
        // The file version is 1.0.0.5: major, minor and revision.
        QCOMPARE(box->lblVersion->text(), QStringLiteral("Version 1.0.5"));
        const QString description = box->lblDescription->text();
        QVERIFY2(description.contains(QStringLiteral("the Vexlorin authors")),
                 qPrintable(description));
        QVERIFY2(description.contains(QStringLiteral("freely")), qPrintable(description));
        // Asks only for the shape of a contact address: text, an @, more text, a dot and a word.
        QVERIFY2(description.contains(QRegularExpression(QStringLiteral("\\S+@\\S+\\.\\w+"))),
                 qPrintable(description));
    }

    void dialogWindow()
    {
        frmAbout* box = showAbout();
        QVERIFY(box);
        QCOMPARE(box->parentWidget(), window.get());
        QVERIFY(box->isModal());
        QCOMPARE(box->focusWidget(), box->cmdOK);
        QVERIFY(box->cmdOK->isDefault());

        const Qt::WindowFlags flags = box->windowFlags();
        // The mask strips the hint bits, leaving the window type alone to compare; the hints are
        // checked separately below.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // Equal minimum and maximum sizes mean the user cannot resize the box.
        QCOMPARE(box->minimumSize(), box->maximumSize());

        // The client area, at its place on the screen (twips).
        const QRect client = box->geometry();
        // geometry() leaves out the frame and title bar, so these figures don't depend on the
        // window manager's decorations.
        QCOMPARE(twips::fromPixels(client.x()), 2340.0f);
        QCOMPARE(twips::fromPixels(client.y()), 1935.0f);
        QCOMPARE(twips::fromPixels(client.width()), 5730.0f);
        QCOMPARE(twips::fromPixels(client.height()), 2535.0f);

        // Tab order from 0.
        const QList<QWidget*> order = {box->cmdOK, box->picIcon, box->lblDescription, box->lblTitle,
                                       box->lblVersion};
        // Five widgets give four neighbouring pairs; the step from the last widget back to the
        // start of the chain is not checked.
        for (qsizetype i = 0; i + 1 < order.size(); ++i)
            QCOMPARE(order[i]->nextInFocusChain(), order[i + 1]);
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<float>("left");
        QTest::addColumn<float>("top");
        QTest::addColumn<float>("width");
        QTest::addColumn<float>("height");
        // The first column is the object name that the lookup uses, so it must match the name set
        // on the control.
        QTest::newRow("picIcon") << "picIcon" << 240.0f << 240.0f << 540.0f << 540.0f;
        QTest::newRow("cmdOK") << "cmdOK" << 240.0f << 1440.0f << 585.0f << 345.0f;
        QTest::newRow("lblTitle") << "lblTitle" << 1050.0f << 240.0f << 4005.0f << 315.0f;
        QTest::newRow("lblVersion") << "lblVersion" << 1050.0f << 780.0f << 3885.0f << 225.0f;
        QTest::newRow("lblDescription")
            << "lblDescription" << 1050.0f << 1125.0f << 3885.0f << 1170.0f;
    }

    // Each control at its rectangle (twips), with its whole text inside it.
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(float, left);
        QFETCH(float, top);
        QFETCH(float, width);
        QFETCH(float, height);
        frmAbout* box = showAbout();
        QVERIFY(box);
        auto* control = box->findChild<QWidget*>(name);
        QVERIFY(control);
        QCOMPARE(twips::left(control), left);
        QCOMPARE(twips::top(control), top);
        QCOMPARE(twips::width(control), width);
        QCOMPARE(twips::height(control), height);
        // Only labels with text are measured; the button fails the cast, and a label without text
        // is skipped.
        if (auto* label = qobject_cast<QLabel*>(control); label && !label->text().isEmpty()) {
            // The text is wrapped to the label's width, so text that is too long shows up as a
            // rectangle taller than the label, or wider when a single word cannot be broken.
            const QRect needed = label->fontMetrics().boundingRect(
                label->contentsRect(), Qt::TextWordWrap | label->alignment(), label->text());
            QVERIFY2(label->contentsRect().contains(needed),
                     qPrintable(QStringLiteral("text needs %1 x %2 pixels")
                                    .arg(needed.width())
                                    .arg(needed.height())));
        }
    }

    // The box's picture: 32 x 32 pixels of at most 16 colours.
    void icon()
    {
        frmAbout* box = showAbout();
        QVERIFY(box);
        const QImage image = box->picIcon->pixmap().toImage();
        QCOMPARE(image.size(), QSize(32, 32));
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() <= 16, qPrintable(QString::number(colours.size())));
        // More than two colours rules out a blank or two-tone picture, which would pass the upper
        // limit.
        QVERIFY(colours.size() > 2);
    }

    // The windows carry the program's icon, rendered from its drawing at
    // every size a task bar or window switcher asks for, not the box's
    // 16-colour picture.
    void windowIcons()
    {
        const QList<QSize> sizes = {{16, 16}, {24, 24},   {32, 32},  {48, 48},
                                    {64, 64}, {128, 128}, {256, 256}};
        // Lists are compared in order, so the sizes must be reported from smallest to largest.
        QCOMPARE(programIcon().availableSizes(), sizes);
        for (const QSize& size : sizes) {
            const QImage image = programIcon().pixmap(size).toImage();
            QCOMPARE(image.size(), size);
            QVERIFY(image.hasAlphaChannel());
        }
        const QImage main = window->windowIcon().pixmap(32, 32).toImage();
        QCOMPARE(main, programIcon().pixmap(32, 32).toImage());
        QVERIFY(main != frmAbout::icon().pixmap(32, 32).toImage());
        QCOMPARE(window->windowIcon().availableSizes(), sizes);

        frmAbout* box = showAbout();
        QVERIFY(box);
        QCOMPARE(box->windowIcon().availableSizes(), sizes);
        // The window handle's icon is the one handed to the window system, so this checks that the
        // widget's icon got that far.
        QCOMPARE(box->windowHandle()->icon().pixmap(48, 48).toImage(),
                 programIcon().pixmap(48, 48).toImage());
    }

    void closes_data()
    {
        QTest::addColumn<CloseBy>("how");
        QTest::newRow("Enter") << CloseBy::Enter;
        QTest::newRow("Esc") << CloseBy::Escape;
        QTest::newRow("click on OK") << CloseBy::ClickOK;
        QTest::newRow("title bar close") << CloseBy::TitleBarClose;
    }

    // Each way of closing destroys the box and leaves the main window open.
    void closes()
    {
        QFETCH(CloseBy, how);
        // A QPointer turns null when its object is destroyed, which a plain pointer could not
        // show.
        QPointer<frmAbout> box = showAbout();
        QVERIFY(box);
        switch (how) {
        case CloseBy::Enter:
            // The key goes to the window rather than to a widget, so it takes the route of real
            // typing, through whatever has the focus.
            QTest::keyClick(box->windowHandle(), Qt::Key_Return);
            break;
        case CloseBy::Escape:
            QTest::keyClick(box->windowHandle(), Qt::Key_Escape);
            break;
        case CloseBy::ClickOK:
            QTest::mouseClick(box->cmdOK, Qt::LeftButton);
            break;
        case CloseBy::TitleBarClose:
            // What the window system does when the title bar's close button
            // is pressed.
            box->windowHandle()->close();
            break;
        }
        // Without this the box would be closed but still exist, and the null check below would
        // fail.
        settle();
        QVERIFY(box.isNull());
        QVERIFY(window->isVisible());
    }

    // A second showing is a new box, loaded anew, with the same texts.
    void secondShowing()
    {
        QPointer<frmAbout> first = showAbout();
        QVERIFY(first);
        // The texts are copied out now because the first box is gone by the time they are
        // compared.
        const QStringList texts = {first->windowTitle(), first->lblTitle->text(),
                                   first->lblVersion->text(), first->lblDescription->text()};
        QTest::keyClick(first->windowHandle(), Qt::Key_Return);
        settle();
        QVERIFY(first.isNull());

        frmAbout* second = showAbout();
        QVERIFY(second);
        // One box in all shows that the first was not kept hidden beside the second.
        QCOMPARE(window->findChildren<frmAbout*>().size(), 1);
        QCOMPARE(second->focusWidget(), second->cmdOK);
        const QStringList again = {second->windowTitle(), second->lblTitle->text(),
                                   second->lblVersion->text(), second->lblDescription->text()};
        QCOMPARE(again, texts);
    }
};

VEXLORIN_TEST_MAIN(TestAbout)
#include "test_about.moc"
