// UTF-8 <-> UTF-16 at the edges of the system (file names, wx, libraries).
#pragma once

#include <string>
#include <string_view>

namespace ondrix::platform {

// UTF-8 <-> UTF-16 at the edges of the system (file names, wx, libraries).
// A byte that is not part of well-formed UTF-8 becomes the lone surrogate U+DC00+byte, and such a
// lone surrogate turns back into its byte, so every Linux file name survives a round trip.
std::u16string Utf8ToUtf16(std::string_view bytes);
std::string Utf16ToUtf8(std::u16string_view text);

// Appends the UTF-8 form of one code point (no checks: callers pass scalar values).
void AppendUtf8(std::string& out, char32_t codePoint);

} // namespace ondrix::platform
