// The pages of the preferences dialog built so far, and the page that stands for one still to come.
#include "ui/preferences/PreferencePages.h"

#include "engine/rules/ColumnRanges.h"
#include "foundation/EncodingLists.h"
#include "foundation/EncodingLocales.h"
#include "foundation/MessageFormatter.h"
#include "foundation/RegistryHelpers.h"
#include "foundation/StringTable.h"
#include "platform/ChildProcess.h"
#include "settings/SettingDefaults.h"
#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/UiText.h"
#include "ui/mainframe/MessageBox.h"
#include "ui/preferences/EncodingChoice.h"
#include "ui/preferences/PageRows.h"
#include "ui/preferences/PreferencesDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/evtloop.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include <filesystem>

namespace ondrix::konfa {

namespace {

namespace L = longsetting;
namespace S = stringsetting;

// The longest column-range text the edit takes.
constexpr int kColumnRangesLength = 256;
// The page note of a page of a later version.
constexpr uint32_t kComingLaterText = 1'000'000 + 10'000 * 77 + 9000;

} // namespace

// Only a wrapped note is made, with no control that holds a value, so there is nothing on this
// page to load, check or save.
void CPageComingLater::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    auto* note = new wxStaticText(this, wxID_ANY, MessageText(kComingLaterText));
    note->Wrap(ScaleSize(420));
    sizer->Add(note, 0, wxEXPAND);
}

// Lines: what makes two lines equal.
CTextComparisons_Lines::CTextComparisons_Lines(PreferencesContext& context)
    : CPreferencePage(context, 41, 188, 0x20029, 0) {}

// Rows appear in the order they are added. Label takes control ids as well as the small numbers 1
// to 5, which here stand for the headings and the note. The OnClick calls come last because they
// look their controls up by id.
void CTextComparisons_Lines::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    const int indent = ScaleSize(24);
    AddHeading(sizer, Label(1));
    AddCheck(sizer, 2172);
    AddCheck(sizer, 2173, indent);
    AddCheck(sizer, 2379, indent);
    AddCheck(sizer, 2376, indent);
    AddHeading(sizer, Label(2));
    AddCheck(sizer, 2169);
    AddCheck(sizer, 2170);
    AddHeading(sizer, Label(3));
    AddCheck(sizer, 2009);
    auto* columns = new wxTextCtrl(this, 2060, wxString(), wxDefaultPosition, wxSize(ScaleSize(260), -1));
    columns->SetMaxLength(kColumnRangesLength);
    // The edit and its note share a nested sizer, so the indent is given once, for both, and
    // AddNote keeps its default indent of 0.
    auto* columnRow = new wxBoxSizer(wxVERTICAL);
    columnRow->Add(columns, 0);
    sizer->Add(columnRow, 0, wxLEFT, indent);
    columnRow->AddSpacer(ScaleSize(4));
    AddNote(this, columnRow, Label(4));
    AddHeading(sizer, Label(5));
    // Spin id 0 leaves the spin button out: BindSpin steps whole numbers only, and this edit holds
    // a decimal one.
    AddNumberRow(this, sizer, Label(2492), 2492, 0, 0, 90);
    OnClick(this, 2172, [this] { OnIgnoreAllWhitespace(); });
    OnClick(this, 2009, [this] { OnApplyColumnFilter(); });
}

void CTextComparisons_Lines::LoadControls() {
    // Four boxes share one setting, a bit each. A stored 5 is 1 + 4, so it checks 2172 and 2379
    // and leaves 2173 and 2376 clear; SaveControls puts the same bits together again.
    int32_t bits = Values().Long(L::kIgnWhitespace);
    SetCheck(2172, bits & 1);
    SetCheck(2173, bits & 2);
    SetCheck(2379, bits & 4);
    SetCheck(2376, bits & 8);
    SetCheck(2169, Values().Long(L::kIgnoreCase));
    SetCheck(2170, Values().Long(L::kIgnoreLineEndings));
    if (auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(2492)))
        edit->ChangeValue(wxString::Format("%.15g", Values().Double(doublesetting::kNumericTolerance)));
    // The enabled state of the dependent boxes follows from box 2172, so this runs after that box
    // is set. The click handler alone would leave them as created until the first click.
    OnIgnoreAllWhitespace();
    if (auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(2060)))
        edit->ChangeValue(ToWx(Values().String(S::kColumnsFilteredOut)));
    SetCheck(2009, Values().Long(L::kApplyColumnFilter));
    OnApplyColumnFilter();
}

