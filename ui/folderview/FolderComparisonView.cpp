// The window of a folder comparison: path fields over the list of rows and its change-map scroll bar.
#include "ui/folderview/FolderComparisonView.h"
#include "ui/reports/StatisticsDialog.h"

#include "documents/SideWriter.h"
#include "folderscan/operations/CopyFilesModel.h"
#include "folderscan/operations/MergeFilesItem.h"
#include "foundation/BufferedFileWriter.h"
#include "ui/folderview/CopyFilesDialogs.h"
#include "ui/framework/ClipboardText.h"
#include "ui/framework/ShellPaths.h"

#include "documents/FileComparisonDocBase.h"
#include "documents/UpdateHints.h"
#include "folderscan/ComparisonGroups.h"
#include "foundation/Conversions.h"
#include "foundation/DisplayText.h"
#include "foundation/Exceptions.h"
#include "foundation/ProgramArguments.h"
#include "foundation/StringIds.h"
#include "foundation/Url.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/ApplicationServices.h"
#include "ui/framework/DisplayMetrics.h"
#include "ui/framework/MenuItemIds.h"
#include "ui/framework/NewScrollBar.h"
#include "ui/framework/PanelComparisonView.h"
#include "ui/framework/ResourceSymbolTable.h"
#include "ui/framework/SideTitle.h"
#include "ui/framework/UiText.h"
#include "ui/framework/WxCanvas.h"
#include "ui/mainframe/DialogTexts.h"
#include "ui/mainframe/MainFrame.h"
#include "ui/mainframe/MessageBox.h"
#include "ui/mainframe/SmallDialogs.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>

namespace ondrix::konfa {

namespace {

constexpr int kListId = 2090;
constexpr int kScrollBarId = 1;
// Both timers belong to this window and raise the same event type. The ids are what the two Bind
// calls in the constructor use to tell a progress tick from an accessory tick.
constexpr int kJobTimerId = 3;
constexpr int kAccessoryTimerId = 2;
// The scroll bar's change buttons.
constexpr int kNextChangeButton = 2115;
// Swaps sides 2 and 3 and compares again.
constexpr int kPreviousChangeButton = 2279;
// The change flag of the settings that choose the list's columns.
constexpr uint32_t kColumnSettingsChanged = 0x10;
// The change flag of the settings that decide which rows show.
constexpr uint32_t kVisibilitySettingsChanged = 0x20;

// The copy commands: id, source side, target side, whether only a two-way view has it, whether only a
// three-way view has it.
struct CopyCommand {
    int id;
    int from;
    int to;
    bool twoWayOnly;
    bool threeWayOnly;
};
// OnCommand and OnUpdateCommand both search this table, so a new copy command needs just one row
// here to be carried out and enabled alike. Two ids may share a direction, as the first two rows
// do.
constexpr CopyCommand kCopyCommands[] = {
    {ID_CopyFirstSecond, 0, 1, false, false}, {ID_CopyFirstSecond2, 0, 1, false, false},
    {ID_CopyFirstThird, 0, 2, false, true},   {ID_CopyFirstThird2, 0, 2, false, true},
    {ID_CopySecondFirst, 1, 0, false, false}, {ID_CopySecondFirst2, 1, 0, false, false},
    {ID_CopySecondThird, 1, 2, false, true},  {ID_CopySecondThird2, 1, 2, false, true},
    {ID_CopyThirdFirst, 2, 0, false, true},   {ID_CopyThirdFirst2, 2, 0, false, true},
    {ID_CopyThirdSecond, 2, 1, false, true},  {ID_CopyThirdSecond2, 2, 1, false, true},
    {ID_CopyFromLeftDrop, 0, 1, true, false}, {ID_CopyFromRightDrop, 1, 0, true, false},
};

// The commands of the folder window's file operations: listed, disabled until those operations exist.
constexpr int kOperationCommands[] = {ID_CopyFirstPathToClipboard, ID_CopySecondPathToClipboard,
                                      ID_CopyThirdPathToClipboard, ID_FILE_SAVE, ID_WINDOW_NEW};

} // namespace

CFolderComparisonView::CFolderComparisonView(wxWindow* parent, CKonfaConfig& config)
    : CComparisonView(parent, config), m_jobTimer(this, kJobTimerId),
      m_accessoryTimer(this, kAccessoryTimerId) {
    // The saved state is read before the list exists because the header set up below takes its
    // mode and sort order from these members, not from the configuration again.
    m_threeWay = config.longs[longsetting::kThreeWayFolderComparison] != 0;
    m_accessoryShown = config.longs[longsetting::kShowFolderAccessoryView] != 0;
    m_sortOrder = config.longs[longsetting::kFolderSortOrder];
    // The scroll bar lies over the list's right edge: made after it, so it is above it.
    m_list = new CFolderListBox(this, kListId, config);
    m_scrollBar = new CNewScrollBar(this, kScrollBarId, 1);
    CFolderListBox::Header& header = m_list->GetHeader();
    header.listener = this;
    header.threeWay = m_threeWay;
    header.sortOrder = m_sortOrder;
    header.twoWayFractions = {UsableFraction(config.doubles[doublesetting::kTwoWayFolderWidth0], 0.5f),
                              UsableFraction(config.doubles[doublesetting::kTwoWayFolderWidth1], 0.5f)};
    for (int g = 0; g < 3; ++g) {
        header.threeWayFractions[static_cast<size_t>(g)] =
            UsableFraction(config.doubles[doublesetting::kThreeWayFolderWidth0 + g], 1 / 3.0f);
    }
    const int screen = wxGetDisplaySize().GetWidth();
    // The index is that of header.subColumnWidths: 0 to 2 for the groups of a two-way view, 3 to 5
    // for a three-way one. Each entry names the first of two neighbouring settings, and the second
    // is read as entry + 1 below. The -1 at index 2 stands for the third group that a two-way view
    // does not have.
    static constexpr int kWidthSettings[6] = {longsetting::kTwoWaySubColWidth00,
                                              longsetting::kTwoWaySubColWidth10,
                                              -1,
                                              longsetting::kThreeWaySubColWidth00,
                                              longsetting::kThreeWaySubColWidth10,
                                              longsetting::kThreeWaySubColWidth20};
    for (size_t pair = 0; pair < 6; ++pair) {
        if (kWidthSettings[pair] < 0) {
            continue;
        }
        // The stored widths are pixels of a plain display; a larger text gets wider columns.
        header.subColumnWidths[pair] = {
            ScaleSize(UsableColumnWidth(config.longs[kWidthSettings[pair]], 156, screen)),
            ScaleSize(UsableColumnWidth(config.longs[kWidthSettings[pair] + 1], 60, screen))};
    }
    m_list->SetSink(this);
    // TakeTree starts the visibility rule without waiting for it to reach the whole tree. This
    // hook completes it before the list walks the tree, so the walk does not meet rows the rule
    // has yet to decide on.
    m_list->SetBeforeTreeWalk([this] { FinishSlicedVisibility(); });
    // The list and the scroll bar refer to each other from here on. The destructor takes the
    // scroll bar's reference back before the windows go.
    m_list->SetScrollBar(m_scrollBar);
    m_scrollBar->SetDelegate(m_list);
    for (int field = 0; field < 3; ++field) {
        SetPathFieldCue(field, Text(stringid::kFolderFieldCue, u"Folder"));
    }
    static constexpr uint32_t kIndicators[] = {0, kPaneProgress, kSummaryPane};
    SetIndicators(kIndicators, 3);
    Bind(wxEVT_TIMER, &CFolderComparisonView::OnJobTimer, this, kJobTimerId);
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { UpdateAccessory(); }, kAccessoryTimerId);
    // The keyboard's browser keys, wherever the focus is in the view: refresh compares the folders again,
    // stop ends a running scan and is taken even when none runs.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        switch (event.GetKeyCode()) {
        case WXK_BROWSER_REFRESH:
            OnCommand(ID_VIEW_REFRESH);
            return;
        case WXK_BROWSER_STOP:
            if (CFolderComparisonDoc* document = GetFolderDocument();
                document && document->HasRunningJobs()) {
                OnCommand(ID_StopComparison);
            }
            return;
        default:
            event.Skip();
        }
    });
    SetFocusPanelWindow(GetPathField(0));
}

CFolderComparisonView::~CFolderComparisonView() {
    // A preview still open draws this view's rows: it goes first.
    m_printing.reset();
    m_jobTimer.Stop();
    m_accessoryTimer.Stop();
    // OpenComparisonGroup records this view with the services as the origin of the comparisons it
    // opens. The record must go before the view does, or it would keep a pointer to a destroyed
    // window.
    GetApplicationServices().ForgetFolderComparison(this);
    if (m_config.longs[longsetting::kShowFolderAccessoryView] != (m_accessoryShown ? 1 : 0)) {
        m_config.SetLong(longsetting::kShowFolderAccessoryView, m_accessoryShown ? 1 : 0);
    }
    // The widths are read from the list's header, so they have to be stored while the list still
    // exists. Child windows are destroyed by the base class, after this body has run.
    StoreColumnSettings();
    if (CFolderComparisonDoc* document = GetFolderDocument()) {
        // The document was given this view as its listener on the Refresh hint. It may outlive the
        // view, and a job ending later would otherwise report to an object that is gone.
        document->SetListener(nullptr);
    }
    m_scrollBar->SetDelegate(nullptr);
    CancelScans();
}

void CFolderComparisonView::StoreColumnSettings() {
    // The fractions are copied without a test, while the sort order goes through SetLong and is
    // written just when it differs from the stored value.
    const CFolderListBox::Header& header = m_list->GetHeader();
    m_config.doubles[doublesetting::kTwoWayFolderWidth0] = header.twoWayFractions[0];
    m_config.doubles[doublesetting::kTwoWayFolderWidth1] = header.twoWayFractions[1];
    for (int g = 0; g < 3; ++g) {
        m_config.doubles[doublesetting::kThreeWayFolderWidth0 + g] =
            header.threeWayFractions[static_cast<size_t>(g)];
    }
    if (m_config.longs[longsetting::kFolderSortOrder] != m_sortOrder) {
        m_config.SetLong(longsetting::kFolderSortOrder, m_sortOrder);
    }
}

CFolderComparisonDoc* CFolderComparisonView::GetFolderDocument() const {
    // The cast gives null both without a document and for a document of another type, so callers
    // test the result before they use it.
    return dynamic_cast<CFolderComparisonDoc*>(GetDocument());
}

int CFolderComparisonView::SetFolders(const std::u16string& url1, const std::u16string& url2,
                                      const std::u16string& url3, bool compareNow) {
    SetPathEditTexts(url1, url2, url3);
    // A third folder turns a two-way view into a three-way one, but an empty third folder does not
    // turn it back. That direction is handled by OnUpdate when it receives a FoldersChangedRecord.
    if (!url3.empty() && !m_threeWay) {
        // The accessory is closed while the view still has its old mode. The second argument plays
        // no part when hiding: ShowAccessory reads it only when its first one is true.
        ShowAccessory(false, true);
        SetThreeWay(true);
    }
    if (compareNow) {
        OnCompare();
    }
    return 1;
}

void CFolderComparisonView::OnCompare() {
    if (CFolderComparisonDoc* document = GetFolderDocument()) {
        // An explicit comparison drops a title set from outside. Enter in a path field goes
        // straight to CompareFolders and keeps that title.
        document->SetTitleOverride(u"");
    }
    CompareFolders();
}

std::u16string CFolderComparisonView::GetSidePathText(int side) const {
    // Sides beyond the third fall back to the first field. The text is normalised on each read, so
    // comparing, swapping and browsing work from the same form of a path whatever was typed.
    return base::NormalizeLocalPath(GetPathFieldText(side > 2 ? 0 : side));
}

void CFolderComparisonView::OnBrowseSide(int side) {
    static constexpr uint32_t kTitles[3] = {stringid::kChooseFirstFolder, stringid::kChooseSecondFolder,
                                            stringid::kChooseThirdFolder};
    static constexpr const char16_t* kFallbacks[3] = {u"Choose the First Folder", u"Choose the Second Folder",
                                                      u"Choose the Third Folder"};
    std::u16string folder;
    {
        wxBusyCursor wait;
        folder = BrowseForFolderUrl(
            this, GetSidePathText(side),
            Text(kTitles[static_cast<size_t>(side)], kFallbacks[static_cast<size_t>(side)]));
    }
    // A cancelled choice comes back empty and leaves the field as it was. Choosing a folder only
    // changes the path shown; no comparison is started here.
    if (!folder.empty()) {
        SetPanelPathBarContext(side, folder, 0);
    }
}

int CFolderComparisonView::SideOfOpenCommand(uint32_t id) const {
    // The result is a side from 0 to 2, or -1 for a command that opens nothing. Side 2 is returned
    // in a two-way view as well, so both callers add their own test of m_threeWay.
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
    case ID_FILE_OPEN: {
        // The side whose path field has the keyboard, else the first.
        wxWindow* focus = wxWindow::FindFocus();
        // Only the fields of the current mode are asked, so the hidden third field of a two-way
        // view cannot be the answer.
        for (int side = 0; side < (m_threeWay ? 3 : 2); ++side) {
            if (focus != nullptr && focus == GetPathField(side)) {
                return side;
            }
        }
        return 0;
    }
    default:
        return -1;
    }
}

void CFolderComparisonView::ResetForScan() {
    // The jobs are abandoned before the list and the document are emptied. In the other order a
    // running job could still deliver rows into results that have just been cleared.
    CancelScans();
    m_list->ClearResults();
    RecalcLayout();
    if (CFolderComparisonDoc* document = GetFolderDocument()) {
        document->ClearContents();
    }
}

