// The folder window's selection and visibility commands: bulk selections, the select and visibility dialogs,
// hiding rows and empty folders.
#include "documents/CommandIds.h"
#include "folderscan/FolderFilter.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/folderview/FolderComparisonView.h"
#include "ui/framework/ApplicationServices.h"

#include <wx/utils.h>

#include <limits>

// What the folder window's Edit and View commands do to the rows: they pick rows with the rules of
// folderscan/RowVisibility.h and hand them to the list, or change the visibility settings and let every
// folder window apply the rule again.

namespace ondrix::konfa {

namespace {

// Carries out the folder window's commands for selecting rows and for choosing which rows are
// shown. Selection commands pick nodes from the results tree and hand them to the list. Commands
// that change settings write the configuration and, if that reports a change, have the application
// services update all documents. Files hidden by the user belong to the document, so the commands
// for them apply the visibility rule here directly. That rule runs either in one go or in slices
// from the event loop, and work on part of the tree finishes a sliced run first.
bool ShiftDown() {
    return wxGetKeyState(WXK_SHIFT);
}

} // namespace

std::array<uint32_t, 3> CFolderComparisonView::GetVisibilityWords() const {
    // Settings are stored as signed numbers. The cast keeps the bits, so a word with its top bit
    // set survives, and the commands that write the words cast them back.
    const auto word = [this](int index) { return static_cast<uint32_t>(m_config.longs[index]); };
    // Two-way and three-way comparisons have separate settings, so changing the filter of one kind
    // leaves the other alone. The third word is 0 in a two-way comparison.
    if (m_threeWay) {
        return {word(longsetting::kVFFirstThreeWay), word(longsetting::kVFSecondThreeWay),
                word(longsetting::kVFThirdThreeWay)};
    }
    return {word(longsetting::kVFFirstTwoWay), word(longsetting::kVFSecondTwoWay), 0};
}

VisibilityRule
CFolderComparisonView::MakeVisibilityRule(const std::vector<engine::PatternsScheme>& schemes) const {
    VisibilityRule rule;
    rule.threeWay = m_threeWay;
    rule.showUnchanged = m_config.longs[longsetting::kShowUnchanged] != 0;
    rule.words = GetVisibilityWords();
    if (CFolderComparisonDoc* document = GetFolderDocument()) {
        rule.hidden = &document->GetHiddenFiles();
    }
    // The rule keeps the address of the caller's schemes, as it does of the document's hidden
    // files, so both must last as long as the rule is evaluated through them.
    rule.schemes = &schemes;
    return rule;
}

void CFolderComparisonView::StartSlicedVisibility() {
    CFolderComparisonDoc* document = GetFolderDocument();
    // An earlier run goes first, because it works on the tree that the next line may release.
    // m_slicedTree then holds the new tree between slices, even if the list is given other results
    // meanwhile.
    m_slicedRule.reset();
    m_slicedTree = m_list->GetResults();
    if (!document || !m_slicedTree->firstRoot) {
        return;
    }
    std::vector<engine::PatternsScheme> schemes;
    LoadFilterSchemes(schemes, m_config.strings[stringsetting::kPatternFilterSchemes]);
    // The callback takes each node the rule hides out of the selection, so later commands do not
    // act on rows that are no longer shown.
    m_slicedRule = std::make_unique<SlicedVisibilityRule>(
        *m_slicedTree, MakeVisibilityRule(schemes), document->GetShowHiddenItems(),
        [this](ResultNode* node) { m_list->GetSelection().Remove(node); });
    m_slicedRule->Start();
    // The focus row's number may have changed as rows came and went, so it is looked up afresh
    // before scrolling to it.
    if (ResultNode* focus = m_list->GetFocusRow()) {
        m_list->EnsureRowVisible(m_list->RowNumberOf(focus));
    }
    m_list->Refresh();
    // If Start has already done everything, no slice is queued. Otherwise the rest runs through
    // CallAfter, which lets pending events be handled between slices.
    if (m_slicedRule->IsDone()) {
        m_slicedRule.reset();
        return;
    }
    CallAfter([this] { ContinueSlicedVisibility(); });
}

void CFolderComparisonView::ContinueSlicedVisibility() {
    // About a frame's worth of rows at a time.
    constexpr size_t kSlice = 16384;
    // A queued call can arrive after the run was finished or dropped elsewhere, and then has
    // nothing to do.
    if (!m_slicedRule) {
        return;
    }
    // The list shows other results by now, so the rest of this run is of no use and is dropped.
    if (m_slicedTree != m_list->GetResults()) {
        m_slicedRule.reset();
        return;
    }
    // Continue returns false while work is left, and the next slice is then queued. With 40000
    // rows left that makes three calls: 16384, 16384 and 7232.
    if (!m_slicedRule->Continue(kSlice)) {
        CallAfter([this] { ContinueSlicedVisibility(); });
        return;
    }
    m_slicedRule.reset();
    // The rows stand; what the next and previous changes are may not.
    m_list->Refresh();
}

void CFolderComparisonView::FinishSlicedVisibility() {
    if (!m_slicedRule) {
        return;
    }
    // With the same tree still in the list, a slice without a limit completes the run at once;
    // with another tree the run is only dropped.
    if (m_slicedTree == m_list->GetResults()) {
        m_slicedRule->Continue(std::numeric_limits<size_t>::max());
        m_list->Refresh();
    }
    m_slicedRule.reset();
}

void CFolderComparisonView::ApplyVisibility(const ResultNode* under, bool openChanged) {
    // Applying the rule under one node leaves the rest of the tree alone, so a sliced run has to
    // be completed first or its remaining rows would stay undone. Without a node this call covers
    // everything, and the run can simply be dropped.
    if (under) {
        FinishSlicedVisibility();
    } else {
        // The whole tree, now.
        m_slicedRule.reset();
    }
    CFolderComparisonDoc* document = GetFolderDocument();
    const std::shared_ptr<IndexedTree>& tree = m_list->GetResults();
    if (!document || !tree->firstRoot) {
        return;
    }
    wxBusyCursor wait;
    std::vector<engine::PatternsScheme> schemes;
    LoadFilterSchemes(schemes, m_config.strings[stringsetting::kPatternFilterSchemes]);
    const VisibilityRule rule = MakeVisibilityRule(schemes);
    std::vector<ResultNode*> opened;
    const std::function<void(ResultNode*)> hiding = [this](ResultNode* node) {
        m_list->GetSelection().Remove(node);
    };
    std::function<void(ResultNode*)> shown;
    // Nodes that come into view are only collected here and opened after the rule is done, so the
    // list is not changed while the rule is still walking the tree. Without openChanged the
    // callback stays empty.
    if (openChanged) {
        shown = [&opened](ResultNode* node) { opened.push_back(node); };
    }
    ApplyVisibilityRule(*tree, rule, document->GetShowHiddenItems(), under, hiding, shown);
    for (ResultNode* node : opened) {
        m_list->EnsureNodeVisible(node);
    }
    if (ResultNode* focus = m_list->GetFocusRow()) {
        m_list->EnsureRowVisible(m_list->RowNumberOf(focus));
    }
    m_list->Refresh();
}

void CFolderComparisonView::ApplyVisibilityToRows(const std::vector<uint32_t>& ids) {
    // A sliced run is completed first, so that these rows are judged in a tree whose other rows
    // are settled.
    FinishSlicedVisibility();
    CFolderComparisonDoc* document = GetFolderDocument();
    const std::shared_ptr<IndexedTree>& tree = m_list->GetResults();
    if (!document || ids.empty() || !tree->firstRoot) {
        return;
    }
    std::vector<ResultNode*> nodes;
    for (uint32_t id : ids) {
        // An id without a node in the present tree is skipped.
        if (ResultNode* node = tree->FindNode(id)) {
            nodes.push_back(node);
        }
    }
    std::vector<engine::PatternsScheme> schemes;
    LoadFilterSchemes(schemes, m_config.strings[stringsetting::kPatternFilterSchemes]);
    // Unlike ApplyVisibility, this neither redraws the list nor scrolls to the focus row; a caller
    // that needs either does it itself.
    ApplyVisibilityRuleToRows(*tree, MakeVisibilityRule(schemes), document->GetShowHiddenItems(), nodes,
                              [this](ResultNode* node) { m_list->GetSelection().Remove(node); });
}

size_t CFolderComparisonView::SelectRows(BulkSelection kind, bool keep) {
    wxBusyCursor wait;
    // With keep the picked rows join the present selection; without it they replace it.
    return m_list->SelectNodes(PickRows(*m_list->GetResults(), kind, m_threeWay), keep);
}

size_t CFolderComparisonView::SelectMatchingRows(const SelectCriteria& criteria, bool keep) {
    wxBusyCursor wait;
    return m_list->SelectNodes(PickRows(*m_list->GetResults(), criteria), keep);
}

void CFolderComparisonView::OnInvertFileSelection() {
    m_list->InvertSelection(ShownFileRows(*m_list->GetResults()));
}

void CFolderComparisonView::OnSelectDialog() {
    CSelectDialog dialog(this);
    // These must be set before DoModal, which returns only when the dialog has closed; the choice
    // itself comes back through OnSelectCategories.
    dialog.threeWay = m_threeWay;
    dialog.listener = this;
    dialog.DoModal();
}

void CFolderComparisonView::OnSelectCategories(CSelectDialog& dialog) {
    SelectCriteria criteria;
    criteria.threeWay = m_threeWay;
    criteria.words = dialog.masks;
    // The dialog's first choice adds to the selection, the second replaces it.
    SelectMatchingRows(criteria, CSelectDialog::RadioChoice() == 0);
}

void CFolderComparisonView::OnVisibilityFilterDialog() {
    CVisibilityFilter dialog(this);
    dialog.threeWay = m_threeWay;
    dialog.masks = GetVisibilityWords();
    // The dialog asks the opposite question to the setting, so the value is turned round here and
    // turned back in OnVisibilityChanged.
    dialog.hideUnchanged = m_config.longs[longsetting::kShowUnchanged] == 0;
    dialog.listener = this;
    dialog.DoModal();
}

void CFolderComparisonView::ChangeVisibilitySetting(int index, int32_t value, uint32_t& flags) {
    // The flags of several settings gather in one value, so a command that changes three words
    // causes one update of all documents, and one that changes nothing causes none.
    flags |= m_config.SetLong(index, value);
}

void CFolderComparisonView::OnVisibilityChanged(CVisibilityFilter& dialog) {
    uint32_t flags = 0;
    const auto value = [&dialog](size_t i) { return static_cast<int32_t>(dialog.masks[i]); };
    if (m_threeWay) {
        ChangeVisibilitySetting(longsetting::kVFFirstThreeWay, value(0), flags);
        ChangeVisibilitySetting(longsetting::kVFSecondThreeWay, value(1), flags);
        ChangeVisibilitySetting(longsetting::kVFThirdThreeWay, value(2), flags);
    } else {
        ChangeVisibilitySetting(longsetting::kVFFirstTwoWay, value(0), flags);
        ChangeVisibilitySetting(longsetting::kVFSecondTwoWay, value(1), flags);
    }
    ChangeVisibilitySetting(longsetting::kShowUnchanged, dialog.hideUnchanged ? 0 : 1, flags);
    if (flags != 0) {
        GetApplicationServices().UpdateAllDocuments(flags);
    }
}

void CFolderComparisonView::OnShowInsertedRemoved() {
    // The new words are worked out from the stored ones and written back below to the set they
    // came from, so the choice by m_threeWay has to match the one in GetVisibilityWords.
    const std::array<uint32_t, 3> words = ToggleOneSidedWords(GetVisibilityWords(), m_threeWay);
    uint32_t flags = 0;
    if (m_threeWay) {
        ChangeVisibilitySetting(longsetting::kVFFirstThreeWay, static_cast<int32_t>(words[0]), flags);
        ChangeVisibilitySetting(longsetting::kVFSecondThreeWay, static_cast<int32_t>(words[1]), flags);
        ChangeVisibilitySetting(longsetting::kVFThirdThreeWay, static_cast<int32_t>(words[2]), flags);
    } else {
        ChangeVisibilitySetting(longsetting::kVFFirstTwoWay, static_cast<int32_t>(words[0]), flags);
        ChangeVisibilitySetting(longsetting::kVFSecondTwoWay, static_cast<int32_t>(words[1]), flags);
    }
    if (flags != 0) {
        GetApplicationServices().UpdateAllDocuments(flags);
    }
}

void CFolderComparisonView::OnShowUnchanged() {
    uint32_t flags = 0;
    ChangeVisibilitySetting(longsetting::kShowUnchanged, m_config.longs[longsetting::kShowUnchanged] ? 0 : 1,
                            flags);
    if (flags != 0) {
        GetApplicationServices().UpdateAllDocuments(flags);
    }
}

void CFolderComparisonView::OnShowHiddenItems() {
    if (CFolderComparisonDoc* document = GetFolderDocument()) {
        // This switch belongs to the document and not to the settings, so no update of all
        // documents goes out and the rule is applied right here.
        document->SetShowHiddenItems(!document->GetShowHiddenItems());
        ApplyVisibility(nullptr, true);
        m_list->DiscardChangeMap();
    }
}

void CFolderComparisonView::OnHideEmptyFolders() {
    CFolderComparisonDoc* document = GetFolderDocument();
    const std::shared_ptr<IndexedTree>& tree = m_list->GetResults();
    if (!document || !tree->firstRoot) {
        return;
    }
    wxBusyCursor wait;
    // The empty folders are gathered before the first one is hidden, so hiding cannot disturb the
    // search. The rule then runs once for all of them, and not at all if there were none.
    const std::vector<ResultNode*> folders = EmptyFolders(*tree);
    for (ResultNode* folder : folders) {
        document->HideFile(folder->GetRelativePath(), true);
    }
    if (!folders.empty()) {
        ApplyVisibility();
        m_list->DiscardChangeMap();
    }
}

void CFolderComparisonView::GetHideState(bool& someHiddenByUser, bool& applicable) const {
    // Both answers stay false unless a selected row decides otherwise, so without a document or a
    // selection the command does not apply.
    someHiddenByUser = applicable = false;
    CFolderComparisonDoc* document = GetFolderDocument();
    if (!document) {
        return;
    }
    std::vector<engine::PatternsScheme> schemes;
    LoadFilterSchemes(schemes, m_config.strings[stringsetting::kPatternFilterSchemes]);
    const VisibilityRule rule = MakeVisibilityRule(schemes);
    for (ResultNode* row : m_list->GetResults()->rows) {
        if (!m_list->IsRowSelected(row)) {
            continue;
        }
        // A row in the list may still be one the user has hidden, since such rows stay there while
        // hidden items are shown; only the rule can tell.
        const VisibilityResult result = rule.Evaluate(*row);
        if (result == VisibilityResult::Shown) {
            applicable = true;
        } else if (result == VisibilityResult::HiddenByUser) {
            // One such row settles both answers, so the loop ends. With two shown rows and one
            // hidden by the user selected, both are true and OnHideSelected reveals all three.
            someHiddenByUser = applicable = true;
            return;
        }
    }
}

void CFolderComparisonView::OnHideSelected() {
    CFolderComparisonDoc* document = GetFolderDocument();
    bool unhide = false;
    bool applicable = false;
    GetHideState(unhide, applicable);
    if (!document || !applicable) {
        return;
    }
    wxBusyCursor wait;
    // The selected rows are copied out first, so the loop that changes the document does not
    // depend on the list's rows or selection staying as they are.
    std::vector<ResultNode*> rows;
    for (ResultNode* row : m_list->GetResults()->rows) {
        if (m_list->IsRowSelected(row)) {
            rows.push_back(row);
        }
    }
    for (ResultNode* row : rows) {
        // A mixed selection goes one way: a single row hidden by the user turns the command into
        // revealing for every selected row.
        document->HideFile(row->GetRelativePath(), !unhide);
    }
    ApplyVisibility();
    m_list->DiscardChangeMap();
}

void CFolderComparisonView::RankAllModificationTimes() {
    const std::pair<int32_t, int32_t> tolerance{m_config.longs[longsetting::kTimestampTolerance],
                                                m_config.longs[longsetting::kTimestampDaylightSavings]};
    // The ranks depend on both settings, so nothing is done while the pair is the one last used.
    // With no results the pair is not remembered, so the ranking still takes place once there are
    // some.
    if (tolerance == m_rankedTolerance || !m_list->GetResults()->firstRoot) {
        return;
    }
    wxBusyCursor wait;
    m_rankedTolerance = tolerance;
    // The qualifier is needed to reach the free function; the bare name would find this method.
    konfa::RankAllModificationTimes(*m_list->GetResults(), tolerance.first, tolerance.second != 0);
    m_list->Refresh();
}

bool CFolderComparisonView::OnSelectionCommand(uint32_t id) {
    switch (static_cast<int>(id)) {
    case ID_EDIT_SELECT_ALL_FILES:
        // Shift is read when the command runs: held down, it adds to the selection instead of
        // replacing it.
        SelectRows(BulkSelection::AllFiles, ShiftDown());
        return true;
    case ID_EDIT_SELECT_CHANGED:
        SelectRows(BulkSelection::Changed, ShiftDown());
        return true;
    case ID_EDIT_SELECT_INSERTED_FILES:
        SelectRows(BulkSelection::Inserted, ShiftDown());
        return true;
    case ID_EDIT_SELECT_REMOVED_FILES:
        SelectRows(BulkSelection::Removed, ShiftDown());
        return true;
    case ID_EDIT_SELECT_INVERT:
        OnInvertFileSelection();
        return true;
    case ID_EDIT_SELECT:
        OnSelectDialog();
        return true;
    case ID_EDIT_VISIBILITY_FILTERS:
        OnVisibilityFilterDialog();
        return true;
    case ID_VIEW_SHOW_INSERTED_REMOVED:
        OnShowInsertedRemoved();
        return true;
    case ID_VIEW_SHOW_UNCHANGED:
        OnShowUnchanged();
        return true;
    case ID_ShowHidden:
        OnShowHiddenItems();
        return true;
    case ID_EDIT_HIDE_EMPTY_FOLDERS:
        OnHideEmptyFolders();
        return true;
    case ID_HideSelected:
        OnHideSelected();
        return true;
    default:
        // False tells the caller that the command is not one of these.
        return false;
    }
}

bool CFolderComparisonView::OnUpdateSelectionCommand(CommandState& state) {
    // Asks for a root in the tree and not for shown rows, so the commands stay available when the
    // filters hide everything.
    const bool rows = m_list->GetResults()->firstRoot != nullptr;
    switch (static_cast<int>(state.id)) {
    case ID_EDIT_SELECT_ALL_FILES:
    case ID_EDIT_SELECT_CHANGED:
    case ID_EDIT_SELECT_INSERTED_FILES:
    case ID_EDIT_SELECT_REMOVED_FILES:
    case ID_EDIT_SELECT_INVERT:
    case ID_EDIT_SELECT:
    case ID_EDIT_HIDE_EMPTY_FOLDERS:
    case ID_SelectRowsDrop:
    case ID_HideRevealDrop:
        state.enabled = rows;
        return true;
    case ID_EDIT_VISIBILITY_FILTERS:
        state.enabled = true;
        return true;
    // This works on the settings alone, so it is enabled even without results.
    case ID_VIEW_SHOW_INSERTED_REMOVED:
        state.enabled = true;
        state.checked = ShowsOneSidedRows(GetVisibilityWords());
        return true;
    case ID_VIEW_SHOW_UNCHANGED:
        state.enabled = true;
        state.checked = m_config.longs[longsetting::kShowUnchanged] != 0;
        return true;
    case ID_ShowHidden: {
        CFolderComparisonDoc* document = GetFolderDocument();
        state.enabled = document != nullptr;
        state.checked = document && document->GetShowHiddenItems();
        return true;
    }
    case ID_HideSelected: {
        bool someHiddenByUser = false;
        bool applicable = false;
        // The same evaluation as in OnHideSelected, so the tick agrees with what the command will
        // do: ticked means it reveals, unticked means it hides. It goes through the shown rows at
        // each query until it meets a selected one hidden by the user.
        GetHideState(someHiddenByUser, applicable);
        state.enabled = applicable;
        state.checked = someHiddenByUser;
        return true;
    }
    default:
        return false;
    }
}

} // namespace ondrix::konfa
