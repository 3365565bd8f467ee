// The options bar along the bottom of a binary comparison window.
#include "ui/binaryview/BinaryControlPanel.h"

#include "documents/CommandIds.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "ui/binaryview/BinaryComparisonView.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/UiText.h"
#include "ui/framework/WxCanvas.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace ondrix::konfa {

namespace {

// The texts of dialog 44: 1000000 + 10000 x dialog + the control they label.
constexpr uint32_t kLabel = 1000000 + 10000 * 44;

wxString W(const std::u16string& text) {
    return ToWx(text);
}

// The leading decimal digits of a text, with an optional sign; no digits read as 0.
long ReadDecimal(const wxString& text) {
    // strtol skips leading blanks and stops at the first character that is not a digit, so "12abc"
    // gives 12, and both "" and "abc" give 0. A number too large for long comes back as the
    // nearest limit of long, which the range checks in Commit then reject.
    std::string narrow = text.ToStdString();
    return std::strtol(narrow.c_str(), nullptr, 10);
}

} // namespace

// Builds the controls first, fills them from m_options and m_numberFormat next, and binds the
// handlers last, so that filling cannot trigger a layout or a comparison.
BinaryControlPanel::BinaryControlPanel(CBinaryComparisonView* view, wxWindow* parent)
    : wxPanel(parent, wxID_ANY), m_view(view) {
    // Each label with its control is one unit; the units flow into as many rows as the width needs.
    const int space = ScaleSize(4);
    wxBoxSizer* unit = nullptr;
    // Units are kept in m_units in the order they are made, which is the order ArrangeForWidth
    // places them in. The variable unit is captured by reference, so the Add calls after this go
    // into the newest unit.
    auto startUnit = [&] {
        unit = new wxBoxSizer(wxHORIZONTAL);
        m_units.push_back(unit);
    };
    // Starts a new unit and puts the label in it; the control added next shares that unit, so the
    // two are never split between rows. The text id is 1440000 plus the control's id.
    auto label = [&](int id, const char16_t* fallback) {
        startUnit();
        unit->Add(new wxStaticText(this, wxID_ANY, W(Text(static_cast<uint32_t>(id), fallback))), 0,
                  wxALIGN_CENTER_VERTICAL | wxLEFT, ScaleSize(8));
    };
    label(kLabel + kElementsPerRow, u"&Row:");
    m_elementsPerRow =
        new wxTextCtrl(this, kElementsPerRow, wxEmptyString, wxDefaultPosition, wxSize(ScaleSize(64), -1));
    unit->Add(m_elementsPerRow, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, space);
    m_elementsSpin =
        new wxSpinButton(this, kElementsPerRowSpin, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL);
    // Only the direction of a click matters, not the button's own value. It rests at 0 in the
    // middle of the range, so that both arrows can always fire.
    m_elementsSpin->SetRange(-1000, 1000);
    m_elementsSpin->SetValue(0);
    m_elementsSpin->SetMinSize(m_elementsSpin->GetBestSize());
    unit->Add(m_elementsSpin, 0, wxALIGN_CENTER_VERTICAL);

    label(kLabel + kElementFormat, u"&Element:");
    m_elementFormat = new wxChoice(this, kElementFormat);
    // The position in this list is the stored value: Commit saves the selected index as
    // elementFormat, so Byte is 0 and Double is 5. Reordering the entries would change the meaning
    // of the option.
    for (auto [id, text] : {std::pair{stringid::kElementByte, u"Byte"},
                            {stringid::kElementWord, u"Word (2 bytes)"},
                            {stringid::kElementDoubleWord, u"Double word (4 bytes)"},
                            {stringid::kElementQuadWord, u"Quad word (8 bytes)"},
                            {stringid::kElementFloat, u"Float (4 bytes)"},
                            {stringid::kElementDouble, u"Double (8 bytes)"}})
        m_elementFormat->Append(W(Text(id, text)));
    unit->Add(m_elementFormat, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, space);

    label(kLabel + kNumberFormat, u"&Show as:");
    m_numberFormatChoice = new wxChoice(this, kNumberFormat);
    // Here too the index is the value, kept in m_numberFormat, so new entries belong at the end.
    for (auto [id, text] : {std::pair{stringid::kNumbersDecimalLittleEndian, u"Decimal, little-endian"},
                            {stringid::kNumbersDecimalBigEndian, u"Decimal, big-endian"},
                            {stringid::kNumbersHexLittleEndian, u"Hexadecimal, little-endian"},
                            {stringid::kNumbersHexBigEndian, u"Hexadecimal, big-endian"},
                            {stringid::kNumbersFloatingPoint, u"Floating point"}})
        m_numberFormatChoice->Append(W(Text(id, text)));
    unit->Add(m_numberFormatChoice, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, space);

    label(kLabel + kComparisonLimit, u"&Limit:");
    m_limit =
        new wxTextCtrl(this, kComparisonLimit, wxEmptyString, wxDefaultPosition, wxSize(ScaleSize(64), -1));
    unit->Add(m_limit, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, space);
    startUnit();
    m_flag = new wxCheckBox(this, kComparisonFlag, W(Text(kLabel + kComparisonFlag, u"&Fine search")));
    unit->Add(m_flag, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, ScaleSize(8));
    m_apply = new wxButton(this, kApply, W(Text(kLabel + kApply, u"&Apply")));
    unit->Add(m_apply, 0, wxALIGN_CENTER_VERTICAL | wxALL, space);
    SetSizer(new wxBoxSizer(wxVERTICAL));
    // With no width limit all units land in a single row, which gives the bar a first arrangement
    // before its real width is known.
    ArrangeForWidth(INT_MAX);

    // Filling: the values the bar starts with.
    m_filling = true;
    ShowElementsPerRow();
    m_elementFormat->SetSelection(m_options.elementFormat);
    m_numberFormatChoice->SetSelection(m_numberFormat);
    m_limit->ChangeValue(wxString::Format("%d", m_options.diagLimit));
    m_flag->SetValue(m_options.extraFlag != 0);
    m_filling = false;
    // The controls now show exactly the stored options, so there is nothing to apply yet.
    m_apply->Disable();

    m_elementsPerRow->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnDisplayChoice(); });
    // The event is skipped so that the text control still does its own handling of the lost focus.
    m_elementsPerRow->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        event.Skip();
        OnDisplayChoice();
    });
    m_numberFormatChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnDisplayChoice(); });
    m_elementsSpin->Bind(wxEVT_SPIN_UP, [this](wxSpinEvent&) { StepElementsPerRow(1); });
    m_elementsSpin->Bind(wxEVT_SPIN_DOWN, [this](wxSpinEvent&) { StepElementsPerRow(-1); });
    // The element format, the limit and the check box only enable the Apply button, whereas the
    // row length and number format take effect at once through OnDisplayChoice.
    m_elementFormat->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { EnableApply(true); });
    m_limit->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        if (!m_filling)
            EnableApply(true);
    });
    // Only digits and backspace reach the comparison limit.
    m_limit->Bind(wxEVT_CHAR, [](wxKeyEvent& event) {
        int key = event.GetKeyCode();
        // Control characters and the codes from WXK_START up pass as well, so arrow keys and Ctrl
        // combinations keep working. A key that is not skipped never reaches the text control.
        if (key == WXK_BACK || (key >= '0' && key <= '9') || key < WXK_SPACE || key >= WXK_START)
            event.Skip();
    });
    m_flag->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { EnableApply(true); });
    m_apply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Apply(); });
    // Ctrl+F4 anywhere in the bar closes the comparison window; Tab and Shift+Tab go on through the view's
    // controls, out of the bar at its ends.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        // The hook sees the key before the focused control does. Returning without Skip keeps the
        // toolkit's own Tab navigation from moving the focus a second time.
        if (event.GetKeyCode() == WXK_TAB && !event.ControlDown() && !event.AltDown()) {
            if (event.ShiftDown())
                m_view->FocusPreviousWindow();
            else
                m_view->FocusNextWindow();
            return;
        }
        if (event.GetKeyCode() == WXK_F4 && event.ControlDown()) {
            if (wxWindow* frame = wxGetTopLevelParent(this)) {
                // The command is posted, not processed here, so the closing starts only after this
                // handler of a child window has returned.
                wxCommandEvent close(wxEVT_MENU, ID_FILE_CLOSE);
                wxPostEvent(frame, close);
            }
            return;
        }
        event.Skip();
    });
}