void CFolderComparisonView::CompareFolders() {
    CFolderComparisonDoc* document = GetFolderDocument();
    if (!document) {
        return;
    }
    ResetForScan();
    // In a two-way view the third side is passed as empty even if its hidden field still holds
    // text from an earlier three-way comparison.
    document->SetFolders(GetSidePathText(0), GetSidePathText(1), m_threeWay ? GetSidePathText(2) : u"");
    // The folders compared go first in the path fields' history menus.
    std::vector<SideLocation> sides;
    for (const std::u16string& folder : document->GetFolders()) {
        if (!folder.empty()) {
            sides.push_back(SideLocation{folder});
        }
    }
    // The history takes a comparison, not a single folder, so it is left alone when fewer than two
    // sides are filled in.
    if (sides.size() >= 2) {
        GetApplicationServices().AddToFolderComparisonHistory(sides);
    }
    // A nonzero result means that there is work to wait for. The timer then polls its progress,
    // and the cursor set here stays until OnStop, OnResultsInstalled or OnScanEnded puts it back.
    if (document->StartScan() != 0) {
        SetCursor(wxCursor(wxCURSOR_ARROWWAIT));
        m_jobTimer.Start(kJobTimerInterval);
    }
}

// This much is shared by the reset before a scan, the stop command and the destructor, so it
// touches neither cursor nor status text. OnStop adds those for the user.
void CFolderComparisonView::CancelScans() {
    if (CFolderComparisonDoc* document = GetFolderDocument()) {
        document->AbandonComparisons();
    }
    m_jobTimer.Stop();
}

void CFolderComparisonView::OnStop() {
    CancelScans();
    SetCursor(wxNullCursor);
    CComparisonView::SetStatusText(Text(stringid::kComparisonStopped, u"Stopped."));
    CComparisonView::SetProgress(0);
    RecalcLayout();
}

void CFolderComparisonView::RecompareRows(int first, int second) {
    CFolderComparisonDoc* document = GetFolderDocument();
    // The swap exchanges the sides of nodes that a running job may still be filling in, so it is
    // refused until the jobs have ended.
    if (!document || document->HasRunningJobs()) {
        return;
    }
    // The existing tree is turned round in place, which spares listing the folders again. The
    // visibility rule runs afterwards because what it decides may depend on which side an item is
    // on.
    SwapTreeSides(*m_list->GetResults(), first, second);
    ApplyVisibility();
    std::array<std::u16string, 3> texts{GetSidePathText(0), GetSidePathText(1), GetSidePathText(2)};
    // Swapping sides 0 and 2 turns the fields A, B, C into C, B, A. The fields, the document and
    // the tree must all be swapped, or paths built from a row would name the wrong folder.
    std::swap(texts[static_cast<size_t>(first)], texts[static_cast<size_t>(second)]);
    SetPathEditTexts(texts[0], texts[1], texts[2]);
    // The document gets the swapped folders before any row is compared again, since the comparison
    // that follows works from them.
    document->SetFolders(texts[0], texts[1], m_threeWay ? texts[2] : u"");
    // With no file row displayed the swap stands and nothing is compared.
    if (document->RecompareRows(DisplayedFileRows(*m_list->GetResults())) != 0) {
        SetCursor(wxCursor(wxCURSOR_ARROWWAIT));
        m_jobTimer.Start(kJobTimerInterval);
    }
    m_list->DiscardChangeMap();
    m_list->Refresh();
}

void CFolderComparisonView::SetThreeWay(bool threeWay) {
    // The view and its list each keep the mode, so both are set before the layout below reads it.
    // The configuration is written only when the stored value differs.
    m_threeWay = threeWay;
    m_list->SetThreeWay(threeWay);
    if (m_config.longs[longsetting::kThreeWayFolderComparison] != (threeWay ? 1 : 0)) {
        m_config.SetLong(longsetting::kThreeWayFolderComparison, threeWay ? 1 : 0);
    }
    // In three-way mode the middle side is the base that the others are measured against, so its
    // empty field asks for a base folder.
    SetPathFieldCue(1, Text(threeWay ? stringid::kBaseFolderFieldCue : stringid::kFolderFieldCue,
                            threeWay ? u"Base folder" : u"Folder"));
    RecalcLayout();
    ApplyVisibility();
}

size_t CFolderComparisonView::CountSelectedItems() const {
    size_t count = 0;
    // This goes through the tree's row list, not down the nodes, so it counts the selected rows of
    // that list and nothing else.
    for (ResultNode* row : m_list->GetResults()->rows) {
        if (m_list->IsRowSelected(row)) {
            ++count;
        }
    }
    return count;
}

void CFolderComparisonView::TakeTree() {
    CFolderComparisonDoc* document = GetFolderDocument();
    if (!document || !document->GetTree()) {
        return;
    }
    // From here the list and the document share one tree. The other methods compare the two
    // pointers to find out whether the document has a newer tree that the list has yet to take.
    m_list->SetResults(document->GetTree());
    // The scan ranked the newest files with the tolerance set now.
    m_rankedTolerance = {m_config.longs[longsetting::kTimestampTolerance],
                         m_config.longs[longsetting::kTimestampDaylightSavings]};
    // Applying the rule to a large tree at once would hold up the window, so it is only started
    // here. FinishSlicedVisibility completes it wherever the code needs the final state: before a
    // command, before results are merged in and before a tree walk.
    StartSlicedVisibility();
    m_list->SortChildren(m_sortOrder, nullptr, false);
    m_list->DiscardChangeMap();
}

void CFolderComparisonView::UpdateResults(const std::shared_ptr<ComparisonInfo>& info) {
    CFolderComparisonDoc* document = GetFolderDocument();
    if (!document) {
        return;
    }
    // Finished rows may replace or remove nodes the rule has yet to reach.
    FinishSlicedVisibility();
    // The document merges the finished work into the tree and reports what it touched: the whole
    // tree, rows whose outcome changed, or folders whose children were replaced. The rest of the
    // method brings the list up to date with as little work as the report allows.
    CFolderComparisonDoc::ResultsUpdate update = document->UpdateResults(info);
    // The second test catches a tree that the document already had but the list has not seen.
    // Either way TakeTree sorts and filters the whole of it, so the row-by-row work below would
    // add nothing.
    if (update.treeTaken || (document->GetTree() && document->GetTree() != m_list->GetResults())) {
        CComparisonView::SetStatusText(u"Updating results...");
        TakeTree();
        return;
    }
    if (!update.Any()) {
        return;
    }
    const std::shared_ptr<IndexedTree>& tree = m_list->GetResults();
    tree->LockUpdates(true);
    // Rows are named by id and looked up again, since a node may have been removed by the merge.
    // FindNode then gives null and the row is passed over.
    for (uint32_t id : update.changedRows) {
        if (ResultNode* node = tree->FindNode(id); node && (m_sortOrder & 0xCC) != 0) {
            // The parent is queued, not sorted on the spot. The sorting waits for
            // ApplyPendingSorts below, after the visibility of the affected rows has been decided.
            m_list->QueueSort(node->parent);
        }
    }
    for (uint32_t id : update.replacedChildren) {
        if (ResultNode* node = tree->FindNode(id)) {
            // Replaced children are new nodes that the rule has never seen, so it is applied to
            // the folder's subtree and not just to the folder's own row.
            ApplyVisibility(node);
        }
    }
    // A compared row may now be unchanged or differ: the rule decides again.
    ApplyVisibilityToRows(update.changedRows);
    m_list->ApplyPendingSorts();
    m_list->DiscardChangeMap();
}

void CFolderComparisonView::OnJobTimer(wxTimerEvent&) {
    CFolderComparisonDoc* document = GetFolderDocument();
    // The timer stops itself when it finds nothing running, so a job that ended without a notice
    // cannot keep it ticking.
    if (!document || !document->HasRunningJobs()) {
        m_jobTimer.Stop();
        return;
    }
    RunningJobs::ShowProgress(*document->GetRunningJobs(), *this);
}

void CFolderComparisonView::OnTreeHandedOver() {
    CFolderComparisonDoc* document = GetFolderDocument();
    // This does the work of one timer tick at once, so the rows of a tree just handed over do not
    // wait for the next interval.
    if (document && document->HasRunningJobs()) {
        RunningJobs::ShowProgress(*document->GetRunningJobs(), *this);
    }
}

bool CFolderComparisonView::IsActiveComparison() {
    // A view on a hidden page counts as inactive, even though the window itself still exists and
    // may have jobs running.
    return IsShownOnScreen();
}

void CFolderComparisonView::OnJobProgress(int, const std::shared_ptr<ComparisonInfo>& info) {
    UpdateResults(info);
}

void CFolderComparisonView::OnResultsInstalled(bool retest) {
    CFolderComparisonDoc* document = GetFolderDocument();
    if (!document) {
        return;
    }
    // A tree that the list does not have yet is taken whole. For the tree it already shows, the
    // outcome of rows may have changed, so the visibility rule is applied again.
    if (document->GetTree() != m_list->GetResults()) {
        TakeTree();
    } else {
        ApplyVisibility();
    }
    CComparisonView::SetProgress(0);
    // One job's results may be installed while others still run. The timer and the waiting cursor
    // are given up only when the last of them is done.
    if (!document->HasRunningJobs()) {
        m_jobTimer.Stop();
        SetCursor(wxNullCursor);
    }
    // A client that asked to ignore errors reads them from the completion instead.
    if (!document->GetLastErrors().empty() && !document->GetIgnoreAllErrors()) {
        GetApplicationServices().ShowMessageBox(document->GetLastErrors(), 0x30, 129);
    }
    RecalcLayout();
    // The notice is put off until this handler has returned, so a client that reacts to it does
    // not re-enter the view halfway through. The document is fetched again inside because it may
    // have been closed by then.
    CallAfter([this, retest] {
        if (CFolderComparisonDoc* doc = GetFolderDocument()) {
            doc->NotifyAutomationEvents(retest, doc->GetLastResult());
        }
    });
    CComparisonView::SetStatusText(Text(stringid::kFolderComparisonComplete, u"Comparison complete."));
}

void CFolderComparisonView::OnScanEnded(bool retest, const std::u16string& errors) {
    // A job that ended without a result still ends for the automation client: with its error.
    CallAfter([this, retest] {
        if (CFolderComparisonDoc* doc = GetFolderDocument()) {
            // Setting the lowest bit makes the reported result nonzero whatever the last
            // comparison left behind: 0 is reported as 1 and 4 as 5.
            doc->NotifyAutomationEvents(retest, doc->GetLastResult() | 1u);
        }
    });
    m_jobTimer.Stop();
    SetCursor(wxNullCursor);
    CComparisonView::SetProgress(0);
    CFolderComparisonDoc* document = GetFolderDocument();
    // Errors are withheld only when a document is there and has asked for that. Without a document
    // they are shown.
    if (!errors.empty() && !(document && document->GetIgnoreAllErrors())) {
        GetApplicationServices().ShowMessageBox(errors, 0x30, 129);
    }
    CComparisonView::SetStatusText(Text(stringid::kComparisonStopped, u"Stopped."));
}

std::vector<wxWindow*> CFolderComparisonView::GetFocusChain() {
    // The position in this list matters beyond tabbing: UpdateAccessory remembers the focus as an
    // index into a view's chain and looks the same index up in the view that replaces it. Hidden
    // fields keep their places.
    return {GetPathField(0), GetPathField(1), GetPathField(2), m_list};
}

void CFolderComparisonView::LayoutChildren() {
    const wxSize client = GetClientSize();
    const int m = ScaleSize(8);
    const int header = GetPathBarHeight();
    const int scrollWidth = ScaleSize(16);
    const int listTop = header + 2 * m;
    // Three margins are taken off: above the fields, between fields and list, and below the list.
    // At a scale of one, a height of 600 with a path bar of 24 puts the list at 40 with a height
    // of 552, which leaves 8 pixels below it.
    const int listHeight = std::max(0, client.GetHeight() - header - 3 * m);
    const int listWidth = std::max(0, client.GetWidth() - 2 * m);
    m_list->SetSize(m, listTop, listWidth, listHeight);
    // The scroll bar covers the list's right edge inside its border.
    m_scrollBar->SetSize(m + listWidth - scrollWidth - 1, listTop + 1, scrollWidth,
                         std::max(0, listHeight - 2));
    // The scroll bar lies on top of the list instead of beside it, so it is raised again after the
    // resizing or the list could cover it.
    m_scrollBar->Raise();
    m_scrollBar->Show();
    m_list->DiscardChangeMap();

    // Each path field sits above its side's group of columns.
    CFolderListBox::Header& columns = m_list->GetHeader();
    // The groups are laid out within this rectangle, and the fields below are placed from the
    // groups. The right edge therefore has to be set first, then Layout called, then the loop run.
    columns.rect.right = m_list->ColumnAreaRight();
    columns.Layout(m_list->MarginWidth());
    // Group positions count from the list's client area, so the frame around it must be added. A
    // list 804 pixels wide with a client width of 800 has a border of 2 on each side.
    const int border = (m_list->GetSize().GetWidth() - m_list->GetClientSize().GetWidth()) / 2;
    const int groups = m_threeWay ? 3 : 2;
    for (int side = 0; side < 3; ++side) {
        wxTextCtrl* field = GetPathField(side);
        if (side >= groups) {
            field->Hide();
            continue;
        }
        const CFolderListBox::Header::Group& group = columns.GetGroup(side);
        // The first field starts at the list's edge and so also spans the list's margin; the
        // others start with their own group. On the right, every field but the last gives up one
        // margin as the gap to its neighbour.
        const int left = m + border + (side == 0 ? 0 : group.left);
        const int right = m + border + group.right - (side + 1 < groups ? m : 0);
        // GTK's entries need some width of their own, even before the window has its size.
        field->SetSize(left, m, std::max(ScaleSize(48), right - left), header);
        // A field hidden behind a title still gets its size and place first. DrawSideTitles takes
        // the title's frame from that rectangle.
        field->Show(SideShowsPathField(side));
    }
    Refresh();
    m_list->Update();
}

