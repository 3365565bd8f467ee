// A line with the units the rules leave out masked, and the numbers found in it for the tolerance.
#include "engine/rules/MaskedLine.h"

#include "engine/text/AsciiRuns.h"
#include "engine/text/TextOptionFlags.h"
#include "foundation/CharacterTables.h"

#include <unicode/uchar.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace ondrix::konfa::engine {

namespace {

// Decides which units of a line take part in a comparison and compares or reports what is left.
// The constructors build a mask from the exclude expressions, column ranges and option flags, and
// ApplyIncludeExpressions can then mask what lies outside the included matches. These steps only
// add bits. The iterators, EmitSpans, AppendNormalizedText and the number functions read the mask
// and pass over the units set in it. Case folding and treating white space as a space are not in
// the mask but applied on reading, so the readers need the same option flags the mask was built
// with.
bool IsWhiteSpace(char16_t c) {
    return base::WhiteSpaceTable[c] != 0;
}

// A number token is at most this long; longer runs of digits are not numbers to compare with tolerance.
constexpr size_t kLongestNumber = 126;
// Enough characters to tell a token that is too long even after a dangling exponent is cut off.
constexpr size_t kTokenLookahead = kLongestNumber + 3;

// Numbers read the same whatever locale the process runs in.
locale_t ClassicLocale() {
    // Created once, on first use, and kept for the life of the process. In a locale with a decimal
    // comma, "1.5" would be read as 1.
    static locale_t classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return classic;
}

// A unit as the comparisons see it: with whitespaceAsSpace every white-space character but CR and LF is a
// space; with foldCase A to Z are a to z.
char16_t NormalizedUnit(bool whitespaceAsSpace, bool foldCase, char16_t c) {
    // CR and LF stay themselves so that a line ending neither equals a space nor another kind of
    // ending.
    if (whitespaceAsSpace && c != u'\r' && c != u'\n' && IsWhiteSpace(c)) {
        return u' ';
    }
    return foldCase ? base::CaseFoldTable[c] : c;
}

} // namespace

bool CharsEqual(bool whitespaceAsSpace, bool foldCase, char16_t first, char16_t second) {
    return NormalizedUnit(whitespaceAsSpace, foldCase, first) ==
           NormalizedUnit(whitespaceAsSpace, foldCase, second);
}

// Keeps the address of the line, not a copy, so the line must outlive this object.
MaskedLine::MaskedLine(uint32_t optionFlags, const Line& line, const ExpressionList& excludeExpressions)
    : line(&line), mask(line.text.size()) {
    if ((optionFlags & TextOptionIgnoreLineEndings) != 0) {
        mask.SetRange(line.GetContentLength(), line.text.size());
    }
    ApplyExcludeExpressions(excludeExpressions);
    ApplyWhitespaceRules(optionFlags);
}

MaskedLine::MaskedLine(uint32_t optionFlags, const Line& line, const ExpressionList& excludeExpressions,
                       const ColumnRangeList& columnRanges)
    : line(&line), mask(line.text.size()) {
    ApplyExcludeExpressions(excludeExpressions);
    for (const ColumnRange& range : columnRanges) {
        // The mask clips the range to the line: {79, open end} masks units 79 to 99 of a 100-unit
        // line and nothing in one of 50. An open range thus covers the line ending as well, which
        // the expressions do not reach.
        mask.SetRange(range.first, range.second);
    }
    if ((optionFlags & TextOptionIgnoreLineEndings) != 0) {
        mask.SetRange(line.GetContentLength(), line.text.size());
    }
    ApplyWhitespaceRules(optionFlags);
}

void MaskedLine::ApplyExcludeExpressions(const ExpressionList& expressions) {
    const char16_t* start = line->text.data();
    const char16_t* contentEnd = start + line->GetContentLength();
    for (const Expression& expression : expressions) {
        rangeExcludeMatchFn marker(start, mask, expression.fields);
        // Each expression searches the full content, whatever is masked already, so their order
        // does not affect the mask. When a search gives up, the marks made so far stay.
        expression.Search(start, contentEnd, marker);
    }
}

