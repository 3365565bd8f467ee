// The merge buttons under the real pointer over real files.
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/textview/tests/support/TextViewFixture.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <wx/uiaction.h>

#include <functional>
#include <memory>
#include <set>

// The merge buttons under the real pointer over real files: a press shows the button pressed and merges
// nothing, the release over the same button merges, a drag off the button takes the press back; where the
// buttons sit for every setting, font and display scale, read back from the screen's pixels.

namespace ondrix::konfa {
namespace {

using testing::TextViewHarness;

// The faces of the button pictures, raised and pressed.
constexpr Colour kFace = MakeRgb(0xf6, 0xf5, 0xf4);
constexpr Colour kPressedFace = MakeRgb(0xd0, 0xd6, 0xde);

struct MergeButtons : ::testing::Test {
    TextViewHarness h;
    wxUIActionSimulator mouse;

    void TearDown() override { SetDisplayDpi(96); }

    // A window of its own for settings that the drawing resources read when they are made (the fonts, the
    // display scale): the resources are made anew before the view exists.
    static std::unique_ptr<TextViewHarness> Fresh(const std::function<void(CKonfaConfig&)>& setUp) {
        auto harness = std::make_unique<TextViewHarness>();
        setUp(harness->shell.settings);
        SetGlobalResources(std::make_shared<CGlobalResources>(harness->settings(),
                                                              base::GetResourceDirectory() / "artwork", 0));
        return harness;
    }
    MergeButton ButtonAt(int side, uint64_t line, int pair) { return ButtonAt(h, side, line, pair); }
    static MergeButton ButtonAt(TextViewHarness& harness, int side, uint64_t line, int pair) {
        for (const MergeButton& button : harness.Panel(side)->GetMergeButtons())
            if (button.pair == pair && button.change.start[button.sourcePosition] == line)
                return button;
        ADD_FAILURE() << "no button on line " << line << " of side " << side << " in pair " << pair;
        return {};
    }
    static wxPoint Centre(const MergeButton& button) {
        return {(button.rect.left + button.rect.right) / 2, (button.rect.top + button.rect.bottom) / 2};
    }
    // A point of the button's face that none of the pictures draws on.
    static wxPoint FacePoint(const MergeButton& button) {
        return {button.rect.left + ScaleSize(7), button.rect.top + ScaleSize(12)};
    }
    // What the screen shows at a point of a panel.
    static Colour ScreenColour(wxWindow* window, wxPoint client) {
        wxPoint at = window->ClientToScreen(client);
        GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), at.x, at.y, 1, 1);
        if (pixbuf == nullptr)
            return 0xFFFFFFFFu;
        const guchar* p = gdk_pixbuf_get_pixels(pixbuf);
        Colour colour = MakeRgb(p[0], p[1], p[2]);
        g_object_unref(pixbuf);
        return colour;
    }
    // Moves the real pointer; false when the window system does not follow.
    bool MoveTo(wxWindow* window, wxPoint client) {
        wxPoint target = window->ClientToScreen(client);
        mouse.MouseMove(target);
        TextViewHarness::Settle();
        return wxGetMousePosition() == target;
    }
    void Press() {
        mouse.MouseDown();
        TextViewHarness::Settle();
    }
    void Release() {
        mouse.MouseUp();
        TextViewHarness::Settle();
    }
};

TEST_F(MergeButtons, APressShowsTheButtonPressedAndItsReleaseMerges) {
    const std::string left = "a\nB\nc\n", right = "a\nb\nc\n";
    h.Open(left, right);
    CFilePanel* panel = h.Panel(0);
    const MergeButton button = ButtonAt(0, 1, 0);
    if (!MoveTo(panel, Centre(button)))
        GTEST_SKIP() << "the window system does not move the pointer";
    EXPECT_EQ(ScreenColour(panel, FacePoint(button)), kFace);
    const PanelPosition caret = panel->GetCaretPosition();

    Press();
    EXPECT_TRUE(panel->IsMergeButtonShownPressed(button));
    EXPECT_EQ(ScreenColour(panel, FacePoint(button)), kPressedFace);
    EXPECT_EQ(h.SideText(1), platform::Utf8ToUtf16(right)) << "merged on the press";
    EXPECT_TRUE(panel->HasCapture());
    // The press belongs to the button, not to the text.
    EXPECT_EQ(panel->GetCaretPosition().line, caret.line);
    EXPECT_EQ(panel->GetCaretPosition().column, caret.column);

    Release();
    EXPECT_EQ(h.SideText(1), platform::Utf8ToUtf16(left));
    EXPECT_EQ(h.SideText(0), platform::Utf8ToUtf16(left));
    EXPECT_FALSE(panel->HasCapture());
    EXPECT_FALSE(panel->HasSelection());
    h.view->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(h.SideText(1), platform::Utf8ToUtf16(right));
}