void CFolderComparisonView::CompareFromPathBar(int) {
    // Whichever side the request came from, the comparison covers all sides of the current mode,
    // so the argument is ignored.
    OnCompare();
}

void CFolderComparisonView::OnPathFieldEnter(int) {
    CompareFolders();
    // The keyboard moves on to the list, so the rows can be walked at once without leaving the
    // path field by hand.
    m_list->SetFocus();
}

void CFolderComparisonView::DrawSplitterDecorations(ICanvas& canvas, wxDC*, const Rect& rect) {
    // The background is filled first because the titles are drawn straight onto it; the other
    // order would wipe them out.
    FillViewBackground(canvas, rect);
    DrawSideTitles(canvas);
}

bool CFolderComparisonView::SideShowsPathField(int side) const {
    // A side outside the current mode shows neither field nor title, so callers need not test the
    // range themselves.
    if (side < 0 || side >= (m_threeWay ? 3 : 2)) {
        return false;
    }
    CFolderComparisonDoc* document = GetFolderDocument();
    return document == nullptr || document->GetSideTitles()[static_cast<size_t>(side)].empty();
}

void CFolderComparisonView::DrawSideTitles(ICanvas& canvas) {
    CFolderComparisonDoc* document = GetFolderDocument();
    auto resources = GetGlobalResources();
    if (document == nullptr || !resources) {
        return;
    }
    canvas.SelectFont(resources->GetImpl().uiFont);
    canvas.SetTextColour(ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)));
    const Colour shadow = ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    const Colour light = ColourOf(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
    for (int side = 0; side < (m_threeWay ? 3 : 2); ++side) {
        const std::u16string& title = document->GetSideTitles()[static_cast<size_t>(side)];
        if (title.empty()) {
            continue;
        }
        // The title stands where the side's path field would, in a sunken frame of the field's size.
        const wxRect field = GetPathField(side)->GetRect();
        const Rect frame{field.x, field.y, field.x + field.width, field.y + field.height};
        // Dark lines above and to the left with light ones below and to the right make the frame
        // look sunken. The bright lines are drawn one pixel inside, as the rectangle's right and
        // bottom lie just outside it.
        canvas.DrawLine(frame.left, frame.top, frame.right, frame.top, shadow, 1);
        canvas.DrawLine(frame.left, frame.top, frame.left, frame.bottom, shadow, 1);
        canvas.DrawLine(frame.left, frame.bottom - 1, frame.right, frame.bottom - 1, light, 1);
        canvas.DrawLine(frame.right - 1, frame.top, frame.right - 1, frame.bottom, light, 1);
        // The text keeps three pixels from the sides and one from the top and bottom, inside the
        // frame lines. In a very narrow window nothing is left and the title is skipped.
        const Rect inner{frame.left + 3, frame.top + 1, frame.right - 3, frame.bottom - 1};
        if (inner.Width() <= 0) {
            continue;
        }
        // The shortening measures with the canvas and the font selected above, so the result fits
        // the width as it will really be drawn.
        const std::u16string shown =
            ShortenTitleInMiddle(title, inner.Width(), [&canvas](std::u16string_view text) {
                return canvas.MeasureText(std::u16string(text)).width;
            });
        // The clip also holds back text that is too tall for the frame. It is lifted again before
        // the next side, whose frame lies outside it.
        canvas.SetClip(inner);
        canvas.DrawText(inner.left, inner.top + (inner.Height() - canvas.GetLineHeight()) / 2, shown);
        canvas.ResetClip();
    }
}

void CFolderComparisonView::OnUpdate(CView* sender, intptr_t hint, void* hintObject) {
    CComparisonView::OnUpdate(sender, hint, hintObject);
    CFolderComparisonDoc* document = GetFolderDocument();
    // This notice carries a record, so it is unpacked before the plain hints and returns without
    // reaching the switch.
    if (auto folders = UnpackUpdate<FoldersChangedRecord>(hint, hintObject)) {
        if (document) {
            const auto& urls = document->GetFolders();
            // Folders handed to the window name its mode: two of them make a three-way view two-way.
            if (urls[2].empty() && m_threeWay) {
                SetThreeWay(false);
            }
            // With compareNow false the paths and the mode are taken over but no scan starts.
            // OpenRowAsFolderComparison relies on this when it fills the new window from a copy of
            // the rows.
            SetFolders(urls[0], urls[1], urls[2], folders->compareNow);
        }
        return;
    }
    switch (UnpackUpdate(hint)) {
    case UpdateHint::Refresh:
        if (document) {
            // From the first Refresh on, the document reports finished jobs to this view. The
            // destructor withdraws it again.
            document->SetListener(this);
            const auto& folders = document->GetFolders();
            for (int side = 0; side < 3; ++side) {
                if (!folders[static_cast<size_t>(side)].empty()) {
                    SetPanelPathBarContext(side, folders[static_cast<size_t>(side)], 0);
                }
            }
            // Refresh only ever widens the view: a three-way document makes it three-way, while a
            // two-way document leaves the mode alone.
            if (document->IsThreeWay() && !m_threeWay) {
                SetThreeWay(true);
            }
            if (document->GetTree() && document->GetTree() != m_list->GetResults()) {
                TakeTree();
            }
        }
        m_list->GetHeader().showStamps = m_config.longs[longsetting::kShowFileStamps] != 0;
        m_list->GetHeader().showChanges = m_config.longs[longsetting::kShowChangesColumn] != 0;
        RecalcLayout();
        break;
    case UpdateHint::SettingsChanged: {
        m_list->GetHeader().showStamps = m_config.longs[longsetting::kShowFileStamps] != 0;
        m_list->GetHeader().showChanges = m_config.longs[longsetting::kShowChangesColumn] != 0;
        const auto settings = UnpackUpdate<SettingsChangedRecord>(hint, hintObject);
        // The visibility rule goes over the whole tree, so it is run again only when the record
        // says that its settings changed. Changes of columns or colours take the cheaper path
        // below.
        if (settings && (settings->changeFlags & kVisibilitySettingsChanged) != 0) {
            ApplyVisibility(nullptr, true);
        }
        RankAllModificationTimes();
        RecalcLayout();
        m_list->Refresh();
        break;
    }
    case UpdateHint::PanelTitles:
        // A side with a title shows it in place of its path field.
        RecalcLayout();
        Refresh();
        break;
    case UpdateHint::StopScan:
        OnStop();
        break;
    case UpdateHint::SubtreeResults:
        // A tree may reach the document without a scan of this window, as when a subtree is copied
        // from another one. The list takes it here because no job will announce it.
        if (document && document->GetTree() && document->GetTree() != m_list->GetResults()) {
            TakeTree();
            RecalcLayout();
            CComparisonView::SetStatusText(u"");
        }
        break;
    case UpdateHint::ThreeSides:
        if (!m_threeWay) {
            ShowAccessory(false, true);
            SetThreeWay(true);
        }
        break;
    case UpdateHint::TwoSides:
        // A view already in the requested mode is left untouched, which also leaves its accessory
        // open.
        if (m_threeWay) {
            ShowAccessory(false, false);
            SetThreeWay(false);
        }
        break;
    default:
        break;
    }
}

void CFolderComparisonView::ShowColumnSettings() {
    // The view sends itself the notice that a settings change would bring, so the columns are
    // updated along one path. The flag 0x10 does not contain the visibility bit 0x20, so the rows
    // are not filtered again.
    const ViewUpdate update = PackUpdate(SettingsChangedRecord{kColumnSettingsChanged});
    OnUpdate(nullptr, update.hint, update.object);
}

void CFolderComparisonView::RowsChanged() {
    m_list->DiscardChangeMap();
}

bool CFolderComparisonView::OpenRowAsFolderComparison(const ResultNode* node) {
    CFolderComparisonDoc* document = GetFolderDocument();
    if (!node || !document || !document->GetServices().templates) {
        return false;
    }
    std::array<std::u16string, 3> folders;
    // A linked folder may lead anywhere: the rows below it are scanned afresh rather than copied.
    bool rescan = false;
    for (int side = 0; side < (m_threeWay ? 3 : 2); ++side) {
        const size_t at = static_cast<size_t>(side);
        // An item that exists gives its own path. For a side without the folder the path is built
        // from that side's root, so /data/b with the relative part docs/img names
        // /data/b/docs/img, the place where the folder would be.
        std::u16string path = node->HasItem(side) ? node->items[at].GetFullPath() : std::u16string();
        if (path.empty()) {
            std::u16string relative;
            node->GetItemUrl(relative, document->GetFolders()[at], side);
            path = document->GetFolders()[at];
            base::Url::EnsureTrailingSeparator(path);
            path += relative;
        }
        rescan = rescan || node->IsLink(side);
        folders[at] = path;
    }
    CFolderComparisonDoc* drilled = OpenFolderComparisonWindow(folders);
    if (!drilled) {
        return false;
    }
    // The sort order is handed over before the new window has any rows, so they are sorted as in
    // this window when they arrive.
    if (auto* view = dynamic_cast<CFolderComparisonView*>(drilled->GetFirstView())) {
        view->SortOrderChanged(m_sortOrder);
    }
    // The flag decides who fills the new window. With rescan true it compares its folders itself;
    // with false it only shows the paths and receives a copy of the rows already known below this
    // node.
    drilled->UpdateAllViews(nullptr, PackUpdate(FoldersChangedRecord{rescan}));
    if (!rescan) {
        drilled->InstallSubtreeCopy(*node);
    }
    return true;
}

CFolderComparisonDoc*
CFolderComparisonView::OpenFolderComparisonWindow(const std::array<std::u16string, 3>& folders) {
    CFolderComparisonDoc* document = GetFolderDocument();
    if (!document || !document->GetServices().templates) {
        return nullptr;
    }
    auto* docTemplate = dynamic_cast<CKonfaDocTemplate*>(
        document->GetServices().templates->FindByTypeName(u"Konfa.FolderComparison"));
    // The new window opens in the main window that shows this one.
    auto* frame = dynamic_cast<IComparisonFrame*>(wxGetTopLevelParent(this));
    CDocument* created = docTemplate && frame ? docTemplate->CreateComparison(*frame) : nullptr;
    auto* opened = dynamic_cast<CFolderComparisonDoc*>(created);
    // A document of another type or one without a view is of no use here. It is closed again so
    // that it does not stay behind among the open documents.
    if (!opened || !opened->GetFirstView()) {
        if (created) {
            created->OnCloseDocument();
        }
        return nullptr;
    }
    // The new document has to know its folders before its views hear anything, since they read
    // them from it. No comparison starts here: both callers send a FoldersChangedRecord afterwards
    // and choose in it whether to scan.
    opened->SetFolders(folders[0], folders[1], folders[2]);
    // The new window takes this one's mode.
    opened->UpdateAllViews(nullptr, PackUpdate(m_threeWay ? UpdateHint::ThreeSides : UpdateHint::TwoSides));
    return opened;
}

bool CFolderComparisonView::OpenArchivesAsFolderComparison(const std::u16string& path1,
                                                           const std::u16string& path2,
                                                           const std::u16string& path3) {
    CFolderComparisonDoc* document = GetFolderDocument();
    if (!document) {
        return false;
    }
    wxBusyCursor wait;
    VirtualFileSystemRegistry& registry = document->GetRegistry();
    std::array<std::u16string, 3> folders{path1, path2, path3};
    std::array<bool, 3> archives{};
    for (size_t side = 0; side < folders.size(); ++side) {
        const std::u16string& path = folders[side];
        if (path.empty()) {
            continue;
        }
        try {
            const size_t slash = path.find_last_of(u'/');
            // The registry is given the path and the bare name, so /tmp/a.zip is asked about as
            // a.zip. A path without a slash serves as its own name.
            archives[side] =
                registry.IsArchiveFile(path, slash == std::u16string::npos ? path : path.substr(slash + 1));
        } catch (const base::Win32Exception&) {
            // A side that cannot be asked is no archive.
        }
    }
    // False without any archive tells the caller that nothing was opened and that it should go on
    // with an ordinary file comparison.
    if (std::none_of(archives.begin(), archives.end(), [](bool archive) { return archive; })) {
        return false;
    }
    // Each archive is compared as a folder through the archive file system, a local one too: the scan
    // lists local folders itself, where an archive file is no folder.
    for (size_t side = 0; side < folders.size(); ++side) {
        // Only the archives are wrapped, so an archive can be compared with a plain folder.
        // /tmp/a.zip becomes archive:(/tmp/a.zip) and its neighbour stays as it is.
        if (archives[side]) {
            folders[side] = u"archive:(" + folders[side] + u")";
        }
    }
    CFolderComparisonDoc* opened = OpenFolderComparisonWindow(folders);
    if (!opened) {
        return false;
    }
    opened->UpdateAllViews(nullptr, PackUpdate(FoldersChangedRecord{true}));
    return true;
}

void CFolderComparisonView::RowDoubleClicked(ResultNode* node) {
    // With the setting on, a folder row opens a window of its own and its expansion stays
    // unchanged. Otherwise the double click opens or closes the folder in place.
    if (node && node->HasFolderSide() && m_config.longs[longsetting::kDoubleClickToDrillDown] != 0) {
        OpenRowAsFolderComparison(node);
        return;
    }
    if (node && node->HasFolderSide()) {
        if (node->IsExpanded()) {
            m_list->Collapse(node);
        } else {
            m_list->Expand(node);
        }
    }
    if (node && !node->HasFolderSide()) {
        // The row under the pointer opens, whatever else is selected with it.
        if (!m_list->IsRowSelected(node)) {
            m_list->GetSelection().SetSelected(node, true);
        }
        OpenSelectedComparisons();
    }
}

