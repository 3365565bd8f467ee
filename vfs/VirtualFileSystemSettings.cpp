// Indices of the integer settings the virtual file systems read (the settings table's L-slots).
#include "vfs/VirtualFileSystemSettings.h"

#include "settings/ApplicationSettings.h"
#include "settings/SettingIds.h"

namespace ondrix::konfa {

// Serves integer settings by index from two layers: an array of atomics that starts with the
// defaults, and a front that sends reads and writes to the application's table while one is
// installed and to that array otherwise.
DefaultIntegerSettings::DefaultIntegerSettings() {
    m_values[longsetting::kRetryFileIODelay] = 1000;
    m_values[longsetting::kShowVersionsInPlugin] = 1;
    m_values[longsetting::kBadCredentialsWarningTrayIconEnabled] = 1;
    m_values[longsetting::kNeedCredentialsWarningTrayIconEnabled] = 1;
    m_values[longsetting::kArchiveComparisonLibrary] = 1;
}

int32_t DefaultIntegerSettings::GetLong(int index) const {
    return index >= 0 && index < kCount ? m_values[index].load() : 0;
}

void DefaultIntegerSettings::SetLong(int index, int32_t value) {
    if (index >= 0 && index < kCount) {
        m_values[index] = value;
    }
}

int32_t ApplicationIntegerSettings::GetLong(int index) const {
    // The local shared pointer keeps the table alive for the whole read. An index outside the
    // table falls through to the defaults, which answer 0 outside their own range.
    std::shared_ptr<CKonfaConfig> config = GetApplicationSettings();
    if (config && index >= 0 && index < kLongSettingCount) {
        return config->longs[static_cast<size_t>(index)];
    }
    return m_defaults.GetLong(index);
}

void ApplicationIntegerSettings::SetLong(int index, int32_t value) {
    if (std::shared_ptr<CKonfaConfig> config = GetApplicationSettings()) {
        config->SetLong(index, value);
    } else {
        m_defaults.SetLong(index, value);
    }
}

} // namespace ondrix::konfa
