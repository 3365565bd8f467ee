// Feeds arbitrary bytes to the archive reader, as a memory archive and as the hexadecimal text of one,
// through a record mix like the program's own: integers, booleans, strings, arrays and nested records.
// Whatever loads must store and load again to the same record.

#include "foundation/ByteStream.h"
#include "foundation/Exceptions.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ondrix::base::ByteStream;

constexpr int MaxDepth = 8;

struct Node {
    int64_t id = 0;
    bool flag = false;
    std::u16string label;
    uint32_t mask = 0;
    int32_t delta = 0;
    std::vector<std::u16string> tags;
    std::vector<uint64_t> numbers;
    std::vector<Node> children;

    // Version 2 added mask and delta, version 3 the children.
    void Serialize(ByteStream& s, int depth) {
        int version = s.SerializeVersion(3);
        s.Serialize(id).Serialize(flag).Serialize(label);
        if (version >= 2) {
            s.Serialize(mask).Serialize(delta);
        }
        uint64_t count = tags.size();
        s.SerializeCount(count, 16);
        if (!s.IsStoring()) {
            tags.assign(count, std::u16string());
        }
        for (auto& tag : tags) {
            s.Serialize(tag);
        }
        count = numbers.size();
        s.SerializeCount(count, 8);
        if (!s.IsStoring()) {
            numbers.assign(count, 0);
        }
        for (auto& number : numbers) {
            s.Serialize(number);
        }
        if (version < 3) {
            return;
        }
        count = children.size();
        s.SerializeCount(count, 8 + 8 + 1 + 16);
        if (count != 0 && depth >= MaxDepth) {
            // Records own their nesting limit, so hostile data cannot run the stack out.
            throw ondrix::base::FileException(0x8007000Du, s.GetName(), u"nested too deeply");
        }
        if (!s.IsStoring()) {
            children.assign(count, Node());
        }
        for (auto& child : children) {
            child.Serialize(s, depth + 1);
        }
    }

    bool operator==(const Node&) const = default;
};

void LoadAndStoreAgain(std::vector<uint8_t>& bytes) {
    Node root;
    bool more = false;
    try {
        ByteStream s(bytes, false);
        root.Serialize(s, 0);
        s.ReadBool(more);
    } catch (const ondrix::base::Win32Exception&) {
        return;
    }
    std::vector<uint8_t> again;
    {
        ByteStream s(again, true);
        root.Serialize(s, 0);
        s.WriteBool(more);
    }
    Node back;
    bool moreBack = false;
    ByteStream s(again, false);
    back.Serialize(s, 0);
    s.ReadBool(moreBack);
    if (!(back == root) || more != moreBack || s.GetRemainingSize() != 0u) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    LoadAndStoreAgain(bytes);

    std::u16string text(data, data + size);
    std::vector<uint8_t> decoded;
    try {
        decoded = ondrix::base::HexToBytes(text);
    } catch (const ondrix::base::Win32Exception&) {
        return 0;
    }
    // Accepted text is exactly pairs of hexadecimal digits, in either case.
    std::u16string upper = text;
    for (auto& c : upper) {
        if (c >= u'a' && c <= u'f') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    if (decoded.size() * 2 != size || ondrix::base::BytesToHex(decoded) != upper) {
        std::abort();
    }
    LoadAndStoreAgain(decoded);
    return 0;
}
