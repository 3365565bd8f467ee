// The panel that shows one side of a binary comparison as a hex dump.
#include "ui/binaryview/BinaryPanel.h"

#include "documents/BinaryBookmarkCommand.h"
#include "documents/BinaryComparisonDoc.h"
#include "documents/CommandIds.h"
#include "engine/binary/BinaryEngine.h"
#include "foundation/Numbers.h"
#include "foundation/StringIds.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/binaryview/BinaryComparisonView.h"
#include "ui/framework/Colours.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/MenuItemIds.h"
#include "ui/framework/TextContext.h"
#include "ui/framework/UiText.h"
#include "ui/framework/WxCanvas.h"

#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <optional>

namespace ondrix::konfa {

namespace {

// Ties the timer's event binding in the constructor to m_hoverTimer, so another timer owned by the
// same window would need another number.
constexpr int kHoverTimer = 2;
// Milliseconds between two looks at the mouse position while the pointer is over the panel.
constexpr int kHoverInterval = 200;
constexpr int kCurveSegments = 24;
// The left margin of the rows, where their bookmark markers stand (pixels at 96 dpi).
constexpr int kMarkerMargin = 14;

// Screen coordinates mean something only once the window and its frame show.
bool OnScreen(const wxWindow* window) {
    // The cast is there because wxGetTopLevelParent takes a pointer to non-const; the window is
    // not changed. Both tests are made because the panel and its frame can be shown independently
    // of each other.
    const wxWindow* top = wxGetTopLevelParent(const_cast<wxWindow*>(window));
    return window->IsShownOnScreen() && top != nullptr && top->IsShown();
}

Colour SystemColour(wxSystemColour which) {
    return ColourOf(wxSystemSettings::GetColour(which));
}

// The state vector of a side against its neighbour, and of the middle side against side 2.
const engine::StateVector* StatesOf(const engine::BinaryEngine& engine, int side, bool second) {
    // The engine keeps four vectors: 0 for side 0, 1 and 2 for the middle side against its two
    // neighbours, 3 for side 2. The flag `second` therefore matters for the middle side alone and
    // is ignored for the outer ones.
    if (side == 0)
        return &engine.states[0];
    if (side == 2)
        return &engine.states[3];
    return second ? &engine.states[2] : &engine.states[1];
}

// A pen's colour over the window: the engine of the old drawing layer blended by alpha; here the mix is
// drawn directly.
Colour Over(Colour colour, int alpha, Colour background) {
    // Alpha 0 to 255 becomes a whole percentage, rounded down: 0x50 (80) gives 31, 0x70 (112)
    // gives 43 and 0xF0 (240) gives 94.
    return BlendColor(background, colour, alpha * 100 / 255);
}

} // namespace

// The handlers that add to the default behaviour call Skip so that the base class and wxWidgets
// still see the event. Hover state comes from two places, the mouse position kept in m_mouse and
// the caret when the panel has the focus, so mouse, focus and timer events all end in UpdateHover.
CBinaryPanel::CBinaryPanel(wxWindow* parent, CBinaryComparisonView* view, int side)
    : CTextPanel(parent, view, side), m_binaryView(view), m_hoverTimer(this, kHoverTimer) {
    Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
        event.Skip();
        m_mouse = {event.GetX(), event.GetY()};
        UpdateHover(m_mouse);
        m_hoverTimer.StartOnce(kHoverInterval);
    });
    // Looks again at the real mouse position, because content can scroll under a pointer that does
    // not move and then no motion event arrives. The timer is one-shot and is started again while
    // the pointer is inside, so polling ends by itself once it has left.
    Bind(
        wxEVT_TIMER,
        [this](wxTimerEvent&) {
            // Leaving here without restarting the timer stops the polling of a hidden panel; the
            // next mouse motion starts it again.
            if (!OnScreen(this))
                return;
            wxPoint point = ScreenToClient(wxGetMousePosition());
            m_mouse = {point.x, point.y};
            if (UpdateHover(m_mouse))
                m_hoverTimer.StartOnce(kHoverInterval);
        },
        kHoverTimer);
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
        event.Skip();
        // A negative position lies outside the client area, so what stays highlighted after this
        // depends on the caret alone.
        m_mouse = {-1, -1};
        UpdateHover(m_mouse);
    });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        event.Skip();
        // Deferred until the focus event has been handled, because UpdateHover asks HasFocus to
        // decide whether the caret counts.
        CallAfter([this] { UpdateHover(m_mouse); });
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        event.Skip();
        // The selection is painted in other colours without the focus, and UpdateHover repaints
        // only when the highlighted changes differ, so the repaint is asked for here as well.
        Refresh();
        CallAfter([this] { UpdateHover(m_mouse); });
    });
    // Tab and Shift+Tab move to the view's next and previous control; nothing is typed here.
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
        // Keys other than Tab, and Tab together with Ctrl or Alt, go on to the usual handling; a
        // plain Tab is consumed here.
        if (event.GetKeyCode() != WXK_TAB || event.ControlDown() || event.AltDown()) {
            event.Skip();
            return;
        }
        if (event.ShiftDown())
            m_binaryView->FocusPreviousWindow();
        else
            m_binaryView->FocusNextWindow();
    });
    Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& event) {
        // A menu asked for from the keyboard carries wxDefaultPosition, and then opens at the
        // lower left corner of the caret. A mouse position arrives in screen coordinates and must
        // be converted first.
        wxPoint point = event.GetPosition() == wxDefaultPosition
                            ? wxPoint(m_caretRect.left, m_caretRect.bottom)
                            : ScreenToClient(event.GetPosition());
        ShowContextMenu(point.x, point.y);
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        // Zero requested columns means as many as fit. When the new width fits another number, the
        // view applies its options again, since the row layout changes; otherwise a repaint, a new
        // scroll extent and a fresh alignment are enough.
        if (m_requestedColumns == 0 && ComputeAutoColumns() != m_columns) {
            m_binaryView->ApplyOptionsBar();
        } else {
            Refresh();
            UpdateScrollExtent();
            // The panels were aligned at their sizes then: again at the new one.
            m_binaryView->GetBinaryPanel(0)->SynchronizeLinkedPanels();
        }
        m_shownHeight = GetClientSize().GetHeight();
    });
}

CBinaryPanel::~CBinaryPanel() = default;

// Can be null, so callers in this class test the result, or HasComparison, before they use the
// data.
engine::BinaryEngine* CBinaryPanel::GetEngine() const {
    return m_binaryView->GetEngine();
}

// Built afresh for each call from the engine's data and m_columns, so nothing has to be updated
// when either changes. Without an engine the byte count and element size keep their defaults. At
// least one column is passed, as a row of no columns could not be laid out.
BinaryRowGeometry CBinaryPanel::GetGeometry() const {
    BinaryRowGeometry geometry;
    geometry.columns = static_cast<uint64_t>(std::max(1, m_columns));
    if (engine::BinaryEngine* engine = GetEngine()) {
        geometry.byteCount = engine->data[static_cast<size_t>(m_side)].size();
        geometry.elementSize = engine->GetElementSize();
    }
    return geometry;
}

// Gives the horizontal layout that painting, hit testing and the outlines share. It depends on
// m_gap and m_digitWidth, so it is meaningful once RecalculateLayout has run.
BinaryColumnMetrics CBinaryPanel::GetColumnMetrics() const {
    BinaryColumnMetrics metrics;
    metrics.gap = m_gap;
    metrics.digitWidth = m_digitWidth;
    metrics.columns = static_cast<uint64_t>(std::max(1, m_columns));
    engine::BinaryEngine* engine = GetEngine();
    metrics.elementSize = engine ? engine->GetElementSize() : 1;
    metrics.numberFieldWidth = GetNumberFieldWidth(m_binaryView->GetNumberFormat(), metrics.elementSize);
    return metrics;
}

uint64_t CBinaryPanel::GetRowStartOffset(uint64_t row) const {
    return HasComparison() ? GetGeometry().RowStartOffset(row) : 0;
}

uint64_t CBinaryPanel::OffsetToRow(uint64_t offset) const {
    return HasComparison() ? GetGeometry().OffsetToRow(offset) : 0;
}

// Panel positions are signed and the geometry works unsigned: a negative column or line must
// become 0 first, or it would wrap to a huge offset.
uint64_t CBinaryPanel::PositionToOffset(const PanelPosition& position) const {
    if (!HasComparison())
        return 0;
    return GetGeometry().PositionToOffset({static_cast<uint64_t>(std::max<int64_t>(0, position.column)),
                                           static_cast<uint64_t>(std::max<int64_t>(0, position.line))});
}

PanelPosition CBinaryPanel::OffsetToPosition(uint64_t offset, bool atEnd) const {
    BinaryPosition p = GetGeometry().OffsetToPosition(offset, atEnd);
    return {static_cast<int64_t>(p.column), 0, static_cast<int64_t>(p.row)};
}

