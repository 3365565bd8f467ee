// Column range lists: parsed into sorted disjoint ranges, and malformed lists rejected naming the text.
#include "engine/rules/ColumnRanges.h"

#include <gtest/gtest.h>

#include <string>

using namespace ondrix::konfa::engine;

namespace {

constexpr uint64_t kOpen = kColumnRangeOpenEnd;

struct RangesCase {
    std::u16string text;
    ColumnRangeList expected;
};

TEST(ColumnRanges, ParsesListsIntoSortedDisjointRanges) {
    // Input is counted from 1 with both ends included, output from 0 with the end excluded: "1-8"
    // gives {0, 8}. A 0 is read as 1, and an end below the start is raised to it, so "5-3" gives
    // {4, 5}. Ranges that touch are joined: "5-9,1-3,4" gives {0, 9}. A number too large is capped
    // at 2 to the power 62.
    const RangesCase cases[] = {
        {u"1-8,10,12,14,80-", {{0, 8}, {9, 10}, {11, 12}, {13, 14}, {79, kOpen}}},
        {u"1-8,9", {{0, 9}}},
        {u"0", {{0, 1}}},
        {u"", {}},
        {u"   ", {}},
        {u" 3 - 5 ,\t7 ", {{2, 5}, {6, 7}}},
        {u"5-3", {{4, 5}}},
        {u"3-3", {{2, 3}}},
        {u"0-0", {{0, 1}}},
        {u"10,1", {{0, 1}, {9, 10}}},
        {u"5-9,1-3,4", {{0, 9}}},
        {u"2-4,6-8,3-7", {{1, 8}}},
        {u"1,3,5,2-4", {{0, 5}}},
        {u"7-,2", {{1, 2}, {6, kOpen}}},
        {u"3-", {{2, kOpen}}},
        {u"3-,1-100", {{0, kOpen}}},
        {u"4,4,4", {{3, 4}}},
        {u"1 2", {{11, 12}}}, // white space is dropped before reading
        {u"99999999999999999999999", {{(uint64_t(1) << 62) - 1, uint64_t(1) << 62}}},
    };
    for (const RangesCase& c : cases) {
        EXPECT_EQ(ParseColumnRanges(c.text), c.expected) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(LoadColumnRanges(c.text), c.expected);
    }
}

TEST(ColumnRanges, MalformedListsRaiseExBadRanges) {
    const std::u16string bad[] = {u"1,",    u"a",  u"1-8,x", u",1",  u"1,,2",
                                  u"1-2-3", u"-5", u"1;2",   u"1.5", u"1-a"};
    for (const std::u16string& text : bad) {
        EXPECT_THROW(ParseColumnRanges(text), ExBadRanges) << std::string(text.begin(), text.end());
        // For the same text LoadColumnRanges returns an empty list where ParseColumnRanges throws,
        // so its caller cannot tell a malformed list from an empty one.
        EXPECT_TRUE(LoadColumnRanges(text).empty());
    }
}

TEST(ColumnRanges, ErrorNamesTheText) {
    try {
        ParseColumnRanges(u"1-8,x");
        FAIL();
    } catch (const ExBadRanges& e) {
        // The detail carries the whole list, not just the item x that failed.
        EXPECT_NE(e.GetDetail().find(u"1-8,x"), std::u16string::npos);
    }
}

} // namespace
