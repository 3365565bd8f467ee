// The text view over real files compared by the real document.
#include "documents/TextCommands.h"
#include "settings/SettingIds.h"
#include "ui/framework/ClipboardText.h"
#include "ui/framework/RecordingCanvas.h"
#include "ui/framework/TextContext.h"
#include "ui/textview/tests/support/TextViewFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include <gtk/gtk.h>
#include <wx/clipbrd.h>
#include <wx/dcmemory.h>

// The text view over real files compared by the real document: what it paints, how the caret moves, and
// typing, the clipboard, undo, merging, bookmarks and undecodable bytes end to end.

namespace ondrix::konfa {
namespace {

using testing::TextViewHarness;

const std::string kLeft = "alpha\nbeta\ngamma\ndelta\nonly left\nepsilon\nzeta\n";
const std::string kRight = "alpha\nbeta\nGAMMA changed\ndelta\nepsilon\nonly right\nzeta\n";

struct TextView : ::testing::Test {
    TextViewHarness h;

    wxImage Snapshot(int side) {
        CFilePanel* panel = h.Panel(side);
        wxSize size = panel->GetClientSize();
        wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
        {
            wxMemoryDC dc(bitmap);
            panel->PaintInto(dc, {0, 0, size.GetWidth(), size.GetHeight()});
        }
        return bitmap.ConvertToImage();
    }
    // The colour at a point of a line's row: x in the text area, the middle of the row.
    Colour PixelOfLine(const wxImage& image, int side, int64_t line, int xInText, int yInRow = -1) {
        CFilePanel* panel = h.Panel(side);
        int x = panel->GetTextOriginX() + xInText;
        int y = panel->GetLineTop(line) - panel->GetScrollY() +
                (yInRow < 0 ? panel->GetLineHeight() / 2 : yInRow);
        return MakeRgb(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    }
    Colour Setting(int index) {
        return static_cast<Colour>(h.shell.settings.longs[static_cast<size_t>(index)]);
    }
};

TEST_F(TextView, TwoFilesOnDiskArePaintedWithTheirLineStates) {
    h.Open(kLeft, kRight);
    ASSERT_EQ(h.view->GetPanelCount(), 2);
    EXPECT_EQ(h.Panel(0)->GetLineCount(0), 7);
    EXPECT_EQ(h.Panel(0)->GetLineText(4), u"only left");
    wxImage left = Snapshot(0);
    wxImage right = Snapshot(1);
    // Far right of the text area, away from the glyphs: the row's background.
    int far = h.Panel(0)->GetClientSize().GetWidth() - h.Panel(0)->GetTextOriginX() -
              h.Panel(0)->GetRightMarginWidth() - 4;
    EXPECT_EQ(PixelOfLine(left, 0, 0, far), Setting(longsetting::kUnchangedBgnd));
    EXPECT_EQ(PixelOfLine(left, 0, 4, far), Setting(longsetting::kRemovedBgnd));
    EXPECT_EQ(PixelOfLine(right, 1, 5, far), Setting(longsetting::kInsertedBgnd));
    // A changed line keeps the unchanged background; its changed characters are coloured.
    EXPECT_EQ(PixelOfLine(right, 1, 2, far), Setting(longsetting::kUnchangedBgnd));
    // Its characters are coloured by their spans: this line's text is all new against the left.
    ASSERT_NE(h.Result().lines[1].At(2).GetSpans(0), nullptr);
    EXPECT_EQ(PixelOfLine(right, 1, 2, 1, 2),
              Setting(longsetting::kInsertedBgnd)); // below the block's boundary line
}

// A file that does not exist is compared as empty, and its side's information bar says why; the other side
// has nothing to say.
TEST_F(TextView, AMissingFileIsComparedAsEmptyAndItsSideSaysSo) {
    const std::u16string missing = platform::Utf8ToUtf16((h.dir / "missing.txt").string());
    h.OpenPaths(missing, h.Write("short.txt", "one\ntwo\n"), u"");
    EXPECT_EQ(h.SideText(0), u"");
    EXPECT_EQ(h.SideText(1), u"one\ntwo\n");
    const auto& shown = h.view->GetPanelBorder(0)->GetInformationPanel().GetQueue();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].isInformation);
    EXPECT_FALSE(shown[0].text.empty());
    EXPECT_TRUE(h.view->GetPanelBorder(1)->GetInformationPanel().GetQueue().empty());
}

// The status text names the options that made lines compare equal or paired them; top-down comparison
// of changed lines counts only where changed lines are compared at all.
TEST_F(TextView, TheStatusTextNamesTheOptionsTheComparisonRanWith) {
    struct Case {
        int whitespace, inlineChanges, topDown, topDownSymmetrical;
        std::u16string status;
    };
    const Case cases[] = {
        {0, 0, 0, 0, u"Comparison finished"},
        {8, 0, 0, 0, u"Comparison finished (white space ignored)"},
        {0, 0, 1, 1, u"Comparison finished"},
        {0, 1, 1, 0, u"Comparison finished (changed lines compared top-down)"},
        {2, 2, 1, 1,
         u"Comparison finished (white space ignored, changed lines compared top-down, symmetrical blocks "
         u"compared top-down)"},
    };
    for (const Case& c : cases) {
        h.shell.settings.longs[longsetting::kIgnWhitespace] = c.whitespace;
        h.shell.settings.longs[longsetting::kSimpleInlineChanges] = c.inlineChanges;
        h.shell.settings.longs[longsetting::kTopDownInlineComparisons] = c.topDown;
        h.shell.settings.longs[longsetting::kTopDownInlineComparisonsForSymmetricalChangeBlocks] =
            c.topDownSymmetrical;
        h.services->statusTexts.clear();
        h.Open(kLeft, kRight);
        ASSERT_FALSE(h.services->statusTexts.empty());
        EXPECT_EQ(h.services->statusTexts.back(), c.status) << c.whitespace << " " << c.inlineChanges;
    }
}

// The three-way summary counts the changes against the middle file, and follows edits: a change typed into
// an equal line of the right file is counted once the comparison has been brought up to date.
TEST_F(TextView, TheThreeWaySummaryFollowsEdits) {
    h.Open("a\nb\nc\nd\n", "a\nb\nc\nd\n", "a\nB\nc\nd\n");
    const std::u16string before = h.document->GetSummaryText();
    CFilePanel* right = h.Panel(2);
    right->SetFocus();
    right->SetSelection({0, 0, 3}, {0, 0, 3}, true, true);
    right->TypeText(u"x");
    h.view->OnPostEditRefreshTimer(2);
    for (int i = 0; i < 200 && h.document->HasRunningJobs(); ++i) {
        h.box.WaitForPost(std::chrono::milliseconds(20));
        h.box.Drain();
    }
    h.box.Drain();
    TextViewHarness::Settle();
    EXPECT_EQ(before, u"0 removals, 0 insertions, 1 change, 0 conflicts");
    EXPECT_EQ(h.document->GetSummaryText(), u"0 removals, 0 insertions, 2 changes, 0 conflicts");
}

TEST_F(TextView, ThreeFilesShowThreePanelsAndTheMiddleBlendsBothNeighbours) {
    h.Open("a\nb\nc\nleft\nd\n", "a\nb\nc\nd\n", "a\nB\nc\nd\nright\n");
    ASSERT_EQ(h.view->GetPanelCount(), 3);
    for (int side = 0; side < 3; ++side)
        EXPECT_TRUE(h.Panel(side)->IsShown()) << side;
    EXPECT_EQ(h.Panel(2)->GetLineText(4), u"right");
    wxImage right = Snapshot(2);
    int far = h.Panel(2)->GetClientSize().GetWidth() - h.Panel(2)->GetTextOriginX() -
              h.Panel(2)->GetRightMarginWidth() - 4;
    // Against the base both outer files show their own lines alike.
    EXPECT_EQ(PixelOfLine(right, 2, 4, far), Setting(longsetting::kRemovedBgnd));
    wxImage left = Snapshot(0);
    EXPECT_EQ(PixelOfLine(left, 0, 3, far), Setting(longsetting::kRemovedBgnd));
    // The middle's line that the right file changed is drawn against both neighbours.
    wxImage middle = Snapshot(1);
    EXPECT_EQ(PixelOfLine(middle, 1, 0, far), Setting(longsetting::kUnchangedBgnd));
}

TEST_F(TextView, NextAndPreviousChangeMoveTheCaretToEachBlock) {
    h.Open(kLeft, kRight);
    CFilePanel* left = h.Panel(0);
    left->SetFocus();
    std::vector<int64_t> visited;
    for (int i = 0; i < 5; ++i) {
        h.view->OnCommand(ID_EDIT_NEXT_CHANGE);
        visited.push_back(left->GetCaretPosition().line);
    }
    // The changed line, the line only on the left, and the insertion point of the right's extra line; the
    // last block holds the caret.
    EXPECT_EQ(visited[0], 2);
    EXPECT_EQ(visited[1], 4);
    EXPECT_EQ(visited[2], 6);
    EXPECT_EQ(visited[3], 6);
    h.view->OnCommand(ID_EDIT_PREV_CHANGE);
    EXPECT_EQ(left->GetCaretPosition().line, 4);
    CommandState state{ID_EDIT_PREV_CHANGE};
    h.view->OnUpdateCommand(state);
    EXPECT_TRUE(state.enabled);
}

TEST_F(TextView, TypingUndoAndRedoGoThroughTheDocument) {
    h.Open(kLeft, kRight);
    CFilePanel* left = h.Panel(0);
    left->SetFocus();
    left->SetSelection({2, 0, 1}, {2, 0, 1}, true, true);
    left->TypeText(u"X");
    EXPECT_EQ(left->GetLineText(1), u"beXta");
    EXPECT_EQ(left->GetCaretPosition().column, 3);
    EXPECT_TRUE(h.document->IsSideModified(0));
    left->InsertLineBreak();
    EXPECT_EQ(left->GetLineText(1), u"beX");
    EXPECT_EQ(left->GetLineText(2), u"ta");
    EXPECT_EQ(left->GetCaretPosition().line, 2);
    left->Backspace();
    EXPECT_EQ(left->GetLineText(1), u"beXta");
    h.view->OnCommand(ID_EDIT_UNDO);
    h.view->OnCommand(ID_EDIT_UNDO);
    h.view->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(h.SideText(0), platform::Utf8ToUtf16(kLeft));
    EXPECT_FALSE(h.document->IsSideModified(0));
    h.view->OnCommand(ID_EDIT_REDO);
    EXPECT_EQ(left->GetLineText(1), u"beXta");
    // Keys reach the same editing: Delete removes the character after the caret.
    left->SetSelection({0, 0, 0}, {0, 0, 0}, true, true);
    EXPECT_TRUE(left->HandleTextKey(WXK_DELETE, false, false));
    EXPECT_EQ(left->GetLineText(0), u"lpha");
}

TEST_F(TextView, CutCopyAndPasteUseTheRealClipboard) {
    h.Open(kLeft, kRight);
    CFilePanel* left = h.Panel(0);
    left->SetFocus();
    left->SetSelection({0, 0, 0}, {5, 0, 0}, true, true);
    h.view->OnCommand(ID_EDIT_COPY);
    left->SetSelection({4, 0, 1}, {4, 0, 1}, true, true);
    h.view->OnCommand(ID_EDIT_PASTE);
    EXPECT_EQ(left->GetLineText(1), u"betaalpha");
    left->SetSelection({0, 0, 3}, {0, 0, 4}, true, true); // the whole line "delta" with its ending
    h.view->OnCommand(ID_EDIT_CUT);
    EXPECT_EQ(left->GetLineText(3), u"only left");
    left->SetSelection({0, 0, 0}, {0, 0, 0}, true, true);
    h.view->OnCommand(ID_EDIT_PASTE);
    EXPECT_EQ(left->GetLineText(0), u"delta");
    EXPECT_EQ(left->GetLineText(1), u"alpha");
    // The clipboard holds the text for other programs too.
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject data;
    EXPECT_TRUE(wxTheClipboard->GetData(data));
    wxTheClipboard->Close();
    EXPECT_EQ(data.GetText(), "delta\n");
}

// Text copied from a side whose lines end in CR LF: other programs read it with line feeds, konfa's own
// form keeps the side's endings, and pasting into a side of line feeds writes line feeds.
TEST_F(TextView, CopiedTextKeepsTheSidesEndingsInItsOwnFormAndLineFeedsForOthers) {
    h.Open("one\r\ntwo\r\nthree\r\n", "one\nthree\n");
    CFilePanel* left = h.Panel(0);
    left->SetFocus();
    left->SetSelection({0, 0, 0}, {0, 0, 2}, true, true);
    h.view->OnCommand(ID_EDIT_COPY);
    EXPECT_EQ(GetTextFromClipboard(true), u"one\r\ntwo\r\n");
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject plain;
    EXPECT_TRUE(wxTheClipboard->GetData(plain));
    wxTheClipboard->Close();
    EXPECT_EQ(plain.GetText(), "one\ntwo\n");
    CFilePanel* right = h.Panel(1);
    right->SetFocus();
    right->SetSelection({0, 0, 1}, {0, 0, 1}, true, true);
    h.view->OnCommand(ID_EDIT_PASTE);
    EXPECT_EQ(h.SideText(1), u"one\none\ntwo\nthree\n");
    // Text another program put there is pasted as it is.
    CopyTextToClipboard(u"from elsewhere\n");
    right->SetSelection({0, 0, 0}, {0, 0, 0}, true, true);
    h.view->OnCommand(ID_EDIT_PASTE);
    EXPECT_EQ(right->GetLineText(0), u"from elsewhere");
    wxTheClipboard->Clear();
}

// Each kind of block merged each way in a two-way comparison, from either panel.
TEST_F(TextView, MergingEveryBlockKindInBothDirections) {
    struct Case {
        int panel;
        int64_t line;
        uint32_t command;
        std::string left;
        std::string right;
    };
    const Case cases[] = {
        // The changed line, pushed right from the left panel and pulled left in the left panel.
        {0, 2, ID_REPLACE_RIGHT, kLeft, "alpha\nbeta\ngamma\ndelta\nepsilon\nonly right\nzeta\n"},
        {0, 2, ID_REPLACE_LEFT, "alpha\nbeta\nGAMMA changed\ndelta\nonly left\nepsilon\nzeta\n", kRight},
        // The line only on the left: copied right, or removed from the left by taking the right's nothing.
        {0, 4, ID_REPLACE_RIGHT, kLeft,
         "alpha\nbeta\nGAMMA changed\ndelta\nonly left\nepsilon\nonly right\nzeta\n"},
        {1, 4, ID_REPLACE_LEFT, "alpha\nbeta\ngamma\ndelta\nepsilon\nzeta\n", kRight},
        // The line only on the right: copied left from the right panel, or dropped by the left's nothing.
        {1, 5, ID_REPLACE_LEFT, "alpha\nbeta\ngamma\ndelta\nonly left\nepsilon\nonly right\nzeta\n", kRight},
        {0, 5, ID_REPLACE_RIGHT, kLeft, "alpha\nbeta\nGAMMA changed\ndelta\nepsilon\nzeta\n"},
        // Appending keeps the target's block and adds the source's after it.
        {0, 2, ID_APPEND_RIGHT, kLeft,
         "alpha\nbeta\nGAMMA changed\ngamma\ndelta\nepsilon\nonly right\nzeta\n"},
    };
    for (const Case& c : cases) {
        h.Open(kLeft, kRight);
        CFilePanel* panel = h.Panel(c.panel);
        panel->SetFocus();
        panel->SetSelection({0, 0, c.line}, {0, 0, c.line}, true, true);
        CommandState state{c.command};
        h.view->OnUpdateCommand(state);
        EXPECT_TRUE(state.enabled) << c.panel << " " << c.line << " " << c.command;
        h.view->OnCommand(c.command);
        EXPECT_EQ(h.SideText(0), platform::Utf8ToUtf16(c.left))
            << c.panel << " " << c.line << " " << c.command;
        EXPECT_EQ(h.SideText(1), platform::Utf8ToUtf16(c.right))
            << c.panel << " " << c.line << " " << c.command;
        // One undo step gives both files back.
        h.view->OnCommand(ID_EDIT_UNDO);
        EXPECT_EQ(h.SideText(0), platform::Utf8ToUtf16(kLeft));
        EXPECT_EQ(h.SideText(1), platform::Utf8ToUtf16(kRight));
    }
}

TEST_F(TextView, MergingInThreeWayMovesBlocksThroughTheMiddle) {
    const std::string left = "a\nb\nL\nd\n", middle = "a\nb\nc\nd\n", right = "a\nR\nc\nd\n";
    h.Open(left, middle, right);
    ASSERT_EQ(h.view->GetPanelCount(), 3);
    // The middle pushes its line into the left file; the right panel pulls the middle's line into itself.
    h.Panel(1)->SetFocus();
    h.Panel(1)->SetSelection({0, 0, 2}, {0, 0, 2}, true, true);
    h.view->OnCommand(ID_REPLACE_LEFT);
    EXPECT_EQ(h.SideText(0), u"a\nb\nc\nd\n");
    h.Panel(2)->SetFocus();
    h.Panel(2)->SetSelection({0, 0, 1}, {0, 0, 1}, true, true);
    h.view->OnCommand(ID_REPLACE_RIGHT);
    EXPECT_EQ(h.SideText(2), u"a\nb\nc\nd\n");
    EXPECT_EQ(h.SideText(1), platform::Utf8ToUtf16(middle));
    // The merged lines carry their merge marks.
    EXPECT_EQ(h.Result().lines[0].At(2).GetBookmark().GetType() & 0x0C, 0x04);
    EXPECT_EQ(h.Result().lines[2].At(1).GetBookmark().GetType() & 0x0C, 0x08);
}

TEST_F(TextView, BookmarksToggleNavigateAndDeletingThemKeepsOtherMarks) {
    h.Open(kLeft, kRight);
    CFilePanel* left = h.Panel(0);
    left->SetFocus();
    left->SetSelection({0, 0, 1}, {0, 0, 1}, true, true);
    h.view->OnCommand(ID_EDIT_TOGGLE_BOOKMARK);
    left->SetSelection({0, 0, 5}, {0, 0, 5}, true, true);
    h.view->OnCommand(ID_EDIT_TOGGLE_BOOKMARK);
    EXPECT_EQ(h.Result().lines[0].At(1).GetBookmark().GetType(), 0x01);
    EXPECT_FALSE(h.document->IsSideModified(0));
    h.view->OnCommand(ID_EDIT_NEXT_BOOKMARK);
    EXPECT_EQ(left->GetCaretPosition().line, 1);
    h.view->OnCommand(ID_EDIT_NEXT_BOOKMARK);
    EXPECT_EQ(left->GetCaretPosition().line, 5);
    // A conflict mark on a bookmarked line stays when the bookmarks go.
    left->SetMarkers(5, 6, 0x20, 0x20, false, {});
    h.view->OnCommand(ID_EDIT_DELETE_BOOKMARKS);
    EXPECT_EQ(h.Result().lines[0].At(1).GetBookmark().GetType(), 0);
    EXPECT_EQ(h.Result().lines[0].At(5).GetBookmark().GetType(), 0x20);
    // Deleting is one undo step.
    h.view->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(h.Result().lines[0].At(1).GetBookmark().GetType(), 0x01);
    EXPECT_EQ(h.Result().lines[0].At(5).GetBookmark().GetType(), 0x21);
}

TEST_F(TextView, LeftAtTheStartOfALineAfterAnEmptyLineGoesToThatLine) {
    h.Open("first\n\nthird\n", "first\n");
    CFilePanel* left = h.Panel(0);
    left->SetFocus();
    left->SetSelection({0, 0, 2}, {0, 0, 2}, true, true);
    left->MoveLeft(false, false);
    EXPECT_EQ(left->GetCaretPosition().line, 1);
    EXPECT_EQ(left->GetCaretPosition().column, 0);
    left->MoveLeft(false, false);
    EXPECT_EQ(left->GetCaretPosition().line, 0);
    EXPECT_EQ(left->GetCaretPosition().column, 5);
    // Ctrl+Right steps over a word and the blanks after it; Home alternates with the indentation.
    h.Open("  word next\n", "x\n");
    left->SetSelection({2, 0, 0}, {2, 0, 0}, true, true);
    ASSERT_EQ(left->GetLineText(0), u"  word next");
    ASSERT_EQ(left->GetCaretPosition().column, 2);
    left->MoveRight(false, true);
    EXPECT_EQ(left->GetCaretPosition().column, 7);
    left->MoveToLineStart(false);
    EXPECT_EQ(left->GetCaretPosition().column, 2);
    left->MoveToLineStart(false);
    EXPECT_EQ(left->GetCaretPosition().column, 0);
}

TEST_F(TextView, ClickingPlacesTheCaretAndShiftClickSelects) {
    h.shell.settings.longs[longsetting::kWrapText] = 0;
    h.Open(kLeft, kRight);
    CFilePanel* left = h.Panel(0);
    wxPoint p0(left->GetTextOriginX() + 1, left->GetLineTop(3) + 2);
    left->HandleLeftDown(p0.x, p0.y, false);
    left->HandleLeftUp();
    EXPECT_EQ(left->GetCaretPosition().line, 3);
    EXPECT_EQ(left->GetCaretPosition().column, 0);
    // The end of "delta" by its measured point.
    Point end = left->PointFromPosition({5, 0, 3});
    left->HandleLeftDown(left->GetTextOriginX() + end.x, end.y + 2, true);
    left->HandleLeftUp();
    EXPECT_EQ(left->GetCaretPosition().column, 5);
    EXPECT_EQ(left->GetSelectedText(), u"delta");
}

TEST_F(TextView, ReadOnlySideAsksOncePerSideOfTheWindow) {
    h.Open(kLeft, kRight);
    h.document->SetReadOnlyOverride(0, true);
    ASSERT_TRUE(h.view->IsSideReadOnly(0));
    CFilePanel* left = h.Panel(0);
    left->SetSelection({0, 0, 0}, {0, 0, 0}, true, true);
    h.services->answers = {kAnswerNo};
    left->TypeText(u"X");
    EXPECT_EQ(left->GetLineText(0), u"alpha");
    EXPECT_EQ(h.services->asked.size(), 1u);
    h.services->answers = {kAnswerYes};
    left->TypeText(u"X");
    left->TypeText(u"Y");
    EXPECT_EQ(left->GetLineText(0), u"XYalpha");
    EXPECT_EQ(h.services->asked.size(), 2u);
    // The answer is this window's: the setting that guards read-only files is unchanged.
    EXPECT_TRUE(h.view->IsSideReadOnly(0));
}

TEST_F(TextView, UndecodableBytesAreDrawnAsByteMarksAndSavedBack) {
    // UTF-8 with stray bytes (bytes that are mostly not UTF-8 would be read in the legacy code page).
    const std::string bytes = "ok \xC3\xA9\xC3\xA9\nbad \xFF\xFE here\n";
    h.Open(bytes, "ok\n");
    CFilePanel* left = h.Panel(0);
    std::u16string line = left->GetLineText(1);
    ASSERT_EQ(line.size(), 11u);
    EXPECT_EQ(line[4], 0xDCFF);
    EXPECT_EQ(line[5], 0xDCFE);
    RecordingCanvas canvas;
    left->Paint(canvas, {0, 0, 600, 400}, 0);
    bool markDrawn = false;
    for (const DrawCall& call : canvas.Calls()) {
        if (call.kind == DrawCall::Kind::Text) {
            for (char16_t c : call.text)
                EXPECT_FALSE(c >= 0xD800 && c <= 0xDFFF) << "a surrogate went to the text drawing";
            markDrawn |= call.text == u"FF";
        }
    }
    EXPECT_TRUE(markDrawn);
    // Typing elsewhere in the line keeps the bytes; writing the side gives them back exactly.
    left->SetSelection({0, 0, 1}, {0, 0, 1}, true, true);
    left->TypeText(u"!");
    ASSERT_TRUE(h.document->WriteSide(0, h.a, 3, nullptr));
    EXPECT_EQ(::konfa::testing::TempDir::Read(h.dir / "left.txt"),
              "ok \xC3\xA9\xC3\xA9\n!bad \xFF\xFE here\n");
}

TEST_F(TextView, ScrollingOnePanelScrollsItsNeighbourToTheCorrespondingLine) {
    h.shell.settings.longs[longsetting::kWrapText] = 0;
    std::string left, right;
    for (int i = 0; i < 400; ++i) {
        left += "line " + std::to_string(i) + "\n";
        if (i == 10)
            for (int k = 0; k < 30; ++k)
                right += "inserted " + std::to_string(k) + "\n";
        right += "line " + std::to_string(i) + "\n";
    }
    h.Open(left, right);
    CFilePanel* panel = h.Panel(0);
    int lineHeight = panel->GetLineHeight();
    panel->ScrollTo(0, 100 * lineHeight, CScrollingPanel::kLinked);
    EXPECT_EQ(h.Panel(1)->GetScrollY(), 130 * lineHeight);
    EXPECT_EQ(h.view->GetLineAtY(1, h.Panel(1)->GetScrollY()), 130);
}

// Lines a block holds on both sides, as "<word> 1" .. "<word> n".
std::string Numbered(const char* word, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += std::string(word) + " " + std::to_string(i) + "\n";
    return text;
}

// Inside a change block the panels meet in proportion to the block's lengths: ten lines against five
// carry the left's fifth line of the block to the right's third, and back.
TEST_F(TextView, ScrolledPanelsMeetInsideABlockInProportionToItsLengths) {
    h.shell.settings.longs[longsetting::kWrapText] = 0;
    h.shell.settings.longs[longsetting::kInsertVerticalPadding] = 0;
    const std::string same = Numbered("same", 3), tail = Numbered("tail", 200);
    h.Open(same + Numbered("ten", 10) + tail, same + Numbered("five", 5) + tail);
    const auto& changes = h.Result().changes[0];
    ASSERT_TRUE(std::any_of(changes.begin(), changes.end(), [](const engine::ChangeRecord& record) {
        return record.start[0] == 3 && record.count[0] == 10 && record.start[1] == 3 && record.count[1] == 5;
    })) << "one block of ten lines against five";
    struct Case {
        int side;
        int64_t line;
        int into; // pixels below the line's top
        int64_t expected;
    } cases[] = {
        {0, 7, 0, 5},    // offset 4 of 10 is offset 2 of 5
        {0, 8, 3, 6},    // offset 5 of 10 is offset 3 of 5 (half rounds up), as far into the line
        {0, 12, 0, 8},   // the block's last line rounds to the line after the block
        {1, 5, 0, 7},    // offset 2 of 5 is offset 4 of 10
        {1, 7, 2, 11},   // offset 4 of 5 is offset 8 of 10
        {0, 100, 1, 95}, // below the block, line for line
    };
    for (const Case& c : cases) {
        const int other = 1 - c.side;
        h.Panel(c.side)->ScrollTo(0, static_cast<int>(h.view->GetLineY(c.side, c.line)) + c.into,
                                  CScrollingPanel::kLinked);
        const int y = h.Panel(other)->GetScrollY();
        EXPECT_EQ(h.view->GetLineAtY(other, y), c.expected) << "side " << c.side << " line " << c.line;
        EXPECT_EQ(y - h.view->GetLineY(other, c.expected), c.into) << "side " << c.side << " line " << c.line;
    }
}

// In three-way the outer side follows the middle one through the middle's own pair.
TEST_F(TextView, TheFarSideOfAThreeWayComparisonFollowsTheMiddleInProportion) {
    h.shell.settings.longs[longsetting::kWrapText] = 0;
    h.shell.settings.longs[longsetting::kInsertVerticalPadding] = 0;
    const std::string same = Numbered("same", 3), tail = Numbered("tail", 200);
    h.Open(same + Numbered("ten", 10) + tail, same + Numbered("five", 5) + tail,
           same + Numbered("twenty", 20) + tail);
    ASSERT_EQ(h.view->GetPanelCount(), 3);
    const auto& middleToRight = h.Result().changes[1];
    ASSERT_TRUE(std::any_of(middleToRight.begin(), middleToRight.end(),
                            [](const engine::ChangeRecord& record) {
                                return record.start[0] == 3 && record.count[0] == 5 && record.start[1] == 3 &&
                                       record.count[1] == 20;
                            }))
        << "one block of five lines against twenty";
    // Offset 4 of the left's ten is offset 2 of the middle's five, which is offset 8 of the right's twenty.
    h.Panel(0)->ScrollTo(0, static_cast<int>(h.view->GetLineY(0, 7)), CScrollingPanel::kLinked);
    EXPECT_EQ(h.view->GetLineAtY(1, h.Panel(1)->GetScrollY()), 5);
    EXPECT_EQ(h.view->GetLineAtY(2, h.Panel(2)->GetScrollY()), 11);
    // And from the right: offset 10 of twenty is offset 3 of five (2.5 rounds up), offset 6 of ten.
    h.Panel(2)->ScrollTo(0, static_cast<int>(h.view->GetLineY(2, 13)), CScrollingPanel::kLinked);
    EXPECT_EQ(h.view->GetLineAtY(1, h.Panel(1)->GetScrollY()), 6);
    EXPECT_EQ(h.view->GetLineAtY(0, h.Panel(0)->GetScrollY()), 9);
}

} // namespace
} // namespace ondrix::konfa

