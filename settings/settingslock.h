#pragma once

#include <QByteArray>

// The settings file's lock, kept by Qt's lock-file protocol (QLockFile's,
// which QSettings uses on the same file): `<file>.lock`, created
// exclusively, holding the holder's process id, program name, host name,
// machine id and boot id, a line each, and flock()ed by its holder for as
// long as it is there. A lock in place is stale when its process is gone
// (or the id now names another program, or the machine has booted since),
// or whatever it holds, when it is older than 30 s; a stale lock that
// nobody flock()s is removed, under `<lock>.rmlock`, and the lock made
// anew. Unlike QLockFile, the lock in place must be a regular file, is
// opened without blocking or following a link, and is read no further than
// the protocol's few lines, so that nothing in its place can hold a save.
namespace settings::lock {

enum class Result {
    Taken,    // the lock is ours
    Held,     // a lock stayed in place for the whole wait
    NotAFile, // something other than a regular file is in its place
    Failed,   // it cannot be made (a read-only folder, a full disk); errno says why
};

// Takes the lock `path` (`<file>.lock`), waiting up to `waitMs`
// milliseconds for its holder to let go of it. When Taken, `*fd` is the
// lock's open descriptor, to be handed to release() once the file is
// written.
Result take(const QByteArray& path, int waitMs, int* fd);

// Removes the lock taken as `fd` and closes it.
void release(const QByteArray& path, int fd);

} // namespace settings::lock
