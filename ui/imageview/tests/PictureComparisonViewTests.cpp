// The image view in a frame over real picture files: the options bar, the panel keys, the settings and
// scrolling, painted into bitmaps.
#include "ui/imageview/tests/support/ImageViewFixture.h"

#include "documents/ComparisonViewCore.h"
#include "settings/SettingIds.h"
#include "ui/framework/MenuItemIds.h"

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

// The image view in a frame over real picture files: what the options bar gives every panel (same pixels
// hidden, the three tint states in their order, the blend), the keys that change one panel and say so in
// the status bar, a checkerboard colour changed in the settings, each side's scroll extent, linked
// scrolling, and opening through the view never closing the window. Panels are painted into bitmaps and
// their composed pixels read back.

namespace ondrix::konfa {
namespace {

using testing::ImageViewHarness;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kSilver = 0xC0C0C0;

wxImage Solid(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    wxImage image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetRGB(x, y, r, g, b);
    return image;
}

class ImageView : public ::testing::Test {
protected:
    void SetUp() override {
        wxImage a = Solid(40, 30, 30, 144, 80);
        wxImage b = a.Copy();
        // The pixels from (20, 10) to (29, 19) differ.
        for (int y = 10; y < 20; ++y)
            for (int x = 20; x < 30; ++x)
                b.SetRGB(x, y, 200, 40, 40);
        first = h.WritePicture("a.png", a);
        second = h.WritePicture("b.png", b);
        h.OpenPaths(first, second, u"", 700, 400);
    }
    // The panel painted into a bitmap of its size; its pixels as composed (logical pixels at scale 1).
    const std::vector<uint32_t>& Paint(int side) {
        CPicturePanel* panel = h.Panel(side);
        const wxSize size = panel->GetClientSize();
        wxBitmap bitmap(size.GetWidth(), size.GetHeight());
        wxMemoryDC dc(bitmap);
        panel->PaintInto(dc, Rect{0, 0, size.GetWidth(), size.GetHeight()});
        return panel->GetComposedPixels();
    }
    uint32_t PixelAt(int side, int x, int y) {
        const auto& pixels = Paint(side);
        return pixels.at(static_cast<size_t>(y) * h.Panel(side)->GetComposedWidth() + x);
    }

