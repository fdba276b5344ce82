/*
 * Fills a list box with the names of one folder's files that pass the wildcard filters. Setting a
 * path and refreshing both read the folder through list(), which also records in m_readable
 * whether it could be opened, then sort the names before they become rows. A refresh finds the
 * current file again by name, since its row number may have shifted.
 */
#include "browse/filelistbox.h"

#include "browse/collation.h"
#include "browse/folderlisting.h"
#include "paths/drivemap.h"

#include <QScrollBar>

FileListBox::FileListBox(QWidget* parent) : ListBox(parent) {}

void FileListBox::setPattern(const QString& pattern)
{
    m_pattern = pattern;
    m_filters = pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // "*.avi; *.mpg" gives "*.avi" and "*.mpg".
    for (QString& f : m_filters)
        f = f.trimmed();
}

bool FileListBox::setPath(const QString& folder)
{
    // Answers from the last read, so a pattern changed since then shows only after refresh().
    if (folder == m_path && !m_path.isEmpty())
        return m_readable;
    m_path = folder;
    QStringList names = list();
    // Measured on another thread while this one sorts.
    measureAhead(names);
    collation::sort(names);
    replaceItems(names);
    return m_readable;
}

bool FileListBox::refresh()
{
    const int current = currentRow();
    // Taken before the rows are replaced; empty when no row is current, which skips the search
    // below.
    const QString name = fileName(current);
    const bool wasSelected = selected(current);
    QStringList names = list();
    collation::sort(names);
    // Most often nothing changed: the list, its selection and its view stay
    // as they are.
    if (names.size() == count()) {
        // Both lists are sorted, so the first differing row ends the comparison and forces a
        // rebuild.
        int k = 0;
        while (k < count() && item(k)->text() == names.at(k))
            ++k;
        if (k == count())
            return m_readable;
    }
    keepingView([&] {
        replaceItems(names);
        for (int k = 0; !name.isEmpty() && k < count(); ++k) {
            if (item(k)->text() == name) {
                // NoUpdate makes the row current without selecting it.
                setCurrentRow(k, wasSelected ? QItemSelectionModel::ClearAndSelect
                                             : QItemSelectionModel::NoUpdate);
                break;
            }
        }
    });
    return m_readable;
}

void FileListBox::clearPath()
{
    m_path.clear();
    m_readable = false;
    clear();
}

QStringList FileListBox::list()
{
    QStringList names;
    const QString native = drives::toNative(m_path);
    m_readable = folderlisting::isOpenableFolder(native);
    if (m_readable) {
        // FIFOs, devices, sockets and dangling links are left out; the
        // patterns ignore letter case.
        names = folderlisting::files(native, m_filters);
        names.removeIf([](const QString& n) { return n.contains(QLatin1Char('\\')); });
    }
    return names;
}

QString FileListBox::fileName(int k) const
{
    // Row -1 has no item and gives an empty name.
    const QListWidgetItem* it = item(k);
    return it ? it->text() : QString();
}

bool FileListBox::selected(int k) const
{
    const QListWidgetItem* it = item(k);
    return it && it->isSelected();
}
