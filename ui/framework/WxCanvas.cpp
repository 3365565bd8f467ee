#include "ui/framework/WxCanvas.h"

#include "platform/Utf.h"
#include "ui/framework/DisplayMetrics.h"

#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <cmath>

namespace ondrix::konfa {

namespace {

wxString ToWx(const std::u16string& text) {
    std::string utf8 = ondrix::platform::Utf16ToUtf8(text);
    return wxString::FromUTF8(utf8.data(), utf8.size());
}

std::u16string FromWx(const wxString& text) {
    wxScopedCharBuffer utf8 = text.utf8_str();
    return ondrix::platform::Utf8ToUtf16(std::string(utf8.data(), utf8.length()));
}

} // namespace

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
    if (font == m_font && m_dc.GetFont().IsOk())
        return;
    m_font = font;
    m_dc.SetFont(WxFontFromLogFont(font));
    m_extentCache.clear();
}

TextExtent WxCanvas::MeasureText(const std::u16string& text) {
    auto found = m_extentCache.find(text);
    if (found != m_extentCache.end())
        return found->second;
    wxSize size = m_dc.GetTextExtent(ToWx(text));
    TextExtent extent{size.GetWidth(), size.GetHeight()};
    if (m_extentCache.size() > 4096)
        m_extentCache.clear();
    m_extentCache.emplace(text, extent);
    return extent;
}

int WxCanvas::GetLineHeight() {
    wxFontMetrics metrics = m_dc.GetFontMetrics();
    return metrics.height + metrics.externalLeading;
}

void WxCanvas::SetTextColour(Colour colour) {
    m_textColour = colour;
    m_dc.SetTextForeground(WxColour(colour));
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
    m_dc.DrawText(ToWx(text), x, y);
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