int CFolderComparisonView::CountOpenFileComparisons() const {
    CFolderComparisonDoc* document = GetFolderDocument();
    int count = 0;
    if (document && document->GetServices().templates) {
        for (const auto& docTemplate : document->GetServices().templates->GetTemplates()) {
            for (CDocument* other : docTemplate->GetDocuments()) {
                // Documents are counted, not windows, and just those that compare files.
                // OpenSelectedComparisons measures this number against the view limit.
                count += dynamic_cast<CFileComparisonDocBase*>(other) != nullptr ? 1 : 0;
            }
        }
    }
    return count;
}

bool CFolderComparisonView::ActivateOpenComparison(const std::u16string& path1, const std::u16string& path2,
                                                   const std::u16string& path3) {
    CFolderComparisonDoc* document = GetFolderDocument();
    if (!document || !document->GetServices().templates) {
        return false;
    }
    for (const auto& docTemplate : document->GetServices().templates->GetTemplates()) {
        for (CDocument* other : docTemplate->GetDocuments()) {
            auto* comparison = dynamic_cast<CFileComparisonDocBase*>(other);
            if (!comparison || !comparison->IsComparingUrls(path1, path2, path3)) {
                continue;
            }
            auto* view = dynamic_cast<wxWindow*>(comparison->GetFirstView());
            wxWindow* host = view ? view->GetParent() : nullptr;
            // The view sits somewhere inside its comparison window, so the parents are climbed
            // until that window is found. The loop ends at null if there is none.
            while (host && !dynamic_cast<CComparisonWindow*>(host)) {
                host = host->GetParent();
            }
            auto* window = dynamic_cast<CComparisonWindow*>(host);
            auto* frame = window ? dynamic_cast<CMainFrame*>(wxGetTopLevelParent(window)) : nullptr;
            // A comparison shown inside another window (an accessory) is not one of the frame's own.
            if (!frame || window->GetView() != comparison->GetFirstView() ||
                dynamic_cast<CComparisonWindow*>(window->GetParent())) {
                // The search goes on instead of giving up, since another document may compare the
                // same paths in a window of its own.
                continue;
            }
            frame->ActivateComparisonWindow(window);
            frame->Raise();
            return true;
        }
    }
    return false;
}

bool CFolderComparisonView::OpenComparisonGroup(const std::u16string& path1, const std::u16string& path2,
                                                const std::u16string& path3) {
    wxBusyCursor wait;
    IApplicationServices& services = GetApplicationServices();
    const SideLocation locations[3] = {{path1}, {path2}, {path3}};
    CDocTemplate* docTemplate = services.FindDocTemplateForPaths(locations);
    if (!docTemplate) {
        return false;
    }
    // Whether a comparison was opened is judged by the number of documents before and after
    // loading. If it has not grown, there is no new document whose view could be recorded below.
    const size_t before = docTemplate->GetDocuments().size();
    // The caret goes to the first change, or where the comparison that moved on here asks for it.
    uint32_t flags = 0x8 | (m_navigationOrigin != 0 ? m_navigationOrigin : 0x800);
    // The two settings add one bit each. With both on and no navigation under way the value is 0x8
    // | 0x800 | 0x1 | 0x2, which is 0x80B.
    flags |= m_config.longs[longsetting::kCloseOnErrorOrNeitherFileFound] ? 0x1 : 0;
    flags |= m_config.longs[longsetting::kCloseOnNoDifferences] ? 0x2 : 0;
    services.LoadUrlsIntoComparison(docTemplate, locations, static_cast<int>(flags));
    if (docTemplate->GetDocuments().size() <= before) {
        return false;
    }
    if (CView* opened = docTemplate->GetDocuments().back()->GetFirstView()) {
        // This record ties the opened comparison to this folder window. It holds a pointer to this
        // view, which is why the destructor has the services forget it.
        services.RecordOpenedFromFolderComparison(opened, this);
        // Its first update told the state before the record was made.
        if (auto* panels = dynamic_cast<CPanelComparisonView*>(opened);
            panels && !panels->HasComparisonResult()) {
            panels->ShowStateMessage();
        }
    }
    std::vector<SideLocation> sides{SideLocation{path1}, SideLocation{path2}};
    if (!path3.empty()) {
        sides.push_back(SideLocation{path3});
    }
    services.AddToFileComparisonHistory(sides, 20);
    return true;
}

void CFolderComparisonView::GoToAdjacentItem(int direction, int side) {
    const ResultNode* before = m_list->GetFocusRow();
    // The origin packs the direction and the side into one value for OpenComparisonGroup.
    // Direction 1 with side 2 gives 0x1000 | (2 << 13), which is 0x5000.
    m_navigationOrigin = (direction == 1 ? 0x1000u : 0x800u) | (static_cast<uint32_t>(side & 3) << 13);
    if (direction == 1) {
        m_list->GoToPreviousChange();
    } else {
        m_list->GoToNextChange();
    }
    // An unmoved focus means that there was no further change in that direction, so nothing is
    // opened.
    if (m_list->GetFocusRow() != before) {
        OpenSelectedComparisons();
    }
    // The value applies to this one move. Left set, it would decide the caret position of
    // comparisons the user opens later by hand.
    m_navigationOrigin = 0;
}

int CFolderComparisonView::OpenSelectedComparisons() {
    wxBusyCursor wait;
    // The groups are gathered before anything is opened, because the loop deselects rows as it
    // goes and would otherwise change the set it is working through.
    const std::vector<ComparisonGroup> groups = CollectComparisonGroups(
        m_list->GetResults()->rows, [this](const ResultNode* node) { return m_list->IsRowSelected(node); });
    // The count is taken once and raised along the way, which saves going through all documents
    // again for each group.
    uint32_t openCount = static_cast<uint32_t>(CountOpenFileComparisons());
    int count = 0;
    bool stopped = false;
    const auto deselect = [this](const ComparisonGroup& group) {
        // A group is deselected once it has been dealt with. When the loop stops early, the rows
        // still selected are those left over, and the same command can be given again for them.
        for (ResultNode* node : group.nodes) {
            m_list->GetSelection().SetSelected(node, false);
        }
        m_list->Refresh();
    };
    for (const ComparisonGroup& group : groups) {
        if (stopped) {
            m_list->EnsureRowVisible(m_list->RowNumberOf(group.nodes.front()));
            break;
        }
        const std::u16string path1 = group.GetPath(0);
        const std::u16string path2 = group.GetPath(1);
        const std::u16string path3 = m_threeWay ? group.GetPath(2) : std::u16string();
        // Archives are tried first because they open as folders. They therefore meet neither the
        // question about large files nor the limit on open file comparisons.
        if (m_config.longs[longsetting::kArchiveComparisonLibrary] != 0 &&
            OpenArchivesAsFolderComparison(path1, path2, path3)) {
            deselect(group);
            ++count;
            continue;
        }
        const int large = FindLargeSide(group, m_config.longs[longsetting::kLargeFileThreshold]);
        if (large >= 0) {
            if (wxWindow* top = wxGetTopLevelParent(this)) {
                top->Raise();
            }
            std::u16string text = Text(stringid::kLargeFileQuestion,
                                       u"\"%1\" is a large file: comparing it may take a long time and much "
                                       u"memory.\n\nDo you want to compare it?");
            // A long name is shortened in the middle to 64 characters so that the message box
            // stays readable.
            const std::u16string name = base::AbbreviateMiddle(
                group.items[static_cast<size_t>(large)].GetBasename(), 64, Text(stringid::kEllipsis, u"..."));
            if (const size_t at = text.find(u"%1"); at != std::u16string::npos) {
                text.replace(at, 2, name);
            }
            const int answer = ShowMessageBox(this, ToWx(text), MB_ICONWARNING | MB_YESNOCANCEL,
                                              stringid::kLargeFileQuestion);
            // No skips this group and goes on with the next. Anything other than yes or no, such
            // as cancelling, ends the whole command and leaves the remaining rows selected.
            if (answer == IDNO) {
                deselect(group);
                continue;
            }
            if (answer != IDYES) {
                stopped = true;
                continue;
            }
        }
        // Files already being compared are brought to the front instead of opened twice. This
        // comes before the limit because it adds no window, so it works even when the limit has
        // been reached.
        if (ActivateOpenComparison(path1, path2, path3)) {
            deselect(group);
            ++count;
            continue;
        }
        // The comparison is unsigned, so a negative setting means no limit: -1 becomes 4294967295.
        if (openCount >= static_cast<uint32_t>(m_config.longs[longsetting::kViewLimit])) {
            if (!m_config.longs[longsetting::kDontShowLimitWarning]) {
                CLaunchWarningDialog dialog(this);
                dialog.DoModal();
                // The choice in the dialog is stored only when it changed. With the warning
                // switched off the limit still applies, just without a message.
                if (dialog.dontShowAgain != m_config.longs[longsetting::kDontShowLimitWarning]) {
                    m_config.SetLong(longsetting::kDontShowLimitWarning, dialog.dontShowAgain);
                }
            }
            stopped = true;
            continue;
        }
        OpenComparisonGroup(path1, path2, path3);
        deselect(group);
        ++count;
        ++openCount;
    }
    wxTheApp->WakeUpIdle();
    return count;
}

std::vector<ResultNode*> CFolderComparisonView::CollectSelectedTopRows() const {
    std::vector<ResultNode*> rows;
    const ResultNode* inside = nullptr;
    for (ResultNode* row : m_list->GetResults()->rows) {
        // Rows below a selected folder are passed over even if they are selected themselves, since
        // an operation on the folder covers them. With docs and docs/a.txt both selected, only
        // docs is returned. This relies on a folder coming before its contents in the row list.
        if (inside) {
            const ResultNode* up = row->parent;
            while (up && up != inside) {
                up = up->parent;
            }
            if (up) {
                continue;
            }
            // Climbing the parents did not meet the folder, so its rows are over and this row is
            // judged by its own selection again.
            inside = nullptr;
        }
        if (m_list->IsRowSelected(row)) {
            rows.push_back(row);
            inside = row;
        }
    }
    return rows;
}

bool CFolderComparisonView::DeleteSelectedItems() {
    CFolderComparisonDoc* document = GetFolderDocument();
    if (!document) {
        return false;
    }
    // A running scan is still reading the folders and filling the rows, so deleting is refused
    // with a message instead of silently.
    if (document->HasRunningJobs()) {
        ShowMessageBox(this,
                       ToWx(Text(stringid::kDeleteWhileScanning,
                                 u"Items cannot be deleted while the folder comparison is running.")),
                       MB_ICONINFORMATION, stringid::kDeleteWhileScanning);
        return false;
    }
    const std::vector<ResultNode*> rows = CollectSelectedTopRows();
    if (rows.empty()) {
        return false;
    }
    const auto& folders = document->GetFolders();
    size_t items = 0;
    for (ResultNode* row : rows) {
        for (int side = 0; side < 3; ++side) {
            // Items are counted per side, not per row: a file present on two sides counts as two,
            // since both copies would be moved. Sides without a folder do not count.
            items += !folders[static_cast<size_t>(side)].empty() && row->HasItem(side) ? 1 : 0;
        }
    }
    if (items == 0) {
        return false;
    }
    // The local file system moves items to the trash without a word of its own: the question is asked here.
    std::u16string question = Text(stringid::kMoveItemsToTrashQuestion, u"Move %1 item(s) to the trash?");
    if (const size_t at = question.find(u"%1"); at != std::u16string::npos) {
        question.replace(at, 2, base::ToWideFromString(std::to_string(items)));
    }
    if (ShowMessageBox(this, ToWx(question), MB_ICONQUESTION | MB_YESNO,
                       stringid::kMoveItemsToTrashQuestion) != IDYES) {
        return false;
    }
    wxBusyCursor wait;
    std::vector<uint32_t> affected;
    // Each side is handed over as one batch. The rows stay in place throughout; their new state
    // comes from the comparison at the end.
    for (int side = 0; side < 3; ++side) {
        const std::u16string& root = folders[static_cast<size_t>(side)];
        if (root.empty()) {
            continue;
        }
        std::vector<std::u16string> paths;
        for (ResultNode* row : rows) {
            if (row->HasItem(side)) {
                paths.push_back(row->items[static_cast<size_t>(side)].GetFullPath());
                // A row deleted on two sides comes by twice, and this test keeps its id in the
                // list once, so it is not compared again twice.
                if (std::find(affected.begin(), affected.end(), row->id) == affected.end()) {
                    affected.push_back(row->id);
                }
            }
        }
        if (paths.empty()) {
            continue;
        }
        try {
            document->DeleteSideItems(side, std::move(paths));
        } catch (const base::FileException& error) {
            ShowMessageBox(this, ToWx(error.GetShortMessage(stringid::kErrorShortTitled)), MB_ICONERROR);
            // A failure ends the deleting, so later sides are left alone. The rows gathered so far
            // are still compared again below, because part of the work may have been done.
            break;
        }
    }
    // The last affected row first, as the rows were gathered side by side.
    std::reverse(affected.begin(), affected.end());
    if (!affected.empty() && document->RecompareRows(affected) != 0) {
        SetCursor(wxCursor(wxCURSOR_ARROWWAIT));
        m_jobTimer.Start(kJobTimerInterval);
    }
    return true;
}

void CFolderComparisonView::CopyFilesBetweenSides(int from, int to) {
    // An empty destination means that the files go to the same relative place below the target
    // side's own root.
    RunCopyBatch(from, to, {});
}

std::vector<ResultNode*> CFolderComparisonView::CollectSelectedRows() const {
    std::vector<ResultNode*> rows;
    for (ResultNode* top : CollectSelectedTopRows()) {
        // The row and everything below it, whether its folders are open or not.
        for (ResultNode* node = top; node; node = node->Next(false, 1)) {
            // The walk follows tree order and would run on into the next sibling. Climbing to see
            // whether the node still lies under the top row is what ends it, and a row without
            // children ends it after itself.
            const ResultNode* up = node;
            while (up && up != top) {
                up = up->parent;
            }
            if (!up) {
                break;
            }
            rows.push_back(node);
        }
    }
    return rows;
}

