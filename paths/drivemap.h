#pragma once

#include <QList>
#include <QString>
#include <functional>

// Drives on Linux. The program's paths have a drive ("c:") and "\"
// separators; on disk they map to native folders:
//   c:        the user's home folder, shown as "c: [home]"
//   d: .. y:  each mounted volume under /media/USER, /run/media/USER and /mnt,
//             shown with the volume's name
//   z:        the root "/", shown as "z: [/]"
// This is the only code that knows native paths use "/".
//
// A letter names the same volume (by its mount folder) for the whole run.
// The volumes mounted when the mapping is first used get their letters in
// order (the system's sorted by folder); one mounted later gets the next
// letter not yet given, wherever its folder sorts. A volume that goes away
// keeps its letter, without a folder, until it comes back. The mount table
// is read again only when the system reports a change, so converting a path
// never touches the file system.
namespace drives {

struct Volume {
    QString root; // native folder
    QString name; // shown in the drive list
};

struct Drive {
    QString letter; // "c:"
    QString label;  // "c: [home]"
    QString root;   // native folder; empty while the drive's volume is not mounted
};

// All drives, c: first and z: last, the volumes in the order of their letters.
QList<Drive> list();

// The mounted volumes (d: onwards) come from this provider; tests replace it
// to add a drive whose folder is missing or unreadable, or to mount and
// unmount volumes. Passing an empty function restores the system's own
// list, read afresh. Either way the letters are given afresh.
using VolumeProvider = std::function<QList<Volume>()>;
void setVolumeProvider(VolumeProvider provider);

// The native folder of a drive such as "c:" (letter case ignored), or an
// empty string for a drive that does not exist or whose volume is not
// mounted.
QString rootOf(const QString& drive);

// "c:\Videos\clip.avi" -> "/home/me/Videos/clip.avi". A path whose drive is
// unknown or not mounted, that does not start with a drive, or that holds a
// NUL (which no native path can), gives an empty string.
QString toNative(const QString& path);

// "/home/me/Videos" -> "c:\Videos". Picks the drive with the longest root
// that holds the path; an empty string when the native path holds a "\"
// (it cannot be written in the program's form) or a NUL.
QString fromNative(const QString& nativePath);

// "c:\Videos\clip.avi" -> "clip.avi": what follows the last "\" (the whole
// path when there is none; only "\" separates folders in this form).
QString baseName(const QString& path);

} // namespace drives
