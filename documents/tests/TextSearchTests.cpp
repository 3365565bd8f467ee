// Finding and replacing text in a side's lines, without a window.
#include "documents/TextSearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrix::konfa {
namespace {

// Lines as a reader makes them: each keeps its ending (CR LF, LF or CR), the last one may have none.
engine::LineChunkList MakeLines(const std::vector<std::u16string>& texts) {
    engine::LineChunkList lines;
    for (const std::u16string& text : texts) {
        // Zero stays for a text without a break, such as u"end", and for an empty string.
        unsigned ending = 0;
        // CR LF has to be tested first. u"Two\r\n" also ends in LF, so the single-character test
        // would accept it with an ending of 1 and leave the CR counted as part of the line's text.
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, u"\r\n") == 0)
            ending = 2;
        else if (!text.empty() && (text.back() == u'\n' || text.back() == u'\r'))
            ending = 1;
        // The line gets the whole string, ending included, and the length of the ending beside it.
        // The two must agree, since the length is what tells the text from the break.
        lines.PushBack(engine::Line(text, ending));
    }
    return lines;
}

// Returns each line with its ending still attached, so comparing the result with a list of strings
// also checks that the endings survived an edit.
std::vector<std::u16string> TextsOf(const engine::LineChunkList& lines) {
    std::vector<std::u16string> texts;
    for (uint64_t i = 0; i < lines.Size(); ++i)
        texts.push_back(lines[i].text.str());
    return texts;
}

// Turns a position into "line:column", both counted from zero, or "none". Found and missing
// results can then be compared in one expectation, and a failure prints something readable. A
// plain TextPosition converts to the optional by itself.
std::string Describe(const std::optional<TextPosition>& position) {
    if (!position)
        return "none";
    return std::to_string(position->line) + ":" + std::to_string(position->column);
}

// The first flag asks for equal case, the second for whole words. The tables below rely on this
// order.
constexpr TextSearchOptions kAnyCase{false, false};
constexpr TextSearchOptions kCase{true, false};
constexpr TextSearchOptions kWord{false, true};
constexpr TextSearchOptions kCaseWord{true, true};
constexpr std::optional<TextPosition> kNone = std::nullopt;

// TextMatchesAt judges one column and does not look further along the line: "World" stands at
// column 6 of "Hello World", so asking at 5 fails. For whole words it looks at the neighbours of
// the match. In "foo_bar foo" the match at 0 is followed by an underscore and refused, while the
// one at 8 has a space before it and the line's end after it.
TEST(TextSearch, MatchesAtComparesCaseAndWordEdges) {
    struct Case {
        std::u16string line;
        size_t column;
        std::u16string text;
        TextSearchOptions options;
        bool expected;
    } cases[] = {
        {u"Hello World", 6, u"world", kAnyCase, true},
        {u"Hello World", 6, u"world", kCase, false},
        {u"Hello World", 6, u"World", kCase, true},
        {u"Hello World", 5, u"World", kAnyCase, false},
        // An empty text, or one running past the line's end, never matches.
        {u"Hello", 0, u"", kAnyCase, false},
        {u"Hello", 5, u"", kAnyCase, false},
        {u"abc", 2, u"cd", kAnyCase, false},
        {u"abc", 3, u"c", kAnyCase, false},
        {u"abc", 9, u"c", kAnyCase, false},
        // Whole words: letters, digits and underscores on either side refuse a match.
        {u"foo_bar foo", 0, u"foo", kWord, false},
        {u"foo_bar foo", 8, u"foo", kWord, true},
        {u"foo_bar foo", 8, u"FOO", kCaseWord, false},
        {u"x.foo.y", 2, u"foo", kWord, true},
        {u"a1b", 1, u"1", kWord, false},
        {u"a 1 b", 2, u"1", kWord, true},
        {u"foo", 0, u"foo", kWord, true},
        {u"foobar", 0, u"foo", kAnyCase, true},
        {u"foobar", 0, u"foo", kWord, false},
        {u"barfoo", 3, u"foo", kWord, false},
        // A text that starts or ends with a separator is judged by the characters outside it.
        {u"a-b", 1, u"-", kWord, false},
        {u"a - b", 2, u"-", kWord, true},
        {u"--", 1, u"-", kWord, true},
    };
    for (const Case& c : cases) {
        // Copying character by character into a narrow string is enough here because the sample
        // lines are plain ASCII. It only labels a failure.
        SCOPED_TRACE(std::string(c.line.begin(), c.line.end()) + " @" + std::to_string(c.column));
        EXPECT_EQ(TextMatchesAt(c.line, c.column, c.text, c.options), c.expected);
    }
}

