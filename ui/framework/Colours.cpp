// Colour arithmetic shared by every window.
#include "ui/framework/Colours.h"

#include "ui/framework/WxCanvas.h"

#include <wx/settings.h>

#include <algorithm>
#include <cmath>

namespace ondrix::konfa {

// Computes colours channel by channel: blends of two colours, separator shades and a stronger
// variant for overviews. The separator functions read the button face and shadow from the system
// at each call and mix them here. This blend moves the given percentage from the first colour
// towards the second: 35 between 200 and 100 gives 200 + 35 * -100 / 100 = 165.
Colour BlendColor(Colour from, Colour to, int percent) {
    auto channel = [percent](int a, int b) { return (a + percent * (b - a) / 100) & 0xFF; };
    return MakeRgb(channel(RedOf(from), RedOf(to)), channel(GreenOf(from), GreenOf(to)),
                   channel(BlueOf(from), BlueOf(to)));
}

Colour BlendMergedColor(Colour colour, bool faded, Colour background, int blendFactor) {
    if (!faded || colour == background)
        return colour;
    int n = blendFactor;
    // The factor is the colour's share in 256ths: with 64, a channel of 200 over 100 gives (12800
    // + 19200) / 256 = 125.
    auto channel = [n](int c, int bg) { return (c * n + bg * (256 - n)) / 256; };
    return MakeRgb(channel(RedOf(colour), RedOf(background)), channel(GreenOf(colour), GreenOf(background)),
                   channel(BlueOf(colour), BlueOf(background)));
}

bool UseSystemColours() {
    return true;
}

Colour SystemButtonFace() {
    return ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
}
Colour SystemButtonShadow() {
    return ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
}

Colour GetSeparatorLightColor() {
    return UseSystemColours() ? BlendColor(SystemButtonFace(), SystemButtonShadow(), 35)
                              : MakeRgb(198, 208, 224);
}

Colour GetSeparatorDarkColor() {
    return UseSystemColours() ? BlendColor(SystemButtonFace(), SystemButtonShadow(), 85)
                              : MakeRgb(160, 174, 194);
}

Colour HighContrastOverviewColor(Colour colour, bool highContrastOverviews) {
    if (!highContrastOverviews)
        return colour;
    double r = RedOf(colour) / 255.0, g = GreenOf(colour) / 255.0, b = BlueOf(colour) / 255.0;
    double max = std::max({r, g, b}), min = std::min({r, g, b});
    double delta = max - min;
    double h = 0, s = 0, v = max;
    if (delta < 0.00001 || max == 0) {
        s = 0;
        // A grey has no hue to strengthen, so it is darkened instead: white drops to 0.5 and comes
        // out as 127.
        v = std::min(v, 0.5);
    } else {
        s = delta / max;
        if (r == max)
            h = (g - b) / delta;
        else if (g == max)
            h = (b - r) / delta + 2;
        else
            h = (r - g) / delta + 4;
        h *= 60;
        // Reds that lean towards blue give a negative angle: -30 becomes 330.
        if (h < 0)
            h += 360;
        // Raises weak saturation and keeps the brightness: (200, 150, 150) has 0.25, gets 0.75 and
        // becomes about (200, 50, 50).
        s = std::max(s, 0.75);
    }
    if (h >= 360)
        h = 0;
    // Each sector spans 60 degrees and f is the position within it: 330 gives sector 5 and f =
    // 0.5.
    int sector = static_cast<int>(h / 60);
    double f = h / 60 - sector;
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double rr, gg, bb;
    switch (sector) {
    case 0:
        rr = v, gg = t, bb = p;
        break;
    case 1:
        rr = q, gg = v, bb = p;
        break;
    case 2:
        rr = p, gg = v, bb = t;
        break;
    case 3:
        rr = p, gg = q, bb = v;
        break;
    case 4:
        rr = t, gg = p, bb = v;
        break;
    default:
        rr = v, gg = p, bb = q;
        break;
    }
    return MakeRgb(static_cast<int>(rr * 255), static_cast<int>(gg * 255), static_cast<int>(bb * 255));
}

} // namespace ondrix::konfa
