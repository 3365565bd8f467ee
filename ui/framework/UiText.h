// Strings as the windows pass them: to and from wx, and texts of the language table.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <string_view>

// Strings as the windows pass them: UTF-16 texts to and from wx's strings, and texts of the language table
// with the words to show when the table lacks them.

namespace ondrix::konfa {

wxString ToWx(std::u16string_view text);
std::u16string FromWx(const wxString& text);

// The language table's text of the id, or the fallback when the table has none.
std::u16string Text(uint32_t id, std::u16string_view fallback);

} // namespace ondrix::konfa