namespace ondrix::konfa {
namespace {

TEST_F(TextView, MergingIntoTheBaseTakesBothSidesChangesAndReportsConflicts) {
    h.Open("one\nLEFT\nthree\nfour\nfive\nsix\nX\n", "one\ntwo\nthree\nfour\nfive\nsix\nseven\n",
           "one\ntwo\nthree\nRIGHT\nfive\nsix\nY\n");
    ASSERT_EQ(h.view->GetPanelCount(), 3);
    int conflicts = h.view->MergeIntoBase(false);
    EXPECT_EQ(conflicts, 1);
    // The last line is a conflict and stays as it was.
    EXPECT_EQ(h.SideText(1), u"one\nLEFT\nthree\nRIGHT\nfive\nsix\nseven\n");
    CommandState state{ID_EDIT_MERGE_INTO_BASE};
    h.view->OnUpdateCommand(state);
    EXPECT_FALSE(state.enabled);
    h.view->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(h.SideText(1), u"one\ntwo\nthree\nfour\nfive\nsix\nseven\n");
}

// Each conflict is counted once everywhere, however many lines it holds and though every side marks it:
// the merge's message and answer, the status summary and each side's count. Taking a side resolves the
// conflict on every side, Mark Resolved too, each as one undo step; Next Conflict then goes past it.
TEST_F(TextView, EachConflictCountsOnceEverywhereAndTakingASideOrMarkingItResolvedResolvesIt) {
    h.Open("a\nB1\nB2\nc\nd\ne\nF\ng\nh\nI\nj\n", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n",
           "a\nb-right\nc\nd\ne\nf-right\ng\nh\ni\nj\nk\n");
    ASSERT_EQ(h.view->GetPanelCount(), 3);
    h.services->asked.clear();
    EXPECT_EQ(h.view->MergeIntoBase(true), 2);
    ASSERT_EQ(h.services->asked.size(), 1u);
    EXPECT_EQ(h.services->asked[0], u"2 conflicts remain.");
    EXPECT_EQ(h.SideText(1), u"a\nb\nc\nd\ne\nf\ng\nh\nI\nj\nk\n");
    auto counts = [&] {
        return std::array<uint64_t, 4>{
            h.document->CountUnresolvedConflicts(0), h.document->CountUnresolvedConflicts(1),
            h.document->CountUnresolvedConflicts(2), h.document->CountUnresolvedConflicts()};
    };
    EXPECT_EQ(counts(), (std::array<uint64_t, 4>{2, 2, 2, 2}));
    EXPECT_EQ(h.document->GetSummaryText(), u"2 unresolved conflicts");

    // The left side of the first conflict is taken into the base.
    CFilePanel* left = h.Panel(0);
    left->SetFocus();
    left->SetSelection({0, 0, 1}, {0, 0, 1}, true, true);
    h.view->OnCommand(ID_REPLACE_RIGHT);
    EXPECT_EQ(h.SideText(1), u"a\nB1\nB2\nc\nd\ne\nf\ng\nh\nI\nj\nk\n");
    EXPECT_EQ(counts(), (std::array<uint64_t, 4>{1, 1, 1, 1}));
    EXPECT_EQ(h.document->GetSummaryText(), u"1 unresolved conflict");
    // From the top of the left file the next conflict is the second one.
    left->SetSelection({0, 0, 0}, {0, 0, 0}, true, true);
    h.view->OnCommand(ID_EDIT_NEXT_CONFLICT);
    EXPECT_EQ(h.view->GetActivePanel(), left);
    EXPECT_EQ(left->GetCaretPosition().line, 6);

    // The right side of the second conflict is marked resolved from one of its lines.
    CFilePanel* right = h.Panel(2);
    right->SetFocus();
    right->SetSelection({0, 0, 5}, {0, 0, 5}, true, true);
    h.view->OnCommand(ID_EDIT_MARK_RESOLVED);
    EXPECT_EQ(counts(), (std::array<uint64_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(h.document->GetSummaryText(), u"0 unresolved conflicts");
    left->SetFocus();
    left->SetSelection({0, 0, 0}, {0, 0, 0}, true, true);
    h.view->OnCommand(ID_EDIT_NEXT_CONFLICT);
    EXPECT_EQ(left->GetCaretPosition().line, 0);

    h.view->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(counts(), (std::array<uint64_t, 4>{1, 1, 1, 1}));
    h.view->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(counts(), (std::array<uint64_t, 4>{2, 2, 2, 2}));
    EXPECT_EQ(h.SideText(1), u"a\nb\nc\nd\ne\nf\ng\nh\nI\nj\nk\n");
}

// Next Conflict shows the conflict in every panel, each part whole where it fits, else from its start:
// here both outer files insert lines at the same place, the right one more than a panel shows.
TEST_F(TextView, NextConflictShowsTheConflictInEveryPanel) {
    std::string base, left, right;
    for (int i = 0; i < 200; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        base += line;
        left += line;
        right += line;
        if (i == 150) {
            for (int k = 0; k < 3; ++k)
                left += "left insertion " + std::to_string(k) + "\n";
            for (int k = 0; k < 60; ++k)
                right += "right insertion " + std::to_string(k) + "\n";
        }
    }
    h.Open(left, base, right);
    ASSERT_EQ(h.view->GetPanelCount(), 3);
    ASSERT_EQ(h.view->MergeIntoBase(false), 1);
    CFilePanel* middle = h.Panel(1);
    middle->SetFocus();
    middle->SetSelection({0, 0, 0}, {0, 0, 0}, true, true);
    h.view->OnCommand(ID_EDIT_NEXT_CONFLICT);
    TextViewHarness::Settle();
    ASSERT_EQ(middle->GetCaretPosition().line, 151);
    const struct {
        int side;
        int64_t first, end;
        bool whole;
    } parts[] = {{0, 151, 154, true}, {1, 151, 152, true}, {2, 151, 211, false}};
    for (const auto& part : parts) {
        CFilePanel* panel = h.Panel(part.side);
        const wxImage image = Snapshot(part.side);
        const int top = panel->GetLineTop(part.first) - panel->GetScrollY();
        const int bottom = panel->GetLineTop(part.end) - panel->GetScrollY();
        const int far =
            panel->GetClientSize().GetWidth() - panel->GetTextOriginX() - panel->GetRightMarginWidth() - 4;
        EXPECT_GE(top, 0) << "side " << part.side;
        if (part.whole) {
            EXPECT_LE(bottom, image.GetHeight()) << "side " << part.side;
        } else {
            EXPECT_EQ(top, 0) << "side " << part.side
                              << ": a part taller than the panel shows from its start";
            EXPECT_GT(bottom, image.GetHeight()) << "side " << part.side;
        }
        // The inserted lines are painted with their colour on every shown row of the part.
        if (part.side == 1)
            continue;
        for (int64_t line = part.first; line < part.end; ++line) {
            if (panel->GetLineTop(line + 1) - panel->GetScrollY() > image.GetHeight())
                break;
            EXPECT_EQ(PixelOfLine(image, part.side, line, far), Setting(longsetting::kRemovedBgnd))
                << "side " << part.side << ", line " << line;
        }
    }
}

// A line's marker icons stand left of its number: with and without a mark, a 3- or 4-digit number is
// painted alike, and the icon is painted in the strip before it.
TEST_F(TextView, MarkerIconsLeaveTheLineNumbersWhole) {
    h.shell.settings.longs[longsetting::kShowLineNums] = 1;
    std::string text;
    for (int i = 1; i <= 1200; ++i)
        text += "line " + std::to_string(i) + "\n";
    h.Open(text, text);
    CFilePanel* left = h.Panel(0);
    const int numbersLeft = left->GetMarkerColumnWidth();
    const int numbersRight = left->GetTextOriginX();
    ASSERT_GT(numbersRight, numbersLeft);
    // A strip of the line's row, [from, to) across.
    auto strip = [&](const wxImage& image, int64_t line, int from, int to) {
        const int top = left->GetLineTop(line) - left->GetScrollY();
        std::vector<uint32_t> pixels;
        for (int y = top; y < top + left->GetLineHeight(); ++y)
            for (int x = from; x < to; ++x)
                pixels.push_back((uint32_t(image.GetRed(x, y)) << 16) |
                                 (uint32_t(image.GetGreen(x, y)) << 8) | image.GetBlue(x, y));
        return pixels;
    };
    const struct {
        int64_t line;
        uint8_t mark;
    } cases[] = {{99, 0x01}, {99, 0x04}, {99, 0x20}, {999, 0x01}, {999, 0x08}, {1100, 0x20}};
    for (const auto& c : cases) {
        left->ScrollLineToCentre(c.line);
        TextViewHarness::Settle();
        const wxImage plain = Snapshot(0);
        h.document->GetCommandManager().Execute(std::make_unique<CCmdSetBookmark>(
            h.document.get(), 0, c.line, c.line + 1, c.mark, 0x7F, false, u""));
        TextViewHarness::Settle();
        const wxImage marked = Snapshot(0);
        EXPECT_EQ(strip(plain, c.line, numbersLeft, numbersRight),
                  strip(marked, c.line, numbersLeft, numbersRight))
            << "line " << c.line + 1 << ", mark " << int(c.mark) << ": the number is painted over";
        EXPECT_NE(strip(plain, c.line, 0, numbersLeft), strip(marked, c.line, 0, numbersLeft))
            << "line " << c.line + 1 << ", mark " << int(c.mark) << ": no icon in the marker strip";
        h.document->GetCommandManager().Undo();
    }
}

TEST_F(TextView, ADeclinedMergeIntoAReadOnlyBaseReportsThatNothingWasMerged) {
    h.Open("one\nLEFT\n", "one\ntwo\n", "one\ntwo\n");
    h.document->SetReadOnlyOverride(1, true);
    h.services->answers = {kAnswerNo};
    EXPECT_EQ(h.view->MergeIntoBase(true), -1);
    EXPECT_EQ(h.SideText(1), u"one\ntwo\n");
    EXPECT_FALSE(h.document->GetCommandManager().CanUndo());
}

} // namespace
} // namespace ondrix::konfa

namespace ondrix::konfa {
namespace {

struct AnsweringDialogs : ITextViewDialogs {
    int ShowSaveFileDialog(const std::u16string&, std::u16string&, int&, std::shared_ptr<CharacterEncoding>&,
                           int) override {
        return 2;
    }
    int ShowSaveFileUrlDialog(const std::u16string&, std::u16string&, int&,
                              std::shared_ptr<CharacterEncoding>&, int) override {
        return 2;
    }
    bool ShowFindDialog(bool, FindRequest&) override { return false; }
    bool ShowBookmarkCommentDialog(std::u16string& text) override {
        seenComment = text;
        text = comment;
        return true;
    }
    bool ShowGoToLineDialog(int64_t& line) override {
        seenLine = line;
        line = goTo;
        return true;
    }
    std::u16string comment;
    std::u16string seenComment;
    int64_t goTo = 1;
    int64_t seenLine = 0;
};

TEST_F(TextView, BookmarkCommentsGoToLineAndResolvedMarks) {
    AnsweringDialogs dialogs;
    h.dialogs = &dialogs;
    h.Open(kLeft, kRight);
    CFilePanel* left = h.Panel(0);
    left->SetFocus();
    // Going to a line: numbers past the end go to the last line, 0 and 1 to the first.
    dialogs.goTo = 4;
    h.view->OnCommand(ID_GOTO_LINE);
    EXPECT_EQ(left->GetCaretPosition().line, 3);
    dialogs.goTo = 900;
    h.view->OnCommand(ID_GOTO_LINE);
    EXPECT_EQ(left->GetCaretPosition().line, 6);
    EXPECT_EQ(dialogs.seenLine, 4);
    dialogs.goTo = 0;
    h.view->OnCommand(ID_GOTO_LINE);
    EXPECT_EQ(left->GetCaretPosition().line, 0);
    // A comment makes its line a bookmark and is shown again the next time.
    dialogs.comment = u"check this";
    h.view->OnCommand(ID_EDIT_BOOKMARK_COMMENT);
    const engine::Bookmark& mark = h.Result().lines[0].At(0).GetBookmark();
    EXPECT_EQ(mark.GetType(), 0x01);
    EXPECT_EQ(mark.GetComment(), u"check this");
    h.view->OnCommand(ID_EDIT_BOOKMARK_COMMENT);
    EXPECT_EQ(dialogs.seenComment, u"check this");
    EXPECT_FALSE(h.document->IsSideModified(0));
    // Resolved lines are drawn faded: their text colour moves toward the background.
    h.view->OnCommand(ID_EDIT_MARK_RESOLVED);
    EXPECT_EQ(h.Result().lines[0].At(0).GetBookmark().GetType(), 0x41);
    h.view->OnCommand(ID_EDIT_MARK_RESOLVED);
    EXPECT_EQ(h.Result().lines[0].At(0).GetBookmark().GetType(), 0x01);
}

// Three files of long lines that wrap in every panel: every fifth line changed on the right, and three
// times as long there.
std::string LongLines(bool changed) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += "line " + std::to_string(i) + (changed && i % 5 == 0 ? " CHANGED" : "") + ":";
        for (int k = 0; k < (changed && i % 5 == 0 ? 36 : 12); ++k)
            text += " some words";
        text += " end\n";
    }
    return text;
}

// Each line the panel shows is laid out with as many rows as it wraps into, and the text of its last row
// is painted where that row is.
void ExpectWrappedRowsShown(TextView& t, int side, const char* step) {
    CFilePanel* panel = t.h.Panel(side);
    const TextLayout& layout = t.h.view->GetLayout();
    const int top = panel->GetScrollY();
    const int bottom = top + panel->GetClientSize().GetHeight();
    wxImage image = t.Snapshot(side);
    int fullyShown = 0;
    for (int64_t line = panel->LineFromY(top);
         line < panel->GetLineCount(side) && panel->GetLineTop(line) < bottom; ++line) {
        int wrapped = panel->MeasureWrappedLineHeight(line);
        ASSERT_GT(wrapped, panel->GetLineHeight()) << step << ": the lines wrap";
        EXPECT_EQ(layout.heights[static_cast<size_t>(side)][static_cast<size_t>(line)], wrapped)
            << step << ", side " << side << ", line " << line;
        int lastRowTop = panel->GetLineTop(line) + wrapped - panel->GetLineHeight() - top;
        if (panel->GetLineTop(line) < top || lastRowTop + panel->GetLineHeight() > image.GetHeight())
            continue;
        ++fullyShown;
        // Dark text pixels in the last row (the words are drawn in the window's text colour).
        int dark = 0;
        for (int y = lastRowTop; y < lastRowTop + panel->GetLineHeight(); ++y)
            for (int x = panel->GetTextOriginX(); x < image.GetWidth(); ++x)
                dark += image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 200 ? 1 : 0;
        EXPECT_GT(dark, 0) << step << ", side " << side << ", line " << line << ": its last row is blank";
    }
    EXPECT_GT(fullyShown, 0) << step << ", side " << side;
}

// Replace All of thousands of matches, and its undo and redo, bring the layout and the panels up to date
// once, not once per replacement, and leave them as the edits one by one would.
TEST_F(TextView, ReplaceAllOfManyMatchesUpdatesTheViewOnce) {
    h.shell.settings.longs[longsetting::kWrapText] = 1;
    AnsweringDialogs dialogs;
    h.dialogs = &dialogs;
    h.Open(LongLines(false), LongLines(false), LongLines(true), 1100, 700);
    ASSERT_EQ(h.view->GetPanelCount(), 3);
    CFilePanel* right = h.Panel(2);
    right->SetFocus();
    right->ScrollTo(0, right->GetContentHeight() / 2, CScrollingPanel::kLinked);
    TextViewHarness::Settle();
    std::string expected = LongLines(true);
    int64_t matches = 0;
    for (size_t at = expected.find("words"); at != std::string::npos; at = expected.find("words", at + 1)) {
        expected.replace(at, 5, "WORDS");
        ++matches;
    }
    ASSERT_GT(matches, 3000);
    struct Step {
        const char* what;
        std::function<void()> run;
        std::string text;
    };
    const Step steps[] = {
        {"Replace All",
         [&] { EXPECT_EQ(right->ReplaceAll(u"words", u"WORDS", true, false, false), matches); }, expected},
        {"undo", [&] { h.view->OnCommand(ID_EDIT_UNDO); }, LongLines(true)},
        {"redo", [&] { h.view->OnCommand(ID_EDIT_REDO); }, expected},
    };
    for (const Step& step : steps) {
        const int64_t updates = h.view->GetCommandEffectUpdateCount();
        step.run();
        EXPECT_EQ(h.view->GetCommandEffectUpdateCount() - updates, 1) << step.what;
        EXPECT_EQ(h.SideText(2), platform::Utf8ToUtf16(step.text)) << step.what;
        TextViewHarness::Settle();
        for (int side = 0; side < 3; ++side) {
            ASSERT_EQ(static_cast<int64_t>(h.view->GetLayout().heights[static_cast<size_t>(side)].size()),
                      h.view->GetLineCount(side))
                << step.what << ", side " << side;
            ExpectWrappedRowsShown(*this, side, step.what);
        }
    }
}

TEST_F(TextView, EveryRowOfAWrappedLineIsShownAfterGoingToALineReplacingAndTyping) {
    h.shell.settings.longs[longsetting::kWrapText] = 1;
    AnsweringDialogs dialogs;
    h.dialogs = &dialogs;
    h.Open(LongLines(false), LongLines(false), LongLines(true), 1100, 700);
    ASSERT_EQ(h.view->GetPanelCount(), 3);
    CFilePanel* right = h.Panel(2);
    right->SetFocus();
    dialogs.goTo = 120;
    h.view->OnCommand(ID_GOTO_LINE);
    TextViewHarness::Settle();
    for (int side = 0; side < 3; ++side)
        ExpectWrappedRowsShown(*this, side, "after going to line 120");
    // From the end of the files: the lines Replace All rewrites lose their measured heights.
    right->ScrollTo(0, right->GetContentHeight(), CScrollingPanel::kLinked);
    TextViewHarness::Settle();
    EXPECT_GT(right->ReplaceAll(u"CHANGED", u"CHANGED AGAIN", true, false, false), 0);
    TextViewHarness::Settle();
    for (int side = 0; side < 3; ++side)
        ExpectWrappedRowsShown(*this, side, "after Replace All");
    right->TypeText(u"typed ");
    TextViewHarness::Settle();
    for (int side = 0; side < 3; ++side)
        ExpectWrappedRowsShown(*this, side, "after typing");
    // A wider window wraps the lines into fewer rows: the panels at the end of the files stay on their
    // lines.
    right->ScrollTo(0, right->GetContentHeight(), CScrollingPanel::kLinked);
    TextViewHarness::Settle();
    h.frame->SetClientSize(1300, 700);
    TextViewHarness::Settle();
    for (int side = 0; side < 3; ++side)
        ExpectWrappedRowsShown(*this, side, "after widening the window");
}

TEST_F(TextView, SyntaxStylesStoredInTheLinesAreDrawnInTheirColours) {
    h.Open("int value = 1;\n", "int value = 2;\n");
    std::array<Colour, 256> colours{};
    colours[5] = MakeRgb(0, 0, 200);
    // The colouring stores one style byte per character of the line's span list against its neighbour.
    engine::Line& line = h.Result().lines[0].At(0);
    auto& spans = line.Spans(1);
    if (!spans) {
        spans = std::make_unique<engine::InlineSpanList>();
        spans->spans.push_back({0, line.text.size(), engine::DiffConstants::Unchanged});
    }
    spans->styleBuffer = std::make_unique<uint8_t[]>(spans->GetStyleLength());
    for (size_t i = 0; i < 3; ++i)
        spans->styleBuffer[i] = 5;
    h.view->SetSyntaxColours(&colours);
    RecordingCanvas canvas;
    h.Panel(0)->Paint(canvas, {0, 0, 600, 400}, 0);
    bool keywordColoured = false;
    for (const DrawCall& call : canvas.CallsOf(DrawCall::Kind::Text))
        keywordColoured |= call.text == u"int" && call.colour == colours[5];
    EXPECT_TRUE(keywordColoured);
    h.view->SetSyntaxColours(nullptr);
}

} // namespace
} // namespace ondrix::konfa