// Keeps what was asked for apart from what is shown. A request of 0 leaves the number automatic,
// and RecalculateLayout then replaces inEffect with what fits the width.
void CBinaryPanel::SetColumns(int requested, int inEffect) {
    m_requestedColumns = requested;
    m_columns = std::max(1, inEffect);
}

// Divides the width left for cells by what one element takes. It reads m_addressWidth, m_gap and
// m_digitWidth, so these must be up to date before the call.
int CBinaryPanel::ComputeAutoColumns() const {
    if (!HasComparison())
        return 1;
    const bool address = m_view->GetConfig().longs[longsetting::kShowLineNums] != 0;
    // What remains after the marker margin, the addresses if shown, and three gaps: before the
    // numbers, between numbers and characters, and after the characters.
    int available =
        GetClientSize().GetWidth() - (address ? m_addressWidth : 0) - 3 * m_gap - ScaleSize(kMarkerMargin);
    available = std::max(0, available);
    const size_t size = GetEngine()->GetElementSize();
    // One element takes its number field, one blank and one character for each of its bytes. With
    // digits 8 pixels wide, a field of 2 and one-byte elements that is 8 * (2 + 1 + 1) = 32, so
    // 1000 pixels hold 31 columns.
    const int per = m_digitWidth *
                    (GetNumberFieldWidth(m_binaryView->GetNumberFormat(), size) + 1 + static_cast<int>(size));
    // A panel too narrow for a single element still gets one column.
    return std::max(1, available / std::max(1, per));
}

namespace {

// What a panel's rows take from its fonts, measured once per set of state fonts and resolution: laying texts
// out to measure them is what makes a layout slow.
struct CellFontMetrics {
    // The fonts of the four states and the resolution are the key under which a measurement is
    // found again; the members after them are the result.
    std::array<std::optional<LogFont>, 4> fonts;
    int dpi = 0;
    int lineHeight = 0;
    int digitWidth = 1;
    int addressText = 0;
    bool uniformNumbers = false;
    std::array<bool, 256> uniformCharacters{};
};

// Returns a reference into a static cache. A later call that measures something new can move or
// drop the entry, so a caller must copy what it needs before the next call.
const CellFontMetrics& MeasureCellFonts(CTextContext& context, ICanvas& canvas) {
    static std::vector<CellFontMetrics> kept;
    std::array<std::optional<LogFont>, 4> fonts;
    for (int state = 0; state < 4; ++state)
        fonts[static_cast<size_t>(state)] = context.GetStyle(state).font;
    const int dpi = GetDisplayDpi();
    for (const CellFontMetrics& metrics : kept)
        if (metrics.fonts == fonts && metrics.dpi == dpi)
            return metrics;
    CellFontMetrics metrics;
    metrics.fonts = fonts;
    metrics.dpi = dpi;
    // Starts from 0 rather than the member's default so that the maximum comes from the measured
    // widths; a floor of 1 is applied after the loop because the width is used as a divisor.
    metrics.digitWidth = 0;
    // Every character a row shows is printable ASCII: each one's width in each state's font.
    std::array<std::array<int, 128>, 4> widths{};
    // These characters set the digit width, by the widest of them in the four fonts. The longer
    // list below has no say in the width; it decides only whether number texts may be drawn as one
    // string, so a wider lower-case letter turns that off rather than widening the cells.
    const std::u16string digits = u"0123456789ABCDEF.-eNa";
    const std::u16string numbers = u"0123456789ABCDEFabcdef.-+eEnNaIif ";
    for (int state = 0; state < 4; ++state) {
        context.SelectStyle(state);
        metrics.lineHeight = std::max(metrics.lineHeight, canvas.GetLineHeight());
        auto& width = widths[static_cast<size_t>(state)];
        for (char16_t c = 0x20; c < 0x7F; ++c)
            width[c] = canvas.MeasureText(std::u16string(1, c)).width;
        for (char16_t c : digits)
            metrics.digitWidth = std::max(metrics.digitWidth, width[c]);
        // Room for an eight-digit address is measured in the font of state 0, the style that is
        // selected when PaintRows draws the addresses.
        if (state == 0)
            metrics.addressText = canvas.MeasureText(u"55555555").width;
    }
    metrics.digitWidth = std::max(1, metrics.digitWidth);
    // Which glyphs take exactly one digit's width in every state's font: those a row draws as one string.
    metrics.uniformNumbers = true;
    for (const auto& width : widths) {
        for (char16_t c : numbers)
            metrics.uniformNumbers = metrics.uniformNumbers && width[c] == metrics.digitWidth;
    }
    // The result of BinaryCharacter indexes a table of 128 widths, so it has to stay within ASCII
    // for all 256 byte values. A byte counts as uniform if its glyph is one digit wide in the
    // fonts of all four states.
    for (int byte = 0; byte < 256; ++byte) {
        const char16_t c = BinaryCharacter(static_cast<uint8_t>(byte));
        bool uniform = true;
        for (const auto& width : widths)
            uniform = uniform && width[c] == metrics.digitWidth;
        metrics.uniformCharacters[static_cast<size_t>(byte)] = uniform;
    }
    // Eight measurements are kept and the oldest is dropped. Removing it before the new one is
    // added keeps the returned reference valid.
    if (kept.size() >= 8)
        kept.erase(kept.begin());
    kept.push_back(std::move(metrics));
    return kept.back();
}

} // namespace

// Order matters here: font sizes, address width and gap come first because ComputeAutoColumns uses
// them, then the columns, then the scroll extent and the positions, which depend on the rows those
// columns give.
void CBinaryPanel::RecalculateLayout() {
    // Measuring text needs a device context but no visible surface, so one pixel in memory is
    // enough and the layout can be worked out outside painting.
    wxBitmap bitmap(1, 1);
    wxMemoryDC dc(bitmap);
    WxCanvas canvas(dc);
    auto context = CreateTextContext(canvas);
    const CellFontMetrics& fonts = MeasureCellFonts(*context, canvas);
    m_rowHeight = fonts.lineHeight;
    m_descent = 0;
    m_digitWidth = fonts.digitWidth;
    const int addressText = fonts.addressText;
    m_uniformNumbers = fonts.uniformNumbers;
    m_uniformCharacters = fonts.uniformCharacters;
    // The address takes its measured text plus 8 pixels, scaled, as distance to the cells; without
    // a comparison there is nothing to address and the column takes no room.
    m_addressWidth = HasComparison() ? addressText + ScaleSize(8) : 0;
    // Small fonts still get a row of 14 scaled pixels plus one unit, which is 15 pixels at a
    // display scale of 1.
    m_rowHeight = std::max(m_rowHeight, ScaleSize(14) + std::max(1, static_cast<int>(GetDisplayScale())));
    // One pixel below 192 dpi; from there three units, which makes 6 pixels at a display scale of
    // 2.
    m_gap = GetDisplayDpi() >= 192 ? 3 * std::max(1, static_cast<int>(GetDisplayScale())) : 1;
    m_digitWidth = std::max(1, m_digitWidth);
    if (m_requestedColumns == 0)
        m_columns = ComputeAutoColumns();
    Refresh();
    UpdateScrollExtent();
    // With other columns or other data the old anchor and caret may lie outside the rows, so both
    // are brought back inside before the caret is placed.
    m_anchor = ClampTextPosition(m_anchor);
    m_caret = ClampTextPosition(m_caret);
    UpdateCaret();
    m_shownHeight = GetClientSize().GetHeight();
}

void CBinaryPanel::UpdateScrollExtent() {
    ScrollTo(m_x, m_y, 0);
}

// Reports the size of the content. Errors of this side, or errors kept under side -1, make it
// empty, so nothing can be scrolled.
int CBinaryPanel::AdjustScroll(int&, int&, int& width, int& height, int) {
    engine::BinaryEngine* engine = GetEngine();
    if (engine == nullptr || !engine->GetErrors(m_side).empty() || !engine->GetErrors(-1).empty()) {
        width = 0;
        height = 0;
        return 1;
    }
    const uint64_t rows = GetRowCount();
    // One empty row and a pixel more than the data needs: 100 rows of 15 pixels give 101 * 15 + 1
    // = 1516. The product is formed in 64 bits and capped at half of INT_MAX, which leaves room
    // for sums with it in int.
    height = static_cast<int>(
        std::min<uint64_t>((rows + 1) * static_cast<uint64_t>(m_rowHeight) + 1, INT_MAX / 2));
    BinaryColumnMetrics metrics = GetColumnMetrics();
    // Reaches from the start of the text to the end of the character column, with two digit widths
    // to spare.
    width = static_cast<int>(GetTextOriginX() + metrics.CharacterX(metrics.columns) + m_digitWidth * 2);
    // Outlines and connectors cross the rows: a scroll always repaints the whole panel.
    return 1;
}

// Works for another side too: the columns and the element size are taken from this panel and only
// the byte count is exchanged.
int64_t CBinaryPanel::GetLineCount(int side) const {
    engine::BinaryEngine* engine = GetEngine();
    if (engine == nullptr)
        return 0;
    BinaryRowGeometry geometry = GetGeometry();
    geometry.byteCount = engine->data[static_cast<size_t>(side)].size();
    return static_cast<int64_t>(geometry.RowCount());
}

