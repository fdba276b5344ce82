#include "playlist/playlist.h"

#include "browse/collation.h"

#include <QSet>
#include <algorithm>

Playlist::Playlist(QWidget* parent) : ListBox(parent)
{
    const QAbstractItemModel* rows = model();
    connect(rows, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { indexRows(first, last); });
    connect(rows, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { unindexRows(first, last); });
    // Anything else that can change the rows' texts: rebuild the index.
    connect(rows, &QAbstractItemModel::modelReset, this, &Playlist::reindex);
    connect(rows, &QAbstractItemModel::dataChanged, this, &Playlist::reindex);
    connect(rows, &QAbstractItemModel::layoutChanged, this, &Playlist::reindex);
}

Playlist::~Playlist()
{
    // The list widget empties its rows after this class is gone; the index
    // must not hear of it then.
    disconnect(model(), nullptr, this, nullptr);
}

void Playlist::indexRows(int first, int last)
{
    for (int k = first; k <= last; ++k)
        ++m_index[item(k)->text()];
}

void Playlist::unindexRows(int first, int last)
{
    for (int k = first; k <= last; ++k) {
        const auto at = m_index.find(item(k)->text());
        if (at != m_index.end() && --at.value() <= 0)
            m_index.erase(at);
    }
}

void Playlist::reindex()
{
    m_index.clear();
    if (count() > 0)
        indexRows(0, count() - 1);
}

int Playlist::currentIndex() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

QString Playlist::itemText(int k) const
{
    return k >= 0 && k < count() ? item(k)->text() : QString();
}

QStringList Playlist::items() const
{
    QStringList paths;
    paths.reserve(count());
    for (int k = 0; k < count(); ++k)
        paths.append(item(k)->text());
    return paths;
}

void Playlist::select(int k)
{
    if (k < 0 || k >= count())
        return;
    setCurrentRow(k, QItemSelectionModel::ClearAndSelect);
}

int Playlist::addPath(const QString& path)
{
    // The rows are sorted: the first row that sorts after the path.
    int low = 0;
    int high = count();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (collation::lessThan(path, item(mid)->text()))
            high = mid;
        else
            low = mid + 1;
    }
    insertItem(low, path);
    return low;
}

void Playlist::addPaths(const QStringList& paths)
{
    QStringList fresh;
    fresh.reserve(paths.size());
    QSet<QString> seen;
    for (const QString& path : paths) {
        if (!m_index.contains(path) && !seen.contains(path)) {
            seen.insert(path);
            fresh.append(path);
        }
    }
    if (fresh.isEmpty())
        return;
    // The order is total, so sorting the new paths and merging them in gives
    // exactly the list that inserting them one at a time would.
    collation::sort(fresh);
    const QStringList present = items();
    QStringList merged;
    merged.reserve(present.size() + fresh.size());
    std::merge(present.begin(), present.end(), fresh.begin(), fresh.end(),
               std::back_inserter(merged), collation::lessThan);
    setUpdatesEnabled(false);
    clear();
    addItems(merged);
    setUpdatesEnabled(true);
}

void Playlist::removeAt(int k)
{
    if (k < 0 || k >= count())
        return;
    delete takeItem(k);
}

void Playlist::removeAll()
{
    // Same end state as removing the first item until none is left, without
    // the cost of one view update per item.
    clear();
}