// Both checks that can refuse run before the first value is written, so a refusal leaves the
// stored values as they were. A new check belongs above the first assignment too.
bool CTextComparisons_Lines::SaveControls() {
    double tolerance = 0;
    if (!ReadDecimal(2492, 0, 100000, tolerance))
        return false;
    if (!ValidateColumnFilter())
        return false;
    // Disabled boxes keep their values, and those are stored too.
    Values().Long(L::kIgnWhitespace) = (GetCheck(2172) ? 1 : 0) | (GetCheck(2173) ? 2 : 0) |
                                       (GetCheck(2379) ? 4 : 0) | (GetCheck(2376) ? 8 : 0);
    Values().Long(L::kIgnoreCase) = GetCheck(2169);
    Values().Long(L::kIgnoreLineEndings) = GetCheck(2170);
    // A value shown with 15 digits that reads back the same keeps the stored value's last bits.
    double& stored = Values().Double(doublesetting::kNumericTolerance);
    // Comparing the formatted texts ignores differences the edit cannot show. A stored
    // 0.30000000000000004 is shown as 0.3 and reads back as 0.3; both format to "0.3", so the
    // stored number stays untouched.
    if (wxString::Format("%.15g", stored) != wxString::Format("%.15g", tolerance))
        stored = tolerance;
    // The text is read from the edit again here because ValidateColumnFilter may have replaced it
    // with the canonical form, and that form is the one stored.
    Values().String(S::kColumnsFilteredOut) = FromWx(static_cast<wxTextCtrl*>(FindWindow(2060))->GetValue());
    Values().Long(L::kApplyColumnFilter) = GetCheck(2009);
    return true;
}

// Checks the typed ranges by normalizing them and puts the canonical text in the edit when it
// differs. SaveControls calls this whatever box 2009 says, so a bad text is refused even while the
// filter is off and the edit disabled. The two exceptions are the refusals: both sound the bell
// and focus the edit, and one also marks the character at fault.
bool CTextComparisons_Lines::ValidateColumnFilter() {
    auto* edit = dynamic_cast<wxTextCtrl*>(FindWindow(2060));
    if (edit == nullptr)
        return true;
    std::u16string typed = FromWx(edit->GetValue());
    try {
        std::u16string canonical = NormalizeColumnRanges(typed);
        if (canonical != typed) {
            // ChangeValue sends no text event, so rewriting the text to its canonical form does
            // not look like an edit by the user.
            edit->ChangeValue(ToWx(canonical));
            edit->SetInsertionPointEnd();
            edit->ShowPosition(edit->GetLastPosition());
        }
        return true;
    } catch (const engine::ExUnexpectedChar& error) {
        wxBell();
        edit->SetFocus();
        // TypedPosition turns the position in the error into one in the text as typed, which is
        // what the edit shows and what the selection needs.
        auto at = static_cast<long>(TypedPosition(typed, error.GetPosition()));
        // Showing a place moves the caret there, so the selection comes after it.
        edit->ShowPosition(at);
        // The range ends before its second number, so exactly one character is selected: a
        // position of 3 gives the range 3 to 4.
        edit->SetSelection(at, at + 1);
        return false;
    } catch (const engine::ExBadRanges&) {
        // This error is handled without a position, so the edit gets the focus and no selection is
        // made.
        wxBell();
        edit->SetFocus();
        return false;
    }
}

// Only the enabled state changes. The three boxes keep their checks while disabled, so clearing
// 2172 again brings back the earlier choice.
void CTextComparisons_Lines::OnIgnoreAllWhitespace() {
    bool all = GetCheck(2172) != 0;
    for (int id : {2173, 2379, 2376})
        EnableControl(id, !all);
}

