// A compiled rule.
#pragma once

#include "engine/rules/CharacterMask.h"
#include "engine/rules/RegularExpr.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace ondrix::base {
class ByteStream;
}

namespace ondrix::konfa::engine {

// A compiled rule: the expression and which of its sub-matches it selects (index 0 the whole match, 1
// the first group, ...). Copies share the compiled expression. An expression without a compiled form
// matches nothing.
class Expression {
public:
    Expression() = default;
    Expression(std::shared_ptr<RegularExpr> regex, std::vector<bool> fields);
    virtual ~Expression() = default;
    Expression(const Expression&) = default;
    Expression& operator=(const Expression&) = default;

    // Stores or loads: the pattern (empty without a compiled form), the syntax flags and the field
    // list. Loading compiles the stored pattern; one that does not compile raises BadExpression.
    base::ByteStream& Serialize(base::ByteStream& archive);

    // Hands every match in [first, last) to the processor. A matcher that gives up ends this
    // expression's search: the reason is recorded with the expression (GetMatchFailure) and false
    // returned; matches handed on before stay.
    bool Search(const char16_t* first, const char16_t* last, MatchProcessor& processor) const;

    // Why a search of this expression gave up, for the comparison to report; empty when none did.
    std::u16string GetMatchFailure() const;

    std::shared_ptr<RegularExpr> regex;
    std::vector<bool> fields;
};

using ExpressionList = std::list<Expression>;

// The field-list syntax of rules: "*" selects the whole match; otherwise items N or N-M separated by
// ',' select sub-matches N (to M). An empty result selects the whole match.
std::vector<bool> ParseFieldList(const std::u16string& text);

// Marks, in a mask, the characters of the selected sub-matches of every match. Bit i is the character
// at offset i from the searched text's start.
class rangeExcludeMatchFn : public MatchProcessor {
public:
    rangeExcludeMatchFn(const char16_t* start, CharacterMask& mask, const std::vector<bool>& fields)
        : start(start), mask(mask), fields(fields) {}

    bool OnMatch(const std::vector<SubMatch>& match) override;

protected:
    const char16_t* start;
    CharacterMask& mask;
    const std::vector<bool>& fields;
};

// As rangeExcludeMatchFn, and remembers that the expression matched.
class rangeIncludeMatchFn : public rangeExcludeMatchFn {
public:
    using rangeExcludeMatchFn::rangeExcludeMatchFn;

    bool OnMatch(const std::vector<SubMatch>& match) override;

    bool matched = false;
};

} // namespace ondrix::konfa::engine
