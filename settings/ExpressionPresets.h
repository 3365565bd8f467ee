// The built-in expression rules (seven) and line-pairing rules (five).
#pragma once

#include "engine/rules/RegularExpressionOption.h"
#include "settings/KonfaConfig.h"

#include <memory>
#include <string>
#include <vector>

namespace ondrix::konfa {

using engine::RegularExpressionOption;
using RegularExpressionOptions = std::vector<RegularExpressionOption>;

// The built-in expression rules (seven) and line-pairing rules (five): the defaults of
// RegularExpressions and PairingRegularExpressions and what their accessors fall back to. Each list is
// made on first use (the rule descriptions in the language loaded then) and shared for the rest of the
// run; callers copy what they change.
std::shared_ptr<const RegularExpressionOptions> GetDefaultRegularExpressions();
std::shared_ptr<const RegularExpressionOptions> GetDefaultPairingExpressions();

// The stored text of the two preset lists.
std::u16string DefaultRegularExpressionsText();
std::u16string DefaultPairingExpressionsText();

// The expression lists of a table, parsed from their stored text; the presets when it cannot be read.
RegularExpressionOptions GetRegularExpressionOptions(const CKonfaConfig& config);
RegularExpressionOptions GetPairingExpressionOptions(const CKonfaConfig& config);
// Store a list; returns the setting's change flags when the stored text changed, else 0.
SettingChangeFlags SetRegularExpressionOptions(CKonfaConfig& config, const RegularExpressionOptions& options);
SettingChangeFlags SetPairingExpressionOptions(CKonfaConfig& config, const RegularExpressionOptions& options);

// The same on the application's table (see ApplicationSettings.h).
RegularExpressionOptions GetRegularExpressionOptions();
RegularExpressionOptions GetPairingExpressionOptions();
SettingChangeFlags SetRegularExpressionOptions(const RegularExpressionOptions& options);
SettingChangeFlags SetPairingExpressionOptions(const RegularExpressionOptions& options);

} // namespace ondrix::konfa
