// The body of a folder comparison job.
#include "folderscan/FolderScan.h"

#include "folderscan/FilePairComparison.h"
#include "folderscan/FolderFilter.h"
#include "foundation/DisplayText.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/TextHelpers.h"
#include "foundation/VirtualFileSystem.h"
#include "interfaces/Konfa70VFS.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <utility>

namespace ondrix::konfa {

using base::FileException;
using base::FileSystemItemInfo;

namespace {

constexpr uint32_t kOperationAborted = 0x800703E3u;
constexpr uint32_t kErrorOutOfMemory = 0x8007000Eu;

// A folder of the row's side that could not be listed: every pair of the comparison that holds the side
// failed, with the reason as its error text.
void MarkUnlistedFolder(ResultRow& row, int side, const std::u16string& error, bool threeWay) {
    // Pair 0 joins sides 0 and 1, pair 1 sides 1 and 2, pair 2 sides 0 and 2.
    constexpr int kPairSides[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    for (int pair = 0; pair < (threeWay ? 3 : 1); ++pair) {
        if (kPairSides[pair][0] == side || kPairSides[pair][1] == side) {
            row.results[static_cast<size_t>(pair)] = kPairFailed;
            std::u16string& text = row.errorTexts.Mutable(static_cast<size_t>(pair));
            text += text.empty() ? error : u"\n" + error;
        }
    }
}

std::u16string FirstBasename(const ResultRow& row, bool comparable) {
    for (int side = 0; side < 3; ++side) {
        if (row.kinds[side] != 0) {
            return comparable ? row.items[side].GetComparableBasename() : row.items[side].GetBasename();
        }
    }
    return {};
}

} // namespace

// --- The record ---

void FolderErrorHolder::AddError(std::vector<FileException>& list, const FileException& error) {
    list.push_back(error);
}

std::u16string FolderErrorHolder::GetErrorText(const std::vector<FileException>& list) {
    std::u16string text;
    for (const FileException& error : list) {
        text += error.GetShortMessage(stringid::kErrorShort);
        text += u"\n\n";
    }
    return text;
}

FolderDiffInfo::FolderDiffInfo(std::u16string side0, std::u16string side1, std::u16string side2,
                               bool ignoreAllErrors)
    : sideRoots{std::move(side0), std::move(side1), std::move(side2)}, ignoreAllErrors(ignoreAllErrors) {}

bool ScanEntryLess(const ScanEntry& a, const ScanEntry& b) {
    if (a.folder != b.folder) {
        return a.folder;
    }
    if (int order = base::CompareNoCase(a.name, b.name); order != 0) {
        return order < 0;
    }
    // Names that differ only in letter case are different items here: they stay apart, in a fixed order.
    return a.name < b.name;
}

// --- The scan ---

FolderScan::FolderScan(VirtualFileSystemRegistry& registry, FolderScanJob& job,
                       std::shared_ptr<FolderDiffInfo> record, FolderScanSettings settings)
    : m_registry(registry), m_job(job), m_record(std::move(record)), m_listingRecord(m_record),
      m_settings(std::move(settings)) {}

void FolderScan::ThrowCancelled(const std::u16string& subject) const {
    throw FileException(kOperationAborted, subject, std::u16string());
}

void FolderScan::Run() {
    try {
        LoadFilterSchemes(m_filters, m_settings.patternFilterSchemes);
        m_filtersReadPaths = FiltersReadPaths();
        if (m_record->givenItemsOnly) {
            CompareFolderItems();
        } else {
            ScanAndCompareFolders();
        }
    } catch (const base::OutOfMemoryException&) {
        for (int side = 0; side < 3; ++side) {
            FileException error(kErrorOutOfMemory, m_record->sideRoots[side], std::u16string());
            FolderErrorHolder::AddError(m_record->allErrors, error);
            FolderErrorHolder::AddError(m_record->sideErrors[side], error);
        }
        m_record->failed = true;
    } catch (const std::bad_alloc&) {
        for (int side = 0; side < 3; ++side) {
            FileException error(kErrorOutOfMemory, m_record->sideRoots[side], std::u16string());
            FolderErrorHolder::AddError(m_record->allErrors, error);
            FolderErrorHolder::AddError(m_record->sideErrors[side], error);
        }
        m_record->failed = true;
    } catch (const base::Win32Exception& e) {
        // A cancellation ends the job quietly; any other failure is recorded, so that the owner does not
        // take a partial tree for the result.
        if (!e.IsCancellation()) {
            FolderErrorHolder::AddError(m_record->allErrors,
                                        FileException(e.GetErrorCode(), std::u16string(), e.GetDetail()));
            m_record->failed = true;
        }
    } catch (const engine::ExAbandoned&) {
    }
}

bool FolderScan::FiltersReadPaths() const {
    if (m_filters.empty()) {
        return false;
    }
    // A pattern is matched against the path when it holds a separator of its item's file system
    // (MatchPatternList): any file system's separators count here.
    std::u16string separators = u"\x01/\\";
    for (const VirtualFileSystemInfo& info : m_registry.GetRegistrations()) {
        separators += info.urlSeparators;
    }
    for (const engine::Pattern& pattern : m_filters.front().patterns) {
        if (pattern.pattern.find_first_of(separators) != std::u16string::npos) {
            return true;
        }
    }
    return false;
}

void FolderScan::ScanAndCompareFolders() {
    auto tree = std::make_shared<IndexedTree>();
    tree->LockUpdates(true);
    ScanSubtree(*tree, nullptr, std::u16string());
    tree->LockUpdates(false);
    CompareTreeInBatches(*tree, std::u16string(), [&] {
        {
            std::lock_guard lock(m_job.GetMutex());
            m_record->SetTree(tree);
        }
        if (m_record->treeHandedOver) {
            m_record->treeHandedOver();
        }
    });
}

void FolderScan::CompareTreeInBatches(IndexedTree& tree, const std::u16string& pathPrefix,
                                      const std::function<void()>& itemsMade) {
    // The nodes in depth-first order (a node, its children, its next sibling): the order of the items.
    std::vector<ResultNode*> order;
    order.reserve(tree.NodeCount());
    for (ResultNode* node = tree.firstRoot; node; node = node->Next(false, 1)) {
        order.push_back(node);
    }
    const bool parallel = m_settings.multiprocessorFolderComparisons != 0;
    const size_t total = order.size();
    size_t start = 0;
    bool handedOver = false;
    do {
        // A batch of items at a time: the items of a large tree never all exist at once, and the last
        // node's item is made before the tree leaves the scan (the workers never read the tree). Each
        // item copies its row's texts, whose length grows with the depth: a batch also ends once its
        // rows hold kItemTextBudget bytes, so the items of a deep tree do not hold every path again.
        size_t end = start;
        for (size_t text = 0;
             end < total && end - start < m_itemBatch && (end == start || text < kItemTextBudget); ++end) {
            for (const base::FileSystemItemInfo& info : order[end]->items) {
                text += info.Text().size();
            }
        }
        std::vector<FileCompareItem> items(end - start);
        // The rows of a batch compared before the tree leaves the scan move into their items and back:
        // nothing else reads them meanwhile. The last batch's rows are copied, as the tree is handed
        // over before they are compared.
        const bool moveRows = end != total;
        // The workers read a row and its key only: the side URLs of a missing side (one name joined
        // through the file system per level above it) are not made, so a deep one-sided folder costs its
        // own path per row, not its path once per level.
        auto makeRange = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                FileCompareItem& item = items[i - start];
                item.nodeId = order[i]->id;
                // Only a filter that names paths reads the row's path (one name per level above it),
                // from the rows above it, which may be in this batch: every path is made before a row
                // moves.
                if (m_filtersReadPaths) {
                    item.relativePath = pathPrefix + order[i]->GetRelativePath();
                }
                if (!moveRows) {
                    item.row = order[i]->Row();
                }
            }
        };
        auto moveRange = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                std::swap(items[i - start].row, order[i]->Row());
            }
        };
        auto forRange = [&](auto&& work) {
            if (parallel && end - start > kItemGrain) {
                tbb::parallel_for(
                    tbb::blocked_range<size_t>(start, end, kItemGrain),
                    [&](const tbb::blocked_range<size_t>& range) { work(range.begin(), range.end()); });
            } else {
                work(start, end);
            }
        };
        forRange(makeRange);
        if (moveRows) {
            forRange(moveRange);
        }
        if (end == total) {
            handedOver = true;
            itemsMade();
        }
        try {
            // Rows finished before the tree is handed over are written into it, so the view never finds
            // a finished row before its tree and finished rows never pile up while the scan runs.
            CompareItemsInParallel(items, static_cast<int64_t>(start), static_cast<int64_t>(total),
                                   handedOver ? nullptr : order.data() + start);
        } catch (...) {
            // A scan stopped among its comparisons still hands over its tree; rows not compared keep
            // their "not compared" results. A row still in its item goes back into its node first (a
            // row of the tree always has a side; the one an item left in its node has none).
            if (moveRows) {
                for (size_t i = start; i < end; ++i) {
                    if (!order[i]->HasAnySide()) {
                        order[i]->Row() = std::move(items[i - start].row);
                    }
                }
            }
            if (!handedOver) {
                itemsMade();
            }
            throw;
        }
        start = end;
    } while (start < total);
}

