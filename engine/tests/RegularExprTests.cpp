// The regular-expression search: every match in order, stopping, sub-matches and patterns cut at NUL.
#include "engine/rules/Expression.h"
#include "engine/rules/RegularExpr.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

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
        SearchCase{"empty_text", u"a*", 0, u"", {{0, 0}}},
        SearchCase{"comment_is_ignored", u"a(?#note)b", 0, u"xab a(?#note)b", {{1, 3}}},
        SearchCase{"comment_after_possessive_repeat", u"a?+(?#)b", 0, u"aab b", {{1, 3}, {4, 5}}},
        SearchCase{"comment_before_a_quantifier", u"ba(?#x)+", 0, u"baaa", {{0, 4}}},
        SearchCase{"comment_keeps_tokens_apart", u"(a)\\1(?#)0", 0, u"aa0 a10", {{0, 3}}},
        SearchCase{"comment_text_inside_a_set_is_literal", u"[(?#)]+", 0, u"x(?#)y", {{1, 5}}},
        SearchCase{"comment_text_after_an_escape_is_literal", u"\\(?#x[)]", 0, u"a(#x)", {{1, 5}}},
        SearchCase{"quoted_comment_text_is_literal", u"\\Q(?#)\\E", 0, u"(?#)", {{0, 4}}},
        SearchCase{"escape_in_a_set_quotes_nothing", u"[\\Q]?+(?#)x", 0, u"Qx x Q", {{0, 2}, {3, 4}}},
        SearchCase{"quote_escape_in_a_set_then_a_comment",
                   u"[\\Q\\E]++(?#)(?#)y",
                   0,
                   u"QEy y EQEy",
                   {{0, 3}, {6, 10}}}),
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

namespace {

// Runs a program with an argument vector and returns what it wrote to standard output.
std::string RunAndCapture(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    ssize_t got = 0;
    while (spawned == 0 && (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    if (spawned == 0) {
        int status = 0;
        waitpid(child, &status, 0);
    }
    return output;
}

// GNU grep's Perl-compatible mode as an independent oracle: for one-line ASCII texts, "-obP" prints
// the byte offset and text of every non-empty match, which must be the matches our search finds.
TEST(RegularExpr, AgreesWithGrepPerlMode) {
    struct Case {
        std::string pattern;
        std::string text;
    };
    const Case cases[] = {
        {"\\d+", "a12b345c6"},
        {"[a-z]+\\d", "ab1 cd2 3e"},
        {"a|ab", "abab a"},
        {"(foo|bar)baz", "foobaz barbaz bazfoo"},
        {"\\bw\\w*", "wax awe w wow"},
        {"colou?r", "color colour colouur"},
        {"x*y", "xxy y xy"},
        {".+?,", "a,bb,,c"},
        {"(?i)abc", "ABC aBc abd"},
        {"\\s{2,}", "a  b c   d"},
        {"^\\w+", "first second"},
        {"\\w+$", "first last"},
        {"(\\d)\\1", "1122 3 44"},
        {"[^aeiou ]{2}", "strength is"},
    };
    konfa::testing::TempDir folder;
    for (const Case& c : cases) {
        std::filesystem::path file = folder.Write("line.txt", c.text + "\n");
        std::string output = RunAndCapture({"grep", "-obP", "--", c.pattern, file.string()});
        std::vector<Span> expected;
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) {
            size_t colon = line.find(':');
            ASSERT_NE(colon, std::string::npos) << line;
            size_t offset = std::stoul(line.substr(0, colon));
            expected.emplace_back(offset, offset + line.size() - colon - 1);
        }
        std::vector<Span> found;
        for (const Span& span : FindAll(std::u16string(c.pattern.begin(), c.pattern.end()), 0,
                                        std::u16string(c.text.begin(), c.text.end()))) {
            if (span.second > span.first) {
                found.push_back(span);
            }
        }
        EXPECT_FALSE(expected.empty()) << c.pattern;
        EXPECT_EQ(found, expected) << c.pattern << " on " << c.text;
    }
}

} // namespace

namespace {

TEST(RegularExpr, PatternsEndingInsideAnEscapeAreRefused) {
    // Each ends where the parser looks one character ahead; run under the address sanitizer too.
    for (const char16_t* pattern : {u"[\\", u"a[b\\", u"\\", u"[[:", u"(?", u"\\x{", u"[a-\\", u"\\p{"}) {
        EXPECT_THROW(RegularExpr(pattern, 0), BadExpression) << std::string(pattern, pattern + 3);
        EXPECT_THROW(RegularExpr(pattern, RegexCaseInsensitive), BadExpression);
    }
}

} // namespace

namespace {

// A search may visit the greater of 100,000 + N·S² and 100,000 + N² states (N the text's length, S the
// pattern's), never more than the cap: short lines give a hopeless pattern up at once, long lines keep
// the cap.
TEST(RegularExpr, SearchStateBudgetGrowsWithTheTextUpToTheCap) {
    struct Case {
        size_t text;
        size_t pattern;
        std::ptrdiff_t states;
    } cases[] = {
        {0, 0, 100001},
        {30, 6, 101080},             // by the pattern: 30 · 36
        {30, 2, 100900},             // by the text: 30²
        {1000, 10, 1100000},         // 1000² over 1000 · 100
        {400, 90, 3340000},          // 400 · 8100
        {2000, 1, kMaxSearchStates}, // 2000² + 100,000 is over the cap
        {10000, 30, kMaxSearchStates},
        {SIZE_MAX, SIZE_MAX, kMaxSearchStates}, // no product wraps around
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchStateBudget(c.text, c.pattern), c.states) << c.text << " " << c.pattern;
}

// The budget is the line's own: the same hopeless pattern gives up on a short line and on a long one,
// and a demanding pattern that succeeds on a long line within the cap still succeeds.
TEST(RegularExpr, ShortAndLongLinesGiveUpAndSucceedAlike) {
    RegularExpr hopeless(u"(a*)*b", 0);
    for (size_t length : {30, 3000}) {
        std::u16string text(length, u'a');
        EXPECT_THROW(hopeless.Matches(text.data(), text.data() + text.size()), BadExpression) << length;
    }
    // Every "a" looks ahead lazily for the final "c": about a million states over 2,001 characters,
    // ten times what a short line may take, yet within the cap.
    std::u16string line;
    for (int i = 0; i < 1000; ++i)
        line += u"ab";
    line += u"c";
    RegularExpr demanding(u"^(?:a(?=.*?c)|b)+c$", 0);
    EXPECT_TRUE(demanding.Matches(line.data(), line.data() + line.size()));
}

} // namespace

namespace {

// How a compile of the pattern ends, in a child process that is given seconds to end it: "compiled",
// the refusal's reason, or "still compiling" when it had to be killed.
std::string CompileOutcomeWithin(const std::u16string& pattern, int seconds) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return "no pipe";
    }
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        std::string outcome = "compiled";
        try {
            RegularExpr regex(pattern.c_str(), 0);
        } catch (const BadExpression& e) {
            outcome.assign(e.GetReason().begin(), e.GetReason().end());
        }
        (void)!write(pipeEnds[1], outcome.data(), outcome.size());
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string outcome;
    for (int waited = 0; waited < seconds * 100; ++waited) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            char buffer[512];
            ssize_t got;
            while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
                outcome.append(buffer, static_cast<size_t>(got));
            }
            close(pipeEnds[0]);
            return outcome;
        }
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(pipeEnds[0]);
    return "still compiling";
}

