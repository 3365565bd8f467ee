// What the main frame offers the ribbon binding.
#pragma once

#include <cstdint>
#include <string>

// What the main frame offers the ribbon binding: its window, its layout, its ribbon holder, and the labels
// and check marks of the commands whose texts are made at run time (the window entries, the gallery items).

class wxWindow;

namespace ondrix::konfa {

class RibbonHolder;

class RibbonUser {
public:
    virtual ~RibbonUser() = default;
    // The frame's window; the ribbon asks it for command states and sends it the commands. May be null.
    virtual wxWindow* GetHostWindow() = 0;
    // Lays the frame out again (the ribbon's height changed).
    virtual void RecalcHostLayout() = 0;
    virtual RibbonHolder& GetRibbonHolder() = 0;
    // The text of a window entry (33211-33220) or a gallery item; empty for every other command and for an
    // entry that does not exist.
    virtual std::u16string GetItemLabel(uint32_t commandId) = 0;
    // Whether a gallery item is on (it decides the item's group).
    virtual bool IsItemChecked(uint32_t commandId) = 0;
};

} // namespace ondrix::konfa
