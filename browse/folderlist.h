#pragma once

#include "browse/listbox.h"

#include <QHash>

class QFileSystemWatcher;

// A folder list: a current folder and, apart from it, a highlighted entry.
// It shows the path from the drive root down to the current folder, then
// the current folder's subfolders, sorted. Paths are in the program's form:
// "c:\Videos\Old", no trailing "\" except at a drive root ("c:\").
//
// Single clicks and arrow keys only move the highlight; a double-click or
// Enter on an entry makes it current. Folders that cannot be opened, hidden
// folders and names holding a "\" are not listed.
//
// Each drive has a current folder of its own: its root at first, then the
// last folder shown on it (for the run only). setPath("d:") goes there.
//
// Every time a folder is made current, the list scrolls to its top, or as
// far down as needed to show the current folder on its bottom row: the way
// back up stays in view. Entries are indented by depth, less per level the
// deeper the folder, so that the current folder's name shows even ten
// levels down; names that are still too wide scroll sideways.
//
// Passive: it raises change() at every change of the current folder (by the
// user or by setPath), diskChange() when entries are created, deleted or
// renamed in the current folder on disk, and lostFocus() when the focus
// moves to another control of its window; the window decides what to do.
class FolderListBox final : public ListBox {
    Q_OBJECT
public:
    explicit FolderListBox(QWidget* parent = nullptr);

    // The current folder; empty when none could be opened.
    QString path() const { return m_path; }

    // Makes `folder` current and lists it again (also when it already is).
    // A bare drive ("d:") means that drive's current folder, or its root
    // when that folder cannot be opened any more. Returns false, changing
    // nothing, when the folder or its drive cannot be opened.
    bool setPath(const QString& folder);
    // No current folder, no entries.
    void clearPath();
    // Lists the current folder again as it is now on disk, without changing
    // it. The highlight and the view stay where they were, as long as the
    // highlighted folder is still listed. False, changing nothing, when the
    // current folder cannot be opened any more.
    bool refresh();

    // The folder of the highlighted entry; empty when nothing is highlighted.
    QString highlightedPath() const;
    // The folder of entry `row`.
    QString entryPath(int row) const;

    int indentation(int row) const override;

Q_SIGNALS:
    void change();
    void diskChange();
    void lostFocus();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // With `unchanged`: when `folder` is already current and its
    // subfolders are as listed, leaves the entries as they are and sets
    // *unchanged.
    bool open(const QString& folder, bool* unchanged = nullptr);
    void openEntry(int row);
    void revealCurrentFolder();
    void watch(const QString& native);
    void folderChangedOnDisk();

    QString m_path;
    QHash<QString, QString> m_driveFolder; // "d:" -> its current folder
    // The entries: rows 0 .. m_currentRow are the way up from the drive root
    // to the current folder (m_wayUp, their paths), then its subfolders
    // (m_subfolders, sorted names; their paths start with m_prefix).
    QStringList m_wayUp;
    QStringList m_subfolders;
    QString m_prefix;
    int m_currentRow = -1;        // the current folder's entry
    int m_indentStep = 0;         // pixels per level below the root
    bool m_revealPending = false; // to be done once the list shows
    QFileSystemWatcher* const m_watcher;
    bool m_diskChangePending = false;
};
