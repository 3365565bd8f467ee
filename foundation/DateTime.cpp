// A calendar date and time of day, as the system's stored times and file-time conversions give it.
#include "foundation/DateTime.h"

#include "foundation/Environment.h"
#include "foundation/MessageFormatter.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <unicode/udat.h>
#include <unicode/udatpg.h>

namespace ondrix::base {

namespace {

constexpr const char16_t* kDayNames[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
constexpr const char16_t* kMonthNames[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                           u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

// Date and time texts are limited like the platform's formatting buffers.
constexpr int32_t kTextLimit = 127;

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool IsValid(const SYSTEMTIME& t) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.wYear < 1601 || t.wYear > 30827 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1) {
        return false;
    }
    int days = kDays[t.wMonth - 1] + (t.wMonth == 2 && IsLeapYear(t.wYear) ? 1 : 0);
    return t.wDay <= days && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

struct DateFormatCloser {
    void operator()(UDateFormat* format) const { udat_close(format); }
};
using DateFormatPtr = std::unique_ptr<UDateFormat, DateFormatCloser>;

// A formatter for the locale's preferred pattern of a skeleton, rendering in UTC: the time handed to
// it is already local.
DateFormatPtr OpenFormat(UDateTimePatternGenerator* generator, const std::string& locale,
                         const char16_t* skeleton) {
    UErrorCode error = U_ZERO_ERROR;
    char16_t pattern[128];
    int32_t length = udatpg_getBestPattern(generator, skeleton, -1, pattern, 128, &error);
    if (U_FAILURE(error) || length >= 128) {
        return nullptr;
    }
    error = U_ZERO_ERROR;
    DateFormatPtr format(
        udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.c_str(), u"UTC", -1, pattern, length, &error));
    return U_SUCCESS(error) ? std::move(format) : nullptr;
}

struct LocaleFormats {
    std::string locale;
    DateFormatPtr date;
    DateFormatPtr time;
};

// Opening formatters loads locale data, so each thread keeps the pair for the last locale it used.
LocaleFormats& FormatsFor(const std::string& locale) {
    thread_local LocaleFormats formats;
    if (formats.locale != locale || !formats.date || !formats.time) {
        formats.locale = locale;
        UErrorCode error = U_ZERO_ERROR;
        UDateTimePatternGenerator* generator = udatpg_open(locale.c_str(), &error);
        if (U_SUCCESS(error) && generator != nullptr) {
            formats.date = OpenFormat(generator, locale, u"yMd");
            formats.time = OpenFormat(generator, locale, u"jms");
        }
        udatpg_close(generator);
    }
    return formats;
}

std::u16string FormatWith(UDateFormat* format, UDate when) {
    if (format == nullptr) {
        return {};
    }
    char16_t buffer[kTextLimit + 1];
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = udat_format(format, when, buffer, kTextLimit + 1, nullptr, &error);
    if (U_FAILURE(error) && error != U_BUFFER_OVERFLOW_ERROR) {
        return {};
    }
    return std::u16string(buffer, static_cast<size_t>(std::min(length, kTextLimit)));
}

// Whether the zone keeps daylight-saving time in the year: some part of it is daylight time. The
// 1st and 15th of every month are probed, which no daylight period of a real zone falls between.
bool YearHasDaylightTime(int year) {
    for (int month = 0; month < 12; ++month) {
        for (int day : {1, 15}) {
            std::tm probe{};
            probe.tm_year = year - 1900;
            probe.tm_mon = month;
            probe.tm_mday = day;
            probe.tm_hour = 12;
            std::time_t t = timegm(&probe);
            std::tm local{};
            if (localtime_r(&t, &local) != nullptr && local.tm_isdst > 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::u16string FormatUtcTimestamp(const SYSTEMTIME& utc) {
    const char16_t* day = utc.wDayOfWeek < 7 ? kDayNames[utc.wDayOfWeek] : u"?";
    const char16_t* month = utc.wMonth >= 1 && utc.wMonth <= 12 ? kMonthNames[utc.wMonth - 1] : u"?";
    return MessageFormatter(std::u16string(u"%1 %2 %3 %4:%5:%6 %7 UTC"))
        .Arg(day)
        .Arg(month)
        .Arg(static_cast<int32_t>(utc.wDay))
        .ArgPadded(utc.wHour, 2)
        .ArgPadded(utc.wMinute, 2)
        .ArgPadded(utc.wSecond, 2)
        .Arg(static_cast<int32_t>(utc.wYear))
        .Str();
}

std::u16string FormatLocalDateTime(const SYSTEMTIME& utc, bool omitZone) {
    std::u16string date;
    std::u16string time;
    std::u16string zone;
    if (IsValid(utc)) {
        std::tm fields{};
        fields.tm_year = utc.wYear - 1900;
        fields.tm_mon = utc.wMonth - 1;
        fields.tm_mday = utc.wDay;
        fields.tm_hour = utc.wHour;
        fields.tm_min = utc.wMinute;
        fields.tm_sec = utc.wSecond;
        const std::time_t when = timegm(&fields);
        // localtime_r alone does not notice a changed TZ.
        tzset();
        std::tm local{};
        if (localtime_r(&when, &local) != nullptr) {
            // The zone's name at the date itself: a summer date shows the summer name in winter too.
            if (!omitZone && local.tm_zone != nullptr && *local.tm_zone != '\0' &&
                (local.tm_isdst > 0 || YearHasDaylightTime(local.tm_year + 1900))) {
                zone.push_back(u' ');
                for (const char* c = local.tm_zone; *c != '\0'; ++c) {
                    zone.push_back(static_cast<unsigned char>(*c));
                }
            }
            // The local fields rendered as if they were UTC, so ICU applies no zone of its own.
            const UDate localAsUtc = static_cast<UDate>(timegm(&local)) * 1000.0;
            LocaleFormats& formats = FormatsFor(GetUserLocaleId("LC_TIME"));
            date = FormatWith(formats.date.get(), localAsUtc);
            time = FormatWith(formats.time.get(), localAsUtc);
        }
    }
    return MessageFormatter(std::u16string(u"%2 %1%3")).Arg(time).Arg(date).Arg(zone).Str();
}

} // namespace ondrix::base
