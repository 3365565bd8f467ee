#pragma once

#include <wx/string.h>

class wxListCtrl;

// Rows of a list view with check boxes.

namespace ondrix::konfa {

// Appends a row with the text; returns its index.
long ListAppendItem(wxListCtrl* list, const wxString& text);
void ListSetItemCheck(wxListCtrl* list, long row, bool checked);

} // namespace ondrix::konfa
