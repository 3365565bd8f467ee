// The recently compared locations as one text setting.
#include "app/ComparisonHistory.h"

#include "platform/Utf.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace ondrix::konfa {
namespace {

TEST(ComparisonHistory, RepeatedEntriesMoveToTheTopAndTheLimitHolds) {
    ComparisonHistory history(3);
    std::vector<std::vector<SideLocation>> entries = {{{u"/etc/passwd"}, {u"/etc/hosts"}},
                                                      {{u"/etc/hosts"}, {u"/etc/passwd"}},
                                                      {{u"/etc"}, {u"/usr"}},
                                                      {{u"/usr"}, {u"/etc"}}};
    for (const auto& entry : entries)
        history.Add(entry);
    ASSERT_EQ(history.GetEntries().size(), 3u);
    EXPECT_EQ(history.GetEntries()[0].sides[0]->location, u"/usr");
    history.Add(entries[1]);
    ASSERT_EQ(history.GetEntries().size(), 3u);
    EXPECT_EQ(history.GetEntries()[0].sides[0]->location, u"/etc/hosts");
    EXPECT_EQ(history.GetEntries()[1].sides[0]->location, u"/usr");
}

TEST(ComparisonHistory, TheTextRoundTripsAndHoldsNoPasswords) {
    ComparisonHistory history;
    history.Add({{u"ftp://anna:secret@host/a.txt"}, {u"/etc/hosts"}});
    std::u16string text = history.SaveText();
    EXPECT_EQ(text.find(u"secret"), std::u16string::npos);
    EXPECT_EQ(text.rfind(u"1\n1\nTftp://anna@host/a.txt\n", 0), 0u);
    ComparisonHistory again;
    again.LoadText(text);
    ASSERT_EQ(again.GetEntries().size(), 1u);
    EXPECT_EQ(again.GetEntries()[0].sides[0]->location, u"ftp://anna@host/a.txt");
    EXPECT_EQ(again.GetEntries()[0].sides[1]->location, u"/etc/hosts");
    EXPECT_FALSE(again.GetEntries()[0].sides[2].has_value());
}

TEST(ComparisonHistory, ComparisonsOfOnlyTemporaryOrMissingFilesAreNotRecorded) {
    ::konfa::testing::TempDir dir;
    auto inTemp = platform::Utf8ToUtf16(dir.Write("a.txt", "x").string());
    ComparisonHistory history;
    history.Add({{inTemp}, {u"/no/such/file"}});
    EXPECT_TRUE(history.GetEntries().empty());
    history.Add({{inTemp}, {u"/etc/hosts"}});
    EXPECT_EQ(history.GetEntries().size(), 1u);
}

TEST(ComparisonHistory, EachSideKeepsItsOwnEncodingThroughTheText) {
    const uint32_t utf16 = 1200, latin1 = 28591;
    ComparisonHistory history;
    history.Add({{u"/etc/hosts", utf16}, {u"/etc/passwd", latin1}});
    history.Add({{u"/etc/passwd"}, {u"/etc/hosts"}});
    std::u16string text = history.SaveText();
    EXPECT_NE(text.find(u"\nT/etc/hosts\n" + GetEncoding(utf16, false)->GetId() + u"\n"),
              std::u16string::npos);
    EXPECT_NE(text.find(u"\nT/etc/passwd\n" + GetEncoding(latin1, false)->GetId() + u"\n"),
              std::u16string::npos);

    ComparisonHistory again;
    again.LoadText(text);
    ASSERT_EQ(again.GetEntries().size(), 2u);
    const auto& older = again.GetEntries()[1];
    EXPECT_EQ(*older.sides[0], (SideLocation{u"/etc/hosts", utf16}));
    EXPECT_EQ(*older.sides[1], (SideLocation{u"/etc/passwd", latin1}));
    EXPECT_EQ(again.GetEntries()[0].sides[0]->encoding, 0u);
    EXPECT_EQ(again.SaveText(), text);

    const SideLocation reopened[3] = {*older.sides[0], *older.sides[1], {}};
    auto encodings = ComparisonHistory::SideEncodings(reopened);
    ASSERT_TRUE(encodings[0] && encodings[1]);
    EXPECT_EQ(encodings[0]->codePage, utf16);
    EXPECT_EQ(encodings[1]->codePage, latin1);
    EXPECT_FALSE(encodings[2]);
}

TEST(ComparisonHistory, TheSameFilesInOtherEncodingsAreAnotherEntry) {
    ComparisonHistory history;
    history.Add({{u"/etc/hosts"}, {u"/etc/passwd"}});
    history.Add({{u"/etc/hosts", 1200}, {u"/etc/passwd"}});
    history.Add({{u"/etc/hosts", 1200}, {u"/etc/passwd"}});
    ASSERT_EQ(history.GetEntries().size(), 2u);
    EXPECT_EQ(history.GetEntries()[0].sides[0]->encoding, 1200u);
    EXPECT_EQ(history.GetEntries()[1].sides[0]->encoding, 0u);
}

TEST(ComparisonHistory, UnreadableEncodingLinesGiveTheDefault) {
    for (const char16_t* id :
         {u"", u"garbage", u"2::1033::", u"2::1033::99999999999::0", u"2::1033::12x::0"}) {
        ComparisonHistory history;
        history.LoadText(u"1\n1\nT/etc/hosts\n" + std::u16string(id) + u"\nT/etc/passwd\n\nF\n\n");
        ASSERT_EQ(history.GetEntries().size(), 1u);
        EXPECT_EQ(history.GetEntries()[0].sides[0]->encoding, 0u) << platform::Utf16ToUtf8(id);
    }
    ComparisonHistory history;
    history.LoadText(u"1\n1\nT/etc/hosts\n2::1033::28592::0\nT/etc/passwd\n\nF\n\n");
    EXPECT_EQ(history.GetEntries()[0].sides[0]->encoding, 28592u);
}

TEST(ComparisonHistory, HugeCountsReadTheEntriesTheTextHolds) {
    // 2^64, and a count past any number type: both read the one entry there is.
    for (const char16_t* count : {u"18446744073709551616", u"8888888888888888888888888888888888888"}) {
        ComparisonHistory history;
        history.LoadText(u"1\n" + std::u16string(count) + u"\nT/etc/hosts\n\nT/etc/passwd\n\nF\n\n");
        ASSERT_EQ(history.GetEntries().size(), 1u) << platform::Utf16ToUtf8(count);
        EXPECT_EQ(history.GetEntries()[0].sides[1]->location, u"/etc/passwd");
    }
}

} // namespace
} // namespace ondrix::konfa
