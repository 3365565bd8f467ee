// The document of one folder comparison window.
#pragma once

#include "documents/DocumentBase.h"
#include "documents/JobController.h"
#include "engine/ChangeSummary.h"
#include "folderscan/FolderScan.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The document of one folder comparison window: the compared folders, the scan and re-compare jobs it
// starts on the job controller, the results tree those jobs hand back on the UI thread, and the
// statistics walks over that tree. Headless: the folder view reads the tree and counts from here.

namespace ondrix::konfa {

class VirtualFileSystemRegistry;

// The job description of a folder scan or re-compare: the scan's record, and the mutex the scan guards
// its shared fields with (the scan body takes it through FolderScanJob).
class FolderScanJobInfo : public DiffInfo {
public:
    explicit FolderScanJobInfo(std::shared_ptr<FolderDiffInfo> record) : record(std::move(record)) {}

    std::shared_ptr<FolderDiffInfo> record;
    std::mutex mutex;
};

// What the document tells the folder view (the windows implement it; tests record it).
class IFolderComparisonListener {
public:
    virtual ~IFolderComparisonListener() = default;
    // A finished scan's tree (retest false) or a re-compare's rows (retest true) have been installed.
    virtual void OnResultsInstalled(bool retest) = 0;
    // A job ended without a result it could show: failed (errors holds the text) or stopped.
    virtual void OnScanEnded(bool retest, const std::u16string& errors) = 0;
    // A running scan has just handed over its tree (`UpdateResults` takes it).
    virtual void OnTreeHandedOver() {}
};

// The automation object that owns a folder comparison window.
class CFolderComparisonEventSink {
public:
    virtual ~CFolderComparisonEventSink() = default;
    virtual void RevokeUserControl() = 0;
    virtual void OnClose() = 0;
    virtual void OnComparisonComplete(uint32_t result) = 0;
    virtual void OnComparisonAbandoned() = 0;
    virtual void OnRetestComplete() = 0;
};

class CFolderComparisonDoc : public CDocumentBase, public ComparisonOwner {
public:
    // The registry and the settings are read by every job the document starts.
    CFolderComparisonDoc(const DocumentServices& services, VirtualFileSystemRegistry& registry,
                         FolderScanSettings settings);
    ~CFolderComparisonDoc() override;

    void SetFolders(const std::u16string& url0, const std::u16string& url1, const std::u16string& url2);
    const std::array<std::u16string, 3>& GetFolders() const { return m_folders; }
    // Deletes the items (full paths) of one side through its file system, recursively; throws the file
    // system's FileException.
    void DeleteSideItems(int side, std::vector<std::u16string> paths);
    // Copies the item of the row's side `from` to the same place under side `to`'s folder, replacing what
    // is there; a folder is copied whole, its symbolic links as links. Returns what went wrong, or
    // nothing: a listing name that could name a place outside the folder is refused and nothing is
    // written.
    std::u16string CopyRowItem(const ResultNode& node, int from, int to);
    bool IsThreeWay() const { return !m_folders[2].empty(); }
    VirtualFileSystemRegistry& GetRegistry() const { return m_registry; }
    void SetScanSettings(FolderScanSettings settings) { m_settings = std::move(settings); }
    void SetListener(IFolderComparisonListener* listener) { m_listener = listener; }

    // UI thread. Cancels the document's running jobs and starts a scan of the folders as a job; returns
    // its id, 0 when none could start. The tree shown so far stays until the scan's tree is installed.
    int StartScan();
    // UI thread. Compares the given rows of the current tree again as a job; returns its id, 0 when
    // there is no tree, no row of the ids is in it, or no job could start.
    int RecompareRows(const std::vector<uint32_t>& nodeIds);
    // Cancels every job of the document; nothing of them is installed.
    void CancelComparisons() override;
    bool HasRunningJobs() const;

    // UI thread: a job of this document has completed; installs what it gives.
    void OnComparisonComplete(const std::shared_ptr<ComparisonInfo>& info) override;

    // What one look at a running job brought.
    struct ResultsUpdate {
        // The scan handed over its tree and the document now holds it.
        bool treeTaken = false;
        // Rows whose content changed, and folders whose children were replaced (by node id).
        std::vector<uint32_t> changedRows;
        std::vector<uint32_t> replacedChildren;
        size_t removedRows = 0;
        bool Any() const {
            return treeTaken || !changedRows.empty() || !replacedChildren.empty() || removedRows != 0;
        }
    };
    // UI thread, while a job of the document runs (the view's job timer) and when it completes: takes a
    // full scan's tree once the scan has handed it over, and applies the rows finished since the last
    // look. Rows arrive only as finished-row entries; the scan never reads a tree it handed over.
    ResultsUpdate UpdateResults(const std::shared_ptr<ComparisonInfo>& info);

