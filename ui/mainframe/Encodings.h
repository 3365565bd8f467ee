// The two lists of encodings a user chooses from (by language and by code page).
#pragma once

#include "foundation/EncodingLists.h"

#include <memory>

class wxChoice;
class wxListBox;

// The two lists of encodings a user chooses from (by language and by code page), and the fillers that
// show them in a drop-down list or a list box with the application's default encoding marked.

namespace ondrix::konfa {

class CEncodings {
public:
    virtual ~CEncodings() = default;

    // Enumerates both lists afresh under the wait cursor; the fixed leading entries keep their order,
    // the enumerated ones after them are sorted by name.
    void SortByName();

    EncodingList codePageList;
    EncodingList localeList;
};

// Two encodings are the same entry when their byte-order-mark flag, locale and code page are equal.
bool IsSameEncodingEntry(const CharacterEncoding* a, const CharacterEncoding* b);

// Fills an unsorted drop-down list with the names of the list's encodings, "* " before the default one,
// and selects the entry equal to the selected encoding (the last such entry), else the first entry.
void FillEncodingComboBox(wxChoice* combo, const EncodingList& list,
                          const std::shared_ptr<CharacterEncoding>& defaultEncoding,
                          const std::shared_ptr<CharacterEncoding>& selectedEncoding);

// The same for a list box.
void FillEncodingListBox(wxListBox* list, const EncodingList& encodings,
                         const std::shared_ptr<CharacterEncoding>& defaultEncoding,
                         const std::shared_ptr<CharacterEncoding>& selectedEncoding);

// Fills the combo from the list that holds the chosen encoding (the locale list first), or from the locale
// list when neither does; returns true when the code-page list was used.
bool FillEncodingComboFromLists(wxChoice* combo, const CEncodings& encodings,
                                const std::shared_ptr<CharacterEncoding>& chosen);

// Where an encoding is in one of the lists: the locale list (false) or the code-page list (true); not
// found in either gives the locale list.
bool IsInCodePageListOnly(const CEncodings& encodings, const std::shared_ptr<CharacterEncoding>& encoding);

// The encoding at a selected index of the list shown; the default encoding when nothing is selected.
std::shared_ptr<CharacterEncoding> EncodingAtSelection(const CEncodings& encodings, bool codePageList,
                                                       int index);

} // namespace ondrix::konfa
