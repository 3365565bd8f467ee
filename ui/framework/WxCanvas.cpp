// The canvas over a wx device context, with a graphics context for the anti-aliased parts.
#include "ui/framework/WxCanvas.h"
#include "ui/framework/UiText.h"

#include "platform/Utf.h"
#include "ui/framework/DisplayMetrics.h"

#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/fontutil.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <cairo.h>
#include <gdk/gdk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>

namespace ondrix::konfa {

// The kept layouts of one font: each text shaped once, the oldest dropped first once there are too many.
struct WxCanvasFontLayouts {
    // One character's glyph as its own layout places it: the scaled font, the glyph and its offsets from
    // the layout's top-left corner. A character that is not one plain glyph of the layout (several glyphs,
    // a missing glyph's box) is drawn from its layout.
    struct CellGlyph {
        bool plain = false;
        cairo_scaled_font_t* font = nullptr;
        unsigned long index = 0;
        double dx = 0;
        double dy = 0;
        // The glyph's ink from its cell's left edge, in user space; empty (left == right) for none.
        double inkLeft = 0;
        double inkRight = 0;
    };
    LogFont font;
    double dpi = 0;
    // The cache's generation the layouts were made in: layouts of an earlier one are not drawn.
    uint64_t generation = 0;
    wxFont wxfont;
    std::unordered_map<std::u16string, PangoLayout*> layouts;
    std::deque<const std::u16string*> order;

    WxCanvasFontLayouts() = default;
    WxCanvasFontLayouts(const WxCanvasFontLayouts&) = delete;
    WxCanvasFontLayouts& operator=(const WxCanvasFontLayouts&) = delete;
    // What shapes a glyph beside the font: the target surface's font options (hinting, antialiasing) and
    // the transformation's scale and rotation (not its translation) at the context's resolution. Windows
    // and the bitmaps they are buffered in differ, and a paint may use both.
    struct GlyphState {
        unsigned long options = 0;
        double xx = 0, yx = 0, xy = 0, yy = 0, resolution = 0;
        bool operator==(const GlyphState&) const = default;
    };
    // The kept glyphs of a few states, the one used last at the back.
    struct GlyphTable {
        GlyphState state;
        std::unordered_map<char16_t, CellGlyph> glyphs;
    };
    std::deque<GlyphTable> glyphTables;

    ~WxCanvasFontLayouts() {
        for (auto& [text, layout] : layouts)
            g_object_unref(layout);
        while (!glyphTables.empty())
            DropGlyphTable();
    }
    void DropGlyphTable() {
        for (auto& [character, glyph] : glyphTables.front().glyphs)
            if (glyph.font != nullptr)
                cairo_scaled_font_destroy(glyph.font);
        glyphTables.pop_front();
    }
    // The table of the state, made when there is none.
    std::unordered_map<char16_t, CellGlyph>& GlyphsOf(const GlyphState& state) {
        for (auto table = glyphTables.begin(); table != glyphTables.end(); ++table)
            if (table->state == state) {
                if (std::next(table) != glyphTables.end())
                    std::rotate(table, std::next(table), glyphTables.end());
                return glyphTables.back().glyphs;
            }
        if (glyphTables.size() >= 4)
            DropGlyphTable();
        glyphTables.push_back({state, {}});
        return glyphTables.back().glyphs;
    }
};

namespace {

// Enough for several screens of line texts and numbers in each font a view uses.
constexpr size_t kLayoutsPerFont = 3000;
constexpr size_t kFontsKept = 32;

bool g_layoutCaching = true;
bool g_cellGlyphs = true;
WxCanvas::TextLayoutCounts g_layoutCounts;

// All kept layouts share one Pango context (each layout holds it too), brought up to date with the cairo
// context they are drawn on (its transformation and font options, as a layout made for that cairo context
// would take them); when those change, Pango lays the kept texts out again on their next use.
struct LayoutCache {
    PangoContext* context = nullptr;
    uint64_t generation = 1;
    cairo_t* lastCairo = nullptr;
    cairo_matrix_t lastMatrix{};
    // A canvas that selected a font holds its layouts until it ends, even once the cache has let them go.
    std::deque<std::shared_ptr<WxCanvasFontLayouts>> fonts;

    ~LayoutCache() { Clear(); }

    void Clear() {
        ++generation;
        fonts.clear();
        if (context != nullptr)
            g_object_unref(context);
        context = nullptr;
        lastCairo = nullptr;
    }

