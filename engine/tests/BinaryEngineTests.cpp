// The binary comparison engine: element formats and sizes, identical, missing and three files, progress.
#include "engine/binary/BinaryEngine.h"

#include "BinaryTestSupport.h"

#include "foundation/Exceptions.h"
#include "foundation/VirtualFileSystem.h"
#include "platform/com/Stream.h"
#include "platform/com/Unknown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;
using konfa::testing::BinaryComparison;
using konfa::testing::Bytes;
using konfa::testing::CheckPairTiles;
using konfa::testing::DescribeBinary;

namespace {

// The HRESULT form of the Win32 error for a file that was not found.
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);

// Sets the element format alone; the search limit and the anchors keep their defaults.
BinaryOptions Format(int32_t format) {
    BinaryOptions options;
    options.elementFormat = format;
    return options;
}

// Each expected group reads {start in first, start in second, count in first, count in second,
// state}, with state 0 unchanged, 1 changed, 2 inserted and 3 removed. Starts and counts are in
// elements, not bytes: {6,6,0,2,2} means two elements inserted at element 6 of both files.
TEST(BinaryEngineTest, EveryElementFormat) {
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    const double nanD = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        int32_t format;
        std::string first;
        std::string second;
        std::string pair0;
    };
    // A short matched run between two changes is absorbed into them: changes at bytes 1 and 4
    // become one record of four, while changes at 1 and 6, with four equal bytes between, stay
    // apart. Matched runs at the ends of the file stay, however short. Floating formats compare by
    // value, so NaN differs from itself and the two zeros match; integer formats compare the bits.
    const Case cases[] = {
        {"two changes two bytes apart join", Byte, std::string("\x00\x11\x22\x33\x44\x55", 6),
         std::string("\x00\x99\x22\x33\x88\x55", 6), "{0,0,1,1,0}{1,1,4,4,1}{5,5,1,1,0}"},
        {"four bytes apart stay two", Byte, std::string("\x00\x11\x22\x33\x44\x55\x66\x77", 8),
         std::string("\x00\x99\x22\x33\x44\x55\x88\x77", 8),
         "{0,0,1,1,0}{1,1,1,1,1}{2,2,4,4,0}{6,6,1,1,1}{7,7,1,1,0}"},
        {"short equal ends stay matched", Byte, "abXcd", "abYcd", "{0,0,2,2,0}{2,2,1,1,1}{3,3,2,2,0}"},
        {"bytes removed and inserted", Byte, "0123456789abcdef", "012345XY6789abcdf",
         "{0,0,6,6,0}{6,6,0,2,2}{6,8,8,8,0}{14,16,1,0,3}{15,16,1,1,0}"},
        {"one byte of a word", Word, Bytes<uint16_t>({1, 2, 3}), Bytes<uint16_t>({1, 0x102, 3}),
         "{0,0,1,1,0}{1,1,1,1,1}{2,2,1,1,0}"},
        {"word removed", DoubleWord, Bytes<uint32_t>({1, 2, 3, 4}), Bytes<uint32_t>({1, 2, 4}),
         "{0,0,2,2,0}{2,2,1,0,3}{3,2,1,1,0}"},
        {"quad word inserted", QuadWord, Bytes<uint64_t>({7, 8}), Bytes<uint64_t>({7, 8, 9}),
         "{0,0,2,2,0}{2,2,0,1,2}"},
        {"float NaN never matches", Float, Bytes<float>({1.0f, nanF, 2.0f}), Bytes<float>({1.0f, nanF, 2.0f}),
         "{0,0,1,1,0}{1,1,1,1,1}{2,2,1,1,0}"},
        {"float +0 matches -0", Float, Bytes<float>({0.0f, 1.5f}), Bytes<float>({-0.0f, 1.5f}),
         "{0,0,2,2,0}"},
        {"double NaN never matches", Double, Bytes<double>({nanD, 3.0}), Bytes<double>({nanD, 3.0}),
         "{0,0,1,1,1}{1,1,1,1,0}"},
        {"double +0 matches -0", Double, Bytes<double>({-0.0, 0.0}), Bytes<double>({0.0, -0.0}),
         "{0,0,2,2,0}"},
        {"NaN bytes compared as bytes are equal", Byte, Bytes<float>({1.0f, nanF}),
         Bytes<float>({1.0f, nanF}), "{0,0,8,8,0}"},
        {"-0 and +0 compared as words differ", DoubleWord, Bytes<float>({-0.0f}), Bytes<float>({0.0f}),
         "{0,0,1,1,1}"},
        {"trailing partial elements are compared", DoubleWord, "ABCDxyz", "ABCDpq", "{0,0,1,1,0}{1,1,1,1,1}"},
        {"equal trailing partial elements are unchanged", DoubleWord, "ABCDxy", "ABCDxy", "{0,0,2,2,0}"},
        {"a trailing partial element on one side is removed", DoubleWord, "ABCDx", "ABCD",
         "{0,0,1,1,0}{1,1,1,0,3}"},
        {"a trailing partial element on the other side is inserted", QuadWord, "ABCDEFGH", "ABCDEFGHxyz",
         "{0,0,1,1,0}{1,1,0,1,2}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryComparison comparison;
        auto engine = comparison.Run({c.first, c.second}, Format(c.format));
        EXPECT_EQ(DescribeBinary(engine->changes[0]), c.pair0);
        // The loaded data is counted in bytes and includes a trailing partial element.
        EXPECT_EQ(engine->data[0].size(), c.first.size());
        EXPECT_EQ(engine->GetElementSize(), GetBinaryElementSize(c.format));
    }
}

