#pragma once

#include <QComboBox>

// A drop-down list of the drives of paths/drivemap.h, each shown with its
// letter and name ("c: [home]"). A drive whose folder is missing is still
// listed (like a drive with no medium); opening it is what fails.
//
// Passive: it raises change() when the user chooses another drive; setDrive()
// from code raises nothing.
class DriveListBox final : public QComboBox {
    Q_OBJECT
public:
    explicit DriveListBox(QWidget* parent = nullptr);

    // The drive shown, as its letter: "c:".
    QString drive() const { return m_drive; }

    // Shows the drive named by the first two characters of `drive` (letter
    // case ignored). Returns false, changing nothing, for a drive that does
    // not exist or whose folder cannot be opened.
    bool setDrive(const QString& drive);

    // Adds the drives of volumes mounted since the list was made (each
    // with the next free letter). A drive whose volume went away stays
    // listed, as one with no medium. Raises nothing.
    void refresh();

Q_SIGNALS:
    void change();

private:
    void chosen(int index);

    QString m_drive;
};
