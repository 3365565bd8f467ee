// The status bar at the bottom of a main frame.
#include "ui/mainframe/MainStatusBar.h"

#include "settings/KonfaConfig.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/tests/support/TestPanelView.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/mainframe/tests/support/DialogDriver.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::testing;

namespace {

const std::vector<uint32_t> kTextViewPanes = {0, 33114, 112, 109, 110, 111, 108};

struct StatusBarFixture : ::testing::Test {
    CKonfaConfig config;
    wxFrame* frame = nullptr;
    CMainStatusBar* bar = nullptr;
    std::vector<std::pair<std::u16string, uint64_t>> preferences;

    void SetUp() override {
        if (!GetGlobalResources())
            SetGlobalResources(std::make_shared<CGlobalResources>(std::make_shared<CKonfaConfig>()));
        frame = new wxFrame(nullptr, wxID_ANY, "status", wxDefaultPosition,
                            wxSize(ScaleSize(900), ScaleSize(300)));
        bar = new CMainStatusBar(frame, wxID_ANY, config);
        frame->SetStatusBar(bar);
        bar->onOpenPreferences = [this](const std::u16string& page, uint64_t value) {
            preferences.emplace_back(page, value);
        };
        frame->Show();
        Settle();
    }
    void TearDown() override {
        frame->Destroy();
        Settle();
    }
    std::vector<uint32_t> Ids() const {
        std::vector<uint32_t> ids;
        for (const auto& pane : bar->GetPanes())
            ids.push_back(pane.id);
        return ids;
    }
    void ClickAt(wxPoint client) {
        wxUIActionSimulator simulator;
        simulator.MouseMove(bar->ClientToScreen(client));
        Settle(3);
        simulator.MouseClick();
        Settle(5);
    }
};

TEST_F(StatusBarFixture, PanesAreFoundByIdAndAMissingPaneIsSkipped) {
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{0})) << "the message pane alone at first";
    bar->SetIndicators(kTextViewPanes);
    EXPECT_EQ(Ids(), kTextViewPanes);
    EXPECT_EQ(bar->GetFieldsCount(), 7);
    int found = -1;
    bool missing = false;
    bar->WithPane(
        111, [&](int index) { found = index; }, [&] { missing = true; });
    EXPECT_EQ(found, 5);
    EXPECT_FALSE(missing);
    found = -1;
    bar->WithPane(
        4711, [&](int index) { found = index; }, [&] { missing = true; });
    EXPECT_EQ(found, -1);
    EXPECT_TRUE(missing);
    // The own panes take their widths.
    EXPECT_EQ(bar->GetPaneWidth(112), 1 + ScaleSize(16));
    EXPECT_EQ(bar->GetPaneWidth(33114), ScaleSize(96));
    // Texts for panes the list does not hold go nowhere.
    bar->SetIndicators({});
    bar->SetPaneWidth(111, u"Ln 3 of 40", 20);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{0}));
    EXPECT_EQ(bar->GetPaneText(111), "");
}

TEST_F(StatusBarFixture, APaneShowsNoPasswordOfALocation) {
    bar->SetPaneText(0, u"ftp://alice:secret@127.0.0.1:2121/missing.txt: Failed to open the file.");
    EXPECT_EQ(bar->GetPaneText(0), "ftp://alice@127.0.0.1:2121/missing.txt: Failed to open the file.");
    EXPECT_EQ(bar->GetStatusText(0), "ftp://alice@127.0.0.1:2121/missing.txt: Failed to open the file.");
}

