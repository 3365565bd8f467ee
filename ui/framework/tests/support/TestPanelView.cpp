// A panel view over a generated comparison, for the window tests, the screenshots and the benchmark.
#include "ui/framework/tests/support/TestPanelView.h"

#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/TextContext.h"
#include "ui/framework/WxCanvas.h"

#include <wx/dcmemory.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

// Widening char by char is right here because std::to_string yields only ASCII digits and a minus
// sign.
std::u16string Number(int64_t value) {
    std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// A border whose panel scrolls both ways and that follows its view's stacking.
class TestBorder : public CPanelBorder {
public:
    TestBorder(CPanelComparisonView* view, int side) : CPanelBorder(view, side), m_view(view) {}
    bool HasHorizontalScrollBar() const override { return true; }
    // Asks the view at each call instead of keeping a copy, so a change of layout reaches the
    // border without being passed on.
    bool IsStackedLayout() const override { return m_view->IsStackedLayout(); }

private:
    CPanelComparisonView* m_view;
};

// GetLineText indexes this array with line % 8, so the array and that divisor have to change
// together.
const char16_t* const kWords[] = {u"alpha",   u"beta", u"gamma", u"delta",
                                  u"epsilon", u"zeta", u"eta",   u"theta"};

} // namespace

TestComparison::TestComparison(int64_t middleLines, int64_t period, bool threeWay) : m_threeWay(threeWay) {
    using engine::ChangeRecord;
    using engine::LineState;
    auto generate = [&](std::vector<ChangeRecord>& records, int middleSide, int64_t firstRun, int firstKind) {
        int64_t middle = 0, other = 0;
        int kind = firstKind;
        int64_t run = firstRun;
        while (middle < middleLines) {
            // Clipped to what is left of side 1, so that the records cover exactly middleLines
            // lines there. The blocks below clip their side 1 count for the same reason.
            int64_t u = std::min(run, middleLines - middle);
            if (middleSide == 1)
                records.emplace_back(other, middle, u, u, LineState(0));
            else
                records.emplace_back(middle, other, u, u, LineState(0));
            middle += u;
            other += u;
            run = period;
            // A run that reaches the end of side 1 is the last record; without this check a block
            // with no lines left on side 1 would follow it.
            if (middle >= middleLines)
                break;
            int64_t countMiddle = 0, countOther = 0;
            int state = 0;
            switch (kind % 3) {
            case 0: // changed lines on both sides
                // Only side 1 is clipped. With one line left there the block pairs 1 line with 3,
                // which gives a changed block of unequal heights.
                countMiddle = std::min<int64_t>(3, middleLines - middle);
                countOther = 3;
                state = 1;
                break;
            // In pair 0 the right side is side 1, so the two lines count there; in pair 1 the
            // right side is side 2 and side 1 gets an empty range. The next case mirrors this.
            case 1: // lines only on the pair's right side
                countMiddle = middleSide == 1 ? std::min<int64_t>(2, middleLines - middle) : 0;
                countOther = middleSide == 1 ? 0 : 2;
                state = 2;
                break;
            default: // lines only on the pair's left side
                countMiddle = middleSide == 0 ? std::min<int64_t>(2, middleLines - middle) : 0;
                countOther = middleSide == 0 ? 0 : 2;
                state = 3;
                break;
            }
            // Moves on to the next kind of block, so the kinds come round in turn from firstKind.
            ++kind;
            if (middleSide == 1)
                records.emplace_back(other, middle, countOther, countMiddle, LineState(state));
            else
                records.emplace_back(middle, other, countMiddle, countOther, LineState(state));
            middle += countMiddle;
            other += countOther;
        }
        return other;
    };
    // Side 1 is given, while the counts of the other sides result from their blocks. In a two-way
    // comparison side 2 keeps 0 lines and pair 1 has no records.
    m_lineCount[1] = middleLines;
    m_lineCount[0] = generate(m_changes[0], 1, period, 0);
    // Pair 1 starts with half a run and with another kind of block, so its first block differs
    // from pair 0's. The lower bound of 1 matters for a period of 1, where the half would be 0.
    if (threeWay)
        m_lineCount[2] = generate(m_changes[1], 0, std::max<int64_t>(1, period / 2), 1);
}