void CFolderComparisonView::ToggleBookmarkFlag(uint8_t flag, uint8_t mask) {
    const std::vector<ResultNode*> rows = CollectSelectedRows();
    if (rows.empty()) {
        return;
    }
    const ResultNode* focus = m_list->GetFocusRow();
    // The focus row decides for the whole selection, so a mixed selection becomes uniform. If the
    // focus row has the flag it is cleared on all rows, otherwise, or without a focus row, it is
    // set on all.
    const uint8_t value = focus && (focus->GetType() & flag) != 0 ? 0 : flag;
    for (ResultNode* row : rows) {
        // The mask limits the change to the flag's own bits, and the row's comment is passed back
        // in because Set takes both together.
        row->Set(value, mask, row->GetComment());
    }
    m_list->DiscardChangeMap();
    m_list->Refresh();
    m_scrollBar->Refresh();
}

void CFolderComparisonView::OnBookmarkComment() {
    const std::vector<ResultNode*> rows = CollectSelectedRows();
    if (rows.empty()) {
        return;
    }
    CBookmarkComment dialog(this);
    // The dialog starts with the first comment found among the rows, so an existing one can be
    // edited. On OK that single text replaces the comments of all of them.
    for (const ResultNode* row : rows) {
        if (row->HasData() && !row->GetComment().empty()) {
            dialog.comment = row->GetComment();
            break;
        }
    }
    if (dialog.DoModal() != IDOK) {
        return;
    }
    for (ResultNode* row : rows) {
        // A comment also sets the bookmark, so a row with a comment can be found again by the
        // bookmark commands.
        row->Set(kRowBookmark, kRowBookmark, dialog.comment);
    }
    m_list->DiscardChangeMap();
    m_list->Refresh();
}

void CFolderComparisonView::DeleteAllRowMarks() {
    const std::shared_ptr<IndexedTree> tree = m_list->GetResults();
    // The nodes are walked instead of the row list, so marks inside closed folders are removed
    // too. The value 0 under the mask 0x7F clears the seven lower bits, and the empty text clears
    // the comment.
    for (ResultNode* node = tree ? tree->firstRoot : nullptr; node; node = node->Next(false, 1)) {
        node->Set(0, 0x7F, std::u16string());
    }
    m_list->DiscardChangeMap();
    m_list->Refresh();
    m_scrollBar->Refresh();
}

bool CFolderComparisonView::GoToMarkedRow(uint8_t mask, bool forward) {
    const std::shared_ptr<IndexedTree> tree = m_list->GetResults();
    if (!tree || !tree->firstRoot) {
        return false;
    }
    ResultNode* node = m_list->GetFocusRow();
    // The search starts one row past the focus. Starting on the focus row itself would find the
    // same mark again each time the command is repeated.
    if (node) {
        node = forward ? node->Next(true, 1) : node->Previous(true, 1);
    } else {
        // Without a focus row the search begins at the first row that is shown, and that row is
        // itself tested by the loop below.
        node = tree->firstRoot;
        while (node && !node->IsShown()) {
            node = node->Next(true, 3);
        }
    }
    for (; node; node = forward ? node->Next(true, 1) : node->Previous(true, 1)) {
        // One bit in common is enough, so a mask with several bits finds rows that carry any of
        // those marks.
        if ((node->GetType() & mask) != 0) {
            m_list->EnsureNodeVisible(node);
            m_list->MoveFocusTo(node, false, false);
            return true;
        }
    }
    // The bell tells the user that the search ran out. The focus stays where it was, so the
    // opposite direction can be tried from the same row.
    wxBell();
    return false;
}

void CFolderComparisonView::ShowItemInFolder(int side) {
    const ResultNode* focus = m_list->GetFocusRow();
    // A side where the focus row has no item has nothing to show, as for a file that exists on the
    // other side only.
    if (!focus || side < 0 || side > 2 || !focus->HasItem(side)) {
        return;
    }
    GetApplicationServices().ShowInFileBrowser(focus->items[static_cast<size_t>(side)].GetFullPath());
}

void CFolderComparisonView::RunProgram(int side) {
    RunProgramRequest request;
    const int sides = m_threeWay ? 3 : 2;
    // Two argument lines are built at once so that the dialog can offer either. For a row with
    // /a/x and /b/x and side 1, the line for all files holds both paths and the line for one file
    // holds /b/x.
    for (const ResultNode* row : CollectSelectedTopRows()) {
        for (int i = 0; i < sides; ++i) {
            if (!row->HasItem(i)) {
                continue;
            }
            // Each path quoted, so that the edited line splits back into whole paths: every item is its
            // own argument of the program, never a shell's text.
            const std::u16string quoted =
                base::QuoteProgramArgument(row->items[static_cast<size_t>(i)].GetFullPath()) + u" ";
            request.allFilesArguments += quoted;
            if (i == side) {
                request.oneFileArguments += quoted;
            }
        }
    }
    if (request.allFilesArguments.empty()) {
        return;
    }
    // A negative side stands for the command on every side. It matches no item above, so the line
    // for one file stays empty and its choice is disabled.
    request.oneFileDisabled = side < 0;
    RunProgramChoice choice;
    IApplicationServices& services = GetApplicationServices();
    if (services.ShowRunProgramDialog(this, request, choice)) {
        StartChosenProgram(services, choice);
    }
}

void CFolderComparisonView::CopyPathsToClipboard(int side) {
    if (side < 0 || side > 2) {
        return;
    }
    CopyTextToClipboard(CollectSelectedPaths(side));
}

std::u16string CFolderComparisonView::CollectSelectedPaths(int side) const {
    std::u16string text;
    for (const ResultNode* row : m_list->GetResults()->rows) {
        if (!m_list->IsRowSelected(row) || !row->HasItem(side)) {
            continue;
        }
        const std::u16string path = row->items[static_cast<size_t>(side)].GetFullPath();
        if (!path.empty()) {
            // The break goes in front of each path but the first, so the text has one path per
            // line and does not end with an empty one.
            text += (text.empty() ? u"" : u"\n") + path;
        }
    }
    return text;
}

void CFolderComparisonView::CopyFilesToFolder(int side) {
    CFolderComparisonDoc* document = GetFolderDocument();
    if (!document || document->HasRunningJobs()) {
        return;
    }
    const std::u16string folder = BrowseForFolderUrl(
        this, {}, Text(stringid::kCopyToFolderTitle, u"Copy the Selected Items to a Folder"));
    if (!folder.empty()) {
        // Source and target are the same side here. The chosen folder then replaces that side's
        // root as the destination, so relative places below it are kept.
        RunCopyBatch(side, side, folder);
    }
}

void CFolderComparisonView::RunCopyBatch(int from, int to, const std::u16string& destinationOverride) {
    CFolderComparisonDoc* document = GetFolderDocument();
    if (!document || document->HasRunningJobs() || from < 0 || from > 2 || to < 0 || to > 2) {
        return;
    }
    const auto& folders = document->GetFolders();
    // The model is shared so that it can be handed to the dialog and still be read here afterwards
    // for its marks.
    auto model = std::make_shared<CopyFilesModel>();
    model->SetSideRoots(folders[0], folders[1], folders[2]);
    for (ResultNode* row : CollectSelectedTopRows()) {
        // Only the top rows go into the plan, and rows without an item on the source side are left
        // out because there is nothing to copy.
        if (row->HasItem(from)) {
            model->plan.push_back(CopyFilesPlanEntry{CopyFilesOperation::kCopy, row, from, to});
        }
    }
    const bool askAlways = m_config.longs[longsetting::kPromptToReplaceFiles] != 0;
    bool ran = true;
    if (m_config.longs[longsetting::kDisplayCopyFilesDialog] != 0) {
        CCopyFilesDialog dialog(this, document->GetRegistry());
        dialog.model = model;
        model->askAlways = askAlways;
        dialog.destinationOverride = destinationOverride;
        dialog.DoModal();
        // The dialog can be closed without a run, in which case nothing changed on disk and the
        // rows are not compared again. Without the dialog, ran keeps its initial true.
        ran = dialog.operationRan;
    } else {
        model->PrepareRun();
        model->askAlways = askAlways;
        if (!destinationOverride.empty()) {
            // With the dialog the destination is passed on to it, where the user can still change
            // it. Here no one is asked, so it goes into the model directly before the run.
            model->SetSideRoot(to, destinationOverride);
        }
        CopyFilesProgress progress(this, *model, document->GetRegistry());
        progress.DoModal();
    }
    // Marks are taken over even if the batch was cancelled, because the operations done before
    // that have already left theirs.
    ApplyRowMarks(*model);
    if (ran) {
        RetestSelectedRows();
    }
}

void CFolderComparisonView::ApplyRowMarks(CopyFilesModel& model) {
    for (const CopyFilesRowMark& mark : model.TakeMarks()) {
        // The mask 0x7E leaves out bit 0x01, the one the bookmark commands search for. A batch
        // thus rewrites the marks of earlier operations but keeps the user's bookmark.
        mark.node->Set(static_cast<uint8_t>(mark.flags), 0x7E, mark.comment);
    }
    m_list->Refresh();
}

namespace {

// Merged files replace their targets whole, as a text window saves a side.
class FolderMergeWriter : public IMergeTargetWriter {
public:
    void Write(const std::u16string& url, const std::function<void(CBufferedFileWriter&)>& body) override {
        SideWriteOptions options;
        options.disableOverwriteChecks = true;
        options.refuseClosedFolder = true;
        WriteTextToUrl(url, body, options, nullptr);
    }
};

} // namespace

void CFolderComparisonView::PlanBatchedMerge(CopyFilesModel& model) {
    CFolderComparisonDoc* document = GetFolderDocument();
    // The document is used without a test, so callers must have made sure that there is one. Both
    // do so before they call.
    const auto& folders = document->GetFolders();
    model.SetSideRoots(folders[0], folders[1], folders[2]);
    model.settings = &m_config;
    std::vector<ResultNode*> rows;
    for (ResultNode* row : m_list->GetResults()->rows) {
        // Unlike a copy, a merge takes no folders: each selected file row is offered on its own,
        // and PlanThreeWayMerge decides what becomes of it.
        if (m_list->IsRowSelected(row) && row->IsFileRow()) {
            rows.push_back(row);
        }
    }
    IApplicationServices& services = GetApplicationServices();
    // The test lets only files through whose first two sides would open as a text comparison. The
    // third location is left empty, so it has no say in the choice.
    PlanThreeWayMerge(model, rows, [&services](const ResultNode& row) {
        SideLocation locations[3] = {SideLocation{row.items[0].GetFullPath()},
                                     SideLocation{row.items[1].GetFullPath()}, SideLocation{}};
        const CDocTemplate* docTemplate = services.FindDocTemplateForPaths(locations);
        return docTemplate && docTemplate->GetTypeName() == u"Konfa.FileComparison";
    });
}

void CFolderComparisonView::OnBatchedMerge() {
    CFolderComparisonDoc* document = GetFolderDocument();
    if (!document || !m_threeWay || document->HasRunningJobs()) {
        return;
    }
    CBatchedMergeDialog dialog(this, document->GetRegistry());
    FolderMergeWriter writer;
    // The model holds a plain pointer to the writer, so the writer has to stay alive until DoModal
    // has returned.
    dialog.model->mergeWriter = &writer;
    try {
        PlanBatchedMerge(*dialog.model);
    } catch (const base::Win32Exception&) {
        return;
    }
    // With nothing to merge, the dialog would show an empty list, so it is not opened at all.
    if (dialog.model->plan.empty()) {
        return;
    }
    const int result = dialog.DoModal();
    // The marks are applied before the result is looked at. A run that was cancelled may already
    // have merged some files, and their rows should say so.
    ApplyRowMarks(*dialog.model);
    if (result != IDOK) {
        return;
    }
    // The merged files differ from what the rows still show, so the comparison is started before
    // the user is asked about the log.
    RetestSelectedRows();
    if (ShowMessageBox(this, MessageText(stringid::kSaveMergeLogQuestion), MB_ICONWARNING | MB_YESNO,
                       stringid::kSaveMergeLogQuestion) != IDYES) {
        return;
    }
    CKonfaFileDialog chooser(false, wxT(".log"), MessageText(stringid::kMergeLogFileName),
                             wxFD_OVERWRITE_PROMPT, MessageText(stringid::kMergeLogFilter), this);
    chooser.SetTitle(MessageText(stringid::kSaveMergeLogTitle));
    if (chooser.DoModal() != IDOK) {
        return;
    }
    try {
        wxBusyCursor wait;
        WriteMergeLog(FromWx(chooser.GetPath()), dialog.model->log.Text());
    } catch (const base::Win32Exception& error) {
        ShowMessageBox(this, ToWx(error.GetShortMessage(stringid::kErrorShortNotice)), MB_ICONERROR);
    }
}

int CFolderComparisonView::RunThreeWayMerge(const std::u16string& logPath) {
    CFolderComparisonDoc* document = GetFolderDocument();
    if (!document) {
        return 0;
    }
    CopyFilesModel model;
    FolderMergeWriter writer;
    model.mergeWriter = &writer;
    // This runs without a dialog of its own and catches nothing: an error in planning or in
    // writing the log reaches the caller, where OnBatchedMerge handles both itself.
    PlanBatchedMerge(model);
    if (model.plan.empty()) {
        return 0;
    }
    {
        wxBusyCursor wait;
        // The plan runs on this thread, so the window does not respond until it is done.
        // CopyFilesProgress is the variant with a worker thread.
        RunCopyPlan(model, document->GetRegistry());
    }
    ApplyRowMarks(model);
    RetestSelectedRows();
    WriteMergeLog(logPath, model.log.Text());
    // The caller learns the number of conflicts. Zero also stands for an empty plan or a missing
    // document, and in those cases no log is written.
    return static_cast<int>(model.log.CountConflicts());
}

