// The settings store against a real INI file in a private config folder.
#include "platform/settingsstore.h"
#include "testmain.h"

#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

namespace {

const QString kApp = QStringLiteral("Vexlorin");
const QString kSection = QStringLiteral("Settings");

QString storeFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Vexlorin/Vexlorin.conf");
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QFile::remove(storeFile()); }

    void emptyStoreGivesDefaults()
    {
        QCOMPARE(settings::GetSetting(kApp, kSection, "Top", "0"), QString("0"));
        QCOMPARE(settings::GetSetting(kApp, kSection, "Left", "0"), QString("0"));
        QCOMPARE(settings::GetSetting(kApp, kSection, "LastDir", "c:\\"), QString("c:\\"));
    }

    void lastWriteWinsAndLandsInTheFile()
    {
        settings::SaveSetting(kApp, kSection, "LastDir", "c:\\Videos");
        settings::SaveSetting(kApp, kSection, "LastDir", "d:\\Films\\Old");
        QCOMPARE(settings::GetSetting(kApp, kSection, "LastDir", "c:\\"),
                 QString("d:\\Films\\Old"));
        QVERIFY(QFile::exists(storeFile()));
        QFile file(storeFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("[Settings]"));
        QCOMPARE(text.count("LastDir"), 1);
    }

    void storedFolderIsReturnedEvenIfGone()
    {
        settings::SaveSetting(kApp, kSection, "LastDir", "c:\\no such folder");
        QCOMPARE(settings::GetSetting(kApp, kSection, "LastDir", "c:\\"),
                 QString("c:\\no such folder"));
    }

    void corruptFileGivesDefaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe[[[\x01\x02=\n\x00", 12);
        QTest::newRow("no section") << QByteArray("Top=12\nLeft\n===\n");
        QTest::newRow("other section") << QByteArray("[Other]\nTop=615\n");
    }
    void corruptFileGivesDefaults()
    {
        QFETCH(QByteArray, content);
        QDir().mkpath(QFileInfo(storeFile()).path());
        QFile file(storeFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QCOMPARE(settings::GetSetting(kApp, kSection, "Top", "0"), QString("0"));
    }

    void unreadableFileGivesDefaults()
    {
        if (geteuid() == 0)
            QSKIP("root reads every file");
        settings::SaveSetting(kApp, kSection, "Top", "615");
        QFile::setPermissions(storeFile(), QFileDevice::Permissions());
        QCOMPARE(settings::GetSetting(kApp, kSection, "Top", "0"), QString("0"));
        QFile::setPermissions(storeFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // A store that cannot be read or written (here a folder where the file
    // should be, which stops root too): defaults, and a save changes nothing.
    void storeThatCannotBeUsed()
    {
        QVERIFY(QDir().mkpath(storeFile()));
        QCOMPARE(settings::GetSetting(kApp, kSection, "Top", "0"), QString("0"));
        settings::SaveSetting(kApp, kSection, "Top", "615");
        QCOMPARE(settings::GetSetting(kApp, kSection, "Top", "0"), QString("0"));
        QVERIFY(QFileInfo(storeFile()).isDir());
        QDir(storeFile()).removeRecursively();
    }

    void numbersAsText_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 615.0f << "615";
        QTest::newRow("zero") << 0.0f << "0";
        QTest::newRow("negative") << -1500.0f << "-1500";
        QTest::newRow("fraction") << 7.5f << "7.5";
        QTest::newRow("seven digits") << 1234567.0f << "1234567";
    }
    void numbersAsText()
    {
        QFETCH(float, value);
        QFETCH(QString, text);
        QCOMPARE(settings::formatSingle(value), text);
        QCOMPARE(settings::parseSingle(text), value);
    }

    void textThatIsNotANumberReadsAsZero_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("word") << "left";
        QTest::newRow("empty") << "";
        QTest::newRow("nan") << "nan";
        QTest::newRow("inf") << "inf";
        QTest::newRow("trailing junk") << "12px";
    }
    void textThatIsNotANumberReadsAsZero()
    {
        QFETCH(QString, text);
        QCOMPARE(settings::parseSingle(text), 0.0f);
    }
};

VEXLORIN_TEST_MAIN(TestSettings)
#include "test_settings.moc"
