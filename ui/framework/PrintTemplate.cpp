// Header and footer templates of printed comparisons.
#include "ui/framework/PrintTemplate.h"

#include "foundation/DisplayText.h"
#include "foundation/MessageFormatter.h"
#include "foundation/StringIds.h"
#include "ui/framework/RichText.h"

#include <string>
#include <utility>
#include <vector>

namespace ondrix::konfa {

namespace {

std::u16string Decimal(int value) {
    std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// Three-way comparisons keep the text of the blocks without their markers; the others lose everything from
// the first "<IF3>" to the last "</IF3>" (or to the end when none follows).
std::u16string ApplyThreeWayBlocks(std::u16string text, bool threeWay) {
    static constexpr std::u16string_view open = u"<IF3>", close = u"</IF3>";
    if (threeWay) {
        for (std::u16string_view marker : {open, close})
            for (size_t at = text.find(marker); at != std::u16string::npos; at = text.find(marker, at))
                text.erase(at, marker.size());
        return text;
    }
    for (size_t at = text.find(open); at != std::u16string::npos; at = text.find(open)) {
        size_t last = text.rfind(close);
        if (last == std::u16string::npos || last < at)
            text.erase(at);
        else
            text.erase(at, last + close.size() - at);
    }
    return text;
}

// True when the text ends in a control word ("\fs16") that the next character would run on from: a value
// starting with a digit or letter needs a space to end the word first, or "\fs16" and "12:30" become one
// word "\fs1612" and a font of 806 points.
bool EndsInControlWord(const std::u16string& text) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] >= u'0' && text[end - 1] <= u'9')
        --end;
    if (end > 0 && text[end - 1] == u'-')
        --end;
    size_t letters = end;
    while (letters > 0 && ((text[letters - 1] >= u'a' && text[letters - 1] <= u'z') ||
                           (text[letters - 1] >= u'A' && text[letters - 1] <= u'Z')))
        --letters;
    if (letters == end || letters == 0 || text[letters - 1] != u'\\')
        return false;
    size_t backslashes = 0;
    for (size_t i = letters; i > 0 && text[i - 1] == u'\\'; --i)
        ++backslashes;
    return backslashes % 2 == 1; // "\\fs" is an escaped backslash and the letters "fs"
}

} // namespace

std::u16string ExpandPrintTemplate(std::u16string_view printTemplate, const PrintTemplateValues& values) {
    std::u16string ellipsis = base::MessageFormatter(stringid::kEllipsis).Str();
    auto shortened = [&](const std::u16string& text) {
        return EscapeRtfText(base::AbbreviateMiddle(text, kPrintTemplateShortLength, ellipsis));
    };
    std::vector<std::pair<std::u16string, std::u16string>> tags;
    for (int side = 0; side < 3; ++side) {
        std::u16string n = Decimal(side + 1);
        tags.emplace_back(u"<F" + n + u"/>", EscapeRtfText(values.paths[side]));
        tags.emplace_back(u"<B" + n + u"/>", EscapeRtfText(values.basenames[side]));
        tags.emplace_back(u"<PF" + n + u"/>", shortened(values.paths[side]));
        tags.emplace_back(u"<T" + n + u"/>", EscapeRtfText(values.titles[side]));
        tags.emplace_back(u"<PT" + n + u"/>", shortened(values.titles[side]));
    }
    tags.emplace_back(u"<PAGE/>", Decimal(values.page));
    tags.emplace_back(u"<NUMPAGES/>", Decimal(values.pageCount));
    tags.emplace_back(u"<TIME/>", values.time);
    tags.emplace_back(u"<S/>", values.summary);

    std::u16string text = ApplyThreeWayBlocks(std::u16string(printTemplate), !values.paths[2].empty());
    std::u16string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        bool replaced = false;
        if (text[at] == u'<') {
            for (const auto& [tag, value] : tags) {
                if (text.compare(at, tag.size(), tag) == 0) {
                    if (!value.empty() && EndsInControlWord(out))
                        out.push_back(u' ');
                    out += value;
                    at += tag.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out.push_back(text[at++]);
    }
    return out;
}

} // namespace ondrix::konfa
