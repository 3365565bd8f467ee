// One side of a text comparison.
#include "ui/textview/FilePanel.h"
#include "settings/SettingIds.h"
#include "ui/framework/UiText.h"
#include "ui/textview/LineMarkerMenu.h"

#include "documents/FileComparisonDoc.h"
#include "documents/MergeCommands.h"
#include "documents/TextCommands.h"
#include "documents/TextSearch.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/ClipboardText.h"
#include "ui/framework/Colours.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/framework/LineMarkerIcons.h"
#include "ui/framework/MenuItemIds.h"
#include "ui/framework/SidePopupMenu.h"
#include "ui/framework/TextContext.h"
#include "ui/framework/WxCanvas.h"
#include "ui/textview/FileComparisonView.h"
#include "ui/textview/LineMarks.h"
#include "ui/textview/MergeDecisions.h"
#include "ui/textview/StyledLine.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcmemory.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <climits>
#include <cwctype>

namespace ondrix::konfa {

namespace {

// The decimal digits are plain ASCII, so each char widens to exactly one UTF-16 unit. Paint uses
// this for the line numbers and for the count of omitted lines.
std::u16string Decimal(int64_t value) {
    std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// Letters, digits and the underscore make up words for word movement and for double clicks. What
// counts as a letter beyond ASCII follows the C locale, because iswalnum does.
bool IsWordCharacter(char16_t c) {
    return c == u'_' || std::iswalnum(static_cast<wint_t>(c));
}

Colour SystemColour(wxSystemColour which) {
    return ColourOf(wxSystemSettings::GetColour(which));
}

} // namespace

// Typed input arrives in two stages: OnKeyDownEdit sees the key first and, unless it handles the
// key itself, skips the event so that OnChar gets the character. Mouse presses come in through
// HandleLeftButtonDown, and their motion and release are passed on to m_drag. Edits from any of
// these paths end in ReplaceSelection, which hands a command to the document instead of changing
// text here.
CFilePanel::CFilePanel(wxWindow* parent, CFileComparisonView* view, int side)
    : CTextPanel(parent, view, side), m_fileView(view) {
    Bind(wxEVT_CHAR, &CFilePanel::OnChar, this);
    Bind(wxEVT_KEY_DOWN, &CFilePanel::OnKeyDownEdit, this);
    Bind(wxEVT_CONTEXT_MENU, &CFilePanel::OnContextMenu, this);
    Bind(wxEVT_MOTION, &CFilePanel::OnMotion, this);
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
        // The event is skipped before the drag is told, so other handlers of the button release
        // still run.
        event.Skip();
        m_drag.Release(event.GetX(), event.GetY());
    });
    m_mergeButtons.BindMouse();
    // The mouse's back and forward buttons move this panel's caret to the previous and the next change, as
    // Ctrl+Page Up and Ctrl+Page Down do. Each release counts: the toolkit turns a quick second press into a
    // double click, which would otherwise be lost.
    Bind(wxEVT_AUX1_UP, [this](wxMouseEvent&) { GoToPreviousChange(true, false); });
    Bind(wxEVT_AUX2_UP, [this](wxMouseEvent&) { GoToNextChange(true, false); });
    // Modifier keys held while the window loses the focus count no longer.
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        // GetWindow is null when the focus leaves for another program. If it moves to another
        // window inside the view, the modifier state stays, since the user may still be holding
        // the key while going from one side to the other.
        event.Skip();
        wxWindow* next = event.GetWindow();
        if (next == nullptr || !m_fileView->IsDescendant(next))
            m_fileView->SetMergeModifierState(0);
    });
    // The window takes ownership of the drop target, so nothing here deletes it.
    SetDropTarget(m_drag.MakeDropTarget());
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        // With wrapping on, the row breaks depend on the panel's width, so a resize makes this
        // side's line heights stale and they are laid out again. Without wrapping the heights do
        // not depend on the width and the layout is kept.
        if (HasEngineResult() && IsWrapText()) {
            m_fileView->GetLayout().RelayoutSide(*this, m_fileView->GetResult(),
                                                 m_fileView->IsThreeWayComparison(), m_fileView->GetConfig());
            m_expanded.Invalidate();
        }
        // The current position is asked for again because the new size may change how far the
        // panel can scroll. This runs with or without wrapping, and after the relayout so that it
        // works with the new heights.
        ScrollTo(m_x, m_y, 0);
    });
}

CFilePanel::~CFilePanel() {
    m_mergeButtons.GetMergingTip().Close();
}

// A canvas on a small bitmap that measures, hit-tests and places the caret without a paint.
struct CFilePanel::Measuring {
    // The order of these members matters. The device context draws on the bitmap and the canvas
    // uses the device context, so they must be built in this order, and they are destroyed in the
    // reverse one.
    wxBitmap bitmap{1, 1};
    wxMemoryDC dc{bitmap};
    WxCanvas canvas{dc};
};

// The canvas is made on the first request and then reused, so hit tests and caret moves do not
// create a bitmap each time. RunStyledLine relies on it staying around when it keeps line layouts.
ICanvas& CFilePanel::MeasuringCanvas() {
    if (!m_measuring)
        m_measuring = std::make_unique<Measuring>();
    return m_measuring->canvas;
}

// Null means there is no result yet or the line lies outside this side, so callers must test for
// it. The pointer leads into the view's current result and must not be held beyond the life of
// that result.
const engine::Line* CFilePanel::GetLine(int64_t line) const {
    const engine::DiffTextLines* result = m_fileView->GetResult();
    if (result == nullptr || line < 0 ||
        line >= static_cast<int64_t>(result->lines[static_cast<size_t>(m_side)].Size()))
        return nullptr;
    return &result->lines[static_cast<size_t>(m_side)].At(static_cast<uint64_t>(line));
}

// This gives the text without its line ending: the stored text includes the ending, and the
// content length stops before it. Use the line's own text where the ending matters, as
// GetSelectedText does.
std::u16string CFilePanel::GetLineText(int64_t line) const {
    const engine::Line* l = GetLine(line);
    return l == nullptr ? std::u16string() : l->text.substr(0, static_cast<size_t>(l->GetContentLength()));
}

// Side 0 has no side before it, so its state comes from the comparison with the next side. Sides 1
// and 2 use the comparison with the side before them.
int CFilePanel::GetLineStateA(const engine::Line& line) const {
    return m_side == 0 ? line.GetStateAgainstNext() : line.GetStateAgainstPrevious();
}

// Only the middle side of a three-way comparison has a second state of its own, against side 2.
// Elsewhere this equals state A, so callers can pass both without asking how many sides there are.
int CFilePanel::GetLineStateB(const engine::Line& line) const {
    if (m_side == 1 && m_fileView->IsThreeWayComparison())
        return line.GetStateAgainstNext();
    return GetLineStateA(line);
}

// Pair 0 joins sides 0 and 1, pair 1 joins sides 1 and 2, so m_side - pair tells whether this side
// is the first or second of the pair. A pair this side has no part in, or a missing result, gives
// the line back unchanged.
int64_t CFilePanel::GetCorrespondingLine(int64_t line, int pair) const {
    const engine::DiffTextLines* result = m_fileView->GetResult();
    const int sideOfPair = m_side - pair;
    if (result == nullptr || pair < 0 || pair > 1 || sideOfPair < 0 || sideOfPair > 1)
        return line;
    const size_t here = static_cast<size_t>(sideOfPair), there = 1 - here;
    const int64_t ownCount = static_cast<int64_t>(result->lines[static_cast<size_t>(m_side)].Size());
    const int64_t otherCount =
        static_cast<int64_t>(result->lines[static_cast<size_t>(pair + static_cast<int>(there))].Size());
    const std::vector<engine::ChangeRecord>& records = result->changes[static_cast<size_t>(pair)];
    if (records.empty())
        return MulDiv(otherCount + 1, line, ownCount + 1);
    // The last block that starts at or before the line on this side.
    auto after = std::upper_bound(
        records.begin(), records.end(), static_cast<uint64_t>(std::max<int64_t>(line, 0)),
        [here](uint64_t n, const engine::ChangeRecord& record) { return n < record.start[here]; });
    // No block starts at or before the line. The answer is then the other side's line count, which
    // is one past its last line, so callers must accept an index that has no line.
    if (after == records.begin())
        return otherCount;
    const engine::ChangeRecord& block = *std::prev(after);
    const int64_t start = static_cast<int64_t>(block.start[here]),
                  count = static_cast<int64_t>(block.count[here]);
    const int64_t otherStart = static_cast<int64_t>(block.start[there]);
    // A block without lines on this side is a mere insertion point. The line standing at that
    // point goes to the start of the other side's lines, and a later line goes to the end of the
    // other side.
    if (count == 0)
        return line == start ? otherStart : otherCount;
    if (line >= start + count)
        return otherCount;
    return otherStart + MulDiv(static_cast<int64_t>(block.count[there]), line - start, count);
}

bool CFilePanel::HasEngineResult() const {
    return m_fileView->GetResult() != nullptr;
}

int64_t CFilePanel::GetLineCount(int side) const {
    const engine::DiffTextLines* result = m_fileView->GetResult();
    return result == nullptr ? 0 : static_cast<int64_t>(result->lines[static_cast<size_t>(side)].Size());
}