namespace ondrix::konfa {
namespace {

TEST_F(TextView, TheBorderButtonsGoToTheChangesAboveAndBelowTheMiddleOfThePanel) {
    h.shell.settings.longs[longsetting::kWrapText] = 0;
    std::string left, right;
    for (int i = 0; i < 300; ++i) {
        left += "line " + std::to_string(i) + "\n";
        right += (i == 100 || i == 220 ? "other " : "line ") + std::to_string(i) + "\n";
    }
    h.Open(left, right);
    auto* border = static_cast<CFilePanelBorder*>(h.view->GetPanelBorder(0));
    CFilePanel* panel = h.Panel(0);
    border->UpdateNavigationButtons();
    auto enabled = [&](int command) {
        for (const ScrollBarButton& button : border->GetVerticalScrollBar()->GetButtons())
            if (button.commandId == command)
                return button.enabled;
        ADD_FAILURE() << "no button " << command;
        return false;
    };
    EXPECT_FALSE(enabled(CFilePanelBorder::kPreviousChangeButton));
    EXPECT_TRUE(enabled(CFilePanelBorder::kNextChangeButton));
    wxCommandEvent next(wxEVT_MENU, CFilePanelBorder::kNextChangeButton);
    border->ProcessWindowEvent(next);
    const int middle = panel->GetClientSize().GetHeight() / 2;
    EXPECT_EQ(panel->GetScrollY(), panel->GetLineTop(100) - middle);
    // The change in the very middle is neither above nor below it.
    border->UpdateNavigationButtons();
    EXPECT_FALSE(enabled(CFilePanelBorder::kPreviousChangeButton));
    border->ProcessWindowEvent(next);
    EXPECT_EQ(panel->GetScrollY(), panel->GetLineTop(220) - middle);
    border->UpdateNavigationButtons();
    EXPECT_TRUE(enabled(CFilePanelBorder::kPreviousChangeButton));
    EXPECT_FALSE(enabled(CFilePanelBorder::kNextChangeButton));
    wxCommandEvent previous(wxEVT_MENU, CFilePanelBorder::kPreviousChangeButton);
    border->ProcessWindowEvent(previous);
    EXPECT_EQ(panel->GetScrollY(), panel->GetLineTop(100) - middle);
    // The other panel followed to the corresponding line.
    EXPECT_EQ(h.view->GetLineAtY(1, h.Panel(1)->GetScrollY()), h.view->GetLineAtY(0, panel->GetScrollY()));
}

} // namespace
} // namespace ondrix::konfa

