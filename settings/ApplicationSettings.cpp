#include "settings/ApplicationSettings.h"

#include "foundation/FileType.h"

#include <atomic>

namespace ondrix::konfa {

namespace {

// Installed once at start-up and read from any thread afterwards.
std::atomic<std::shared_ptr<CKonfaConfig>>& Slot() {
    static std::atomic<std::shared_ptr<CKonfaConfig>> slot;
    return slot;
}

} // namespace

std::shared_ptr<CKonfaConfig> GetApplicationSettings() {
    return Slot().load();
}

void SetApplicationSettings(std::shared_ptr<CKonfaConfig> config) {
    Slot().store(std::move(config));
    // The file-type table is read from the application's table at every use.
    SetFileTypesTextSource([] {
        auto current = GetApplicationSettings();
        return current ? current->strings[setting::Win32ComparisonFileTypes] : GetDefaultFileTypesText();
    });
}

} // namespace ondrix::konfa
