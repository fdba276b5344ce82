/*
 * Builds each message as one byte string before taking g_lock and writes it in a single put()
 * under it, so that threads cannot mix their lines.
 */
#include "program/say.h"

#include "program/identity.h"

#include <QSet>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_lock;

// Under g_lock. stderr is unbuffered; the flush is for when it is not.
void put(const QByteArray& text)
{
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}

} // namespace

namespace say {

void line(const QString& text)
{
    const QByteArray whole = QByteArray(identity::kCommand) + ": " + text.toUtf8() + '\n';
    const std::lock_guard<std::mutex> lock(g_lock);
    put(whole);
}

bool once(const QString& text, const QString& cause)
{
    static QSet<QString> said; // under g_lock
    const QByteArray whole = QByteArray(identity::kCommand) + ": " + text.toUtf8() + '\n';
    // Held from the lookup to the write, so that of two threads with the same cause only one
    // speaks.
    const std::lock_guard<std::mutex> lock(g_lock);
    // Null, not empty: an empty cause that is not null is a key of its own.
    const QString key = cause.isNull() ? text : cause;
    if (said.contains(key))
        return false;
    said.insert(key);
    put(whole);
    return true;
}

void verbatim(const QString& text)
{
    const QByteArray whole = text.toLocal8Bit() + '\n';
    const std::lock_guard<std::mutex> lock(g_lock);
    put(whole);
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace say