#include <wx/uiaction.h>

namespace ondrix::konfa {
namespace {

// Real input through the window system: a click places the caret, keys reach the panel through the
// toolkit's key and input-method handling, and the arrows and Shift select.
TEST_F(TextView, RealKeysAndClicksEditTheFocusedPanel) {
    h.shell.settings.longs[longsetting::kWrapText] = 0;
    h.Open(kLeft, kRight);
    CFilePanel* left = h.Panel(0);
    Point end = left->PointFromPosition({5, 0, 0});
    wxPoint target = left->ClientToScreen(wxPoint(left->GetTextOriginX() + end.x - left->GetScrollX() + 1,
                                                  end.y - left->GetScrollY() + left->GetLineHeight() / 2));
    wxUIActionSimulator sim;
    sim.MouseMove(target);
    TextViewHarness::Settle();
    if (wxGetMousePosition() != target)
        GTEST_SKIP() << "the window system does not move the pointer";
    sim.MouseClick();
    TextViewHarness::Settle();
    ASSERT_EQ(wxWindow::FindFocus(), left);
    EXPECT_EQ(left->GetCaretPosition().line, 0);
    EXPECT_EQ(left->GetCaretPosition().column, 5);
    sim.Text("42");
    TextViewHarness::Settle();
    EXPECT_EQ(left->GetLineText(0), u"alpha42");
    sim.Char(WXK_LEFT, wxMOD_SHIFT);
    sim.Char(WXK_LEFT, wxMOD_SHIFT);
    TextViewHarness::Settle();
    EXPECT_EQ(left->GetSelectedText(), u"42");
    sim.Char(WXK_BACK);
    TextViewHarness::Settle();
    EXPECT_EQ(left->GetLineText(0), u"alpha");
    sim.Char('z', wxMOD_CONTROL);
    TextViewHarness::Settle();
    EXPECT_EQ(left->GetLineText(0), u"alpha42");
}

} // namespace
} // namespace ondrix::konfa

