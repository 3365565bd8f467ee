// The rows of a hex dump: where each byte of a side sits, how an element reads, and the outlines.
#include "ui/binaryview/BinaryRows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ondrix::konfa {

namespace {
// Digits of the largest unsigned number of n bytes.
constexpr int kDecimalDigits[9] = {1, 3, 5, 8, 10, 13, 15, 17, 20};
constexpr char kHexDigits[] = "0123456789ABCDEF";
} // namespace

// The width has to agree with the padding in FormatBinaryElement, since NumberCellWidth builds the
// cells from a field width. The 14 for the other formats matches its %14g and %14s.
int GetNumberFieldWidth(int32_t format, size_t elementSize) {
    switch (format) {
    case DecimalLittleEndian:
    case DecimalBigEndian:
        return kDecimalDigits[std::min<size_t>(elementSize, 8)];
    case HexLittleEndian:
    case HexBigEndian:
        return static_cast<int>(2 * elementSize);
    default:
        return 14;
    }
}

std::string FormatBinaryElement(const uint8_t* bytes, size_t count, size_t elementSize, int32_t format) {
    const int width = GetNumberFieldWidth(format, elementSize);
    // With 3 bytes 78 79 7A of a 4-byte element, hexadecimal gives "78797A--" and decimal, 10
    // wide, "78797A----".
    if (count < elementSize) {
        // A short element: its bytes as they are, the missing ones marked.
        std::string text;
        for (size_t i = 0; i < count; ++i) {
            text += kHexDigits[bytes[i] >> 4];
            text += kHexDigits[bytes[i] & 0xF];
        }
        // The subtraction is unsigned and would wrap to a huge count if the digits already filled
        // the field.
        if (static_cast<int>(text.size()) < width)
            text.append(static_cast<size_t>(width) - text.size(), '-');
        return text;
    }
    const bool bigEndian = format == DecimalBigEndian || format == HexBigEndian;
    switch (format) {
    case HexLittleEndian:
    case HexBigEndian: {
        std::string text;
        for (size_t k = 0; k < elementSize; ++k) {
            // Little endian reads from the last byte back, so 01 02 03 04 becomes "04030201".
            uint8_t byte = bytes[bigEndian ? k : elementSize - 1 - k];
            text += kHexDigits[byte >> 4];
            text += kHexDigits[byte & 0xF];
        }
        return text;
    }
    case DecimalLittleEndian:
    case DecimalBigEndian: {
        uint64_t value = 0;
        // Bytes are folded in from the most significant down: 01 02 in little endian gives 0x0201,
        // shown as "  513" in a field of 5.
        for (size_t k = 0; k < elementSize && k < 8; ++k)
            value = (value << 8) | bytes[bigEndian ? k : elementSize - 1 - k];
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%*llu", width, static_cast<unsigned long long>(value));
        return buffer;
    }
    default: {
        char buffer[64];
        if (elementSize == 4) {
            float value;
            // The copy avoids reading through a misaligned pointer; the bytes are taken in the
            // machine's own order.
            std::memcpy(&value, bytes, 4);
            std::snprintf(buffer, sizeof buffer, "%14g", static_cast<double>(value));
        } else if (elementSize == 8) {
            double value;
            std::memcpy(&value, bytes, 8);
            std::snprintf(buffer, sizeof buffer, "%14g", value);
        } else {
            std::snprintf(buffer, sizeof buffer, "%14s", "NaN");
        }
        return buffer;
    }
    }
}

uint64_t BinaryRowGeometry::RowStartOffset(uint64_t row) const {
    // Rows past the data start at byteCount, so RowElementCount gets 0 for them and a short last
    // row ends where the data does.
    return std::min(row * RowBytes(), byteCount);
}

uint64_t BinaryRowGeometry::RowElementCount(uint64_t row) const {
    uint64_t bytes = RowStartOffset(row + 1) - RowStartOffset(row);
    // Rounds up to count a short element: 7 bytes of 4-byte elements give (7 + 3) / 4 = 2.
    return (bytes + elementSize - 1) / elementSize;
}

