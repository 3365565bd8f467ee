// Pins the local time zone so the C library stops looking its file up again on every conversion.
#include "platform/LocalTimeZone.h"

#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace ondrix::platform {

bool PinLocalTimeZone() {
    if (std::getenv("TZ") != nullptr || ::access("/etc/localtime", R_OK) != 0) {
        return false;
    }
    if (::setenv("TZ", ":/etc/localtime", 0) != 0) {
        return false;
    }
    ::tzset();
    return true;
}

} // namespace ondrix::platform