int CFilePanel::GetLineHeight() const {
    return m_fileView->GetLayout().lineHeight;
}

int CFilePanel::GetLineNumberWidth() const {
    return m_fileView->GetLayout().gutterWidths[static_cast<size_t>(m_side)];
}

bool CFilePanel::IsWrapText() const {
    return m_fileView->GetConfig().longs[longsetting::kWrapText] != 0;
}

// The bar that stands for a run of hidden lines is missing when compacting is off, a thin 2-unit
// strip when the omitted-lines row is off, and a full text row when it is on. GetLineTop and Paint
// both add this height above a line, so they must take it from here to agree.
int CFilePanel::GetCollapsedBarHeight() const {
    const CKonfaConfig& config = m_fileView->GetConfig();
    if (config.longs[longsetting::kCompactUnchangedBlocks] == 0)
        return 0;
    if (config.longs[longsetting::kShowOmittedLinesRow] == 0)
        return ScaleSize(2);
    return GetLineHeight();
}

// The strip holds the mark for concealed changes and one merge button column per neighbouring
// side, so the middle of a three-way comparison needs two. Unscaled, with both settings on and no
// wrapping, that middle side gets 11 + 2 * (1 + 15) = 43. With wrapping the 11 is dropped and 10 +
// 2 is added instead, giving 44.
int CFilePanel::GetRightMarginWidth() const {
    const CKonfaConfig& config = m_fileView->GetConfig();
    int columns = m_side == 1 && m_fileView->IsThreeWayComparison() ? 2 : 1;
    int width =
        config.longs[longsetting::kIndicateConcealedChanges] != 0 && config.longs[longsetting::kWrapText] == 0
            ? ScaleSize(11)
            : 0;
    if (config.longs[longsetting::kMergingEnabled] != 0)
        width += columns * (ScaleSize(1) + ScaleSize(15));
    if (config.longs[longsetting::kWrapText] != 0)
        return ScaleSize(10) + 2 * ScaleSize(1) + width;
    return width;
}

// Without the global resources a plain context is made, so measuring still works. Otherwise the
// context also gets the configuration and this side's syntax colours.
std::shared_ptr<CTextContext> CFilePanel::MakeContext(ICanvas& canvas) {
    auto resources = GetGlobalResources();
    if (!resources)
        return CreateTextContext(canvas);
    return MakeTextContext(canvas, m_fileView->GetConfig(), *resources, m_fileView->GetSyntaxColours(m_side));
}

// A line without inline spans is treated as one span over its whole text in the line's own state.
// That span is built in the caller's buffer and the result points into it, so the buffer must
// outlive the use of the pointer and must not serve two calls at once.
const engine::InlineSpanList* CFilePanel::SpansFor(const engine::Line& line, int slot, int state,
                                                   engine::InlineSpanList& buffer) const {
    if (const engine::InlineSpanList* spans = line.GetSpans(slot))
        return spans;
    buffer.spans.assign(1, engine::InlineSpan{0, line.text.size(), static_cast<engine::LineState>(state)});
    // The buffer is used again from line to line, so styles left from an earlier line have to go.
    buffer.styleBuffer.reset();
    return &buffer;
}

// Painting, measuring, hit testing and finding a column's point share this one path, and
// request.mode picks among them. That is what keeps the caret and the mouse in step with the drawn
// text. selStart and selEnd count columns after tab expansion, not characters. If the line does
// not exist, the request is left as it came.
void CFilePanel::RunStyledLine(StyledLineRequest& request, ICanvas& canvas, int64_t lineIndex,
                               const Rect& textRect, uint64_t selStart, uint64_t selEnd, const Rect* clip) {
    const engine::Line* line = GetLine(lineIndex);
    if (line == nullptr)
        return;
    const CKonfaConfig& config = m_fileView->GetConfig();
    const TextLayout& layout = m_fileView->GetLayout();
    // m_expanded is shared by the whole panel and is filled for this line before the runs are
    // built from it. Code that reads columns from it must expand with the same three settings, or
    // its columns will not fit the drawn text.
    m_expanded.Expand(lineIndex, *line, config.longs[longsetting::kExpandTabs] != 0,
                      static_cast<int>(config.longs[longsetting::kTabExpandVal]),
                      config.longs[longsetting::kShowWhitespace] != 0);
    int stateA = GetLineStateA(*line);
    int stateB = GetLineStateB(*line);
    bool middle = m_side == 1 && m_fileView->IsThreeWayComparison();
    // Slot 0 holds the spans against the side before and slot 1 those against the side after. Side
    // 0 therefore reads slot 1 and the others slot 0, while the middle of a three-way comparison
    // reads both. It uses two buffers so that the second list does not overwrite the first.
    const engine::InlineSpanList* a = SpansFor(*line, m_side == 0 ? 1 : 0, stateA, m_bufferA);
    const engine::InlineSpanList* b = middle ? SpansFor(*line, 1, stateB, m_bufferB) : nullptr;
    auto context = MakeContext(canvas);
    context->SetFaded((line->GetBookmark().GetType() & kResolvedMark) != 0);
    StyledLineOptions options;
    options.wrap = config.longs[longsetting::kWrapText] != 0;
    options.wordWrap = config.longs[longsetting::kWordWrapText] != 0;
    options.showWrapIndicator = config.longs[longsetting::kShowWrapIndicator] != 0;
    options.showLineEndings = config.longs[longsetting::kHideCRLF] == 0;
    options.concealedChangeIndication = IsConcealedChangeIndicationOn(config);
    // State 1 is given the background of state 0; every other state keeps its own.
    options.backgroundA = context->GetStateBackgroundColour(stateA == 1 ? 0 : stateA);
    options.backgroundB = context->GetStateBackgroundColour(stateB == 1 ? 0 : stateB);
    options.rightMarginWidth = GetRightMarginWidth();
    options.indentLevel = static_cast<int>(line->GetIndentLevel());
    options.selection = SystemColour(wxSYS_COLOUR_HIGHLIGHT);
    options.selectedText = SystemColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    if (request.mode == StyledLineRequest::Paint) {
        auto resources = GetGlobalResources();
        double scale = GetContentScaleFactor();
        if (resources)
            options.drawImage = [&canvas, resources, scale](int image, int x, int y) {
                DrawListImage(canvas, resources->GetImpl().marginImages, image, x, y, scale);
            };
    }
    bool focus = FindFocus() == this;
    std::vector<StyledRun> runs = BuildRuns(m_expanded, a, b, RunStylesOf(*context), options.wrap);
    const int rowWidth = FrameOf(textRect, options).RowWidth();
    const StyledLinePaint paint{selStart,       selEnd, focus,          layout.lineHeight,
                                layout.descent, clip,   layout.baseline};
    // A paint canvas lives for one paint, so its layouts are not kept; the measuring canvas is asked the
    // same line again and again (its height, the caret's point, the column under the mouse).
    if (request.mode == StyledLineRequest::Paint) {
        // This local layout ends with the call, together with everything it took from the paint
        // canvas.
        StyledLineLayout painted =
            LayOutLine(canvas, m_expanded.GetText(), std::move(runs), rowWidth, options);
        AnswerRequest(request, canvas, painted, m_expanded, textRect, options, paint);
        return;
    }
    const StyledLineLayout& kept =
        m_lineLayouts.Get(canvas, m_expanded.GetText(), std::move(runs), rowWidth, options);
    AnswerRequest(request, canvas, kept, m_expanded, textRect, options, paint);
}

// The line is laid out from the origin at the wrap width and its bounds give the height. The
// result is at least one row, which also covers a line that does not exist and leaves the bounds
// untouched. A line that wraps to three rows of 16 gives 48.
int CFilePanel::MeasureWrappedLineHeight(int64_t line) {
    ICanvas& canvas = MeasuringCanvas();
    StyledLineRequest request;
    request.mode = StyledLineRequest::Measure;
    Rect textRect{0, 0, GetWrapWidth(), GetLineHeight()};
    RunStyledLine(request, canvas, line, textRect, 0, 0, nullptr);
    return std::max(GetLineHeight(), request.bounds.Height());
}

// This is the top of the line's text, while the layout's top also covers the collapsed bar. The
// bar belongs to the first shown line after a hidden run, so that line starts lower. With a layout
// top of 320 and a bar of 16, its text starts at 336.
int CFilePanel::GetLineTop(int64_t line) const {
    const TextLayout& layout = m_fileView->GetLayout();
    int top = layout.GetTop(m_side, line);
    int64_t count = layout.GetLineCount(m_side);
    if (line > 0 && line < count && !layout.IsLineHidden(m_side, line) &&
        layout.IsLineHidden(m_side, line - 1))
        top += GetCollapsedBarHeight();
    return top;
}

// The coordinate counts from the top of the content, not of the window, so callers add m_y. A
// value above the content gives the first line.
int64_t CFilePanel::LineFromY(int y) const {
    if (y < 0)
        return 0;
    return m_fileView->GetLayout().LineAtY(m_side, y);
}

// The end lies before the line ending, so the caret cannot come to stand after it. A line that
// does not exist gives column 0 with the number unchanged.
PanelPosition CFilePanel::GetLineEnd(int64_t line) const {
    const engine::Line* l = GetLine(line);
    return {l == nullptr ? 0 : static_cast<int64_t>(l->GetContentLength()), 0, line};
}

