// What a notice of the notification bar answers to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ondrix::konfa {

// What a notice of the notification bar answers to. Every sender derives its own context: it decides
// whether the notice is still wanted, acts when the user clicks it, and learns at dismissal whether the
// user asked not to see such notices again.
class CWhimperContext {
public:
    virtual ~CWhimperContext() = default;
    // The notice went away; `suppress` is the state of its do-not-show-again box.
    virtual void OnDismissed(bool suppress) { (void)suppress; }
    // The user clicked the notice.
    virtual void OnClicked() {}
    // Asked when the notice arrives: false drops it.
    virtual bool IsWanted() { return true; }
};

// One notice for the notification bar. The bar copies it and drops it when a queued notice has the same
// key (compared unit by unit) or its context does not want it.
struct WhimperNotification {
    std::u16string title;
    std::u16string text;
    std::u16string key;
    // -1 for no picture, else the index (0 or 1) of the picture drawn at the left.
    int32_t imageIndex = -1;
    std::shared_ptr<CWhimperContext> context;
    // Shows the box that asks not to show such notices again.
    bool offerSuppress = false;
};

} // namespace ondrix::konfa
