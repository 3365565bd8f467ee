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

} // namespace
} // namespace ondrix::konfa
