// The program's own message box.
#include "ui/mainframe/MessageBox.h"
#include "foundation/StringIds.h"

#include "ui/mainframe/DialogServices.h"

#include <gtk/gtk.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace ondrix::konfa {

namespace {

// Builds a modal message box from a style word in the manner of the Windows one and returns the id
// of the button that closed it. The constructor merely decodes the style into a button list, an
// icon kind and a default index; CreateControls makes the real controls once, just before the box
// is shown. Button clicks and Escape go through OnButton, which ends the dialog or, for Help,
// leaves it open. ShowMessageBox wraps this up and publishes a prompt id for the time the box is
// up, which is how the Help button finds its topic.
struct SetButton {
    uint32_t label;
    int id;
};

// The buttons of each set. Sets 6 to 12 would have none and no way to be closed: they show OK.
std::vector<SetButton> ButtonsOfSet(uint32_t set) {
    // The order matters beyond looks: the default button is chosen by its index in this list.
    switch (set) {
    case MB_OKCANCEL:
        return {{stringid::kOk, IDOK}, {stringid::kCancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{stringid::kAbort, IDABORT}, {stringid::kRetry, IDRETRY}, {stringid::kIgnore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{stringid::kYes, IDYES}, {stringid::kNo, IDNO}, {stringid::kCancel, IDCANCEL}};
    case MB_YESNO:
        return {{stringid::kYes, IDYES}, {stringid::kNo, IDNO}};
    case MB_RETRYCANCEL:
        return {{stringid::kRetry, IDRETRY}, {stringid::kCancel, IDCANCEL}};
    case MB_YESALLNOALL:
        return {{stringid::kYes, IDYES},
                {stringid::kYesToAll, IDYESTOALL},
                {stringid::kNo, IDNO},
                {stringid::kNoToAll, IDNOTOALL}};
    case MB_YESALLNOALLCANCEL:
        return {{stringid::kYes, IDYES},
                {stringid::kYesToAll, IDYESTOALL},
                {stringid::kNo, IDNO},
                {stringid::kNoToAll, IDNOTOALL},
                {stringid::kCancel, IDCANCEL}};
    case MB_YESALLNO:
        return {{stringid::kYes, IDYES}, {stringid::kYesToAll, IDYESTOALL}, {stringid::kNo, IDNO}};
    default:
        return {{stringid::kOk, IDOK}};
    }
}

// Kind 0 and kinds above 4 give an empty id, for which CreateControls adds no icon.
wxArtID IconArt(int kind) {
    switch (kind) {
    case 1:
        return wxART_ERROR;
    case 2:
        return wxART_QUESTION;
    case 3:
        return wxART_WARNING;
    case 4:
        return wxART_INFORMATION;
    default:
        return wxArtID();
    }
}

} // namespace

// No controls are made here, just the description of them, so m_buttons holds null button pointers
// until CreateControls has run.
CMessageBox::CMessageBox(wxWindow* parent, const wxString& text, const wxString& caption, uint32_t style)
    : CKonfaModalDialog(parent, 0, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX), m_text(text) {
    SetTitle(caption);
    // Escape and the close request are ours alone.
    SetEscapeId(wxID_NONE);
    for (const SetButton& button : ButtonsOfSet(style & 0xF))
        AddButton(MessageText(button.label), button.id);
    // Help comes after the set's own buttons, so it does not shift their indexes: with OK and
    // Cancel it is index 2.
    if ((style & MB_HELP) != 0)
        AddButton(MessageText(stringid::kHelp), IDHELP);
    // Each field of the style is four bits wide. A style of 0x134 gives set 4, icon kind 3 (a
    // warning) and default index 1, the second button.
    m_iconKind = static_cast<int>((style >> 4) & 0xF);
    m_defaultIndex = static_cast<int>((style >> 8) & 0xF);
    m_topmost = (style & MB_SYSTEMMODAL) != 0;
}

void CMessageBox::AddButton(const wxString& label, int id) {
    m_buttons.push_back({id, true, label, nullptr});
    // Picks the button Escape stands for. Cancel wins wherever it comes; OK is taken if nothing
    // was chosen before. OK and Cancel thus end at index 1, OK alone at 0, and a Yes and No box
    // gets none.
    if (id == IDCANCEL || (id == IDOK && m_escapeIndex < 0))
        m_escapeIndex = static_cast<int>(m_buttons.size()) - 1;
}

// Stricter than having an Escape button: a box with just OK can be left with Escape but has no
// close box.
bool CMessageBox::HasCloseBox() const {
    return m_escapeIndex >= 0 && m_buttons[static_cast<size_t>(m_escapeIndex)].id == IDCANCEL;
}

// Fills lines greedily, breaking at spaces, and keeps the line breaks already there. A word wider
// than the limit gets a line of its own and is not cut. It measures in the dialog's current font.
wxString CMessageBox::WrapToWidth(const wxString& text, int width) const {
    wxString wrapped;
    // The '\0' turns off wxSplit's escape character, which is a backslash by default; otherwise a
    // backslash before a separator, as in a path, would be swallowed.
    for (const wxString& line : wxSplit(text, '\n', '\0')) {
        wxString current;
        for (const wxString& word : wxSplit(line, ' ', '\0')) {
            wxString longer = current.empty() ? word : current + " " + word;
            if (!current.empty() && GetTextExtent(longer).x > width) {
                wrapped += current + "\n";
                current = word;
            } else {
                current = longer;
            }
        }
        wrapped += current + "\n";
    }
    // The loop ends each line with a break, so the last one is surplus.
    if (wrapped.EndsWith("\n"))
        wrapped.RemoveLast();
    return wrapped;
}

void CMessageBox::CreateControls() {
    // Both DoModal and OnInitDialog call this; without the guard the second call would add a
    // second set of controls.
    if (m_created)
        return;
    m_created = true;
    // Sizes of the classic box in dialog units: buttons 60 by 14, 4 apart; the icon 10 from the text;
    // margins 7.
    wxSize buttonSize = ConvertDialogToPixels(wxSize(60, 14));
    int buttonGap = ConvertDialogToPixels(wxSize(4, 0)).x;
    wxSize iconGap = ConvertDialogToPixels(wxSize(10, 10));
    int margin = ConvertDialogToPixels(wxSize(7, 7)).x;

    auto* body = new wxBoxSizer(wxHORIZONTAL);
    wxArtID art = IconArt(m_iconKind);
    if (!art.empty()) {
        wxBitmapBundle icon = wxArtProvider::GetBitmapBundle(art, wxART_MESSAGE_BOX);
        if (icon.IsOk()) {
            m_iconControl = new wxStaticBitmap(this, wxID_ANY, icon);
            body->Add(m_iconControl, 0, wxRIGHT | wxALIGN_TOP, iconGap.x);
        }
    }
    // A separator at the very end adds no empty line; "\r\n" counts as one.
    wxString text = m_text;
    // Done before the wrapping, which splits at "\n" alone and would leave a stray "\r" at the
    // line ends.
    text.Replace("\r\n", "\n");
    if (text.EndsWith("\n"))
        text.RemoveLast();
    // Lines wider than most of the screen wrap at spaces, so that the box fits the screen whole.
    wxWindow* placed = GetParent() != nullptr ? GetParent() : this;
    // A window that is on no display falls back to the first one.
    const int display = wxDisplay::GetFromWindow(placed);
    // The limit is five eighths of the display's usable width: 1200 pixels on a display 1920 wide.
    text = WrapToWidth(
        text,
        wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea().GetWidth() *
            5 / 8);
    m_textControl =
        new wxStaticText(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    m_textControl->SetLabelText(text); // no mnemonics
    // The control was told not to resize itself, so the sizer is given the size of the final text
    // explicitly.
    m_textControl->SetMinSize(m_textControl->GetBestSize());
    // Text lower than the icon is centred on it.
    body->Add(m_textControl, 0, wxALIGN_CENTER_VERTICAL);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        // A reference, because the new button's pointer has to be stored in m_buttons for the
        // default button and focus code.
        CButtonInfo& info = m_buttons[i];
        info.button = new wxButton(this, info.id, info.label, wxDefaultPosition, buttonSize);
        info.button->SetMinSize(wxSize(buttonSize.x, -1));
        info.button->Enable(info.enabled);
        // The id is captured by value, so the handler does not depend on the list entry staying
        // where it is.
        info.button->Bind(wxEVT_BUTTON, [this, id = info.id](wxCommandEvent&) { OnButton(id); });
        row->Add(info.button, 0, i == 0 ? 0 : wxLEFT, buttonGap);
    }

    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(body, 0, wxALL, margin);
    // At least as wide as two buttons.
    outer->Add(2 * buttonSize.x + 2 * margin, iconGap.y);
    outer->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, margin);
    SetSizerAndFit(outer);

    // The style can ask for an index up to 15. One past the last button leaves the box without a
    // default button.
    if (m_defaultIndex < static_cast<int>(m_buttons.size())) {
        wxButton* button = m_buttons[static_cast<size_t>(m_defaultIndex)].button;
        button->SetDefault();
        button->SetFocus();
    }
    // Centring needs the final size, so it follows the fitting of the sizer.
    CentreOnParent();
}

int CMessageBox::DoModal() {
    CreateControls();
    return CKonfaModalDialog::DoModal();
}

bool CMessageBox::OnInitDialog() {
    // Does nothing when DoModal came first. The buttons must exist by now, as the focus code below
    // uses their pointers.
    CreateControls();
    auto* window = GTK_WINDOW(GetHandle());
    // Asks the window manager to leave out the close button when there is no Cancel to answer it
    // with.
    gtk_window_set_deletable(window, HasCloseBox());
    if (m_topmost)
        gtk_window_set_keep_above(window, TRUE);
    if (m_defaultIndex < static_cast<int>(m_buttons.size()))
        m_buttons[static_cast<size_t>(m_defaultIndex)].button->SetFocus();
    return false; // the focus is set
}

bool CMessageBox::PreTranslateMessage(wxKeyEvent& event) {
    // Escape ends the box just as a click on the chosen button would. The key goes no further in
    // either case.
    if (event.GetKeyCode() == WXK_ESCAPE) {
        // Without an Escape button the key is swallowed.
        if (m_escapeIndex >= 0)
            OnButton(m_buttons[static_cast<size_t>(m_escapeIndex)].id);
        return true;
    }
    return CKonfaModalDialog::PreTranslateMessage(event);
}

void CMessageBox::OnClose(wxCloseEvent& event) {
    // A close request counts as Cancel if the box has that button. Otherwise it is vetoed, so that
    // the user has to pick an answer, as in a Yes and No box.
    for (const CButtonInfo& info : m_buttons)
        if (info.id == IDCANCEL) {
            EndModal(IDCANCEL);
            return;
        }
    if (event.CanVeto())
        event.Veto();
}

// Without a Cancel button this does nothing, since OnButton ignores an id that is not in the list.
void CMessageBox::OnCancel() {
    OnButton(IDCANCEL);
}

void CMessageBox::OnButton(int id) {
    for (const CButtonInfo& info : m_buttons) {
        if (info.id != id)
            continue;
        if (id != IDHELP) {
            EndModal(id);
            return;
        }
        // Help leaves the box open: the parent answers it as it answers F1. Without a parent dialog, the
        // prompt's own topic opens.
        if (auto* parent = dynamic_cast<CKonfaModalDialog*>(GetParent())) {
            parent->OnHelpInfo();
        } else {
            // Reads the id that ShowMessageBox set for this box; 0 means that there is no topic to
            // open.
            IDialogServices& services = GetDialogServices();
            if (services.GetPromptHelpId() != 0)
                services.ShowHelpTopicById(PromptHelpId(services.GetPromptHelpId()));
        }
        return;
    }
}

wxString GetMessageBoxCaption() {
    return "konfa";
}

int ShowMessageBox(wxWindow* parent, const wxString& text, uint32_t style, uint32_t promptId) {
    IDialogServices& services = GetDialogServices();
    // The old id is put back on both ways out, by return and by exception. A box opened while
    // another is up therefore leaves the outer one's help topic intact.
    uint32_t previous = services.GetPromptHelpId();
    services.SetPromptHelpId(promptId);
    int result = IDCANCEL;
    try {
        CMessageBox box(parent, text, GetMessageBoxCaption(), style);
        result = box.DoModal();
    } catch (...) {
        services.SetPromptHelpId(previous);
        throw;
    }
    services.SetPromptHelpId(previous);
    return result;
}

// The string id of the message doubles as its prompt id, so Help in this box leads to the topic of
// that very message.
int ShowMessageBox(wxWindow* parent, uint32_t messageId, uint32_t style) {
    return ShowMessageBox(parent, MessageText(messageId), style, messageId);
}

} // namespace ondrix::konfa
