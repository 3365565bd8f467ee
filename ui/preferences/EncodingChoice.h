// A drop-down list of encodings that draws only the rows on the screen, and the sorted lists it shows.
#pragma once

#include "ui/mainframe/Encodings.h"

#include <wx/combo.h>

#include <memory>

// The encodings page offers some three hundred encodings. A native drop-down list makes, measures and
// lays out a row for each whenever it is filled; this one keeps a pointer to the list and draws the rows
// its open list shows, so filling it costs nothing. The sorted lists are made once per process.

namespace ondrix::konfa {

// Both lists of encodings sorted by name (CEncodings::SortByName's order), made on the first call and
// kept: the installed encodings and the ignore list do not change while the program runs. Made anew
// when the language table changes, since the names come from it.
std::shared_ptr<const CEncodings> GetSortedEncodings();

class EncodingListPopup;

// A read-only drop-down list over an encoding list, with the default encoding marked "* ". Choosing an
// entry with the mouse or the keyboard sends wxEVT_CHOICE with the entry's index.
class CEncodingChoice : public wxComboCtrl {
public:
    CEncodingChoice(wxWindow* parent, int id, const wxSize& size);

    // Shows the list (kept by the caller while the control lives) and selects the last entry equal to
    // the selected encoding, else the first entry.
    void Fill(const EncodingList& list, const std::shared_ptr<CharacterEncoding>& defaultEncoding,
              const std::shared_ptr<CharacterEncoding>& selectedEncoding);

    // The chosen entry's index; wxNOT_FOUND when none is chosen.
    int GetChosenIndex() const;
    // Chooses an entry without sending an event; wxNOT_FOUND chooses none.
    void SetChosenIndex(int index);
    unsigned GetCount() const;
    // The entry's text as shown.
    wxString GetString(unsigned index) const;

    // The user chose an entry: shown, and wxEVT_CHOICE sent.
    void ChooseByUser(int index);

private:
    void PaintAsButton();

    EncodingListPopup* m_popup = nullptr;
    bool m_hover = false;
};

} // namespace ondrix::konfa
