// Scrolling panels: wheel notches and small deltas, tilting, linked panels and the scroll bars.
#include "foundation/Command.h"
#include "settings/SettingIds.h"
#include "ui/framework/RecordingCanvas.h"
#include "ui/framework/WxCanvas.h"
#include "ui/framework/tests/support/PanelFixture.h"

#include <wx/dcmemory.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ondrix::konfa {
namespace {

using ScrollingPanelTest = PanelViewFixture;

// HandleWheel takes the delta, whether the wheel is horizontal, and whether it scrolls by pages. A
// notch is 120 units and moves 60 pixels. A negative delta scrolls down, so the test starts at 600
// to leave room in both directions.
TEST_F(ScrollingPanelTest, WheelNotchScrollsSixtyPixelsAndPageModeAPage) {
    MakeGenerated(2000, 10, false);
    TestTextPanel* panel = Panel(0);
    panel->ScrollTo(0, 600, 0);
    ASSERT_EQ(panel->GetScrollY(), 600);
    panel->HandleWheel(-120, false, false);
    EXPECT_EQ(panel->GetScrollY(), 660);
    panel->HandleWheel(120, false, false);
    EXPECT_EQ(panel->GetScrollY(), 600);
    int page = panel->GetClientSize().GetHeight();
    ASSERT_GT(page, 100);
    panel->HandleWheel(-120, false, true);
    EXPECT_EQ(panel->GetScrollY(), 600 + page);
    // Scrolling up past the top stops at 0.
    for (int i = 0; i < 40; ++i)
        panel->HandleWheel(120, false, false);
    // 40 notches upwards ask for 2400 pixels, which is more than 600 + page as long as the page is
    // under 1800, so the last ones have to be absorbed at the top.
    EXPECT_EQ(panel->GetScrollY(), 0);
}

// Two delta units make one pixel, so a delta of 3 is worth 1.5 pixels and the fraction must be
// carried from call to call. If each step were cut to whole pixels, the 40 steps would give 40
// pixels and not 60.
TEST_F(ScrollingPanelTest, SmallWheelDeltasAddUpToWhatANotchDoes) {
    MakeGenerated(2000, 10, false);
    TestTextPanel* panel = Panel(0);
    // A touchpad's small steps: 40 deltas of 3 are one notch of 120 between them.
    for (int i = 0; i < 40; ++i)
        panel->HandleWheel(-3, false, false);
    EXPECT_EQ(panel->GetScrollY(), 60);
    // A single delta of 1 waits for the next one.
    panel->HandleWheel(-1, false, false);
    EXPECT_EQ(panel->GetScrollY(), 60);
    panel->HandleWheel(-1, false, false);
    EXPECT_EQ(panel->GetScrollY(), 61);
    // In page mode, deltas below a notch wait until they make one.
    int page = panel->GetClientSize().GetHeight();
    for (int i = 0; i < 3; ++i)
        panel->HandleWheel(-40, false, true);
    // Three deltas of 40 add up to one notch of 120, so the panel moves one page in all, not one
    // page per delta.
    EXPECT_EQ(panel->GetScrollY(), 61 + page);
}

// On the horizontal axis a positive delta raises the position, the reverse of the vertical wheel,
// where a positive delta scrolls up.
TEST_F(ScrollingPanelTest, HorizontalWheelTiltingRightScrollsRight) {
    MakeGenerated(200, 10, false, 500, 400);
    TestTextPanel* panel = Panel(1);
    // Without content wider than the panel, the position would be clamped to 0 and the step to 60
    // below could not happen.
    ASSERT_GT(panel->GetContentWidth(), panel->GetClientSize().GetWidth());
    panel->HandleWheel(120, true, false);
    EXPECT_EQ(panel->GetScrollX(), 60);
    panel->HandleWheel(-240, true, false);
    EXPECT_EQ(panel->GetScrollX(), 0);
}

TEST_F(ScrollingPanelTest, WheelScrollsTheLinkedPanelsAndTheScrollBarsFollow) {
    MakeGenerated(2000, 10, false);
    config->longs[longsetting::kVertLink] = 1;
    Panel(0)->HandleWheel(-120 * 5, false, false);
    EXPECT_EQ(Panel(0)->GetScrollY(), 300);
    // Panel 1 shows the line that corresponds to panel 0's top line.
    int h = Panel(0)->GetLineHeight();
    int64_t top0 = 300 / h;
    int64_t expected = comparison->MapLine(0, 0, top0);
    EXPECT_EQ(Panel(1)->GetScrollY(), static_cast<int>(expected * h + 300 % h));
    EXPECT_EQ(view->GetVerticalScrollBar(0)->GetPosition(), 300);
    // The bar counts in pixels, and its maximum is the whole content height, not the furthest
    // scroll position, which is one client height less.
    EXPECT_EQ(view->GetVerticalScrollBar(0)->GetMaximum(), Panel(0)->GetContentHeight());
    EXPECT_EQ(view->GetVerticalScrollBar(1)->GetPosition(), Panel(1)->GetScrollY());
}

// SetControlOverride stands in for the Ctrl key: 1 is held, 0 is not. The panels move together
// when exactly one of the link setting and Ctrl is on, and the four bar steps on the two axes go
// through all the combinations.
TEST_F(ScrollingPanelTest, ScrollBarArrowsFollowTheLinkSettingAndControlInvertsIt) {
    MakeGenerated(2000, 10, false);
    config->longs[longsetting::kVertLink] = 1;
    config->longs[longsetting::kHorzLink] = 0;
    TestTextPanel* panel = Panel(0);
    panel->SetControlOverride(0);
    panel->OnLineDown(view->GetVerticalScrollBar(0));
    EXPECT_EQ(panel->GetScrollY(), 32);
    // Panel 1 gets the same 32 only because the first lines of the two sides correspond one to
    // one; an insertion above this point would shift it by whole lines.
    EXPECT_EQ(Panel(1)->GetScrollY(), 32);
    panel->SetControlOverride(1);
    panel->OnPageDown(view->GetVerticalScrollBar(0));
    EXPECT_EQ(panel->GetScrollY(), 32 + panel->GetClientSize().GetHeight());
    EXPECT_EQ(Panel(1)->GetScrollY(), 32);
    // Horizontally the setting is off: without Ctrl only this panel moves, with Ctrl both.
    panel->SetControlOverride(0);
    panel->OnLineDown(view->GetHorizontalScrollBar(0));
    EXPECT_EQ(panel->GetScrollX(), 32);
    EXPECT_EQ(Panel(1)->GetScrollX(), 0);
    panel->SetControlOverride(1);
    panel->OnLineDown(view->GetHorizontalScrollBar(0));
    EXPECT_EQ(panel->GetScrollX(), 64);
    // Panel 1 goes from 0 straight to 64, not to 32: a linked move hands over the resulting
    // position, not the size of the step.
    EXPECT_EQ(Panel(1)->GetScrollX(), 64);
    // A thumb position is an absolute pixel position, so it replaces the current one whatever that
    // was.
    panel->OnThumbTrack(view->GetVerticalScrollBar(0), 1000);
    EXPECT_EQ(panel->GetScrollY(), 1000);
}

TEST_F(ScrollingPanelTest, ScrollToClampsToTheContent) {
    MakeGenerated(30, 10, false, 600, 900);
    TestTextPanel* panel = Panel(0);
    // The content is shorter than the page: every position is 0.
    ASSERT_LT(panel->GetContentHeight(), panel->GetClientSize().GetHeight());
    panel->ScrollTo(0, 500, 0);
    EXPECT_EQ(panel->GetScrollY(), 0);
    // wxWidgets deletes a top-level window later, during idle processing, so Settle comes between
    // Destroy and the building of the next view.
    frame->Destroy();
    Settle();
    MakeGenerated(3000, 10, false);
    // The old pointer belonged to the destroyed frame, so the panel has to be fetched again.
    panel = Panel(0);
    // Both values lie outside the range on purpose: -50 is below the lower bound, and 1 << 28 is
    // far beyond the height of 3000 lines.
    panel->ScrollTo(-50, 1 << 28, 0);
    EXPECT_EQ(panel->GetScrollX(), 0);
    EXPECT_EQ(panel->GetScrollY(), panel->GetContentHeight() - panel->GetClientSize().GetHeight());
}

// The first middle click sets the anchor at (200, 200), and each PanStep scrolls according to the
// pointer's distance from it. The steps are called directly, so the result does not depend on a
// timer.
TEST_F(ScrollingPanelTest, PanningSpeedDeadZoneAndDirections) {
    MakeGenerated(3000, 10, false);
    TestTextPanel* panel = Panel(0);
    panel->ScrollTo(0, 1000, 0);
    panel->HandleMiddleDown(200, 200);
    ASSERT_TRUE(panel->IsPanning());
    ASSERT_NE(panel->GetPanIndicator(), nullptr);
    panel->PanStep(200, 300);
    // 100 pixels below the anchor give a step of 8 pixels, while the same distance to the right
    // gives 4 in the next step: the two axes have different speeds.
    EXPECT_EQ(panel->GetScrollY(), 1008);
    panel->PanStep(300, 200);
    EXPECT_EQ(panel->GetScrollX(), 4);
    // Offsets of 10 and 5 lie inside the dead zone, so neither axis moves.
    panel->PanStep(210, 205);
    EXPECT_EQ(panel->GetScrollY(), 1008);
    EXPECT_EQ(panel->GetScrollX(), 4);
    // The bits are 1 for left, 2 for right, 4 for up and 8 for down, and diagonals add them: (-20,
    // -20) gives 1 + 4 = 5. Inside the dead zone all four are set, 15.
    struct Case {
        int dx, dy, bits;
    };
    // The edges are not symmetric: right and down begin at +16, left and up at -17. An offset of
    // -16 has left the dead zone but reached no direction yet, hence 0.
    for (Case c : {Case{0, 0, 15}, Case{15, 0, 15}, Case{16, 0, 2}, Case{-16, 0, 0}, Case{-17, 0, 1},
                   Case{0, -17, 4}, Case{0, 16, 8}, Case{-20, -20, 5}, Case{20, 20, 10}}) {
        EXPECT_EQ(panel->PanDirection(200 + c.dx, 200 + c.dy), c.bits) << c.dx << "," << c.dy;
    }
    // A second middle click ends the panning and takes the indicator away, where the first one
    // started it.
    panel->HandleMiddleDown(200, 200);
    EXPECT_FALSE(panel->IsPanning());
    EXPECT_EQ(panel->GetPanIndicator(), nullptr);
}

TEST_F(ScrollingPanelTest, ControlZAndYUndoAndRedoThroughTheView) {
    MakeGenerated(100, 10, false);
    // The counter refers to a local variable of the test while the command manager owns the
    // command, so no undo or redo may run after the test body has ended.
    struct Counter : command::CCommand {
        int& value;
        explicit Counter(int& v) : value(v) {}
        void Do(bool) override { ++value; }
        void Undo() override { --value; }
        std::u16string GetName() const override { return u"Count"; }
        std::u16string GetDescription() const override { return {}; }
    };
    int value = 0;
    view->GetCommandManager()->Execute(std::make_unique<Counter>(value));
    ASSERT_EQ(value, 1);
    EXPECT_TRUE(Panel(0)->HandleKeyDown('Z', true));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(Panel(0)->HandleKeyDown('Y', true));
    EXPECT_EQ(value, 1);
    // Without Ctrl the key is reported as not handled, and the value must stay as the redo left
    // it.
    EXPECT_FALSE(Panel(0)->HandleKeyDown('Z', false));
    EXPECT_EQ(value, 1);
}

// A real folder on disk for the drop test, which has to tell files from folders. The process id in
// its name keeps test processes running at the same time apart.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        path = std::filesystem::temp_directory_path() / ("konfa-panel-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code error;
        // The overload with an error code reports a failure there instead of throwing, which would
        // end the program if it left a destructor.
        std::filesystem::remove_all(path, error);
    }
    std::u16string File(const std::string& name) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is returned.
        std::ofstream(path / name) << "x\n";
        std::string text = (path / name).string();
        // Each byte of the path becomes one UTF-16 unit, which gives the right text as long as the
        // path is ASCII.
        return std::u16string(text.begin(), text.end());
    }
};