// Takes y in content coordinates, so callers add m_y to a client position. Below the data the
// result is the row count itself, one past the last row; code that uses it as an index has to
// allow for that.
int64_t CBinaryPanel::LineFromY(int y) const {
    if (!HasComparison() || y < 0)
        return 0;
    return std::min<int64_t>(y / std::max(1, m_rowHeight), static_cast<int64_t>(GetRowCount()));
}

// The row is limited first, because the number of elements in it limits the column: a click to the
// right of a short last row lands behind its last element. The final clamp settles a row that lies
// below the data.
PanelPosition CBinaryPanel::PositionFromPoint(int x, int y) {
    if (!HasComparison())
        return {0, 0, 0};
    BinaryRowGeometry geometry = GetGeometry();
    uint64_t row = std::min<uint64_t>(static_cast<uint64_t>(std::max(y, 0) / std::max(1, m_rowHeight)),
                                      geometry.RowCount());
    uint64_t column = std::min(GetColumnMetrics().HitColumn(x), geometry.RowElementCount(row));
    return ClampTextPosition({static_cast<int64_t>(column), 0, static_cast<int64_t>(row)});
}

// Gives the place in the number column, not the one in the character column, after limiting the
// position to existing rows and elements.
Point CBinaryPanel::PointFromPosition(const PanelPosition& position) {
    if (!HasComparison())
        return {0, 0};
    BinaryRowGeometry geometry = GetGeometry();
    uint64_t row =
        std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(0, position.line)), geometry.RowCount());
    uint64_t column = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(0, position.column)),
                                         geometry.RowElementCount(row));
    return {static_cast<int>(GetColumnMetrics().NumberX(column)), static_cast<int>(row) * m_rowHeight};
}

PanelPosition CBinaryPanel::GetLineEnd(int64_t line) const {
    return {static_cast<int64_t>(
                GetGeometry().RowElementCount(static_cast<uint64_t>(std::max<int64_t>(0, line)))),
            0, line};
}

// Empty data has no last position to ask the geometry for, so it gives the origin.
PanelPosition CBinaryPanel::GetDocumentEnd() const {
    if (GetRowCount() == 0)
        return {0, 0, 0};
    BinaryPosition last = GetGeometry().LastPosition();
    return {static_cast<int64_t>(last.column), 0, static_cast<int64_t>(last.row)};
}

// Every position becomes one that exists: negative values turn to 0 before the unsigned
// conversion, the geometry limits the rest, and without rows the origin is returned.
PanelPosition CBinaryPanel::ClampTextPosition(const PanelPosition& position) const {
    if (GetRowCount() == 0)
        return {0, 0, 0};
    BinaryPosition p = GetGeometry().Clamp({static_cast<uint64_t>(std::max<int64_t>(0, position.column)),
                                            static_cast<uint64_t>(std::max<int64_t>(0, position.line))});
    return {static_cast<int64_t>(p.column), 0, static_cast<int64_t>(p.row)};
}

void CBinaryPanel::SelectAll() {
    SetSelection({0, 0, 0}, GetDocumentEnd(), true, true);
}

// The change at the caret is highlighted while the panel has the focus, so moving the caret can
// change the highlight even though the mouse stands still.
void CBinaryPanel::ShowCaretAt(const PanelPosition& position, bool moveImeWindow) {
    CTextPanel::ShowCaretAt(position, moveImeWindow);
    if (HasFocus())
        UpdateHover(m_mouse);
}

// The line goes to the middle, or with the padding setting on to the configured percentage of the
// height, held between 10 and 90.
void CBinaryPanel::ScrollLineToCentre(int64_t line) {
    const CKonfaConfig& config = m_view->GetConfig();
    int64_t percent = 50;
    if (config.longs[longsetting::kInsertVerticalPadding] != 0)
        percent = std::clamp<int64_t>(config.longs[longsetting::kCenteringPercentage], 10, 90);
    int client = GetClientSize().GetHeight();
    int64_t y = line * m_rowHeight - client * percent / 100;
    // The upper limit is applied before the lower one: content shorter than the window makes the
    // upper limit negative, and 0 must then win.
    y = std::max<int64_t>(0, std::min<int64_t>(y, m_contentHeight - client));
    ScrollTo(m_x, static_cast<int>(y), kLinked);
    UpdateCaret();
}

// Scrolls before it sets an empty selection at the offset. An offset beyond the data ends at the
// last position through the clamp.
void CBinaryPanel::GoToOffset(uint64_t offset) {
    if (!HasComparison())
        return;
    ScrollLineToCentre(static_cast<int64_t>(OffsetToRow(offset)));
    PanelPosition p = ClampTextPosition(OffsetToPosition(offset, false));
    SetSelection(p, p, true, true);
    RememberCaretPoint(p);
}

void CBinaryPanel::OnScrolled(bool horizontal, bool vertical) {
    CTextPanel::OnScrolled(horizontal, vertical);
    // The outlines and connectors of the other panels follow this panel's position.
    for (int side = 0; side < 3; ++side)
        if (CBinaryPanel* other = m_binaryView->GetBinaryPanel(side); other != nullptr && other != this)
            other->Refresh();
    m_binaryView->InvalidateLinkingWindows(false);
}

// The two states of an element choose its colours: for the middle side of a three-way comparison
// one against each neighbour, otherwise the same state twice. The engine is used without a test,
// so callers must have made sure it exists.
std::pair<int, int> CBinaryPanel::ElementStates(uint64_t element) const {
    engine::BinaryEngine* engine = GetEngine();
    const engine::StateVector* first = StatesOf(*engine, m_side, false);
    // Elements beyond the end of the state vector count as state 0, the unchanged look.
    int a = element < first->size() ? (*first)[element] : 0;
    int b = a;
    if (m_side == 1 && m_binaryView->IsThreeWayComparison()) {
        const engine::StateVector* second = StatesOf(*engine, 1, true);
        b = element < second->size() ? (*second)[element] : 0;
    }
    // Two bits remain, so a state is 0 to 3 and can index the four styles.
    return {a & 3, b & 3};
}

// ---------------------------------------------------------------------------------------------------------
// Painting

void CBinaryPanel::Draw(ICanvas& canvas, const Rect& update) {
    // The outlines go over the finished rows; drawn first, they would be covered by the cell
    // backgrounds.
    PaintRows(canvas, update);
    DrawChangeOutlines(canvas);
}

