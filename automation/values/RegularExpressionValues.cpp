// The user's expression rules in the settings table, and one rule as a client holds it.
#include "automation/values/RegularExpressionValues.h"

#include "settings/ExpressionPresets.h"
#include "settings/KonfaConfig.h"

#include <atomic>

namespace ondrix::konfa::automation {

namespace {

// Every operation reads the whole rule list from the setting, works on that copy and stores it
// back whole, so no list is kept between calls. The one shared state is this counter, which
// removal advances and bound rules compare with the value they took in BoundTo. Appending shifts
// no index and leaves it alone. It belongs to the process, not to a configuration, so a removal in
// one configuration also ends rules bound for another.
std::atomic<uint64_t> g_generation{0};

} // namespace

uint64_t RegularExpressionGeneration() {
    return g_generation.load();
}

std::vector<RegularExpressionOption> ReadRegularExpressions(const CKonfaConfig& config) {
    return GetRegularExpressionOptions(config);
}

size_t AddRegularExpression(CKonfaConfig& config, const RegularExpressionOption& rule) {
    std::vector<RegularExpressionOption> list = ReadRegularExpressions(config);
    list.push_back(rule);
    SetRegularExpressionOptions(config, list);
    return list.size() - 1;
}

bool RemoveRegularExpression(CKonfaConfig& config, int64_t index) {
    std::vector<RegularExpressionOption> list = ReadRegularExpressions(config);
    // The sign is tested before the cast, which would turn -1 into a huge number.
    if (index < 0 || static_cast<uint64_t>(index) >= list.size()) {
        return false;
    }
    list.erase(list.begin() + index);
    SetRegularExpressionOptions(config, list);
    // Reached only after an entry is gone, so a refused index leaves bound rules usable.
    ++g_generation;
    return true;
}

RegularExpressionRule RegularExpressionRule::BoundTo(size_t index) {
    RegularExpressionRule rule;
    rule.m_index = index;
    rule.m_generation = RegularExpressionGeneration();
    return rule;
}

bool RegularExpressionRule::IsValid(const CKonfaConfig& config) const {
    if (!IsBound()) {
        return true;
    }
    return m_generation == RegularExpressionGeneration() && *m_index < ReadRegularExpressions(config).size();
}

std::optional<RegularExpressionOption> RegularExpressionRule::Read(const CKonfaConfig& config) const {
    if (!IsBound()) {
        return m_own;
    }
    if (m_generation != RegularExpressionGeneration()) {
        return std::nullopt;
    }
    std::vector<RegularExpressionOption> list = ReadRegularExpressions(config);
    // An equal generation does not prove the entry exists, because BoundTo takes an index without
    // checking it.
    if (*m_index >= list.size()) {
        return std::nullopt;
    }
    return list[*m_index];
}

void RegularExpressionRule::StoreList(CKonfaConfig& config,
                                      const std::vector<RegularExpressionOption>& list) {
    SetRegularExpressionOptions(config, list);
}

} // namespace ondrix::konfa::automation
