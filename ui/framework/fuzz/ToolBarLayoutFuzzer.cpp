// Feeds arbitrary bytes to the reader of stored toolbar layouts. It never reads past the value, and whatever
// it reads stores and reads again to the same layouts.

#include "ui/framework/ToolBarLayout.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace ondrix::konfa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> value(data, data + size);
    std::vector<ToolBarLayout> layouts = DeserializeToolBarLayouts(value);
    if (layouts.empty())
        abort();
    if (!(DeserializeToolBarLayouts(SerializeToolBarLayouts(layouts)) == layouts))
        abort();
    return 0;
}
