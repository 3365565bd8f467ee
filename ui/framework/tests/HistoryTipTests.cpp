// The tip box above the first entry of a history menu: its pixels and its place in the menu item.
#include "ui/framework/HistoryTip.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <cmath>
#include <memory>

namespace ondrix::konfa {
namespace {

// Checks the history tip by reading back painted pixels. PaintedTip runs PaintHistoryTip on an
// in-memory cairo surface at a chosen device scale, and its lookups return Pixel values that the
// tests compare with known frame, fill, picture and text colours. Height, desktop colours and the
// choice of readable text are tested as plain functions. The last test puts the box into a real
// wxMenuItem and sends its GTK widget a draw signal by hand, so no menu has to be opened.
struct Pixel {
    int r, g, b;
    bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

// The box painted at a device scale into an image of its own, read back in logical pixels' first device
// pixel.
struct PaintedTip {
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 26;
    int scale;
    cairo_surface_t* surface;
    PaintedTip(int deviceScale, const wxBitmap& image, const char* text, const HistoryTipColours& colours)
        : scale(deviceScale), surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth * deviceScale,
                                                                 kHeight * deviceScale)) {
        // From here on drawing uses logical coordinates: at scale 2 a 320 x 26 area fills 640 x 52
        // device pixels.
        cairo_surface_set_device_scale(surface, deviceScale, deviceScale);
        cairo_t* cr = cairo_create(surface);
        // What lies around the box shows through: white.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_text(layout, text, -1);
        PangoFontDescription* font = pango_font_description_from_string("Sans 9");
        pango_layout_set_font_description(layout, font);
        // The layout keeps its own copy of the description, so this one can go at once.
        pango_font_description_free(font);
        PaintHistoryTip(cr, kWidth, kHeight, image, layout, colours);
        g_object_unref(layout);
        cairo_destroy(cr);
        // Pending drawing must reach memory before the pixels are read straight from the surface
        // data.
        cairo_surface_flush(surface);
    }
    ~PaintedTip() { cairo_surface_destroy(surface); }
    Pixel At(int x, int y) const { return AtDevice(x * scale, y * scale); }
    Pixel AtDevice(int x, int y) const {
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        // RGB24 stores a pixel as one 32-bit word in native byte order with red in bits 16 to 23
        // and the top byte unused; rows are stepped by the stride, which may exceed the width.
        const auto word = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
        return {static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
                static_cast<int>(word & 0xFF)};
    }
    // The device columns holding a pixel of exactly the colour.
    std::pair<int, int> ColumnsOf(const Pixel& colour) const {
        // Only exact matches count, so antialiased edges of the text are passed over. A colour
        // that is nowhere gives -1, -1, which the callers check before using the range.
        int first = -1, last = -1;
        for (int y = 0; y < kHeight * scale; ++y)
            for (int x = 0; x < kWidth * scale; ++x)
                if (AtDevice(x, y) == colour) {
                    first = first < 0 ? x : std::min(first, x);
                    last = std::max(last, x);
                }
        return {first, last};
    }
};

wxBitmap SolidBitmap(int side, unsigned char r, unsigned char g, unsigned char b) {
    wxImage image(side, side);
    image.SetRGB(wxRect(0, 0, side, side), r, g, b);
    return wxBitmap(image);
}

const HistoryTipColours kColours{wxColour(0, 0, 255), wxColour(240, 230, 220), wxColour(0, 128, 0)};

TEST(HistoryTip, TheBoxIsFramedFilledAndHoldsThePictureThenTheText) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        // A picture of twice the pixels is shown 16 logical pixels square all the same.
        PaintedTip tip(scale, SolidBitmap(16 * scale, 200, 0, 0), "Recent comparisons are listed here",
                       kColours);
        const Pixel white{255, 255, 255}, frame{0, 0, 255}, fill{240, 230, 220}, red{200, 0, 0};
        const int inset = kHistoryTipInset;
        // The inset at either side is left alone.
        EXPECT_EQ(tip.At(inset - 1, 10), white);
        EXPECT_EQ(tip.At(PaintedTip::kWidth - inset, 10), white);
        // A one-pixel frame round the box, the fill inside.
        EXPECT_EQ(tip.At(inset, 10), frame);
        EXPECT_EQ(tip.At(PaintedTip::kWidth - inset - 1, 10), frame);
        // The inset applies only to the sides: the frame runs along the very first and last rows.
        EXPECT_EQ(tip.At(100, 0), frame);
        EXPECT_EQ(tip.At(100, PaintedTip::kHeight - 1), frame);
        EXPECT_EQ(tip.At(inset + 1, 1), fill);
        EXPECT_EQ(tip.At(PaintedTip::kWidth - inset - 2, PaintedTip::kHeight - 2), fill);
        // The picture at the left, 16 pixels square, vertically centred.
        auto [redFirst, redLast] = tip.ColumnsOf(red);
        ASSERT_GE(redFirst, 0) << "the picture is drawn";
        EXPECT_EQ(redLast - redFirst + 1, 16 * scale);
        EXPECT_GT(redFirst, inset * scale);
        // Centred in 26 rows, the 16-row picture takes rows 5 to 20, so both ends are probed at
        // its middle column.
        EXPECT_EQ(tip.At((redFirst / scale) + 8, 5), red);
        EXPECT_EQ(tip.At((redFirst / scale) + 8, 20), red);
        EXPECT_EQ(tip.At((redFirst / scale) + 8, 4), fill) << "centred: (26 - 16) / 2 rows above it";
        // The text in its colour, from the text offset on, inside the box.
        auto [textFirst, textLast] = tip.ColumnsOf(Pixel{0, 128, 0});
        ASSERT_GE(textFirst, 0) << "the text is drawn";
        EXPECT_GE(textFirst, (inset + kHistoryTipTextOffset) * scale);
        EXPECT_GT(textFirst, redLast);
        EXPECT_LT(textLast, (PaintedTip::kWidth - inset - 1) * scale);
    }
}

