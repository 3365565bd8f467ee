// A drop-down list of encodings that draws only the rows on the screen, and the sorted lists it shows.
#include "ui/preferences/EncodingChoice.h"

#include "foundation/StringTable.h"
#include "ui/framework/UiText.h"

#include <wx/control.h>
#include <wx/dc.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/vlbox.h>

#include <algorithm>
#include <mutex>

namespace ondrix::konfa {

namespace {

wxString EntryText(const CharacterEncoding& encoding,
                   const std::shared_ptr<CharacterEncoding>& defaultEncoding) {
    wxString name = ToWx(encoding.name);
    if (IsSameEncodingEntry(&encoding, defaultEncoding.get()))
        name = "* " + name;
    return name;
}

// Rows shown at once by the open list.
constexpr int kOpenRows = 16;

} // namespace

std::shared_ptr<const CEncodings> GetSortedEncodings() {
    static std::mutex guard;
    static std::shared_ptr<const CEncodings> sorted;
    static std::shared_ptr<const base::StringTable> madeWith;
    std::lock_guard<std::mutex> lock(guard);
    std::shared_ptr<const base::StringTable> language = base::GetCurrentResourceModule();
    if (!sorted || madeWith != language) {
        auto lists = std::make_shared<CEncodings>();
        lists->SortByName();
        sorted = std::move(lists);
        madeWith = std::move(language);
    }
    return sorted;
}

// The open list: a list box that asks for the rows it shows and draws them from the encoding list.
class EncodingListPopup : public wxVListBox, public wxComboPopup {
public:
    explicit EncodingListPopup(CEncodingChoice& owner) : m_owner(owner) {}

    void SetEntries(const EncodingList* list, std::shared_ptr<CharacterEncoding> defaultEncoding,
                    int selection) {
        m_list = list;
        m_default = std::move(defaultEncoding);
        m_selection = selection;
        if (m_made)
            SetItemCount(Count());
    }
    int Selection() const { return m_selection; }
    void Select(int index) {
        m_selection = index >= 0 && static_cast<unsigned>(index) < Count() ? index : -1;
    }
    unsigned Count() const { return m_list != nullptr ? static_cast<unsigned>(m_list->size()) : 0; }
    wxString Text(unsigned index) const {
        return index < Count() ? EntryText(*(*m_list)[index], m_default) : wxString();
    }

