// Compiled regular expressions: searching a text, sub-matches and bad expressions.
#pragma once

#include "foundation/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ondrix::konfa::engine {

// Syntax flags of a compiled expression. 0 is the Perl syntax the rule lists use.
enum : uint32_t {
    RegexSyntaxPerl = 0,
    RegexCaseInsensitive = 0x100000,
};

// The most states one search of a pattern may visit before the matcher gives up on it.
constexpr std::ptrdiff_t kMaxSearchStates = 4000000;

// The states a search of a pattern of patternLength characters over textLength characters may visit:
// the greater of 100,000 + N·S² and 100,000 + N² (N the text's length, S the pattern's), at most
// kMaxSearchStates. Short lines give a hopeless pattern up far sooner than long ones.
std::ptrdiff_t SearchStateBudget(size_t textLength, size_t patternLength);

// The steps Boost's parser may take for each character of a pattern, beyond a fixed 100,000: sound
// patterns take one or two, so only a parser that goes round in circles reaches the budget.
constexpr std::ptrdiff_t kCompileStepsPerCharacter = 256;

// The steps a compile of a pattern of patternLength characters may take before it is refused.
std::ptrdiff_t CompileStepBudget(size_t patternLength);

// A pattern that does not compile, or a search that the matcher gave up (a pattern too complex for the
// text it searched). The detail text names the pattern and the reason.
class BadExpression : public base::Win32Exception {
public:
    BadExpression(std::u16string pattern, std::u16string reason);

    const std::u16string& GetPattern() const { return pattern; }
    const std::u16string& GetReason() const { return reason; }

private:
    std::u16string pattern;
    std::u16string reason;
};

// One sub-match of a match: positions into the searched text; `matched` is false for a group that did
// not take part in the match (its positions are then meaningless).
struct SubMatch {
    const char16_t* first = nullptr;
    const char16_t* second = nullptr;
    bool matched = false;
};

// Receives the matches of one search in order; index 0 is the whole match, 1 the first group, ...
class MatchProcessor {
public:
    virtual ~MatchProcessor() = default;
    // Returns whether the search goes on.
    virtual bool OnMatch(const std::vector<SubMatch>& match) = 0;
};

// A compiled regular expression over UTF-16 text. Copies share the compiled form, which is immutable and
// may be searched from several threads at once. Unpaired surrogates in the pattern or the text are
// taken as characters of their own, so every text can be searched.
class RegularExpr {
public:
    // Compiles the pattern (up to its first NUL); raises BadExpression when it does not compile or when
    // the compile takes more steps than its budget (CompileStepBudget).
    RegularExpr(const char16_t* pattern, uint32_t syntaxFlags);
    RegularExpr(const RegularExpr& other) = default;
    RegularExpr& operator=(const RegularExpr& other) = default;
    ~RegularExpr();

    const std::u16string& GetPattern() const;
    uint32_t GetSyntaxFlags() const;
    // The number of marked sub-expressions (groups), the whole match not counted.
    size_t GetMarkCount() const;

    // Hands every match in [first, last) to the processor, each search starting where the previous match
    // ended. Returns false when the processor stopped the search. A matcher that gives up (the
    // pattern's complexity limits for this text) raises BadExpression; matches already handed on stay.
    bool Search(const char16_t* first, const char16_t* last, MatchProcessor& processor) const;

    // Whether the pattern matches somewhere in [first, last); BadExpression as for Search.
    bool Matches(const char16_t* first, const char16_t* last) const;

    // The first reason a search of this expression (or of a copy) gave up, kept so that a comparison
    // that carries on without the expression's matches can tell the user; empty when none did.
    std::u16string GetMatchFailure() const;
    void RecordMatchFailure(const std::u16string& reason) const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl;
};

} // namespace ondrix::konfa::engine
