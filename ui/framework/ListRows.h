// Rows of report lists with check boxes.
#pragma once

#include "engine/rules/RegularExpressionOption.h"

#include <wx/string.h>

// Rows of report lists with check boxes: plain rows of one text, and a row of an expression list as the
// preferences show it (the rule's name, its expression in the second column, its enabled flag as the check
// box).

class wxListCtrl;

namespace ondrix::konfa {

// Appends the row at the end of a report list with check boxes; answers the new row's index.
long InsertListRow(wxListCtrl& list, const engine::RegularExpressionOption& rule);

// Appends a row with the text; returns its index.
long ListAppendItem(wxListCtrl* list, const wxString& text);
void ListSetItemCheck(wxListCtrl* list, long row, bool checked);

} // namespace ondrix::konfa