TEST(BinaryEngineTest, ElementSizesAndCounts) {
    // Indexed by format number, so the order here must follow the format constants from 0 to 5.
    const size_t sizes[] = {1, 2, 4, 8, 4, 8};
    for (int32_t format = 0; format < 6; ++format) {
        EXPECT_EQ(GetBinaryElementSize(format), sizes[format]);
    }
    // A number outside 0 to 5 counts as single bytes instead of failing.
    EXPECT_EQ(GetBinaryElementSize(6), 1u);
    EXPECT_EQ(GetBinaryElementSize(-1), 1u);
    BinaryComparison comparison;
    auto engine = comparison.Run({"1234567", ""}, Format(DoubleWord));
    // Four bytes and a short element of three.
    EXPECT_EQ(engine->GetElementCount(0), 2u);
    // 7 bytes in elements of 4 are 7 / 4 = 1 whole element; the total rounds up to 2, because the
    // last three bytes form an element of their own.
    EXPECT_EQ(engine->GetWholeElementCount(0), 1u);
    EXPECT_EQ(engine->data[0].size(), 7u);
    EXPECT_EQ(DescribeBinary(engine->changes[0]), "{0,0,2,0,3}");
}

TEST(BinaryEngineTest, IdenticalAndEmptyFiles) {
    BinaryComparison comparison;
    auto engine = std::make_unique<BinaryEngine>();
    std::vector<int> reports;
    engine->progressCallback = [&](int percent) { reports.push_back(percent); };
    // An empty third name still leaves a second pair, compared against nothing. That is why
    // changes[1] shows all ten bytes as removed and why two progress reports are expected.
    engine->CompareFiles(comparison.Path("a", "0123456789"), comparison.Path("b", "0123456789"), u"", {});
    EXPECT_EQ(DescribeBinary(engine->changes[0]), "{0,0,10,10,0}");
    EXPECT_EQ(DescribeBinary(engine->changes[1]), "{0,0,10,0,3}");
    // Unchanged records are not counted as changed blocks.
    EXPECT_EQ(engine->changedBlocks[0], 0u);
    EXPECT_EQ(engine->changedBlocks[1], 1u);
    // Neither pair needs a search here, so each reports 100 once with no steps before it.
    EXPECT_EQ(reports, (std::vector<int>{100, 100}));
    EXPECT_FALSE(engine->HasFatalErrors());
    EXPECT_EQ(engine->GetMissingFileStatus(), 13); // the two-file comparison's third file

    auto empty = comparison.Run({"", ""});
    // Two empty sides give no record at all, not one record of zero length.
    EXPECT_TRUE(empty->changes[0].empty());
    EXPECT_TRUE(empty->changes[1].empty());
}

