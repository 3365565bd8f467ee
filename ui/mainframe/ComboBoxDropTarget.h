// An editable combo box that takes dropped text (its first line) or files.
#pragma once

#include <wx/combobox.h>

// An editable combo box that takes dropped text (its first line) or files (the first path) as its text once
// its owner registers it for dropping.

namespace ondrix::konfa {

class CComboBoxDropTarget : public wxComboBox {
public:
    CComboBoxDropTarget(wxWindow* parent, int id, const wxSize& size = wxDefaultSize);

    void RegisterDropTarget();
    bool IsDropTargetRegistered() const { return m_registered; }
    // What a drop does with the dropped text or the first dropped file.
    void AcceptDroppedText(const wxString& text);

private:
    bool m_registered = false;
};

} // namespace ondrix::konfa