    // wxComboPopup
    bool LazyCreate() override { return true; }
    bool Create(wxWindow* parent) override {
        if (!wxVListBox::Create(parent, wxID_ANY, wxPoint(0, 0), wxDefaultSize, wxBORDER_SIMPLE))
            return false;
        m_made = true;
        m_rowHeight = GetCharHeight() + FromDIP(6);
        SetItemCount(Count());
        Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
            int row = VirtualHitTest(event.GetY());
            if (row != wxNOT_FOUND && row != wxVListBox::GetSelection())
                wxVListBox::SetSelection(row);
            event.Skip();
        });
        Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
            int row = VirtualHitTest(event.GetY());
            if (row != wxNOT_FOUND)
                ChooseAndClose(row);
            else
                event.Skip();
        });
        Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
            if (!HandleOpenListKey(event.GetKeyCode()))
                event.Skip();
        });
        Bind(wxEVT_CHAR, [this](wxKeyEvent& event) {
            int row = FindByFirstCharacter(event.GetUnicodeKey(), wxVListBox::GetSelection());
            if (row == wxNOT_FOUND) {
                event.Skip();
                return;
            }
            wxVListBox::SetSelection(row);
        });
        return true;
    }
    // Before creation the popup has no window of its own: deleting it is enough.
    wxWindow* GetControl() override { return m_made ? this : nullptr; }
    wxString GetStringValue() const override {
        return m_selection >= 0 ? Text(static_cast<unsigned>(m_selection)) : wxString();
    }
    void SetStringValue(const wxString&) override {}
    void OnPopup() override {
        SetItemCount(Count());
        if (m_selection >= 0) {
            wxVListBox::SetSelection(m_selection);
            ScrollToRow(static_cast<size_t>(std::max(0, m_selection - kOpenRows / 2)));
        } else {
            wxVListBox::SetSelection(wxNOT_FOUND);
        }
    }
    // As wide as the widest entry (measured when the list first opens, not when it is filled), at least
    // as wide as the control.
    wxSize GetAdjustedSize(int minWidth, int prefHeight, int maxHeight) override {
        int rowHeight = m_rowHeight > 0 ? m_rowHeight : m_owner.GetCharHeight() + m_owner.FromDIP(6);
        int height = static_cast<int>(std::min<unsigned>(std::max(Count(), 1u), kOpenRows)) * rowHeight + 2;
        if (prefHeight > 0)
            height = std::min(height, prefHeight);
        if (maxHeight > 0)
            height = std::min(height, maxHeight);
        if (m_widestFor != m_list) {
            wxClientDC dc(&m_owner);
            dc.SetFont(m_owner.GetFont());
            m_widest = 0;
            for (unsigned index = 0; index < Count(); ++index)
                m_widest = std::max(m_widest, dc.GetTextExtent(Text(index)).x);
            m_widestFor = m_list;
        }
        const int width =
            m_widest + m_owner.FromDIP(16) + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, &m_owner) + 2;
        return wxSize(std::max(minWidth, width), height);
    }
    // Return and Enter choose the highlighted row of the open list, Escape closes it; true when the key was
    // one of them and the list was open.
    bool HandleOpenListKey(int keyCode) {
        if (!m_made || !m_combo->IsPopupShown())
            return false;
        switch (keyCode) {
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            ChooseAndClose(wxVListBox::GetSelection());
            return true;
        case WXK_ESCAPE:
            Dismiss();
            return true;
        default:
            return false;
        }
    }
    // The closed list: the arrow keys, Home, End and the page keys move the choice.
    void OnComboKeyEvent(wxKeyEvent& event) override {
        if (event.HasAnyModifiers() || Count() == 0) {
            event.Skip();
            return;
        }
        const int last = static_cast<int>(Count()) - 1;
        int row = m_selection;
        switch (event.GetKeyCode()) {
        case WXK_UP:
        case WXK_LEFT:
        case WXK_NUMPAD_UP:
            row = std::max(0, row - 1);
            break;
        case WXK_DOWN:
        case WXK_RIGHT:
        case WXK_NUMPAD_DOWN:
            row = std::min(last, row + 1);
            break;
        case WXK_PAGEUP:
        case WXK_NUMPAD_PAGEUP:
            row = std::max(0, row - kOpenRows);
            break;
        case WXK_PAGEDOWN:
        case WXK_NUMPAD_PAGEDOWN:
            row = std::min(last, row + kOpenRows);
            break;
        case WXK_HOME:
        case WXK_NUMPAD_HOME:
            row = 0;
            break;
        case WXK_END:
        case WXK_NUMPAD_END:
            row = last;
            break;
        default:
            event.Skip();
            return;
        }
        if (row != m_selection)
            m_owner.ChooseByUser(row);
    }
    // A typed character chooses the next entry whose name starts with it.
    void OnComboCharEvent(wxKeyEvent& event) override {
        int row = FindByFirstCharacter(event.GetUnicodeKey(), m_selection);
        if (row == wxNOT_FOUND) {
            event.Skip();
            return;
        }
        if (row != m_selection)
            m_owner.ChooseByUser(row);
    }

protected:
    // wxVListBox
    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override {
        dc.SetFont(GetFont());
        dc.SetTextForeground(IsSelected(n) ? wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXHIGHLIGHTTEXT)
                                           : GetForegroundColour());
        dc.DrawText(Text(static_cast<unsigned>(n)), rect.x + FromDIP(8),
                    rect.y + (rect.height - dc.GetCharHeight()) / 2);
    }
    wxCoord OnMeasureItem(size_t) const override { return m_rowHeight; }

private:
    void ChooseAndClose(int row) {
        Dismiss();
        if (row != wxNOT_FOUND)
            m_owner.ChooseByUser(row);
    }
    // The next entry after `from` (wrapping round) whose name, the default's mark aside, starts with the
    // character, compared without case; wxNOT_FOUND when none does or the key is no character.
    int FindByFirstCharacter(wxChar typed, int from) const {
        if (typed == WXK_NONE || typed < 0x21 || Count() == 0)
            return wxNOT_FOUND;
        const wxString wanted = wxString(typed).Lower();
        const int count = static_cast<int>(Count());
        for (int step = 1; step <= count; ++step) {
            int row = ((from < 0 ? -1 : from) + step) % count;
            wxString name = ToWx((*m_list)[static_cast<size_t>(row)]->name).Lower();
            if (name.StartsWith(wanted))
                return row;
        }
        return wxNOT_FOUND;
    }

    CEncodingChoice& m_owner;
    const EncodingList* m_list = nullptr;
    std::shared_ptr<CharacterEncoding> m_default;
    int m_selection = -1;
    int m_rowHeight = 0;
    bool m_made = false; // the list box's window exists
    const EncodingList* m_widestFor = nullptr;
    int m_widest = 0;
};