// Returns the height the rows need. For example, units 100, 150 and 120 wide in a width of 260
// give row starts {0, 2}: 100 + 150 fits, but 250 + 120 does not.
int BinaryControlPanel::ArrangeForWidth(int width) {
    // The units in order, a new row whenever the next one would pass the right edge.
    std::vector<size_t> rowStarts{0};
    int used = 0;
    for (size_t i = 0; i < m_units.size(); ++i) {
        const int unitWidth = m_units[i]->CalcMin().GetWidth();
        // The first unit never starts another row, even when it is wider than the bar, because row
        // start 0 is already in the list.
        if (i != 0 && used + unitWidth > width) {
            rowStarts.push_back(i);
            used = 0;
        }
        used += unitWidth;
    }
    wxSizer* rows = GetSizer();
    // The sizers are rebuilt only when a row break moves, so most steps of a resize cost just the
    // measuring.
    if (rowStarts != m_rowStarts) {
        m_rowStarts = rowStarts;
        // Clear deletes the row sizers together with any sizer still inside them. The units must
        // be detached first, since m_units goes on using them.
        for (wxSizerItem* item : rows->GetChildren())
            if (wxSizer* row = item->GetSizer())
                for (wxSizer* unit : m_units)
                    row->Detach(unit);
        rows->Clear(false);
        wxBoxSizer* row = nullptr;
        for (size_t i = 0; i < m_units.size(); ++i) {
            // Index 0 is always a row start, so row is set before the first unit is added.
            if (std::find(rowStarts.begin(), rowStarts.end(), i) != rowStarts.end()) {
                row = new wxBoxSizer(wxHORIZONTAL);
                rows->Add(row, 0);
            }
            row->Add(m_units[i], 0, wxALIGN_CENTER_VERTICAL);
        }
    }
    return rows->CalcMin().GetHeight();
}