    ImageViewHarness h;
    std::u16string first, second;
};

TEST_F(ImageView, TheBarsFirstStateReachesEveryPanel) {
    PictureControlPanel& bar = *h.view->GetOptionsBar();
    EXPECT_TRUE(bar.IsShowSameChecked());
    EXPECT_TRUE(bar.IsShowDifferingChecked());
    EXPECT_EQ(bar.GetTintState(), 2);
    EXPECT_EQ(bar.GetControl(PictureControlPanel::kTint)->Get3StateValue(), wxCHK_UNDETERMINED);
    EXPECT_EQ(bar.GetBlendPosition(), 0);
    for (int side = 0; side < 3; ++side) {
        EXPECT_EQ(h.Panel(side)->GetDisplayFlags(),
                  kShowSamePixels | kShowDifferingPixels | (2 << kTintShift));
        EXPECT_EQ(h.Panel(side)->GetBlendPercent(), 0);
    }
    EXPECT_EQ(PixelAt(0, 5, 5), 0x1E9050u);
    // A differing pixel tinted darker: (30, 144, 80) -> (47, 103, 71).
    EXPECT_EQ(PixelAt(0, 25, 15), (47u << 16) | (103u << 8) | 71u);
}

TEST_F(ImageView, HidingSamePixelsBlanksThemInEveryPanelAtOnce) {
    PictureControlPanel& bar = *h.view->GetOptionsBar();
    bar.SetShowSame(false);
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        EXPECT_EQ(PixelAt(side, 5, 5), kWhite);
        EXPECT_EQ(PixelAt(side, 15, 5), kSilver);
        EXPECT_NE(PixelAt(side, 25, 15), kWhite);
    }
    bar.SetShowDiffering(false);
    // Only the checkerboard stays, tinted where the pixels differ: silver cell (2, 1) darker.
    EXPECT_EQ(PixelAt(1, 25, 15), 0x7F7F7Fu);
    EXPECT_EQ(PixelAt(1, 20, 10), 0x7F7F7Fu);
    EXPECT_EQ(PixelAt(1, 25, 25), kWhite);
}

TEST_F(ImageView, EachClickOnTheTintBoxCyclesItsThreeStates) {
    PictureControlPanel& bar = *h.view->GetOptionsBar();
    wxCheckBox* box = bar.GetControl(PictureControlPanel::kTint);
    const wxCheckBoxState expected[] = {wxCHK_UNCHECKED, wxCHK_CHECKED, wxCHK_UNDETERMINED, wxCHK_UNCHECKED};
    const uint32_t differing[] = {0xC82828u, (227u << 16) | (147u << 8) | 147u,
                                  (131u << 16) | (52u << 8) | 52u, 0xC82828u};
    for (int click = 0; click < 4; ++click) {
        SCOPED_TRACE(click);
        wxCommandEvent event(wxEVT_CHECKBOX, PictureControlPanel::kTint);
        event.SetEventObject(box);
        box->ProcessWindowEvent(event);
        EXPECT_EQ(box->Get3StateValue(), expected[click]);
        EXPECT_EQ(GetTintMode(h.Panel(0)->GetDisplayFlags()), click % 3);
        EXPECT_EQ(PixelAt(1, 25, 15), differing[click]);
    }
}

TEST_F(ImageView, TheBlendComesFromTheSlider) {
    h.view->GetOptionsBar()->SetBlendPosition(100);
    EXPECT_EQ(h.Panel(0)->GetBlendPercent(), 100);
    EXPECT_EQ(h.Panel(1)->GetBlendPercent(), 100);
    // The untinted neighbour's pixel: the second image's red, then tinted darker.
    EXPECT_EQ(PixelAt(0, 25, 15), (131u << 16) | (52u << 8) | 52u);
}

TEST_F(ImageView, PanelKeysChangeOnePanelRingAndSaySo) {
    const int before = h.Panel(1)->GetDisplayFlags();
    struct Case {
        int key;
        std::u16string status;
    };
    for (const Case& c : {Case{'d', u"Differing pixels are hidden"}, Case{'d', u"Differing pixels are shown"},
                          Case{'s', u"Same pixels are hidden"}, Case{'l', u"Differing pixels are not tinted"},
                          Case{'l', u"Differing pixels are tinted lighter"}}) {
        EXPECT_TRUE(h.Panel(0)->HandleChar(c.key, false));
        ASSERT_FALSE(h.services->statusTexts.empty());
        EXPECT_EQ(h.services->statusTexts.back(), c.status);
    }
    EXPECT_EQ(h.Panel(0)->GetDisplayFlags(), kShowDifferingPixels | (1 << kTintShift));
    EXPECT_EQ(h.Panel(1)->GetDisplayFlags(), before);
    EXPECT_TRUE(h.view->GetOptionsBar()->IsShowSameChecked());
    EXPECT_FALSE(h.Panel(0)->HandleChar('x', false));
}

TEST_F(ImageView, ACheckerboardColourChangedInTheSettingsShowsAtOnce) {
    h.shell.settings.longs[longsetting::kTransparencyColorA] = 0x0000FF; // red as 0x00BBGGRR
    const auto engine = h.document->GetComparisonResult();
    h.document->UpdateAllViews(nullptr, PackUpdate(SettingsChangedRecord{0xB00}));
    EXPECT_EQ(h.document->GetComparisonResult(), engine);
    EXPECT_EQ(PixelAt(0, 45, 0), 0xFF0000u);
    EXPECT_EQ(PixelAt(0, 55, 5), kSilver);
}

TEST_F(ImageView, EachSideScrollsOverItsOwnImage) {
    const auto small = h.WritePicture("small.png", Solid(10, 10, 1, 2, 3));
    const auto large = h.WritePicture("large.png", Solid(900, 700, 1, 2, 3));
    h.OpenPaths(small, large, u"");
    const double scale = h.Panel(0)->GetPaintScale();
    auto logical = [scale](int pixels) { return static_cast<int>(std::ceil(pixels / scale)); };
    EXPECT_EQ(h.Panel(0)->GetContentWidth(), logical(10));
    EXPECT_EQ(h.Panel(0)->GetContentHeight(), logical(10));
    EXPECT_EQ(h.Panel(1)->GetContentWidth(), logical(900));
    EXPECT_EQ(h.Panel(1)->GetContentHeight(), logical(700));
    // Linked scrolling moves the other panel to the same position.
    h.OpenPaths(large, large, u"");
    h.Panel(0)->ScrollTo(30, 40, CScrollingPanel::kLinked);
    EXPECT_EQ(h.Panel(1)->GetScrollX(), 30);
    EXPECT_EQ(h.Panel(1)->GetScrollY(), 40);
}

// Files dragged over a panel near an edge scroll it, from the tenth notification in a row on; away from the
// edges nothing scrolls and the count starts again.
TEST_F(ImageView, FilesDraggedNearAnEdgeScrollThePanelAfterAWhile) {
    const auto large = h.WritePicture("large.png", Solid(2000, 1500, 1, 2, 3));
    h.OpenPaths(large, large, u"");
    CPicturePanel* panel = h.Panel(0);
    const wxSize client = panel->GetClientSize();
    const int right = client.GetWidth() - 4, bottom = client.GetHeight() - 4;
    // The top-left corner cannot scroll further up or left: nothing happens there.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(panel->DragScrollStep(4, 4));
    struct Case {
        int x, y, dx, dy;
    };
    for (const Case& c : {Case{right, client.GetHeight() / 2, 1, 0},
                          Case{client.GetWidth() / 2, bottom, 0, 1}, Case{right, bottom, 1, 1}}) {
        EXPECT_FALSE(panel->DragScrollStep(client.GetWidth() / 2, client.GetHeight() / 2));
        const int x = panel->GetScrollX(), y = panel->GetScrollY();
        for (int i = 0; i < 9; ++i)
            EXPECT_FALSE(panel->DragScrollStep(c.x, c.y)) << i;
        EXPECT_EQ(panel->GetScrollX(), x);
        EXPECT_TRUE(panel->DragScrollStep(c.x, c.y));
        EXPECT_TRUE(panel->DragScrollStep(c.x, c.y));
        EXPECT_EQ(panel->GetScrollX() > x, c.dx > 0) << c.x << "," << c.y;
        EXPECT_EQ(panel->GetScrollY() > y, c.dy > 0) << c.x << "," << c.y;
    }
    // Scrolled now, the left and top edges scroll back.
    const int x = panel->GetScrollX();
    for (int i = 0; i < 10; ++i)
        panel->DragScrollStep(4, client.GetHeight() / 2);
    EXPECT_LT(panel->GetScrollX(), x);
}

// A right click offers the side's file to the desktop: its folder and its name, with the desktop submenu
// first and the separator after the side's own commands.
TEST_F(ImageView, TheContextMenuHandsTheSidesFileToTheDesktop) {
    struct Shown {
        wxWindow* owner = nullptr;
        std::u16string folder;
        std::vector<std::u16string> names;
        std::vector<int> ids;
        bool submenuFirst = false;
        bool separatorFourth = false;
    } shown;
    int calls = 0;
    h.view->SetShellMenuShower([&](wxWindow* owner, const wxPoint&, wxMenu& menu, wxMenu& desktop,
                                   const std::u16string& folder, const std::vector<std::u16string>& names) {
        ++calls;
        shown.owner = owner;
        shown.folder = folder;
        shown.names = names;
        shown.submenuFirst = menu.FindItemByPosition(0)->GetSubMenu() == &desktop;
        shown.separatorFourth = menu.FindItemByPosition(3)->IsSeparator();
        for (wxMenuItem* item : menu.GetMenuItems())
            shown.ids.push_back(item->GetId());
    });
    h.view->ShowPanelContextMenu(1, {20, 20});
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(shown.owner, h.frame);
    const std::filesystem::path path(std::u16string_view(second.data(), second.size()));
    EXPECT_EQ(shown.names, std::vector<std::u16string>{u"b.png"});
    EXPECT_EQ(std::filesystem::path(std::u16string_view(shown.folder.data(), shown.folder.size())),
              path.parent_path());
    EXPECT_TRUE(shown.submenuFirst);
    EXPECT_TRUE(shown.separatorFourth);
    for (uint32_t id : {ID_POPUP_SHOW_IN_EXPLORER2, ID_POPUP_RUN2, ID_PopupOpenSecond})
        EXPECT_NE(std::find(shown.ids.begin(), shown.ids.end(), MenuItemId(id)), shown.ids.end()) << id;
}

// Edit's replace commands put one side's image into another's, undoably; those of a third side wait for
// three panels; printing stays off.
TEST_F(ImageView, ReplacingAnImageThroughTheViewsCommands) {
    auto enabled = [this](uint32_t id) {
        CommandState state;
        state.id = id;
        h.view->OnUpdateCommand(state);
        return state.enabled;
    };
    EXPECT_TRUE(enabled(ID_EDIT_REPLACE_FIRST_WITH_SECOND));
    EXPECT_FALSE(enabled(ID_EDIT_REPLACE_FIRST_WITH_THIRD));
    EXPECT_FALSE(enabled(ID_FILE_PRINT));
    EXPECT_FALSE(enabled(ID_EDIT_UNDO));
    h.view->OnCommand(ID_EDIT_REPLACE_FIRST_WITH_SECOND);
    ImageViewHarness::Settle();
    // Both sides now hold the second image: nothing differs, the red block shows untinted.
    EXPECT_EQ(PixelAt(0, 25, 15), 0xC82828u);
    EXPECT_TRUE(enabled(ID_EDIT_UNDO));
    h.view->OnCommand(ID_EDIT_UNDO);
    ImageViewHarness::Settle();
    EXPECT_EQ(PixelAt(0, 25, 15), (47u << 16) | (103u << 8) | 71u);
    h.view->OnCommand(ID_EDIT_REDO);
    EXPECT_EQ(PixelAt(1, 25, 15), 0xC82828u);
}

TEST_F(ImageView, OpeningThroughTheViewNeverClosesTheWindow) {
    SideLocation locations[3] = {{first}, {first}, {}};
    EXPECT_TRUE(h.view->OpenComparison(locations, 0x400 | 0x2));
    ImageViewHarness::Settle();
    for (int i = 0; i < 1000 && h.document->HasRunningJobs(); ++i) {
        h.box.WaitForPost(std::chrono::milliseconds(10));
        h.box.Drain();
    }
    ASSERT_TRUE(h.document->GetComparisonResult());
    EXPECT_EQ(h.document->GetComparisonResult()->impl->results[0]->differingPixels, 0u);
    EXPECT_EQ(h.document->GetSideUrl(1), first);
}

} // namespace
} // namespace ondrix::konfa
