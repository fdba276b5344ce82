// The software picture's threads through its mailbox alone, without X or
// the engine: the GUI thread's asks and takes, the engine's frames and the
// converter's turns, interleaved as scripts. A picture converted for an old
// size or from before a blank change is never shown, and the latest ask is
// always served in the end.
#include "picture/picturemailbox.h"
#include "testmain.h"

#include <future>
#include <thread>

namespace {

using View = PictureMailbox::View;
using Turn = PictureMailbox::Turn;
using Work = Turn::Work;

// Bound for a turn that must come (a lost one fails instead of hanging).
constexpr auto kTurnWait = std::chrono::seconds(10);

QSize parseSize(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

// What the window shows.
struct Screen {
    QSize pixels;
    bool black = true;
    quint64 epoch = 0; // of the picture shown (pictures only)
};

// The test plays every actor. The GUI side's state is kept apart from the
// mailbox's, blank changes counted on their own, so that the checks do not
// take the mailbox's word for them. The converter side does what the
// software picture does in a turn, its pictures tagged with their epoch.
class Script {
public:
    explicit Script(bool direct) : m_mailbox(direct) {}

    // Runs one step; false (with a message) when a check fails.
    bool step(const QString& text)
    {
        const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString verb = words.value(0);
        if (verb == QLatin1String("ask") || verb == QLatin1String("again") ||
            verb == QLatin1String("note")) {
            setView(parseSize(words.value(1)), words.contains(QLatin1String("blank")));
            if (verb == QLatin1String("note"))
                m_mailbox.setView(view(), m_exposed);
            else if (verb == QLatin1String("again"))
                again();
            else
                ask();
        } else if (verb == QLatin1String("hide")) {
            m_exposed = false;
            m_mailbox.setView(view(), false);
        } else if (verb == QLatin1String("frame")) {
            m_mailbox.frameArrived();
        } else if (verb == QLatin1String("turn")) {
            return take() && finish();
        } else if (verb == QLatin1String("hold")) {
            return take();
        } else if (verb == QLatin1String("finish")) {
            return finish();
        } else if (verb == QLatin1String("present")) {
            return present();
        } else if (verb == QLatin1String("fail") || verb == QLatin1String("giveup")) {
            // The X server fails the turn the converter holds; with "fail",
            // the GUI thread's queued draw() follows at once, with "giveup"
            // it has yet to come.
            if (!std::exchange(m_holds, false))
                return fail(QStringLiteral("no turn held"));
            m_mailbox.giveUpDirect();
            m_hasPut = false;
            if (verb == QLatin1String("fail"))
                ask();
        } else {
            return fail(QStringLiteral("unknown step"));
        }
        return true;
    }

    // Runs turns and presents until the screen shows what was last asked;
    // false when a turn that must come does not.
    bool serve()
    {
        for (int round = 0; round < 8 && !served(); ++round) {
            if (m_presentQueued) {
                if (!present())
                    return false;
                continue;
            }
            if (!take() || !finish())
                return false;
        }
        return served() || fail(QStringLiteral("the last ask is not shown"));
    }

    void quit() { m_mailbox.quit(); }
    QString message() const { return m_message; }

private:
    bool fail(const QString& why)
    {
        m_message = why;
        return false;
    }

    View view() const { return {m_pixels, 1, m_blank}; }
    void setView(QSize pixels, bool blank)
    {
        if (blank != m_blank)
            ++m_epoch;
        m_blank = blank;
        m_pixels = pixels;
    }
    void ask()
    {
        m_exposed = true;
        if (!m_mailbox.ask(view()))
            m_screen = {m_pixels, true, 0}; // the GUI thread paints black
    }
    void again()
    {
        m_exposed = true;
        if (!m_mailbox.askAgain(view()) && !(m_screen.pixels == m_pixels && !m_blank))
            ask(); // the store holds nothing of this size
    }

    // The converter takes its next turn, waiting as it does.
    bool take()
    {
        auto next = std::async(std::launch::async, [this] { return m_mailbox.next(); });
        if (next.wait_for(kTurnWait) != std::future_status::ready) {
            m_mailbox.quit();
            next.wait();
            return fail(QStringLiteral("no turn came"));
        }
        m_turn = next.get();
        m_holds = true;
        return true;
    }

    // The converter ends the turn it holds as the software picture does: the
    // work the turn calls for, a conversion held until it is due (at once
    // here: the engine gives no time), then put or published. Its pictures
    // are tagged with their epoch; the output is a fake that remembers what
    // it put.
    bool finish()
    {
        if (!m_holds)
            return fail(QStringLiteral("no turn held"));
        m_holds = false;
        Turn& turn = m_turn;
        if (turn.quit)
            return fail(QStringLiteral("quit turn"));
        const Work work = turn.work(m_putEpoch);
        if (!turn.direct) {
            QImage target = std::exchange(turn.spare, QImage());
            if (work != Work::Convert || !m_mailbox.hold(turn, turn.hold(0))) {
                m_mailbox.giveBack(std::move(target));
                return true;
            }
            if (target.size() != turn.pixels)
                target = QImage(turn.pixels, QImage::Format_RGB32);
            target.fill(QColor::fromRgb(static_cast<QRgb>(turn.epoch)));
            if (m_mailbox.publish(turn, std::move(target)))
                m_presentQueued = true;
            return true;
        }
        switch (work) {
        case Work::Nothing:
            return true;
        case Work::Black:
            m_screen = {turn.pixels, true, 0};
            m_hasPut = false; // black is no picture to put again
            return true;
        case Work::PutAgain:
            // The output puts again only a picture of the window's size.
            if (m_hasPut && m_put.pixels == turn.pixels && m_mailbox.stillWanted(turn))
                return show(m_put);
            [[fallthrough]];
        case Work::Convert:
            if (!m_mailbox.hold(turn, turn.hold(0)))
                return true;
            m_put = {turn.pixels, false, turn.epoch};
            m_putEpoch = turn.epoch;
            m_hasPut = true;
            return show(m_put);
        case Work::Prepare:
        case Work::Wait:
        case Work::PutPrepared:
            break; // no script prepares (see turnWork)
        }
        return fail(QStringLiteral("unexpected work"));
    }

    // The GUI thread presents what the converter published.
    bool present()
    {
        m_presentQueued = false;
        PictureMailbox::Taken taken = m_mailbox.take(view());
        if (taken.stale && m_exposed && !m_blank)
            ask();
        if (taken.image.isNull())
            return true;
        const auto epoch = static_cast<quint64>(taken.image.pixel(0, 0) & 0xffffff);
        const bool shown = show({taken.image.size(), false, epoch});
        m_mailbox.giveBack(std::move(taken.image));
        return shown;
    }

    // A picture reaches the screen: only one of the size last asked, from
    // since the last blank change.
    bool show(const Screen& screen)
    {
        if (screen.pixels != m_pixels)
            return fail(QStringLiteral("a picture of an old size was shown"));
        if (m_blank || screen.epoch != m_epoch)
            return fail(QStringLiteral("a picture from before a blank change was shown"));
        m_screen = screen;
        return true;
    }

    bool served() const
    {
        return m_screen.pixels == m_pixels && m_screen.black == m_blank &&
               (m_blank || m_screen.epoch == m_epoch);
    }

    PictureMailbox m_mailbox;
    // The GUI side.
    QSize m_pixels;
    bool m_blank = false;
    bool m_exposed = false;
    quint64 m_epoch = 0;
    bool m_presentQueued = false;
    Screen m_screen;
    // The converter side.
    Turn m_turn;
    bool m_holds = false;
    Screen m_put;
    bool m_hasPut = false;
    quint64 m_putEpoch = 0;
    QString m_message;
};

} // namespace

Q_DECLARE_METATYPE(Work)

class TestMailbox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Steps: "ask WxH [blank]", "again WxH [blank]" (an exposure), "note WxH
    // [blank]" (a resize told before its ask), "hide", "frame", "hold" (the
    // converter takes a turn), "finish" (... converts and puts or publishes
    // it), "turn" (both), "present" (the GUI thread takes), "fail" (the X
    // server fails the held turn on the direct way), "giveup" (... and the
    // GUI thread has yet to hear of it).
    void interleavings_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QString>("script");
        const auto row = [](const char* name, bool direct, const char* script) {
            QTest::newRow(name) << direct << QString::fromLatin1(script);
        };
        row("image: asked, converted, shown", false, "ask 64x48; turn; present");
        row("image: frames while shown", false, "ask 64x48; turn; present; frame; frame; turn");
        row("image: resized while converting", false,
            "ask 64x48; hold; ask 80x60; finish; present");
        row("image: resize told, taken before its ask", false,
            "ask 64x48; turn; note 80x60; present");
        row("image: blanked while converting", false, "ask 64x48; hold; ask 64x48 blank; finish");
        row("image: blank on and off while converting", false,
            "ask 64x48; hold; ask 64x48 blank; ask 64x48; finish; present");
        row("image: blanked before the take", false, "ask 64x48; turn; ask 64x48 blank; present");
        row("image: two published, one taken", false, "ask 64x48; turn; frame; turn; present");
        row("image: key storm", false,
            "ask 64x48; hold; note 72x54; ask 72x54; finish; note 80x60; hold; ask 80x60; "
            "present; finish; note 96x72; present; ask 96x72");
        row("image: hidden, a frame", false, "ask 64x48; turn; present; hide; frame; turn");
        row("direct: asked, put", true, "ask 64x48; turn");
        row("direct: resized while converting", true, "ask 64x48; hold; ask 80x60; finish");
        row("direct: resize told while converting", true,
            "ask 64x48; hold; note 80x60; finish; ask 80x60");
        row("direct: blanked while converting", true, "ask 64x48; hold; ask 64x48 blank; finish");
        row("direct: blank on and off, then exposed", true,
            "ask 64x48; turn; again 64x48 blank; again 64x48; turn");
        row("direct: exposed, put again", true, "ask 64x48; turn; again 64x48; turn");
        row("direct: exposed at a new size", true, "ask 64x48; turn; again 80x60; turn");
        row("direct: key storm", true,
            "ask 64x48; hold; note 72x54; ask 72x54; finish; hold; note 80x60; finish; "
            "again 80x60; ask 80x60; frame; hold; ask 96x72 blank; finish; ask 96x72");
        row("direct fails, image way", true, "ask 64x48; hold; fail; turn; present");
        row("direct fails while blank", true, "ask 64x48 blank; hold; fail");
        row("direct fails, the image way before the GUI thread asks", true,
            "ask 64x48; hold; giveup; turn; present");
    }

    void interleavings()
    {
        QFETCH(bool, direct);
        QFETCH(QString, script);
        Script run(direct);
        const QStringList steps = script.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString& step : steps)
            QVERIFY2(run.step(step.trimmed()),
                     qPrintable(step.trimmed() + QStringLiteral(": ") + run.message()));
        QVERIFY2(run.serve(), qPrintable(run.message()));
    }

    // The converter's work for each kind of turn, on both ways. Turn words:
    // frame, asked, again (what came), hidden, empty (no pixels), nowindow,
    // blank, oldput (a blank change since the direct way last put); and for
    // a zoom: prepare (asked for at 128x96), preparing (the window has yet
    // to take it), prepared (the converter holds a picture of 128x96) and
    // grown (the window is 128x96).
    void turnWork_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QString>("words");
        QTest::addColumn<Work>("work");
        const auto row = [](const char* name, bool direct, const char* words, Work work) {
            QTest::newRow(name) << direct << QString::fromLatin1(words) << work;
        };
        row("direct: nothing came", true, "", Work::Nothing);
        row("direct: a frame", true, "frame", Work::Convert);
        row("direct: asked", true, "asked", Work::Convert);
        row("direct: exposed", true, "again", Work::PutAgain);
        row("direct: exposed, a frame too", true, "again frame", Work::Convert);
        row("direct: exposed and asked", true, "again asked", Work::Convert);
        row("direct: exposed after a blank change", true, "again oldput", Work::Convert);
        row("direct: hidden", true, "frame asked hidden", Work::Nothing);
        row("direct: no pixels", true, "asked empty", Work::Nothing);
        row("direct: no window yet", true, "asked nowindow", Work::Nothing);
        row("direct: blank, asked", true, "blank asked", Work::Black);
        row("direct: blank, exposed", true, "blank again", Work::Black);
        row("direct: blank, a frame", true, "blank frame", Work::Nothing);
        row("image: a frame", false, "frame", Work::Convert);
        row("image: asked, no window id", false, "asked nowindow", Work::Convert);
        row("image: exposed (the store has it)", false, "again", Work::Nothing);
        row("image: blank (painted by the GUI thread)", false, "blank asked frame", Work::Nothing);
        row("image: hidden", false, "frame hidden", Work::Nothing);
        row("zoom: asked to prepare", true, "prepare preparing frame", Work::Prepare);
        row("zoom: asked to prepare, blank", true, "prepare preparing blank", Work::Nothing);
        row("zoom: asked to prepare, hidden", true, "prepare preparing hidden", Work::Nothing);
        row("image: asked to prepare", false, "prepare preparing asked", Work::Nothing);
        row("zoom: a frame before the window grows", true, "preparing prepared frame", Work::Wait);
        row("zoom: an exposure before the window grows", true, "preparing prepared again",
            Work::Wait);
        row("zoom: blanked before the window grows", true, "preparing prepared blank asked",
            Work::Black);
        row("zoom: the window grown", true, "prepared grown asked", Work::PutPrepared);
        row("zoom: the window grown, a frame too", true, "prepared grown asked frame",
            Work::PutPrepared);
        row("zoom: given up, the window kept its size", true, "prepared asked", Work::Convert);
    }

    void turnWork()
    {
        QFETCH(bool, direct);
        QFETCH(QString, words);
        QFETCH(Work, work);
        const QStringList said = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const auto has = [&](const char* word) { return said.contains(QLatin1String(word)); };
        Turn turn;
        turn.direct = direct;
        turn.frame = has("frame");
        turn.asked = has("asked");
        turn.again = has("again");
        turn.exposed = !has("hidden");
        turn.blank = has("blank");
        turn.pixels = has("empty") ? QSize() : has("grown") ? QSize(128, 96) : QSize(64, 48);
        turn.window = has("nowindow") ? 0 : 7;
        turn.epoch = 3;
        turn.prepare = has("prepare") ? QSize(128, 96) : QSize();
        turn.preparing = has("preparing");
        QCOMPARE(turn.work(has("oldput") ? 2 : 3, has("prepared") ? QSize(128, 96) : QSize()),
                 work);
    }

    // How long a converted picture is held (us), the engine's clock at 1 s.
    void turnHold_data()
    {
        QTest::addColumn<QString>("words"); // frame, asked
        QTest::addColumn<qint64>("due");
        QTest::addColumn<qint64>("held");
        QTest::newRow("a new frame, due in 20 ms") << "frame" << qint64(1020000) << qint64(20000);
        QTest::newRow("a new frame, late") << "frame" << qint64(990000) << qint64(0);
        QTest::newRow("a new frame, due too far ahead")
            << "frame" << qint64(6000000)
            << qint64(std::chrono::microseconds(PictureMailbox::kMostHeld).count());
        QTest::newRow("a redraw (no time)") << "frame" << qint64(0) << qint64(0);
        QTest::newRow("asked, a new frame too")
            << "frame asked" << qint64(1020000) << qint64(20000);
        QTest::newRow("asked, no new frame") << "asked" << qint64(1020000) << qint64(0);
    }

    void turnHold()
    {
        QFETCH(QString, words);
        QFETCH(qint64, due);
        QFETCH(qint64, held);
        Turn turn;
        turn.frame = words.contains(QLatin1String("frame"));
        turn.asked = words.contains(QLatin1String("asked"));
        turn.due = due;
        QCOMPARE(qint64(turn.hold(1000000).count()), held);
    }

    // A held picture is dropped at once when the window changes size or
    // blank, or the converter is told to quit, and put at once when a
    // picture is to be prepared; an ask of the same picture or a frame does
    // not end the hold, which then runs out.
    void holdEndsAtAChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("ends");   // the hold, before its time
        QTest::addColumn<bool>("wanted"); // the held picture, after it
        QTest::newRow("resized") << "ask 80x60" << true << false;
        QTest::newRow("blanked") << "ask 64x48 blank" << true << false;
        QTest::newRow("quit") << "quit" << true << false;
        QTest::newRow("a picture to prepare") << "prepare 128x96" << true << true;
        QTest::newRow("asked again, same size") << "ask 64x48" << false << true;
    }

    void holdEndsAtAChange()
    {
        QFETCH(QString, change);
        QFETCH(bool, ends);
        QFETCH(bool, wanted);
        PictureMailbox mailbox(true);
        mailbox.ask({QSize(64, 48), 7, false});
        const Turn turn = mailbox.next();
        std::promise<void> holding;
        // A change that must end the hold is given one that would outlast
        // the test: only the change can end it.
        const auto time = ends ? std::chrono::microseconds(std::chrono::hours(1))
                               : std::chrono::microseconds(1000);
        auto held = std::async(std::launch::async, [&] {
            holding.set_value();
            return mailbox.hold(turn, time);
        });
        holding.get_future().wait();
        const QStringList words = change.split(QLatin1Char(' '));
        if (words[0] == QLatin1String("quit"))
            mailbox.quit();
        else if (words[0] == QLatin1String("prepare"))
            mailbox.prepare(parseSize(words[1]));
        else
            mailbox.ask({parseSize(words[1]), 7, words.contains(QLatin1String("blank"))});
        mailbox.frameArrived();
        if (held.wait_for(kTurnWait) != std::future_status::ready) {
            mailbox.quit(); // lets the holder go
            held.wait();
            QFAIL("the change did not end the hold");
        }
        QCOMPARE(held.get(), wanted);
    }

    // A converter waiting for its turn is woken by each actor: a frame, an
    // ask, and quit, which ends it.
    void converterWaitsAndIsWoken()
    {
        PictureMailbox mailbox(false);
        std::promise<Turn> first;
        std::promise<Turn> second;
        std::promise<Turn> last;
        std::thread converter([&] {
            first.set_value(mailbox.next());
            second.set_value(mailbox.next());
            last.set_value(mailbox.next());
        });
        mailbox.frameArrived();
        const Turn frame = first.get_future().get();
        mailbox.ask({QSize(64, 48), 0, false});
        const Turn asked = second.get_future().get();
        mailbox.quit();
        const Turn quit = last.get_future().get();
        converter.join();
        QVERIFY(frame.frame && !frame.asked && !frame.quit);
        QVERIFY(asked.asked && !asked.frame && asked.shows());
        QCOMPARE(asked.pixels, QSize(64, 48));
        QVERIFY(quit.quit);
    }

    // A real converter thread through a storm of resizes and blank changes
    // from the GUI thread: what the GUI thread takes always fits, and the
    // last ask is shown in the end.
    void stormFromTheGuiThread()
    {
        PictureMailbox mailbox(false);
        std::atomic<int> published{0};
        std::thread converter([&] {
            for (;;) {
                Turn turn = mailbox.next();
                if (turn.quit)
                    return;
                QImage target = std::exchange(turn.spare, QImage());
                if (turn.work(0) != Work::Convert) {
                    mailbox.giveBack(std::move(target));
                    continue;
                }
                if (target.size() != turn.pixels)
                    target = QImage(turn.pixels, QImage::Format_RGB32);
                target.fill(QColor::fromRgb(static_cast<QRgb>(turn.epoch)));
                mailbox.publish(turn, std::move(target));
                ++published;
            }
        });
        View view;
        quint64 epoch = 0;
        QSize shown;
        for (int i = 0; i < 400; ++i) {
            const bool blank = i % 37 == 5;
            epoch += blank != view.blank ? 1 : 0;
            view = {QSize(64 + i % 50, 48 + i % 30), 0, blank};
            mailbox.ask(view);
            if (i % 3 == 0)
                mailbox.frameArrived();
            const PictureMailbox::Taken taken = mailbox.take(view);
            if (taken.image.isNull())
                continue;
            QCOMPARE(taken.image.size(), view.pixels);
            QVERIFY(!view.blank);
            QCOMPARE(static_cast<quint64>(taken.image.pixel(0, 0) & 0xffffff), epoch);
            shown = taken.image.size();
            mailbox.giveBack(taken.image);
        }
        QVERIFY(QTest::qWaitFor(
            [&] {
                const PictureMailbox::Taken taken = mailbox.take(view);
                if (!taken.image.isNull())
                    shown = taken.image.size();
                return shown == view.pixels;
            },
            testenv::kOpenWait));
        mailbox.quit();
        converter.join();
        QVERIFY(published > 0);
    }
};

VEXLORIN_TEST_MAIN(TestMailbox)
#include "test_mailbox.moc"