void MaskedLine::ApplyIncludeExpressions(const ExpressionList& expressions) {
    if (expressions.empty()) {
        return;
    }
    const char16_t* start = line->text.data();
    const char16_t* contentEnd = start + line->GetContentLength();
    // The matches of the include expressions are gathered in a mask of their own, because the
    // line's mask needs the opposite of their union.
    CharacterMask selected(mask.Size());
    bool anyMatched = false;
    for (const Expression& expression : expressions) {
        rangeIncludeMatchFn marker(start, selected, expression.fields);
        expression.Search(start, contentEnd, marker);
        anyMatched = anyMatched || marker.matched;
    }
    // If no expression matched, the line stays as it was. Otherwise everything unselected is
    // masked, the line ending included: with units 3 and 4 of 7 selected, 0 to 2, 5 and 6 are
    // masked. Units excluded earlier stay masked even if selected here.
    if (anyMatched) {
        pairingMatched = true;
        mask.SetWhereClearIn(selected);
    }
}

// Looks at the text and not at the mask, so white space that is already masked still counts as the
// predecessor of the next character.
void MaskedLine::ApplyWhitespaceRules(uint32_t optionFlags) {
    // Plain pointers to the text and the table: these loops see every character of every compared
    // line, and a minified file is one line of megabytes.
    const char16_t* text = line->text.data();
    const unsigned char* white = base::WhiteSpaceTable.Data();
    const uint64_t length = line->GetContentLength();
    if ((optionFlags & (TextOptionIgnoreLeadingWhitespace | TextOptionIgnoreAllWhitespace)) != 0) {
        uint64_t i = 0;
        while (i < length && white[text[i]] != 0) {
            mask.Set(i++);
        }
        if ((optionFlags & TextOptionIgnoreAllWhitespace) != 0) {
            bool previousWhite = false; // no rule here looks at it
            while (i < length) {
                i = SkipAsciiKeptAsTheyAre(text, i, length, true, false, previousWhite,
                                           [](auto, uint64_t, unsigned) {});
                // The skip may have run to the end, so this test must come before text[i] is read.
                if (i >= length) {
                    break;
                }
                if (white[text[i]] != 0) {
                    mask.Set(i);
                }
                ++i;
            }
            // With all white space masked, the trailing and collapsing rules have nothing to add.
            return;
        }
    }
    if ((optionFlags & TextOptionIgnoreTrailingWhitespace) != 0) {
        uint64_t i = length;
        while (i > 0 && white[text[i - 1]] != 0) {
            mask.Set(--i);
        }
    }
    // The first character of a run stays: in "a", tab, space, "b" the tab is kept and the space
    // masked. Readers given the same option then see the tab as a space.
    if ((optionFlags & TextOptionCollapseWhitespace) != 0) {
        // Every white-space character that follows another is masked.
        bool previousWhite = length > 0 && white[text[0]] != 0;
        uint64_t i = 1;
        while (i < length) {
            i = SkipAsciiKeptAsTheyAre(text, i, length, false, true, previousWhite,
                                       [](auto, uint64_t, unsigned) {});
            if (i >= length) {
                break;
            }
            const bool isWhite = white[text[i]] != 0;
            if (isWhite && previousWhite) {
                mask.Set(i);
            }
            previousWhite = isWhite;
            ++i;
        }
    }
}

uint64_t MaskedLine::GetLimit(uint32_t flags) const {
    return (flags & TextOptionIgnoreLineEndings) != 0 ? line->GetContentLength() : line->text.size();
}

// Stops at the next unmasked unit or at bound. It must not be called on an iterator that is
// already at the end.
MaskedLine::const_iterator& MaskedLine::const_iterator::operator++() {
    ++position;
    while (position < bound && line->mask.Test(position)) {
        ++position;
    }
    return *this;
}

MaskedLine::const_iterator MaskedLine::begin(uint32_t flags) const {
    uint64_t limit = GetLimit(flags);
    uint64_t first = 0;
    while (first < limit && mask.Test(first)) {
        ++first;
    }
    // Trimming the masked tail makes the last step land exactly on the position end() has. With
    // units 0, 1, 3 and 5 of 6 masked, first is 2 and bound 5, so 2 and 4 are visited. If
    // everything is masked, both equal the limit and the range is empty.
    uint64_t bound = limit;
    while (bound > first && mask.Test(bound - 1)) {
        --bound;
    }
    return const_iterator(first, bound, this, flags);
}

