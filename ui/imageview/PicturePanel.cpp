// One side of an image comparison window.
#include "ui/imageview/PicturePanel.h"

#include "foundation/StringIds.h"
#include "ui/framework/UiText.h"

#include "documents/PictureComparisonDoc.h"
#include "engine/picture/PictureEngine.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/WxCanvas.h"
#include "ui/imageview/PictureComparisonView.h"

#include <wx/dc.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace ondrix::konfa {

namespace {

// Shows one side of an image comparison and handles its keys, focus, scrolling and context menu.
// The comparison result is fetched from the document through the view whenever it is needed, and
// without one the panel is just filled with the window colour. Scroll positions and extents are in
// logical pixels, while composing works in device pixels, so painting converts between them by the
// display scale. A key changes the panel's display flags and requests a repaint, which composes
// the visible area afresh into a pixel buffer and hands that to cairo or, failing that, to a
// bitmap.
int ToLogical(int64_t devicePixels, double scale) {
    if (devicePixels <= 0)
        return 0;
    // Rounding up keeps the last device pixel reachable: 101 device pixels at scale 2 give 51
    // logical ones, not 50.
    return static_cast<int>(std::ceil(static_cast<double>(devicePixels) / scale));
}

} // namespace

// Expects the flags as they are after the change, because the text names the new state. A
// character that is no display key gives an empty string.
std::u16string DescribeDisplayChange(int character, int displayFlags) {
    switch (character) {
    case 'd':
        return (displayFlags & kShowDifferingPixels) != 0
                   ? Text(stringid::kDifferingPixelsShown, u"Differing pixels are shown")
                   : Text(stringid::kDifferingPixelsHidden, u"Differing pixels are hidden");
    case 's':
        return (displayFlags & kShowSamePixels) != 0
                   ? Text(stringid::kSamePixelsShown, u"Same pixels are shown")
                   : Text(stringid::kSamePixelsHidden, u"Same pixels are hidden");
    case 'l':
        switch (GetTintMode(displayFlags)) {
        case static_cast<int>(PictureTint::Lighter):
            return Text(stringid::kDifferingPixelsTintedLighter, u"Differing pixels are tinted lighter");
        case static_cast<int>(PictureTint::Darker):
            return Text(stringid::kDifferingPixelsTintedDarker, u"Differing pixels are tinted darker");
        default:
            return Text(stringid::kDifferingPixelsNotTinted, u"Differing pixels are not tinted");
        }
    default:
        return {};
    }
}

CPicturePanel::CPicturePanel(wxWindow* parent, CPictureComparisonView* view, int side)
    : CScrollingPanel(parent, view, side), m_pictureView(view) {
    // The system no longer erases the background, so a paint has to cover the whole client area
    // itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_CHAR, &CPicturePanel::OnChar, this);
    // Key events go to the focused window, so a click has to move the focus here; Skip lets the
    // default handling of the click go on.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
        SetFocus();
        event.Skip();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        UpdateScrollExtent();
    });
    Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& event) {
        if (m_pictureView == nullptr)
            return;
        // A menu opened from the keyboard carries no position; it appears at the panel's top-left
        // corner.
        wxPoint point =
            event.GetPosition() == wxDefaultPosition ? wxPoint(0, 0) : ScreenToClient(event.GetPosition());
        SetFocus();
        m_pictureView->ShowPanelContextMenu(m_side, {point.x, point.y});
    });
}

namespace {
// Consecutive drag notifications inside an edge zone of an image panel.
int g_dragScrollCount = 0;
constexpr int kDragScrollZone = 16;
constexpr int kDragScrollDelay = 10;
} // namespace

// Scrolls one line per call once a drag has stayed in an edge zone long enough. The first nine
// consecutive calls only count and return false; the tenth and later ones scroll and return true.
// A call outside the zones starts the count again.
bool CPicturePanel::DragScrollStep(int x, int y) {
    const wxSize client = GetClientSize();
    int horizontal = 0, vertical = 0;
    // At position 0 there is nothing to the left to scroll to, so the left zone does not count
    // there; the top zone works the same way.
    if (x < kDragScrollZone && m_x > 0)
        horizontal = -1;
    else if (x >= client.GetWidth() - kDragScrollZone)
        horizontal = 1;
    if (y < kDragScrollZone && m_y > 0)
        vertical = -1;
    else if (y >= client.GetHeight() - kDragScrollZone)
        vertical = 1;
    if (horizontal == 0 && vertical == 0) {
        g_dragScrollCount = 0;
        return false;
    }
    if (g_dragScrollCount < kDragScrollDelay)
        ++g_dragScrollCount;
    if (g_dragScrollCount < kDragScrollDelay)
        return false;
    CNewScrollBar* hBar = m_view != nullptr ? m_view->GetHorizontalScrollBar(m_side) : nullptr;
    CNewScrollBar* vBar = m_view != nullptr ? m_view->GetVerticalScrollBar(m_side) : nullptr;
    if (horizontal < 0)
        OnLineUp(hBar);
    else if (horizontal > 0)
        OnLineDown(hBar);
    if (vertical < 0)
        OnLineUp(vBar);
    else if (vertical > 0)
        OnLineDown(vBar);
    return true;
}