void CTextComparisons_Lines::OnApplyColumnFilter() {
    EnableControl(2060, GetCheck(2009) != 0);
}

// Display: what the text comparison view shows.
CTextComparisons_Display::CTextComparisons_Display(PreferencesContext& context)
    : CPreferencePage(context, 58, 370, 0x2003A, 0) {}

// Box 2350 depends on 2352, and the number edit 2056 with its spin button 2057 depends on 2059;
// the indents show this and the two click handlers keep it up to date.
void CTextComparisons_Display::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    const int indent = ScaleSize(24);
    AddHeading(sizer, Label(1));
    AddCheck(sizer, 2297);
    AddCheck(sizer, 2302);
    AddCheck(sizer, 2435);
    AddCheck(sizer, 2178);
    AddCheck(sizer, 2508);
    AddHeading(sizer, Label(2));
    AddCheck(sizer, 2352);
    AddCheck(sizer, 2350, indent);
    AddHeading(sizer, Label(3));
    AddCheck(sizer, 2059);
    AddNumberRow(this, sizer, Label(2056), 2056, 2057, indent);
    AddCheck(sizer, 2300);
    // These bounds repeat those given to ReadWholeNumber in SaveControls and must change together
    // with them, or the button could step to a number that saving refuses.
    BindSpin(this, 2057, 2056, 0, 255);
    OnClick(this, 2352, [this] { UpdateWrapControls(); });
    OnClick(this, 2059, [this] { UpdateCompactControls(); });
}

void CTextComparisons_Display::LoadControls() {
    PreferenceValues& v = Values();
    SetCheck(2297, v.Long(L::kShowLineNums));
    SetCheck(2302, v.Long(L::kHideCRLF));
    SetCheck(2435, v.Long(L::kShowWhitespace));
    SetCheck(2178, v.Long(L::kIndicateConcealedChanges));
    SetCheck(2352, v.Long(L::kWrapText));
    SetCheck(2350, v.Long(L::kWordWrapText));
    SetCheck(2059, v.Long(L::kCompactUnchangedBlocks));
    SetEditNumber(this, 2056, v.Long(L::kCompactUnchangedBlocksContext));
    SetCheck(2300, v.Long(L::kShowOmittedLinesRow));
    SetCheck(2508, v.Long(L::kInsertVerticalPadding));
    // Both updates read the boxes, so they come after the boxes have their values.
    UpdateWrapControls();
    UpdateCompactControls();
}

// The number is read into a local first, so when it is refused none of the page's values has been
// changed.
bool CTextComparisons_Display::SaveControls() {
    int32_t context = 0;
    // The edit is checked even when compacting is off and the edit disabled, so a 300 left there
    // still keeps the page from being saved.
    if (!ReadWholeNumber(2056, 0, 255, context))
        return false;
    PreferenceValues& v = Values();
    v.Long(L::kShowLineNums) = GetCheck(2297);
    v.Long(L::kHideCRLF) = GetCheck(2302);
    v.Long(L::kShowWhitespace) = GetCheck(2435);
    v.Long(L::kIndicateConcealedChanges) = GetCheck(2178);
    v.Long(L::kWrapText) = GetCheck(2352);
    v.Long(L::kWordWrapText) = GetCheck(2350);
    v.Long(L::kCompactUnchangedBlocks) = GetCheck(2059);
    v.Long(L::kCompactUnchangedBlocksContext) = context;
    v.Long(L::kShowOmittedLinesRow) = GetCheck(2300);
    v.Long(L::kInsertVerticalPadding) = GetCheck(2508);
    return true;
}

void CTextComparisons_Display::UpdateWrapControls() {
    if (FindWindow(2352) != nullptr && FindWindow(2350) != nullptr)
        EnableControl(2350, GetCheck(2352) != 0);
}

// The edit and its spin button go together; a spin button left enabled would still change the
// number in a disabled edit.
void CTextComparisons_Display::UpdateCompactControls() {
    if (FindWindow(2059) == nullptr)
        return;
    bool compact = GetCheck(2059) != 0;
    EnableControl(2056, compact);
    EnableControl(2057, compact);
}

