// The rows of a hex dump without a display: formats, positions, hit tests and outline shapes.
#include "ui/binaryview/BinaryRows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// The rows of a hex dump without a display: the element texts of each number format, positions and byte
// offsets at row ends and at the data's end, the hit test's nearest boundary, and the outline shapes.

namespace ondrix::konfa {
namespace {

TEST(BinaryRows, ElementTextsInEveryFormat) {
    const uint8_t abcd[] = {0xAB, 0xCD};
    const uint8_t ffff[] = {0xFF, 0xFF};
    const uint8_t one[] = {0x01};
    const uint8_t floatOne[] = {0x00, 0x00, 0x80, 0x3F};
    const uint8_t tail[] = {0x78, 0x79, 0x7A};
    struct Case {
        const char* what;
        const uint8_t* bytes;
        size_t count, size;
        int32_t format;
        const char* text;
    };
    const Case cases[] = {
        {"word, hex little-endian", abcd, 2, 2, HexLittleEndian, "CDAB"},
        {"word, hex big-endian", abcd, 2, 2, HexBigEndian, "ABCD"},
        {"word, decimal big-endian", ffff, 2, 2, DecimalBigEndian, "65535"},
        {"byte, decimal", one, 1, 1, DecimalLittleEndian, "  1"},
        {"float one", floatOne, 4, 4, FloatingPoint, "             1"},
        {"float of a word", abcd, 2, 2, FloatingPoint, "           NaN"},
        {"short last element of four", tail, 3, 4, HexLittleEndian, "78797A--"},
        {"short last element in decimal", tail, 1, 2, DecimalLittleEndian, "78---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FormatBinaryElement(c.bytes, c.count, c.size, c.format), c.text);
        EXPECT_EQ(static_cast<int>(FormatBinaryElement(c.bytes, c.count, c.size, c.format).size()),
                  GetNumberFieldWidth(c.format, c.size));
    }
    EXPECT_EQ(BinaryCharacter(0x7F), u'.');
    EXPECT_EQ(BinaryCharacter(0x80), u'.');
    EXPECT_EQ(BinaryCharacter('A'), u'A');
}

TEST(BinaryRows, PositionsAndOffsets) {
    // 16 columns of 4-byte elements: offset 6 lies in element 1 of row 0.
    BinaryRowGeometry wide{200, 4, 16};
    EXPECT_EQ(wide.OffsetToPosition(6, false), (BinaryPosition{1, 0}));
    EXPECT_EQ(wide.PositionToOffset({1, 0}), 4u);
    // 16 one-byte columns: offset 32 is the end of row 1 or the start of row 2.
    BinaryRowGeometry bytes{100, 1, 16};
    EXPECT_EQ(bytes.OffsetToPosition(32, true), (BinaryPosition{16, 1}));
    EXPECT_EQ(bytes.OffsetToPosition(32, false), (BinaryPosition{0, 2}));
    EXPECT_EQ(bytes.RowCount(), 7u);
    EXPECT_EQ(bytes.RowElementCount(6), 4u);
    EXPECT_EQ(bytes.LastPosition(), (BinaryPosition{4, 6}));
    EXPECT_EQ(bytes.Clamp({9, 6}), (BinaryPosition{4, 6}));
    EXPECT_EQ(bytes.Clamp({0, 9}), (BinaryPosition{4, 6}));
    // The data's end on a row start is the row after the last.
    BinaryRowGeometry even{32, 1, 16};
    EXPECT_EQ(even.OffsetToRow(32), 2u);
    EXPECT_EQ(even.RowCount(), 2u);
    // A short last element counts: seven bytes as 4-byte elements are two elements in one row.
    BinaryRowGeometry shortTail{7, 4, 16};
    EXPECT_EQ(shortTail.ElementCount(), 2u);
    EXPECT_EQ(shortTail.RowElementCount(0), 2u);
    EXPECT_EQ(shortTail.PositionToOffset({2, 0}), 7u);
    BinaryRowGeometry empty{0, 1, 16};
    EXPECT_EQ(empty.RowCount(), 0u);
    EXPECT_EQ(empty.LastPosition(), (BinaryPosition{0, 0}));
}

TEST(BinaryRows, TheHitTestFindsTheNearestBoundary) {
    BinaryColumnMetrics metrics;
    metrics.gap = 1;
    metrics.digitWidth = 10;
    metrics.numberFieldWidth = 2; // cells of 30 pixels
    metrics.elementSize = 1;
    metrics.columns = 16;
    struct Case {
        int64_t x;
        uint64_t column;
    };
    const Case cases[] = {
        {1 + 5, 0},            // left half of the first number cell
        {1 + 20, 1},           // right half of it
        {1 + 30 * 3 + 16, 4},  // right half of the fourth cell
        {1 + 480, 0},          // the gap between the columns: before the row's first element
        {1 + 480 + 1 + 4, 0},  // left half of the first character
        {1 + 480 + 1 + 36, 4}, // right half of the fourth character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(metrics.HitColumn(c.x), c.column);
    }
    EXPECT_EQ(metrics.NumberX(3), 91);
    EXPECT_EQ(metrics.CharacterX(2), 1 + 480 + 1 + 20);
}

TEST(BinaryRows, OutlinesOfOneAndOfSeveralRows) {
    // One row: a rectangle one row high, grown by the inflation on every side.
    auto one = BuildOutlinePolygon(3, 40, 16, 70, 16, 10, 200, 16);
    ASSERT_EQ(one.size(), 4u);
    EXPECT_EQ(one[0], (std::pair<double, double>{37, 13}));
    EXPECT_EQ(one[2], (std::pair<double, double>{73, 16 + 16 + 3}));
    // An insertion point: zero wide, one row high.
    auto point = BuildOutlinePolygon(0, 40, 16, 40, 16, 10, 200, 16);
    EXPECT_EQ(point[0].first, point[1].first);
    EXPECT_EQ(point[2].second - point[1].second, 16);
    // Several rows: from the start to the right edge, then back along the last row's end.
    auto several = BuildOutlinePolygon(0, 40, 16, 70, 48, 10, 200, 16);
    ASSERT_EQ(several.size(), 8u);
    EXPECT_EQ(several[1], (std::pair<double, double>{200, 16}));
    EXPECT_EQ(several[3], (std::pair<double, double>{70, 48}));
    EXPECT_EQ(several[5], (std::pair<double, double>{10, 64}));
}

TEST(BinaryRows, AConnectorIsOneCurveFromEitherEnd) {
    auto forward = BuildConnectorCurve(10, 40, 110, 80, 16, 24);
    auto backward = BuildConnectorCurve(110, 80, 10, 40, 16, 24);
    ASSERT_EQ(forward.size(), backward.size());
    EXPECT_EQ(forward.front(), (std::pair<double, double>{10, 40}));
    EXPECT_EQ(forward.back(), (std::pair<double, double>{110, 80}));
    for (size_t i = 0; i < forward.size(); ++i) {
        EXPECT_NEAR(forward[i].first, backward[forward.size() - 1 - i].first, 0.05);
        EXPECT_NEAR(forward[i].second, backward[forward.size() - 1 - i].second, 0.05);
    }
    // It rises above both ends in between.
    EXPECT_LT(forward[2].second, 40);
}

} // namespace
} // namespace ondrix::konfa
