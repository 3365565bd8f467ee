// Feeds arbitrary bytes to every reader of stored expression rules: rule-list texts, expression records,
// column lists, field lists, and patterns compiled and searched over a line with the masks built.
#include "engine/rules/ColumnRanges.h"
#include "engine/rules/Expression.h"
#include "engine/rules/MaskedLine.h"
#include "engine/rules/RegularExpressionOption.h"
#include "foundation/ByteStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace ondrix::konfa::engine;

namespace {

// The first byte of an input picks one of five readers and the rest becomes its data: 16-bit units
// made from byte pairs, low byte first with an odd last byte dropped, or hex digits, or the raw
// bytes. The pattern mode goes furthest, compiling the pattern and running it over a fixed line.
// BadExpression and Win32Exception are caught only around the pattern and the record reader, so an
// exception from another reader, or of another type, escapes and ends the run.
std::u16string Units(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    return text;
}

std::u16string Hex(const uint8_t* data, size_t size) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text;
    for (size_t i = 0; i < size; ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 15]);
    }
    return text;
}

void MaskWithPattern(const std::u16string& pattern, uint32_t flags) {
    try {
        RegularExpr regex(pattern.c_str(), flags);
        ExpressionList rules{Expression(std::make_shared<RegularExpr>(regex), {true, true, false, true})};
        Line line(u"  key = 12.5e3, name: value\t \r\n", 2);
        MaskedLine masked(0x18F, line, rules, LoadColumnRanges(u"3-5,40-"));
        masked.ApplyIncludeExpressions(rules);
        std::vector<NumberToken> numbers;
        masked.CollectNumbers(numbers);
        masked.EqualsWithTolerance(masked, 0x18F, 0.01);
    } catch (const BadExpression&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t mode = data[0] % 5;
    ++data;
    --size;
    switch (mode) {
    case 0: {
        // ParseList is handed hex digits only, two for each byte. Its result is formatted and
        // parsed once more, so text made by FormatList is read as well.
        std::vector<RegularExpressionOption> list = RegularExpressionOption::ParseList(Hex(data, size), {});
        RegularExpressionOption::ParseList(RegularExpressionOption::FormatList(list), {});
        break;
    }
    case 1:
        LoadColumnRanges(Units(data, size));
        break;
    case 2:
        ParseFieldList(Units(data, size));
        break;
    case 3: {
        std::vector<uint8_t> bytes(data, data + size);
        try {
            ondrix::base::ByteStream archive(bytes, false);
            Expression expression;
            expression.Serialize(archive);
        } catch (const ondrix::base::Win32Exception&) {
        }
        break;
    }
    default:
        // The flag bit is also the low bit of the pattern's first unit: bytes 0x61 0x00 give the
        // pattern "a" and turn case-insensitive on. The size test keeps an empty rest from being
        // read.
        MaskWithPattern(Units(data, size), size > 0 ? (data[0] & 1u) * RegexCaseInsensitive : 0);
        break;
    }
    return 0;
}
