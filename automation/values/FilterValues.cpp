// Editing folder filters and their list in the settings table, as automation and in-process clients do.
#include "automation/values/FilterValues.h"

#include "folderscan/FolderFilter.h"
#include "foundation/CharacterTables.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"

namespace ondrix::konfa::automation {

const OldStylePatternRules OldStylePatternRules::kAutomation{false, engine::pmFilesAndFolders};
const OldStylePatternRules OldStylePatternRules::kInProcess{true, engine::pmFolders};

namespace {

bool InRange(int64_t index, size_t count) {
    return index >= 0 && static_cast<uint64_t>(index) < count;
}

} // namespace

bool FilterNamesEqual(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (base::CaseFoldTable[a[i]] != base::CaseFoldTable[b[i]]) {
            return false;
        }
    }
    return true;
}

bool RepositionPattern(PatternsScheme& scheme, int64_t oldIndex, int64_t newIndex) {
    const size_t count = scheme.patterns.size();
    if (!InRange(oldIndex, count) || newIndex < 0 || static_cast<uint64_t>(newIndex) > count) {
        return false;
    }
    Pattern moved = scheme.patterns[static_cast<size_t>(oldIndex)];
    scheme.patterns.erase(scheme.patterns.begin() + oldIndex);
    int64_t target = newIndex > oldIndex ? newIndex - 1 : newIndex;
    scheme.patterns.insert(scheme.patterns.begin() + target, std::move(moved));
    return true;
}

bool RemovePatternAt(PatternsScheme& scheme, int64_t index) {
    if (!InRange(index, scheme.patterns.size())) {
        return false;
    }
    scheme.patterns.erase(scheme.patterns.begin() + index);
    return true;
}

std::vector<std::u16string> SplitOldStylePatternList(const std::u16string& text, bool keepEmptyItems) {
    std::vector<std::u16string> items;
    size_t position = 0;
    while (position < text.size()) {
        size_t separator = text.find_first_of(u";,", position);
        size_t end = separator == std::u16string::npos ? text.size() : separator;
        std::u16string item = text.substr(position, end - position);
        if (keepEmptyItems || !item.empty()) {
            items.push_back(std::move(item));
        }
        if (separator == std::u16string::npos) {
            break;
        }
        position = separator + 1;
        while (position < text.size() && text[position] == u' ') {
            ++position;
        }
    }
    return items;
}

void InitializeFromOldStylePatterns(PatternsScheme& scheme, const std::u16string& text,
                                    OldStylePatternForm form, const OldStylePatternRules& rules) {
    const bool exclude = form == OldStylePatternForm::Exclude;
    scheme.patterns.clear();
    scheme.patterns.emplace_back(engine::pfInclude,
                                 exclude ? engine::pmFilesAndFolders : rules.includeFormLeadingMatch, u"*");
    const int32_t filter = exclude ? engine::pfExclude : engine::pfInclude;
    for (std::u16string& item : SplitOldStylePatternList(text, rules.keepEmptyItems)) {
        if (!item.empty() && item.back() == u'\\') {
            item.pop_back();
            scheme.patterns.emplace_back(filter, engine::pmFolders, std::move(item));
        } else {
            scheme.patterns.emplace_back(filter, engine::pmFiles, std::move(item));
        }
    }
}

std::vector<PatternsScheme> ReadFilterSchemes(const CKonfaConfig& config) {
    std::vector<PatternsScheme> list;
    LoadFilterSchemes(list, config.strings[stringsetting::kPatternFilterSchemes]);
    return list;
}

bool WriteFilterSchemes(CKonfaConfig& config, const std::vector<PatternsScheme>& list) {
    std::u16string text = engine::SerializeFilterSchemes(list);
    std::u16string& stored = config.strings[stringsetting::kPatternFilterSchemes];
    if (text == stored) {
        return false;
    }
    stored = std::move(text);
    return true;
}

std::optional<size_t> FindFilterScheme(const std::vector<PatternsScheme>& list, const std::u16string& name) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (FilterNamesEqual(list[i].name, name)) {
            return i;
        }
    }
    return std::nullopt;
}

size_t StoreFilterScheme(std::vector<PatternsScheme>& list, const PatternsScheme& scheme) {
    std::optional<size_t> last;
    for (size_t i = 0; i < list.size(); ++i) {
        if (FilterNamesEqual(list[i].name, scheme.name)) {
            list[i] = scheme;
            last = i;
        }
    }
    if (last) {
        return *last;
    }
    list.push_back(scheme);
    return list.size() - 1;
}

bool RemoveFilterScheme(std::vector<PatternsScheme>& list, int64_t index) {
    if (!InRange(index, list.size())) {
        return false;
    }
    list.erase(list.begin() + index);
    if (list.empty()) {
        list = engine::MakeDefaultFilterSchemes();
    }
    return true;
}

bool MakeFilterSchemeActive(std::vector<PatternsScheme>& list, int64_t index) {
    if (!InRange(index, list.size())) {
        return false;
    }
    PatternsScheme moved = list[static_cast<size_t>(index)];
    list.erase(list.begin() + index);
    list.insert(list.begin(), std::move(moved));
    return true;
}

} // namespace ondrix::konfa::automation
