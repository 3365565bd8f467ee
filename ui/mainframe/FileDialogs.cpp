// The file dialogs through which a text comparison opens a side from a file or saves it to one.
#include "ui/mainframe/FileDialogs.h"
#include "settings/SettingIds.h"
#include "ui/framework/UiText.h"

#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/Url.h"
#include "settings/KonfaConfig.h"
#include "ui/mainframe/DialogPrompts.h"
#include "ui/mainframe/DialogTexts.h"
#include "ui/mainframe/UrlDialogs.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filectrl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <gtk/gtk.h>

#include <filesystem>
#include <system_error>

namespace ondrix::konfa {

namespace {

// Lets the user pick files to open or a file to save to, together with an encoding and, for
// saving, a line-ending style. The Show functions at the end work out a starting folder, set the
// dialog's inputs, call Build and then DoModal, and copy results back only on IDOK. Inside the
// dialog, OnOK asks AcceptOpen or AcceptSave, which either stores the paths or refuses and leaves
// the dialog open. The location button ends the dialog with a flag, which the file Show functions
// report as kLocationRequested.
const uint32_t kFileMissingMessage = DialogTextId(CEncodingFileDialog::kOpenTemplateId, 9001);
const uint32_t kFolderMissingMessage = DialogTextId(CEncodingFileDialog::kSaveTemplateId, 9002);
const uint32_t kReplaceFileMessage = DialogTextId(CEncodingFileDialog::kSaveTemplateId, 9003);

// The line-ending texts, in the order they are listed.
constexpr uint32_t kKeepLineEndings = 470;

// The language table's filter ("a|b|c|d||") as the file chooser takes it ("a|b|c|d").
wxString ChooserWildcard(const std::u16string& filter) {
    wxString wildcard = ToWx(filter);
    // Every trailing bar goes, however many there are, because the chooser reads bars as
    // separators between descriptions and patterns.
    while (wildcard.EndsWith("|")) {
        wildcard.RemoveLast();
    }
    return wildcard;
}

bool IsFolder(const std::u16string& path) {
    std::error_code error;
    // With an error_code the test does not throw: a path that cannot be examined simply counts as
    // no folder.
    return std::filesystem::is_directory(std::filesystem::path(ToWx(path).utf8_string()), error);
}

// The chooser's name field, which GTK does not hand out: the one entry of its own class inside the widget.
GtkWidget* FindNameEntry(GtkWidget* widget) {
    if (g_strcmp0(G_OBJECT_TYPE_NAME(widget), "GtkFileChooserEntry") == 0) {
        return widget;
    }
    if (!GTK_IS_CONTAINER(widget)) {
        return nullptr;
    }
    // The returned list is newly allocated and has to be freed here, while the widgets in it still
    // belong to their container.
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    // Searches depth first and stops at the first match; null means that no such entry was found.
    for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
        found = FindNameEntry(GTK_WIDGET(child->data));
    }
    g_list_free(children);
    return found;
}

bool Exists(const std::u16string& path) {
    std::error_code error;
    // True for folders as well as files, so callers that care about the difference test IsFolder
    // first. An error counts as not existing.
    return std::filesystem::exists(std::filesystem::path(ToWx(path).utf8_string()), error);
}

} // namespace

// Creates no controls. Build does that later, since it reads the starting folder and
// m_showLocationButton, which are set after this constructor has run.
CEncodingFileDialog::CEncodingFileDialog(bool open, const std::u16string& fileName, uint32_t flags,
                                         const std::u16string& filter, wxWindow* parent)
    : CLayoutManagerT<CKonfaModalDialog>(parent, open ? kOpenTemplateId : kSaveTemplateId), m_open(open),
      m_flags(flags), m_filter(filter), m_fileName(fileName), m_encodings(std::make_shared<CEncodings>()) {
    SetHelpTopicId(kHelpTopic);
}

