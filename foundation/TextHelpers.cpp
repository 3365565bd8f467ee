// Small operations on UTF-16 texts.
#include "foundation/TextHelpers.h"

#include "foundation/CharacterTables.h"

#include <algorithm>

namespace ondrix::base {

namespace {

// Trims, splits, edits, searches and compares UTF-16 texts, returning new values and leaving the
// inputs unchanged. The case-blind functions fold one unit to one unit through CaseFoldTable, so
// lengths never change and positions stay comparable. The prefix, equality and search forms share
// this loop, which does no bounds check: callers must first make sure that both ranges hold count
// units. ContainsNoCase builds on FindNoCase, while CompareNoCase folds by itself because it needs
// an order.
bool UnitsEqualNoCase(const char16_t* a, const char16_t* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (CaseFoldTable[a[i]] != CaseFoldTable[b[i]]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::u16string Trim(const std::u16string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsWhiteSpaceCharacter(text[first])) {
        ++first;
    }
    // Stopping at first keeps the length from wrapping below zero when the whole text is white
    // space.
    while (last > first && IsWhiteSpaceCharacter(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

std::u16string TrimTrailing(const std::u16string& text, const std::u16string& set) {
    size_t last = text.size();
    while (last > 0 && set.find(text[last - 1]) != std::u16string::npos) {
        --last;
    }
    return text.substr(0, last);
}

std::vector<std::u16string> SplitAtSemicolons(const std::u16string& text) {
    std::vector<std::u16string> pieces;
    size_t start = 0;
    // For "a;;b" the pieces are [0,1) and [3,4), and the empty one at 2 is skipped. The last piece
    // sets start to size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(u';', start);
        if (end == std::u16string::npos) {
            // Without this, end + 1 would wrap npos to 0 and the scan would start over.
            end = text.size();
        }
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

std::u16string WithInserted(const std::u16string& text, size_t position, const std::u16string& inserted) {
    std::u16string result = text;
    // insert throws for a position past the end, so the clamp turns such a position into an
    // append.
    result.insert(std::min(position, text.size()), inserted);
    return result;
}

std::u16string WithErased(const std::u16string& text, size_t position, size_t count) {
    size_t p = std::min(position, text.size());
    // Limiting count by what remains avoids adding position and count, which could overflow. For
    // "abcde", position 3 and count 9 erase 2 units.
    size_t n = std::min(count, text.size() - p);
    std::u16string result = text;
    result.erase(p, n);
    return result;
}

std::u16string ToLowerWithTable(const std::u16string& text) {
    std::u16string result = text;
    for (char16_t& unit : result) {
        unit = CaseFoldTable[unit];
    }
    return result;
}

bool StartsWith(const std::u16string& text, const std::u16string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool StartsWithNoCase(const std::u16string& text, const std::u16string& prefix) {
    return text.size() >= prefix.size() && UnitsEqualNoCase(text.data(), prefix.data(), prefix.size());
}

bool EqualsNoCase(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && UnitsEqualNoCase(a.data(), b.data(), a.size());
}

bool Contains(const std::u16string& text, const std::u16string& part) {
    return text.find(part) != std::u16string::npos;
}

bool ContainsNoCase(const std::u16string& text, const std::u16string& part) {
    // An empty part is found in every text, the empty one included.
    return FindNoCase(text, part, 0) != std::u16string::npos;
}

size_t FindNoCase(const std::u16string& text, const std::u16string& part, size_t start) {
    // Keeps the unsigned subtraction below from wrapping.
    if (part.size() > text.size()) {
        return std::u16string::npos;
    }
    const size_t lastStart = text.size() - part.size();
    // With "abcabc", part "ABC" and start 5, lastStart is 3, so the search begins and matches at
    // 3. An empty part matches at min(start, size).
    for (size_t p = std::min(start, lastStart); p <= lastStart; ++p) {
        if (UnitsEqualNoCase(text.data() + p, part.data(), part.size())) {
            return p;
        }
    }
    return std::u16string::npos;
}

int CompareNoCase(const std::u16string& a, const std::u16string& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        char16_t x = CaseFoldTable[a[i]];
        char16_t y = CaseFoldTable[b[i]];
        // The order is that of the folded units, not a language's collation: '_' sorts before 'A'
        // because 'A' compares as 'a'.
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

} // namespace ondrix::base
