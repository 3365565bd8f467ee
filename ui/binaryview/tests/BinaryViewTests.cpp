// The binary view over real files on a private X server: what the panels show against cmp, the options
// bar, going to an offset, linked scrolling, the short last element and a side that cannot be read.
#include "engine/binary/BinaryEngine.h"
#include "foundation/Exceptions.h"
#include "platform/Errors.h"
#include "platform/Utf.h"
#include "ui/binaryview/BinaryControlPanel.h"
#include "ui/binaryview/tests/support/BinaryViewFixture.h"

#include "ui/framework/MenuItemIds.h"

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

// The binary view over real files on a private X server: the changed bytes the panels outline (read
// through the view's lines provider) against GNU cmp on substitutions at least 8 bytes apart, the options
// bar's display and comparison choices, going to an offset, linked scrolling and a pair that differs only in
// its short last element.

namespace ondrix::konfa {
namespace {

using testing::BinaryViewHarness;

// The 1-based offsets of the bytes that differ, as `cmp -l` lists them.
std::set<uint64_t> CmpOffsets(const std::string& a, const std::string& b) {
    std::set<uint64_t> offsets;
    std::string command = "cmp -l '" + a + "' '" + b + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return offsets;
    unsigned long long offset = 0;
    unsigned first = 0, second = 0;
    while (std::fscanf(pipe, "%llu %o %o", &offset, &first, &second) == 3)
        offsets.insert(offset);
    pclose(pipe);
    return offsets;
}

// The 1-based offsets of the bytes the view's changed blocks cover on side 0, through its lines provider.
std::set<uint64_t> ViewOffsets(CBinaryComparisonView& view) {
    std::set<uint64_t> offsets;
    ILinesProvider& lines = *view.GetLinesProvider();
    const uint64_t size = view.GetEngine()->GetElementSize();
    const auto& changes = lines.GetChanges(0);
    CBinaryPanel* panel = view.GetBinaryPanel(0);
    for (size_t i = 0; i < changes.size(); ++i) {
        const engine::ChangeRecord& change = changes[i];
        if (change.GetReportState() == engine::DiffConstants::Unchanged)
            continue;
        // The block starts in the row the provider says it does.
        EXPECT_EQ(lines.GetChangeTop(0, 0, i),
                  static_cast<int64_t>(panel->OffsetToRow(change.start[0] * size)) * panel->GetRowHeight());
        // Its start as a hint position stands in that row, and the row lies level with the block's start on
        // the other side.
        const int64_t row = lines.HintPositionToLine(0, static_cast<int64_t>(change.start[0] * size));
        EXPECT_EQ(row, static_cast<int64_t>(panel->OffsetToRow(change.start[0] * size)));
        EXPECT_EQ(lines.GetCorrespondingLine(0, row, 0),
                  static_cast<int64_t>(view.GetBinaryPanel(1)->OffsetToRow(change.start[1] * size)));
        for (uint64_t k = change.start[0] * size; k < (change.start[0] + change.count[0]) * size; ++k)
            offsets.insert(k + 1);
    }
    return offsets;
}

TEST(BinaryView, TheChangedBytesAreThoseCmpLists) {
    std::mt19937_64 random(30);
    for (size_t size : {size_t{1024}, size_t{37} * 1024 + 5, size_t{3} * 1024 * 1024}) {
        SCOPED_TRACE(size);
        BinaryViewHarness h;
        std::string first(size, '\0');
        for (char& c : first)
            c = static_cast<char>(random());
        std::string second = first;
        // Substitutions at least 8 bytes apart: closer ones the engine joins into one block, equal bytes
        // between them included.
        const int substitutions = 1 + static_cast<int>(random() % 60);
        std::set<size_t> taken;
        for (int k = 0; k < substitutions; ++k) {
            size_t at = random() % size;
            auto near = taken.lower_bound(at >= 8 ? at - 8 : 0);
            if (near != taken.end() && *near <= at + 8)
                continue;
            taken.insert(at);
            second[at] = static_cast<char>(second[at] ^ (1 + random() % 255));
        }
        auto a = h.Write("a.bin", first), b = h.Write("b.bin", second);
        h.OpenPaths(a, b, u"");
        ASSERT_NE(h.view->GetEngine(), nullptr);
        EXPECT_EQ(ViewOffsets(*h.view), CmpOffsets(platform::Utf16ToUtf8(a), platform::Utf16ToUtf8(b)));
    }
}

TEST(BinaryView, DisplayChoicesLayOutAgainAndComparisonChoicesWaitForApply) {
    BinaryViewHarness h;
    std::string bytes(4000, 'x');
    std::string other = bytes;
    other[100] = 'y';
    h.OpenPaths(h.Write("a.bin", bytes), h.Write("b.bin", other), u"");
    engine::BinaryEngine* engine = h.view->GetEngine();
    BinaryControlPanel* bar = h.view->GetOptionsBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->IsApplyEnabled());
    // Automatic: each panel fits its width, at least one element.
    EXPECT_EQ(h.Panel(0)->GetRequestedColumns(), 0);
    EXPECT_EQ(h.Panel(0)->GetColumns(), h.Panel(0)->ComputeAutoColumns());
    EXPECT_GE(h.Panel(0)->GetColumns(), 1);
    bar->SetElementsPerRowText(u"16");
    BinaryViewHarness::Settle();
    for (int side = 0; side < 2; ++side)
        EXPECT_EQ(h.Panel(side)->GetColumns(), 16);
    EXPECT_EQ(h.view->GetEngine(), engine) << "a display choice compares nothing";
    EXPECT_EQ(h.Panel(0)->GetRowCount(), 250u);
    bar->SelectElementFormat(engine::DoubleWord);
    EXPECT_TRUE(bar->IsApplyEnabled());
    EXPECT_EQ(h.view->GetEngine(), engine);
    EXPECT_EQ(h.view->GetEngine()->GetElementSize(), 1u);
    h.document->GetCommandManager();
    bar->Apply();
    for (int i = 0; i < 3000 && h.document->HasRunningJobs(); ++i) {
        h.box.WaitForPost(std::chrono::milliseconds(10));
        h.box.Drain();
    }
    BinaryViewHarness::Settle();
    EXPECT_FALSE(bar->IsApplyEnabled());
    ASSERT_NE(h.view->GetEngine(), nullptr);
    EXPECT_EQ(h.view->GetEngine()->GetElementSize(), 4u);
    EXPECT_EQ(h.Panel(0)->GetRowCount(), 63u); // 1000 elements of 4 bytes, 16 a row
}

TEST(BinaryView, TheOptionsBarTakesMoreRowsInANarrowWindowAndNeverRunsPastItsEdge) {
    BinaryViewHarness h;
    h.OpenPaths(h.Write("a.bin", std::string(300, 'a')), h.Write("b.bin", std::string(300, 'b')), u"");
    BinaryControlPanel* bar = h.view->GetOptionsBar();
    // Every control of the bar lies inside the bar and the bar inside the view, at each width.
    for (int width : {1800, 900, 600, 420}) {
        h.frame->SetClientSize(width, 600);
        h.frame->Layout();
        BinaryViewHarness::Settle();
        const wxRect view(wxPoint(0, 0), h.view->GetClientSize());
        const wxRect box = bar->GetRect();
        EXPECT_TRUE(view.Contains(box)) << width << ": bar " << box.x << "," << box.y << " " << box.width
                                        << "x" << box.height << " in " << view.width << "x" << view.height;
        for (wxWindow* control : bar->GetChildren()) {
            const wxRect r = control->GetRect();
            EXPECT_LE(r.GetRight(), box.width) << width << ": a control runs past the bar's right edge";
            EXPECT_LE(r.GetBottom(), box.height) << width << ": a control hangs below the bar";
        }
        // The panels give the bar its room: the lowest panel border ends above it.
        EXPECT_LE(h.view->GetPanelBorder(0)->GetRect().GetBottom(), box.y) << width;
        if (width == 1800) {
            EXPECT_EQ(bar->GetRowCount(), 1) << "a wide window keeps the bar one row";
        }
        if (width == 420) {
            EXPECT_GT(bar->GetRowCount(), 1) << "a narrow window wraps the bar";
        }
    }
}

TEST(BinaryView, GoingToAnOffsetPlacesTheCaretAndThePaneSaysWhere) {
    BinaryViewHarness h;
    std::string bytes(2000, 'a');
    h.OpenPaths(h.Write("a.bin", bytes), h.Write("b.bin", bytes + "tail"), u"");
    h.view->GetOptionsBar()->SetElementsPerRowText(u"16");
    BinaryViewHarness::Settle();
    h.view->GoToOffset(0x1F);
    BinaryViewHarness::Settle();
    CBinaryPanel* panel = h.view->GetActivePanel();
    EXPECT_EQ(panel->PositionToOffset(panel->GetCaretPosition()), 0x1Fu);
    EXPECT_EQ(panel->GetCaretPosition().line, 1);
    EXPECT_EQ(panel->GetCaretPosition().column, 15);
    CommandState state;
    state.id = kOffsetPane;
    ASSERT_TRUE(h.view->OnUpdateCommand(state));
    ASSERT_TRUE(state.text.has_value());
    EXPECT_EQ(*state.text, u"0x0000001F");
    // Next change from the caret: the inserted tail at the second side's end.
    panel = h.Panel(1);
    panel->SetFocus();
    BinaryViewHarness::Settle();
    EXPECT_TRUE(panel->NavigateToChange(1, true, true, false));
    EXPECT_EQ(panel->PositionToOffset(panel->GetCaretPosition()), 2000u);
    EXPECT_FALSE(panel->NavigateToChange(1, true, false, false));
}

TEST(BinaryView, APanelScrolledToItsEndTakesTheOtherToItsEnd) {
    BinaryViewHarness h;
    std::string first(60000, 'q');
    std::string second = first.substr(0, 20000) + std::string(9000, 'i') + first.substr(20000);
    h.OpenPaths(h.Write("a.bin", first), h.Write("b.bin", second), u"");
    CBinaryPanel* left = h.Panel(0);
    CBinaryPanel* right = h.Panel(1);
    left->ScrollTo(0, left->GetContentHeight(), CScrollingPanel::kLinked);
    BinaryViewHarness::Settle();
    EXPECT_EQ(right->GetScrollY() + right->GetClientSize().GetHeight(), right->GetContentHeight());
    // Back at the top, both are at the top.
    left->ScrollTo(0, 0, CScrollingPanel::kLinked);
    BinaryViewHarness::Settle();
    EXPECT_EQ(right->GetScrollY(), 0);
}

// While the frame is laid out the panels get their sizes one at a time, a panel may be aligned while it
// or the other is not a row high; whatever the order, the comparison opens at the start of both files.
TEST(BinaryView, APairOpensAtTheStartWhateverTheOrderTheyGetTheirSizesIn) {
    struct Step {
        int side;
        int height; // in rows; -1 for the final height
        int width;  // in pixels; -1 for the final width
    };
    const std::vector<std::vector<Step>> orders = {
        {{0, -1, -1}, {1, 0, 0}, {1, -1, -1}},
        {{1, -1, -1}, {0, 0, 0}, {0, -1, -1}},
        {{0, -1, -1}, {1, 0, -1}, {1, -1, -1}},
        {{1, 0, -1}, {0, 0, -1}, {0, -1, -1}, {1, -1, -1}},
        {{0, 0, 40}, {1, 0, 40}, {0, -1, 40}, {1, -1, 40}, {0, -1, -1}, {1, -1, -1}},
        {{1, 0, 40}, {0, 0, 40}, {1, -1, 40}, {0, -1, 40}, {1, -1, -1}, {0, -1, -1}},
        {{0, 1, -1}, {1, 1, -1}, {0, -1, -1}, {1, -1, -1}},
        {{0, 1, 40}, {1, 1, 40}, {1, -1, -1}, {0, -1, -1}},
    };
    std::string first(0x1F3, 'k');
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<char>('a' + i % 23);
    std::string second = first.substr(0, 0x40) + "inserted" + first.substr(0x40, 0x100) + first.substr(0x150);
    second[0x180] = '#';
    for (size_t n = 0; n < orders.size(); ++n) {
        SCOPED_TRACE("order " + std::to_string(n));
        BinaryViewHarness h;
        h.OpenPaths(h.Write("a.bin", first), h.Write("b.bin", second), u"", 900, 400);
        const wxSize final = h.Panel(0)->GetSize();
        const int rowHeight = h.Panel(0)->GetRowHeight();
        ASSERT_LT(final.GetHeight(), h.Panel(0)->GetContentHeight());
        for (int side = 0; side < 2; ++side)
            h.Panel(side)->SetSize(0, 0);
        h.view->ApplyOptionsBar();
        for (const Step& step : orders[n]) {
            const int height = step.height < 0 ? final.GetHeight() : step.height * rowHeight + 1;
            h.Panel(step.side)->SetSize(step.width < 0 ? final.GetWidth() : step.width, height);
            BinaryViewHarness::Settle();
        }
        EXPECT_EQ(h.Panel(0)->GetScrollY(), 0);
        EXPECT_EQ(h.Panel(1)->GetScrollY(), 0);
    }
}

// Rows of another width, because the window is resized or the options bar asks for another count: the
// bytes the user was looking at stay in view in both panels, and the caret stays on its byte.
TEST(BinaryView, RowsOfAnotherWidthKeepTheBytesInView) {
    std::string first(4096, 'k');
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<char>('a' + i % 23);
    std::string second = first;
    second[0x25] = '#';
    second[0x61] = '#';
    BinaryViewHarness h;
    h.OpenPaths(h.Write("a.bin", first), h.Write("b.bin", second), u"", 900, 400);
    const wxSize final = h.Panel(0)->GetSize();
    auto shows = [&h](int side, uint64_t offset) {
        CBinaryPanel* panel = h.Panel(side);
        const int64_t y = static_cast<int64_t>(panel->OffsetToRow(offset)) * panel->GetRowHeight();
        return y >= panel->GetScrollY() &&
               y + panel->GetRowHeight() <= panel->GetScrollY() + panel->GetClientSize().GetHeight();
    };
    // A narrow window shows the first change as a user goes to it; the window made wide again.
    for (int side = 0; side < 2; ++side)
        h.Panel(side)->SetSize(60, final.GetHeight());
    BinaryViewHarness::Settle();
    ASSERT_LT(h.Panel(0)->GetColumns(), 4);
    h.view->GoToOffset(0x61);
    BinaryViewHarness::Settle();
    ASSERT_GT(h.Panel(0)->GetScrollY(), 0);
    ASSERT_TRUE(shows(0, 0x61));
    for (int side = 0; side < 2; ++side)
        h.Panel(side)->SetSize(final);
    BinaryViewHarness::Settle();
    ASSERT_GT(h.Panel(0)->GetColumns(), 8);
    for (int side = 0; side < 2; ++side)
        EXPECT_TRUE(shows(side, 0x61)) << "side " << side << " scrolled to " << h.Panel(side)->GetScrollY();
    CBinaryPanel* active = h.view->GetActivePanel();
    EXPECT_EQ(active->PositionToOffset(active->GetCaretPosition()), 0x61u) << "the caret stays on its byte";
    // Far into the files, two elements a row and back to the automatic count.
    h.view->GoToOffset(0xC00);
    BinaryViewHarness::Settle();
    for (const char16_t* count : {u"2", u"0"}) {
        h.view->GetOptionsBar()->SetElementsPerRowText(count);
        BinaryViewHarness::Settle();
        for (int side = 0; side < 2; ++side)
            EXPECT_TRUE(shows(side, 0xC00)) << "side " << side << " with " << h.Panel(side)->GetColumns()
                                            << " a row, scrolled to " << h.Panel(side)->GetScrollY();
        EXPECT_EQ(active->PositionToOffset(active->GetCaretPosition()), 0xC00u);
    }
}

TEST(BinaryView, APairThatDiffersOnlyInItsShortLastElementShowsTheDifference) {
    BinaryViewHarness h;
    h.OpenPaths(h.Write("a.bin", "ABCDxyz"), h.Write("b.bin", "ABCDxyQ"), u"");
    h.view->GetOptionsBar()->SelectElementFormat(engine::DoubleWord);
    h.view->GetOptionsBar()->Apply();
    for (int i = 0; i < 3000 && h.document->HasRunningJobs(); ++i) {
        h.box.WaitForPost(std::chrono::milliseconds(10));
        h.box.Drain();
    }
    BinaryViewHarness::Settle();
    engine::BinaryEngine* engine = h.view->GetEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->GetElementSize(), 4u);
    EXPECT_EQ(engine->changedBlocks[0], 1u);
    // Both elements show, the short one too.
    EXPECT_EQ(h.Panel(0)->GetGeometry().RowElementCount(0), 2u);
    EXPECT_EQ(h.Panel(0)->GetDocumentEnd().column, 2);
    EXPECT_NE(h.document->GetSummaryText(), base::LoadResourceString(395));
}

