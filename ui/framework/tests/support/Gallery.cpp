// konfa-gallery OUTPUT_FOLDER SUFFIX: shows the framework's windows on the display it is given and writes a
// PNG of each (NAME-SUFFIX.png) at the display's device resolution, for anyone to look at without a desktop.

#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/ChangeMap.h"
#include "ui/framework/ColorButton.h"
#include "ui/framework/Colours.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/NewScrollBar.h"
#include "ui/framework/TextContext.h"
#include "ui/framework/ThemedDrawing.h"
#include "ui/framework/WxCanvas.h"
#include "ui/framework/tests/support/GalleryCapture.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace ondrix::konfa;

namespace {

using ondrix::konfa::gallery::SaveWindow;
using ondrix::konfa::gallery::Settle;

// Widening char by char is right only because decimal digits are ASCII; text with multi-byte
// characters would need a real conversion.
std::u16string NumberText(size_t number) {
    std::string text = std::to_string(number);
    return std::u16string(text.begin(), text.end());
}

// The state selects both the background and the text style when DemoPanel paints the row. An empty
// text with a state other than 0 marks a filler row, which gets no line number.
struct Row {
    int state; // line state against the other side
    std::u16string text;
};

// A small two-way comparison: rows aligned across both sides, blank rows where a side has no line.
const std::vector<Row> kLeft = {{0, u"#include <stdio.h>"},
                                {0, u""},
                                {0, u"int main(void)"},
                                {0, u"{"},
                                {1, u"    printf(\"Hello, world\\n\");"},
                                {3, u"    puts(\"removed line\");"},
                                {0, u"    return 0;"},
                                {0, u"}"},
                                {2, u""},
                                {2, u""}};
// Must keep the row count and the states of kLeft, because each panel paints its own list by
// index. Row 5, for example, holds the removed text on the left and its filler on the right.
const std::vector<Row> kRight = {{0, u"#include <stdio.h>"},
                                 {0, u""},
                                 {0, u"int main(void)"},
                                 {0, u"{"},
                                 {1, u"    printf(\"Grüße, Welt\\n\");"},
                                 {3, u""},
                                 {0, u"    return 0;"},
                                 {0, u"}"},
                                 {2, u"/* inserted comment */"},
                                 {2, u"/* and one more */"}};

// Feeds the change map of both panels from one list of changes. Positions are plain line number
// times rowHeight, with a fixed height of 16 that is independent of the line height DemoPanel
// measures when it paints its rows.
struct DemoLines : ILinesProvider {
    std::vector<ondrix::konfa::engine::ChangeRecord> changes;
    int rowHeight = 16;
    int64_t rows = 200;
    DemoLines() {
        using ondrix::konfa::engine::ChangeRecord;
        using ondrix::konfa::engine::LineState;
        // The first two numbers are the start on either side and the next two the line counts.
        // These three records mirror the row lists: row 4 changed, row 5 removed, rows 8 and 9
        // inserted.
        changes.push_back(ChangeRecord(4, 4, 1, 1, LineState(1)));
        changes.push_back(ChangeRecord(5, 5, 1, 1, LineState(3)));
        changes.push_back(ChangeRecord(8, 8, 2, 2, LineState(2)));
        // This record and the next lie beyond the ten painted rows, so they appear in the change
        // map alone.
        changes.push_back(ChangeRecord(90, 90, 12, 12, LineState(1)));
        changes.push_back(ChangeRecord(150, 150, 4, 4, LineState(2)));
    }
    bool HasComparisonResult() const override { return true; }
    // The same for either side: 200 rows of 16 make a height of 3200.
    int64_t GetContentHeight(int) const override { return rows * rowHeight; }
    const std::vector<ondrix::konfa::engine::ChangeRecord>& GetChanges(int) const override { return changes; }
    int64_t GetChangeTop(int, int side, size_t i) const override {
        return static_cast<int64_t>(changes[i].start[side]) * rowHeight;
    }
    // The bottom is exclusive, being the top of the line after the change: (8 + 2) * 16 = 160 for
    // the record at index 2.
    int64_t GetChangeBottom(int, int side, size_t i) const override {
        return static_cast<int64_t>(changes[i].start[side] + changes[i].count[side]) * rowHeight;
    }
    int64_t GetLineY(int, int64_t line) const override { return line * rowHeight; }
    void ForEachBookmark(int,
                         const std::function<void(int64_t, int64_t, uint32_t)>& callback) const override {
        callback(40, 41, 0x01);
        callback(120, 121, 0x21);
    }
};

// One side of the demonstration: rows painted through the text context, a scroll bar with the change map.
class DemoPanel : public wxWindow, public INewScrollBarDelegate {
public:
    // Rows, resources, settings, lines and caches are kept as references or pointers and not
    // copied, so all of them must outlive the panel.
    DemoPanel(wxWindow* parent, const std::vector<Row>& rows, int panel, CGlobalResources& resources,
              const CKonfaConfig& config, DemoLines& lines, OverviewCache* caches)
        : wxWindow(parent, wxID_ANY), m_rows(rows), m_panel(panel), m_resources(resources), m_config(config),
          m_lines(lines), m_caches(caches) {
        // wxAutoBufferedPaintDC requires this style: the paint handler covers the whole window
        // itself and wx must not erase it first.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        m_bar = new CNewScrollBar(this, wxID_ANY);
        // The buttons get the address of this list, not pictures of their own, so it must stay in
        // place while the bar exists.
        const ImageList& list = resources.GetImpl().marginImages;
        int size = list.GetImageSize();
        m_bar->AddButton({&list, 16, size, 0, 0, false, true, 0, ScrollBarButton::LineUp});
        m_bar->AddButton({&list, 17, size, 0, 0, false, true, 1, ScrollBarButton::LineDown});
        m_bar->AddButton({&list, 0, size, 2279, 572, false, true, 1, ScrollBarButton::Command});
        m_bar->AddButton({&list, 1, size, 2115, 521, false, true, 1, ScrollBarButton::Command});
        // Routes the bar's callbacks to this panel; OnDrawTrack is the one that does work here.
        m_bar->SetDelegate(this);
        Bind(wxEVT_PAINT, &DemoPanel::OnPaint, this);
        // The bar is placed by hand and not by a sizer, so each resize has to move it back to the
        // right edge and give it the full height.
        Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
            wxSize size = GetClientSize();
            int thickness = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
            // Keeps the bar at least 17 scaled units wide. This also covers a system that does not
            // report the metric, for which wx returns -1.
            thickness = std::max(thickness, ScaleSize(17));
            m_bar->SetSize(size.GetWidth() - thickness, 0, thickness, size.GetHeight());
            // The divisor matches the row height of DemoLines: a client height of 240 gives 240 /
            // 16 = 15 visible rows out of 200.
            m_bar->SetScrollInfo(0, 200, size.GetHeight() / 16, 0);
            // Lets the normal size processing run after this handler.
            e.Skip();
        });
    }

    // The scroll requests are left empty because OnPaint starts at row 0 whatever the bar says.
    void OnLineUp(CNewScrollBar*) override {}
    void OnLineDown(CNewScrollBar*) override {}
    void OnPageUp(CNewScrollBar*) override {}
    void OnPageDown(CNewScrollBar*) override {}
    void OnThumbTrack(CNewScrollBar*, int64_t) override {}
    // Called back by the bar with its own canvas and track rectangle. Both panels share one cache
    // array, so it is passed whole together with this panel's number.
    void OnDrawTrack(CNewScrollBar*, ICanvas& canvas, const Rect& track) override {
        DrawChangeMap(canvas, m_caches, &m_lines, m_panel, 2, true, track, m_config);
    }

