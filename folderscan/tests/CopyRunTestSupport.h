// A fixture for tests of a batch's run (copies, deletes, merges) over trees each test makes.
#pragma once

#include "folderscan/ResultTree.h"
#include "folderscan/operations/CopyFilesModel.h"
#include "folderscan/operations/FileOperationItems.h"
#include "folderscan/tests/ScanTestSupport.h"
#include "interfaces/Konfa70VFS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace konfa::testing {

// Rows made from the items that folder listings give (as a scan would make them), a plan over them, the
// model a run fills and what its log holds.
class CopyRunTest : public LocalFilesTest {
protected:
    using ResultNode = ondrix::konfa::ResultNode;
    using CopyFilesLogItem = ondrix::konfa::CopyFilesLogItem;
    using CopyFilesModel = ondrix::konfa::CopyFilesModel;
    using ItemInfo = ondrix::base::FileSystemItemInfo;

    // The items of the folder as its listing gives them; a failed listing fails the test.
    std::vector<ItemInfo> Listing(const std::u16string& folderUrl) {
        std::vector<ItemInfo> items;
        ondrix::platform::ComPtr<IFolder> folder = registry->BindFolder(folderUrl, true, nullptr, 0);
        ondrix::platform::ComPtr<IFolderContents> contents;
        if (!folder || FAILED(folder->get_Contents(&contents)) || !contents) {
            ADD_FAILURE() << "not listed: " << std::string(folderUrl.begin(), folderUrl.end());
            return items;
        }
        int32_t count = 0;
        contents->get_Count(&count);
        for (int32_t i = 0; i < count; ++i) {
            ondrix::platform::ComPtr<IFileSystemItem> item;
            contents->get_Item(i, &item);
            items.emplace_back(item.Get());
        }
        return items;
    }
    // The local item (file, folder or link alike) as its folder's listing gives it.
    ItemInfo Listed(const std::filesystem::path& path) {
        for (const ItemInfo& info : Listing(Url(path.parent_path()))) {
            if (info.GetRawBasename() == Url(path.filename())) {
                return info;
            }
        }
        ADD_FAILURE() << "not listed: " << path;
        return {};
    }
    // A row of the item on `side`, under `parent`.
    ResultNode& Node(const ItemInfo& item, ResultNode* parent, int side = 0) {
        nodes.push_back(std::make_unique<ResultNode>());
        ResultNode& node = *nodes.back();
        node.parent = parent;
        node.SetItem(side, item);
        node.kinds[static_cast<size_t>(side)] = (item.attributes & ondrix::konfa::kAttributeDirectory) != 0
                                                    ? ondrix::konfa::kKindFolder
                                                    : ondrix::konfa::kKindFile;
        return node;
    }
    // A row for the item's name with the name changed, as a listing could give it (one that leads out of
    // the folder, say).
    ResultNode& Renamed(const ItemInfo& item, const std::u16string& name, ResultNode* parent = nullptr) {
        ItemInfo renamed = item;
        renamed.ReplaceSegment(ItemInfo::Segment::Basename, name);
        return Node(renamed, parent);
    }
    void PlanCopy(ResultNode& node, int from = 0, int to = 1) {
        model.plan.push_back(
            ondrix::konfa::CopyFilesPlanEntry{ondrix::konfa::CopyFilesOperation::kCopy, &node, from, to});
    }
    // A row of side 0 for each item below the folder as its listings give it, each file planned for copying
    // to side 1; `listed` gets every name the listings gave.
    void PlanFilesBelow(const std::u16string& folderUrl, ResultNode* parent = nullptr) {
        for (const ItemInfo& info : Listing(folderUrl)) {
            ResultNode& node = Node(info, parent);
            listed.push_back(info.GetRawBasename());
            if (node.kinds[0] == ondrix::konfa::kKindFolder) {
                PlanFilesBelow(info.GetFullPath(), &node);
            } else {
                PlanCopy(node);
            }
        }
    }
    // Runs the plan from side 0 (under the source root) to side 1 (under the target root).
    void RunBetween(const std::u16string& sourceRoot, const std::u16string& targetRoot) {
        model.SetSideRoots(sourceRoot, targetRoot, u"");
        ondrix::konfa::RunCopyPlan(model, *registry);
    }
    // Rows, listed names and plan dropped, the model ready for another run.
    void StartOver() {
        nodes.clear();
        listed.clear();
        model.plan.clear();
        model.PrepareRun();
    }
    // The paths (from the folder, as the bytes the file system holds) of every item below a local folder,
    // or of its files only.
    static std::set<std::string> LocalItemsBelow(const std::filesystem::path& folder,
                                                 bool filesOnly = false) {
        std::set<std::string> items;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!filesOnly || entry.is_regular_file()) {
                items.insert(std::filesystem::relative(entry.path(), folder).string());
            }
        }
        return items;
    }
    std::vector<CopyFilesLogItem> Lines(int32_t kind) const {
        std::vector<CopyFilesLogItem> lines;
        for (size_t i = 0; i < model.log.Count(); ++i) {
            if (model.log.GetItem(i).kind == kind) {
                lines.push_back(model.log.GetItem(i));
            }
        }
        return lines;
    }
    std::vector<CopyFilesLogItem> Errors() const { return Lines(CopyFilesLogItem::kError); }
    // Whether an error line's subject names the row path (its names joined by "/").
    bool Refused(const std::u16string& rowPath) const {
        const std::vector<CopyFilesLogItem> errors = Errors();
        return std::any_of(errors.begin(), errors.end(), [&](const CopyFilesLogItem& line) {
            return line.subject.find(rowPath) != std::u16string::npos;
        });
    }

    std::vector<std::unique_ptr<ResultNode>> nodes;
    std::vector<std::u16string> listed;
    CopyFilesModel model;
};

} // namespace konfa::testing
