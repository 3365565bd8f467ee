// One command of a file panel's popup menus.
#pragma once

#include <cstdint>
#include <string>

namespace ondrix::konfa {

// One command of a file panel's popup menus, in order (an id of 0 is a separator), enabled and checked as
// the view's command states say.
struct PanelMenuItem {
    uint32_t id = 0;
    std::u16string label;
    bool enabled = true;
    bool checked = false;
};

} // namespace ondrix::konfa
