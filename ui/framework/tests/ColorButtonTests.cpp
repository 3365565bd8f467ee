// The colour chooser of the preferences pages.
#include "ui/framework/ColorButton.h"
#include "ui/framework/WxCanvas.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/settings.h>

#include <vector>

namespace ondrix::konfa {
namespace {

// Opens the colour button's popup in a real frame, drives it by calling its key and mouse handlers
// directly, and checks the selected cell, the popup's state and the button's colour. The listener
// records the notices in the order they arrive, so a test can compare whole sequences and catch an
// extra or missing one. Each fixture test gets a new frame, button and listener. Placement is
// tested as plain arithmetic, and painting by reading pixels back from a bitmap.
struct Listener : CColorBtnEvents {
    std::vector<Colour> changed;
    std::vector<bool> shown;
    void OnColorChanged(CColorBtn*, Colour colour) override { changed.push_back(colour); }
    void OnPopupShown(CColorBtn*, bool isShown) override { shown.push_back(isShown); }
};

// Deleting the frame destroys the panel and the button with it, so neither is deleted separately.
// The listener is a member and outlives the button that points to it.
struct ButtonFixture : ::testing::Test {
    wxFrame* frame = nullptr;
    CColorBtn* button = nullptr;
    Listener listener;
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "colours", wxPoint(0, 0), wxSize(300, 200));
        auto* panel = new wxWindow(frame, wxID_ANY);
        button = new CColorBtn(panel, wxID_ANY, &listener, wxPoint(10, 10), wxSize(80, 28));
        frame->Show();
        // Lets the events of showing the frame be handled before a test opens the popup or asks
        // for screen positions.
        wxYield();
    }
    void TearDown() override { delete frame; }
};

TEST_F(ButtonFixture, KeysMoveTheSelectionAroundTheGrid) {
    button->ShowPopup();
    CColorBtnPopup& popup = button->GetPopup();
    EXPECT_TRUE(popup.IsOpen());
    // Sizes and cells are given column first: four columns by five rows, with (-1, -1) for no
    // selection.
    EXPECT_EQ(popup.GetGridSize(), wxSize(4, 5));
    EXPECT_EQ(popup.GetSelectedCell(), wxPoint(-1, -1));
    popup.HandleKey(WXK_RETURN); // nothing selected yet: ignored
    EXPECT_TRUE(popup.IsOpen());
    popup.HandleKey(WXK_DOWN); // the first arrow selects the top-left cell
    EXPECT_EQ(popup.GetSelectedCell(), wxPoint(0, 0));
    popup.HandleKey(WXK_UP); // wraps to the last row
    EXPECT_EQ(popup.GetSelectedCell(), wxPoint(0, 4));
    for (int i = 0; i < 3; ++i)
        popup.HandleKey(WXK_RIGHT);
    EXPECT_EQ(popup.GetSelectedCell(), wxPoint(3, 4));
    popup.HandleKey(WXK_RIGHT); // wraps to column 0 of the same row
    EXPECT_EQ(popup.GetSelectedCell(), wxPoint(0, 4));
    // Left from column 0 wraps to column 3 of the same row, the cell that Return then chooses.
    popup.HandleKey(WXK_LEFT);
    popup.HandleKey('x'); // swallowed
    popup.HandleKey(WXK_RETURN);
    EXPECT_FALSE(popup.IsOpen());
    Colour white = MakeRgb(255, 255, 255); // the last palette entry, cell (3, 4)
    // Exactly one entry: moving through the cells reports nothing, only the choice does.
    EXPECT_EQ(listener.changed, std::vector<Colour>{white});
    EXPECT_EQ(button->GetColor(), white);
    EXPECT_EQ(listener.shown, (std::vector<bool>{true, false}));
}

TEST_F(ButtonFixture, EscapeClosesWithoutAChoiceAndAClickChooses) {
    button->SetColor(MakeRgb(1, 2, 3));
    button->ShowPopup();
    CColorBtnPopup& popup = button->GetPopup();
    popup.HandleKey(WXK_ESCAPE);
    EXPECT_FALSE(popup.IsOpen());
    EXPECT_TRUE(listener.changed.empty());
    EXPECT_EQ(button->GetColor(), MakeRgb(1, 2, 3));
    // The popup reference taken before the Escape is used again after reopening.
    button->ShowPopup(); // opens again
    EXPECT_TRUE(popup.IsOpen());
    // Three pixels in from the corner of column 1, row 0, so the point lies within the cell and
    // not on the gap beside it.
    wxPoint cell = popup.GetCellOrigin(1, 0) + wxPoint(3, 3);
    // Moving the mouse selects the cell under it; the colour is reported only on the click.
    popup.HandleMouseMove(cell);
    EXPECT_EQ(popup.GetSelectedCell(), wxPoint(1, 0));
    popup.HandleLeftDown(cell);
    EXPECT_EQ(listener.changed, std::vector<Colour>{MakeRgb(128, 0, 0)});
    EXPECT_FALSE(popup.IsOpen());
}

