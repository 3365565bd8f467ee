// The narrow window between two neighbouring panels.
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "ui/framework/RecordingCanvas.h"
#include "ui/framework/tests/support/PanelFixture.h"

#include <algorithm>
#include <cmath>

namespace ondrix::konfa {
namespace {

using engine::ChangeRecord;
using engine::LineState;

struct LinesWinTest : PanelViewFixture {
    int h = 0, w = 1, d = 5, width = 0;
    double o = 0.5;

    void MakeRecords(std::vector<ChangeRecord> records) {
        Make(std::make_unique<TestComparison>(std::move(records)));
        h = Panel(0)->GetLineHeight();
        w = std::max(1, static_cast<int>(GetDisplayScale()));
        o = w % 2 == 1 ? 0.5 : 0.0;
        d = ScaleSize(5);
        width = view->GetLinesWin(0)->GetClientSize().GetWidth();
        ASSERT_GT(width, 2 * d);
        // The information bars stay away: the panels start level with the linking window.
        ASSERT_EQ(view->GetPanelTop(0), 0);
    }
    // Change records that cover both sides: a changed block, an insertion on the right, more unchanged lines.
    void MakeStandard() {
        MakeRecords({ChangeRecord(0, 0, 5, 5, LineState(0)), ChangeRecord(5, 5, 3, 3, LineState(1)),
                     ChangeRecord(8, 8, 4, 4, LineState(0)), ChangeRecord(12, 12, 0, 2, LineState(2)),
                     ChangeRecord(12, 14, 60, 60, LineState(0)), ChangeRecord(72, 74, 4, 0, LineState(3)),
                     ChangeRecord(76, 74, 200, 200, LineState(0))});
    }
    std::vector<DrawCall> Lines() {
        RecordingCanvas canvas;
        view->GetLinesWin(0)->Draw(canvas, width, view->GetLinesWin(0)->GetClientSize().GetHeight());
        return canvas.CallsOf(DrawCall::Kind::SmoothLine);
    }
    static bool Has(const std::vector<DrawCall>& calls, double x1, double y1, double x2, double y2,
                    Colour colour = 0x909090) {
        for (const DrawCall& call : calls) {
            if (std::abs(call.x1 - x1) < 0.01 && std::abs(call.y1 - y1) < 0.01 &&
                std::abs(call.x2 - x2) < 0.01 && std::abs(call.y2 - y2) < 0.01 && call.colour == colour)
                return true;
        }
        return false;
    }
};

TEST_F(LinesWinTest, BracketsAndConnectorsJoinTheCorrespondingBlocks) {
    MakeStandard();
    auto calls = Lines();
    double x1 = width + o;
    // The changed block, lines 5-8 on both sides: a bracket on each edge and a connector between their
    // middles.
    EXPECT_TRUE(Has(calls, 0, 5 * h + o, d + o, 5 * h + o));
    EXPECT_TRUE(Has(calls, d + o, 5 * h + o, d + o, 8 * h + o));
    EXPECT_TRUE(Has(calls, d + o, 8 * h + o, 0, 8 * h + o));
    EXPECT_TRUE(Has(calls, x1, 5 * h + o, x1 - d, 5 * h + o));
    EXPECT_TRUE(Has(calls, d, (5 * h + 8 * h) / 2 + o, x1 - d, (5 * h + 8 * h) / 2 + o));
    // The insertion: a stub on the empty left side at the insertion height, a bracket over lines 12-14 on the
    // right.
    EXPECT_TRUE(Has(calls, 0, 12 * h + o, d, 12 * h + o));
    EXPECT_TRUE(Has(calls, d, 12 * h + o, x1 - d, 13 * h + o));
    EXPECT_TRUE(Has(calls, x1 - d, 12 * h + o, x1 - d, 14 * h + o));
    // Unchanged runs get nothing: no line starts at the top of run 8-12.
    EXPECT_FALSE(Has(calls, 0, 8 * h + o, d + o, 8 * h + o));
}

TEST_F(LinesWinTest, OnlyBlocksInViewAreDrawnAtTheirScrolledHeight) {
    MakeStandard();
    config->longs[13] = 0; // panels scroll alone
    Panel(0)->ScrollTo(0, 60 * h, 0);
    Panel(1)->ScrollTo(0, 62 * h, 0);
    auto calls = Lines();
    // The removal at left 72-76 / right 74: in window coordinates 12h-16h on the left, 12h on the right.
    double x1 = width + o;
    EXPECT_TRUE(Has(calls, d + o, 12 * h + o, d + o, 16 * h + o));
    EXPECT_TRUE(Has(calls, d, 14 * h + o, x1 - d, 12 * h + o));
    EXPECT_TRUE(Has(calls, x1 - d, 12 * h + o, x1, 12 * h + o));
    // The blocks above both visible areas are gone.
    for (const DrawCall& call : calls)
        EXPECT_GE(std::max(call.y1, call.y2), 0) << call.y1;
}

TEST_F(LinesWinTest, ABlockAtTheVeryTopStartsHalfALineWidthDown) {
    MakeRecords({ChangeRecord(0, 0, 2, 2, LineState(1)), ChangeRecord(2, 2, 50, 50, LineState(0))});
    auto calls = Lines();
    EXPECT_TRUE(Has(calls, 0, w / 2 + o, d + o, w / 2 + o));
    EXPECT_TRUE(Has(calls, d + o, w / 2 + o, d + o, 2 * h + o));
}

TEST_F(LinesWinTest, CrossingHintsAreRedUntilOneGoes) {
    MakeStandard();
    view->SetHints(0, {{3, 3}, {6, 12}, {10, 6}});
    auto count = [](const std::vector<DrawCall>& calls, Colour colour) {
        int n = 0;
        for (const DrawCall& call : calls)
            n += call.colour == colour ? 1 : 0;
        return n;
    };
    auto calls = Lines();
    EXPECT_GT(count(calls, CLinesWin::kCrossingHintColour), 0);
    EXPECT_GT(count(calls, CLinesWin::kHintColour), 0);
    std::vector<HintMarker> markers = view->GetLinesWin(0)->BuildMarkers(view->GetHints(0));
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_FALSE(markers[0].crossing);
    EXPECT_TRUE(markers[1].crossing);
    EXPECT_TRUE(markers[2].crossing);
    int b = ScaleSize(8);
    EXPECT_EQ(markers[2].left, (Rect{0, 10 * h - b / 2, b, 10 * h - b / 2 + b}));
    EXPECT_EQ(markers[2].right, (Rect{width - b, 6 * h - b / 2, width, 6 * h - b / 2 + b}));
    // Removing the hint under the left marker of (10, 6) turns the other one blue.
    CLinesWin* lines = view->GetLinesWin(0);
    EXPECT_TRUE(lines->IsContextCommandEnabled(ID_DELETEHINT, b / 2, 10 * h));
    EXPECT_FALSE(lines->IsContextCommandEnabled(ID_ADDHINTHERE, b / 2, 10 * h));
    lines->RunContextCommand(ID_DELETEHINT, b / 2, 10 * h);
    EXPECT_EQ(view->GetHints(0), (std::vector<ILinesProvider::Hint>{{3, 3}, {6, 12}}));
    EXPECT_EQ(count(Lines(), CLinesWin::kCrossingHintColour), 0);
    EXPECT_TRUE(view->IsPostEditRefreshArmed());
}

TEST_F(LinesWinTest, DraggingAHintEndMovesItAndWritesItOnRelease) {
    MakeStandard();
    view->SetHints(0, {{3, 3}, {5, 5}, {7, 7}});
    CLinesWin* lines = view->GetLinesWin(0);
    lines->SetCaptureOverride(1);
    int b = ScaleSize(8);
    lines->HandleLeftDown(b / 2, 3 * h);
    ASSERT_EQ(lines->GetDragMode(), 1);
    // The moved hint goes in once, after the last hint that starts at or above it, however many do.
    lines->HandleDragStep(b / 2, 11 * h + h / 2);
    EXPECT_EQ(lines->GetWorkingHints(), (std::vector<ILinesProvider::Hint>{{5, 5}, {7, 7}, {11, 3}}));
    lines->HandleDragStep(b / 2, 6 * h + h / 2);
    EXPECT_EQ(lines->GetWorkingHints(), (std::vector<ILinesProvider::Hint>{{5, 5}, {6, 3}, {7, 7}}));
    // Nothing is written until the button is released.
    EXPECT_EQ(view->GetHints(0), (std::vector<ILinesProvider::Hint>{{3, 3}, {5, 5}, {7, 7}}));
    EXPECT_FALSE(view->IsPostEditRefreshArmed());
    lines->HandleLeftUp();
    EXPECT_EQ(lines->GetDragMode(), 0);
    EXPECT_EQ(view->GetHints(0), (std::vector<ILinesProvider::Hint>{{5, 5}, {6, 3}, {7, 7}}));
    EXPECT_TRUE(view->IsPostEditRefreshArmed());
    EXPECT_EQ(view->GetPendingRefreshSide(), 1);
}

TEST_F(LinesWinTest, DraggingAboveTheWindowScrollsThatPanelUpALineAtATime) {
    MakeStandard();
    config->longs[13] = 0;
    Panel(1)->ScrollTo(0, 40 * h, 0);
    view->SetHints(0, {{45, 45}});
    CLinesWin* lines = view->GetLinesWin(0);
    lines->SetCaptureOverride(1);
    int b = ScaleSize(8);
    lines->HandleLeftDown(width - b / 2, 5 * h);
    ASSERT_EQ(lines->GetDragMode(), 2);
    lines->HandleDragStep(width - b / 2, -10);
    EXPECT_EQ(Panel(1)->GetScrollY(), 39 * h);
    lines->HandleDragStep(width - b / 2, -10);
    EXPECT_EQ(Panel(1)->GetScrollY(), 38 * h);
    EXPECT_EQ(Panel(0)->GetScrollY(), 0);
}

TEST_F(LinesWinTest, ADragEndsWithoutWritingWhenTheHintsChangeUnderneath) {
    MakeStandard();
    view->SetHints(0, {{3, 3}});
    CLinesWin* lines = view->GetLinesWin(0);
    lines->SetCaptureOverride(1);
    int b = ScaleSize(8);
    lines->HandleLeftDown(b / 2, 3 * h);
    ASSERT_EQ(lines->GetDragMode(), 1);
    view->SetHints(0, {{3, 3}, {7, 7}});
    lines->HandleDragStep(b / 2, 30 * h);
    EXPECT_EQ(lines->GetDragMode(), 0);
    lines->HandleLeftUp();
    EXPECT_EQ(view->GetHints(0), (std::vector<ILinesProvider::Hint>{{3, 3}, {7, 7}}));
    // Losing the capture ends a drag the same way.
    lines->HandleLeftDown(b / 2, 7 * h);
    ASSERT_EQ(lines->GetDragMode(), 1);
    lines->SetCaptureOverride(0);
    lines->HandleDragStep(b / 2, 30 * h);
    EXPECT_EQ(lines->GetDragMode(), 0);
}

TEST_F(LinesWinTest, AddingHintsFromTheDialogAndAtTheClickedHeight) {
    MakeStandard();
    CLinesWin* lines = view->GetLinesWin(0);
    services->hintAnswer = {10, 12};
    lines->OnAddHint();
    ASSERT_EQ(services->hintDialogShown.size(), 1u);
    EXPECT_EQ(services->hintDialogShown[0], (std::pair<int64_t, int64_t>(1, 1)));
    EXPECT_EQ(view->GetHints(0), (std::vector<ILinesProvider::Hint>{{9, 11}}));
    lines->RunContextCommand(ID_ADDHINTHERE, width / 2, 7 * h + 1);
    EXPECT_EQ(view->GetHints(0), (std::vector<ILinesProvider::Hint>{{9, 11}, {7, 7}}));
    // Adding a hint that exists keeps it once.
    lines->RunContextCommand(ID_ADDHINTHERE, width / 2, 7 * h + 1);
    EXPECT_EQ(view->GetHints(0).size(), 2u);
    int b = ScaleSize(8);
    services->hintAnswer = {40, 41};
    lines->RunContextCommand(ID_EDITHINT, b / 2, 9 * h);
    EXPECT_EQ(services->hintDialogShown.back(), (std::pair<int64_t, int64_t>(10, 12)));
    EXPECT_EQ(view->GetHints(0), (std::vector<ILinesProvider::Hint>{{7, 7}, {39, 40}}));
    // The tool tip names the 1-based lines.
    EXPECT_EQ(
        lines->GetToolTipText(b / 2, 7 * h),
        base::MessageFormatter(stringid::kLineSynchronizationLink).Arg(uint64_t{8}).Arg(uint64_t{8}).Str());
    EXPECT_NE(lines->GetToolTipText(b / 2, 7 * h).find(u"8"), std::u16string::npos);
    EXPECT_TRUE(lines->GetToolTipText(width / 2, 7 * h).empty());
    lines->RunContextCommand(ID_REMOVEALLHINTS, 0, 0);
    EXPECT_TRUE(view->GetHints(0).empty());
}

TEST_F(LinesWinTest, HintPositionsThatAreNotLinesAreShownAndStoredThroughTheProvider) {
    MakeStandard();
    view->SetHintUnitsPerLine(16);
    CLinesWin* lines = view->GetLinesWin(0);
    view->SetHints(0, {{7 * 16, 9 * 16}});
    int b = ScaleSize(8);
    std::vector<HintMarker> markers = lines->BuildMarkers(view->GetHints(0));
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].left.top, 7 * h - b / 2);
    EXPECT_EQ(markers[0].right.top, 9 * h - b / 2);
    EXPECT_EQ(
        lines->GetToolTipText(b / 2, 7 * h),
        base::MessageFormatter(stringid::kLineSynchronizationLink).Arg(uint64_t{8}).Arg(uint64_t{10}).Str());
    services->hintAnswer = {20, 21};
    lines->RunContextCommand(ID_EDITHINT, b / 2, 7 * h);
    EXPECT_EQ(services->hintDialogShown.back(), (std::pair<int64_t, int64_t>(8, 10)));
    EXPECT_EQ(view->GetHints(0), (std::vector<ILinesProvider::Hint>{{19 * 16, 20 * 16}}));
    services->hintAnswer = {10, 12};
    lines->OnAddHint();
    EXPECT_EQ(view->GetHints(0).back(), (ILinesProvider::Hint{9 * 16, 11 * 16}));
    lines->RunContextCommand(ID_ADDHINTHERE, width / 2, 3 * h + 1);
    EXPECT_EQ(view->GetHints(0).back(), (ILinesProvider::Hint{3 * 16, 3 * 16}));
    // A drag moves the end to the hint position of the line under the pointer.
    lines->SetCaptureOverride(1);
    lines->HandleLeftDown(b / 2, 3 * h);
    ASSERT_EQ(lines->GetDragMode(), 1);
    lines->HandleDragStep(b / 2, 5 * h + 1);
    lines->HandleLeftUp();
    std::vector<ILinesProvider::Hint> hints = view->GetHints(0);
    EXPECT_EQ(std::count(hints.begin(), hints.end(), ILinesProvider::Hint{5 * 16, 3 * 16}), 1);
    EXPECT_EQ(std::count(hints.begin(), hints.end(), ILinesProvider::Hint{3 * 16, 3 * 16}), 0);
}

TEST_F(LinesWinTest, ThreeWayViewsLinkTheSecondPairInTheirSecondWindow) {
    MakeGenerated(300, 10, true);
    ASSERT_TRUE(view->GetLinesWin(1)->IsShown());
    EXPECT_EQ(view->GetLinesWin(1)->GetPairIndex(), 1);
    RecordingCanvas canvas;
    CLinesWin* second = view->GetLinesWin(1);
    second->Draw(canvas, second->GetClientSize().GetWidth(), second->GetClientSize().GetHeight());
    // Pair 1's first change starts at middle line 5 and on side 2 at line 5: the bracket on its left edge.
    const ChangeRecord& first = comparison->GetChanges(1)[1];
    int top = static_cast<int>(first.start[0]) * Panel(1)->GetLineHeight();
    bool found = false;
    for (const DrawCall& call : canvas.CallsOf(DrawCall::Kind::SmoothLine))
        found = found || (std::abs(call.y1 - (top + o)) < 0.01 && call.x1 == 0);
    EXPECT_TRUE(found);
}

} // namespace
} // namespace ondrix::konfa