// The pointer over a button is the arrow of a button, over the text the I-beam again.
TEST_F(MergeButtons, ThePointerIsAnArrowOverAButton) {
    h.Open("a\nB\nc\n", "a\nb\nc\n");
    CFilePanel* panel = h.Panel(0);
    const MergeButton button = ButtonAt(0, 1, 0);
    auto cursor = [panel] {
        GdkCursor* shown = gdk_window_get_cursor(panel->GTKGetDrawingWindow());
        return shown == nullptr ? GDK_BLANK_CURSOR : gdk_cursor_get_cursor_type(shown);
    };
    if (!MoveTo(panel, {panel->GetTextOriginX() + 2, Centre(button).y}))
        GTEST_SKIP() << "the window system does not move the pointer";
    EXPECT_EQ(cursor(), GDK_XTERM);
    ASSERT_TRUE(MoveTo(panel, Centre(button)));
    EXPECT_EQ(cursor(), GDK_LEFT_PTR);
    ASSERT_TRUE(MoveTo(panel, {panel->GetTextOriginX() + 2, Centre(button).y}));
    EXPECT_EQ(cursor(), GDK_XTERM);
}

TEST_F(MergeButtons, DraggingOffTakesThePressBackAndDraggingBackRestoresIt) {
    const std::string left = "a\nB\nc\nD\n", right = "a\nb\nc\nd\n";
    h.Open(left, right);
    CFilePanel* panel = h.Panel(0);
    const MergeButton button = ButtonAt(0, 1, 0);
    const wxPoint onText(panel->GetTextOriginX() + ScaleSize(20), Centre(button).y);
    if (!MoveTo(panel, Centre(button)))
        GTEST_SKIP() << "the window system does not move the pointer";

    // Off the button and released there: nothing is merged and no text is selected on the way.
    Press();
    ASSERT_TRUE(MoveTo(panel, onText));
    EXPECT_FALSE(panel->IsMergeButtonShownPressed(button));
    EXPECT_EQ(ScreenColour(panel, FacePoint(button)), kFace);
    Release();
    EXPECT_EQ(h.SideText(1), platform::Utf8ToUtf16(right));
    EXPECT_FALSE(panel->HasSelection());
    EXPECT_FALSE(panel->HasCapture());

    // Off and back before the release: pressed again, and the release merges this block only.
    ASSERT_TRUE(MoveTo(panel, Centre(button)));
    Press();
    ASSERT_TRUE(MoveTo(panel, onText));
    EXPECT_EQ(ScreenColour(panel, FacePoint(button)), kFace);
    ASSERT_TRUE(MoveTo(panel, Centre(button)));
    EXPECT_TRUE(panel->IsMergeButtonShownPressed(button));
    EXPECT_EQ(ScreenColour(panel, FacePoint(button)), kPressedFace);
    Release();
    EXPECT_EQ(h.SideText(1), u"a\nB\nc\nd\n");
}

// Every button of a three-way merge, clicked with the real pointer, copies its panel's block into the file
// its arrow points to; the middle panel has one button each way.
TEST_F(MergeButtons, EachButtonOfAThreeWayMergeMergesWhereItsArrowPoints) {
    const std::string files[] = {"a\nL\nc\n", "a\nb\nc\n", "a\nR\nc\n"};
    struct Case {
        int side;
        int pair;
        int target;
    };
    const Case cases[] = {{0, 0, 1}, {1, 0, 0}, {1, 1, 2}, {2, 1, 1}};
    for (const Case& c : cases) {
        h.Open(files[0], files[1], files[2]);
        CFilePanel* panel = h.Panel(c.side);
        const MergeButton button = ButtonAt(c.side, 1, c.pair);
        EXPECT_EQ(button.TargetFile(), c.target);
        if (!MoveTo(panel, Centre(button)))
            GTEST_SKIP() << "the window system does not move the pointer";
        mouse.MouseClick();
        TextViewHarness::Settle();
        for (int side = 0; side < 3; ++side) {
            const std::string& expected = side == c.target ? files[c.side] : files[side];
            EXPECT_EQ(h.SideText(side), platform::Utf8ToUtf16(expected))
                << "button of side " << c.side << " towards " << c.target << ", side " << side;
        }
    }
}

