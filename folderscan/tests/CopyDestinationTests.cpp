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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildCopyDestination(c.root, c.names), c.expected)
            << std::string(c.root.begin(), c.root.end()) << " with " << c.names.size() << " names";
    }
}

} // namespace