CPicturePanel::~CPicturePanel() = default;

// Null without a view, a document or a result. Callers keep the returned pointer in a local so
// that the result lives as long as they use it.
std::shared_ptr<engine::PictureEngine> CPicturePanel::GetEngine() const {
    CPictureComparisonDoc* document =
        m_pictureView != nullptr ? m_pictureView->GetPictureDocument() : nullptr;
    return document != nullptr ? document->GetComparisonResult() : nullptr;
}

double CPicturePanel::GetPaintScale() const {
    return std::max(1.0, GetContentScaleFactor());
}

// The side is checked before it indexes the arrays. A frame with either dimension above 0 counts
// as having lines.
bool CPicturePanel::HasLines(int side) const {
    auto engine = GetEngine();
    if (!engine || side < 0 || side > 2)
        return false;
    auto frame = engine->impl->images[static_cast<size_t>(side)]->GetFrame(
        engine->impl->frameNumbers[static_cast<size_t>(side)]);
    return frame->Width() != 0 || frame->Height() != 0;
}

// A line here is one logical pixel of the scroll extent, and the side passed in makes no
// difference.
int64_t CPicturePanel::GetLineCount(int) const {
    return m_contentHeight;
}

// Has to run again when the panel's size, the result or the scale changes. Errors for this side,
// or those returned for -2, leave the extent at 0 × 0.
void CPicturePanel::UpdateScrollExtent() {
    int64_t width = 0, height = 0;
    auto engine = GetEngine();
    if (engine && engine->GetErrors(m_side).empty() && engine->GetErrors(-2).empty()) {
        auto size = [&engine](int file) {
            auto frame = engine->impl->images[static_cast<size_t>(file)]->GetFrame(
                engine->impl->frameNumbers[static_cast<size_t>(file)]);
            return std::pair<int64_t, int64_t>{frame->Width(), frame->Height()};
        };
        auto [w, h] = size(m_side);
        width = w;
        height = h;
        // Side 1 takes the larger of its own and image 0's size in each direction: 800 × 600 and
        // 1000 × 400 give 1000 × 600.
        if (m_side == 1) {
            auto [w0, h0] = size(0);
            width = std::max(width, w0);
            height = std::max(height, h0);
        }
    }
    // The extent is in logical pixels; one image pixel takes one device pixel.
    const double scale = GetPaintScale();
    m_contentWidth = ToLogical(width, scale);
    m_contentHeight = ToLogical(height, scale);
    // The position stays as it was, but it is applied again now that the new extent is stored.
    ScrollTo(m_x, m_y, 0);
}

void CPicturePanel::AlignPanel(CScrollingPanel* other) {
    if (other != nullptr && HasEngineResult())
        other->ScrollTo(m_x, m_y, 0);
}

// Returns true when the key was used; on false, OnChar passes the event on. The display keys
// change the flags of this panel alone.
bool CPicturePanel::HandleChar(int character, bool shift) {
    if (character == WXK_TAB) {
        if (m_pictureView != nullptr)
            shift ? m_pictureView->FocusPreviousWindow() : m_pictureView->FocusNextWindow();
        return true;
    }
    bool on = false;
    switch (character) {
    case 'd':
        m_displayFlags ^= kShowDifferingPixels;
        on = (m_displayFlags & kShowDifferingPixels) != 0;
        break;
    case 's':
        m_displayFlags ^= kShowSamePixels;
        on = (m_displayFlags & kShowSamePixels) != 0;
        break;
    case 'l':
        // Steps through none, lighter and darker: from darker, (2 + 1) % 3 leads back to none.
        m_displayFlags = WithTintMode(m_displayFlags, (GetTintMode(m_displayFlags) + 1) % 3);
        on = GetTintMode(m_displayFlags) != 0;
        break;
    default:
        return false;
    }
    (void)on;
    Refresh();
    // The desktop has one bell and no pitch: the status bar says whether the option is now on or off.
    wxBell();
    if (m_pictureView != nullptr)
        m_pictureView->SetStatusText(DescribeDisplayChange(character, m_displayFlags));
    return true;
}

void CPicturePanel::OnChar(wxKeyEvent& event) {
    if (!HandleChar(event.GetKeyCode(), event.ShiftDown()))
        event.Skip();
}