FileCompareItem FolderScan::MakeFileCompareItem(const ResultNode& node, IFileSystem* const fileSystems[3],
                                                const std::array<std::u16string, 3>& fallbackRoots) {
    FileCompareItem item;
    item.nodeId = node.id;
    item.row = node.Row();
    item.relativePath = node.GetRelativePath();
    for (int side = 0; side < 3; ++side) {
        IFileSystem* fileSystem = fileSystems[side];
        node.GetSideUrl(item.sideUrls[side], fallbackRoots[side], side,
                        [&](const std::u16string& url, const std::u16string& name) {
                            return m_registry.AppendPathToUrl(fileSystem, url, name);
                        });
    }
    return item;
}

void FolderScan::ScanSubtree(IndexedTree& tree, ResultNode* parent, const std::u16string& relativePath) {
    ListingState state;
    state.ignoreAll = m_listingRecord->ignoreAllErrors;
    // Folders are listed on parallel tasks (the file system's item queries dominate a scan); each level
    // is still sorted on its own, so the rows are those of a listing in order. The tree is not touched
    // until every folder is listed: each task makes the rows of its folder apart and hangs them on the
    // folder's own row.
    tbb::task_group group;
    if (m_settings.multiprocessorFolderComparisons != 0) {
        state.spawn = [&group](std::function<void()> task) { group.run(std::move(task)); };
    }
    ResultNode* first = nullptr;
    try {
        std::vector<PendingFolder> below;
        PendingFolder top{nullptr, m_listingRecord->sideRoots, {}, relativePath};
        first = ScanLevel(top, state, below);
        for (PendingFolder& folder : below) {
            if (state.spawn) {
                state.spawn([this, folder = std::move(folder), &state]() mutable {
                    ScanFolderTree(std::move(folder), state);
                });
            } else {
                ScanFolderTree(std::move(folder), state);
            }
        }
        group.wait();
    } catch (...) {
        if (state.spawn) {
            group.cancel();
            try {
                group.wait();
            } catch (...) {
            }
        }
        IndexedTree::DeleteChain(first);
        throw;
    }
    m_job.SetStatusText(base::LoadResourceString(stringid::kBuildingTree));
    if (!first) {
        return;
    }
    if (parent) {
        for (ResultNode* node = first; node; node = node->next) {
            node->parent = parent;
        }
        tree.InsertNodes(parent, first);
    } else if (!tree.firstRoot) {
        tree.TakeOver(first);
    } else {
        // Only the re-scan of a row lists into a tree that already has nodes at the top.
        ResultNode* last = tree.firstRoot;
        while (last->next) {
            last = last->next;
        }
        last->next = first;
        first->previous = last;
        ++tree.generation;
        tree.RegisterNodeIds(first);
    }
}

