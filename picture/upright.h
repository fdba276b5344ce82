#pragma once

#include <QByteArray>
#include <cstdint>

struct mpv_node;

// Pictures that a file says to show turned: phones store portrait video as a
// landscape picture and a rotation in the track header. The engine's OpenGL
// renderer turns such pictures as it draws them; its software renderer
// cannot (it crops the stored picture with the turned picture's rectangle,
// and aborts on the assertion that fails there). On that path the engine is
// told to disregard the rotation it reads (video-rotate=no), and turns the
// frames in its own filter chain instead, before they reach the renderer:
// every frame the renderer sees is upright, with no rotation left to apply.
namespace upright {

struct Plan {
    std::int64_t videoTrack = -1; // the engine's id of the track to show; -1: none
    QByteArray filters;           // the engine's "vf" value; empty when nothing to turn
};

// From the engine's "track-list" (an MPV_FORMAT_NODE_ARRAY of maps), read
// before tracks are selected: the video track the engine itself would pick
// (a track flagged default first, then the lowest id; cover pictures never,
// as they are not shown) and the filters that turn it upright.
Plan planFor(const mpv_node& trackList);

// The filter chain that shows upright a picture stored turned by `degrees`
// (clockwise, as the engine reports it). Empty for 0, and for angles that
// are not a multiple of 90: those are shown as stored.
QByteArray filtersFor(int degrees);

} // namespace upright
