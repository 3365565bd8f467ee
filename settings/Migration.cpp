// Importing the settings of earlier versions, newest first.
#include "settings/Migration.h"

#include "foundation/RegistryHelpers.h"
#include "settings/ExpressionPresets.h"
#include "settings/SettingIds.h"

namespace ondrix::konfa {

namespace {

constexpr int32_t kMigratedMarker = 701;
constexpr int32_t kCurrentKeysMarker = 700;
constexpr int kOldExpressionSlots = 10;

// Points the table at another key for one load and back again, also when the load fails.
class BaseKeySwitch {
public:
    BaseKeySwitch(CKonfaConfig& config, const std::u16string& key)
        : m_config(config), m_saved(config.GetBaseKey()) {
        m_config.SetBaseKey(key);
    }
    ~BaseKeySwitch() { m_config.SetBaseKey(std::move(m_saved)); }
    BaseKeySwitch(const BaseKeySwitch&) = delete;
    BaseKeySwitch& operator=(const BaseKeySwitch&) = delete;

private:
    CKonfaConfig& m_config;
    std::u16string m_saved;
};

} // namespace

const std::vector<std::u16string>& OldSettingsKeys() {
    static const std::vector<std::u16string> keys = {
        u"Software\\Ondrix\\Konfa\\6.5",
        u"Software\\Ondrix\\Konfa\\6.5 Standard",
        u"Software\\Ondrix\\Konfa\\6.5 Evaluation",
        u"Software\\Ondrix\\Konfa\\6.x Professional",
        u"Software\\Ondrix\\Konfa\\6.x Standard",
        u"Software\\Ondrix\\Konfa\\6.x Evaluation",
        u"Software\\Ondrix\\Konfa\\6.0",
        u"Software\\Ondrix\\Konfa\\6.0 Standard",
        u"Software\\Ondrix\\Konfa\\6.0 Evaluation",
        u"Software\\Ondrix\\Konfa\\5.6",
        u"Software\\Ondrix\\Konfa\\5.6 Standard",
        u"Software\\Ondrix\\Konfa\\5.6 Evaluation",
        u"Software\\Ondrix\\Konfa\\5.5",
        u"Software\\Ondrix\\Konfa\\5.5 Standard",
        u"Software\\Ondrix\\Konfa\\5.5 Evaluation",
        u"Software\\Ondrix\\Konfa\\5.0",
        u"Software\\Ondrix\\Konfa\\5.0 Standard",
        u"Software\\Ondrix\\Konfa\\5.0 Evaluation",
        u"Software\\Ondrix\\Tavlo\\4.7",
        u"Software\\Ondrix\\Tavlo\\4.6",
        u"Software\\Ondrix\\Tavlo\\4.5",
        u"Software\\Ondrix\\Tavlo\\4.0",
    };
    return keys;
}

bool IsOldSettingsKeyPresent(const std::u16string& key) {
    // The unchanged-text font under its name or its index name; RegGetString takes REG_SZ only.
    for (const char16_t* name : {u"UnchangedFont", u"S0"}) {
        std::u16string text;
        if (base::RegGetString(HKEY_CURRENT_USER, key + u"\\" + name, text)) {
            return true;
        }
    }
    return false;
}

std::u16string ConvertOldRegularExpressionSettings(const CKonfaConfig& config) {
    RegularExpressionOptions options;
    for (int k = 0; k < kOldExpressionSlots; ++k) {
        // A slot the user never filled (no expression, description or sample, the fields as they came) was
        // no rule in the earlier versions either; it would show as an empty rule in the list.
        const std::u16string& fields = config.strings[stringsetting::kRegexpFields0 + k];
        if (config.strings[stringsetting::kRegexp0 + k].empty() &&
            config.strings[stringsetting::kRegexpDescription0 + k].empty() &&
            config.strings[stringsetting::kRegexpSample0 + k].empty() && (fields.empty() || fields == u"*")) {
            continue;
        }
        options.emplace_back(config.strings[stringsetting::kRegexp0 + k],
                             config.strings[stringsetting::kRegexpDescription0 + k],
                             config.strings[stringsetting::kRegexpSample0 + k],
                             config.strings[stringsetting::kRegexpFields0 + k],
                             config.longs[longsetting::kApplyRegexp0 + k] != 0,
                             config.longs[longsetting::kRegexpMatchWithinLine0 + k] != 0);
    }
    return RegularExpressionOption::FormatList(options);
}

void MigrateOldSettings(CKonfaConfig& config) {
    const int32_t marker = config.longs[longsetting::kUpgrade40];
    if (marker < kCurrentKeysMarker) {
        for (const auto& key : OldSettingsKeys()) {
            if (IsOldSettingsKeyPresent(key)) {
                BaseKeySwitch oldKey(config, key);
                config.Load(kVersion6LongSettingCount);
                break;
            }
        }
    }
    // The marker as it was before any import decides.
    if (marker <= kCurrentKeysMarker) {
        config.SetString(stringsetting::kRegularExpressions, ConvertOldRegularExpressionSettings(config));
    }
    config.longs[longsetting::kUpgrade40] = kMigratedMarker;
}

} // namespace ondrix::konfa
