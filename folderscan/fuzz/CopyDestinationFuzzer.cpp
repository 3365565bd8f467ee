// Feeds a target root and listing names to the copy destination builder: what it builds lies under the root.
// The input is UTF-16 (little-endian) text whose U+FFFF characters separate the target root from the names
// and the names from each other, as archives, servers and version control hand names over; a U+FFFE
// character begins the source root (a local folder without one). Either root may be a local path or a
// plug-in URL ("archive:(…)", "ftp://…"). A built destination must be the target root (without trailing
// "/") followed by one "/" and a name per given name, none of them empty, "." or "..", holding "/" or NUL,
// and, when either root is no local path, holding no CR or LF and not ending in white space; a refused one
// must have such a name, and its reason says whether the names are all ones a local folder takes.
#include "folderscan/CopyDestination.h"
#include "foundation/TextHelpers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ondrix::konfa;

namespace {

bool Refused(const std::u16string& name, bool plugin) {
    if (name.empty() || name == u"." || name == u"..") {
        return true;
    }
    for (char16_t c : name) {
        if (c == u'/' || c == u'\0' || (plugin && (c == u'\r' || c == u'\n'))) {
            return true;
        }
    }
    // A plug-in URL is opened trimmed: a name that would lose units at its end is refused.
    return plugin && ondrix::base::Trim(u"a" + name).size() != name.size() + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::u16string> parts(1);
    std::u16string source = u"/";
    bool inSource = false;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (c == u'\xFFFE') {
            inSource = true;
            source.clear();
        } else if (inSource) {
            source += c;
        } else if (c == u'\xFFFF') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    const std::u16string root = parts.front();
    const std::vector<std::u16string> names(parts.begin() + 1, parts.end());
    const bool plugin = root.empty() || root.front() != u'/' || source.empty() || source.front() != u'/';
    if ((CopyNameRuleFor(source, root) == CopyNameRule::kPlugin) != plugin) {
        std::abort();
    }
    const std::optional<std::u16string> built = BuildCopyDestination(source, root, names);
    bool allSafe = !root.empty() && !names.empty();
    for (const std::u16string& name : names) {
        const bool safe = IsSafeItemName(name, plugin ? CopyNameRule::kPlugin : CopyNameRule::kLocal);
        if (safe == Refused(name, plugin)) {
            std::abort();
        }
        allSafe = allSafe && safe;
    }
    if (!built) {
        if (allSafe) {
            std::abort();
        }
        // The reason given: an ordinary local name that a plug-in location cannot hold only when every
        // name is one a local folder takes.
        if (!root.empty() && !names.empty()) {
            bool locallySafe = true;
            for (const std::u16string& name : names) {
                locallySafe = locallySafe && !Refused(name, false);
            }
            const CopyNameRefusal why =
                WhyCopyNamesAreRefused(names, plugin ? CopyNameRule::kPlugin : CopyNameRule::kLocal);
            if (why == CopyNameRefusal::kNone || (why == CopyNameRefusal::kNotCarried) != locallySafe) {
                std::abort();
            }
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
        if (Refused(name, plugin)) {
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
