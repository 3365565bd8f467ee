// The folder comparison pages of the preferences: scan, method, display and launch.
#include "ui/preferences/FolderPages.h"

#include "settings/SettingIds.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/preferences/PageRows.h"
#include "ui/preferences/PreferencesDialog.h"

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <limits>

namespace ondrix::konfa {

namespace {

namespace L = longsetting;

// The method group: sizes and time stamps, contents when the time stamps differ, always the contents.
constexpr std::initializer_list<int> kMethodButtons = {2050, 2048, 2006};
// The double-click group: a folder row opens or closes, or opens as a folder comparison of its own.
constexpr std::initializer_list<int> kDoubleClickButtons = {2382, 2383};

} // namespace

// Scan: which items a scan visits and how archives are read.
CFolderComparisons_Scan::CFolderComparisons_Scan(PreferencesContext& context)
    : CPreferencePage(context, 61, 426, 0x2003D, 5), m_canLoad7z(context.host.CanLoad7zLibrary()) {}

// Box 2485 is indented under 2484 because it only means something while 2484 is on. Only 2484
// needs a click handler: nothing else on the page depends on 2485, which is simply read when the
// page is saved.
void CFolderComparisons_Scan::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    const int indent = ScaleSize(24);
    AddHeading(sizer, Label(1));
    AddCheck(sizer, 2327);
    AddCheck(sizer, 2284);
    AddCheck(sizer, 2423);
    AddCheck(sizer, 2177);
    AddHeading(sizer, Label(2));
    AddCheck(sizer, 2484);
    AddCheck(sizer, 2485, indent);
    AddHeading(sizer, Label(3));
    AddCheck(sizer, 2439);
    AddCheck(sizer, 2438);
    OnClick(this, 2484, [this] { UpdateArchiveControls(); });
}

// UpdateArchiveControls comes last because it reads box 2484 and may clear 2485, so both must
// already show the stored mode.
void CFolderComparisons_Scan::LoadControls() {
    PreferenceValues& v = Values();
    SetCheck(2327, v.Long(L::kTopLevelFilesOnly));
    SetCheck(2284, v.Long(L::kScanConcealedFolders));
    SetCheck(2423, v.Long(L::kScanConcealedFiles));
    SetCheck(2439, v.Long(L::kGatherStatisticsForInsertedAndRemovedFiles));
    SetCheck(2438, v.Long(L::kUseFilterProgramsInFolderComparisons));
    const PluginPreference& streams = v.Plugin(u"IterateStreams");
    SetCheck(2177, streams.value);
    // An option the local file system could not tell is shown off and never written.
    EnableControl(2177, streams.readable);
    // One stored number is spread over two boxes: 0 leaves both off, 1 ticks 2484 alone, 2 ticks
    // both. Where the library does not load, 2 also shows as 2484 alone. Any other number shows
    // both off.
    int32_t mode = v.Long(L::kArchiveComparisonLibrary);
    SetCheck(2484, mode == 1 || mode == 2);
    SetCheck(2485, mode == 2 && m_canLoad7z);
    UpdateArchiveControls();
}

// Clears and greys 2485 whenever 2484 is off or the library cannot be loaded. SaveControls adds
// the two boxes up, so a tick left in 2485 alone would be stored as 1, the built-in reader, though
// archives were switched off.
void CFolderComparisons_Scan::UpdateArchiveControls() {
    bool library = GetCheck(2484) != 0 && m_canLoad7z;
    if (!library)
        SetCheck(2485, 0);
    EnableControl(2485, library);
}