void CFolderComparisonView::WriteMergeLog(const std::u16string& path, const std::u16string& text) {
    // The text is encoded in full beforehand, so the function passed below only has to write the
    // finished bytes. It refers to them in place, and they last until WriteTextToUrl has returned.
    const std::string bytes = EncodeLogFile(text);
    SideWriteOptions options;
    options.disableOverwriteChecks = true;
    WriteTextToUrl(
        path, [&bytes](CBufferedFileWriter& writer) { writer.Write(bytes.data(), bytes.size()); }, options,
        nullptr);
}

void CFolderComparisonView::RetestSelectedRows() {
    CFolderComparisonDoc* document = GetFolderDocument();
    if (!document) {
        return;
    }
    std::vector<uint32_t> ids;
    // The ids of the top rows are enough, as with deleting and copying. The waiting cursor and the
    // timer start only if the document really found something to compare.
    for (ResultNode* row : CollectSelectedTopRows()) {
        ids.push_back(row->id);
    }
    if (!ids.empty() && document->RecompareRows(ids) != 0) {
        SetCursor(wxCursor(wxCURSOR_ARROWWAIT));
        m_jobTimer.Start(kJobTimerInterval);
    }
}

void CFolderComparisonView::ExpansionChanged(ResultNode* node) {
    // One folder opened or closed: the list mended its change map where the rows changed.
    if (!node) {
        RowsChanged();
    }
}

void CFolderComparisonView::FocusRowChanged(ResultNode*) {
    // Started again on every move: the accessory follows once the focus has rested.
    if (m_accessoryShown) {
        m_accessoryTimer.StartOnce(kAccessoryDelay);
    }
}

void CFolderComparisonView::OnInitialUpdate() {
    CComparisonView::OnInitialUpdate();
    if (m_accessoryShown) {
        // Once the window stands in its main window, which holds the accessory.
        CallAfter([this] {
            // Both conditions are tested again because this runs later: the accessory may have
            // been switched off or already made in the meantime.
            if (m_accessoryShown && !GetAccessory()) {
                UpdateAccessory();
            }
        });
    }
}

CComparisonWindow* CFolderComparisonView::GetHostWindow() const {
    // The view's direct parent is its comparison window. The result is null when it is placed in
    // anything else, and then there can be no accessory.
    return dynamic_cast<CComparisonWindow*>(GetParent());
}

CComparisonView* CFolderComparisonView::GetAccessory() const {
    CComparisonWindow* host = GetHostWindow();
    return host && host->GetPartner() ? host->GetPartner()->GetView() : nullptr;
}

void CFolderComparisonView::ShowAccessory(bool show, bool threeWay) {
    if (show) {
        // The flag must be set before the call, since UpdateAccessory returns at once while it is
        // false.
        m_accessoryShown = true;
        UpdateAccessory();
        if (CComparisonView* accessory = GetAccessory(); accessory && accessory->GetDocument()) {
            accessory->GetDocument()->UpdateAllViews(
                nullptr, PackUpdate(threeWay ? UpdateHint::ThreeSides : UpdateHint::TwoSides));
        }
        return;
    }
    if (!m_accessoryShown) {
        return;
    }
    if (CComparisonView* accessory = GetAccessory()) {
        CDocument* document = accessory->GetDocument();
        // The accessory may hold unsaved text. If the user cancels the question, it stays open and
        // the flag stays set, so the view and its state still agree.
        if (auto* base = dynamic_cast<CFileComparisonDocBase*>(document); base && !base->SaveModified()) {
            return;
        }
        wxBusyCursor wait;
        if (document) {
            // The document is closed before the window that held its view is dropped, so the view
            // is taken down along the usual path.
            document->OnCloseDocument();
        }
        GetHostWindow()->DropPartner();
    }
    // The flag is cleared and the timer stopped together, or a pending tick from an earlier focus
    // move would fire for an accessory that is gone.
    m_accessoryShown = false;
    m_accessoryTimer.Stop();
}

void CFolderComparisonView::UpdateAccessory() {
    // The update happens now, so a tick still waiting would only repeat it.
    m_accessoryTimer.Stop();
    CFolderComparisonDoc* document = GetFolderDocument();
    CComparisonWindow* host = GetHostWindow();
    auto* frame = dynamic_cast<IComparisonFrame*>(wxGetTopLevelParent(this));
    if (!m_accessoryShown || !document || !host || !frame || !document->GetServices().templates) {
        return;
    }
    CComparisonView* accessory = GetAccessory();
    // Where the keyboard was in the accessory, as a place in its focus order, to be found again in the
    // comparison that replaces it.
    int focusPlace = -1;
    if (wxWindow* focus = wxWindow::FindFocus(); accessory && focus) {
        const std::vector<wxWindow*> chain = accessory->GetFocusChain();
        for (size_t i = 0; i < chain.size() && focusPlace < 0; ++i) {
            if (chain[i] && (chain[i] == focus || chain[i]->IsDescendant(focus))) {
                focusPlace = static_cast<int>(i);
            }
        }
    }
    // Text comparison is the kind used when the focus row is no file. A file row replaces it below
    // with the template that fits its contents, if one is found.
    CDocTemplate* docTemplate = document->GetServices().templates->FindByTypeName(u"Konfa.FileComparison");
    SideLocation locations[3];
    bool open = false;
    // On a folder row, or without a focus row, open stays false: an accessory that exists keeps
    // what it shows, and a missing one is created empty.
    if (const ResultNode* row = m_list->GetFocusRow(); row && row->IsFileRow()) {
        for (int side = 0; side < 3; ++side) {
            const size_t at = static_cast<size_t>(side);
            locations[at].location = row->HasItem(side) ? row->items[at].GetFullPath() : std::u16string();
            // Archives open as folders, never in the accessory: it stays as it is.
            if (m_config.longs[longsetting::kArchiveComparisonLibrary] != 0 && row->HasItem(side) &&
                document->GetRegistry().IsArchiveFile(locations[at].location,
                                                      row->items[at].GetComparableBasename())) {
                return;
            }
        }
        if (CDocTemplate* fitting = GetApplicationServices().FindDocTemplateForPaths(locations)) {
            docTemplate = fitting;
        }
        open = true;
    }
    CDocument* current = accessory ? accessory->GetDocument() : nullptr;
    // A new comparison is made in two cases: there is none yet, or the file needs another kind of
    // view than the present one. Moving between two text files keeps the same window and just
    // loads other files into it.
    if (!accessory || (open && current && current->GetDocTemplate() != docTemplate)) {
        if (current) {
            auto* base = dynamic_cast<CFileComparisonDocBase*>(current);
            // A refusal to save ends the update, so the accessory keeps the user's text while the
            // list's focus has already moved on.
            if (base && !base->SaveModified()) {
                return;
            }
            current->OnCloseDocument();
        }
        auto* konfaTemplate = dynamic_cast<CKonfaDocTemplate*>(docTemplate);
        CDocument* made = konfaTemplate ? konfaTemplate->CreateEmbeddedComparison(*frame, host) : nullptr;
        if (!made || !made->GetFirstView()) {
            if (made) {
                made->OnCloseDocument();
            }
            host->DropPartner();
            return;
        }
        // The old pointer belonged to the view that has been closed, so the accessory is fetched
        // again before anything uses it.
        accessory = GetAccessory();
        if (accessory && focusPlace >= 0) {
            const std::vector<wxWindow*> chain = accessory->GetFocusChain();
            // Another kind of view may have fewer places in its focus order. If the remembered one
            // does not exist there, the keyboard is left where it is.
            if (static_cast<size_t>(focusPlace) < chain.size() && chain[static_cast<size_t>(focusPlace)]) {
                chain[static_cast<size_t>(focusPlace)]->SetFocus();
            }
        }
    }
    auto* panels = dynamic_cast<CPanelComparisonView*>(accessory);
    if (!open || !panels) {
        return;
    }
    // This asks about the comparison that is kept and about to be loaded with other files. One
    // that was closed above has already asked its own question.
    if (auto* base = dynamic_cast<CFileComparisonDocBase*>(panels->GetDocument());
        base && !base->SaveModified()) {
        return;
    }
    // The accessory shows as many sides as the folders, stacked or side by side as it was.
    const bool stacked = panels->IsStackedLayout();
    panels->OnCommand(static_cast<uint32_t>(m_threeWay
                                                ? (stacked ? ID_VIEW_THREE_WAY_HORZ : ID_VIEW_THREE_WAY)
                                                : (stacked ? ID_VIEW_SPLIT_HORZ : ID_VIEW_SPLIT_VERT)));
    // 0x400: in this window whatever kind the files are; 0x800 and 0x20 go on to the comparison.
    panels->OpenComparison(locations, 0xC20);
}

void CFolderComparisonView::FoldersDropped(const std::vector<std::u16string>& folders, int side) {
    CFolderComparisonDoc* document = GetFolderDocument();
    if (!document || folders.empty()) {
        return;
    }
    std::array<std::u16string, 3> sides = document->GetFolders();
    // One dropped folder replaces the side it was dropped on and leaves the others. Two or more
    // replace the whole set from the first side on, and folders beyond the third are ignored.
    if (folders.size() == 1) {
        sides[static_cast<size_t>(std::clamp(side, 0, 2))] = folders[0];
    } else {
        sides = {folders[0], folders[1], folders.size() > 2 ? folders[2] : std::u16string()};
    }
    // The document is changed first because the views read the folders from it when the notice
    // arrives. An empty third folder also takes a three-way view back to two sides there.
    document->SetFolders(sides[0], sides[1], sides[2]);
    document->UpdateAllViews(nullptr, PackUpdate(FoldersChangedRecord{true}));
}

bool CFolderComparisonView::FindRow(const std::u16string& text, bool matchCase, bool wholeWord,
                                    bool forward) {
    const std::shared_ptr<IndexedTree> tree = m_list->GetResults();
    // The search starts from the focus row, so repeating it moves from match to match. A match is
    // scrolled into view and given the focus without being opened.
    ResultNode* found =
        tree ? FindRowByName(tree->firstRoot, m_list->GetFocusRow(), text, matchCase, wholeWord, forward)
             : nullptr;
    if (!found) {
        return false;
    }
    m_list->EnsureNodeVisible(found);
    m_list->MoveFocusTo(found, false, false);
    return true;
}

bool CFolderComparisonView::FindNextRow(const std::u16string& text, bool matchCase, bool wholeWord) {
    return FindRow(text, matchCase, wholeWord, true);
}

bool CFolderComparisonView::FindPreviousRow(const std::u16string& text, bool matchCase, bool wholeWord) {
    return FindRow(text, matchCase, wholeWord, false);
}

bool CFolderComparisonView::FindNext(CFindTextDialog& dialog) {
    return FindNextRow(dialog.GetFindText(), dialog.matchCase, dialog.wholeWord);
}

bool CFolderComparisonView::FindPrevious(CFindTextDialog& dialog) {
    return FindPreviousRow(dialog.GetFindText(), dialog.matchCase, dialog.wholeWord);
}

void CFolderComparisonView::OnFind() {
    // The toolkit destroys dialogs, never the stack.
    auto* dialog = new CFindTextDialog(this);
    dialog->sink = this;
    dialog->matchCase = m_config.longs[longsetting::kSearchMatchCase] != 0;
    dialog->wholeWord = m_config.longs[longsetting::kSearchWholeWord] != 0;
    dialog->DoModal();
    // The options are kept whatever the outcome; the dialog kept the text's history.
    if ((m_config.longs[longsetting::kSearchMatchCase] != 0) != dialog->matchCase) {
        m_config.SetLong(longsetting::kSearchMatchCase, dialog->matchCase ? 1 : 0);
    }
    if ((m_config.longs[longsetting::kSearchWholeWord] != 0) != dialog->wholeWord) {
        m_config.SetLong(longsetting::kSearchWholeWord, dialog->wholeWord ? 1 : 0);
    }
    // The dialog's fields are read above, so destroying it has to come last.
    dialog->Destroy();
    m_list->SetFocus();
}

void CFolderComparisonView::FindAgain(bool forward) {
    const std::u16string text = m_config.strings[stringsetting::kSearchHistory];
    const bool matchCase = m_config.longs[longsetting::kSearchMatchCase] != 0;
    const bool wholeWord = m_config.longs[longsetting::kSearchWholeWord] != 0;
    // The stored options are used, so the repeated search matches as the last one in the dialog
    // did. The bell is the sole sign of a failure.
    if (!FindRow(text, matchCase, wholeWord, forward)) {
        wxBell();
    }
}

void CFolderComparisonView::ShowSideProperties(int side) {
    std::vector<std::u16string> paths;
    std::u16string folder;
    m_list->CollectSelectedItems(side, true, paths, folder);
    // Properties are shown for exactly one item. Without a handler to show them nothing happens,
    // and OnUpdateCommand disables the entry on the same two conditions.
    if (paths.size() == 1 && m_showProperties) {
        m_showProperties(paths[0]);
    }
}

void CFolderComparisonView::SetPrinting(std::unique_ptr<IFolderViewPrinting> printing) {
    m_printing = std::move(printing);
}

bool CFolderComparisonView::CanPrint() const {
    CFolderComparisonDoc* document = GetFolderDocument();
    // A running job could change the rows while pages are being laid out, so printing waits until
    // it is done.
    return m_printing && document && !document->HasRunningJobs() && !m_list->GetResults()->rows.empty();
}

bool CFolderComparisonView::Print(bool showPrinterDialog) {
    if (!CanPrint()) {
        return false;
    }
    wxBusyCursor wait;
    return m_printing->Print(showPrinterDialog ? IFolderViewPrinting::Kind::Dialog
                                               : IFolderViewPrinting::Kind::Direct);
}

