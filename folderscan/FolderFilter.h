// Which files and folders the active folder filter (the first scheme) hides.
#pragma once

#include "folderscan/FilterSchemes.h"
#include "foundation/FileSystemItemInfo.h"

#include <functional>
#include <string>
#include <vector>

// Which files and folders the active folder filter (the first scheme) hides.

namespace ondrix::konfa {

class ResultRow;

// The schemes of the setting text; the default list when the text is not a valid list.
void LoadFilterSchemes(std::vector<engine::PatternsScheme>& schemes, const std::u16string& settingText);

bool MatchWildcard(const std::u16string& separators, const std::u16string& text,
                   const std::u16string& pattern);
bool MatchPatternList(const std::u16string& patternText, const std::u16string& separators,
                      const std::u16string& name, const std::u16string& relativePath);

class FolderFilterList {
public:
    // The URL separators of an item's file system, asked of the file-system registry (or "/" without
    // one); `separatorsOf` lets callers that know them answer without asking.
    using SeparatorSource = std::function<std::u16string(const base::FileSystemItemInfo&)>;
    static std::u16string RegistrySeparators(const base::FileSystemItemInfo& item);
    // The start of the item's URL that its separators follow from: its scheme ends at its first ':' or
    // '/', so a deep item's URL is not made whole for them.
    static std::u16string SchemeHead(const base::FileSystemItemInfo& item);

    // True when the active scheme hides the item; the relative path includes the item's own name.
    static bool Matches(const std::vector<engine::PatternsScheme>& schemes,
                        const base::FileSystemItemInfo& item, const std::u16string& relativePath,
                        const std::u16string& separators);
    static bool Matches(const std::vector<engine::PatternsScheme>& schemes,
                        const base::FileSystemItemInfo& item, const std::u16string& relativePath);
    // True when the active scheme hides the item of any present side.
    static bool MatchesRow(const std::vector<engine::PatternsScheme>& schemes, const ResultRow& row,
                           const std::u16string& relativePath,
                           const SeparatorSource& separatorsOf = RegistrySeparators);
};

} // namespace ondrix::konfa