void FolderScan::ScanFolderTree(PendingFolder folder, ListingState& state) {
    // The last folder below goes on in this task, after the others: a chain of folders one inside the
    // other is listed by one task in one frame, not handed from task to task (and thread to thread)
    // once per level. In place the order is the same as folder by folder.
    std::vector<PendingFolder> below;
    for (;;) {
        below.clear();
        folder.node->firstChild = ScanLevel(folder, state, below);
        if (below.empty()) {
            return;
        }
        for (size_t i = 0; i + 1 < below.size(); ++i) {
            PendingFolder& sub = below[i];
            if (state.spawn) {
                state.spawn([this, sub = std::move(sub), &state]() mutable {
                    ScanFolderTree(std::move(sub), state);
                });
            } else {
                ScanFolderTree(std::move(sub), state);
            }
        }
        folder = std::move(below.back());
    }
}

ResultNode* FolderScan::ScanLevel(PendingFolder& folder, ListingState& state,
                                  std::vector<PendingFolder>& below) {
    std::vector<ScanEntry> lists[3];
    // Why a side of the folder could not be listed; the top of the scan has no row to say it on.
    std::u16string errors[3];
    auto listSide = [&](int side) {
        // The items share the folder's URL as the prefix of theirs: the folder's row holds it already.
        base::SharedPathPrefix prefix = folder.node && folder.node->items[side].Exists()
                                            ? folder.node->items[side].FullPathPrefix()
                                            : FileSystemItemInfo::MakePathPrefix(folder.urls[side]);
        ListFolder(side, folder.urls[side], folder.objects[side].Get(), prefix, lists[side], state,
                   folder.node ? &errors[side] : nullptr);
    };
    int sides[3];
    int count = 0;
    for (int side = 0; side < 3; ++side) {
        if (!folder.urls[side].empty()) {
            sides[count++] = side;
        }
    }
    if (state.spawn && count > 1) {
        // The sides of one folder side by side too: a single large folder is listed in parallel.
        tbb::task_group group;
        for (int i = 1; i < count; ++i) {
            group.run([&listSide, side = sides[i]] { listSide(side); });
        }
        std::exception_ptr failure;
        try {
            listSide(sides[0]);
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            group.wait();
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    } else {
        for (int i = 0; i < count; ++i) {
            listSide(sides[i]);
        }
    }
    if (folder.node) {
        for (int side = 0; side < 3; ++side) {
            if (!errors[side].empty()) {
                MarkUnlistedFolder(folder.node->Row(), side, errors[side], m_record->IsThreeWay());
            }
        }
    }
    return BuildLevelNodes(lists, folder.urls, folder.node, folder.relativePath, below);
}

int FolderScan::AskOwner(const FileException& error) {
    std::future<int> answer;
    {
        std::shared_ptr<ScanErrorOwner> owner = m_listingRecord->ownerWindow.lock();
        if (!owner) {
            return kScanErrorStop;
        }
        answer = owner->AskAboutScanError(error);
    }
    if (!answer.valid()) {
        return kScanErrorStop;
    }
    // The question stays open while the user thinks; it ends when the job is cancelled or the owner
    // goes away without an answer.
    while (true) {
        if (m_job.IsAbandoned()) {
            return kScanErrorStop;
        }
        if (answer.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready) {
            try {
                return answer.get();
            } catch (...) {
                return kScanErrorStop;
            }
        }
        if (m_listingRecord->ownerWindow.expired()) {
            return kScanErrorStop;
        }
    }
}

void FolderScan::RecordSkippedFolder(int side, const FileException& error, ListingState& state,
                                     std::u16string* rowError) {
    std::lock_guard lock(state.errors);
    FolderErrorHolder::AddError(m_record->allErrors, error);
    FolderErrorHolder::AddError(m_record->sideErrors[static_cast<size_t>(side)], error);
    if (rowError) {
        *rowError = error.GetShortMessage(stringid::kErrorShort);
    }
}

void FolderScan::ListFolder(int side, const std::u16string& folderUrl, IFolder* object,
                            const base::SharedPathPrefix& prefix, std::vector<ScanEntry>& entries,
                            ListingState& state, std::u16string* error) {
    if (folderUrl.empty()) {
        return;
    }
    m_job.SetStatusText(
        base::MessageFormatter(stringid::kListingFolder)
            .Arg(base::AbbreviateMiddle(folderUrl, 80, base::LoadResourceString(stringid::kEllipsis)))
            .Str());
    try {
        // A folder its parent's listing gave is listed through its own object: binding its URL would read
        // and resolve the whole URL again, for every level of a deep tree.
        platform::ComPtr<IFolder> folder =
            object ? platform::ComPtr<IFolder>(object) : m_registry.BindFolder(folderUrl, false, nullptr, 0);
        platform::ComPtr<IFolderContents> contents;
        HRESULT hr = folder ? folder->get_Contents(&contents) : E_POINTER;
        if (FAILED(hr) || !contents) {
            base::ThrowFileExceptionFromErrorInfo(FAILED(hr) ? hr : E_POINTER, folderUrl,
                                                  base::LoadResourceString(stringid::kContentsUnavailable),
                                                  folder.Get(), IID_IFolder);
        }
        int32_t count = 0;
        if (FAILED(hr = contents->get_Count(&count))) {
            base::ThrowFileExceptionFromErrorInfo(hr, folderUrl,
                                                  base::LoadResourceString(stringid::kContentsUnavailable),
                                                  contents.Get(), IID_IFolderContents);
        }
        // A folder that fails part way gives no entries at all.
        std::vector<ScanEntry> level;
        level.reserve(static_cast<size_t>(std::max(count, 0)));
        for (int32_t index = 0; index < count; ++index) {
            if (m_job.IsAbandoned()) {
                ThrowCancelled(folderUrl);
            }
            platform::ComPtr<IFileSystemItem> item;
            hr = contents->get_Item(index, &item);
            if (FAILED(hr) || !item) {
                base::ThrowFileExceptionFromErrorInfo(FAILED(hr) ? hr : E_POINTER, folderUrl,
                                                      base::LoadResourceString(stringid::kItemUnavailable),
                                                      contents.Get(), IID_IFolderContents);
            }
            ScanEntry entry;
            entry.info = FileSystemItemInfo(item.Get(), prefix, folderUrl);
            entry.name = entry.info.GetComparableBasenameRaw();
            entry.folder = entry.info.attributes != -1 && (entry.info.attributes & kAttributeDirectory) != 0;
            if (entry.folder && !(entry.info.attributes & kAttributeReparsePoint) &&
                FAILED(item->QueryInterface(IID_IFolder, reinterpret_cast<void**>(&entry.folderObject)))) {
                entry.folderObject = nullptr;
            }
            level.push_back(std::move(entry));
        }
        std::sort(level.begin(), level.end(), ScanEntryLess);
        entries = std::move(level);
    } catch (const FileException& e) {
        if (e.IsCancellation()) {
            ThrowCancelled(e.GetSubject());
        }
        // Ignoring an error means not asking about it: it is still recorded, so that the completion
        // reports it and the folder's row shows why it has no contents.
        if (state.ignoreAll) {
            RecordSkippedFolder(side, e, state, error);
            return;
        }
        // One question at a time; an answer "skip all" given meanwhile settles this folder too, and one
        // that stopped the scan ends this folder's listing without a question of its own.
        std::unique_lock lock(state.question);
        if (state.stopped || m_job.IsAbandoned()) {
            ThrowCancelled(e.GetSubject());
        }
        if (state.ignoreAll) {
            lock.unlock();
            RecordSkippedFolder(side, e, state, error);
            return;
        }
        switch (AskOwner(e)) {
        case kScanErrorSkip:
            return;
        case kScanErrorSkipAll:
            state.ignoreAll = true;
            return;
        default:
            break;
        }
        state.stopped = true;
        ThrowCancelled(e.GetSubject());
    }
}

std::u16string FolderScan::SeparatorsOf(const FileSystemItemInfo& item) {
    return m_registry.GetUrlSeparators(FolderFilterList::SchemeHead(item));
}

ResultNode* FolderScan::BuildLevelNodes(std::vector<ScanEntry> (&lists)[3],
                                        std::array<std::u16string, 3>& urls, ResultNode* parent,
                                        const std::u16string& relativePath,
                                        std::vector<PendingFolder>& below) {
    const bool topLevelOnly = m_settings.topLevelFilesOnly != 0;
    size_t cursor[3] = {0, 0, 0};
    ResultNode* first = nullptr;
    ResultNode* previous = nullptr;
    try {
        while (cursor[0] < lists[0].size() || cursor[1] < lists[1].size() || cursor[2] < lists[2].size()) {
            if (m_job.IsAbandoned()) {
                throw base::Win32Exception(kOperationAborted);
            }
            // The smallest current entry; every side whose current entry equals it takes part in the row.
            const ScanEntry* smallest = nullptr;
            for (int side = 0; side < 3; ++side) {
                if (cursor[side] < lists[side].size()) {
                    const ScanEntry& entry = lists[side][cursor[side]];
                    if (!smallest || ScanEntryLess(entry, *smallest)) {
                        smallest = &entry;
                    }
                }
            }
            bool taken[3] = {false, false, false};
            for (int side = 0; side < 3; ++side) {
                if (cursor[side] < lists[side].size()) {
                    taken[side] = !ScanEntryLess(*smallest, lists[side][cursor[side]]);
                }
            }
            auto* node = new ResultNode;
            node->parent = parent;
            if (previous) {
                previous->next = node;
                node->previous = previous;
            } else {
                first = node;
            }
            previous = node;
            PendingFolder folder;
            bool entered = false;
            for (int side = 0; side < 3; ++side) {
                if (!taken[side]) {
                    continue;
                }
                ScanEntry& entry = lists[side][cursor[side]];
                // A link (reparse point) is listed but never entered, so links cannot lead into loops.
                if (!topLevelOnly && entry.folder && !(entry.info.attributes & kAttributeReparsePoint)) {
                    if (folder.relativePath.empty() && m_filtersReadPaths) {
                        folder.relativePath = relativePath + u'\x01' + entry.name;
                    }
                    if (m_settings.scanConcealedFolders != 0 ||
                        !FolderFilterList::Matches(m_filters, entry.info, folder.relativePath,
                                                   SeparatorsOf(entry.info))) {
                        // An item that shares its folder's URL is that URL and its own part: the
                        // part for now, the URL put before it once the level is made.
                        folder.urlAfterParent[side] = entry.info.HasSharedPrefix();
                        folder.urls[side] = folder.urlAfterParent[side]
                                                ? entry.info.GetFullPathAfterSharedPrefix()
                                                : entry.info.GetFullPath();
                        folder.objects[side] = std::move(entry.folderObject);
                        entered = true;
                    }
                }
                // The listing's copy is not needed again.
                node->SetItem(side, std::move(entry.info));
                ++cursor[side];
            }
            if (!node->HasFolderSide()) {
                node->results = {kPairNotCompared, kPairNotCompared, kPairNotCompared};
            }
            if (entered) {
                folder.node = node;
                below.push_back(std::move(folder));
            }
        }
        // The last folder that takes a side's URL takes this folder's text itself; the others copy it.
        for (int side = 0; side < 3; ++side) {
            PendingFolder* last = nullptr;
            for (PendingFolder& folder : below) {
                if (!folder.urlAfterParent[side]) {
                    continue;
                }
                if (last) {
                    last->urls[side].insert(0, urls[side]);
                }
                last = &folder;
                folder.urlAfterParent[side] = false;
            }
            if (last) {
                last->urls[side] = std::move(urls[side].append(last->urls[side]));
            }
        }
    } catch (...) {
        IndexedTree::DeleteChain(first);
        throw;
    }
    return first;
}

void FolderScan::CompareItemsInParallel(std::vector<FileCompareItem>& items, int64_t firstIndex,
                                        int64_t total, ResultNode* const* intoNodes) {
    if (items.empty()) {
        return;
    }
    const int64_t count = static_cast<int64_t>(items.size());
    if (total < firstIndex + count) {
        total = firstIndex + count;
    }
    std::atomic<int64_t> counter{-1};
    bool scanConcealedFiles = m_settings.scanConcealedFiles != 0;
    // Loaded once: every row's status text is made from it, and the current resource module is one
    // table behind one lock for all the workers.
    const std::u16string comparingText = base::LoadResourceString(stringid::kComparing);
    auto worker = [&] {
        // Finished rows are handed over in small batches, so the workers do not queue on the job's mutex.
        constexpr size_t kBatch = 64;
        std::vector<FinishedResult> finished;
        finished.reserve(kBatch);
        auto handOver = [&] {
            std::lock_guard lock(m_job.GetMutex());
            for (FinishedResult& result : finished) {
                m_record->finishedResults.push_back(std::move(result));
            }
            finished.clear();
        };
        for (int64_t n = counter.fetch_add(1) + 1; n < count && !m_job.IsAbandoned();
             n = counter.fetch_add(1) + 1) {
            const int64_t i = firstIndex + n;
            m_job.ReportProgress(static_cast<int>(std::max<int64_t>(i * 100 / total, 1)));
            FileCompareItem& item = items[static_cast<size_t>(n)];
            bool hidden = FolderFilterList::MatchesRow(
                m_filters, item.row, item.relativePath,
                [this](const FileSystemItemInfo& info) { return SeparatorsOf(info); });
            if (hidden) {
                item.row.results = {kPairFiltered, kPairFiltered, kPairFiltered};
            }
            if (!item.row.HasFolderSide() && (!hidden || scanConcealedFiles)) {
                CompareRow(item, i, total, comparingText);
            }
            if (intoNodes) {
                // The tree is still the scan's own: the row goes straight into its node.
                intoNodes[n]->Row() = std::move(item.row);
                continue;
            }
            finished.push_back(FinishedResult{item.nodeId, std::move(item.row), nullptr});
            if (finished.size() == kBatch) {
                handOver();
            }
        }
        handOver();
    };
    if (m_settings.multiprocessorFolderComparisons != 0) {
        int tasks = tbb::this_task_arena::max_concurrency();
        tbb::task_group group;
        for (int task = 0; task < tasks; ++task) {
            group.run(worker);
        }
        group.wait();
    } else {
        worker();
    }
    if (m_job.IsAbandoned()) {
        throw base::Win32Exception(kOperationAborted);
    }
}

void FolderScan::CompareRow(FileCompareItem& item, int64_t index, int64_t total,
                            const std::u16string& comparingText) {
    m_job.SetStatusText(base::MessageFormatter(comparingText)
                            .Arg(static_cast<uint64_t>(index + 1))
                            .Arg(static_cast<uint64_t>(total))
                            .Arg(FirstBasename(item.row, true))
                            .Str());
    bool present[3];
    for (int side = 0; side < 3; ++side) {
        present[side] = item.row.kinds[side] == kKindFile || item.row.kinds[side] == kKindNewestFile;
    }
    CompareRowFiles(present, item.row, m_record->IsThreeWay(), m_settings, &m_job);
}

// --- Re-compare of given rows ---

namespace {

// The item behind a URL, as a file first (or a folder first), then as the other kind; nullopt when
// neither binds.
std::optional<FileSystemItemInfo> BindItem(VirtualFileSystemRegistry& registry, const std::u16string& url,
                                           bool asFile) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool file = (attempt == 0) == asFile;
        try {
            if (file) {
                platform::ComPtr<IFile> bound = registry.BindFile(url, true, nullptr, 0);
                if (auto item = bound.As<IFileSystemItem>()) {
                    return FileSystemItemInfo(item.Get());
                }
            } else {
                platform::ComPtr<IFolder> bound = registry.BindFolder(url, true, nullptr, 0);
                if (auto item = bound.As<IFileSystemItem>()) {
                    return FileSystemItemInfo(item.Get());
                }
            }
        } catch (const base::Win32Exception&) {
        }
    }
    return std::nullopt;
}

} // namespace

