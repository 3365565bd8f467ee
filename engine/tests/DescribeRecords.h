// Change records written as {start 0, start 1, count 0, count 1, state} for test expectations.
#pragma once

// Change records written as {start in file 0, start in file 1, count in file 0, count in file 1, block
// state}, for tests that compare whole lists with an expected text.

#include "engine/EngineBase.h"

#include <sstream>
#include <string>

namespace konfa::testing {

inline std::string Describe(const ondrix::konfa::engine::ChangeList& records) {
    std::ostringstream out;
    for (const ondrix::konfa::engine::ChangeRecord& r : records) {
        out << '{' << r.start[0] << ',' << r.start[1] << ',' << r.count[0] << ',' << r.count[1] << ','
            << static_cast<int>(r.GetBlockState()) << '}';
    }
    return out.str();
}

} // namespace konfa::testing