// Paints from back to front: one background for all the rows reached, the markers and addresses at
// the left, then the cells in runs of equal look, and last the window colour below the data. Only
// rows within the update rectangle are visited.
void CBinaryPanel::PaintRows(ICanvas& canvas, const Rect& update) {
    wxSize client = GetClientSize();
    const Colour window = SystemColour(wxSYS_COLOUR_WINDOW);
    engine::BinaryEngine* engine = GetEngine();
    if (engine == nullptr) {
        canvas.FillRect({0, 0, client.GetWidth(), client.GetHeight()}, window);
        return;
    }
    auto context = CreateTextContext(canvas);
    const BinaryRowGeometry geometry = GetGeometry();
    const BinaryColumnMetrics metrics = GetColumnMetrics();
    const int32_t format = m_binaryView->GetNumberFormat();
    const bool address = m_view->GetConfig().longs[longsetting::kShowLineNums] != 0;
    const int margin = ScaleSize(kMarkerMargin);
    const int x0 = margin + (address ? m_addressWidth : 0);
    const uint8_t* bytes = engine->data[static_cast<size_t>(m_side)].data();
    const bool focused = HasFocus();
    // Without the focus each colour component moves half of the way to 255, so 51 becomes 51 + 204
    // / 2 = 153 and the selection looks paler.
    Colour highlight = SystemColour(wxSYS_COLOUR_HIGHLIGHT);
    if (!focused)
        highlight = MakeRgb(RedOf(highlight) + (255 - RedOf(highlight)) * 50 / 100,
                            GreenOf(highlight) + (255 - GreenOf(highlight)) * 50 / 100,
                            BlueOf(highlight) + (255 - BlueOf(highlight)) * 50 / 100);
    const Colour highlightText =
        focused ? SystemColour(wxSYS_COLOUR_HIGHLIGHTTEXT) : SystemColour(wxSYS_COLOUR_WINDOWTEXT);
    const PanelPosition selFirst = GetSelectionStart(), selLast = GetSelectionEnd();
    const bool selection = HasSelection();
    const int w = metrics.NumberCellWidth();
    const int h = std::max(1, m_rowHeight);

    // The first row usually begins above the update. With m_y at 100, rows of 15 pixels and an
    // update from 0, it is row 6, drawn from y = 6 * 15 - 100 = -10.
    const uint64_t firstRow = static_cast<uint64_t>(std::max(0, m_y + update.top)) / static_cast<uint64_t>(h);
    const int firstY = static_cast<int>(static_cast<int64_t>(firstRow) * h - m_y);
    const uint64_t rows = geometry.RowCount();
    // The rows the update reaches: one background for all of them, over which only the cells of changed
    // or selected elements draw their own.
    uint64_t endRow = firstRow;
    int y = firstY;
    for (; y < update.bottom && endRow < rows && y < client.GetHeight(); ++endRow, y += h) {
    }
    if (endRow > firstRow)
        context->FillStateBackground(0, 0, 0, client.GetWidth(), firstY, y);
    // The counting loop leaves y at the bottom of the last row reached and endRow one past that
    // row. The value is kept because y is used again by the passes below.
    const int rowsBottom = y;
    // The addresses and bookmark markers left of the cells, the bookmarks of all the rows taken at once.
    context->SelectStyle(0);
    // Holds one entry per row with the flags of its bookmarks combined. Comparing with the last
    // entry alone is enough because the bookmarks come in order of offset, so those of one row are
    // neighbours.
    std::vector<std::pair<uint64_t, uint32_t>> marks;
    if (endRow > firstRow) {
        auto set =
            engine->GetBookmarks(m_side, geometry.RowStartOffset(firstRow), geometry.RowStartOffset(endRow));
        for (const auto& [offset, bookmark] : *set)
            if (uint32_t flags = bookmark.GetType() & 0x7Fu; flags != 0) {
                const uint64_t at = geometry.OffsetToRow(offset);
                if (!marks.empty() && marks.back().first == at)
                    marks.back().second |= flags;
                else
                    marks.emplace_back(at, flags);
            }
    }
    for (const auto& [at, flags] : marks) {
        // The row's marker in the left margin: a bookmark, or the text panel's mark alone.
        const int top = static_cast<int>(static_cast<int64_t>(at) * h - m_y);
        // One of the six lower flags is enough for the bookmark colour; the other colour is for
        // flag 64 standing alone. Flags 65, for example, keep 1 under the mask and so count as a
        // bookmark.
        const Colour colour = (flags & 0x3F) != 0 ? MakeRgb(0x2D, 0x7D, 0xD2) : MakeRgb(0xE0, 0x8A, 0x00);
        const double inset = std::max(2, ScaleSize(3));
        canvas.FillRoundedRect(inset, top + inset, margin - inset + 1, top + h - inset, inset, colour);
    }
    if (address) {
        const int textOffset = (h - canvas.GetLineHeight()) / 2;
        y = firstY;
        for (uint64_t row = firstRow; row < endRow; ++row, y += h) {
            // A string drawn in cells advances by m_digitWidth per character. That matches the
            // plain text only if the glyphs have that width, hence the test.
            if (m_textRuns && m_uniformNumbers)
                canvas.DrawCellText(margin, y + textOffset, base::UInt64ToHex(geometry.RowStartOffset(row)),
                                    m_digitWidth);
            else
                canvas.DrawText(margin, y + textOffset, base::UInt64ToHex(geometry.RowStartOffset(row)));
        }
    }
    // Cells move with the horizontal scroll while margin and addresses stay, so the clip keeps
    // scrolled cells from painting over them.
    canvas.SetClip(
        {x0, std::max(update.top, firstY), client.GetWidth(), std::min(update.bottom, rowsBottom)});
    y = firstY;
    for (uint64_t row = firstRow; row < endRow; ++row, y += h) {
        const int bottom = y + h;
        const uint64_t start = geometry.RowStartOffset(row);
        const uint64_t end = geometry.RowStartOffset(row + 1);
        const uint64_t n = geometry.RowElementCount(row);
        uint64_t selStart = 0, selEnd = 0;
        const int64_t r = static_cast<int64_t>(row);
        if (selection && r >= selFirst.line && r <= selLast.line) {
            selStart = r == selFirst.line ? static_cast<uint64_t>(selFirst.column) : 0;
            selEnd = r == selLast.line ? static_cast<uint64_t>(selLast.column) : n;
        }
        // Left edges of the number and the character column. ComputeChangeOutline works out the
        // same positions on its own, so a change to either must be made in both.
        const int hx = x0 + m_gap - m_x;
        const int cx = static_cast<int>(hx + metrics.NumberColumnWidth() + m_gap);
        const uint64_t firstElement = start / geometry.elementSize;
        const int textTop = y + (h - canvas.GetLineHeight()) / 2;
        const size_t field = static_cast<size_t>(std::max(1, metrics.numberFieldWidth));
        // Elements in runs of one look (states and selection): each run's backgrounds are one rectangle per
        // column and, where every glyph is one digit wide, its texts one string per column, which draws the
        // same glyphs at the same places as one text per cell.
        for (uint64_t k = 0; k < n;) {
            auto [s, t] = ElementStates(firstElement + k);
            const bool selected = k >= selStart && k < selEnd;
            uint64_t j = k + 1;
            while (j < n && (j >= selStart && j < selEnd) == selected &&
                   ElementStates(firstElement + j) == std::pair{s, t})
                ++j;
            const uint64_t runStart = start + k * geometry.elementSize;
            // The last element of the data can have fewer bytes than the element size, so the run
            // ends at the end of the row's bytes: with elements of 4 bytes and 3 bytes left, three
            // characters are drawn.
            const uint64_t runEnd = std::min(end, start + j * geometry.elementSize);
            const int left = hx + static_cast<int>(k) * w;
            // A run that reaches the end of the row leaves out the blank behind its last number,
            // so its background stops where the digits do.
            const int right = hx + static_cast<int>(j) * w - (j == n ? m_digitWidth : 0);
            const int charLeft = cx + static_cast<int>(runStart - start) * m_digitWidth;
            const int charRight = cx + static_cast<int>(runEnd - start) * m_digitWidth;
            context->SelectStyle(s);
            if (selected)
                canvas.SetTextColour(highlightText);
            // Unchanged cells stand on the rows' background.
            const bool own = selected || s != 0 || t != 0;
            // Numbers and characters of one run stand in different places, so each part is tested
            // against the visible width separately and may be skipped alone.
            if (right > x0 && left < client.GetWidth()) {
                if (selected)
                    canvas.FillRect({left, y, right, bottom}, highlight);
                else if (own)
                    context->FillStateBackground(s, t, left, right, y, bottom);
                // Number texts are padded to the field width plus one blank, which keeps every
                // element at its column: in a field of 2, the value 4A contributes three
                // characters.
                std::u16string joined;
                bool join = m_textRuns && m_uniformNumbers;
                for (uint64_t e = k; e < j; ++e) {
                    const uint64_t offset = start + e * geometry.elementSize;
                    const size_t count =
                        static_cast<size_t>(std::min<uint64_t>(geometry.elementSize, end - offset));
                    std::string text =
                        FormatBinaryElement(bytes + offset, count, geometry.elementSize, format);
                    // Only a text that fits its field may be joined; a longer one would push all
                    // the following numbers of the string to the right.
                    if (join && text.size() <= field) {
                        joined.append(text.begin(), text.end());
                        joined.append(field + 1 - text.size(), u' ');
                        continue;
                    }
                    if (join && !joined.empty())
                        canvas.DrawCellText(left, textTop, joined, m_digitWidth);
                    // From the first text that does not fit, the remaining numbers of the run are
                    // drawn one by one at their own places. The joined part has been drawn just
                    // before, and join being false keeps the code after the loop from drawing it
                    // again.
                    join = false;
                    canvas.DrawText(hx + static_cast<int>(e) * w, textTop,
                                    std::u16string(text.begin(), text.end()));
                }
                if (join && !joined.empty())
                    canvas.DrawCellText(left, textTop, joined, m_digitWidth);
            }
            if (charRight > x0 && charLeft < client.GetWidth()) {
                if (selected)
                    canvas.FillRect({charLeft, y, charRight, bottom}, highlight);
                else if (own)
                    context->FillStateBackground(s, t, charLeft, charRight, y, bottom);
                // Collects neighbouring characters of one digit's width, with the place of the
                // first one. A byte whose glyph has another width ends the string, which is drawn
                // before that glyph is placed by itself.
                std::u16string glyphs;
                int glyphsLeft = charLeft;
                for (uint64_t offset = runStart; offset < runEnd; ++offset) {
                    const char16_t glyph = BinaryCharacter(bytes[offset]);
                    const int gx = cx + static_cast<int>(offset - start) * m_digitWidth;
                    if (m_textRuns && m_uniformCharacters[bytes[offset]]) {
                        if (glyphs.empty())
                            glyphsLeft = gx;
                        glyphs += glyph;
                        continue;
                    }
                    if (!glyphs.empty())
                        canvas.DrawCellText(glyphsLeft, textTop, glyphs, m_digitWidth), glyphs.clear();
                    // A glyph of another width stands centred in its place.
                    const std::u16string one(1, glyph);
                    canvas.DrawText(gx + (m_digitWidth - canvas.MeasureText(one).width) / 2, textTop, one);
                }
                if (!glyphs.empty())
                    canvas.DrawCellText(glyphsLeft, textTop, glyphs, m_digitWidth);
            }
            // The highlight colour was set over the style's own text colour, so the style's colour
            // is put back for what follows.
            if (selected)
                canvas.SetTextColour(context->GetStyle(s).text);
            k = j;
        }
        // The vertical centring at the top of each row reads the line height of the selected font.
        // Going back to style 0 makes rows line up whatever state the previous row ended in.
        context->SelectStyle(0);
    }
    canvas.ResetClip();
    // Fills from below the last row to the bottom of the window; y can be negative when the data
    // is scrolled out at the top.
    if (y < update.bottom && y < client.GetHeight())
        canvas.FillRect({0, std::max(y, 0), client.GetWidth(), client.GetHeight()}, window);
}

