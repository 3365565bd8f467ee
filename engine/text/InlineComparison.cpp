// The comparison of two paired lines character by character.
#include "engine/text/InlineComparison.h"

#include "engine/text/CharacterComparison.h"
#include "engine/text/SearchWork.h"
#include "engine/text/TextOptionFlags.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ondrix::konfa::engine {

namespace {

// Thrown by the token equality when its share of the budget is spent.
struct NumberSearchLimitReached {};

// Charges one step per comparison. The exception is the way out of the search from inside a
// predicate that can only answer yes or no; MarkUnmatchedNumbers catches it.
struct TokenEqual {
    const NumberToken* first;
    const NumberToken* second;
    double tolerance;
    SearchStepMeter* meter;

    bool operator()(int32_t x, int32_t y) const {
        if (!meter->Step()) {
            throw NumberSearchLimitReached{};
        }
        // The bound is strict: with a tolerance of 0.5, the values 1.0 and 1.5 do not match, while
        // 1.0 and 1.4 do. Tokens whose prefixes differ never match, however close their values
        // are.
        return first[x].prefix == second[y].prefix && std::fabs(first[x].value - second[y].value) < tolerance;
    }
};

// Turns the half-open ranges that the search reports into one mark per token. It holds references,
// so both vectors must already have their full size when the search starts.
struct TokenMarker {
    std::vector<uint8_t>& first;
    std::vector<uint8_t>& second;
    void MarkFirst(int32_t from, int32_t to) {
        std::fill(first.begin() + from, first.begin() + to, uint8_t{1});
    }
    void MarkSecond(int32_t from, int32_t to) {
        std::fill(second.begin() + from, second.begin() + to, uint8_t{1});
    }
    void Resolved(uint64_t) {}
};

// The exact search over the number tokens: a mark per unmatched token. False when the search needed
// more than its share of the budget; the marks are then meaningless.
bool MarkUnmatchedNumbers(const std::vector<NumberToken>& first, const std::vector<NumberToken>& second,
                          double tolerance, std::vector<uint8_t>& unmatchedFirst,
                          std::vector<uint8_t>& unmatchedSecond, SearchBudget& budget) {
    // The counts are narrowed to int32_t below, so longer lists are turned away first. This is
    // reported as an exhausted budget, just like a search that ran out of steps.
    if (first.size() > static_cast<uint64_t>(kMaxSearchLength) ||
        second.size() > static_cast<uint64_t>(kMaxSearchLength)) {
        budget.exhausted = true;
        return false;
    }
    // The search only sets marks, so every token starts out as matched and stays so unless a range
    // covers it.
    unmatchedFirst.assign(first.size(), 0);
    unmatchedSecond.assign(second.size(), 0);
    const int32_t n = static_cast<int32_t>(first.size());
    const int32_t m = static_cast<int32_t>(second.size());
    // Declared outside the block so that the count outlives the meter and can still be charged to
    // the budget after an exception.
    uint64_t steps = 0;
    bool finished = false;
    {
        // Half the budget at most, so that the character ranges between the numbers keep the other half.
        SearchStepMeter meter(steps, budget.remaining / 2, budget.engine);
        TokenEqual equal{first.data(), second.data(), tolerance, &meter};
        TokenMarker marker{unmatchedFirst, unmatchedSecond};
        try {
            ScanProgressInfo scan;
            scan.Reserve(0, n, 0, m);
            MarkUnmatchedOf(0, n, 0, m, equal, scan, -1, true, marker);
            finished = true;
        } catch (const NumberSearchLimitReached&) {
            budget.exhausted = true;
        }
    }
    // Reached on both outcomes: an abandoned search is charged for its steps as well.
    budget.Spend(steps);
    return finished;
}

// Walks the runs of the number pass and reports the text around and between the numbers.
class NumberRunReporter {
public:
    // Both token vectors are kept by reference and must outlive the reporter.
    NumberRunReporter(const std::vector<NumberToken>& first, const std::vector<NumberToken>& second,
                      CharRangeCallback range, CharSpanCallback span)
        : m_first(first), m_second(second), m_range(range), m_span(span) {}