private:
    // Paints in layers, each over the last: the window background, the gutter, the row backgrounds
    // with their text, the line numbers and finally the boundary lines. Moving the lines before
    // the rows would let the row backgrounds cover them.
    void OnPaint(wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        WxCanvas canvas(dc);
        wxSize size = GetClientSize();
        canvas.FillRect({0, 0, size.GetWidth(), size.GetHeight()}, static_cast<Colour>(m_config.longs[6]));
        auto context = MakeTextContext(canvas, m_config, m_resources, nullptr);
        // The lower bound of 1 keeps the row height positive, so rows cannot collapse onto each
        // other.
        int rowHeight = std::max(canvas.GetLineHeight(), 1);
        // Leaves room for three digits plus padding: with digits 8 wide at scale 1 the gutter is
        // 24 + 8 = 32.
        int gutter = canvas.MeasureText(u"000").width + ScaleSize(8);
        // Rows and boundary lines end where the scroll bar begins.
        int right = size.GetWidth() - m_bar->GetSize().GetWidth();
        // Derived from the same settings entry as the window background, so the gutter follows
        // when that colour changes.
        Colour gutterColour = BlendColor(static_cast<Colour>(m_config.longs[6]), 0, 6);
        canvas.FillRect({0, 0, gutter, size.GetHeight()}, gutterColour);
        for (size_t i = 0; i < m_rows.size(); ++i) {
            int top = static_cast<int>(i) * rowHeight;
            const Row& row = m_rows[i];
            // The bottom of a row is the top of the next. With a row height of 18 the tenth row
            // covers 162 to 180.
            context->FillStateBackground(row.state, row.state, gutter, right, top, top + rowHeight);
            context->SelectStyle(row.state);
            canvas.DrawText(gutter + ScaleSize(4), top, row.text);
        }
        // Line numbers last, in their own colour, so the context's idea of the selected colour stays true.
        context.reset();
        // When state 0 has no font, the numbers are drawn in whatever font the canvas already has.
        if (const auto& font = m_resources.GetStateFont(0))
            canvas.SelectFont(*font);
        canvas.SetTextColour(MakeRgb(130, 130, 130));
        for (size_t i = 0; i < m_rows.size(); ++i) {
            const Row& row = m_rows[i];
            // Filler rows get no number. An empty row in state 0, such as row 1, is a real blank
            // line and keeps its number.
            if (row.text.empty() && row.state != 0)
                continue;
            std::u16string number = NumberText(i + 1);
            // Aligns the numbers at the right, 4 units before the gutter's edge: in a gutter of
            // 32, a number 16 wide starts at 32 - 4 - 16 = 12.
            canvas.DrawText(gutter - ScaleSize(4) - canvas.MeasureText(number).width,
                            static_cast<int>(i) * rowHeight, number);
        }
        // The cast drops the fraction, so a display scale of 1.5 still gives a line width of 1.
        GraphicsLineDrawer lines(canvas, static_cast<Colour>(m_config.longs[4]),
                                 static_cast<int>(GetDisplayScale()), GetHalfPixelOffset());
        // The three lines sit on top of rows 4, 6 and 8: before and after the changed and removed
        // rows, and before the inserted ones. The numbers are fixed, so they have to be adapted
        // when the row lists change.
        lines.DrawHorizontalLine(gutter, right, 4 * rowHeight);
        lines.DrawHorizontalLine(gutter, right, 6 * rowHeight);
        lines.DrawHorizontalLine(gutter, right, 8 * rowHeight);
    }

    // Bound to kLeft or kRight, which last as long as the program.
    const std::vector<Row>& m_rows;
    int m_panel;
    CGlobalResources& m_resources;
    const CKonfaConfig& m_config;
    DemoLines& m_lines;
    OverviewCache* m_caches;
    // Created as a child window, so wx deletes it with the panel and no delete belongs here.
    CNewScrollBar* m_bar;
};

