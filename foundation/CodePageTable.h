// The code pages the system knows: their numbers, converters, charset names and unit shapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ondrix::base {

// Code pages that have a meaning of their own in the conversion functions.
enum : uint32_t {
    CP_ACP = 0,        // the process's ANSI code page
    CP_THREAD_ACP = 3, // the same: threads have no code page of their own here
    CP_UTF16LE = 1200,
    CP_UTF16BE = 1201,
    CP_UTF32LE = 12000,
    CP_UTF32BE = 12001,
    CP_EUCJP = 51932,
    CP_UTF7 = 65000,
    CP_UTF8 = 65001,
};

// The code page a number stands for: the ANSI code page for CP_ACP and CP_THREAD_ACP, any other as it is.
uint32_t ResolveCodePage(uint32_t codePage);

// UTF-16 or UTF-32 in either byte order: converted here without an ICU converter.
constexpr bool IsUnicodeForm(uint32_t codePage) {
    return codePage == CP_UTF16LE || codePage == CP_UTF16BE || codePage == CP_UTF32LE ||
           codePage == CP_UTF32BE;
}

// The units a code page's bytes are cut into lines at: 2 bytes for UTF-16, 4 for UTF-32, single bytes
// for every other code page. Reading line by line through an encoding and every faster reader of the
// same bytes take this one definition, so that they cut lines at the same places.
struct CodeUnitShape {
    size_t size;
    bool bigEndian;
};

constexpr CodeUnitShape GetCodeUnitShape(uint32_t codePage) {
    switch (codePage) {
    case CP_UTF16LE:
        return {2, false};
    case CP_UTF16BE:
        return {2, true};
    case CP_UTF32LE:
        return {4, false};
    case CP_UTF32BE:
        return {4, true};
    default:
        return {1, false};
    }
}

// The value of the unit whose shape.size bytes start at unit.
constexpr uint32_t CodeUnitValue(const unsigned char* unit, CodeUnitShape shape) {
    uint32_t value = 0;
    for (size_t i = 0; i < shape.size; ++i) {
        size_t index = shape.bigEndian ? i : shape.size - 1 - i;
        value = value << 8 | unit[index];
    }
    return value;
}

// One code page the system knows by its Windows number: the one table that ties the numbers kept in
// settings, saved comparisons and declarations to the ICU converter that does the work.
struct CodePageInfo {
    uint32_t codePage;
    // The ICU converter; null when this system has none for the code page.
    const char* icuName;
    // The name written into HTML and XML output.
    const char16_t* charsetName;
    // English description shown after the number in the list of code pages.
    const char16_t* description;
    // String ids of the names the fixed encodings of the Unicode forms carry, with and without a
    // byte-order mark; 0 when the code page has none.
    uint32_t nameWithMarkId;
    uint32_t nameWithoutMarkId;
    // Listed among the installed code pages. The Unicode forms the converters of this system handle
    // themselves (UTF-16, UTF-32) and EUC-JP are fixed entries of every list instead.
    bool listed;
};

// Every code page of the table, in ascending order of number.
std::span<const CodePageInfo> GetCodePageTable();

// The table's entry of a code page; null when it has none.
const CodePageInfo* FindCodePage(uint32_t codePage);

// True when text can be converted to and from the code page here: UTF-16 and UTF-32 always, any other
// code page when ICU can open its converter. CP_ACP and CP_THREAD_ACP stand for the ANSI code page.
bool IsCodePageAvailable(uint32_t codePage);

// The code page an HTML or XML charset name stands for (case-insensitive): the table's charset names,
// then the usual other names of the same character sets as ICU knows them. 0 when the name is unknown
// or names a character set without an available code page.
uint32_t FindCodePageByCharsetName(std::u16string_view name);

// The number as the list shows it followed by the description: "1252 (Western European, Windows)".
std::u16string GetCodePageDisplayName(uint32_t codePage);

} // namespace ondrix::base
