// The tip box above the first entry of a history menu: a framed box with a picture and a line of text.
#include "ui/framework/HistoryTip.h"

#include <gtk/gtk.h>
#include <wx/menuitem.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ondrix::konfa {

namespace {

// Replaces the content of a GTK menu item with a drawing area that paints a framed tip.
// ShowHistoryTipBox swaps the child widget, measures the text and hands a TipBox to the area; at
// each draw signal DrawTipBox builds a fresh layout, picks the bitmap for the current scale and
// passes both to PaintHistoryTip. The colours are read again at every draw, so a changed desktop
// theme shows at the next repaint.
void SetColour(cairo_t* cr, const wxColour& colour) {
    cairo_set_source_rgb(cr, colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0);
}

// What the box's widget draws; freed with the widget.
struct TipBox {
    wxBitmapBundle image;
    wxString text;
};

gboolean DrawTipBox(GtkWidget* widget, cairo_t* cr, gpointer data) {
    const auto* box = static_cast<const TipBox*>(data);
    // The bitmap is asked for in device pixels, 32 by 32 at scale 2, and PaintHistoryTip scales it
    // back to 16 logical pixels, so it stays sharp.
    const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
    wxBitmap image = box->image.IsOk() ? box->image.GetBitmap(wxSize(16 * scale, 16 * scale)) : wxBitmap();
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, box->text.utf8_str());
    PaintHistoryTip(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget),
                    image, layout, GetHistoryTipColours());
    g_object_unref(layout);
    return TRUE;
}

} // namespace

double Luminance(const wxColour& colour) {
    return (0.299 * colour.Red() + 0.587 * colour.Green() + 0.114 * colour.Blue()) / 255.0;
}

HistoryTipColours GetHistoryTipColours() {
    const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
    // Integer division: 255 becomes 253, while a channel below 100 stays as it is.
    auto less = [](unsigned char channel) { return static_cast<unsigned char>(channel - channel / 100); };
    const wxColour fill(less(window.Red()), less(window.Green()), less(window.Blue()));
    return {wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW), fill,
            ReadableTipText(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT),
                            wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT), fill)};
}

// On a fill of 253 per channel (lightness about 0.99), black tip text differs by 0.99 and is kept;
// white differs by less than 0.01 and gives way to the window text colour.
wxColour ReadableTipText(const wxColour& tipText, const wxColour& windowText, const wxColour& fill) {
    return std::abs(Luminance(tipText) - Luminance(fill)) >= 0.4 ? tipText : windowText;
}

int HistoryTipHeight(int textHeight) {
    return std::max(22, textHeight + 4);
}

void PaintHistoryTip(cairo_t* cr, int width, int height, const wxBitmap& image, PangoLayout* text,
                     const HistoryTipColours& colours) {
    const int left = kHistoryTipInset;
    const int boxWidth = width - 2 * kHistoryTipInset;
    // A smaller box has no room inside its frame, and the text's clip rectangle below would be
    // empty or negative.
    if (boxWidth <= 2 || height <= 2)
        return;
    cairo_save(cr);
    cairo_rectangle(cr, left, 0, boxWidth, height);
    SetColour(cr, colours.fill);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1);
    // The half-pixel shift puts the one-pixel stroke on pixel centres; on whole coordinates it
    // would blur over two rows.
    cairo_rectangle(cr, left + 0.5, 0.5, boxWidth - 1, height - 1);
    SetColour(cr, colours.frame);
    cairo_stroke(cr);
    // The picture in the room before the text, vertically centred.
    if (image.IsOk() && image.GetWidth() > 0 && image.GetHeight() > 0) {
        if (GdkPixbuf* pixbuf = image.GetPixbuf()) {
            const int x = left + (kHistoryTipTextOffset - 16) / 2;
            const int y = (height - 16) / 2;
            // An inner save, so the picture's clip and scale are gone before the text is drawn.
            cairo_save(cr);
            cairo_rectangle(cr, x, y, 16, 16);
            cairo_clip(cr);
            cairo_translate(cr, x, y);
            cairo_scale(cr, 16.0 / gdk_pixbuf_get_width(pixbuf), 16.0 / gdk_pixbuf_get_height(pixbuf));
            gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
    if (text != nullptr) {
        int textWidth = 0, textHeight = 0;
        pango_layout_get_pixel_size(text, &textWidth, &textHeight);
        // Keeps long text off the frame; the outer restore lifts this clip.
        cairo_rectangle(cr, left + 1, 1, boxWidth - 2, height - 2);
        cairo_clip(cr);
        cairo_move_to(cr, left + kHistoryTipTextOffset, (height - textHeight) / 2);
        SetColour(cr, colours.text);
        pango_cairo_show_layout(cr, text);
    }
    cairo_restore(cr);
}

void ShowHistoryTipBox(wxMenuItem* item, const wxBitmapBundle& image, const wxString& text) {
    GtkWidget* menuItem = item != nullptr ? item->GetMenuItem() : nullptr;
    if (menuItem == nullptr || !GTK_IS_BIN(menuItem))
        return;
    // GtkImageMenuItem is deprecated in GTK 3, hence the silenced warnings around its use.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (GTK_IS_IMAGE_MENU_ITEM(menuItem))
        gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(menuItem), nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(menuItem)))
        gtk_container_remove(GTK_CONTAINER(menuItem), label);
    // The old child had to go first, because a GtkBin holds just one.
    GtkWidget* area = gtk_drawing_area_new();
    auto* box = new TipBox{image, text};
    // The area owns the box from here on, so the raw pointer given to the draw handler lives as
    // long as the widget does.
    g_object_set_data_full(G_OBJECT(area), "konfa-history-tip", box,
                           [](gpointer data) { delete static_cast<TipBox*>(data); });
    PangoLayout* layout = gtk_widget_create_pango_layout(area, text.utf8_str());
    int textWidth = 0, textHeight = 0;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    g_object_unref(layout);
    // A text 100 pixels wide asks for 3 + 19 + 100 + 4 + 3 = 129 pixels.
    gtk_widget_set_size_request(area,
                                kHistoryTipInset + kHistoryTipTextOffset + textWidth + 4 + kHistoryTipInset,
                                HistoryTipHeight(textHeight));
    g_signal_connect(area, "draw", G_CALLBACK(DrawTipBox), box);
    gtk_container_add(GTK_CONTAINER(menuItem), area);
    gtk_widget_show(area);
}

} // namespace ondrix::konfa
