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

// Decodes the bytes of a code page into text (UTF-16, UTF-32 and every available code page of the
// table; CP_ACP is the ANSI code page). Bytes that do not form a character become U+FFFD, or with
// stopOnInvalid the call fails with last error ERROR_NO_UNICODE_TRANSLATION. A code page without a
// converter fails with ERROR_INVALID_PARAMETER. Sets the last error to 0 on success.
bool DecodeFromCodePage(uint32_t codePage, std::string_view bytes, std::u16string& text,
                        bool stopOnInvalid = false);

// Encodes text into a code page. A character the code page cannot hold becomes one substitution
// character (defaultChar when given, else '?', U+FFFD in UTF-8, UTF-7 and GB18030) and sets
// *usedDefault; with stopOnUnencodable the call fails with ERROR_NO_UNICODE_TRANSLATION instead.
// With substitutePerUnit each UTF-16 unit of such a character gets its own substitution character (a
// surrogate pair two), so that the result shows how many units were lost. Errors as
// DecodeFromCodePage.
bool EncodeToCodePage(uint32_t codePage, std::u16string_view text, std::string& bytes,
                      bool stopOnUnencodable = false, std::string_view defaultChar = {},
                      bool* usedDefault = nullptr, bool substitutePerUnit = false);

// The index of the first unit of the first character of text that does not come back unchanged after
// encoding into the code page and decoding again: a character the code page lacks, or one it holds
// only as a look-alike. npos when all of the text comes back (or the code page is not available).
size_t FindFirstUnencodable(uint32_t codePage, std::u16string_view text);
// The same for text already encoded (with substitution) into bytes.
size_t FindFirstUnencodable(uint32_t codePage, std::u16string_view text, std::string_view encoded);

} // namespace ondrix::base

namespace ondrix::konfa {

// Windows-style conversion that adds UTF-16 and UTF-32 in both byte orders (1200, 1201, 12000, 12001)
// to the code pages. Counts of -1 mean zero-terminated input; a capacity of 0 asks for the size only.
// On failure the result is 0 and the thread's last error says why: ERROR_INVALID_PARAMETER for a count
// below -1 or an unknown code page, ERROR_INSUFFICIENT_BUFFER for a missing or too small output,
// ERROR_NO_UNICODE_TRANSLATION when a flag asked to stop at what cannot be converted.
int MultiByteToWideCharEx(uint32_t codePage, uint32_t flags, const char* bytes, int byteCount,
                          char16_t* units, int capacity);
int WideCharToMultiByteEx(uint32_t codePage, uint32_t flags, const char16_t* units, int unitCount,
                          char* bytes, int capacity, const char* defaultChar, bool* usedDefault);

} // namespace ondrix::konfa
