// The two lists of encodings a user chooses from (by language and by code page).
#include "ui/mainframe/Encodings.h"
#include "ui/framework/UiText.h"

#include "ui/mainframe/DialogPrompts.h"
#include "ui/mainframe/DialogTexts.h"

#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/utils.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

// Builds the two encoding lists and shows one of them in a drop-down list or a list box.
// SortByName has to run before a list is shown, since the fillers take the lists as they stand.
// The controls hold only names, so EncodingAtSelection turns an index back into an encoding, which
// works only while the list keeps the order it had when the control was filled. Entries are
// matched by their values and not by pointer.
void BuildSorted(EncodingList& list, int mode) {
    list.clear();
    size_t fixed = EnumerateEncodings(list, mode);
    fixed = std::min(fixed, list.size());
    std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(fixed), list.end(), CompareEncodingNames);
}

wxString EntryText(const std::shared_ptr<CharacterEncoding>& encoding,
                   const std::shared_ptr<CharacterEncoding>& defaultEncoding) {
    wxString name = ToWx(encoding->name);
    // The mark is part of the displayed text only; the encoding's own name stays as it is.
    if (IsSameEncodingEntry(encoding.get(), defaultEncoding.get())) {
        name = "* " + name;
    }
    return name;
}

template <typename Control>
void Fill(Control* control, const EncodingList& list,
          const std::shared_ptr<CharacterEncoding>& defaultEncoding,
          const std::shared_ptr<CharacterEncoding>& selectedEncoding) {
    wxBusyCursor wait;
    control->Freeze();
    control->Clear();
    int selected = wxNOT_FOUND;
    for (const auto& encoding : list) {
        int index = control->Append(EntryText(encoding, defaultEncoding));
        if (IsSameEncodingEntry(encoding.get(), selectedEncoding.get())) {
            selected = index;
        }
    }
    // An empty list leaves wxNOT_FOUND in place, and the selection is then not touched.
    if (selected == wxNOT_FOUND && !list.empty()) {
        selected = 0;
    }
    if (selected != wxNOT_FOUND) {
        control->SetSelection(selected);
    }
    control->Thaw();
    control->Refresh();
}

bool Contains(const EncodingList& list, const CharacterEncoding* encoding) {
    return std::any_of(list.begin(), list.end(),
                       [encoding](const auto& entry) { return IsSameEncodingEntry(entry.get(), encoding); });
}

} // namespace

void CEncodings::SortByName() {
    wxBusyCursor wait;
    BuildSorted(codePageList, 1);
    BuildSorted(localeList, 0);
}

bool IsSameEncodingEntry(const CharacterEncoding* a, const CharacterEncoding* b) {
    // Null equals nothing, not even another null. A null default therefore marks no entry, and a
    // null selection makes Fill fall back to the first one.
    if (a == nullptr || b == nullptr) {
        return false;
    }
    return a->bom == b->bom && a->lcid == b->lcid && a->codePage == b->codePage;
}

void FillEncodingComboBox(wxChoice* combo, const EncodingList& list,
                          const std::shared_ptr<CharacterEncoding>& defaultEncoding,
                          const std::shared_ptr<CharacterEncoding>& selectedEncoding) {
    Fill(combo, list, defaultEncoding, selectedEncoding);
}

void FillEncodingListBox(wxListBox* list, const EncodingList& encodings,
                         const std::shared_ptr<CharacterEncoding>& defaultEncoding,
                         const std::shared_ptr<CharacterEncoding>& selectedEncoding) {
    Fill(list, encodings, defaultEncoding, selectedEncoding);
    int selected = list->GetSelection();
    if (selected != wxNOT_FOUND) {
        list->EnsureVisible(selected);
    }
}

bool IsInCodePageListOnly(const CEncodings& encodings, const std::shared_ptr<CharacterEncoding>& encoding) {
    if (Contains(encodings.localeList, encoding.get())) {
        return false;
    }
    return Contains(encodings.codePageList, encoding.get());
}

bool FillEncodingComboFromLists(wxChoice* combo, const CEncodings& encodings,
                                const std::shared_ptr<CharacterEncoding>& chosen) {
    // The result must be kept and handed to EncodingAtSelection later, because it says which list
    // the combo's indexes refer to.
    bool codePages = IsInCodePageListOnly(encodings, chosen);
    FillEncodingComboBox(combo, codePages ? encodings.codePageList : encodings.localeList,
                         GetDefaultEncoding(), chosen);
    return codePages;
}

std::shared_ptr<CharacterEncoding> EncodingAtSelection(const CEncodings& encodings, bool codePageList,
                                                       int index) {
    const EncodingList& list = codePageList ? encodings.codePageList : encodings.localeList;
    // The negative test comes first because wxNOT_FOUND is -1, which would turn into a huge number
    // in the cast. In a list of 5, indexes 0 to 4 give an entry and 5 gives the default.
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
        return GetDefaultEncoding();
    }
    return list[static_cast<size_t>(index)];
}

} // namespace ondrix::konfa
