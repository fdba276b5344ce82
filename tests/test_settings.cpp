// The settings store against a real INI file in a private config folder.
#include "platform/settingsstore.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using settings::kApplication;
using settings::kSection;

QString storeFile()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Vexlorin/Vexlorin.conf");
}

void writeStore(const QByteArray& content)
{
    QDir().mkpath(QFileInfo(storeFile()).path());
    QFile file(storeFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QByteArray readStore()
{
    QFile file(storeFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `call` on a thread of its own; false when it has not returned after a
// few seconds (then `release` is run to let it finish, and the test fails
// rather than hangs).
template <typename Call, typename Release> bool returnsPromptly(Call call, Release release)
{
    constexpr auto kPatience = std::chrono::seconds(5);
    auto done = std::async(std::launch::async, call);
    if (done.wait_for(kPatience) == std::future_status::ready)
        return true;
    release();
    done.wait();
    return false;
}

// A value in the serialised form QSettings reads behind "@Variant(...)":
// lists nested `depth` deep (each a type id and a count), an integer inside.
QByteArray nestedVariantLine(int depth)
{
    QByteArray line = "Top=@Variant(";
    const QByteArray level = QByteArrayLiteral("\\0\\0\\0\\t\\0\\0\\0\\x1");
    for (int i = 0; i < depth; ++i)
        line += level;
    line += "\\0\\0\\0\\x2\\0\\0\\0\\x1)\n";
    return line;
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QFile::remove(storeFile()); }

    void emptyStoreGivesDefaults()
    {
        QCOMPARE(settings::GetSetting(kApplication, kSection, "Top", "0"), QString("0"));
        QCOMPARE(settings::GetSetting(kApplication, kSection, "Left", "0"), QString("0"));
        QCOMPARE(settings::GetSetting(kApplication, kSection, "LastDir", "c:\\"), QString("c:\\"));
    }

    void lastWriteWinsAndLandsInTheFile()
    {
        settings::SaveSetting(kApplication, kSection, "LastDir", "c:\\Videos");
        settings::SaveSetting(kApplication, kSection, "LastDir", "d:\\Films\\Old");
        QCOMPARE(settings::GetSetting(kApplication, kSection, "LastDir", "c:\\"),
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
        settings::SaveSetting(kApplication, kSection, "LastDir", "c:\\no such folder");
        QCOMPARE(settings::GetSetting(kApplication, kSection, "LastDir", "c:\\"),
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
        QCOMPARE(settings::GetSetting(kApplication, kSection, "Top", "0"), QString("0"));
    }

    void unreadableFileGivesDefaults()
    {
        if (geteuid() == 0)
            QSKIP("root reads every file");
        settings::SaveSetting(kApplication, kSection, "Top", "615");
        QFile::setPermissions(storeFile(), QFileDevice::Permissions());
        QCOMPARE(settings::GetSetting(kApplication, kSection, "Top", "0"), QString("0"));
        QFile::setPermissions(storeFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // A store that cannot be read or written (here a folder where the file
    // should be, which stops root too): defaults, and a save changes nothing.
    void storeThatCannotBeUsed()
    {
        QVERIFY(QDir().mkpath(storeFile()));
        QCOMPARE(settings::GetSetting(kApplication, kSection, "Top", "0"), QString("0"));
        settings::SaveSetting(kApplication, kSection, "Top", "615");
        QCOMPARE(settings::GetSetting(kApplication, kSection, "Top", "0"), QString("0"));
        QVERIFY(QFileInfo(storeFile()).isDir());
        QDir(storeFile()).removeRecursively();
    }

    // Every value is text: QSettings' "@Variant(...)" and friends are read
    // as the characters they are, however deep they nest.
    void variantsAreText_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("text");
        QTest::newRow("byte array") << QByteArray("Top=@ByteArray(615)") << "@ByteArray(615)";
        QTest::newRow("point") << QByteArray("Top=@Point(1 2)") << "@Point(1 2)";
        QTest::newRow("escaped at") << QByteArray("Top=@@615") << "@615";
    }
    void variantsAreText()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, text);
        writeStore("[Settings]\n" + line + "\n");
        QCOMPARE(settings::GetSetting(kApplication, kSection, "Top", "0"), text);
        QCOMPARE(settings::parseSingle(text), 0.0f);
    }

    void deeplyNestedVariantIsText()
    {
        writeStore("[Settings]\n" + nestedVariantLine(50000));
        const QString top = settings::GetSetting(kApplication, kSection, "Top", "0");
        QVERIFY(top.startsWith(QStringLiteral("@Variant(")));
        QCOMPARE(settings::parseSingle(top), 0.0f);
    }

    // One line the store cannot make sense of costs nothing else: every
    // key is read, and a save changes the one line of its key.
    void badLinesCostNothingElse()
    {
        const QByteArray before = "; kept\n[Settings]\nTop=615\n[Other\nX = 1\n"
                                  "[Settings]\nLastDir=c:\\\\movies\n[More]\nY=2\n";
        writeStore(before);
        QCOMPARE(settings::GetSetting(kApplication, kSection, "Top", "0"), QString("615"));
        QCOMPARE(settings::GetSetting(kApplication, kSection, "LastDir", "c:\\"),
                 QString("c:\\movies"));
        settings::SaveSetting(kApplication, kSection, "Top", "-30");
        settings::SaveSetting(kApplication, kSection, "Left", "45");
        QCOMPARE(readStore(), QByteArray("; kept\n[Settings]\nTop=-30\nLeft=45\n[Other\nX = 1\n"
                                         "[Settings]\nLastDir=c:\\\\movies\n[More]\nY=2\n"));
    }

    // Only the user's own file counts: no organisation-wide or system-wide
    // file supplies a value.
    void onlyTheUsersFile()
    {
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        QTemporaryDir system;
        QDir(system.path()).mkpath(QStringLiteral("Vexlorin"));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(system.path()));
        for (const QString& path : {config + QStringLiteral("/Vexlorin.conf"),
                                    system.path() + QStringLiteral("/Vexlorin/Vexlorin.conf")}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Settings]\nTop=999\nLastDir=z:\\\\\n");
        }
        writeStore("[Settings]\nLeft=15\n");
        QCOMPARE(settings::GetSetting(kApplication, kSection, "Top", "0"), QString("0"));
        QCOMPARE(settings::GetSetting(kApplication, kSection, "LastDir", "c:\\"), QString("c:\\"));
        QFile::remove(config + QStringLiteral("/Vexlorin.conf"));
        qunsetenv("XDG_CONFIG_DIRS");
    }

    // Anything but a regular file is no settings: nothing hangs on a FIFO,
    // and nothing is written through it.
    void fifoIsNoSettings()
    {
        QDir().mkpath(QFileInfo(storeFile()).path());
        const QByteArray fifo = QFile::encodeName(storeFile());
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        auto unblock = [&] {
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        };
        QString top;
        QVERIFY(returnsPromptly(
            [&] { top = settings::GetSetting(kApplication, kSection, "Top", "0"); }, unblock));
        QCOMPARE(top, QString("0"));
        QVERIFY(returnsPromptly(
            [&] { settings::SaveSetting(kApplication, kSection, "Top", "615"); }, unblock));
        struct stat st {};
        QCOMPARE(::stat(fifo.constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
        QFile::remove(storeFile());
    }

    // A lock that cannot be taken (left by another writer, or not a lock
    // at all): a save gives up at once, and the file stays as it was.
    void lockThatCannotBeTaken_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a folder") << "folder";
        QTest::newRow("fresh, from another host") << "other host";
    }
    void lockThatCannotBeTaken()
    {
        QFETCH(QString, kind);
        writeStore("[Settings]\nTop=615\n");
        const QString lockPath = storeFile() + QStringLiteral(".lock");
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(lockPath));
        } else {
            QFile lock(lockPath);
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write("4242\nvexlorin\nsomewhere-else.example.org\n");
        }
        auto removeLock = [&] {
            QFile::remove(lockPath);
            QDir(lockPath).removeRecursively();
        };
        QVERIFY(returnsPromptly([&] { settings::SaveSetting(kApplication, kSection, "Top", "30"); },
                                removeLock));
        QCOMPARE(readStore(), QByteArray("[Settings]\nTop=615\n"));
        removeLock();
    }

    // Files written by QSettings read the same, and ours read the same
    // through QSettings.
    void sameTextAsQSettings_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("drive root") << "c:\\";
        QTest::newRow("folders") << "d:\\Films\\Old";
        QTest::newRow("comma and semicolon") << "c:\\a,b;c=d";
        QTest::newRow("quotes and spaces") << " \"quoted\" ";
        QTest::newRow("at sign") << "@home";
        QTest::newRow("not ASCII") << QString::fromUtf8("c:\\Filme\\Übersee 日本");
        QTest::newRow("control") << "tab\there\nnewline";
    }
    void sameTextAsQSettings()
    {
        QFETCH(QString, value);
        {
            QSettings theirs(storeFile(), QSettings::IniFormat);
            theirs.setValue(QStringLiteral("Settings/LastDir"), value);
        }
        QCOMPARE(settings::GetSetting(kApplication, kSection, "LastDir", "c:\\"), value);
        QFile::remove(storeFile());
        settings::SaveSetting(kApplication, kSection, "LastDir", value);
        const QSettings theirs(storeFile(), QSettings::IniFormat);
        QCOMPARE(theirs.value(QStringLiteral("Settings/LastDir")).toString(), value);
    }

    // A folder whose native name is not UTF-8 carries its bytes as lone
    // surrogates; stored and read back, it is the same folder.
    void folderNamesThatAreNotUtf8()
    {
        const QString folder = QStringLiteral("c:\\old") + QChar(char16_t(0xDCFF)) +
                               QStringLiteral("\\a") + QChar(char16_t(0xDC80)) +
                               QStringLiteral("1 \U0001F3AC");
        settings::SaveSetting(kApplication, kSection, "LastDir", folder);
        QCOMPARE(settings::GetSetting(kApplication, kSection, "LastDir", "c:\\"), folder);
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
