// Texts shaped for display: shortened in the middle, first lines split off, compared without case.
#include "foundation/DisplayText.h"

#include "foundation/CharacterTables.h"

namespace ondrix::base {

std::u16string AbbreviateMiddle(std::u16string_view text, size_t maxLength, std::u16string_view ellipsis) {
    if (text.size() <= maxLength) {
        return std::u16string(text);
    }
    // Callers pass maxima of 60 and more; smaller ones still give at most maxLength units.
    if (ellipsis.size() >= maxLength) {
        return std::u16string(ellipsis.substr(0, maxLength));
    }
    size_t third = maxLength / 3;
    size_t head = third > ellipsis.size() / 2 ? third - ellipsis.size() / 2 : 0;
    size_t tail = maxLength - ellipsis.size() - head;
    std::u16string out(text.substr(0, head));
    out += ellipsis;
    out += text.substr(text.size() - tail);
    return out;
}

std::u16string SplitFirstLine(std::u16string_view text, std::u16string& firstLine) {
    size_t newline = text.find(u'\n');
    if (newline == std::u16string_view::npos) {
        firstLine.assign(text);
        return std::u16string();
    }
    std::u16string rest(text.substr(newline + 1));
    firstLine.assign(text.substr(0, newline));
    return rest;
}

bool EqualsNoCase(const char16_t* aFirst, const char16_t* aLast, const char16_t* bFirst,
                  const char16_t* bLast) {
    if (bLast - bFirst > aLast - aFirst) {
        return false;
    }
    for (; bFirst != bLast; ++aFirst, ++bFirst) {
        if (CaseFoldTable[*aFirst] != CaseFoldTable[*bFirst]) {
            return false;
        }
    }
    return true;
}

} // namespace ondrix::base
