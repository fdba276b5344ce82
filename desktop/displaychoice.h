#pragma once

// Which windowing system the program opens its windows on, chosen before
// the application object exists (the toolkit aborts the process when the
// platform it is given cannot start).
//
// X11 wherever an X display answers, directly or through a Wayland
// desktop's XWayland: window positions, which the program saves and
// restores, work only there. Qt's Wayland platform where a Wayland
// compositor answers and no X display does. Neither: no window at all.
namespace displaychoice {

// Sets QT_QPA_PLATFORM to the platform chosen, unless the user has set it
// (then an X11 or Wayland choice is checked; any other is the toolkit's
// business). Each display is tried on a thread of its own, within a second:
// one that keeps the connection waiting (frozen, full, answering garbage)
// counts as none, and its thread is left waiting. False, after one line on
// stderr that names the display, when no display the program can use
// answers.
bool choose();

// Whether the Wayland compositor that WAYLAND_DISPLAY (or WAYLAND_SOCKET)
// names takes a connection and answers the toolkit's first question (its
// globals) with well-formed events. May block for good: for a thread the
// caller may leave waiting.
bool waylandDisplayWorks();

// Held while the application object is created: should the toolkit still
// fail to start its platform (its plugin missing or broken), the process
// says so in one line on stderr and ends with status 1 instead of aborting.
// What the toolkit says about loading plugins meanwhile is passed on only
// when it starts.
class StartGuard {
public:
    StartGuard();
    ~StartGuard();
    StartGuard(const StartGuard&) = delete;
    StartGuard& operator=(const StartGuard&) = delete;
};

} // namespace displaychoice
