// A canvas over a cairo image surface that lays text out with Pango: drawing without a display or a window
// toolkit, on any thread.
#include "ui/framework/CairoCanvas.h"

#include "platform/Utf.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace ondrix::konfa {

// Draws shapes, text and pictures into a cairo surface in memory, which ReadRgb copies out as
// packed bytes. SelectFont points m_current at an entry of m_known that keeps the font's Pango
// description, measured extents and line height; measuring and text drawing work from that entry,
// and the constructor selects a fallback so that there is one from the start. The drawing calls
// share one cairo context, so a clip stays in force for later calls, while each call sets its own
// source. A description made by PangoDescriptionOf belongs to its caller; the canvas frees its own
// in the destructor.
PangoFontDescription* PangoDescriptionOf(const LogFont& font, double fontDpi) {
    PangoFontDescription* description = pango_font_description_new();
    // A negative height is the character height in pixels at the font resolution; Pango sizes in points.
    const int pixels = std::max(1, std::abs(font.height == 0 ? 13 : font.height));
    // At 96 dpi, 13 pixels give 13 * 72 / 96 = 9.75 points, which is 9984 in Pango's units of
    // 1/1024 point.
    const double points = static_cast<double>(pixels) * 72.0 / fontDpi;
    std::string face = platform::Utf16ToUtf8(font.faceName);
    std::string generic = face;
    std::transform(generic.begin(), generic.end(), generic.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only a whole name matches, in any case: "Sans" becomes "sans", while a longer name that
    // merely contains it keeps its spelling.
    if (generic == "monospace")
        face = "monospace";
    else if (generic == "sans" || generic == "sans-serif")
        face = "sans";
    else if (generic == "serif")
        face = "serif";
    pango_font_description_set_family(description, face.c_str());
    pango_font_description_set_size(description, static_cast<gint>(std::lround(points * PANGO_SCALE)));
    pango_font_description_set_weight(description, font.weight >= kFontWeightBold ? PANGO_WEIGHT_BOLD
                                                                                  : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return description;
}

CairoCanvas::CairoCanvas(int width, int height, double fontDpi, double textResolution)
    : m_width(std::max(1, width)), m_height(std::max(1, height)), m_fontDpi(fontDpi > 0 ? fontDpi : 96) {
    m_surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, m_width, m_height);
    m_cairo = cairo_create(m_surface);
    // A new image surface starts out black, so it is painted white first.
    cairo_set_source_rgb(m_cairo, 1, 1, 1);
    cairo_paint(m_cairo);
    // A context of our own on this thread's font map: Pango objects are not shared between threads.
    m_pango = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_update_context(m_cairo, m_pango);
    // Pango turns points back into pixels with this resolution. When it equals the font resolution
    // the two cancel out and a 13-pixel font stays 13 pixels; with 192 against 96 the text comes
    // out twice as large.
    pango_cairo_context_set_resolution(m_pango, textResolution > 0 ? textResolution : m_fontDpi);
    LogFont fallback;
    fallback.height = -13;
    fallback.weight = kFontWeightNormal;
    fallback.faceName = u"Sans";
    SelectFont(fallback);
}

CairoCanvas::~CairoCanvas() {
    // The descriptions are plain C objects, so each is freed by hand before its entry goes.
    for (auto& known : m_known)
        pango_font_description_free(known->description);
    g_object_unref(m_pango);
    cairo_destroy(m_cairo);
    cairo_surface_destroy(m_surface);
}

void CairoCanvas::ReadRgb(std::vector<uint8_t>& rgb) {
    // Pending drawing must reach the memory before the pixels are read directly.
    cairo_surface_flush(m_surface);
    const unsigned char* data = cairo_image_surface_get_data(m_surface);
    // Rows are found by the stride cairo reports, in bytes, and not by assuming that they follow
    // each other without padding.
    const int stride = cairo_image_surface_get_stride(m_surface);
    rgb.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 3);
    uint8_t* out = rgb.data();
    for (int y = 0; y < m_height; ++y) {
        // Each pixel is a native-endian 32-bit word, 0xXXRRGGBB.
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < m_width; ++x) {
            const uint32_t pixel = row[x];
            *out++ = static_cast<uint8_t>(pixel >> 16);
            *out++ = static_cast<uint8_t>(pixel >> 8);
            *out++ = static_cast<uint8_t>(pixel);
        }
    }
}

