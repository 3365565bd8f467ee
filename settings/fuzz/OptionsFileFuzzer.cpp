// Feeds arbitrary bytes as an options file: a file that fails must leave the table untouched, and a
// table that loads must save and load again to the same values.

#include "foundation/Exceptions.h"
#include "platform/Utf.h"
#include "settings/OptionsFile.h"
#include "tests/support/TempDir.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace ondrix::konfa;

namespace {

bool Same(const CKonfaConfig& a, const CKonfaConfig& b) {
    for (int i = 0; i < kDoubleSettingCount; ++i) {
        if (std::bit_cast<uint64_t>(a.doubles[i]) != std::bit_cast<uint64_t>(b.doubles[i])) {
            return false;
        }
    }
    return a.longs == b.longs && a.strings == b.strings;
}

// The work folder, gone with everything in it when the run ends.
std::string Folder() {
    static const ::konfa::testing::TempDir folder;
    return folder.Path().string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Folder() + "/input.kop7";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    static const CKonfaConfig defaults;
    CKonfaConfig config = defaults;
    try {
        LoadOptionsFile(ondrix::platform::Utf8ToUtf16(path), config, true);
    } catch (const ondrix::base::Win32Exception&) {
        if (!Same(config, defaults)) {
            abort();
        }
        return 0;
    }
    const std::string again = Folder() + "/again.kop7";
    SaveOptionsFile(ondrix::platform::Utf8ToUtf16(again), config);
    CKonfaConfig reloaded = defaults;
    LoadOptionsFile(ondrix::platform::Utf8ToUtf16(again), reloaded, true);
    if (!Same(reloaded, config)) {
        abort();
    }
    return 0;
}
