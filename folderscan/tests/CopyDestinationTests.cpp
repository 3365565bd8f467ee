// Tests of building copy destinations from listing names under a target folder.
#include "folderscan/CopyDestination.h"

#include <gtest/gtest.h>

using namespace ondrix::konfa;

namespace {

TEST(CopyDestinationTest, NamesJoinUnderTheRootOrAreRefused) {
    struct Case {
        std::u16string root;
        std::vector<std::u16string> names;
        std::optional<std::u16string> expected;
    };
    const Case cases[] = {
        {u"/t", {u"a.txt"}, u"/t/a.txt"},
        {u"/t/", {u"sub", u"a.txt"}, u"/t/sub/a.txt"},
        {u"/", {u"a"}, u"/a"},
        {u"/t", {u".."}, std::nullopt},
        {u"/t", {u"sub", u"."}, std::nullopt},
        {u"/t", {u""}, std::nullopt},
        {u"/t", {u"../x"}, std::nullopt},
        {u"/t", {u"/etc/passwd"}, std::nullopt},
        {u"/t", {u"a/b"}, std::nullopt},
        {u"/t", {std::u16string(u"a\0b", 3)}, std::nullopt},
        {u"/t", {u"..."}, u"/t/..."},
        {u"/t", {u".hidden"}, u"/t/.hidden"},
        {u"", {u"a"}, std::nullopt},
        {u"/t", {}, std::nullopt},
        // Between local folders a line break is a character of the name like any other.
        {u"/t", {u"new\nline"}, u"/t/new\nline"},
        {u"/t", {u"cr\rname", u"x"}, u"/t/cr\rname/x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildCopyDestination(u"/s", c.root, c.names), c.expected)
            << ::testing::PrintToString(c.root) << " with " << ::testing::PrintToString(c.names);
    }
}

// An archive, a server or version control on either side: its listings' names are refused as between
// local folders, and a line break in one is refused too.
TEST(CopyDestinationTest, NamesToOrFromPluginFileSystemsHoldNoLineBreak) {
    struct Case {
        std::u16string source;
        std::u16string target;
        std::vector<std::u16string> names;
        std::optional<std::u16string> expected;
    };
    const std::u16string zip = u"archive:(/home/u/hostile.zip)";
    const Case cases[] = {
        {zip, u"/t", {u"ok.txt"}, u"/t/ok.txt"},
        {zip, u"/t", {u"sub", u"ok.txt"}, u"/t/sub/ok.txt"},
        {zip, u"/t", {u"../x"}, std::nullopt},
        {zip, u"/t", {u"/etc/x"}, std::nullopt},
        {zip, u"/t", {u"sub", u"a/b"}, std::nullopt},
        {zip, u"/t", {u".."}, std::nullopt},
        {zip, u"/t", {u"sub", u"."}, std::nullopt},
        {zip, u"/t", {u""}, std::nullopt},
        {zip, u"/t", {std::u16string(u"a\0b", 3)}, std::nullopt},
        {zip, u"/t", {u"new\nline.txt"}, std::nullopt},
        {zip, u"/t", {u"cr\rname.txt"}, std::nullopt},
        {zip, u"/t", {u"sub\r\n", u"ok.txt"}, std::nullopt},
        {u"test://files/S", u"/t", {u"new\nline.txt"}, std::nullopt},
        // To a plug-in target: joined after its URL's path, refused alike.
        {u"/s", u"test://files/T/", {u"sub", u"a.txt"}, u"test://files/T/sub/a.txt"},
        {u"/s", u"ftp://u@127.0.0.1:2121/", {u"a.txt"}, u"ftp://u@127.0.0.1:2121/a.txt"},
        {u"/s", zip, {u"a.txt"}, zip + u"/a.txt"},
        {u"/s", u"test://files/T", {u"../x"}, std::nullopt},
        {u"/s", u"test://files/T", {u"/abs"}, std::nullopt},
        {u"/s", u"test://files/T", {u"a/b"}, std::nullopt},
        {u"/s", u"test://files/T", {std::u16string(u"\0", 1)}, std::nullopt},
        {u"/s", u"test://files/T", {u"sub", u"new\nline"}, std::nullopt},
        {u"/s", u"test://files/T", {u"cr\r"}, std::nullopt},
        // A plug-in URL is opened without the white space at its end: "a.txt " would be "a.txt".
        {zip, u"/t", {u"a.txt "}, std::nullopt},
        {u"/s", u"test://files/T", {u"tab\t"}, std::nullopt},
        {u"/s", u"test://files/T", {u"ideographic\u3000"}, std::nullopt},
        {u"/s", u"test://files/T", {u"dir ", u"a.txt"}, std::nullopt},
        {u"/s", u"test://files/T", {u" lead"}, u"test://files/T/ lead"},
        // A source with no root is taken as a plug-in one.
        {u"", u"/t", {u"new\nline"}, std::nullopt},
        {u"", u"/t", {u"plain"}, u"/t/plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildCopyDestination(c.source, c.target, c.names), c.expected)
            << ::testing::PrintToString(c.source) << " to " << ::testing::PrintToString(c.target) << " with "
            << ::testing::PrintToString(c.names);
    }
}

TEST(CopyDestinationTest, EachSideThatIsNoLocalPathMakesTheRuleThePluginOne) {
    EXPECT_EQ(CopyNameRuleFor(u"/a", u"/b"), CopyNameRule::kLocal);
    EXPECT_EQ(CopyNameRuleFor(u"archive:(/a.zip)", u"/b"), CopyNameRule::kPlugin);
    EXPECT_EQ(CopyNameRuleFor(u"/a", u"ftp://h/"), CopyNameRule::kPlugin);
    EXPECT_EQ(CopyNameRuleFor(u"git://r/", u"test://files/T"), CopyNameRule::kPlugin);
    EXPECT_TRUE(IsSafeItemName(u"new\nline", CopyNameRule::kLocal));
    EXPECT_FALSE(IsSafeItemName(u"new\nline", CopyNameRule::kPlugin));
    EXPECT_TRUE(IsSafeItemName(u"a.txt ", CopyNameRule::kLocal));
    EXPECT_FALSE(IsSafeItemName(u"a.txt ", CopyNameRule::kPlugin));
    EXPECT_FALSE(IsSafeItemName(u"a/b", CopyNameRule::kLocal));
}

} // namespace