PanelPosition CFilePanel::GetDocumentEnd() const {
    int64_t count = GetLineCount(m_side);
    if (count == 0)
        return {0, 0, 0};
    return GetLineEnd(count - 1);
}

PanelPosition CFilePanel::ClampTextPosition(const PanelPosition& position) const {
    int64_t count = GetLineCount(m_side);
    if (count == 0)
        return {0, 0, 0};
    PanelPosition p = position;
    if (p.line >= count) {
        p.line = count - 1;
    }
    if (p.line < 0)
        p.line = 0;
    int64_t length = GetLineEnd(p.line).column;
    if (p.column > length) {
        p.column = length;
        // The placement described the old column, so it is dropped when the column is cut back to
        // the line's end.
        p.placement = 0;
    }
    if (p.column < 0)
        p.column = 0;
    return p;
}

// The point is in content coordinates with x measured from the start of the text. This is the
// reverse of PointFromPosition, and both lay the line out at the same origin and width, so a point
// and its position match.
PanelPosition CFilePanel::PositionFromPoint(int x, int y) {
    int64_t count = GetLineCount(m_side);
    if (count == 0)
        return {0, 0, 0};
    // A point above or below the content is taken as one on its first or last pixel row, so
    // dragging past the edge still finds a line. The inner max keeps the upper limit from falling
    // below the lower one when the content has no height.
    y = std::clamp(y, 0, std::max(0, m_contentHeight - std::max(1, ScaleSize(1))));
    int64_t line = LineFromY(y);
    if (line >= count)
        return GetDocumentEnd();
    // During a margin selection the x coordinate has no say; the position is the end of the line
    // the mouse is on.
    if (m_marginSelection)
        return GetLineEnd(line);
    ICanvas& canvas = MeasuringCanvas();
    StyledLineRequest request;
    request.mode = StyledLineRequest::ColumnNearest;
    int top = GetLineTop(line);
    request.pointX = x;
    // The line is laid out with its top at 0, so the point is made relative to the line's text. In
    // a wrapped line this is what selects the row.
    request.pointY = y - top;
    Rect textRect{0, 0, GetWrapWidth(), GetLineHeight()};
    RunStyledLine(request, canvas, line, textRect, 0, 0, nullptr);
    // At a wrap the same column can be shown in two places. The placement records which one was
    // hit, so that the caret can later be drawn there.
    return {static_cast<int64_t>(request.columnResult), request.atRunStart, line};
}

Point CFilePanel::PointFromPosition(const PanelPosition& position) {
    if (GetLineCount(m_side) == 0)
        return {0, 0};
    int y = GetLineTop(position.line);
    if (position.line >= GetLineCount(m_side))
        return {0, y};
    ICanvas& canvas = MeasuringCanvas();
    StyledLineRequest request;
    request.mode = StyledLineRequest::PointOfColumn;
    const engine::Line* line = GetLine(position.line);
    const CKonfaConfig& config = m_fileView->GetConfig();
    // The layout counts expanded columns, so the character position is converted before the
    // request is made. With tabs expanded to 4, the character after a leading tab is number 1 but
    // stands at column 4. RunStyledLine expands the line again with the same settings, so the
    // columns agree.
    m_expanded.Expand(position.line, *line, config.longs[longsetting::kExpandTabs] != 0,
                      static_cast<int>(config.longs[longsetting::kTabExpandVal]),
                      config.longs[longsetting::kShowWhitespace] != 0);
    request.column =
        m_expanded.ColumnOfCharacter(static_cast<uint64_t>(std::max<int64_t>(0, position.column)));
    // Only the lowest bit is of use within the text. Placement 2, which GoToChangeInDirection sets
    // for the padding above a line, becomes 0 here.
    request.placement = position.placement & 1;
    Rect textRect{0, 0, GetWrapWidth(), GetLineHeight()};
    RunStyledLine(request, canvas, position.line, textRect, 0, 0, nullptr);
    return {request.resultX, y + request.resultY};
}

// This reports the size of the content. Wrapped heights are known exactly only for lines already
// measured, so the lines about to be shown are measured first and the total is read again. The
// result is 1 when this side's lines moved through that, and 0 otherwise.
int CFilePanel::AdjustScroll(int&, int&, int& width, int& height, int) {
    const TextLayout& layout = m_fileView->GetLayout();
    height = layout.GetTotalHeight(m_side);
    wxSize client = GetClientSize();
    if (IsWrapText()) {
        width = client.GetWidth();
    } else {
        const engine::DiffTextLines* result = m_fileView->GetResult();
        int64_t longest =
            result == nullptr ? 0 : static_cast<int64_t>(result->longestLine[static_cast<size_t>(m_side)]);
        int64_t tab = std::max<int64_t>(1, m_fileView->GetConfig().longs[longsetting::kTabExpandVal]);
        // The width without wrapping is an estimate from the longest line plus room for one more
        // tab. With 120 columns, a tab of 4 and an average character of 8, the text part is 124 *
        // 8 = 992. The sum is done in 64 bits and capped at half of INT_MAX, so very long lines do
        // not overflow the int and leave room for later additions.
        int64_t w = GetTextOriginX() + (longest + tab) * m_fileView->GetAverageCharWidth() +
                    GetRightMarginWidth() + ScaleSize(16);
        width = static_cast<int>(std::min<int64_t>(w, INT_MAX / 2));
    }
    // Wrapped heights are measured for what is about to show.
    if (IsWrapText() && HasEngineResult() && client.GetHeight() > 0) {
        TextLayout::FirstMoved moved = TextLayout::NothingMoved();
        m_fileView->GetLayout().MeasureLines(moved, *this, m_y, m_y + client.GetHeight(), true,
                                             m_fileView->GetResult(), m_fileView->IsThreeWayComparison(),
                                             m_fileView->GetConfig());
        height = layout.GetTotalHeight(m_side);
        if (moved[static_cast<size_t>(m_side)] != INT_MAX)
            return 1;
    }
    return 0;
}

// The first number picks the change list in the result, the second picks this side's entry in each
// record's start and count. The middle of a three-way comparison belongs to two pairs, so walks
// over the changes must go through both.
std::vector<std::pair<int, int>> CFilePanel::PairsOfSide() const {
    // (pair, position of this side in the pair)
    if (m_side == 0)
        return {{0, 0}};
    if (m_side == 2)
        return {{1, 1}};
    if (m_fileView->IsThreeWayComparison())
        return {{0, 1}, {1, 0}};
    return {{0, 1}};
}

// This moves the other panel so that it shows the lines that belong to the ones at the top of this
// panel. Without a result, or with a panel of another kind, nothing moves.
void CFilePanel::AlignPanel(CScrollingPanel* otherPanel) {
    auto* other = dynamic_cast<CFilePanel*>(otherPanel);
    const engine::DiffTextLines* result = m_fileView->GetResult();
    if (other == nullptr || other == this || result == nullptr)
        return;
    int otherSide = other->GetSide();
    int64_t line = LineFromY(m_y);
    int offset = m_y - GetLineTop(line);
    // Lines are carried to the other side through the view's lines provider, as the linking windows see
    // them: through a block in proportion to its lengths on both sides.
    const ILinesProvider& lines = *m_fileView;
    int64_t mapped = line;
    // Neighbouring sides share a pair, whose number is the lower of the two side numbers.
    if (std::abs(otherSide - m_side) == 1) {
        mapped = lines.GetCorrespondingLine(m_side, line, std::min(otherSide, m_side));
    } else {
        // Sides 0 and 2 through the middle one.
        const int64_t middle = lines.GetCorrespondingLine(m_side, line, m_side == 0 ? 0 : 1);
        mapped = lines.GetCorrespondingLine(1, middle, otherSide == 0 ? 0 : 1);
    }
    // The offset into the top line is carried over, so small scroll steps move both panels. It is
    // limited to one row less a pixel, because the line may wrap to fewer rows on the other side.
    // An offset of 40 into a tall line becomes 15 with rows of 16.
    int y = other->GetLineTop(mapped) + std::min(offset, other->GetLineHeight() - 1);
    other->ScrollTo(IsWrapText() ? 0 : m_x, y, kSkipAdjust);
}