TEST(BinaryEngineTest, ProgressOfEachPairRisesTo100) {
    BinaryComparison comparison;
    std::mt19937 random(11);
    // Three letters only, so chance matches are everywhere and the search has real work to report
    // on.
    std::string first(50000, '\0');
    for (char& c : first) {
        c = static_cast<char>('a' + random() % 3);
    }
    // Replaces 500 bytes by 8, so the second file has 20000 + 8 + 29500 = 49508 bytes.
    std::string second = first.substr(0, 20000) + "inserted" + first.substr(20500);
    std::string third = second.substr(100) + "end";
    BinaryEngine engine;
    std::vector<int> reports;
    engine.progressCallback = [&](int percent) { reports.push_back(percent); };
    engine.CompareFiles(comparison.Path("a", first), comparison.Path("b", second),
                        comparison.Path("c", third), {});
    CheckPairTiles(engine, 0);
    CheckPairTiles(engine, 1);
    // Two runs of rising percentages, one per pair, each ending at 100.
    ASSERT_GE(reports.size(), 2u);
    int ends = 0;
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_GE(reports[i], 0);
        EXPECT_LE(reports[i], 100);
        if (reports[i] == 100) {
            ++ends;
            // After a 100 the next report belongs to the other pair and must start lower; the test
            // for the last index comes first so that nothing past the end is read.
            EXPECT_TRUE(i + 1 == reports.size() || reports[i + 1] < 100);
        } else {
            // A final report below 100 would make the next line read past the end, so this has to
            // stop the test rather than just record a failure.
            ASSERT_LT(i + 1, reports.size());
            EXPECT_GT(reports[i + 1], reports[i]);
        }
    }
    EXPECT_EQ(ends, 2);
}

TEST(BinaryEngineTest, AFormatThatIsNoneComparesBytes) {
    BinaryComparison comparison;
    auto engine = comparison.Run({"abcdefgh", "abcXefgh"});
    const std::string bytes = DescribeBinary(engine->changes[0]);
    // The comparison runs again on the data already loaded; changing the options and calling
    // RunComparison is enough, with no reload.
    engine->options.elementFormat = 42;
    engine->RunComparison();
    EXPECT_EQ(engine->GetElementSize(), 1u);
    EXPECT_EQ(DescribeBinary(engine->changes[0]), bytes);
    CheckPairTiles(*engine, 0);
}

TEST(BinaryEngineTest, MissingFiles) {
    BinaryComparison comparison;
    BinaryEngine engine;
    // A file that cannot be found is compared as an empty one, so all of the first file is
    // removed. Its error is kept for that side but is not fatal while another file was loaded.
    engine.CompareFiles(comparison.Path("a", "abc"), comparison.Missing("none"), u"", {});
    EXPECT_EQ(DescribeBinary(engine.changes[0]), "{0,0,3,0,3}");
    EXPECT_EQ(engine.GetMissingFileStatus(), 3);
    EXPECT_FALSE(engine.HasFatalErrors());
    ASSERT_FALSE(engine.GetErrors(1).empty());
    EXPECT_EQ(engine.GetErrors(1)[0].code, kFileNotFound);

    BinaryEngine none;
    none.CompareFiles(comparison.Missing("1"), comparison.Missing("2"), comparison.Missing("3"), {});
    // Side -1 gathers the errors of all three sides, one for each missing file.
    EXPECT_EQ(none.GetErrors(-1).size(), 3u);
    // The same kind of error becomes fatal when none of the files could be found.
    EXPECT_TRUE(none.HasFatalErrors());
    EXPECT_TRUE(none.changes[0].empty());
    EXPECT_TRUE(none.states[0].empty());
}

TEST(BinaryEngineTest, ThreeFiles) {
    BinaryComparison comparison;
    auto inserted = comparison.Run({"ABCD", "ABCD", "ABXCD"});
    EXPECT_EQ(DescribeBinary(inserted->changes[0]), "{0,0,4,4,0}");
    EXPECT_EQ(DescribeBinary(inserted->changes[1]), "{0,0,2,2,0}{2,2,0,1,2}{2,3,2,2,0}");
    // Each pair has two state arrays: 0 and 1 for the sides of pair 0, 2 and 3 for those of pair
    // 1. An insertion therefore shows in the third file's array, states[3], and the removal below
    // in the second file's, states[2].
    EXPECT_EQ(inserted->states[3][2], DiffConstants::Inserted);

    auto removed = comparison.Run({"ABCD", "ABCD", "ABD"});
    EXPECT_EQ(DescribeBinary(removed->changes[1]), "{0,0,2,2,0}{2,2,1,0,3}{3,2,1,1,0}");
    EXPECT_EQ(removed->states[2][2], DiffConstants::Removed);

    // In pair 1 the matched abcd lies between a removal and an insertion; being four elements long
    // it is kept, so the matched record starts at 4 in one file and 0 in the other.
    auto all = comparison.Run({"0000abcd", "1111abcd", "abcd2222"});
    EXPECT_EQ(DescribeBinary(all->changes[0]), "{0,0,4,4,1}{4,4,4,4,0}");
    EXPECT_EQ(DescribeBinary(all->changes[1]), "{0,0,4,0,3}{4,0,4,4,0}{8,4,0,4,2}");
    // Three equal elements between two changes are taken into one change.
    auto close = comparison.Run({"abc", "1111abc", "abc2222"});
    // Elements 4 to 6 of the one file match 0 to 2 of the other, but that run is one shorter than
    // the kept run above, so both files become one changed record of 7 by 7.
    EXPECT_EQ(DescribeBinary(close->changes[1]), "{0,0,7,7,1}");
}