// Encoding: the encoding of files whose encoding cannot be told.
CTextComparisons_Encoding::CTextComparisons_Encoding(PreferencesContext& context)
    : CPreferencePage(context, 953, 951, 0x203B9, 0), m_chosen(GetDefaultEncoding()) {}

// The first radio button, 2298, stands for the list by locale and the second, 2296, for the list
// by code page. The combo is a child of the page, so m_combo is a plain pointer that the page's
// window keeps alive.
void CTextComparisons_Encoding::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    AddHeading(sizer, Label(1));
    AddRadioGroup(this, sizer, {2298, 2296}, [this](int id) { return Label(id); });
    sizer->AddSpacer(ScaleSize(4));
    m_combo = new CEncodingChoice(this, 2079, wxSize(ScaleSize(320), -1));
    AddLabelled(this, sizer, Label(2079), m_combo);
    AddNote(this, sizer, Label(2));
    AddHeading(sizer, Label(3));
    AddCheck(sizer, 2011);
    AddCheck(sizer, 2454);
    // The choice is stored before the event is skipped on, so handlers that see it further up find
    // m_chosen already up to date.
    m_combo->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
        OnSelChangeEncoding();
        event.Skip();
    });
    for (int id : {2298, 2296})
        OnClick(this, id, [this] { OnEncodingListChoice(); });
}

// Needs m_encodings loaded and the radio buttons set, since button 2296 decides which of the two
// lists is shown.
void CTextComparisons_Encoding::FillCombo(const std::shared_ptr<CharacterEncoding>& selected) {
    bool codePages = GetCheck(2296) != 0;
    m_combo->Fill(codePages ? m_encodings->codePageList : m_encodings->localeList, GetDefaultEncoding(),
                  selected);
}

// The order matters: the radio buttons and m_encodings have to be in place before FillCombo reads
// them. The entry selected is m_chosen, which starts as the default encoding from the constructor.
void CTextComparisons_Encoding::LoadControls() {
    int32_t list = Values().Long(L::kUseLanguagesOrCodePagesForEncodings);
    SetCheck(2298, list == 0);
    // Any non-zero setting selects the code pages, while SaveControls writes only 0 or 1: a stored
    // 2 shows the code pages and is saved as 1.
    SetCheck(2296, list != 0);
    SetCheck(2011, Values().Long(L::kSkipContentEncodingCheck));
    SetCheck(2454, Values().Long(L::kAutodetectResourceEncodings));
    m_encodings = GetSortedEncodings();
    FillCombo(m_chosen);
}

bool CTextComparisons_Encoding::SaveControls() {
    Values().Long(L::kUseLanguagesOrCodePagesForEncodings) = GetCheck(2296) != 0 ? 1 : 0;
    Values().Long(L::kSkipContentEncodingCheck) = GetCheck(2011);
    Values().Long(L::kAutodetectResourceEncodings) = GetCheck(2454);
    // What is saved is m_chosen, not the entry the combo happens to show. When it is null the
    // stored id stays.
    if (m_chosen)
        Values().String(S::kDefaultEncoding) = m_chosen->GetId();
    return true;
}

// The index means something only in the list the combo was filled from, so the same radio button
// picks the list here as in FillCombo, and m_encodings is kept rather than fetched anew.
void CTextComparisons_Encoding::OnSelChangeEncoding() {
    m_chosen = EncodingAtSelection(*m_encodings, GetCheck(2296) != 0, m_combo->GetChosenIndex());
}

void CTextComparisons_Encoding::OnEncodingListChoice() {
    // The other list, with the default encoding chosen; the choice itself changes only when the user
    // picks an entry.
    FillCombo(GetDefaultEncoding());
}

// Editing: tabs, block indent and merging keys.
CTextComparisons_Editing::CTextComparisons_Editing(PreferencesContext& context)
    : CPreferencePage(context, 54, 318, 0x20036, 0) {}

