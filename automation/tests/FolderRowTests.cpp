// What the folder comparison object tells of a row: its FolderFileType bits and its name on a side.
#include "automation/FolderComparisonObject.h"

#include <gtest/gtest.h>

namespace ondrix::konfa::automation {
namespace {

enum : int32_t { A = kKindAbsent, D = kKindFolder, F = kKindFile, N = kKindNewestFile };

TEST(FolderRow, FileTypeFromKindsAndPairResults) {
    struct Case {
        std::array<int32_t, 3> kinds;
        std::array<int64_t, 3> results;
        int32_t type;
    } cases[] = {
        // A folder on any side: only the folder bits of the sides that hold something, whatever the pairs.
        {{D, D, A}, {7, kPairDiffersUncounted, 0}, 16 | 32},
        {{D, A, F}, {0, 0, 0}, 16 | 64},
        // Files: the sides, a pair that differs (a count or uncounted), the first newer file only.
        {{N, F, A}, {7, 0, 0}, 1 | 2 | 256 | 4096},
        {{F, F, F}, {0, kPairDiffersUncounted, 0}, 1 | 2 | 4 | 512},
        {{F, N, N}, {kPairFailed, kPairFiltered, 0}, 1 | 2 | 4 | 8192},
        {{A, F, A}, {kPairNotCompared, 0, 0}, 2},
        {{A, A, A}, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        ResultRow row;
        row.kinds = c.kinds;
        row.results = c.results;
        EXPECT_EQ(FolderFileType(row), c.type) << c.kinds[0] << c.kinds[1] << c.kinds[2];
    }
}

TEST(FolderRow, NameLosesItsPathAndKeepsAtMost255OfStemAndExtension) {
    const std::u16string longStem(300, u's');
    const std::u16string longExtension(300, u'e');
    struct Case {
        std::u16string basename, name;
    } cases[] = {
        {u"plain.txt", u"plain.txt"},
        {u"sub/inner.txt", u"inner.txt"},
        {u"C:\\old\\name", u"name"},
        {u"archive.tar.gz", u"archive.tar.gz"},
        {longStem + u".c", std::u16string(255, u's') + u".c"},
        {u"x." + longExtension, u"x." + std::u16string(255, u'e')},
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RowFileName(c.basename), c.name);
}

} // namespace
} // namespace ondrix::konfa::automation
