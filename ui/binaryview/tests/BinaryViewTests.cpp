// The binary view over real files on a private X server: what the panels show against cmp, the options
// bar, going to an offset, linked scrolling and the short last element.
#include "engine/binary/BinaryEngine.h"
#include "ui/binaryview/BinaryControlPanel.h"
#include "ui/binaryview/tests/support/BinaryViewFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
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
        if (width == 1800)
            EXPECT_EQ(bar->GetRowCount(), 1) << "a wide window keeps the bar one row";
        if (width == 420)
            EXPECT_GT(bar->GetRowCount(), 1) << "a narrow window wraps the bar";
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

} // namespace
} // namespace ondrix::konfa
