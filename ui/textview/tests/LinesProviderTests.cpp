// What the linking windows and change maps read of the text view.
#include "foundation/StringIds.h"
#include "settings/SettingIds.h"
#include "ui/textview/tests/support/TextViewFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

// What the linking windows and change maps read of the text view: where each change block starts and ends
// on each side when padding keeps the blocks level, lines at a height, and the marked lines.

namespace ondrix::konfa {
namespace {

using testing::TextViewHarness;

std::string Lines(const char* prefix, int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += std::string(prefix) + " " + std::to_string(i) + "\n";
    return text;
}

struct LinesProvider : ::testing::Test {
    TextViewHarness h;
    ILinesProvider* provider = nullptr;
    int lineHeight = 0;

    void Open(bool padding) {
        h.shell.settings.longs[longsetting::kWrapText] = 0;
        h.shell.settings.longs[longsetting::kInsertVerticalPadding] = padding ? 1 : 0;
        // Lines 3-5 of the left file are removed; its line 9 is three lines on the right.
        std::string left =
            Lines("same", 1, 3) + Lines("gone", 1, 3) + Lines("same", 4, 6) + "one\n" + Lines("same", 7, 12);
        std::string right =
            Lines("same", 1, 3) + Lines("same", 4, 6) + "three a\nthree b\nthree c\n" + Lines("same", 7, 12);
        h.Open(left, right);
        provider = h.view->GetLinesProvider();
        lineHeight = h.view->GetLayout().lineHeight;
    }
    // The pair's record with this report state.
    size_t Record(engine::LineState state) {
        const auto& changes = provider->GetChanges(0);
        for (size_t i = 0; i < changes.size(); ++i)
            if (changes[i].GetReportState() == state)
                return i;
        ADD_FAILURE() << "no record of state " << int(state);
        return 0;
    }
};

TEST_F(LinesProvider, BlocksEndWhereTheirLinesEndNotBelowThePadding) {
    Open(true);
    const auto& changes = provider->GetChanges(0);
    size_t removed = Record(engine::DiffConstants::Removed);
    size_t changed = Record(engine::DiffConstants::Changed);
    // Copies: the records are packed.
    const uint64_t removedLeft = changes[removed].count[0];
    const uint64_t changedLeft = changes[changed].count[0], changedRight = changes[changed].count[1];
    ASSERT_EQ(removedLeft, 3u);
    ASSERT_EQ(changedLeft, 1u);
    ASSERT_EQ(changedRight, 3u);
    // The padding is there: the lines after each block are level.
    EXPECT_EQ(provider->GetLineY(0, 6), provider->GetLineY(1, 3));
    EXPECT_EQ(provider->GetLineY(0, 10), provider->GetLineY(1, 9));
    EXPECT_GT(provider->GetLineY(1, 3), provider->GetLineY(1, 2) + lineHeight);

    // The removed lines: three lines on the left; on the right, where its line 3 ends, above the gap.
    EXPECT_EQ(provider->GetChangeTop(0, 0, removed), provider->GetLineY(0, 3));
    EXPECT_EQ(provider->GetChangeBottom(0, 0, removed), provider->GetLineY(0, 3) + 3 * lineHeight);
    EXPECT_EQ(provider->GetChangeTop(0, 1, removed), provider->GetLineY(1, 2) + lineHeight);
    EXPECT_EQ(provider->GetChangeBottom(0, 1, removed), provider->GetLineY(1, 2) + lineHeight);

    // One line against three: the left block ends after its one line, not at the padded end.
    EXPECT_EQ(provider->GetChangeTop(0, 0, changed), provider->GetLineY(0, 9));
    EXPECT_EQ(provider->GetChangeBottom(0, 0, changed), provider->GetLineY(0, 9) + lineHeight);
    EXPECT_EQ(provider->GetChangeBottom(0, 1, changed), provider->GetLineY(1, 6) + 3 * lineHeight);
    EXPECT_EQ(provider->GetChangeTop(0, 1, changed), provider->GetChangeTop(0, 0, changed));
}

TEST_F(LinesProvider, WithoutPaddingBlocksFollowTheirLines) {
    Open(false);
    size_t removed = Record(engine::DiffConstants::Removed);
    size_t changed = Record(engine::DiffConstants::Changed);
    EXPECT_EQ(provider->GetChangeTop(0, 1, removed), provider->GetLineY(1, 3));
    EXPECT_EQ(provider->GetChangeBottom(0, 1, removed), provider->GetLineY(1, 3));
    EXPECT_EQ(provider->GetChangeBottom(0, 0, changed), provider->GetLineY(0, 10));
    EXPECT_EQ(provider->GetChangeBottom(0, 1, changed), provider->GetLineY(1, 9));
}

TEST_F(LinesProvider, LinesAtAHeightAndMarkedLines) {
    Open(true);
    EXPECT_EQ(provider->GetLineAtY(0, -40), 0);
    EXPECT_EQ(provider->GetLineAtY(0, provider->GetLineY(0, 7) + 1), 7);
    EXPECT_EQ(provider->GetLineAtY(1, provider->GetLineY(1, 7) + lineHeight - 1), 7);
    h.Panel(1)->SetMarkers(4, 6, 0x01, 0x01, false, {});
    h.Panel(1)->SetMarkers(8, 9, 0x60, 0x60, false, {});
    std::vector<std::tuple<int64_t, int64_t, uint32_t>> marked;
    provider->ForEachBookmark(
        1, [&](int64_t first, int64_t end, uint32_t flags) { marked.emplace_back(first, end, flags); });
    EXPECT_EQ(marked, (std::vector<std::tuple<int64_t, int64_t, uint32_t>>{
                          {4, 5, 0x01u}, {5, 6, 0x01u}, {8, 9, 0x60u}}));
}

// The whole text of a side, as automation reads and replaces it.
struct SideText : ::testing::Test {
    TextViewHarness h;
    int Blocks(engine::LineState state) {
        int n = 0;
        for (const engine::ChangeRecord& record : h.Result().changes[0])
            n += record.GetReportState() == state ? 1 : 0;
        return n;
    }
};

TEST_F(SideText, ReplacingASideComparesItAgainAtOnce) {
    h.Open("same\nleft\nend\n", "same\nleft\nend");
    EXPECT_EQ(h.view->GetSideText(1), u"same\nleft\nend");
    ASSERT_TRUE(h.view->SetSideText(1, u"same\nright\nend\nmore\n"));
    EXPECT_FALSE(h.view->IsPostEditRefreshArmed());
    EXPECT_FALSE(h.document->HasRunningJobs());
    EXPECT_EQ(h.view->GetSideText(1), u"same\nright\nend\nmore\n");
    EXPECT_EQ(Blocks(engine::DiffConstants::Changed), 1);
    EXPECT_EQ(Blocks(engine::DiffConstants::Inserted), 1);
    EXPECT_EQ(h.document->GetCommandManager().GetUndoName(),
              base::LoadResourceString(stringid::kReplaceText));
    // An empty text leaves the side without text (one empty line for the caret): nothing is the same.
    ASSERT_TRUE(h.view->SetSideText(1, u""));
    EXPECT_EQ(h.view->GetSideText(1), u"");
    EXPECT_LE(h.Result().lines[1].Size(), 1u);
    EXPECT_EQ(Blocks(engine::DiffConstants::Unchanged), 0);
    EXPECT_EQ(h.Result().changes[0].size(), 1u);
    // Undone, the text is back.
    h.view->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(h.view->GetSideText(1), u"same\nright\nend\nmore\n");
}

TEST_F(SideText, AReadOnlySideIsRefusedWithoutAQuestion) {
    h.Open("a\n", "b\n");
    h.document->SetReadOnlyOverride(0, true);
    EXPECT_FALSE(h.view->SetSideText(0, u"changed\n"));
    EXPECT_TRUE(h.services->asked.empty());
    EXPECT_EQ(h.view->GetSideText(0), u"a\n");
    // The settings allow editing read-only files.
    h.shell.settings.longs[76] = 1;
    EXPECT_TRUE(h.view->SetSideText(0, u"changed\n"));
    EXPECT_EQ(h.view->GetSideText(0), u"changed\n");
    EXPECT_TRUE(h.services->asked.empty());
}

TEST_F(LinesProvider, CorrespondingLinesGoThroughTheirBlockInProportion) {
    h.shell.settings.longs[longsetting::kWrapText] = 0;
    // Ten lines of the left file stand against five of the right.
    h.Open(Lines("same", 1, 3) + Lines("ten", 1, 10) + Lines("same", 4, 6),
           Lines("same", 1, 3) + Lines("five", 1, 5) + Lines("same", 4, 6));
    provider = h.view->GetLinesProvider();
    EXPECT_EQ(provider->GetSideLineCount(0), 16);
    EXPECT_EQ(provider->GetSideLineCount(1), 11);
    EXPECT_EQ(provider->GetLineCount(1), 11);
    const auto& changes = provider->GetChanges(0);
    ASSERT_TRUE(std::any_of(changes.begin(), changes.end(), [](const engine::ChangeRecord& record) {
        return record.start[0] == 3 && record.count[0] == 10 && record.start[1] == 3 && record.count[1] == 5;
    })) << "one block of ten lines against five";
    struct Case {
        int side;
        int64_t line;
        int64_t expected;
    } cases[] = {
        {0, 1, 1},   // before the block, line for line
        {0, 3, 3},   // the block's first line
        {0, 7, 5},   // offset 4 of 10 is offset 2 of 5
        {0, 8, 6},   // offset 5 of 10 is offset 3 of 5: half rounds up
        {0, 12, 8},  // offset 9 of 10 rounds to 5: the line after the block
        {0, 13, 8},  // after the block
        {1, 5, 7},   // offset 2 of 5 is offset 4 of 10
        {0, 16, 11}, // past every line: the other file's count
        {1, 40, 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(provider->GetCorrespondingLine(c.side, c.line, 0), c.expected)
            << "side " << c.side << " line " << c.line;
    // A text comparison's hint positions are its lines.
    EXPECT_EQ(provider->HintPositionToLine(1, 9), 9);
    EXPECT_EQ(provider->LineToHintPosition(1, 9), 9);
}

} // namespace
} // namespace ondrix::konfa
