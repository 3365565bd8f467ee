// The owner-drawn scroll bar of the comparison windows.
#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/NewScrollBar.h"
#include "ui/framework/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/frame.h>

#include <string>
#include <vector>

namespace ondrix::konfa {
namespace {

struct Recorder : INewScrollBarDelegate {
    std::vector<std::string> calls;
    int drawTrack = 0;
    void OnLineUp(CNewScrollBar*) override { calls.push_back("up"); }
    void OnLineDown(CNewScrollBar*) override { calls.push_back("down"); }
    void OnPageUp(CNewScrollBar*) override { calls.push_back("pageup"); }
    void OnPageDown(CNewScrollBar*) override { calls.push_back("pagedown"); }
    void OnThumbTrack(CNewScrollBar*, int64_t position) override {
        calls.push_back("track " + std::to_string(position));
    }
    void OnDrawTrack(CNewScrollBar*, ICanvas&, const Rect&) override { ++drawTrack; }
};

struct BarFixture : ::testing::Test {
    std::shared_ptr<CGlobalResources> resources;
    wxFrame* frame = nullptr;
    CNewScrollBar* bar = nullptr;
    Recorder recorder;
    std::vector<int> commands;

    void SetUp() override {
        resources = std::make_shared<CGlobalResources>(std::make_shared<CKonfaConfig>(),
                                                       base::GetResourceDirectory() / "artwork", 0);
        frame = new wxFrame(nullptr, wxID_ANY, "bar", wxPoint(0, 0), wxSize(200, 400));
        // A frame stretches a sole child over its client area; the bar lives on a panel of its own size.
        auto* panel = new wxWindow(frame, wxID_ANY);
        bar = new CNewScrollBar(panel, wxID_ANY);
        bar->SetSize(0, 0, 17, 234);
        bar->SetDelegate(&recorder);
        panel->Bind(wxEVT_MENU, [this](wxCommandEvent& e) { commands.push_back(e.GetId()); });
        frame->Show();
        wxYield();
    }
    void TearDown() override {
        // The recorder dies with the fixture: the bar must not call it while the frame goes away.
        bar->SetDelegate(nullptr);
        delete frame;
    }

    void AddLineButtons() {
        const ImageList& list = resources->GetImpl().marginImages;
        ScrollBarButton up{&list, 16, list.GetImageSize(), 0, 0, false, true, 0, ScrollBarButton::LineUp};
        ScrollBarButton down{&list, 17, list.GetImageSize(), 0, 0, false, true, 1, ScrollBarButton::LineDown};
        bar->AddButton(up);
        bar->AddButton(down);
    }
};

TEST_F(BarFixture, PageLargerThanRangeShowsNoThumb) {
    AddLineButtons();
    bar->SetScrollInfo(0, 100, 150, 30);
    EXPECT_EQ(bar->GetPage(), 100);
    EXPECT_EQ(bar->GetPosition(), 0);
    EXPECT_TRUE(bar->GetThumbRect().IsEmpty());
    for (const ScrollBarButton& button : bar->GetButtons())
        EXPECT_FALSE(button.enabled);
    RecordingCanvas canvas;
    bar->DrawBar(canvas);
    EXPECT_EQ(recorder.drawTrack, 0);
    // A press on a disabled line button changes nothing and takes no capture.
    bar->HandleLeftDown(8, 5, false);
    EXPECT_EQ(bar->GetCaptureMode(), CNewScrollBar::None);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(BarFixture, ButtonsTakeSquaresAndLeaveTheTrack) {
    AddLineButtons();
    bar->SetScrollInfo(0, 1000, 100, 0);
    ASSERT_EQ(bar->GetButtonRects().size(), 2u);
    // The down button was added last, so it is first in the list; it sits at the end of the bar.
    EXPECT_EQ(bar->GetButtonRects()[0], (Rect{0, 234 - 17, 17, 234}));
    EXPECT_EQ(bar->GetButtonRects()[1], (Rect{0, 0, 17, 17}));
    EXPECT_EQ(bar->GetTrackRect(), (Rect{0, 17, 17, 234 - 17}));
    EXPECT_FALSE(bar->GetButtons()[1].enabled); // at the top: up disabled
    EXPECT_TRUE(bar->GetButtons()[0].enabled);
    // Too short for its buttons: none laid out, the whole bar is the track.
    bar->SetSize(0, 0, 17, 30);
    bar->RecalcLayout();
    EXPECT_TRUE(bar->GetButtonRects().empty());
    EXPECT_EQ(bar->GetTrackRect(), (Rect{0, 0, 17, 30}));
}

TEST_F(BarFixture, TinyThumbIsLengthenedInsideTheTrack) {
    bar->SetSize(0, 0, 17, 200);
    int m = bar->GetMinimumThumbLength();
    EXPECT_EQ(m, ScaleSize(30));
    for (int64_t position : {int64_t{0}, int64_t{500000}, int64_t{999990}}) {
        bar->SetScrollInfo(0, 1000000, 10, position);
        const Rect& exact = bar->GetExactThumbRect();
        const Rect& thumb = bar->GetThumbRect();
        EXPECT_EQ(exact.Height(), 1);
        EXPECT_EQ(thumb.Height(), m);
        EXPECT_GE(thumb.top, 0);
        EXPECT_LE(thumb.bottom, 200);
        EXPECT_LE(thumb.top, exact.top);
        EXPECT_GE(thumb.bottom, exact.bottom);
        EXPECT_EQ(thumb.left, bar->GetThumbInset());
    }
    // A track shorter than the minimum thumb: no thumb; a shifted press pages down.
    bar->SetSize(0, 0, 17, m - 1);
    bar->SetScrollInfo(0, 1000, 10, 500);
    EXPECT_TRUE(bar->GetThumbRect().IsEmpty());
    bar->HandleLeftDown(8, 2, true);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"pagedown"}));
    bar->HandleLeftUp(8, 2);
}