    // A canvas checks on its first text (a new cairo context may lie where an ended one was), and whenever
    // the cairo context or its transformation differ from the last one the context was brought up to date
    // for.
    PangoContext* ContextFor(cairo_t* cr, bool& checked) {
        if (context == nullptr) {
            context = pango_font_map_create_context(pango_cairo_font_map_get_default());
            lastCairo = nullptr;
        }
        cairo_matrix_t matrix;
        cairo_get_matrix(cr, &matrix);
        if (!checked || cr != lastCairo || matrix.xx != lastMatrix.xx || matrix.yx != lastMatrix.yx ||
            matrix.xy != lastMatrix.xy || matrix.yy != lastMatrix.yy || matrix.x0 != lastMatrix.x0 ||
            matrix.y0 != lastMatrix.y0) {
            pango_cairo_update_context(cr, context);
            // The device context lays text out at the screen's font resolution, as the toolkit does.
            GdkScreen* screen = gdk_screen_get_default();
            double resolution = screen != nullptr ? gdk_screen_get_resolution(screen) : -1;
            if (resolution > 0 && resolution != pango_cairo_context_get_resolution(context))
                pango_cairo_context_set_resolution(context, resolution);
            lastCairo = cr;
            lastMatrix = matrix;
            checked = true;
        }
        return context;
    }

    std::shared_ptr<WxCanvasFontLayouts> FontFor(const LogFont& font) {
        double dpi = GetDisplayDpi();
        for (auto& entry : fonts)
            if (entry->dpi == dpi && entry->font == font)
                return entry;
        if (fonts.size() >= kFontsKept)
            fonts.pop_front();
        auto entry = std::make_shared<WxCanvasFontLayouts>();
        entry->font = font;
        entry->dpi = dpi;
        entry->generation = generation;
        entry->wxfont = WxFontFromLogFont(font);
        fonts.push_back(entry);
        return entry;
    }

    PangoLayout* LayoutFor(WxCanvasFontLayouts& font, PangoContext* pango, const std::u16string& text) {
        auto found = font.layouts.find(text);
        if (found != font.layouts.end()) {
            ++g_layoutCounts.reused;
            return found->second;
        }
        ++g_layoutCounts.shaped;
        if (font.layouts.size() >= kLayoutsPerFont) {
            auto oldest = font.layouts.find(*font.order.front());
            g_object_unref(oldest->second);
            font.layouts.erase(oldest);
            font.order.pop_front();
        }
        PangoLayout* layout = pango_layout_new(pango);
        pango_layout_set_font_description(layout, font.wxfont.GetNativeFontInfo()->description);
        std::string utf8 = ondrix::platform::Utf16ToUtf8(text);
        pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
        font.wxfont.GTKSetPangoAttrs(layout);
        auto [inserted, ok] = font.layouts.emplace(text, layout);
        font.order.push_back(&inserted->first);
        return layout;
    }

