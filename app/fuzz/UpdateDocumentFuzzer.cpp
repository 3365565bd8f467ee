// Fuzzes the update document reader with whatever a server might answer.
#include "app/UpdateCheck.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Whatever the bytes, the reader ends without a fault; an offer it makes is a newer build with an https
// page, never more than the document's own length.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto tokens = ondrix::konfa::SplitUpdateCheckTokens(bytes);
    for (const auto& token : tokens)
        if (token.empty() || token.size() > size)
            __builtin_trap();
    if (auto offer = ondrix::konfa::ReadUpdateDocument(bytes, ondrix::konfa::kOwnBuildNumber)) {
        if (offer->build <= ondrix::konfa::kOwnBuildNumber || offer->page.rfind(u"https://", 0) != 0 ||
            offer->page.size() > size)
            __builtin_trap();
    }
    return 0;
}
