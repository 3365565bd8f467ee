// Texts with %NAME% references to environment variables expanded, and paths in their actual case.
#pragma once

#include <string>
#include <string_view>

namespace ondrix::base {

// The text with every %NAME% reference replaced by the value of that variable of the process
// environment. A reference to a variable that is not defined stays as written, and so does a '%'
// without a closing one. Names are matched exactly (Linux environments are case-sensitive).
std::u16string ExpandEnvironment(std::u16string_view text);

// The ICU locale id of the user's conventions of one category ("LC_TIME", "LC_MONETARY"): the first set
// of LC_ALL, the category's variable and LANG, without its code set and modifier, read without changing
// the process locale. None set, "C" and "POSIX" give "en_US_POSIX".
std::string GetUserLocaleId(const char* categoryVariable);

// The path with each existing component spelled as the file system stores it. separators are the
// characters that separate components of the path's kind. A relative path comes back unchanged; "."
// and ".." stay; at the first component that cannot be found the rest of the path stays as given.
//
// Linux names are case-sensitive and have no drives, server names or short forms, so a component
// that exists under its exact name is kept as it is. When it does not, but exactly one entry of its
// folder has the same name after case folding (A-Z), that entry's stored name is used; with none or
// several such entries the component counts as not found.
std::u16string GetPathWithActualCase(std::u16string_view path, std::u16string_view separators);

} // namespace ondrix::base