uint64_t BinaryRowGeometry::PositionToOffset(const BinaryPosition& position) const {
    uint64_t offset = elementSize * position.column + RowBytes() * position.row;
    // The boundary after a short last element would lie past the data: column 2 of 4-byte elements
    // is 8, cut to 7 when there are 7 bytes.
    return std::min({offset, RowStartOffset(position.row + 1), byteCount});
}

BinaryPosition BinaryRowGeometry::OffsetToPosition(uint64_t offset, bool atEnd) const {
    BinaryPosition position{(offset % RowBytes()) / elementSize, offset / RowBytes()};
    // With 16 one-byte columns, offset 32 is column 0 of row 2, or column 16 of row 1 with atEnd.
    // PositionToOffset turns both back into 32.
    if (atEnd && position.row > 0 && offset % RowBytes() == 0) {
        position.row -= 1;
        position.column = columns;
    }
    return position;
}

uint64_t BinaryRowGeometry::OffsetToRow(uint64_t offset) const {
    // The result can equal RowCount, one past the last valid row index.
    return std::min(offset / RowBytes(), RowCount());
}

BinaryPosition BinaryRowGeometry::Clamp(const BinaryPosition& position) const {
    BinaryPosition last = LastPosition();
    // Rows are compared first, so a position below the data goes to its very end, whatever its
    // column.
    if (position.row > last.row || (position.row == last.row && position.column > last.column))
        return last;
    return {std::min(position.column, RowElementCount(position.row)), position.row};
}

BinaryPosition BinaryRowGeometry::LastPosition() const {
    uint64_t rows = RowCount();
    // Without this, rows - 1 would wrap for empty data.
    if (rows == 0)
        return {0, 0};
    return {RowElementCount(rows - 1), rows - 1};
}

uint64_t BinaryColumnMetrics::HitColumn(int64_t x) const {
    int64_t x1 = std::max<int64_t>(x - gap, 0);
    int64_t w = NumberCellWidth();
    if (x1 < NumberColumnWidth())
        return static_cast<uint64_t>((x1 + w / 2) / w);
    int64_t c = static_cast<int64_t>(elementSize) * digitWidth;
    // The gap between the two columns counts as character boundary 0. To the right there is no
    // limit here; Clamp cuts such a column to the row's elements.
    int64_t within = std::max<int64_t>(x1 - gap - NumberColumnWidth(), 0);
    return static_cast<uint64_t>((within + c / 2) / c);
}

std::vector<std::pair<double, double>> BuildOutlinePolygon(double a, double startX, double startY,
                                                           double endX, double endY, double left,
                                                           double right, double h) {
    const double xs = startX - a, ys = startY - a;
    const double xe = std::min(endX, right) + a, ye = endY + a;
    if (startY == endY)
        return {{xs, ys}, {xe, ys}, {xe, ys + h + 2 * a}, {xs, ys + h + 2 * a}};
    return {{xs, ys},     {right + a, ys},    {right + a, ye},        {xe, ye},
            {xe, ye + h}, {left - a, ye + h}, {left - a, ys + h + a}, {xs, ys + h + a}};
}

std::vector<std::pair<double, double>> BuildConnectorCurve(double x1, double y1, double x2, double y2,
                                                           int rowHeight, int segments) {
    // Integer division drops the odd pixel, and y grows downward, so a negative d lifts both
    // control points. For level ends at y = 100 and a row height of 20, d is -10 and the middle of
    // the curve lies at 92.5.
    const double d = -(rowHeight / 2);
    const double cx1 = x1 + (x2 - x1) * 0.3333f, cy1 = y1 + d;
    const double cx2 = x1 + (x2 - x1) * 0.6666f, cy2 = y2 + d;
    std::vector<std::pair<double, double>> points;
    points.reserve(static_cast<size_t>(segments) + 1);
    // Both ends are included, giving segments + 1 points; segments must be at least 1, as 0 would
    // make t 0 / 0.
    for (int i = 0; i <= segments; ++i) {
        const double t = static_cast<double>(i) / segments, u = 1 - t;
        points.emplace_back(u * u * u * x1 + 3 * u * u * t * cx1 + 3 * u * t * t * cx2 + t * t * t * x2,
                            u * u * u * y1 + 3 * u * u * t * cy1 + 3 * u * t * t * cy2 + t * t * t * y2);
    }
    return points;
}

} // namespace ondrix::konfa
