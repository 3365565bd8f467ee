// The body of a folder comparison job.
#pragma once

#include "engine/EngineBase.h"
#include "folderscan/FilterSchemes.h"
#include "folderscan/FolderScanSettings.h"
#include "folderscan/ResultTree.h"
#include "foundation/Exceptions.h"
#include "platform/com/Unknown.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct IFileSystem;
struct IFolder;

// The body of a folder comparison job: the record the view and the job share, the listing of two or
// three folders into a results tree, the parallel pair comparisons, and the re-compare of given rows.

namespace ondrix::konfa {

class VirtualFileSystemRegistry;

// Scan errors kept as copies, in the order they were added: all of them, and per side.
class FolderErrorHolder {
public:
    virtual ~FolderErrorHolder() = default;

    static void AddError(std::vector<base::FileException>& list, const base::FileException& error);
    // Every short message followed by two line feeds; empty for an empty list.
    static std::u16string GetErrorText(const std::vector<base::FileException>& list);

    std::vector<base::FileException> allErrors;
    std::array<std::vector<base::FileException>, 3> sideErrors;
};

// One finished row on its way from a worker to the view.
struct FinishedResult {
    uint32_t nodeId = 0;
    ResultRow row;
    std::shared_ptr<IndexedTree> subtree;
};

// One row prepared for comparison, independent of the tree.
struct FileCompareItem {
    uint32_t nodeId = 0;
    ResultRow row;
    std::array<std::u16string, 3> sideUrls;
    std::u16string relativePath;
};

// Answers for a folder that cannot be listed.
enum ScanErrorAnswer : int { kScanErrorSkip = 6, kScanErrorSkipAll = 14, kScanErrorStop = 7 };

// The window that answers scan errors (the folder view). The question carries its own copy of the error;
// the answer comes through the future, and an owner that goes away unanswered breaks it.
class ScanErrorOwner {
public:
    virtual ~ScanErrorOwner() = default;
    virtual std::future<int> AskAboutScanError(base::FileException error) = 0;
};

class FolderDiffInfo : public FolderErrorHolder {
public:
    FolderDiffInfo(std::u16string side0, std::u16string side1, std::u16string side2, bool ignoreAllErrors);

    std::u16string GetFolderUrl(size_t side) const { return side < 3 ? sideRoots[side] : std::u16string(); }
    bool IsThreeWay() const { return !sideRoots[2].empty(); }
    void SetTree(std::shared_ptr<IndexedTree> newTree) { tree = std::move(newTree); }

    // Empty: there is no one to ask.
    std::weak_ptr<ScanErrorOwner> ownerWindow;
    std::array<std::u16string, 3> sideRoots;
    const bool ignoreAllErrors;
    // Set by a full scan once every row's comparison item is made (or the comparisons stopped), so the
    // scan never reads a tree the view may be changing. Rows finished before that are in the tree; no
    // finished row arrives before its tree.
    std::shared_ptr<IndexedTree> tree;
    // Called by the scan's thread right after it set `tree` (outside the job's lock); set before the
    // job starts, never changed while it runs.
    std::function<void()> treeHandedOver;
    std::vector<FinishedResult> finishedResults;
    std::vector<FileCompareItem> items;
    bool givenItemsOnly = false;
    // Set when the job ended for a reason other than cancellation; its error is in allErrors and the
    // rows are not a complete result.
    bool failed = false;
};

// What the scan needs of the job that runs it (the job controller's per-job record): cancellation and
// progress, a status text and the mutex that guards the record's shared fields.
class FolderScanJob : public engine::AbandonedAdvisor {
public:
    virtual void SetStatusText(const std::u16string& text) = 0;
    virtual std::mutex& GetMutex() = 0;
};

// One element of the listing of one folder of a side, until its row is made.
struct ScanEntry {
    base::FileSystemItemInfo info;
    std::u16string name; // the comparable basename, the key of order and pairing
    bool folder = false;
    // A folder's own object from the listing, when its item offers one: the folder is listed through it
    // (its file system finds it without reading its URL again); null: it is bound by its URL.
    platform::ComPtr<IFolder> folderObject;
};

// Items of a level: folders first, then by name in any letter case (the case-folding table), names that
// differ only in case by their exact UTF-16 units. Items are equal only with exactly equal names, so
// pairing stays case-sensitive.
bool ScanEntryLess(const ScanEntry& a, const ScanEntry& b);

class FolderScan {
public:
    // Items made and compared at a time, and the least number of them one task makes.
    static constexpr size_t kItemBatch = 16384;
    static constexpr size_t kItemGrain = 256;
    // Bytes of row text (FileSystemItemInfo::Text) the items of one batch copy at most, past its first.
    static constexpr size_t kItemTextBudget = size_t{32} << 20;

    FolderScan(VirtualFileSystemRegistry& registry, FolderScanJob& job,
               std::shared_ptr<FolderDiffInfo> record, FolderScanSettings settings);

    // How many items are made and compared at a time (at least 1).
    void SetItemBatchSize(size_t size) { m_itemBatch = std::max<size_t>(size, 1); }

    // The job body: loads the filters, runs the full scan or the re-compare, records out-of-memory per
    // side and any other failure; a cancellation ends it quietly.
    void Run();

