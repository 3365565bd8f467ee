// Matching names against wildcard patterns and lists of them.
#include "foundation/Wildcard.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using ondrix::base::MatchesAnyWildcard;
using ondrix::base::WildcardMatch;

namespace {

std::string Narrow(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

// The matcher written as plain recursive backtracking, to check the bounded one against.
bool ReferenceMatch(std::u16string_view name, std::u16string_view pattern) {
    auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
    if (pattern.empty()) {
        return name.empty();
    }
    if (pattern[0] == u'*') {
        for (size_t skip = 0; skip <= name.size(); ++skip) {
            if (ReferenceMatch(name.substr(skip), pattern.substr(1))) {
                return true;
            }
        }
        return false;
    }
    if (name.empty()) {
        return false;
    }
    if (pattern[0] != u'?' && fold(pattern[0]) != fold(name[0])) {
        return false;
    }
    return ReferenceMatch(name.substr(1), pattern.substr(1));
}

} // namespace

TEST(Wildcard, MatchesWholeNameAgainstWholePattern) {
    struct Case {
        std::u16string name;
        std::u16string pattern;
        bool matches;
    } cases[] = {
        {u"Readme.TXT", u"*.txt", true},
        {u"a", u"*?", true},
        {u"", u"*", true},
        {u"", u"", true},
        {u"", u"**", true},
        {u"", u"?", false},
        {u"", u"*?", false},
        {u"ab", u"a", false},
        {u"a", u"", false},
        {u"a", u"ab", false},
        {u"abc", u"a?c", true},
        {u"ac", u"a?c", false},
        {u"abc", u"a*", true},
        {u"abc", u"*c", true},
        {u"abc", u"*b*", true},
        {u"abc", u"*d*", false},
        {u"mississippi", u"m*iss*ppi", true},
        {u"mississippi", u"m*iss*ppx", false},
        {u"aaab", u"*a*b", true},
        {u"aaab", u"*a*ba", false},
        {u"x.tar.gz", u"*.gz", true},
        {u"x.tar.gz", u"*.tar", false},
        {u"ABC", u"abc", true},
        {u"abc", u"ABC", true},
        // Only A-Z fold: other letters compare exactly.
        {u"\u00C9t\u00E9", u"\u00E9t\u00E9", false},
        {u"\u00E9t\u00E9", u"\u00E9T\u00C9", false},
        {u"[a]", u"[a]", true},
        {u"a", u"[a]", false},
        {u"a*b", u"a*b", true},
        {u"axxb", u"a*b", true},
        {u"\U0001F600.txt", u"??.txt", true}, // one character outside the BMP is two units
        {u"\U0001F600.txt", u"?.txt", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WildcardMatch(c.name, c.pattern), c.matches)
            << Narrow(c.name) << " ~ " << Narrow(c.pattern);
        const char16_t* pattern = c.pattern.c_str();
        EXPECT_EQ(WildcardMatch(c.name.c_str(), pattern, pattern + c.pattern.size()), c.matches);
    }
}

TEST(Wildcard, NullTerminatedNameStopsAtItsTerminator) {
    std::u16string pattern = u"ab";
    EXPECT_TRUE(WildcardMatch(u"ab\0cd", pattern.data(), pattern.data() + pattern.size()));
    EXPECT_TRUE(WildcardMatch(nullptr, pattern.data(), pattern.data()));
}

TEST(Wildcard, AgreesWithFullBacktrackingOnRandomInputs) {
    std::mt19937 random(12345);
    const char16_t nameUnits[] = u"abAB.";
    const char16_t patternUnits[] = u"ab*?A.";
    for (int round = 0; round < 20000; ++round) {
        std::u16string name;
        std::u16string pattern;
        for (int i = random() % 9; i > 0; --i) {
            name.push_back(nameUnits[random() % 5]);
        }
        for (int i = random() % 8; i > 0; --i) {
            pattern.push_back(patternUnits[random() % 6]);
        }
        ASSERT_EQ(WildcardMatch(name, pattern), ReferenceMatch(name, pattern))
            << Narrow(name) << " ~ " << Narrow(pattern);
    }
}

TEST(Wildcard, ManyStarsAgainstALongNameFinish) {
    // Recursive backtracking would try about n^7 splits here.
    std::u16string name(20000, u'a');
    EXPECT_FALSE(WildcardMatch(name, u"*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(WildcardMatch(name + u"b", u"*a*a*a*a*a*a*a*b"));
    std::u16string pattern;
    for (int i = 0; i < 200; ++i) {
        pattern += u"*a";
    }
    EXPECT_FALSE(WildcardMatch(name, pattern + u"*b"));
    EXPECT_TRUE(WildcardMatch(name, pattern + u"*"));
}

TEST(Wildcard, MatchesAnyOfAList) {
    struct Case {
        std::u16string list;
        std::u16string name;
        bool matches;
    } cases[] = {
        {u"*.c; *.h", u"x.h", true},
        {u"*.c;  *.h", u"x.h", false}, // only one space after a separator is skipped
        {u"*.c;  *.h", u" x.h", true},
        {u"*.c,*.h", u"x.h", true},
        {u"*.c, *.h", u"x.H", true},
        {u"*.c", u"x.h", false},
        {u"\"a;b\"", u"a;b", true},
        {u"\"a;b\"", u"a", false},
        {u"x;\"a,b\";y", u"a,b", true},
        {u"a\"\"b", u"ab", true},
        {u" *.c", u"x.c", false}, // a leading space belongs to the first pattern
        {u" *.c", u" x.c", true},
        {u"*.c ", u"x.c", false}, // and a trailing one to the last
        {u"a;;b", u"", true},     // an empty pattern between separators matches only an empty name
        {u"a;;b", u"c", false},
        {u"a;", u"", false}, // a separator at the end starts no pattern
        {u";", u"", true},
        {u"", u"", false},
        {u"", u"x", false},
        {u"*.txt;*.md", u"README.MD", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesAnyWildcard(c.list, c.name), c.matches) << Narrow(c.list) << " ~ " << Narrow(c.name);
        EXPECT_EQ(MatchesAnyWildcard(c.list, c.name.c_str()), c.matches);
    }
}
