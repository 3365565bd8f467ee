// The marker icons of a line or row: bookmark, edit, merge, conflict and resolved marks.
#pragma once

#include "ui/framework/Canvas.h"

#include <cstdint>

// The marker icons drawn in the margin of a text panel's line or a folder list's row, from the low seven
// bits of its bookmark, as one picture whatever list draws them.

namespace ondrix::konfa {

class ImageList;

// Draws one image of the list at a point of the canvas, at the device's content scale.
void DrawListImage(ICanvas& canvas, const ImageList& list, int index, int x, int y, double contentScale);
// Draws the marks' icons (bits 0x01 to 0x40) of the global margin images at the point.
void DrawLineMarkerIcons(ICanvas& canvas, int x, int y, uint32_t marks, double contentScale);

} // namespace ondrix::konfa