TEST(BinaryEngineTest, Anchors) {
    struct Case {
        const char* what;
        int32_t format;
        BinaryOptions::AnchorList anchors;
        std::string first;
        std::string second;
        std::string pair0;
    };
    // An anchor is a pair of byte offsets that must line up, which cuts the comparison in two
    // there. With {3, 0}, the first XYZ faces nothing and is removed, and the second XYZ faces the
    // whole other file. Once sorted, anchors cross when the second offset falls while the first
    // rises, as with {1, 2} and {3, 0}. In words, {7, 1} becomes element 7 / 2 = 3 against 1 / 2 =
    // 0. The offset {100, 200} is cut to the ends, where it has no effect.
    const Case cases[] = {
        {"no anchor: the first copy matches", Byte, {}, "XYZXYZ", "XYZ", "{0,0,3,3,0}{3,3,3,0,3}"},
        {"an anchor aligns the second copy", Byte, {{3, 0}}, "XYZXYZ", "XYZ", "{0,0,3,0,3}{3,0,3,3,0}"},
        {"crossing anchors are both dropped",
         Byte,
         {{3, 0}, {1, 2}},
         "XYZXYZ",
         "XYZ",
         "{0,0,3,3,0}{3,3,3,0,3}"},
        {"one anchor crossing two others: all three go",
         Byte,
         {{3, 0}, {1, 3}, {2, 2}},
         "XYZXYZ",
         "XYZ",
         "{0,0,3,3,0}{3,3,3,0,3}"},
        {"only crossing anchors go",
         Byte,
         {{3, 0}, {4, 3}, {5, 1}},
         "XYZXYZ",
         "XYZ",
         "{0,0,3,0,3}{3,0,3,3,0}"},
        {"anchors are sorted first", Byte, {{6, 3}, {3, 0}}, "XYZXYZ", "XYZ", "{0,0,3,0,3}{3,0,3,3,0}"},
        {"an anchor beyond the end is clamped", Byte, {{100, 200}}, "abc", "abd", "{0,0,2,2,0}{2,2,1,1,1}"},
        {"anchor (0, 0) and repeats are skipped",
         Byte,
         {{0, 0}, {2, 2}, {2, 2}},
         "abcd",
         "abcd",
         "{0,0,2,2,0}{2,2,2,2,0}"},
        {"no record spans an anchor", Byte, {{4, 4}}, "abcdefgh", "abcdefgh", "{0,0,4,4,0}{4,4,4,4,0}"},
        {"byte offsets become elements, rounded down",
         Word,
         {{7, 1}},
         Bytes<uint16_t>({1, 2, 3, 1, 2, 3}),
         Bytes<uint16_t>({1, 2, 3}),
         "{0,0,3,0,3}{3,0,3,3,0}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryComparison comparison;
        BinaryOptions options = Format(c.format);
        // The anchor lists are held per pair; index 0 aligns the first file with the second.
        options.anchors[0] = c.anchors;
        auto engine = comparison.Run({c.first, c.second}, options);
        EXPECT_EQ(DescribeBinary(engine->changes[0]), c.pair0);
        EXPECT_EQ(engine->options.anchors[0], c.anchors); // the options keep what was given
    }

    // (10, 20) and (20, 10) cross: both go, and the result is that of no anchors.
    BinaryComparison comparison;
    std::string first(40, 'a');
    std::string second(40, 'a');
    first[15] = 'x';
    second[25] = 'y';
    BinaryOptions crossing;
    // No record spans an anchor in force, so one that survived would cut the records at offsets 10
    // and 20.
    crossing.anchors[0] = {{10, 20}, {20, 10}};
    EXPECT_EQ(DescribeBinary(comparison.Run({first, second}, crossing)->changes[0]),
              DescribeBinary(comparison.Run({first, second})->changes[0]));

    // Pair 1's anchors are offsets in file 1 and file 2.
    BinaryOptions second_pair;
    second_pair.anchors[1] = {{3, 0}};
    auto three = comparison.Run({"XYZXYZ", "XYZXYZ", "XYZ"}, second_pair);
    EXPECT_EQ(DescribeBinary(three->changes[1]), "{0,0,3,0,3}{3,0,3,3,0}");
}

TEST(BinaryEngineTest, SearchLimitIsSixtyFourBit) {
    // Random pairs on which the smallest limit gives a longer result than the exact search.
    std::mt19937 random(7);
    std::string first(3000, '\0');
    for (char& c : first) {
        c = static_cast<char>('a' + random() % 4);
    }
    std::string second = first;
    // Deletions and insertions alternate, 150 of each, so the text keeps its length of 3000 while
    // its alignment keeps shifting.
    for (int i = 0; i < 300; ++i) {
        const size_t at = random() % second.size();
        if (i % 2 == 0) {
            second.erase(at, 1);
        } else {
            second.insert(at, 1, static_cast<char>('a' + random() % 4));
        }
    }
    BinaryComparison comparison;
    // Measures how close a result is to the shortest: the elements of both sides in every record
    // that is not unchanged. A changed record of 4 by 4 counts 8.
    const auto changedElements = [](const BinaryEngine& engine) {
        uint64_t n = 0;
        for (const ChangeRecord& r : engine.changes[0]) {
            n += r.GetBlockState() == DiffConstants::Unchanged ? 0 : r.count[0] + r.count[1];
        }
        return n;
    };
    BinaryOptions exact;
    // Zero means no limit, so this result is the yardstick for the others.
    exact.diagLimit = 0;
    BinaryOptions tiny;
    tiny.diagLimit = 1;
    BinaryOptions huge; // 429496730 x 10 wraps to 4 in 32 bits
    huge.diagLimit = 429496730;
    const auto exactEngine = comparison.Run({first, second}, exact);
    // The test depends on this: unless a small limit gives a worse result on this input, the
    // equality below would prove nothing. A product wrapped to 4 would be even tighter than the 1
    // x 10 used here.
    ASSERT_LT(changedElements(*exactEngine), changedElements(*comparison.Run({first, second}, tiny)));
    EXPECT_EQ(DescribeBinary(comparison.Run({first, second}, huge)->changes[0]),
              DescribeBinary(exactEngine->changes[0]));
    BinaryOptions negative;
    // A negative limit works like zero and gives the exact search.
    negative.diagLimit = -5;
    EXPECT_EQ(DescribeBinary(comparison.Run({first, second}, negative)->changes[0]),
              DescribeBinary(exactEngine->changes[0]));
}

TEST(BinaryEngineTest, Bookmarks) {
    // The arguments are file, position, type bits, mask of the bits to take, whether to replace
    // the comment, and the comment. The bits outside the mask keep their old value, so type 1
    // given 12 under mask 4 becomes (1 & ~4) | (12 & 4) = 5.
    BinaryEngine engine;
    engine.SetBookmark(0, 10, 1, 0xFF, true, u"ten");
    engine.SetBookmark(0, 20, 2, 0xFF, true, u"twenty");
    engine.SetBookmark(1, 10, 4, 0xFF, true, u"other file");
    // Masked: only bit 2 given, so the type of position 10 becomes 1 | 4; the comment stays.
    engine.SetBookmark(0, 10, 4 | 8, 4, false, u"ignored");
    auto all = engine.GetBookmarks(0, 0, 100);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ(all->at(10).GetType(), 5);
    EXPECT_EQ(all->at(10).GetComment(), u"ten");
    EXPECT_EQ(all->at(20).GetComment(), u"twenty");
    // The end of a range is not part of it: 11 to 20 misses the bookmark at 20, and 20 to 21 finds
    // it.
    EXPECT_EQ(engine.GetBookmarks(0, 11, 20)->size(), 0u);
    EXPECT_EQ(engine.GetBookmarks(0, 20, 21)->size(), 1u);
    EXPECT_EQ(engine.GetBookmarks(1, 0, 100)->size(), 1u);

    // A type that becomes 0 leaves an empty bookmark at the position.
    engine.SetBookmark(0, 20, 0, 2, true, u"gone");
    all = engine.GetBookmarks(0, 0, 100);
    // Mask 2 cleared the only bit set, yet the entry stays in the map; callers have to ask HasData
    // and not rely on its presence.
    ASSERT_EQ(all->count(20), 1u);
    EXPECT_EQ(all->at(20).GetType(), 0);
    EXPECT_FALSE(all->at(20).HasData());
    // A new bookmark whose masked type is 0 is inserted empty too; an empty one can become a bookmark.
    engine.SetBookmark(2, 5, 3, 0, true, u"none");
    // A mask of 0 takes no bit of type 3, and a mask of 1 in the next call takes only the lowest,
    // giving type 1.
    EXPECT_EQ(engine.GetBookmarks(2, 5, 6)->at(5).GetType(), 0);
    engine.SetBookmark(2, 5, 3, 1, true, u"now");
    EXPECT_EQ(engine.GetBookmarks(2, 5, 6)->at(5).GetType(), 1);
    EXPECT_EQ(engine.GetBookmarks(2, 5, 6)->at(5).GetComment(), u"now");

    // A copy has sets of its own; what the copy is given stays out of the original.
    BinaryEngine copy(engine);
    copy.SetBookmark(0, 30, 1, 0xFF, true, u"copy");
    // Position 10 is emptied in the copy only; with shared sets the original's type 5 below would
    // have become 0.
    copy.SetBookmark(0, 10, 0, 0xFF, true, u"");
    EXPECT_EQ(engine.GetBookmarks(0, 0, 100)->size(), 2u);
    EXPECT_EQ(engine.GetBookmarks(0, 0, 100)->at(10).GetType(), 5);
    // The two emptied entries at 10 and 20 are counted along with the new one at 30.
    EXPECT_EQ(copy.GetBookmarks(0, 0, 100)->size(), 3u);

    // The end is excluded here too: 10 goes, and the empty bookmark at 20 is the one left.
    engine.RemoveBookmarks(0, 10, 20);
    EXPECT_EQ(engine.GetBookmarks(0, 0, 100)->size(), 1u);
    engine.RemoveBookmarks(0, 0, 1000);
    EXPECT_TRUE(engine.GetBookmarks(0, 0, 1000)->empty());
    EXPECT_EQ(engine.GetBookmarks(1, 0, 100)->size(), 1u);
}

TEST(BinaryEngineTest, RerunOnACopyWithOtherOptions) {
    BinaryComparison comparison;
    auto engine = comparison.Run({Bytes<uint16_t>({1, 2, 3}), Bytes<uint16_t>({1, 0x202, 3})});
    // The default format is bytes, and 0x202 differs from 2 in its high byte only, which is byte 3
    // of the file.
    EXPECT_EQ(DescribeBinary(engine->changes[0]), "{0,0,3,3,0}{3,3,1,1,1}{4,4,2,2,0}");
    BinaryEngine copy(*engine);
    // The callback is left out of the copy, so a rerun on it reports nothing to the original's
    // listener.
    EXPECT_FALSE(copy.progressCallback);
    copy.options.elementFormat = Word;
    copy.RunComparison();
    CheckPairTiles(copy, 0);
    CheckPairTiles(copy, 1);
    EXPECT_EQ(DescribeBinary(copy.changes[0]), "{0,0,1,1,0}{1,1,1,1,1}{2,2,1,1,0}");
    EXPECT_EQ(DescribeBinary(engine->changes[0]), "{0,0,3,3,0}{3,3,1,1,1}{4,4,2,2,0}");
    // Six states, one per byte: the word run on the copy, which has three elements, did not touch
    // the original's arrays.
    EXPECT_EQ(engine->states[0].size(), 6u);
}

// A stream whose reads bring at most a few bytes at a time (as network file systems do), that can fail
// after some bytes, never end, or announce a size other than its own.
class TestStream final : public ondrix::platform::ComObject<IStream> {
public:
    std::string content;
    // The highest value means that reading never fails.
    uint64_t failAt = std::numeric_limits<uint64_t>::max();
    bool endless = false;
    // Told by Stat only and never used by Read, so a test can make the two disagree.
    uint64_t announcedSize = 0;

    // Failure is tested first, so the bytes before failAt are delivered and the error comes with
    // the call after them.
    HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
        if (m_position >= failAt) {
            if (read) {
                *read = 0;
            }
            return static_cast<HRESULT>(0x8007001Eu); // ERROR_READ_FAULT
        }
        // The largest step runs through 1, 8, 2, 9 and so on, taking every size from 1 to 13 in
        // thirteen calls, so reads end at uneven places.
        const uint64_t step = 1 + (m_calls++ * 7) % 13;
        uint64_t n = std::min<uint64_t>(count, step);
        if (!endless) {
            // The inner minimum keeps the unsigned subtraction from wrapping should the position
            // lie beyond the content.
            n = std::min<uint64_t>(n, content.size() - std::min<uint64_t>(m_position, content.size()));
        }
        // The position is below failAt here, thanks to the test at the top, so the difference is
        // at least 1.
        n = std::min<uint64_t>(n, failAt - m_position);
        for (uint64_t i = 0; i < n; ++i) {
            static_cast<char*>(buffer)[i] = endless ? 'z' : content[m_position + i];
        }
        m_position += n;
        if (read) {
            *read = static_cast<uint32_t>(n);
        }
        // S_FALSE comes with every short read, also in the middle of the content, so a reader may
        // take only a read of zero bytes as the end.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Write(const void*, uint32_t, uint32_t*) override { return E_NOTIMPL; }
    // With no seeking, the content can only be read once, from front to back.
    HRESULT Seek(int64_t, uint32_t, uint64_t*) override { return E_NOTIMPL; }
    HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }
    HRESULT Commit(uint32_t) override { return S_OK; }
    HRESULT Stat(STATSTG* stat, uint32_t) override {
        stat->cbSize = announcedSize;
        return S_OK;
    }

private:
    uint64_t m_position = 0;
    uint64_t m_calls = 0;
};