TEST_F(ScrollingPanelTest, DroppedFilesGoToTheSidesFromThePanelOnSkippingFolders) {
    TempFolder temp;
    std::u16string a = temp.File("a.txt"), b = temp.File("b.txt"), c = temp.File("c.txt");
    std::string folder = temp.path.string();
    std::u16string folderText(folder.begin(), folder.end());
    MakeGenerated(100, 10, false);
    // The folder is skipped without using up a side. The first file goes to the panel dropped on,
    // the next wraps round to side 0, and c is left over because a two-way view has two sides.
    Panel(1)->HandleDroppedData({folderText, a, b, c});
    ASSERT_EQ(services->history.size(), 1u);
    ASSERT_EQ(services->history[0].size(), 2u);
    EXPECT_EQ(services->history[0][1].location, a);
    EXPECT_EQ(services->history[0][0].location, b);
    EXPECT_EQ(services->historyLimit, 20);
    frame->Destroy();
    Settle();
    MakeGenerated(100, 10, true);
    // Dropped on side 2 of three, the files go to sides 2, 0 and 1 in turn. The services outlive
    // the first view, so this comparison is the second entry of the history.
    Panel(2)->HandleDroppedData({a, b, c});
    ASSERT_EQ(services->history.size(), 2u);
    EXPECT_EQ(services->history[1][2].location, a);
    EXPECT_EQ(services->history[1][0].location, b);
    EXPECT_EQ(services->history[1][1].location, c);
    EXPECT_FALSE(Panel(0)->OnDropData({}));
}

