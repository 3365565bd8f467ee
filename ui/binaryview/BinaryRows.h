// The rows of a hex dump: where each byte of a side sits, how an element reads, and the outlines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The rows of a hex dump, without a window: which bytes a row holds, positions and byte offsets, the
// hit test, the text of one element in each number format, and the outline and connector shapes of a
// change. The binary panel paints and hit-tests from these.

namespace ondrix::konfa {

enum BinaryNumberFormat : int32_t {
    DecimalLittleEndian = 0,
    DecimalBigEndian = 1,
    HexLittleEndian = 2,
    HexBigEndian = 3,
    FloatingPoint = 4,
};

// Characters of one element's text in the format.
int GetNumberFieldWidth(int32_t format, size_t elementSize);

// The text of one element: `count` bytes, `elementSize` of them when the element is whole. A short last
// element shows the bytes it has in hexadecimal, first byte first, and '-' for the missing ones.
std::string FormatBinaryElement(const uint8_t* bytes, size_t count, size_t elementSize, int32_t format);

// The character-column glyph of a byte.
inline char16_t BinaryCharacter(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7E ? static_cast<char16_t>(byte) : u'.';
}

// A caret or hit: column is the element boundary within the row (its element count: after the last).
struct BinaryPosition {
    uint64_t column = 0;
    uint64_t row = 0;
    bool operator==(const BinaryPosition&) const = default;
};

// One side's bytes laid out in rows of `columns` elements of `elementSize` bytes.
struct BinaryRowGeometry {
    uint64_t byteCount = 0;
    uint64_t elementSize = 1;
    uint64_t columns = 16;

    uint64_t RowBytes() const { return columns * elementSize; }
    // Elements, a short last one included.
    uint64_t ElementCount() const { return (byteCount + elementSize - 1) / elementSize; }
    uint64_t RowCount() const { return (ElementCount() + columns - 1) / columns; }
    uint64_t RowStartOffset(uint64_t row) const;
    uint64_t RowElementCount(uint64_t row) const;
    // The byte before which the position stands, within its row and the data.
    uint64_t PositionToOffset(const BinaryPosition& position) const;
    // With atEnd, an offset on a row start other than row 0 is the end of the row before.
    BinaryPosition OffsetToPosition(uint64_t offset, bool atEnd) const;
    // The row of a byte; the data's end on a row start is the row after the last.
    uint64_t OffsetToRow(uint64_t offset) const;
    BinaryPosition Clamp(const BinaryPosition& position) const;
    BinaryPosition LastPosition() const;
};

// Horizontal metrics of a panel's rows, in pixels.
struct BinaryColumnMetrics {
    int gap = 1;
    int digitWidth = 10;
    int numberFieldWidth = 2; // characters of one element's number
    uint64_t elementSize = 1;
    uint64_t columns = 16;

    int NumberCellWidth() const { return (numberFieldWidth + 1) * digitWidth; }
    int64_t NumberColumnWidth() const { return static_cast<int64_t>(columns) * NumberCellWidth(); }
    int64_t CharacterColumnStart() const { return gap + NumberColumnWidth() + gap; }
    // x of the element boundary in the number column and the character column, from the content origin.
    int64_t NumberX(uint64_t column) const { return gap + static_cast<int64_t>(column) * NumberCellWidth(); }
    int64_t CharacterX(uint64_t column) const {
        return CharacterColumnStart() + static_cast<int64_t>(column * elementSize) * digitWidth;
    }
    // The element boundary nearest to a content x, in whichever column x lies.
    uint64_t HitColumn(int64_t x) const;
};

// The outline polygon of a change in one column (points in client coordinates): from the start point (x
// of the boundary, top of its row) to the end point, one row high when both lie on one row, else the
// first row from the start to the right edge, the rows between in full and the last row up to the end.
// `inflate` grows it on every side.
std::vector<std::pair<double, double>> BuildOutlinePolygon(double inflate, double startX, double startY,
                                                           double endX, double endY, double left,
                                                           double right, double rowHeight);

// The connector curve from (x1, y1) to (x2, y2), rising half a row in between: points of the cubic
// curve, the same line whichever end it is drawn from.
std::vector<std::pair<double, double>> BuildConnectorCurve(double x1, double y1, double x2, double y2,
                                                           int rowHeight, int segments);

} // namespace ondrix::konfa