void CairoCanvas::SelectFont(const LogFont& font) {
    // The null check lets the first call through even when m_font already equals the font asked
    // for.
    if (m_current != nullptr && font == m_font)
        return;
    m_font = font;
    for (auto& known : m_known)
        if (known->font == font) {
            m_current = known.get();
            return;
        }
    // Entries are held by pointer, so m_current stays valid while m_known grows. They stay until
    // the canvas goes, one for each distinct font.
    auto known = std::make_unique<KnownFont>();
    known->font = font;
    known->description = PangoDescriptionOf(font, m_fontDpi);
    m_current = known.get();
    m_known.push_back(std::move(known));
}

// The caller owns the layout and releases it with g_object_unref. It takes the font of m_current,
// so SelectFont must come first.
PangoLayout* CairoCanvas::MakeLayout(const std::u16string& text) {
    PangoLayout* layout = pango_layout_new(m_pango);
    pango_layout_set_font_description(layout, m_current->description);
    const std::string utf8 = platform::Utf16ToUtf8(text);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    // A Pango font description has no underline or strikeout, so these are set as attributes of
    // the layout; without a range given they cover the whole text.
    if (m_font.underline || m_font.strikeOut) {
        PangoAttrList* attributes = pango_attr_list_new();
        if (m_font.underline)
            pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (m_font.strikeOut)
            pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
        pango_layout_set_attributes(layout, attributes);
        // The layout holds its own reference to the list.
        pango_attr_list_unref(attributes);
    }
    return layout;
}

TextExtent CairoCanvas::MeasureText(const std::u16string& text) {
    // Extents are kept per font, so switching fonts back and forth loses none of them.
    auto found = m_current->extents.find(text);
    if (found != m_current->extents.end())
        return found->second;
    PangoLayout* layout = MakeLayout(text);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    // Bounds the memory for changing texts: the font's whole cache is dropped and fills again,
    // with no record of which texts were used last.
    if (m_current->extents.size() > 4096)
        m_current->extents.clear();
    const TextExtent extent{width, height};
    m_current->extents.emplace(text, extent);
    return extent;
}

int CairoCanvas::GetAscent() {
    PangoLayout* layout = MakeLayout(u"x");
    // Measured from the top of the layout, where DrawText puts y, so y plus this value is the
    // baseline. The division drops the fraction: 13000 / 1024 gives 12.
    const int baseline = pango_layout_get_baseline(layout) / PANGO_SCALE;
    g_object_unref(layout);
    return baseline;
}

int CairoCanvas::GetLineHeight() {
    // A negative height means not measured yet; afterwards the value is kept with the font.
    if (m_current->lineHeight < 0) {
        // The height of a laid-out line of the font, as the toolkit's font metrics give it (no leading).
        PangoLayout* layout = MakeLayout(u"x");
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        g_object_unref(layout);
        m_current->lineHeight = height;
    }
    return m_current->lineHeight;
}

void CairoCanvas::SetSource(Colour colour) {
    cairo_set_source_rgb(m_cairo, RedOf(colour) / 255.0, GreenOf(colour) / 255.0, BlueOf(colour) / 255.0);
}