TEST(BinaryView, ABookmarkToggledThenComparedAgainUndoesAndRedoesOnTheNewResult) {
    BinaryViewHarness h;
    std::string bytes(400, 'b');
    std::string other = bytes;
    other[50] = 'c';
    h.OpenPaths(h.Write("a.bin", bytes), h.Write("b.bin", other), u"");
    h.view->GetOptionsBar()->SetElementsPerRowText(u"16");
    BinaryViewHarness::Settle();
    CBinaryPanel* panel = h.Panel(1);
    panel->SetFocus();
    BinaryViewHarness::Settle();
    h.view->GoToOffset(0x25);
    EXPECT_TRUE(h.view->OnCommand(ID_EDIT_TOGGLE_BOOKMARK));
    EXPECT_EQ(panel->GetRowBookmarkFlags(2, 0x7F), 1u);
    CommandState state;
    state.id = ID_EDIT_TOGGLE_BOOKMARK;
    ASSERT_TRUE(h.view->OnUpdateCommand(state));
    EXPECT_TRUE(state.enabled);
    EXPECT_TRUE(state.checked);
    // Apply with another element format: a new result, the bookmark carried over, the history kept.
    engine::BinaryEngine* first = h.view->GetEngine();
    h.view->GetOptionsBar()->SelectElementFormat(engine::Word);
    h.view->GetOptionsBar()->Apply();
    for (int i = 0; i < 3000 && h.document->HasRunningJobs(); ++i) {
        h.box.WaitForPost(std::chrono::milliseconds(10));
        h.box.Drain();
    }
    BinaryViewHarness::Settle();
    ASSERT_NE(h.view->GetEngine(), first);
    EXPECT_EQ(h.view->GetEngine()->GetElementSize(), 2u);
    EXPECT_EQ(panel->GetRowBookmarkFlags(panel->OffsetToRow(0x20), 0x7F), 1u);
    EXPECT_TRUE(h.view->OnCommand(CPanel::kUndoCommand));
    EXPECT_EQ(panel->GetRowBookmarkFlags(panel->OffsetToRow(0x20), 0x7F), 0u);
    EXPECT_TRUE(h.view->OnCommand(CPanel::kRedoCommand));
    EXPECT_EQ(panel->GetRowBookmarkFlags(panel->OffsetToRow(0x20), 0x7F), 1u);
    // Next bookmark from the top comes back to it; clearing all is one step.
    h.view->GoToOffset(0);
    EXPECT_TRUE(h.view->OnCommand(ID_EDIT_NEXT_BOOKMARK));
    EXPECT_EQ(panel->PositionToOffset(panel->GetCaretPosition()), 0x20u);
    EXPECT_TRUE(h.view->OnCommand(ID_EDIT_DELETE_BOOKMARKS));
    EXPECT_EQ(panel->GetRowBookmarkFlags(panel->OffsetToRow(0x20), 0x7F), 0u);
    EXPECT_TRUE(h.view->OnCommand(CPanel::kUndoCommand));
    EXPECT_EQ(panel->GetRowBookmarkFlags(panel->OffsetToRow(0x20), 0x7F), 1u);
    EXPECT_FALSE(h.document->IsModified());
}

