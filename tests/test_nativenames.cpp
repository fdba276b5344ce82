// Native names that are not valid UTF-8: read from the system and given
// back to it byte for byte (their listing: test_folderlisting).
#include "paths/nativenames.h"
#include "testmain.h"

// Each row's bytes are decoded to a QString and encoded back, which must return the same bytes.
// The decoded name must also hold one unpaired surrogate for each byte outside valid UTF-8, and a
// fully valid name must match Qt's own decoding.
class TestNativeNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("escapes"); // bytes that are not part of valid UTF-8
        QTest::newRow("ASCII") << QByteArray("clip.avi") << 0;
        // The literal is split because a hex escape would otherwise take the following "be" as
        // more digits.
        QTest::newRow("UTF-8") << QByteArray("\xc3\x9c"
                                             "bersee \xe6\x97\xa5.avi")
                               << 0;
        QTest::newRow("four-byte UTF-8") << QByteArray("\xf0\x9f\x8e\xac.avi") << 0;
        QTest::newRow("Latin-1 byte") << QByteArray("g-bad\xff.avi") << 1;
        QTest::newRow("stray continuation") << QByteArray("a\x80"
                                                          "b")
                                            << 1;
        QTest::newRow("cut short") << QByteArray("a\xe6\x97") << 2;
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << 2;
        // These three bytes would spell U+DCFF, itself in the escape range, so each byte has to be
        // escaped separately for the round trip to hold.
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xb3\xbf") << 3;
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << 4;
        // Characters beyond U+FFFF whose low surrogate lies where the
        // escapes do (U+DC80..U+DCFF): 📺 📼 📹 𝒜 𠂉 (CJK Extension B).
        QTest::newRow("beyond U+FFFF") << QByteArray("\xf0\x9f\x93\xba \xf0\x9f\x93\xbc "
                                                     "\xf0\x9f\x93\xb9 \xf0\x9d\x92\x9c "
                                                     "\xf0\xa0\x82\x89.avi")
                                       << 0;
        QTest::newRow("byte before") << QByteArray("\xff\xf0\x9f\x93\xba") << 1;
        // The first four bytes become the pair D83D DCFA; the escape after it must stay a
        // separate, third unit.
        QTest::newRow("byte after") << QByteArray("\xf0\x9f\x93\xba\xfa") << 1;
        QTest::newRow("cut short before") << QByteArray("\xf0\x9f\xf0\xa0\x82\x89") << 2;
    }
    void roundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, escapes);
        const QString name = nativenames::decode(bytes);
        QCOMPARE(nativenames::encode(name), bytes);
        int lone = 0;
        for (qsizetype i = 0; i < name.size(); ++i) {
            // A proper pair is one real character, so both halves are skipped; otherwise its low
            // half would count as an escape.
            if (name.at(i).isHighSurrogate() && i + 1 < name.size() &&
                name.at(i + 1).isLowSurrogate()) {
                ++i;
                continue;
            }
            lone += name.at(i).isSurrogate();
        }
        QCOMPARE(lone, escapes);
        // Qt replaces invalid bytes, so its result is comparable only without escapes.
        if (escapes == 0)
            QCOMPARE(name, QString::fromUtf8(bytes));
    }
};

VEXLORIN_TEST_MAIN(TestNativeNames)
#include "test_nativenames.moc"
