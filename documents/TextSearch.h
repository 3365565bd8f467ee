// Finding and replacing literal text in the lines of one side of a text comparison.
#pragma once

#include "documents/TextCommands.h"
#include "engine/text/LineStore.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Finding and replacing literal text in the lines of one side, without a window: a match lies within one
// line's text (never its ending), compared with or without case, and as a whole word when asked (no word
// character right before or after it). Finding goes from a position to the end of the side and then, wrapped,
// from its start; finding backwards goes to the start and then, wrapped, from the end.

namespace ondrix::konfa {

struct TextSearchOptions {
    bool matchCase = false;
    bool wholeWord = false;
};

// A letter, digit or underscore: what a whole word may not touch, and what the word at the caret is made of.
bool IsSearchWordCharacter(char16_t c);

// Whether the text occurs in the line at the column; an empty text never does.
bool TextMatchesAt(std::u16string_view line, size_t column, std::u16string_view text,
                   const TextSearchOptions& options);

// The line's text without its ending; an empty text for a line the lines do not have.
std::u16string_view SearchLineText(const engine::LineChunkList& lines, int64_t line);

// Whether [from, to) is exactly one match: the range a search selected, which replacing replaces.
bool IsTextMatch(const engine::LineChunkList& lines, TextPosition from, TextPosition to,
                 std::u16string_view text, const TextSearchOptions& options);

// The first match that starts at or after from and ends at or before to (columns past a line's text count as
// its end), or going backward the last one; none for an empty text.
std::optional<TextPosition> SearchText(const engine::LineChunkList& lines, std::u16string_view text,
                                       const TextSearchOptions& options, TextPosition from, TextPosition to,
                                       bool forward);

// What finding the next or previous match found: where (none when the text occurs nowhere it looked), and
// whether the first stretch held no match so that the search wrapped round the side.
struct TextFindResult {
    std::optional<TextPosition> found;
    bool wrapped = false;
};

// The end of the side's text: the end of its last line's text, or the start when it has no lines.
TextPosition SearchTextEnd(const engine::LineChunkList& lines);

// Forward from the caret to the end, then from the start up to the caret.
TextFindResult FindNextText(const engine::LineChunkList& lines, std::u16string_view text,
                            const TextSearchOptions& options, TextPosition caret);

// Backward from the selection's start to the start of the side, then from the caret to the end.
TextFindResult FindPreviousText(const engine::LineChunkList& lines, std::u16string_view text,
                                const TextSearchOptions& options, TextPosition selectionStart,
                                TextPosition caret);

// Replaces every match in [from, to), one after the other: replace(at) puts the replacement in place of the
// match at `at` in the same lines (the caller's edit, one line's text or more), and the search goes on after
// the replacement, with the end of the range moving along when it is on the same line. The number replaced.
int64_t ReplaceAllText(const engine::LineChunkList& lines, std::u16string_view text,
                       std::u16string_view replacement, const TextSearchOptions& options, TextPosition from,
                       TextPosition to, const std::function<void(TextPosition at)>& replace);

// The word of word characters around the column of the line, [from, to); from == to when there is none.
std::pair<size_t, size_t> SearchWordAround(std::u16string_view line, int64_t column);

} // namespace ondrix::konfa