// ---------------------------------------------------------------------------------------------------------
// Outlines and connectors

CBinaryPanel* CBinaryPanel::GetPartner(int link) const {
    // The link's other panel: side 0 and 1 form link 0, sides 1 and 2 link 1.
    int other = m_side == link ? link + 1 : link;
    // The result can be null, which callers test. This panel must be one of the link's two sides
    // for the answer to mean its partner.
    return m_binaryView->GetBinaryPanel(other);
}

// Works out the shapes of one change in this panel's client coordinates; s is 0 when the panel is
// the first side of the pair and 1 when it is the second. Polygons 0 and 1 surround numbers and
// characters, 2 and 3 are the same inflated for a highlighted change. Returns 0 for a change far
// above the window, 1 for one near or in it, and 2 for one far below or without an engine.
int CBinaryPanel::ComputeChangeOutline(const engine::ChangeRecord& change, int s,
                                       ChangeOutline& outline) const {
    engine::BinaryEngine* engine = GetEngine();
    if (engine == nullptr)
        return 2;
    const BinaryRowGeometry geometry = GetGeometry();
    const BinaryColumnMetrics metrics = GetColumnMetrics();
    const bool address = m_view->GetConfig().longs[longsetting::kShowLineNums] != 0;
    const int margin = ScaleSize(kMarkerMargin);
    const double half = GetHalfPixelOffset();
    const int unit = std::max(1, static_cast<int>(GetDisplayScale()));
    // Integer division: at a display scale of 1 this is 1 / 2 = 0, so the highlighted outline has
    // the plain one's place, and at 192 dpi with a scale of 2 it is 6 / 2 = 3 pixels.
    const int inflate = (GetDisplayDpi() >= 192 ? 3 * unit : unit) / 2;
    const int textLeft = margin + (address ? m_addressWidth : 0);
    // N is the left edge of the numbers and K that of the characters, as hx and cx in PaintRows.
    // The right edge of the numbers leaves out the blank behind the last one.
    const double N = textLeft + m_gap - m_x;
    const double numberRight = N + metrics.NumberColumnWidth() - m_digitWidth;
    const double K = N + metrics.NumberColumnWidth() + m_gap;
    const double charRight = K + static_cast<double>(m_digitWidth) * geometry.elementSize * geometry.columns;

    const uint64_t size = geometry.elementSize;
    // Changes are counted in elements and the geometry in bytes. Both ends are limited to the
    // data, since a short last element would otherwise end beyond it.
    const uint64_t startByte = std::min(change.start[s] * size, geometry.byteCount);
    const uint64_t endByte = std::min((change.start[s] + change.count[s]) * size, geometry.byteCount);
    BinaryPosition startPos = geometry.OffsetToPosition(startByte, false);
    BinaryPosition endPos = geometry.OffsetToPosition(endByte, true);
    // An end that comes out before the start is moved onto it, so the outline of a change without
    // elements on this side collapses to a place instead of running backwards.
    if (endPos.row < startPos.row || (endPos.row == startPos.row && endPos.column < startPos.column))
        endPos = startPos;
    const uint64_t rows = geometry.RowCount();
    auto yOf = [&](const BinaryPosition& p) {
        return static_cast<double>(static_cast<int64_t>(std::min(p.row, rows)) * m_rowHeight - m_y);
    };
    auto numberX = [&](const BinaryPosition& p) {
        return static_cast<double>(metrics.NumberCellWidth()) *
               static_cast<double>(std::min(p.column, geometry.RowElementCount(p.row)));
    };
    auto charX = [&](const BinaryPosition& p) {
        return static_cast<double>(std::min(p.column, geometry.RowElementCount(p.row)) * size) * m_digitWidth;
    };
    const double ys = yOf(startPos), ye = yOf(endPos);
    const double h = m_rowHeight;
    // The polygon is built from the start and end points, the edges of the column and the row
    // height, then shifted by the half-pixel offset that the connector curves also get.
    auto polygon = [&](double a, double left, double right, double sx, double ex) {
        auto points = BuildOutlinePolygon(a, left + sx, ys, left + ex, ye, left, right, h);
        for (auto& [x, y] : points) {
            x += half;
            y += half;
        }
        return points;
    };
    outline.polygons[0] = polygon(0, N, numberRight, numberX(startPos), numberX(endPos));
    outline.polygons[2] = polygon(inflate, N, numberRight, numberX(startPos), numberX(endPos));
    outline.polygons[1] = polygon(0, K, charRight, charX(startPos), charX(endPos));
    outline.polygons[3] = polygon(inflate, K, charRight, charX(startPos), charX(endPos));
    const int clientWidth = GetClientSize().GetWidth();
    // Two connector ends, plain and highlighted. The first side is left at its right: behind the
    // change if it lies in one row, at the column's right edge if it spans several. The second
    // side is entered at the left of the change's start. Both stand at half the height of the
    // first row.
    for (int k = 0; k < 2; ++k) {
        const double a = k == 0 ? 0 : inflate;
        const bool oneRow = startPos.row == endPos.row;
        double x = s == 0
                       ? (oneRow ? std::min(N + numberX(endPos), numberRight) + a : numberRight + a) + 2 * a
                       : N + numberX(startPos) - 2 * a;
        // Horizontal scrolling can move the point under the addresses or out of the window, so it
        // is held within the text area.
        int px = std::clamp(static_cast<int>(x), textLeft, std::max(textLeft, clientWidth));
        outline.connector[static_cast<size_t>(k)] = {px, static_cast<int>(ys - a) + m_rowHeight / 2};
    }
    // The range is one window height wider than the window at top and bottom, so connectors of
    // changes just outside are still drawn: with a height of 600, a change counts until its bottom
    // is above -600 or its top reaches 1200.
    const int clientHeight = GetClientSize().GetHeight();
    if (ye + h < -clientHeight)
        return 0;
    if (ys >= 2.0 * clientHeight)
        return 2;
    return 1;
}

// Calls back for every reported change that is near the visible area in this panel or its partner,
// in list order. The second outline is in the partner's client coordinates, so the caller must
// convert it before it joins the two.
void CBinaryPanel::ForEachChangeOutline(
    int link, int sideOfPair,
    const std::function<void(size_t, const ChangeOutline&, const ChangeOutline&)>& callback) const {
    engine::BinaryEngine* engine = GetEngine();
    CBinaryPanel* partner = GetPartner(link);
    if (engine == nullptr || partner == nullptr)
        return;
    const engine::ChangeList& changes = engine->changes[static_cast<size_t>(link)];
    if (changes.empty())
        return;
    // From the first change that reaches the visible area of either panel: the records are in order on
    // both sides, so a binary search finds it.
    auto firstVisible = [&](const CBinaryPanel& panel, int s) {
        // Starts one window height above the visible part, the same margin that
        // ComputeChangeOutline uses for its upper limit.
        const uint64_t topRow =
            static_cast<uint64_t>(std::max(0, panel.m_y - panel.GetClientSize().GetHeight())) /
            static_cast<uint64_t>(std::max(1, panel.m_rowHeight));
        const uint64_t topElement = panel.GetRowStartOffset(topRow) / engine->GetElementSize();
        auto it = std::partition_point(changes.begin(), changes.end(), [&](const engine::ChangeRecord& r) {
            return r.start[s] + r.count[s] < topElement;
        });
        return static_cast<size_t>(it - changes.begin());
    };
    // The earlier of the two starting points is taken, because a change may be near the window on
    // one side and far above it on the other.
    size_t i = std::min(firstVisible(*this, sideOfPair), firstVisible(*partner, 1 - sideOfPair));
    ChangeOutline here, there;
    for (; i < changes.size(); ++i) {
        const engine::ChangeRecord& change = changes[i];
        int a = ComputeChangeOutline(change, sideOfPair, here);
        int b = partner->ComputeChangeOutline(change, 1 - sideOfPair, there);
        // Once a change lies below both windows the later ones do too, so the loop can end. Below
        // just one of them it must go on.
        if (a == 2 && b == 2)
            break;
        if (change.GetReportState() == engine::DiffConstants::Unchanged || (a != 1 && b != 1))
            continue;
        callback(i, here, there);
    }
}

// Asks the three panels, not just this one, so a change under the mouse or caret in one panel
// stands out on both sides of its link and in the connector.
bool CBinaryPanel::IsHighlighted(int link, size_t change) const {
    for (int side = 0; side < 3; ++side)
        if (CBinaryPanel* panel = m_binaryView->GetBinaryPanel(side))
            if (panel->m_hover[static_cast<size_t>(link)].count(change) != 0)
                return true;
    return false;
}