// Tab from the last shown panel goes on to the options bar's row width, and on through the bar.
TEST(BinaryView, TabGoesFromThePanelsIntoTheOptionsBar) {
    BinaryViewHarness h;
    h.OpenPaths(h.Write("a.bin", std::string(300, 'a')), h.Write("b.bin", std::string(300, 'b')), u"");
    h.frame->Raise();
    h.Panel(1)->SetFocus();
    BinaryViewHarness::Settle();
    ASSERT_EQ(wxWindow::FindFocus(), h.Panel(1));
    wxUIActionSimulator keys;
    keys.Char(WXK_TAB);
    BinaryViewHarness::Settle();
    const std::vector<wxWindow*> controls = h.view->GetOptionsBar()->GetFocusControls();
    EXPECT_EQ(wxWindow::FindFocus(), controls.front()) << "Tab reaches the row width";
    keys.Char(WXK_TAB);
    BinaryViewHarness::Settle();
    EXPECT_EQ(wxWindow::FindFocus(), controls[1]) << "and the element format after it";
}

// A row's cells of one look draw their texts as one string: the pixels are those of a text per cell, in
// every number format, with changes, a selection and a short last element.
TEST(BinaryView, CellsDrawnInRunsLookAsCellsDrawnOneByOne) {
    BinaryViewHarness h;
    std::string bytes;
    for (int i = 0; i < 700; ++i)
        bytes.push_back(static_cast<char>(i * 37 + i / 7));
    std::string other = bytes;
    for (int at : {5, 6, 7, 90, 200, 201, 650})
        other[static_cast<size_t>(at)] ^= 0x21;
    other.insert(300, "inserted");
    h.OpenPaths(h.Write("a.bin", bytes), h.Write("b.bin", other + "xyz"), u"");
    CBinaryPanel* panel = h.Panel(1);
    ASSERT_TRUE(panel->HasUniformGlyphs()) << "the panels' font gives every digit one width";
    panel->SetSelection(panel->OffsetToPosition(40, false), panel->OffsetToPosition(77, false), false, false);
    auto paint = [panel](bool runs) {
        panel->SetTextRuns(runs);
        const wxSize size = panel->GetClientSize();
        wxBitmap bitmap(size.GetWidth(), size.GetHeight(), 24);
        {
            wxMemoryDC dc(bitmap);
            panel->PaintInto(dc, Rect{0, 0, size.GetWidth(), size.GetHeight()});
        }
        return bitmap.ConvertToImage();
    };
    for (int format : {0, 1, 2, 3, 4}) {
        h.view->GetOptionsBar()->SelectNumberFormat(format);
        BinaryViewHarness::Settle();
        const wxImage runs = paint(true), cells = paint(false);
        ASSERT_EQ(runs.GetWidth(), cells.GetWidth());
        const size_t bytesCount = static_cast<size_t>(runs.GetWidth()) * runs.GetHeight() * 3;
        size_t differing = 0, dark = 0;
        for (size_t i = 0; i < bytesCount; ++i) {
            differing += runs.GetData()[i] != cells.GetData()[i];
            dark += cells.GetData()[i] < 90;
        }
        EXPECT_GT(dark, 3000u) << "the rows show their texts";
        EXPECT_EQ(differing, 0u) << "number format " << format;
    }
    panel->SetTextRuns(true);
}