    // The character's glyph in the font, shaped once per state of the context (the current one).
    const WxCanvasFontLayouts::CellGlyph&
    GlyphFor(WxCanvasFontLayouts& font, std::unordered_map<char16_t, WxCanvasFontLayouts::CellGlyph>& glyphs,
             PangoContext* pango, char16_t character) {
        auto found = glyphs.find(character);
        if (found != glyphs.end())
            return found->second;
        WxCanvasFontLayouts::CellGlyph glyph;
        PangoLayout* layout = LayoutFor(font, pango, std::u16string(1, character));
        PangoLayoutLine* line = pango_layout_get_line_count(layout) == 1 && !font.wxfont.GetUnderlined() &&
                                        !font.wxfont.GetStrikethrough()
                                    ? pango_layout_get_line_readonly(layout, 0)
                                    : nullptr;
        if (line != nullptr && line->runs != nullptr && line->runs->next == nullptr) {
            auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
            if (run->glyphs->num_glyphs == 1 &&
                (run->glyphs->glyphs[0].glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0 &&
                PANGO_IS_CAIRO_FONT(run->item->analysis.font)) {
                const PangoGlyphInfo& info = run->glyphs->glyphs[0];
                PangoLayoutIter* iter = pango_layout_get_iter(layout);
                int baseline = pango_layout_iter_get_baseline(iter);
                PangoRectangle ink;
                PangoRectangle logical;
                pango_layout_iter_get_run_extents(iter, &ink, &logical);
                pango_layout_iter_free(iter);
                cairo_scaled_font_t* scaled =
                    pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(run->item->analysis.font));
                if (scaled != nullptr && cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS) {
                    glyph.plain = true;
                    glyph.font = cairo_scaled_font_reference(scaled);
                    glyph.index = info.glyph;
                    glyph.dx = static_cast<double>(logical.x + info.geometry.x_offset) / PANGO_SCALE;
                    glyph.dy = static_cast<double>(baseline + info.geometry.y_offset) / PANGO_SCALE;
                    if (ink.width > 0 && ink.height > 0) {
                        glyph.inkLeft = static_cast<double>(ink.x) / PANGO_SCALE;
                        glyph.inkRight = static_cast<double>(ink.x + ink.width) / PANGO_SCALE;
                    }
                }
            }
        }
        return glyphs.emplace(character, glyph).first->second;
    }
};

LayoutCache& Layouts() {
    static LayoutCache cache;
    return cache;
}

} // namespace

void WxCanvas::SetTextLayoutCaching(bool enabled) {
    g_layoutCaching = enabled;
    if (!enabled)
        Layouts().Clear();
}

bool WxCanvas::IsTextLayoutCaching() {
    return g_layoutCaching;
}

WxCanvas::TextLayoutCounts WxCanvas::GetTextLayoutCounts() {
    return g_layoutCounts;
}

wxFont WxFontFromLogFont(const LogFont& font) {
    // A negative height is the character height in pixels of the font resolution. Pango sizes text in
    // points at that same resolution, so the size in points is the height · 72 / resolution.
    int pixels = std::max(1, std::abs(font.height == 0 ? 13 : font.height));
    wxFontInfo info(static_cast<double>(pixels) * 72.0 / GetDisplayDpi());
    // The desktop's generic names are font-configuration aliases, not faces: ask for the family instead.
    wxString face = ToWx(font.faceName);
    wxString generic = face.Lower();
    if (generic == "monospace")
        info.Family(wxFONTFAMILY_TELETYPE);
    else if (generic == "sans" || generic == "sans-serif")
        info.Family(wxFONTFAMILY_SWISS);
    else if (generic == "serif")
        info.Family(wxFONTFAMILY_ROMAN);
    else
        info.FaceName(face);
    if (font.weight >= kFontWeightBold)
        info.Bold();
    if (font.italic)
        info.Italic();
    if (font.underline)
        info.Underlined();
    if (font.strikeOut)
        info.Strikethrough();
    if (font.quality == kQualityNonAntialiased)
        info.AntiAliased(false);
    return wxFont(info);
}

LogFont LogFontFromWxFont(const wxFont& font) {
    LogFont log;
    int pixels = static_cast<int>(std::lround(font.GetFractionalPointSize() * GetDisplayDpi() / 72.0));
    log.height = -pixels;
    log.weight = font.GetNumericWeight();
    log.italic = font.GetStyle() == wxFONTSTYLE_ITALIC ? 1 : 0;
    log.underline = font.GetUnderlined() ? 1 : 0;
    log.strikeOut = font.GetStrikethrough() ? 1 : 0;
    log.quality = kQualityProof;
    log.faceName = FromWx(font.GetFaceName());
    return log;
}

WxCanvas::WxCanvas(wxDC& dc) : m_dc(dc) {
    m_textColour = ColourOf(dc.GetTextForeground());
    m_font = LogFontFromWxFont(dc.GetFont().IsOk() ? dc.GetFont() : *wxNORMAL_FONT);
    m_dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
}

WxCanvas::~WxCanvas() = default;

wxGraphicsContext* WxCanvas::Graphics() {
    if (m_graphics == nullptr) {
        if (auto* gcdc = dynamic_cast<wxGCDC*>(&m_dc)) {
            m_graphics = gcdc->GetGraphicsContext();
        } else {
            if (auto* memory = dynamic_cast<wxMemoryDC*>(&m_dc))
                m_ownedGraphics.reset(wxGraphicsContext::Create(*memory));
            else if (auto* window = dynamic_cast<wxWindowDC*>(&m_dc))
                m_ownedGraphics.reset(wxGraphicsContext::Create(*window));
            m_graphics = m_ownedGraphics.get();
        }
        if (m_graphics != nullptr)
            m_graphics->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    }
    return m_graphics;
}

void WxCanvas::SelectFont(const LogFont& font) {
    // The font the canvas found on the device context is described by its LogFont only as near as whole
    // pixels go: selected, a font is always put on the device context, as every later one is.
    if (font == m_font && m_fontSelected && m_dc.GetFont().IsOk())
        return;
    m_fontSelected = true;
    m_font = font;
    if (g_layoutCaching) {
        m_fontLayouts = Layouts().FontFor(font);
        m_dc.SetFont(m_fontLayouts->wxfont);
    } else {
        m_fontLayouts = nullptr;
        m_dc.SetFont(WxFontFromLogFont(font));
    }
    m_extentCache.clear();
}

TextExtent WxCanvas::MeasureText(const std::u16string& text) {
    auto found = m_extentCache.find(text);
    if (found != m_extentCache.end())
        return found->second;
    TextExtent extent;
    if (!MeasureCachedText(text, extent)) {
        wxSize size = m_dc.GetTextExtent(ToWx(text));
        extent = TextExtent{size.GetWidth(), size.GetHeight()};
    }
    if (m_extentCache.size() > 4096)
        m_extentCache.clear();
    m_extentCache.emplace(text, extent);
    return extent;
}

int WxCanvas::GetLineHeight() {
    // Measured once per font the device context holds: the toolkit lays a text out to answer.
    // A panel switches between its states' fonts row by row: the last few are kept.
    const wxFont& font = m_dc.GetFont();
    // The same font object first (the kept fonts are), then an equal one.
    for (const auto& [measured, height] : m_lineHeights)
        if (measured.GetRefData() == font.GetRefData())
            return height;
    for (const auto& [measured, height] : m_lineHeights)
        if (measured.IsSameAs(font))
            return height;
    wxFontMetrics metrics = m_dc.GetFontMetrics();
    if (m_lineHeights.size() >= 8)
        m_lineHeights.erase(m_lineHeights.begin());
    m_lineHeights.emplace_back(font, metrics.height + metrics.externalLeading);
    return m_lineHeights.back().second;
}

int WxCanvas::GetAscent() {
    return m_dc.GetFontMetrics().ascent;
}

void WxCanvas::SetTextColour(Colour colour) {
    m_textColour = colour;
    // A graphics device context makes its text font anew for every colour set, the same one too.
    const wxColour wanted = WxColour(colour);
    if (m_dc.GetTextForeground() == wanted)
        return;
    m_dc.SetTextForeground(wanted);
}

void WxCanvas::FillRect(const Rect& rect, Colour colour) {
    if (rect.IsEmpty())
        return;
    m_dc.SetPen(*wxTRANSPARENT_PEN);
    m_dc.SetBrush(wxBrush(WxColour(colour)));
    m_dc.DrawRectangle(rect.left, rect.top, rect.Width(), rect.Height());
}

void WxCanvas::FrameRect(const Rect& rect, Colour colour) {
    if (rect.IsEmpty())
        return;
    m_dc.SetPen(wxPen(WxColour(colour), 1));
    m_dc.SetBrush(*wxTRANSPARENT_BRUSH);
    m_dc.DrawRectangle(rect.left, rect.top, rect.Width(), rect.Height());
}

void WxCanvas::DrawLine(int x1, int y1, int x2, int y2, Colour colour, int width) {
    wxPen pen(WxColour(colour), std::max(1, width));
    pen.SetCap(wxCAP_BUTT);
    m_dc.SetPen(pen);
    m_dc.DrawLine(x1, y1, x2, y2);
}

void WxCanvas::DrawSmoothLine(double x1, double y1, double x2, double y2, Colour colour, double width) {
    if (wxGraphicsContext* gc = Graphics()) {
        wxGraphicsPenInfo info(WxColour(colour), width);
        info.Cap(wxCAP_BUTT);
        gc->SetPen(gc->CreatePen(info));
        // Callers place lines on half pixels themselves; wx would add its own half pixel to odd widths.
        bool offset = gc->OffsetEnabled();
        gc->DisableOffset();
        gc->StrokeLine(x1, y1, x2, y2);
        if (offset)
            gc->EnableOffset();
        return;
    }
    DrawLine(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2), colour,
             static_cast<int>(width));
}