// The rows of a panel painted for real: the line-state colours sit at the rows of the changes.
TEST_F(ScrollingPanelTest, PaintedPanelShowsTheLineStateColoursAtTheChangedRows) {
    MakeGenerated(400, 10, false);
    TestTextPanel* panel = Panel(0);
    panel->ScrollTo(0, 5 * panel->GetLineHeight(), 0);
    wxSize size = panel->GetClientSize();
    // At the window's device scale, as the window's own buffered paint draws (two pixels a unit under
    // GDK_SCALE=2).
    double scale = panel->GetContentScaleFactor();
    wxBitmap bitmap;
    ASSERT_TRUE(bitmap.CreateWithDIPSize(size, scale, 24));
    {
        // The inner scope ends the device context, and with it the selection of the bitmap, before
        // the bitmap is converted to an image.
        wxMemoryDC dc(bitmap);
        panel->PaintInto(dc, {0, 0, size.GetWidth(), size.GetHeight()});
    }
    wxImage image = bitmap.ConvertToImage();
    ASSERT_EQ(image.GetWidth(), static_cast<int>(size.GetWidth() * scale));
    // Setting the variable to a file name saves the painted panel as a PNG to look at when the
    // test fails.
    if (const char* dump = std::getenv("KONFA_DUMP_PANEL"))
        image.SaveFile(dump, wxBITMAP_TYPE_PNG);
    int h = panel->GetLineHeight();
    int checked = 0;
    for (int64_t line = 5; line < 5 + size.GetHeight() / h - 1; ++line) {
        int state = comparison->GetLineState(0, line);
        // The background colours lie one after another in the settings, starting at 6 for the
        // unchanged state.
        Colour expected = static_cast<Colour>(config->longs[static_cast<size_t>(6 + state)]);
        // Most of the row's text area shows the state's background (the text covers the rest).
        int y = static_cast<int>(((line - 5) * h + h / 2) * scale);
        // Starts right of the margin and the line numbers, which do not carry the state's
        // background.
        int left = static_cast<int>((ScaleSize(14) + panel->GetLineNumberWidth()) * scale), matching = 0;
        for (int x = left; x < image.GetWidth(); ++x)
            matching +=
                MakeRgb(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)) == expected ? 1 : 0;
        EXPECT_GT(matching * 2, image.GetWidth() - left) << "line " << line << " state " << state;
        checked += state != 0 ? 1 : 0;
    }
    // Without some rows in a state other than 0, the loop would pass on a panel that paints
    // nothing but unchanged lines.
    EXPECT_GE(checked, 3);
}

