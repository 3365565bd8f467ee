// Feeds a target root and listing names to the copy destination builder: what it builds lies under the root.
// The input is UTF-16 (little-endian) text whose U+FFFF characters separate the root from the names and the
// names from each other, as archives, servers and version control hand names over. A built destination
// must be the root (without trailing "/") followed by one "/" and a name per given name, none of them
// empty, "." or "..", holding "/" or NUL; a refused one must have such a name.
#include "folderscan/CopyDestination.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ondrix::konfa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::u16string> parts(1);
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == u'\xFFFF') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    const std::u16string root = parts.front();
    const std::vector<std::u16string> names(parts.begin() + 1, parts.end());
    const std::optional<std::u16string> built = BuildCopyDestination(root, names);
    bool allSafe = !root.empty() && !names.empty();
    for (const std::u16string& name : names) {
        allSafe = allSafe && IsSafeItemName(name);
    }
    if (!built) {
        if (allSafe) {
            std::abort();
        }
        return 0;
    }
    if (!allSafe) {
        std::abort();
    }
    std::u16string expected = root;
    while (expected.size() > 1 && expected.back() == u'/') {
        expected.pop_back();
    }
    for (const std::u16string& name : names) {
        if (name.empty() || name == u"." || name == u".." || name.find(u'/') != std::u16string::npos ||
            name.find(u'\0') != std::u16string::npos) {
            std::abort();
        }
        if (expected.back() != u'/') {
            expected += u'/';
        }
        expected += name;
    }
    if (*built != expected || built->compare(0, std::min(root.size(), expected.size()), expected, 0,
                                             std::min(root.size(), expected.size())) != 0) {
        std::abort();
    }
    return 0;
}
