// Room for the binary comparison's state vectors.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for the binary comparison's state vectors: zeroed, and resident only where written. A long
// stretch of one state (a file against an empty one: one state per element of the whole file) is made of
// copy-on-write views of shared pages that already hold that state, so that a stretch nobody reads again
// costs neither page faults nor memory, and one that is read costs no zeroing and no copying.

namespace ondrix::konfa::engine {

// Room of at least this many bytes is a mapping of its own; smaller room comes from the heap.
constexpr size_t kStateRoomMapFrom = size_t{1} << 20;

// A fill of at least this many bytes of one non-zero value over mapped room is made of views of shared
// pages.
constexpr size_t kStateRoomViewsFrom = size_t{4} << 20;

// Zeroed room of the given size (at least one byte); null when the system has none.
void* AllocateStateRoom(size_t bytes);
// Gives back room of AllocateStateRoom, with the size it was asked for.
void FreeStateRoom(void* room, size_t bytes) noexcept;

// Sets [from, to) of the room to the value, as memset does. room and roomBytes must be those of one
// AllocateStateRoom: only then may its whole pages be replaced by views of shared pages.
void FillStateRoom(uint8_t* room, size_t roomBytes, size_t from, size_t to, uint8_t value);

// Makes the shared pages of the value ready, as the first long fill with it would: called ahead of such
// a fill on another thread, it takes their making off the fill's way.
void PrepareStateRoomFill(uint8_t value);

// Whether long stretches become views of shared pages, and a pair against an empty file takes its change
// records without reading its states (on by default; the results are the same); returns the previous
// setting. For tests that compare the results with and without.
bool SetSharedStatePagesEnabled(bool enabled);
bool IsSharedStatePagesEnabled();

} // namespace ondrix::konfa::engine