void WxCanvas::FillRoundedRect(double left, double top, double right, double bottom, double radius,
                               Colour colour) {
    if (wxGraphicsContext* gc = Graphics()) {
        gc->SetPen(*wxTRANSPARENT_PEN);
        gc->SetBrush(gc->CreateBrush(wxBrush(WxColour(colour))));
        gc->DrawRoundedRectangle(left, top, right - left, bottom - top, radius);
        return;
    }
    m_dc.SetPen(*wxTRANSPARENT_PEN);
    m_dc.SetBrush(wxBrush(WxColour(colour)));
    m_dc.DrawRoundedRectangle(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                              static_cast<int>(bottom - top), radius);
}

void WxCanvas::DrawText(int x, int y, const std::u16string& text) {
    if (text.empty() || DrawCachedText(x, y, text))
        return;
    m_dc.DrawText(ToWx(text), x, y);
}

void WxCanvas::SetCellGlyphs(bool enabled) {
    g_cellGlyphs = enabled;
}

cairo_t* WxCanvas::CachedTextCairo() {
    // The font the device context holds must be the one selected here (not one set on it directly).
    if (!g_layoutCaching || m_fontLayouts == nullptr || m_fontLayouts->generation != Layouts().generation ||
        m_dc.GetFont().GetRefData() != m_fontLayouts->wxfont.GetRefData())
        return nullptr;
    wxGraphicsContext* gc = m_dc.GetGraphicsContext();
    if (gc == nullptr || gc->GetRenderer() != wxGraphicsRenderer::GetCairoRenderer() ||
        m_dc.GetLogicalFunction() != wxCOPY)
        return nullptr;
    auto* cr = static_cast<cairo_t*>(gc->GetNativeContext());
    // Windows and bitmaps only: a printed page's surface lays text out at its own resolution.
    if (cr == nullptr)
        return nullptr;
    cairo_surface_type_t surface = cairo_surface_get_type(cairo_get_target(cr));
    if (surface != CAIRO_SURFACE_TYPE_IMAGE && surface != CAIRO_SURFACE_TYPE_XLIB)
        return nullptr;
    return cr;
}