TEST(HistoryTip, AnAreaTooNarrowForTheBoxDrawsNothing) {
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
    cairo_t* cr = cairo_create(small);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Between the two insets only 2 pixels remain, just the left and right frame columns with
    // nothing inside. The null layout and empty bitmap show that painting stops before it needs
    // either.
    PaintHistoryTip(cr, 2 * kHistoryTipInset + 2, 8, wxBitmap(), nullptr, kColours);
    cairo_destroy(cr);
    cairo_surface_flush(small);
    const unsigned char* data = cairo_image_surface_get_data(small);
    for (int i = 0; i < cairo_image_surface_get_stride(small) * 8 / 4; ++i)
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(data)[i] & 0xFFFFFF, 0xFFFFFFu);
    cairo_surface_destroy(small);
}

TEST(HistoryTip, TheBoxIsAtLeast22HighAnd4MoreThanItsText) {
    // The height is the text plus 4 with a floor of 22: 18 is the last text height the floor
    // covers, and 19 gives 23.
    struct Case {
        int text, height;
    } cases[] = {{0, 22}, {17, 22}, {18, 22}, {19, 23}, {40, 44}};
    for (const Case& c : cases)
        EXPECT_EQ(HistoryTipHeight(c.text), c.height) << c.text;
}

TEST(HistoryTip, TheColoursAreTheDesktopsWithTheFillAShadeDarkerThanTheWindow) {
    const HistoryTipColours colours = GetHistoryTipColours();
    const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    EXPECT_EQ(colours.frame, wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    EXPECT_GE(std::abs(Luminance(colours.text) - Luminance(colours.fill)), 0.4)
        << "the text reads on the fill";
    // Integer division takes off a hundredth: 255 loses 2 and becomes 253, while a channel below
    // 100 loses nothing. That is why the strict comparison below asks for at least 100.
    EXPECT_EQ(colours.fill.Red(), window.Red() - window.Red() / 100);
    EXPECT_EQ(colours.fill.Green(), window.Green() - window.Green() / 100);
    EXPECT_EQ(colours.fill.Blue(), window.Blue() - window.Blue() / 100);
    if (window.Red() >= 100) {
        EXPECT_LT(colours.fill.Red(), window.Red()) << "a light window colour gets a visibly darker fill";
    }
}

TEST(HistoryTip, TheTipTextColourGivesWayToTheWindowTextWhereItWouldNotRead) {
    const wxColour black(0, 0, 0), white(255, 255, 255), nearWhite(250, 250, 250), grey(128, 128, 128);
    // The tip colour is kept while it stands out from the fill, else the window text is shown. The
    // first row uses grey for the window, so picking the wrong one would be noticed.
    struct Case {
        wxColour tip, window, fill, shown;
    } cases[] = {
        {black, grey, nearWhite, black},      // dark tip text on a light fill
        {white, black, nearWhite, black},     // light tip text (dark tooltips) on a light fill
        {nearWhite, white, black, nearWhite}, // a dark desktop: light tip text on a dark fill
        {black, white, wxColour(30, 30, 30), white},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadableTipText(c.tip, c.window, c.fill), c.shown)
            << c.tip.GetAsString().utf8_string() << " on " << c.fill.GetAsString().utf8_string();
}

TEST(HistoryTip, TheMenuItemShowsTheBoxInPlaceOfItsLabelAndKeepsItsText) {
    wxMenu menu;
    auto* item = new wxMenuItem(&menu, wxID_ANY, "Recent comparisons are listed here");
    wxBitmapBundle picture(SolidBitmap(16, 200, 0, 0));
    item->SetBitmap(picture);
    // The menu takes ownership here, and wxGTK creates the item's GTK widget on appending, so the
    // box can only be installed afterwards.
    menu.Append(item);
    item->Enable(false);
    ShowHistoryTipBox(item, picture, item->GetItemLabelText());
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->GetMenuItem()));
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(GTK_IS_DRAWING_AREA(child)) << "the box stands where the label stood";
    EXPECT_TRUE(gtk_widget_get_visible(child));
    int width = 0, height = 0;
    gtk_widget_get_size_request(child, &width, &height);
    // Measured with the widget's own font, so the expected size follows the desktop's settings.
    PangoLayout* layout = gtk_widget_create_pango_layout(child, "Recent comparisons are listed here");
    int textWidth = 0, textHeight = 0;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    g_object_unref(layout);
    EXPECT_GE(width, 2 * kHistoryTipInset + kHistoryTipTextOffset + textWidth) << "the whole text fits";
    EXPECT_EQ(height, HistoryTipHeight(textHeight));
    // The label widget is gone, but the item still answers with its text and stays disabled.
    EXPECT_EQ(item->GetItemLabelText(), "Recent comparisons are listed here");
    EXPECT_FALSE(item->IsEnabled());
    // Drawn as the toolkit draws it, the box shows its frame.
    int minimum = 0, natural = 0;
    // GTK 3 expects a widget's preferred size to be asked for before it is allocated; the answers
    // themselves are not used.
    gtk_widget_get_preferred_width(child, &minimum, &natural);
    gtk_widget_get_preferred_height(child, &minimum, &natural);
    GtkAllocation allocation{0, 0, width, height};
    gtk_widget_size_allocate(child, &allocation);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    gboolean handled = FALSE;
    // The handler paints into the test's own cairo context, and TRUE in handled means it reported
    // the drawing as done.
    g_signal_emit_by_name(child, "draw", cr, &handled);
    EXPECT_TRUE(handled);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // Halfway down, the row crosses the left frame at column inset; the surface has scale 1, so
    // logical and stored columns agree.
    const auto* row = reinterpret_cast<const uint32_t*>(
        cairo_image_surface_get_data(surface) + cairo_image_surface_get_stride(surface) * (height / 2));
    const wxColour frame = GetHistoryTipColours().frame;
    EXPECT_EQ(row[kHistoryTipInset] & 0xFFFFFF,
              static_cast<uint32_t>(frame.Red() << 16 | frame.Green() << 8 | frame.Blue()));
    cairo_surface_destroy(surface);
}

} // namespace
} // namespace ondrix::konfa
