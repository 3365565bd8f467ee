// The bases of every modal dialog.
#include "ui/mainframe/ModalDialog.h"
#include "foundation/StringIds.h"

#include "ui/framework/DisplayMetrics.h"
#include "ui/mainframe/DialogServices.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/sizer.h>
#include <wx/utils.h>
#include <wx/weakref.h>

namespace ondrix::konfa {

// Remembers the focus first, then runs the loop and hands back its result unchanged. The weak
// reference turns null if the focused window is destroyed while the dialog runs, so the pointer is
// never used after its window is gone.
int RunApplicationModal(wxWindow* dialog, wxWindow* owner, const std::function<int()>& modalLoop) {
    wxWeakRef<wxWindow> focus(wxWindow::FindFocus());
    int result = 0;
    {
        // The disabler enables what it disabled when it goes out of scope, also when the loop throws.
        wxWindowDisabler others(dialog, owner);
        // The loop has to run inside this scope, because the windows are disabled just as long as
        // the disabler lives.
        result = modalLoop();
    }
    // This comes after the disabler's scope on purpose: a window that is still disabled cannot
    // take the focus.
    if (focus)
        focus->SetFocus();
    return result;
}

CKonfaModalDialog::CKonfaModalDialog(wxWindow* parent, int templateId, long style)
    : wxDialog(parent, wxID_ANY, DialogText(templateId, 0), wxDefaultPosition, wxDefaultSize, style),
      m_templateId(templateId), m_helpTopicId(DialogHelpId(templateId)) {
    // IDOK and IDCANCEL are the ids used for the buttons here, so the toolkit has to be told which
    // ones stand for accepting and for Escape. OnClose reads the escape id back.
    SetAffirmativeId(IDOK);
    SetEscapeId(IDCANCEL);
    // The event is not skipped, so the toolkit's own handler, which would transfer the data as
    // well, does not run. The result of OnInitDialog is dropped; an override loads the controls
    // itself or calls the base.
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) { OnInitDialog(); });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, IDOK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, IDCANCEL);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnHelpButton(); }, kHelpButtonId);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) { OnSize(event); });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) { OnClose(event); });
    // A key that was handled stops here. Skipping the others lets the toolkit go on with them,
    // Escape and Tab among them.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (!PreTranslateMessage(event))
            event.Skip();
    });
}

CKonfaModalDialog::~CKonfaModalDialog() = default;

int CKonfaModalDialog::DoModal() {
    // The owner as the toolkit picks it for a modal dialog: the parent's top-level window, else the
    // application's main window.
    wxWindow* owner = GetParent() != nullptr ? wxGetTopLevelParent(GetParent()) : wxTheApp->GetTopWindow();
    // Without a parent, the application's top window can be this very dialog. It is then no owner,
    // and the dialog is the one window left enabled.
    if (owner == this)
        owner = nullptr;
    return RunApplicationModal(this, owner, [this] {
        try {
            return ShowModal();
        } catch (...) {
            // The loop left by an exception: end the modal state so that its own disabling and grab go too.
            if (IsModal())
                EndModal(IDCANCEL);
            // Passing the exception on lets RunApplicationModal enable the other windows while the
            // stack unwinds.
            throw;
        }
    });
}

bool CKonfaModalDialog::OnInitDialog() {
    TransferDataToWindow();
    return true;
}

// Validation runs first and the transfer only if it succeeds. When either returns false the dialog
// stays open, so an override of TransferDataFromWindow can refuse an entry by returning false.
void CKonfaModalDialog::OnOK() {
    if (Validate() && TransferDataFromWindow())
        EndModal(IDOK);
}

void CKonfaModalDialog::OnCancel() {
    EndModal(IDCANCEL);
}

void CKonfaModalDialog::OnHelpButton() {
    GetDialogServices().ShowHelpTopicById(m_helpTopicId);
}

