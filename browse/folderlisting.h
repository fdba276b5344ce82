#pragma once

#include <QString>
#include <QStringList>

// Folders and files in a folder on disk, by native path (the text of
// paths/nativenames.h: every byte of a name kept).
namespace folderlisting {

// A folder that exists and can be listed and entered.
bool isOpenableFolder(const QString& nativeFolder);

// The names in a folder (links followed): its folders that can be listed
// and entered, or its regular files whose names match one of `patterns`
// ("*.avi", letter case ignored).
// Hidden names (starting with ".") are left out, and so are FIFOs, devices,
// sockets and dangling links. Unsorted; empty when the folder cannot be
// read.
QStringList folders(const QString& nativeFolder);
QStringList files(const QString& nativeFolder, const QStringList& patterns);

} // namespace folderlisting