// The tab size edit 2107 has spin button 2316, and the block indent edit 2033 has 2034. Each
// BindSpin call takes the spin id first and the edit id second, the reverse of AddNumberRow.
void CTextComparisons_Editing::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    const int indent = ScaleSize(24);
    AddHeading(sizer, Label(1));
    AddCheck(sizer, 2106);
    AddNumberRow(this, sizer, Label(2107), 2107, 2316, indent);
    AddCheck(sizer, 2315);
    AddNumberRow(this, sizer, Label(2033), 2033, 2034, 0);
    AddHeading(sizer, Label(2));
    AddCheck(sizer, 2004);
    AddCheck(sizer, 2077);
    AddCheck(sizer, 2362);
    AddCheck(sizer, 2363);
    // With a lower bound of 1, a down press on an empty edit counts from 0 to -1 and is clamped to
    // 1. The bounds match those SaveControls checks against.
    BindSpin(this, 2316, 2107, 1, 255);
    BindSpin(this, 2034, 2033, 1, 255);
}

void CTextComparisons_Editing::LoadControls() {
    PreferenceValues& v = Values();
    SetCheck(2106, v.Long(L::kExpandTabs));
    SetEditNumber(this, 2107, v.Long(L::kTabExpandVal));
    SetCheck(2315, v.Long(L::kTabKeyEditing));
    SetCheck(2004, v.Long(L::kAllowReadOnlyEdit));
    SetEditNumber(this, 2033, v.Long(L::kBlockIndent));
    SetCheck(2077, v.Long(L::kCursorKeysForMerging));
    SetCheck(2362, v.Long(L::kAllowMergingLeftToRight));
    SetCheck(2363, v.Long(L::kAllowMergingRightToLeft));
}

bool CTextComparisons_Editing::SaveControls() {
    int32_t tabSize = 0;
    int32_t blockIndent = 0;
    // The second number is read only when the first was accepted, so the user is told of one
    // refused value at a time. Both go into locals, and nothing is stored until both are good.
    if (!ReadWholeNumber(2107, 1, 255, tabSize) || !ReadWholeNumber(2033, 1, 255, blockIndent))
        return false;
    PreferenceValues& v = Values();
    v.Long(L::kExpandTabs) = GetCheck(2106);
    v.Long(L::kTabExpandVal) = tabSize;
    v.Long(L::kTabKeyEditing) = GetCheck(2315);
    v.Long(L::kAllowReadOnlyEdit) = GetCheck(2004);
    v.Long(L::kBlockIndent) = blockIndent;
    v.Long(L::kCursorKeysForMerging) = GetCheck(2077);
    v.Long(L::kAllowMergingLeftToRight) = GetCheck(2362);
    v.Long(L::kAllowMergingRightToLeft) = GetCheck(2363);
    return true;
}

// General: start-up, the file manager and versions.
CApplication_General::CApplication_General(PreferencesContext& context)
    : CPreferencePage(context, 42, 193, 0x2002A, 8) {
    // The snapshot switch is a state of the machine and not one of the page's values, so it is
    // read here and kept in its own member, apart from Values().
    m_snapshotsEnabled = ReadSnapshotsEnabled();
}

// A value that is missing or cannot be read counts as off. Any other non-zero number is folded to
// 1, so a 5 reads as 1 and the member holds only 0 or 1.
int32_t CApplication_General::ReadSnapshotsEnabled() {
    uint32_t enabled = 0;
    if (base::RegGetDword(HKEY_LOCAL_MACHINE,
                          m_context.host.GetSettings().GetBaseKey() + u"\\EnableSnapshots", enabled))
        return enabled != 0 ? 1 : 0;
    return 0;
}

// KONFA_PROGRAM_DIR wins when it holds an absolute path; unset, empty or relative, it is ignored
// and the folder of the running executable is used. The setup utility and the snapshot service are
// both looked for here.
std::filesystem::path CApplication_General::ProgramFolder() {
    if (const char* folder = std::getenv("KONFA_PROGRAM_DIR"); folder && folder[0] == '/')
        return folder;
    return std::filesystem::path(wxStandardPaths::Get().GetExecutablePath().utf8_string()).parent_path();
}

