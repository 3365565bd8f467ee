// The merge buttons of a file panel.
#include "ui/textview/MergeButtons.h"

#include "engine/text/DiffTextLines.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/textview/FileComparisonView.h"
#include "ui/textview/FilePanel.h"

#include <wx/caret.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

bool Contains(const Rect& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

bool SameMergeButton(const MergeButton& a, const MergeButton& b) {
    const Rect &r = a.rect, &q = b.rect;
    return r.left == q.left && r.top == q.top && r.right == q.right && r.bottom == q.bottom &&
           a.pair == b.pair && a.sourcePosition == b.sourcePosition && a.targetPosition == b.targetPosition &&
           a.change == b.change;
}

int MergeButtonPlacement::ColumnLeft(bool leftwardsInMiddle) const {
    int left = clientWidth - ScaleSize(1) - ScaleSize(15) - (concealedColumn ? ScaleSize(11) : 0);
    if (leftwardsInMiddle)
        left -= ScaleSize(1) + ScaleSize(15);
    return left;
}

int MergeButtonPlacement::OffsetInLine() const {
    const int unit = ScaleSize(1), height = ScaleSize(14), aboveBaseLine = ScaleSize(11);
    // The arrow's lower part goes below the base line when the descent has room for it.
    if (lineHeight - descent - unit >= aboveBaseLine && descent >= height - aboveBaseLine)
        return lineHeight - descent - aboveBaseLine - unit;
    return (lineHeight - height - unit) / 2;
}

Rect MergeButtonPlacement::ButtonRect(int left, int blockTop, int blockBottom) const {
    const bool flat = blockBottom == blockTop || blockBottom - 1 == blockTop;
    const int top = flat ? blockTop - ScaleSize(15) / 2 : blockTop + OffsetInLine();
    return {left, top, left + ScaleSize(15), top + ScaleSize(14)};
}

// ---------------------------------------------------------------------------------------------------------
// The panel's buttons

std::vector<std::pair<int, int>> CFilePanel::MergeButtonPairs() const {
    const CKonfaConfig& config = m_fileView->GetConfig();
    std::vector<std::pair<int, int>> pairs;
    for (auto [pair, position] : PairsOfSide()) {
        // A panel's own file is the left one of a pair when its buttons merge to the right.
        const bool rightwards = position == 0;
        if (config.longs[rightwards ? longsetting::kAllowMergingLeftToRight
                                    : longsetting::kAllowMergingRightToLeft] != 0)
            pairs.emplace_back(pair, position);
    }
    return pairs;
}

MergeButtonPlacement CFilePanel::GetMergeButtonPlacement() const {
    const CKonfaConfig& config = m_fileView->GetConfig();
    const TextLayout& layout = m_fileView->GetLayout();
    MergeButtonPlacement placement;
    placement.clientWidth = GetClientSize().GetWidth();
    placement.lineHeight = layout.lineHeight;
    placement.descent = layout.descent;
    placement.concealedColumn = config.longs[longsetting::kIndicateConcealedChanges] != 0 &&
                                config.longs[longsetting::kWrapText] == 0;
    return placement;
}

std::vector<MergeButton> CFilePanel::GetMergeButtons() const {
    std::vector<MergeButton> buttons;
    const engine::DiffTextLines* result = m_fileView->GetResult();
    if (result == nullptr || m_fileView->GetConfig().longs[longsetting::kMergingEnabled] == 0)
        return buttons;
    const MergeButtonPlacement placement = GetMergeButtonPlacement();
    const int unit = ScaleSize(1);
    const int64_t limit = static_cast<int64_t>(m_y) + GetClientSize().GetHeight() + ScaleSize(14);
    const bool middle = m_side == 1 && m_fileView->IsThreeWayComparison();
    const uint64_t topLine = static_cast<uint64_t>(std::max<int64_t>(0, LineFromY(m_y)));
    for (auto [pair, position] : MergeButtonPairs()) {
        const engine::ChangeList& records = result->changes[static_cast<size_t>(pair)];
        if (records.empty())
            continue;
        // From the block before the top line's: an empty block just above it has its button on the line.
        size_t i = engine::FindChangeContaining(records, position, topLine);
        i = i > 0 && i < records.size() ? i - 1 : 0;
        const int left = placement.ColumnLeft(middle && position == 1);
        for (; i < records.size(); ++i) {
            const int64_t top = m_fileView->GetChangeTop(pair, position, i) + unit;
            if (top > limit)
                break;
            const engine::ChangeRecord& record = records[i];
            if ((record.flags & 0xC) == 0)
                continue;
            const int64_t bottom = m_fileView->GetChangeBottom(pair, position, i) + unit;
            MergeButton button;
            button.change = record;
            button.pair = pair;
            button.sourcePosition = position;
            button.targetPosition = 1 - position;
            button.rect =
                placement.ButtonRect(left, static_cast<int>(top - m_y), static_cast<int>(bottom - m_y));
            // An empty block at the very top keeps its whole button on the panel.
            const int contentTop = -m_y;
            if (button.rect.top < contentTop) {
                button.rect.bottom += contentTop - button.rect.top;
                button.rect.top = contentTop;
            }
            buttons.push_back(button);
        }
    }
    return buttons;
}

std::optional<MergeButton> CFilePanel::HitTestMergeButton(int x, int y) const {
    for (const MergeButton& button : GetMergeButtons())
        if (Contains(button.rect, x, y))
            return button;
    return std::nullopt;
}

bool CFilePanel::IsMergeButtonShownPressed(const MergeButton& button) const {
    return m_press.valid && m_press.inside && SameMergeButton(m_press.button, button);
}

// ---------------------------------------------------------------------------------------------------------
// Pressing a button

void CFilePanel::BindMergeButtonMouse() {
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
        event.Skip();
        ReleaseMergeButton(event.GetX(), event.GetY());
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
        event.Skip();
        TrackMergeButtonPress(event.GetX(), event.GetY());
        UpdateMergeButtonCursor(event.GetX(), event.GetY());
    });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent& event) {
        event.Skip();
        if (m_press.valid && m_press.byLeftButton)
            SetMergeButtonPress({});
    });
}

