#pragma once

#include <cstdint>

namespace ondrix::konfa::engine {

// The state of an element (line, character, byte) or block of a pair of files.
struct DiffConstants {
    enum LineState : uint8_t {
        Unchanged = 0,
        Changed = 1,
        Inserted = 2, // only in the pair's second file
        Removed = 3,  // only in the pair's first file
    };
};

using LineState = DiffConstants::LineState;

} // namespace ondrix::konfa::engine