void CairoCanvas::FillRect(const Rect& rect, Colour colour) {
    if (rect.IsEmpty())
        return;
    SetSource(colour);
    cairo_rectangle(m_cairo, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_fill(m_cairo);
}

void CairoCanvas::FrameRect(const Rect& rect, Colour colour) {
    if (rect.IsEmpty())
        return;
    SetSource(colour);
    cairo_set_line_width(m_cairo, 1);
    // A stroke is centred on its path, so the path is drawn half a pixel inside. With left 10 and
    // right 20 it runs from 10.5 to 19.5 and fills columns 10 and 19, staying within the
    // rectangle.
    cairo_rectangle(m_cairo, rect.left + 0.5, rect.top + 0.5, rect.Width() - 1, rect.Height() - 1);
    cairo_stroke(m_cairo);
}

void CairoCanvas::DrawLine(int x1, int y1, int x2, int y2, Colour colour, int width) {
    SetSource(colour);
    const int w = std::max(1, width);
    // Lines of odd width lie on pixel centres, so a one-pixel line covers whole pixels.
    const double offset = (w % 2) == 1 ? 0.5 : 0.0;
    // A horizontal line at y 5 covers rows 4 and 5 with width 2, and rows 4 to 6 with width 3,
    // centred on 5.5.
    cairo_set_line_width(m_cairo, w);
    cairo_set_line_cap(m_cairo, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(m_cairo, x1 + offset, y1 + offset);
    cairo_line_to(m_cairo, x2 + offset, y2 + offset);
    cairo_stroke(m_cairo);
}

// Unlike DrawLine, takes positions and width as given, without moving them to pixel centres, so
// edges between pixels are blended.
void CairoCanvas::DrawSmoothLine(double x1, double y1, double x2, double y2, Colour colour, double width) {
    SetSource(colour);
    cairo_set_line_width(m_cairo, width);
    cairo_set_line_cap(m_cairo, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(m_cairo, x1, y1);
    cairo_line_to(m_cairo, x2, y2);
    cairo_stroke(m_cairo);
}

void CairoCanvas::FillRoundedRect(double left, double top, double right, double bottom, double radius,
                                  Colour colour) {
    if (right <= left || bottom <= top)
        return;
    // At most half the shorter side, so that arcs do not overlap: a 40 by 10 shape with radius 8
    // gets 5, and its ends become half circles.
    const double r = std::min({radius, (right - left) / 2, (bottom - top) / 2});
    SetSource(colour);
    // Without a new sub-path, cairo would join the first arc to a current point left behind, such
    // as the one DrawText sets.
    cairo_new_sub_path(m_cairo);
    cairo_arc(m_cairo, right - r, top + r, r, -M_PI / 2, 0);
    cairo_arc(m_cairo, right - r, bottom - r, r, 0, M_PI / 2);
    cairo_arc(m_cairo, left + r, bottom - r, r, M_PI / 2, M_PI);
    cairo_arc(m_cairo, left + r, top + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(m_cairo);
    cairo_fill(m_cairo);
}

void CairoCanvas::DrawText(int x, int y, const std::u16string& text) {
    if (text.empty())
        return;
    PangoLayout* layout = MakeLayout(text);
    SetSource(m_textColour);
    cairo_move_to(m_cairo, x, y);
    pango_cairo_show_layout(m_cairo, layout);
    g_object_unref(layout);
}

void CairoCanvas::DrawPixels(int x, int y, int width, int height, const std::vector<uint32_t>& argb) {
    // Refuses an array too short for the picture, since the loops below read width * height
    // values; the product is taken in size_t so it cannot overflow an int.
    if (width <= 0 || height <= 0 || argb.size() < static_cast<size_t>(width) * static_cast<size_t>(height))
        return;
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_flush(picture);
    unsigned char* data = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    for (int row = 0; row < height; ++row) {
        auto* out = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(row) * stride);
        for (int column = 0; column < width; ++column) {
            // Cairo keeps colours multiplied by their alpha.
            const uint32_t pixel =
                argb[static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)];
            const uint32_t alpha = pixel >> 24;
            // Adding 127 rounds to the nearest value: channel 201 at alpha 128 gives 25855 / 255 =
            // 101, where plain division gives 100. A channel of 255 gives exactly alpha, so none
            // exceeds it, as cairo's format requires.
            auto scaled = [alpha](uint32_t channel) { return (channel * alpha + 127) / 255; };
            out[column] = (alpha << 24) | (scaled((pixel >> 16) & 0xFF) << 16) |
                          (scaled((pixel >> 8) & 0xFF) << 8) | scaled(pixel & 0xFF);
        }
    }
    // Tells cairo that the pixels were written behind its back.
    cairo_surface_mark_dirty(picture);
    cairo_set_source_surface(m_cairo, picture, x, y);
    // Paints without a shape of its own: outside the picture the source is transparent, so the
    // rest of the surface keeps its pixels.
    cairo_paint(m_cairo);
    cairo_surface_destroy(picture);
}

void CairoCanvas::SetClip(const Rect& rect) {
    // cairo_clip only narrows the clip in force, so the old one is removed first; otherwise a
    // second SetClip would leave just the overlap of both.
    cairo_reset_clip(m_cairo);
    // An inverted rectangle becomes an empty clip that lets nothing through, where a negative size
    // would still enclose an area.
    cairo_rectangle(m_cairo, rect.left, rect.top, std::max(0, rect.Width()), std::max(0, rect.Height()));
    cairo_clip(m_cairo);
}

// Opens the whole surface again; an earlier clip is not brought back, as SetClip does not save it.
void CairoCanvas::ResetClip() {
    cairo_reset_clip(m_cairo);
}

} // namespace ondrix::konfa
