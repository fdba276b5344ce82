#include "desktop/busprobe.h"

#include <QList>
#include <QtEndian>
#include <QtGlobal>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sessionbus {

namespace {

using Clock = std::chrono::steady_clock;

// One entry of a D-Bus address, "transport:key=value,key=value".
struct Entry {
    QByteArray transport;
    QList<QPair<QByteArray, QByteArray>> keys;

    QByteArray value(const char* key) const
    {
        for (const auto& [k, v] : keys) {
            if (k == key)
                return v;
        }
        return {};
    }
};

// Undoes the address escapes (%XX, two hex digits); nullopt for a broken one.
// Other bytes are taken as they are, more leniently than the library: a
// socket the library would refuse to use is at worst probed for nothing.
std::optional<QByteArray> unescape(const QByteArray& escaped)
{
    QByteArray out;
    out.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '%') {
            out += escaped[i];
            continue;
        }
        if (i + 2 >= escaped.size() || !std::isxdigit(uchar(escaped[i + 1])) ||
            !std::isxdigit(uchar(escaped[i + 2])))
            return std::nullopt;
        out += QByteArray::fromHex(escaped.mid(i + 1, 2));
        i += 2;
    }
    return out;
}

std::optional<Entry> parseEntry(const QByteArray& text)
{
    const qsizetype colon = text.indexOf(':');
    if (colon <= 0)
        return std::nullopt;
    Entry entry;
    entry.transport = text.left(colon);
    for (const QByteArray& pair : text.mid(colon + 1).split(',')) {
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        if (equals <= 0)
            return std::nullopt;
        const std::optional<QByteArray> value = unescape(pair.mid(equals + 1));
        if (!value)
            return std::nullopt;
        entry.keys.append({pair.left(equals), *value});
    }
    return entry;
}

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Waits for `events` on `fd` until the deadline; false when it passed.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

enum class Io { Done, Closed, TimedOut };

Io writeAll(int fd, const QByteArray& bytes, Clock::time_point deadline)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline))
                return Io::TimedOut;
        } else {
            return Io::Closed;
        }
    }
    return Io::Done;
}

// Reads what is there into `buffer`, waiting for at least one byte.
Io readSome(int fd, QByteArray& buffer, Clock::time_point deadline)
{
    char chunk[512];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer.append(chunk, n);
            return Io::Done;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLIN, deadline))
                return Io::TimedOut;
            continue;
        }
        return Io::Closed;
    }
}

void appendU32(QByteArray& out, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

void padTo(QByteArray& out, int alignment)
{
    while (out.size() % alignment != 0)
        out += '\0';
}

// The bus's Hello call, the first message of every client: a method call
// with no body, little-endian, serial 1.
QByteArray helloMessage()
{
    QByteArray m;
    m += 'l';        // little-endian
    m += char(1);    // method call
    m += char(0);    // flags
    m += char(1);    // protocol version
    appendU32(m, 0); // body length
    appendU32(m, 1); // serial
    appendU32(m, 0); // header fields' length, filled in below
    const auto field = [&m](char code, char type, const char* value) {
        padTo(m, 8); // each field is a struct
        m += code;
        m += char(1); // a signature of one type
        m += type;
        m += '\0';
        padTo(m, 4);
        appendU32(m, quint32(std::strlen(value)));
        m += value;
        m += '\0';
    };
    field(1, 'o', "/org/freedesktop/DBus");
    field(6, 's', "org.freedesktop.DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', "Hello");
    const quint32 fieldsLength = qToLittleEndian(quint32(m.size() - 16));
    std::memcpy(m.data() + 12, &fieldsLength, sizeof fieldsLength);
    padTo(m, 8); // the header ends on a multiple of 8
    return m;
}

// What an exchange that did not get through says of the bus: silent when
// the deadline passed, answering when it hung up; nullopt when it went
// through and the handshake goes on.
std::optional<Probe> endsProbe(Io io)
{
    switch (io) {
    case Io::TimedOut:
        return Probe::Silent;
    case Io::Closed:
        return Probe::Answers;
    case Io::Done:
        break;
    }
    return std::nullopt;
}

// On a connected socket: the handshake the library makes before any use.
Probe handshake(int fd, Clock::time_point deadline)
{
    // A nul byte (for the peer's credentials), then EXTERNAL with our uid
    // in hex-encoded decimal.
    const QByteArray uid = QByteArray::number(::geteuid()).toHex();
    if (const std::optional<Probe> ended = endsProbe(
            writeAll(fd, QByteArray(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n", deadline)))
        return *ended;
    QByteArray line;
    while (!line.contains("\r\n")) {
        // A line this long is no D-Bus server's, but it answered.
        if (line.size() > 4096)
            return Probe::Answers;
        if (const std::optional<Probe> ended = endsProbe(readSome(fd, line, deadline)))
            return *ended;
    }
    // REJECTED or ERROR: the library tries its other ways, each answered,
    // then gives up at once.
    if (!line.startsWith("OK "))
        return Probe::Answers;
    if (const std::optional<Probe> ended =
            endsProbe(writeAll(fd, "BEGIN\r\n" + helloMessage(), deadline)))
        return *ended;
    // The first byte after that is the reply to Hello (or the bus hanging
    // up): the bus's own loop runs.
    QByteArray reply;
    return readSome(fd, reply, deadline) == Io::TimedOut ? Probe::Silent : Probe::Answers;
}

// A Unix socket entry: nullopt when it cannot be connected to (the library
// goes on to the next entry).
std::optional<Probe> probeUnix(const Entry& entry, Clock::time_point deadline)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socklen_t length = 0;
    const QByteArray path = entry.value("path");
    const QByteArray abstract = entry.value("abstract");
    if (!path.isEmpty() && size_t(path.size()) < sizeof address.sun_path) {
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()) + 1);
    } else if (!abstract.isEmpty() && size_t(abstract.size()) < sizeof address.sun_path) {
        // A leading nul, then the name, with no terminator.
        std::memcpy(address.sun_path + 1, abstract.constData(), size_t(abstract.size()));
        length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(abstract.size()));
    } else {
        return std::nullopt; // tmpdir=, dir=, runtime=: for servers only
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    std::optional<Probe> result;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        result = handshake(fd, deadline);
    } else if (errno == EAGAIN || errno == EINPROGRESS) {
        // The server's queue is full: the library's blocking connect would
        // wait until the server takes connections again.
        result = Probe::Silent;
    }
    ::close(fd);
    return result;
}

} // namespace

Probe probe(const QByteArray& address, std::chrono::milliseconds bound)
{
    const Clock::time_point deadline = Clock::now() + bound;
    for (const QByteArray& text : address.split(';')) {
        const std::optional<Entry> entry = parseEntry(text);
        if (!entry)
            continue;
        if (entry->transport == "unix") {
            if (const std::optional<Probe> found = probeUnix(*entry, deadline))
                return *found;
        } else if (entry->transport == "tcp" || entry->transport == "nonce-tcp" ||
                   entry->transport == "unixexec" || entry->transport == "autolaunch") {
            // A host name to resolve, a process to start: nothing to check
            // within the bound without doing what the library does.
            return Probe::Unchecked;
        }
        // Anything else (our "disabled:", launchd: off macOS) the library
        // cannot open either.
    }
    return Probe::Unreachable;
}

} // namespace sessionbus
