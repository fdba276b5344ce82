#include "player/fullscreenwindow.h"

#include "x11/x11.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

FullScreenWindow::FullScreenWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // The program ends with its main window, never with this one.
    setAttribute(Qt::WA_QuitOnClose, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

void FullScreenWindow::present(QWidget* stage, QScreen* screen)
{
    setGeometry(screen->geometry());
    stage->setParent(this);
    stage->setGeometry(rect());
    stage->show();
    showFullScreen();
    activateWindow();
    setFocus();
}

void FullScreenWindow::release(QWidget* host)
{
    // Nothing more is drawn here, not even where the stage leaves: until
    // this window goes, the screen keeps the last full-screen picture
    // rather than black. The window's exposures are swallowed (the filter),
    // and so are the widget's own repaints, which the stage leaving and the
    // window losing its activation ask for.
    if (QWindow* const native = windowHandle()) {
        x11::leaveExposedAreasAlone(native);
        native->installEventFilter(this);
    }
    m_released = true;
    setUpdatesEnabled(false);
    for (QWidget* stage : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        stage->setParent(host);
        stage->setGeometry(host->rect());
        stage->show();
    }
}

void FullScreenWindow::giveBack(QWidget* host)
{
    release(host);
    hide();
    deleteLater();
}

bool FullScreenWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (m_released && watched == windowHandle() &&
        (event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest))
        return true;
    return QWidget::eventFilter(watched, event);
}

void FullScreenWindow::keyPressEvent(QKeyEvent* event)
{
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (event->key() == Qt::Key_Escape || (enter && mods == Qt::AltModifier)) {
        QTimer::singleShot(0, this, &FullScreenWindow::leaveRequested);
        return;
    }
    QWidget::keyPressEvent(event);
}

void FullScreenWindow::resizeEvent(QResizeEvent*)
{
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setGeometry(rect());
}

void FullScreenWindow::closeEvent(QCloseEvent* event)
{
    if (event->spontaneous()) {
        // The window manager's close: it stays until the main window's close
        // takes the picture back.
        event->ignore();
        QTimer::singleShot(0, this, &FullScreenWindow::closeRequested);
        return;
    }
    Q_EMIT closing();
    event->accept();
}
