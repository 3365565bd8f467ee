// The user's expression rules in the settings table, and one rule as a client holds it.
#pragma once

#include "engine/rules/RegularExpressionOption.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The user's expression rules (string setting RegularExpressions) as automation clients reach them: the
// list read and written through the setting at every call, and one rule that is either a value of its
// own or bound to an entry of the list. A process-wide generation, advanced by every removal, tells the
// bound rules made before a removal from those made after.

namespace ondrix::konfa {
class CKonfaConfig;
}

namespace ondrix::konfa::automation {

using engine::RegularExpressionOption;

// The current generation: 0 at start, one more after every RemoveRegularExpression.
uint64_t RegularExpressionGeneration();

// The list of the setting (the presets when its text does not parse).
std::vector<RegularExpressionOption> ReadRegularExpressions(const CKonfaConfig& config);
// Appends the rule and returns its index.
size_t AddRegularExpression(CKonfaConfig& config, const RegularExpressionOption& rule);
// Removes the entry at index and advances the generation; false, changing nothing, when there is none.
bool RemoveRegularExpression(CKonfaConfig& config, int64_t index);

// One rule: free-standing with its own value, or bound to an index of the list in the setting.
class RegularExpressionRule {
public:
    // A free-standing rule with the defaults of a new record.
    RegularExpressionRule() = default;
    // Bound to the entry at index, in the current generation.
    static RegularExpressionRule BoundTo(size_t index);

    bool IsBound() const { return m_index.has_value(); }
    // A bound rule is usable while no removal has happened since it was bound and its index still lies
    // in the list; a free-standing one always is.
    bool IsValid(const CKonfaConfig& config) const;
    // The rule's value: its own, or the bound entry read from the setting; empty when not valid.
    std::optional<RegularExpressionOption> Read(const CKonfaConfig& config) const;
    // Changes the value: its own, or the bound entry, writing the whole list back; false when not valid.
    template <typename Change> bool Write(CKonfaConfig& config, Change change) {
        if (!IsBound()) {
            change(m_own);
            return true;
        }
        if (!IsValid(config)) {
            return false;
        }
        std::vector<RegularExpressionOption> list = ReadRegularExpressions(config);
        change(list[*m_index]);
        StoreList(config, list);
        return true;
    }

private:
    static void StoreList(CKonfaConfig& config, const std::vector<RegularExpressionOption>& list);

    std::optional<size_t> m_index;
    uint64_t m_generation = 0;
    RegularExpressionOption m_own;
};

} // namespace ondrix::konfa::automation
