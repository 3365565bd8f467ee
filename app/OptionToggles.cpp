// The option commands of the menus that flip one setting each.
#include "app/OptionToggles.h"

#include "settings/KonfaConfig.h"

namespace ondrix::konfa {

namespace {

constexpr int kVertLink = 13;
constexpr int kHorzLink = 14;
constexpr int kIgnWhitespace = 15;
constexpr int kHideCRLF = 25;
constexpr int kThoroughComparison = 31;
constexpr int kTopLevelFilesOnly = 32;
constexpr int kIgnoreCase = 37;
constexpr int kShowChangesColumn = 72;
constexpr int kIgnoreLineEndings = 73;
constexpr int kWrapText = 213;
constexpr int kWordWrapText = 215;
constexpr int kCompactUnchangedBlocks = 218;
constexpr int kInsertVerticalPadding = 255;

// A setting flipped between 0 and 1 ("not itself": 0 becomes 1, anything else 0).
struct Flip {
    uint32_t command;
    int setting;
    bool checkedWhenZero;
};
constexpr Flip kFlips[] = {
    {33157, kIgnoreCase, false},
    {33160, kVertLink, false},
    {33159, kHorzLink, false},
    {33158, kIgnoreLineEndings, false},
    {33165, kCompactUnchangedBlocks, false},
    {33325, kInsertVerticalPadding, false},
    {33164, kHideCRLF, true},
    {33163, kShowChangesColumn, false},
    {33162, kTopLevelFilesOnly, true},
};
// Bits of the white-space setting, with 0 for "significant".
struct WhiteSpace {
    uint32_t command;
    int32_t bit;
};
constexpr WhiteSpace kWhiteSpace[] = {{33168, 0}, {33166, 1}, {33167, 2}, {33237, 4}, {33238, 8}};
// Values of the comparison-depth setting.
struct Thorough {
    uint32_t command;
    int32_t value;
};
constexpr Thorough kThorough[] = {{33161, 1}, {33156, 0}, {33155, 2}};

constexpr uint32_t kWrapWord = 33170;
constexpr uint32_t kWrapCharacter = 33169;

} // namespace

bool IsOptionToggle(uint32_t id) {
    for (const auto& flip : kFlips)
        if (flip.command == id)
            return true;
    for (const auto& w : kWhiteSpace)
        if (w.command == id)
            return true;
    for (const auto& t : kThorough)
        if (t.command == id)
            return true;
    return id == kWrapWord || id == kWrapCharacter;
}

uint32_t ApplyOptionToggle(CKonfaConfig& config, uint32_t id) {
    for (const auto& flip : kFlips)
        if (flip.command == id)
            return config.SetLong(flip.setting, config.longs[flip.setting] == 0 ? 1 : 0);
    for (const auto& w : kWhiteSpace)
        if (w.command == id)
            return config.SetLong(kIgnWhitespace, w.bit == 0 ? 0 : config.longs[kIgnWhitespace] ^ w.bit);
    for (const auto& t : kThorough)
        if (t.command == id)
            return config.SetLong(kThoroughComparison, t.value);
    bool wrap = config.longs[kWrapText] != 0, word = config.longs[kWordWrapText] != 0;
    if (id == kWrapWord) {
        int32_t value = wrap && word ? 0 : 1;
        return config.SetLong(kWrapText, value) | config.SetLong(kWordWrapText, value);
    }
    if (id == kWrapCharacter)
        return config.SetLong(kWrapText, wrap && !word ? 0 : 1) | config.SetLong(kWordWrapText, 0);
    return 0;
}

bool IsOptionToggleChecked(const CKonfaConfig& config, uint32_t id) {
    for (const auto& flip : kFlips)
        if (flip.command == id)
            return (config.longs[flip.setting] == 0) == flip.checkedWhenZero;
    for (const auto& w : kWhiteSpace)
        if (w.command == id)
            return w.bit == 0 ? config.longs[kIgnWhitespace] == 0
                              : (config.longs[kIgnWhitespace] & w.bit) != 0;
    for (const auto& t : kThorough)
        if (t.command == id)
            return config.longs[kThoroughComparison] == t.value;
    bool wrap = config.longs[kWrapText] != 0, word = config.longs[kWordWrapText] != 0;
    if (id == kWrapWord)
        return wrap && word;
    if (id == kWrapCharacter)
        return wrap && !word;
    return false;
}

} // namespace ondrix::konfa
