// What the ribbon keeps between runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the ribbon keeps between runs: the page shown and whether its panels are folded away. It is stored
// as the binary value "Ribbon" of "Bars5" below the per-user settings key: version (16 bits), page (32 bits),
// panels shown (8 bits), little-endian.

namespace ondrix::konfa {

struct RibbonState {
    uint32_t activePage = 0;
    bool panelsShown = true;
    bool operator==(const RibbonState&) const = default;
};

inline constexpr uint16_t kRibbonStateVersion = 1;

std::vector<uint8_t> SerializeRibbonState(const RibbonState& state);
// Nothing for a value of another version or size, or with a flag that is neither 0 nor 1.
std::optional<RibbonState> DeserializeRibbonState(const std::vector<uint8_t>& value);

std::u16string GetRibbonStateValuePath();
// Nothing when the value is missing or unreadable.
std::optional<RibbonState> LoadRibbonState();
bool SaveRibbonState(const RibbonState& state);

} // namespace ondrix::konfa
