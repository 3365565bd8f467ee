// The window list dialog: a main frame's comparison windows, to activate or close several at once.
#include "ui/mainframe/WindowList.h"

#include "documents/Document.h"
#include "foundation/StringIds.h"
#include "foundation/Url.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/UiText.h"
#include "ui/mainframe/MainFrame.h"

#include <wx/button.h>
#include <wx/control.h>
#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

// A text of the dialog, with the program's own words when the language table has none.
wxString DialogTextOr(int item, const char* fallback) {
    wxString text = DialogText(CWindowList::kTemplateId, item);
    return text.empty() ? wxString::FromUTF8(fallback) : text;
}

wxString MessageTextOr(uint32_t id, const char* fallback) {
    wxString text = MessageText(id);
    return text.empty() ? wxString::FromUTF8(fallback) : text;
}

} // namespace

std::u16string WindowListText(CComparisonWindow* window) {
    return window == nullptr ? std::u16string() : base::StripUrlPassword(window->GetTitle());
}

CustomListBox::CustomListBox(wxWindow* parent, wxWindowID id)
    : wxVListBox(parent, id, wxDefaultPosition, wxSize(ScaleSize(420), ScaleSize(220)),
                 wxLB_MULTIPLE | wxBORDER_THEME) {
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
    // The toolkit's font for lists, kept: a box without a font of its own asks the toolkit's styles for the
    // default one each time its font is read, which the measuring and drawing of every row do.
    SetFont(GetFont());
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
        event.Skip();
        m_textColour = wxColour();
        m_selectedTextColour = wxColour();
        SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
        Refresh();
    });
    // A row shortened to the old width must be drawn again with its new ellipsis.
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        int width = event.GetSize().GetWidth();
        if (width != m_width) {
            m_width = width;
            Refresh(false);
        }
    });
}

void CustomListBox::SetRows(std::vector<Row> rows) {
    m_rows = std::move(rows);
    SetItemCount(m_rows.size());
    Refresh();
}

void CustomListBox::DeleteRow(size_t row) {
    if (row >= m_rows.size())
        return;
    // The choice of the rows below moves up with them.
    std::vector<size_t> chosen = GetSelectedRows();
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(row));
    DeselectAll();
    SetItemCount(m_rows.size());
    for (size_t index : chosen)
        if (index != row)
            Select(index > row ? index - 1 : index, true);
    Refresh();
}

std::vector<size_t> CustomListBox::GetSelectedRows() const {
    std::vector<size_t> rows;
    for (size_t row = 0; row < m_rows.size(); ++row)
        if (IsSelected(row))
            rows.push_back(row);
    return rows;
}

wxRect CustomListBox::TextRect(const wxRect& rect, bool withIcon) const {
    wxRect text = rect;
    if (withIcon) {
        int indent = ScaleSize(16) + ScaleSize(4);
        text.x += indent;
        text.width -= indent;
    }
    text.Deflate(ScaleSize(2), 0);
    return text;
}

wxString CustomListBox::GetShownText(size_t row) const {
    if (row >= m_rows.size())
        return {};
    wxClientDC dc(const_cast<CustomListBox*>(this));
    dc.SetFont(GetFont());
    wxRect rect(0, 0, GetClientSize().GetWidth(), OnMeasureItem(row));
    return wxControl::Ellipsize(ToWx(m_rows[row].text), dc, wxELLIPSIZE_END,
                                TextRect(rect, m_rows[row].icon.IsOk()).GetWidth());
}

void CustomListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t row) const {
    if (row >= m_rows.size())
        return;
    const Row& entry = m_rows[row];
    bool selected = IsSelected(row);
    dc.SetFont(GetFont());
    if (!m_textColour.IsOk() || !m_selectedTextColour.IsOk()) {
        m_textColour = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT);
        m_selectedTextColour = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
    }
    dc.SetTextForeground(selected ? m_selectedTextColour : m_textColour);
    bool withIcon = entry.icon.IsOk();
    if (withIcon) {
        wxBitmap picture = entry.icon.GetBitmapFor(this);
        int side = ScaleSize(16);
        dc.DrawBitmap(picture, rect.x, rect.y + (rect.height - side) / 2, true);
    }
    wxRect text = TextRect(rect, withIcon);
    wxString shown = wxControl::Ellipsize(ToWx(entry.text), dc, wxELLIPSIZE_END, text.GetWidth());
    dc.DrawLabel(shown, text, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
    if (HasFocus() && IsCurrent(row)) {
        wxRect focus = rect;
        if (withIcon) {
            focus.x += ScaleSize(16);
            focus.width -= ScaleSize(16);
        }
        wxRendererNative::Get().DrawFocusRect(const_cast<CustomListBox*>(this), dc, focus);
    }
}

