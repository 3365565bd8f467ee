// Pins the local time zone so the C library stops looking its file up again on every conversion.
#pragma once

// The C library looks the local time zone file up again (a stat of /etc/localtime) at every conversion
// of a local time while TZ is unset; libarchive converts the time of every zip member so, which costs
// more than reading the member. Naming the system's zone file in TZ once makes the library read it once;
// the zone is the same. Call at the start of main, before any thread exists (setenv is not thread-safe).

namespace ondrix::platform {

// Sets TZ to ":/etc/localtime" when TZ is unset and that file exists; leaves a TZ the user set alone.
// Returns whether it set TZ.
bool PinLocalTimeZone();

} // namespace ondrix::platform
