// The display scale of the whole program and the small metrics windows ask for.
#include "ui/framework/DisplayMetrics.h"

#include "ui/framework/WxCanvas.h"

#include <gtk/gtk.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

namespace ondrix::konfa {

namespace {

// 0 means not read yet; GetDisplayDpi fills it on first use.
int g_displayDpi = 0;

// The font resolution the toolkit lays text out with: the screen's resolution (which carries
// GDK_DPI_SCALE), else GTK's Xft setting in 1024ths of a dot per inch, else 96.
int ReadToolkitDpi() {
    if (GdkScreen* screen = gdk_screen_get_default()) {
        // GDK gives -1 when no resolution is set, hence the test before it is used.
        double resolution = gdk_screen_get_resolution(screen);
        if (resolution > 0)
            return DpiBucketOf(resolution);
    }
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr)
        return 96;
    gint xftDpi = -1;
    g_object_get(settings, "gtk-xft-dpi", &xftDpi, nullptr);
    if (xftDpi <= 0)
        return 96;
    // The setting counts 1024ths: 122880 / 1024 is 120, which stays 120.
    return DpiBucketOf(xftDpi / 1024.0);
}

} // namespace

// Tested from the largest down, so the first match is the nearest step below: 143.9 gives 120.
int DpiBucketOf(double dpi) {
    if (dpi >= 192)
        return 192;
    if (dpi >= 144)
        return 144;
    if (dpi >= 120)
        return 120;
    return 96;
}

// Read once and kept, so a later change of the desktop's resolution has no effect until
// SetDisplayDpi is called.
int GetDisplayDpi() {
    if (g_displayDpi == 0)
        g_displayDpi = ReadToolkitDpi();
    return g_displayDpi;
}

double GetScreenTextResolution() {
    GdkScreen* screen = gdk_screen_get_default();
    const double resolution = screen != nullptr ? gdk_screen_get_resolution(screen) : -1;
    return resolution > 0 ? resolution : 0;
}

void SetDisplayDpi(int dpiBucket) {
    // Rounding makes even 0 into 96, so a set value cannot be taken for the unread state.
    g_displayDpi = DpiBucketOf(dpiBucket);
}

double GetDisplayScale() {
    return GetDisplayDpi() / 96.0;
}

double GetHalfPixelOffset() {
    // Scales 1, 1.25 and 1.5 have integer part 1 and give 0.5; scale 2 gives 0.
    return (static_cast<int>(GetDisplayScale()) % 2) == 1 ? 0.5 : 0.0;
}

int ScaleSize(double pixelsAt96) {
    // At 120 dpi, 5 becomes 6.25 and then 6.
    return static_cast<int>(pixelsAt96 * GetDisplayScale());
}

LogFont CreateMenuFont() {
    return LogFontFromWxFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
}

int GetFontLineHeight(const std::optional<LogFont>& font) {
    // Text metrics need a device context with a bitmap selected; nothing is drawn, so one pixel
    // will do.
    wxBitmap bitmap(1, 1);
    wxMemoryDC dc(bitmap);
    dc.SetFont(font ? WxFontFromLogFont(*font) : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    wxFontMetrics metrics = dc.GetFontMetrics();
    return metrics.height + metrics.externalLeading;
}

Rect GetMonitorWorkArea(const Rect& rect) {
    unsigned count = wxDisplay::GetCount();
    if (count == 0)
        return {};
    // A rectangle without extent is widened to one pixel, so it can still intersect a monitor.
    wxRect wanted(rect.left, rect.top, std::max(1, rect.Width()), std::max(1, rect.Height()));
    int best = -1;
    long long bestDistance = 0;
    for (unsigned i = 0; i < count; ++i) {
        wxRect geometry = wxDisplay(i).GetGeometry();
        // The first monitor touched wins, whatever the size of the overlap.
        if (geometry.Intersects(wanted)) {
            best = static_cast<int>(i);
            break;
        }
        // Distance between the rectangles along each axis; the nearest monitor wins.
        long long dx =
            std::max({0, geometry.GetLeft() - wanted.GetRight(), wanted.GetLeft() - geometry.GetRight()});
        long long dy =
            std::max({0, geometry.GetTop() - wanted.GetBottom(), wanted.GetTop() - geometry.GetBottom()});
        // Squares compare like the distances themselves. A monitor ending at 1919 and a rectangle
        // starting at 2019 are 100 apart, giving 10000 if they overlap vertically.
        long long distance = dx * dx + dy * dy;
        // The first monitor is taken in any case, so best is set once the loop ends; on a tie the
        // earlier one stays.
        if (best < 0 || distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
        }
    }
    wxRect area = wxDisplay(static_cast<unsigned>(best)).GetClientArea();
    return {area.GetLeft(), area.GetTop(), area.GetRight() + 1, area.GetBottom() + 1};
}

// Takes 64 bits, so a sum too large for int is clamped before it is narrowed.
int ClampWindowExtent(int64_t extent) {
    return static_cast<int>(std::clamp<int64_t>(extent, 1, kLargestWindowExtent));
}

int ClampWindowPosition(int64_t position) {
    return static_cast<int>(std::clamp<int64_t>(position, -kLargestWindowExtent, kLargestWindowExtent));
}

Rect FitIntoWorkArea(const Rect& wanted, const Rect& area) {
    if (area.IsEmpty())
        return wanted;
    // Size is clamped before position, which keeps area.right - width from falling below
    // area.left. In an area from 0 to 1920, a window 400 wide wanted at 1800 moves to 1520.
    int width = std::clamp(wanted.Width(), 1, area.Width());
    int height = std::clamp(wanted.Height(), 1, area.Height());
    int left = std::clamp(wanted.left, area.left, area.right - width);
    int top = std::clamp(wanted.top, area.top, area.bottom - height);
    return {left, top, left + width, top + height};
}

} // namespace ondrix::konfa