// Boost's parser goes round for good after a possessive repeat followed by a comment and more pattern.
// Comments are taken out before it sees them; where that is not seen through (a comment line of the
// extended syntax that holds a "["), the compile's budget of steps ends it with a refusal.
TEST(RegularExpr, NoPatternKeepsTheCompileGoing) {
    struct Case {
        std::u16string pattern;
        std::string outcome;
    };
    const std::string refused = "compiling it takes more steps than an expression of its length may take";
    const Case cases[] = {
        {u"a?+(?#)b", "compiled"},
        {u"[\\Q]?+(?#)x", "compiled"},
        {u"[^\\Q]*+(?#c)(?#d)x", "compiled"},
        {u"(?x)#[\na?+(?#)b", refused},
        {u"(?x)#\\Q\na*+ (?#)b", refused},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompileOutcomeWithin(c.pattern, 20), c.outcome)
            << std::string(c.pattern.begin(), c.pattern.end());
    }
}

TEST(RegularExpr, CompileStepBudgetGrowsWithThePatternWithoutOverflowing) {
    EXPECT_EQ(CompileStepBudget(0), 100000);
    EXPECT_EQ(CompileStepBudget(10), 100000 + 10 * kCompileStepsPerCharacter);
    EXPECT_EQ(CompileStepBudget(SIZE_MAX), PTRDIFF_MAX);
    // A long sound pattern compiles well within its budget.
    std::u16string pattern;
    for (int i = 0; i < 2000; ++i) {
        pattern += u"(?:[a-z\\d_]{1,3}|\\x{41}+?)";
    }
    EXPECT_NO_THROW(RegularExpr(pattern.c_str(), RegexCaseInsensitive));
}

} // namespace