// The folder window's summary, last beside the size grip, given its text before the bar has its height (as
// when a comparison ends while the window opens): once shown, the bar draws the whole text.
TEST_F(StatusBarFixture, ALastPaneFilledBeforeTheBarIsLaidOutDrawsItsWholeText) {
    auto* early =
        new wxFrame(nullptr, wxID_ANY, "early", wxDefaultPosition, wxSize(ScaleSize(900), ScaleSize(300)));
    auto* earlyBar = new CMainStatusBar(early, wxID_ANY, config);
    early->SetStatusBar(earlyBar);
    // Not laid out yet: the bar is one pixel high.
    earlyBar->SetSize(wxSize(ScaleSize(900), 1));
    earlyBar->SetIndicators({0, 33114, 110});
    earlyBar->SetPaneWidth(110, u"0 removals, 0 insertions, 1 change", ScaleSize(64));
    early->Show();
    // Then laid out at its height.
    earlyBar->SetSize(wxSize(early->GetClientSize().GetWidth(), earlyBar->GetBestSize().GetHeight()));
    Settle();
    earlyBar->Refresh();
    earlyBar->Update();
    Settle();
    ASSERT_GT(earlyBar->GetClientSize().GetHeight(), 1);
    EXPECT_EQ(earlyBar->GetStatusText(2), "0 removals, 0 insertions, 1 change");
    EXPECT_FALSE(earlyBar->GetField(2).IsEllipsized()) << "the whole text shows beside the grip";
    early->Destroy();
    Settle();
}

TEST_F(StatusBarFixture, ATextPaneFitsItsTextAndAnEmptyTextDisablesItNarrow) {
    bar->SetIndicators(kTextViewPanes);
    bar->SetPaneWidth(110, u"0 removals, 1 insertion, 3 changes", ScaleSize(64));
    EXPECT_FALSE(bar->IsPaneDisabled(110));
    EXPECT_EQ(bar->GetPaneText(110), "0 removals, 1 insertion, 3 changes");
    EXPECT_EQ(bar->GetStatusText(4), "0 removals, 1 insertion, 3 changes");
    int wide = bar->GetPaneWidth(110);
    EXPECT_GT(wide, ScaleSize(64) + 4);
    wxRect rect;
    ASSERT_TRUE(bar->GetFieldRect(4, rect));
    wxClientDC dc(bar);
    dc.SetFont(bar->GetFont());
    EXPECT_GE(rect.width, dc.GetTextExtent("0 removals, 1 insertion, 3 changes").x) << "the whole text shows";

    bar->SetPaneWidth(110, u"", ScaleSize(64));
    EXPECT_TRUE(bar->IsPaneDisabled(110));
    EXPECT_EQ(bar->GetPaneWidth(110), ScaleSize(64));
    EXPECT_EQ(bar->GetStatusText(4), "");

    // Last, as in the folder window, the pane also leaves room for the size grip over its end.
    bar->SetIndicators({0, 33114, 110});
    bar->SetPaneWidth(110, u"0 removals, 1 insertion, 3 changes", ScaleSize(64));
    ASSERT_TRUE(bar->GetFieldRect(2, rect));
    EXPECT_GE(rect.width - bar->GetClientSize().GetHeight(),
              dc.GetTextExtent("0 removals, 1 insertion, 3 changes").x)
        << "the whole text shows beside the grip";
    bar->SetIndicators(kTextViewPanes);

    // The offset pane is never narrower than an eight-digit hexadecimal number.
    int sample = dc.GetTextExtent(" 0x55555555 ").x;
    bar->FitOffsetPane(u"Col 7");
    EXPECT_EQ(bar->GetPaneText(108), "Col 7");
    EXPECT_GE(bar->GetPaneWidth(108), sample + 4);
    bar->FitOffsetPane(u"");
    EXPECT_TRUE(bar->IsPaneDisabled(108)) << "an empty text disables the pane at the sample width";
    EXPECT_EQ(bar->GetPaneWidth(108), sample);
}

TEST_F(StatusBarFixture, PaneTextsAreMeasuredOncePerTextAndFont) {
    bar->SetIndicators(kTextViewPanes);
    const int before = bar->GetTextMeasureCount();
    bar->SetPaneWidth(110, u"2 changes", ScaleSize(64));
    const int wide = bar->GetPaneWidth(110);
    EXPECT_EQ(bar->GetTextMeasureCount(), before + 1);
    for (int pass = 0; pass < 20; ++pass) {
        bar->SetPaneWidth(110, u"2 changes", ScaleSize(64));
        bar->SetPaneWidth(111, u"Ln 3 of 40", ScaleSize(64));
    }
    EXPECT_EQ(bar->GetTextMeasureCount(), before + 2) << "each text was measured once";
    EXPECT_EQ(bar->GetPaneWidth(110), wide);

    // A larger font measures again, and the pane grows with it.
    wxFont larger = bar->GetFont();
    larger.SetPointSize(larger.GetPointSize() * 2);
    bar->SetFont(larger);
    bar->SetPaneWidth(110, u"2 changes", ScaleSize(64));
    EXPECT_EQ(bar->GetTextMeasureCount(), before + 3);
    EXPECT_GT(bar->GetPaneWidth(110), wide);
    bar->SetPaneWidth(110, u"2 changes", ScaleSize(64));
    EXPECT_EQ(bar->GetTextMeasureCount(), before + 3);

    // A change of the system's colours and fonts measures again.
    wxSysColourChangedEvent changed;
    changed.SetEventObject(bar);
    bar->GetEventHandler()->ProcessEvent(changed);
    bar->SetPaneWidth(110, u"2 changes", ScaleSize(64));
    EXPECT_EQ(bar->GetTextMeasureCount(), before + 4);
}