// Local files, and test streams under the names "stream:N".
class StreamFileSystem : public konfa::testing::LocalFileSystemFake {
public:
    StreamFileSystem() { RegisterPluginScheme(u"stream", u"/"); }
    void GetFileInfo(const std::u16string& url, bool mustExist,
                     ondrix::base::FileSystemItemInfo& info) override {
        if (url.starts_with(u"stream:")) {
            // Stream names get a made-up record that tells no size and ignores mustExist; other
            // names go to the local files.
            info = ondrix::base::FileSystemItemInfo();
            info.SetFullPath(url);
            info.attributes = 128;
            return;
        }
        LocalFileSystemFake::GetFileInfo(url, mustExist, info);
    }
    void OpenFileStream(const std::u16string& url, uint32_t access, uint32_t disposition,
                        IStream** stream) override {
        if (url.starts_with(u"stream:")) {
            // The prefix has seven characters, so the single digit after it is the index.
            const size_t index = static_cast<size_t>(url[7] - u'0');
            // The factory runs at every open, so one name opened for two sides gives two separate
            // streams, each starting at position 0. Detach passes the reference on to the caller.
            ondrix::platform::ComPtr<IStream> made(streams.at(index)());
            *stream = made.Detach();
            return;
        }
        LocalFileSystemFake::OpenFileStream(url, access, disposition, stream);
    }
    std::vector<std::function<TestStream*()>> streams;
};

