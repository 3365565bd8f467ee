// The document of one folder comparison window.
#include "documents/FolderComparisonDoc.h"

#include "documents/UiMailbox.h"
#include "documents/UserQuestions.h"
#include "folderscan/CopyDestination.h"
#include "foundation/ByteStream.h"
#include "foundation/Conversions.h"
#include "foundation/DisplayText.h"
#include "foundation/Exceptions.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/Url.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/com/Bstr.h"
#include "vfs/FileSystemHost.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <filesystem>
#include <future>
#include <utility>

namespace ondrix::konfa {

namespace {

// A saved key or string takes at least its 8-byte length.
constexpr uint64_t kStoredStringBytes = 8;

// The job's record as the scan sees it: cancellation, progress and status go to the controller's
// record; the mutex is the description's own.
class ControllerJob : public FolderScanJob {
public:
    // Both references are only borrowed. In StartJob's procedure the shared record and job
    // description outlive this object, because Run() returns before either is released.
    ControllerJob(ComparisonInfo& info, std::mutex& mutex) : m_info(info), m_mutex(mutex) {}

    bool IsAbandoned() override { return m_info.IsAbandoned(); }
    void ReportProgress(int percent) override { m_info.ReportProgress(percent); }
    void Abandon() override { m_info.Abandon(); }
    void SetStatusText(const std::u16string& text) override { m_info.SetStatusText(text); }
    // This is the same mutex that OnComparisonComplete and UpdateResults lock on the description,
    // so the scan must hold it while it touches the record's results, errors or tree.
    std::mutex& GetMutex() override { return m_mutex; }

private:
    ComparisonInfo& m_info;
    std::mutex& m_mutex;
};

// Lets the UI thread prepare re-compare items with the scan's own helpers; it is never run.
class PreparingJob : public FolderScanJob {
public:
    // Nothing can cancel the preparation: RecompareRows uses this object on its own stack and
    // drops it before it returns.
    bool IsAbandoned() override { return false; }
    void ReportProgress(int) override {}
    void Abandon() override {}
    void SetStatusText(const std::u16string&) override {}
    std::mutex& GetMutex() override { return m_mutex; }

private:
    std::mutex m_mutex;
};

// Visits a node before its children and follows siblings in a loop, so the recursion is only as
// deep as the tree and not as long as a folder's list. A null node is an empty list. The visitor
// must not remove the node it is given, whose next and firstChild are read after the call.
template <class Visit> void WalkNodes(const ResultNode* node, Visit& visit) {
    for (; node; node = node->next) {
        visit(*node);
        WalkNodes(node->firstChild, visit);
    }
}

} // namespace

// Asks the user about a folder that cannot be listed: the question is posted to the UI thread and
// answered there; the scan waits on the future. The question holds its own copy of the error. When the
// document (and with it this object) is gone before the UI thread gets to the question, the promise is
// dropped unanswered and the scan stops.
class CFolderComparisonDoc::ScanErrorAsker : public ScanErrorOwner,
                                             public std::enable_shared_from_this<ScanErrorAsker> {
public:
    // Either pointer may be null; AskAboutScanError then answers with a stop without asking.
    ScanErrorAsker(IUiMailbox* mailbox, IUserQuestions* questions)
        : m_mailbox(mailbox), m_questions(questions) {}

    // Returns at once with a future, so the calling thread decides when to wait. Nothing here
    // blocks the UI thread except the message box itself, which opens inside the posted function.
    std::future<int> AskAboutScanError(base::FileException error) override {
        // Shared because a promise can only be moved, while the posted function captures its state
        // by copy. The last copy of that function also takes the promise with it.
        auto promise = std::make_shared<std::promise<int>>();
        std::future<int> answer = promise->get_future();
        if (!m_mailbox || !m_questions) {
            // With nobody to ask, the future is made ready here; a scan waiting for a question
            // that was never posted would hang.
            promise->set_value(kScanErrorStop);
            return answer;
        }
        // A weak pointer keeps a waiting question from prolonging the asker's life. It works only
        // while the asker is owned by a shared_ptr, which is why the document creates it with
        // make_shared.
        std::weak_ptr<ScanErrorAsker> self = weak_from_this();
        m_mailbox->Post([self, promise, error] {
            std::shared_ptr<ScanErrorAsker> asker = self.lock();
            if (!asker) {
                return;
            }
            // Stop is the preset answer, so it also stands when building the text or showing the
            // box throws.
            int result = kScanErrorStop;
            try {
                // Yes skips the folder, Yes to All skips it and every further one, No (or closing the
                // box) stops the scan.
                const std::u16string text = base::MessageFormatter(stringid::kScanErrorQuestion)
                                                .Arg(error.GetShortMessage(stringid::kErrorShort))
                                                .Str();
                switch (asker->m_questions->Ask(text, MessageButtons::YesYesToAllNo, MessageIcon::Warning,
                                                stringid::kScanErrorQuestion)) {
                case MessageAnswer::Yes:
                    result = kScanErrorSkip;
                    break;
                case MessageAnswer::YesToAll:
                    result = kScanErrorSkipAll;
                    break;
                default:
                    break;
                }
            } catch (...) {
            }
            // Reached after an answer as well as after a swallowed exception. The scan waits for
            // this value, so no path past the lock may leave it unset.
            promise->set_value(result);
        });
        return answer;
    }

private:
    // Neither pointer is owned. The mailbox is used on the asking thread, while the questions
    // object is called only from the posted function.
    IUiMailbox* m_mailbox;
    IUserQuestions* m_questions;
};

CFolderComparisonDoc::CFolderComparisonDoc(const DocumentServices& services,
                                           VirtualFileSystemRegistry& registry, FolderScanSettings settings)
    : CDocumentBase(services), m_registry(registry), m_settings(std::move(settings)),
      m_asker(std::make_shared<ScanErrorAsker>(services.mailbox, services.questions)) {}

// A tree notice still in the mailbox does no harm afterwards: it holds m_alive weakly and does
// nothing once the document is gone.
CFolderComparisonDoc::~CFolderComparisonDoc() {
    CancelComparisons();
}

// Only stores the folders and renews the title; the tree on show stays until StartScan's job hands
// over another. An empty third URL makes BuildTitle use the two-side form, unless side 2 has a
// title of its own.
void CFolderComparisonDoc::SetFolders(const std::u16string& url0, const std::u16string& url1,
                                      const std::u16string& url2) {
    m_folders = {base::NormalizeLocalPath(url0), base::NormalizeLocalPath(url1),
                 base::NormalizeLocalPath(url2)};
    UpdateTitle();
}

// Returns the job's id, or 0 when no job was started. The old tree stays in place until
// UpdateResults takes the new one.
int CFolderComparisonDoc::StartScan() {
    // What earlier jobs would hand back belongs to the tree this scan replaces.
    CancelComparisons();
    return StartJob(
        std::make_shared<FolderDiffInfo>(m_folders[0], m_folders[1], m_folders[2], m_ignoreAllErrors), false);
}

// A side outside 0 to 2 or an empty list is ignored without a message. The rows stay in the tree:
// they go when RecompareRows finds the item on no side and ApplyFinishedResults removes the row.
void CFolderComparisonDoc::DeleteSideItems(int side, std::vector<std::u16string> paths) {
    if (side < 0 || side > 2 || paths.empty()) {
        return;
    }
    platform::ComPtr<IUrlCollection> collection(new CUrlCollection(std::move(paths)));
    m_registry.DeleteItems(m_folders[static_cast<size_t>(side)], collection, false, true, nullptr);
}

// Returns an empty string on success and otherwise a text for the user, so callers must test for
// emptiness. Bad side numbers and a row without an item on the source side also give the empty
// string, with nothing copied. The tree is left as it was.
std::u16string CFolderComparisonDoc::CopyRowItem(const ResultNode& node, int from, int to) {
    if (from < 0 || from > 2 || to < 0 || to > 2 || !node.HasItem(from)) {
        return {};
    }
    const std::u16string source = node.items[static_cast<size_t>(from)].GetFullPath();
    const std::u16string& root = m_folders[static_cast<size_t>(to)];
    if (root.empty() || root.front() != u'/') {
        return source + u": only local folders take copies in this version.";
    }
    std::vector<std::u16string> names;
    // Climbs from the row to the top and inserts each name in front, which puts the outermost
    // folder first: c.txt in b in a gives a, b, c.txt. The names are those of the source side,
    // which may differ from the target side's.
    for (const ResultNode* up = &node; up; up = up->parent) {
        names.insert(names.begin(), up->items[static_cast<size_t>(from)].GetBasename());
    }
    const std::optional<std::u16string> destination =
        BuildCopyDestination(m_folders[static_cast<size_t>(from)], root, names);
    if (!destination) {
        return source + u": the name cannot be copied, it names no place inside " + root + u".";
    }
    namespace fs = std::filesystem;
    try {
        const fs::path target(base::ToUtf8(*destination));
        // canonical() resolves links and throws when the path does not exist, so a missing root
        // ends in the error text below instead of being created.
        const fs::path rootPath = fs::canonical(fs::path(base::ToUtf8(root)));
        fs::create_directories(target.parent_path());
        // A symbolic link among the target's folders must not lead the copy out of the root.
        const fs::path parent = fs::canonical(target.parent_path());
        // Compares path components, not characters. The parent lies within the root only if the
        // root is used up first: for root /x/ab, parent /x/ab/c passes, while /x/abc stops at the
        // second name and is refused.
        const auto [end, inside] =
            std::mismatch(rootPath.begin(), rootPath.end(), parent.begin(), parent.end());
        if (end != rootPath.end()) {
            return *destination + u": a link among its folders leads out of " + root + u".";
        }
        (void)inside;
        if ((node.items[static_cast<size_t>(from)].attributes & kAttributeDirectory) != 0) {
            // An existing target folder is merged: files of the same name are overwritten, files
            // only in the target stay, and links are copied as links instead of being followed.
            fs::copy(fs::path(base::ToUtf8(source)), target,
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                         fs::copy_options::overwrite_existing);
        } else {
            m_registry.CopyFile(source, *destination, 0, nullptr, nullptr);
        }
    } catch (const base::Win32Exception& error) {
        return error.GetShortMessage(stringid::kErrorShortTitled);
    } catch (const std::exception& error) {
        // Failures of the std::filesystem calls arrive here, such as a root that does not exist or
        // a folder that cannot be created.
        return *destination + u": " + base::ToWideFromString(error.what());
    }
    return {};
}

// Takes row ids, not pointers, and skips ids the tree no longer has. Returns 0 when there is no
// tree, when no id is left or when the job could not be started.
int CFolderComparisonDoc::RecompareRows(const std::vector<uint32_t>& nodeIds) {
    if (!m_tree) {
        return 0;
    }
    auto record = std::make_shared<FolderDiffInfo>(m_folders[0], m_folders[1], m_folders[2], false);
    // Marks the record as carrying its own items, which are filled in below on the calling thread,
    // so the worker need not read the document's tree to find them.
    record->givenItemsOnly = true;
    PreparingJob preparing;
    FolderScan helper(m_registry, preparing, record, m_settings);
    IFileSystem* const none[3] = {nullptr, nullptr, nullptr};
    for (uint32_t id : nodeIds) {
        if (const ResultNode* node = m_tree->FindNode(id)) {
            record->items.push_back(helper.MakeFileCompareItem(*node, none, record->sideRoots));
        }
    }
    if (record->items.empty()) {
        return 0;
    }
    // Passing true files the id under the retest jobs. UpdateResults then never replaces the tree
    // with this job's and only applies its finished rows to the existing one.
    return StartJob(std::move(record), true);
}

// Shared end of StartScan and RecompareRows. It wires the record to the document, gives the worker
// its own copy of the settings, and remembers the id by which later results are recognised.
// Returns 0 without a controller or when the controller starts nothing.
int CFolderComparisonDoc::StartJob(std::shared_ptr<FolderDiffInfo> record, bool retest) {
    if (!m_services.jobs) {
        return 0;
    }
    record->ownerWindow = m_asker;
    if (IUiMailbox* mailbox = m_services.mailbox) {
        // The tree is taken at once, not at the view's next look at the job.
        std::weak_ptr<CFolderComparisonDoc*> alive = m_alive;
        // May run on the worker, so it captures the mailbox and a weak handle but not the
        // document. The handle is locked only inside the posted function, on the thread that also
        // owns the document.
        record->treeHandedOver = [mailbox, alive] {
            mailbox->Post([alive] {
                if (auto document = alive.lock(); document && (*document)->m_listener) {
                    (*document)->m_listener->OnTreeHandedOver();
                }
            });
        };
    }
    auto job = std::make_shared<FolderScanJobInfo>(std::move(record));
    // Captured by reference: the registry has to outlive every job, even one whose document has
    // closed. The settings are captured by value, so a later change to m_settings does not reach a
    // running scan.
    VirtualFileSystemRegistry& registry = m_registry;
    FolderScanSettings settings = m_settings;
    JobProcedure procedure = [&registry, settings](const std::shared_ptr<ComparisonInfo>& info) {
        auto description = std::static_pointer_cast<FolderScanJobInfo>(info->GetJob());
        ControllerJob controllerJob(*info, description->mutex);
        FolderScan(registry, controllerJob, description->record, settings).Run();
    };
    int id = m_services.jobs->StartJob(this, std::move(procedure), std::move(job));
    // OnComparisonComplete and UpdateResults ignore ids that are in neither set, so a started job
    // must be entered here. The set chosen also decides whether its results count as a scan or a
    // retest.
    if (id != 0) {
        (retest ? m_runningJobs->retestJobIds : m_runningJobs->jobIds).insert(id);
    }
    return id;
}

void CFolderComparisonDoc::CancelComparisons() {
    m_runningJobs->CancelAll();
}

// An id stays in its set until OnComparisonComplete has dealt with it, so a job whose worker has
// finished still counts as running until then.
bool CFolderComparisonDoc::HasRunningJobs() const {
    return !m_runningJobs->jobIds.empty() || !m_runningJobs->retestJobIds.empty();
}

// Ends a job's bookkeeping. Errors and flags are copied under the job's lock, then the job is
// treated as failed, stopped before it had a tree, or complete. The listener gets one call in each
// of these cases: OnScanEnded for the first two, OnResultsInstalled for the last.
void CFolderComparisonDoc::OnComparisonComplete(const std::shared_ptr<ComparisonInfo>& info) {
    const int32_t id = info->GetJobId();
    if (!m_runningJobs->Contains(id)) {
        return; // not a job of this document any more
    }
    auto job = std::dynamic_pointer_cast<FolderScanJobInfo>(info->GetJob());
    // Read before the id is erased from the sets, since afterwards nothing tells a retest from a
    // scan.
    const bool retest = m_runningJobs->retestJobIds.count(id) != 0;
    bool failed = false;
    bool handedTree = false;
    if (job && job->record) {
        std::lock_guard lock(job->mutex);
        failed = job->record->failed;
        handedTree = job->record->tree != nullptr;
        m_lastErrors = FolderErrorHolder::GetErrorText(job->record->allErrors);
        m_lastResult = failed ? 1u : 0u;
        for (size_t side = 0; side < 3; ++side) {
            const std::u16string& root = job->record->sideRoots[side];
            for (const base::FileException& error : job->record->sideErrors[side]) {
                // Only an error about a side's root itself changes the result, not one about a
                // folder below it. Bit 0 means trouble in general and 2 << side names the side: an
                // unreadable root on side 1 gives 1 | 4 = 5, on side 2 it gives 1 | 8 = 9.
                if (!root.empty() && error.GetSubject() == root) {
                    m_lastResult |= 1u | (2u << side);
                }
            }
        }
    }
    if (!job || !job->record) {
        m_runningJobs->jobIds.erase(id);
        m_runningJobs->retestJobIds.erase(id);
        return;
    }
    if (failed) {
        // A failed job's rows are not a complete result: nothing more of them is shown.
        m_runningJobs->jobIds.erase(id);
        m_runningJobs->retestJobIds.erase(id);
        if (m_listener) {
            m_listener->OnScanEnded(retest, m_lastErrors);
        }
        return;
    }
    // Folders that could not be listed were skipped, not forgotten: their errors stay to be reported.
    UpdateResults(info);
    // Must follow UpdateResults, which checks the id again and would drop the last batch of rows
    // if it were already erased.
    m_runningJobs->jobIds.erase(id);
    m_runningJobs->retestJobIds.erase(id);
    if (!retest && !handedTree) {
        // Stopped during the listing: there is no tree to show.
        if (m_listener) {
            m_listener->OnScanEnded(false, std::u16string());
        }
        return;
    }
    if (m_tree) {
        // Makes the next GetStatistics gather anew, even if the last batch changed no row.
        ++m_tree->generation;
    }
    if (m_listener) {
        m_listener->OnResultsInstalled(retest);
    }
}

// Can be called repeatedly while a job runs. Each call takes the rows finished since the last one,
// and the returned record tells a view what to redraw: a new tree, changed rows, replaced children
// or the number of removed rows. A job that is not this document's gives an empty update.
CFolderComparisonDoc::ResultsUpdate
CFolderComparisonDoc::UpdateResults(const std::shared_ptr<ComparisonInfo>& info) {
    ResultsUpdate update;
    if (!info || !m_runningJobs->Contains(info->GetJobId())) {
        return update;
    }
    auto job = std::dynamic_pointer_cast<FolderScanJobInfo>(info->GetJob());
    if (!job || !job->record) {
        return update;
    }
    const bool retest = m_runningJobs->retestJobIds.count(info->GetJobId()) != 0;
    std::vector<FinishedResult> finished;
    std::shared_ptr<IndexedTree> handed;
    {
        // Held only while the entries are moved out; the job goes on with an empty list.
        std::lock_guard lock(job->mutex);
        // Swapping costs the same for any number of rows, so the worker is hardly held up;
        // applying them to the tree happens after the lock is released.
        finished.swap(job->record->finishedResults);
        handed = job->record->tree;
    }
    // The record keeps its tree after handing it over, so later calls see the same pointer again.
    // The comparison with m_tree lets it be installed, and reported as taken, only once.
    if (!retest && handed && handed != m_tree) {
        m_tree = std::move(handed);
        ++m_tree->generation;
        ClearContents();
        update.treeTaken = true;
    }
    // Comes after the tree is taken, because the finished rows refer to nodes by the ids of that
    // tree.
    if (m_tree && !finished.empty()) {
        ApplyFinishedResults(finished, update);
    }
    return update;
}

void CFolderComparisonDoc::ApplyFinishedResults(std::vector<FinishedResult>& results, ResultsUpdate& update) {
    // Held over the whole batch, so the row index need not be rebuilt after each removal or
    // replacement.
    m_tree->LockUpdates(true);
    for (FinishedResult& result : results) {
        // A row removed from the tree meanwhile (or of a tree a later scan replaced) is left out.
        ResultNode* node = m_tree->FindNode(result.nodeId);
        if (!node) {
            continue;
        }
        if (!result.row.HasAnySide()) {
            // The item is on no side any more.
            m_tree->RemoveNode(node);
            ++update.removedRows;
            continue;
        }
        // Equal rows are left alone, so a retest that finds nothing new raises no generation and
        // reports no row to redraw.
        if (!ResultRow::Equals(node->Row(), result.row)) {
            node->Row() = result.row;
            ++m_tree->generation;
            update.changedRows.push_back(result.nodeId);
        }
        if (result.subtree) {
            // The re-scanned folder's rows move into the tree; the subtree no longer owns them.
            ResultNode* first = result.subtree->firstRoot;
            // The subtree is emptied before ReplaceChildren takes the nodes. Its id and row tables
            // are cleared too, as they would otherwise go on pointing at nodes of another tree.
            result.subtree->firstRoot = nullptr;
            result.subtree->nodesById.clear();
            result.subtree->rows.clear();
            m_tree->ReplaceChildren(node, first);
            update.replacedChildren.push_back(result.nodeId);
        }
    }
    m_tree->LockUpdates(false);
}

// Adds to the summary without resetting it, so the caller must pass a cleared one for plain
// totals. The side numbers pick the files, while pair picks the stored comparison and has to match
// them: sides 0 and 1 go with pair 0, sides 1 and 2 with pair 1.
void CFolderComparisonDoc::GatherStatistics(int sideA, int sideB, int pair,
                                            engine::FolderComparisonChangeSummary& summary,
                                            bool allRows) const {
    if (!m_tree || sideA < 0 || sideA > 2 || sideB < 0 || sideB > 2 || pair < 0 || pair > 2) {
        return;
    }
    auto visit = [&](const ResultNode& node) {
        if (node.HasFolderSide() || (!allRows && !node.IsShown())) {
            return;
        }
        const bool hasA = node.kinds[sideA] != kKindAbsent;
        const bool hasB = node.kinds[sideB] != kKindAbsent;
        // In a three-way comparison a file may exist only on the side outside this pair; it must
        // not count here.
        if (!hasA && !hasB) {
            return;
        }
        if (!hasA) {
            ++summary.files[engine::DiffConstants::Inserted];
            summary.fileLines[engine::DiffConstants::Inserted] += node.lineCounts[sideB];
            return;
        }
        if (!hasB) {
            ++summary.files[engine::DiffConstants::Removed];
            summary.fileLines[engine::DiffConstants::Removed] += node.lineCounts[sideA];
            return;
        }
        const int state = ResultRow::PairDiffers(node.results[pair]) ? engine::DiffConstants::Changed
                                                                     : engine::DiffConstants::Unchanged;
        ++summary.files[state];
        // Both sides' lines go into one total: a changed file with 100 lines on one side and 120
        // on the other adds 220. The per-side figures below come from the row's own summary, so
        // files on one side only add nothing to them.
        summary.fileLines[state] += node.lineCounts[sideA] + node.lineCounts[sideB];
        const engine::ChangeSummary& rowSummary = node.summaries[pair];
        for (int s = 0; s < 4; ++s) {
            for (int side = 0; side < 2; ++side) {
                summary.lines[s][side] += rowSummary.lines[s][side];
                summary.blocks[s][side] += rowSummary.blocks[s][side];
            }
        }
    };
    WalkNodes(m_tree->firstRoot, visit);
}

// The totals are cached under the tree's generation, so whatever alters the counted rows has to
// raise it or call ClearContents; otherwise the old totals are returned. Without a tree the stored
// totals come back as they are, and a pair other than 1 means the first.
const engine::FolderComparisonChangeSummary& CFolderComparisonDoc::GetStatistics(int pair) {
    if (m_tree && m_tree->generation != m_statisticsGeneration) {
        // Must come before the generation is stored, because ClearContents sets it back to 0, and
        // before gathering, which only adds.
        ClearContents();
        m_statisticsGeneration = m_tree->generation;
        GatherStatistics(0, 1, 0, m_statistics[0], false);
        if (IsThreeWay()) {
            GatherStatistics(1, 2, 1, m_statistics[1], false);
        }
        ++m_gatherCount;
    }
    return m_statistics[pair == 1 ? 1 : 0];
}

void CFolderComparisonDoc::ClearContents() {
    m_statistics[0].Reset();
    m_statistics[1].Reset();
    m_statisticsGeneration = 0;
}

// Changes the shared set in place, so others holding the pointer see it. Hiding a key twice or
// showing one that is not hidden has no effect.
void CFolderComparisonDoc::HideFile(const std::u16string& key, bool hide) {
    if (hide) {
        m_hiddenFiles->insert(key);
    } else {
        m_hiddenFiles->erase(key);
    }
}

// A title takes the place of the folder in BuildTitle; setting an empty one brings the folder
// back.
void CFolderComparisonDoc::SetSideTitle(int side, const std::u16string& title) {
    if (side >= 0 && side < 3) {
        m_titles[side] = title;
        UpdateTitle();
    }
}

// Asks the file system for the display name and falls back on the whole URL when the folder cannot
// be bound, has no name to give or throws. A side other than 1 or 2 means side 0.
std::u16string CFolderComparisonDoc::GetFolderBasename(int side) {
    const std::u16string& url = m_folders[side == 1 || side == 2 ? side : 0];
    try {
        platform::ComPtr<IFolder> folder = m_registry.BindFolder(url, false, nullptr, 0);
        auto item = folder ? folder.As<IFileSystemItem>() : platform::ComPtr<IFileSystemItem>();
        platform::Bstr name;
        if (item && SUCCEEDED(item->get_Basename(&name))) {
            return name.ToString();
        }
    } catch (...) {
    }
    return url;
}

std::u16string CFolderComparisonDoc::GetSummaryText() {
    if (!m_tree) {
        return std::u16string();
    }
    // Singular and plural are separate strings, and zero takes the plural: 1 removed, 0 inserted
    // and 3 changed uses kOneRemoval, kInsertions and kChanges. Unchanged files are not mentioned.
    auto counts = [](const engine::FolderComparisonChangeSummary& summary, std::u16string& text) {
        const uint64_t removed = summary.files[engine::DiffConstants::Removed];
        const uint64_t inserted = summary.files[engine::DiffConstants::Inserted];
        const uint64_t changed = summary.files[engine::DiffConstants::Changed];
        const std::u16string separator = base::LoadResourceString(stringid::kSummarySeparator);
        text += base::MessageFormatter(removed == 1 ? stringid::kOneRemoval : stringid::kRemovals)
                    .Arg(removed)
                    .Str();
        text += separator;
        text += base::MessageFormatter(inserted == 1 ? stringid::kOneInsertion : stringid::kInsertions)
                    .Arg(inserted)
                    .Str();
        text += separator;
        text += base::MessageFormatter(changed == 1 ? stringid::kOneChange : stringid::kChanges)
                    .Arg(changed)
                    .Str();
    };
    std::u16string text;
    counts(GetStatistics(0), text);
    if (IsThreeWay()) {
        text += base::LoadResourceString(stringid::kPairSeparator);
        counts(GetStatistics(1), text);
    }
    return text;
}

void CFolderComparisonDoc::NotifyAutomationEvents(bool retest, uint32_t result) {
    if (!m_eventSink) {
        return;
    }
    if (retest) {
        m_eventSink->OnRetestComplete();
    } else {
        m_eventSink->OnComparisonComplete(result);
    }
}

void CFolderComparisonDoc::AbandonComparisons() {
    // Tested before cancelling, so clients hear of an abandoned comparison only if a job was still
    // pending.
    if (HasRunningJobs() && m_eventSink) {
        m_eventSink->OnComparisonAbandoned();
    }
    CancelComparisons();
}

// A title set by the user wins over the folder. Only sides 0 and 1 get the "no folder" text; side
// 2 stays empty, and that emptiness selects the two-side format below.
void CFolderComparisonDoc::BuildTitle(std::u16string& title, int mode) {
    std::array<std::u16string, 3> parts;
    for (int side = 0; side < 3; ++side) {
        if (!m_titles[side].empty()) {
            parts[side] = m_titles[side];
        } else if (!m_folders[side].empty()) {
            // The password goes before the text is shortened, which could cut it out of its URL's shape.
            const std::u16string folder = base::StripUrlPassword(m_folders[side]);
            parts[side] =
                mode == 1 ? base::AbbreviateMiddle(folder, 32, base::LoadResourceString(stringid::kEllipsis))
                          : folder;
        } else if (side < 2) {
            parts[side] = base::LoadResourceString(stringid::kNoFolder);
        }
    }
    title = base::MessageFormatter(parts[2].empty() ? stringid::kTwoSideTitle : stringid::kThreeSideTitle)
                .Arg(parts[0])
                .Arg(parts[1])
                .Arg(parts[2])
                .Str();
}

// Storing and loading are mirror images without field names: a value added, moved or dropped in
// one branch needs the same change at the same place in the other, including each SerializeVersion
// call.
void CFolderComparisonDoc::SerializeState(base::ByteStream& archive) {
    archive.SerializeVersion(1);
    CDocumentBase::SerializeState(archive);
    if (archive.IsStoring()) {
        archive.SerializeVersion(1);
        archive.WriteInt64(m_hiddenFiles->size());
        for (const std::u16string& key : *m_hiddenFiles) {
            archive.WriteString(key);
        }
        archive.SerializeVersion(1);
        for (const std::u16string& title : m_titles) {
            archive.WriteString(title);
        }
        archive.WriteBool(m_showHiddenItems);
        // Stored comparisons travel: a folder URL keeps its user but never its password.
        for (const std::u16string& folder : m_folders) {
            archive.WriteString(base::StripUrlPassword(folder));
        }
        archive.SerializeVersion(1);
        archive.SerializeVersion(1);
        if (m_tree) {
            m_tree->Serialize(archive);
        } else {
            // An empty tree is written in place of none, since the loading branch reads a tree in
            // every case.
            IndexedTree().Serialize(archive);
        }
        return;
    }
    // Everything is read before anything is replaced: a record cut short or refused changes nothing.
    m_statisticsGeneration = 0;
    archive.SerializeVersion(1);
    uint64_t count = 0;
    // The count comes from the archive, so ReadCount is also told the least size of an entry: 1000
    // keys need at least 8000 more bytes.
    archive.ReadCount(count, kStoredStringBytes);
    auto hidden = std::make_shared<std::set<std::u16string>>();
    for (uint64_t i = 0; i < count; ++i) {
        std::u16string key;
        archive.ReadString(key);
        hidden->insert(std::move(key));
    }
    archive.SerializeVersion(1);
    std::array<std::u16string, 3> titles;
    for (std::u16string& title : titles) {
        archive.ReadString(title);
    }
    bool showHidden = false;
    archive.ReadBool(showHidden);
    std::array<std::u16string, 3> folders;
    for (std::u16string& folder : folders) {
        archive.ReadString(folder);
    }
    archive.SerializeVersion(1);
    archive.SerializeVersion(1);
    auto tree = std::make_shared<IndexedTree>();
    tree->Serialize(archive);

    // From here on nothing is read from the archive any more; the locals replace the document's
    // state together.
    m_hiddenFiles = std::move(hidden);
    m_titles = titles;
    m_showHiddenItems = showHidden;
    m_folders = folders;
    // Follows both assignments, because BuildTitle draws on the titles and the folders.
    UpdateTitle();
    m_tree = std::move(tree);
    ClearContents();
    AbandonComparisons();
    // The views first learn how many sides there are and only then refresh their contents, which
    // by now come from the loaded tree.
    UpdateAllViews(nullptr, PackUpdate(m_folders[2].empty() ? UpdateHint::TwoSides : UpdateHint::ThreeSides));
    UpdateAllViews(nullptr, PackUpdate(UpdateHint::Refresh));
}

// Makes the copied children of one row the whole result of this document. The folders and side
// titles are not touched here.
void CFolderComparisonDoc::InstallSubtreeCopy(const ResultNode& node) {
    AbandonComparisons();
    auto tree = std::make_shared<IndexedTree>();
    // Held until every copy is entered, so the row index is built once, at the end.
    tree->LockUpdates(true);
    // The copy is finished before m_tree is replaced, so the node may even belong to the current
    // tree; after that assignment it must no longer be used.
    IndexedTree::CloneChildren(tree->firstRoot, nullptr, &node);
    tree->RegisterNodeIds(tree->firstRoot);
    tree->LockUpdates(false);
    m_tree = std::move(tree);
    // The errors and result flags belonged to the earlier scan and say nothing about the copied
    // rows.
    m_lastErrors.clear();
    m_lastResult = 0;
    ClearContents();
    UpdateAllViews(nullptr, PackUpdate(UpdateHint::SubtreeResults));
}

// Without an event sink the document closes in the usual way. With one, the base class is not
// called, so the document lives on after this returns; the sink gives up user control first, then
// the views are told, and OnClose comes last.
void CFolderComparisonDoc::OnCloseDocument() {
    if (!m_eventSink) {
        CDocumentBase::OnCloseDocument();
        return;
    }
    // The owning automation object closes the window once its clients let it go.
    m_eventSink->RevokeUserControl();
    UpdateAllViews(nullptr, PackUpdate(UpdateHint::ClosedWhileAutomated));
    m_eventSink->OnClose();
}

} // namespace ondrix::konfa