// Each side's line count is the furthest end of its records, so lines after the last record do not
// exist for this comparison. The records must be in ascending order on both sides, because Find
// searches them by bisection.
TestComparison::TestComparison(std::vector<engine::ChangeRecord> pair0) : m_threeWay(false) {
    m_changes[0] = std::move(pair0);
    for (const engine::ChangeRecord& record : m_changes[0]) {
        m_lineCount[0] =
            std::max<int64_t>(m_lineCount[0], static_cast<int64_t>(record.start[0] + record.count[0]));
        m_lineCount[1] =
            std::max<int64_t>(m_lineCount[1], static_cast<int64_t>(record.start[1] + record.count[1]));
    }
}

// Returns the index of the record that holds the line on the given side, or records.size() if none
// does. The bisection finds the first record that starts after the line, so the candidate is the
// one before it.
size_t TestComparison::Find(const std::vector<engine::ChangeRecord>& records, int side, int64_t line) {
    auto it =
        std::upper_bound(records.begin(), records.end(), line, [side](int64_t value, const auto& record) {
            return value < static_cast<int64_t>(record.start[side]);
        });
    while (it != records.begin()) {
        const engine::ChangeRecord& record = *(it - 1);
        if (line < static_cast<int64_t>(record.start[side] + record.count[side]))
            return static_cast<size_t>(it - 1 - records.begin());
        // A record with lines that end before the wanted one stops the search: in ordered records
        // the earlier ones end no later. Only empty records, which cannot hold a line, are stepped
        // over.
        if (record.count[side] != 0)
            break;
        --it; // an empty range on this side starts where the next one does
    }
    return records.size();
}

// Side 1 is looked up as the right side of pair 0, so a line there that differs only from side 2
// has state 0. A line outside the records has state 0 too.
int TestComparison::GetLineState(int side, int64_t line) const {
    int pair = side == 2 ? 1 : 0;
    int sideOfPair = side == 0 ? 0 : 1;
    const auto& records = m_changes[static_cast<size_t>(pair)];
    size_t i = Find(records, sideOfPair, line);
    return i < records.size() ? records[i].flags & 0x3 : 0;
}

std::u16string TestComparison::GetLineText(int side, int64_t line) const {
    int state = GetLineState(side, line);
    std::u16string text = kWords[line % 8];
    text += u" line ";
    text += Number(line + 1);
    if (state == 1)
        text += side == 0 ? u" = old value;" : u" = new value;";
    else if (state != 0)
        text += u" only here";
    return text;
}

// Keeps the offset within the record, but stops at the last line of the counterpart. In a block of
// 1 line against 3, the third line maps to the single one. If the counterpart is empty, the result
// is the line where the gap lies. A line outside the records maps to its own number.
int64_t TestComparison::MapLine(int pair, int fromSideOfPair, int64_t line) const {
    const auto& records = m_changes[static_cast<size_t>(pair)];
    size_t i = Find(records, fromSideOfPair, line);
    if (i == records.size())
        return line;
    const engine::ChangeRecord& record = records[i];
    int to = 1 - fromSideOfPair;
    int64_t offset = line - static_cast<int64_t>(record.start[fromSideOfPair]);
    int64_t count = static_cast<int64_t>(record.count[to]);
    return static_cast<int64_t>(record.start[to]) + std::min(offset, std::max<int64_t>(count - 1, 0));
}

// Runs from the constructor body of the view, whose comparison reference is bound by then, so the
// line count can be read here.
TestTextPanel::TestTextPanel(wxWindow* parent, TestPanelView* view, int side)
    : CScrollingPanel(parent, view, side), m_testView(view) {
    std::optional<LogFont> font;
    if (auto resources = GetGlobalResources())
        font = resources->GetStateFont(0);
    // The height is a divisor in AlignPanel, Draw and the view's GetLineAtY, so it must not be 0.
    m_lineHeight = std::max(1, GetFontLineHeight(font));
    // Measuring text needs a device context with a bitmap selected; one pixel is enough because
    // nothing is drawn.
    wxBitmap bitmap(1, 1);
    wxMemoryDC dc(bitmap);
    WxCanvas canvas(dc);
    if (font)
        canvas.SelectFont(*font);
    m_charWidth = std::max(1, canvas.MeasureText(u"0").width);
    int digits =
        static_cast<int>(Number(std::max<int64_t>(1, view->GetComparison().GetLineCount(side))).size());
    // One character wider than the largest line number: 1200 lines need 4 digits and get 5 widths.
    // The width is set once, from the line count at construction.
    m_gutter = (digits + 1) * m_charWidth;
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // Lets the other handlers of the size event run as well.
        event.Skip();
        UpdateExtents();
    });
}

