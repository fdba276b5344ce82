#pragma once

#include <QDialog>
#include <QIcon>

class QKeyEvent;
class QLabel;
class QPushButton;

// The About box: the program's title and version. Created for each showing
// (modal, owned by the main window) and destroyed when it closes, by its OK
// button (which Enter and Esc press) or by its title bar's close button.
// Each control's object name is its own name, so tests can find it.
class frmAbout final : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* owner);

    // The box's own picture (32 x 32, 16 colours).
    static QIcon icon();

    QPushButton* const cmdOK;
    QLabel* const picIcon;
    QLabel* const lblDescription;
    QLabel* const lblTitle;
    QLabel* const lblVersion;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormLoad();
    void cmdOKClick();
};
