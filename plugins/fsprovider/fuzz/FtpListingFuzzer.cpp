// Feeds arbitrary bytes to the FTP listing parsers as a whole listing in both forms: whatever a server
// sends, parsing ends, and every entry it gives has a name that stays inside the listed folder.

#include "plugins/fsprovider/ftpobjects/FtpListing.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool machine : {true, false}) {
        for (const auto& entry : ondrix::fsprovider::ParseListing(text, machine, 1718452800)) {
            if (!ondrix::fsprovider::IsUsableListedName(entry.name) || (entry.isFolder && entry.size != 0)) {
                std::abort();
            }
        }
    }
    return 0;
}
