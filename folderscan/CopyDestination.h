// Where a copied row's item goes under the target folder, with names from listings checked first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where a copied row's item goes under the target folder. The names come from listings that archives,
// remote servers and version control supply, so each is checked: a name that is empty, "." or "..", or
// holds "/" or NUL is refused and nothing is written for it. When the source or the target is an archive
// or another plug-in file system, whose listings and URLs are lines of text, a name holding a line break
// (CR or LF) is refused too, and so is one ending in white space, which the opening of a plug-in URL
// leaves out; between local folders such names are ordinary ones.

namespace ondrix::konfa {

// Which names a copy takes: kLocal between local folders, kPlugin when either side is an archive or
// another plug-in file system.
enum class CopyNameRule { kLocal, kPlugin };

// kPlugin unless both roots are local paths (beginning with "/"); "archive:(…)" locations and every URL
// of a scheme are plug-in ones.
CopyNameRule CopyNameRuleFor(const std::u16string& sourceRoot, const std::u16string& targetRoot);

// Whether a listing name may name a file or folder under a target folder.
bool IsSafeItemName(const std::u16string& name, CopyNameRule rule);

// Why a copy refuses a row's names: none is refused, one leads out of the target (or names no item), or
// one is an ordinary local name that a plug-in location cannot hold (a line break, trailing white space).
enum class CopyNameRefusal { kNone, kLeadsOutside, kNotCarried };
CopyNameRefusal WhyCopyNamesAreRefused(const std::vector<std::u16string>& names, CopyNameRule rule);
// The string id of the error line for a refusal (kNameLeadsOutside or kNameNotCarried).
uint32_t CopyNameRefusalMessage(CopyNameRefusal refusal);

// The target root joined with the names (outermost first) by "/"; none when a name is refused by the rule
// of a copy from the source root to the target root.
std::optional<std::u16string> BuildCopyDestination(const std::u16string& sourceRoot,
                                                   const std::u16string& targetRoot,
                                                   const std::vector<std::u16string>& names);

} // namespace ondrix::konfa
