#include "engine/Expression.h"
#include "engine/RegularExpr.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace ondrix::konfa::engine;

namespace {

using Span = std::pair<size_t, size_t>;

// Collects the whole matches as offsets into the text.
class Collector : public MatchProcessor {
public:
    Collector(const char16_t* start, size_t stopAfter = SIZE_MAX) : start(start), stopAfter(stopAfter) {}
    bool OnMatch(const std::vector<SubMatch>& match) override {
        spans.emplace_back(match[0].first - start, match[0].second - start);
        groups.push_back(match.size());
        return spans.size() < stopAfter;
    }
    const char16_t* start;
    size_t stopAfter;
    std::vector<Span> spans;
    std::vector<size_t> groups;
};

std::vector<Span> FindAll(const std::u16string& pattern, uint32_t flags, const std::u16string& text) {
    RegularExpr regex(pattern.c_str(), flags);
    Collector collector(text.data());
    EXPECT_TRUE(regex.Search(text.data(), text.data() + text.size(), collector));
    return collector.spans;
}

struct SearchCase {
    const char* name;
    std::u16string pattern;
    uint32_t flags;
    std::u16string text;
    std::vector<Span> expected;
};

class RegularExprSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(RegularExprSearch, FindsEveryMatchInOrder) {
    const SearchCase& c = GetParam();
    EXPECT_EQ(FindAll(c.pattern, c.flags, c.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegularExprSearch,
    testing::Values(
        SearchCase{"digits", u"\\d+", 0, u"a12b345", {{1, 3}, {4, 7}}},
        SearchCase{"no_match", u"xyz", 0, u"abc", {}},
        SearchCase{"case_sensitive_by_default", u"abc", 0, u"xABCx abc", {{6, 9}}},
        SearchCase{"case_insensitive_flag", u"abc", RegexCaseInsensitive, u"xABCx abc", {{1, 4}, {6, 9}}},
        SearchCase{"case_insensitive_beyond_ascii", u"straße", RegexCaseInsensitive, u"STRAẞE", {{0, 6}}},
        SearchCase{"successive_matches_do_not_overlap", u"aa", 0, u"aaaaa", {{0, 2}, {2, 4}}},
        SearchCase{"anchor_only_at_line_start", u"^a", 0, u"aaa", {{0, 1}}},
        SearchCase{"word_characters_are_unicode", u"\\w+", 0, u"Größe 1", {{0, 5}, {6, 7}}},
        SearchCase{"dot_takes_a_surrogate_pair", u"x.y", 0, u"x\U0001F600y", {{0, 4}}},
        SearchCase{
            "code_point_escape_beyond_the_bmp", u"\\x{1F600}+", 0, u"a\U0001F600\U0001F600b", {{1, 5}}},
        SearchCase{"lone_surrogate_is_searched_past",
                   u"b+",
                   0,
                   std::u16string(u"\xD800") + u"bb\xDC00" + u"b",
                   {{1, 3}, {4, 5}}},
        SearchCase{"dot_takes_a_lone_surrogate", u"a.c", 0, std::u16string(u"a\xDC00") + u"c", {{0, 3}}},
        SearchCase{"empty_text", u"a*", 0, u"", {{0, 0}}}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

TEST(RegularExpr, ProcessorCanStopTheSearch) {
    std::u16string text = u"a1b2c3";
    RegularExpr regex(u"\\d", 0);
    Collector collector(text.data(), 2);
    EXPECT_FALSE(regex.Search(text.data(), text.data() + text.size(), collector));
    EXPECT_EQ(collector.spans, (std::vector<Span>{{1, 2}, {3, 4}}));
}

TEST(RegularExpr, HandsOnEverySubMatchAndMarksGroupsThatDidNotTakePart) {
    std::u16string text = u"ac";
    RegularExpr regex(u"a(b)?(c)", 0);
    struct Groups : MatchProcessor {
        bool OnMatch(const std::vector<SubMatch>& match) override {
            seen = match;
            return true;
        }
        std::vector<SubMatch> seen;
    } groups;
    regex.Search(text.data(), text.data() + text.size(), groups);
    ASSERT_EQ(groups.seen.size(), 3u);
    EXPECT_TRUE(groups.seen[0].matched);
    EXPECT_FALSE(groups.seen[1].matched);
    EXPECT_TRUE(groups.seen[2].matched);
    EXPECT_EQ(groups.seen[2].first - text.data(), 1);
}

TEST(RegularExpr, PatternStopsAtItsFirstNul) {
    std::u16string pattern(u"ab\0cd", 5);
    RegularExpr regex(pattern.c_str(), 0);
    EXPECT_EQ(regex.GetPattern(), u"ab");
}

TEST(RegularExpr, CopiesShareTheCompiledFormAndItsFailureRecord) {
    RegularExpr original(u"(x+x+)+y", 0);
    RegularExpr copy = original;
    EXPECT_EQ(copy.GetPattern(), original.GetPattern());
    copy.RecordMatchFailure(u"too complex");
    original.RecordMatchFailure(u"second reason is not kept");
    EXPECT_EQ(original.GetMatchFailure(), u"too complex");
}

TEST(RegularExpr, MatchesTellsWhetherThePatternOccurs) {
    std::u16string text = u"hello world";
    EXPECT_TRUE(RegularExpr(u"wor", 0).Matches(text.data(), text.data() + text.size()));
    EXPECT_FALSE(RegularExpr(u"^world", 0).Matches(text.data(), text.data() + text.size()));
}

TEST(RegularExpr, PatternsThatDoNotCompileRaiseBadExpressionNamingThePattern) {
    const std::u16string patterns[] = {u"(",
                                       u"a)",
                                       u"[a-",
                                       u"*a",
                                       u"a{2,1}",
                                       u"(?<name",
                                       u"\\",
                                       u"a**",
                                       u"(?<=a+)b",
                                       u"\\k<nope>",
                                       u"\\p{NoSuchProperty}",
                                       u"[[:nosuch:]]",
                                       u"[z-a]"};
    for (const std::u16string& pattern : patterns) {
        try {
            RegularExpr regex(pattern.c_str(), 0);
            ADD_FAILURE() << "compiled: " << std::string(pattern.begin(), pattern.end());
        } catch (const BadExpression& e) {
            EXPECT_EQ(e.GetPattern(), pattern);
            EXPECT_FALSE(e.GetReason().empty());
            EXPECT_NE(e.GetDetail().find(pattern), std::u16string::npos);
            EXPECT_EQ(e.GetErrorCode(), 0x80070057u);
        }
    }
}

TEST(RegularExpr, DeeplyNestedPatternIsRefusedNotOverflowingTheStack) {
    std::u16string pattern(100000, u'(');
    pattern += u"a";
    pattern += std::u16string(100000, u')');
    EXPECT_THROW(RegularExpr(pattern.c_str(), 0), BadExpression);
}

TEST(RegularExpr, EveryStoredSyntaxFlagEitherCompilesOrRaises) {
    // Flags come from saved comparisons; none of them may leave an unusable expression behind.
    std::u16string text = u"xabcx";
    for (int bit = 0; bit < 32; ++bit) {
        uint32_t flags = 1u << bit;
        for (const char16_t* pattern : {u"a(b)c", u"(", u"a\\"}) {
            try {
                RegularExpr regex(pattern, flags);
                Collector collector(text.data());
                regex.Search(text.data(), text.data() + text.size(), collector);
            } catch (const BadExpression&) {
            }
        }
    }
}

TEST(RegularExpr, CatastrophicPatternGivesUpWithBadExpression) {
    std::u16string text(40, u'a');
    RegularExpr regex(u"(a|aa)+b", 0);
    Collector collector(text.data());
    try {
        regex.Search(text.data(), text.data() + text.size(), collector);
        ADD_FAILURE() << "the matcher did not give up";
    } catch (const BadExpression& e) {
        EXPECT_EQ(e.GetPattern(), u"(a|aa)+b");
        EXPECT_FALSE(e.GetReason().empty());
    }
    EXPECT_THROW(regex.Matches(text.data(), text.data() + text.size()), BadExpression);
}

TEST(Expression, SearchRecordsAGivenUpSearchAndCarriesOn) {
    std::u16string text(40, u'a');
    Expression expression(std::make_shared<RegularExpr>(u"(a|aa)+b", 0), {true});
    Collector collector(text.data());
    EXPECT_FALSE(expression.Search(text.data(), text.data() + text.size(), collector));
    EXPECT_FALSE(expression.GetMatchFailure().empty());
    // A copy shares the record: the comparison can report it from any holder.
    Expression copy = expression;
    EXPECT_EQ(copy.GetMatchFailure(), expression.GetMatchFailure());
}

TEST(Expression, WithoutCompiledFormMatchesNothing) {
    std::u16string text = u"abc";
    Expression expression;
    Collector collector(text.data());
    EXPECT_TRUE(expression.Search(text.data(), text.data() + text.size(), collector));
    EXPECT_TRUE(collector.spans.empty());
    EXPECT_TRUE(expression.GetMatchFailure().empty());
}

TEST(Expression, ProcessorFailureIsNotTakenForAMatcherFailure) {
    std::u16string text = u"abc";
    struct Throwing : MatchProcessor {
        bool OnMatch(const std::vector<SubMatch>&) override { throw std::runtime_error("processor"); }
    } throwing;
    Expression expression(std::make_shared<RegularExpr>(u"b", 0), {true});
    EXPECT_THROW(expression.Search(text.data(), text.data() + text.size(), throwing), std::runtime_error);
    EXPECT_TRUE(expression.GetMatchFailure().empty());
}

} // namespace
