// konfa-bench-foldermerge: the folder window's batched three-way merge of many rows, timed without windows.
//   konfa-bench-foldermerge LEFT MIDDLE RIGHT   merges every file the three folders hold by one name into
//                                               MIDDLE as the merge command does (the plan of the selected
//                                               rows, then the batch run, merged files written as a text
//                                               window saves a side), then prints the seconds the run took,
//                                               the merged and conflicting rows and the error lines.
// The merge goes through the file-system registry with the installed plug-in list and the batch run the
// progress window starts on its thread, so the time is the command's less its dialogs and painting.
#include "documents/SideWriter.h"
#include "folderscan/ResultTree.h"
#include "folderscan/operations/CopyFilesModel.h"
#include "folderscan/operations/FileOperationItems.h"
#include "folderscan/operations/MergeFilesItem.h"
#include "foundation/FileSystemItemInfo.h"
#include "foundation/StringTable.h"
#include "foundation/VirtualFileSystem.h"
#include "platform/LocalTimeZone.h"
#include "platform/Utf.h"
#include "settings/KonfaConfig.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace ondrix;
using namespace ondrix::konfa;

namespace {

// Merged files replace their targets whole, as the folder window's merge writes them.
class SideMergeWriter : public IMergeTargetWriter {
public:
    void Write(const std::u16string& url, const std::function<void(CBufferedFileWriter&)>& body) override {
        SideWriteOptions options;
        options.disableOverwriteChecks = true;
        options.refuseClosedFolder = true;
        WriteTextToUrl(url, body, options, nullptr);
    }
};

// The folder's files by name, as its listing gives them.
std::map<std::u16string, base::FileSystemItemInfo> ListFiles(VirtualFileSystemRegistryWin32& registry,
                                                             const std::u16string& url) {
    std::map<std::u16string, base::FileSystemItemInfo> files;
    platform::ComPtr<IFolder> folder = registry.BindFolder(url, true, nullptr, 0);
    platform::ComPtr<IFolderContents> contents;
    int32_t count = 0;
    if (!folder || FAILED(folder->get_Contents(&contents)) || !contents ||
        FAILED(contents->get_Count(&count))) {
        return files;
    }
    for (int32_t i = 0; i < count; ++i) {
        platform::ComPtr<IFileSystemItem> item;
        contents->get_Item(i, &item);
        base::FileSystemItemInfo info(item.Get());
        if ((info.attributes & 0x10) == 0) {
            files.emplace(info.GetRawBasename(), std::move(info));
        }
    }
    return files;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: konfa-bench-foldermerge LEFT MIDDLE RIGHT\n");
        return 2;
    }
    platform::PinLocalTimeZone();
    base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
    auto installed = std::make_shared<VirtualFileSystemRegistryWin32>();
    VirtualFileSystemRegistryWin32& registry = *installed;
    registry.LoadInstalledPluginList(u"Software\\Ondrix\\Konfa\\7.0");
    // The merge reads its files through the registry the engines find.
    base::SetVirtualFileSystemRegistry(installed);
    std::array<std::u16string, 3> roots;
    std::array<std::map<std::u16string, base::FileSystemItemInfo>, 3> files;
    for (size_t side = 0; side < 3; ++side) {
        roots[side] = platform::Utf8ToUtf16(argv[side + 1]);
        files[side] = ListFiles(registry, roots[side]);
    }

    // A changed row for each name on all three sides, in name order, as a scan gives them.
    std::vector<std::unique_ptr<ResultNode>> nodes;
    std::vector<ResultNode*> rows;
    for (const auto& [name, middle] : files[1]) {
        auto left = files[0].find(name);
        auto right = files[2].find(name);
        if (left == files[0].end() || right == files[2].end()) {
            continue;
        }
        auto node = std::make_unique<ResultNode>();
        node->SetItem(0, left->second);
        node->SetItem(1, middle);
        node->SetItem(2, right->second);
        node->kinds = {kKindFile, kKindFile, kKindFile};
        node->results[0] = 1;
        node->results[1] = 1;
        rows.push_back(node.get());
        nodes.push_back(std::move(node));
    }
    CKonfaConfig settings;
    SideMergeWriter writer;
    CopyFilesModel model;
    model.settings = &settings;
    model.mergeWriter = &writer;

    const auto start = std::chrono::steady_clock::now();
    model.SetSideRoots(roots[0], roots[1], roots[2]);
    PlanThreeWayMerge(model, rows, [](const ResultNode&) { return true; });
    RunCopyPlan(model, registry);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t merged = 0;
    size_t notDone = 0;
    for (const CopyFilesRowMark& mark : model.TakeMarks()) {
        merged += mark.flags == kRowMarkMerged ? 1 : 0;
        notDone += mark.flags == kRowMarkNotDone ? 1 : 0;
    }
    size_t errors = 0;
    for (size_t i = 0; i < model.log.Count(); ++i) {
        if (model.log.GetItem(i).kind == CopyFilesLogItem::kError) {
            ++errors;
            const CopyFilesLogItem& line = model.log.GetItem(i);
            std::fprintf(stderr, "%s: %s %s\n", platform::Utf16ToUtf8(line.subject).c_str(),
                         platform::Utf16ToUtf8(line.message).c_str(),
                         platform::Utf16ToUtf8(line.detail).c_str());
        }
    }
    std::printf("%.3f s, %zu rows, %zu merged, %zu not merged, %zu error lines\n", seconds, rows.size(),
                merged, notDone, errors);
    return errors == 0 ? 0 : 1;
}