// Shared by several tests whose expected positions are counted by hand from these strings.
// Ignoring case, "one" is at 0:0 and 0:8, "two" at 0:4, 1:0, 2:0 and 2:8, and "end" at 3:0.
// Changing a line here moves the expectations in those tables.
const std::vector<std::u16string> kSide = {u"one two one\n", u"Two\r\n", u"twofold two\n", u"end"};

// Both bounds apply to the whole match: it may start at from and must end no later than to. The
// second "one" of the first line covers columns 8 to 11, so a range ending at 0:10 misses it and
// one ending at 0:11 finds it.
TEST(TextSearch, SearchFindsTheFirstOrLastMatchInsideTheRange) {
    const engine::LineChunkList lines = MakeLines(kSide);
    const TextPosition end = SearchTextEnd(lines);
    ASSERT_EQ(Describe(end), "3:3");
    struct Case {
        const char* name;
        std::u16string text;
        TextSearchOptions options;
        TextPosition from, to;
        // The direction only chooses between the first and the last match. In both directions from
        // is the lower bound and to the upper one, so backward rows do not swap them.
        bool forward;
        std::optional<TextPosition> expected;
    } cases[] = {
        {"first from the start", u"one", kAnyCase, {0, 0}, end, true, TextPosition{0, 0}},
        {"a match starting at from counts", u"one", kAnyCase, {0, 8}, end, true, TextPosition{0, 8}},
        {"past a start", u"one", kAnyCase, {0, 1}, end, true, TextPosition{0, 8}},
        {"none after the last", u"one", kAnyCase, {0, 9}, end, true, kNone},
        {"a match must end by to", u"one", kAnyCase, {0, 1}, {0, 10}, true, kNone},
        {"ending at to counts", u"one", kAnyCase, {0, 1}, {0, 11}, true, TextPosition{0, 8}},
        {"later lines", u"two", kAnyCase, {0, 5}, end, true, TextPosition{1, 0}},
        {"match case skips other case", u"two", kCase, {0, 5}, end, true, TextPosition{2, 0}},
        {"whole word skips a longer word", u"two", kWord, {1, 1}, end, true, TextPosition{2, 8}},
        {"backward: the last match", u"two", kAnyCase, {0, 0}, end, false, TextPosition{2, 8}},
        {"backward: before to", u"two", kAnyCase, {0, 0}, {2, 8}, false, TextPosition{2, 0}},
        {"backward: not before from", u"one", kAnyCase, {0, 1}, {0, 8}, false, kNone},
        {"backward: match case", u"Two", kCase, {0, 0}, end, false, TextPosition{1, 0}},
        {"backward: within one line", u"one", kAnyCase, {0, 0}, {0, 11}, false, TextPosition{0, 8}},
        // The line endings are never part of a match.
        {"no match over a line ending", u"one\n", kAnyCase, {0, 0}, end, true, kNone},
        {"no match of a CR", u"Two\r", kAnyCase, {0, 0}, end, true, kNone},
        // A column past the text of the line counts as its end.
        {"to past a line end", u"end", kAnyCase, {3, 0}, {3, 99}, true, TextPosition{3, 0}},
        {"from past a line end", u"Two", kAnyCase, {0, 40}, end, true, TextPosition{1, 0}},
        {"empty text", u"", kAnyCase, {0, 0}, end, true, kNone},
        {"empty range", u"one", kAnyCase, {2, 0}, {1, 0}, true, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(SearchText(lines, c.text, c.options, c.from, c.to, c.forward)),
                  Describe(c.expected));
    }
}