TEST_F(StatusBarFixture, TheProgressControlShowsOnlyBetweenOneAndNinetyNine) {
    bar->SetIndicators(kTextViewPanes);
    struct Case {
        int percent;
        bool shown;
    };
    for (Case c : {Case{0, false}, Case{1, true}, Case{50, true}, Case{99, true}, Case{100, false}}) {
        bar->SetProgress(c.percent);
        EXPECT_EQ(bar->GetProgressControl()->IsShown(), c.shown) << c.percent;
        if (c.shown) {
            EXPECT_EQ(bar->GetProgressControl()->GetValue(), c.percent);
            wxRect pane = bar->GetPaneRect(33114);
            EXPECT_TRUE(pane.Contains(bar->GetProgressControl()->GetRect())) << "over its pane";
        }
    }
    bar->SetProgress(40);
    bar->SetIndicators({});
    bar->SetProgress(40);
    EXPECT_FALSE(bar->GetProgressControl()->IsShown()) << "hidden without its pane";
}

TEST_F(StatusBarFixture, TheIndicatorBlinksForSmallValuesAndStaysForLargerOnes) {
    bar->SetIndicators(kTextViewPanes);
    struct Case {
        uint64_t value;
        bool noBlinking;
        bool on;
        bool blinks;
    };
    const Case cases[] = {
        {1000, false, true, true},     {1249999, false, true, true}, {1250000, false, true, false},
        {4999999, false, true, false}, {4999999, true, true, true},  {5000000, false, false, false},
        {5000000, true, false, false},
    };
    for (const Case& c : cases) {
        bar->SetIndicator(false, 0, u"");
        config.longs[318] = c.noBlinking ? 1 : 0;
        bar->SetIndicator(true, c.value, u"Some blocks were compared line by line only.");
        EXPECT_EQ(bar->IsIndicatorOn(), c.on) << c.value;
        EXPECT_EQ(bar->IsBlinking(), c.blinks) << c.value << (c.noBlinking ? " without blinking" : "");
    }
    config.longs[318] = 0;
    // A value at or above the threshold leaves the indicator as it was, text and all.
    bar->SetIndicator(true, 3000000, u"first");
    bar->SetIndicator(false, 6000000, u"second");
    EXPECT_TRUE(bar->IsIndicatorOn());
    EXPECT_EQ(bar->GetIndicatorText(), u"first");
    EXPECT_EQ(bar->GetIndicatorValue(), 3000000u);

    // Three blinks in six ticks, then the picture stays.
    bar->SetIndicator(true, 1000, u"blinking");
    for (int tick = 1; tick <= 6; ++tick) {
        bar->OnBlinkTick();
        EXPECT_EQ(bar->IsIndicatorPictureShown(), tick % 2 == 0) << tick;
    }
    EXPECT_FALSE(bar->IsBlinking());
    EXPECT_TRUE(bar->IsIndicatorPictureShown());
}

