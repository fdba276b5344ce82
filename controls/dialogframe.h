#pragma once

class QDialog;

// The frame a fixed dialog asks of the window manager, and what the dialog
// does when the window manager offers more than that.
namespace dialogframe {

enum class Buttons {
    None,  // a title bar and a border only
    Close, // also a window menu and a close button
};

// At each showing of `dialog`, its Motif window-manager hints ask for
// exactly that frame, through the decoration and the function hints alike:
// no minimise or maximise button, no resizing; moving, and closing only
// with Buttons::Close. Some window managers (openbox) keep offering
// minimise and close whatever the hints say; a modal dialog minimised
// anyway comes straight back, and its owner with it, so the program never
// seems to be gone.
void install(QDialog* dialog, Buttons buttons);

} // namespace dialogframe