// The order here is the Tab order. The spin button is left out, as its value can be typed in the
// field beside it.
std::vector<wxWindow*> BinaryControlPanel::GetFocusControls() const {
    return {m_elementsPerRow, m_elementFormat, m_numberFormatChoice, m_limit, m_flag, m_apply};
}

int BinaryControlPanel::GetRowCount() const {
    return static_cast<int>(m_rowStarts.size());
}

// Puts back the previous m_filling instead of clearing it, because the constructor calls this in
// the middle of its own filling.
void BinaryControlPanel::ShowElementsPerRow() {
    const bool filling = m_filling;
    m_filling = true;
    m_elementsPerRow->ChangeValue(m_options.columns == 0 ? W(Text(stringid::kAutomatic, u"Auto"))
                                                         : wxString::Format("%d", m_options.columns));
    m_filling = filling;
}

// Checks both numbers before storing anything, so a false result leaves the options as they were.
// An empty row length reads as 0 and means automatic, while an empty limit reads as 0 and is
// refused, as the limit starts at 1.
bool BinaryControlPanel::Commit(bool showMessage) {
    wxString text = m_elementsPerRow->GetValue();
    long columns = text == W(Text(stringid::kAutomatic, u"Auto")) ? 0 : ReadDecimal(text);
    if (columns < 0 || columns > 256) {
        if (showMessage) {
            wxMessageBox(W(base::MessageFormatter(stringid::kWholeNumberRange).Arg(0).Arg(256).Str()),
                         "konfa", wxOK | wxICON_WARNING, this);
            m_elementsPerRow->SetFocus();
        }
        return false;
    }
    long limit = ReadDecimal(m_limit->GetValue());
    if (limit < 1 || limit > 10000) {
        if (showMessage) {
            wxMessageBox(W(base::MessageFormatter(stringid::kDecimalRange).Arg(1).Arg(10000).Str()), "konfa",
                         wxOK | wxICON_WARNING, this);
            m_limit->SetFocus();
        }
        return false;
    }
    m_options.columns = static_cast<int32_t>(columns);
    // GetSelection gives -1 when nothing is selected; that becomes the first entry.
    m_options.elementFormat = std::max(0, m_elementFormat->GetSelection());
    m_numberFormat = std::max(0, m_numberFormatChoice->GetSelection());
    m_options.diagLimit = static_cast<int32_t>(limit);
    m_options.extraFlag = m_flag->GetValue() ? 1 : 0;
    return true;
}

void BinaryControlPanel::EnableApply(bool enable) {
    m_apply->Enable(enable);
}

bool BinaryControlPanel::IsApplyEnabled() const {
    return m_apply->IsEnabled();
}

// Automatic counts as 0, so one step up from it gives 1 and one step down from 1 returns to it.
// The clamp holds the value at 256 at the top.
void BinaryControlPanel::StepElementsPerRow(int delta) {
    wxString text = m_elementsPerRow->GetValue();
    long value = (text == W(Text(stringid::kAutomatic, u"Auto")) ? 0 : ReadDecimal(text)) + delta;
    value = std::clamp<long>(value, 0, 256);
    // ChangeValue sends no text event, so OnDisplayChoice is called explicitly below and runs once
    // per step.
    m_elementsPerRow->ChangeValue(value == 0 ? W(Text(stringid::kAutomatic, u"Auto"))
                                             : wxString::Format("%ld", value));
    m_elementsSpin->SetValue(0);
    m_elementsSpin->SetMinSize(m_elementsSpin->GetBestSize());
    OnDisplayChoice();
}

void BinaryControlPanel::OnDisplayChoice() {
    if (m_filling)
        return;
    // Commit overwrites both values, so they are saved first. Leaving the field after typing
    // commits the same values again and then causes no second layout. Commit also checks the
    // limit, so a limit out of range holds back a display change too.
    const int32_t columns = m_options.columns, format = m_numberFormat;
    if (!Commit(true))
        return;
    if (columns != m_options.columns || format != m_numberFormat)
        m_view->ApplyOptionsBar();
}

void BinaryControlPanel::SetElementsPerRowText(const std::u16string& text) {
    // Unlike ChangeValue, SetValue sends the text event, so this takes the same path as typing.
    m_elementsPerRow->SetValue(W(text));
}

void BinaryControlPanel::SelectElementFormat(int index) {
    // Setting a selection from code sends no choice event, so the effect of the user's choice is
    // repeated by hand, here and in SelectNumberFormat.
    m_elementFormat->SetSelection(index);
    EnableApply(true);
}

void BinaryControlPanel::SelectNumberFormat(int index) {
    m_numberFormatChoice->SetSelection(index);
    OnDisplayChoice();
}

void BinaryControlPanel::Apply() {
    // Disabled before comparing, so the button stays off until an option is changed again.
    EnableApply(false);
    m_view->Recompare(m_view->GetFocusedSide(), true);
}

} // namespace ondrix::konfa
