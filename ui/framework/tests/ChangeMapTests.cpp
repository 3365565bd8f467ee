// The change map: rounding, one-line changes in huge files still shown, bands kept inside.
#include "settings/KonfaConfig.h"
#include "ui/framework/ChangeMap.h"
#include "ui/framework/Colours.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/NewScrollBar.h"
#include "ui/framework/RecordingCanvas.h"
#include "ui/framework/WxCanvas.h"

#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/settings.h>

namespace ondrix::konfa {
namespace {

using engine::ChangeRecord;

// Lines of one pixel each: a line's y is its number, a change covers its lines on each side.
struct Lines : ILinesProvider {
    int64_t lines = 100000;
    std::vector<ChangeRecord> changes[2];
    std::vector<std::tuple<int64_t, int64_t, uint32_t>> bookmarks;
    bool HasComparisonResult() const override { return true; }
    int64_t GetContentHeight(int) const override { return lines; }
    const std::vector<ChangeRecord>& GetChanges(int pair) const override { return changes[pair]; }
    int64_t GetChangeTop(int pair, int side, size_t i) const override {
        return static_cast<int64_t>(changes[pair][i].start[side]);
    }
    int64_t GetChangeBottom(int pair, int side, size_t i) const override {
        return static_cast<int64_t>(changes[pair][i].start[side] + changes[pair][i].count[side]);
    }
    int64_t GetLineY(int, int64_t line) const override { return line; }
    void ForEachBookmark(int,
                         const std::function<void(int64_t, int64_t, uint32_t)>& callback) const override {
        for (auto [first, end, flags] : bookmarks)
            callback(first, end, flags);
    }
};

uint32_t Argb(Colour c) {
    return 0xFF000000u | (static_cast<uint32_t>(RedOf(c)) << 16) | (static_cast<uint32_t>(GreenOf(c)) << 8) |
           static_cast<uint32_t>(BlueOf(c));
}

struct MapFixture : ::testing::Test {
    CKonfaConfig config;
    Lines lines;
    OverviewCache caches[2];
    static constexpr int kWidth = 17;
    static constexpr int kHeight = 200;
    void SetUp() override {
        SetDisplayDpi(96);
        config.longs[303] = 0; // HighContrastOverviews off unless a test turns it on
    }
    // The picture of pair 0 side 0 as panel 0 of two draws it.
    std::vector<uint32_t> Draw(int panel = 0, int panels = 2) {
        caches[0].Clear();
        caches[1].Clear();
        RecordingCanvas canvas;
        DrawChangeMap(canvas, caches, &lines, panel, panels, true, {0, 17, kWidth, 17 + kHeight}, config);
        auto calls = canvas.CallsOf(DrawCall::Kind::Pixels);
        if (calls.empty())
            return {};
        EXPECT_EQ(calls[0].rect, (Rect{0, 17, kWidth, 17 + kHeight}));
        return calls[0].pixels;
    }
    uint32_t At(const std::vector<uint32_t>& p, int x, int y) {
        return p[static_cast<size_t>(y * kWidth + x)];
    }
    Colour Fill(int index) { return static_cast<Colour>(config.longs[static_cast<size_t>(index)]); }
    Colour Outline(int index) {
        Colour c = Fill(index);
        return MakeRgb(RedOf(c) * 80 / 100, GreenOf(c) * 80 / 100, BlueOf(c) * 80 / 100);
    }
};

TEST(ChangeMap, MulDivRoundsToNearest) {
    EXPECT_EQ(MulDiv(1, 200, 100000), 0);
    EXPECT_EQ(MulDiv(250, 200, 100000), 1); // 0.5 rounds up
    EXPECT_EQ(MulDiv(249, 200, 100000), 0);
    EXPECT_EQ(MulDiv(-250, 200, 100000), -1);
}

TEST_F(MapFixture, OneLineInsertionInAHugeFileStillShows) {
    lines.changes[0].push_back(ChangeRecord(50000, 50000, 1, 1, engine::LineState(2)));
    std::vector<uint32_t> p = Draw();
    ASSERT_EQ(p.size(), static_cast<size_t>(kWidth * kHeight));
    // Row 100 holds the band (inserted fill), with its outline a row above and below.
    int x = 8;
    EXPECT_EQ(At(p, x, 100), Argb(Fill(8)));
    EXPECT_EQ(At(p, x, 99), Argb(Outline(8)));
    EXPECT_EQ(At(p, x, 101), Argb(Outline(8)));
    EXPECT_EQ(At(p, x, 98), 0u); // transparent elsewhere
    // Left of the band: inset 3 (draw rectangle) + 3 (band), less the outline's pixel.
    EXPECT_EQ(At(p, 5, 100), Argb(Outline(8)));
    EXPECT_EQ(At(p, 4, 100), 0u);
}

TEST_F(MapFixture, BandsAtTheEdgesStayInside) {
    lines.changes[0].push_back(ChangeRecord(0, 0, 500, 500, engine::LineState(1)));     // top rows 0..1
    lines.changes[0].push_back(ChangeRecord(99999, 99999, 1, 1, engine::LineState(3))); // the very last row
    std::vector<uint32_t> p = Draw();
    // Moved down one row so the outline's top row shows.
    EXPECT_EQ(At(p, 8, 0), Argb(Outline(7)));
    EXPECT_EQ(At(p, 8, 1), Argb(Fill(7)));
    // The last change takes the row above the end, then moves up so its outline ends at H − 1.
    EXPECT_EQ(At(p, 8, kHeight - 2), Argb(Outline(9)));
    EXPECT_EQ(At(p, 8, kHeight - 3), Argb(Fill(9)));
    EXPECT_EQ(At(p, 8, kHeight - 1), 0u);
}

TEST_F(MapFixture, BookmarksAndConflictsAreMarksOnTop) {
    lines.changes[0].push_back(ChangeRecord(10000, 10000, 5000, 5000, engine::LineState(1)));
    lines.bookmarks.push_back({12500, 12501, 0x21});
    lines.bookmarks.push_back({70000, 70001, 0x01});
    std::vector<uint32_t> p = Draw();
    EXPECT_EQ(At(p, 8, 25), Argb(MakeRgb(209, 74, 73)));
    EXPECT_EQ(At(p, 8, 140), Argb(MakeRgb(57, 163, 229)));
    EXPECT_EQ(At(p, 8, 22), Argb(Fill(7)));
}

TEST_F(MapFixture, HighContrastBandsHaveNoDarkerOutline) {
    config.longs[303] = 1;
    lines.changes[0].push_back(ChangeRecord(50000, 50000, 1000, 1000, engine::LineState(2)));
    std::vector<uint32_t> p = Draw();
    Colour strong = HighContrastOverviewColor(Fill(8), true);
    EXPECT_EQ(At(p, 8, 99), Argb(strong));
    EXPECT_EQ(At(p, 8, 101), Argb(strong));
}

TEST_F(MapFixture, WhichPanelsShowAMap) {
    lines.changes[0].push_back(ChangeRecord(50000, 50000, 1000, 1000, engine::LineState(2)));
    lines.changes[1].push_back(ChangeRecord(0, 0, 1000, 1000, engine::LineState(1)));
    EXPECT_FALSE(Draw(0, 3).empty());
    EXPECT_TRUE(Draw(1, 3).empty());         // the middle panel
    std::vector<uint32_t> last = Draw(2, 3); // pair 1 seen from its side 1
    EXPECT_EQ(At(last, 8, 1), Argb(Fill(7)));
    config.longs[27] = 0; // ShowOverviews off
    EXPECT_TRUE(Draw(0, 2).empty());
    EXPECT_TRUE(Draw(1, 2).empty());
}

TEST_F(MapFixture, TheMapIsBuiltOnceAndThenOnlyBlended) {
    lines.changes[0].push_back(ChangeRecord(50000, 50000, 1000, 1000, engine::LineState(2)));
    RecordingCanvas canvas;
    DrawChangeMap(canvas, caches, &lines, 0, 2, true, {0, 17, kWidth, 17 + kHeight}, config);
    lines.changes[0].clear(); // not read again until the view invalidates the caches
    DrawChangeMap(canvas, caches, &lines, 0, 2, true, {0, 17, kWidth, 17 + kHeight}, config);
    auto calls = canvas.CallsOf(DrawCall::Kind::Pixels);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].pixels, calls[1].pixels);
}

} // namespace
} // namespace ondrix::konfa