TEST_F(BarFixture, ClickJumpsAndDragsTheThumb) {
    bar->SetSize(0, 0, 17, 200);
    bar->SetScrollInfo(0, 1000, 100, 0);
    // A click at 100 of 200: position 500 − 50 centres the thumb on the point.
    bar->HandleLeftDown(8, 100, false);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0], "track 450");
    EXPECT_EQ(bar->GetPosition(), 450);
    EXPECT_EQ(bar->GetCaptureMode(), CNewScrollBar::ThumbDrag);
    bar->HandleMouseMove(8, 120); // 20 pixels down = 100 positions
    EXPECT_EQ(recorder.calls.back(), "track 550");
    bar->HandleMouseMove(8, 120); // the same point again: nothing
    EXPECT_EQ(recorder.calls.size(), 2u);
    bar->HandleMouseMove(8, 1000); // clamped to maximum − page
    EXPECT_EQ(recorder.calls.back(), "track 900");
    bar->HandleLeftUp(8, 1000);
    EXPECT_EQ(bar->GetCaptureMode(), CNewScrollBar::None);
    // The bar never moves itself: the delegate sets the position.
    EXPECT_EQ(bar->GetPosition(), 450);
}

TEST_F(BarFixture, ShiftPagesAndRepeats) {
    bar->SetSize(0, 0, 17, 200);
    bar->SetScrollInfo(0, 1000, 100, 500);
    bar->HandleLeftDown(8, 10, true);
    EXPECT_EQ(bar->GetCaptureMode(), CNewScrollBar::PageUpRepeat);
    bar->HandleTimer(CNewScrollBar::kPageTimer);
    bar->HandleTimer(CNewScrollBar::kPageTimer);
    bar->HandleLeftUp(8, 10);
    bar->HandleTimer(CNewScrollBar::kPageTimer); // after release: nothing
    bar->HandleLeftDown(8, 190, true);
    bar->HandleLeftUp(8, 190);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"pageup", "pageup", "pageup", "pagedown"}));
}

TEST_F(BarFixture, HeldLineButtonRepeatsOnlyInsideItsSquare) {
    AddLineButtons();
    bar->SetScrollInfo(0, 1000, 100, 500);
    bar->HandleLeftDown(8, 230, false); // the down button
    EXPECT_EQ(bar->GetCaptureMode(), CNewScrollBar::ButtonHeld);
    bar->HandleTimer(CNewScrollBar::kLineTimer);
    bar->HandleMouseMove(8, 100); // left the square: the repeat pauses
    bar->HandleTimer(CNewScrollBar::kLineTimer);
    bar->HandleMouseMove(8, 225); // back: it resumes
    bar->HandleTimer(CNewScrollBar::kLineTimer);
    bar->HandleLeftUp(8, 225);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"down", "down", "down"}));
    EXPECT_FALSE(bar->GetButtons()[0].pressed);
}

TEST_F(BarFixture, CommandButtonsActOnReleaseInside) {
    AddLineButtons();
    const ImageList& list = resources->GetImpl().marginImages;
    bar->AddButton({&list, 0, 16, 2279, 572, false, true, 1, ScrollBarButton::Command});
    bar->AddButton({&list, 1, 16, 2115, 521, false, true, 1, ScrollBarButton::Command});
    bar->SetScrollInfo(0, 1000, 100, 500);
    // Laid out first, 2115 lies lowest.
    EXPECT_EQ(bar->GetButtonRects()[0], (Rect{0, 234 - 17, 17, 234}));
    bar->HandleLeftDown(8, 230, false);
    bar->HandleLeftUp(8, 230);
    bar->HandleLeftDown(8, 220 - 17, false);
    bar->HandleLeftUp(8, 100); // released outside: nothing
    EXPECT_EQ(commands, (std::vector<int>{2115}));
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(BarFixture, PaintsTrackAndThumbInTheirColours) {
    bar->SetSize(0, 0, 17, 200);
    bar->SetScrollInfo(0, 1000, 100, 0);
    recorder.drawTrack = 0; // the shown bar has painted itself already
    RecordingCanvas canvas;
    bar->DrawBar(canvas);
    auto fills = canvas.CallsOf(DrawCall::Kind::FillRect);
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(fills[1].rect, bar->GetThumbRect());
    EXPECT_EQ(fills[1].colour, CNewScrollBar::PalerTwin(bar->GetThumbColour()));
    EXPECT_EQ(fills[2].rect, bar->GetExactThumbRect());
    EXPECT_EQ(recorder.drawTrack, 1);
    Colour idle = bar->GetThumbColour();
    bar->HandleMouseMove(8, 150);
    EXPECT_TRUE(bar->IsHovering());
    EXPECT_NE(bar->GetThumbColour(), idle);
}

} // namespace
} // namespace ondrix::konfa
