// Rows of report lists with check boxes.
#include "ui/framework/ListRows.h"

#include "ui/framework/UiText.h"

#include <wx/listctrl.h>

namespace ondrix::konfa {

// Adds rows behind a list's last one and sets check marks; a rule's row is inserted with its
// description first, because the second column and the check need the returned index.
long InsertListRow(wxListCtrl& list, const engine::RegularExpressionOption& rule) {
    long index = list.InsertItem(list.GetItemCount(), ToWx(rule.Description));
    // A failed insertion gives a negative index, which must not be used as a row.
    if (index < 0)
        return index;
    list.SetItem(index, 1, ToWx(rule.Expression));
    if (list.HasCheckBoxes())
        list.CheckItem(index, rule.Enabled);
    return index;
}

long ListAppendItem(wxListCtrl* list, const wxString& text) {
    return list->InsertItem(list->GetItemCount(), text);
}

void ListSetItemCheck(wxListCtrl* list, long row, bool checked) {
    list->CheckItem(row, checked);
}

} // namespace ondrix::konfa