// Places each character's kept glyph in its cell as its own layout would show it there; glyphs of one
// scaled font go to cairo together. A character that is no plain glyph is drawn from its layout.
// Glyphs shown together are composited as one mask, in which the coverage of inks that share a pixel
// adds up, while characters drawn one at a time are laid over each other: a glyph whose ink reaches a
// device pixel the run's ink already touches (faces whose glyphs overhang their cells, as many
// monospace faces' bold ones do) starts a run of its own.
void WxCanvas::DrawCellText(int x, int y, const std::u16string& text, int cellWidth) {
    if (text.empty())
        return;
    cairo_t* cr = g_cellGlyphs ? CachedTextCairo() : nullptr;
    if (cr == nullptr) {
        DrawText(x, y, text);
        return;
    }
    LayoutCache& cache = Layouts();
    PangoContext* pango = cache.ContextFor(cr, m_layoutContextChecked);
    WxCanvasFontLayouts::GlyphState state;
    {
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_surface_get_font_options(cairo_get_target(cr), options);
        if (const cairo_font_options_t* own = pango_cairo_context_get_font_options(pango))
            cairo_font_options_merge(options, own);
        state.options = cairo_font_options_hash(options);
        cairo_font_options_destroy(options);
        cairo_matrix_t matrix;
        cairo_get_matrix(cr, &matrix);
        state.xx = matrix.xx, state.yx = matrix.yx, state.xy = matrix.xy, state.yy = matrix.yy;
        state.resolution = pango_cairo_context_get_resolution(pango);
    }
    auto& glyphs = m_fontLayouts->GlyphsOf(state);
    const wxColour& colour = m_dc.GetTextForeground();
    std::vector<cairo_glyph_t> run;
    cairo_scaled_font_t* runFont = nullptr;
    // The right edge of the run's ink in device pixels (rounded out), and a device pixel's edge of a user
    // space position.
    double runInkRight = -1e300;
    auto devicePixel = [cr](double userX, bool up) {
        double deviceX = userX;
        double deviceY = 0;
        cairo_user_to_device(cr, &deviceX, &deviceY);
        return up ? std::ceil(deviceX) : std::floor(deviceX);
    };
    auto flush = [&] {
        runInkRight = -1e300;
        if (run.empty())
            return;
        cairo_save(cr);
        cairo_set_source_rgba(cr, colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0,
                              colour.Alpha() / 255.0);
        cairo_set_scaled_font(cr, runFont);
        cairo_show_glyphs(cr, run.data(), static_cast<int>(run.size()));
        cairo_restore(cr);
        run.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const int cell = x + static_cast<int>(i) * cellWidth;
        const WxCanvasFontLayouts::CellGlyph& glyph = cache.GlyphFor(*m_fontLayouts, glyphs, pango, text[i]);
        if (!glyph.plain) {
            flush();
            DrawCachedText(cell, y, std::u16string(1, text[i]));
            continue;
        }
        if (glyph.index == PANGO_GLYPH_EMPTY)
            continue;
        if (glyph.font != runFont)
            flush();
        if (glyph.inkRight > glyph.inkLeft) {
            if (devicePixel(cell + glyph.inkLeft, false) < runInkRight)
                flush();
            runInkRight = std::max(runInkRight, devicePixel(cell + glyph.inkRight, true));
        }
        runFont = glyph.font;
        ++g_layoutCounts.placed;
        run.push_back({glyph.index, cell + glyph.dx, y + glyph.dy});
    }
    flush();
    m_dc.CalcBoundingBox(x, y);
    m_dc.CalcBoundingBox(x + static_cast<int>(text.size()) * cellWidth, y + GetLineHeight());
}