bool CApplication_General::IsSnapshotServiceInstalled() {
    // With an error code given, exists reports a failed lookup as false instead of throwing, so a
    // folder that cannot be read counts as no service. Only the file's presence is tested, not
    // whether the service runs.
    std::error_code error;
    return std::filesystem::exists(ProgramFolder() / "snapkeeper", error);
}

// Runs setup with the arguments and returns when it has ended. The result tells only whether it
// started: false after a failed launch, true once it ran, even with a non-zero exit status, which
// is shown to the user here.
bool CApplication_General::RunSetupElevated(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{(ProgramFolder() / "setup").string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    platform::ChildResult run;
    {
        // The wait keeps the windows painting; the user's input waits with it.
        wxBusyCursor wait;
        // Disables the program's windows until this block ends. The block closes before the
        // message boxes below, so they appear with the normal cursor and with their parent window
        // enabled again.
        wxWindowDisabler noInput;
        // The blocking wait for the child process goes to another thread, which leaves this one
        // free to handle events. The lambda has its own copy of the command.
        std::future<platform::ChildResult> setup =
            std::async(std::launch::async, [command] { return platform::RunAndWait(command); });
        // Each pass waits up to 20 ms and then lets the active event loop handle user interface
        // events such as painting; other kinds stay queued. Without an active loop it simply goes
        // on waiting.
        while (setup.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
                loop->YieldFor(wxEVT_CATEGORY_UI);
        run = setup.get();
    }
    // Gives the system's text for a code, or an empty text when there is none. Line ends at its
    // end are cut off, so "Denied.\r\n" becomes "Denied." and does not break the message it is put
    // into.
    auto systemText = [](HRESULT code) {
        std::u16string text = platform::SystemErrorText(static_cast<uint32_t>(code)).value_or(u"");
        while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r'))
            text.pop_back();
        return text;
    };
    // A launch failure comes as an errno. It is turned into a Win32 code, which the message shows
    // as a number, and into an HRESULT from that code, which is used to look up the text.
    if (!run.started) {
        uint32_t code = platform::Win32ErrorFromErrno(run.error);
        ShowMessageBox(wxGetTopLevelParent(this),
                       ToWx(base::MessageFormatter(stringid::kCannotLaunchElevatedSetup)
                                .Arg(static_cast<int32_t>(code))
                                .Arg(systemText(HRESULT_FROM_WIN32(code)))
                                .Str()),
                       MB_OK | MB_ICONERROR, stringid::kCannotLaunchElevatedSetup);
        return false;
    }
    // A declined request is shown too: the box goes back to what the machine has.
    if (run.status != 0)
        ShowMessageBox(wxGetTopLevelParent(this),
                       ToWx(base::MessageFormatter(stringid::kElevatedSetupFailed)
                                .Arg(static_cast<int32_t>(run.status))
                                .Arg(systemText(platform::ResultOfExitStatus(run.status)))
                                .Str()),
                       MB_OK | MB_ICONERROR, stringid::kElevatedSetupFailed);
    return true;
}

void CApplication_General::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    AddHeading(sizer, Label(1));
    AddCheck(sizer, 2203);
    AddCheck(sizer, 2220);
    AddCheck(sizer, 2219);
    AddCheck(sizer, 2062);
    AddHeading(sizer, Label(2));
    AddCheck(sizer, 2176);
    AddCheck(sizer, 2472);
    AddHeading(sizer, Label(3));
    AddCheck(sizer, 2471);
    AddCheck(sizer, 2474);
    AddCheck(sizer, 2475);
}

// Box 2475 is filled from m_snapshotsEnabled and the others from the page's values. Without the
// service that box is disabled but still shows the state that was read.
void CApplication_General::LoadControls() {
    PreferenceValues& v = Values();
    SetCheck(2203, v.Long(L::kAppMax));
    SetCheck(2220, v.Long(L::kOpenInitialComparisonWindow));
    SetCheck(2062, v.Long(L::kConfirmClose));
    SetCheck(2219, v.Long(L::kOpenInitialFolderWindow));
    SetCheck(2176, v.Long(L::kshellcompare));
    SetCheck(2471, v.Long(L::kIncludeOtherFilesystemVersions));
    SetCheck(2474, v.Long(L::kShowVersionsInPlugin));
    SetCheck(2472, v.Long(L::kExcludeExplorerFromContextMenus));
    SetCheck(2475, m_snapshotsEnabled);
    // The switch goes through the setup utility, which acts for the snapshot service: without the service
    // there is nothing to switch.
    if (!IsSnapshotServiceInstalled())
        EnableControl(2475, false);
}

bool CApplication_General::SaveControls() {
    PreferenceValues& v = Values();
    v.Long(L::kAppMax) = GetCheck(2203);
    v.Long(L::kOpenInitialComparisonWindow) = GetCheck(2220);
    v.Long(L::kConfirmClose) = GetCheck(2062);
    v.Long(L::kOpenInitialFolderWindow) = GetCheck(2219);
    v.Long(L::kshellcompare) = GetCheck(2176);
    v.Long(L::kIncludeOtherFilesystemVersions) = GetCheck(2471);
    v.Long(L::kShowVersionsInPlugin) = GetCheck(2474);
    v.Long(L::kExcludeExplorerFromContextMenus) = GetCheck(2472);
    // The snapshot switch waits for Apply or OK (SaveAndValidate): leaving the page or Cancel runs nothing.
    return true;
}

// The base class saves the ordinary values first, so setup is not started when that is refused.
// Setup runs only when the box differs from the last known state.
bool CApplication_General::SaveAndValidate() {
    if (!CPreferencePage::SaveAndValidate())
        return false;
    // A page never shown has no controls to read, hence the IsBuilt test. The comparison also
    // keeps OK after Apply from running setup twice, since Apply has brought the member and the
    // box into line.
    if (IsBuilt() && GetCheck(2475) != m_snapshotsEnabled) {
        // The result is not needed: whatever happened, the state is read afresh below.
        RunSetupElevated({"-enable-snapshots", GetCheck(2475) != 0 ? "true" : "false"});
        // What setup left on the machine, whether it switched, failed or was declined.
        m_snapshotsEnabled = ReadSnapshotsEnabled();
        // After a declined request this puts the box back, so the next Apply or OK sees no
        // difference and does not ask again. The page still reports success, so the dialog can
        // close.
        SetCheck(2475, m_snapshotsEnabled);
    }
    return true;
}

// Display: tips, overviews, the scroll bar and the interface language.
CApplication_Display::CApplication_Display(PreferencesContext& context)
    : CPreferencePage(context, 51, 304, 0x20033, 8) {}

// The language list is made empty here; LoadControls fills it, because its entries depend on what
// is installed.
void CApplication_Display::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    AddHeading(sizer, Label(1));
    AddCheck(sizer, 2093);
    AddCheck(sizer, 2092);
    AddCheck(sizer, 2486);
    AddCheck(sizer, 2487);
    AddHeading(sizer, Label(2));
    m_combo = new wxChoice(this, 2332, wxDefaultPosition, wxSize(ScaleSize(260), -1));
    AddLabelled(this, sizer, Label(2332), m_combo);
}