    void ScanAndCompareFolders();
    // Lists the record's roots below relativePath into the tree (under parent, or at its top). Each
    // folder is listed on its sides, its rows are made and its listing is let go before the folders
    // below it are listed, so no more than the folders being listed at the moment are held twice.
    void ScanSubtree(IndexedTree& tree, ResultNode* parent, const std::u16string& relativePath);
    // Compares the items (the items firstIndex to firstIndex + size - 1 of total, for the progress) and
    // hands each finished row back through the record; with intoNodes (one node per item, of a tree the
    // scan still owns) each row is written into its node instead.
    void CompareItemsInParallel(std::vector<FileCompareItem>& items, int64_t firstIndex, int64_t total,
                                ResultNode* const* intoNodes = nullptr);
    // Makes the items of the tree's nodes in depth-first order in batches and compares each batch; calls
    // itemsMade (which hands the tree on) once the last item is made, or when the comparisons stop
    // before that. Rows of the batches before are written into the tree; the rows of the last batch are
    // handed back through the record. The workers never read the tree.
    void CompareTreeInBatches(IndexedTree& tree, const std::u16string& pathPrefix,
                              const std::function<void()>& itemsMade);
    // Compares the row's files; its status text is comparingText (the template of stringid::kComparing)
    // filled in.
    void CompareRow(FileCompareItem& item, int64_t index, int64_t total, const std::u16string& comparingText);

    void CompareFolderItems();
    void RecompareItem(FileCompareItem& item, bool threeWay, int64_t index, int64_t total);
    void RescanSubtree(FileCompareItem& item, const std::shared_ptr<IndexedTree>& subtree);

    // The side URLs of a node whose side has no item anywhere above it start at fallbackRoots.
    FileCompareItem MakeFileCompareItem(const ResultNode& node, IFileSystem* const fileSystems[3],
                                        const std::array<std::u16string, 3>& fallbackRoots);
    const std::vector<engine::PatternsScheme>& Filters() const { return m_filters; }

private:
    // What the listing of one scan shares between its folders (and tasks).
    struct ListingState {
        std::atomic<bool> ignoreAll{false};
        // An answer stopped the scan: folders listed side by side that wait to ask stop without asking.
        std::atomic<bool> stopped{false};
        std::mutex question;
        // Guards the record's error lists while folders are listed side by side.
        std::mutex errors;
        // Runs a subfolder's listing as a parallel task; empty: list it in place.
        std::function<void(std::function<void()>)> spawn;
    };
    // A folder whose sides are still to be listed: its row (null for the top of the scan), the URL of each
    // side to list (empty: the side is not entered), the side's folder object from its parent's listing
    // when there is one, and its path below the compared folders.
    struct PendingFolder {
        ResultNode* node = nullptr;
        std::array<std::u16string, 3> urls;
        std::array<platform::ComPtr<IFolder>, 3> objects;
        std::u16string relativePath;
        // Sides whose URL holds only the part after the URL of the folder above (while its rows are made).
        std::array<bool, 3> urlAfterParent{};
    };
    // Lists the folder's sides and makes the chain of its rows, parented to folder.node; the folders
    // among them that are to be entered go into `below`. On failure nothing made is kept.
    // The folder's URLs are used up: the last folder below that has a side takes that side's text and
    // adds its own part, so that a chain of folders grows one text instead of copying it at every level.
    ResultNode* ScanLevel(PendingFolder& folder, ListingState& state, std::vector<PendingFolder>& below);
    // Scans the folder and, in tasks of the state or in place, every folder below it; each folder's rows
    // become its node's children.
    void ScanFolderTree(PendingFolder folder, ListingState& state);
    // Makes the rows of one folder from its sides' sorted listings (of the folder at `urls`), moving each
    // listed item into its row; `urls` are used up as for ScanLevel.
    ResultNode* BuildLevelNodes(std::vector<ScanEntry> (&lists)[3], std::array<std::u16string, 3>& urls,
                                ResultNode* parent, const std::u16string& relativePath,
                                std::vector<PendingFolder>& below);
    // Lists one folder of a side, sorted, through `object` when given, else bound by its URL; the items
    // share `prefix` (the folder's URL) where theirs start with it. `error` (null for a side root)
    // receives why the folder was skipped.
    void ListFolder(int side, const std::u16string& folderUrl, IFolder* object,
                    const base::SharedPathPrefix& prefix, std::vector<ScanEntry>& entries,
                    ListingState& state, std::u16string* error);
    // A folder skipped without asking: its error goes into the job's lists and onto its row.
    void RecordSkippedFolder(int side, const base::FileException& error, ListingState& state,
                             std::u16string* rowError);
    [[noreturn]] void ThrowCancelled(const std::u16string& subject) const;
    int AskOwner(const base::FileException& error);
    std::u16string SeparatorsOf(const base::FileSystemItemInfo& item);
    bool FiltersReadPaths() const;

    VirtualFileSystemRegistry& m_registry;
    FolderScanJob& m_job;
    std::shared_ptr<FolderDiffInfo> m_record;
    // The record whose roots the listing reads: the job's own, or a re-scanned row's temporary one.
    std::shared_ptr<FolderDiffInfo> m_listingRecord;
    FolderScanSettings m_settings;
    std::vector<engine::PatternsScheme> m_filters;
    // Some pattern of the active filter names a path (holds a separator of some file system): only then
    // are the rows' paths below the compared folders made for it.
    bool m_filtersReadPaths = false;
    size_t m_itemBatch = kItemBatch;
};

} // namespace ondrix::konfa
