// The option commands of the menus that flip one setting each.
#include "app/OptionToggles.h"

#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"
#include "ui/framework/ResourceSymbolTable.h"

namespace ondrix::konfa {

namespace {

// A setting flipped between 0 and 1 ("not itself": 0 becomes 1, anything else 0).
struct Flip {
    uint32_t command;
    int setting;
    // Set for settings stored as the opposite of their menu item. With kHideCRLF at 0 the line
    // endings are shown, so ID_OPTIONS_SHOWLINEENDINGS is checked at 0 and unchecked at 1. The
    // flip itself ignores this field.
    bool checkedWhenZero;
};
// The three functions below search the same tables, so one row gives a command its recognition,
// its effect and its check mark together.
constexpr Flip kFlips[] = {
    {ID_OPTIONS_IGNORECASE, longsetting::kIgnoreCase, false},
    {ID_OPTIONS_LINK_VERTICALLY, longsetting::kVertLink, false},
    {ID_OPTIONS_LINK_HORIZONTALLY, longsetting::kHorzLink, false},
    {ID_OPTIONS_IGNORELINEENDINGS, longsetting::kIgnoreLineEndings, false},
    {ID_OPTIONS_SHOWONLYUNCHANGEDCONTEXT, longsetting::kCompactUnchangedBlocks, false},
    {ID_OPTIONS_ALIGNCHANGESVERTICALLY, longsetting::kInsertVerticalPadding, false},
    {ID_OPTIONS_SHOWLINEENDINGS, longsetting::kHideCRLF, true},
    {ID_OPTIONS_SHOWCHANGESCOLUMN, longsetting::kShowChangesColumn, false},
    {ID_OPTIONS_RECURSEINTOSUB, longsetting::kTopLevelFilesOnly, true},
};
// Bits of the white-space setting, with 0 for "significant".
struct WhiteSpace {
    uint32_t command;
    // A single bit, so that several kinds can be on at once: leading (2) and trailing (4) together
    // are stored as 6.
    int32_t bit;
};
constexpr WhiteSpace kWhiteSpace[] = {{ID_OPTIONS_WHITESPACE_SIGNIFICANT, 0},
                                      {ID_OPTIONS_WHITESPACE_IGNOREALL, 1},
                                      {ID_OPTIONS_WHITESPACE_IGNORELEADING, 2},
                                      {ID_OPTIONS_WHITESPACE_IGNORETRAILING, 4},
                                      {ID_OPTIONS_WHITESPACE_IGNORECONSECUTIVE, 8}};
// Values of the comparison-depth setting.
struct Thorough {
    uint32_t command;
    // Stored as it is, not as a bit: choosing one command replaces the choice of another.
    int32_t value;
};
constexpr Thorough kThorough[] = {{ID_OPTIONS_PERFORMTHOROUGHCOMPARISONS, 1},
                                  {ID_OPTIONS_CHECKTIMESTAMPSANDSIZES, 0},
                                  {ID_OPTIONS_CHECKCONTENTSOMETIMES, 2}};

// Wrapping stands outside the tables because its two commands share two settings, kWrapText and
// kWordWrapText, and each command has to look at both.
constexpr uint32_t kWrapWord = ID_OPTIONS_WRAPTEXT_WORD;
constexpr uint32_t kWrapCharacter = ID_OPTIONS_WRAPTEXT_CHARACTER;

} // namespace

// True for exactly the ids that ApplyOptionToggle acts on. A command handled there outside the
// tables must be added to the last line here as well.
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
    // The exclusive or flips one bit and keeps the others: at 6, the command for leading space (2)
    // gives 4, and a second time gives 6 again. The "significant" command clears all bits, and
    // repeating it leaves 0.
    for (const auto& w : kWhiteSpace)
        if (w.command == id)
            return config.SetLong(longsetting::kIgnWhitespace,
                                  w.bit == 0 ? 0 : config.longs[longsetting::kIgnWhitespace] ^ w.bit);
    // Choosing the current value again stores the same value; these commands never switch
    // themselves off.
    for (const auto& t : kThorough)
        if (t.command == id)
            return config.SetLong(longsetting::kThoroughComparison, t.value);
    // Both settings are read before either is written, so the new state is worked out from the old
    // pair.
    bool wrap = config.longs[longsetting::kWrapText] != 0,
         word = config.longs[longsetting::kWordWrapText] != 0;
    if (id == kWrapWord) {
        // Word wrap goes off only if it is what is on now. From wrap 1 and word 0 (by character)
        // the value is 1, which switches to word wrap; from 1 and 1 it is 0 and clears both.
        int32_t value = wrap && word ? 0 : 1;
        // The bitwise or runs both calls and joins their change flags. A logical or would skip the
        // second setting whenever the first had changed.
        return config.SetLong(longsetting::kWrapText, value) |
               config.SetLong(longsetting::kWordWrapText, value);
    }
    // From wrapping by word (1, 1) this gives 1 and 0, a switch to wrapping by character; from 1
    // and 0 it turns wrapping off. The word setting ends at 0 either way.
    if (id == kWrapCharacter)
        return config.SetLong(longsetting::kWrapText, wrap && !word ? 0 : 1) |
               config.SetLong(longsetting::kWordWrapText, 0);
    return 0;
}

bool IsOptionToggleChecked(const CKonfaConfig& config, uint32_t id) {
    // The two tests must agree: a value of 1 with checkedWhenZero false compares false with false
    // and is checked.
    for (const auto& flip : kFlips)
        if (flip.command == id)
            return (config.longs[flip.setting] == 0) == flip.checkedWhenZero;
    for (const auto& w : kWhiteSpace)
        if (w.command == id)
            return w.bit == 0 ? config.longs[longsetting::kIgnWhitespace] == 0
                              : (config.longs[longsetting::kIgnWhitespace] & w.bit) != 0;
    // A stored value that is in none of the rows leaves all three items unchecked.
    for (const auto& t : kThorough)
        if (t.command == id)
            return config.longs[longsetting::kThoroughComparison] == t.value;
    bool wrap = config.longs[longsetting::kWrapText] != 0,
         word = config.longs[longsetting::kWordWrapText] != 0;
    // At most one of the two wrap items is checked, and neither while kWrapText is 0, whatever
    // kWordWrapText holds.
    if (id == kWrapWord)
        return wrap && word;
    if (id == kWrapCharacter)
        return wrap && !word;
    return false;
}

} // namespace ondrix::konfa
