// Asks for a program and its arguments to open the compared items with.
#include "ui/mainframe/RunProgramDialog.h"
#include "settings/SettingIds.h"
#include "ui/framework/UiText.h"

#include "foundation/ProgramArguments.h"
#include "foundation/StringIds.h"
#include "platform/ToolkitDrawing.h"
#include "platform/Utf.h"
#include "platform/crash/CrashHandler.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/GlobalResources.h"
#include "ui/mainframe/HistoryCombo.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

namespace ondrix::konfa {

namespace {
// Lets the user pick a program from a history list and edit one argument line, and starts a child
// process from such a pair. The caller sets the dialog's public fields first; OnInitDialog copies
// them into the controls, and TransferDataFromWindow copies the controls back and stores the
// history. Either radio button replaces the argument line with its preset. The two free functions
// at the end use nothing of the dialog: one splits the line into a vector, the other spawns the
// program from that vector and has a thread wait for it.
constexpr int kTemplate = 92;
constexpr int kBrowse = 2126;
constexpr int kFirstPreset = 2292;
constexpr int kSecondPreset = 2005;

// Both kinds of button carry the id kBrowse, so the constructor's single binding serves whichever
// one is made.
wxButton* MakeBrowseButton(wxWindow* parent) {
    // The browse picture of the shared artwork; a plain "…" where the artwork is not loaded.
    if (std::shared_ptr<CGlobalResources> resources = GetGlobalResources()) {
        const ImageList& images = resources->GetImpl().folderCompareImages;
        const auto& names = FolderCompareImageNames();
        auto found = std::find(names.begin(), names.end(), "Browse");
        // A name's position in the table is its picture's index in the image list. The index is
        // checked against the list's count too, so a list shorter than the table falls through to
        // the text button.
        if (found != names.end() && found - names.begin() < images.GetImageCount())
            return new wxBitmapButton(parent, kBrowse,
                                      images.GetBundle(static_cast<int>(found - names.begin())));
    }
    return new wxButton(parent, kBrowse, wxString::FromUTF8("…"), wxDefaultPosition, wxDefaultSize,
                        wxBU_EXACTFIT);
}
} // namespace

CRunProgramDialog::CRunProgramDialog(wxWindow* parent) : CKonfaModalDialog(parent, kTemplate) {
    SetHelpTopicId(0x2005C);
    auto* content = new wxBoxSizer(wxVERTICAL);
    auto* grid = new wxFlexGridSizer(2, Gap(), Gap());
    // Only the second column grows, so the labels keep their width and the fields take the extra
    // room.
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(this, wxID_ANY, DialogText(kTemplate, 2244)), 0, wxALIGN_CENTER_VERTICAL);
    auto* programRow = new wxBoxSizer(wxHORIZONTAL);
    m_program = new CComboBoxDropTarget(this, 2244, wxSize(ScaleSize(340), -1));
    programRow->Add(m_program, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, Gap());
    wxButton* browse = MakeBrowseButton(this);
    browse->SetToolTip(DialogText(kTemplate, kBrowse));
    programRow->Add(browse, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(programRow, 1, wxEXPAND);
    grid->Add(new wxStaticText(this, wxID_ANY, DialogText(kTemplate, 2010)), 0, wxALIGN_CENTER_VERTICAL);
    m_arguments = new wxTextCtrl(this, 2010, "");
    grid->Add(m_arguments, 1, wxEXPAND);
    // An empty cell fills the label column, which puts the presets under the argument field; the
    // spacer further down does the same for the check box.
    grid->AddSpacer(0);
    auto* presets = new wxBoxSizer(wxHORIZONTAL);
    // wxRB_GROUP opens the group and the next radio button joins it, so the two must be created in
    // this order with no other group between them.
    m_first = new wxRadioButton(this, kFirstPreset, DialogText(kTemplate, kFirstPreset), wxDefaultPosition,
                                wxDefaultSize, wxRB_GROUP);
    m_second = new wxRadioButton(this, kSecondPreset, DialogText(kTemplate, kSecondPreset));
    presets->Add(m_first, 0, wxRIGHT, Margin());
    presets->Add(m_second, 0);
    grid->Add(presets, 0, wxEXPAND);
    grid->AddSpacer(0);
    m_quote = new wxCheckBox(this, 2216, DialogText(kTemplate, 2216));
    grid->Add(m_quote, 0);
    content->Add(grid, 0, wxEXPAND | wxBOTTOM, Margin());
    content->AddStretchSpacer();
    content->Add(MakeStandardButtons(), 0, wxEXPAND);
    SetDialogSizer(content);

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowse(); }, kBrowse);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnFirstPreset(); }, kFirstPreset);
    Bind(
        wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnSecondPreset(); }, kSecondPreset);
}

