// The window of a folder comparison: path fields over the list of rows and its change-map scroll bar.
#pragma once

#include "documents/DocumentBase.h"
#include "documents/FileComparisonDocBase.h"
#include "documents/FolderComparisonDoc.h"
#include "folderscan/RowVisibility.h"
#include "reports/StatisticsProvider.h"
#include "ui/folderview/FolderListBox.h"
#include "ui/framework/ComparisonView.h"
#include "ui/framework/SidePopupMenu.h"
#include "ui/mainframe/FindDialogs.h"
#include "ui/mainframe/SelectDialogs.h"

#include <wx/timer.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

// The window of a folder comparison: the header's path fields, the results list and the change-map scroll
// bar over its right edge; it starts its document's scans, shows their rows as they arrive and carries the
// folder commands.

namespace ondrix::konfa {

class CComparisonWindow;
class CNewScrollBar;
class CReportGenerator;
class CopyFilesModel;

// Printing the view's rows, which the application provides: through the print dialog, straight to the
// printer chosen last, or as a preview. True when the rows went to a printer or a file (a preview shown).
class IFolderViewPrinting {
public:
    enum class Kind { Dialog, Direct, Preview };
    virtual ~IFolderViewPrinting() = default;
    virtual bool Print(Kind kind) = 0;
};

class CFolderComparisonView : public CComparisonView,
                              public CFolderListBoxSink,
                              public CFolderListBox::Header::EventListener,
                              public IFolderComparisonListener,
                              public IJobProgressView,
                              public CSelectDialogListener,
                              public CVisibilityFilter::Listener,
                              public CStatisticsProvider,
                              public IPrintableView,
                              public CFindTextSink,
                              public IFolderItemNavigator {
public:
    // How often the rows of a running scan are taken into the list.
    static constexpr int kJobTimerInterval = 250;

    CFolderComparisonView(wxWindow* parent, CKonfaConfig& config);
    ~CFolderComparisonView() override;

    CFolderComparisonDoc* GetFolderDocument() const;
    CFolderListBox& GetList() const { return *m_list; }
    CNewScrollBar& GetScrollBar() const { return *m_scrollBar; }
    bool IsThreeWay() const { return m_threeWay; }
    int32_t GetSortOrder() const { return m_sortOrder; }

    // Puts the folders into the path fields (a third one makes the view three-way) and compares when told.
    int SetFolders(const std::u16string& url1, const std::u16string& url2, const std::u16string& url3,
                   bool compareNow);
    void OnCompare();
    void CompareFolders();
    void OnStop();
    void SetThreeWay(bool threeWay);
    std::u16string GetSidePathText(int side) const;
    // The path field's browse button and File > Open: a chosen folder becomes the side's path.
    void OnBrowseSide(int side);
    // Whether the side's path field shows: a side of the view's kind whose document gives it no title.
    bool SideShowsPathField(int side) const;
    // The document's titles of the sides, each where its side's path field would stand.
    void DrawSideTitles(ICanvas& canvas);
    size_t CountSelectedItems() const;
    void CancelScans();
    // Swaps two sides in the list and the header and compares the displayed file rows again.
    void RecompareRows(int first, int second);
    void ResetForScan();
    // Takes the rows a running job finished since the last look (the job timer, and completion).
    void UpdateResults(const std::shared_ptr<ComparisonInfo>& info);
    // Opens a file comparison for each group of the selected file rows (complementary single-sided rows
    // open together); returns how many were opened or brought to the front.
    int OpenSelectedComparisons();
    // Opens a folder row as a folder comparison window of its own, which scans the row's folders (a side
    // without the folder gets the folder its root would hold); false when no window was made.
    bool OpenRowAsFolderComparison(const ResultNode* node);
    // The accessory: a comparison of the focus row's files below the list, in this window, which follows
    // the focus row once it has rested there a moment. Shown or hidden with the view's mode (a hidden one
    // closes after its document agreed); the choice outlives the view.
    static constexpr int kAccessoryDelay = 125;
    void ShowAccessory(bool show, bool threeWay);
    // Brings the accessory up to date with the focus row: a comparison of the row's files (of the kind
    // they call for), left as it is for a folder row or without a row.
    void UpdateAccessory();
    bool IsAccessoryShown() const { return m_accessoryShown; }
    CComparisonView* GetAccessory() const;
    // When a side's file is an archive, opens the files as a folder comparison of their contents, which
    // compares at once; false when none is an archive or no window was made.
    bool OpenArchivesAsFolderComparison(const std::u16string& path1, const std::u16string& path2,
                                        const std::u16string& path3);
    // Brings a comparison window of these files to the front; false when none is open.
    bool ActivateOpenComparison(const std::u16string& path1, const std::u16string& path2,
                                const std::u16string& path3);
    // A file comparison of the kind the files call for; true when one was made.
    bool OpenComparisonGroup(const std::u16string& path1, const std::u16string& path2,
                             const std::u16string& path3);
    // A file comparison opened from this view ran past its last (direction 0) or first (1) change on the
    // side: the list moves to its next (previous) changed row, whose comparison opens with its caret on
    // its first (last) change on that side.
    void GoToAdjacentItem(int direction, int side) override;
    // While a comparison asks for its neighbouring item: 0x800 (next) or 0x1000 (previous) with the side
    // in bits 13 and 14; 0 otherwise.
    uint32_t GetNavigationOrigin() const { return m_navigationOrigin; }
    // Moves the items of the selected rows on every side to the trash, after asking, and compares the
    // rows again.
    // Asks, then moves the selected rows' items to the trash; whether the user agreed.
    bool DeleteSelectedItems();
    // Copies the items of the selected rows from one side to another through the copy dialog and the
    // progress window, and compares the rows again.
    void CopyFilesBetweenSides(int from, int to);
    // Copies the items of the selected rows on the side to a folder the user chooses, keeping their
    // paths below the side's folder.
    void CopyFilesToFolder(int side);
    // The batched three-way merge of the selected file rows into the middle side, through the merge dialog
    // and the progress window; offers to save the log afterwards.
    void OnBatchedMerge();
    // The same for automation: every selected row, no dialog; writes the log to the path and returns the
    // number of conflicts. A log that cannot be written throws the file system's FileException.
    int RunThreeWayMerge(const std::u16string& logPath);
    // Automation's merge: every row selected, whatever keys are held, then RunThreeWayMerge.
    int ThreeWayMergeAllRows(const std::u16string& logPath) {
        SelectAll(false);
        return RunThreeWayMerge(logPath);
    }
    // Writes the log text to the path as a ".log" file (byte-order mark, CR LF); throws FileException.
    static void WriteMergeLog(const std::u16string& path, const std::u16string& text);
    // The marks of rows: the resolved mark (which clears the failed and deleted marks), the user's bookmark.
    static constexpr uint8_t kRowMarkResolved = 0x40;
    static constexpr uint8_t kRowMarkResolvedMask = 0x70;
    static constexpr uint8_t kRowBookmark = 0x01;
    // The flag on every selected row and the rows inside them, or off everywhere when the focus row has it.
    void ToggleBookmarkFlag(uint8_t flag, uint8_t mask);
    // Asks for a comment and bookmarks every selected row (and the rows inside them) with it.
    void OnBookmarkComment();
    // Clears every row's marks and comment.
    void DeleteAllRowMarks();
    // Selects the next (or previous) shown row after the focus row whose marks have a bit of the mask,
    // opening its folders; the list stays as it is (with a beep) when none follows.
    bool GoToMarkedRow(uint8_t mask, bool forward);
    // Shows the focus row's item of the side in the desktop's file manager.
    void ShowItemInFolder(int side);
    // Starts a program the user names on the items of the selected rows (the side's, or with -1 every
    // side's), each item its own argument.
    void RunProgram(int side);
    // Puts the full paths of the side's items of the selected rows on the clipboard, one a line.
    void CopyPathsToClipboard(int side);
    std::u16string CollectSelectedPaths(int side) const;
    // Compares the selected rows again.
    void RetestSelectedRows();
    // The report of the rows shown through the folder report dialog (FolderReports.cpp); not while a scan
    // runs.
    bool CanWriteReport() const;
    std::vector<std::shared_ptr<CReportGenerator>> MakeReportGenerators() const;
    void OnReport();
    // CStatisticsProvider: the counts of the rows shown, and of the selected ones.
    void GetStatistics(std::u16string& title, std::u16string& statisticsXml) override;
    bool HasStatistics() const override { return CanWriteReport(); }

    // Selection and visibility (FolderSelectionCommands.cpp).
    // The rule as the settings and the document have it now.
    VisibilityRule MakeVisibilityRule(const std::vector<engine::PatternsScheme>& schemes) const;
    // The visibility filter's words of the view's kind (the third 0 in a two-way view).
    std::array<uint32_t, 3> GetVisibilityWords() const;
    // Applies the rule to every row (below `under` only, when given); with openChanged, a changed row the
    // rule shows again opens the folders that hold it.
    void ApplyVisibility(const ResultNode* under = nullptr, bool openChanged = false);
    // Applies the rule to the rows of the ids (rows a comparison has just finished).
    void ApplyVisibilityToRows(const std::vector<uint32_t>& ids);
    // The rule applied to a tree just taken: to what can be a row at once, to what lies in closed
    // folders a slice at a time after it (each slice a posted call), or all of it when something needs
    // the whole tree first.
    void StartSlicedVisibility();
    void ContinueSlicedVisibility();
    void FinishSlicedVisibility();
    size_t SelectRows(BulkSelection kind, bool keep);
    size_t SelectMatchingRows(const SelectCriteria& criteria, bool keep);
    void OnInvertFileSelection();
    void OnSelectDialog();
    void OnVisibilityFilterDialog();
    void OnShowInsertedRemoved();
    void OnShowUnchanged();
    void OnShowHiddenItems();
    void OnHideEmptyFolders();
    // Whether the selected displayed rows can be hidden (applicable), and whether one of them was hidden
    // by the user, which makes the command unhide them.
    void GetHideState(bool& someHiddenByUser, bool& applicable) const;
    void OnHideSelected();
    void RankAllModificationTimes();
    // CSelectDialogListener, CVisibilityFilter::Listener
    void OnSelectCategories(CSelectDialog& dialog) override;
    void OnVisibilityChanged(CVisibilityFilter& dialog) override;

    // CComparisonView
    void OnInitialUpdate() override;
    std::vector<wxWindow*> GetFocusChain() override;
    void LayoutChildren() override;
    void CompareFromPathBar(int flags) override;
    bool IsPanelComparisonView() const override { return false; }
    bool IsFolderComparisonView() const override { return true; }
    uint32_t GetRibbonModes() const override { return kRibbonModeFolder; }
    void DrawSplitterDecorations(ICanvas& canvas, wxDC* dc, const Rect& rect) override;
    void OnUpdate(CView* sender, intptr_t hint, void* hintObject) override;
    bool OnCommand(uint32_t id) override;
    // The side a browse button or an open command acts on, -1 for other commands.
    int SideOfOpenCommand(uint32_t id) const;
    bool OnUpdateCommand(CommandState& state) override;

    // CFolderListBoxSink
    bool DeleteSelection() override { return DeleteSelectedItems(); }
    void OpenSelection() override { OpenSelectedComparisons(); }
    void HideSelection() override { OnHideSelected(); }
    void ToggleRowMark() override { ToggleBookmarkFlag(kRowMarkResolved, kRowMarkResolvedMask); }
    void RowsChanged() override;
    void RowDoubleClicked(ResultNode* node) override;
    void ExpansionChanged(ResultNode* node) override;
    void FocusRowChanged(ResultNode* node) override;
    void FocusPreviousControl() override { FocusPreviousWindow(); }
    void FocusNextControl() override { FocusNextWindow(); }
    void SelectAll(bool keep) override;
    void FoldersDropped(const std::vector<std::u16string>& folders, int side) override;
    void ShowRowMenu(int side, int x, int y) override;
    void ShowRowMarkMenu(ResultNode* node, int x, int y) override;

    // The menu of the selected rows' items on a side: the desktop's applications, showing and running
    // programs on them, then comparing, copying, deleting, hiding and marking them; each entry enabled and
    // checked as the commands' states say.
    std::vector<SidePopupEntry> BuildRowMenuEntries(int side);
    // Finding a row by its name: the find dialog, and finding the last text again.
    void OnFind();
    // Selects the next (previous) shown row whose name answers the text, opening its folders; false when
    // none does.
    bool FindNextRow(const std::u16string& text, bool matchCase, bool wholeWord);
    bool FindPreviousRow(const std::u16string& text, bool matchCase, bool wholeWord);
    void FindAgain(bool forward);
    // CFindTextSink
    bool FindNext(CFindTextDialog& dialog) override;
    bool FindPrevious(CFindTextDialog& dialog) override;

    // Printing: the application installs it; without it the print commands are off.
    void SetPrinting(std::unique_ptr<IFolderViewPrinting> printing);
    bool CanPrint() const;
    // Opens a file comparison of each selected file row in display order, compares it at once and prints it
    // without the print dialog, closing it once printed (SelectedComparisonsPrinting.cpp). A comparison
    // that cannot be printed, or whose print is cancelled, stays open and ends the run. Returns how many
    // were printed.
    int OnPrintSelectedComparisons();
    // IPrintableView: prints the rows shown, through the print dialog or straight to the last printer;
    // false when nothing was printed (no rows, cancelled, failed).
    bool Print(bool showPrinterDialog) override;
    // Shows the properties of the side's one selected item through the shower the application installs.
    void ShowSideProperties(int side);
    void SetPropertiesShower(std::function<void(const std::u16string& path)> shower) {
        m_showProperties = std::move(shower);
    }
    // Shows a menu with the desktop's applications for the items filled in; the application installs it.
    void SetShellMenuShower(ShellMenuShower shower) { m_showShellMenu = std::move(shower); }

    // CFolderListBox::Header::EventListener
    void LayoutChanged() override { RecalcLayout(); }
    void SortOrderChanged(int32_t order) override;

    // IFolderComparisonListener
    void OnResultsInstalled(bool retest) override;
    void OnScanEnded(bool retest, const std::u16string& errors) override;
    void OnTreeHandedOver() override;

    // IJobProgressView
    bool IsActiveComparison() override;
    void SetStatusText(const std::u16string& text) override { CComparisonView::SetStatusText(text); }
    void SetProgress(int percent) override { CComparisonView::SetProgress(percent); }
    void OnJobProgress(int jobId, const std::shared_ptr<ComparisonInfo>& info) override;

protected:
    void OnPathFieldEnter(int field) override;

private:
    uint32_t m_navigationOrigin = 0;
    void TakeTree();
    bool OnSelectionCommand(uint32_t id);
    bool OnUpdateSelectionCommand(CommandState& state);
    // Writes a visibility setting when it changes; the change flags gather for one notice.
    void ChangeVisibilitySetting(int index, int32_t value, uint32_t& flags);
    // Runs a copy of the selected rows' items through the copy dialog (when the settings show it) and
    // the progress window, marks the rows and compares them again.
    void RunCopyBatch(int from, int to, const std::u16string& destinationOverride);
    // Fills the model with the merge of the selected file rows, in display order.
    void PlanBatchedMerge(CopyFilesModel& model);
    void ApplyRowMarks(CopyFilesModel& model);
    int CountOpenFileComparisons() const;
    // The selected rows in display order, without the rows inside a selected folder.
    std::vector<ResultNode*> CollectSelectedTopRows() const;
    // The same with every row inside the selected ones, open or not, in tree order.
    std::vector<ResultNode*> CollectSelectedRows() const;
    void StoreColumnSettings();
    void ShowColumnSettings();
    void OnJobTimer(wxTimerEvent& event);
    CComparisonWindow* GetHostWindow() const;
    // A new folder comparison window of the folders in this one's main window, in this one's mode; its
    // document, or null when none was made.
    CFolderComparisonDoc* OpenFolderComparisonWindow(const std::array<std::u16string, 3>& folders);
    bool FindRow(const std::u16string& text, bool matchCase, bool wholeWord, bool forward);

    CFolderListBox* m_list = nullptr;
    CNewScrollBar* m_scrollBar = nullptr;
    bool m_threeWay = false;
    int32_t m_sortOrder = 0;
    wxTimer m_jobTimer;
    wxTimer m_accessoryTimer;
    bool m_accessoryShown = false;
    ShellMenuShower m_showShellMenu;
    std::unique_ptr<IFolderViewPrinting> m_printing;
    std::function<void(const std::u16string& path)> m_showProperties;
    // The time tolerance the rows' newest files were last ranked with.
    std::pair<int32_t, int32_t> m_rankedTolerance{0, 0};
    // The rule still being applied to the tree taken last, and that tree.
    std::unique_ptr<SlicedVisibilityRule> m_slicedRule;
    std::shared_ptr<IndexedTree> m_slicedTree;
};

} // namespace ondrix::konfa
