#include "ui/framework/ListRows.h"

#include "platform/Utf.h"

#include <wx/listctrl.h>

namespace ondrix::konfa {

namespace {

wxString ToWx(const std::u16string& text) {
    std::string utf8 = platform::Utf16ToUtf8(text);
    return wxString::FromUTF8(utf8.data(), utf8.size());
}

} // namespace

long InsertListRow(wxListCtrl& list, const engine::RegularExpressionOption& rule) {
    long index = list.InsertItem(list.GetItemCount(), ToWx(rule.Description));
    if (index < 0)
        return index;
    list.SetItem(index, 1, ToWx(rule.Expression));
    if (list.HasCheckBoxes())
        list.CheckItem(index, rule.Enabled);
    return index;
}

} // namespace ondrix::konfa