MaskedLine::const_iterator MaskedLine::end(uint32_t flags) const {
    // Repeats the scan of begin(), so loops should keep the result rather than call this at each
    // step.
    uint64_t bound = begin(flags).GetBound();
    return const_iterator(bound, bound, this, flags);
}

// The counts in the records cover unmasked units only, and this maps them back to positions in the
// line. With unit 2 of "ab#cd" masked, a record of 3 units gives [0, 2) and [3, 4) in its own
// state with [2, 3) as Unchanged between them.
void MaskedLine::EmitSpans(const std::vector<ChangeRecord>& records, int side, uint64_t rangeStart,
                           uint64_t rangeEnd, InlineSpanList& list) const {
    rangeEnd = std::min<uint64_t>(rangeEnd, line->text.size());
    uint64_t position = std::min(rangeStart, rangeEnd);
    // Every span appended makes the styles stale, so the style buffer goes.
    auto append = [&list](uint64_t begin, uint64_t end, LineState state) {
        list.spans.push_back(InlineSpan{begin, end, state});
        list.styleBuffer.reset();
    };
    auto skipMasked = [&]() {
        uint64_t skipped = position;
        while (position < rangeEnd && mask.Test(position)) {
            ++position;
        }
        if (position > skipped) {
            append(skipped, position, DiffConstants::Unchanged);
        }
    };
    const int slot = side == 0 ? 0 : 1;
    for (const ChangeRecord& record : records) {
        skipMasked();
        uint64_t remaining = record.count[slot];
        if (remaining == 0) {
            // A record without units on this side leaves an empty span that marks where the other
            // side's units belong.
            append(position, position, record.GetBlockState());
            continue;
        }
        while (remaining > 0) {
            skipMasked();
            if (position >= rangeEnd) {
                break; // records that count more characters than the range holds
            }
            uint64_t taken = position;
            while (remaining > 0 && position < rangeEnd && !mask.Test(position)) {
                ++position;
                --remaining;
            }
            append(taken, position, record.GetBlockState());
        }
    }
    // Masked units behind the last record still get their Unchanged span.
    skipMasked();
}

// Appends to out without clearing it. Since masked units are dropped, offsets in out are not
// offsets in the line.
void MaskedLine::AppendNormalizedText(uint32_t optionFlags, std::u16string& out, uint64_t start,
                                      uint64_t end) const {
    const auto& text = line->text;
    end = std::min<uint64_t>(end, text.size());
    const bool whitespaceAsSpace = (optionFlags & TextOptionCollapseWhitespace) != 0;
    const bool foldCase = (optionFlags & TextOptionIgnoreCase) != 0;
    for (uint64_t i = start; i < end; ++i) {
        if (mask.Test(i)) {
            continue;
        }
        out.push_back(NormalizedUnit(whitespaceAsSpace, foldCase, text[i]));
    }
}

