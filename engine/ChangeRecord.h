#pragma once

#include "engine/DiffConstants.h"

#include <cstdint>

namespace ondrix::konfa::engine {

// One block of a pair's change list: where it starts and how many elements it has on side 0 and
// side 1, and its state as found (`blockState`) and as shown (`reportState`).
#pragma pack(push, 1)
struct ChangeRecord {
    uint64_t start[2] = {0, 0};
    uint64_t count[2] = {0, 0};
    uint16_t flags = 0; // bits 0-1 blockState, bits 2-3 reportState

    ChangeRecord() = default;
    // Producers write the same state into both fields.
    ChangeRecord(uint64_t start0, uint64_t start1, uint64_t count0, uint64_t count1, LineState state)
        : start{start0, start1}, count{count0, count1}, flags(static_cast<uint16_t>(state | (state << 2))) {}

    LineState GetBlockState() const { return static_cast<LineState>(flags & 3); }
    LineState GetReportState() const { return static_cast<LineState>((flags >> 2) & 3); }
    void SetBlockState(LineState state) { flags = static_cast<uint16_t>((flags & ~3u) | (state & 3u)); }
    void SetReportState(LineState state) {
        flags = static_cast<uint16_t>((flags & ~0xCu) | ((state & 3u) << 2));
    }

    // Bits 4-15 of the flags take no part.
    bool operator==(const ChangeRecord& other) const {
        return start[0] == other.start[0] && start[1] == other.start[1] && count[0] == other.count[0] &&
               count[1] == other.count[1] && (flags & 0xF) == (other.flags & 0xF);
    }
};
#pragma pack(pop)

static_assert(sizeof(ChangeRecord) == 34, "change records are packed");

} // namespace ondrix::konfa::engine