    // Cuts the two mark vectors into alternating runs: matched on both sides (kind 0) or all consecutive
    // unmatched tokens of each side (1 both, 3 first only, 2 second only).
    void EmitNumberRuns(const std::vector<uint8_t>& unmatchedFirst,
                        const std::vector<uint8_t>& unmatchedSecond) {
        // Marks {0,1,0} and {0,0} give three runs: one token matched on each side, then the middle
        // token of the first side as Removed, then one more matched pair. Unmatched tokens are
        // taken before matched ones at every position, so neighbouring removals and insertions
        // merge into one Changed run.
        const size_t n = m_first.size();
        const size_t m = m_second.size();
        size_t i = 0;
        size_t j = 0;
        while (i < n || j < m) {
            size_t a = 0;
            size_t b = 0;
            while (i + a < n && unmatchedFirst[i + a] != 0) {
                ++a;
            }
            while (j + b < m && unmatchedSecond[j + b] != 0) {
                ++b;
            }
            if (a != 0 || b != 0) {
                LineState kind = a != 0 && b != 0 ? DiffConstants::Changed
                                 : a != 0         ? DiffConstants::Removed
                                                  : DiffConstants::Inserted;
                ReportNumberRun(kind, i, a, j, b);
                i += a;
                j += b;
                continue;
            }
            size_t k = 0;
            // The first mark on either side ends the run. Within it, the k-th tokens of both sides
            // are partners, so i and j advance together.
            while (i + k < n && j + k < m && unmatchedFirst[i + k] == 0 && unmatchedSecond[j + k] == 0) {
                ++k;
            }
            if (k == 0) {
                break; // a matched token without a partner: the rest goes to the range callback
            }
            ReportNumberRun(DiffConstants::Unchanged, i, k, j, k);
            i += k;
            j += k;
        }
    }

    // The character offsets up to which each line has been reported. CompareMaskedLines reads them
    // after the runs to find where the remaining text begins.
    uint64_t doneFirst = 0;
    uint64_t doneSecond = 0;

private:
    // Token by token, the k-th of each side together; a side whose tokens are used up stays where it is.
    void ReportNumberRun(LineState kind, size_t i, size_t a, size_t j, size_t b) {
        // For a token at 3 to 5 in both lines, with nothing reported yet, the gap 0 to 3 goes to
        // the range callback, then 3 to 5 is reported as the token, and both offsets end at 5. In
        // a run of two tokens against one, the second step has an empty range on the shorter side.
        const size_t count = std::max(a, b);
        for (size_t k = 0; k < count; ++k) {
            const uint64_t startA = k < a ? m_first[i + k].start : doneFirst;
            const uint64_t endA = k < a ? m_first[i + k].end : doneFirst;
            const uint64_t startB = k < b ? m_second[j + k].start : doneSecond;
            const uint64_t endB = k < b ? m_second[j + k].end : doneSecond;
            // Text in front of the token must go out first, so that spans arrive in ascending
            // order. A gap on one side alone is enough; the other side then passes an empty range.
            if (startA != doneFirst || startB != doneSecond) {
                m_range(doneFirst, startA, doneSecond, startB);
                doneFirst = startA;
                doneSecond = startB;
            }
            // Changed tokens are compared by character, so digits they share can still show as
            // equal. An Unchanged token is reported whole, even if the two numbers are written
            // differently, because the tolerance has already decided the match.
            if (kind == DiffConstants::Changed) {
                m_range(doneFirst, endA, doneSecond, endB);
            } else {
                m_span(doneFirst, endA, doneSecond, endB, kind, true);
            }
            doneFirst = endA;
            doneSecond = endB;
        }
    }

    const std::vector<NumberToken>& m_first;
    const std::vector<NumberToken>& m_second;
    CharRangeCallback m_range;
    CharSpanCallback m_span;
};

} // namespace

