#pragma once

#include "browse/listbox.h"

#include <QStringList>

// A list of the files in one folder whose names match a set of wildcard
// patterns: names only (no folder), sorted as browse/collation.h says,
// single selection. Only regular files and links to regular files are
// listed; folders, FIFOs, devices, sockets, dangling links, hidden files and
// names holding a "\" (which the program's paths cannot carry) are not.
//
// The current item (currentRow(), -1 for none) and its selected state are
// separate, as in any item view: keyboard focus can rest on an item that is
// not selected. Once an item is selected, only selecting another moves the
// selection (see browse/listbox.h).
//
// Passive: it raises dblClick() and takes a folder; the window decides.
class FileListBox final : public ListBox {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);

    // Patterns separated by ";", such as "*.avi;*.mpg"; matched without
    // regard to letter case. Takes effect at the next setPath() or refresh().
    void setPattern(const QString& pattern);
    QString pattern() const { return m_pattern; }

    // The folder shown, in the program's form ("c:\Videos"); empty for none.
    QString path() const { return m_path; }

    // Shows the matching files of `folder`. A folder that cannot be read
    // gives an empty list and false. Setting the folder already shown does
    // not read it again; refresh() does.
    bool setPath(const QString& folder);
    // Reads the folder shown again, as it is now on disk. The current file
    // stays current (and selected, if it was) and the view stays where it
    // was, as long as the file is still there.
    bool refresh();
    // No folder, no items.
    void clearPath();

    QString fileName(int k) const;
    bool selected(int k) const;

private:
    // The matching names of the folder, unsorted; sets m_readable.
    QStringList list();

    QString m_pattern;
    QStringList m_filters;
    QString m_path;
    bool m_readable = false;
};