// Direction 1 looks for the next change and any other value for the previous one. With move false
// nothing is scrolled and the result merely tells whether there is such a change. The search
// starts at the caret, or at the middle of the window when fromCaret is false.
bool CFilePanel::GoToChangeInDirection(int direction, bool fromCaret, bool move, bool skipInsertions) {
    const engine::DiffTextLines* result = m_fileView->GetResult();
    int64_t count = GetLineCount(m_side);
    if (result == nullptr || count == 0)
        return false;
    int64_t referenceLine = m_caret.line;
    int64_t referenceY = 0;
    if (!fromCaret) {
        // Without the caret the reference is the middle of the window, and changes are compared by
        // pixel position instead of by line.
        referenceY = m_y + GetClientSize().GetHeight() / 2;
        referenceLine = std::min(count - 1, LineFromY(static_cast<int>(referenceY)));
    }
    const bool inPadding = (m_caret.placement & 0xFF) == 2;
    const bool padding = m_fileView->GetConfig().longs[longsetting::kInsertVerticalPadding] != 0;
    std::optional<std::pair<int64_t, bool>> previous, next; // (start line, insertion point)
    for (auto [pair, position] : PairsOfSide()) {
        const engine::ChangeList& records = result->changes[static_cast<size_t>(pair)];
        auto compare = [&](const engine::ChangeRecord& record, bool& qualifies, bool& insertion) {
            // Records without either bit of 0xC are passed over. DrawChangeBoundaryLines uses the
            // same test, so the walk stops at the changes that have boundary lines.
            qualifies = (record.flags & 0xC) != 0;
            int64_t a = static_cast<int64_t>(record.start[position]);
            insertion = record.count[position] == 0;
            if (skipInsertions && insertion)
                qualifies = false;
            if (fromCaret) {
                if (a < referenceLine)
                    return -1;
                if (a > referenceLine)
                    return 1;
                // With vertical padding, an insertion point and a filled change can start at the
                // same line, one in the padding and one in the text below it. From the text the
                // insertion point counts as before the caret, and from the padding the filled
                // change counts as after it. Otherwise stepping through the changes would skip one
                // of the two.
                if (padding && insertion && !inPadding)
                    return -1;
                if (padding && !insertion && inPadding)
                    return 1;
                return 0;
            }
            int64_t y = GetLineTop(a);
            if (insertion && a > 0)
                y = GetLineTop(a - 1) +
                    m_fileView->GetLayout().heights[static_cast<size_t>(m_side)][static_cast<size_t>(a - 1)];
            return y < referenceY ? -1 : (y > referenceY ? 1 : 0);
        };
        // The walk starts at the records around the reference line: backwards for the previous change,
        // forwards for the next.
        auto start = std::lower_bound(records.begin(), records.end(), referenceLine,
                                      [position](const engine::ChangeRecord& record, int64_t line) {
                                          return static_cast<int64_t>(record.start[position]) < line;
                                      });
        size_t middle = static_cast<size_t>(start - records.begin());
        // The walk starts a little beyond the reference, because compare can place a record at the
        // reference line on either side of it. With 20 records and middle 5, the backward walk
        // starts at record 6 and the forward one at record 3. Each stops at the first record that
        // fits.
        for (size_t i = middle + 2 < records.size() ? middle + 2 : records.size(); i-- > 0;) {
            bool qualifies = false, insertion = false;
            int cmp = compare(records[i], qualifies, insertion);
            if (qualifies && cmp < 0) {
                int64_t a = static_cast<int64_t>(records[i].start[position]);
                // The middle side goes through two change lists, so the nearer find wins: the
                // larger start for the previous change, the smaller for the next.
                if (!previous || previous->first < a)
                    previous = std::make_pair(a, insertion);
                break;
            }
        }
        for (size_t i = middle > 2 ? middle - 2 : 0; i < records.size(); ++i) {
            bool qualifies = false, insertion = false;
            int cmp = compare(records[i], qualifies, insertion);
            if (qualifies && cmp > 0) {
                int64_t a = static_cast<int64_t>(records[i].start[position]);
                if (!next || a < next->first)
                    next = std::make_pair(a, insertion);
                break;
            }
        }
    }
    auto target = direction == 1 ? next : previous;
    if (!target)
        return false;
    if (!move)
        return true;
    // An insertion point after the last line starts at the line count, which is no line, so the
    // last line is used instead.
    int64_t m = std::min(target->first, count - 1);
    CentreLine(m, target->second);
    if (fromCaret) {
        // Placement 2 puts the caret in the padding at the insertion point. The next call reads it
        // back as inPadding, which is how the walk knows where it stands.
        PanelPosition p{0, target->second ? 2 : 0, m};
        SetSelection(p, p, false, false);
        RememberCaretPoint(p);
    }
    return true;
}

void CFilePanel::ScrollLineToCentre(int64_t line) {
    const CKonfaConfig& config = m_fileView->GetConfig();
    int64_t percent = 50;
    // The configured percentage counts only with vertical padding on, and is held between 10 and
    // 90 so that the line stays inside the window. For a line at 2000 in a window of 600 and 30
    // percent, the top goes to 2000 - 180 = 1820.
    if (config.longs[longsetting::kInsertVerticalPadding] != 0)
        percent = std::clamp<int64_t>(config.longs[longsetting::kCenteringPercentage], 10, 90);
    int client = GetClientSize().GetHeight();
    int64_t y = m_fileView->GetLineY(m_side, line) - client * percent / 100;
    // The outer max comes last on purpose: when the content is shorter than the window the upper
    // limit is negative, and the result must then be 0.
    y = std::max<int64_t>(0, std::min<int64_t>(y, m_contentHeight - client));
    ScrollTo(m_x, static_cast<int>(y), kLinked);
    UpdateCaret();
    // Update paints the invalid area at once instead of leaving it to the next paint event.
    if (AreUpdatesEnabled())
        Update();
}

void CFilePanel::CentreLine(int64_t line, bool) {
    ScrollLineToCentre(line);
}

// The merge buttons stay at the right edge of the window while the text moves sideways beneath
// them, so the whole strip has to be drawn again. With wrapping the text does not move sideways
// and nothing needs to be done.
void CFilePanel::OnScrollPositionChanged(bool horizontal, bool) {
    if (horizontal && !IsWrapText())
        InvalidateMergeButtonColumn();
}

void CFilePanel::InvalidateMergeButtonColumn() {
    int width = GetRightMarginWidth();
    wxSize client = GetClientSize();
    if (width > 0)
        RefreshRect(wxRect(client.GetWidth() - width, 0, width, client.GetHeight()), false);
}