TEST_F(StatusBarFixture, AClickOnTheIndicatorOpensThePreferencesAndAnyClickSwitchesItOff) {
    bar->SetIndicators(kTextViewPanes);
    config.longs[318] = 0;
    bar->SetIndicator(true, 2000000, u"Some blocks were compared line by line only.");
    Settle(3);
    wxRect indicator = bar->GetPaneRect(112);
    ASSERT_FALSE(indicator.IsEmpty());
    ClickAt(wxPoint(indicator.x + indicator.width / 2, indicator.y + indicator.height / 2));
    ASSERT_EQ(preferences.size(), 1u);
    EXPECT_EQ(preferences[0].second, 2000000u);
    EXPECT_FALSE(bar->IsIndicatorOn());

    bar->SetIndicator(true, 2000000, u"again");
    wxRect message = bar->GetPaneRect(0);
    ClickAt(wxPoint(message.x + message.width / 2, message.y + message.height / 2));
    EXPECT_FALSE(bar->IsIndicatorOn()) << "a click elsewhere switches it off";
    EXPECT_EQ(preferences.size(), 1u) << "without opening the preferences";
}

// ---- The frame's status bar follows the active view ----------------------------------------------------

// A view that shows the text view's panes and answers the line pane.
class LineView : public TestPanelView {
public:
    LineView(wxWindow* parent, CKonfaConfig& config, TestComparison& comparison, std::u16string line)
        : TestPanelView(parent, config, comparison), m_line(std::move(line)) {
        SetIndicators(kTextViewPanes.data(), static_cast<int>(kTextViewPanes.size()));
    }
    bool OnUpdateCommand(CommandState& state) override {
        if (state.id == 111) {
            state.enabled = true;
            state.text = m_line;
            return true;
        }
        return TestPanelView::OnUpdateCommand(state);
    }

private:
    std::u16string m_line;
};

struct PlainDocument : CDocument {};

TEST(MainFrameStatusBar, PanesFollowTheActiveViewAndItsTexts) {
    CKonfaConfig config;
    TestComparison comparison{40, 10, false};
    int made = 0;
    auto* frame =
        new CMainFrame(config, [&](wxWindow* parent, CKonfaDocTemplate&, CDocument&) -> CComparisonView* {
            ++made;
            if (made == 1)
                return new LineView(parent, config, comparison, u"Ln 3 of 40");
            return new TestPanelView(parent, config, comparison);
        });
    frame->confirmClose = [](CComparisonWindow*) { return true; };
    CKonfaDocTemplate docTemplate(160, u"Konfa.FileComparison",
                                  [] { return std::make_unique<PlainDocument>(); });
    frame->Show();
    Settle();
    CMainStatusBar* bar = frame->GetMainStatusBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetPanes().size(), 1u);

    ASSERT_NE(docTemplate.CreateComparison(*frame), nullptr);
    CComparisonWindow* lines = frame->GetActiveComparisonWindow();
    Settle(10);
    ASSERT_EQ(bar->GetPanes().size(), 7u);
    EXPECT_EQ(bar->GetPaneText(111), "Ln 3 of 40") << "the view's text reaches its pane on the idle pass";
    EXPECT_TRUE(bar->IsPaneDisabled(109)) << "a pane nothing answers is disabled";
    // Idle passes that set the same texts measure nothing more.
    const int measured = bar->GetTextMeasureCount();
    for (int pass = 0; pass < 5; ++pass) {
        wxTheApp->ProcessIdle();
        Settle(2);
    }
    EXPECT_EQ(bar->GetTextMeasureCount(), measured);
    // The progress control shows, and the frame's command states leave it alone on the idle passes.
    bar->SetProgress(50);
    Settle(10);
    EXPECT_TRUE(bar->GetProgressControl()->IsShown());
    EXPECT_TRUE(bar->GetProgressControl()->IsEnabled());

    // A view without panes of its own shows the message pane alone.
    ASSERT_NE(docTemplate.CreateComparison(*frame), nullptr);
    Settle(5);
    EXPECT_EQ(bar->GetPanes().size(), 1u);
    frame->SetStatusText(u"Comparing...");
    EXPECT_EQ(bar->GetPaneText(0), "Comparing...");

    frame->ActivateComparisonWindow(lines);
    Settle(10);
    EXPECT_EQ(bar->GetPanes().size(), 7u);
    EXPECT_EQ(bar->GetPaneText(0), "Comparing...") << "the message stays";

    frame->CloseAllComparisonWindows();
    EXPECT_EQ(bar->GetPanes().size(), 1u);
    frame->Destroy();
    Settle();
}

} // namespace
