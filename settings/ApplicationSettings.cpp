// The application's one settings table, which the application creates.
#include "settings/ApplicationSettings.h"

#include "engine/text/TextEngineSettings.h"
#include "foundation/BufferedFileReader.h"
#include "foundation/EncodingDetection.h"
#include "foundation/FileType.h"
#include "foundation/VirtualFileSystem.h"
#include "settings/SettingIds.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace ondrix::konfa {

namespace {

// Installed once at start-up and read from any thread afterwards, by a folder scan's threads several
// times for every file: readers share the lock (an atomic shared_ptr takes a lock of its own on every
// load, whose waiters went to sleep in the kernel under that traffic).
struct SettingsSlot {
    std::shared_mutex lock;
    std::shared_ptr<CKonfaConfig> config;
};

SettingsSlot& Slot() {
    static SettingsSlot slot;
    return slot;
}

// The limit in bytes of a setting's value in MiB; zero or below means the default.
uint64_t NonRegularFileReadLimitBytes(int32_t mebibytes) {
    return mebibytes > 0 ? static_cast<uint64_t>(mebibytes) << 20 : kDefaultNonRegularFileReadLimit;
}

// For a reader that runs after the application's table was taken away again.
const CKonfaConfig& DefaultSettings() {
    static const CKonfaConfig defaults;
    return defaults;
}

} // namespace

std::shared_ptr<CKonfaConfig> GetApplicationSettings() {
    SettingsSlot& slot = Slot();
    std::shared_lock lock(slot.lock);
    return slot.config;
}

void SetApplicationSettings(std::shared_ptr<CKonfaConfig> config) {
    {
        SettingsSlot& slot = Slot();
        std::unique_lock lock(slot.lock);
        slot.config.swap(config);
    }
    config.reset(); // the table replaced goes outside the lock
    // The file-type table is read from the application's table at every use.
    SetFileTypesTextSource([] {
        auto current = GetApplicationSettings();
        return current ? current->strings[stringsetting::kWin32ComparisonFileTypes]
                       : GetDefaultFileTypesText();
    });
    // The engines and the foundation read a few settings themselves, at the moment they use them.
    if (!GetApplicationSettings()) {
        engine::SetTextEngineSettingReaders({}, {});
        SetSkipContentEncodingCheckSource({});
        SetNonRegularFileReadLimitSource({});
        base::SetFileErrorDelayProvider(nullptr);
        return;
    }
    engine::SetTextEngineSettingReaders(
        [](int index) -> int32_t {
            if (index < 0 || index >= kLongSettingCount) {
                return 0;
            }
            auto current = GetApplicationSettings();
            return current ? current->longs[index] : DefaultSettings().longs[index];
        },
        [](int index) -> double {
            if (index < 0 || index >= kDoubleSettingCount) {
                return 0;
            }
            auto current = GetApplicationSettings();
            return current ? current->doubles[index] : DefaultSettings().doubles[index];
        });
    SetSkipContentEncodingCheckSource([]() -> int32_t {
        auto current = GetApplicationSettings();
        return current ? current->longs[longsetting::kSkipContentEncodingCheck] : 0;
    });
    SetNonRegularFileReadLimitSource([]() -> uint64_t {
        auto current = GetApplicationSettings();
        return NonRegularFileReadLimitBytes(current ? current->longs[longsetting::kNonRegularFileReadLimit]
                                                    : 0);
    });
    base::SetFileErrorDelayProvider([]() -> uint32_t {
        auto current = GetApplicationSettings();
        return current ? static_cast<uint32_t>(std::max(0, current->longs[longsetting::kODMDelay])) : 0u;
    });
}

void UseStoredNonRegularFileReadLimit() {
    struct StoredLimit {
        std::once_flag read;
        uint64_t bytes = 0;
    };
    auto limit = std::make_shared<StoredLimit>();
    SetNonRegularFileReadLimitSource([limit] {
        std::call_once(limit->read, [&limit] {
            CKonfaConfig stored;
            int32_t mebibytes = stored.longs[longsetting::kNonRegularFileReadLimit];
            stored.ReadLong(MakeIndexedValueName(u'L', longsetting::kNonRegularFileReadLimit), mebibytes);
            stored.ReadLong(u"NonRegularFileReadLimit", mebibytes);
            limit->bytes = NonRegularFileReadLimitBytes(mebibytes);
        });
        return limit->bytes;
    });
}

} // namespace ondrix::konfa