void CPicturePanel::Draw(ICanvas& canvas, const Rect&) {
    const wxSize client = GetClientSize();
    if (!GetEngine()) {
        canvas.FillRect(Rect{0, 0, client.GetWidth(), client.GetHeight()},
                        ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
        // Drops the last composition too, so that its pixels and size do not outlive the result
        // they came from.
        m_pixels.clear();
        m_composedWidth = m_composedHeight = 0;
        return;
    }
    // The pixels need a wxDC, which is reached through WxCanvas; on another kind of canvas nothing
    // is drawn.
    if (auto* wx = dynamic_cast<WxCanvas*>(&canvas)) {
        const double dcScale = wx->GetDC().GetContentScaleFactor();
        PaintPixels(wx->GetDC(), std::max(1.0, dcScale));
    }
}

// Draw has checked that there is a result, and this method relies on it when it dereferences the
// engine. `scale` is the number of device pixels per logical pixel and is at least 1.
void CPicturePanel::PaintPixels(wxDC& dc, double scale) {
    const wxSize client = GetClientSize();
    const int width = static_cast<int>(std::lround(client.GetWidth() * scale));
    const int height = static_cast<int>(std::lround(client.GetHeight() * scale));
    auto engine = GetEngine();
    Checkerboard board;
    const CKonfaConfig& config = m_view->GetConfig();
    board.cellWidth = static_cast<int32_t>(config.longs[longsetting::kTransparencyCellWidth]);
    board.cellHeight = static_cast<int32_t>(config.longs[longsetting::kTransparencyCellHeight]);
    board.colourA = static_cast<uint32_t>(config.longs[longsetting::kTransparencyColorA]);
    board.colourB = static_cast<uint32_t>(config.longs[longsetting::kTransparencyColorB]);
    const bool threeWay = m_view->GetPanelCount() == 3;
    // The scroll position is logical and the composition wants image pixels, which are device
    // pixels: position 10 at scale 2 starts at pixel 20.
    const int x0 = static_cast<int>(std::lround(m_x * scale));
    const int y0 = static_cast<int>(std::lround(m_y * scale));
    ComposePictureArea(*engine, GetPanelSources(m_side, threeWay), GetDisplay(), board, x0, y0, width, height,
                       m_pixels);
    m_composedWidth = width;
    m_composedHeight = height;
    if (m_pixels.empty())
        return;
    // The composed pixels are cairo's own layout (0x00RRGGBB words): they go to the surface unconverted,
    // with the device scale telling cairo that each is one device pixel.
    wxGraphicsContext* graphics = dc.GetGraphicsContext();
    auto* cairo = graphics != nullptr ? static_cast<cairo_t*>(graphics->GetNativeContext()) : nullptr;
    if (cairo != nullptr) {
        // Cairo does not copy the buffer, so m_pixels must not be resized or freed before the
        // surface is done with. A row is width × 4 bytes, as this format uses four bytes per
        // pixel.
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(m_pixels.data()), CAIRO_FORMAT_RGB24, width, height, width * 4);
        cairo_surface_set_device_scale(surface, scale, scale);
        // Saving and restoring keeps the source set here from leaking into whatever is drawn later
        // with the same context.
        cairo_save(cairo);
        cairo_set_source_surface(cairo, surface, 0, 0);
        // Nearest-neighbour sampling keeps image pixels sharp, where a smoothing filter could mix
        // adjacent ones. It applies to the current source, so it has to follow the call that sets
        // it.
        cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_NEAREST);
        cairo_rectangle(cairo, 0, 0, client.GetWidth(), client.GetHeight());
        cairo_fill(cairo);
        cairo_restore(cairo);
        cairo_surface_destroy(surface);
        return;
    }
    // Used when the DC offers no native cairo context. The image is created without clearing,
    // since the loop overwrites all of its bytes.
    wxImage image(width, height, false);
    unsigned char* rgb = image.GetData();
    for (size_t i = 0; i < m_pixels.size(); ++i) {
        // The casts keep the lowest byte: 0x00336699 is stored as 0x33, 0x66, 0x99.
        rgb[3 * i] = static_cast<unsigned char>(m_pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<unsigned char>(m_pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<unsigned char>(m_pixels[i]);
    }
    // Giving the bitmap the scale makes it cover the client area in logical pixels instead of
    // appearing enlarged.
    dc.DrawBitmap(wxBitmap(image, -1, scale), 0, 0, false);
}

CPicturePanelBorder::CPicturePanelBorder(CPictureComparisonView* view, int side)
    : CPanelBorder(view, side), m_view(view) {}

// Asks the view on each call and stores nothing, so the border cannot disagree with the view's
// layout.
bool CPicturePanelBorder::IsStackedLayout() const {
    return m_view->IsStackedLayout();
}

} // namespace ondrix::konfa
