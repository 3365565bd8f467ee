// The view of every comparison shown as two or three side panels.
#pragma once

#include "documents/CommandIds.h"
#include "ui/framework/ChangeMap.h"
#include "ui/framework/ComparisonView.h"

#include <wx/timer.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace ondrix::command {
class CCommandManager;
}

// The view of every comparison shown as two or three side panels: each side a path field, a border and a
// scrolling panel, linking windows between neighbouring sides, laid out side by side or stacked with
// splitters the user drags, the document's update hints, the sides' messages, opening new locations, the
// post-edit refresh timer and the panel view's commands.

namespace ondrix::konfa {

class CPanelBorder;
class CScrollingPanel;
class CNewScrollBar;
class CDeferrableUpdateWnd;
class CFileComparisonDocBase;

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// The ids of the path fields' browse buttons: controls of the view, not commands.
enum PathBrowseButton : uint32_t {
    ID_PATH_BROWSE_FIRST = 2126,
    ID_PATH_BROWSE_SECOND = 2286,
    ID_PATH_BROWSE_THIRD = 2318,
};

// Asks which pair of neighbouring sides a linking hint of a three-way view goes to (0: sides 0 and 1, 1:
// sides 1 and 2); false when cancelled.
bool DoAddHintPairDialog(CView* view, int& pair);

class CPanelComparisonView : public CComparisonView {
public:
    static constexpr int kPostEditRefreshTimer = 10;
    static constexpr double kThirdProportion = 33.333333;

    CPanelComparisonView(wxWindow* parent, CKonfaConfig& config);
    ~CPanelComparisonView() override;

    virtual bool IsStackedLayout() const { return m_stacked; }
    virtual void SetStackedLayout(bool stacked) { m_stacked = stacked; }
    virtual int GetPanelCount() const { return m_panelCount; }
    virtual void SetPanelCount(int count) { m_panelCount = count; }
    virtual void SetFocusedSide(int side) { m_focusedSide = side; }
    virtual int HitTestSplitter(Point point) const;
    virtual CPanelBorder* GetPanelBorder(int side) const { return m_borders.at(static_cast<size_t>(side)); }
    virtual CScrollingPanel* GetPanel(int side) const { return m_panels.at(static_cast<size_t>(side)); }
    virtual void SetPanel(int side, CPanelBorder* border, CScrollingPanel* panel);
    virtual CNewScrollBar* GetHorizontalScrollBar(int side) const;
    virtual CNewScrollBar* GetVerticalScrollBar(int side) const;
    virtual int GetFocusedSide();
    // The side whose panel has the keyboard focus, or -1.
    int GetKeyboardFocusSide() const;
    // The panel of the side as the derived view's own panel class, or null outside the three sides.
    template <class Panel> Panel* GetPanelAs(int side) const {
        return side < 0 || side > 2 ? nullptr : static_cast<Panel*>(GetPanel(side));
    }
    // The document when it compares two or three files, else null.
    CFileComparisonDocBase* GetFileComparisonDocument() const;
    // The undo history of such a document.
    virtual command::CCommandManager* GetCommandManager();
    virtual CDeferrableUpdateWnd* GetLinkingWindow(int /*i*/) const { return nullptr; }
    // The linking windows that are shown repaint (at once with updateNow).
    virtual void InvalidateLinkingWindows(bool updateNow);
    virtual void RepaintLinkingWindowsIfWrapping() {}
    virtual bool HasComparisonResult() const = 0;
    virtual bool IsSideModified(int /*side*/) const { return false; }
    virtual bool IsSideReadOnly(int /*side*/) const { return false; }
    // The document's title of the side, when it gives the side one.
    virtual std::u16string GetSideTitle(int side) const;
    // Writes the side (an empty location: where the comparison saves it); false when it was not written.
    virtual bool SaveSide(int /*side*/, bool /*saveAs*/, const std::u16string& /*location*/) { return false; }
    virtual std::u16string GetStateMessage();
    // Every side's border shows the state message as information (after the first update, and again when
    // the view is recorded as opened from a folder comparison).
    void ShowStateMessage();
    virtual void ReplaceSideWithSide(int /*source*/, int /*target*/) {}
    virtual ILinesProvider* GetLinesProvider() { return nullptr; }
    virtual OverviewCache* GetOverviewCache(int index) {
        return &m_overviewCaches.at(static_cast<size_t>(index));
    }
    // (three-panel setting, stacked setting) as integer-setting indices.
    virtual std::pair<int, int> GetLayoutSettingIndices() const { return {131, 132}; }
    virtual void RestoreCursorWhenIdle();
    virtual void SetPathFields(const SideLocation locations[3]);
    virtual void UpdatePathFieldsFromDocument();
    virtual void RefreshDisplay(int what);
    // New settings have been applied: the view is laid out and painted with them.
    virtual void ShowWithNewSettings();
    virtual bool NeedsRedisplay(uint32_t /*changeFlags*/) const { return false; }
    virtual bool NeedsRecompare(uint32_t /*changeFlags*/) const { return false; }
    virtual void InvalidateOverviews();
    // Repaints what the view draws itself (splitters and their marks), not the windows on it.
    void RefreshOwnSurface();
    virtual bool OpenComparison(const SideLocation locations[3], int flags);
    virtual void GoToAdjacentFolderItem(int direction, int side);
    virtual void Recompare(int side, bool flag);
    virtual void ArmPostEditRefresh(int side);
    virtual void CancelPostEditRefresh();
    virtual void ShowLinkingWindows(bool show0, bool show1);
    virtual void PositionLinkingWindow(int i, int x, int y, int width, int height);
    virtual void PositionPanel(int x, int y, int width, int height, CPanelBorder* border, int side);
    virtual void UpdateMiddlePathCue();
    virtual int GetControlBarHeight() const { return 0; }
    virtual void PositionControlBar() {}
    virtual void RefreshSide(int /*flags*/) {}
    virtual void ShowSideMessages();
    virtual void EnablePanelUpdates(bool enable);
    virtual void UpdateStatusText();
    virtual bool ConfirmReloadModifiedFiles(int mask, const std::u16string locations[3]);
    virtual void OnPostEditRefreshTimer(int side) { Recompare(side, true); }

