// Our iterator is bidirectional, so Boost cannot measure the text and would give every search its flat
// state count. We give each search the budget Boost's matcher computes for text it can measure (the
// greater of k + N·S² and k + N², N the text's length and S the pattern's), capped at kMaxSearchStates:
// a hopeless pattern on a short line gives up within a millisecond or two instead of running to the
// cap, and long lines keep the cap, which ends such a search within milliseconds and is far above what
// sensible patterns need on lines of the soft line-break length.
#include <cstddef>

namespace ondrix::konfa::engine::regexdetail {
std::ptrdiff_t CurrentSearchStates() noexcept;
}
#define BOOST_REGEX_MAX_STATE_COUNT (::ondrix::konfa::engine::regexdetail::CurrentSearchStates())

#include "engine/rules/RegularExpr.h"

#include "foundation/MessageFormatter.h"

#include <boost/regex.hpp>
#include <boost/regex/icu.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <mutex>
#include <new>
#include <stdexcept>

namespace ondrix::konfa::engine {

namespace regexdetail {

namespace {
thread_local std::ptrdiff_t searchStates = kMaxSearchStates;
}

std::ptrdiff_t CurrentSearchStates() noexcept {
    return searchStates;
}

// Sets the running thread's budget for the searches made while it lives (searches may nest: a
// processor may search again).
class SearchStatesScope {
public:
    explicit SearchStatesScope(std::ptrdiff_t states) : saved(searchStates) { searchStates = states; }
    ~SearchStatesScope() { searchStates = saved; }
    SearchStatesScope(const SearchStatesScope&) = delete;
    SearchStatesScope& operator=(const SearchStatesScope&) = delete;

private:
    std::ptrdiff_t saved;
};

namespace {
// The steps the parser may still take in the compile running on this thread.
thread_local std::ptrdiff_t compileSteps = 0;
} // namespace

// Ends a compile whose parser took every step its budget allows.
class CompileStepsExhausted : public std::runtime_error {
public:
    CompileStepsExhausted()
        : std::runtime_error("compiling it takes more steps than an expression of its length may take") {}
};

// Boost's parser asks the traits what each character means at every step it takes, and only the parser
// asks these two questions; counting them bounds a compile, so a parser that goes round for good (the
// library's own fault on some patterns) ends in a refusal rather than holding its thread.
class BoundedTraits : public boost::icu_regex_traits {
public:
    boost::regex_constants::syntax_type syntax_type(char_type c) const {
        TakeStep();
        return icu_regex_traits::syntax_type(c);
    }
    boost::regex_constants::escape_syntax_type escape_syntax_type(char_type c) const {
        TakeStep();
        return icu_regex_traits::escape_syntax_type(c);
    }

private:
    static void TakeStep() {
        if (--compileSteps < 0) {
            throw CompileStepsExhausted();
        }
    }
};

// Gives the running thread's compile its budget of steps.
class CompileStepsScope {
public:
    explicit CompileStepsScope(std::ptrdiff_t steps) : saved(compileSteps) { compileSteps = steps; }
    ~CompileStepsScope() { compileSteps = saved; }
    CompileStepsScope(const CompileStepsScope&) = delete;
    CompileStepsScope& operator=(const CompileStepsScope&) = delete;

private:
    std::ptrdiff_t saved;
};

} // namespace regexdetail

std::ptrdiff_t CompileStepBudget(size_t patternLength) {
    constexpr size_t kBase = 100000;
    constexpr size_t kMost = static_cast<size_t>(PTRDIFF_MAX);
    const size_t perCharacter = static_cast<size_t>(kCompileStepsPerCharacter);
    if (patternLength > (kMost - kBase) / perCharacter) {
        return PTRDIFF_MAX;
    }
    return static_cast<std::ptrdiff_t>(kBase + patternLength * perCharacter);
}

std::ptrdiff_t SearchStateBudget(size_t textLength, size_t patternLength) {
    constexpr std::ptrdiff_t k = 100000;
    constexpr auto cap = static_cast<size_t>(kMaxSearchStates);
    const size_t n = std::max<size_t>(textLength, 1);
    const size_t s = std::max<size_t>(patternLength, 1);
    auto product = [](size_t a, size_t b) { return a != 0 && b > cap / a ? cap : a * b; };
    const size_t byPattern = product(product(s, s), n);
    const size_t byText = product(n, n);
    const size_t states = std::min(cap, std::max(byPattern, byText) + static_cast<size_t>(k));
    return static_cast<std::ptrdiff_t>(states);
}

namespace {

constexpr uint32_t kInvalidArgument = 0x80070057; // E_INVALIDARG
constexpr size_t kPatternPadding = 4;

// Walks UTF-16 text by code points for the matcher. Unlike Boost's own converter it never throws: an
// unpaired surrogate is one code point of its own value, so a damaged line is still searched and
// every match maps back to exact unit offsets.
class CodePointIterator {
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = UChar32;
    using difference_type = std::ptrdiff_t;
    using pointer = const UChar32*;
    using reference = UChar32;