namespace {

void DrawPolygon(ICanvas& canvas, const std::vector<std::pair<double, double>>& points, Colour colour,
                 double width) {
    for (size_t k = 0; k < points.size(); ++k) {
        const auto& p = points[k];
        // The index wraps around, which closes the polygon with a line from the last point to the
        // first.
        const auto& q = points[(k + 1) % points.size()];
        canvas.DrawSmoothLine(p.first, p.second, q.first, q.second, colour, width);
    }
}

void DrawCurve(ICanvas& canvas, const std::vector<std::pair<double, double>>& points, Colour colour,
               double width) {
    for (size_t k = 1; k < points.size(); ++k)
        canvas.DrawSmoothLine(points[k - 1].first, points[k - 1].second, points[k].first, points[k].second,
                              colour, width);
}

struct Pens {
    Colour outline, connector, highlight, halo;
    // Indexed by the block state of a change; entry 0 is the plain line colour.
    std::array<Colour, 4> states;
    double unitWidth, highlightWidth, haloWidth, stateWidth;
};

Pens MakePens(const CKonfaConfig& config) {
    const Colour window = ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    const Colour lines = static_cast<Colour>(config.longs[longsetting::kBinaryLinesFgnd]);
    const bool high = GetDisplayDpi() >= 192;
    const double unit = std::max(1, static_cast<int>(GetDisplayScale()));
    Pens pens;
    // The plain outlines and connectors stay quiet behind the bytes; a highlighted change stands out.
    pens.outline = Over(lines, 0x50, window);
    pens.connector = Over(lines, 0x70, window);
    pens.highlight = Over(lines, 0xF0, window);
    pens.halo = window;
    const bool contrast = config.longs[longsetting::kHighContrastOverviews] != 0;
    pens.states = {
        lines,
        HighContrastOverviewColor(static_cast<Colour>(config.longs[longsetting::kChangedBgnd]), contrast),
        HighContrastOverviewColor(static_cast<Colour>(config.longs[longsetting::kInsertedBgnd]), contrast),
        HighContrastOverviewColor(static_cast<Colour>(config.longs[longsetting::kRemovedBgnd]), contrast)};
    // Starts at 1 because entry 0 already is the line colour; the others are mixed with it.
    for (int k = 1; k < 4; ++k)
        pens.states[static_cast<size_t>(k)] = BlendColor(pens.states[static_cast<size_t>(k)], lines, 35);
    pens.unitWidth = unit;
    pens.highlightWidth = high ? 2 * unit : unit;
    // The halo is wider than the highlight line drawn over it, 3 units against 1 or 7 against 2
    // from 192 dpi, so a rim in the window colour sets the curve off from what it crosses.
    pens.haloWidth = high ? 7 * unit : 3 * unit;
    pens.stateWidth = high ? 3 * unit : 2 * unit;
    return pens;
}

} // namespace

// Besides drawing, this records in m_drawn which changes were handled, and UpdateHover looks for
// the mouse and caret among those alone. A new highlight in turn asks for a repaint, which comes
// back here.
void CBinaryPanel::DrawChangeOutlines(ICanvas& canvas) {
    // Emptied before the early return, so a panel that is hidden or has no comparison leaves no
    // old entries for UpdateHover to find.
    for (auto& drawn : m_drawn)
        drawn.clear();
    if (!HasComparison() || !OnScreen(this))
        return;
    const Pens pens = MakePens(m_view->GetConfig());
    const bool address = m_view->GetConfig().longs[longsetting::kShowLineNums] != 0;
    wxSize client = GetClientSize();
    struct Segment {
        Point here, there;
        bool highlighted;
    };
    // Outlines are drawn within a clip that spares the margin and addresses, connectors without
    // it. The connectors are therefore collected first and drawn after the clip is gone, over the
    // outlines.
    std::vector<Segment> segments;
    canvas.SetClip({ScaleSize(kMarkerMargin) + (address ? m_addressWidth : 0), 0, client.GetWidth(),
                    client.GetHeight()});
    auto pass = [&](int link, int s) {
        CBinaryPanel* partner = GetPartner(link);
        // Joining the two panels goes through screen coordinates, so the partner has to be on the
        // screen too.
        if (partner == nullptr || !OnScreen(partner))
            return;
        ForEachChangeOutline(
            link, s, [&](size_t index, const ChangeOutline& here, const ChangeOutline& there) {
                // The side within the pair is kept with the index, because UpdateHover needs it to
                // read the right start and count of the record.
                m_drawn[static_cast<size_t>(link)].insert({s, index});
                const bool highlighted = IsHighlighted(link, index);
                const engine::ChangeRecord& change = GetEngine()->changes[static_cast<size_t>(link)][index];
                if (highlighted) {
                    Colour colour = pens.states[change.GetBlockState() & 3u];
                    DrawPolygon(canvas, here.polygons[2], colour, pens.stateWidth);
                    DrawPolygon(canvas, here.polygons[3], colour, pens.stateWidth);
                } else {
                    DrawPolygon(canvas, here.polygons[0], pens.outline, pens.unitWidth);
                    DrawPolygon(canvas, here.polygons[1], pens.outline, pens.unitWidth);
                }
                const size_t k = highlighted ? 1 : 0;
                // The partner's point is in its own client area; by way of the screen it becomes a
                // point relative to this panel, often outside it.
                wxPoint other = ScreenToClient(
                    partner->ClientToScreen(wxPoint(there.connector[k].x, there.connector[k].y)));
                segments.push_back({here.connector[k], {other.x, other.y}, highlighted});
            });
    };
    // The outer sides belong to one link each, side 0 as its first and side 2 as its second side.
    // The middle one is the second side of link 0 and, in a three-way comparison, the first side
    // of link 1.
    if (m_side == 0) {
        pass(0, 0);
    } else if (m_side == 2) {
        pass(1, 1);
    } else {
        pass(0, 1);
        if (m_binaryView->IsThreeWayComparison())
            pass(1, 0);
    }
    canvas.ResetClip();
    // With stacked panels the outlines are drawn but no connectors.
    if (m_binaryView->IsStackedLayout())
        return;
    const double half = GetHalfPixelOffset();
    for (const Segment& segment : segments) {
        auto curve = BuildConnectorCurve(segment.here.x + half, segment.here.y + half, segment.there.x + half,
                                         segment.there.y + half, m_rowHeight, kCurveSegments);
        if (segment.highlighted) {
            // The halo must come first, or it would cover the highlighted line.
            DrawCurve(canvas, curve, pens.halo, pens.haloWidth);
            DrawCurve(canvas, curve, pens.highlight, pens.highlightWidth);
        } else {
            DrawCurve(canvas, curve, pens.connector, pens.unitWidth);
        }
    }
}

// Draws the connectors on a canvas whose origin lies at x0, y0 in this panel's client coordinates,
// which is why both are subtracted from each point. The panel is taken as the first side of the
// link, so this must be called on the panel whose side equals the link number.
void CBinaryPanel::DrawChangeConnectors(ICanvas& canvas, int link, int x0, int y0) const {
    CBinaryPanel* partner = GetPartner(link);
    if (!HasComparison() || partner == nullptr || !OnScreen(partner))
        return;
    const Pens pens = MakePens(m_view->GetConfig());
    const double half = GetHalfPixelOffset();
    ForEachChangeOutline(link, 0, [&](size_t index, const ChangeOutline& here, const ChangeOutline& there) {
        const bool highlighted = IsHighlighted(link, index);
        const size_t k = highlighted ? 1 : 0;
        wxPoint other =
            ScreenToClient(partner->ClientToScreen(wxPoint(there.connector[k].x, there.connector[k].y)));
        auto curve =
            BuildConnectorCurve(here.connector[k].x - x0 + half, here.connector[k].y - y0 + half,
                                other.x - x0 + half, other.y - y0 + half, m_rowHeight, kCurveSegments);
        if (highlighted) {
            DrawCurve(canvas, curve, pens.halo, pens.haloWidth);
            DrawCurve(canvas, curve, pens.highlight, pens.highlightWidth);
        } else {
            DrawCurve(canvas, curve, pens.connector, pens.unitWidth);
        }
    });
}

