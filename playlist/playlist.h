#pragma once

#include "platform/listbox.h"

#include <QSet>
#include <QStringList>

// The playlist: full paths in the program's form, kept sorted as
// platform/collation.h says (clip2 before clip10; the order never depends on
// how the items came in), single selection. The selected item is the
// current one. An exact, case-sensitive index beside the list answers "is
// this path in it" in constant time. Once an item is selected, only
// selecting another moves the selection (see platform/listbox.h).
class Playlist final : public ListBox {
    Q_OBJECT
public:
    explicit Playlist(QWidget* parent = nullptr);

    // Index of the current (selected) item, -1 for none.
    int currentIndex() const;
    QString itemText(int k) const;
    void select(int k);

    // Exact, letter case significant.
    bool contains(const QString& path) const { return m_index.contains(path); }

    // Inserts at its sorted place; returns the index.
    int addPath(const QString& path);
    // Inserts many at once; the result equals adding them one by one.
    // Paths already present, and repeats within `paths`, are skipped.
    void addPaths(const QStringList& paths);
    void removeAt(int k);
    void removeAll();

    QStringList items() const { return m_items; }

Q_SIGNALS:
    // A double-click anywhere in the list.
    void dblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QStringList m_items; // mirrors the widget's rows
    QSet<QString> m_index;
};
