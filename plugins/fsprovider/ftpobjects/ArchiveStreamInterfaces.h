// The input-stream interfaces of 7-Zip's library (same identifiers and slot order).
#pragma once

// The input-stream interfaces of 7-Zip's library (same identifiers and slot order), which archive
// readers ask a file's stream for so they can read it in place. Declared once for both sides of the
// module boundary.

#include "interfaces/Lib7zInterfaces.h"

namespace ondrix::fsprovider {

using ::IID_ILib7zInStream;
using ::IID_ILib7zSequentialInStream;
using ::ILib7zInStream;
using ::ILib7zSequentialInStream;

} // namespace ondrix::fsprovider
