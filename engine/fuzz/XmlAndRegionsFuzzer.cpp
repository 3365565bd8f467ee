// Feeds arbitrary bytes to the XML structure formatter (files users compare may be any text) and to the
// change-region helpers (change lists may come from saved comparisons). The formatter must keep every
// character and undo exactly; the region helpers must end, with or without an exception.
#include "engine/text/ChangeRegions.h"
#include "engine/text/XmlFormatter.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ondrix::konfa;
using namespace ondrix::konfa::engine;

namespace {

// Bytes below 0xF0 pick a character that matters to the formatter; the others take the next byte as
// the low half of any unit, surrogates included.
std::u16string Text(const uint8_t* data, size_t size) {
    static const char16_t alphabet[] = u"<>/!?-=\"' \t\r\nab:[]CDATOYPE1.\u00b7\u0300";
    // The array ends with a terminating zero, which the minus one keeps out of the choice.
    const size_t letters = sizeof(alphabet) / sizeof(alphabet[0]) - 1;
    std::u16string text;
    for (size_t i = 0; i < size; ++i) {
        // A high byte at the very end has no partner and falls through to the alphabet.
        if (data[i] >= 0xF0 && i + 1 < size) {
            // The low half of the first byte gives the top four bits and the second byte the next
            // eight; the last four stay zero. Bytes 0xFD 0x80 give 0xD800, a lone high surrogate.
            text.push_back(static_cast<char16_t>((data[i] & 0x0F) << 12 | data[i + 1] << 4));
            ++i;
        } else {
            text.push_back(alphabet[data[i] % letters]);
        }
    }
    return text;
}

LineChunkList Lines(const std::u16string& text, bool splitWithoutEndings) {
    LineChunkList lines;
    size_t start = 0;
    // Line endings stay part of each line's text, so joining the lines gives the input back. Empty
    // text gives no lines, and a final line ending adds no empty line after it.
    while (start < text.size()) {
        size_t end = text.find_first_of(u"\r\n", start);
        unsigned ending = 0;
        if (end == std::u16string::npos) {
            end = text.size();
        } else {
            ending = text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n' ? 2 : 1;
            end += ending;
        }
        // The length includes the ending, so at four units or more a cut after two cannot part a
        // CR from its LF: "ab\r\n" becomes "ab" with ending 0 and "\r\n" with ending 2.
        if (splitWithoutEndings && end - start > 3) {
            lines.PushBack(Line(text.substr(start, 2), 0));
            start += 2;
        }
        lines.PushBack(Line(text.substr(start, end - start), ending));
        start = end;
    }
    return lines;
}

std::u16string Joined(const LineChunkList& lines) {
    std::u16string text;
    for (uint64_t i = 0; i < lines.Size(); ++i) {
        text += lines.At(i).text.view();
    }
    return text;
}

// Traps instead of using assert, so the checks also hold in builds that define NDEBUG.
void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

void FuzzFormatter(const uint8_t* data, size_t size, bool split) {
    const std::u16string text = Text(data, size);
    LineChunkList lines = Lines(text, split);
    const uint64_t count = lines.Size();
    ReformatUndoData undo;
    ReformatXmlLines(lines, undo);
    Check(Joined(lines) == text);
    // Unformatting works on a copy, because undo belongs to the reformatted lines and those are
    // still needed for the last restore.
    LineChunkList formatted = lines;
    UnformatUndoData joins;
    UnformatXmlLines(formatted, joins);
    Check(Joined(formatted) == text);
    RestoreUnformattedXmlLines(formatted, joins);
    // At this point lines is still reformatted, so this compares with the count after
    // reformatting, not with count.
    Check(formatted.Size() == lines.Size());
    RestoreReformattedXmlLines(lines, undo);
    Check(lines.Size() == count && Joined(lines) == text);
}

// Consumes one byte, or gives 0 once the input has run out, so a short input still fills whole
// records. Byte 0x19 gives 1, and 0xFF gives the largest value minus 7, where a start plus a count
// can wrap around.
uint64_t Take(const uint8_t*& data, size_t& size) {
    uint64_t value = 0;
    if (size > 0) {
        // Small values mostly, now and then one near the top of the range.
        value = data[0] >= 0xF8 ? ~uint64_t(0) - (data[0] & 7) : data[0] % 24;
        ++data;
        --size;
    }
    return value;
}

// Builds two lists of up to seven records each without sorting or checking them, so overlapping,
// reversed and out-of-range records reach the helpers.
void FuzzRegions(const uint8_t* data, size_t size) {
    ChangeList lists[2];
    for (int list = 0; list < 2; ++list) {
        size_t records = size > 0 ? data[0] % 8 : 0;
        if (size > 0) {
            ++data;
            --size;
        }
        for (size_t r = 0; r < records; ++r) {
            uint64_t start0 = Take(data, size);
            uint64_t start1 = Take(data, size);
            uint64_t count0 = Take(data, size);
            uint64_t count1 = Take(data, size);
            lists[list].emplace_back(start0, start1, count0, count1,
                                     static_cast<LineState>(Take(data, size) & 3));
        }
    }
    LineChunkList file;
    for (int i = 0; i < 20; ++i) {
        file.PushBack(Line(i % 3 == 0 ? u"a\r\n" : u"a\n", i % 3 == 0 ? 2 : 1));
    }
    // These two exceptions are accepted answers to a malformed list; another type would escape and
    // end the run.
    try {
        size_t conflicts = 0;
        std::vector<ChangeRegion> regions;
        MergeChangeRegions(lists[0], lists[1], file, file,
                           ConflictLineRules{static_cast<int32_t>(size % 2), 0x8}, conflicts, regions, true);
    } catch (const std::out_of_range&) {
    } catch (const std::invalid_argument&) {
    }
    try {
        uint64_t spans = 0;
        // The limit on callbacks turns a walk that keeps producing spans into a trap.
        ForEachChangeRegionPair(Take(data, size), lists[0], lists[1],
                                [&spans](Span) { Check(++spans < 100000); });
    } catch (const std::invalid_argument&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // Modes 0 and 1 both run the formatter; mode 1 also feeds it lines that stop without a line
    // ending in mid-text.
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 2) {
        FuzzRegions(data, size);
    } else {
        FuzzFormatter(data, size, mode == 1);
    }
    return 0;
}