// Has to run before DoModal, because OnInitDialog uses the controls created here without checking
// them.
void CEncodingFileDialog::Build() {
    const int id = m_open ? kOpenTemplateId : kSaveTemplateId;
    int gap = Gap();
    long style = m_open ? wxFC_OPEN : wxFC_SAVE;
    // Several files can be chosen only when opening; wxFC_MULTIPLE is not meant for a save
    // control.
    if (m_open && (m_flags & OFN_ALLOWMULTISELECT) != 0) {
        style |= wxFC_MULTIPLE;
    }
    m_files = new wxFileCtrl(this, IDC_FILES, ToWx(m_initialFolder), ToWx(m_fileName),
                             ChooserWildcard(m_filter), style);
    wxSize text = GetTextExtent("M");
    // Measured in text so that the list grows with the font: an M of 10 by 18 pixels gives at
    // least 520 by 432.
    m_files->SetMinSize(wxSize(text.GetWidth() * 52, text.GetHeight() * 24));

    auto* grid = new wxFlexGridSizer(2, gap, 2 * gap);
    grid->AddGrowableCol(1, 1);
    m_encodingLabel = new wxStaticText(this, IDC_ENCODING_LABEL, DialogText(id, IDC_ENCODING_LABEL));
    grid->Add(m_encodingLabel, 0, wxALIGN_CENTER_VERTICAL);
    m_encoding = new wxChoice(this, IDC_ENCODING);
    grid->Add(m_encoding, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    // Fills the label column of the second row, so that the two list buttons stand under the
    // encoding choice.
    grid->AddSpacer(0);
    auto* lists = new wxBoxSizer(wxHORIZONTAL);
    // wxRB_GROUP starts a new group, which the next button joins; choosing one therefore clears
    // the other.
    m_byLanguage = new wxRadioButton(this, IDC_BY_LANGUAGE, DialogText(id, IDC_BY_LANGUAGE),
                                     wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    m_byCodePage = new wxRadioButton(this, IDC_BY_CODE_PAGE, DialogText(id, IDC_BY_CODE_PAGE));
    lists->Add(m_byLanguage, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 2 * gap);
    lists->Add(m_byCodePage, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(lists, 0);
    // Rows of a derived dialog come below the encoding rows and need two cells each to keep the
    // columns aligned.
    AddRows(grid);

    auto* content = new wxBoxSizer(wxVERTICAL);
    content->Add(m_files, 1, wxEXPAND);
    content->Add(grid, 0, wxEXPAND | wxTOP, 2 * gap);
    // Help and the location button at the left, Cancel and the dialog's own verb at the right.
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(MakeButton(kHelpButtonId, MessageText(stringid::kHelp)), 0, wxALIGN_CENTER_VERTICAL);
    if (m_showLocationButton) {
        buttons->Add(MakeButton(IDC_LOCATION, DialogText(id, IDC_LOCATION)), 0,
                     wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
    }
    buttons->AddStretchSpacer(1);
    buttons->Add(MakeButton(IDCANCEL, MessageText(stringid::kCancel)), 0, wxALIGN_CENTER_VERTICAL);
    wxButton* ok = MakeButton(IDOK, DialogText(id, IDOK));
    buttons->Add(ok, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
    ok->SetDefault();
    content->Add(buttons, 0, wxEXPAND | wxTOP, 3 * gap);
    SetDialogSizer(content);
    SetMinSize(GetSize());

    Bind(
        wxEVT_CHOICE, [this](wxCommandEvent&) { OnSelChangeEncoding(); }, IDC_ENCODING);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnEncodingListChoice(); }, IDC_BY_LANGUAGE);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnEncodingListChoice(); }, IDC_BY_CODE_PAGE);
    // Bound even when the location button was left out; without a button of that id the handler
    // just never runs.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOpenLocation(); }, IDC_LOCATION);
    // Activating a file in the list takes the same path as the OK button, so the checks in OnOK
    // apply to both.
    Bind(wxEVT_FILECTRL_FILEACTIVATED, [this](wxFileCtrlEvent&) { OnOK(); });
    Bind(wxEVT_FILECTRL_FILTERCHANGED, [this](wxFileCtrlEvent&) { OnTypeChange(); });
}

int CEncodingFileDialog::DoModal() {
    int result = CLayoutManagerT<CKonfaModalDialog>::DoModal();
    // Callers see only IDOK or IDCANCEL. A requested location comes back as IDCANCEL, so they have
    // to look at locationRequested to tell it from a plain cancel.
    return result == IDOK && !locationRequested ? IDOK : IDCANCEL;
}

bool CEncodingFileDialog::OnInitDialog() {
    CLayoutManagerT<CKonfaModalDialog>::OnInitDialog();
    // The lists start out empty and must be built before the combo is filled from them.
    m_encodings->SortByName();
    // A null encoding means the caller offers no choice of one: the controls stay visible but
    // disabled, and chosenEncoding remains null.
    if (chosenEncoding) {
        m_codePageList = FillEncodingComboFromLists(m_encoding, *m_encodings, chosenEncoding);
        m_byLanguage->SetValue(!m_codePageList);
        m_byCodePage->SetValue(m_codePageList);
    } else {
        for (wxWindow* window :
             std::initializer_list<wxWindow*>{m_encoding, m_encodingLabel, m_byLanguage, m_byCodePage}) {
            window->Disable();
        }
    }
    // The folder is set before the name, because the name belongs to the directory the control is
    // showing.
    if (!m_initialFolder.empty()) {
        m_files->SetDirectory(ToWx(m_initialFolder));
    }
    if (!m_fileName.empty()) {
        m_files->SetFilename(ToWx(m_fileName));
    }
    m_files->SetFocus();
    if (!m_open) {
        // Saving starts with the name, as the desktop's own save dialogs do.
        CallAfter([this] {
            // CallAfter delays this until OnInitDialog has returned, so it comes after the
            // SetFocus above. If the entry is not found, the focus stays on the file control.
            if (GtkWidget* entry = FindNameEntry(m_files->GetHandle())) {
                gtk_widget_grab_focus(entry);
            }
        });
    }
    return true;
}

void CEncodingFileDialog::OnSelChangeEncoding() {
    // The index means something only in the list the combo was filled from, and m_codePageList
    // tells which one that is.
    chosenEncoding = EncodingAtSelection(*m_encodings, m_codePageList, m_encoding->GetSelection());
}

void CEncodingFileDialog::OnEncodingListChoice() {
    m_encodings->SortByName();
    auto defaultEncoding = GetDefaultEncoding();
    bool byLanguage = m_byLanguage->GetValue();
    FillEncodingComboBox(m_encoding, byLanguage ? m_encodings->localeList : m_encodings->codePageList,
                         defaultEncoding, defaultEncoding);
    // Must follow each refill, or the next index would be looked up in the other list.
    m_codePageList = !byLanguage;
}

void CEncodingFileDialog::OnOpenLocation() {
    // The flag is what sets this apart from Cancel. Ending the dialog directly also skips the
    // checks in OnOK, so no file has to be chosen.
    locationRequested = true;
    EndModal(IDCANCEL);
}

void CEncodingFileDialog::OnTypeChange() {
    // Only a name to be saved follows the chosen file type; when opening, the filter just changes
    // what is listed.
    if (m_open) {
        return;
    }
    wxString name = m_files->GetFilename();
    std::optional<wxString> followed =
        FollowFileTypeExtension(ChooserWildcard(m_filter), m_files->GetFilterIndex(), name);
    // No result, or the same name again, leaves the field alone.
    if (followed && *followed != name) {
        m_files->SetFilename(*followed);
    }
}

void CEncodingFileDialog::OnOK() {
    // A refusal does not reach the base class, so the dialog stays open for another try.
    if (m_open ? AcceptOpen() : AcceptSave()) {
        CLayoutManagerT<CKonfaModalDialog>::OnOK();
    }
}

bool CEncodingFileDialog::AcceptOpen() {
    wxArrayString chosen;
    m_files->GetPaths(chosen);
    // Nothing is chosen yet, so OK has no effect and shows no message.
    if (chosen.empty()) {
        return false;
    }
    std::vector<std::u16string> paths;
    for (const wxString& path : chosen) {
        paths.push_back(FromWx(path));
    }
    // A folder is gone into rather than opened.
    if (paths.size() == 1 && IsFolder(paths[0])) {
        // This comes before the existence test, which a folder would pass. Returning false keeps
        // the dialog open, now showing that folder.
        m_files->SetDirectory(ToWx(paths[0]));
        return false;
    }
    // One missing file refuses the whole selection, and the message names the first one missing.
    // m_paths is set only after all have passed.
    if ((m_flags & OFN_FILEMUSTEXIST) != 0) {
        for (const std::u16string& path : paths) {
            if (!Exists(path)) {
                ShowDialogMessage(this, ToWx(base::MessageFormatter(kFileMissingMessage).Arg(path).Str()));
                return false;
            }
        }
    }
    m_paths = paths;
    return true;
}

// The checks run from the silent ones to the question about replacing, so the user is not asked
// about a save that would be refused anyway.
bool CEncodingFileDialog::AcceptSave() {
    std::u16string path = FromWx(m_files->GetPath());
    std::u16string name = FromWx(m_files->GetFilename());
    if (path.empty() || name.empty()) {
        return false;
    }
    if (IsFolder(path)) {
        m_files->SetDirectory(ToWx(path));
        // The name was that of the folder just entered, so it is cleared to let the user give one
        // for the file.
        m_files->SetFilename(wxEmptyString);
        return false;
    }
    std::u16string folder = FromWx(m_files->GetDirectory());
    if ((m_flags & OFN_PATHMUSTEXIST) != 0 && !IsFolder(folder)) {
        ShowDialogMessage(this, ToWx(base::MessageFormatter(kFolderMissingMessage).Arg(folder).Str()));
        return false;
    }
    // The question is put only when the flag is set and the path exists. Answering No returns to
    // the dialog with nothing stored.
    if ((m_flags & OFN_OVERWRITEPROMPT) != 0 && Exists(path) &&
        !AskDialogQuestion(this, ToWx(base::MessageFormatter(kReplaceFileMessage).Arg(path).Str()))) {
        return false;
    }
    // Exactly one path is stored, which ShowSaveFileDialog relies on when it takes the first.
    m_paths = {path};
    return true;
}

CFileDialogCRLF::CFileDialogCRLF(const std::u16string& fileName, uint32_t flags, const std::u16string& filter,
                                 wxWindow* parent, bool showLocationButton)
    : CEncodingFileDialog(false, fileName, flags, filter, parent) {
    // Set before Build runs, which decides there whether to create the button.
    m_showLocationButton = showLocationButton;
}

void CFileDialogCRLF::AddRows(wxFlexGridSizer* grid) {
    grid->Add(
        new wxStaticText(this, IDC_LINE_ENDING_LABEL, DialogText(kSaveTemplateId, IDC_LINE_ENDING_LABEL)), 0,
        wxALIGN_CENTER_VERTICAL);
    m_lineEnding = new wxChoice(this, IDC_LINE_ENDING);
    // Filled now so that the layout makes room for the longest text.
    FillLineEndingCombo(m_lineEnding, lineEndingStyle);
    grid->Add(m_lineEnding, 0, wxALIGN_CENTER_VERTICAL);
}

// Fills the combo a second time, so that a lineEndingStyle set between Build and DoModal is shown
// too.
bool CFileDialogCRLF::OnInitDialog() {
    CEncodingFileDialog::OnInitDialog();
    FillLineEndingCombo(m_lineEnding, lineEndingStyle);
    return true;
}

bool CFileDialogCRLF::TransferDataFromWindow() {
    // Copies the choice into lineEndingStyle, where ShowSaveFileDialog picks it up after the
    // dialog has ended.
    lineEndingStyle = ReadLineEndingCombo(m_lineEnding);
    return CEncodingFileDialog::TransferDataFromWindow();
}

void CFileDialogCRLF::FillLineEndingCombo(wxChoice* combo, LineEndingStyle style) {
    combo->Clear();
    // The entry is selected by its text and not by its position, so the order here can change
    // without touching the switch below.
    for (uint32_t id :
         {kKeepLineEndings, stringid::kLineEndingsCrLf, stringid::kLineEndingsLf, stringid::kLineEndingsCr}) {
        combo->Append(MessageText(id));
    }
    uint32_t selected = kKeepLineEndings;
    switch (style) {
    case LineEndingCrLf:
        selected = stringid::kLineEndingsCrLf;
        break;
    case LineEndingCr:
        selected = stringid::kLineEndingsCr;
        break;
    case LineEndingLf:
        selected = stringid::kLineEndingsLf;
        break;
    // Any other style selects the entry that keeps the line endings.
    default:
        break;
    }
    combo->SetStringSelection(MessageText(selected));
}

// The reverse of FillLineEndingCombo, matching by text and ignoring case. The texts must differ
// from one another in the language table, since the first match wins; the keep entry matches none
// of the three and ends as LineEndingAsIs.
LineEndingStyle CFileDialogCRLF::ReadLineEndingCombo(wxChoice* combo) {
    wxString text = combo->GetStringSelection();
    if (text.IsSameAs(MessageText(stringid::kLineEndingsCrLf), false)) {
        return LineEndingCrLf;
    }
    if (text.IsSameAs(MessageText(stringid::kLineEndingsCr), false)) {
        return LineEndingCr;
    }
    if (text.IsSameAs(MessageText(stringid::kLineEndingsLf), false)) {
        return LineEndingLf;
    }
    return LineEndingAsIs;
}

namespace {

wxString TitleText(const DialogTitle& title) {
    // A text given directly wins; the message id is used only when the text is empty.
    return title.text.empty() ? MessageText(title.messageId) : ToWx(title.text);
}

// Where a dialog starts: the location's folder, else the remembered one.
void StartingPoint(const std::u16string& location, int lastFolderSetting, const CKonfaConfig& config,
                   std::u16string& folder, std::u16string& name) {
    base::GetExistingFolder(location, folder, name);
    // The remembered folder serves only when the location yields none. A setting id of 0 means
    // that nothing is remembered for this dialog.
    if (folder.empty() && lastFolderSetting != 0) {
        folder = config.GetString(lastFolderSetting);
    }
    folder = base::NormalizeLocalPath(folder);
}

void RememberFolder(const std::u16string& location, int lastFolderSetting, CKonfaConfig& config) {
    std::u16string folder;
    std::u16string name;
    base::GetExistingFolder(location, folder, name);
    // A location without a folder leaves the setting as it was, so the last usable folder is not
    // overwritten with an empty one.
    if (!folder.empty() && lastFolderSetting != 0) {
        config.SetString(lastFolderSetting, folder);
    }
}

} // namespace

// The chosen side is replaced in place, and both vectors need an entry for every side in use,
// since at() throws for a missing one. Unless the result is IDOK, both are left unchanged.
int ShowOpenFileDialog(wxWindow* parent, const DialogTitle& title, std::vector<std::u16string>& locations,
                       std::vector<std::shared_ptr<CharacterEncoding>>& encodings, int side, int sides,
                       int lastFolderSetting, CKonfaConfig& config) {
    std::u16string folder;
    std::u16string name;
    StartingPoint(locations.at(static_cast<size_t>(side)), lastFolderSetting, config, folder, name);
    CEncodingFileDialog dialog(true, name, OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY,
                               base::LoadResourceString(stringid::kOpenFileFilter), parent);
    dialog.chosenEncoding = encodings.at(static_cast<size_t>(side));
    dialog.SetInitialFolder(folder);
    dialog.Build();
    dialog.SetDialogTitle(TitleText(title));
    int result = dialog.DoModal();
    // Tested before the result, which is IDCANCEL in this case too.
    if (dialog.locationRequested) {
        return kLocationRequested;
    }
    if (result != IDOK) {
        return result;
    }
    std::vector<std::u16string> paths = dialog.GetChosenPaths();
    encodings[static_cast<size_t>(side)] = dialog.chosenEncoding;
    locations[static_cast<size_t>(side)] = paths.at(0);
    // Further files go to the following sides, at most one file per side.
    for (size_t extra = 1; extra < paths.size() && extra < 3 && static_cast<int>(extra) < sides; ++extra) {
        // Wraps round past the last side. With side 1 of 3 and three files, the second file goes
        // to (1 + 1) % 3 = 2 and the third to (1 + 2) % 3 = 0. With only 2 sides the second goes
        // to 0 and a third is dropped.
        size_t target = (static_cast<size_t>(side) + extra) % static_cast<size_t>(sides);
        locations.at(target) = paths[extra];
        // One encoding was chosen for the whole selection, so each side that receives a file gets
        // it.
        encodings.at(target) = dialog.chosenEncoding;
    }
    // Only the first file's folder is remembered.
    RememberFolder(locations[static_cast<size_t>(side)], lastFolderSetting, config);
    return result;
}

// The encoding and line-ending style go in as the initial choices and are overwritten, like
// outLocation, only on IDOK.
int ShowSaveFileDialog(wxWindow* parent, const DialogTitle& title, const std::u16string& currentLocation,
                       std::u16string& outLocation, LineEndingStyle& lineEndingStyle,
                       std::shared_ptr<CharacterEncoding>& encoding, int lastFolderSetting,
                       CKonfaConfig& config) {
    std::u16string folder;
    std::u16string name;
    StartingPoint(currentLocation, lastFolderSetting, config, folder, name);
    // These flags make AcceptSave refuse a missing folder and ask before replacing a file.
    CFileDialogCRLF dialog(name, OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                           config.GetString(stringsetting::kFileDialogFileTypesFilter), parent);
    dialog.lineEndingStyle = lineEndingStyle;
    dialog.chosenEncoding = encoding;
    dialog.SetInitialFolder(folder);
    dialog.Build();
    dialog.SetDialogTitle(TitleText(title));
    int result = dialog.DoModal();
    if (dialog.locationRequested) {
        return kLocationRequested;
    }
    if (result != IDOK) {
        return result;
    }
    encoding = dialog.chosenEncoding;
    lineEndingStyle = dialog.lineEndingStyle;
    // An accepted save has stored one path, so at(0) finds it.
    outLocation = dialog.GetChosenPaths().at(0);
    RememberFolder(outLocation, lastFolderSetting, config);
    return result;
}

// Changes just the one side, even when others are in use, and remembers no folder; anything but
// IDOK leaves the vectors as they were.
int ShowOpenFileUrlDialog(wxWindow* parent, std::vector<std::u16string>& locations,
                          std::vector<std::shared_ptr<CharacterEncoding>>& encodings, int side,
                          const CKonfaConfig& config) {
    COpenFileUrlDialog dialog(parent, locations.at(static_cast<size_t>(side)),
                              encodings.at(static_cast<size_t>(side)), config);
    int result = dialog.DoModal();
    if (result == IDOK) {
        locations[static_cast<size_t>(side)] = dialog.location;
        encodings[static_cast<size_t>(side)] = dialog.chosenEncoding;
    }
    return result;
}

int ShowSaveFileUrlDialog(wxWindow* parent, const std::u16string& currentLocation,
                          std::u16string& outLocation, LineEndingStyle& lineEndingStyle,
                          std::shared_ptr<CharacterEncoding>& encoding, const CKonfaConfig& config) {
    CSaveFileUrlDialog dialog(parent, currentLocation, encoding, config);
    // The style is not a constructor argument, so it has to be set before DoModal for the dialog
    // to start from it.
    dialog.lineEndingStyle = lineEndingStyle;
    int result = dialog.DoModal();
    if (result == IDOK) {
        outLocation = dialog.location;
        encoding = dialog.chosenEncoding;
        lineEndingStyle = dialog.lineEndingStyle;
    }
    return result;
}

} // namespace ondrix::konfa
