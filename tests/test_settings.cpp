// The settings store against a real INI file in a private config folder.
#include "settings/settingsstore.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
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

// What `call` says on stderr, made in a child process: a run of its own,
// which starts from the warnings this process has said and whose own are
// forgotten with it (each trouble is said once per run). What it does to
// files is all that stays.
template <typename Call> QString stderrOf(Call call)
{
    QTemporaryFile capture;
    if (!capture.open())
        return QStringLiteral("(stderr not captured)");
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60); // a child that hangs does not outlive the test for long
        ::dup2(capture.handle(), STDERR_FILENO);
        call();
        std::fflush(stderr);
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return QStringLiteral("(the child process failed: %1)").arg(status);
    capture.seek(0);
    return QString::fromLocal8Bit(capture.readAll());
}

// Every file in the settings folder.
QStringList settingsFolder()
{
    return QDir(QFileInfo(storeFile()).path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A file system of its own, 64 KiB (tmpfs), on a folder for as long as it
// lives. Mounting needs root.
class SmallDisk {
public:
    explicit SmallDisk(const QString& folder) : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_mounted =
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=64k"), QStringLiteral("tmpfs"), folder}) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
    }
    bool mounted() const { return m_mounted; }

    // Fills it to the last byte but `freePages` pages of 4 KiB.
    bool fill(int freePages)
    {
        const QByteArray page(4096, 'x');
        const QString spare = m_folder + QStringLiteral("/spare");
        if (!writeUntilFull(spare, page, freePages))
            return false;
        writeUntilFull(m_folder + QStringLiteral("/filler"), page, -1);
        return QFile::remove(spare);
    }
    bool makeReadOnly() const
    {
        return QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("-o"), QStringLiteral("remount,ro"), m_folder}) ==
               0;
    }

private:
    // `pages` pages, or as many as fit when negative; false when fewer fit.
    static bool writeUntilFull(const QString& path, const QByteArray& page, int pages)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0600);
        int written = 0;
        while (fd >= 0 && (pages < 0 || written < pages) &&
               ::write(fd, page.constData(), page.size()) == page.size())
            ++written;
        if (fd >= 0)
            ::close(fd);
        return fd >= 0 && (pages < 0 || written == pages);
    }

    QString m_folder;
    bool m_mounted = false;
};

// A lock file of Qt's lock-file protocol (QLockFile), written on this
// machine: process id, program name, host name, machine id and boot id, a
// line each.
QByteArray lockContents(qint64 pid)
{
    return QByteArray::number(pid) + "\nvexlorin\n" + QSysInfo::machineHostName().toUtf8() + '\n' +
           QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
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

// A settings file reached through a link, as a row lays it out.
struct LinkedStore {
    enum class Link {
        Relative,          // the link's text relative to the settings folder
        Absolute,          // the file's whole path
        ThroughAnotherLink // relative, to a second link, relative to its own folder
    };
    enum class ReadOnly { Nothing, Folder, File }; // the file's folder, or the file

    Link link = Link::Relative;
    bool fileExists = true; // false: the link dangles
    ReadOnly readOnly = ReadOnly::Nothing;
};

} // namespace

