// The row shapes the preferences pages are made of: number edits with spin buttons, notes, labelled
// controls, radio groups and click handlers.
#pragma once

#include <wx/sizer.h>
#include <wx/string.h>

#include <functional>
#include <initializer_list>

class wxStaticText;
class wxTextCtrl;
class wxWindow;

// The rows every page builds the same way, so that the pages look alike and a change of spacing is made
// once. The controls are children of the page; their ids are the page's control ids.

namespace ondrix::konfa {

// The page's vertical sizer, set on it.
wxBoxSizer* PageSizer(wxWindow* page);

// A row of a label, a number edit of the width (in pixels at scale 1) and, with a spin id, a spin button.
wxTextCtrl* AddNumberRow(wxWindow* page, wxSizer* sizer, const wxString& label, int editId, int spinId,
                         int indent, int width = 60);

// The spin button steps the number in the edit by the step within the bounds; text that is no number
// counts as 0.
void BindSpin(wxWindow* page, int spinId, int editId, int least, int greatest, int step = 1);

// Loads an edit with a number without marking the page.
void SetEditNumber(wxWindow* page, int id, long value);

// A note in the system's grey, wrapped to the page's width.
wxStaticText* AddNote(wxWindow* page, wxSizer* sizer, const wxString& text, int indent = 0);

// A label above a control that is already made (the label names it for the mnemonics).
void AddLabelled(wxWindow* page, wxSizer* sizer, const wxString& label, wxWindow* control, int indent = 0);

// Radio buttons, one under the other, the first starting their group; the labels come from `label`.
void AddRadioGroup(wxWindow* page, wxSizer* sizer, std::initializer_list<int> ids,
                   const std::function<wxString(int)>& label, int indent = 0);

// Runs the handler when the control with the id is clicked (a check box, radio button or push button),
// after the page's own change tracking.
void OnClick(wxWindow* page, int id, const std::function<void()>& handler);

// The index of the checked button of a radio group, -1 when none; and the other way.
int CheckedIndex(wxWindow* page, std::initializer_list<int> ids);
void CheckIndex(wxWindow* page, std::initializer_list<int> ids, int index);

} // namespace ondrix::konfa
