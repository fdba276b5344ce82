#pragma once

#include <Qt>

// The shift bit set that key and mouse events hand to the program's
// handlers: one bit per modifier held.
namespace shiftstate {

constexpr int kShift = 1;
constexpr int kCtrl = 2;
constexpr int kAlt = 4;
constexpr int kMeta = 8; // no binding uses it

constexpr int fromModifiers(Qt::KeyboardModifiers modifiers)
{
    int shift = 0;
    if (modifiers & Qt::ShiftModifier)
        shift |= kShift;
    if (modifiers & Qt::ControlModifier)
        shift |= kCtrl;
    if (modifiers & Qt::AltModifier)
        shift |= kAlt;
    if (modifiers & Qt::MetaModifier)
        shift |= kMeta;
    return shift;
}

} // namespace shiftstate
