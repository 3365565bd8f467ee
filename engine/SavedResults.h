// The stored records of an engine's result inside saved comparisons.
#pragma once

#include "engine/rules/ColumnRanges.h"
#include "engine/text/DiffTextLines.h"
#include "engine/EngineBase.h"
#include "engine/rules/Expression.h"
#include "engine/text/LineStore.h"

#include <cstdint>
#include <string>

namespace ondrix::base {
class ByteStream;
}

// The stored records of an engine's result inside saved comparisons. Each operation stores or loads by
// the archive's direction. Saved comparisons are files users exchange: loading checks every count
// against the data left before it allocates, and every value against what it indexes, and throws
// FileException naming the archive for anything that does not hold. A list is replaced only once all
// of it has been read.
namespace ondrix::konfa::engine {

// The least number of bytes one stored item of each list takes: what a count is checked against.
inline constexpr uint64_t kStoredChangeRecordBytes = 8 + 6 * 8;
inline constexpr uint64_t kStoredErrorBytes = 8 + 8 + 16;
inline constexpr uint64_t kStoredSyncPointBytes = 8 + 2 * 8;
inline constexpr uint64_t kStoredColumnRangeBytes = 2 * 8;
inline constexpr uint64_t kStoredExpressionBytes = 8 + 16 + 8 + 8 + 8;
inline constexpr uint64_t kStoredSpanBytes = 8 + 2 * 8 + 1;
// Version, bookmark without comment, empty text, four 16-bit fields, two absent span lists.
inline constexpr uint64_t kStoredLineBytes = 8 + (8 + 8 + 1) + 16 + 4 * 2 + 2;

// A change list: count, then the records.
void SerializeChangeList(base::ByteStream& archive, ChangeList& list);
// One synchronisation point: line of the pair's first file, line of its second file.
void SerializeSyncPoint(base::ByteStream& archive, SyncPoint& point);
void SerializeSyncPoints(base::ByteStream& archive, SyncPointList& list);
// Column ranges: first and end column of each. Loading refuses a list that is not sorted, or whose
// ranges are empty, overlap or touch.
void SerializeColumnRanges(base::ByteStream& archive, ColumnRangeList& list);
// An expression list: two record versions, count, the expressions. A stored pattern that does not
// compile throws FileException (0x8007000D) with the compiler's reason.
void SerializeExpressionList(base::ByteStream& archive, ExpressionList& list);
// A side's lines: count, then the line records, appended into new chunks.
void SerializeLineList(base::ByteStream& archive, LineChunkList& list);

// Throws FileException (0x8007000D, the archive's name) with the detail text.
[[noreturn]] void ThrowDamagedResult(const base::ByteStream& archive, const std::u16string& detail);
// A stored line or block state: the value when it is one (0-3), else ThrowDamagedResult.
LineState CheckedSavedState(const base::ByteStream& archive, uint64_t value);

} // namespace ondrix::konfa::engine
