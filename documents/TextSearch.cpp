// Finding and replacing literal text in the lines of one side of a text comparison.
#include "documents/TextSearch.h"

#include <algorithm>
#include <cwctype>

namespace ondrix::konfa {

namespace {

// Folds one UTF-16 unit at a time through the C library, so the result follows the current C
// locale and no letter can fold to more than one unit.
char16_t FoldCase(char16_t c) {
    return static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
}

} // namespace

bool IsSearchWordCharacter(char16_t c) {
    return c == u'_' || std::iswalnum(static_cast<wint_t>(c));
}

// Case folding applies to both sides of each pair, so neither the line nor the text has to be
// folded beforehand.
bool TextMatchesAt(std::u16string_view line, size_t column, std::u16string_view text,
                   const TextSearchOptions& options) {
    // The column is checked before the subtraction, which is unsigned and would wrap for a column
    // past the end. With 5 characters, column 3 and a text of 3, 3 > 2 rejects the match.
    if (text.empty() || column > line.size() || text.size() > line.size() - column)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t a = line[column + i], b = text[i];
        if (options.matchCase ? a != b : FoldCase(a) != FoldCase(b))
            return false;
    }
    // The start and end of the line count as word boundaries. "cat" matches as a whole word in "a
    // cat", but not in "cat_1", because the underscore is a word character.
    if (options.wholeWord) {
        if (column > 0 && IsSearchWordCharacter(line[column - 1]))
            return false;
        if (column + text.size() < line.size() && IsSearchWordCharacter(line[column + text.size()]))
            return false;
    }
    return true;
}

// The view points at text it does not own, so fetch it again after an edit instead of keeping it.
std::u16string_view SearchLineText(const engine::LineChunkList& lines, int64_t line) {
    if (line < 0 || line >= static_cast<int64_t>(lines.Size()))
        return {};
    const engine::Line& l = lines.At(static_cast<uint64_t>(line));
    return l.text.view().substr(0, static_cast<size_t>(l.GetContentLength()));
}

bool IsTextMatch(const engine::LineChunkList& lines, TextPosition from, TextPosition to,
                 std::u16string_view text, const TextSearchOptions& options) {
    // The sign of the column is tested before the cast to size_t, which would turn a negative
    // column into a huge one.
    return from.line == to.line && to.column - from.column == static_cast<int64_t>(text.size()) &&
           from.column >= 0 &&
           TextMatchesAt(SearchLineText(lines, from.line), static_cast<size_t>(from.column), text, options);
}

std::optional<TextPosition> SearchText(const engine::LineChunkList& lines, std::u16string_view text,
                                       const TextSearchOptions& options, TextPosition from, TextPosition to,
                                       bool forward) {
    if (text.empty())
        return std::nullopt;
    const auto length = static_cast<int64_t>(text.size());
    for (int64_t line = from.line; line <= to.line; ++line) {
        int64_t index = forward ? line : to.line - (line - from.line);
        std::u16string_view content = SearchLineText(lines, index);
        // The column limits apply only on the range's first and last line; lines between are
        // searched whole.
        int64_t first = index == from.line ? from.column : 0;
        int64_t last = index == to.line ? to.column : static_cast<int64_t>(content.size());
        last = std::min<int64_t>(last, static_cast<int64_t>(content.size()));
        if (forward) {
            for (int64_t c = first; c + length <= last; ++c)
                if (TextMatchesAt(content, static_cast<size_t>(c), text, options))
                    return TextPosition{index, c};
        } else {
            // Signed arithmetic matters here: 3 characters and a text of 5 start at -2, below
            // first, so the loop body never runs.
            for (int64_t c = last - length; c >= first; --c)
                if (TextMatchesAt(content, static_cast<size_t>(c), text, options))
                    return TextPosition{index, c};
        }
    }
    return std::nullopt;
}

TextPosition SearchTextEnd(const engine::LineChunkList& lines) {
    // Without lines there is no last index to take; a search up to {0, 0} then sees one empty text
    // and finds nothing.
    if (lines.Empty())
        return {0, 0};
    const auto last = static_cast<int64_t>(lines.Size()) - 1;
    return {last, static_cast<int64_t>(SearchLineText(lines, last).size())};
}

TextFindResult FindNextText(const engine::LineChunkList& lines, std::u16string_view text,
                            const TextSearchOptions& options, TextPosition caret) {
    TextFindResult result;
    result.found = SearchText(lines, text, options, caret, SearchTextEnd(lines), true);
    if (!result.found) {
        result.wrapped = true;
        // The wrapped stretch ends at the caret, so a sole match that ends there is found again,
        // with wrapped set.
        result.found = SearchText(lines, text, options, {0, 0}, caret, true);
    }
    return result;
}

TextFindResult FindPreviousText(const engine::LineChunkList& lines, std::u16string_view text,
                                const TextSearchOptions& options, TextPosition selectionStart,
                                TextPosition caret) {
    TextFindResult result;
    // A match must end at or before the selection's start, so repeated calls step past the match
    // already selected.
    result.found = SearchText(lines, text, options, {0, 0}, selectionStart, false);
    if (!result.found) {
        result.wrapped = true;
        result.found = SearchText(lines, text, options, caret, SearchTextEnd(lines), false);
    }
    return result;
}

int64_t ReplaceAllText(const engine::LineChunkList& lines, std::u16string_view text,
                       std::u16string_view replacement, const TextSearchOptions& options, TextPosition from,
                       TextPosition to, const std::function<void(TextPosition at)>& replace) {
    int64_t count = 0;
    // Signed, because a shorter replacement gives a negative shift: "abc" replaced by "x" moves
    // the end of the range by -2.
    const int64_t delta = static_cast<int64_t>(replacement.size()) - static_cast<int64_t>(text.size());
    TextPosition at = from;
    for (;;) {
        std::optional<TextPosition> found = SearchText(lines, text, options, at, to, true);
        if (!found)
            break;
        replace(*found);
        ++count;
        // The range ends where its text ends: a replacement on its last line moves that end too.
        if (found->line == to.line)
            to.column += delta;
        // Continuing behind the replacement keeps its own text from being matched again. Replacing
        // "a" with "aa" at column 3 resumes at column 5, so the loop ends.
        at = {found->line, found->column + static_cast<int64_t>(replacement.size())};
    }
    return count;
}

// Grows in both directions from the clamped column, so a caret just behind a word still finds it:
// column 3 in "foo bar" gives {0, 3}.
std::pair<size_t, size_t> SearchWordAround(std::u16string_view line, int64_t column) {
    size_t from = static_cast<size_t>(std::clamp<int64_t>(column, 0, static_cast<int64_t>(line.size())));
    size_t to = from;
    while (from > 0 && IsSearchWordCharacter(line[from - 1]))
        --from;
    while (to < line.size() && IsSearchWordCharacter(line[to]))
        ++to;
    return {from, to};
}

} // namespace ondrix::konfa
