// Where a copied row's item goes under the target folder, with names from listings checked first.
#include "folderscan/CopyDestination.h"

namespace ondrix::konfa {

bool IsSafeItemName(const std::u16string& name) {
    if (name.empty() || name == u"." || name == u"..") {
        return false;
    }
    return name.find(u'/') == std::u16string::npos && name.find(u'\0') == std::u16string::npos;
}

std::optional<std::u16string> BuildCopyDestination(const std::u16string& targetRoot,
                                                   const std::vector<std::u16string>& names) {
    if (targetRoot.empty() || names.empty()) {
        return std::nullopt;
    }
    std::u16string destination = targetRoot;
    while (destination.size() > 1 && destination.back() == u'/') {
        destination.pop_back();
    }
    for (const std::u16string& name : names) {
        if (!IsSafeItemName(name)) {
            return std::nullopt;
        }
        if (destination.back() != u'/') {
            destination += u'/';
        }
        destination += name;
    }
    return destination;
}

} // namespace ondrix::konfa