namespace ondrix::konfa {
namespace {

// What the screen shows of a panel's text between two columns of a line: the count of dark pixels.
int DarkPixelsOnScreen(CFilePanel* panel, int64_t line, int64_t fromColumn, int64_t toColumn) {
    Point from = panel->PointFromPosition({fromColumn, 0, line});
    Point to = panel->PointFromPosition({toColumn, 0, line});
    int x = panel->GetTextOriginX() + from.x - panel->GetScrollX();
    int y = from.y - panel->GetScrollY();
    wxPoint at = panel->ClientToScreen(wxPoint(x, y));
    int width = std::max(1, to.x - from.x);
    int height = panel->GetLineHeight();
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), at.x, at.y, width, height);
    if (pixbuf == nullptr)
        return -1;
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    int dark = 0;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const guchar* p = pixels + row * stride + column * channels;
            dark += p[0] + p[1] + p[2] < 300 ? 1 : 0;
        }
    g_object_unref(pixbuf);
    return dark;
}

// Keys typed ten a second through the window system: each is on the screen before the next one comes,
// while the comparison waits for the typing to pause.
TEST_F(TextView, EachKeyOfABurstIsOnTheScreenBeforeTheNext) {
    h.shell.settings.longs[longsetting::kWrapText] = 0;
    h.Open(kLeft, kRight, "", 900, 500);
    CFilePanel* right = h.Panel(1);
    right->SetFocus();
    right->SetSelection({5, 0, 0}, {5, 0, 0}, true, true);
    TextViewHarness::Settle();
    ASSERT_EQ(wxWindow::FindFocus(), right);
    if (DarkPixelsOnScreen(right, 0, 0, 5) <= 0)
        GTEST_SKIP() << "the screen cannot be read back";
    wxUIActionSimulator keys;
    const std::u16string typed = u"ABCDEFGHIJ";
    for (size_t i = 0; i < typed.size(); ++i) {
        keys.Char(static_cast<int>(typed[i]), wxMOD_SHIFT);
        // The event loop runs until the next key is due.
        auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (std::chrono::steady_clock::now() < due) {
            wxTheApp->Yield(true);
            wxMilliSleep(2);
        }
        ASSERT_EQ(right->GetLineText(0).substr(0, 6 + i), u"alpha" + typed.substr(0, i + 1));
        const int64_t column = 5 + static_cast<int64_t>(i);
        EXPECT_GT(DarkPixelsOnScreen(right, 0, column, column + 1), 0)
            << "the key " << static_cast<char>(typed[i]) << " is not on the screen before the next";
    }
    EXPECT_TRUE(h.view->IsPostEditRefreshArmed());
}