// A find has two legs. Next searches from the caret to the end of the side, then from the start up
// to the caret. Previous searches from the start up to the selection's start, then from the caret
// to the end. With the caret at 0:9, next finds no "one" after it and comes back to 0:0.
TEST(TextSearch, FindingWrapsRoundTheSide) {
    const engine::LineChunkList lines = MakeLines(kSide);
    struct Case {
        const char* name;
        bool next;
        std::u16string text;
        // The selection's start matters only to the rows that search backward; the forward call is
        // given the caret alone.
        TextPosition selectionStart, caret;
        std::optional<TextPosition> expected;
        // Tells that the second leg was run, not that it found something: the rows that find
        // nothing expect true as well.
        bool wrapped;
    } cases[] = {
        {"next after the caret", true, u"one", {0, 0}, {0, 1}, TextPosition{0, 8}, false},
        {"next at the caret", true, u"one", {0, 0}, {0, 8}, TextPosition{0, 8}, false},
        {"next wraps to the start", true, u"one", {0, 0}, {0, 9}, TextPosition{0, 0}, true},
        // Wrapped, a match must end by the caret: the one the caret is inside is not found.
        {"next wraps past the match under the caret",
         true,
         u"one",
         {0, 0},
         {0, 10},
         TextPosition{0, 0},
         true},
        {"next at the end of the side", true, u"end", {0, 0}, {3, 3}, TextPosition{3, 0}, true},
        {"next finds nothing", true, u"zzz", {0, 0}, {1, 2}, kNone, true},
        {"previous before the selection", false, u"two", {2, 8}, {2, 11}, TextPosition{2, 0}, false},
        {"previous ending at the selection start",
         false,
         u"two",
         {2, 11},
         {2, 11},
         TextPosition{2, 8},
         false},
        // Wrapped, the previous search runs from the caret (the selection's end) to the end of the side.
        {"previous wraps to the end", false, u"one", {0, 0}, {0, 3}, TextPosition{0, 8}, true},
        {"previous wraps from the caret", false, u"one", {0, 0}, {0, 9}, kNone, true},
        {"previous finds nothing", false, u"zzz", {2, 0}, {2, 0}, kNone, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextFindResult result = c.next ? FindNextText(lines, c.text, kAnyCase, c.caret)
                                       : FindPreviousText(lines, c.text, kAnyCase, c.selectionStart, c.caret);
        EXPECT_EQ(Describe(result.found), Describe(c.expected));
        EXPECT_EQ(result.wrapped, c.wrapped);
    }
}

TEST(TextSearch, FindingInASideWithoutLinesFindsNothing) {
    const engine::LineChunkList lines;
    EXPECT_EQ(Describe(SearchTextEnd(lines)), "0:0");
    EXPECT_EQ(Describe(FindNextText(lines, u"a", kAnyCase, {0, 0}).found), "none");
    EXPECT_EQ(Describe(FindPreviousText(lines, u"a", kAnyCase, {0, 0}, {0, 0}).found), "none");
    // Asking for the text of a line that is not there gives an empty text.
    EXPECT_TRUE(SearchLineText(lines, 0).empty());
}

TEST(TextSearch, ARangeIsAMatchOnlyWhenItHoldsExactlyTheText) {
    const engine::LineChunkList lines = MakeLines(kSide);
    struct Case {
        TextPosition from, to;
        std::u16string text;
        TextSearchOptions options;
        bool expected;
    } cases[] = {
        {{0, 4}, {0, 7}, u"two", kAnyCase, true},  {{0, 4}, {0, 7}, u"TWO", kAnyCase, true},
        {{0, 4}, {0, 7}, u"TWO", kCase, false},    {{0, 4}, {0, 6}, u"two", kAnyCase, false},
        {{0, 4}, {0, 8}, u"two", kAnyCase, false}, {{0, 11}, {1, 3}, u"two", kAnyCase, false},
        {{2, 0}, {2, 3}, u"two", kAnyCase, true},  {{2, 0}, {2, 3}, u"two", kWord, false},
        {{7, 0}, {7, 3}, u"two", kAnyCase, false}, {{0, 0}, {0, 0}, u"", kAnyCase, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.from) + "-" + Describe(c.to));
        EXPECT_EQ(IsTextMatch(lines, c.from, c.to, c.text, c.options), c.expected);
    }
}