    // What the document answers about the comparison; a document comparing files answers the first and
    // the last, the derived views ask their documents for the rest.
    virtual bool HasRunningComparisons() const;
    virtual void CancelComparisons() {}
    virtual bool SaveChanges() { return true; }
    virtual void SwapSides(int /*a*/, int /*b*/) {}
    // The side's location in the comparison shown, else the path field's text.
    virtual std::u16string GetSideFullPath(int side) const;
    // The comparison's errors and warnings: (errors of the side, errors of no side, warnings), removed
    // from the result as they are taken; empty without a result.
    struct SideMessages {
        std::vector<std::u16string> errors;
        std::vector<std::u16string> commonErrors;
        std::u16string warning;
    };
    virtual SideMessages TakeSideMessages(int /*side*/) { return {}; }
    // Whether the template that fits the locations is this document's own kind.
    virtual bool IsOwnTemplate(CDocTemplate* docTemplate) const { return docTemplate == nullptr; }

    // CComparisonView
    std::vector<wxWindow*> GetFocusChain() override;
    void LayoutChildren() override;
    void CompareFromPathBar(int flags) override { OpenPathFieldLocations(flags); }
    void DrawSplitterDecorations(ICanvas& canvas, wxDC* dc, const Rect& rect) override;
    void OnUpdate(CView* sender, intptr_t hint, void* hintObject) override;
    void OnInitialUpdate() override;
    void OnActivateView(bool activate) override;
    void OnGlobalResourcesChanged() override;
    bool OnCommand(uint32_t id) override;
    bool OnUpdateCommand(CommandState& state) override;

    void OpenPathFieldLocations(int flags);
    Rect GetSideRect(int side) const;
    bool IsThreeWayComparison() const { return GetPanelCount() == 3; }
    Point GetReadOnlyMarkPosition(int side) const { return m_readOnlyMarks.at(static_cast<size_t>(side)); }
    Point GetModifiedMarkPosition(int side) const { return m_modifiedMarks.at(static_cast<size_t>(side)); }
    Rect GetSplitterRect(int k) const { return m_splitters.at(static_cast<size_t>(k)); }
    double GetTwoWayProportion() const { return m_twoWayProportion; }
    std::array<double, 2> GetThreeWayProportions() const { return m_threeWayProportions; }
    bool IsDragging() const { return m_dragging; }
    bool IsPostEditRefreshArmed() const { return m_refreshTimer.IsRunning(); }
    int GetPendingRefreshSide() const { return m_pendingRefreshSide; }
    // The tool-tip text at a point of the view; empty where there is none.
    std::u16string GetToolTipText(Point point) const;

    // Splitter input as the event handlers receive it; also driven by tests.
    void HandleLeftDown(Point point);
    void HandleMouseMove(Point point);
    void HandleLeftUp();
    void HandleDoubleClick(Point point);
    // The Enter key in path field i.
    void OnPathFieldEnter(int field) override;

    // The command handlers by their meaning.
    void SetLayout(int count, bool stacked);
    void OpenNewLocation(int side);
    void RunProgram(int side);

protected:
    // The image size of the panel pictures.
    int GetImageSize() const;
    // The titles of the sides that have one, in their fields' places, shortened in the middle to fit.
    void DrawSideTitles(ICanvas& canvas, const LogFont& font);
    void OnViewSized() override;

    std::array<CPanelBorder*, 3> m_borders{};
    std::array<CScrollingPanel*, 3> m_panels{};

private:
    void OnTimerEvent(wxTimerEvent& event);
    void OnSetCursor(wxSetCursorEvent& event);
    int LinkingWidth() const;

    std::array<Point, 3> m_readOnlyMarks{};
    std::array<Point, 3> m_modifiedMarks{};
    std::array<Rect, 2> m_splitters{};
    double m_twoWayProportion = 50.0;
    std::array<double, 2> m_threeWayProportions{kThirdProportion, kThirdProportion};
    bool m_stacked = false;
    int m_panelCount = 2;
    int m_focusedSide = 0;
    bool m_dragging = false;
    int m_dragSplitter = 0;
    std::array<OverviewCache, 2> m_overviewCaches;
    int m_pendingRefreshSide = 0;
    wxTimer m_refreshTimer;
};

} // namespace ondrix::konfa
