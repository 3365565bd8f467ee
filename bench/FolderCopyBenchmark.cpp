// konfa-bench-foldercopy: the folder window's copy of whole rows, timed without its windows.
//   konfa-bench-foldercopy SOURCE TARGET   copies every item of SOURCE into the folder TARGET as the copy
//                                          command does (each item a planned row, folders whole), then
//                                          prints the seconds the run took and its error lines.
// The copy goes through the file-system registry with the installed plug-in list and the batch run the
// progress window starts on its thread, so the time is the command's less its dialogs and painting.
#include "folderscan/ResultTree.h"
#include "folderscan/operations/CopyFilesModel.h"
#include "folderscan/operations/FileOperationItems.h"
#include "foundation/FileSystemItemInfo.h"
#include "foundation/StringTable.h"
#include "platform/LocalTimeZone.h"
#include "platform/Utf.h"
#include "vfs/VirtualFileSystemRegistry.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace ondrix;
using namespace ondrix::konfa;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: konfa-bench-foldercopy SOURCE TARGET\n");
        return 2;
    }
    platform::PinLocalTimeZone();
    base::SetCurrentResourceModule(base::LoadLanguageStrings(2057));
    VirtualFileSystemRegistryWin32 registry;
    registry.LoadInstalledPluginList(u"Software\\Ondrix\\Konfa\\7.0");
    const std::u16string source = platform::Utf8ToUtf16(argv[1]);
    const std::u16string target = platform::Utf8ToUtf16(argv[2]);

    // The rows of the source's top level as its listing gives them, each planned for copying.
    std::vector<std::unique_ptr<ResultNode>> nodes;
    CopyFilesModel model;
    platform::ComPtr<IFolder> folder = registry.BindFolder(source, true, nullptr, 0);
    platform::ComPtr<IFolderContents> contents;
    int32_t count = 0;
    if (FAILED(folder->get_Contents(&contents)) || !contents || FAILED(contents->get_Count(&count))) {
        std::fprintf(stderr, "konfa-bench-foldercopy: %s cannot be listed\n", argv[1]);
        return 1;
    }
    for (int32_t i = 0; i < count; ++i) {
        platform::ComPtr<IFileSystemItem> item;
        contents->get_Item(i, &item);
        auto node = std::make_unique<ResultNode>();
        node->SetItem(0, base::FileSystemItemInfo(item.Get()));
        node->kinds[0] = (node->items[0].attributes & 0x10) != 0 ? kKindFolder : kKindFile;
        model.plan.push_back(CopyFilesPlanEntry{CopyFilesOperation::kCopy, node.get(), 0, 1});
        nodes.push_back(std::move(node));
    }
    model.SetSideRoots(source, target, u"");

    const auto start = std::chrono::steady_clock::now();
    RunCopyPlan(model, registry);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t errors = 0;
    for (size_t i = 0; i < model.log.Count(); ++i) {
        if (model.log.GetItem(i).kind == CopyFilesLogItem::kError) {
            ++errors;
            std::fprintf(stderr, "%s\n", platform::Utf16ToUtf8(model.log.GetItem(i).subject).c_str());
        }
    }
    std::printf("%.3f s, %zu error lines\n", seconds, errors);
    return errors == 0 ? 0 : 1;
}