// ReplaceAllText finds and counts the matches, and the callback makes each edit. In the growing
// row the range ends at 0:7. The first "tiger" adds two characters, so the end moves to 9 and the
// second "cat", now at columns 6 to 9, still fits. In the shrinking row an end left at 7 would
// wrongly take in the third "cat", which has moved to columns 4 to 7.
TEST(TextSearch, ReplaceAllReplacesEachMatchInTheRangeOnTheEditedLines) {
    struct Case {
        const char* name;
        std::vector<std::u16string> lines;
        std::u16string text, replacement;
        TextSearchOptions options;
        TextPosition from;
        std::optional<TextPosition> to; // the end of the side when none
        int64_t count;
        std::vector<std::u16string> expected;
    } cases[] = {
        {"every match",
         {u"cat cat\n", u"Cat\r\n", u"cat"},
         u"cat",
         u"tiger",
         kAnyCase,
         {0, 0},
         std::nullopt,
         4,
         {u"tiger tiger\n", u"tiger\r\n", u"tiger"}},
        {"match case", {u"cat Cat\n"}, u"cat", u"dog", kCase, {0, 0}, std::nullopt, 1, {u"dog Cat\n"}},
        {"whole words",
         {u"cat cats cat_ cat\n"},
         u"cat",
         u"dog",
         kWord,
         {0, 0},
         std::nullopt,
         2,
         {u"dog cats cat_ dog\n"}},
        // The search goes on after each replacement, so one that holds the text is not replaced again.
        {"a replacement holding the text",
         {u"a a\n"},
         u"a",
         u"aa",
         kAnyCase,
         {0, 0},
         std::nullopt,
         2,
         {u"aa aa\n"}},
        {"an empty replacement", {u"xaxax\n"}, u"x", u"", kAnyCase, {0, 0}, std::nullopt, 3, {u"aa\n"}},
        // The range's end follows the replacements on its line, shrinking or growing.
        {"a shrinking range",
         {u"cat cat cat\n"},
         u"cat",
         u"x",
         kAnyCase,
         {0, 0},
         TextPosition{0, 7},
         2,
         {u"x x cat\n"}},
        {"a growing range",
         {u"cat cat cat\n"},
         u"cat",
         u"tiger",
         kAnyCase,
         {0, 0},
         TextPosition{0, 7},
         2,
         {u"tiger tiger cat\n"}},
        {"a range from a column",
         {u"cat cat cat\n"},
         u"cat",
         u"dog",
         kAnyCase,
         {0, 1},
         std::nullopt,
         2,
         {u"cat dog dog\n"}},
        {"a range over lines",
         {u"cat\n", u"dog cat\n", u"cat\n"},
         u"cat",
         u"owl",
         kAnyCase,
         {0, 0},
         TextPosition{1, 7},
         2,
         {u"owl\n", u"dog owl\n", u"cat\n"}},
        // Whole words are judged on the edited line: the replacement now stands before the next match.
        {"whole word after a replacement",
         {u"- -\n", u"--\n"},
         u"-",
         u"x",
         kWord,
         {0, 0},
         std::nullopt,
         3,
         {u"x x\n", u"x-\n"}},
        {"nothing to replace", {u"cat\n"}, u"mouse", u"x", kAnyCase, {0, 0}, std::nullopt, 0, {u"cat\n"}},
        {"an empty text", {u"cat\n"}, u"", u"x", kAnyCase, {0, 0}, std::nullopt, 0, {u"cat\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::LineChunkList lines = MakeLines(c.lines);
        // Worked out before any edit, so it describes the lines as they were at the start.
        const TextPosition to = c.to.value_or(SearchTextEnd(lines));
        std::vector<std::string> replacedAt;
        int64_t count =
            ReplaceAllText(lines, c.text, c.replacement, c.options, c.from, to, [&](TextPosition at) {
                replacedAt.push_back(Describe(at));
                engine::Line& line = lines.At(static_cast<uint64_t>(at.line));
                // The ending's length is read before the line is overwritten. The replacement
                // changes only characters in front of the ending, so the same length fits the new
                // text: "Cat\r\n" becomes "tiger\r\n", still with 2.
                const unsigned ending = line.GetLineEndingLength();
                std::u16string text = line.text.str();
                // The column already allows for earlier replacements on this line, so it can be
                // used on the current text directly. The length removed is that of the searched
                // text, also when the match differs in case.
                text.replace(static_cast<size_t>(at.column), c.text.size(), c.replacement);
                // The edit has to be in place when the callback returns, because the search goes
                // on over this line. In "--" the first dash becomes "x", and the second is then
                // refused as a whole word.
                line = engine::Line(text, ending);
            });
        EXPECT_EQ(count, c.count);
        // The callback must run exactly once for each replacement counted.
        EXPECT_EQ(static_cast<int64_t>(replacedAt.size()), c.count);
        EXPECT_EQ(TextsOf(lines), c.expected);
    }
}

// The result is a start and an exclusive end. A column just behind a word still belongs to it:
// column 7 of "foo_bar baz" is the space, and the answer is 0 to 7. Where no word touches the
// column, as at the plus sign in "a + b", the range is empty and stands at that column.
TEST(TextSearch, TheWordAroundAColumnIsMadeOfWordCharacters) {
    struct Case {
        std::u16string line;
        // Signed, because columns outside the line are allowed and are pulled to its nearest end:
        // -3 acts as 0, and 40 as 11 in "foo_bar baz".
        int64_t column;
        size_t from, to;
    } cases[] = {
        {u"foo_bar baz", 0, 0, 7},  {u"foo_bar baz", 3, 0, 7},   {u"foo_bar baz", 7, 0, 7},
        {u"foo_bar baz", 8, 8, 11}, {u"foo_bar baz", 11, 8, 11}, {u"foo_bar baz", 40, 8, 11},
        {u"foo_bar baz", -3, 0, 7}, {u"a + b", 2, 2, 2},         {u"", 0, 0, 0},
        {u"x1 (y2)", 5, 4, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line.begin(), c.line.end()) + " @" + std::to_string(c.column));
        EXPECT_EQ(SearchWordAround(c.line, c.column), std::make_pair(c.from, c.to));
    }
}

} // namespace
} // namespace ondrix::konfa