bool CRunProgramDialog::OnInitDialog() {
    // The chosen preset replaces whatever the caller left in arguments; a presetChoice other than
    // 0 means the second preset.
    arguments = presetChoice == 0 ? firstPreset : secondPreset;
    FillHistoryCombo(m_program, stringsetting::kRunProgram0);
    // ChangeValue fills the field without sending a text event, unlike the SetValue in ShowPreset.
    m_arguments->ChangeValue(ToWx(arguments));
    (presetChoice == 0 ? m_first : m_second)->SetValue(true);
    m_quote->SetValue(quoteArguments);
    if (firstPresetDisabled)
        m_first->Disable();
    m_program->SetFocus();
    return true;
}

// Nothing is checked here, so the caller gets the program name as typed, even an empty one. The
// preset choice tells which radio button is on, not that the line still equals that preset, since
// the user may have edited it afterwards.
bool CRunProgramDialog::TransferDataFromWindow() {
    programPath = FromWx(m_program->GetValue());
    arguments = FromWx(m_arguments->GetValue());
    presetChoice = m_second->GetValue() ? 1 : 0;
    quoteArguments = m_quote->GetValue();
    // Program names are told apart by case, as the file system does.
    SaveHistoryCombo(m_program, stringsetting::kRunProgram0, true);
    return true;
}

std::unique_ptr<CKonfaFileDialog> CRunProgramDialog::CreateBrowseDialog() const {
    auto dialog = std::make_unique<CKonfaFileDialog>(true, wxString(), wxString(), wxFD_FILE_MUST_EXIST,
                                                     MessageText(stringid::kAllFilesFilter), nullptr);
    dialog->SetMessage(MessageText(stringid::kChooseAProgram));
    return dialog;
}

void CRunProgramDialog::OnBrowse() {
    std::unique_ptr<CKonfaFileDialog> dialog = CreateBrowseDialog();
    // Leaving the chooser any other way keeps the program already in the combo box.
    if (dialog->DoModal() != IDOK)
        return;
    wxBusyCursor wait;
    m_program->SetValue(dialog->GetPath());
}

// Drops any edits made to the line, then selects all of it so that typing replaces the preset at
// once.
void CRunProgramDialog::ShowPreset(const std::u16string& preset) {
    m_arguments->SetValue(ToWx(preset));
    m_arguments->SetFocus();
    m_arguments->SelectAll();
}

void CRunProgramDialog::OnFirstPreset() {
    ShowPreset(firstPreset);
}

void CRunProgramDialog::OnSecondPreset() {
    ShowPreset(secondPreset);
}

std::vector<std::u16string> MakeProgramArgumentVector(const std::u16string& program,
                                                      const std::u16string& argumentLine) {
    // The program goes in whole as element 0 and is never split, so a path with spaces stays one
    // argument.
    std::vector<std::u16string> vector{program};
    for (std::u16string& argument : ondrix::base::SplitProgramArguments(argumentLine))
        vector.push_back(std::move(argument));
    return vector;
}

pid_t RunProgramWithArguments(const std::u16string& program, const std::u16string& argumentLine) {
    // This vector owns the text that argv points into. It must be complete before the first
    // pointer is taken: a later push_back could move the strings and leave the pointers dangling.
    std::vector<std::string> strings;
    for (const std::u16string& argument : MakeProgramArgumentVector(program, argumentLine))
        strings.push_back(ondrix::platform::Utf16ToUtf8(argument));
    std::vector<char*> argv;
    for (std::string& text : strings)
        argv.push_back(text.data());
    // posix_spawnp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    std::vector<char*> environment = platform::ChildEnvironment();
    // The call returns its error number instead of setting errno, so the exception is built from
    // the result.
    int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environment.data());
    if (error != 0)
        throw std::system_error(error, std::generic_category(), strings[0]);
    // The program outlives the dialog; a waiting thread keeps it from staying a zombie.
    std::thread([pid] {
        platform::CrashSignalStack signalStack;
        int status = 0;
        // A signal can interrupt the wait, which is then repeated; any other failure ends the
        // loop. The exit status is dropped.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    // The waiting thread may already have reaped a short-lived program by now, so the id need not
    // name a running process.
    return pid;
}

} // namespace ondrix::konfa