// The comment command asks with the first comment of the selected rows and bookmarks each of them with the
// answer; the marker menu of a row edits that row's comment and keeps its flags; each is one undoable step
// and a cancelled question changes nothing.
TEST(BinaryView, BookmarkCommentsAreAskedForThroughTheCommandAndTheMarkerMenu) {
    BinaryViewHarness h;
    std::string bytes(400, 'b');
    std::string other = bytes;
    other[50] = 'c';
    h.OpenPaths(h.Write("a.bin", bytes), h.Write("b.bin", other), u"");
    h.view->GetOptionsBar()->SetElementsPerRowText(u"16");
    BinaryViewHarness::Settle();
    CBinaryPanel* panel = h.Panel(1);
    panel->SetFocus();
    BinaryViewHarness::Settle();
    std::vector<std::u16string> offered;
    std::u16string answer;
    bool ok = true;
    h.view->SetCommentQuestion([&](std::u16string& comment) {
        offered.push_back(comment);
        if (ok)
            comment = answer;
        return ok;
    });
    CommandState state;
    state.id = ID_EDIT_BOOKMARK_COMMENT;
    ASSERT_TRUE(h.view->OnUpdateCommand(state));
    EXPECT_TRUE(state.enabled);
    // With the keyboard in a path field the bookmark commands wait.
    h.view->GetPathField(0)->SetFocus();
    BinaryViewHarness::Settle();
    for (uint32_t id : {ID_EDIT_BOOKMARK_COMMENT, ID_EDIT_TOGGLE_BOOKMARK, ID_EDIT_NEXT_BOOKMARK,
                        ID_EDIT_PREVIOUS_BOOKMARK, ID_EDIT_DELETE_BOOKMARKS}) {
        CommandState waiting;
        waiting.id = id;
        ASSERT_TRUE(h.view->OnUpdateCommand(waiting));
        EXPECT_FALSE(waiting.enabled) << id;
    }
    panel->SetFocus();
    BinaryViewHarness::Settle();

    // Rows 2 to 4 selected (the selection ends inside row 4).
    panel->SetSelection(panel->OffsetToPosition(0x25, false), panel->OffsetToPosition(0x43, false), false,
                        false);
    answer = u"header";
    EXPECT_TRUE(h.view->OnCommand(ID_EDIT_BOOKMARK_COMMENT));
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered.back(), u"");
    for (uint64_t row : {2u, 3u, 4u}) {
        EXPECT_EQ(panel->GetRowBookmarkFlags(row, 0x7F), 1u) << row;
        EXPECT_EQ(panel->GetRowBookmarkComment(row), u"header") << row;
    }
    EXPECT_EQ(panel->GetRowBookmarkFlags(5, 0x7F), 0u);

    // The marker of row 3 offers its comment; the new one replaces it and the flags stay.
    uint64_t row = 99;
    const int rowTop = static_cast<int>(3 * panel->GetRowHeight() - panel->GetScrollY());
    ASSERT_TRUE(panel->HitTestBookmarkMarker(ScaleSize(4), rowTop + 2, row));
    EXPECT_EQ(row, 3u);
    EXPECT_FALSE(panel->HitTestBookmarkMarker(ScaleSize(4), rowTop + 2 + 2 * panel->GetRowHeight(), row))
        << "row 5 has no marker";
    EXPECT_FALSE(panel->HitTestBookmarkMarker(ScaleSize(40), rowTop + 2, row)) << "right of the marker";
    answer = u"offsets table";
    EXPECT_TRUE(panel->RunMarkerMenuCommand(ID_BOOKMARKPOPUP_COMMENT, 3));
    EXPECT_EQ(offered.back(), u"header");
    EXPECT_EQ(panel->GetRowBookmarkComment(3), u"offsets table");
    EXPECT_EQ(panel->GetRowBookmarkFlags(3, 0x7F), 1u);
    EXPECT_EQ(panel->GetRowBookmarkComment(2), u"header");

    // Cancelled: nothing changes, and no step (the undo steps below count them).
    ok = false;
    EXPECT_FALSE(panel->RunMarkerMenuCommand(ID_BOOKMARKPOPUP_COMMENT, 3));
    EXPECT_FALSE(panel->EditBookmarkComment());
    EXPECT_EQ(panel->GetRowBookmarkComment(3), u"offsets table");
    // A comment for a row without bookmarks stores nothing.
    panel->SetRowBookmarkComment(7, u"nowhere");
    EXPECT_EQ(panel->GetRowBookmarkFlags(7, 0x7F), 0u);
    EXPECT_EQ(panel->GetRowBookmarkComment(7), u"");

    EXPECT_TRUE(h.view->OnCommand(CPanel::kUndoCommand)); // the empty comment step
    EXPECT_TRUE(h.view->OnCommand(CPanel::kUndoCommand));
    EXPECT_EQ(panel->GetRowBookmarkComment(3), u"header");
    EXPECT_TRUE(h.view->OnCommand(CPanel::kUndoCommand));
    EXPECT_EQ(panel->GetRowBookmarkFlags(3, 0x7F), 0u);
    EXPECT_TRUE(h.view->OnCommand(CPanel::kRedoCommand));
    EXPECT_EQ(panel->GetRowBookmarkComment(4), u"header");
    EXPECT_FALSE(h.document->IsModified());
}