// A click towards a read-only file asks first: declined, nothing changes and the button is up and free;
// allowed, the block is merged.
TEST_F(MergeButtons, AClickTowardsAReadOnlyFileAsksFirst) {
    const std::string left = "a\nB\nc\n", right = "a\nb\nc\n";
    h.Open(left, right);
    h.document->SetReadOnlyOverride(1, true);
    CFilePanel* panel = h.Panel(0);
    const MergeButton button = ButtonAt(0, 1, 0);
    if (!MoveTo(panel, Centre(button)))
        GTEST_SKIP() << "the window system does not move the pointer";
    h.services->answers = {kAnswerNo};
    mouse.MouseClick();
    TextViewHarness::Settle();
    EXPECT_EQ(h.services->asked.size(), 1u);
    EXPECT_EQ(h.SideText(1), platform::Utf8ToUtf16(right));
    EXPECT_FALSE(panel->HasCapture());
    EXPECT_FALSE(panel->IsMergeButtonShownPressed(button));
    EXPECT_EQ(ScreenColour(panel, FacePoint(button)), kFace);
    h.services->answers = {kAnswerYes};
    mouse.MouseClick();
    TextViewHarness::Settle();
    EXPECT_EQ(h.services->asked.size(), 2u);
    EXPECT_EQ(h.SideText(1), platform::Utf8ToUtf16(left));
}

// A right click on a button or on the text opens its menu without any complaint of the window system about
// the items' ids, and the item chosen with the keys runs: on a button it merges the button's block, on the
// text the next change is found.
TEST_F(MergeButtons, ARightClickOpensTheMenuAndTheChosenItemRuns) {
    static std::vector<std::string> complaints;
    complaints.clear();
    wxAssertHandler_t previous = wxSetAssertHandler([](const wxString& file, int line, const wxString&,
                                                       const wxString& cond, const wxString& message) {
        complaints.push_back((file + ":" + std::to_string(line) + " " + cond + " " + message).ToStdString());
    });
    const std::string left = "a\nB\nc\nd\nE\n", right = "a\nb\nc\nd\ne\n";
    h.Open(left, right);
    CFilePanel* panel = h.Panel(0);
    const MergeButton button = ButtonAt(0, 1, 0);
    if (!MoveTo(panel, Centre(button))) {
        wxSetAssertHandler(previous);
        GTEST_SKIP() << "the window system does not move the pointer";
    }
    // The keys are typed once the menu is up: the first item is taken.
    std::vector<int> typed = {WXK_DOWN, WXK_RETURN};
    wxTimer keys;
    keys.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        for (int key : typed)
            mouse.Char(key);
    });
    auto rightClick = [&] {
        keys.StartOnce(400);
        mouse.MouseClick(wxMOUSE_BTN_RIGHT);
        for (int i = 0; i < 20; ++i)
            TextViewHarness::Settle();
    };
    rightClick();
    EXPECT_EQ(h.SideText(1), u"a\nB\nc\nd\ne\n") << "Replace merges the button's block";
    EXPECT_EQ(h.SideText(0), platform::Utf8ToUtf16(left));
    EXPECT_FALSE(panel->IsMergeButtonShownPressed(button));

    // On the text the menu opens too and Escape closes it with the files as they were.
    ASSERT_TRUE(MoveTo(panel, {panel->GetTextOriginX() + 2, Centre(button).y}));
    typed = {WXK_ESCAPE};
    rightClick();
    EXPECT_EQ(h.SideText(0), platform::Utf8ToUtf16(left));
    EXPECT_EQ(panel->GetCaretPosition().line, 1);
    wxSetAssertHandler(previous);
    EXPECT_TRUE(complaints.empty()) << complaints.front();
}

