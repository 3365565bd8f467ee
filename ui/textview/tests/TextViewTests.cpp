#include "ui/framework/RecordingCanvas.h"
#include "ui/framework/TextContext.h"
#include "ui/textview/tests/support/TextViewFixture.h"

#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/dcmemory.h>

// The text view over real files compared by the real document: what it paints, how the caret moves, and
// typing, the clipboard, undo, merging, bookmarks and undecodable bytes end to end.

namespace ondrix::konfa {
namespace {

using testing::TextViewHarness;

constexpr int kUnchangedBgnd = 6;
constexpr int kChangedBgnd = 7;
constexpr int kInsertedBgnd = 8;
constexpr int kRemovedBgnd = 9;
constexpr int kWrapText = 213;
constexpr int kMergingEnabled = 28;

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
    EXPECT_EQ(PixelOfLine(left, 0, 0, far), Setting(kUnchangedBgnd));
    EXPECT_EQ(PixelOfLine(left, 0, 4, far), Setting(kRemovedBgnd));
    EXPECT_EQ(PixelOfLine(right, 1, 5, far), Setting(kInsertedBgnd));
    // A changed line keeps the unchanged background; its changed characters are coloured.
    EXPECT_EQ(PixelOfLine(right, 1, 2, far), Setting(kUnchangedBgnd));
    // Its characters are coloured by their spans: this line's text is all new against the left.
    ASSERT_NE(h.Result().lines[1].At(2).GetSpans(0), nullptr);
    EXPECT_EQ(PixelOfLine(right, 1, 2, 1, 2), Setting(kInsertedBgnd)); // below the block's boundary line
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
    EXPECT_EQ(PixelOfLine(right, 2, 4, far), Setting(kRemovedBgnd));
    wxImage left = Snapshot(0);
    EXPECT_EQ(PixelOfLine(left, 0, 3, far), Setting(kRemovedBgnd));
    // The middle's line that the right file changed is drawn against both neighbours.
    wxImage middle = Snapshot(1);
    EXPECT_EQ(PixelOfLine(middle, 1, 0, far), Setting(kUnchangedBgnd));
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
    h.shell.settings.longs[kWrapText] = 0;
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
    const std::string bytes = "ok\nbad \xFF\xFE here\n";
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
    EXPECT_EQ(::konfa::testing::TempDir::Read(h.dir / "left.txt"), "ok\n!bad \xFF\xFE here\n");
}

TEST_F(TextView, ScrollingOnePanelScrollsItsNeighbourToTheCorrespondingLine) {
    h.shell.settings.longs[kWrapText] = 0;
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
