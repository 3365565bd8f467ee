// What the ribbon keeps between runs.
#include "ui/framework/RibbonState.h"

#include "foundation/RegistryHelpers.h"
#include "ui/framework/ToolBarLayout.h"

namespace ondrix::konfa {

namespace {
// Two bytes of version, four of page and one of flag.
constexpr size_t kStateSize = 7;
}

// Writes the low bytes first by shifting, so the layout does not depend on the machine's byte
// order. Version 1, page 3 and panels shown give 01 00 03 00 00 00 01.
std::vector<uint8_t> SerializeRibbonState(const RibbonState& state) {
    std::vector<uint8_t> bytes;
    bytes.push_back(static_cast<uint8_t>(kRibbonStateVersion & 0xFF));
    bytes.push_back(static_cast<uint8_t>(kRibbonStateVersion >> 8));
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>((state.activePage >> shift) & 0xFF));
    bytes.push_back(state.panelsShown ? 1 : 0);
    return bytes;
}

std::optional<RibbonState> DeserializeRibbonState(const std::vector<uint8_t>& value) {
    // A value of another size is another format: none of it is trusted.
    if (value.size() != kStateSize)
        return std::nullopt;
    LayoutReader reader(value.data(), value.size());
    uint16_t version = 0;
    RibbonState state;
    // The reads follow the stored order, version before page, and a version that differs ends the
    // chain before the page is read.
    if (!reader.ReadUInt16(version) || version != kRibbonStateVersion || !reader.ReadUInt32(state.activePage))
        return std::nullopt;
    uint8_t shown = value[kStateSize - 1];
    if (shown > 1)
        return std::nullopt;
    state.panelsShown = shown == 1;
    return state;
}

std::u16string GetRibbonStateValuePath() {
    return base::GetRegistryRoot() + u"\\Bars5\\Ribbon";
}

std::optional<RibbonState> LoadRibbonState() {
    std::u16string path = GetRibbonStateValuePath();
    // The buffer takes the size the registry reports. A size of 0 counts as a missing value and
    // returns before the buffer is used.
    std::vector<uint8_t> value(base::RegGetValueSize(path));
    if (value.empty() || !base::RegGetBinary(path, value.data(), static_cast<uint32_t>(value.size())))
        return std::nullopt;
    return DeserializeRibbonState(value);
}

bool SaveRibbonState(const RibbonState& state) {
    std::vector<uint8_t> bytes = SerializeRibbonState(state);
    return base::RegSetBinary(GetRibbonStateValuePath(), bytes.data(), static_cast<uint32_t>(bytes.size()));
}

} // namespace ondrix::konfa
