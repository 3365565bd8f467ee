// The reference the search tests check against.
#pragma once

// The reference the search tests check against: the length of a longest common subsequence of two
// sequences, by the textbook table kept one row at a time.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace konfa::testing {

template <class Sequence> size_t ReferenceLcs(const Sequence& a, const Sequence& b) {
    std::vector<size_t> row(b.size() + 1, 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = 0;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = a[i - 1] == b[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace konfa::testing