std::vector<SidePopupEntry> CFolderComparisonView::BuildRowMenuEntries(int side) {
    // The side can come from a click past the last group, so it is brought into the current mode:
    // 2 becomes 1 in a two-way view.
    side = std::clamp(side, 0, m_threeWay ? 2 : 1);
    // Adding the side to a command for the first side relies on the three ids being consecutive.
    // OnCommand turns them back into a side by subtraction, so neither may be renumbered alone.
    const uint32_t offset = static_cast<uint32_t>(side);
    // Copying to each other side: 33017/33018 from the first, 33021/33023 from the second, 33024/33026 from
    // the third; a two-way view has no third side to copy to.
    static constexpr uint32_t kCopyTo[3][3] = {{0, ID_CopyFirstSecond, ID_CopyFirstThird},
                                               {ID_CopySecondFirst, 0, ID_CopySecondThird},
                                               {ID_CopyThirdFirst, ID_CopyThirdSecond, 0}};
    static constexpr uint32_t kCopyToText[3] = {
        stringid::kRowPopupCopyToFirst, stringid::kRowPopupCopyToSecond, stringid::kRowPopupCopyToThird};
    static constexpr const char16_t* kCopyToFallback[3] = {
        u"Copy to &First Folder", u"Copy to &Second Folder", u"Copy to &Third Folder"};
    static constexpr uint32_t kCopyPaths[3] = {ID_CopyFirstPathToClipboard, ID_CopySecondPathToClipboard,
                                               ID_CopyThirdPathToClipboard};
    std::vector<SidePopupEntry> entries;
    SidePopupEntry desktop;
    desktop.label = Text(stringid::kSidePopupOpenWith, u"Open &With");
    desktop.desktopSubmenu = true;
    // The order of the first four entries matters to ShowRowMenu, which removes this submenu and
    // the separator in fourth place by position when there is no desktop menu.
    entries.push_back(desktop);
    entries.push_back({ID_POPUP_SHOW_IN_EXPLORER1 + offset,
                       Text(stringid::kRowPopupShowInFileManager, u"Show in File Ma&nager")});
    entries.push_back(
        {ID_POPUP_FOLDER_RUN1 + offset, Text(stringid::kSidePopupRunProgram, u"&Run a Program...")});
    entries.push_back({});
    entries.push_back({ID_EDIT_COMPARE_SELECTED, Text(stringid::kRowPopupCompare, u"&Compare")});
    entries.push_back({});
    for (int to = 0; to < (m_threeWay ? 3 : 2); ++to) {
        if (const uint32_t id = kCopyTo[side][to]; id != 0) {
            entries.push_back({id, Text(kCopyToText[to], kCopyToFallback[to])});
        }
    }
    entries.push_back(
        {ID_CopyFromFirstToOther + offset, Text(stringid::kRowPopupCopyToFolder, u"Copy to F&older...")});
    entries.push_back({kCopyPaths[side], Text(stringid::kRowPopupCopyPaths, u"Copy &Paths")});
    entries.push_back({ID_EDIT_DELETE_SELECTED_ITEMS, Text(stringid::kRowPopupDelete, u"&Delete...")});
    entries.push_back({});
    entries.push_back({ID_HideSelected, Text(stringid::kRowPopupHide, u"&Hide")});
    entries.push_back({ID_EDIT_RETEST_SELECTED, Text(stringid::kRowPopupCompareAgain, u"Compare A&gain")});
    SidePopupEntry stamps{ID_EDIT_TIMESTAMPS, Text(stringid::kRowPopupShowFileStamps, u"Show Fi&le Stamps")};
    stamps.checkable = true;
    entries.push_back(stamps);
    entries.push_back({});
    SidePopupEntry bookmark{ID_EDIT_TOGGLE_BOOKMARK, Text(stringid::kSidePopupBookmark, u"&Bookmark")};
    bookmark.checkable = true;
    entries.push_back(bookmark);
    entries.push_back(
        {ID_EDIT_BOOKMARK_COMMENT, Text(stringid::kRowPopupEditComment, u"Bookmark Co&mment...")});
    SidePopupEntry resolved{ID_EDIT_MARK_RESOLVED, Text(stringid::kRowPopupMarkResolved, u"Mark Resol&ved")};
    resolved.checkable = true;
    entries.push_back(resolved);
    entries.push_back(
        {ID_POPUP_FOLDER_RUNALL, Text(stringid::kRowPopupRunOnAllSides, u"Run a Program on &Every Side...")});
    entries.push_back({});
    entries.push_back(
        {ID_EDIT_PROPERTIES_FIRST + offset, Text(stringid::kRowPopupProperties, u"Propert&ies...")});
    // Each entry asks OnUpdateCommand for its state, so this menu and the main menu agree.
    // Separators and the submenu have no id and are skipped.
    for (SidePopupEntry& entry : entries) {
        if (entry.id == 0) {
            continue;
        }
        CommandState state{entry.id};
        OnUpdateCommand(state);
        entry.enabled = state.enabled;
        entry.checked = state.checked;
    }
    return entries;
}

void CFolderComparisonView::ShowRowMenu(int side, int x, int y) {
    wxMenu* desktop = nullptr;
    std::unique_ptr<wxMenu> menu = MakeSidePopupMenu(BuildRowMenuEntries(side), desktop);
    wxWindow* owner = wxGetTopLevelParent(m_list);
    if (owner == nullptr || desktop == nullptr) {
        return;
    }
    // The point is given in the list's coordinates, but the menu opens on the top window, so it
    // goes by way of screen coordinates.
    const wxPoint point = owner->ScreenToClient(m_list->ClientToScreen(wxPoint(x, y)));
    // With a shell menu available, that handler adds the desktop's entries and shows the menu
    // itself. It needs the names of the selected items and the folder they lie in.
    if (m_showShellMenu) {
        std::vector<std::u16string> names;
        std::u16string folder;
        m_list->CollectSelectedItems(std::clamp(side, 0, m_threeWay ? 2 : 1), false, names, folder);
        m_showShellMenu(owner, point, *menu, *desktop, folder, names);
        return;
    }
    // Without the desktop: neither its submenu nor the separator after the entries that go with it.
    menu->Destroy(menu->FindItemByPosition(3));
    // The separator at position 3 was removed first. Had the submenu at 0 gone before it, the
    // separator would have moved up to position 2.
    menu->Destroy(menu->FindItemByPosition(0));
    owner->PopupMenu(menu.get(), point);
}

void CFolderComparisonView::ShowRowMarkMenu(ResultNode* node, int x, int y) {
    if (node == nullptr) {
        return;
    }
    wxMenu menu;
    menu.Append(MenuItemId(ID_BOOKMARKPOPUP_COMMENT),
                ToWx(Text(stringid::kRowPopupEditComment, u"Bookmark Co&mment...")));
    if (m_list->GetPopupMenuSelectionFromUser(menu, wxPoint(x, y)) != MenuItemId(ID_BOOKMARKPOPUP_COMMENT)) {
        return;
    }
    // The row may have gone while the menu was open.
    const auto& rows = m_list->GetResults()->rows;
    // The node's address is only compared with those in the list and not followed, so this test
    // works even when the node no longer exists.
    if (std::find(rows.begin(), rows.end(), node) == rows.end()) {
        return;
    }
    CBookmarkComment dialog(this);
    dialog.comment = node->GetComment();
    if (dialog.DoModal() != IDOK) {
        return;
    }
    // The marks stay; only the comment changes.
    node->Set(0, 0, dialog.comment);
    m_list->Refresh();
}

void CFolderComparisonView::SelectAll(bool keep) {
    SelectRows(BulkSelection::AllFiles, keep);
}

void CFolderComparisonView::SortOrderChanged(int32_t order) {
    if (order == m_sortOrder) {
        return;
    }
    m_sortOrder = order;
    // The header keeps its own copy of the order for its display, so both are changed before the
    // sort.
    m_list->GetHeader().sortOrder = order;
    wxBusyCursor wait;
    // Order 0 still sorts: folders first, then by name.
    m_list->SortChildren(order, nullptr, true);
    m_list->DiscardChangeMap();
}

bool CFolderComparisonView::OnCommand(uint32_t id) {
    // A command may read or change any row of the tree.
    FinishSlicedVisibility();
    CFolderComparisonDoc* document = GetFolderDocument();
    // Commands are tried in turn: selection, opening a side, the switch, the copy table, then the
    // base class. True means that the command was taken, even if it had nothing to do in the
    // present state.
    if (OnSelectionCommand(id)) {
        return true;
    }
    if (const int side = SideOfOpenCommand(id); side >= 0) {
        // The command for the third side is taken but has no effect in a two-way view, where that
        // field is hidden.
        if (side < 2 || m_threeWay) {
            OnBrowseSide(side);
        }
        return true;
    }
    switch (static_cast<int>(id)) {
    case ID_VIEW_REFRESH:
        OnCompare();
        return true;
    case ID_StopComparison:
        OnStop();
        return true;
    case ID_REPORT:
        OnReport();
        return true;
    case ID_VIEW_COMPARISONSTATISTICS:
        if (HasStatistics())
            ShowStatisticsWindow(this, this);
        return true;
    // View > Swap Files serves the folder window too.
    case ID_SWAP_FOLDERS:
    case ID_PopupSwap:
        RecompareRows(0, 1);
        return true;
    case ID_SWAP_FT_FOLDERS:
    case ID_PopupSwap13:
        RecompareRows(0, 2);
        return true;
    case ID_SWAP_ST_FOLDERS:
    case ID_PopupSwap23:
        RecompareRows(1, 2);
        return true;
    case ID_EDIT_NEXT_CHANGE:
    case kNextChangeButton:
        m_list->GoToNextChange();
        return true;
    case ID_EDIT_PREV_CHANGE:
    case kPreviousChangeButton:
        m_list->GoToPreviousChange();
        return true;
    case ID_EDIT_EXPAND_ALL:
        m_list->ExpandAll();
        return true;
    case ID_EDIT_COLLAPSE_ALL:
        m_list->CollapseAll();
        return true;
    case ID_EDIT_SELECT_ALL_FILES:
        // Holding Shift while the command is given is passed on as the request to keep the present
        // selection.
        SelectAll(wxGetKeyState(WXK_SHIFT));
        return true;
    case ID_EDIT_DESELECT_ALL:
        m_list->GetSelection().Clear();
        m_list->Refresh();
        return true;
    case ID_EDIT_COMPARE_SELECTED:
        OpenSelectedComparisons();
        return true;
    case ID_EDIT_RETEST_SELECTED:
        RetestSelectedRows();
        return true;
    case ID_EDIT_DELETE_SELECTED_ITEMS:
        DeleteSelectedItems();
        return true;
    // Alt+Right and Alt+Left, which copy a change in a file comparison, copy the selected items here.
    case ID_REPLACE_RIGHT:
        CopyFilesBetweenSides(0, 1);
        return true;
    case ID_REPLACE_LEFT:
        CopyFilesBetweenSides(1, 0);
        return true;
    case ID_EDIT_MERGE_INTO_BASE:
        OnBatchedMerge();
        return true;
    case ID_EDIT_MARK_RESOLVED:
        ToggleBookmarkFlag(kRowMarkResolved, kRowMarkResolvedMask);
        return true;
    case ID_EDIT_TOGGLE_BOOKMARK:
        ToggleBookmarkFlag(kRowBookmark, kRowBookmark);
        return true;
    case ID_EDIT_DELETE_BOOKMARKS:
        DeleteAllRowMarks();
        return true;
    case ID_EDIT_BOOKMARK_COMMENT:
        OnBookmarkComment();
        return true;
    case ID_EDIT_NEXT_BOOKMARK:
    case ID_EDIT_PREVIOUS_BOOKMARK:
        // Three pairs of commands share one search and differ in the mask: 0x01 here, 0x1E for
        // edits and 0x20 for conflicts. The id itself tells the direction.
        GoToMarkedRow(0x01, id == ID_EDIT_NEXT_BOOKMARK);
        return true;
    case ID_EDIT_NEXT_EDIT:
    case ID_EDIT_PREVIOUS_EDIT:
        // The mask 0x1E covers the four bits 0x02 to 0x10, so a row with any one of them is a
        // match.
        GoToMarkedRow(0x1E, id == ID_EDIT_NEXT_EDIT);
        return true;
    case ID_EDIT_NEXT_CONFLICT:
    case ID_EDIT_PREVIOUS_CONFLICT:
        GoToMarkedRow(0x20, id == ID_EDIT_NEXT_CONFLICT);
        return true;
    case ID_FILE_SAVE_COMPARISON:
        if (document && document->GetTree()) {
            SaveComparison(Text(stringid::kFolderComparisonFileName, u"Folder Comparison.cmp7"),
                           Text(stringid::kSaveFolderComparisonAs, u"Save Folder Comparison As"));
        }
        return true;
    case ID_EDIT_PROPERTIES_FIRST:
    case ID_EDIT_PROPERTIES_SECOND:
    case ID_EDIT_PROPERTIES_THIRD:
        // The ids of the three sides follow one another, so the difference from the first is the
        // side from 0 to 2.
        ShowSideProperties(static_cast<int>(id) - ID_EDIT_PROPERTIES_FIRST);
        return true;
    // The Edit menu's find entries find rows here.
    case ID_EDIT_FOLDER_FIND:
    case ID_EDIT_FIND:
        OnFind();
        return true;
    case ID_EDIT_FOLDER_FIND_AGAIN:
    case ID_EDIT_FIND_AGAIN:
        FindAgain(true);
        return true;
    case ID_EDIT_FOLDER_FIND_BACK:
    case ID_EDIT_FIND_BACK:
        FindAgain(false);
        return true;
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_DIRECT:
    case ID_FILE_PRINT_PREVIEW:
        if (CanPrint()) {
            wxBusyCursor wait;
            m_printing->Print(id == ID_FILE_PRINT           ? IFolderViewPrinting::Kind::Dialog
                              : id == ID_FILE_PRINT_PREVIEW ? IFolderViewPrinting::Kind::Preview
                                                            : IFolderViewPrinting::Kind::Direct);
        }
        return true;
    case ID_FILE_PRINTSELECTION:
        if (m_list->GetSelection().HasSelection()) {
            OnPrintSelectedComparisons();
        }
        return true;
    case ID_POPUP_SHOW_IN_EXPLORER1:
    case ID_POPUP_SHOW_IN_EXPLORER2:
    case ID_POPUP_SHOW_IN_EXPLORER3:
        ShowItemInFolder(static_cast<int>(id) - ID_POPUP_SHOW_IN_EXPLORER1);
        return true;
    // The File menu's Run Program entries and the folder list's own.
    case ID_POPUP_RUN1:
    case ID_POPUP_RUN2:
    case ID_POPUP_RUN3:
        RunProgram(static_cast<int>(id) - ID_POPUP_RUN1);
        return true;
    case ID_POPUP_FOLDER_RUN1:
    case ID_POPUP_FOLDER_RUN2:
    case ID_POPUP_FOLDER_RUN3:
        RunProgram(static_cast<int>(id) - ID_POPUP_FOLDER_RUN1);
        return true;
    case ID_POPUP_RUNALL:
    case ID_POPUP_FOLDER_RUNALL:
        // The value -1 stands for no particular side and gives the program the items of every
        // side.
        RunProgram(-1);
        return true;
    case ID_CopyFirstPathToClipboard:
        CopyPathsToClipboard(0);
        return true;
    case ID_CopySecondPathToClipboard:
        CopyPathsToClipboard(1);
        return true;
    case ID_CopyThirdPathToClipboard:
        CopyPathsToClipboard(2);
        return true;
    case ID_CopyFromFirstToOther:
        CopyFilesToFolder(0);
        return true;
    case ID_CopyFromSecondToOther:
        CopyFilesToFolder(1);
        return true;
    case ID_CopyFromThirdToOther:
        CopyFilesToFolder(2);
        return true;
    case ID_VIEW_SPLIT_VERT:
        // For a layout without an accessory it is closed first and the mode changed afterwards.
        // That way the accessory is not around when the view changes to the other number of sides.
        ShowAccessory(false, false);
        SetThreeWay(false);
        return true;
    case ID_VIEW_THREE_WAY:
        ShowAccessory(false, true);
        SetThreeWay(true);
        return true;
    case ID_VIEW_TWO_WAY_FOLDER_WITH_FILE:
        // Here the order is reversed: the mode has to be set first because UpdateAccessory chooses
        // the accessory's two-way or three-way layout from it.
        SetThreeWay(false);
        ShowAccessory(true, false);
        return true;
    case ID_VIEW_THREE_WAY_FOLDER_WITH_FILE:
        SetThreeWay(true);
        ShowAccessory(true, true);
        return true;
    case ID_EDIT_TIMESTAMPS:
        // The setting is switched over first and the header then reads it again, through the
        // notice that ShowColumnSettings sends.
        m_config.SetLong(longsetting::kShowFileStamps, m_config.longs[longsetting::kShowFileStamps] ? 0 : 1);
        ShowColumnSettings();
        return true;
    case ID_VIEW_CHANGES_COLUMN:
        m_config.SetLong(longsetting::kShowChangesColumn,
                         m_config.longs[longsetting::kShowChangesColumn] ? 0 : 1);
        ShowColumnSettings();
        return true;
    default:
        break;
    }
    for (const CopyCommand& copy : kCopyCommands) {
        if (static_cast<int>(id) == copy.id) {
            // A copy command of the other mode is taken without effect, so it does not reach the
            // base class. A copy to the third side in a two-way view ends here.
            if (!(copy.twoWayOnly && m_threeWay) && !(copy.threeWayOnly && !m_threeWay)) {
                CopyFilesBetweenSides(copy.from, copy.to);
            }
            return true;
        }
    }
    // The path commands in this list were already carried out in the switch above, so saving and
    // the new window are the ones that arrive here. They are taken without doing anything.
    for (int operation : kOperationCommands) {
        if (static_cast<int>(id) == operation) {
            return true;
        }
    }
    (void)document;
    return CComparisonView::OnCommand(id);
}

