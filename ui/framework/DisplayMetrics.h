// The display scale of the whole program and the small metrics windows ask for.
#pragma once

#include "ui/framework/Canvas.h"

#include <cstdint>
#include <optional>

// The display scale of the whole program and the small metrics windows ask for. The display scale is the
// text scale: the font resolution rounded down to 96, 120, 144 or 192 and divided by 96. The device scale
// (GDK_SCALE) only chooses the resolution of bitmaps and never multiplies geometry.

class wxWindow;

namespace ondrix::konfa {

// 96, 120, 144 or 192: the resolution rounded down to the nearest of them (96 below 120).
int DpiBucketOf(double dpi);

// The program's resolution bucket, read from the toolkit's font resolution on first use (96 without a
// display); tests set it.
int GetDisplayDpi();
void SetDisplayDpi(int dpiBucket);
// The screen's font resolution as the toolkit lays text out at it (not rounded); 0 without a display.
double GetScreenTextResolution();
double GetDisplayScale();
// 0.5 when the integer part of the display scale is odd, 0 otherwise: where one-pixel lines fall on pixels.
double GetHalfPixelOffset();
// int(k · s): a size of k pixels at 96 dpi, truncated toward zero.
int ScaleSize(double pixelsAt96);

// The system menu font and the line height of a font (of the default GUI font when none is given).
LogFont CreateMenuFont();
int GetFontLineHeight(const std::optional<LogFont>& font);

// The largest width or height a window takes and the farthest it is placed from the origin either way:
// the X protocol's 16-bit coordinates. Sizes from callers and settings are brought within them where
// they enter, so no sum of sizes and margins overflows further on.
constexpr int kLargestWindowExtent = 32767;
// A width or height within 1 to kLargestWindowExtent; a position within ±kLargestWindowExtent.
int ClampWindowExtent(int64_t extent);
int ClampWindowPosition(int64_t position);

// The work area of the monitor nearest the rectangle (the primary one when it touches none).
Rect GetMonitorWorkArea(const Rect& rect);
// The window rectangle made to fit the work area: no wider or taller than it, moved inside it. An empty
// area leaves the rectangle as it is.
Rect FitIntoWorkArea(const Rect& wanted, const Rect& area);

} // namespace ondrix::konfa
