// The product's version as it appears in settings keys and stored files.
#pragma once

namespace ondrix::base {

// The product's version as it appears in settings keys and stored files.
extern const char16_t* const kProductVersion;       // "7.0"
extern const char16_t* const kProductName;          // "Konfa"
extern const char16_t* const kCompanyName;          // "Ondrix"

} // namespace ondrix::base