// A right click on the rows hands the side's file to the desktop with the view's commands in the menu,
// enabled and checked as their states say.
TEST(BinaryView, TheContextMenuHandsTheSidesFileToTheDesktopWithTheViewsCommands) {
    BinaryViewHarness h;
    std::string bytes(400, 'b');
    std::string other = bytes;
    other[50] = 'c';
    const std::u16string second = h.Write("b.bin", other);
    h.OpenPaths(h.Write("a.bin", bytes), second, u"");
    struct Item {
        int id;
        bool enabled, checkable, checked;
    };
    std::vector<Item> items;
    std::u16string folder;
    std::vector<std::u16string> names;
    wxWindow* owner = nullptr;
    bool submenuFirst = false, separatorFourth = false;
    h.view->SetShellMenuShower([&](wxWindow* o, const wxPoint&, wxMenu& menu, wxMenu& desktop,
                                   const std::u16string& f, const std::vector<std::u16string>& n) {
        owner = o;
        folder = f;
        names = n;
        submenuFirst = menu.FindItemByPosition(0)->GetSubMenu() == &desktop;
        separatorFourth = menu.FindItemByPosition(3)->IsSeparator();
        for (wxMenuItem* item : menu.GetMenuItems())
            if (!item->IsSeparator() && item->GetSubMenu() == nullptr)
                items.push_back({item->GetId(), item->IsEnabled(), item->IsCheckable(),
                                 item->IsCheckable() && item->IsChecked()});
    });
    CBinaryPanel* panel = h.Panel(1);
    panel->SetFocus();
    BinaryViewHarness::Settle();
    h.view->GoToOffset(0);
    panel->ToggleBookmark();
    panel->ShowContextMenu(ScaleSize(200), 5);
    EXPECT_EQ(owner, h.frame);
    EXPECT_EQ(names, std::vector<std::u16string>{u"b.bin"});
    EXPECT_EQ(std::filesystem::path(std::u16string_view(folder.data(), folder.size())),
              std::filesystem::path(std::u16string_view(second.data(), second.size())).parent_path());
    EXPECT_TRUE(submenuFirst);
    EXPECT_TRUE(separatorFourth);
    auto find = [&items](uint32_t id) {
        auto it =
            std::find_if(items.begin(), items.end(), [id](const Item& i) { return i.id == MenuItemId(id); });
        return it == items.end() ? std::optional<Item>() : std::optional<Item>(*it);
    };
    for (uint32_t id :
         {ID_POPUP_SHOW_IN_EXPLORER2, ID_POPUP_RUN2, ID_PopupOpenSecond, ID_EDIT_NEXT_CHANGE,
          ID_EDIT_PREV_CHANGE, ID_EDIT_TOGGLE_BOOKMARK, ID_EDIT_BOOKMARK_COMMENT, ID_EDIT_SELECT_ALL})
        EXPECT_TRUE(find(id).has_value()) << id;
    EXPECT_TRUE(find(ID_EDIT_NEXT_CHANGE)->enabled) << "a change follows the caret";
    EXPECT_FALSE(find(ID_EDIT_PREV_CHANGE)->enabled) << "none comes before it";
    EXPECT_TRUE(find(ID_EDIT_TOGGLE_BOOKMARK)->checkable);
    EXPECT_TRUE(find(ID_EDIT_TOGGLE_BOOKMARK)->checked) << "the caret's row has a bookmark";
}

