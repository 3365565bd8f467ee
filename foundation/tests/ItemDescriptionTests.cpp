// The two texts the copy dialog shows for an existing item it asks to replace.
#include "foundation/ItemDescription.h"
#include "foundation/StringIds.h"

#include "foundation/StringTable.h"
#include "platform/Utf.h"
#include "tests/support/LocalFileSystemFake.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/time.h>

using namespace ondrix::base;
using ondrix::platform::Utf16ToUtf8;
using ondrix::platform::Utf8ToUtf16;

namespace {

// Checks the size and time texts for an item, first from plain numbers and then from real files
// and folders. The fixture installs a small table of unit and "n/a" texts, which the formatting
// functions read through the current resource module. DescribeItemSizeAndTime is checked against
// those same functions, so their exact output is pinned only in the first two tests. The last test
// leaves the fixture out and looks at the loaded language table instead. This constant is the file
// time of the Unix epoch in 100-nanosecond ticks.
constexpr uint64_t kFileTimeOf1970 = 116444736000000000ull;

class ItemTexts : public ::testing::Test {
protected:
    ItemTexts() {
        auto strings = std::make_shared<StringTable>();
        // The unit texts carry their own leading space, since they are joined directly to the
        // number.
        strings->Set(ondrix::stringid::kSizeUnitBytes, u" bytes");
        strings->Set(ondrix::stringid::kSizeUnitKb, u" KB");
        strings->Set(ondrix::stringid::kSizeUnitMb, u" MB");
        strings->Set(ondrix::stringid::kSizeUnitGb, u" GB");
        strings->Set(ondrix::stringid::kItemNotAvailable, u"n/a");
        SetCurrentResourceModule(strings);
    }
    // Clears the module for the whole process, so these texts do not reach later tests; it does
    // not restore a module set earlier.
    ~ItemTexts() override { SetCurrentResourceModule(nullptr); }
};

} // namespace

TEST_F(ItemTexts, SizeInTheLargestFittingUnit) {
    struct Case {
        uint64_t size;
        const char* locale;
        std::u16string text;
    } cases[] = {
        {0, "en_US", u"0 bytes"},
        {1, "en_US", u"1 bytes"},
        {1023, "en_US", u"1,023 bytes"},
        {1024, "en_US", u"1.00 KB"},
        {1536, "en_US", u"1.50 KB"},
        {2047, "en_US", u"1.99 KB"}, // hundredths are cut, not rounded
        {(1u << 20) + 52429, "en_US", u"1.05 MB"},
        {(1u << 20) - 1, "en_US", u"1,023.99 KB"},
        {uint64_t{5} << 30, "en_US", u"5.00 GB"},
        {uint64_t{1} << 50, "en_US", u"1,048,576.00 GB"},
        {UINT64_MAX, "en_US", u"17,179,869,183.99 GB"},
        {1023, "de_DE", u"1.023 bytes"},
        {1536, "de_DE", u"1,50 KB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatItemSize(c.size, c.locale), c.text) << c.size << " " << c.locale;
    }
}

TEST_F(ItemTexts, TimeIsLocalTimeThenDate) {
    // 2021-01-02 13:45:30 UTC
    uint64_t fileTime = kFileTimeOf1970 + 1609595130ull * 10000000ull;
    EXPECT_EQ(FormatItemTime(fileTime, "en_GB", u"UTC"), u"13:45:30 02/01/2021");
    EXPECT_EQ(FormatItemTime(fileTime, "en_GB", u"Europe/Prague"), u"14:45:30 02/01/2021");
    EXPECT_EQ(FormatItemTime(fileTime, "en_GB", u"America/New_York"), u"08:45:30 02/01/2021");
}

TEST_F(ItemTexts, DescribesLocalItems) {
    konfa::testing::ScopedLocalFileSystem fs;
    konfa::testing::TempDir dir;
    auto file = dir.Write("folder/file.bin", std::string(1536, 'x'));
    // Set after the file is written, because writing would replace the modification time. The
    // second element is the modification time.
    struct timeval times[2] = {{1609595130, 0}, {1609595130, 0}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
    std::u16string root = Utf8ToUtf16(dir.Path().string());
    uint64_t fileTime = kFileTimeOf1970 + 1609595130ull * 10000000ull;

    std::u16string size;
    std::u16string time;
    DescribeItemSizeAndTime(root + u"/folder/file.bin", size, time);
    // Both sides use the default locale and time zone, so the test does not depend on the
    // machine's settings.
    EXPECT_EQ(size, FormatItemSize(1536));
    EXPECT_EQ(time, FormatItemTime(fileTime));

    // A folder has no size; separators at the end do not matter.
    DescribeItemSizeAndTime(root + u"/folder//", size, time);
    EXPECT_EQ(size, FormatItemSize(0));
    DescribeItemSizeAndTime(u"/", size, time);
    EXPECT_EQ(size, FormatItemSize(0));

    // The two strings still hold the results for "/", so this also shows that both are overwritten
    // when the item does not exist.
    DescribeItemSizeAndTime(root + u"/missing", size, time);
    EXPECT_EQ(size, u"n/a");
    EXPECT_EQ(time, u"n/a");
}

TEST(ItemTextResources, EnglishTableHasTheUnitAndMissingItemTexts) {
    auto strings = LoadLanguageStrings(2057);
    ASSERT_TRUE(strings);
    const uint32_t ids[] = {ondrix::stringid::kSizeUnitBytes,    ondrix::stringid::kSizeUnitGb,
                            ondrix::stringid::kSizeUnitKb,       ondrix::stringid::kSizeUnitMb,
                            ondrix::stringid::kItemNotAvailable, 526};
    for (uint32_t id : ids) {
        EXPECT_FALSE(strings->Get(id).empty()) << id;
    }
    EXPECT_EQ(strings->Get(ondrix::stringid::kSizeUnitKb), u" KB");
}