TEST_F(ScrollingPanelTest, RecordedPaintFillsTheChangedRowsOnly) {
    MakeGenerated(400, 10, false);
    TestTextPanel* panel = Panel(1);
    RecordingCanvas canvas;
    wxSize size = panel->GetClientSize();
    panel->Draw(canvas, {0, 0, size.GetWidth(), size.GetHeight()});
    int h = panel->GetLineHeight();
    Colour changed = static_cast<Colour>(config->longs[7]);
    Colour inserted = static_cast<Colour>(config->longs[8]);
    std::vector<int> changedRows, insertedRows;
    // Fills of another height are not row backgrounds and are passed over. The panel is at the
    // top, so top / h is the line number itself.
    for (const DrawCall& call : canvas.CallsOf(DrawCall::Kind::FillRect)) {
        if (call.rect.Height() != h)
            continue;
        if (call.colour == changed)
            changedRows.push_back(call.rect.top / h);
        if (call.colour == inserted)
            insertedRows.push_back(call.rect.top / h);
    }
    std::vector<int> expectedChanged, expectedInserted;
    // Rounds up to take in a partly visible last row: a height of 405 with 16-pixel lines gives 26
    // rows.
    for (int line = 0; line < (size.GetHeight() + h - 1) / h; ++line) {
        int state = comparison->GetLineState(1, line);
        if (state == 1)
            expectedChanged.push_back(line);
        if (state == 2)
            expectedInserted.push_back(line);
    }
    // Comparing whole lists also catches a row filled twice or out of order.
    EXPECT_EQ(changedRows, expectedChanged);
    EXPECT_EQ(insertedRows, expectedInserted);
    EXPECT_FALSE(expectedChanged.empty());
}

