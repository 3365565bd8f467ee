// What the main frame offers the ribbon binding.
#pragma once

#include <string>

// What the main frame offers the ribbon binding: its window, its layout, and the labels and check marks of
// the commands whose texts are made at run time (the window list, the presets).

class wxWindow;

namespace ondrix::konfa {

class RibbonUser {
public:
    virtual ~RibbonUser() = default;
    virtual wxWindow* GetWindow() = 0;
    virtual void RecalcLayout() = 0;
    // The frame's ribbon holder; opaque to the framework.
    virtual void* GetRibbon() = 0;
    virtual std::u16string GetCommandText(int commandId) = 0;
    virtual bool GetCommandCheck(int commandId) = 0;
};

} // namespace ondrix::konfa