Q_DECLARE_METATYPE(LinkedStore)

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

    // A lock that cannot be taken (left by another writer, held by a live
    // one, or not a lock at all): a save gives up within its wait, whatever
    // is in the lock's place, and the file stays as it was.
    void lockThatCannotBeTaken_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a folder") << "folder";
        QTest::newRow("fresh, from another host") << "other host";
        QTest::newRow("held by a live QLockFile") << "held";
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a link to /dev/zero") << "zero";
        QTest::newRow("2 GB with no line end") << "huge";
    }
    void lockThatCannotBeTaken()
    {
        QFETCH(QString, kind);
        writeStore("[Settings]\nTop=615\n");
        const QString lockPath = storeFile() + QStringLiteral(".lock");
        const QByteArray nativeLock = QFile::encodeName(lockPath);
        QLockFile held(lockPath);
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(lockPath));
        } else if (kind == QLatin1String("other host")) {
            QFile lock(lockPath);
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write("4242\nvexlorin\nsomewhere-else.example.org\n");
        } else if (kind == QLatin1String("held")) {
            QVERIFY(held.tryLock(0));
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(nativeLock.constData(), 0600), 0);
        } else if (kind == QLatin1String("zero")) {
            QCOMPARE(::symlink("/dev/zero", nativeLock.constData()), 0);
        } else {
            QFile lock(lockPath);
            QVERIFY(lock.open(QIODevice::WriteOnly));
            QVERIFY(lock.resize(qint64(2) << 30));
        }
        auto removeLock = [&] {
            if (held.isLocked())
                held.unlock();
            QFile::remove(lockPath);
            QDir(lockPath).removeRecursively();
        };
        const auto cleanUp = qScopeGuard(removeLock);
        // A reader of the FIFO is let go by a writer; nothing lets go of
        // /dev/zero, so a store caught there ends the test.
        auto release = [&] {
            const int fd = ::open(nativeLock.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            if (kind != QLatin1String("fifo") && kind != QLatin1String("other host") &&
                kind != QLatin1String("held"))
                qFatal("the save is caught in the lock %s", nativeLock.constData());
        };
        QVERIFY(returnsPromptly([&] { settings::SaveSetting(kApplication, kSection, "Top", "30"); },
                                release));
        QCOMPARE(readStore(), QByteArray("[Settings]\nTop=615\n"));
    }

    // A lock left behind by a writer that has ended, or so old that it
    // must have, is taken over, as QLockFile takes it over.
    void staleLockIsTakenOver_data()
    {
        QTest::addColumn<bool>("processEnded");
        QTest::addColumn<int>("ageSeconds");
        QTest::newRow("its process has ended") << true << 0;
        QTest::newRow("a minute old, from another host") << false << 60;
    }
    void staleLockIsTakenOver()
    {
        QFETCH(bool, processEnded);
        QFETCH(int, ageSeconds);
        writeStore("[Settings]\nTop=615\n");
        QByteArray contents = "4242\nvexlorin\nsomewhere-else.example.org\n";
        if (processEnded) {
            const pid_t child = ::fork();
            if (child == 0)
                ::_exit(0);
            QVERIFY(child > 0);
            QCOMPARE(::waitpid(child, nullptr, 0), child);
            contents = lockContents(child);
        }
        const QString lockPath = storeFile() + QStringLiteral(".lock");
        {
            QFile lock(lockPath);
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(contents);
        }
        if (ageSeconds > 0) {
            struct timeval then[2] = {};
            ::gettimeofday(&then[0], nullptr);
            then[0].tv_sec -= ageSeconds;
            then[1] = then[0];
            QCOMPARE(::utimes(QFile::encodeName(lockPath).constData(), then), 0);
        }
        settings::SaveSetting(kApplication, kSection, "Top", "30");
        QCOMPARE(readStore(), QByteArray("[Settings]\nTop=30\n"));
        QVERIFY(!QFile::exists(lockPath));
    }

    // A save that cannot be written whole (a full disk, a read-only
    // folder) leaves the old file exactly as it was and nothing else
    // behind, and says why.
    void saveThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<int>("cause"); // errno
        QTest::newRow("disk full") << "full" << ENOSPC;
        QTest::newRow("disk nearly full") << "one page free" << ENOSPC;
        QTest::newRow("read-only folder") << "read-only" << EROFS;
    }
    void saveThatCannotBeWritten()
    {
        QFETCH(QString, disk);
        QFETCH(int, cause);
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        SmallDisk small(QFileInfo(storeFile()).path());
        QVERIFY(small.mounted());
        const QByteArray before = "; another program's\n[Other]\nX=1\n\n[Settings]\nTop=615\n";
        writeStore(before);
        if (disk == QLatin1String("full"))
            QVERIFY(small.fill(0));
        else if (disk == QLatin1String("one page free"))
            QVERIFY(small.fill(1));
        else
            QVERIFY(small.makeReadOnly());
        const QStringList files = settingsFolder();
        QString said;
        QVERIFY(returnsPromptly(
            [&] {
                said = stderrOf([] {
                    settings::SaveSetting(kApplication, kSection, "LastDir",
                                          "c:\\Videos\\" + QString(300, QLatin1Char('x')));
                });
            },
            [] { qFatal("the save did not return"); }));
        QCOMPARE(readStore(), before);
        QCOMPARE(settingsFolder(), files);
        QVERIFY2(said.contains(QString::fromLocal8Bit(std::strerror(cause))), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("locked")), qPrintable(said));
    }

    // A settings file that is a link (kept with dotfiles elsewhere, say):
    // a save replaces the file at the end of the link, or of a chain of
    // links, whole, and the link stays; a relative link is read from its own
    // folder; a dangling link gets its file. A file the store may not write
    // (a read-only file, or one in a folder it may not write into) is left
    // as it was, link and all, said once.
    void saveThroughALink_data()
    {
        QTest::addColumn<LinkedStore>("store");
        QTest::addColumn<bool>("saved");
        using Link = LinkedStore::Link;
        using ReadOnly = LinkedStore::ReadOnly;
        QTest::newRow("relative, to another folder") << LinkedStore{Link::Relative} << true;
        QTest::newRow("absolute, to another folder") << LinkedStore{Link::Absolute} << true;
        QTest::newRow("dangling") << LinkedStore{Link::Relative, false} << true;
        QTest::newRow("a chain of links") << LinkedStore{Link::ThroughAnotherLink} << true;
        QTest::newRow("to a file in a read-only folder")
            << LinkedStore{Link::Absolute, true, ReadOnly::Folder} << false;
        QTest::newRow("to a read-only file")
            << LinkedStore{Link::Absolute, true, ReadOnly::File} << false;
    }
    void saveThroughALink()
    {
        QFETCH(LinkedStore, store);
        QFETCH(bool, saved);
        const bool root = ::geteuid() == 0;
        if (store.readOnly == LinkedStore::ReadOnly::File && root)
            QSKIP("root may write every file");
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        const QString dotfiles = elsewhere.path() + QStringLiteral("/dotfiles");
        const QString target = dotfiles + QStringLiteral("/vexlorin.conf");
        QVERIFY(QDir().mkpath(dotfiles));
        QVERIFY(QDir().mkpath(QFileInfo(storeFile()).path()));
        std::optional<SmallDisk> small;
        if (store.readOnly == LinkedStore::ReadOnly::Folder && root) {
            small.emplace(dotfiles);
            QVERIFY(small->mounted());
        }
        const QByteArray before = "[Settings]\nTop=615\n";
        auto write = [](const QString& name, const QByteArray& contents) {
            QFile file(name);
            return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
        };
        if (store.fileExists)
            QVERIFY(write(target, before));
        auto relativeTo = [](const QString& from, const QString& to) {
            return QDir(QFileInfo(from).path()).relativeFilePath(to);
        };
        QString linkText;
        switch (store.link) {
        case LinkedStore::Link::Relative:
            linkText = relativeTo(storeFile(), target);
            break;
        case LinkedStore::Link::Absolute:
            linkText = target;
            break;
        case LinkedStore::Link::ThroughAnotherLink: {
            // The second link's text is relative to its own folder, not the first's.
            const QString middle = elsewhere.path() + QStringLiteral("/links/middle.conf");
            QVERIFY(QDir().mkpath(QFileInfo(middle).path()));
            QCOMPARE(::symlink("../dotfiles/vexlorin.conf", QFile::encodeName(middle).constData()),
                     0);
            linkText = relativeTo(storeFile(), middle);
            break;
        }
        }
        QCOMPARE(::symlink(QFile::encodeName(linkText).constData(),
                           QFile::encodeName(storeFile()).constData()),
                 0);
        switch (store.readOnly) {
        case LinkedStore::ReadOnly::Nothing:
            break;
        case LinkedStore::ReadOnly::Folder:
            if (small)
                QVERIFY(small->makeReadOnly());
            else
                QVERIFY(QFile::setPermissions(dotfiles,
                                              QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            break;
        case LinkedStore::ReadOnly::File:
            QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner));
            break;
        }
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(dotfiles, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner);
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        });
        const QStringList files =
            QDir(dotfiles).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        const QString said = stderrOf([] {
            settings::SaveSetting(kApplication, kSection, "Top", "30");
            settings::SaveSetting(kApplication, kSection, "Left", "45");
        });
        QVERIFY(QFileInfo(storeFile()).isSymLink());
        char text[4096] = {};
        QVERIFY(::readlink(QFile::encodeName(storeFile()).constData(), text, sizeof text - 1) > 0);
        QCOMPARE(QFile::decodeName(text), linkText);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        if (saved) {
            QCOMPARE(file.readAll(), QByteArray("[Settings]\nTop=30\nLeft=45\n"));
            QCOMPARE(said, QString());
            QCOMPARE(
                QDir(dotfiles).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList{"vexlorin.conf"});
        } else {
            QCOMPARE(file.readAll(), before);
            QCOMPARE(said.count(QLatin1Char('\n')), 1);
            QCOMPARE(
                QDir(dotfiles).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                files);
        }
        QCOMPARE(settings::GetSetting(kApplication, kSection, "Top", "0"),
                 saved ? QString("30") : QString("615"));
    }

    // Each trouble is said once per run, however often saves meet it and
    // whatever new file each attempt made; another trouble is said too.
    void eachTroubleSaidOncePerRun()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        const QString folder = QFileInfo(storeFile()).path();
        SmallDisk small(folder);
        QVERIFY(small.mounted());
        const QByteArray before = "[Settings]\nTop=615\n";
        writeStore(before);
        QVERIFY(small.fill(1));
        const QString said = stderrOf([&] {
            for (int i = 0; i < 3; ++i)
                settings::SaveSetting(kApplication, kSection, "LastDir",
                                      "c:\\Videos\\" + QString(5000 + i, QLatin1Char('x')));
            // Read-only from now on: another trouble, said once more.
            ::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                    nullptr);
            for (int i = 0; i < 3; ++i)
                settings::SaveSetting(kApplication, kSection, "Top", QString::number(i));
        });
        QCOMPARE(readStore(), before);
        const QStringList lines = said.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).contains(QString::fromLocal8Bit(std::strerror(ENOSPC))),
                 qPrintable(said));
        QVERIFY2(lines.at(1).contains(QString::fromLocal8Bit(std::strerror(EROFS))),
                 qPrintable(said));
    }

    // The program's own save never makes the file larger than the store
    // reads: a save that would is refused, and every setting still reads.
    void saveNeverOutgrowsTheReadLimit()
    {
        QByteArray before = "[Settings]\nTop=615\nLastDir=c:\\\\movies\n[Other]\n";
        const QByteArray entry = "Key=" + QByteArray(1000, 'v') + '\n';
        while (before.size() + entry.size() < settings::kMaxFileBytes)
            before += entry;
        before += QByteArray(settings::kMaxFileBytes - before.size() - 1, 'w') + '\n';
        QCOMPARE(before.size(), settings::kMaxFileBytes);
        writeStore(before);

        const QString said =
            stderrOf([] { settings::SaveSetting(kApplication, kSection, "Left", "45"); });
        QCOMPARE(readStore(), before);
        QVERIFY2(!said.isEmpty(), "a save that was refused says so");
        QCOMPARE(settings::GetSetting(kApplication, kSection, "Top", "0"), QString("615"));
        QCOMPARE(settings::GetSetting(kApplication, kSection, "LastDir", "c:\\"),
                 QString("c:\\movies"));

        // A save that does not grow the file is made.
        settings::SaveSetting(kApplication, kSection, "Top", "-30");
        QCOMPARE(settings::GetSetting(kApplication, kSection, "Top", "0"), QString("-30"));
        QCOMPARE(readStore().size(), settings::kMaxFileBytes);
    }

    // Every setting reads whatever the file's line ends and byte order
    // mark, and a save keeps them as they are.
    void lineEndsAndByteOrderMark_data()
    {
        QTest::addColumn<QByteArray>("bom");
        QTest::addColumn<QByteArray>("eol");
        QTest::newRow("CRLF") << QByteArray() << QByteArray("\r\n");
        QTest::newRow("CR only") << QByteArray() << QByteArray("\r");
        QTest::newRow("BOM, LF") << QByteArray("\xEF\xBB\xBF") << QByteArray("\n");
        QTest::newRow("BOM, CR only") << QByteArray("\xEF\xBB\xBF") << QByteArray("\r");
    }
    void lineEndsAndByteOrderMark()
    {
        QFETCH(QByteArray, bom);
        QFETCH(QByteArray, eol);
        auto file = [&](const QByteArrayList& lines) { return bom + lines.join(eol) + eol; };
        writeStore(file({"[Settings]", "Top=615", "LastDir=c:\\\\movies", "[Other]", "X=1"}));
        QCOMPARE(settings::GetSetting(kApplication, kSection, "Top", "0"), QString("615"));
        QCOMPARE(settings::GetSetting(kApplication, kSection, "LastDir", "c:\\"),
                 QString("c:\\movies"));
        settings::SaveSetting(kApplication, kSection, "Top", "-30");
        settings::SaveSetting(kApplication, kSection, "Left", "45");
        QCOMPARE(readStore(), file({"[Settings]", "Top=-30", "LastDir=c:\\\\movies", "Left=45",
                                    "[Other]", "X=1"}));
    }

    // A save keeps the file's owner and mode: root saving a user's file
    // leaves it the user's.
    void saveKeepsOwnerAndMode()
    {
        if (::geteuid() != 0)
            QSKIP("giving the file to another user needs root");
        writeStore("[Settings]\nTop=615\n");
        const QByteArray native = QFile::encodeName(storeFile());
        QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(native.constData(), 0644), 0);
        settings::SaveSetting(kApplication, kSection, "Top", "30");
        QCOMPARE(readStore(), QByteArray("[Settings]\nTop=30\n"));
        struct stat st {};
        QCOMPARE(::stat(native.constData(), &st), 0);
        QCOMPARE(st.st_uid, uid_t(65534));
        QCOMPARE(st.st_gid, gid_t(65534));
        QCOMPARE(st.st_mode & 07777, mode_t(0644));
    }

    // The settings folder by the XDG rules: a relative XDG_CONFIG_HOME is
    // ignored; with neither it nor HOME usable there is no settings file
    // (said in one line), never one under the working folder or the root.
    void settingsFolderFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("configHome"); // null: unset
        QTest::addColumn<bool>("withHome");
        QTest::addColumn<bool>("stored"); // in $HOME/.config/Vexlorin/Vexlorin.conf
        QTest::newRow("relative XDG_CONFIG_HOME") << QByteArray("relative/config") << true << true;
        QTest::newRow("no HOME, no XDG_CONFIG_HOME") << QByteArray() << false << false;
        QTest::newRow("no HOME, relative XDG_CONFIG_HOME")
            << QByteArray("relative/config") << false << false;
    }
    void settingsFolderFromTheEnvironment()
    {
        QFETCH(QByteArray, configHome);
        QFETCH(bool, withHome);
        QFETCH(bool, stored);
        const QByteArray home = qgetenv("HOME");
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        const QString homeFile = QFile::decodeName(home) + "/.config/Vexlorin/Vexlorin.conf";
        const QString working = QDir::currentPath();
        const bool rootHadConfig = QFileInfo::exists(QStringLiteral("/.config"));
        QTemporaryDir elsewhere;
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", home);
            qputenv("XDG_CONFIG_HOME", config);
            QDir::setCurrent(working);
            QFile::remove(homeFile);
            if (!rootHadConfig)
                QDir(QStringLiteral("/.config")).removeRecursively();
        });
        if (configHome.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", configHome);
        if (!withHome)
            qunsetenv("HOME");

        const QString said =
            stderrOf([] { settings::SaveSetting(kApplication, kSection, "Top", "615"); });
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        QVERIFY(rootHadConfig || !QFileInfo::exists(QStringLiteral("/.config")));
        QCOMPARE(QFile::exists(homeFile), stored);
        QCOMPARE(settings::GetSetting(kApplication, kSection, "Top", "0"),
                 stored ? QString("615") : QString("0"));
        QCOMPARE(said.count(QLatin1Char('\n')), stored ? 0 : 1);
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
