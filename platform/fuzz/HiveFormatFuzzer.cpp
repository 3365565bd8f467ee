// Feeds arbitrary bytes as a hive file: whatever is read must write out and read back to the same keys,
// values and kept lines, and writing that again must give the same text.

#include "platform/registry/HiveFormat.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace ondrix::platform;

namespace {

bool SameTree(const HiveKey& a, const HiveKey& b) {
    if (a.Name() != b.Name() || a.Values().size() != b.Values().size() ||
        a.SubKeys().size() != b.SubKeys().size()) {
        return false;
    }
    for (size_t i = 0; i < a.Values().size(); ++i) {
        const HiveValue& x = a.Values()[i];
        const HiveValue& y = b.Values()[i];
        if (x.name != y.name || x.type != y.type || x.data != y.data) {
            return false;
        }
    }
    auto other = b.SubKeys().begin();
    for (const auto& [folded, sub] : a.SubKeys()) {
        if (folded != other->first || !SameTree(*sub, *other->second)) {
            return false;
        }
        ++other;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ParsedHive parsed = ParseHive(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string written = FormatHive(parsed.root, parsed.unreadableLines);
    const ParsedHive again = ParseHive(written);
    if (!SameTree(parsed.root, again.root) || again.unreadableLines != parsed.unreadableLines) {
        abort();
    }
    if (FormatHive(again.root, again.unreadableLines) != written) {
        abort();
    }
    return 0;
}