void FolderScan::CompareFolderItems() {
    bool threeWay = m_record->IsThreeWay();
    const int64_t total = static_cast<int64_t>(m_record->items.size());
    int64_t counter = 0;
    for (FileCompareItem& item : m_record->items) {
        // Polled between rows: a cancelled re-compare stops at the next row.
        if (m_job.IsAbandoned()) {
            throw base::Win32Exception(kOperationAborted);
        }
        m_job.ReportProgress(static_cast<int>(std::max<int64_t>(counter * 100 / total, 1)));
        RecompareItem(item, threeWay, counter, total);
        if (!item.row.HasAnySide() || !item.row.HasFolderSide() || item.row.results[0] == kPairFiltered) {
            std::lock_guard lock(m_job.GetMutex());
            m_record->finishedResults.push_back(FinishedResult{item.nodeId, item.row, nullptr});
        } else {
            auto subtree = std::make_shared<IndexedTree>();
            subtree->LockUpdates(true);
            RescanSubtree(item, subtree);
            subtree->LockUpdates(false);
        }
        ++counter;
    }
}

void FolderScan::RecompareItem(FileCompareItem& item, bool threeWay, int64_t index, int64_t total) {
    m_job.SetStatusText(FirstBasename(item.row, false));
    bool wasFolderRow = item.row.HasFolderSide();
    for (int side = 0; side < (threeWay ? 3 : 2); ++side) {
        std::u16string url =
            item.row.HasItem(side) ? item.row.items[side].GetFullPath() : item.sideUrls[side];
        std::optional<FileSystemItemInfo> found;
        if (!url.empty()) {
            found = BindItem(m_registry, url, !wasFolderRow);
        }
        item.row.SetItem(side, found ? *found : FileSystemItemInfo());
    }
    if (!item.row.HasFolderSide() && item.row.HasAnySide()) {
        CompareRow(item, index, total, base::LoadResourceString(stringid::kComparing));
    }
    if (FolderFilterList::MatchesRow(m_filters, item.row, item.relativePath,
                                     [this](const FileSystemItemInfo& info) { return SeparatorsOf(info); })) {
        item.row.results = {kPairFiltered, kPairFiltered, kPairFiltered};
    }
}

void FolderScan::RescanSubtree(FileCompareItem& item, const std::shared_ptr<IndexedTree>& subtree) {
    auto temporary = std::make_shared<FolderDiffInfo>(
        item.row.HasItem(0) ? item.row.items[0].GetFullPath() : std::u16string(),
        item.row.HasItem(1) ? item.row.items[1].GetFullPath() : std::u16string(),
        item.row.HasItem(2) ? item.row.items[2].GetFullPath() : std::u16string(), m_record->ignoreAllErrors);
    try {
        m_listingRecord = temporary;
        try {
            ScanSubtree(*subtree, nullptr, item.relativePath);
        } catch (...) {
            m_listingRecord = m_record;
            throw;
        }
        m_listingRecord = m_record;
        CompareTreeInBatches(*subtree, item.relativePath, [&] {
            std::lock_guard lock(m_job.GetMutex());
            m_record->finishedResults.push_back(FinishedResult{item.nodeId, item.row, subtree});
        });

    } catch (const base::Win32Exception&) {
        // The re-scan of this row ends; the next given row follows.
    }
}

} // namespace ondrix::konfa
