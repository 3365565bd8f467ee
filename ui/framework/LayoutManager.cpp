// Anchoring of dialog controls when a resizable dialog grows.
#include "ui/framework/LayoutManager.h"

#include "platform/Utf.h"

#include <wx/display.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include <algorithm>
#include <typeinfo>

namespace ox::ui {

// Moves and stretches a dialog's controls as it grows, and reads the text of a window. Each limit
// holds the share of the growth that an edge takes: 0 keeps it in place, 1 moves it by the full
// amount. SetInitialSize and the AddControl calls come before the first Arrange that finds every
// control, since that call records the rectangles all later layouts start from.
const CHorzLimit HorzLimitMove(1.0f, 1.0f);
const CHorzLimit HorzLimitStretch(0.0f, 1.0f);
const CVertLimit VertLimitFixed(0.0f, 0.0f);
const CVertLimit VertLimitMove(1.0f, 1.0f);
const CVertLimit VertLimitStretch(0.0f, 1.0f);

CLayoutManager::CLayoutManager(wxWindow* dialog) : m_dialog(dialog) {
    // A dialog on no display falls back to display 0.
    int index = dialog != nullptr ? wxDisplay::GetFromWindow(dialog) : wxNOT_FOUND;
    wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
    m_maximumWidth = area.GetWidth();
    m_maximumHeight = area.GetHeight();
}

void CLayoutManager::AddControl(int controlId, const CHorzLimit& horizontal, const CVertLimit& vertical) {
    // The entry keeps its own copy, so a caller may pass a temporary. A derived limit must
    // override Clone, or the inherited one copies just the two factors and loses its Initialise.
    Entry entry{controlId, wxRect(),
                typeid(horizontal) == typeid(CHorzLimit) ? std::make_unique<CHorzLimit>(horizontal)
                                                         : horizontal.Clone(),
                typeid(vertical) == typeid(CVertLimit) ? std::make_unique<CVertLimit>(vertical)
                                                       : vertical.Clone()};
    m_entries.push_back(std::move(entry));
}

void CLayoutManager::Arrange(int width, int height) {
    if (m_entries.empty())
        return;
    if (!m_captured) {
        for (const Entry& entry : m_entries)
            if (m_dialog->FindWindow(entry.id) == nullptr)
                return; // tried again next time
        for (Entry& entry : m_entries) {
            entry.rect = m_dialog->FindWindow(entry.id)->GetRect();
            if (typeid(*entry.horizontal) != typeid(CHorzLimit))
                entry.horizontal->Initialise(m_dialog, m_initialWidth);
            if (typeid(*entry.vertical) != typeid(CVertLimit))
                entry.vertical->Initialise(m_dialog, m_initialHeight);
        }
        m_captured = true;
    }
    // With an initial width of 400 and a maximum of 1000, a width of 1200 gives a growth of 600
    // and a width of 300 gives 0.
    float dx = std::max(0.0f, static_cast<float>(std::min(width, m_maximumWidth) - m_initialWidth));
    float dy = std::max(0.0f, static_cast<float>(std::min(height, m_maximumHeight) - m_initialHeight));
    auto t = [](float value) { return static_cast<int>(value); };
    for (const Entry& entry : m_entries) {
        wxWindow* control = m_dialog->FindWindow(entry.id);
        if (control == nullptr)
            continue;
        int left = entry.rect.GetLeft() + t(dx * entry.horizontal->leftFactor);
        int top = entry.rect.GetTop() + t(dy * entry.vertical->topFactor);
        // Built from left plus width because wxRect::GetRight is one pixel less than this edge.
        int right = entry.rect.GetLeft() + entry.rect.GetWidth() + t(dx * entry.horizontal->rightFactor);
        int bottom = entry.rect.GetTop() + entry.rect.GetHeight() + t(dy * entry.vertical->bottomFactor);
        // The flag makes wxWidgets take a coordinate of -1 literally instead of as "leave
        // unchanged".
        control->SetSize(left, top, right - left, bottom - top, wxSIZE_ALLOW_MINUS_ONE);
    }
}

} // namespace ox::ui

namespace ondrix::konfa {

std::u16string GetWindowTextString(wxWindow* window) {
    if (window == nullptr)
        return {};
    wxString text;
    if (auto* edit = dynamic_cast<wxTextCtrl*>(window))
        text = edit->GetValue();
    else
        text = window->GetLabel();
    wxScopedCharBuffer utf8 = text.utf8_str();
    std::u16string out = ondrix::platform::Utf8ToUtf16(std::string(utf8.data(), utf8.length()));
    // Cuts at the first NUL; without one, find returns npos and the whole text stays.
    return out.substr(0, out.find(u'\0'));
}

} // namespace ondrix::konfa
