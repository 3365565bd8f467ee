// Converting text to and from code pages, with bytes that do not decode kept as escaped units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ondrix::base {

// Flags of the conversion functions, with the values stored and passed around as Windows has them.
enum : uint32_t {
    MB_ERR_INVALID_CHARS = 0x08, // decoding fails on bytes that do not form a character
    WC_ERR_INVALID_CHARS = 0x80, // encoding fails on a character the code page cannot hold
};

// What decoding does with bytes that do not form a character of the code page.
enum class InvalidBytes {
    // Each such byte becomes a unit of its own, the lone surrogate U+DC00 + byte, so that texts keep
    // apart what their bytes keep apart, and writing the text back in the same code page gives the byte
    // again (EncodeToCodePage with restoreBytes). Only UTF-16 and UTF-32 decode to lone surrogates
    // otherwise: they pass their units through as they are.
    Escape,
    // Each sequence that does not decode becomes U+FFFD.
    Replace,
    // The call fails with last error ERROR_NO_UNICODE_TRANSLATION.
    Fail,
};

// The byte an escaped unit stands for (InvalidBytes::Escape), or -1 for any other unit.
constexpr int EscapedByte(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDCFF ? unit - 0xDC00 : -1;
}
// The index of the first escaped byte of text: a unit U+DC00..U+DCFF that is not the second half of
// a surrogate pair. npos when there is none.
size_t FindEscapedByte(std::u16string_view text);

// Decodes the bytes of a code page into text (UTF-16, UTF-32 and every available code page of the
// table; CP_ACP is the ANSI code page). Bytes that do not form a character are handled as `invalid`
// says. UTF-16 and UTF-32 take their units as they are, lone surrogates included, and drop the bytes
// of a unit cut short at the end; those bytes count as invalid, but never fail the call. foundInvalid,
// when given, tells whether any byte did not decode. A code page without a converter fails with
// ERROR_INVALID_PARAMETER. Sets the last error to 0 on success.
bool DecodeFromCodePage(uint32_t codePage, std::string_view bytes, std::u16string& text,
                        InvalidBytes invalid = InvalidBytes::Escape, bool* foundInvalid = nullptr);

// Encodes text into a code page. A character the code page cannot hold becomes one substitution
// character (defaultChar when given, else '?', U+FFFD in UTF-8, UTF-7 and GB18030) and sets
// *usedDefault; with stopOnUnencodable the call fails with ERROR_NO_UNICODE_TRANSLATION instead.
// With substitutePerUnit each UTF-16 unit of such a character gets its own substitution character (a
// surrogate pair two), so that the result shows how many units were lost. With restoreBytes (text
// decoded from this very code page) an escaped byte (InvalidBytes::Escape) is written as that byte;
// otherwise it is a character the code page cannot hold. UTF-16 and UTF-32 write every unit as it
// is. Errors as DecodeFromCodePage.
bool EncodeToCodePage(uint32_t codePage, std::u16string_view text, std::string& bytes,
                      bool stopOnUnencodable = false, std::string_view defaultChar = {},
                      bool* usedDefault = nullptr, bool substitutePerUnit = false, bool restoreBytes = false);

// The index of the first unit of the first character of text that does not come back unchanged after
// encoding into the code page and decoding again: a character the code page lacks, or one it holds
// only as a look-alike (an escaped byte comes back as itself only where it was written as its byte
// and still does not decode there). npos when all of the text comes back (or the code page is not
// available).
size_t FindFirstUnencodable(uint32_t codePage, std::u16string_view text);
// The same for text already encoded (with substitution) into bytes.
size_t FindFirstUnencodable(uint32_t codePage, std::u16string_view text, std::string_view encoded);

} // namespace ondrix::base

namespace ondrix::konfa {

// Windows-style conversion that adds UTF-16 and UTF-32 in both byte orders (1200, 1201, 12000, 12001)
// to the code pages. Counts of -1 mean zero-terminated input; a capacity of 0 asks for the size only.
// On failure the result is 0 and the thread's last error says why: ERROR_INVALID_PARAMETER for a count
// below -1 or an unknown code page, ERROR_INSUFFICIENT_BUFFER for a missing or too small output,
// ERROR_NO_UNICODE_TRANSLATION when a flag asked to stop at what cannot be converted. Without
// MB_ERR_INVALID_CHARS a byte that does not decode becomes its escaped unit (InvalidBytes::Escape).
int MultiByteToWideCharEx(uint32_t codePage, uint32_t flags, const char* bytes, int byteCount,
                          char16_t* units, int capacity);
int WideCharToMultiByteEx(uint32_t codePage, uint32_t flags, const char16_t* units, int unitCount,
                          char* bytes, int capacity, const char* defaultChar, bool* usedDefault);

} // namespace ondrix::konfa