// Finds the changes under the mouse, and under the caret if the panel has the focus, and repaints
// when the set has changed. Returns whether the point is inside the client area, which tells the
// timer handler whether to go on.
bool CBinaryPanel::UpdateHover(Point client) {
    wxSize size = GetClientSize();
    const bool inside =
        client.x >= 0 && client.y >= 0 && client.x < size.GetWidth() && client.y < size.GetHeight();
    std::array<std::set<size_t>, 2> hover;
    engine::BinaryEngine* engine = GetEngine();
    if (engine != nullptr) {
        const uint64_t size = engine->GetElementSize();
        const uint64_t mouse = inside ? PositionToOffset(PositionFromClientPoint(client.x, client.y)) : 0;
        const uint64_t caret = PositionToOffset(m_caret);
        const bool focus = HasFocus();
        for (int link = 0; link < 2; ++link) {
            const engine::ChangeList& changes = engine->changes[static_cast<size_t>(link)];
            for (auto [s, index] : m_drawn[static_cast<size_t>(link)]) {
                // The indices date from the last painting. The change list may have become shorter
                // since, so an index beyond it is passed over.
                if (index >= changes.size())
                    continue;
                const uint64_t from = changes[index].start[s] * size;
                const uint64_t to = (changes[index].start[s] + changes[index].count[s]) * size;
                // Both ends are included, so a change without elements on this side, where from
                // and to are equal, can still be hit.
                if ((inside && mouse >= from && mouse <= to) || (focus && caret >= from && caret <= to))
                    hover[static_cast<size_t>(link)].insert(index);
            }
        }
    }
    // Repaints only on a difference, as the mouse handlers and the timer come here often. All the
    // panels are refreshed because IsHighlighted in each of them reads this set.
    if (hover != m_hover) {
        m_hover = hover;
        for (int side = 0; side < 3; ++side)
            if (CBinaryPanel* panel = m_binaryView->GetBinaryPanel(side))
                panel->Refresh();
        m_binaryView->InvalidateLinkingWindows(false);
    }
    return inside;
}

// ---------------------------------------------------------------------------------------------------------
// Bookmarks

uint32_t CBinaryPanel::GetRowBookmarkFlags(uint64_t row, uint32_t mask) const {
    engine::BinaryEngine* engine = GetEngine();
    if (engine == nullptr)
        return 0;
    uint32_t flags = 0;
    // Asks for the bytes from this row's start up to the next row's start and combines the flags
    // found, limited to the mask; a row without bookmarks gives 0.
    auto set = engine->GetBookmarks(m_side, GetRowStartOffset(row), GetRowStartOffset(row + 1));
    for (const auto& [offset, bookmark] : *set)
        flags |= bookmark.GetType() & mask;
    return flags;
}

void CBinaryPanel::SetRowBookmarks(uint64_t firstRow, uint64_t endRow, uint8_t flags, uint8_t mask,
                                   const std::u16string& comment) {
    CBinaryComparisonDoc* document = m_binaryView->GetBinaryDocument();
    if (document == nullptr || !HasComparison())
        return;
    CCmdSetBinaryBookmark::Ranges ranges;
    // One range per row, covering its first byte alone: with 16 bytes per row, rows 2 and 3 give
    // 32 to 33 and 48 to 49.
    for (uint64_t row = firstRow; row < endRow; ++row) {
        const uint64_t start = GetRowStartOffset(row);
        ranges.emplace_back(start, start + 1);
    }
    document->GetCommandManager().Execute(
        std::make_unique<CCmdSetBinaryBookmark>(*document, m_side, std::move(ranges), flags, mask, comment));
}

// Uses a single range over the whole rows, unlike SetRowBookmarks, so bookmarks in the middle of a
// row go as well. They can arise when the bytes per row change after a bookmark was set. Flags 0
// under mask 127 clear all seven flags.
void CBinaryPanel::ClearBookmarks(uint64_t firstRow, uint64_t endRow) {
    CBinaryComparisonDoc* document = m_binaryView->GetBinaryDocument();
    if (document == nullptr || !HasComparison())
        return;
    document->GetCommandManager().Execute(std::make_unique<CCmdSetBinaryBookmark>(
        *document, m_side,
        CCmdSetBinaryBookmark::Ranges{{GetRowStartOffset(firstRow), GetRowStartOffset(endRow)}}, 0, 127,
        u""));
}

void CBinaryPanel::ClearAllBookmarks() {
    if (HasComparison() && GetRowCount() != 0)
        ClearBookmarks(0, GetRowCount());
}

std::pair<uint64_t, uint64_t> CBinaryPanel::GetSelectedRows() const {
    const PanelPosition first = GetSelectionStart(), last = GetSelectionEnd();
    const uint64_t firstRow = static_cast<uint64_t>(std::max<int64_t>(0, first.line));
    const uint64_t endRow = static_cast<uint64_t>(std::max<int64_t>(0, last.line)) +
                            ((last.column != 0 || first.line == last.line) ? 1 : 0);
    return {firstRow, std::min<uint64_t>(std::max(endRow, firstRow), GetRowCount())};
}

// Clears the selected rows only if each of them already has flag 1; with a mixture, all of them
// get the bookmark. Clearing goes through ClearBookmarks and so removes the other flags of these
// rows too.
void CBinaryPanel::ToggleBookmark() {
    if (!HasComparison() || GetRowCount() == 0)
        return;
    const auto [firstRow, endRow] = GetSelectedRows();
    bool all = true;
    for (uint64_t row = firstRow; row < endRow && all; ++row)
        all = (GetRowBookmarkFlags(row, 1) & 1) != 0;
    if (all)
        ClearBookmarks(firstRow, endRow);
    else
        SetRowBookmarks(firstRow, endRow, 1, 1, u"");
}

// A row can hold several bookmarks; the comment of the first one stands for the row, and a row
// without any gives an empty text.
std::u16string CBinaryPanel::GetRowBookmarkComment(uint64_t row) const {
    engine::BinaryEngine* engine = GetEngine();
    if (engine == nullptr)
        return {};
    auto set = engine->GetBookmarks(m_side, GetRowStartOffset(row), GetRowStartOffset(row + 1));
    return set->empty() ? std::u16string() : set->begin()->second.GetComment();
}

void CBinaryPanel::SetRowBookmarkComment(uint64_t row, const std::u16string& comment) {
    CBinaryComparisonDoc* document = m_binaryView->GetBinaryDocument();
    if (document == nullptr || !HasComparison() || row >= GetRowCount())
        return;
    // Flags 0 under mask 0: the comment of the row's first bookmark changes, its flags stay.
    document->GetCommandManager().Execute(std::make_unique<CCmdSetBinaryBookmark>(
        *document, m_side,
        CCmdSetBinaryBookmark::Ranges{{GetRowStartOffset(row), GetRowStartOffset(row + 1)}}, 0, 0, comment));
}

// Offers the first comment that is not empty among the selected rows. Once accepted, the text goes
// to all of these rows and each gets flag 1, so rows without a bookmark receive one. Returns
// false, with nothing changed, when the question is cancelled.
bool CBinaryPanel::EditBookmarkComment() {
    if (!HasComparison() || GetRowCount() == 0)
        return false;
    const auto [firstRow, endRow] = GetSelectedRows();
    std::u16string comment;
    for (uint64_t row = firstRow; row < endRow && comment.empty(); ++row)
        comment = GetRowBookmarkComment(row);
    if (!m_binaryView->AskBookmarkComment(comment))
        return false;
    SetRowBookmarks(firstRow, endRow, 1, 1, comment);
    return true;
}

// Tests a client position against the margin. The margin does not scroll sideways, so only y is
// corrected by the scroll position. The row is written on success alone.
bool CBinaryPanel::HitTestBookmarkMarker(int x, int y, uint64_t& row) const {
    if (!HasComparison() || GetRowCount() == 0 || x < 0 || x >= ScaleSize(kMarkerMargin) || y < 0)
        return false;
    const uint64_t hit = static_cast<uint64_t>((y + m_y) / std::max(1, m_rowHeight));
    // Marks of the text panel alone (flag 64) offer no menu.
    if (hit >= GetRowCount() || GetRowBookmarkFlags(hit, 0x3F) == 0)
        return false;
    row = hit;
    return true;
}

// Handles the marker's comment command. Unlike EditBookmarkComment it works on the given row
// instead of the selection and leaves the flags alone. Returns false for another command, a row
// beyond the data or a cancelled question.
bool CBinaryPanel::RunMarkerMenuCommand(uint32_t id, uint64_t row) {
    if (id != ID_BOOKMARKPOPUP_COMMENT || !HasComparison() || row >= GetRowCount())
        return false;
    std::u16string comment = GetRowBookmarkComment(row);
    if (!m_binaryView->AskBookmarkComment(comment))
        return false;
    SetRowBookmarkComment(row, comment);
    Refresh();
    return true;
}

void CBinaryPanel::ShowContextMenu(int x, int y) {
    uint64_t row = 0;
    // A click on a marker gets its own short menu and leaves the focus and caret where they are; a
    // dismissed menu returns wxID_NONE and runs nothing.
    if (HitTestBookmarkMarker(x, y, row)) {
        wxMenu menu;
        menu.Append(MenuItemId(ID_BOOKMARKPOPUP_COMMENT),
                    ToWx(Text(stringid::kBookmarkComment, u"Bookmark Co&mment...")));
        const int chosen = GetPopupMenuSelectionFromUser(menu, wxPoint(x, y));
        if (chosen != wxID_NONE)
            RunMarkerMenuCommand(CommandIdOfMenuItem(chosen), row);
        return;
    }
    // The commands of the menu act on this panel.
    SetFocus();
    m_binaryView->ShowPanelContextMenu(m_side, {x, y});
}

