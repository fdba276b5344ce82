/*
 * Turns a folder in the program's path form into the rows of a list, keeping the current folder
 * apart from the highlighted row. setPath() cleans the text and settles what a bare drive means;
 * open() then checks the folder, reads its subfolders and rebuilds the rows. Each row carries its
 * full path and depth as item data: the delegate indents by the depth, and Enter or a double-click
 * sends the path back through setPath(). A folder becomes current, and its drive's remembered one,
 * only at the end of a successful open().
 */
#include "platform/folderlist.h"

#include "platform/collation.h"
#include "platform/drivemap.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kDepthRole = Qt::UserRole + 1;
constexpr int kIndentPixels = 12;

// Indents each entry by its depth below the drive root.
class IndentDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem indented = option;
        // Only the left edge moves: an entry at depth 2 starts 24 pixels in and keeps its right
        // edge.
        indented.rect.adjust(index.data(kDepthRole).toInt() * kIndentPixels, 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }
};

// Listing a folder takes read permission and reaching what is in it takes execute permission, so
// both are asked for.
bool canOpen(const QString& native)
{
    const QFileInfo info(native);
    return !native.isEmpty() && info.isDir() && info.isReadable() && info.isExecutable();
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
        // Resolved in the text alone, without looking at the disk. At the root there is nothing to
        // remove, so "c:\..\Videos" becomes "c:\Videos".
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    // With no parts left this gives "c:\", the one result that ends in a backslash.
    return drive + QLatin1Char('\\') + parts.join(QLatin1Char('\\'));
}

} // namespace

FolderListBox::FolderListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setItemDelegate(new IndentDelegate(this));
}

bool FolderListBox::setPath(const QString& folder)
{
    const QString target = normalised(folder);
    if (target.isEmpty())
        return false;
    // Two characters can only be a bare drive: normalised() gives every longer path a backslash
    // after the colon.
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
    // m_driveFolder is kept, so a later setPath("c:") still finds that drive's last folder.
    // change() is not raised.
    m_path.clear();
    clear();
}

// Expects `folder` as normalised() leaves it, since the drive and the parts are cut out at fixed
// offsets. Whatever can refuse comes before the list is cleared, so a false return leaves the rows
// and m_path as they were.
bool FolderListBox::open(const QString& folder)
{
    const QString native = drives::toNative(folder);
    if (!canOpen(native))
        return false;

    QStringList subfolders;
    const QDir dir(native);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort)) {
        // A backslash in a name would read as a separator once the name is part of a path, and the
        // entry would lead elsewhere.
        if (!name.contains(QLatin1Char('\\')) && canOpen(dir.filePath(name)))
            subfolders.append(name);
    }
    collation::sort(subfolders);

    const QString drive = folder.left(2);
    const QString root = drive + QLatin1Char('\\');
    const QStringList parts = folder.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);

    setUpdatesEnabled(false);
    clear();
    auto add = [this](const QIcon& icon, const QString& text, const QString& path, int depth) {
        auto* entry = new QListWidgetItem(icon, text, this);
        entry->setData(kPathRole, path);
        entry->setData(kDepthRole, depth);
    };
    add(openIcon, root, root, 0);
    // Grows with each part: for "c:\Videos\Old" the rows carry "c:\Videos" at depth 1, then
    // "c:\Videos\Old" at depth 2.
    QString path = drive;
    for (int i = 0; i < parts.size(); ++i) {
        path += QLatin1Char('\\') + parts.at(i);
        add(openIcon, parts.at(i), path, i + 1);
    }
    // Taken before the subfolders are added, while the last row is still the current folder.
    const int currentRow = count() - 1;
    // Three characters are a drive root, which already ends in a backslash and must not get a
    // second.
    const QString prefix = folder.size() == 3 ? folder : folder + QLatin1Char('\\');
    for (const QString& name : std::as_const(subfolders))
        add(closedIcon, name, prefix + name, static_cast<int>(parts.size()) + 1);
    setCurrentRow(currentRow, QItemSelectionModel::ClearAndSelect);
    setUpdatesEnabled(true);

    // Compared before m_path takes the new value. The signal comes last, so a slot finds the rows
    // and path() in agreement; listing the same folder again raises nothing.
    const bool changed = folder != m_path;
    m_path = folder;
    m_driveFolder.insert(drive, folder);
    if (changed)
        Q_EMIT change();
    return true;
}

QString FolderListBox::highlightedPath() const
{
    return entryPath(currentRow());
}

QString FolderListBox::entryPath(int row) const
{
    const QListWidgetItem* entry = item(row);
    return entry ? entry->data(kPathRole).toString() : QString();
}

void FolderListBox::openEntry(int row)
{
    // A copy of the path, because setPath() deletes the entry it came from when it rebuilds the
    // list.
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
    QListWidget::keyPressEvent(event);
}

void FolderListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !index.isValid()) {
        event->accept();
        return;
    }
    // The rebuild leaves `index` stale, so it is not used after this call.
    openEntry(index.row());
    event->accept();
}

void FolderListBox::focusOutEvent(QFocusEvent* event)
{
    QListWidget::focusOutEvent(event);
    // Switching to another application or opening a menu is not leaving the
    // control; moving the focus to another control of the window is.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        Q_EMIT lostFocus();
}
