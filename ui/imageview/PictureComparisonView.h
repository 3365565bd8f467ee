// The window of an image comparison.
#pragma once

#include "ui/framework/PanelComparisonView.h"
#include "ui/framework/SidePopupMenu.h"

#include <wx/panel.h>

#include <array>
#include <string>
#include <vector>

class wxCheckBox;
class wxSlider;

// The window of an image comparison: two or three image panels in their borders over the document's
// picture engine, and the options bar along the bottom that chooses which pixels show, how differing
// pixels are tinted and how much of the neighbouring images is blended in.

namespace ondrix::konfa {

class CPictureComparisonDoc;
class CPictureComparisonView;
class CPicturePanel;

// The image options bar.
class PictureControlPanel : public wxPanel {
public:
    static constexpr int kShowSame = 2001;
    static constexpr int kShowDiffering = 2360;
    static constexpr int kTint = 2361;
    static constexpr int kBlend = 2358;

    PictureControlPanel(CPictureComparisonView* view, wxWindow* parent);

    bool IsShowSameChecked() const;
    bool IsShowDifferingChecked() const;
    // 0 unchecked (no tint), 1 checked (lighter), 2 indeterminate (darker).
    int GetTintState() const { return m_tintState; }
    int GetBlendPosition() const;
    // The controls as a click or a drag leaves them; each change goes to the panels at once.
    void SetShowSame(bool checked);
    void SetShowDiffering(bool checked);
    // A click on the tint box: unchecked, checked, indeterminate, round again.
    void CycleTint();
    void SetBlendPosition(int percent);
    wxCheckBox* GetControl(int id) const;
    wxSlider* GetSlider() const { return m_blend; }

private:
    void ShowTintState();

    CPictureComparisonView* m_view;
    wxCheckBox* m_showSame = nullptr;
    wxCheckBox* m_showDiffering = nullptr;
    wxCheckBox* m_tint = nullptr;
    wxSlider* m_blend = nullptr;
    int m_tintState = 2;
};

class CPictureComparisonView : public CPanelComparisonView {
public:
    CPictureComparisonView(wxWindow* parent, CKonfaConfig& config);
    ~CPictureComparisonView() override;
    uint32_t GetRibbonModes() const override { return kRibbonModeImage; }

    CPictureComparisonDoc* GetPictureDocument() const;
    CPicturePanel* GetPicturePanel(int side) const;
    PictureControlPanel* GetOptionsBar() const { return m_bar; }
    // The bar's values into every panel.
    void ApplyPictureOptions();
    // How a panel's context menu gets the desktop's applications (the application installs it).
    void SetShellMenuShower(ShellMenuShower shower) { m_showShellMenu = std::move(shower); }
    // The side's context menu at a client point of its panel.
    void ShowPanelContextMenu(int side, Point client);

    // CPanelComparisonView
    bool HasComparisonResult() const override;
    void CancelComparisons() override;
    void SwapSides(int a, int b) override;
    void ReplaceSideWithSide(int source, int target) override;
    SideMessages TakeSideMessages(int side) override;
    bool IsOwnTemplate(CDocTemplate* docTemplate) const override;
    bool OpenComparison(const SideLocation locations[3], int flags) override;
    void RefreshDisplay(int what) override;
    bool NeedsRedisplay(uint32_t changeFlags) const override { return (changeFlags & 0x300) != 0; }
    bool NeedsRecompare(uint32_t changeFlags) const override { return (changeFlags & 0x200) != 0; }
    int GetControlBarHeight() const override;
    void PositionControlBar() override;
    void OnUpdate(CView* sender, intptr_t hint, void* hintObject) override;
    bool OnUpdateCommand(CommandState& state) override;
    bool OnCommand(uint32_t id) override;
    std::vector<wxWindow*> GetFocusChain() override;

private:
    PictureControlPanel* m_bar = nullptr;
    ShellMenuShower m_showShellMenu;
};

} // namespace ondrix::konfa