// Installs the fake for the whole process and takes it out again in the destructor, which also
// runs when an ASSERT leaves the test early. The fake stays reachable so that a test can swap its
// streams between loads.
class StreamFileSystemScope {
public:
    StreamFileSystemScope() : fake(std::make_shared<StreamFileSystem>()) {
        ondrix::base::SetVirtualFileSystemRegistry(fake);
    }
    ~StreamFileSystemScope() { ondrix::base::SetVirtualFileSystemRegistry(nullptr); }
    std::shared_ptr<StreamFileSystem> fake;
};

std::string Pattern(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        // The i / 7 part breaks the period of 256 that i * 131 alone would have: byte 0 is 0 but
        // byte 256 is 36. A block lost or read twice therefore changes the content.
        bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    }
    return bytes;
}

TEST(BinaryEngineReadingTest, ShortReadsAreNotTheEnd) {
    StreamFileSystemScope scope;
    const std::string content = Pattern(100000);
    // Announced sizes: none, too small, exact, too large.
    for (uint64_t announced : {uint64_t{0}, uint64_t{10}, uint64_t{100000}, uint64_t{300000}}) {
        scope.fake->streams = {[&] {
            auto* s = new TestStream;
            s->content = content;
            s->announcedSize = announced;
            return s;
        }};
        BinaryEngine engine;
        engine.CompareFiles(u"stream:0", u"stream:0", u"", {});
        ASSERT_EQ(engine.data[0].size(), content.size()) << announced;
        EXPECT_EQ(std::string(engine.data[0].begin(), engine.data[0].end()), content);
        // The buffer ends up exactly as large as the content, even after 300000 bytes were
        // announced.
        EXPECT_EQ(engine.data[0].capacity(), content.size());
        EXPECT_EQ(DescribeBinary(engine.changes[0]), "{0,0,100000,100000,0}");
    }
}