int64_t TestTextPanel::GetLineCount(int side) const {
    return m_testView->GetComparison().GetLineCount(side);
}

int TestTextPanel::AdjustScroll(int&, int&, int& width, int& height, int) {
    // The text area has a fixed width of 90 characters beside the gutter, whatever the lines hold.
    width = ScaleSize(14) + m_gutter + 90 * m_charWidth;
    // The product is formed in 64 bits and capped before it becomes an int. At 20 pixels a line,
    // 100 million lines would need 2,000,000,000 pixels and get 1,073,741,823.
    height = static_cast<int>(std::min<int64_t>(GetLineCount(m_side) * m_lineHeight, INT32_MAX / 2));
    return 0;
}

void TestTextPanel::UpdateExtents() {
    ScrollTo(m_x, m_y, 0);
}

void TestTextPanel::AlignPanel(CScrollingPanel* other) {
    if (other == nullptr || other == this)
        return;
    int otherSide = other->GetSide();
    const TestComparison& comparison = m_testView->GetComparison();
    int64_t line = m_y / m_lineHeight;
    int offset = m_y % m_lineHeight;
    int64_t mapped = line;
    if (std::abs(otherSide - m_side) == 1) {
        // Neighbouring sides share the pair numbered like the lower of the two: sides 1 and 2 are
        // pair 1.
        int pair = std::min(otherSide, m_side);
        mapped = comparison.MapLine(pair, m_side > otherSide ? 1 : 0, line);
    } else {
        mapped = comparison.MapLine(1, 0, comparison.MapLine(0, m_side == 0 ? 0 : 1, line));
    }
    other->ScrollTo(m_x, static_cast<int>(mapped * m_lineHeight + offset), kSkipAdjust);
}

// Paints in layers: the background, the lines, then the gutter over them. The gutter has to come
// after the text, since text scrolled to the left runs into its area.
void TestTextPanel::Draw(ICanvas& canvas, const Rect& update) {
    const TestComparison& comparison = m_testView->GetComparison();
    const CKonfaConfig& config = m_testView->GetConfig();
    Colour background = static_cast<Colour>(config.longs[longsetting::kUnchangedBgnd]);
    canvas.FillRect(update, background);
    int strip = ScaleSize(14) + m_gutter;
    wxSize client = GetClientSize();
    int64_t count = GetLineCount(m_side);
    // The first line is rounded down and the end is rounded up, so partly visible lines are drawn.
    // With position 30, an update from 0 to 100 and 20 pixels a line, the lines are 1 to 6.
    int64_t first = std::max<int64_t>(0, (m_y + update.top) / m_lineHeight);
    int64_t last = std::min<int64_t>(count, (m_y + update.bottom + m_lineHeight - 1) / m_lineHeight);
    {
        // The inner block ends the context before the gutter sets its own font and colour on the
        // same canvas.
        auto context = CreateSharedTextContext(canvas);
        for (int64_t line = first; line < last; ++line) {
            int top = static_cast<int>(line * m_lineHeight - m_y);
            int state = comparison.GetLineState(m_side, line);
            // The state colour spans the visible width and ignores the horizontal scroll position;
            // only the text moves by m_x.
            context->FillStateBackground(state, state, strip, client.GetWidth(), top, top + m_lineHeight);
            context->SelectStyle(state);
            canvas.DrawText(strip + ScaleSize(4) - m_x, top, comparison.GetLineText(m_side, line));
        }
    }
    Colour gutterColour = MakeRgb(240, 240, 240);
    canvas.FillRect({0, update.top, strip, update.bottom}, gutterColour);
    if (auto resources = GetGlobalResources(); resources && resources->GetStateFont(0))
        canvas.SelectFont(*resources->GetStateFont(0));
    canvas.SetTextColour(MakeRgb(128, 128, 128));
    for (int64_t line = first; line < last; ++line) {
        std::u16string number = Number(line + 1);
        int top = static_cast<int>(line * m_lineHeight - m_y);
        // Aligns the number to the right by its digit count, leaving half a character before the
        // text. This relies on digits being as wide as the measured "0".
        canvas.DrawText(strip - m_charWidth / 2 - static_cast<int>(number.size()) * m_charWidth, top, number);
    }
}

