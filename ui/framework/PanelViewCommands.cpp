// The commands every panel view handles.
#include "foundation/CommandManager.h"
#include "foundation/MessageFormatter.h"
#include "foundation/ProgramArguments.h"
#include "foundation/StringIds.h"
#include "settings/KonfaConfig.h"
#include "ui/framework/PanelComparisonView.h"
#include "ui/framework/ScrollingPanel.h"

#include <wx/utils.h>

// The commands every panel view handles: layouts, new locations, swapping and replacing sides, undo and
// redo, stopping, reopening the path bar, running a program on the files and showing a file's folder.

namespace ondrix::konfa {

namespace {

// Turns command ids into work on a panel view and tells menus and toolbars which of those commands
// apply. OnCommand maps an id to side numbers, counted from 0, and hands the work to SetLayout,
// OpenNewLocation, RunProgram or the view's virtual methods; an id it does not know goes on to the
// base class. OnUpdateCommand answers for the same commands from the panel count, the presence of
// a result, the path fields and the undo history. The two share no stored state, so a condition
// tested in both has to be changed in both.
int SideOfOpenCommand(uint32_t id) {
    switch (id) {
    case ID_PATH_BROWSE_FIRST:
    case ID_PopupOpenFirst:
        return 0;
    case ID_PATH_BROWSE_SECOND:
    case ID_PopupOpenSecond:
        return 1;
    case ID_PATH_BROWSE_THIRD:
    case ID_PopupOpenThird:
        return 2;
    default:
        return -1;
    }
}

struct Replacement {
    uint32_t id;
    int source;
    int target;
};
// The ids name the target first, the rows hold the source first: replacing the first side with the
// second is source 1, target 0.
constexpr Replacement kReplacements[] = {
    {ID_EDIT_REPLACE_FIRST_WITH_SECOND, 1, 0}, {ID_EDIT_REPLACE_FIRST_WITH_THIRD, 2, 0},
    {ID_EDIT_REPLACE_SECOND_WITH_FIRST, 0, 1}, {ID_EDIT_REPLACE_SECOND_WITH_THIRD, 2, 1},
    {ID_EDIT_REPLACE_THIRD_WITH_FIRST, 0, 2},  {ID_EDIT_REPLACE_THIRD_WITH_SECOND, 1, 2}};

} // namespace

bool DoAddHintPairDialog(CView* view, int& pair) {
    int chosen = 0;
    if (!GetApplicationServices().ShowAddHintPairDialog(view, chosen))
        return false;
    // Written only after the dialog is accepted, so a cancelled dialog leaves the caller's value
    // as it was.
    pair = chosen;
    return true;
}

// Choosing the layout already shown does nothing, not even a settings write. Otherwise count and
// direction are both stored before RecalcLayout runs, so the view is laid out once, with the new
// pair.
void CPanelComparisonView::SetLayout(int count, bool stacked) {
    if (GetPanelCount() == count && IsStackedLayout() == stacked)
        return;
    SetPanelCount(count);
    SetStackedLayout(stacked);
    RecalcLayout();
    Refresh();
    UpdateMiddlePathCue();
    auto [threeIndex, stackedIndex] = GetLayoutSettingIndices();
    auto write = [this](int index, int value) {
        // The range test comes first because it guards the array access; a view whose
        // GetLayoutSettingIndices gives an index such as -1 changes its layout without saving it.
        // A value that already matches is not written again.
        if (index >= 0 && index < kLongSettingCount && m_config.longs[static_cast<size_t>(index)] != value)
            m_config.SetLong(index, value);
    };
    write(threeIndex, count == 3 ? 1 : 0);
    write(stackedIndex, stacked ? 1 : 0);
    InvalidateOverviews();
}

// The side must be 0, 1 or 2, since it indexes both tables. All three locations are taken from the
// path fields, so text typed there but not yet compared is included.
void CPanelComparisonView::OpenNewLocation(int side) {
    static const uint32_t kTitles[] = {stringid::kOpenFirstFile, stringid::kOpenSecondFile,
                                       stringid::kOpenThirdFile};
    static const int kHelp[] = {127, 206, 207};
    SideLocation locations[3];
    int count = 0;
    {
        // The inner block ends the busy cursor before a dialog opens.
        wxBusyCursor wait;
        for (int i = 0; i < 3; ++i)
            locations[i] = {GetPathFieldText(i), GetPathFieldEncoding(i)};
        count = GetPanelCount();
    }
    IApplicationServices& services = GetApplicationServices();
    std::u16string title = base::MessageFormatter(kTitles[side]).Str();
    int answer = services.ShowOpenFileDialog(this, title, locations, side, count, kHelp[side]);
    // The file dialog can pass the user on to the location dialog, which gets the same array; its
    // answer then replaces the first one.
    if (answer == kDialogUseLocationDialog)
        answer = services.ShowOpenFileUrlDialog(this, title, locations, side);
    // The side sets one bit above the fixed ones: 0xA40 for side 0, 0xA80 for side 1 and 0xB00 for
    // side 2.
    if (answer == kDialogOk)
        OpenComparison(locations, 0xA00 | (0x40 << side));
}

// Builds two argument strings, one with the paths of all sides shown and one with the path of the
// given side. With side -1 no side matches, so the single-file string stays empty and that choice
// is disabled.
void CPanelComparisonView::RunProgram(int side) {
    RunProgramRequest request;
    int sides = GetPanelCount() == 3 ? 3 : 2;
    for (int i = 0; i < sides; ++i) {
        std::u16string path = GetSideFullPath(i);
        // A side without a path adds nothing, not even an empty pair of quotes.
        if (path.empty())
            continue;
        // Each path quoted so that splitting the edited line gives it back whole, whatever it holds.
        std::u16string quoted = base::QuoteProgramArgument(path) + u" ";
        request.allFilesArguments += quoted;
        if (i == side)
            request.oneFileArguments = quoted;
    }
    request.oneFileDisabled = side < 0;
    RunProgramChoice choice;
    IApplicationServices& services = GetApplicationServices();
    if (!services.ShowRunProgramDialog(this, request, choice))
        return;
    StartChosenProgram(services, choice);
}

// True means the command was consumed, also when there was nothing to do, such as undo without a
// history or an empty path.
bool CPanelComparisonView::OnCommand(uint32_t id) {
    switch (id) {
    case ID_VIEW_SPLIT_HORZ:
        SetLayout(2, true);
        return true;
    case ID_VIEW_SPLIT_VERT:
        SetLayout(2, false);
        return true;
    case ID_VIEW_THREE_WAY:
        SetLayout(3, false);
        return true;
    case ID_VIEW_THREE_WAY_HORZ:
        SetLayout(3, true);
        return true;
    case ID_VIEW_REFRESH:
        OpenPathFieldLocations(kCompareAllFields);
        return true;
    case ID_PopupSwap:
    case ID_PopupSwap13:
    case ID_PopupSwap23: {
        // Gives the pairs 0 and 1 for ID_PopupSwap, 0 and 2 for ID_PopupSwap13, and 1 and 2 for
        // ID_PopupSwap23.
        int a = id == ID_PopupSwap23 ? 1 : 0;
        int b = id == ID_PopupSwap ? 1 : 2;
        {
            wxBusyCursor wait;
            SwapSides(a, b);
        }
        // Runs after the swap, starting from the lower side of the pair; a view may have no panel
        // there.
        if (CScrollingPanel* panel = GetPanel(a))
            panel->SynchronizeLinkedPanels();
        return true;
    }
    case ID_EDIT_UNDO:
    case ID_EDIT_REDO:
        if (command::CCommandManager* manager = GetCommandManager()) {
            if (id == ID_EDIT_UNDO && manager->CanUndo())
                manager->Undo();
            else if (id == ID_EDIT_REDO && manager->CanRedo())
                manager->Redo();
        }
        return true;
    case ID_StopComparison:
        CancelComparisons();
        SetStatusText(base::MessageFormatter(stringid::kComparisonStopped).Str());
        SetProgress(0);
        return true;
    case ID_POPUP_RUN1:
    case ID_POPUP_RUN2:
    case ID_POPUP_RUN3:
        // The subtraction needs the three run ids to be consecutive and in side order:
        // ID_POPUP_RUN3 gives 2.
        RunProgram(static_cast<int>(id - ID_POPUP_RUN1));
        return true;
    case ID_POPUP_RUNALL:
        RunProgram(-1);
        return true;
    case ID_POPUP_SHOW_IN_EXPLORER1:
    case ID_POPUP_SHOW_IN_EXPLORER2:
    case ID_POPUP_SHOW_IN_EXPLORER3: {
        std::u16string path = GetPathFieldText(static_cast<int>(id - ID_POPUP_SHOW_IN_EXPLORER1));
        if (!path.empty())
            GetApplicationServices().ShowInFileBrowser(path);
        return true;
    }
    default:
        break;
    }
    if (int side = SideOfOpenCommand(id); side >= 0) {
        OpenNewLocation(side);
        return true;
    }
    if (id == ID_FILE_OPEN) {
        // The open command of the side that has the focus.
        int side = GetFocusedSide();
        // The third side counts only while three panels are shown. With the focus on no usable
        // side the command is consumed without a dialog.
        if (side == 0 || side == 1 || (side == 2 && GetPanelCount() == 3))
            OpenNewLocation(side);
        return true;
    }
    for (const Replacement& replacement : kReplacements) {
        if (replacement.id == id) {
            wxBusyCursor wait;
            ReplaceSideWithSide(replacement.source, replacement.target);
            return true;
        }
    }
    return CComparisonView::OnCommand(id);
}

bool CPanelComparisonView::OnUpdateCommand(CommandState& state) {
    bool three = GetPanelCount() == 3;
    bool result = HasComparisonResult();
    switch (state.id) {
    case ID_VIEW_SPLIT_HORZ:
        // For the four layout commands the panel count and the direction together check exactly
        // one: two stacked panels check ID_VIEW_SPLIT_HORZ, three side by side ID_VIEW_THREE_WAY.
        state.enabled = true;
        state.checked = !three && IsStackedLayout();
        return true;
    case ID_VIEW_SPLIT_VERT:
        state.enabled = true;
        state.checked = !three && !IsStackedLayout();
        return true;
    case ID_VIEW_THREE_WAY:
        state.enabled = true;
        state.checked = three && !IsStackedLayout();
        return true;
    case ID_VIEW_THREE_WAY_HORZ:
        state.enabled = true;
        state.checked = three && IsStackedLayout();
        return true;
    case ID_PopupOpenFirst:
    case ID_PopupOpenSecond:
    case ID_VIEW_REFRESH:
    case ID_REPLACE_FILE_LEFT:
    case ID_REPLACE_FILE_RIGHT:
        // These need no result, so they stay available before anything has been compared.
        state.enabled = true;
        return true;
    case ID_PopupOpenThird:
        state.enabled = three;
        return true;
    case ID_PopupSwap:
    case ID_EDIT_REPLACE_FIRST_WITH_SECOND:
    case ID_EDIT_REPLACE_SECOND_WITH_FIRST:
    case ID_POPUP_RUN1:
    case ID_POPUP_RUN2:
    case ID_POPUP_RUNALL:
        state.enabled = result;
        return true;
    case ID_PopupSwap13:
    case ID_PopupSwap23:
    case ID_EDIT_REPLACE_FIRST_WITH_THIRD:
    case ID_EDIT_REPLACE_SECOND_WITH_THIRD:
    case ID_EDIT_REPLACE_THIRD_WITH_FIRST:
    case ID_EDIT_REPLACE_THIRD_WITH_SECOND:
    case ID_POPUP_RUN3:
        // Each of these involves the third side, so a result alone is not enough.
        state.enabled = three && result;
        return true;
    case ID_EDIT_UNDO:
    case ID_EDIT_REDO: {
        command::CCommandManager* manager = GetCommandManager();
        // Without a history the command is disabled and its text is left alone.
        if (manager == nullptr) {
            state.enabled = false;
            return true;
        }
        bool undo = state.id == ID_EDIT_UNDO;
        bool possible = undo ? manager->CanUndo() : manager->CanRedo();
        // The step's name is asked for only when there is a step to undo or redo; otherwise a
        // fixed text without a name is shown.
        state.text = possible
                         ? base::MessageFormatter(undo ? stringid::kUndo : stringid::kRedo)
                               .Arg(undo ? manager->GetUndoName() : manager->GetRedoName())
                               .Str()
                         : base::MessageFormatter(undo ? stringid::kCannotUndo : stringid::kCannotRedo).Str();
        state.enabled = possible;
        return true;
    }
    case ID_StopComparison:
        state.enabled = HasRunningComparisons();
        return true;
    case ID_POPUP_SHOW_IN_EXPLORER1:
    case ID_POPUP_SHOW_IN_EXPLORER2:
        state.enabled =
            result && !GetPathFieldText(static_cast<int>(state.id - ID_POPUP_SHOW_IN_EXPLORER1)).empty();
        return true;
    case ID_POPUP_SHOW_IN_EXPLORER3:
        // Kept apart from the first two sides because the third field counts only in a three-panel
        // view.
        state.enabled = result && three && !GetPathFieldText(2).empty();
        return true;
    case ID_FILE_OPEN: {
        int side = GetFocusedSide();
        // The same test as in OnCommand, so the command is enabled just when it would open a
        // dialog.
        state.enabled = side == 0 || side == 1 || (side == 2 && three);
        return true;
    }
    default:
        return CView::OnUpdateCommand(state);
    }
}

} // namespace ondrix::konfa
