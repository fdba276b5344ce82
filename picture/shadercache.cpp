/*
 * Works out the folder where Mesa would keep its shader cache, climbs to the nearest ancestor that
 * exists, and tests that place for free space and write access. A failed test is recorded in the
 * process environment, where Mesa looks for it.
 */
#include "picture/shadercache.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <sys/statvfs.h>
#include <unistd.h>

namespace shadercache {

namespace {

QByteArray cacheFolder()
{
    const QByteArray own = qgetenv("MESA_SHADER_CACHE_DIR");
    if (!own.isEmpty())
        return own;
    const QByteArray xdg = qgetenv("XDG_CACHE_HOME");
    if (!xdg.isEmpty())
        return xdg + "/mesa_shader_cache";
    return QFile::encodeName(QDir::homePath()) + "/.cache/mesa_shader_cache";
}

// The nearest folder that exists on the way to `path`: where the cache is,
// or would be made.
QByteArray existingAncestor(QByteArray path)
{
    while (!path.isEmpty() && ::access(path.constData(), F_OK) != 0) {
        const qsizetype slash = path.lastIndexOf('/');
        path = slash > 0 ? path.left(slash) : QByteArray("/");
        if (path == "/")
            break;
    }
    return path;
}

} // namespace

void avoidFullDisk()
{
    // Being set is enough: even an empty value in either variable ends the check here.
    if (qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DISABLE") ||
        qEnvironmentVariableIsSet("MESA_GLSL_CACHE_DISABLE"))
        return;
    const QByteArray folder = existingAncestor(cacheFolder());
    struct statvfs fs {};
    // Widened before the multiplication, so that a large disk's byte count cannot overflow. A
    // failed statvfs() counts as unusable too.
    const bool usable =
        ::statvfs(folder.constData(), &fs) == 0 &&
        static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize >= kMinFreeBytes &&
        ::access(folder.constData(), W_OK) == 0;
    if (!usable) {
        qputenv("MESA_SHADER_CACHE_DISABLE", "true");
        qputenv("MESA_GLSL_CACHE_DISABLE", "true");
    }
}

} // namespace shadercache
