// Narrow texts that are not UTF-8 by definition (environment values, messages of C libraries).
#pragma once

#include "platform/com/Bstr.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ondrix::base {

// Narrow text that is not UTF-8 by definition (environment values, messages of C libraries, names
// from older data) is in the process's "ANSI code page". Ours is taken once from the character set
// of the user's LC_CTYPE locale, read without changing the process locale: a UTF-8 locale gives 65001,
// the other usual Linux character sets their Windows code-page numbers, anything else (the C locale
// included) 1252.
uint32_t GetAnsiCodePage();
// Pins the ANSI code page (tests, or a user's explicit choice); 0 goes back to the locale's. A code
// page the code-page table cannot convert converts as 1252.
void SetAnsiCodePage(uint32_t codePage);
// The code page of a locale character-set name as nl_langinfo(CODESET) reports it, found as the
// charset names of HTML and XML are (FindCodePageByCharsetName); 1252 when unknown or when it names
// a character set narrow text cannot be in (UTF-16, EBCDIC, ISO 2022, plain ASCII).
uint32_t CodePageFromCodesetName(std::string_view codeset);

// Narrow text in the ANSI code page to UTF-16, through the converters of the code-page table. Bytes
// the code page does not define become U+FFFD; in a UTF-8 code page a byte outside well-formed UTF-8
// becomes the lone surrogate U+DC00+byte so that it survives a round trip. Neither direction changes
// the thread's last error.
std::u16string ToWide(const char* text);
// The bytes [first, last) as UTF-8 when utf8 is set, else in the ANSI code page.
std::u16string ToWide(const char* first, const char* last, bool utf8);
std::u16string ToWideFromString(const std::string& text);
// Appends ToWide(narrow); returns the text.
std::u16string& AppendNarrow(std::u16string& text, const char* narrow);
// UTF-16 to the ANSI code page; each unit the code page cannot show becomes '?' (no look-alike
// replacements).
std::string ToNarrow(const std::u16string& text);
std::string ToUtf8(const std::u16string& text);

// The BSTR's units, embedded NULs kept; a null BSTR gives an empty text.
void AssignBstr(std::u16string& text, BSTR bstr);
std::u16string BstrToWString(BSTR bstr);

} // namespace ondrix::base
