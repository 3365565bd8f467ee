// konfa-folderdiff: compares two or three folders from the command line, for the benchmarks.
#include "folderscan/FolderScan.h"
#include "foundation/Exceptions.h"
#include "foundation/StringTable.h"
#include "foundation/VirtualFileSystem.h"
#include "platform/Utf.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

// konfa-folderdiff: the folder scan as a whole process, for timing against diff -rq. Every pair of files
// is compared by bytes (or, with -t, by size and time only); finished rows are taken into the tree as
// they arrive, the way the folder view takes them, and the tree's file rows are counted at the end.
// Rows that carry an error (a folder that could not be listed, a pair that could not be compared) are
// counted apart as failed, and like `diff -rq` the program then exits with status 2.

using namespace ondrix;
using namespace ondrix::konfa;

namespace {

constexpr const char16_t* kRegistryRoot = u"Software\\Ondrix\\Konfa\\7.0";

class ProcessJob : public FolderScanJob {
public:
    bool IsAbandoned() override { return false; }
    void ReportProgress(int) override {}
    void Abandon() override {}
    void SetStatusText(const std::u16string&) override {}
    std::mutex& GetMutex() override { return mutex; }
    std::mutex mutex;
};

struct Counts {
    uint64_t same = 0, different = 0, left = 0, right = 0, failed = 0;
};

std::string Relative(const base::FileSystemItemInfo& item, const std::u16string& root) {
    std::u16string path = item.GetFullPath();
    if (path.compare(0, root.size(), root) == 0) {
        path.erase(0, root.size());
        while (!path.empty() && path.front() == u'/') {
            path.erase(0, 1);
        }
    }
    return platform::Utf16ToUtf8(path);
}

void Count(const ResultRow& row, Counts& counts, bool list, const std::u16string roots[2]) {
    bool left = row.kinds[0] != 0, right = row.kinds[1] != 0;
    const char* kind = nullptr;
    if (row.results[0] == kPairFailed) {
        ++counts.failed;
        kind = "failed";
    } else if (row.HasFolderSide()) {
        return;
    } else if (left && right) {
        if (row.results[0] == 0) {
            ++counts.same;
        } else {
            ++counts.different;
            kind = "different";
        }
    } else if (left) {
        ++counts.left;
        kind = "left";
    } else if (right) {
        ++counts.right;
        kind = "right";
    }
    if (list && kind) {
        int side = left ? 0 : 1;
        std::printf("%s\t%s\n", kind, Relative(row.items[side], roots[side]).c_str());
    }
    // A folder's error is in the record's lists, printed once at the end; a file pair's only here.
    if (row.results[0] == kPairFailed && !row.HasFolderSide()) {
        std::fprintf(stderr, "konfa-folderdiff: %s\n", platform::Utf16ToUtf8(row.errorTexts[0]).c_str());
    }
}

int Usage() {
    std::fprintf(stderr, "usage: konfa-folderdiff [-t] [-l] DIR1 DIR2 [DIR3]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool timesOnly = false;
    bool list = false;
    std::vector<std::u16string> roots;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-t") == 0) {
            timesOnly = true;
        } else if (std::strcmp(argv[i], "-l") == 0) {
            list = true;
        } else if (argv[i][0] == '-') {
            return Usage();
        } else {
            std::string path = argv[i];
            while (path.size() > 1 && path.back() == '/') {
                path.pop_back();
            }
            roots.push_back(platform::Utf8ToUtf16(path));
        }
    }
    if (roots.size() < 2 || roots.size() > 3) {
        return Usage();
    }
    try {
        base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
        auto registry = std::make_shared<VirtualFileSystemRegistryWin32>();
        registry->LoadInstalledPluginList(kRegistryRoot);
        base::SetVirtualFileSystemRegistry(registry);

        FolderScanSettings settings;
        settings.thoroughComparison = timesOnly ? fctCheckTimestampsAndSizes : fctAlwaysThorough;
        settings.bytesOnly = true;
        auto record =
            std::make_shared<FolderDiffInfo>(roots[0], roots[1], roots.size() > 2 ? roots[2] : u"", true);
        ProcessJob job;
        Counts counts;
        // Set once the scan has returned; the taker is woken for it at once, not at its next turn.
        bool done = false;
        std::mutex doneLock;
        std::condition_variable doneSignal;
        std::u16string listedRoots[2] = {roots[0], roots[1]};
        // Finished rows are taken into the tree while the scan runs, as the folder view takes them, so
        // they do not pile up in the record (rows finished before the tree is handed over are in it).
        std::thread taker([&] {
            std::vector<FinishedResult> batch;
            while (true) {
                bool last;
                {
                    std::lock_guard lock(doneLock);
                    last = done;
                }
                std::shared_ptr<IndexedTree> tree;
                {
                    std::lock_guard lock(job.GetMutex());
                    batch.swap(record->finishedResults);
                    tree = record->tree;
                }
                for (FinishedResult& result : batch) {
                    if (ResultNode* node = tree ? tree->FindNode(result.nodeId) : nullptr) {
                        node->Row() = std::move(result.row);
                    }
                }
                batch.clear();
                if (last) {
                    break;
                }
                std::unique_lock lock(doneLock);
                doneSignal.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; });
            }
        });
        FolderScan(*registry, job, record, settings).Run();
        {
            std::lock_guard lock(doneLock);
            done = true;
        }
        doneSignal.notify_one();
        taker.join();
        if (record->failed || !record->tree) {
            std::fprintf(stderr, "konfa-folderdiff: %s",
                         platform::Utf16ToUtf8(FolderErrorHolder::GetErrorText(record->allErrors)).c_str());
            return 2;
        }
        // A side root that could not be listed leaves no row; its error is in the side's list.
        const bool rootFailed = !record->sideErrors[0].empty() || !record->sideErrors[1].empty() ||
                                !record->sideErrors[2].empty();
        for (const ResultNode* node = record->tree->firstRoot; node; node = node->Next(false, 1)) {
            Count(node->Row(), counts, list, listedRoots);
        }
        if (!record->allErrors.empty()) {
            std::fprintf(stderr, "konfa-folderdiff: %s",
                         platform::Utf16ToUtf8(FolderErrorHolder::GetErrorText(record->allErrors)).c_str());
        }
        std::printf(
            "same=%llu different=%llu left=%llu right=%llu failed=%llu\n",
            static_cast<unsigned long long>(counts.same), static_cast<unsigned long long>(counts.different),
            static_cast<unsigned long long>(counts.left), static_cast<unsigned long long>(counts.right),
            static_cast<unsigned long long>(counts.failed));
        return counts.failed != 0 || rootFailed ? 2 : 0;
    } catch (const base::Win32Exception& e) {
        std::fprintf(stderr, "konfa-folderdiff: %s\n", platform::Utf16ToUtf8(e.GetDetail()).c_str());
        return 2;
    }
}