TEST_F(ScrollingPanelTest, MiddleSideJoinsBothPairsOnce) {
    using engine::ChangeRecord;
    using engine::LineState;
    MakeGenerated(100, 10, true);
    std::vector<std::pair<uint64_t, uint16_t>> seen;
    // The middle side belongs to both pairs, and the walk merges their records into one sequence
    // seen from it, with the middle side's start in start[1].
    Panel(1)->ForEachChange(
        [&](const ChangeRecord& record) {
            seen.emplace_back(static_cast<uint64_t>(record.start[1]), static_cast<uint16_t>(record.flags));
            return true;
        },
        0);
    // Every start of either pair on the middle side appears once, in order, and the counts chain.
    std::vector<uint64_t> keys;
    // The middle side is the second side of pair 0 and the first side of pair 1, hence start[1]
    // here and start[0] below.
    for (const ChangeRecord& r : comparison->GetChanges(0))
        keys.push_back(static_cast<uint64_t>(r.start[1]));
    for (const ChangeRecord& r : comparison->GetChanges(1))
        keys.push_back(static_cast<uint64_t>(r.start[0]));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // The records chain along the middle side without gaps and end at its last line.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].first, 0u);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LE(seen[i - 1].first, seen[i].first);
    std::vector<uint64_t> delivered;
    for (const auto& [start, flags] : seen)
        delivered.push_back(start);
    // Only neighbours are merged and nothing is sorted, so a start delivered out of order still
    // fails the comparison with keys.
    delivered.erase(std::unique(delivered.begin(), delivered.end()), delivered.end());
    EXPECT_EQ(delivered, keys);
    // Both pairs start an unchanged run at line 0: delivered once, with the state bits of neither change.
    EXPECT_NE(seen[1].first, 0u);
    EXPECT_EQ(seen[0].second & 0x3, 0);
    // A walk that stops early delivers nothing more.
    int calls = 0;
    // The callback's result decides whether the walk goes on: the first call returns 1 < 2, true,
    // and the second 2 < 2, false.
    Panel(1)->ForEachChange([&](const ChangeRecord&) { return ++calls < 2; }, 0);
    EXPECT_EQ(calls, 2);
}

TEST_F(ScrollingPanelTest, ChangeWalkStartsAFewChangesAboveTheLine) {
    MakeGenerated(1000, 10, false);
    std::vector<size_t> indices;
    Panel(0)->ForEachChangeFromLine(
        0, 1,
        [&](size_t index, const engine::ChangeRecord&) {
            indices.push_back(index);
            return indices.size() < 3;
        },
        500);
    ASSERT_EQ(indices.size(), 3u);
    // Line 500 of side 1 lies in record i; the walk backs up over five blocks that carry a report state.
    const auto& records = comparison->GetChanges(0);
    size_t containing = 0;
    while (!(records[containing].start[1] <= 500 &&
             500 < records[containing].start[1] + records[containing].count[1]))
        ++containing;
    int changesSkipped = 0;
    // Records without a report state are walked over but not counted, so the index distance may be
    // more than five.
    for (size_t i = indices[0]; i < containing; ++i)
        changesSkipped += (records[i].flags & 0xC) != 0 ? 1 : 0;
    EXPECT_EQ(changesSkipped, 5);
}

