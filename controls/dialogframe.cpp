/*
 * Asks the window manager for a fixed dialog's frame and brings a minimised modal dialog back.
 * Installing creates an event filter that the dialog owns, so nothing has to be removed by hand.
 * Each show event queues a write of the hints, and minimising a modal dialog queues its restoring.
 * Both run from the event loop, so they check again that the dialog is still visible.
 */
#include "controls/dialogframe.h"

#include "x11/x11.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace dialogframe {

namespace {

// The Motif window-manager hints (_MOTIF_WM_HINTS), as window managers read
// them: flags, functions, decorations, input mode, status.
constexpr std::uint32_t kHasFunctions = 1u << 0;
constexpr std::uint32_t kHasDecorations = 1u << 1;
constexpr std::uint32_t kFunctionMove = 1u << 2;
constexpr std::uint32_t kFunctionClose = 1u << 5;
constexpr std::uint32_t kDecorBorder = 1u << 1;
constexpr std::uint32_t kDecorTitle = 1u << 3;
constexpr std::uint32_t kDecorMenu = 1u << 4;

void writeMotifHints(QDialog* dialog, Buttons buttons)
{
    xcb_connection_t* connection = x11::connection();
    if (!connection || !dialog->windowHandle())
        return;
    const char name[] = "_MOTIF_WM_HINTS";
    // Waits for the server's reply, which is allocated with malloc and so is released with free()
    // below; the length leaves out the terminating zero.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return;
    const bool close = buttons == Buttons::Close;
    // With Close the first three words are 3, 36 and 26; with None they are 3, 4 and 10.
    const std::array<std::uint32_t, 5> hints{
        kHasFunctions | kHasDecorations,
        kFunctionMove | (close ? kFunctionClose : 0u),
        kDecorBorder | kDecorTitle | (close ? kDecorMenu : 0u),
        0,
        0,
    };
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(dialog->winId()), atom->atom, atom->atom, 32,
                        hints.size(), hints.data());
    // xcb buffers requests, so without a flush the hints could wait there unsent.
    xcb_flush(connection);
    free(atom);
}

void restore(QWidget* window)
{
    // Clears just the minimised bit, so a maximised window comes back maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
}

class FrameKeeper final : public QObject {
public:
    FrameKeeper(QDialog* dialog, Buttons buttons)
        : QObject(dialog), m_dialog(dialog), m_buttons(buttons)
    {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_dialog)
            return false;
        if (event->type() == QEvent::Show) {
            // The toolkit writes hints of its own as the window maps, after
            // this event: ours go after it.
            QTimer::singleShot(0, this, [this] {
                if (m_dialog && m_dialog->isVisible())
                    writeMotifHints(m_dialog, m_buttons);
            });
        } else if (event->type() == QEvent::WindowStateChange && m_dialog->isModal() &&
                   m_dialog->isMinimized()) {
            QTimer::singleShot(0, this, [this] {
                if (!m_dialog || !m_dialog->isVisible())
                    return;
                // The parent may be a control inside a window, hence window(). The owner is
                // restored first, so that the dialog is raised and activated last.
                if (QWidget* owner =
                        m_dialog->parentWidget() ? m_dialog->parentWidget()->window() : nullptr)
                    restore(owner);
                restore(m_dialog);
                m_dialog->raise();
                m_dialog->activateWindow();
            });
        }
        // The events are only observed; the dialog still handles them itself.
        return false;
    }

private:
    QPointer<QDialog> m_dialog;
    Buttons m_buttons;
};

} // namespace

void install(QDialog* dialog, Buttons buttons)
{
    new FrameKeeper(dialog, buttons);
}

} // namespace dialogframe