// F1 prefers the prompt that is up over this dialog. A prompt id of 0 means there is none, and the
// dialog's own topic is shown.
void CKonfaModalDialog::OnHelpInfo() {
    IDialogServices& services = GetDialogServices();
    uint32_t prompt = services.GetPromptHelpId();
    services.ShowHelpTopicById(prompt != 0 ? PromptHelpId(prompt) : m_helpTopicId);
}

// Skipping lets the toolkit's size handling lay out the sizer again. An override that neither
// skips nor calls this would leave the controls where they were.
void CKonfaModalDialog::OnSize(wxSizeEvent& event) {
    event.Skip();
}

// Only F1 without modifiers counts, so Shift+F1 passes through. An override has to fall back to
// this method to keep F1 working.
bool CKonfaModalDialog::PreTranslateMessage(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_F1 && event.GetModifiers() == wxMOD_NONE) {
        OnHelpInfo();
        return true;
    }
    return false;
}

void CKonfaModalDialog::OnClose(wxCloseEvent& event) {
    // Like Escape: the close request stands for the Escape button (Cancel, as a rule) and does nothing
    // without one.
    int escape = GetEscapeId();
    // The escape id may name a button the dialog never made, so its presence is checked before the
    // click is emulated. Otherwise the request is vetoed where that is possible.
    if (escape != wxID_NONE && FindWindow(escape) != nullptr)
        EmulateButtonClickIfPresent(escape);
    else if (event.CanVeto())
        event.Veto();
}

int CKonfaModalDialog::Margin() {
    return ScaleSize(12);
}

int CKonfaModalDialog::Gap() {
    return ScaleSize(6);
}

// The dialog is the button's parent and deletes it; the caller only places it in a sizer.
wxButton* CKonfaModalDialog::MakeButton(int id, const wxString& label) {
    return new wxButton(this, id, label);
}

// The stretching spacer pushes the buttons to the right, with or without a Help button. The caller
// has to put the returned row into a sizer, which then owns it.
wxSizer* CKonfaModalDialog::MakeButtonRow(const std::vector<wxButton*>& buttons, wxButton* help) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    if (help != nullptr)
        row->Add(help, 0, wxALIGN_CENTER_VERTICAL);
    row->AddStretchSpacer();
    bool first = true;
    for (wxButton* button : buttons) {
        // The gap applies only to the sides named in the flags. The first button names none, so
        // gaps appear between buttons and not before the first.
        row->Add(button, 0, wxALIGN_CENTER_VERTICAL | (first ? 0 : wxLEFT), Gap());
        first = false;
    }
    return row;
}

wxSizer* CKonfaModalDialog::MakeStandardButtons(bool ok, bool cancel, bool help) {
    std::vector<wxButton*> buttons;
    // The toolkit's order: the affirmative button at the far right.
    if (cancel)
        buttons.push_back(MakeButton(IDCANCEL, MessageText(stringid::kCancel)));
    wxButton* okButton = nullptr;
    if (ok) {
        okButton = MakeButton(IDOK, MessageText(stringid::kOk));
        buttons.push_back(okButton);
    }
    wxButton* helpButton = help ? MakeButton(kHelpButtonId, MessageText(stringid::kHelp)) : nullptr;
    wxSizer* row = MakeButtonRow(buttons, helpButton);
    if (okButton != nullptr)
        okButton->SetDefault();
    return row;
}

// Call it once the content is complete, since the fit measures what the sizer holds at that
// moment. Centring comes last because it depends on the fitted size.
void CKonfaModalDialog::SetDialogSizer(wxSizer* content) {
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(content, 1, wxEXPAND | wxALL, Margin());
    SetSizerAndFit(outer);
    CentreOnParent();
}

CKonfaModalDialogWithIcon::CKonfaModalDialogWithIcon(wxWindow* parent, int templateId, long style)
    : CKonfaModalDialog(parent, templateId, style) {}

