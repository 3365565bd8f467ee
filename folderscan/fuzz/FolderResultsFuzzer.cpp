// Feeds damaged saved folder results to the tree's loader: free-form bytes and a valid stored tree with
// bytes overwritten and cut short. A load either throws FileException and leaves the tree empty, or
// gives a tree whose every node has a side, whose id map and row index agree with its links, and which
// stores again to bytes that load to the same tree.
#include "folderscan/ResultTree.h"
#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace ondrix::konfa;
using ondrix::base::ByteStream;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes SampleTree() {
    IndexedTree tree;
    tree.LockUpdates(true);
    auto item = [](const char16_t* name, bool folder) {
        ondrix::base::FileSystemItemInfo info;
        info.ReplaceSegment(ondrix::base::FileSystemItemInfo::Segment::Basename, name);
        info.attributes = folder ? kAttributeDirectory : 0x80;
        info.size = 42;
        return info;
    };
    auto* folder = new ResultNode;
    folder->SetItem(0, item(u"dir", true));
    folder->SetItem(1, item(u"dir", true));
    folder->flags = ResultNode::kShown | ResultNode::kExpanded;
    tree.TakeOver(folder);
    auto* file = new ResultNode;
    file->SetItem(1, item(u"f.txt", false));
    file->results = {3, -1, -4};
    file->errorTexts.Set(1, u"bad");
    file->flags = ResultNode::kShown;
    tree.InsertNodes(tree.firstRoot, file);
    auto* other = new ResultNode;
    other->SetItem(2, item(u"g", false));
    tree.InsertNodesAfter(tree.firstRoot, other);
    tree.LockUpdates(false);
    Bytes bytes;
    ByteStream out(bytes, true);
    tree.Serialize(out);
    return bytes;
}

void Check(IndexedTree& tree) {
    size_t count = 0;
    for (ResultNode* node = tree.firstRoot; node; node = node->Next(false, 1)) {
        ++count;
        if (!node->HasAnySide() || tree.FindNode(node->id) != node) {
            std::abort();
        }
        std::u16string url;
        node->GetItemUrl(url, u"/", 0);
        (void)node->GetRelativePath();
    }
    if (count != tree.nodesById.size()) {
        std::abort();
    }
    for (size_t i = 0; i < tree.rows.size(); ++i) {
        if (tree.RowIndexOf(tree.rows[i]) != static_cast<int32_t>(i) || !tree.rows[i]->IsShown()) {
            std::abort();
        }
    }
    Bytes again;
    {
        ByteStream out(again, true);
        tree.Serialize(out);
    }
    IndexedTree reloaded;
    ByteStream in(again, false);
    reloaded.Serialize(in);
    Bytes third;
    {
        ByteStream out(third, true);
        reloaded.Serialize(out);
    }
    if (third != again) {
        std::abort();
    }
}

void Load(const Bytes& bytes) {
    IndexedTree tree;
    try {
        ByteStream in(const_cast<Bytes&>(bytes), false);
        tree.Serialize(in);
    } catch (const ondrix::base::FileException&) {
        if (tree.firstRoot || !tree.nodesById.empty() || tree.lockCount != 0) {
            std::abort();
        }
        return;
    }
    Check(tree);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    Load(Bytes(data + 1, data + size));
    static const Bytes sample = SampleTree();
    Bytes mutated = sample;
    // Overwrite a run of the sample with the input, at an offset the first byte picks, and cut short
    // when the input is odd-sized.
    size_t offset = data[0] * mutated.size() / 256;
    for (size_t i = 1; i < size && offset + i - 1 < mutated.size(); ++i) {
        mutated[offset + i - 1] = data[i];
    }
    if (size % 2) {
        mutated.resize(mutated.size() - std::min(mutated.size(), size));
    }
    Load(mutated);
    return 0;
}
