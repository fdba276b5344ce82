#pragma once

#include "browse/listbox.h"

#include <QHash>
#include <QStringList>

// The playlist: full paths in the program's form, kept sorted as
// browse/collation.h says (clip2 before clip10; the order never depends on
// how the items came in), single selection. The selected item is the
// current one. Once an item is selected, only selecting another moves the
// selection (see browse/listbox.h).
//
// The list's rows are the one record of its items. An exact, case-sensitive
// index answers "is this path in it" in constant time; it follows the rows
// through the list's model, so no call, this class's or the list widget's
// own, can put the two out of step.
class Playlist final : public ListBox {
    Q_OBJECT
public:
    explicit Playlist(QWidget* parent = nullptr);
    ~Playlist() override;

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

    QStringList items() const;

private:
    void indexRows(int first, int last);
    void unindexRows(int first, int last);
    void reindex();

    QHash<QString, int> m_index; // path -> how many rows hold it
};
