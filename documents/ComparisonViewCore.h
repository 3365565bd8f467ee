// What every comparison view does without a window.
#pragma once

#include "documents/UpdateHints.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What every comparison view does without a window: the version requests of its three path fields, the
// order in which Tab moves the focus, and the flags of a comparison started from the path bar. The update
// hints its document sends are in documents/UpdateHints.h.

namespace ondrix::konfa {

// Settings-change flag: the version caches were cleared.
inline constexpr uint32_t kVersionCachesCleared = 0x1000;

// Flags of a comparison started from the path bar: all fields, or a new location for one field.
inline constexpr int kCompareAllFields = 0xA20;
inline constexpr int CompareFieldFlags(int field) {
    return 0xA00 | (0x40 << field);
}

// The pending version request of each path field (0: none).
class PathFieldVersionRequests {
public:
    using RequestFunction = std::function<int32_t(const std::u16string& text)>;
    using RemoveFunction = std::function<void(int32_t id)>;

    // Replaces the field's pending request by a new one for its text.
    void Request(int field, const std::u16string& text, const RequestFunction& request,
                 const RemoveFunction& remove);
    // The field whose pending request the answer is for (its request is cleared), or -1 when the answer
    // is for a request that was replaced or never made.
    int Answer(const VersionsAnswer& answer);
    // Withdraws every pending request.
    void RemoveAll(const RemoveFunction& remove);
    int32_t GetPending(int field) const { return m_ids.at(static_cast<size_t>(field)); }

private:
    std::array<int32_t, 3> m_ids{0, 0, 0};
};

// One member of the chain Tab walks through.
struct FocusChainMember {
    bool visible = true;
    bool isEdit = false;
    bool emptyText = false;
};

struct FocusStep {
    int target = -1;       // the member that gets the focus, -1 when none
    bool copyText = false; // the current member's text goes into the empty target field
    bool selectAll = false;
};

// Where Tab moves from the member holding the focus (-1 when the focus is in none of them; then the
// first visible member). The target is the next visible member, cyclically.
FocusStep NextFocus(const std::vector<FocusChainMember>& chain, int current);

} // namespace ondrix::konfa
