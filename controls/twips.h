#pragma once

// Twips: 1/1440 inch. Every position and size the program works with is in
// twips, held as float; this is the only place that turns them into pixels.
// One device-independent pixel is 15 twips, whatever the screen's dpi.

class QWidget;
class QMainWindow;

namespace twips {

constexpr float kPerPixel = 15.0f;

int toPixels(float twips); // rounded to the nearest pixel
float fromPixels(int pixels);

// Placement of a child control inside its parent (twips).
float left(const QWidget* w);
float top(const QWidget* w);
float width(const QWidget* w);
float height(const QWidget* w);
void setTop(QWidget* w, float value);
void setWidth(QWidget* w, float value);
void setHeight(QWidget* w, float value);
void setGeometry(QWidget* w, float left, float top, float width, float height);

// A top-level window: its outer edges and size (frame and title bar
// included, as the user sees it) and its client area (the area below the
// menu bar, inside the frame). Writing the outer size resizes the window so
// that the outer size becomes the value, whatever frame the window manager
// adds; the window stays fixed-size for the user.
float windowLeft(const QWidget* w);
float windowTop(const QWidget* w);
void moveWindow(QWidget* w, float left, float top);
float windowWidth(const QWidget* w);
float windowHeight(const QWidget* w);
// Both sides in one request to the window manager, which places the window
// once: a side written alone would be a move of its own wherever the window
// manager keeps a growing window on the screen.
void setWindowSize(QMainWindow* w, float width, float height);
float clientWidth(const QMainWindow* w);
float clientHeight(const QMainWindow* w);
// The client area's height at the outer width `width`, the outer height
// unchanged: a narrower menu bar may wrap to more lines.
float clientHeightAtWidth(const QMainWindow* w, float width);

// Top-level dialogs: client area at a screen position.
void placeClientArea(QWidget* w, float left, float top, float width, float height);

} // namespace twips
