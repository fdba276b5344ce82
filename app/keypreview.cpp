#include "app/keypreview.h"

#include "app/vexlorin.h"
#include "controls/shiftstate.h"
#include "player/mediaplayer.h"

#include <QApplication>
#include <QKeyEvent>

KeyPreview::KeyPreview(Vexlorin* window) : QObject(window), m_window(window)
{
    qApp->installEventFilter(this);
}

bool KeyPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    QWidget* top = widget->window();
    if (top != m_window && top != m_window->ActiveMovie1->presentationWindow())
        return false;
    // An unhandled key travels up to the parents; act on its first delivery
    // only, which goes to the window's focus widget (or the window itself).
    QWidget* first = top->focusWidget() ? top->focusWidget() : top;
    if (widget != first)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const int shift = shiftstate::fromModifiers(key->modifiers());
    if (event->type() == QEvent::KeyPress)
        m_window->FormKeyDown(key->key(), shift);
    else
        m_window->FormKeyUp(key->key(), shift);
    return false;
}
