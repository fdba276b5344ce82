#include "playlist/playlist.h"

#include "platform/collation.h"

#include <QMouseEvent>
#include <algorithm>

Playlist::Playlist(QWidget* parent) : ListBox(parent) {}

int Playlist::currentIndex() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

QString Playlist::itemText(int k) const
{
    return k >= 0 && k < m_items.size() ? m_items.at(k) : QString();
}

void Playlist::select(int k)
{
    if (k < 0 || k >= count())
        return;
    setCurrentRow(k, QItemSelectionModel::ClearAndSelect);
}

int Playlist::addPath(const QString& path)
{
    const auto at = std::upper_bound(m_items.begin(), m_items.end(), path, collation::lessThan);
    const int k = static_cast<int>(at - m_items.begin());
    m_items.insert(k, path);
    m_index.insert(path);
    insertItem(k, path);
    return k;
}

void Playlist::addPaths(const QStringList& paths)
{
    QStringList fresh;
    fresh.reserve(paths.size());
    for (const QString& path : paths) {
        if (!m_index.contains(path)) {
            m_index.insert(path);
            fresh.append(path);
        }
    }
    if (fresh.isEmpty())
        return;
    // The order is total, so sorting the new paths and merging them in gives
    // exactly the list that inserting them one at a time would.
    collation::sort(fresh);
    QStringList merged;
    merged.reserve(m_items.size() + fresh.size());
    std::merge(m_items.begin(), m_items.end(), fresh.begin(), fresh.end(),
               std::back_inserter(merged), collation::lessThan);
    m_items = std::move(merged);
    setUpdatesEnabled(false);
    clear();
    addItems(m_items);
    setUpdatesEnabled(true);
}

void Playlist::removeAt(int k)
{
    if (k < 0 || k >= m_items.size())
        return;
    m_index.remove(m_items.at(k));
    m_items.removeAt(k);
    delete takeItem(k);
}

void Playlist::removeAll()
{
    // Same end state as removing the first item until none is left, without
    // the cost of one view update per item.
    m_items.clear();
    m_index.clear();
    clear();
}

void Playlist::mouseDoubleClickEvent(QMouseEvent* event)
{
    ListBox::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        Q_EMIT dblClick();
}
