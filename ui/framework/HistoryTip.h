// The tip box above the first entry of a history menu: a framed box with a picture and a line of text.
#pragma once

#include <wx/bitmap.h>
#include <wx/bmpbndl.h>
#include <wx/colour.h>
#include <wx/string.h>

class wxMenuItem;
typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

// The box fills the item's area less an inset at each side, has a one-pixel frame in the shadow colour and
// a fill a shade darker than the window colour; the picture stands at its left, vertically centred, and
// the text follows it, vertically centred, in the tip text colour.

namespace ondrix::konfa {

struct HistoryTipColours {
    wxColour frame;
    wxColour fill;
    wxColour text;
};

// From the desktop's colours: the shadow colour, the window colour with each channel less its hundredth,
// the tip text colour where it reads on that fill (ReadableTipText).
HistoryTipColours GetHistoryTipColours();

// The tip text colour, unless it is too close in lightness to the fill to be read (desktops whose tips are
// light text on a dark ground): then the window text colour.
wxColour ReadableTipText(const wxColour& tipText, const wxColour& windowText, const wxColour& fill);

// Lightness of a colour from 0 (black) to 1 (white), as the eye weighs the channels.
double Luminance(const wxColour& colour);

// Logical pixels: the inset of the box at each side, and where the text starts from the box's left.
inline constexpr int kHistoryTipInset = 3;
inline constexpr int kHistoryTipTextOffset = kHistoryTipInset + 16;

// The box's height for a text of the given height: at least 22, and 4 more than the text.
int HistoryTipHeight(int textHeight);

// Draws the box into an area of width by height logical pixels. image may be invalid (no picture); it
// is drawn 16 logical pixels square whatever its pixel size.
void PaintHistoryTip(cairo_t* cr, int width, int height, const wxBitmap& image, PangoLayout* text,
                     const HistoryTipColours& colours);

// Shows the item as the tip box in place of its label (the item keeps its label and bitmap for
// everything else that reads them); the box is as wide as its text needs.
void ShowHistoryTipBox(wxMenuItem* item, const wxBitmapBundle& image, const wxString& text);

} // namespace ondrix::konfa
