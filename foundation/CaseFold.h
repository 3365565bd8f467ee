#pragma once

// Temporary stand-in for the case-fold table until the text helpers land.
namespace ondrix::base {
inline char16_t FoldCase(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}
} // namespace ondrix::base
