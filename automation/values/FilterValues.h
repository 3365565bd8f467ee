// Editing folder filters and their list in the settings table, as automation and in-process clients do.
#pragma once

#include "folderscan/FilterSchemes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Editing folder filters (engine::PatternsScheme) and the list of them that string setting
// PatternFilterSchemes holds, for the objects of the automation server and of the in-process library.
// The two faces differ in a few rules of old-style pattern strings; OldStylePatternRules names them.

namespace ondrix::konfa {
class CKonfaConfig;
}

namespace ondrix::konfa::automation {

using engine::Pattern;
using engine::PatternsScheme;

// Same length and equal unit by unit after the program's case folding.
bool FilterNamesEqual(const std::u16string& a, const std::u16string& b);

// Moves the pattern at oldIndex in front of the one that stood at newIndex before the move (newIndex equal
// to the count puts it last). False, changing nothing, unless 0 <= oldIndex < count and
// 0 <= newIndex <= count.
bool RepositionPattern(PatternsScheme& scheme, int64_t oldIndex, int64_t newIndex);
// Removes the pattern at index; false, changing nothing, when there is none.
bool RemovePatternAt(PatternsScheme& scheme, int64_t index);

// How an old-style include or exclude pattern string ("*.obj; *.tmp, build\") becomes patterns.
struct OldStylePatternRules {
    // Empty items between two adjacent separators (and before a leading one) become patterns with empty
    // text; otherwise they are dropped.
    bool keepEmptyItems;
    // The match of the leading include pattern "*" of the include form (the exclude form always starts
    // with include, files and folders, "*").
    int32_t includeFormLeadingMatch;

    // Automation clients: empty items dropped, both forms start with files and folders.
    static const OldStylePatternRules kAutomation;
    // In-process clients: empty items kept, the include form starts with folders only.
    static const OldStylePatternRules kInProcess;
};

enum class OldStylePatternForm { Include, Exclude };

// The items of an old-style pattern string: split at every ";" and ","; the spaces that directly follow a
// separator are skipped, every other character belongs to the item. Nothing follows a trailing separator.
std::vector<std::u16string> SplitOldStylePatternList(const std::u16string& text, bool keepEmptyItems);

// Replaces every pattern of the scheme (its name stays): first the leading include pattern "*", then one
// pattern per item with the form's filter value; an item ending in "\" matches folders (its text without
// that "\"), any other item files.
void InitializeFromOldStylePatterns(PatternsScheme& scheme, const std::u16string& text,
                                    OldStylePatternForm form, const OldStylePatternRules& rules);

// The list in the setting; the default list when its text does not parse (as the folder scan reads it).
std::vector<PatternsScheme> ReadFilterSchemes(const CKonfaConfig& config);
// Stores the list's text into the setting when it differs from what the setting holds; true when it did.
// Nothing else is told and nothing is saved.
bool WriteFilterSchemes(CKonfaConfig& config, const std::vector<PatternsScheme>& list);

// The first filter whose name equals the name under FilterNamesEqual.
std::optional<size_t> FindFilterScheme(const std::vector<PatternsScheme>& list, const std::u16string& name);
// Replaces every filter named like the given one (FilterNamesEqual; the stored name takes the given
// one's letter case) by a copy of it and returns the last such index; without one, appends a copy and
// returns its index.
size_t StoreFilterScheme(std::vector<PatternsScheme>& list, const PatternsScheme& scheme);
// Removes the filter at index; a list left empty becomes the default list. False, changing nothing, when
// there is no such filter.
bool RemoveFilterScheme(std::vector<PatternsScheme>& list, int64_t index);
// Moves the filter at index to the front, which makes it the active one; the others keep their order.
bool MakeFilterSchemeActive(std::vector<PatternsScheme>& list, int64_t index);

} // namespace ondrix::konfa::automation