// On success position moves behind the number; on failure position and value are left untouched,
// so the caller can compare the same unit as plain text.
bool MaskedLine::ReadNumber(uint64_t& position, uint64_t limit, double& value) const {
    const LineText& text = line->text;
    limit = std::min<uint64_t>(limit, text.size());
    if (position >= limit) {
        return false;
    }
    std::string token;
    bool hasDot = false;
    bool hasDigit = false;
    size_t exponentAt = std::string::npos;
    bool exponentDigit = false;
    // A masked unit ends the token, so digits on either side of it are not joined. The accepted
    // characters are all ASCII, which makes the cast to char lossless and keeps forms such as
    // "inf" or "0x1" from strtod_l.
    for (uint64_t i = position; i < limit && !mask.Test(i) && token.size() < kTokenLookahead; ++i) {
        char16_t c = text[i];
        if (c == u'-') {
            // A minus may open the number or its exponent; elsewhere it ends the token, so "1-2"
            // yields 1.
            if (!(token.empty() || (exponentAt != std::string::npos && exponentAt + 1 == token.size()))) {
                break;
            }
        } else if (c == u'.') {
            // A second dot, or one in the exponent, ends the token: "1.2.3" yields 1.2.
            if (hasDot || exponentAt != std::string::npos) {
                break;
            }
            hasDot = true;
        } else if (c >= u'0' && c <= u'9') {
            hasDigit = true;
            if (exponentAt != std::string::npos) {
                exponentDigit = true;
            }
        } else if (c == u'e' || c == u'E') {
            if (exponentAt != std::string::npos || !hasDigit) {
                break;
            }
            exponentAt = token.size();
        } else {
            break;
        }
        token.push_back(static_cast<char>(c));
    }
    // An exponent without digits is cut off: "12em" collects "12e" and is read as 12, leaving the
    // "e" to be compared as text.
    if (exponentAt != std::string::npos && !exponentDigit) {
        token.resize(exponentAt);
    }
    if (!hasDigit || token.empty() || token.size() > kLongestNumber) {
        return false;
    }
    char* parsedEnd = nullptr;
    double parsed = strtod_l(token.c_str(), &parsedEnd, ClassicLocale());
    size_t consumed = static_cast<size_t>(parsedEnd - token.c_str());
    if (consumed == 0) {
        return false;
    }
    value = parsed;
    // The token holds one char per unit of text, so the count of consumed chars is also the
    // distance in the line.
    position += consumed;
    return true;
}

// Walks both lines with separate positions, because equal numbers may differ in length: "1.5"
// matches "1.50". Numbers are compared by value, everything else unit by unit.
bool MaskedLine::EqualsWithTolerance(const MaskedLine& other, uint32_t optionFlags, double tolerance) const {
    const uint64_t thisLimit = GetLimit(optionFlags);
    const uint64_t otherLimit = other.GetLimit(optionFlags);
    const bool whitespaceAsSpace = (optionFlags & TextOptionCollapseWhitespace) != 0;
    const bool foldCase = (optionFlags & TextOptionIgnoreCase) != 0;
    uint64_t c = 0;
    uint64_t i = 0;
    // Masked characters are skipped on both lines before every step, at the ends too: characters the
    // options hide (trailing whitespace, say) never make two lines differ.
    for (;;) {
        while (c < thisLimit && mask.Test(c)) {
            ++c;
        }
        while (i < otherLimit && other.mask.Test(i)) {
            ++i;
        }
        if (c >= thisLimit) {
            break;
        }
        // This line still has an unmasked unit and the other has none.
        if (i >= otherLimit) {
            return false;
        }
        double thisValue = 0;
        if (ReadNumber(c, thisLimit, thisValue)) {
            double otherValue = 0;
            // A difference of exactly the tolerance still passes.
            if (!other.ReadNumber(i, otherLimit, otherValue) ||
                std::fabs(thisValue - otherValue) > tolerance) {
                return false;
            }
            // ReadNumber has already advanced both positions.
            continue;
        }
        if (!CharsEqual(whitespaceAsSpace, foldCase, line->text[c], other.line->text[i])) {
            return false;
        }
        ++c;
        ++i;
    }
    // This line is used up, so the two are equal only if the other one is too.
    return i >= otherLimit;
}

void MaskedLine::CollectNumbers(std::vector<NumberToken>& numbers) const {
    const LineText& text = line->text;
    const uint64_t length = line->GetContentLength();
    char16_t previous = 0;
    uint64_t position = 0;
    while (position < length) {
        if (mask.Test(position)) {
            while (position < length && mask.Test(position)) {
                ++position;
            }
            // A letter in front of a masked stretch does not become the prefix of a number behind
            // it.
            previous = 0;
            continue;
        }
        // ReadNumber advances a copy, so position still holds the start for the token.
        uint64_t after = position;
        double value = 0;
        if (ReadNumber(after, length, value)) {
            NumberToken token;
            // The prefix is the letter directly before the number, else 0. "X1.5Y-2" gives 1.5 at
            // [1, 4) with prefix X and -2 at [5, 7) with prefix Y.
            token.prefix = (previous != 0 && u_isalpha(previous)) ? previous : 0;
            token.start = position;
            token.end = after;
            token.value = value;
            numbers.push_back(token);
            previous = 0;
            position = after;
        } else {
            previous = text[position];
            ++position;
        }
    }
}

} // namespace ondrix::konfa::engine