bool CKonfaModalDialogWithIcon::OnInitDialog() {
    // A program without an icon leaves the caption without one.
    wxIconBundle icon = GetDialogServices().GetApplicationIcon();
    if (!icon.IsEmpty())
        SetIcons(icon);
    return CKonfaModalDialog::OnInitDialog();
}

wxSize GetPrimaryWorkAreaSize() {
    // -1 means no limit to the toolkit's size hints, so a resizable dialog has no upper bound when
    // no display is reported.
    if (wxDisplay::GetCount() == 0)
        return wxSize(-1, -1);
    return wxDisplay(0u).GetClientArea().GetSize();
}

std::optional<wxString> FollowFileTypeExtension(const wxString& filter, int index, const wxString& name) {
    if (index < 0)
        return std::nullopt;
    // The null character as escape turns escaping off, so a backslash in a filter stays an
    // ordinary character.
    wxArrayString parts = wxSplit(filter, '|', '\0');
    // Descriptions and patterns alternate, so index 0 reads part 1 and index 1 reads part 3. With
    // "Text|*.txt;*.log|All|*.*", index 0 gives "*.txt" and turns "report.c" into "report.txt";
    // index 1 gives "*.*" and so no name.
    size_t patternIndex = 2 * static_cast<size_t>(index) + 1;
    if (patternIndex >= parts.size())
        return std::nullopt;
    wxString pattern = parts[patternIndex].BeforeFirst(';').Strip(wxString::both);
    // Only "*.ext" names an extension: the star, a dot, then a literal tail.
    if (pattern.length() < 3 || !pattern.StartsWith("*.") ||
        pattern.find_first_of("*?[", 1) != wxString::npos)
        return std::nullopt;
    wxString extension = pattern.Mid(1);
    wxString title = name;
    int dot = title.Find('.', true);
    int slash = title.Find('/', true);
    // The dot counts only inside the last path component and not as its first character.
    // ".profile" (dot 0, slash -1) and "dir.d/name" (dot 3, slash 5) both keep their whole text
    // and just gain the extension.
    if (dot != wxNOT_FOUND && dot > slash + 1)
        title.Truncate(static_cast<size_t>(dot));
    return title + extension;
}

CKonfaFileDialog::CKonfaFileDialog(bool open, const wxString& defaultExtension, const wxString& fileName,
                                   long style, const wxString& filter, wxWindow* parent)
    : wxFileDialog(parent, wxFileSelectorPromptStr, wxEmptyString, fileName, filter,
                   style | (open ? wxFD_OPEN : wxFD_SAVE) | wxRESIZE_BORDER),
      m_open(open), m_defaultExtension(defaultExtension) {}

// Runs like the other modal dialogs, then turns the toolkit's wxID_OK into IDOK and every other
// result into IDCANCEL, so callers compare against the same ids everywhere.
int CKonfaFileDialog::DoModal() {
    wxWindow* owner = GetParent() != nullptr ? wxGetTopLevelParent(GetParent()) : wxTheApp->GetTopWindow();
    int result = RunApplicationModal(this, owner, [this] {
        try {
            return ShowModal();
        } catch (...) {
            if (IsModal())
                EndModal(wxID_CANCEL);
            throw;
        }
    });
    if (result != wxID_OK)
        return IDCANCEL;
    // The path is completed in place, so GetPath returns the full name after DoModal. With "txt"
    // or ".txt" as default, "/a.b/report" becomes "/a.b/report.txt": its last dot lies before the
    // last slash and belongs to the directory.
    if (!m_open && !m_defaultExtension.empty()) {
        // A name typed without an extension takes the default one.
        wxString path = GetPath();
        int dot = path.Find('.', true);
        int slash = path.Find('/', true);
        if (dot == wxNOT_FOUND || dot < slash)
            SetPath(path + (m_defaultExtension.StartsWith(".") ? "" : ".") + m_defaultExtension);
    }
    return IDOK;
}

} // namespace ondrix::konfa
