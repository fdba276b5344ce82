// The engine's request queue on its own, without the engine: which requests
// go at once, which wait, which a later one replaces or a new file drops,
// and the bound on the answers owed. Each step of a row is a request (its
// kind, a label, whether the engine refuses it) or an event.
#include "player/requestqueue.h"
#include "testmain.h"

namespace {

using Verb = RequestQueue::Verb;

// Steps, separated by spaces:
//   pause | seek | volume | output | file | ask:N  a request of that kind
//     (ask:N: a question about property N); "#x" after it tells requests
//     of a kind apart in the record; "!" after that: the engine refuses it
//   answer   one answer comes
//   flush    those waiting are sent as the bound allows
//   burst:N  N seeks, labelled seek#1 to seek#N
struct Run {
    QStringList sent;
    int unanswered = 0;
    int waiting = 0;
};

Run play(int bound, const QString& steps)
{
    RequestQueue queue(bound);
    Run run;
    const auto request = [&](const QString& word) {
        QString label = word;
        const bool refused = label.endsWith(QLatin1Char('!'));
        if (refused)
            label.chop(1);
        const QString kind = label.section(QLatin1Char('#'), 0, 0).section(QLatin1Char(':'), 0, 0);
        const unsigned detail =
            label.section(QLatin1Char('#'), 0, 0).section(QLatin1Char(':'), 1).toUInt();
        const Verb verb = kind == QLatin1String("pause")    ? Verb::Pause
                          : kind == QLatin1String("seek")   ? Verb::Seek
                          : kind == QLatin1String("volume") ? Verb::Volume
                          : kind == QLatin1String("output") ? Verb::SoundOutput
                          : kind == QLatin1String("file")   ? Verb::ChangeFile
                                                            : Verb::Ask;
        queue.request(
            verb,
            [&run, label, refused] {
                run.sent << label;
                return refused ? -1 : 0;
            },
            detail);
    };
    for (const QString& word : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (word == QLatin1String("answer")) {
            queue.answered();
        } else if (word == QLatin1String("flush")) {
            queue.sendWaiting();
        } else if (word.startsWith(QLatin1String("burst:"))) {
            for (int i = 1; i <= word.mid(6).toInt(); ++i)
                request(QStringLiteral("seek#%1").arg(i));
        } else {
            request(word);
        }
    }
    run.unanswered = queue.unanswered();
    run.waiting = queue.waiting();
    return run;
}

} // namespace

class TestRequestQueue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rules_data()
    {
        QTest::addColumn<int>("bound");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("unanswered");
        QTest::addColumn<int>("waiting");
        const auto row = [](const char* name, int bound, const char* steps, const char* sent,
                            int unanswered, int waiting) {
            QTest::newRow(name) << bound << QString::fromLatin1(steps) << QString::fromLatin1(sent)
                                << unanswered << waiting;
        };
        row("under the bound, sent at once", 2, "pause seek", "pause seek", 2, 0);
        row("over the bound, waits until an answer", 1, "pause seek answer flush", "pause seek", 1,
            0);
        row("nothing overtakes those waiting", 1, "pause seek answer volume flush", "pause seek", 1,
            1);
        row("a later one of a kind replaces it and goes last", 1,
            "pause seek#1 volume seek#2 answer flush answer flush", "pause volume seek#2", 1, 0);
        row("questions apart by what they ask", 1,
            "pause ask:1 ask:2 ask:1#b answer flush answer flush", "pause ask:2 ask:1#b", 1, 0);
        row("a new file drops the seeks and questions for the old one", 1,
            "pause seek ask:1 volume file answer flush answer flush", "pause volume file", 1, 0);
        row("a new file keeps what is not about the file", 1,
            "pause output pause#2 file answer flush answer flush answer flush",
            "pause output pause#2 file", 1, 0);
        row("stopping is a new file too", 1, "pause seek file#stop answer flush", "pause file#stop",
            1, 0);
        row("a refused request owes no answer", 1, "pause! seek", "pause seek", 1, 0);
        row("an answer owed to no one", 1, "answer answer pause", "pause", 1, 0);
    }

    void rules()
    {
        QFETCH(int, bound);
        QFETCH(QString, steps);
        QFETCH(QString, sent);
        QFETCH(int, unanswered);
        QFETCH(int, waiting);
        const Run run = play(bound, steps);
        QCOMPARE(run.sent.join(QLatin1Char(' ')), sent);
        QCOMPARE(run.unanswered, unanswered);
        QCOMPARE(run.waiting, waiting);
    }

    // A burst of seeks far past the bound (a desktop's media keys held
    // down): as many as the bound go, then only the latest.
    void burstKeepsTheBoundAndTheLatest()
    {
        const Run run = play(64, QStringLiteral("burst:1000 answer flush"));
        QCOMPARE(run.sent.size(), 65);
        QCOMPARE(run.sent.at(63), QStringLiteral("seek#64"));
        QCOMPARE(run.sent.last(), QStringLiteral("seek#1000"));
        QCOMPARE(run.unanswered, 64);
        QCOMPARE(run.waiting, 0);
    }
};

VEXLORIN_TEST_MAIN(TestRequestQueue)
#include "test_requestqueue.moc"
