#include "browse/folderlist.h"

#include "browse/collation.h"
#include "browse/folderlisting.h"
#include "paths/drivemap.h"

#include <QFileSystemWatcher>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>

namespace {

// Indentation per level below the drive root (pixels): the full step for
// shallow folders; deeper down the levels share kIndentBudget, but never
// shrink below kMinIndentStep.
constexpr int kIndentStep = 10;
constexpr int kIndentBudget = 40;
constexpr int kMinIndentStep = 3;

bool canOpen(const QString& native)
{
    return folderlisting::isOpenableFolder(native);
}

// "C:\Videos\.\Old\" -> "c:\Videos\Old"; "c:" stays a bare drive. Empty when
// the text is not a path in the program's form.
QString normalised(const QString& folder)
{
    if (folder.size() < 2 || folder.at(1) != QLatin1Char(':') || !folder.at(0).isLetter() ||
        folder.contains(QLatin1Char('/')))
        return {};
    const QString drive = folder.left(2).toLower();
    if (folder.size() == 2)
        return drive;
    if (folder.at(2) != QLatin1Char('\\'))
        return {};
    QStringList parts;
    for (const QString& part : folder.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return drive + QLatin1Char('\\') + parts.join(QLatin1Char('\\'));
}

} // namespace

FolderListBox::FolderListBox(QWidget* parent)
    : ListBox(parent), m_watcher(new QFileSystemWatcher(this))
{
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &FolderListBox::folderChangedOnDisk);
}

bool FolderListBox::setPath(const QString& folder)
{
    const QString target = normalised(folder);
    if (target.isEmpty())
        return false;
    if (target.size() == 2) {
        const QString remembered = m_driveFolder.value(target);
        if (!remembered.isEmpty() && open(remembered))
            return true;
        return open(target + QLatin1Char('\\'));
    }
    return open(target);
}

void FolderListBox::clearPath()
{
    m_path.clear();
    m_subfolders.clear();
    m_wayUp.clear();
    m_prefix.clear();
    m_currentRow = -1;
    watch(QString());
    clear();
}

bool FolderListBox::refresh()
{
    if (m_path.isEmpty())
        return false;
    const QString highlighted = highlightedPath();
    const bool revealPending = m_revealPending;
    bool opened = false;
    keepingView([&] {
        bool unchanged = false;
        opened = open(m_path, &unchanged);
        if (!opened || unchanged)
            return;
        m_revealPending = revealPending;
        for (int k = 0; k < count(); ++k) {
            if (entryPath(k) == highlighted) {
                setCurrentRow(k, QItemSelectionModel::ClearAndSelect);
                break;
            }
        }
    });
    return opened;
}

int FolderListBox::indentation(int row) const
{
    if (row < 0 || row >= count())
        return 0;
    // The way up is one level per row; the subfolders are one below the
    // current folder.
    return qMin(row, m_currentRow + 1) * m_indentStep;
}

bool FolderListBox::open(const QString& folder, bool* unchanged)
{
    const QString native = drives::toNative(folder);
    if (!canOpen(native))
        return false;

    QStringList subfolders = folderlisting::folders(native);
    subfolders.removeIf([](const QString& name) { return name.contains(QLatin1Char('\\')); });
    collation::sort(subfolders);

    // Read again, the same folder with the same subfolders: the entries,
    // the highlight and the view stay as they are.
    if (unchanged && folder == m_path && subfolders == m_subfolders) {
        *unchanged = true;
        return true;
    }

    const QString drive = folder.left(2);
    const QString root = drive + QLatin1Char('\\');
    const QStringList parts = folder.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);

    m_wayUp = QStringList{root};
    QStringList texts{root};
    QString path = drive;
    for (const QString& part : parts) {
        path += QLatin1Char('\\') + part;
        m_wayUp.append(path);
        texts.append(part);
    }
    const int currentRow = static_cast<int>(parts.size());
    m_prefix = folder.size() == 3 ? folder : folder + QLatin1Char('\\');
    m_subfolders = subfolders;

    setUpdatesEnabled(false);
    clear();
    m_currentRow = currentRow;
    // All entries in one insertion: an entry made with the list as its
    // parent is looked for among all the entries before it (quadratic in
    // a folder of thousands of subfolders).
    addItems(texts + subfolders);
    for (int k = 0; k < count(); ++k)
        item(k)->setIcon(k <= currentRow ? openIcon : closedIcon);
    const int deepest = currentRow + (subfolders.isEmpty() ? 0 : 1);
    m_indentStep =
        deepest == 0 ? kIndentStep : qBound(kMinIndentStep, kIndentBudget / deepest, kIndentStep);
    indentationChanged();
    setCurrentRow(currentRow, QItemSelectionModel::ClearAndSelect);
    setUpdatesEnabled(true);
    revealCurrentFolder();

    const bool changed = folder != m_path;
    m_path = folder;
    m_driveFolder.insert(drive, folder);
    watch(native);
    if (changed)
        Q_EMIT change();
    return true;
}

// The current folder's row is its depth; every row above it is one of its
// parents. From the top of the list, scrolling just far enough to show the
// current folder leaves it on the bottom row with as many parents above it
// as fit.
void FolderListBox::revealCurrentFolder()
{
    // A list that is not shown has no final view size yet.
    m_revealPending = !isVisible();
    if (m_revealPending)
        return;
    executeDelayedItemsLayout();
    scrollToTop();
    horizontalScrollBar()->setValue(0);
    if (QListWidgetItem* current = item(m_currentRow))
        scrollToItem(current, QAbstractItemView::EnsureVisible);
}

void FolderListBox::watch(const QString& native)
{
    const QStringList watched = m_watcher->directories();
    if (watched == QStringList{native})
        return;
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    if (!native.isEmpty())
        m_watcher->addPath(native);
}

// One burst of changes on disk (a copy of many files, say) is one
// diskChange(): the watcher's reports are gathered until control returns
// to the event loop.
void FolderListBox::folderChangedOnDisk()
{
    if (m_diskChangePending)
        return;
    m_diskChangePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_diskChangePending = false;
            Q_EMIT diskChange();
        },
        Qt::QueuedConnection);
}

QString FolderListBox::highlightedPath() const
{
    return entryPath(currentRow());
}

QString FolderListBox::entryPath(int row) const
{
    if (row < 0 || row >= count())
        return {};
    return row <= m_currentRow ? m_wayUp.value(row) : m_prefix + item(row)->text();
}

void FolderListBox::openEntry(int row)
{
    const QString target = entryPath(row);
    if (target.isEmpty())
        return;
    // An entry that can no longer be opened (removed meanwhile): show the
    // current folder as it is now instead.
    if (!setPath(target) && !m_path.isEmpty())
        setPath(m_path);
}

void FolderListBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        openEntry(currentRow());
        event->accept();
        return;
    }
    ListBox::keyPressEvent(event);
}

void FolderListBox::showEvent(QShowEvent* event)
{
    ListBox::showEvent(event);
    if (m_revealPending)
        revealCurrentFolder();
}

void FolderListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        event->accept();
        return;
    }
    openEntry(index.row());
    event->accept();
}

void FolderListBox::focusOutEvent(QFocusEvent* event)
{
    ListBox::focusOutEvent(event);
    // Switching to another application or opening a menu is not leaving the
    // control; moving the focus to another control of the window is.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        Q_EMIT lostFocus();
}