// A side that cannot be read says in words which file and the system's reason, with no error code.
TEST(BinaryView, ASideThatCannotBeReadSaysWhyInWords) {
    testing::BinaryViewHarness h;
    const std::u16string file = h.Write("file.bin", std::string(20, 'a'));
    const std::u16string other = h.Write("other.bin", std::string(20, 'b'));
    const std::u16string folder = platform::Utf8ToUtf16(h.dir.Path().string());
    struct Case {
        std::u16string path;
        uint32_t code;
    };
    const Case cases[] = {
        {file + u"/x", ERROR_DIRECTORY},                  // a path through a regular file
        {folder + u"/missing.bin", ERROR_FILE_NOT_FOUND}, // nothing there
    };
    for (const Case& c : cases) {
        h.OpenPaths(c.path, other, u"");
        const std::vector<InformationMessage>& shown =
            h.view->GetPanelBorder(0)->GetInformationPanel().GetQueue();
        ASSERT_EQ(shown.size(), 1u) << platform::Utf16ToUtf8(c.path);
        const std::string text = platform::Utf16ToUtf8(shown[0].text);
        const std::string reason = platform::Utf16ToUtf8(base::GetSystemErrorMessage(c.code));
        ASSERT_FALSE(reason.empty());
        EXPECT_EQ(text, "The file \"" + platform::Utf16ToUtf8(c.path) + "\" could not be read: " + reason);
        EXPECT_EQ(text.find("0x8007"), std::string::npos) << text;
        EXPECT_TRUE(h.view->GetPanelBorder(1)->GetInformationPanel().GetQueue().empty());
    }
}

} // namespace
} // namespace ondrix::konfa