    CodePointIterator() = default;
    CodePointIterator(const char16_t* position, const char16_t* begin, const char16_t* end)
        : position(position), begin(begin), end(end) {}

    const char16_t* base() const { return position; }

    UChar32 operator*() const {
        char16_t unit = *position;
        if (IsLead(unit) && position + 1 < end && IsTrail(position[1])) {
            return 0x10000 + ((static_cast<UChar32>(unit) - 0xD800) << 10) + (position[1] - 0xDC00);
        }
        return unit;
    }
    CodePointIterator& operator++() {
        if (IsLead(*position) && position + 1 < end && IsTrail(position[1])) {
            position += 2;
        } else {
            ++position;
        }
        return *this;
    }
    CodePointIterator operator++(int) {
        CodePointIterator old = *this;
        ++*this;
        return old;
    }
    CodePointIterator& operator--() {
        --position;
        if (IsTrail(*position) && position > begin && IsLead(position[-1])) {
            --position;
        }
        return *this;
    }
    CodePointIterator operator--(int) {
        CodePointIterator old = *this;
        --*this;
        return old;
    }
    bool operator==(const CodePointIterator& other) const { return position == other.position; }
    bool operator!=(const CodePointIterator& other) const { return position != other.position; }

private:
    static bool IsLead(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
    static bool IsTrail(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

    const char16_t* position = nullptr;
    const char16_t* begin = nullptr;
    const char16_t* end = nullptr;
};

// Removes "(?#...)" comments before Boost sees the pattern. Boost 1.74's parser never returns for a
// possessive repeat followed by a comment and more pattern ("a?+(?#)b"), and patterns arrive in files
// users exchange. A comment means nothing, so dropping it keeps the meaning; where the next character
// could join the previous token (a digit after a back-reference, say) an empty group keeps them apart.
void RemoveComments(std::vector<UChar32>& pattern) {
    std::vector<UChar32> out;
    out.reserve(pattern.size());
    const size_t n = pattern.size();
    size_t i = 0;
    // Outside a set "\Q" quotes everything up to "\E"; inside one the library reads every escape as the
    // backslash and one character, so a "\Q" there quotes nothing.
    auto copyEscape = [&](bool inSet) {
        out.push_back(pattern[i++]); // the backslash
        if (i >= n) {
            return;
        }
        const UChar32 what = pattern[i];
        out.push_back(pattern[i++]);
        if (what == 'Q' && !inSet) { // quoted until \E
            while (i < n && !(pattern[i] == '\\' && i + 1 < n && pattern[i + 1] == 'E')) {
                out.push_back(pattern[i++]);
            }
        }
    };
    while (i < n) {
        const UChar32 c = pattern[i];
        if (c == '\\') {
            copyEscape(false);
        } else if (c == '[') {
            out.push_back(pattern[i++]);
            if (i < n && pattern[i] == '^') {
                out.push_back(pattern[i++]);
            }
            if (i < n && pattern[i] == ']') {
                out.push_back(pattern[i++]);
            }
            while (i < n && pattern[i] != ']') {
                if (pattern[i] == '\\') {
                    copyEscape(true);
                } else if (pattern[i] == '[' && i + 1 < n &&
                           (pattern[i + 1] == ':' || pattern[i + 1] == '.' || pattern[i + 1] == '=')) {
                    const UChar32 kind = pattern[i + 1];
                    out.push_back(pattern[i++]);
                    out.push_back(pattern[i++]);
                    while (i < n && !(pattern[i] == kind && i + 1 < n && pattern[i + 1] == ']')) {
                        out.push_back(pattern[i++]);
                    }
                    for (int k = 0; k < 2 && i < n; ++k) {
                        out.push_back(pattern[i++]);
                    }
                } else {
                    out.push_back(pattern[i++]);
                }
            }
        } else if (c == '(' && i + 2 < n && pattern[i + 1] == '?' && pattern[i + 2] == '#') {
            size_t close = i + 3;
            while (close < n && pattern[close] != ')') {
                ++close;
            }
            if (close == n) { // unterminated: leave it for the parser to refuse
                out.insert(out.end(), pattern.begin() + static_cast<std::ptrdiff_t>(i), pattern.end());
                break;
            }
            i = close + 1;
            const bool quantifierFollows =
                i < n && (pattern[i] == '*' || pattern[i] == '+' || pattern[i] == '?' || pattern[i] == '{');
            if (!quantifierFollows && !out.empty() && i < n) {
                for (UChar32 unit : {'(', '?', ':', ')'}) {
                    out.push_back(unit);
                }
            }
        } else {
            out.push_back(pattern[i++]);
        }
    }
    pattern.swap(out);
}

std::u16string Widen(const char* text) {
    std::u16string result;
    for (const char* p = text; *p != 0; ++p) {
        result.push_back(static_cast<unsigned char>(*p)); // Boost's messages are ASCII
    }
    return result;
}

} // namespace

struct RegularExpr::Impl {
    boost::basic_regex<UChar32, regexdetail::BoundedTraits> regex;
    std::u16string pattern;
    uint32_t syntaxFlags = 0;

