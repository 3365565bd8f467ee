// Where a copied row's item goes under the target folder, with names from listings checked first.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Where a copied row's item goes under the target folder. The names come from listings that archives,
// remote servers and version control supply, so each is checked: a name that is empty, "." or "..", or
// holds "/" or NUL is refused and nothing is written for it.

namespace ondrix::konfa {

// Whether a listing name may name a file or folder under a target folder.
bool IsSafeItemName(const std::u16string& name);

// The target root joined with the names (outermost first) by "/"; none when a name is refused.
std::optional<std::u16string> BuildCopyDestination(const std::u16string& targetRoot,
                                                   const std::vector<std::u16string>& names);

} // namespace ondrix::konfa
