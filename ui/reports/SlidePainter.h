// The painter of slide-show pictures: the printed pages of a text comparison drawn into a bitmap of the slide
// size.
#pragma once

#include "reports/SlideShowReport.h"

// The painter of slide-show pictures: the page renderer of printing lays the comparison out into pages of the
// slide size (no margins, no header or footer) and draws one page at a time into an off-screen bitmap.
// Drawing happens on the user-interface thread only: a report on a job thread hands each page to it and
// waits, so the window stays responsive between pages.

namespace ondrix::konfa {

SlidePainterFactory MakeSlidePainterFactory();

} // namespace ondrix::konfa