TEST(BinaryEngineReadingTest, PerSideErrors) {
    StreamFileSystemScope scope;
    // One stream for each side: the first reads whole, the second fails after 3000 of its 5000
    // bytes, and the third never ends and has to be stopped by readLimit.
    scope.fake->streams = {[] {
                               auto* s = new TestStream;
                               s->content = "first file";
                               return s;
                           },
                           [] {
                               auto* s = new TestStream;
                               s->content = std::string(5000, 'q');
                               s->failAt = 3000;
                               return s;
                           },
                           [] {
                               auto* s = new TestStream;
                               s->endless = true;
                               return s;
                           }};
    BinaryEngine engine;
    engine.readLimit = 777777; // not a size the vector grows to
    engine.CompareFiles(u"stream:0", u"stream:1", u"stream:2", {});
    const ErrorList second = engine.GetErrors(1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].code, static_cast<HRESULT>(0x8007001Eu));
    const ErrorList third = engine.GetErrors(2);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].code, static_cast<HRESULT>(0x800700DFu));
    EXPECT_TRUE(engine.GetErrors(0).empty());
    // Unlike a single missing file, a file that failed while being read makes the errors fatal
    // although the first file loaded.
    EXPECT_TRUE(engine.HasFatalErrors());
    // The failed files keep what they held (nothing, in a new engine); the comparison still ran.
    EXPECT_EQ(engine.data[0].size(), 10u);
    // The 3000 bytes that arrived before the failure are not kept.
    EXPECT_TRUE(engine.data[1].empty());
    EXPECT_TRUE(engine.data[2].empty());
    EXPECT_EQ(DescribeBinary(engine.changes[0]), "{0,0,10,0,3}");

    // Reloading the second file alone clears its errors and keeps the other files.
    scope.fake->streams[1] = [] {
        auto* s = new TestStream;
        s->content = "first fyle";
        return s;
    };
    ondrix::base::FileSystemItemInfo item;
    item.SetFullPath(u"stream:1");
    // A null item means that side is not loaded again: its data and errors stay, which is why the
    // third file still has its error. The comparison then runs on the mixture of old and new data.
    engine.LoadFiles(nullptr, &item, nullptr, engine.options);
    EXPECT_TRUE(engine.GetErrors(1).empty());
    EXPECT_EQ(engine.GetErrors(2).size(), 1u);
    EXPECT_EQ(DescribeBinary(engine.changes[0]), "{0,0,7,7,0}{7,7,1,1,1}{8,8,2,2,0}");
    CheckPairTiles(engine, 0);
    CheckPairTiles(engine, 1);
}

