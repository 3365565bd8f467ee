// A lexer's word list.
#include "ui/textview/syntax/WordList.h"

namespace ondrix::konfa {

namespace {

std::string Folded(std::string_view word) {
    std::string folded(word);
    for (char& c : folded) {
        // The cast to uint8_t keeps bytes from 0x80 up from being passed on as negative values
        // where char is signed.
        c = static_cast<char>(ToLowerAscii(static_cast<uint8_t>(c)));
    }
    return folded;
}

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

WordList::WordList(std::string_view text) {
    Set(text);
}

// Replaces the former contents, so a list can be set again.
void WordList::Set(std::string_view text) {
    m_words.clear();
    m_exact.clear();
    m_folded.clear();
    m_prefixes.clear();
    m_foldedPrefixes.clear();
    size_t position = 0;
    while (position < text.size()) {
        while (position < text.size() && IsSeparator(text[position])) {
            ++position;
        }
        size_t end = position;
        while (end < text.size() && !IsSeparator(text[end])) {
            ++end;
        }
        // Trailing separators leave an empty range here. Skipping it keeps every stored word
        // non-empty, which the word[0] test below relies on.
        if (end > position) {
            m_words.emplace_back(text.substr(position, end - position));
        }
        position = end;
    }
    for (const std::string& word : m_words) {
        m_exact.insert(word);
        m_folded.insert(Folded(word));
        // A leading "^" marks a prefix: "^gtk" also matches "gtk_init". A lone "^" stores an empty
        // prefix, which matches every word.
        if (word[0] == '^') {
            m_prefixes.push_back(word.substr(1));
            m_foldedPrefixes.push_back(Folded(word.substr(1)));
        }
    }
}

bool WordList::Contains(std::string_view word, bool ignoreCase) const {
    if (m_words.empty()) {
        return false;
    }
    if (!ignoreCase) {
        if (m_exact.count(std::string(word)) != 0) {
            return true;
        }
        for (const std::string& prefix : m_prefixes) {
            // For a word shorter than the prefix, substr returns the whole word, so the comparison
            // simply fails.
            if (word.substr(0, prefix.size()) == prefix) {
                return true;
            }
        }
        return false;
    }
    // Both sides are folded: "^GTK" is stored as "gtk" and matches "GtkWidget", folded to
    // "gtkwidget".
    std::string folded = Folded(word);
    if (m_folded.count(folded) != 0) {
        return true;
    }
    for (const std::string& prefix : m_foldedPrefixes) {
        if (std::string_view(folded).substr(0, prefix.size()) == prefix) {
            return true;
        }
    }
    return false;
}

} // namespace ondrix::konfa