bool CFolderComparisonView::OnUpdateCommand(CommandState& state) {
    CFolderComparisonDoc* document = GetFolderDocument();
    // These two conditions recur in most cases below: whether there are rows to act on, and
    // whether a job is still changing them.
    const bool rows = !m_list->GetResults()->rows.empty();
    const bool running = document && document->HasRunningJobs();
    if (OnUpdateSelectionCommand(state)) {
        return true;
    }
    if (const int side = SideOfOpenCommand(state.id); side >= 0) {
        state.enabled = side < 2 || m_threeWay;
        return true;
    }
    switch (static_cast<int>(state.id)) {
    case static_cast<int>(kSummaryPane):
        // The summary is shown only for a finished tree. While a job runs the pane is disabled and
        // its text is left unset.
        state.enabled = document && document->GetTree() != nullptr && !running;
        if (state.enabled) {
            state.text = document->GetSummaryText();
        }
        return true;
    case ID_VIEW_REFRESH:
        state.enabled = true;
        return true;
    case ID_StopComparison:
        state.enabled = running;
        return true;
    case ID_REPORT:
    case ID_VIEW_COMPARISONSTATISTICS:
        state.enabled = CanWriteReport();
        return true;
    case ID_SWAP_FOLDERS:
    case ID_PopupSwap:
        state.enabled = !running;
        return true;
    case ID_SWAP_FT_FOLDERS:
    case ID_SWAP_ST_FOLDERS:
    case ID_PopupSwap13:
    case ID_PopupSwap23:
        state.enabled = !running && m_threeWay;
        return true;
    case ID_EDIT_NEXT_CHANGE:
    case kNextChangeButton:
        // The list is searched for a change on each update, so the button is enabled exactly when
        // the command would find one.
        state.enabled = m_list->GetNextChange() != nullptr;
        return true;
    case ID_EDIT_PREV_CHANGE:
    case kPreviousChangeButton:
        state.enabled = m_list->GetPreviousChange() != nullptr;
        return true;
    case ID_EDIT_EXPAND_ALL:
    case ID_EDIT_COLLAPSE_ALL:
    case ID_EDIT_SELECT_ALL_FILES:
        state.enabled = rows;
        return true;
    case ID_EDIT_DESELECT_ALL:
        state.enabled = rows && m_list->GetSelection().HasSelection();
        return true;
    case ID_EDIT_COMPARE_SELECTED:
        // Opening selected files is allowed during a scan, as it only reads the rows. The commands
        // that change files or start a new comparison also require that nothing is running.
        state.enabled = rows && m_list->GetSelection().HasSelection();
        return true;
    case ID_EDIT_RETEST_SELECTED:
    case ID_EDIT_DELETE_SELECTED_ITEMS:
    case ID_REPLACE_RIGHT:
    case ID_REPLACE_LEFT:
    case ID_CopyFromFirstToOther:
    case ID_CopyFromSecondToOther:
        state.enabled = rows && !running && m_list->GetSelection().HasSelection();
        return true;
    case ID_CopyFromThirdToOther:
    case ID_EDIT_MERGE_INTO_BASE:
        // These two need a third side, so they are tied to three-way mode in addition to the usual
        // conditions.
        state.enabled = rows && !running && m_threeWay && m_list->GetSelection().HasSelection();
        return true;
    case ID_CopyFirstPathToClipboard:
    case ID_CopySecondPathToClipboard:
        state.enabled = rows && m_list->GetSelection().HasSelection();
        return true;
    case ID_FILE_SAVE_COMPARISON:
        state.enabled = document && document->GetTree() != nullptr && !running;
        return true;
    case ID_EDIT_MARK_RESOLVED:
    case ID_EDIT_TOGGLE_BOOKMARK: {
        const ResultNode* focus = m_list->GetFocusRow();
        const uint8_t flag = state.id == ID_EDIT_MARK_RESOLVED ? kRowMarkResolved : kRowBookmark;
        state.enabled = rows && m_list->GetSelection().HasSelection();
        // The check mark follows the focus row, the same row that ToggleBookmarkFlag goes by. A
        // checked entry therefore means that the command will clear the flag.
        state.checked = focus && (focus->GetType() & flag) != 0;
        return true;
    }
    case ID_EDIT_DELETE_BOOKMARKS:
        state.enabled = rows;
        return true;
    case ID_EDIT_NEXT_BOOKMARK:
    case ID_EDIT_PREVIOUS_BOOKMARK:
    case ID_EDIT_NEXT_EDIT:
    case ID_EDIT_PREVIOUS_EDIT:
    case ID_EDIT_BOOKMARK_COMMENT:
        state.enabled = rows && m_list->GetSelection().HasSelection();
        return true;
    case ID_EDIT_NEXT_CONFLICT:
    case ID_EDIT_PREVIOUS_CONFLICT:
        state.enabled = rows && m_threeWay && m_list->GetSelection().HasSelection();
        return true;
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_DIRECT:
    case ID_FILE_PRINT_PREVIEW:
        state.enabled = CanPrint();
        return true;
    case ID_FILE_PRINTSELECTION:
        state.enabled = rows && m_list->GetSelection().HasSelection();
        return true;
    case ID_EDIT_PROPERTIES_FIRST:
    case ID_EDIT_PROPERTIES_SECOND:
    case ID_EDIT_PROPERTIES_THIRD: {
        const int side = static_cast<int>(state.id) - ID_EDIT_PROPERTIES_FIRST;
        std::vector<std::u16string> paths;
        std::u16string folder;
        // For the third side in a two-way view nothing is collected, so the count below is zero
        // and the entry is disabled.
        if (side < 2 || m_threeWay) {
            m_list->CollectSelectedItems(side, true, paths, folder);
        }
        state.enabled = m_showProperties && paths.size() == 1;
        return true;
    }
    case ID_EDIT_FOLDER_FIND:
    case ID_EDIT_FIND:
    case ID_EDIT_FOLDER_FIND_AGAIN:
    case ID_EDIT_FIND_AGAIN:
    case ID_EDIT_FOLDER_FIND_BACK:
    case ID_EDIT_FIND_BACK: {
        const std::shared_ptr<IndexedTree> tree = m_list->GetResults();
        // Finding needs a row that is shown. A tree whose rows are all hidden disables these
        // entries just as a missing tree does.
        state.enabled = tree && FirstShownNode(tree->firstRoot) != nullptr;
        return true;
    }
    case ID_POPUP_SHOW_IN_EXPLORER1:
    case ID_POPUP_SHOW_IN_EXPLORER2:
    case ID_POPUP_SHOW_IN_EXPLORER3: {
        const int side = static_cast<int>(state.id) - ID_POPUP_SHOW_IN_EXPLORER1;
        const ResultNode* focus = rows ? m_list->GetFocusRow() : nullptr;
        // The state depends on the focus row alone, not on the selection, because ShowItemInFolder
        // works on that row.
        state.enabled = focus && focus->HasItem(side) && (side < 2 || m_threeWay);
        return true;
    }
    case ID_POPUP_RUN1:
    case ID_POPUP_RUN2:
    case ID_POPUP_FOLDER_RUN1:
    case ID_POPUP_FOLDER_RUN2:
    case ID_POPUP_RUNALL:
    case ID_POPUP_FOLDER_RUNALL:
        state.enabled = rows && m_list->GetSelection().HasSelection();
        return true;
    case ID_POPUP_RUN3:
    case ID_POPUP_FOLDER_RUN3:
        state.enabled = rows && m_threeWay && m_list->GetSelection().HasSelection();
        return true;
    case ID_CopyThirdPathToClipboard:
        state.enabled = rows && m_threeWay && m_list->GetSelection().HasSelection();
        return true;
    case ID_VIEW_SPLIT_VERT:
        state.enabled = true;
        // Mode and accessory together give four combinations, and each of these four commands
        // stands for one of them. Exactly one is checked at a time.
        state.checked = !m_threeWay && !GetAccessory();
        return true;
    case ID_VIEW_THREE_WAY:
        state.enabled = true;
        state.checked = m_threeWay && !GetAccessory();
        return true;
    case ID_VIEW_TWO_WAY_FOLDER_WITH_FILE:
        state.enabled = true;
        state.checked = !m_threeWay && GetAccessory();
        return true;
    case ID_VIEW_THREE_WAY_FOLDER_WITH_FILE:
        state.enabled = true;
        state.checked = m_threeWay && GetAccessory();
        return true;
    case ID_EDIT_TIMESTAMPS:
        state.enabled = true;
        state.checked = m_config.longs[longsetting::kShowFileStamps] != 0;
        return true;
    case ID_VIEW_CHANGES_COLUMN:
        state.enabled = true;
        state.checked = m_config.longs[longsetting::kShowChangesColumn] != 0;
        return true;
    default:
        break;
    }
    for (const CopyCommand& copy : kCopyCommands) {
        if (static_cast<int>(state.id) == copy.id) {
            // The tests of the mode repeat those in OnCommand, so a copy command that is enabled
            // here is also carried out there.
            state.enabled = rows && !running && m_list->GetSelection().HasSelection() &&
                            !(copy.twoWayOnly && m_threeWay) && !(copy.threeWayOnly && !m_threeWay);
            return true;
        }
    }
    for (int operation : kOperationCommands) {
        if (static_cast<int>(state.id) == operation) {
            // The path commands have their own cases above and do not get this far. Saving and the
            // new window stay disabled in the folder window.
            state.enabled = false;
            return true;
        }
    }
    return CComparisonView::OnUpdateCommand(state);
}

} // namespace ondrix::konfa