// Measures the text as the cairo device context would (the pixel size of a layout of its font description
// and attributes), from the kept layout that also draws it: measured and drawn, a text is laid out once.
bool WxCanvas::MeasureCachedText(const std::u16string& text, TextExtent& extent) {
    if (text.empty())
        return false;
    cairo_t* cr = CachedTextCairo();
    if (cr == nullptr)
        return false;
    LayoutCache& cache = Layouts();
    PangoLayout* layout = cache.LayoutFor(*m_fontLayouts, cache.ContextFor(cr, m_layoutContextChecked), text);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    extent = TextExtent{width, height};
    return true;
}

// Draws the text as the cairo device context would (its font description and attributes on a Pango layout
// shown at (x, y) in the text colour), from the kept layout.
bool WxCanvas::DrawCachedText(int x, int y, const std::u16string& text) {
    cairo_t* cr = CachedTextCairo();
    if (cr == nullptr)
        return false;
    LayoutCache& cache = Layouts();
    PangoLayout* layout = cache.LayoutFor(*m_fontLayouts, cache.ContextFor(cr, m_layoutContextChecked), text);
    const wxColour& colour = m_dc.GetTextForeground();
    cairo_set_source_rgba(cr, colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0,
                          colour.Alpha() / 255.0);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    m_dc.CalcBoundingBox(x, y);
    m_dc.CalcBoundingBox(x + width, y + height);
    return true;
}

void WxCanvas::DrawPixels(int x, int y, int width, int height, const std::vector<uint32_t>& argb) {
    if (width <= 0 || height <= 0 || argb.size() < static_cast<size_t>(width) * static_cast<size_t>(height))
        return;
    wxImage image(width, height, false);
    image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); ++i) {
        uint32_t pixel = argb[i];
        rgb[3 * i] = static_cast<unsigned char>(pixel >> 16);
        rgb[3 * i + 1] = static_cast<unsigned char>(pixel >> 8);
        rgb[3 * i + 2] = static_cast<unsigned char>(pixel);
        alpha[i] = static_cast<unsigned char>(pixel >> 24);
    }
    m_dc.DrawBitmap(wxBitmap(image), x, y, true);
}

void WxCanvas::SetClip(const Rect& rect) {
    // A graphics DC over a drawing surface it did not make (a PDF page) has no size, and its own clipping
    // region would clip everything away: clip its graphics context instead.
    if (dynamic_cast<wxGCDC*>(&m_dc) != nullptr && Graphics() != nullptr) {
        m_graphics->ResetClip();
        m_graphics->Clip(rect.left, rect.top, rect.Width(), rect.Height());
        return;
    }
    m_dc.DestroyClippingRegion();
    m_dc.SetClippingRegion(rect.left, rect.top, rect.Width(), rect.Height());
    if (m_graphics) {
        m_graphics->ResetClip();
        m_graphics->Clip(rect.left, rect.top, rect.Width(), rect.Height());
    }
}

void WxCanvas::ResetClip() {
    m_dc.DestroyClippingRegion();
    if (m_graphics)
        m_graphics->ResetClip();
}

} // namespace ondrix::konfa