TEST_F(TextView, TheContextMenuOffersWhatTheCaretAllows) {
    h.Open(kLeft, kRight);
    CFilePanel* left = h.Panel(0);
    left->SetFocus();
    left->SetSelection({0, 0, 2}, {0, 0, 2}, true, true); // in the changed line, nothing selected
    auto find = [](const std::vector<CFilePanel::MenuItem>& items, uint32_t id) {
        for (const auto& item : items)
            if (item.id == id)
                return item;
        ADD_FAILURE() << "no item " << id;
        return CFilePanel::MenuItem{};
    };
    auto items = left->BuildContextMenu();
    EXPECT_FALSE(find(items, ID_EDIT_COPY).enabled);
    EXPECT_TRUE(find(items, ID_REPLACE_LEFT).enabled);
    EXPECT_TRUE(find(items, ID_REPLACE_RIGHT).enabled);
    EXPECT_FALSE(find(items, ID_EDIT_TOGGLE_BOOKMARK).checked);
    left->SetSelection({0, 0, 0}, {3, 0, 0}, true, true); // in an unchanged line, three characters selected
    h.view->OnCommand(ID_EDIT_TOGGLE_BOOKMARK);
    items = left->BuildContextMenu();
    EXPECT_TRUE(find(items, ID_EDIT_COPY).enabled);
    EXPECT_FALSE(find(items, ID_REPLACE_LEFT).enabled);
    EXPECT_TRUE(find(items, ID_EDIT_TOGGLE_BOOKMARK).checked);
}

} // namespace
} // namespace ondrix::konfa