// The comparison is held by reference and must outlive the view. Three panels are created even for
// two sides; SetPanelCount then sets how many are in use.
TestPanelView::TestPanelView(wxWindow* parent, CKonfaConfig& config, TestComparison& comparison)
    : CPanelComparisonView(parent, config), m_comparison(comparison) {
    for (int side = 0; side < 3; ++side) {
        auto* border = new TestBorder(this, side);
        auto* panel = new TestTextPanel(border, this, side);
        border->SetPanel(side, panel);
        SetPanel(side, border, panel);
    }
    for (int i = 0; i < 2; ++i)
        m_lines[static_cast<size_t>(i)] = new CLinesWin(this, this, i, this);
    SetPanelCount(comparison.IsThreeWay() ? 3 : 2);
    SetPathEditTexts(u"/home/user/project/release-1/notes.txt", u"/home/user/project/release-2/notes.txt",
                     comparison.IsThreeWay() ? u"/home/user/project/release-3/notes.txt" : u"");
}

TestPanelView::~TestPanelView() {
    // The linking windows and panels read this view's lines while they go.
    DestroyChildren();
    m_lines = {};
}

// The unchecked cast holds because the constructor puts a TestTextPanel on all three sides.
TestTextPanel* TestPanelView::GetTestPanel(int side) const {
    return static_cast<TestTextPanel*>(GetPanel(side));
}

void TestPanelView::Recompare(int side, bool flag) {
    CPanelComparisonView::Recompare(side, flag);
    // Noted after the base class has acted, so tests can read which sides were asked for and in
    // what order.
    m_recompares.push_back({side, flag});
}

// Hands the queued messages over once: they are removed, and a second call for the side returns an
// empty set.
CPanelComparisonView::SideMessages TestPanelView::TakeSideMessages(int side) {
    auto it = m_messages.find(side);
    if (it == m_messages.end())
        return {};
    SideMessages messages = std::move(it->second);
    m_messages.erase(it);
    return messages;
}

// Not capped, unlike the height in AdjustScroll, so for very long comparisons it can exceed the
// panel's scroll height.
int64_t TestPanelView::GetContentHeight(int panel) const {
    return m_comparison.GetLineCount(panel) * GetTestPanel(panel)->GetLineHeight();
}

const std::vector<engine::ChangeRecord>& TestPanelView::GetChanges(int pair) const {
    return m_comparison.GetChanges(pair);
}

int64_t TestPanelView::GetChangeTop(int pair, int sideOfPair, size_t change) const {
    const engine::ChangeRecord& record = m_comparison.GetChanges(pair)[change];
    // Pair and side of pair add up to the panel: side 0 of pair 1 is panel 1, the middle one.
    return static_cast<int64_t>(record.start[sideOfPair]) * GetTestPanel(pair + sideOfPair)->GetLineHeight();
}

int64_t TestPanelView::GetChangeBottom(int pair, int sideOfPair, size_t change) const {
    const engine::ChangeRecord& record = m_comparison.GetChanges(pair)[change];
    // The bottom is exclusive, the top of the line after the block. For a side without lines it
    // equals GetChangeTop.
    return static_cast<int64_t>(record.start[sideOfPair] + record.count[sideOfPair]) *
           GetTestPanel(pair + sideOfPair)->GetLineHeight();
}

int64_t TestPanelView::GetLineY(int panel, int64_t line) const {
    // Measured from the top of the content; the scroll position is not subtracted.
    return line * GetTestPanel(panel)->GetLineHeight();
}

int64_t TestPanelView::GetScrollPosition(int panel) const {
    return GetTestPanel(panel)->GetScrollY();
}

int64_t TestPanelView::GetPageHeight(int panel) const {
    return GetTestPanel(panel)->GetClientSize().GetHeight();
}

int TestPanelView::GetPanelTop(int panel) const {
    // The linking windows start level with the borders' inner edge; the information bar pushes the panel
    // down.
    return GetTestPanel(panel)->GetPosition().y - GetPanelBorder(panel)->GetFrameWidth();
}

int64_t TestPanelView::GetLineAtY(int panel, int64_t y) const {
    // The result is not limited to existing lines: a y below the content gives a number past the
    // last line.
    return y / GetTestPanel(panel)->GetLineHeight();
}

void TestPanelView::ScrollPanelLine(int panel, bool down) {
    TestTextPanel* p = GetTestPanel(panel);
    int step = p->GetLineHeight();
    p->ScrollTo(p->GetScrollX(), p->GetScrollY() + (down ? step : -step), CScrollingPanel::kRepaintNow);
}

} // namespace ondrix::konfa