// After the text has become shorter, the caret or the anchor may point past its end. Both are
// brought back into range, and the panel is redrawn only if one of them actually moved.
void CFilePanel::ValidateSelection() {
    PanelPosition anchor = ClampTextPosition(m_anchor);
    PanelPosition caret = ClampTextPosition(m_caret);
    if (!SamePlace(anchor, m_anchor) || !SamePlace(caret, m_caret)) {
        m_anchor = anchor;
        m_caret = caret;
        UpdateCaret();
        Refresh();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Painting

void CFilePanel::MeasureShownLines() {
    const int height = GetClientSize().GetHeight();
    if (!IsWrapText() || !HasEngineResult() || height <= 0)
        return;
    // Whatever moved the panel here (a linked scroll, going to a line, an edit), lines not measured yet
    // would otherwise be drawn as one row and the next line painted over the rest.
    TextLayout::FirstMoved moved = TextLayout::NothingMoved();
    m_fileView->GetLayout().MeasureLines(moved, *this, m_y, m_y + height, true, m_fileView->GetResult(),
                                         m_fileView->IsThreeWayComparison(), m_fileView->GetConfig());
    // The flag lets one deferred call stand for several paints, so quick repaints do not queue a
    // row of them.
    if (moved == TextLayout::NothingMoved() || m_remeasurePending)
        return;
    m_remeasurePending = true;
    // The panels are moved after the running paint, not during it, since moving them would disturb
    // the drawing in progress. The flag is cleared first, so that a later measurement can ask for
    // another round. Pending calls are dropped if the panel is destroyed before they run.
    CallAfter([this] {
        m_remeasurePending = false;
        CFilePanel* active = m_fileView->GetActivePanel();
        // The other panels first settle on the new heights without linking. The active panel goes
        // last with kLinked, so that its position is the one the others follow.
        for (int side = 0; side < m_fileView->GetPanelCount(); ++side)
            if (CFilePanel* panel = m_fileView->GetFilePanel(side); panel != nullptr && panel != active)
                panel->ScrollTo(panel->m_x, panel->m_y, 0);
        if (active != nullptr)
            active->ScrollTo(active->m_x, active->m_y, kLinked);
        m_fileView->InvalidateLinkingWindows(false);
    });
}

// The order counts: measuring can change which line stands at a given height, so it comes before
// the visible lines are reported and before the first line to paint is looked up.
void CFilePanel::Draw(ICanvas& canvas, const Rect& update) {
    MeasureShownLines();
    // Whatever is shown is coloured first, wherever the panel has scrolled to.
    m_fileView->SetVisibleLines(m_side, LineFromY(m_y), LineFromY(m_y + GetClientSize().GetHeight()) + 1);
    int64_t first = LineFromY(m_y + update.top);
    const TextLayout& layout = m_fileView->GetLayout();
    // If the update area starts in a hidden run, painting has to begin at the shown line before
    // it. Going back this far makes sure the run's bar is reached by the loop in Paint.
    while (first > 0 && layout.IsLineHidden(m_side, first))
        --first;
    Paint(canvas, update, first);
}

// lowestPainted is the height down to which the window has been painted. This fills the gap from
// there to y and moves the mark on. When the mark is already below the window, or there is no gap,
// only the mark is updated and it never moves back up.
void CFilePanel::FillPaddingTo(ICanvas& canvas, int& lowestPainted, int y, int textLeft) {
    wxSize client = GetClientSize();
    if (lowestPainted >= client.GetHeight() || y <= lowestPainted) {
        lowestPainted = std::max(lowestPainted, y);
        return;
    }
    Colour background = SystemColour(wxSYS_COLOUR_WINDOW);
    canvas.FillRect({0, lowestPainted, client.GetWidth(), y}, background);
    // A light hatch over the text area marks lines that only the other side has.
    Colour hatch = BlendColor(background, SystemColour(wxSYS_COLOUR_WINDOWTEXT), 12);
    // The hatch lines are slanted and reach beyond the gap at both sides, so without the clip they
    // would run into the line numbers.
    canvas.SetClip(
        {textLeft, std::max(0, lowestPainted), client.GetWidth(), std::min(y, client.GetHeight())});
    int step = std::max(6, ScaleSize(8));
    int startX = textLeft - m_x;
    // Starting the gap's height further left lets the slanted lines cover the left corner too. For
    // a gap 32 high and text starting at 40, the first line runs from x 8 at the bottom to x 40 at
    // the top. Subtracting m_x makes the hatch scroll sideways with the text.
    for (int x = startX - (y - lowestPainted); x < client.GetWidth(); x += step)
        canvas.DrawSmoothLine(x, y, x + (y - lowestPainted), lowestPainted, hatch, std::max(1, ScaleSize(1)));
    canvas.ResetClip();
    lowestPainted = y;
}

void CFilePanel::DrawLineMarkerIcons(ICanvas& canvas, int x, int y, uint32_t marks) {
    ondrix::konfa::DrawLineMarkerIcons(canvas, x, y, marks, GetContentScaleFactor());
}

// The loop goes down the lines in window coordinates and keeps one rule: everything above
// lowestPainted is done. A gap between it and the next line is padding and gets the hatch. The
// boundary lines and merge buttons come last, as they lie over the text.
void CFilePanel::Paint(ICanvas& canvas, const Rect& clip, int64_t firstLine) {
    const CKonfaConfig& config = m_fileView->GetConfig();
    const TextLayout& layout = m_fileView->GetLayout();
    wxSize client = GetClientSize();
    const int width = client.GetWidth();
    const bool lineNumbers = config.longs[longsetting::kShowLineNums] != 0;
    const int marker = GetMarkerColumnWidth();
    auto resources = GetGlobalResources();
    const int icon = resources ? resources->GetImpl().marginImages.GetImageSize() : ScaleSize(12);
    const int textLeft = marker + (lineNumbers ? GetLineNumberWidth() : 0);
    int lowestPainted = firstLine == 0 ? -m_y : 0;
    const Colour background = SystemColour(wxSYS_COLOUR_WINDOW);
    // A result installed a moment ago is painted once its layout is made.
    const int64_t count = std::min(GetLineCount(m_side), layout.GetLineCount(m_side));
    if (count == 0) {
        int y0 = layout.GetTop(m_side, 0) - m_y;
        if (lowestPainted < y0)
            FillPaddingTo(canvas, lowestPainted, y0, textLeft);
        if (y0 < client.GetHeight())
            canvas.FillRect({0, std::max(0, y0), width, client.GetHeight()}, background);
        return;
    }
    firstLine = std::min(firstLine, count - 1);
    auto context = MakeContext(canvas);
    const int barHeight = GetCollapsedBarHeight();
    const PanelPosition selStartPos = GetSelectionStart();
    const PanelPosition selEndPos = GetSelectionEnd();
    const Colour collapsedBackground = static_cast<Colour>(config.longs[longsetting::kCollapsedRowBgnd]);
    int y = 0;
    int64_t line = firstLine;
    for (; line < count; ++line) {
        int rowTop = layout.GetTop(m_side, line) - m_y;
        int top = rowTop;
        if (lowestPainted < top)
            FillPaddingTo(canvas, lowestPainted, top, textLeft);
        // The test follows the fill, so padding that reaches into the update area is painted even
        // if the line below it is not. Leaving here keeps line below count, which skips the fill
        // for the end of the text further down.
        if (top >= clip.bottom)
            break;
        if (layout.IsLineHidden(m_side, line))
            continue;
        const engine::Line& l = *GetLine(line);
        int stateA = GetLineStateA(l);
        int stateB = GetLineStateB(l);
        bool barAbove = line > 0 && layout.IsLineHidden(m_side, line - 1);
        int barTop = top;
        if (barAbove) {
            canvas.FillRect({0, top, width, top + barHeight}, collapsedBackground);
            top += barHeight;
        }
        // The stored height of a line includes the bar above it, so the bar is taken off again to
        // find the text's bottom. A height of 32 with a bar of 16 leaves 16 for the text. The max
        // below keeps at least one row.
        int bottom = top + layout.heights[static_cast<size_t>(m_side)][static_cast<size_t>(line)] -
                     (barAbove ? barHeight : 0);
        bottom = std::max(bottom, top + layout.lineHeight);
        uint32_t marks = l.GetBookmark().GetType();
        context->SetFaded((marks & kResolvedMark) != 0);
        context->FillStateBackground(stateA, stateB, 0, lineNumbers ? textLeft : marker, top, bottom);
        if (lineNumbers) {
            // Numbers in the state's font, a little lighter than its text.
            const StateStyle& style = context->GetStyle(stateA);
            if (style.font)
                canvas.SelectFont(*style.font);
            Colour text = BlendMergedColor(style.text, context->IsFaded(), context->GetStyle(0).background,
                                           context->GetMergedBlendFactor());
            canvas.SetTextColour(BlendColor(text, context->GetStateBackgroundColour(stateA), 45));
            int fontHeight = canvas.GetLineHeight();
            canvas.DrawText(marker, top + (layout.lineHeight - fontHeight) / 2, Decimal(line + 1));
        }
        // The icons stand in the marker column, clear of the number right of it.
        DrawLineMarkerIcons(canvas, (marker - icon) / 2, top + (layout.lineHeight - icon) / 2, marks);
        if (textLeft < width) {
            uint64_t selStart = 0, selEnd = 0;
            if (selStartPos.line <= line && line <= selEndPos.line && HasSelection()) {
                const ExpandedLineCache& e = m_expanded;
                m_expanded.Expand(line, l, config.longs[longsetting::kExpandTabs] != 0,
                                  static_cast<int>(config.longs[longsetting::kTabExpandVal]),
                                  config.longs[longsetting::kShowWhitespace] != 0);
                uint64_t from = line == selStartPos.line ? static_cast<uint64_t>(selStartPos.column) : 0;
                // On lines before the last selected one the selection runs to the full stored
                // length, so the line ending is part of it. Both ends are then turned into
                // expanded columns, which is what RunStyledLine expects.
                uint64_t to =
                    line == selEndPos.line ? static_cast<uint64_t>(selEndPos.column) : l.text.size();
                selStart = e.ColumnOfCharacter(from);
                selEnd = e.ColumnOfCharacter(to);
            }
            canvas.SetClip(
                {textLeft, std::max(0, clip.top), width, std::min(client.GetHeight(), clip.bottom)});
            if (barAbove && config.longs[longsetting::kShowOmittedLinesRow] != 0) {
                int64_t hiddenCount = 0;
                // The hidden run directly above this line is counted backwards, so each bar gives
                // the number of its own run.
                for (int64_t k = line - 1; k >= 0 && layout.IsLineHidden(m_side, k); --k)
                    ++hiddenCount;
                std::u16string text =
                    hiddenCount == 1 ? Text(stringid::kOneUnchangedLineNotShown, u"1 unchanged line omitted")
                                     : Text(stringid::kUnchangedLinesNotShown, u"%1 unchanged lines omitted");
                size_t at = text.find(u"%1");
                // The singular text has no placeholder, and a translation may lack it too, so the
                // number is put in only where one is found.
                if (at != std::u16string::npos)
                    text.replace(at, 2, Decimal(hiddenCount));
                if (context->GetStyle(0).font)
                    canvas.SelectFont(*context->GetStyle(0).font);
                canvas.SetTextColour(static_cast<Colour>(config.longs[longsetting::kCollapsedRowFgnd]));
                canvas.DrawText(textLeft - m_x + ScaleSize(4),
                                barTop + (barHeight - canvas.GetLineHeight()) / 2, text);
            }
            StyledLineRequest request;
            // The left edge moves with the horizontal scroll position, while the clip set above
            // stays at textLeft, so scrolled text disappears behind the line numbers.
            Rect textRect{textLeft - m_x, top, IsWrapText() ? width : INT_MAX / 4, bottom};
            if (IsWrapText())
                textRect.right = width;
            else
                textRect.right = width; // the text is cut at the panel's right edge less the margin strip
            Rect rowClip{0, top, width, bottom};
            RunStyledLine(request, canvas, line, textRect, selStart, selEnd, &rowClip);
            canvas.ResetClip();
        }
        lowestPainted = bottom;
        // The distance to the next line's top can be larger than this line's own height. The rest
        // is padding for lines the other side has, and it gets the hatch.
        int fullBottom = rowTop + (layout.GetTop(m_side, line + 1) - layout.GetTop(m_side, line));
        if (bottom < fullBottom)
            FillPaddingTo(canvas, lowestPainted, fullBottom, textLeft);
        y = lowestPainted;
    }
    y = std::max(y, lowestPainted);
    // A bar is normally drawn by the shown line that follows the hidden run. A run at the end of
    // the text has no such line, so its bar is drawn here at the top of the first hidden line of
    // the run.
    if (line >= count && layout.IsLineHidden(m_side, count - 1)) {
        int64_t k = count - 1;
        while (k > 0 && layout.IsLineHidden(m_side, k - 1))
            --k;
        int barTop = layout.GetTop(m_side, k) - m_y;
        canvas.FillRect({0, barTop, width, barTop + barHeight}, collapsedBackground);
        y = barTop + barHeight;
    }
    if (line >= count && y < client.GetHeight())
        canvas.FillRect({0, std::max(0, y), width, client.GetHeight()}, background);
    DrawChangeBoundaryLines(canvas);
    DrawMergeButtons(canvas);
}

// Lines are drawn above and below each change so that its limits can be followed across the panel.
// Without the setting or a result there is nothing to draw.
void CFilePanel::DrawChangeBoundaryLines(ICanvas& canvas) {
    const CKonfaConfig& config = m_fileView->GetConfig();
    const engine::DiffTextLines* result = m_fileView->GetResult();
    if (config.longs[longsetting::kExtendLines] == 0 || result == nullptr)
        return;
    wxSize client = GetClientSize();
    GraphicsLineDrawer drawer(canvas, static_cast<Colour>(config.longs[longsetting::kLinesFgnd]),
                              std::max(1, ScaleSize(1)), GetHalfPixelOffset());
    // Tops of changes are compared in content coordinates, so the limit is one too. At m_y 1000 in
    // a window of 600 it is 700 + 900 = 1600, just the window's bottom edge. Near the start of the
    // text it lies lower: at m_y 100 it is 900, where the edge is at 700.
    int64_t limit = std::max(0, m_y - client.GetHeight() / 2) + client.GetHeight() * 3 / 2;
    for (auto [pair, position] : PairsOfSide()) {
        const engine::ChangeList& records = result->changes[static_cast<size_t>(pair)];
        if (records.empty())
            continue;
        int64_t topLine = LineFromY(m_y);
        size_t i = engine::FindChangeContaining(records, position, static_cast<uint64_t>(topLine));
        // The walk begins one record earlier, because the bottom line of the change before may
        // still be in the window. An index past the end means that no record was found, and the
        // walk then starts at the first.
        i = i == 0 || i >= records.size() ? (i >= records.size() ? 0 : i) : i - 1;
        for (; i < records.size(); ++i) {
            int64_t top = m_fileView->GetChangeTop(pair, position, i);
            if (top > limit)
                break;
            if ((records[i].flags & 0xC) == 0)
                continue;
            drawer.DrawHorizontalLine(0, client.GetWidth(), static_cast<double>(top - m_y));
            int64_t bottom = m_fileView->GetChangeBottom(pair, position, i);
            // A change with no lines on this side and no padding has its top and bottom at the
            // same height, and one line is enough.
            if (bottom != top)
                drawer.DrawHorizontalLine(0, client.GetWidth(), static_cast<double>(bottom - m_y));
        }
    }
}

void CFilePanel::DrawMergeButtons(ICanvas& canvas) {
    const std::vector<MergeButton>& buttons = m_mergeButtons.UpdatePaintedButtons();
    auto resources = GetGlobalResources();
    if (!resources)
        return;
    const ImageList& list = resources->GetImpl().mergeButtonImages;
    double scale = GetContentScaleFactor();
    for (const MergeButton& button : buttons) {
        // Arrow images by direction and mode: pointing towards the target file.
        int index = MergeButtonImageIndex(m_mergeButtons.GetMergeMode(), button.IsTowardsRight(),
                                          m_mergeButtons.IsMergeButtonShownPressed(button));
        DrawListImage(canvas, list, index, button.rect.left, button.rect.top, scale);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Movement

void CFilePanel::MoveToLineStart(bool shift) {
    if (!HasSideLines())
        return;
    std::u16string text = GetLineText(m_caret.line);
    int64_t indent = 0;
    while (indent < static_cast<int64_t>(text.size()) &&
           std::iswspace(static_cast<wint_t>(text[static_cast<size_t>(indent)])))
        ++indent;
    // A line of blanks alone has no indent to stop at, so the caret goes to column 0.
    if (indent == static_cast<int64_t>(text.size()))
        indent = 0;
    // The first press goes to the first character that is not blank, and the next one to column 0.
    // With an indent of 4 and the caret at 9, the caret goes to 4, then 0, then 4 again.
    int64_t column = m_caret.column == indent ? 0 : indent;
    MoveTo({column, 0, m_caret.line}, shift);
}

// By word, the kind of character before the caret decides what is skipped: a word, a run of
// blanks, or a run of punctuation together with the blanks before it. In "a = b" the stops from
// the end are 5, 4, 3, 1 and 0. At column 0 the caret goes to the line above, and in the first
// line it stays.
void CFilePanel::MoveLeft(bool shift, bool byWord) {
    if (!HasSideLines())
        return;
    PanelPosition p = ClampTextPosition(m_caret);
    if (p.column > 0) {
        if (!byWord) {
            --p.column;
        } else {
            std::u16string text = GetLineText(p.line);
            size_t c = static_cast<size_t>(p.column);
            auto blank = [&](char16_t ch) {
                return std::iswspace(static_cast<wint_t>(ch)) || !std::iswprint(static_cast<wint_t>(ch));
            };
            char16_t before = text[c - 1];
            if (IsWordCharacter(before)) {
                while (c > 0 && IsWordCharacter(text[c - 1]))
                    --c;
            } else if (blank(before)) {
                while (c > 0 && blank(text[c - 1]))
                    --c;
            } else {
                while (c > 0 && !IsWordCharacter(text[c - 1]) && !blank(text[c - 1]))
                    --c;
                while (c > 0 && blank(text[c - 1]))
                    --c;
            }
            p.column = static_cast<int64_t>(c);
        }
        p.placement = 0;
    } else if (p.line > 0) {
        // The end of the line above, however short it is (an empty line included).
        p = GetLineEnd(p.line - 1);
    }
    MoveTo(p, shift);
}

// This skips a word or a run of punctuation together with the blanks after it, so the caret lands
// at the start of what follows. In "a = b" the stops are 0, 2, 4 and 5, which differ from those of
// MoveLeft. From the end of a line it goes to the start of the next, and at the end of the text it
// stays.
void CFilePanel::MoveRight(bool shift, bool byWord) {
    if (!HasSideLines())
        return;
    PanelPosition p = ClampTextPosition(m_caret);
    int64_t length = GetLineEnd(p.line).column;
    if (p.column >= length) {
        if (p.line + 1 < GetLineCount(m_side))
            p = {0, 0, p.line + 1};
    } else if (!byWord) {
        ++p.column;
        p.placement = 0;
    } else {
        std::u16string text = GetLineText(p.line);
        size_t c = static_cast<size_t>(p.column);
        auto blank = [&](char16_t ch) {
            return std::iswspace(static_cast<wint_t>(ch)) || !std::iswprint(static_cast<wint_t>(ch));
        };
        char16_t at = text[c];
        if (IsWordCharacter(at)) {
            while (c < text.size() && IsWordCharacter(text[c]))
                ++c;
            while (c < text.size() && blank(text[c]))
                ++c;
        } else if (blank(at)) {
            while (c < text.size() && blank(text[c]))
                ++c;
        } else {
            while (c < text.size() && !IsWordCharacter(text[c]) && !blank(text[c]))
                ++c;
            while (c < text.size() && blank(text[c]))
                ++c;
        }
        p.column = static_cast<int64_t>(c);
        p.placement = 0;
    }
    MoveTo(p, shift);
}

// The merge buttons lie over the text area, so they get the press first. Only a press that hits
// none of them goes on to start a selection or a drag.
bool CFilePanel::HandleLeftButtonDown(int x, int y, bool shift) {
    if (PressMergeButton(x, y))
        return true;
    return m_drag.Press(x, y, shift);
}

void CFilePanel::OnMotion(wxMouseEvent& event) {
    event.Skip();
    // Tips are followed only while no button is down and the mouse is not captured, so they do not
    // appear in the middle of a selection.
    if (!HasCapture() && !event.ButtonIsDown(wxMOUSE_BTN_ANY)) {
        TrackMergingTip(event.GetX(), event.GetY());
        UpdateMarkerToolTip(event.GetX(), event.GetY());
    }
    m_drag.Motion(event);
}

bool CFilePanel::HandleDoubleClick(int x, int y) {
    // The toolkit reports the second of two quick presses as a double click, so on a merge button
    // it counts as another press.
    if (PressMergeButton(x, y))
        return true;
    PanelPosition p = PositionFromClientPoint(x, y);
    std::u16string text = GetLineText(p.line);
    size_t from = static_cast<size_t>(std::min<int64_t>(p.column, static_cast<int64_t>(text.size())));
    size_t to = from;
    // The selection grows from the clicked position in both directions over word characters. In
    // "foo_bar+1" a double click at column 5 selects columns 0 to 7. If there is no word character
    // on either side, the selection is empty and just places the caret.
    while (from > 0 && IsWordCharacter(text[from - 1]))
        --from;
    while (to < text.size() && IsWordCharacter(text[to]))
        ++to;
    SetSelection({static_cast<int64_t>(from), 0, p.line}, {static_cast<int64_t>(to), 0, p.line}, true, true);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Editing

bool CFilePanel::ConfirmEditable() {
    // This asks before the first edit of a read-only side. ReplaceSelection calls it before making
    // a command, so a refusal leaves the text as it was, and the question comes again at the next
    // try.
    if (!m_fileView->IsSideReadOnly(m_side) || m_fileView->IsEditConfirmed(m_side))
        return true;
    std::u16string question =
        Text(stringid::kEditReadOnlyFileQuestion,
             u"This file is read-only. Do you want to edit it anyway? Changes can only be saved under "
             u"another name.");
    if (GetApplicationServices().ShowMessageBox(question, 0x24, 0) != kAnswerYes)
        return false;
    // One answer covers this side of this window; the setting is not changed.
    m_fileView->SetEditConfirmed(m_side);
    return true;
}

// New line breaks take the form that prevails on this side, so that typing and pasting do not mix
// endings. Without a result, and for any kind other than 0 and 1, a line feed is used.
std::u16string CFilePanel::GetPreferredLineEnding() const {
    const engine::DiffTextLines* result = m_fileView->GetResult();
    if (result == nullptr)
        return u"\n";
    switch (result->GetPrevailingLineEnding(m_side)) {
    case 0:
        return u"\r\n";
    case 1:
        return u"\r";
    default:
        return u"\n";
    }
}

std::u16string CFilePanel::ConvertLineEndings(const std::u16string& text) const {
    const std::u16string ending = GetPreferredLineEnding();
    std::u16string converted;
    converted.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            // A carriage return followed by a line feed is one break, so the second character is
            // skipped. Without this, each such pair would become two line breaks.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            converted += ending;
        } else {
            converted += c;
        }
    }
    return converted;
}

// The stored text of each line includes its ending, so the pieces are joined without adding one,
// and the original endings are kept. Both bounds are cut to the length of the line, as the
// selection may be older than the text.
std::u16string CFilePanel::GetSelectedText() const {
    PanelPosition from = GetSelectionStart(), to = GetSelectionEnd();
    std::u16string text;
    for (int64_t line = from.line; line <= to.line; ++line) {
        const engine::Line* l = GetLine(line);
        if (l == nullptr)
            break;
        size_t begin = line == from.line ? static_cast<size_t>(from.column) : 0;
        size_t end = line == to.line ? static_cast<size_t>(to.column) : l->text.size();
        begin = std::min(begin, l->text.size());
        end = std::min(end, l->text.size());
        if (end > begin)
            text.append(l->text.view().substr(begin, end - begin));
    }
    return text;
}

// Typing, deleting, cutting and pasting in this panel all come through here. An empty text deletes
// the selection, and an empty selection inserts. False means that nothing was changed, because
// there is no document or result or because the user refused to edit a read-only file.
bool CFilePanel::ReplaceSelection(const std::u16string& text, const std::u16string& undoName, bool typing) {
    CFileComparisonDoc* document = m_fileView->GetFileDocument();
    if (document == nullptr || !HasEngineResult() || !ConfirmEditable())
        return false;
    // The command needs positions that exist in the current text, so both ends are clamped first.
    PanelPosition from = ClampTextPosition(GetSelectionStart());
    PanelPosition to = ClampTextPosition(GetSelectionEnd());
    auto replace = std::make_unique<CCmdReplaceText>(
        undoName, document, m_side, text, konfa::TextPosition{from.line, from.column},
        konfa::TextPosition{to.line, to.column}, kEditedLineMark);
    if (typing)
        document->GetCommandManager().Execute(std::make_unique<CCmdTypeText>(std::move(replace)));
    else
        document->GetCommandManager().Execute(std::move(replace));
    // The comparison follows the edits once the user pauses.
    m_fileView->ArmPostEditRefresh(m_side);
    return true;
}

void CFilePanel::TypeText(const std::u16string& text) {
    ReplaceSelection(text, Text(stringid::kTyping, u"Typing"), true);
}

void CFilePanel::InsertLineBreak() {
    ReplaceSelection(GetPreferredLineEnding(), Text(stringid::kTyping, u"Typing"), true);
}

void CFilePanel::Backspace() {
    if (!HasSideLines())
        return;
    if (!HasSelection()) {
        PanelPosition p = ClampTextPosition(m_caret);
        if (p.column == 0 && p.line == 0)
            return;
        // Without a selection, the piece before the caret is selected and then deleted like any
        // other. At column 0 that piece runs from the end of the line above to the caret, which is
        // the whole line ending, so a two-character ending goes in one step and the lines join.
        PanelPosition start = p.column > 0 ? PanelPosition{p.column - 1, 0, p.line} : GetLineEnd(p.line - 1);
        m_anchor = start;
        m_caret = p;
    }
    ReplaceSelection(u"", Text(stringid::kDelete, u"Delete"), false);
}

void CFilePanel::DeleteForward() {
    if (!HasSideLines())
        return;
    if (!HasSelection()) {
        PanelPosition p = ClampTextPosition(m_caret);
        PanelPosition end = GetLineEnd(p.line);
        PanelPosition next = p;
        // This is the counterpart of Backspace. Within a line one character is taken, and at the
        // end of a line the whole line ending up to the start of the next. At the end of the text
        // there is nothing to delete and no command is made.
        if (p.column < end.column)
            next.column = p.column + 1;
        else if (p.line + 1 < GetLineCount(m_side))
            next = {0, 0, p.line + 1};
        else
            return;
        m_anchor = p;
        m_caret = next;
    }
    ReplaceSelection(u"", Text(stringid::kDelete, u"Delete"), false);
}

void CFilePanel::Delete() {
    DeleteForward();
}

// A carriage return, alone or with a line feed after it, becomes one line feed, and a lone line
// feed stays as it is. Copy and Cut pass this form along with the unchanged text.
std::u16string PlainTextOf(const std::u16string& stored) {
    // Other programs on this desktop read text whose lines end in line feeds.
    std::u16string plain;
    plain.reserve(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == u'\r') {
            plain.push_back(u'\n');
            if (i + 1 < stored.size() && stored[i + 1] == u'\n')
                ++i;
        } else {
            plain.push_back(stored[i]);
        }
    }
    return plain;
}

void CFilePanel::Copy() {
    // Without a selection the clipboard keeps what it holds.
    if (HasSelection()) {
        const std::u16string text = GetSelectedText();
        CopyTextToClipboardWithPlain(PlainTextOf(text), text);
    }
}

void CFilePanel::Cut() {
    if (!HasSelection())
        return;
    // The text is read before the edit, since the selection is gone afterwards. It reaches the
    // clipboard only if the edit went through, so a refused edit does not replace the clipboard's
    // contents.
    std::u16string text = GetSelectedText();
    if (ReplaceSelection(u"", Text(stringid::kCut, u"Cut"), false))
        CopyTextToClipboardWithPlain(PlainTextOf(text), text);
}

void CFilePanel::Paste() {
    // The program's own form first: it holds the line endings as the side that was copied stored them.
    const std::u16string text = GetTextFromClipboard(true);
    // An empty clipboard must not reach ReplaceSelection, where it would delete the selection.
    // Other text first gets the line endings of this side.
    if (!text.empty())
        ReplaceSelection(ConvertLineEndings(text), Text(stringid::kReplaceText, u"Paste"), false);
}

void CFilePanel::SelectAll() {
    if (HasSideLines())
        SetSelection({0, 0, 0}, GetDocumentEnd(), true, true);
}

void CFilePanel::OnChar(wxKeyEvent& event) {
    // Combinations with Ctrl or Alt are commands and not text, so they are passed on.
    if (event.ControlDown() || event.AltDown()) {
        event.Skip();
        return;
    }
    int key = event.GetKeyCode();
    wxChar c = event.GetUnicodeKey();
    if (key == WXK_BACK) {
        Backspace();
        return;
    }
    if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        InsertLineBreak();
        return;
    }
    if (key == WXK_TAB) {
        // With tab editing off (the default) Tab moves between the controls of the view.
        if (m_fileView->GetConfig().longs[longsetting::kTabKeyEditing] == 0)
            event.ShiftDown() ? m_fileView->FocusPreviousWindow() : m_fileView->FocusNextWindow();
        else
            TypeTab(event.ShiftDown());
        return;
    }
    // Control characters and the delete character are not inserted as text. Backspace, Return and
    // Tab fall in this range too, which is why they are handled above.
    if (c == WXK_NONE || c < 0x20 || c == 0x7F) {
        event.Skip();
        return;
    }
    std::u16string text;
    uint32_t code = static_cast<uint32_t>(c);
    // The document stores UTF-16, so a character above the basic range is split into two
    // surrogates. For U+1F600 the rest is F600, which gives D83D from its upper bits and DE00 from
    // its lower ten.
    if (code >= 0x10000) {
        code -= 0x10000;
        text += static_cast<char16_t>(0xD800 + (code >> 10));
        text += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
        text += static_cast<char16_t>(code);
    }
    TypeText(text);
}

void CFilePanel::OnKeyDownEdit(wxKeyEvent& event) {
    // The view is told of each key press before anything else, including the keys that are handled
    // here and go no further.
    m_fileView->OnModifierKeyDown();
    // Ctrl+Tab types a tab whatever the Tab key does.
    if (event.GetKeyCode() == WXK_TAB && event.ControlDown() && !event.AltDown()) {
        m_fileView->OnCommand(ID_CTRL_TAB);
        return;
    }
    // The keyboard's browser keys: back and forward as the mouse's side buttons, refresh reads the typed
    // locations again, search finds.
    switch (event.GetKeyCode()) {
    // Leaving without Skip ends the handling of the key, so no character event follows and OnChar
    // does not see it.
    case WXK_BROWSER_BACK:
        GoToPreviousChange(true, false);
        return;
    case WXK_BROWSER_FORWARD:
        GoToNextChange(true, false);
        return;
    case WXK_BROWSER_REFRESH:
        m_fileView->OnCommand(ID_VIEW_REFRESH);
        return;
    case WXK_BROWSER_SEARCH:
        m_fileView->OnCommand(ID_EDIT_FIND);
        return;
    default:
        break;
    }
    // Return, Backspace and Tab arrive as characters; everything else goes to the movement keys.
    event.Skip();
}

std::vector<CFilePanel::MenuItem> CFilePanel::BuildContextMenu() {
    struct Entry {
        uint32_t id;
        uint32_t text;
        const char16_t* fallback;
    };
    static const Entry kEntries[] = {
        {ID_EDIT_CUT, 61210, u"Cu&t"},
        {ID_EDIT_COPY, 61211, u"&Copy"},
        {ID_EDIT_PASTE, 61212, u"&Paste"},
        {ID_EDIT_SELECT_ALL, 61213, u"Select &All"},
        {0, 0, nullptr},
        {ID_REPLACE_LEFT, 61214, u"Replace &Left"},
        {ID_REPLACE_RIGHT, 61215, u"Replace Ri&ght"},
        {ID_DELETE_CHANGE, 61216, u"&Delete Change"},
        {0, 0, nullptr},
        {ID_EDIT_TOGGLE_BOOKMARK, 61217, u"&Bookmark"},
        {ID_EDIT_BOOKMARK_COMMENT, stringid::kBookmarkComment, u"Bookmark Co&mment..."},
        {ID_EDIT_MARK_RESOLVED, 61219, u"Mark Resolv&ed"},
        {0, 0, nullptr},
        {ID_EDIT_PREV_CHANGE, 61220, u"Pre&vious Change"},
        {ID_EDIT_NEXT_CHANGE, 61221, u"&Next Change"},
    };
    std::vector<MenuItem> items;
    // An entry with id 0 becomes an empty item, which separates the groups. For the others the
    // view is asked for the current state through the same update call that takes a command id, so
    // the menu does not hold rules of its own.
    for (const Entry& entry : kEntries) {
        if (entry.id == 0) {
            items.push_back({});
            continue;
        }
        CommandState state{entry.id};
        m_fileView->OnUpdateCommand(state);
        items.push_back({entry.id, Text(entry.text, entry.fallback), state.enabled, state.checked});
    }
    return items;
}

// This starts from the entries of BuildContextMenu and adds those for a whole side. Only the ids
// and labels are taken over, along with a note of which entries can be checked.
std::vector<SidePopupEntry> CFilePanel::BuildViewPopupEntries() {
    std::vector<SidePopupEntry> entries;
    for (const MenuItem& item : BuildContextMenu()) {
        SidePopupEntry entry{item.id, item.label};
        entry.checkable = item.id == ID_EDIT_TOGGLE_BOOKMARK || item.id == ID_EDIT_MARK_RESOLVED;
        entries.push_back(entry);
    }
    // Swapping this side with each other side shown, the first with an access key.
    static const uint32_t kSideNames[3] = {stringid::kFirstFile, stringid::kSecondFile, stringid::kThirdFile};
    static const char16_t* const kSideFallbacks[3] = {u"First File", u"Second File", u"Third File"};
    const struct {
        uint32_t command;
        int a;
        int b;
    } swaps[] = {{ID_PopupSwap, 0, 1}, {ID_PopupSwap13, 0, 2}, {ID_PopupSwap23, 1, 2}};
    const bool threeWay = m_fileView->IsThreeWayComparison();
    entries.push_back({});
    bool first = true;
    for (const auto& swap : swaps) {
        // Swaps this side has no part in are left out, and so are those with the third file in a
        // two-way comparison. In a three-way comparison side 1 gets the first and the third file,
        // and in a two-way one just the first.
        if ((swap.a != m_side && swap.b != m_side) || (!threeWay && swap.b == 2))
            continue;
        const int other = swap.a == m_side ? swap.b : swap.a;
        std::u16string name = Text(kSideNames[other], kSideFallbacks[other]);
        // Two entries with the same access key would clash, so only the first swap shown uses the
        // text that has one.
        std::u16string label =
            base::MessageFormatter(first ? stringid::kSidePopupSwapWith : stringid::kSidePopupSwapWithNoKey)
                .Arg(name)
                .Str();
        entries.push_back({swap.command, label});
        first = false;
    }
    entries.push_back(
        {ID_POPUP_RUNALL, Text(stringid::kSidePopupRunOnAll, u"Run a Program on All F&iles...")});
    entries.push_back({});
    entries.push_back({ID_ADDHINT, Text(stringid::kSidePopupAddHint, u"Add Linking &Hint...")});
    entries.push_back(
        {ID_REMOVEALLHINTS, Text(stringid::kSidePopupRemoveHints, u"Remove All Lin&king Hints")});
    SidePopupEntry merging{ID_PopupMerging, Text(stringid::kSidePopupMergeButtons, u"Merge B&uttons")};
    merging.checkable = true;
    entries.push_back(merging);
    return entries;
}

void CFilePanel::ShowContextMenu(int x, int y) {
    ShowSidePopupMenu(*m_fileView, this, GetSide(), wxPoint(x, y), BuildViewPopupEntries(),
                      m_fileView->GetShellMenuShower());
}

bool CFilePanel::IsProgramDocumentName(const std::u16string& path) {
    static const std::u16string kEndings[] = {u".comparison7", u".konfaoptions7", u".cmp7", u".kop7",
                                              u".lobrekcomparison"};
    // Only ASCII letters are lowered, which is enough since the endings are ASCII. A name such as
    // "Work.CMP7" therefore matches.
    std::u16string lower;
    for (char16_t c : path)
        lower += c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    for (const std::u16string& ending : kEndings)
        if (lower.size() >= ending.size() &&
            lower.compare(lower.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    return false;
}

bool CFilePanel::OnDropData(const std::vector<std::u16string>& paths) {
    // Only a single dropped document of the program's own is opened as such. Several paths, even
    // with such a document among them, are handled as ordinary files by the base class.
    if (paths.size() == 1 && IsProgramDocumentName(paths.front())) {
        GetApplicationServices().OpenDroppedFile(paths.front());
        return true;
    }
    return CTextPanel::OnDropData(paths);
}

void CFilePanel::OnContextMenu(wxContextMenuEvent& event) {
    // The default position means that the menu was opened from the keyboard. It then appears just
    // below the caret, and the tests for markers and buttons under the mouse do not apply.
    wxPoint point = event.GetPosition() == wxDefaultPosition ? wxPoint(m_caretRect.left, m_caretRect.bottom)
                                                             : ScreenToClient(event.GetPosition());
    if (event.GetPosition() != wxDefaultPosition) {
        if (ShowMarkerMenu(point.x, point.y))
            return;
        if (std::optional<MergeButton> button = HitTestMergeButton(point.x, point.y)) {
            ShowMergeButtonMenu(*button, point.x, point.y);
            return;
        }
    }
    // A click outside the selection moves the caret there first.
    if (event.GetPosition() != wxDefaultPosition && !IsInMargin(point.x) && !HasSelection())
        PlaceCaretAtPoint(point.x, point.y, false);
    ShowContextMenu(point.x, point.y);
}

// ---------------------------------------------------------------------------------------------------------
// Find and replace

bool CFilePanel::MatchesAt(std::u16string_view line, size_t column, std::u16string_view text, bool matchCase,
                           bool wholeWord) {
    return TextMatchesAt(line, column, text, TextSearchOptions{matchCase, wholeWord});
}

const engine::LineChunkList& CFilePanel::GetSideLines() const {
    // Callers get a reference, so without a result they are given a shared empty list. It is
    // static and therefore still valid after the return.
    static const engine::LineChunkList none;
    const engine::DiffTextLines* result = m_fileView->GetResult();
    return result == nullptr ? none : result->lines[static_cast<size_t>(m_side)];
}

// ---------------------------------------------------------------------------------------------------------
// Merging

void CFilePanel::ApplyMergeLeftShifted() {
    // The four merge commands differ in two arguments alone: false goes to the left and true to
    // the right, and the shifted forms append where the plain ones replace.
    m_mergeButtons.MergeAtCaretTowards(false, kMergeAppend);
}

void CFilePanel::ApplyMergeRightShifted() {
    m_mergeButtons.MergeAtCaretTowards(true, kMergeAppend);
}

void CFilePanel::ApplyMergeLeft() {
    m_mergeButtons.MergeAtCaretTowards(false, kMergeReplace);
}

void CFilePanel::ApplyMergeRight() {
    m_mergeButtons.MergeAtCaretTowards(true, kMergeReplace);
}

} // namespace ondrix::konfa
