#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// The settings file as a file: where it is, reading it without ever
// blocking, and replacing it whole or not at all. What it holds is the
// store's business (settingsstore.h). No settings folder and an unusable
// file are said here (program/say.h); a folder or a file that cannot
// be made comes back with errno, for the caller to say.
namespace settings {

// The settings file by the XDG base directory rules: <app>/<app>.conf
// under $XDG_CONFIG_HOME when that is an absolute path, otherwise under
// $HOME/.config when HOME is one. Neither (no HOME, or only relative
// values) means no settings file at all: empty, said once; a relative value
// would put the file wherever the program was started from.
QString storePath(const QString& app);

// Makes `folder` and any missing parent, each private to the user (0700)
// as the XDG rules ask; false with errno set when it cannot.
bool makeFolder(const QString& folder);

enum class Read {
    Missing,  // no file there
    Contents, // the whole file, in `contents`
    Unusable, // not a regular file, larger than kMaxFileBytes, or unreadable; said
};

// The whole file, when it is a regular file of at most kMaxFileBytes
// (settingsstore.h), and its status. Opened without blocking and checked
// on the open descriptor, so that a FIFO put in its place can neither hang
// the open nor slip in between a check and the open.
Read readStore(const QString& path, QByteArray* contents, struct stat* status = nullptr);

// The file a save replaces for `path`: `path` itself, or, when it is a
// symbolic link, the file at the end of its chain of links (a relative link
// is read from the link's own folder). That file need not exist: a dangling
// link names the file to make. Empty with errno set when the chain cannot
// be followed (ELOOP for a loop or more than kMaxLinks links).
QString fileBehindLinks(const QString& path);
constexpr int kMaxLinks = 40; // as the kernel follows at most

// Whether this process may replace `path` as replaceFile does: make a file
// in its folder and rename it there, and write `path` itself when it
// exists. By the system's own check for this process, so root may replace a
// read-only file but nothing on a read-only file system. False with errno
// set when it may not.
bool mayReplace(const QString& path);

// Writes `data` whole to a new file beside `path`, and only then renames it
// over `path`; the new file gets the old one's owner and mode (`old`), or
// the usual 0666 less the umask when there is none. False with errno set
// when it cannot: the failed step in `step`, in words with "%1" for the new
// file, the same at every attempt, and that file's (random) name in
// `newFile`; the new file is removed again, and `path` is untouched.
bool replaceFile(const QString& path, const QByteArray& data, const struct stat* old, QString* step,
                 QString* newFile);

} // namespace settings
