// The live test of an expression rule: its fields text, the rows of its sub-matches, the sample as compared.
#include "ui/preferences/ExpressionLiveTest.h"

#include "engine/rules/Expression.h"
#include "engine/rules/MaskedLine.h"
#include "engine/rules/RegularExpr.h"
#include "engine/text/LineStore.h"

#include <memory>
#include <string>

namespace ondrix::konfa {

namespace {

using engine::BadExpression;
using engine::RegularExpr;
using engine::SubMatch;

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The number at the position (moved past it); saturates rather than wrapping on absurdly long digit runs.
size_t ReadNumber(const std::u16string& text, size_t& position) {
    size_t value = 0;
    while (position < text.size() && IsDigit(text[position])) {
        size_t digit = static_cast<size_t>(text[position] - u'0');
        // The bound is tested before multiplying, so the product cannot wrap. Once the value is
        // SIZE_MAX it exceeds the bound for every further digit and stays there, while the
        // position still moves past the whole run.
        value = value > (SIZE_MAX - digit) / 10 ? SIZE_MAX : value * 10 + digit;
        ++position;
    }
    return value;
}

// Takes the first match's sub-matches and stops the search.
class FirstMatch : public engine::MatchProcessor {
public:
    bool OnMatch(const std::vector<SubMatch>& match) override {
        found = match;
        matched = true;
        return false;
    }
    std::vector<SubMatch> found;
    bool matched = false;
};

uint32_t SyntaxFlags(bool ignoreCase) {
    return ignoreCase ? engine::RegexCaseInsensitive : engine::RegexSyntaxPerl;
}

} // namespace

// Walks the comma list item by item. For "1,3-5" and row 4, the first item reads 1 and has no dash
// before its comma, so it covers row 1 alone; the second reads 3 and then 5, and covers the row.
bool IsFieldSelected(const std::u16string& fields, size_t row) {
    if (row == 0)
        return fields == u"*";
    size_t position = 0;
    while (position < fields.size() && IsDigit(fields[position])) {
        size_t first = ReadNumber(fields, position);
        size_t last = first;
        size_t comma = fields.find(u',', position);
        size_t dash = fields.find(u'-', position);
        // A dash found beyond the next comma belongs to a later item, so this one is a single
        // number.
        if (dash != std::u16string::npos && (comma == std::u16string::npos || dash < comma)) {
            size_t after = dash + 1;
            last = ReadNumber(fields, after);
        }
        if (row >= first && row <= last)
            return true;
        if (comma == std::u16string::npos)
            return false;
        position = comma + 1;
    }
    return false;
}

// The checks arrive with the changed row already in its new state. Ticking group 2 while the whole
// match is ticked gives 1,0,1 and ends as 0,0,1; clearing it again leaves no group ticked, so the
// whole match comes back.
void ApplyFieldCheckRule(std::vector<bool>& checks, size_t changed) {
    if (checks.empty() || changed >= checks.size())
        return;
    if (changed >= 1) {
        bool anyGroup = false;
        for (size_t i = 1; i < checks.size(); ++i)
            anyGroup = anyGroup || checks[i];
        checks[0] = !anyGroup;
        return;
    }
    if (!checks[0]) {
        checks[0] = true;
        return;
    }
    for (size_t i = 1; i < checks.size(); ++i)
        checks[i] = false;
}

// Ranges are not written back as ranges: checks that were read from "1-3" give "1,2,3".
std::u16string FieldsTextFromChecks(const std::vector<bool>& checks) {
    std::u16string text;
    for (size_t i = 1; i < checks.size(); ++i) {
        if (!checks[i])
            continue;
        if (!text.empty())
            text += u',';
        std::string number = std::to_string(i);
        // The digits are plain ASCII, so each char widens to the same character in UTF-16.
        text.append(number.begin(), number.end());
    }
    return text.empty() ? std::u16string(u"*") : text;
}

bool ExpressionCompiles(const std::u16string& expression, bool ignoreCase) {
    try {
        RegularExpr compiled(expression.c_str(), SyntaxFlags(ignoreCase));
        return true;
    } catch (const BadExpression&) {
        return false;
    }
}

LiveTestResult RunLiveTest(LiveTestKind kind, const std::u16string& expression, const std::u16string& sample,
                           const std::u16string& fields, uint32_t optionFlags, bool ignoreCase) {
    LiveTestResult test;
    // Shared with the rule built below, so that a failure the matcher records while masking can be
    // read back through this pointer.
    std::shared_ptr<RegularExpr> regex;
    try {
        regex = std::make_shared<RegularExpr>(expression.c_str(), SyntaxFlags(ignoreCase));
    } catch (const BadExpression&) {
        // The caller's fields text goes back as it came, since without rows there is nothing to
        // normalise it against.
        test.fields = fields;
        return test;
    }
    test.compiles = true;
    const char16_t* first = sample.data();
    const char16_t* last = first + sample.size();
    FirstMatch match;
    try {
        regex->Search(first, last, match);
    } catch (const BadExpression&) {
        test.searchGaveUp = true;
        test.fields = fields;
        return test;
    }
    // Without a match the row count comes from the expression's groups plus one for the whole
    // match, so fields can still be chosen.
    size_t rowCount = match.matched ? match.found.size() : regex->GetMarkCount() + 1;
    for (size_t n = 0; n < rowCount; ++n) {
        LiveTestRow row;
        if (match.matched && match.found[n].matched)
            row.matched.assign(match.found[n].first, match.found[n].second);
        row.checked = IsFieldSelected(fields, n);
        test.rows.push_back(std::move(row));
    }
    if (test.rows.empty())
        test.rows.emplace_back();
    // Without groups the whole match is the one possible choice. Fields text "2" left over from an
    // expression that had groups thus becomes "*" below.
    if (test.rows.size() == 1)
        test.rows[0].checked = true;
    std::vector<bool> checks;
    for (const LiveTestRow& row : test.rows)
        checks.push_back(row.checked);
    test.fields = FieldsTextFromChecks(checks);

    engine::Line line(sample, 0);
    engine::ExpressionList rule{engine::Expression(regex, checks)};
    try {
        std::unique_ptr<engine::MaskedLine> masked;
        if (kind == LiveTestKind::Exclude) {
            masked = std::make_unique<engine::MaskedLine>(optionFlags, line, rule);
        } else {
            // Pairing starts from a mask without exclusions and then applies the rule as an
            // include, where Exclude hands the same rule to the constructor.
            masked = std::make_unique<engine::MaskedLine>(optionFlags, line, engine::ExpressionList{});
            masked->ApplyIncludeExpressions(rule);
        }
        masked->AppendNormalizedText(optionFlags, test.result, 0, sample.size());
    } catch (const BadExpression&) {
        test.rows.clear();
        test.searchGaveUp = true;
        test.result.clear();
    }
    // A matcher that gave up while masking leaves its reason with the expression instead of raising.
    if (!regex->GetMatchFailure().empty()) {
        // Rows already built are dropped, so the caller sees the same empty state as when the
        // first search gave up. The fields text keeps its normalised form.
        test.rows.clear();
        test.searchGaveUp = true;
        test.result.clear();
    }
    return test;
}

} // namespace ondrix::konfa
