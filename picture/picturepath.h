#pragma once

#include <QByteArray>

// How the engine's pictures reach the screen.
//   OpenGL:   the engine draws through OpenGL into the picture's window
//             (cheap where a GPU does the work).
//   Software: the engine converts and scales each frame on the CPU, once,
//             straight into the window's image, which the toolkit puts on
//             the screen (on X11 through shared memory). Where OpenGL is
//             itself a software rasteriser this costs about half as much.
enum class PicturePath { OpenGL, Software };

namespace picturepath {

// Starts asking, in a child process, which OpenGL renderer this display
// gives. Call at the very start of the program, before any thread exists;
// the program goes on meanwhile. The question is asked apart so that the
// program never loads an OpenGL driver it will not use: a software
// rasteriser alone costs some 50 MB.
void beginProbe();

// The path players take: OpenGL where the OpenGL renderer is a GPU's,
// Software where it is a software rasteriser (llvmpipe, softpipe, swrast)
// or where OpenGL does not work at all. Decided once per process, at the
// first call (from the probe begun, or a probe made then), unless forced.
PicturePath chosen();

// Tests and benchmarks only: every player made from now on takes `path`,
// whatever the machine has. There is no user setting.
void force(PicturePath path);

// What this display's OpenGL calls for, asked anew (chosen() asks once).
PicturePath probe();

// Whether the X display ($DISPLAY) lets programs draw on its GPU directly
// (DRI3, DRI2, or NVIDIA's own GLX). Without, OpenGL there can only be a
// software rasteriser.
bool displayRendersDirectly();

// The OpenGL renderer's name (GL_RENDERER) on the display the program
// opens (the X display, or the Wayland compositor where QT_QPA_PLATFORM
// says wayland), asked through EGL; empty when OpenGL does not work there.
// Loads the OpenGL driver into the calling process: the probe calls it in a
// process of its own.
QByteArray openGlRenderer();

// "opengl" or "software".
const char* name(PicturePath path);

// Whether an OpenGL renderer string (GL_RENDERER) names one of Mesa's
// software rasterisers.
bool isSoftwareRenderer(const QByteArray& renderer);

} // namespace picturepath
