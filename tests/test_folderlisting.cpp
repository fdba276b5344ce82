// Folders and files listed by native path: every name the file system can
// hold, names that are not UTF-8 among them, leads back to its folder or file.
#include "browse/folderlisting.h"
#include "paths/nativenames.h"
#include "testmain.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestFolderListing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every name the file system can hold is listed, and the listed name
    // leads back to the same folder or file.
    void listsEveryName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("beyond U+FFFF") << QByteArray("\xf0\x9f\x93\xba \xf0\xa0\x82\x89");
        QTest::newRow("next to a byte that is not UTF-8") << QByteArray("\xf0\x9d\x92\x9c\xfa");
        QTest::newRow("not UTF-8") << QByteArray("old\xff");
    }
    void listsEveryName()
    {
        QFETCH(QByteArray, name);
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path()) + '/';
        QVERIFY(::mkdir(root + name, 0700) == 0);
        const int fd = ::open(root + name + ".avi", O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);

        const QStringList folders = folderlisting::folders(dir.path());
        QCOMPARE(folders.size(), 1);
        QCOMPARE(nativenames::encode(folders.first()), name);
        QVERIFY(folderlisting::isOpenableFolder(dir.path() + QLatin1Char('/') + folders.first()));

        const QStringList files = folderlisting::files(dir.path(), {QStringLiteral("*.avi")});
        QCOMPARE(files.size(), 1);
        QCOMPARE(nativenames::encode(files.first()), name + ".avi");
    }

    // A folder holding names that are not UTF-8: they are listed, and the
    // listed names lead back to the same files.
    void listsNamesThatAreNotUtf8()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        QVERIFY(::mkdir(root + "/old\xff", 0700) == 0);
        const int fd = ::open(root + "/g-bad\xff.AVI", O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        QVERIFY(::mkfifo(root + "/pipe\xff.avi", 0600) == 0);

        const QStringList folders = folderlisting::folders(dir.path());
        QCOMPARE(folders.size(), 1);
        QCOMPARE(nativenames::encode(folders.first()), QByteArray("old\xff"));
        QVERIFY(folderlisting::isOpenableFolder(dir.path() + QLatin1Char('/') + folders.first()));

        const QStringList files = folderlisting::files(dir.path(), {QStringLiteral("*.avi")});
        QCOMPARE(files.size(), 1); // the FIFO is left out
        QCOMPARE(nativenames::encode(files.first()), QByteArray("g-bad\xff.AVI"));
        QVERIFY(folderlisting::files(dir.path(), {QStringLiteral("*.mov")}).isEmpty());
    }
};

VEXLORIN_TEST_MAIN(TestFolderListing)
#include "test_folderlisting.moc"
