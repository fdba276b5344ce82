#pragma once

#include <QHash>
#include <QListWidget>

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
// Passive: it raises change() at every change of the current folder (by the
// user or by setPath) and lostFocus() when the focus moves to another
// control of its window; the window decides what losing focus does.
class FolderListBox final : public QListWidget {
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

    // The folder of the highlighted entry; empty when nothing is highlighted.
    QString highlightedPath() const;
    // The folder of entry `row`.
    QString entryPath(int row) const;

Q_SIGNALS:
    void change();
    void lostFocus();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool open(const QString& folder);
    void openEntry(int row);

    QString m_path;
    QHash<QString, QString> m_driveFolder; // "d:" -> its current folder
};