namespace ondrix::konfa {
namespace {

// Every block kind of a three-way comparison merged each way, from each panel that can do it.
TEST_F(TextView, ThreeWayMergesOfEveryBlockKindInEveryDirection) {
    // Against the base: the left file changed line b and has an extra line; the right file changed line d
    // and lacks line f.
    const std::string left = "a\nB\nc\nextra\nd\ne\nf\n", base = "a\nb\nc\nd\ne\nf\n",
                      right = "a\nb\nc\nD\ne\n";
    struct Case {
        int panel;
        int64_t line;
        uint32_t command;
        int changed;
        std::string text;
    };
    const Case cases[] = {
        {1, 1, ID_REPLACE_LEFT, 0, "a\nb\nc\nextra\nd\ne\nf\n"},  // the base's line into the left file
        {0, 1, ID_REPLACE_RIGHT, 1, "a\nB\nc\nd\ne\nf\n"},        // the left's change into the base
        {0, 3, ID_REPLACE_RIGHT, 1, "a\nb\nc\nextra\nd\ne\nf\n"}, // the left's extra line into the base
        {1, 3, ID_REPLACE_LEFT, 0, "a\nB\nc\nd\ne\nf\n"},         // the base's nothing removes it on the left
        {2, 3, ID_REPLACE_LEFT, 1, "a\nb\nc\nD\ne\nf\n"},         // the right's change into the base
        {1, 3, ID_REPLACE_RIGHT, 2, "a\nb\nc\nd\ne\n"},           // the base's line into the right file
        {2, 4, ID_REPLACE_LEFT, 1, "a\nb\nc\nd\ne\n"},            // the right's missing line leaves the base
        {1, 5, ID_REPLACE_RIGHT, 2, "a\nb\nc\nD\ne\nf\n"},        // the base's extra line into the right
        {2, 3, ID_REPLACE_RIGHT, 2, "a\nb\nc\nd\ne\n"},           // the rightmost panel pulls from the base
        {1, 1, ID_APPEND_LEFT, 0, "a\nB\nb\nc\nextra\nd\ne\nf\n"}, // appended after the left's block
        {0, 1, ID_DELETE_CHANGE, 0, "a\nc\nextra\nd\ne\nf\n"},     // the block removed from its own side
    };
    for (const Case& c : cases) {
        h.Open(left, base, right);
        ASSERT_EQ(h.view->GetPanelCount(), 3);
        CFilePanel* panel = h.Panel(c.panel);
        panel->SetFocus();
        panel->SetSelection({0, 0, c.line}, {0, 0, c.line}, true, true);
        h.view->OnCommand(c.command);
        EXPECT_EQ(h.SideText(c.changed), platform::Utf8ToUtf16(c.text))
            << "panel " << c.panel << " line " << c.line << " command " << c.command;
        const std::string originals[3] = {left, base, right};
        for (int side = 0; side < 3; ++side) {
            if (side != c.changed) {
                EXPECT_EQ(h.SideText(side), platform::Utf8ToUtf16(originals[side]))
                    << "panel " << c.panel << " line " << c.line << " command " << c.command << " side "
                    << side;
            }
        }
        h.view->OnCommand(ID_EDIT_UNDO);
        EXPECT_EQ(h.SideText(c.changed), platform::Utf8ToUtf16(originals[c.changed]));
    }
}

} // namespace
} // namespace ondrix::konfa

#include <chrono>

