// An editable combo box that takes dropped text (its first line) or files.
#include "ui/mainframe/ComboBoxDropTarget.h"

#include <wx/dataobj.h>
#include <wx/dnd.h>

namespace ondrix::konfa {

namespace {

// Lets a combo box be filled by dragging: once RegisterDropTarget has installed a ComboDrop, a
// drop is read in OnData and handed to AcceptDroppedText, which puts a single line into the box.
class ComboDrop : public wxDropTarget {
public:
    explicit ComboDrop(CComboBoxDropTarget& combo) : m_combo(combo) {
        auto* data = new wxDataObjectComposite();
        m_files = new wxFileDataObject();
        m_text = new wxTextDataObject();
        data->Add(m_files, true);
        data->Add(m_text);
        SetDataObject(data);
    }

    wxDragResult OnData(wxCoord, wxCoord, wxDragResult result) override {
        if (!GetData())
            return wxDragNone;
        auto* data = static_cast<wxDataObjectComposite*>(GetDataObject());
        if (data->GetReceivedFormat() == m_files->GetFormat()) {
            if (!m_files->GetFilenames().empty())
                m_combo.AcceptDroppedText(m_files->GetFilenames()[0]);
        } else {
            m_combo.AcceptDroppedText(m_text->GetText());
        }
        // A source may delete what it dragged after a move, so a move is reported as a copy.
        return result == wxDragMove ? wxDragCopy : result;
    }

private:
    CComboBoxDropTarget& m_combo;
    wxFileDataObject* m_files;
    wxTextDataObject* m_text;
};

} // namespace

CComboBoxDropTarget::CComboBoxDropTarget(wxWindow* parent, int id, const wxSize& size)
    : wxComboBox(parent, id, wxEmptyString, wxDefaultPosition, size, 0, nullptr, wxCB_DROPDOWN) {}

void CComboBoxDropTarget::RegisterDropTarget() {
    if (m_registered)
        return;
    // The window takes ownership of the target and deletes it.
    SetDropTarget(new ComboDrop(*this));
    m_registered = true;
}

// Text without a line break is taken whole; "a\r\nb" is first cut to "a\r", then loses the
// carriage return and leaves "a".
void CComboBoxDropTarget::AcceptDroppedText(const wxString& text) {
    wxString line = text.BeforeFirst('\n');
    line.Replace("\r", "");
    SetValue(line);
}

} // namespace ondrix::konfa
