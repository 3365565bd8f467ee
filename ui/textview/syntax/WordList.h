// A lexer's word list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// A lexer's word list: the words of one text cut at space, tab, CR and LF, looked up exactly or
// ignoring the case of ASCII letters. A word that begins with "^" matches every word that begins with
// the rest of it.

namespace ondrix::konfa {

class WordList {
public:
    WordList() = default;
    explicit WordList(std::string_view text);

    void Set(std::string_view text);
    bool Contains(std::string_view word, bool ignoreCase) const;
    // The words in the order written.
    const std::vector<std::string>& Words() const { return m_words; }
    bool Empty() const { return m_words.empty(); }

private:
    std::vector<std::string> m_words;
    std::unordered_set<std::string> m_exact;
    std::unordered_set<std::string> m_folded;
    std::vector<std::string> m_prefixes;
    std::vector<std::string> m_foldedPrefixes;
};

inline uint8_t ToLowerAscii(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
}

} // namespace ondrix::konfa