TEST_F(MergeButtons, APressOnTheTextReleasedOverAButtonMergesNothing) {
    const std::string left = "a\nB\nc\n", right = "a\nb\nc\n";
    h.Open(left, right);
    CFilePanel* panel = h.Panel(0);
    const MergeButton button = ButtonAt(0, 1, 0);
    if (!MoveTo(panel, {panel->GetTextOriginX() + 2, Centre(button).y}))
        GTEST_SKIP() << "the window system does not move the pointer";
    Press();
    ASSERT_TRUE(MoveTo(panel, Centre(button)));
    EXPECT_FALSE(panel->IsMergeButtonShownPressed(button));
    Release();
    EXPECT_EQ(h.SideText(1), platform::Utf8ToUtf16(right));
    EXPECT_EQ(h.SideText(0), platform::Utf8ToUtf16(left));
}

TEST_F(MergeButtons, AfterAKeyboardAppendTheButtonsShowAndDoAnAppend) {
    h.Open("a\nB\nc\nD\n", "a\nb\nc\nd\n");
    CFilePanel* panel = h.Panel(0);
    // A point of the grey bar that only the pictures that add before or after have at the top.
    auto barPoint = [](const MergeButton& b) {
        return wxPoint(b.rect.left + ScaleSize(5), b.rect.top + ScaleSize(3));
    };
    if (!MoveTo(panel, {panel->GetTextOriginX() + 2, 2}))
        GTEST_SKIP() << "the window system does not move the pointer";
    EXPECT_EQ(ScreenColour(panel, barPoint(ButtonAt(0, 3, 0))), kFace);
    panel->SetFocus();
    panel->SetSelection({0, 0, 1}, {0, 0, 1}, true, true);
    h.view->OnCommand(ID_APPEND_RIGHT);
    ASSERT_EQ(h.SideText(1), u"a\nb\nB\nc\nd\n");
    TextViewHarness::Settle();
    const MergeButton second = ButtonAt(0, 3, 0);
    EXPECT_NE(ScreenColour(panel, barPoint(second)), kFace);
    ASSERT_TRUE(MoveTo(panel, Centre(second)));
    mouse.MouseClick();
    TextViewHarness::Settle();
    EXPECT_EQ(h.SideText(1), u"a\nb\nB\nc\nd\nD\n");
}

// Which buttons each panel has: the directions the settings allow, and none with merging off. The keyboard
// merges follow the same buttons.
TEST_F(MergeButtons, TheSettingsChooseWhichButtonsThereAre) {
    using Buttons = std::set<std::pair<int, int>>; // (pair, position of the panel's own file)
    struct Case {
        bool threeWay;
        int enabled, leftToRight, rightToLeft;
        std::vector<Buttons> sides;
    };
    const Case cases[] = {
        {false, 1, 1, 1, {{{0, 0}}, {{0, 1}}}},
        {false, 1, 1, 0, {{{0, 0}}, {}}},
        {false, 1, 0, 1, {{}, {{0, 1}}}},
        {false, 0, 1, 1, {{}, {}}},
        {true, 1, 1, 1, {{{0, 0}}, {{0, 1}, {1, 0}}, {{1, 1}}}},
        {true, 1, 1, 0, {{{0, 0}}, {{1, 0}}, {}}},
        {true, 1, 0, 1, {{}, {{0, 1}}, {{1, 1}}}},
    };
    for (const Case& c : cases) {
        h.shell.settings.longs[longsetting::kMergingEnabled] = c.enabled;
        h.shell.settings.longs[longsetting::kAllowMergingLeftToRight] = c.leftToRight;
        h.shell.settings.longs[longsetting::kAllowMergingRightToLeft] = c.rightToLeft;
        if (c.threeWay)
            h.Open("a\nL\nc\n", "a\nb\nc\n", "a\nR\nc\n");
        else
            h.Open("a\nL\nc\n", "a\nb\nc\n");
        const std::string name = std::string(c.threeWay ? "three" : "two") + " " + std::to_string(c.enabled) +
                                 std::to_string(c.leftToRight) + std::to_string(c.rightToLeft);
        for (int side = 0; side < h.view->GetPanelCount(); ++side) {
            CFilePanel* panel = h.Panel(side);
            Buttons found;
            for (const MergeButton& button : panel->GetMergeButtons())
                found.insert({button.pair, button.sourcePosition});
            EXPECT_EQ(found, c.sides[static_cast<size_t>(side)]) << name << " side " << side;
            // The caret in the block: a keyboard merge is offered exactly towards a side with a button.
            panel->SetFocus();
            panel->SetSelection({0, 0, 1}, {0, 0, 1}, true, true);
            for (uint32_t id : {ID_REPLACE_LEFT, ID_REPLACE_RIGHT}) {
                CommandState state{id};
                h.view->OnUpdateCommand(state);
                const bool towardsRight = id == ID_REPLACE_RIGHT;
                // Towards a neighbour the panel pushes; an outer panel pulls from its only neighbour.
                const int neighbour = side + (towardsRight ? 1 : -1);
                const bool pushes = neighbour >= 0 && neighbour < h.view->GetPanelCount();
                bool expected = false;
                for (auto [pair, position] : found)
                    expected |= pushes
                                    ? (pair + 1 - position) == neighbour
                                    : (position == 0) != towardsRight; // pulling: its own button points away
                EXPECT_EQ(state.enabled, expected) << name << " side " << side << " command " << id;
            }
        }
    }
}

