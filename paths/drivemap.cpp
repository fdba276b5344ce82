#include "paths/drivemap.h"

#include <QDir>
#include <QStorageInfo>
#include <algorithm>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace drives {

namespace {

VolumeProvider& provider()
{
    static VolumeProvider p;
    return p;
}

// A volume's drive letter, given the first time the volume is seen and
// kept for the whole run: a letter never moves to another volume.
struct Lettered {
    char letter;
    Volume volume;
};

// In the order the letters were given (d: first).
QList<Lettered>& lettered()
{
    static QList<Lettered> l;
    return l;
}

QList<Volume> readSystemVolumes()
{
    const QString user = qEnvironmentVariable("USER");
    QStringList parents{QStringLiteral("/mnt")};
    if (!user.isEmpty())
        parents << QStringLiteral("/media/") + user << QStringLiteral("/run/media/") + user;

    QList<Volume> volumes;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        const QString root = storage.rootPath();
        for (const QString& parent : parents) {
            if (root.startsWith(parent + QLatin1Char('/'))) {
                volumes.append({root, QDir(root).dirName()});
                break;
            }
        }
    }
    std::sort(volumes.begin(), volumes.end(),
              [](const Volume& a, const Volume& b) { return a.root < b.root; });
    return volumes;
}

// The system's volumes as of the mount table's last change. The table is
// read once and again only when the kernel says it changed: an open
// /proc/self/mountinfo reports every mount and unmount since it was last
// polled as POLLPRI (a file-system watcher sees nothing there). So a
// conversion costs one poll(2) with no wait, never a read of the table.
// Any thread may ask.
class MountTable {
public:
    QList<Volume> volumes()
    {
        const std::lock_guard<std::mutex> held(m_lock);
        if (m_fd < 0) {
            // Opened before the first read, so that a change while reading
            // is reported at the next poll. Without it, read every time.
            m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
            m_known = false;
        }
        bool changed = !m_known || m_fd < 0;
        if (!changed) {
            pollfd watch{m_fd, POLLPRI, 0};
            // The poll itself takes the change as seen.
            changed = ::poll(&watch, 1, 0) != 0;
        }
        if (changed) {
            m_volumes = readSystemVolumes();
            m_known = true;
        }
        return m_volumes;
    }

    // Read afresh at the next question (from this process's own mount
    // table, should it have moved to another since).
    void forget()
    {
        const std::lock_guard<std::mutex> held(m_lock);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_known = false;
    }

private:
    std::mutex m_lock;
    int m_fd = -1;
    bool m_known = false;
    QList<Volume> m_volumes;
};

MountTable& mountTable()
{
    static MountTable table;
    return table;
}

// Native path with a trailing "/" removed (but "/" itself kept).
QString trimmed(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

void setVolumeProvider(VolumeProvider p)
{
    provider() = std::move(p);
    mountTable().forget();
    // Another set of volumes: the letters are given afresh.
    lettered().clear();
}

QList<Drive> list()
{
    QList<Drive> result;
    result.append({QStringLiteral("c:"), QStringLiteral("c: [home]"), trimmed(QDir::homePath())});

    // The volumes mounted now; one that is new gets the next free letter.
    QList<Lettered>& known = lettered();
    QStringList mounted;
    for (Volume v : provider() ? provider()() : mountTable().volumes()) {
        v.root = trimmed(v.root);
        if (mounted.contains(v.root))
            continue;
        mounted.append(v.root);
        const bool seen = std::any_of(known.cbegin(), known.cend(),
                                      [&](const Lettered& l) { return l.volume.root == v.root; });
        const char next = known.isEmpty() ? 'd' : char(known.last().letter + 1);
        if (!seen && next <= 'y')
            known.append({next, v});
    }

    // A volume that went away keeps its letter, with no folder: its paths
    // fail as those of a missing file do, never reaching another volume.
    for (const Lettered& l : std::as_const(known)) {
        const QString drive = QString(QLatin1Char(l.letter)) + QLatin1Char(':');
        result.append({drive, drive + QStringLiteral(" [") + l.volume.name + QLatin1Char(']'),
                       mounted.contains(l.volume.root) ? l.volume.root : QString()});
    }
    result.append({QStringLiteral("z:"), QStringLiteral("z: [/]"), QStringLiteral("/")});
    return result;
}

QString rootOf(const QString& drive)
{
    const QString letter = drive.left(2).toLower();
    for (const Drive& d : list()) {
        if (d.letter == letter)
            return d.root;
    }
    return {};
}

QString toNative(const QString& path)
{
    // A NUL ends a name for the system: the path would name another file,
    // the part before it.
    if (path.size() < 2 || path.at(1) != QLatin1Char(':') || path.contains(QChar(0)))
        return {};
    const QString root = rootOf(path.left(2));
    if (root.isEmpty())
        return {};
    QString rest = path.mid(2);
    rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (rest.isEmpty() || rest == QLatin1String("/"))
        return root;
    if (!rest.startsWith(QLatin1Char('/')))
        rest.prepend(QLatin1Char('/'));
    if (root == QLatin1String("/"))
        return rest;
    return root + rest;
}

QString fromNative(const QString& nativePath)
{
    if (nativePath.contains(QLatin1Char('\\')) || nativePath.contains(QChar(0)))
        return {};
    const QString path = trimmed(nativePath);
    const Drive* best = nullptr;
    const QList<Drive> all = list();
    for (const Drive& d : all) {
        if (d.root.isEmpty())
            continue;
        const bool holds = d.root == QLatin1String("/") || path == d.root ||
                           path.startsWith(d.root + QLatin1Char('/'));
        if (holds && (!best || d.root.size() > best->root.size()))
            best = &d;
    }
    if (!best)
        return {};
    QString rest = best->root == QLatin1String("/") ? path : path.mid(best->root.size());
    rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (rest.isEmpty())
        rest = QStringLiteral("\\");
    return best->letter + rest;
}

QString baseName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
}

} // namespace drives
