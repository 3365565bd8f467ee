// The encodings that automation and in-process clients choose from.
#include "automation/values/EncodingValues.h"

#include "settings/tests/SettingsTestEnvironment.h"

#include <gtest/gtest.h>

using namespace ondrix::konfa;
using namespace ondrix::konfa::automation;

namespace {

// Checks the encoding collection, the functions that make single encodings, and the persistent
// names that turn an encoding into text and back. The collection is read through one running index
// over two lists, and the tests compare that index with the lists themselves. Each test gets a
// fixture of its own, so the settings environment is set up anew before it and taken down after
// it.
class EncodingValuesTest : public ::testing::Test {
protected:
    konfa::testing::SettingsTestEnvironment environment;
};

TEST_F(EncodingValuesTest, TheCollectionIsTheCodePageListFollowedByTheLocaleList) {
    EncodingCollection collection;
    // Asked before Count, since Count is what builds the list.
    EXPECT_FALSE(collection.HasList());
    size_t count = collection.Count();
    EXPECT_TRUE(collection.HasList());
    size_t codePages = collection.CodePageCount();
    ASSERT_GE(codePages, 14u);
    ASSERT_GE(count, codePages + 14);
    EXPECT_EQ(count, collection.CodePageList().size() + collection.LocaleList().size());

    // Both halves begin with the same fixed entries: the user's ANSI encoding, then UTF-8 without mark.
    ASSERT_TRUE(collection.Item(0));
    EXPECT_EQ(collection.Item(0)->GetId(), CharacterEncoding().GetId());
    // The first index past the code pages is entry 0 of the locale list: with 20 code pages, index
    // 20.
    EXPECT_EQ(collection.Item(static_cast<int64_t>(codePages))->GetId(), CharacterEncoding().GetId());
    EXPECT_EQ(collection.Item(1)->codePage, 65001u);
    EXPECT_FALSE(collection.Item(1)->bom);
    EXPECT_EQ(collection.Item(static_cast<int64_t>(count) - 1), collection.LocaleList().back());

    EXPECT_EQ(collection.Item(-1), nullptr);
    EXPECT_EQ(collection.Item(static_cast<int64_t>(count)), nullptr);
}

TEST_F(EncodingValuesTest, EnumeratedEntriesAreSortedBehindTheFixedOnes) {
    EncodingCollection collection;
    const EncodingList& list = collection.CodePageList();
    // The fixed entries end at index 13, so 14 is the first enumerated one and 15 the first with
    // an enumerated neighbour before it.
    for (size_t i = 15; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        // Asks only that no entry sorts before its predecessor, so equal names may stand side by
        // side.
        EXPECT_FALSE(CompareEncodingNames(list[i], list[i - 1]));
    }
    EXPECT_EQ(list[13]->codePage, 932u);
}

TEST_F(EncodingValuesTest, EncodingsMadeToOrderCarryTheirCodePageAndMark) {
    // 1200 and 1201 are the two byte orders of UTF-16, 12000 and 12001 those of UTF-32. 12345
    // shows that a number is carried over as given, and 1252 that a requested mark is kept even
    // for a single-byte code page.
    struct Case {
        std::shared_ptr<CharacterEncoding> encoding;
        uint32_t codePage;
        bool bom;
        bool littleEndian;
    } cases[] = {
        {MakeUtf16Encoding(false, false), 1201, false, false},
        {MakeUtf16Encoding(true, true), 1200, true, true},
        {MakeCodePageEncoding(12000, false), 12000, false, true},
        {MakeCodePageEncoding(12001, false), 12001, false, false},
        {MakeCodePageEncoding(12345, false), 12345, false, false},
        {MakeCodePageEncoding(1252, true), 1252, true, false},
        {MakeUtf8Encoding(true), 65001, true, false},
        {MakeUtf8Encoding(false), 65001, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        ASSERT_TRUE(c.encoding);
        EXPECT_EQ(c.encoding->codePage, c.codePage);
        EXPECT_EQ(c.encoding->bom, c.bom);
        EXPECT_EQ(IsLittleEndianEncoding(*c.encoding), c.littleEndian);
    }
    std::u16string withMark = PersistentEncodingName(*MakeUtf8Encoding(true));
    std::u16string withoutMark = PersistentEncodingName(*MakeUtf8Encoding(false));
    EXPECT_TRUE(withMark.ends_with(u"::65001::1")) << std::string(withMark.begin(), withMark.end());
    // Without their last character both names are the same text, so the mark shows in that
    // character alone.
    EXPECT_EQ(withMark.substr(0, withMark.size() - 1), withoutMark.substr(0, withoutMark.size() - 1));
    EXPECT_TRUE(withMark.starts_with(u"2::"));
}

TEST_F(EncodingValuesTest, PersistentNamesLeadBackToTheirEncoding) {
    // Installed before the first lookup and cleared at the end, so that later tests do not inherit
    // it.
    SetEncodingCache(CreateEncodingCache());
    auto utf16 = MakeUtf16Encoding(true, false);
    EXPECT_EQ(EncodingFromPersistentName(PersistentEncodingName(*utf16))->GetId(), utf16->GetId());
    // The two fallbacks differ: no name at all gives the default encoding, while a text that is no
    // persistent name gives a default-constructed one.
    EXPECT_EQ(EncodingFromPersistentName(std::nullopt)->GetId(), GetDefaultEncoding()->GetId());
    EXPECT_EQ(EncodingFromPersistentName(u"not a name")->GetId(), CharacterEncoding().GetId());
    SetEncodingCache(nullptr);
}

} // namespace