bool CFolderComparisons_Scan::SaveControls() {
    PreferenceValues& v = Values();
    v.Long(L::kTopLevelFilesOnly) = GetCheck(2327);
    v.Long(L::kScanConcealedFolders) = GetCheck(2284);
    v.Long(L::kScanConcealedFiles) = GetCheck(2423);
    v.Long(L::kGatherStatisticsForInsertedAndRemovedFiles) = GetCheck(2439);
    v.Long(L::kUseFilterProgramsInFolderComparisons) = GetCheck(2438);
    PluginPreference& streams = v.Plugin(u"IterateStreams");
    if (streams.readable)
        streams.value = GetCheck(2177);
    // The sum is the mode: 0 + 0 for none, 1 + 0 for the built-in reader, 1 + 1 for the library.
    // It relies on UpdateArchiveControls never leaving 2485 ticked without 2484.
    int32_t mode = GetCheck(2484) + GetCheck(2485);
    // Where 7-Zip's library does not load, a stored choice of it stays while archives stay on: the box
    // cannot show it, but another machine sharing the settings may have the library.
    int32_t& stored = v.Long(L::kArchiveComparisonLibrary);
    // With 2 stored and no library, leaving 2484 ticked gives mode 1 and the 2 is kept, while
    // clearing 2484 gives mode 0, which is written.
    if (!(mode == 1 && stored == 2 && !m_canLoad7z))
        stored = mode;
    return true;
}

// Method: how files of the same name are told apart.
CFolderComparisons_Method::CFolderComparisons_Method(PreferencesContext& context)
    : CPreferencePage(context, 913, 952, 0x20391, 5) {}

void CFolderComparisons_Method::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    const int indent = ScaleSize(24);
    AddHeading(sizer, Label(1));
    // A button's position in kMethodButtons is the number stored for the method, so reordering
    // that list would change what saved settings mean.
    AddRadioGroup(this, sizer, kMethodButtons, [this](int id) { return Label(id); });
    AddCheck(sizer, 2247, indent);
    wxTextCtrl* limit = AddNumberRow(this, sizer, Label(2117), 2117, 2118, indent * 2, 90);
    // The text after the edit goes into the edit's own row. It has the id 2119 so that
    // UpdateQuickCheckControls can grey it with the rest of the row; the text after the tolerance
    // is never greyed and needs no id.
    limit->GetContainingSizer()->Add(new wxStaticText(this, 2119, Label(2119)), 0,
                                     wxALIGN_CENTER_VERTICAL | wxLEFT, ScaleSize(6));
    AddHeading(sizer, Label(2));
    wxTextCtrl* tolerance = AddNumberRow(this, sizer, Label(2324), 2324, 2325, 0, 90);
    tolerance->GetContainingSizer()->Add(new wxStaticText(this, wxID_ANY, Label(3)), 0,
                                         wxALIGN_CENTER_VERTICAL | wxLEFT, ScaleSize(6));
    AddCheck(sizer, 2003);
    // The ranges of both spin buttons must match those SaveControls checks, or the arrows could
    // reach a number that the page then refuses.
    BindSpin(this, 2118, 2117, 0, std::numeric_limits<int32_t>::max(), 128);
    BindSpin(this, 2325, 2324, 0, 30000, 500);
    for (int id : kMethodButtons)
        OnClick(this, id, [this] { UpdateQuickCheckControls(); });
}

void CFolderComparisons_Method::LoadControls() {
    PreferenceValues& v = Values();
    CheckIndex(this, kMethodButtons, v.Long(L::kThoroughComparison));
    SetCheck(2247, v.Long(L::kQuickDiffForLargeFiles));
    SetEditNumber(this, 2117, v.Long(L::kQuickDiffLimit));
    SetEditNumber(this, 2324, v.Long(L::kTimestampTolerance));
    SetCheck(2003, v.Long(L::kTimestampDaylightSavings));
    UpdateQuickCheckControls();
}

// Both numbers are read into locals before any value is written, so a refused number leaves all
// the stored values as they were.
bool CFolderComparisons_Method::SaveControls() {
    int32_t limit = 0;
    int32_t tolerance = 0;
    if (!ReadWholeNumber(2117, 0, std::numeric_limits<int32_t>::max(), limit) ||
        !ReadWholeNumber(2324, 0, 30000, tolerance))
        return false;
    PreferenceValues& v = Values();
    // A negative index means that no button is chosen; the stored method is then kept.
    if (int method = CheckedIndex(this, kMethodButtons); method >= 0)
        v.Long(L::kThoroughComparison) = method;
    v.Long(L::kQuickDiffForLargeFiles) = GetCheck(2247);
    v.Long(L::kQuickDiffLimit) = limit;
    v.Long(L::kTimestampTolerance) = tolerance;
    v.Long(L::kTimestampDaylightSavings) = GetCheck(2003);
    return true;
}

