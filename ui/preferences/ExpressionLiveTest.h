// The live test of an expression rule: its fields text, the rows of its sub-matches, the sample as compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The live test of an expression rule as its editor shows it: which sub-matches the fields text selects,
// the rows of the whole match and of every group with what each matched in the sample, and the sample as
// the text comparison sees it once the rule and the comparison options apply. The result is built with the
// engine's own compiled expression and line mask, so what the editor shows is what a comparison does.

namespace ondrix::konfa {

// Whether the fields text selects row n: row 0 (the whole match) exactly for "*"; row n >= 1 when an item
// "N" or "N-M" of the comma list covers it. Reading stops at the first item that does not start with a
// digit.
bool IsFieldSelected(const std::u16string& fields, size_t row);

// The check rule of the fields list after row `changed` was ticked or cleared: a group row ticked or
// cleared clears or ticks the whole match as the groups need; the whole match cannot be cleared directly,
// and ticking it clears every group.
void ApplyFieldCheckRule(std::vector<bool>& checks, size_t changed);

// The fields text of the checks: the ticked group rows' numbers, ascending, joined by ","; "*" when no group
// row is ticked.
std::u16string FieldsTextFromChecks(const std::vector<bool>& checks);

// What a rule does to the sample line.
enum class LiveTestKind {
    // An expression rule within lines: the selected fields of every match are left out.
    Exclude,
    // A line-pairing rule: only the selected fields of the matches decide the pairing.
    Pairing,
};

struct LiveTestRow {
    std::u16string matched; // what the sub-match covers in the sample; empty when it took no part
    bool checked = false;
};

struct LiveTestResult {
    // False when the expression does not compile: the rows are then not rebuilt.
    bool compiles = false;
    // The matcher gave up on the sample: no rows and no result.
    bool searchGaveUp = false;
    // Row 0 is the whole match, row n group n; a search without a match still lists every group.
    std::vector<LiveTestRow> rows;
    // The fields text written back from the rows' checks.
    std::u16string fields;
    // The sample as the comparison sees it.
    std::u16string result;
};

// Compiles the expression (case-insensitive when ignoreCase), searches the sample for its first match and
// builds the rows, the normalised fields text and the result under the text engine's option flags.
LiveTestResult RunLiveTest(LiveTestKind kind, const std::u16string& expression, const std::u16string& sample,
                           const std::u16string& fields, uint32_t optionFlags, bool ignoreCase);

// Whether the expression compiles under the rules' syntax.
bool ExpressionCompiles(const std::u16string& expression, bool ignoreCase);

} // namespace ondrix::konfa
