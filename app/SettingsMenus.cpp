// The three settings lists shown as menus.
#include "app/SettingsMenus.h"

#include "folderscan/FilterSchemes.h"
#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "settings/ExpressionPresets.h"
#include "settings/SettingIds.h"

#include <wx/menu.h>

namespace ondrix::konfa {

namespace {

// Maps the command ids of three settings lists to changes of those lists and to menu states. An
// id's distance from the first id of its range is the entry's index, checked against a list read
// afresh from the configuration, so menu and list have to agree on the order.
// RunSettingsListCommand makes the change and UpdateSettingsListCommand reports the state. For
// pairing expressions both rest on IsPairingExpressionCommandChecked, so a click reverses what the
// menu shows.
bool InRange(uint32_t id, int first) {
    return id >= static_cast<uint32_t>(first) && id < static_cast<uint32_t>(first + kSettingsMenuEntries);
}

std::vector<engine::PatternsScheme> FilterSchemes(const CKonfaConfig& config) {
    std::vector<engine::PatternsScheme> schemes;
    engine::ParseFilterSchemes(config.GetString(stringsetting::kPatternFilterSchemes), schemes);
    return schemes;
}

SettingChangeFlags TogglePairingExpression(CKonfaConfig& config, size_t index) {
    RegularExpressionOptions list = GetPairingExpressionOptions(config);
    if (index >= list.size())
        return 0;
    // The new state is the opposite of the check mark, not of Enabled. An entry that is enabled
    // while kSimpleInlineChanges is 0 shows unchecked, so a click leaves it enabled and turns on
    // the settings it depends on.
    bool switchOn = !IsPairingExpressionCommandChecked(
        config, static_cast<uint32_t>(kFirstPairingExpressionCommand) + static_cast<uint32_t>(index));
    list[index].Enabled = switchOn;
    SettingChangeFlags flags = SetPairingExpressionOptions(config, list);
    if (switchOn) {
        // Pairing expressions work only with inline changes shown and the exhaustive inline comparison.
        if (config.longs[longsetting::kSimpleInlineChanges] == 0)
            flags |= config.SetLong(longsetting::kSimpleInlineChanges, 2);
        if (config.longs[longsetting::kTopDownInlineComparisons] != 0) {
            flags |= config.SetLong(longsetting::kTopDownInlineComparisons, 0);
            if (config.longs[longsetting::kTopDownInlineComparisonsForSymmetricalChangeBlocks] != 0)
                flags |= config.SetLong(longsetting::kTopDownInlineComparisonsForSymmetricalChangeBlocks, 0);
        }
    }
    return flags;
}

SettingChangeFlags ChooseFilterScheme(CKonfaConfig& config, size_t index) {
    std::vector<engine::PatternsScheme> schemes = FilterSchemes(config);
    if (index >= schemes.size())
        return 0;
    // The chosen scheme becomes the first, the active one; the others keep their order.
    engine::PatternsScheme chosen = schemes[index];
    // With schemes A, B, C, D and index 2, the erase leaves A, B, D and the insert gives C, A, B,
    // D. The copy was taken first because the erase destroys the element.
    schemes.erase(schemes.begin() + static_cast<std::ptrdiff_t>(index));
    schemes.insert(schemes.begin(), std::move(chosen));
    return config.SetString(stringsetting::kPatternFilterSchemes, engine::SerializeFilterSchemes(schemes));
}

} // namespace

std::vector<SettingsMenuItem> SettingsMenuItems(const std::vector<std::u16string>& descriptions,
                                                int firstCommand) {
    return SettingsListEntries(descriptions, firstCommand);
}

std::vector<SettingsMenuItem> SettingsMenuItemsFor(const CKonfaConfig& config, int manageCommand) {
    return SettingsListEntriesFor(config, manageCommand);
}

// An id inside a range but past the end of its list yields 0 rather than nothing, so the caller
// still sees the command as one of these.
std::optional<SettingChangeFlags> RunSettingsListCommand(CKonfaConfig& config, uint32_t id) {
    if (InRange(id, kFirstExpressionCommand)) {
        RegularExpressionOptions list = GetRegularExpressionOptions(config);
        size_t index = id - static_cast<uint32_t>(kFirstExpressionCommand);
        if (index >= list.size())
            return SettingChangeFlags{0};
        list[index].Enabled = !list[index].Enabled;
        return SetRegularExpressionOptions(config, list);
    }
    if (InRange(id, kFirstPairingExpressionCommand))
        return TogglePairingExpression(config, id - static_cast<uint32_t>(kFirstPairingExpressionCommand));
    if (InRange(id, kFirstFilterCommand))
        return ChooseFilterScheme(config, id - static_cast<uint32_t>(kFirstFilterCommand));
    return std::nullopt;
}

// For an id outside the three ranges the state is left untouched.
bool UpdateSettingsListCommand(const CKonfaConfig& config, CommandState& state) {
    if (InRange(state.id, kFirstExpressionCommand)) {
        RegularExpressionOptions list = GetRegularExpressionOptions(config);
        size_t index = state.id - static_cast<uint32_t>(kFirstExpressionCommand);
        state.enabled = true;
        state.checked = index < list.size() && list[index].Enabled;
        return true;
    }
    if (InRange(state.id, kFirstPairingExpressionCommand)) {
        state.enabled = true;
        state.checked = IsPairingExpressionCommandChecked(config, state.id);
        return true;
    }
    if (InRange(state.id, kFirstFilterCommand)) {
        // The active scheme is the first in the list, so the first id alone is checked. It is
        // disabled because choosing it would leave the order as it is.
        bool active = state.id == static_cast<uint32_t>(kFirstFilterCommand);
        state.enabled = !active;
        state.checked = active;
        return true;
    }
    return false;
}

bool IsPairingExpressionCommandChecked(const CKonfaConfig& config, uint32_t id) {
    if (config.longs[longsetting::kSimpleInlineChanges] == 0 ||
        config.longs[longsetting::kTopDownInlineComparisons] != 0)
        return false;
    // A list may hold more than the 20 entries a range covers; this keeps an id beyond the range
    // from matching one of the later entries.
    if (!InRange(id, kFirstPairingExpressionCommand))
        return false;
    RegularExpressionOptions list = GetPairingExpressionOptions(config);
    size_t index = id - static_cast<uint32_t>(kFirstPairingExpressionCommand);
    return index < list.size() && list[index].Enabled;
}

// Mode 1 stores 1 and 0, mode 2 stores 0 and 1, mode 0 clears both. Writing both settings each
// time keeps a value of the previous mode from lingering.
SettingChangeFlags SetInlineComparisonDirectionMode(CKonfaConfig& config, int mode) {
    int32_t topDown = 0, symmetrical = 0;
    switch (mode) {
    case 0:
        break;
    case 1:
        topDown = 1;
        break;
    case 2:
        symmetrical = 1;
        break;
    default:
        return 0;
    }
    // The bitwise operator runs both calls; a logical one would skip the second whenever the first
    // reported a change.
    return config.SetLong(longsetting::kTopDownInlineComparisons, topDown) |
           config.SetLong(longsetting::kTopDownInlineComparisonsForSymmetricalChangeBlocks, symmetrical);
}

} // namespace ondrix::konfa
