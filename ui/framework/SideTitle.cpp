// A side's title shortened in its middle to fit a width.
#include "ui/framework/SideTitle.h"

#include <glib.h>

namespace ondrix::konfa {

namespace {

constexpr char16_t kEllipsis[] = u"\u2026";
constexpr char32_t kZeroWidthJoiner = 0x200D;

char32_t CodePointAt(std::u16string_view text, size_t at, size_t& length) {
    char16_t unit = text[at];
    if (unit >= 0xD800 && unit < 0xDC00 && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
        text[at + 1] < 0xE000) {
        length = 2;
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[at + 1] - 0xDC00);
    }
    length = 1;
    return unit;
}

} // namespace

std::vector<size_t> CharacterBoundaries(std::u16string_view text) {
    std::vector<size_t> starts;
    size_t at = 0;
    bool joined = false;
    while (at < text.size()) {
        size_t length = 1;
        char32_t c = CodePointAt(text, at, length);
        // A mark belongs to the character before it; so does whatever follows a joiner.
        bool continues = !starts.empty() &&
                         (joined || g_unichar_ismark(static_cast<gunichar>(c)) || c == kZeroWidthJoiner);
        if (!continues)
            starts.push_back(at);
        joined = c == kZeroWidthJoiner;
        at += length;
    }
    starts.push_back(text.size());
    return starts;
}

std::u16string ShortenTitleInMiddle(std::u16string_view title, int width,
                                    const std::function<int(std::u16string_view)>& measure) {
    if (measure(title) <= width)
        return std::u16string(title);
    std::vector<size_t> bounds = CharacterBoundaries(title);
    size_t characters = bounds.size() - 1;
    auto build = [&](size_t head, size_t tail) {
        std::u16string text(title.substr(0, bounds[head]));
        text += kEllipsis;
        text += title.substr(bounds[characters - tail]);
        return text;
    };
    // The most characters kept that still fit, the end getting the odd one.
    size_t low = 0, high = characters > 0 ? characters - 1 : 0;
    while (low < high) {
        size_t kept = (low + high + 1) / 2;
        if (measure(build(kept / 2, kept - kept / 2)) <= width)
            low = kept;
        else
            high = kept - 1;
    }
    return build(low / 2, low - low / 2);
}

} // namespace ondrix::konfa