TEST_F(ButtonFixture, PopupLayoutAndGrid) {
    button->ShowPopup();
    CColorBtnPopup& popup = button->GetPopup();
    wxSize cell = popup.GetCellSize();
    EXPECT_EQ(popup.GetCellOrigin(2, 3).y, 3 * (cell.GetHeight() + 2) + 4);
    // Columns are compared by their distance because the left margin is not fixed: it is at least
    // 4 and may be larger when the label makes the popup wider than the grid.
    EXPECT_EQ(popup.GetCellOrigin(2, 3).x - popup.GetCellOrigin(0, 3).x, 2 * (cell.GetWidth() + 2));
    EXPECT_GE(popup.GetCellOrigin(0, 0).x, 4);
    // As wide as the grid, or wider when the other-colour button's label needs it; the label is never cut.
    int gridWidth = 4 + 4 * (cell.GetWidth() + 2) + 2;
    EXPECT_EQ(popup.GetPopupSize().GetWidth(),
              std::max(gridWidth, popup.GetCustomButton()->GetBestSize().GetWidth() + 8));
    EXPECT_GE(popup.GetCustomButton()->GetSize().GetWidth(),
              popup.GetCustomButton()->GetBestSize().GetWidth());
    // The popup opens below the button's bottom-left corner.
    EXPECT_EQ(popup.GetScreenPosition(), button->ClientToScreen(wxPoint(0, 28)));
    // A result other than 0 means the size was refused, here for having no columns.
    EXPECT_NE(popup.SetGridSize(0, 3), 0);
    EXPECT_EQ(popup.SetGridSize(5, 5), 0);
    EXPECT_EQ(popup.GetColorAt(4, 4), MakeRgb(255, 255, 255)); // new cells are white
    popup.SetColorAt(4, 4, MakeRgb(9, 9, 9));
    popup.SetColorAt(5, 0, MakeRgb(9, 9, 9)); // outside: ignored
    EXPECT_EQ(popup.GetColorAt(4, 4), MakeRgb(9, 9, 9));
    // A cell outside the grid reads as 0 rather than failing.
    EXPECT_EQ(popup.GetColorAt(5, 0), 0u);
    popup.Close();
}

TEST(ColorButtonPlacement, PushedInsideTheWorkArea) {
    Rect work{0, 0, 1920, 1170};
    wxSize size(100, 150);
    // A popup 100 wide at x 1900 would end at 2000, so it moves left to 1920 − 100 = 1820.
    // Likewise y becomes 1170 − 150 = 1020 below, and negative positions become 0.
    EXPECT_EQ(CColorBtnPopup::PlaceInside({1900, 100}, size, work), wxPoint(1820, 100));
    EXPECT_EQ(CColorBtnPopup::PlaceInside({10, 1100}, size, work), wxPoint(10, 1020));
    EXPECT_EQ(CColorBtnPopup::PlaceInside({-50, -5}, size, work), wxPoint(0, 0));
}

TEST_F(ButtonFixture, DrawsTheSwatchAndADisabledFrame) {
    button->SetColor(MakeRgb(200, 30, 40));
    auto draw = [&] {
        wxBitmap bitmap(80, 28);
        {
            // The inner block ends the device context's hold on the bitmap before the bitmap is
            // converted to an image.
            wxMemoryDC dc(bitmap);
            button->DrawButton(dc);
        }
        return bitmap.ConvertToImage();
    };
    wxImage enabled = draw();
    EXPECT_EQ(MakeRgb(enabled.GetRed(20, 14), enabled.GetGreen(20, 14), enabled.GetBlue(20, 14)),
              MakeRgb(200, 30, 40));
    button->Disable();
    wxImage disabled = draw();
    // The swatch's frame: find its left edge along the middle row.
    int x = 0;
    // Walks right along the middle row to the first pixel in the swatch's colour. Reaching 40
    // means no swatch was found, which the assertion below reports.
    while (x < 40 && MakeRgb(disabled.GetRed(x, 14), disabled.GetGreen(x, 14), disabled.GetBlue(x, 14)) !=
                         MakeRgb(200, 30, 40))
        ++x;
    ASSERT_LT(x, 40);
    Colour frame =
        MakeRgb(disabled.GetRed(x - 1, 14), disabled.GetGreen(x - 1, 14), disabled.GetBlue(x - 1, 14));
    // The pixel just left of the swatch belongs to its frame, which takes the system's shadow
    // colour when the button is disabled.
    EXPECT_EQ(frame, ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
}

} // namespace
} // namespace ondrix::konfa