CEncodingChoice::CEncodingChoice(wxWindow* parent, int id, const wxSize& size)
    : wxComboCtrl(parent, id, wxEmptyString, wxDefaultPosition, size, wxCB_READONLY) {
    m_popup = new EncodingListPopup(*this);
    SetPopupControl(m_popup);
    // The keys of the open list are its own: the dialog must not take Escape for Cancel, nor Return for OK.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (!m_popup->HandleOpenListKey(event.GetKeyCode()))
            event.Skip();
    });
    // Drawn as the toolkit draws its own drop-down lists: a button with the chosen entry and an arrow.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) { PaintAsButton(); });
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent& event) {
        m_hover = true;
        Refresh();
        event.Skip();
    });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
        m_hover = false;
        Refresh();
        event.Skip();
    });
    for (auto type : {wxEVT_SET_FOCUS, wxEVT_KILL_FOCUS})
        Bind(type, [this](wxFocusEvent& event) {
            Refresh();
            event.Skip();
        });
}

void CEncodingChoice::PaintAsButton() {
    wxAutoBufferedPaintDC dc(this);
    const wxRect all(GetClientSize());
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    int flags = 0;
    if (!IsEnabled())
        flags |= wxCONTROL_DISABLED;
    else if (IsPopupShown())
        flags |= wxCONTROL_PRESSED;
    else if (m_hover)
        flags |= wxCONTROL_CURRENT;
    if (HasFocus())
        flags |= wxCONTROL_FOCUSED;
    wxRendererNative& renderer = wxRendererNative::Get();
    renderer.DrawPushButton(this, dc, all, flags);
    const int arrowSize = FromDIP(16);
    const int padding = FromDIP(12);
    const wxRect arrow(all.GetRight() - padding - arrowSize + FromDIP(4),
                       all.y + (all.height - arrowSize) / 2, arrowSize, arrowSize);
    renderer.DrawDropArrow(this, dc, arrow, flags & wxCONTROL_DISABLED);
    dc.SetFont(GetFont());
    dc.SetTextForeground(
        wxSystemSettings::GetColour(IsEnabled() ? wxSYS_COLOUR_BTNTEXT : wxSYS_COLOUR_GRAYTEXT));
    const wxRect text(all.x + padding, all.y, arrow.x - all.x - padding - FromDIP(4), all.height);
    dc.DrawLabel(wxControl::Ellipsize(GetValue(), dc, wxELLIPSIZE_END, text.width), text,
                 wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    if (HasFocus())
        renderer.DrawFocusRect(this, dc, wxRect(all).Deflate(FromDIP(4)));
}

void CEncodingChoice::Fill(const EncodingList& list,
                           const std::shared_ptr<CharacterEncoding>& defaultEncoding,
                           const std::shared_ptr<CharacterEncoding>& selectedEncoding) {
    int selected = wxNOT_FOUND;
    for (size_t index = 0; index < list.size(); ++index)
        if (IsSameEncodingEntry(list[index].get(), selectedEncoding.get()))
            selected = static_cast<int>(index);
    if (selected == wxNOT_FOUND && !list.empty())
        selected = 0;
    m_popup->SetEntries(&list, defaultEncoding, selected);
    ChangeValue(m_popup->GetStringValue());
}

int CEncodingChoice::GetChosenIndex() const {
    return m_popup->Selection();
}

void CEncodingChoice::SetChosenIndex(int index) {
    m_popup->Select(index);
    ChangeValue(m_popup->GetStringValue());
}

unsigned CEncodingChoice::GetCount() const {
    return m_popup->Count();
}

wxString CEncodingChoice::GetString(unsigned index) const {
    return m_popup->Text(index);
}

void CEncodingChoice::ChooseByUser(int index) {
    SetChosenIndex(index);
    wxCommandEvent chosen(wxEVT_CHOICE, GetId());
    chosen.SetEventObject(this);
    chosen.SetInt(GetChosenIndex());
    chosen.SetString(GetValue());
    ProcessWindowEvent(chosen);
}

} // namespace ondrix::konfa
