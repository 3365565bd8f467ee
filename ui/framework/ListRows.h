#pragma once

#include "engine/rules/RegularExpressionOption.h"

// A row of an expression list as the preferences show it: the rule's name, its expression in the second
// column and its enabled flag as the row's check box.

class wxListCtrl;

namespace ondrix::konfa {

// Appends the row at the end of a report list with check boxes; answers the new row's index.
long InsertListRow(wxListCtrl& list, const engine::RegularExpressionOption& rule);

} // namespace ondrix::konfa
