// Where a copied row's item goes under the target folder, with names from listings checked first.
#include "folderscan/CopyDestination.h"

#include "foundation/CharacterTables.h"
#include "foundation/StringIds.h"

namespace ondrix::konfa {

namespace {

bool IsLocalRoot(const std::u16string& root) {
    return !root.empty() && root.front() == u'/';
}

} // namespace

CopyNameRule CopyNameRuleFor(const std::u16string& sourceRoot, const std::u16string& targetRoot) {
    return IsLocalRoot(sourceRoot) && IsLocalRoot(targetRoot) ? CopyNameRule::kLocal : CopyNameRule::kPlugin;
}

bool IsSafeItemName(const std::u16string& name, CopyNameRule rule) {
    if (name.empty() || name == u"." || name == u"..") {
        return false;
    }
    const std::u16string_view refused =
        rule == CopyNameRule::kPlugin ? std::u16string_view(u"/\0\r\n", 4) : std::u16string_view(u"/\0", 2);
    if (name.find_first_of(refused) != std::u16string::npos) {
        return false;
    }
    // A plug-in URL is opened without the white space at its end, so a name ending in white space would
    // read or write the file of the name without it.
    return rule != CopyNameRule::kPlugin || !base::IsWhiteSpaceCharacter(name.back());
}

CopyNameRefusal WhyCopyNamesAreRefused(const std::vector<std::u16string>& names, CopyNameRule rule) {
    CopyNameRefusal refusal = CopyNameRefusal::kNone;
    for (const std::u16string& name : names) {
        if (!IsSafeItemName(name, CopyNameRule::kLocal)) {
            return CopyNameRefusal::kLeadsOutside;
        }
        if (!IsSafeItemName(name, rule)) {
            refusal = CopyNameRefusal::kNotCarried;
        }
    }
    return refusal;
}

uint32_t CopyNameRefusalMessage(CopyNameRefusal refusal) {
    return refusal == CopyNameRefusal::kNotCarried ? stringid::kNameNotCarried : stringid::kNameLeadsOutside;
}

std::optional<std::u16string> BuildCopyDestination(const std::u16string& sourceRoot,
                                                   const std::u16string& targetRoot,
                                                   const std::vector<std::u16string>& names) {
    if (targetRoot.empty() || names.empty()) {
        return std::nullopt;
    }
    const CopyNameRule rule = CopyNameRuleFor(sourceRoot, targetRoot);
    std::u16string destination = targetRoot;
    while (destination.size() > 1 && destination.back() == u'/') {
        destination.pop_back();
    }
    for (const std::u16string& name : names) {
        if (!IsSafeItemName(name, rule)) {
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