    // Takes a copy of the rows below a node of another comparison's tree as this document's results,
    // without a scan: fresh node ids, each row's shown and expanded state, no marks or comments. Running
    // jobs are cancelled first; the views hear of it through the subtree update.
    void InstallSubtreeCopy(const ResultNode& node);

    // The results tree (null before the first scan's tree is installed).
    std::shared_ptr<IndexedTree> GetTree() const { return m_tree; }

    // Adds to `summary` the counts of the file rows of the tree (every row, or only the shown ones) for
    // sides a and b and their pair result.
    void GatherStatistics(int sideA, int sideB, int pair, engine::FolderComparisonChangeSummary& summary,
                          bool allRows) const;
    // The counts of the shown rows for pair 0 (sides 0, 1) or pair 1 (sides 1, 2), gathered again only
    // when the tree has changed since the last call.
    const engine::FolderComparisonChangeSummary& GetStatistics(int pair);
    void ClearContents();
    // How many times the statistics were gathered (each change of the tree gathers them once).
    uint32_t GetStatisticsGatherCount() const { return m_gatherCount; }

    // Row keys (ResultNode::GetRelativePath) the user has hidden.
    void HideFile(const std::u16string& key, bool hide);
    const std::set<std::u16string>& GetHiddenFiles() const { return *m_hiddenFiles; }

    // The last job's error text: why it failed, or which folders it skipped (empty when there were none).
    const std::u16string& GetLastErrors() const { return m_lastErrors; }

    // Display titles of the sides; an empty title is made from the side's folder.
    void SetSideTitle(int side, const std::u16string& title);
    const std::array<std::u16string, 3>& GetSideTitles() const { return m_titles; }
    // Whether rows the view would hide are kept (and marked).
    void SetShowHiddenItems(bool show) { m_showHiddenItems = show; }
    bool GetShowHiddenItems() const { return m_showHiddenItems; }

    // The name of a side's folder as its file system gives it; the folder's URL when it cannot be had.
    std::u16string GetFolderBasename(int side);
    // The one-line status text of the shown rows' counts; empty without a tree.
    std::u16string GetSummaryText();

    // Whether the scans it starts skip (and record) folders that cannot be listed instead of asking.
    void SetIgnoreAllErrors(bool ignore) { m_ignoreAllErrors = ignore; }
    bool GetIgnoreAllErrors() const { return m_ignoreAllErrors; }
    // How the last job that ended went: bit 0 it failed or could not list a compared folder, bits 1-3
    // the first, second or third compared folder could not be listed.
    uint32_t GetLastResult() const { return m_lastResult; }

    void SetEventSink(CFolderComparisonEventSink* sink) { m_eventSink = sink; }
    CFolderComparisonEventSink* GetEventSink() const { return m_eventSink; }
    // Tells the owning automation object that a scan (retest false) or a re-compare has been installed.
    void NotifyAutomationEvents(bool retest, uint32_t result);
    // Cancels the document's jobs, telling the owning automation object first when there were any.
    void AbandonComparisons();

    void BuildTitle(std::u16string& title, int mode) override;
    // The saved form: the base state, the hidden rows, titles, display option and folders, then the
    // results tree. A record that cannot be read whole leaves the document as it was.
    void SerializeState(base::ByteStream& archive) override;
    void OnCloseDocument() override;

private:
    class ScanErrorAsker;

    int StartJob(std::shared_ptr<FolderDiffInfo> record, bool retest);
    void ApplyFinishedResults(std::vector<FinishedResult>& results, ResultsUpdate& update);

    VirtualFileSystemRegistry& m_registry;
    FolderScanSettings m_settings;
    IFolderComparisonListener* m_listener = nullptr;
    std::shared_ptr<ScanErrorAsker> m_asker;
    // Held weakly by the calls a scan posts when it hands over its tree: a call that comes after the
    // document is gone does nothing.
    std::shared_ptr<CFolderComparisonDoc*> m_alive = std::make_shared<CFolderComparisonDoc*>(this);
    std::array<std::u16string, 3> m_folders;
    std::shared_ptr<IndexedTree> m_tree;
    std::array<engine::FolderComparisonChangeSummary, 2> m_statistics;
    uint32_t m_statisticsGeneration = 0;
    const IndexedTree* m_statisticsTree = nullptr;
    uint32_t m_gatherCount = 0;
    std::shared_ptr<std::set<std::u16string>> m_hiddenFiles = std::make_shared<std::set<std::u16string>>();
    std::u16string m_lastErrors;
    std::array<std::u16string, 3> m_titles;
    bool m_showHiddenItems = false;
    CFolderComparisonEventSink* m_eventSink = nullptr;
    bool m_ignoreAllErrors = false;
    uint32_t m_lastResult = 0;
};

} // namespace ondrix::konfa
