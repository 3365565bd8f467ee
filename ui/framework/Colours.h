// Colour arithmetic shared by every window.
#pragma once

#include "ui/framework/Canvas.h"

// Colour arithmetic shared by every window: blends, the separator colours and the strong overview colours
// of high-contrast mode.

namespace ondrix::konfa {

// Per channel from + percent · (to − from) / 100, truncated toward zero.
Colour BlendColor(Colour from, Colour to, int percent);

// Fading toward the background: (c·n + bg·(256 − n)) / 256 per channel; c itself when not faded or c = bg.
Colour BlendMergedColor(Colour colour, bool faded, Colour background, int blendFactor);

// On this desktop the windows always follow the theme's colours, the way the program does on every
// current system; the program's own light palette stays for the places that draw without a theme.
bool UseSystemColours();

Colour GetSeparatorLightColor();
Colour GetSeparatorDarkColor();

// The colour unchanged when high-contrast overviews are off; else saturated to at least 0.75, greys kept at
// most mid-grey.
Colour HighContrastOverviewColor(Colour colour, bool highContrastOverviews);

// The theme's colours, for code that has no wx colour at hand.
Colour SystemButtonFace();
Colour SystemButtonShadow();

} // namespace ondrix::konfa