// The wrap mark of a wrapped changed line stays clear of the line's merge button: on the second row, where
// no button is, the mark ends left of where the button's column begins.
TEST_F(MergeButtons, TheWrapMarkStaysClearOfTheButtonColumn) {
    h.shell.settings.longs[longsetting::kWrapText] = 1;
    h.Open("a\n" + std::string(400, 'x') + "\nc\n", "a\n" + std::string(400, 'y') + "\nc\n");
    CFilePanel* panel = h.Panel(0);
    const MergeButton button = ButtonAt(0, 1, 0);
    panel->Refresh();
    panel->Update();
    TextViewHarness::Settle();
    const int width = panel->GetClientSize().GetWidth();
    const int strip = width - panel->GetRightMarginWidth();
    const int rowHeight = h.view->GetLayout().lineHeight;
    auto isMark = [](Colour c) {
        auto near = [](int a, int b) { return std::abs(a - b) <= 24; };
        return near(RedOf(c), 0x9a) && near(GreenOf(c), 0x99) && near(BlueOf(c), 0x96);
    };
    int markRight = -1;
    for (int y = button.rect.top + rowHeight; y < button.rect.bottom + rowHeight; ++y)
        for (int x = strip; x < width; ++x)
            if (isMark(ScreenColour(panel, {x, y})))
                markRight = std::max(markRight, x);
    ASSERT_GE(markRight, 0) << "no wrap mark seen";
    EXPECT_LT(markRight, button.rect.left);
}

// The columns at the right edge: inside the strip the text leaves free, left of the concealed-change column
// when it is there, the middle panel's leftward buttons in a column of their own.
TEST_F(MergeButtons, ButtonsStandInTheirColumnsAtTheRightEdge) {
    struct Case {
        int wrap, concealed;
        bool threeWay;
    };
    const Case cases[] = {{0, 1, false}, {0, 0, false}, {1, 1, false}, {0, 1, true}, {1, 0, true}};
    for (const Case& c : cases) {
        h.shell.settings.longs[longsetting::kWrapText] = c.wrap;
        h.shell.settings.longs[longsetting::kIndicateConcealedChanges] = c.concealed;
        if (c.threeWay)
            h.Open("a\nL\nc\nd\n", "a\nb\nc\nd\n", "a\nb\nc\nR\n");
        else
            h.Open("a\nL\nc\n", "a\nb\nc\n");
        const int concealedColumn = c.concealed && !c.wrap ? ScaleSize(11) : 0;
        for (int side = 0; side < h.view->GetPanelCount(); ++side) {
            CFilePanel* panel = h.Panel(side);
            const int width = panel->GetClientSize().GetWidth();
            const int strip = width - panel->GetRightMarginWidth();
            int rightwardLeft = width, leftwardRight = 0;
            for (const MergeButton& button : panel->GetMergeButtons()) {
                const Rect& r = button.rect;
                EXPECT_GE(r.left, strip) << "side " << side;
                EXPECT_LE(r.right, width - ScaleSize(1) - concealedColumn) << "side " << side;
                EXPECT_EQ(r.Width(), ScaleSize(15));
                EXPECT_EQ(r.Height(), ScaleSize(14));
                if (button.IsTowardsRight())
                    rightwardLeft = std::min(rightwardLeft, r.left);
                else
                    leftwardRight = std::max(leftwardRight, r.right);
            }
            if (side == 1 && c.threeWay) {
                EXPECT_LE(leftwardRight + ScaleSize(1), rightwardLeft);
            }
        }
    }
    // Merging off: the strip has no button columns.
    h.shell.settings.longs[longsetting::kMergingEnabled] = 0;
    h.shell.settings.longs[longsetting::kWrapText] = 0;
    h.shell.settings.longs[longsetting::kIndicateConcealedChanges] = 0;
    h.Open("a\nL\nc\n", "a\nb\nc\n");
    EXPECT_EQ(h.Panel(0)->GetRightMarginWidth(), 0);
    EXPECT_TRUE(h.Panel(0)->GetMergeButtons().empty());
}