// Fills the language list with one entry for each id that InstalledLanguages finds in the lang
// folder, named by the matching installed locale.
void CApplication_Display::LoadControls() {
    PreferenceValues& v = Values();
    SetCheck(2093, v.Long(L::kDisableMergingTips));
    SetCheck(2092, v.Long(L::kDisableFileAndFolderPathTips));
    SetCheck(2486, v.Long(L::kHighContrastOverviews));
    SetCheck(2487, v.Long(L::kScrollBarClickPositioning));
    std::vector<base::InstalledLocale> locales = base::GetInstalledLocales();
    // m_languages and the combo are cleared and filled in step, so that an index in one is the
    // same index in the other; SaveControls relies on this.
    m_languages.clear();
    m_combo->Clear();
    for (uint32_t id : InstalledLanguages(base::GetResourceDirectory() / "lang")) {
        std::u16string name;
        for (const auto& locale : locales)
            if (locale.lcid == id)
                name = locale.displayName;
        // An id without a matching locale is shown as its decimal digits, 1033 as "1033". Digits
        // are plain ASCII, so copying them char by char into UTF-16 is exact.
        if (name.empty()) {
            std::string digits = std::to_string(id);
            name.assign(digits.begin(), digits.end());
        }
        m_combo->Append(ToWx(name));
        m_languages.emplace_back(id, name);
        // The entry has just been appended, so its index is the new size less one: 2 after the
        // third language. When the stored language is not in the folder, nothing is selected.
        if (static_cast<int32_t>(id) == v.Long(L::kUILanguage))
            m_combo->SetSelection(static_cast<int>(m_languages.size()) - 1);
    }
}

