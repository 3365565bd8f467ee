// The options bar along the bottom of a binary comparison window.
#pragma once

#include "engine/binary/BinaryEngine.h"

#include <wx/panel.h>

#include <vector>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxSizer;
class wxSpinButton;
class wxTextCtrl;
class wxWindow;

// The options bar along the bottom of a binary comparison window: elements per row and the number
// format apply at once (the panels lay out again); the element format, the comparison limit and the
// comparison switch wait for Apply, which compares the loaded bytes again.

namespace ondrix::konfa {

class CBinaryComparisonView;

class BinaryControlPanel : public wxPanel {
public:
    static constexpr int kElementsPerRow = 2018;
    static constexpr int kElementsPerRowSpin = 2020;
    static constexpr int kNumberFormat = 2021;
    static constexpr int kElementFormat = 2022;
    static constexpr int kComparisonFlag = 2024;
    static constexpr int kComparisonLimit = 2025;
    static constexpr int kComparisonLimitSpin = 2027;
    static constexpr int kApply = 2008;

    BinaryControlPanel(CBinaryComparisonView* view, wxWindow* parent);

    // Reads the controls into the values; false (with a message) when a value is out of range.
    bool Commit(bool showMessage);
    void EnableApply(bool enable);
    bool IsApplyEnabled() const;

    const engine::BinaryOptions& GetOptions() const { return m_options; }
    int32_t GetNumberFormat() const { return m_numberFormat; }
    // Sets a control's value as the user would and runs what the change runs (tests drive the bar so).
    void SetElementsPerRowText(const std::u16string& text);
    void SelectElementFormat(int index);
    void SelectNumberFormat(int index);
    void Apply();
    // Puts the controls into as few rows as fit the width (one row of controls never squeezed); the bar's
    // height for that width.
    int ArrangeForWidth(int width);
    int GetRowCount() const;
    // The controls that take the keyboard, in order.
    std::vector<wxWindow*> GetFocusControls() const;

private:
    void OnDisplayChoice();
    void StepElementsPerRow(int delta);
    void ShowElementsPerRow();

    CBinaryComparisonView* m_view;
    engine::BinaryOptions m_options;
    int32_t m_numberFormat = 2;
    wxTextCtrl* m_elementsPerRow = nullptr;
    wxSpinButton* m_elementsSpin = nullptr;
    wxChoice* m_elementFormat = nullptr;
    wxChoice* m_numberFormatChoice = nullptr;
    wxTextCtrl* m_limit = nullptr;
    wxCheckBox* m_flag = nullptr;
    wxButton* m_apply = nullptr;
    bool m_filling = false;
    // Each label with its control, in order, and the first unit of each row they are arranged in.
    std::vector<wxSizer*> m_units;
    std::vector<size_t> m_rowStarts;
};

} // namespace ondrix::konfa
