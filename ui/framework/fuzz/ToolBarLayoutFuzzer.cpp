// Feeds arbitrary bytes to the readers of the stored toolbar layouts and of the ribbon's stored state, the
// two values the main window keeps of its bars. Neither reads past the value, and whatever they read stores
// and reads again to the same thing (the ribbon's state to the very bytes it came from).

#include "ui/framework/RibbonState.h"
#include "ui/framework/ToolBarLayout.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace ondrix::konfa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> value(data, data + size);
    std::vector<ToolBarLayout> layouts = DeserializeToolBarLayouts(value);
    if (layouts.empty())
        abort();
    if (!(DeserializeToolBarLayouts(SerializeToolBarLayouts(layouts)) == layouts))
        abort();
    if (std::optional<RibbonState> state = DeserializeRibbonState(value))
        if (SerializeRibbonState(*state) != value ||
            DeserializeRibbonState(SerializeRibbonState(*state)) != state)
            abort();
    return 0;
}