// The flag is atomic because one thread sets it while the engine's thread keeps asking for it.
class Advisor : public AbandonedAdvisor {
public:
    bool IsAbandoned() override { return abandoned.load(); }
    void ReportProgress(int) override {}
    void Abandon() override { abandoned = true; }
    std::atomic<bool> abandoned{false};
};

TEST(BinaryEngineCancellationTest, AbandonedBeforeAndDuringTheSearch) {
    BinaryComparison comparison;
    Advisor before;
    before.Abandon();
    BinaryEngine engine;
    // The engine holds a plain pointer, so the advisor has to outlive the run.
    engine.advisor = &before;
    // A flag set beforehand stops even a comparison this small, so the engine must ask at least
    // once whatever the size.
    EXPECT_THROW(engine.CompareFiles(comparison.Path("a", "abc"), comparison.Path("b", "abd"), u"", {}),
                 ExAbandoned);

    // An exact search over large, wholly different files would run for hours; it is stopped from inside
    // its first split.
    std::mt19937_64 random(3);
    std::string first(1 << 20, '\0');
    std::string second(1 << 20, '\0');
    for (size_t i = 0; i < first.size(); ++i) {
        first[i] = static_cast<char>(random());
        second[i] = static_cast<char>(random());
    }
    BinaryOptions exact;
    exact.diagLimit = 0;
    Advisor later;
    BinaryEngine searching;
    searching.advisor = &later;
    // Abandons from another thread, since the caller is busy inside CompareFiles until the
    // exception comes.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        later.Abandon();
    });
    EXPECT_THROW(
        searching.CompareFiles(comparison.Path("c", first), comparison.Path("d", second), u"", exact),
        ExAbandoned);
    // EXPECT_THROW catches the exception, so this line is reached; destroying a thread that was
    // not joined would end the whole program.
    stopper.join();
}

} // namespace
