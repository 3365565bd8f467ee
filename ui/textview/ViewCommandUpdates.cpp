// The states of the text view's commands that no panel takes, such as saving the active side elsewhere.
#include "documents/FileComparisonDoc.h"
#include "documents/KonfaCommandManager.h"
#include "documents/MergeCommands.h"
#include "engine/text/ChangeRegions.h"
#include "engine/text/DiffTextLines.h"
#include "foundation/CharacterEncoding.h"
#include "foundation/DisplayText.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/framework/UiText.h"
#include "ui/textview/FileComparisonView.h"
#include "ui/textview/FilePanel.h"

#include <wx/utils.h>

// The text view's commands that no panel takes (re-reading a side with another encoding, marking
// conflicts) and the states and texts of the menu entries and buttons of its commands.

namespace ondrix::konfa {

namespace {

// Works out the enabled state, check mark and label of the text view's commands, and runs two of
// them: marking conflicts and re-reading a side with another encoding. UpdateViewCommand offers a
// command to the status panes first, then looks it up in the table of per-side save entries, and
// then goes through a switch. The save entries and the plain save-as command share
// UpdateSaveMenuItem, so both follow the same rule for when a side can be saved. States are
// derived afresh at each call from the document, its result and the active panel.
constexpr size_t kMenuNameLength = 32;
constexpr int kHistoryLimit = 20;

// A name shown inside a menu label: an ampersand is a character of the name, not an access key.
std::u16string MenuLabelName(const std::u16string& name) {
    // Doubles each ampersand, so "R&D.txt" becomes "R&&D.txt" and the menu shows a single one.
    std::u16string escaped;
    for (char16_t c : name) {
        escaped += c;
        if (c == u'&')
            escaped += u'&';
    }
    return escaped;
}

struct SideSaveEntry {
    uint32_t id;
    int side;
    bool saveAs;
    uint32_t menuMessage;
    const char16_t* menuFallback;
};
constexpr uint32_t kSideNames[3] = {stringid::kFirstFile, stringid::kSecondFile, stringid::kThirdFile};
const char16_t* const kSideNameFallbacks[3] = {u"First File", u"Second File", u"Third File"};
// Two rows per side, in side order, with save before save-as. SaveAsEntryOfSide computes its row
// from this layout, so a row moved or inserted here would make it return the wrong entry.
const SideSaveEntry kSideSaves[] = {
    {ID_FILE_SAVE_AAA, 0, false, stringid::kSaveFirstFile, u"Save %1"},
    {ID_FILE_SAVE_TO_AAA, 0, true, stringid::kSaveFirstFileAs, u"Save %1 As..."},
    {ID_FILE_SAVE_BBB, 1, false, stringid::kSaveSecondFile, u"Save %1"},
    {ID_FILE_SAVE_TO_BBB, 1, true, stringid::kSaveSecondFileAs, u"Save %1 As..."},
    {ID_FILE_SAVE_CCC, 2, false, stringid::kSaveThirdFile, u"Save %1"},
    {ID_FILE_SAVE_TO_CCC, 2, true, stringid::kSaveThirdFileAs, u"Save %1 As..."},
};

// Null means that the id is not a per-side save command.
const SideSaveEntry* FindSideSave(uint32_t id) {
    for (const SideSaveEntry& entry : kSideSaves)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

const SideSaveEntry& SaveAsEntryOfSide(int side) {
    // Side 1 gives row 1 * 2 + 1 = 3, the second file's save-as entry. The side must be 0 to 2, as
    // nothing checks it here.
    return kSideSaves[static_cast<size_t>(side) * 2 + 1];
}

} // namespace

void CFileComparisonView::UpdateSaveMenuItem(int side, uint32_t defaultName, const char16_t* defaultFallback,
                                             uint32_t menuMessage, const char16_t* menuFallback,
                                             CommandState& state) {
    CFileComparisonDoc* document = GetFileDocument();
    engine::DiffTextLines* result = GetResult();
    // Side 2 counts only in a three-way comparison. The null test on the result must come before
    // its lines are read below.
    bool enabled = result != nullptr && document != nullptr && (side != 2 || IsThreeWayComparison());
    // Errors matter only for a side without lines: an empty file that was read without error can
    // still be saved.
    if (enabled && result->lines[static_cast<size_t>(side)].Size() == 0) {
        // A side that could not be read has nothing to save.
        bool failed = !result->GetErrors(side).empty() || !result->GetErrors(-2).empty();
        enabled = !failed;
    }
    state.enabled = enabled;
    std::u16string name = document != nullptr ? document->GetPanelTitle(side) : std::u16string();
    // The panel title is preferred, then the full path, but only for an enabled entry; a side with
    // neither gets its generic name, such as "First File".
    if (name.empty() && enabled)
        name = GetSideFullPath(side);
    if (name.empty())
        name = Text(defaultName, defaultFallback);
    // Shortened before the ampersands are doubled, so the cut cannot split a doubled pair and the
    // added characters do not use up the limit.
    name = base::AbbreviateMiddle(name, kMenuNameLength, Text(stringid::kEllipsis, u"..."));
    std::u16string label = Text(menuMessage, menuFallback);
    // Only the inserted name is escaped; an ampersand in the label itself still marks its access
    // key.
    state.text = base::MessageFormatter(label).Arg(MenuLabelName(name)).Str();
}

bool CFileComparisonView::UpdateViewCommand(CommandState& state) {
    if (UpdateStatusPane(state))
        return true;
    CFilePanel* panel = GetActivePanel();
    // True only when there is an active panel, which lets the cases below use the panel after
    // testing this alone.
    const bool lines = panel != nullptr && panel->HasLines(panel->GetSide());
    const bool result = HasComparisonResult();
    if (const SideSaveEntry* entry = FindSideSave(state.id)) {
        UpdateSaveMenuItem(entry->side, kSideNames[entry->side], kSideNameFallbacks[entry->side],
                           entry->menuMessage, entry->menuFallback, state);
        return true;
    }
    switch (state.id) {
    case ID_FILE_SAVE:
        state.enabled = result && panel != nullptr && IsSideModified(panel->GetSide());
        return true;
    case ID_FILE_SAVE_COMPARISON:
        state.enabled = result;
        return true;
    case ID_FILE_SAVE_AS: {
        // Enabled as the active side's save-as entry; the label stays the menu's own.
        CommandState side{state.id};
        // Without an active panel side 0 stands in to keep the table index valid; the panel test
        // below then disables the command anyway.
        const SideSaveEntry& entry = SaveAsEntryOfSide(panel != nullptr ? panel->GetSide() : 0);
        UpdateSaveMenuItem(entry.side, kSideNames[entry.side], kSideNameFallbacks[entry.side],
                           entry.menuMessage, entry.menuFallback, side);
        state.enabled = panel != nullptr && side.enabled;
        return true;
    }
    case ID_EDIT_FIND:
    case ID_EDIT_REPLACE:
    case ID_EDIT_INDENT:
    case ID_EDIT_UNINDENT:
    case ID_EDIT_LANGUAGE:
    case ID_EDIT_NEXT_EDIT:
    case ID_EDIT_PREVIOUS_EDIT:
    case ID_EDIT_BOOKMARK_COMMENT:
    case ID_EDIT_DELETE_BOOKMARKS:
        state.enabled = lines;
        return true;
    case ID_EDIT_FIND_AGAIN:
    case ID_EDIT_FIND_BACK:
        // Repeating a search needs an earlier one in the history.
        state.enabled = lines && !m_config.strings[stringsetting::kSearchHistory].empty();
        return true;
    case ID_EDIT_MARK_RESOLVED:
        state.enabled = lines;
        state.checked = lines && panel->AllSelectedLinesHave(0x40);
        return true;
    case ID_EDIT_NEXT_CONFLICT:
    case ID_EDIT_PREVIOUS_CONFLICT:
        state.enabled = lines && IsThreeWayComparison();
        return true;
    case ID_EDIT_NEXT_CHANGE_NO_IP:
    case ID_EDIT_PREV_CHANGE_NO_IP:
    case ID_CTRL_TAB:
        state.enabled = true;
        return true;
    case ID_EDIT_PASTE:
        // Pasting nothing does nothing; the clipboard is not asked on every idle pass of the toolbar.
        state.enabled = panel != nullptr;
        return true;
    case ID_GOTO_LINE:
    case ID_FIRSTFILEMENU_REOPENFIRSTFILEWITHENCODING:
    case ID_SECONDFILEMENU_REOPENSECONDFILEWITHENCODING:
        state.enabled = result;
        return true;
    case ID_THIRDFILEMENU_REOPENTHIRDFILEWITHENCODING:
        // A two-way comparison has no third file to read again.
        state.enabled = result && IsThreeWayComparison();
        return true;
    case ID_MARK_CONFLICTS: {
        CFileComparisonDoc* document = GetFileDocument();
        // A missing document, an unknown count and a count of zero all leave the command disabled.
        std::optional<uint64_t> conflicts = document != nullptr ? document->GetConflictCount() : std::nullopt;
        state.enabled = result && IsThreeWayComparison() && conflicts.has_value() && *conflicts != 0;
        return true;
    }
    default:
        // Tells the caller that the command is not handled here.
        return false;
    }
}

void CFileComparisonView::OnMarkConflicts() {
    CFileComparisonDoc* document = GetFileDocument();
    engine::DiffTextLines* result = GetResult();
    if (document == nullptr || result == nullptr || !IsThreeWayComparison())
        return;
    size_t conflicts = 0;
    std::vector<ChangeRegion> regions;
    // Collects the regions from the present result; the marking is left to the command, which
    // takes them over.
    MergeChangeRegions(*result, conflicts, regions, false);
    document->GetCommandManager().Execute(std::make_unique<CCmdMarkConflicts>(
        Text(stringid::kMarkConflicts, u"Mark Conflicts"), std::move(regions), document));
}

void CFileComparisonView::OnReopenWithEncoding(int side) {
    CFileComparisonDoc* document = GetFileDocument();
    if (m_dialogs == nullptr || document == nullptr || !HasComparisonResult())
        return;
    std::shared_ptr<CharacterEncoding> encoding = document->GetSideEncoding(side);
    bool allSides = false;
    // The dialog starts from the side's present encoding and hands back the choice through both
    // arguments.
    if (!m_dialogs->ShowEncodingDialog(encoding, allSides) || !encoding)
        return;
    wxBusyCursor busy;
    // A side of -1 asks for all sides. If the re-read fails, neither the history nor the view is
    // updated.
    if (!ReopenWithEncoding(allSides ? -1 : side, encoding))
        return;
    int count = IsThreeWayComparison() ? 3 : 2;
    std::vector<SideLocation> sides;
    for (int s = 0; s < count; ++s) {
        // Asked again after the re-read, so the history gets the encodings now in use; a side
        // without one is entered with code page 0.
        std::shared_ptr<CharacterEncoding> read = document->GetSideEncoding(s);
        sides.push_back({GetSideFullPath(s), read ? read->codePage : 0});
    }
    GetApplicationServices().AddToFileComparisonHistory(sides, kHistoryLimit);
    TakeUpdate(PackUpdate(UpdateHint::Refresh));
}

} // namespace ondrix::konfa
