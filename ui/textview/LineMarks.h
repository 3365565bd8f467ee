// The marker bits of a line in a file panel.
#pragma once

#include <cstdint>

namespace ondrix::konfa {

// The marker bits of a line's bookmark as the file panel shows and sets them.
inline constexpr uint8_t kBookmarkMark = 0x01;
inline constexpr uint8_t kEditedMark = 0x02;
inline constexpr uint8_t kMergedLeftMark = 0x04;
inline constexpr uint8_t kMergedRightMark = 0x08;
inline constexpr uint8_t kMergedRemovedMark = 0x10;
inline constexpr uint8_t kConflictLineMark = 0x20;
inline constexpr uint8_t kResolvedMark = 0x40;
// Every mark a merge or an edit sets or clears: all but the bookmark.
inline constexpr uint8_t kMergeMarkMask = 0x7E;

} // namespace ondrix::konfa