// Goes to the nearest bookmarked row after or before the caret's row and wraps around at the ends.
// With bookmarks in rows 3, 8 and 20 and the caret in row 8, next is 20 and previous is 3; from
// row 20 next is 3 again.
bool CBinaryPanel::GoToBookmark(bool next) {
    engine::BinaryEngine* engine = GetEngine();
    if (engine == nullptr || GetRowCount() == 0)
        return false;
    // Read over the whole side. The rows come out ascending because the bookmarks are in order of
    // offset, which the binary searches below need; two bookmarks in one row merely repeat its
    // number.
    auto set = engine->GetBookmarks(m_side, 0, UINT64_MAX);
    std::vector<uint64_t> rows;
    for (const auto& [offset, bookmark] : *set)
        if ((bookmark.GetType() & 0x7F) != 0)
            rows.push_back(OffsetToRow(offset));
    if (rows.empty())
        return false;
    const uint64_t caret = static_cast<uint64_t>(m_caret.line);
    uint64_t target = next ? rows.front() : rows.back();
    if (next) {
        auto it = std::upper_bound(rows.begin(), rows.end(), caret);
        if (it != rows.end())
            target = *it;
    } else {
        auto it = std::lower_bound(rows.begin(), rows.end(), caret);
        if (it != rows.begin())
            target = *(it - 1);
    }
    GoToOffset(GetRowStartOffset(target));
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Navigation and linked scrolling

bool CBinaryPanel::NavigateToChange(int direction, bool fromCaret, bool move, bool onThisSideOnly) {
    // Looks for the nearest change before and after a reference point on each link of this side.
    // Direction 1 asks for the next change and 0 for the previous one; another value finds
    // nothing.
    engine::BinaryEngine* engine = GetEngine();
    if (engine == nullptr || GetRowCount() == 0)
        return false;
    const uint64_t size = engine->GetElementSize();
    // Holds a byte offset when starting from the caret, but a row number when starting from the
    // middle of the window; consider measures each change in the same unit.
    uint64_t reference = 0;
    if (fromCaret) {
        reference = PositionToOffset(m_caret);
    } else {
        uint64_t row = std::min<uint64_t>(
            static_cast<uint64_t>(LineFromY(m_y + GetClientSize().GetHeight() / 2)), GetRowCount());
        reference = row;
    }
    const engine::ChangeRecord* previous = nullptr;
    const engine::ChangeRecord* next = nullptr;
    int previousSide = 0, nextSide = 0;
    // Returns false to end the walk through a link's changes. As they are in order, the first one
    // behind the reference is the nearest, while the last one seen before it is the previous. A
    // change exactly at the reference is neither, so repeated steps move on.
    auto consider = [&](const engine::ChangeRecord& change, int s) {
        if (change.GetReportState() == engine::DiffConstants::Unchanged)
            return true;
        if (onThisSideOnly && change.count[s] == 0)
            return true;
        const uint64_t startByte = change.start[s] * size;
        const uint64_t at = fromCaret ? startByte : OffsetToRow(startByte);
        if (at < reference) {
            previous = &change;
            previousSide = s;
        } else if (at > reference) {
            // On the second link a next change may exist already, and it gives way only to one
            // that starts earlier. Both starts are counted on this panel's side, so they can be
            // compared.
            if (next == nullptr || change.start[s] < next->start[nextSide]) {
                next = &change;
                nextSide = s;
            }
            return false;
        }
        return true;
    };
    // Pairs of a link and this panel's place in it, 0 or 1, which picks the start and count in the
    // link's records.
    std::vector<std::pair<int, int>> links;
    if (m_side == 0)
        links = {{0, 0}};
    else if (m_side == 2)
        links = {{1, 1}};
    else if (m_binaryView->IsThreeWayComparison())
        links = {{0, 1}, {1, 0}};
    else
        links = {{0, 1}};
    for (auto [link, s] : links) {
        // The second link overwrites the previous candidate without comparing, so the first link's
        // one is kept aside and put back below if it starts later.
        const engine::ChangeRecord* kept = previous;
        int keptSide = previousSide;
        for (const engine::ChangeRecord& change : engine->changes[static_cast<size_t>(link)])
            if (!consider(change, s))
                break;
        // Of two links, the later previous candidate wins.
        if (kept != nullptr && previous != nullptr && previous != kept &&
            kept->start[keptSide] > previous->start[previousSide]) {
            previous = kept;
            previousSide = keptSide;
        }
    }
    const engine::ChangeRecord* target = direction == 1 ? next : direction == 0 ? previous : nullptr;
    if (target == nullptr)
        return false;
    // Without move the call only answers whether there is such a change, and nothing scrolls.
    if (!move)
        return true;
    const uint64_t offset = target->start[direction == 1 ? nextSide : previousSide] * size;
    // From the caret, the caret goes along to the change; from the window's middle only the view
    // scrolls and the caret keeps its position.
    if (fromCaret) {
        GoToOffset(offset);
    } else {
        ScrollLineToCentre(static_cast<int64_t>(OffsetToRow(offset)));
        UpdateCaret();
    }
    return true;
}

// Carries a row to the other side of a link by way of its first element, which is placed
// proportionally within the matching change. A link this panel does not belong to gives row 0.
uint64_t CBinaryPanel::MapRowToOtherSide(uint64_t row, int link) const {
    engine::BinaryEngine* engine = GetEngine();
    if (engine == nullptr || (m_side != link && m_side != link + 1))
        return 0;
    const int here = m_side - link;
    const int there = 1 - here;
    const uint64_t size = engine->GetElementSize();
    const uint64_t element = GetRowStartOffset(row) / size;
    BinaryRowGeometry other = GetGeometry();
    other.byteCount = engine->data[static_cast<size_t>(link + there)].size();
    const engine::ChangeList& changes = engine->changes[static_cast<size_t>(link)];
    // An element that lies in no record, such as one past the end, leads to the row count of the
    // other side, one past its last row.
    size_t i = engine::FindChangeContaining(changes, here, element);
    if (i >= changes.size())
        return other.RowCount();
    const engine::ChangeRecord& change = changes[i];
    // At least 1, since it is a divisor and a change can be empty on this side. For a change of 10
    // elements at 100 here and 20 at 200 there, element 105 goes to 5 * 20 / 10 + 200 = 210.
    const uint64_t count = std::max<uint64_t>(1, uint64_t{change.count[here]});
    const uint64_t mapped =
        (element - change.start[here]) * change.count[there] / count + change.start[there];
    return other.OffsetToRow(mapped * size);
}

// Scrolls the other panel so that the data in the middle of this one stands in the middle there.
// Panels of another kind, this panel itself and a missing comparison are ignored.
void CBinaryPanel::AlignPanel(CScrollingPanel* otherPanel) {
    auto* other = dynamic_cast<CBinaryPanel*>(otherPanel);
    if (other == nullptr || other == this || !HasComparison())
        return;
    const int otherSide = other->GetSide();
    const int centre = m_y + GetClientSize().GetHeight() / 2;
    uint64_t row = static_cast<uint64_t>(LineFromY(centre));
    int64_t targetRow = 0;
    // Rows are carried to the other side through the view's lines provider, as the linking windows see them.
    const ILinesProvider& lines = *m_binaryView;
    // Neighbouring sides share one link, whose number is the lower of the two sides.
    if (std::abs(otherSide - m_side) == 1) {
        targetRow =
            lines.GetCorrespondingLine(m_side, static_cast<int64_t>(row), std::min(otherSide, m_side));
    } else {
        // Sides 0 and 2 through the middle one.
        int64_t middleRow =
            lines.GetCorrespondingLine(m_side, static_cast<int64_t>(row), m_side == 0 ? 0 : 1);
        targetRow = lines.GetCorrespondingLine(1, middleRow, otherSide == 0 ? 0 : 1);
    }
    // The other panel's row of this panel's centre goes to its centre, as far into that row as the centre
    // is into its own, so panels of one height stay pixel for pixel together.
    const int height = GetClientSize().GetHeight();
    // How far the centre lies within its row, held below the other panel's row height. With a
    // centre of 307 and rows of 15 pixels that is row 20 and 7 pixels; if the target is row 25 and
    // the other window is 600 high, it scrolls to 375 + 7 - 300 = 82.
    const int into =
        std::clamp(centre - static_cast<int>(row) * m_rowHeight, 0, std::max(0, other->GetRowHeight() - 1));
    int64_t y = targetRow * other->GetRowHeight() + into - other->GetClientSize().GetHeight() / 2;
    // A panel at its start takes the other to its start, one scrolled to its end the other to its end; a
    // panel still being laid out (less than a row high) is at neither end.
    if (m_y == 0)
        y = 0;
    else if (height >= m_rowHeight && m_y + height >= m_contentHeight)
        y = other->GetContentHeight();
    // Scrolls without the linked flag that ScrollLineToCentre passes, as this panel is the one
    // being followed. The horizontal position is taken over unchanged.
    other->ScrollTo(m_x, static_cast<int>(std::clamp<int64_t>(y, 0, INT_MAX / 2)), 0);
    other->Refresh();
}

} // namespace ondrix::konfa