namespace ondrix::konfa {
namespace {

// Real drawing: a scroll bar whose track shows the map, painted into a bitmap; the band's colour lands on
// the rows of the change and the thumb's colours stay visible where no band lies.
struct MapOnBar : INewScrollBarDelegate {
    Lines* lines;
    CKonfaConfig* config;
    OverviewCache caches[2];
    void OnLineUp(CNewScrollBar*) override {}
    void OnLineDown(CNewScrollBar*) override {}
    void OnPageUp(CNewScrollBar*) override {}
    void OnPageDown(CNewScrollBar*) override {}
    void OnThumbTrack(CNewScrollBar*, int64_t) override {}
    void OnDrawTrack(CNewScrollBar*, ICanvas& canvas, const Rect& track) override {
        DrawChangeMap(canvas, caches, lines, 0, 2, true, track, *config);
    }
};

TEST_F(MapFixture, RealBarShowsTheBandsAtTheirRows) {
    lines.changes[0].push_back(ChangeRecord(50000, 50000, 10000, 10000, engine::LineState(3)));
    wxFrame frame(nullptr, wxID_ANY, "map");
    auto* panel = new wxWindow(&frame, wxID_ANY);
    auto* bar = new CNewScrollBar(panel, wxID_ANY);
    bar->SetSize(0, 0, kWidth, kHeight);
    MapOnBar delegate;
    delegate.lines = &lines;
    delegate.config = &config;
    bar->SetDelegate(&delegate);
    bar->SetScrollInfo(0, 100000, 1000, 0);
    wxBitmap bitmap(kWidth, kHeight);
    {
        wxMemoryDC dc(bitmap);
        WxCanvas canvas(dc);
        bar->DrawBar(canvas);
    }
    bar->SetDelegate(nullptr);
    wxImage image = bitmap.ConvertToImage();
    auto at = [&](int x, int y) {
        return MakeRgb(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    };
    // Rows 100 to 119 hold the removed band, outlined a row above and below.
    for (int y : {100, 110, 119})
        EXPECT_EQ(at(8, y), Fill(9)) << y;
    EXPECT_EQ(at(8, 99), Outline(9));
    EXPECT_EQ(at(8, 120), Outline(9));
    Colour face = ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    EXPECT_EQ(at(8, 160), face);
    // The thumb at the top is not covered where the map is transparent.
    EXPECT_NE(at(8, 10), face);
}

} // namespace
} // namespace ondrix::konfa