// The services record each hop to another folder item, so the number of moves tells whether a call
// left the current one.
TEST_F(ScrollingPanelTest, ChangeNavigationHopsToTheNextFolderItemUnlessStaying) {
    MakeGenerated(100, 10, false);
    Panel(0)->GoToPreviousChange(true, false);
    ASSERT_EQ(services->folderMoves.size(), 1u);
    EXPECT_EQ(services->folderMoves[0], std::make_pair(1, 0));
    Panel(1)->GoToNextChange(true, false);
    ASSERT_EQ(services->folderMoves.size(), 2u);
    EXPECT_EQ(services->folderMoves[1], std::make_pair(0, 1));
    // Neither call may hop: here the second argument asks to stay, and in the next one the first
    // argument is false.
    Panel(1)->GoToNextChange(true, true);
    Panel(1)->GoToNextChange(false, false);
    EXPECT_EQ(services->folderMoves.size(), 2u);
}

} // namespace
} // namespace ondrix::konfa

namespace ondrix::konfa {
namespace {

// The vertical bar's track of the outer panels carries the change map: opaque marks at the rows where the
// changes lie in proportion to the content, nothing on the middle panel of three.
TEST_F(ScrollingPanelTest, ChangeMapMarksSitAtTheRowsOfTheChanges) {
    using engine::ChangeRecord;
    using engine::LineState;
    // Each record starts where the one before it ends on both sides. The counts add up to 1000
    // lines on side 0 and 1040 on side 1, the difference being the insertion of 40.
    Make(std::make_unique<TestComparison>(std::vector<ChangeRecord>{
        ChangeRecord(0, 0, 100, 100, LineState(0)), ChangeRecord(100, 100, 20, 20, LineState(1)),
        ChangeRecord(120, 120, 280, 280, LineState(0)), ChangeRecord(400, 400, 0, 40, LineState(2)),
        ChangeRecord(400, 440, 600, 600, LineState(0))}));
    Rect track{0, 0, 16, 500};
    RecordingCanvas canvas;
    Panel(0)->OnDrawTrack(view->GetVerticalScrollBar(0), canvas, track);
    auto pictures = canvas.CallsOf(DrawCall::Kind::Pixels);
    ASSERT_EQ(pictures.size(), 1u);
    const DrawCall& picture = pictures[0];
    int width = picture.rect.Width(), height = picture.rect.Height();
    ASSERT_GT(height, 400);
    auto opaque = [&](int row) {
        for (int x = 0; x < width; ++x) {
            // The pixels are stored row by row with alpha in the top byte, so a non-zero top byte
            // means that something was marked there.
            if ((picture.pixels[static_cast<size_t>(row * width + x)] >> 24) != 0)
                return true;
        }
        return false;
    };
    // Side 0 has 1000 lines: the changed block at 10-12 % of the height, nothing at 50 %.
    EXPECT_TRUE(opaque(height * 11 / 100));
    EXPECT_FALSE(opaque(height / 2));
    EXPECT_FALSE(opaque(height * 30 / 100));
    // The right panel shows its own side: the insertion at 400-440 of 1040 lines.
    canvas.Clear();
    view->InvalidateOverviews();
    Panel(1)->OnDrawTrack(view->GetVerticalScrollBar(1), canvas, track);
    pictures = canvas.CallsOf(DrawCall::Kind::Pixels);
    ASSERT_EQ(pictures.size(), 1u);
    // The assignment above replaced the recorded calls, so the earlier reference and the lambda
    // that uses it no longer serve, and the row is searched with a loop of its own.
    const DrawCall& right = pictures[0];
    int row = right.rect.Height() * 405 / 1040;
    bool marked = false;
    for (int x = 0; x < right.rect.Width(); ++x)
        marked = marked || (right.pixels[static_cast<size_t>(row * right.rect.Width() + x)] >> 24) != 0;
    EXPECT_TRUE(marked);
    // The horizontal bar draws no map.
    canvas.Clear();
    Panel(0)->OnDrawTrack(view->GetHorizontalScrollBar(0), canvas, track);
    EXPECT_TRUE(canvas.CallsOf(DrawCall::Kind::Pixels).empty());
}

} // namespace
} // namespace ondrix::konfa
