#include "playlist/playlist.h"

#include <algorithm>

Playlist::Playlist(QWidget* parent) : QListWidget(parent)
{
    m_collator.setNumericMode(true);
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true); // fast layout for long lists
}

bool Playlist::lessThan(const QString& a, const QString& b) const
{
    const int c = m_collator.compare(a, b);
    return c != 0 ? c < 0 : a < b;
}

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
    const auto at = std::upper_bound(m_items.begin(), m_items.end(), path,
                                     [this](const QString& a, const QString& b) {
                                         return lessThan(a, b);
                                     });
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
    std::sort(fresh.begin(), fresh.end(),
              [this](const QString& a, const QString& b) { return lessThan(a, b); });
    QStringList merged;
    merged.reserve(m_items.size() + fresh.size());
    std::merge(m_items.begin(), m_items.end(), fresh.begin(), fresh.end(),
               std::back_inserter(merged),
               [this](const QString& a, const QString& b) { return lessThan(a, b); });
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
    while (count() > 0)
        removeAt(0);
}
