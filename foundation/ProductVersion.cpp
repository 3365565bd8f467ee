// The product's version as it appears in settings keys and stored files.
#include "foundation/ProductVersion.h"

namespace ondrix::base {

const char16_t* const kProductVersion = u"7.0";
const char16_t* const kProductName = u"Konfa";
const char16_t* const kCompanyName = u"Ondrix";

} // namespace ondrix::base