void CFolderComparisons_Method::UpdateQuickCheckControls() {
    // Only index 0 turns the controls off. Indexes 1 and 2 leave them on, and so does a negative
    // index, when no method is chosen.
    bool quick = CheckedIndex(this, kMethodButtons) != 0;
    for (int id : {2247, 2117, 2118, 2119})
        EnableControl(id, quick);
}

// Display: the folder window's columns and the questions its commands ask.
CFolderComparisons_Display::CFolderComparisons_Display(PreferencesContext& context)
    : CPreferencePage(context, 62, 427, 0x2003E, 5) {}

// The four boxes do not depend on one another, so the page needs no click handlers and no update
// step after loading.
void CFolderComparisons_Display::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    AddHeading(sizer, Label(1));
    AddCheck(sizer, 2295);
    AddCheck(sizer, 2404);
    AddHeading(sizer, Label(2));
    AddCheck(sizer, 2094);
    AddCheck(sizer, 2246);
}

void CFolderComparisons_Display::LoadControls() {
    PreferenceValues& v = Values();
    SetCheck(2295, v.Long(L::kShowChangesColumn));
    SetCheck(2404, v.Long(L::kShowLineCountChanges));
    SetCheck(2094, v.Long(L::kDisplayCopyFilesDialog));
    SetCheck(2246, v.Long(L::kPromptToReplaceFiles));
}

// Nothing here can be refused, so saving always succeeds.
bool CFolderComparisons_Display::SaveControls() {
    PreferenceValues& v = Values();
    v.Long(L::kShowChangesColumn) = GetCheck(2295);
    v.Long(L::kShowLineCountChanges) = GetCheck(2404);
    v.Long(L::kDisplayCopyFilesDialog) = GetCheck(2094);
    v.Long(L::kPromptToReplaceFiles) = GetCheck(2246);
    return true;
}

// Launch: opening file comparisons from a folder comparison.
CFolderComparisons_Launch::CFolderComparisons_Launch(PreferencesContext& context)
    : CPreferencePage(context, 71, 465, 0x20047, 5) {}

// The number row is indented under box 2089 but not tied to it: it stays editable whether the box
// is ticked or not.
void CFolderComparisons_Launch::CreateControls() {
    wxBoxSizer* sizer = PageSizer(this);
    const int indent = ScaleSize(24);
    AddHeading(sizer, Label(1));
    AddCheck(sizer, 2089);
    AddNumberRow(this, sizer, Label(2088), 2088, 2190, indent);
    AddCheck(sizer, 2091);
    AddHeading(sizer, Label(2));
    AddRadioGroup(this, sizer, kDoubleClickButtons, [this](int id) { return Label(id); });
    BindSpin(this, 2190, 2088, 1, 48);
}

void CFolderComparisons_Launch::LoadControls() {
    PreferenceValues& v = Values();
    SetCheck(2089, v.Long(L::kLimitViews));
    SetEditNumber(this, 2088, v.Long(L::kViewLimit));
    SetCheck(2091, v.Long(L::kCloseOnNoDifferences));
    CheckIndex(this, kDoubleClickButtons, v.Long(L::kDoubleClickToDrillDown));
}

// The number must lie between 1 and 48 even while box 2089 is off, and it is checked before
// anything is written. An entry of 0 or 49 returns false and changes no value.
bool CFolderComparisons_Launch::SaveControls() {
    int32_t limit = 0;
    if (!ReadWholeNumber(2088, 1, 48, limit))
        return false;
    PreferenceValues& v = Values();
    v.Long(L::kLimitViews) = GetCheck(2089);
    v.Long(L::kViewLimit) = limit;
    v.Long(L::kCloseOnNoDifferences) = GetCheck(2091);
    // The position in kDoubleClickButtons is the stored number: 0 for 2382, 1 for 2383. With
    // neither chosen, the stored action stays.
    if (int action = CheckedIndex(this, kDoubleClickButtons); action >= 0)
        v.Long(L::kDoubleClickToDrillDown) = action;
    return true;
}

} // namespace ondrix::konfa
