// The row shapes the preferences pages are made of.
#include "ui/preferences/PageRows.h"

#include "ui/framework/DisplayMetrics.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <vector>

namespace ondrix::konfa {

namespace {

// The width a note wraps at (pixels at scale 1).
constexpr int kNoteWidth = 420;

} // namespace

// SetSizer hands the sizer over to the page, which deletes it with itself, so a caller only adds
// rows to the returned pointer and never frees it.
wxBoxSizer* PageSizer(wxWindow* page) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(sizer);
    return sizer;
}

// The indent goes into the sizer as it is, so the caller scales it first (the pages pass
// ScaleSize(24)), while the width is scaled here.
wxTextCtrl* AddNumberRow(wxWindow* page, wxSizer* sizer, const wxString& label, int editId, int spinId,
                         int indent, int width) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(page, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, ScaleSize(8));
    auto* edit = new wxTextCtrl(page, editId, wxString(), wxDefaultPosition, wxSize(ScaleSize(width), -1));
    row->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
    if (spinId != 0) {
        auto* spin =
            new wxSpinButton(page, spinId, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS);
        row->Add(spin, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, ScaleSize(2));
    }
    sizer->Add(row, 0, wxLEFT, indent);
    sizer->AddSpacer(ScaleSize(4));
    return edit;
}

// Both controls must exist before this call: they are looked up by id once, and when either is
// absent or of another kind nothing is bound. The handlers keep the two pointers, which are
// windows of the same page.
void BindSpin(wxWindow* page, int spinId, int editId, int least, int greatest, int step) {
    auto* spin = dynamic_cast<wxSpinButton*>(page->FindWindow(spinId));
    auto* edit = dynamic_cast<wxTextCtrl*>(page->FindWindow(editId));
    if (spin == nullptr || edit == nullptr)
        return;
    // The button's own position is not used: each press steps what the edit holds.
    spin->SetRange(-1, 1);
    // Resting at 0 between -1 and 1 leaves the button room to move either way, so a press in both
    // directions raises an event.
    spin->SetValue(0);
    auto stepBy = [edit, least, greatest, step](int direction) {
        long value = 0;
        if (!edit->GetValue().Strip(wxString::both).ToLong(&value))
            value = 0;
        // The sum is made in long long and clamped afterwards. With bounds 0 and 255, an edit
        // holding 300 gives 301 on an up press and ends at 255; an empty edit counts as 0 and
        // gives 1.
        long long next = static_cast<long long>(value) + static_cast<long long>(direction) * step;
        next = std::clamp<long long>(next, least, greatest);
        // SetValue sends a text event, unlike the ChangeValue in SetEditNumber, so a step is
        // noticed in the same way as typing.
        edit->SetValue(wxString::Format("%lld", next));
        edit->SetFocus();
        edit->SelectAll();
        edit->ShowPosition(edit->GetLastPosition());
    };
    spin->Bind(wxEVT_SPIN_UP, [spin, stepBy](wxSpinEvent& event) {
        event.Veto();
        spin->SetValue(0);
        stepBy(1);
    });
    spin->Bind(wxEVT_SPIN_DOWN, [spin, stepBy](wxSpinEvent& event) {
        event.Veto();
        spin->SetValue(0);
        stepBy(-1);
    });
}

void SetEditNumber(wxWindow* page, int id, long value) {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(page->FindWindow(id)))
        edit->ChangeValue(wxString::Format("%ld", value));
}

wxStaticText* AddNote(wxWindow* page, wxSizer* sizer, const wxString& text, int indent) {
    auto* note = new wxStaticText(page, wxID_ANY, text);
    note->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    note->Wrap(ScaleSize(kNoteWidth) - indent);
    sizer->Add(note, 0, wxLEFT | wxBOTTOM, indent);
    sizer->AddSpacer(ScaleSize(4));
    return note;
}

void AddLabelled(wxWindow* page, wxSizer* sizer, const wxString& label, wxWindow* control, int indent) {
    sizer->Add(new wxStaticText(page, wxID_ANY, label), 0, wxLEFT, indent);
    sizer->AddSpacer(ScaleSize(4));
    sizer->Add(control, 0, wxLEFT, indent);
    sizer->AddSpacer(ScaleSize(6));
}

void AddRadioGroup(wxWindow* page, wxSizer* sizer, std::initializer_list<int> ids,
                   const std::function<wxString(int)>& label, int indent) {
    bool first = true;
    for (int id : ids) {
        // Only the first button carries wxRB_GROUP; those made after it join its group, so no
        // other radio button may be created in between.
        auto* radio =
            new wxRadioButton(page, id, label(id), wxDefaultPosition, wxDefaultSize, first ? wxRB_GROUP : 0);
        sizer->Add(radio, 0, wxLEFT, indent);
        sizer->AddSpacer(ScaleSize(4));
        first = false;
    }
}

void OnClick(wxWindow* page, int id, const std::function<void()>& handler) {
    auto run = [handler](wxCommandEvent& event) {
        // Skip lets the event travel on to other handlers bound for it, so this one adds to them
        // and does not replace them.
        event.Skip();
        handler();
    };
    // The kind of control decides which event is bound, so the control has to be made before this
    // call.
    wxWindow* control = page->FindWindow(id);
    if (dynamic_cast<wxCheckBox*>(control) != nullptr)
        page->Bind(wxEVT_CHECKBOX, run, id);
    else if (dynamic_cast<wxRadioButton*>(control) != nullptr)
        page->Bind(wxEVT_RADIOBUTTON, run, id);
    else
        page->Bind(wxEVT_BUTTON, run, id);
}

// The position counts ids, not the buttons found, so an id without a radio button still takes its
// place. For {2298, 2296} with the second checked the result is 1.
int CheckedIndex(wxWindow* page, std::initializer_list<int> ids) {
    int index = 0;
    for (int id : ids) {
        if (auto* radio = dynamic_cast<wxRadioButton*>(page->FindWindow(id)); radio && radio->GetValue())
            return index;
        ++index;
    }
    return -1;
}

// Positions are counted as in CheckedIndex, so an index obtained there selects the same button
// here.
void CheckIndex(wxWindow* page, std::initializer_list<int> ids, int index) {
    int i = 0;
    for (int id : ids) {
        if (auto* radio = dynamic_cast<wxRadioButton*>(page->FindWindow(id)))
            radio->SetValue(i == index);
        ++i;
    }
}

} // namespace ondrix::konfa