void CFilePanel::SetMergeButtonPress(const MergeButtonPress& press) {
    // The whole image: its edge may reach a pixel past the button at fractional scales.
    auto refresh = [this](const Rect& r) {
        const int image = ScaleSize(16);
        RefreshRect(wxRect(r.left, r.top, std::max(r.Width(), image), std::max(r.Height(), image)), false);
    };
    const Rect before = m_press.button.rect;
    const bool wasShown = m_press.valid && m_press.inside;
    m_press = press;
    if (wasShown)
        refresh(before);
    if (m_press.valid && m_press.inside)
        refresh(m_press.button.rect);
}

void CFilePanel::UpdateMergeButtonCursor(int x, int y) {
    if (IsPanning() || HasCapture())
        return;
    const bool over = HitTestMergeButton(x, y).has_value();
    if (over == m_arrowOverButton)
        return;
    m_arrowOverButton = over;
    SetCursor(wxCursor(over ? wxCURSOR_ARROW : wxCURSOR_IBEAM));
}

bool CFilePanel::PressMergeButton(int x, int y) {
    std::optional<MergeButton> button = HitTestMergeButton(x, y);
    if (!button) {
        // A press elsewhere belongs to the text; it never releases into a button.
        if (m_press.valid)
            SetMergeButtonPress({});
        return false;
    }
    if (!HasCapture())
        CaptureMouse();
    SetMergeButtonPress({true, true, true, *button});
    return true;
}

void CFilePanel::TrackMergeButtonPress(int x, int y) {
    if (!m_press.valid || !m_press.byLeftButton)
        return;
    if (!HasCapture()) {
        // The press ended without its release reaching the panel: the pressed look goes.
        SetMergeButtonPress({});
        return;
    }
    MergeButtonPress press = m_press;
    press.inside = Contains(press.button.rect, x, y);
    if (press.inside != m_press.inside)
        SetMergeButtonPress(press);
}

bool CFilePanel::ReleaseMergeButton(int x, int y) {
    if (!m_press.valid || !m_press.byLeftButton)
        return false;
    const MergeButton pressed = m_press.button;
    SetMergeButtonPress({});
    if (HasCapture())
        ReleaseMouse();
    std::optional<MergeButton> under = HitTestMergeButton(x, y);
    if (!under || !SameMergeButton(*under, pressed))
        return true;
    // The button comes up before the merge repaints everything around it.
    if (AreUpdatesEnabled())
        Update();
    wxCaretSuspend hidden(this);
    if (IsMergeButtonPresent(pressed))
        MergeChangeBlock(pressed, false, m_mergeMode);
    return true;
}

} // namespace ondrix::konfa
