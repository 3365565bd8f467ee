// Change lists of small line pairs for tests, from the engine's line-level search.
#pragma once

// Change lists of small line pairs for tests, from the engine's line-level search: lines not in the
// longest common subsequence it finds form the changed runs, which alternate with unchanged runs and
// together tile both files.

#include "engine/EngineBase.h"
#include "engine/LineSearch.h"
#include "engine/text/LineStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace konfa::testing {

using ondrix::konfa::engine::ChangeList;
using ondrix::konfa::engine::ChangeRecord;
using ondrix::konfa::engine::DiffConstants;

inline ChangeList PairChanges(const std::vector<std::u16string>& first,
                              const std::vector<std::u16string>& second) {
    struct Marks {
        std::vector<bool> first;
        std::vector<bool> second;
        void MarkFirst(int32_t from, int32_t to) {
            for (int32_t i = from; i < to; ++i) {
                first[static_cast<size_t>(i)] = true;
            }
        }
        void MarkSecond(int32_t from, int32_t to) {
            for (int32_t i = from; i < to; ++i) {
                second[static_cast<size_t>(i)] = true;
            }
        }
        void Resolved(uint64_t) {}
    } marks{std::vector<bool>(first.size()), std::vector<bool>(second.size())};
    const auto n = static_cast<int32_t>(first.size());
    const auto m = static_cast<int32_t>(second.size());
    ondrix::konfa::engine::ScanProgressInfo scan;
    scan.Reserve(0, n, 0, m);
    auto equal = [&](int32_t x, int32_t y) {
        return first[static_cast<size_t>(x)] == second[static_cast<size_t>(y)];
    };
    ondrix::konfa::engine::MarkUnmatchedOf(0, n, 0, m, equal, scan, -1, true, marks);

    ChangeList list;
    size_t a = 0;
    size_t b = 0;
    while (a < first.size() || b < second.size()) {
        size_t a0 = a;
        size_t b0 = b;
        while (a < first.size() && b < second.size() && !marks.first[a] && !marks.second[b]) {
            ++a;
            ++b;
        }
        if (a != a0) {
            list.emplace_back(a0, b0, a - a0, b - b0, DiffConstants::Unchanged);
            continue;
        }
        while (a < first.size() && marks.first[a]) {
            ++a;
        }
        while (b < second.size() && marks.second[b]) {
            ++b;
        }
        auto state = a != a0 && b != b0 ? DiffConstants::Changed
                     : a != a0          ? DiffConstants::Removed
                                        : DiffConstants::Inserted;
        list.emplace_back(a0, b0, a - a0, b - b0, state);
    }
    return list;
}

// Lines "x\n" of a text written one line per entry.
inline std::vector<std::u16string> SplitLines(const std::u16string& text) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(u'\n', start);
        end = end == std::u16string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

} // namespace konfa::testing