void CompareMaskedLines(const MaskedLine& first, const MaskedLine& second, uint32_t optionFlags,
                        double tolerance, CharRangeCallback range, CharSpanCallback span,
                        SearchBudget& budget) {
    // When line endings are ignored, the comparison stops at the content length and the endings
    // are left for the last span call. Otherwise both lengths of a line are the same.
    const bool ignoreLineEndings = (optionFlags & TextOptionIgnoreLineEndings) != 0;
    const uint64_t fullA = first.line->text.size();
    const uint64_t fullB = second.line->text.size();
    const uint64_t lenA = ignoreLineEndings ? first.line->GetContentLength() : fullA;
    const uint64_t lenB = ignoreLineEndings ? second.line->GetContentLength() : fullB;
    uint64_t doneA = 0;
    uint64_t doneB = 0;

    if ((optionFlags & TextOptionNumericTolerance) != 0) {
        std::vector<NumberToken> tokensA;
        std::vector<NumberToken> tokensB;
        first.CollectNumbers(tokensA);
        second.CollectNumbers(tokensB);
        std::vector<uint8_t> unmatchedA;
        std::vector<uint8_t> unmatchedB;
        // Without an answer from the search the numbers are compared as characters, like the rest.
        if (MarkUnmatchedNumbers(tokensA, tokensB, tolerance, unmatchedA, unmatchedB, budget)) {
            // The reporter has to finish before its offsets are read; they tell how much of each
            // line the number pass has covered.
            NumberRunReporter reporter(tokensA, tokensB, range, span);
            reporter.EmitNumberRuns(unmatchedA, unmatchedB);
            doneA = reporter.doneFirst;
            doneB = reporter.doneSecond;
        }
    }

    // Without the numeric option, or when the number search gave up, both offsets are still 0 and
    // this call covers the whole content.
    if (doneA != lenA || doneB != lenB) {
        range(doneA, lenA, doneB, lenB);
    }
    // Ignored line endings are shown as unchanged but kept out of the counts. When they are not
    // ignored, both ranges are empty here and the call adds nothing.
    span(lenA, fullA, lenB, fullB, DiffConstants::Unchanged, !ignoreLineEndings);
}

// Trims the equal characters from both ends and reports what is left in the middle as a single
// change. For "abcXd" and "abcYZd", four pairs match and count 8; the middle is 3 to 4 against 3
// to 5 and counts 3 as changed.
void CompareCharRangeSimply(uint32_t optionFlags, uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1,
                            const MaskedLine& first, const MaskedLine& second, CharCountCallback count,
                            LineSpanCallback firstSpan, LineSpanCallback secondSpan) {
    const auto& textA = first.line->text;
    const auto& textB = second.line->text;
    // The ends are clamped before the starts, so that a0 <= a1 and b0 <= b1 hold afterwards. The
    // unsigned subtractions below depend on it.
    a1 = std::min<uint64_t>(a1, textA.size());
    b1 = std::min<uint64_t>(b1, textB.size());
    a0 = std::min(a0, a1);
    b0 = std::min(b0, b1);
    const bool whitespaceAsSpace = (optionFlags & TextOptionCollapseWhitespace) != 0;
    const bool foldCase = (optionFlags & TextOptionIgnoreCase) != 0;

    uint64_t p = a0;
    uint64_t r = b0;
    for (;;) {
        // Masked characters are stepped over on each side separately, so they neither break the
        // match nor add to the count. The two offsets may therefore drift apart.
        while (p < a1 && first.IsMasked(p)) {
            ++p;
        }
        while (r < b1 && second.IsMasked(r)) {
            ++r;
        }
        if (p == a1 || r == b1 || !CharsEqual(whitespaceAsSpace, foldCase, textA[p], textB[r])) {
            break;
        }
        ++p;
        ++r;
        count(2, 0);
    }
    uint64_t q = a1;
    uint64_t s = b1;
    // The backward pass stops at p and r, so no character is matched twice. With "aa" and "aaa"
    // the forward pass uses up the first line, this pass is skipped, and one inserted character
    // remains.
    if (p < q && r < s) {
        for (;;) {
            while (q > p && first.IsMasked(q - 1)) {
                --q;
            }
            while (s > r && second.IsMasked(s - 1)) {
                --s;
            }
            if (q == p || s == r || !CharsEqual(whitespaceAsSpace, foldCase, textA[q - 1], textB[s - 1])) {
                break;
            }
            --q;
            --s;
            count(2, 0);
        }
    }

    if (p > a0) {
        firstSpan(a0, p, DiffConstants::Unchanged);
    }
    if (r > b0) {
        secondSpan(b0, r, DiffConstants::Unchanged);
    }
    // Both lines get a span even when one middle is empty; the zero-length span then keeps the
    // position at which the other line has extra text.
    if (p != q || r != s) {
        const bool both = p != q && r != s;
        firstSpan(p, q, both ? DiffConstants::Changed : DiffConstants::Removed);
        secondSpan(r, s, both ? DiffConstants::Changed : DiffConstants::Inserted);
        count(0, (q - p) + (s - r));
    }
    if (a1 > q) {
        firstSpan(q, a1, DiffConstants::Unchanged);
    }
    if (b1 > s) {
        secondSpan(s, b1, DiffConstants::Unchanged);
    }
}

