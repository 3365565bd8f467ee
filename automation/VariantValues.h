// The automation arguments that may be of any type: their text and their number, as clients pass them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A VARIANT argument travels as a D-Bus variant; members read it as text (a path, a title) or as a number
// (a pair index). These are the conversions, the same for every member: strings and object paths as they
// are, byte arrays as a file name's bytes, integers in decimal, booleans as -1 and 0, doubles as their
// shortest text; a number from an integer, a boolean, a double (rounded half to even) or a decimal text.
// Anything else cannot be converted.

typedef struct _GVariant GVariant;

namespace ondrix::konfa::automation {

// The text of the value (inside a variant when it is one); nothing when it cannot be converted.
std::optional<std::u16string> VariantToText(GVariant* value);
// The 32-bit number of the value; nothing when it cannot be converted or does not fit.
std::optional<int32_t> VariantToInt32(GVariant* value);
// The text of a decimal number as the conversion reads it; nothing when it is not one.
std::optional<int32_t> ParseDecimalInt32(std::string_view text);

// The optional argument `name` of a trailing a{sv}: a new reference the caller releases, or null.
GVariant* LookupOptional(GVariant* options, const char* name);
// An optional text argument: empty when absent or not convertible.
std::u16string OptionalText(GVariant* options, const char* name);
// The pair argument: 0 when omitted, else its number; nothing for a value that cannot be converted.
std::optional<int32_t> OptionalPair(GVariant* options, const char* name);

// Text to send as a D-Bus string: UTF-8, with what is not valid replaced.
std::string ToDbusText(const std::u16string& text);
// A string received from D-Bus (valid UTF-8 by the bus's own rules).
std::u16string FromDbusText(const char* text);

} // namespace ondrix::konfa::automation