// In a block's first line whatever the font: below the text's base line when the descent has room for the
// button's foot, centred otherwise; an empty block's button straddles its boundary.
TEST_F(MergeButtons, AButtonSitsInItsBlocksFirstLineOrOnAnEmptyBlocksBoundary) {
    for (const char16_t* font : {u"7.Monospace", u"10.Monospace", u"24.Monospace"}) {
        auto window = Fresh([font](CKonfaConfig& settings) {
            for (size_t i = 0; i < 4; ++i)
                settings.strings[i] = font;
        });
        TextViewHarness& w = *window;
        // Line 1 of the left file replaces line 1 on the right; the left file lacks line 3 of the right.
        w.Open("a\nL\nc\ne\n", "a\nb\nc\nd\ne\n");
        CFilePanel* panel = w.Panel(0);
        const std::string name = platform::Utf16ToUtf8(font);
        const int lineHeight = panel->GetLineHeight();
        const int descent = w.view->GetLayout().descent;
        const int y = panel->GetScrollY();
        const MergeButton full = ButtonAt(w, 0, 1, 0);
        const int lineTop = panel->GetLineTop(1) - y;
        EXPECT_GE(full.rect.top, lineTop) << name;
        EXPECT_LE(full.rect.bottom, lineTop + lineHeight) << name;
        const int baseLine = lineTop + lineHeight - ScaleSize(1) - descent;
        if (descent >= ScaleSize(3)) {
            EXPECT_GT(full.rect.bottom, baseLine) << name;
        }
        const MergeButton empty = ButtonAt(w, 0, 3, 0);
        ASSERT_EQ(empty.change.count[0], 0u);
        const int boundary = panel->GetLineTop(3) - y + ScaleSize(1);
        EXPECT_LT(empty.rect.top, boundary) << name;
        EXPECT_GT(empty.rect.bottom, boundary) << name;
        EXPECT_LE(std::abs((empty.rect.top + empty.rect.bottom) / 2 - boundary), ScaleSize(1)) << name;
    }
}

// At every display scale the pictures are as big as the buttons a click hits: the face fills the button to
// its far corner and ends with it.
TEST_F(MergeButtons, PicturesAndButtonsScaleTogether) {
    for (int dpi : {96, 120, 144, 192}) {
        SetDisplayDpi(dpi);
        auto window = Fresh([](CKonfaConfig&) {});
        TextViewHarness& w = *window;
        w.Open("a\nB\nc\n", "a\nb\nc\n");
        CFilePanel* panel = w.Panel(0);
        const MergeButton button = ButtonAt(w, 0, 1, 0);
        const Rect& r = button.rect;
        EXPECT_EQ(ScreenColour(panel, FacePoint(button)), kFace) << dpi;
        const wxPoint farInside(r.right - ScaleSize(4), r.bottom - ScaleSize(3)); // clear of the round corner
        EXPECT_EQ(ScreenColour(panel, farInside), kFace) << dpi;
        EXPECT_NE(ScreenColour(panel, {r.left + ScaleSize(7), r.bottom + ScaleSize(1)}), kFace) << dpi;
        EXPECT_NE(ScreenColour(panel, {r.right, r.top + ScaleSize(7)}), kFace) << dpi;
        // The far corner of the face is still the button.
        if (!MoveTo(panel, farInside))
            GTEST_SKIP() << "the window system does not move the pointer";
        mouse.MouseClick();
        TextViewHarness::Settle();
        EXPECT_EQ(w.SideText(1), u"a\nB\nc\n") << dpi;
    }
}

} // namespace
} // namespace ondrix::konfa
