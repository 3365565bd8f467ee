// The painter of slide-show pictures: the printed pages of a text comparison drawn into pixels of the slide
// size.
#pragma once

#include "reports/SlideShowReport.h"

// The painter of slide-show pictures: the page renderer of printing lays the comparison out into pages of the
// slide size (no margins, no header or footer) and draws one page at a time into an image of its own, with
// cairo and Pango and no window toolkit. It draws on the report's own thread, so the window never waits for
// a slide, and needs no display: the program and the in-process library use the same painter. In the
// program, only the settings and fonts a report starts with are read on the user-interface thread.

namespace ondrix::konfa {

SlidePainterFactory MakeSlidePainterFactory();

} // namespace ondrix::konfa
