#include "browse/drivelist.h"

#include "paths/drivemap.h"

#include <QFileInfo>

DriveListBox::DriveListBox(QWidget* parent) : QComboBox(parent)
{
    for (const drives::Drive& d : drives::list())
        addItem(d.label, d.letter);
    setCurrentIndex(0);
    m_drive = currentData().toString();
    connect(this, &QComboBox::activated, this, &DriveListBox::chosen);
}

void DriveListBox::refresh()
{
    // Letters are never given twice in a run, so a new drive only ever
    // comes after the known ones (before z:, which is always last).
    for (const drives::Drive& d : drives::list()) {
        if (findData(d.letter) < 0)
            insertItem(count() - 1, d.label, d.letter);
    }
}

bool DriveListBox::setDrive(const QString& drive)
{
    const QString letter = drive.left(2).toLower();
    const int index = findData(letter);
    if (index < 0)
        return false;
    const QFileInfo root(drives::rootOf(letter));
    if (!root.isDir() || !root.isReadable() || !root.isExecutable())
        return false;
    setCurrentIndex(index);
    m_drive = letter;
    return true;
}

void DriveListBox::chosen(int index)
{
    const QString letter = itemData(index).toString();
    if (letter == m_drive)
        return;
    m_drive = letter;
    Q_EMIT change();
}