// Returns false when the step limit is reached or the engine reports errors. Records and both
// counters are written only after these checks, so a caller can fall back to another method
// without undoing anything.
bool CompareNormalizedRanges(uint32_t optionFlags, const std::u16string& first, const std::u16string& second,
                             SearchBudget& budget, ChangeList& records, uint64_t& matched,
                             uint64_t& changed) {
    // Only the case option is passed on, since the texts arrive already normalized under the other
    // options.
    DiffCharLines engine(optionFlags & TextOptionIgnoreCase);
    engine.advisor = budget.engine != nullptr ? budget.engine->advisor : nullptr;
    engine.searchStepLimit = budget.remaining;
    engine.Compare(first.data(), first.size(), second.data(), second.size());
    // Charged before the result is examined, so that a failed comparison also reduces what later
    // ranges of the same line pair may use.
    budget.Spend(engine.GetSearchSteps());
    if (engine.IsSearchLimitReached()) {
        budget.exhausted = true;
        return false;
    }
    if (!engine.GetErrors(-1).empty()) {
        return false;
    }
    records = std::move(engine.changes[0]);
    // Both sides are added up: an Unchanged record with 3 characters on each side adds 6 to
    // matched.
    for (const ChangeRecord& record : records) {
        (record.GetBlockState() == DiffConstants::Unchanged ? matched : changed) +=
            record.count[0] + record.count[1];
    }
    return true;
}

void CompareCharRangeForDisplay(uint32_t optionFlags, const MaskedLine& first, const MaskedLine& second,
                                uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1, LinePairSpans& result) {
    // The detailed comparison needs its option, a combined length strictly below the limit and
    // some budget left. If one of these is missing, the range goes straight to the simple
    // comparison, which takes nothing from the budget.
    if ((optionFlags & TextOptionDetailedInlineChanges) != 0 &&
        (a1 - a0) + (b1 - b0) < kCharacterEngineRangeLimit && result.budget.remaining > 0) {
        std::u16string textA;
        std::u16string textB;
        first.AppendNormalizedText(optionFlags, textA, a0, a1);
        second.AppendNormalizedText(optionFlags, textB, b0, b1);
        ChangeList records;
        if (CompareNormalizedRanges(optionFlags, textA, textB, result.budget, records, result.matched,
                                    result.changed)) {
            // The records refer to the normalized texts, so each line turns its own side of them
            // into spans for the original range.
            first.EmitSpans(records, 0, a0, a1, result.first);
            second.EmitSpans(records, 1, b0, b1, result.second);
            return;
        }
        // An unfinished comparison gives no spans: the range is compared simply instead.
    }
    CompareCharRangeSimply(
        optionFlags, a0, a1, b0, b1, first, second,
        [&result](uint64_t matched, uint64_t changed) {
            result.matched += matched;
            result.changed += changed;
        },
        [&result](uint64_t start, uint64_t end, LineState state) {
            result.first.spans.push_back(InlineSpan{start, end, state});
        },
        [&result](uint64_t start, uint64_t end, LineState state) {
            result.second.spans.push_back(InlineSpan{start, end, state});
        });
}

LinePairSpans CompareMaskedLinesForDisplay(const MaskedLine& first, const MaskedLine& second,
                                           uint32_t optionFlags, double tolerance, double costThreshold,
                                           const Abandonable* engine) {
    LinePairSpans result;
    // One budget serves the number search and all character ranges of this pair, so it is set up
    // before the comparison starts.
    result.budget.engine = engine;
    CompareMaskedLines(
        first, second, optionFlags, tolerance,
        [&](uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) {
            CompareCharRangeForDisplay(optionFlags, first, second, a0, a1, b0, b1, result);
        },
        [&result](uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1, LineState state, bool count) {
            const bool oneSided = state == DiffConstants::Inserted || state == DiffConstants::Removed;
            // Empty ranges are dropped, except for one-sided states. A number removed at 3 to 5
            // thus also leaves a zero-length span in the second line, at the position reached
            // there.
            if (a0 != a1 || oneSided) {
                result.first.spans.push_back(InlineSpan{a0, a1, state});
            }
            if (b0 != b1 || oneSided) {
                result.second.spans.push_back(InlineSpan{b0, b1, state});
            }
            if (count) {
                (state == DiffConstants::Unchanged ? result.matched : result.changed) +=
                    (a1 - a0) + (b1 - b0);
            }
        },
        result.budget);

    // With 3 changed characters out of 11 unmasked ones the ratio is about 0.27, so a threshold of
    // 0.5 keeps the detailed spans. Lines without unmasked characters get a ratio of 0 instead of
    // a division by zero.
    const uint64_t characters = first.CountUnmasked() + second.CountUnmasked();
    const double ratio =
        characters == 0 ? 0.0 : static_cast<double>(result.changed) / static_cast<double>(characters);
    // The comparison includes equality, so a threshold of 0 replaces the spans of identical lines
    // too. The spans collected so far are discarded, but the matched and changed counts stay as
    // they are.
    if (ratio >= costThreshold) {
        result.first.spans.assign(1, InlineSpan{0, first.line->text.size(), DiffConstants::Removed});
        result.second.spans.assign(1, InlineSpan{0, second.line->text.size(), DiffConstants::Inserted});
    }
    return result;
}