namespace ondrix::konfa {
namespace {

TEST_F(TextView, AfterEditsTheComparisonIsRefreshedAndTheViewFollows) {
    h.Open("same\nold\nend\n", "same\nnew\nend\n");
    CFilePanel* left = h.Panel(0);
    left->SetFocus();
    auto changedBlocks = [&] {
        int count = 0;
        for (const engine::ChangeRecord& record : h.Result().changes[0])
            count += (record.flags & 3) != 0 ? 1 : 0;
        return count;
    };
    ASSERT_EQ(changedBlocks(), 1);
    left->SetSelection({0, 0, 1}, {3, 0, 1}, true, true);
    left->TypeText(u"new");
    EXPECT_TRUE(h.view->IsPostEditRefreshArmed());
    // The timer's moment: the loaded text is compared again as a job; its result comes back through the
    // mailbox.
    h.view->OnPostEditRefreshTimer(0);
    for (int i = 0; i < 200 && h.document->HasRunningJobs(); ++i) {
        h.box.WaitForPost(std::chrono::milliseconds(20));
        h.box.Drain();
    }
    h.box.Drain();
    EXPECT_EQ(changedBlocks(), 0);
    EXPECT_EQ(left->GetLineText(1), u"new");
    EXPECT_EQ(left->GetCaretPosition().line, 1);
    // The linking hints live in the comparison's options; the whole text of a side can be read and set.
    h.view->SetHints(0, {{1, 2}});
    EXPECT_EQ(h.view->GetHints(0), (std::vector<ILinesProvider::Hint>{{1, 2}}));
    EXPECT_EQ(h.view->GetSideText(1), u"same\nnew\nend\n");
    EXPECT_TRUE(h.view->SetSideText(1, u"one\r\ntwo"));
    EXPECT_EQ(h.view->GetSideText(1), u"one\r\ntwo");
    h.view->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(h.view->GetSideText(1), u"same\nnew\nend\n");
}

// The moment editing pauses: the post-edit timer fires, when an edit armed it, and the comparison it
// started comes back through the mailbox.
void PauseEditing(TextViewHarness& h) {
    for (int i = 0; i < 500 && (h.view->IsPostEditRefreshArmed() || h.document->HasRunningJobs()); ++i) {
        TextViewHarness::Settle(1);
        h.box.WaitForPost(std::chrono::milliseconds(10));
        h.box.Drain();
    }
    h.box.Drain();
}

// What the panels show of every line: its state against the neighbour, side by side.
std::vector<std::vector<int>> ShownLineStates(TextViewHarness& h) {
    std::vector<std::vector<int>> states(2);
    for (int side = 0; side < 2; ++side) {
        CFilePanel* panel = h.Panel(side);
        for (int64_t line = 0; line < panel->GetLineCount(side); ++line)
            states[static_cast<size_t>(side)].push_back(panel->GetLineStateA(*panel->GetLine(line)));
    }
    return states;
}

std::string Utf8(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

// What the view shows of the comparison: every line's state in both panels and the blocks.
struct ShownChanges {
    std::vector<std::vector<int>> lineStates;
    std::vector<std::array<uint64_t, 5>> blocks;
    bool operator==(const ShownChanges&) const = default;
};

ShownChanges Shown(TextViewHarness& h) {
    ShownChanges shown{ShownLineStates(h), {}};
    for (const engine::ChangeRecord& record : h.Result().changes[0])
        shown.blocks.push_back(
            {record.start[0], record.start[1], record.count[0], record.count[1], record.GetBlockState()});
    return shown;
}

// Once editing pauses the view shows what a fresh comparison of the same texts shows, whichever command
// changed the text: typing, its undo and redo, Replace All and its undo and redo.
TEST_F(TextView, EveryEditAndItsUndoAndRedoShowWhatAFreshComparisonShows) {
    h.shell.settings.longs[longsetting::kPostEditRefreshTimeout] = 1;
    auto undo = [&] { h.view->OnCommand(ID_EDIT_UNDO); };
    auto redo = [&] { h.view->OnCommand(ID_EDIT_REDO); };
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"typing on the first line",
         [&] {
             h.Panel(0)->SetSelection({0, 0, 0}, {0, 0, 0}, true, true);
             h.Panel(0)->TypeText(u"X");
         }},
        {"undo of the typing", undo},
        {"redo of the typing", redo},
        {"undo of the typing again", undo},
        {"Replace All", [&] { EXPECT_GT(h.Panel(0)->ReplaceAll(u"a", u"A", true, false, false), 5); }},
        {"undo of Replace All", undo},
        {"redo of Replace All", redo},
        {"undo of Replace All again", undo},
    };
    // Each run edits afresh up to one more step, and then compares what it ends with afresh.
    for (size_t last = 0; last < std::size(steps); ++last) {
        h.Open(kLeft, kRight);
        ASSERT_FALSE(h.document->GetCommandManager().CanUndo());
        h.Panel(0)->SetFocus();
        for (size_t i = 0; i <= last; ++i) {
            steps[i].run();
            PauseEditing(h);
        }
        const ShownChanges edited = Shown(h);
        h.Open(Utf8(h.SideText(0)), Utf8(h.SideText(1)));
        EXPECT_EQ(edited, Shown(h)) << "after " << steps[last].what;
    }
}

// New settings that compare differently and lay out differently (case ignored, unchanged stretches
// collapsed): the view is laid out for the new result once it comes, and after a run that brought none
// (cancelled) for the old one at the next idle time, so what it shows always follows the settings.
TEST_F(TextView, NewSettingsLayTheViewOutForTheResultTheRunBringsOrAfterACancelledRun) {
    std::string left, right;
    for (int i = 0; i < 40; ++i) {
        left += "line " + std::to_string(i) + "\n";
        right += (i == 20 ? "LINE " : "line ") + std::to_string(i) + "\n";
    }
    h.Open(left, right);
    auto changedBlocks = [&] {
        int count = 0;
        for (const engine::ChangeRecord& record : h.Result().changes[0])
            count += (record.flags & 3) != 0 ? 1 : 0;
        return count;
    };
    auto hiddenLines = [&] {
        const auto& bits = h.view->GetLayout().hidden[0];
        return std::count(bits.begin(), bits.end(), true);
    };
    // The layout the view has against one made afresh from the result and settings as they are.
    auto layoutIsCurrent = [&] {
        const TextLayout shown = h.view->GetLayout();
        h.view->RecalculateLayout();
        const TextLayout& fresh = h.view->GetLayout();
        return shown.tops == fresh.tops && shown.hidden == fresh.hidden;
    };
    ASSERT_EQ(changedBlocks(), 1);
    ASSERT_EQ(hiddenLines(), 0);
    const int context = 3;
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled run" : "run to its end");
        h.shell.settings.longs[longsetting::kIgnoreCase] = cancel ? 0 : 1;
        h.shell.settings.longs[longsetting::kCompactUnchangedBlocks] = 1;
        h.shell.settings.longs[longsetting::kCompactUnchangedBlocksContext] = context;
        // As the program applies settings: every view hears of them, then every window is shown anew.
        h.document->UpdateAllViews(nullptr, PackUpdate(SettingsChangedRecord{kEverythingChanged}));
        ASSERT_TRUE(h.document->HasRunningJobs());
        h.view->ShowWithNewSettings();
        // The old result is not laid out while the run is on: the layout is still the one before.
        EXPECT_EQ(hiddenLines(), 0);
        if (cancel) {
            h.document->CancelComparisons();
            h.Settle();
            EXPECT_EQ(changedBlocks(), 0);
        } else {
            for (int i = 0; i < 500 && h.document->HasRunningJobs(); ++i) {
                h.box.WaitForPost(std::chrono::milliseconds(20));
                h.box.Drain();
            }
            ASSERT_FALSE(h.document->HasRunningJobs());
            EXPECT_EQ(changedBlocks(), 0);
        }
        EXPECT_FALSE(h.view->IsLayoutOwed());
        // No changes: everything but the context at each end of the one unchanged stretch is collapsed.
        EXPECT_EQ(hiddenLines(), 40 - 2 * context);
        EXPECT_TRUE(layoutIsCurrent());
        // Every line shown again before the next pass.
        h.shell.settings.longs[longsetting::kCompactUnchangedBlocks] = 0;
        h.view->RecalculateLayout();
    }
}

} // namespace
} // namespace ondrix::konfa

namespace ondrix::konfa {
namespace {

// The drag's own steps, as the drag source and the drop target run them.
TEST_F(TextView, DraggedTextMovesWithinAPanelAndBetweenPanelsAsOneStep) {
    h.shell.settings.longs[longsetting::kWrapText] = 0;
    h.Open("one\ntwo\nthree\nfour\n", "alpha\nbeta\n");
    CFilePanel* left = h.Panel(0);
    CFilePanel* right = h.Panel(1);
    auto pointOf = [](CFilePanel* panel, PanelPosition p) {
        Point at = panel->PointFromPosition(p);
        return wxPoint(panel->GetTextOriginX() + at.x - panel->GetScrollX() + 1,
                       at.y - panel->GetScrollY() + panel->GetLineHeight() / 2);
    };
    // "two\n" moved in front of "four".
    left->SetSelection({0, 0, 1}, {0, 0, 2}, true, true);
    wxPoint inside = pointOf(left, {1, 0, 1});
    EXPECT_TRUE(left->IsPointInSelection(inside.x, inside.y));
    left->BeginTextDrag();
    wxPoint target = pointOf(left, {0, 0, 3});
    ASSERT_TRUE(left->DropText(target.x - 1, target.y, left->GetSelectedText()));
    left->EndTextDrag(true);
    EXPECT_EQ(h.SideText(0), u"one\nthree\ntwo\nfour\n");
    h.view->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(h.SideText(0), u"one\ntwo\nthree\nfour\n");
    // Onto itself: nothing happens.
    left->SetSelection({0, 0, 1}, {3, 0, 1}, true, true);
    left->BeginTextDrag();
    EXPECT_FALSE(left->DropText(inside.x, inside.y, u"two"));
    left->EndTextDrag(false);
    EXPECT_EQ(h.SideText(0), u"one\ntwo\nthree\nfour\n");
    // Into the other panel: copied there and removed here, one undo step for both.
    left->SetSelection({0, 0, 2}, {5, 0, 2}, true, true);
    left->BeginTextDrag();
    wxPoint there = pointOf(right, {5, 0, 0});
    ASSERT_TRUE(right->DropText(there.x + 40, there.y, u"three"));
    left->EndTextDrag(true);
    EXPECT_EQ(h.SideText(1), u"alphathree\nbeta\n");
    EXPECT_EQ(h.SideText(0), u"one\ntwo\n\nfour\n");
    h.view->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(h.SideText(1), u"alpha\nbeta\n");
    EXPECT_EQ(h.SideText(0), u"one\ntwo\nthree\nfour\n");
}

} // namespace
} // namespace ondrix::konfa

namespace ondrix::konfa {
namespace {

TEST_F(TextView, ADragHeldAtTheBottomEdgeScrollsFromItsTenthNotificationOn) {
    h.shell.settings.longs[longsetting::kWrapText] = 0;
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "line " + std::to_string(i) + "\n";
    h.Open(text, text);
    CFilePanel* panel = h.Panel(0);
    int bottom = panel->GetClientSize().GetHeight() - 4;
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(panel->DragScrollStep(100, bottom)) << i;
    EXPECT_EQ(panel->GetScrollY(), 0);
    EXPECT_TRUE(panel->DragScrollStep(100, bottom));
    int after = panel->GetScrollY();
    EXPECT_GT(after, 0);
    EXPECT_TRUE(panel->DragScrollStep(100, bottom));
    EXPECT_GT(panel->GetScrollY(), after);
    // Leaving every edge zone starts the count again.
    EXPECT_FALSE(panel->DragScrollStep(100, 100));
    EXPECT_FALSE(panel->DragScrollStep(100, bottom));
}

} // namespace
} // namespace ondrix::konfa