wxCoord CustomListBox::OnMeasureItem(size_t) const {
    const wxFont font = GetFont();
    const double scale = GetDPIScaleFactor();
    if (m_rowHeight > 0 && font == m_measuredFont && scale == m_measuredScale)
        return m_rowHeight;
    wxClientDC dc(const_cast<CustomListBox*>(this));
    dc.SetFont(font);
    wxFontMetrics metrics = dc.GetFontMetrics();
    m_rowHeight =
        std::max(metrics.ascent + metrics.descent + metrics.externalLeading, ScaleSize(16)) + ScaleSize(4);
    m_measuredFont = font;
    m_measuredScale = scale;
    return m_rowHeight;
}

CWindowList::CWindowList(wxWindow* parent, std::vector<CComparisonWindow*> windows)
    : CLayoutManagerT(parent, kTemplateId), m_windows(std::move(windows)) {
    m_list = new CustomListBox(this, kListId);
    if (GetTitle().empty())
        SetTitle(DialogTextOr(0, "Windows"));
    m_ok = MakeButton(IDOK, DialogTextOr(IDOK, "&Activate"));
    m_close = MakeButton(kCloseSelectedId, DialogTextOr(kCloseSelectedId, "&Close Window"));
    auto* cancel = MakeButton(IDCANCEL, MessageTextOr(stringid::kCancel, "Cancel"));
    auto* help = MakeButton(kHelpButtonId, MessageTextOr(stringid::kHelp, "&Help"));
    m_ok->SetDefault();
    // The list stretches with the dialog; the buttons keep to its right edge.
    auto* buttons = new wxBoxSizer(wxVERTICAL);
    for (wxButton* button : {m_ok, m_close, cancel})
        buttons->Add(button, 0, wxEXPAND | wxBOTTOM, Gap());
    buttons->AddStretchSpacer();
    buttons->Add(help, 0, wxEXPAND);
    auto* content = new wxBoxSizer(wxHORIZONTAL);
    content->Add(m_list, 1, wxEXPAND | wxRIGHT, Margin());
    content->Add(buttons, 0, wxEXPAND);
    SetDialogSizer(content);

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { CloseSelected(); }, kCloseSelectedId);
    m_list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdateButtons(); });
    // A double click activates and leaves the dialog open.
    m_list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { ActivateSelected(); });
}

bool CWindowList::OnInitDialog() {
    std::vector<CustomListBox::Row> rows;
    for (CComparisonWindow* window : m_windows)
        rows.push_back({WindowListText(window), ComparisonWindowPicture(window)});
    m_list->SetRows(std::move(rows));
    // The current window is chosen at first, so that Return keeps it and Ctrl+click adds others.
    if (!m_windows.empty()) {
        // Current too, so that the arrow keys move on from it.
        m_list->SetSelection(0);
        m_list->Select(0, true);
    }
    UpdateButtons();
    // The dialog never gets smaller than it opens.
    bool result = CLayoutManagerT::OnInitDialog();
    // The keys choose rows at once, as they would in the first control of the dialog.
    m_list->SetFocus();
    return result;
}

void CWindowList::UpdateButtons() {
    bool any = !m_list->GetSelectedRows().empty();
    m_ok->Enable(any);
    m_close->Enable(any);
}

bool CWindowList::ActivateSelected() {
    std::vector<size_t> chosen = m_list->GetSelectedRows();
    bool activated = false;
    for (auto row = chosen.rbegin(); row != chosen.rend(); ++row) {
        CComparisonWindow* window = *row < m_windows.size() ? m_windows[*row] : nullptr;
        auto* frame = window == nullptr ? nullptr : dynamic_cast<CMainFrame*>(wxGetTopLevelParent(window));
        if (frame == nullptr)
            continue;
        frame->ActivateComparisonWindow(window);
        activated = true;
    }
    if (activated)
        SetFocus();
    return activated;
}

void CWindowList::OnOK() {
    ActivateSelected();
    EndModal(IDOK);
}

void CWindowList::CloseSelected() {
    std::vector<size_t> chosen = m_list->GetSelectedRows();
    for (auto row = chosen.rbegin(); row != chosen.rend(); ++row) {
        CComparisonWindow* window = m_windows[*row];
        auto* frame = dynamic_cast<CMainFrame*>(wxGetTopLevelParent(window));
        if (frame != nullptr && !frame->CloseComparisonWindow(window))
            break;
        m_windows.erase(m_windows.begin() + static_cast<std::ptrdiff_t>(*row));
        m_list->DeleteRow(*row);
    }
    UpdateButtons();
}

} // namespace ondrix::konfa
