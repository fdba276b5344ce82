#pragma once

#include <QDialog>
#include <QIcon>

// The About box: the program's title and version. Created for each showing
// (modal, owned by the main window) and destroyed when it closes.
class frmAbout final : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* owner);

    // The program's icon, also used for its windows.
    static QIcon icon();
};
