#include "vfs/VirtualFileSystemSettings.h"

namespace ondrix::konfa {

DefaultIntegerSettings::DefaultIntegerSettings() {
    m_values[kRetryFileIODelay] = 1000;
    m_values[kShowVersionsInPlugin] = 1;
    m_values[kBadCredentialsWarningTrayIconEnabled] = 1;
    m_values[kNeedCredentialsWarningTrayIconEnabled] = 1;
}

int32_t DefaultIntegerSettings::GetLong(int index) const {
    return index >= 0 && index < kCount ? m_values[index].load() : 0;
}

void DefaultIntegerSettings::SetLong(int index, int32_t value) {
    if (index >= 0 && index < kCount) {
        m_values[index] = value;
    }
}

} // namespace ondrix::konfa