    mutable std::mutex failureMutex;
    mutable std::u16string failure;
};

BadExpression::BadExpression(std::u16string pattern, std::u16string reason)
    : base::Win32Exception(kInvalidArgument,
                           base::MessageFormatter(u"The regular expression \"%1\" cannot be used: %2")
                               .Arg(pattern)
                               .Arg(reason)
                               .Str()),
      pattern(std::move(pattern)), reason(std::move(reason)) {}

RegularExpr::RegularExpr(const char16_t* pattern, uint32_t syntaxFlags) : impl(std::make_shared<Impl>()) {
    impl->pattern = pattern != nullptr ? std::u16string(pattern) : std::u16string();
    impl->syntaxFlags = syntaxFlags;
    // Flags come from stored comparisons too: a failure must always raise, never leave an empty
    // expression that the matcher would refuse later.
    auto flags = static_cast<boost::regex_constants::syntax_option_type>(
        syntaxFlags &
        ~static_cast<uint32_t>(boost::regex_constants::no_except | boost::regex_constants::failbit));
    const char16_t* begin = impl->pattern.data();
    const char16_t* end = begin + impl->pattern.size();
    std::vector<UChar32> codePoints(CodePointIterator(begin, begin, end), CodePointIterator(end, begin, end));
    RemoveComments(codePoints);
    const size_t length = codePoints.size();
    // Boost's parser peeks one character past some escapes at the very end of a pattern (a set that
    // ends in a backslash, say): the padding keeps that read inside our buffer, and the parser then
    // reports the pattern as incomplete.
    codePoints.resize(length + kPatternPadding, 0);
    try {
        regexdetail::CompileStepsScope steps(CompileStepBudget(length));
        const UChar32* first = codePoints.data(); // the pointer form parses the buffer in place
        impl->regex.assign(first, first + length, flags);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw BadExpression(impl->pattern, Widen(e.what()));
    }
    if (impl->regex.status() != 0 || impl->regex.empty()) {
        throw BadExpression(impl->pattern, u"the expression is empty or invalid");
    }
}

RegularExpr::~RegularExpr() = default;

const std::u16string& RegularExpr::GetPattern() const {
    return impl->pattern;
}

uint32_t RegularExpr::GetSyntaxFlags() const {
    return impl->syntaxFlags;
}

size_t RegularExpr::GetMarkCount() const {
    return impl->regex.mark_count();
}

bool RegularExpr::Search(const char16_t* first, const char16_t* last, MatchProcessor& processor) const {
    std::vector<SubMatch> subMatches;
    bool goOn = true;
    std::exception_ptr processorFailure;
    auto handOn = [&](const boost::match_results<CodePointIterator>& match) {
        subMatches.resize(match.size());
        for (size_t i = 0; i < match.size(); ++i) {
            subMatches[i].matched = match[i].matched;
            subMatches[i].first = match[i].matched ? match[i].first.base() : nullptr;
            subMatches[i].second = match[i].matched ? match[i].second.base() : nullptr;
        }
        try {
            goOn = processor.OnMatch(subMatches);
        } catch (...) {
            // Carried past the matcher so that it is not taken for the matcher's own failure.
            processorFailure = std::current_exception();
            goOn = false;
        }
        return goOn;
    };
    regexdetail::SearchStatesScope budget(
        SearchStateBudget(static_cast<size_t>(last - first), impl->regex.size()));
    try {
        boost::regex_grep(handOn, CodePointIterator(first, first, last), CodePointIterator(last, first, last),
                          impl->regex);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw BadExpression(impl->pattern, Widen(e.what()));
    }
    if (processorFailure) {
        std::rethrow_exception(processorFailure);
    }
    return goOn;
}

bool RegularExpr::Matches(const char16_t* first, const char16_t* last) const {
    regexdetail::SearchStatesScope budget(
        SearchStateBudget(static_cast<size_t>(last - first), impl->regex.size()));
    try {
        return boost::regex_search(CodePointIterator(first, first, last),
                                   CodePointIterator(last, first, last), impl->regex);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::runtime_error& e) {
        throw BadExpression(impl->pattern, Widen(e.what()));
    }
}

std::u16string RegularExpr::GetMatchFailure() const {
    std::lock_guard<std::mutex> lock(impl->failureMutex);
    return impl->failure;
}

void RegularExpr::RecordMatchFailure(const std::u16string& reason) const {
    std::lock_guard<std::mutex> lock(impl->failureMutex);
    if (impl->failure.empty()) {
        impl->failure = reason;
    }
}

} // namespace ondrix::konfa::engine