// A pairing line is built with whitespace collapsed and without column ranges, and include
// expressions may have been applied to it. It can stand in for the display line only where none of
// this makes a difference.
bool PairingLineServesForDisplay(const InlineComparisonContext& context, const MaskedLine& pairing) {
    return (context.optionFlags & TextOptionCollapseWhitespace) != 0 && !pairing.pairingMatched &&
           (context.columnRanges == nullptr || context.columnRanges->empty());
}

// Tries the prepared line, then the pairing line, and builds a new one last. Only in that last
// case does the holder own the result, so the caller must keep it alive as long as the reference
// is used.
const MaskedLine& GetDisplayMaskedLine(const InlineComparisonContext& context, int side, uint64_t line,
                                       std::unique_ptr<MaskedLine>& holder, const MaskedLine* pairing) {
    const Line& text = context.lines[side]->At(line);
    const std::vector<MaskedLine>* prepared = context.preparedLines[side];
    // The address check makes sure that the prepared entry was made from this very Line object and
    // not merely stored under the same index.
    if (prepared != nullptr && line < prepared->size() && (*prepared)[line].line == &text) {
        return (*prepared)[line];
    }
    // Masking a line reads all of it: a minified file's single line is megabytes long.
    if (pairing != nullptr && pairing->line == &text && PairingLineServesForDisplay(context, *pairing)) {
        return *pairing;
    }
    static const ExpressionList kNoExpressions;
    static const ColumnRangeList kNoColumns;
    holder = std::make_unique<MaskedLine>(
        context.optionFlags, text, context.ignoreExpressions ? *context.ignoreExpressions : kNoExpressions,
        context.columnRanges ? *context.columnRanges : kNoColumns);
    return *holder;
}

// Collapses whitespace whatever the options say and leaves out the column ranges.
// PairingLineServesForDisplay relies on both, so a change here must be matched there.
MaskedLine BuildPairingMaskedLine(const InlineComparisonContext& context, const Line& line) {
    static const ExpressionList kNoExpressions;
    MaskedLine masked(context.optionFlags | TextOptionCollapseWhitespace, line,
                      context.ignoreExpressions ? *context.ignoreExpressions : kNoExpressions);
    if (context.pairingExpressions) {
        masked.ApplyIncludeExpressions(*context.pairingExpressions);
    }
    return masked;
}

SearchBudget CompareLinePairInline(const InlineComparisonContext& context, uint64_t firstLine,
                                   uint64_t secondLine, const MaskedLine* firstPairing,
                                   const MaskedLine* secondPairing) {
    // The holders are declared before the references because these may point into them, and they
    // must last until the comparison is done.
    std::unique_ptr<MaskedLine> firstHolder;
    std::unique_ptr<MaskedLine> secondHolder;
    const MaskedLine& first = GetDisplayMaskedLine(context, 0, firstLine, firstHolder, firstPairing);
    const MaskedLine& second = GetDisplayMaskedLine(context, 1, secondLine, secondHolder, secondPairing);
    LinePairSpans result = CompareMaskedLinesForDisplay(
        first, second, context.optionFlags, context.numericTolerance, context.costThreshold, context.engine);
    // The first argument is the index of the opposite side: lines of side 0 store their spans
    // under 1, and lines of side 1 under 0.
    context.lines[0]->At(firstLine).SetInlineSpans(1, result.first);
    context.lines[1]->At(secondLine).SetInlineSpans(0, result.second);
    return result.budget;
}

} // namespace ondrix::konfa::engine