// Every artwork list at its layout size, one row per list.
class ArtworkPanel : public wxWindow {
public:
    ArtworkPanel(wxWindow* parent, CGlobalResources& resources)
        : wxWindow(parent, wxID_ANY), m_resources(resources) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &ArtworkPanel::OnPaint, this);
    }

private:
    void OnPaint(wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
        dc.Clear();
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
        auto& impl = m_resources.GetImpl();
        // Holds pointers, so the lists are not copied for a repaint.
        const std::pair<const char*, const ImageList*> lists[] = {
            {"IDB_FC", &impl.folderCompareImages},
            {"IDB_MG", &impl.mergeButtonImages},
            {"IDB_PC", &impl.panelImages},
            {"IDB_MI", &impl.marginImages},
            {"IDB_MN", &impl.commandImagesHot},
            {"IDB_MN normal", &impl.commandImagesNormal},
            {"IDB_MN disabled", &impl.commandImagesDisabled},
            {"IDB_SP", &impl.spinnerImages},
            {"Panning", &impl.panningImages}};
        // Passed along with each bitmap request, while all positions are computed from the list's
        // layout size.
        double scale = GetContentScaleFactor();
        int y = ScaleSize(8);
        // Measured from the longest label, so the images of all lists start in the same column.
        int labelWidth = dc.GetTextExtent("IDB_MN disabled").GetWidth() + ScaleSize(12);
        int width = GetClientSize().GetWidth();
        for (const auto& [label, list] : lists) {
            dc.DrawText(label, ScaleSize(8), y);
            int x = labelWidth;
            int step = list->GetImageSize() + ScaleSize(6);
            for (int i = 0; i < list->GetImageCount(); ++i) {
                // Wraps before an image would cross the right edge. With a width of 900 and a step
                // of 22, an image at x = 878 still fits and one at 879 moves to the next line.
                if (x + step > width) {
                    x = labelWidth;
                    y += step;
                }
                dc.DrawBitmap(list->GetBitmap(i, scale), x, y, true);
                x += step;
            }
            // Moves past the last line of images, including any wrapped ones, and adds a gap
            // before the next list.
            y += step + ScaleSize(6);
        }
    }
    CGlobalResources& m_resources;
};

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path out;
    std::string suffix;
    // Exit code 2 means the program could not start; 1 means at least one picture failed, with the
    // remaining ones still attempted.
    if (!ondrix::konfa::gallery::StartGallery(argc, argv, "konfa-gallery", out, suffix))
        return 2;
    int status = 0;
    {
        // Must come before the settings are constructed, since their default fonts are taken from
        // the language texts.
        ondrix::base::SetCurrentResourceModule(ondrix::base::LoadLanguageStrings(2057));
        auto config = std::make_shared<CKonfaConfig>();
        auto resources = std::make_shared<CGlobalResources>(config);
        // The lines and caches are declared ahead of the windows that refer to them, and the frame
        // is destroyed before this block ends.
        DemoLines lines;
        OverviewCache caches[2];

        auto* frame = new wxFrame(nullptr, wxID_ANY, "konfa framework", wxPoint(0, 0),
                                  wxSize(ScaleSize(760), ScaleSize(300)));
        auto* root = new wxPanel(frame);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        auto* paths = new wxBoxSizer(wxHORIZONTAL);
        // Kept in a variable because its selection is cleared before the picture is taken.
        auto* firstPath = new wxTextCtrl(root, wxID_ANY, "/home/user/src/hello.c");
        paths->Add(firstPath, 1, wxRIGHT, ScaleSize(6));
        paths->Add(new wxTextCtrl(root, wxID_ANY, "/home/user/src/hello-new.c"), 1);
        sizer->Add(paths, 0, wxEXPAND | wxALL, ScaleSize(6));
        auto* panels = new wxBoxSizer(wxHORIZONTAL);
        // Both panels have proportion 1, so they share the width equally.
        panels->Add(new DemoPanel(root, kLeft, 0, *resources, *config, lines, caches), 1, wxEXPAND | wxRIGHT,
                    ScaleSize(4));
        panels->Add(new DemoPanel(root, kRight, 1, *resources, *config, lines, caches), 1, wxEXPAND);
        sizer->Add(panels, 1, wxEXPAND | wxLEFT | wxRIGHT, ScaleSize(6));
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->AddStretchSpacer();
        auto* close = new wxButton(root, wxID_OK, "Close");
        buttons->Add(close);
        sizer->Add(buttons, 0, wxEXPAND | wxALL, ScaleSize(6));
        root->SetSizer(sizer);
        // One window at a time: the X server keeps no pixels of a covered window.
        frame->Show();
        Settle();
        // With the focus on the button, no path field shows a caret, and the empty selection
        // leaves no highlighted text in the first.
        close->SetFocus();
        firstPath->SetSelection(0, 0);
        Settle();
        if (!SaveWindow(frame, out / ("framework-" + suffix + ".png")))
            status = 1;
        // Destroying a top-level window is deferred by wx, so the event rounds in Settle are
        // needed for it to disappear before the next window is shown.
        frame->Destroy();
        Settle();

        auto* artFrame = new wxFrame(nullptr, wxID_ANY, "konfa artwork", wxPoint(0, 0),
                                     wxSize(ScaleSize(900), ScaleSize(420)));
        // No sizer is needed: a wxFrame stretches its only child over the client area.
        new ArtworkPanel(artFrame, *resources);
        artFrame->Show();
        Settle();
        if (!SaveWindow(artFrame, out / ("artwork-" + suffix + ".png")))
            status = 1;
        artFrame->Destroy();
        Settle();

        // The colour buttons of a preferences page, then the palette popup of the first.
        auto* colourFrame = new wxFrame(nullptr, wxID_ANY, "konfa colours", wxPoint(0, 0),
                                        wxSize(ScaleSize(360), ScaleSize(200)));
        auto* colourRoot = new wxPanel(colourFrame);
        auto* grid = new wxFlexGridSizer(2, ScaleSize(8), ScaleSize(12));
        // The numbers index the colour entries of the settings. Entry 4 is also the colour of
        // DemoPanel's boundary lines, and 7 to 9 are the backgrounds of row states 1 to 3.
        const std::pair<const char*, int> colourSettings[] = {
            {"Changed lines", 7}, {"Inserted lines", 8}, {"Removed lines", 9}, {"Change boundaries", 4}};
        // Borrowed pointers: the buttons belong to their parent window and are valid until
        // colourFrame is destroyed.
        std::vector<CColorBtn*> colourButtons;
        for (const auto& [label, index] : colourSettings) {
            grid->Add(new wxStaticText(colourRoot, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
            auto* colourButton = new CColorBtn(colourRoot, wxID_ANY, nullptr);
            colourButton->SetColor(static_cast<Colour>(config->longs[static_cast<size_t>(index)]));
            grid->Add(colourButton);
            colourButtons.push_back(colourButton);
        }
        // The last button is disabled so that the picture shows that look next to the enabled
        // ones.
        colourButtons.back()->Disable();
        auto* colourSizer = new wxBoxSizer(wxVERTICAL);
        colourSizer->Add(grid, 0, wxALL, ScaleSize(12));
        colourRoot->SetSizer(colourSizer);
        colourFrame->Show();
        Settle();
        if (!SaveWindow(colourFrame, out / ("colour-buttons-" + suffix + ".png")))
            status = 1;
        colourButtons[0]->ShowPopup();
        // The keys go straight to the popup's handler, so the result does not depend on the
        // display's keyboard focus.
        colourButtons[0]->GetPopup().HandleKey(WXK_RIGHT);
        colourButtons[0]->GetPopup().HandleKey(WXK_RIGHT);
        colourButtons[0]->GetPopup().HandleKey(WXK_DOWN);
        Settle();
        // The popup is passed itself, because SaveWindow reads the pixels of the one window it is
        // given.
        if (!SaveWindow(&colourButtons[0]->GetPopup(), out / ("palette-popup-" + suffix + ".png")))
            status = 1;
        // Closed while the button and its frame still exist.
        colourButtons[0]->GetPopup().Close();
        colourFrame->Destroy();
        Settle();
    }
    // Runs after the block so that the resources and settings held there are released while wx is
    // still up.
    wxEntryCleanup();
    return status;
}