// The combo's index is looked up in m_languages to get the language id, as the combo itself holds
// only names.
bool CApplication_Display::SaveControls() {
    PreferenceValues& v = Values();
    v.Long(L::kDisableMergingTips) = GetCheck(2093);
    v.Long(L::kDisableFileAndFolderPathTips) = GetCheck(2092);
    v.Long(L::kHighContrastOverviews) = GetCheck(2486);
    v.Long(L::kScrollBarClickPositioning) = GetCheck(2487);
    int selected = m_combo->GetSelection();
    // Nothing chosen keeps the stored language.
    if (selected != wxNOT_FOUND && selected < static_cast<int>(m_languages.size()))
        v.Long(L::kUILanguage) = static_cast<int32_t>(m_languages[static_cast<size_t>(selected)].first);
    return true;
}

// Maintenance: reset every setting, clear the histories.
CApplication_Maintenance::CApplication_Maintenance(PreferencesContext& context)
    : CPreferencePage(context, 904, 159, 0x20388, 8) {}

void CApplication_Maintenance::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    // Each pair is a button id and the Label number of the explanation above it; a further action
    // needs a pair here and an OnClick below.
    for (auto [button, note] : {std::pair{2406, 1}, std::pair{2407, 2}}) {
        auto* text = new wxStaticText(this, wxID_ANY, Label(note));
        text->Wrap(ScaleSize(420));
        sizer->Add(text, 0, wxBOTTOM, ScaleSize(6));
        sizer->Add(new wxButton(this, button, Label(button)), 0, wxBOTTOM, ScaleSize(16));
    }
    OnClick(this, 2406, [this] { OnResetSettings(); });
    OnClick(this, 2407, [this] { OnClearHistories(); });
}

// Acts only when the user confirms with OK. The reset goes straight to the host's settings and not
// through the page's values, so it does not wait for Apply.
void CApplication_Maintenance::OnResetSettings() {
    if (ShowMessageBox(wxGetTopLevelParent(this), stringid::kResetPreferencesQuestion,
                       MB_ICONINFORMATION | MB_OKCANCEL) != IDOK)
        return;
    {
        // The inner block ends the busy cursor once the reset is done, before the dialog is
        // closed.
        wxBusyCursor wait;
        ResetSettingsToDefaults(m_context.host);
    }
    // Ended as cancelled, so that no page value overwrites the defaults.
    if (auto* dialog = GetOptionsDialog())
        dialog->EndModal(IDCANCEL);
}

// Once confirmed, the histories are emptied in the settings at once, without waiting for Apply.
// Unlike OnResetSettings the dialog stays open, since SaveControls on the pages here writes none
// of these histories.
void CApplication_Maintenance::OnClearHistories() {
    if (ShowMessageBox(wxGetTopLevelParent(this), stringid::kClearHistoriesQuestion,
                       MB_ICONINFORMATION | MB_OKCANCEL) != IDOK)
        return;
    wxBusyCursor wait;
    CKonfaConfig& settings = m_context.host.GetSettings();
    settings.SetString(S::kFileComparisonHistory, std::u16string());
    settings.SetString(S::kFolderComparisonHistory, std::u16string());
    // The search and replace histories each take ten consecutive setting ids, from the base id to
    // the base id + 9, and are cleared one entry at a time.
    for (int i = 0; i < 10; ++i) {
        settings.SetString(S::kSearchHistory + i, std::u16string());
        settings.SetString(S::kReplaceHistory + i, std::u16string());
    }
}

} // namespace ondrix::konfa
