/*
 * Thin calls on wxListCtrl: the item count serves as insertion index, so an unsorted list grows
 * downwards.
 */
#include "ui/mainframe/ListRows.h"

#include <wx/listctrl.h>

namespace ondrix::konfa {

long ListAppendItem(wxListCtrl* list, const wxString& text) {
    return list->InsertItem(list->GetItemCount(), text);
}

void ListSetItemCheck(wxListCtrl* list, long row, bool checked) {
    list->CheckItem(row, checked);
}

} // namespace ondrix::konfa
