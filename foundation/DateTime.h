// A calendar date and time of day, as the system's stored times and file-time conversions give it.
#pragma once

#include <cstdint>
#include <string>

// A calendar date and time of day, as the system's stored times and file-time conversions give it.
struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;     // 1 = January
    uint16_t wDayOfWeek; // 0 = Sunday
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

namespace ondrix::base {

// "Sun Jan 5 09:03:07 2014 UTC": fixed English names, not localised. A day or month number outside
// its range shows "?" in place of the name.
std::u16string FormatUtcTimestamp(const SYSTEMTIME& utc);

// The UTC time as local time of the TZ zone: "<date> <time>[ <zone>]". Date (numeric day, month and
// four-digit year) and time (hours, minutes, seconds) follow the conventions of the user's LC_TIME
// locale (LC_ALL, LC_TIME, LANG), read without changing the process locale; the C locale writes them
// as US English does. The zone is the abbreviation in force at that date (GMT or BST for a London
// time in January or July), shown unless omitZone is set and only for zones that keep daylight-saving
// time in that year. An invalid date leaves the date, time and zone empty.
std::u16string FormatLocalDateTime(const SYSTEMTIME& utc, bool omitZone);

} // namespace ondrix::base
