// The two texts the copy dialog shows for an existing item it asks to replace.
#include "foundation/ItemDescription.h"

#include "foundation/Environment.h"
#include "foundation/Exceptions.h"
#include "foundation/FileSystemItemInfo.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"
#include "foundation/VirtualFileSystem.h"
#include "interfaces/Konfa70VFS.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>
#include <string>

namespace ondrix::base {

namespace {

// FILETIME counts 100 ns from 1601-01-01; ICU dates count milliseconds from 1970-01-01.
constexpr double kFileTimeTicksPerMillisecond = 10000.0;
// 134774 days of 86400 seconds, in milliseconds.
constexpr double kMillisecondsFrom1601To1970 = 11644473600000.0;

// The given locale, or the user's for the category.
icu::Locale LocaleFor(const char* localeName, const char* categoryVariable) {
    // icu::Locale copies the id within this expression, so the pointer into GetUserLocaleId's
    // string is not needed afterwards.
    return icu::Locale(localeName ? localeName : GetUserLocaleId(categoryVariable).c_str());
}

std::u16string ToText(const icu::UnicodeString& text) {
    // The length is passed because an ICU buffer need not end in a null character.
    return std::u16string(text.getBuffer(), static_cast<size_t>(text.length()));
}

std::u16string Symbol(const icu::DecimalFormatSymbols& symbols,
                      icu::DecimalFormatSymbols::ENumberFormatSymbol which, const char16_t* fallback) {
    std::u16string text = ToText(symbols.getConstSymbol(which));
    return text.empty() ? std::u16string(fallback) : text;
}

// The digits of `value` in groups of three.
std::u16string GroupDigits(uint64_t value, const std::u16string& groupSeparator) {
    std::u16string digits;
    // The test comes last so that 0 still yields one digit.
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    std::u16string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // Counts the digits still to come: 1234567 gets separators before the 2 (six left) and the
        // 5 (three left). The test on i keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += groupSeparator;
        }
        out.push_back(digits[i]);
    }
    return out;
}

} // namespace

// Picks the largest unit that fits and cuts the fraction to two digits without rounding. 1536
// bytes become 1 and 512 * 100 / 1024 = 50, so "1.50" and the KB text; 1023 stays in bytes,
// without decimals.
std::u16string FormatItemSize(uint64_t size, const char* localeName) {
    struct Unit {
        uint64_t bytes;
        uint32_t textId;
    };
    constexpr Unit units[] = {
        {uint64_t{1} << 30, stringid::kSizeUnitGb},
        {uint64_t{1} << 20, stringid::kSizeUnitMb},
        {uint64_t{1} << 10, stringid::kSizeUnitKb},
    };
    Unit unit{1, stringid::kSizeUnitBytes};
    // Units run from largest to smallest, so the first that fits is the right one. Sizes below
    // 1024, 0 included, keep the byte unit set above.
    for (const Unit& candidate : units) {
        if (candidate.bytes <= size) {
            unit = candidate;
            break;
        }
    }

    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(LocaleFor(localeName, "LC_MONETARY"), status);
    std::u16string decimalSeparator = u".";
    std::u16string groupSeparator = u",";
    // Without locale symbols the point and comma set above stay in use.
    if (U_SUCCESS(status)) {
        decimalSeparator = Symbol(symbols, icu::DecimalFormatSymbols::kMonetarySeparatorSymbol, u".");
        groupSeparator = Symbol(symbols, icu::DecimalFormatSymbols::kMonetaryGroupingSeparatorSymbol, u",");
    }

    std::u16string text = GroupDigits(size / unit.bytes, groupSeparator);
    if (unit.bytes > 1) {
        // The remainder is below 2^30, so multiplying by 100 cannot overflow 64 bits.
        uint64_t hundredths = size % unit.bytes * 100 / unit.bytes;
        text += decimalSeparator;
        // Both digits are always written: 1080 bytes leave 56, which gives 5 hundredths and "1.05"
        // rather than "1.5".
        text.push_back(static_cast<char16_t>(u'0' + hundredths / 10));
        text.push_back(static_cast<char16_t>(u'0' + hundredths % 10));
    }
    // Nothing is put between number and unit, so any space has to come from the resource text.
    return text + LoadResourceString(unit.textId);
}

std::u16string FormatItemTime(uint64_t fileTime, const char* localeName, const char16_t* timeZoneId) {
    icu::Locale locale = LocaleFor(localeName, "LC_TIME");
    std::unique_ptr<icu::DateFormat> timeFormat(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
    std::unique_ptr<icu::DateFormat> dateFormat(
        icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
    if (!timeFormat || !dateFormat) {
        return std::u16string();
    }
    // The host's zone is looked up on every call so that a changed TZ takes effect.
    auto zone = [&]() {
        return timeZoneId ? icu::TimeZone::createTimeZone(icu::UnicodeString(timeZoneId))
                          : icu::TimeZone::detectHostTimeZone();
    };
    // adoptTimeZone takes ownership and the formatter deletes the zone, so each formatter needs a
    // zone object of its own.
    timeFormat->adoptTimeZone(zone());
    dateFormat->adoptTimeZone(zone());
    // A count of 116444736000000000 gives 0, the start of 1970. The double rounds present-day
    // counts by less than a microsecond, far below the seconds shown.
    UDate date = static_cast<double>(fileTime) / kFileTimeTicksPerMillisecond - kMillisecondsFrom1601To1970;
    icu::UnicodeString timeText;
    icu::UnicodeString dateText;
    timeFormat->format(date, timeText);
    dateFormat->format(date, dateText);
    return ToText(timeText) + u" " + ToText(dateText);
}

void DescribeItemSizeAndTime(const std::u16string& url, std::u16string& sizeText, std::u16string& timeText) {
    auto registry = RequireVirtualFileSystemRegistry();
    std::u16string target = url;
    std::u16string separators = registry->GetUrlSeparators(url);
    size_t end = target.size();
    // Drops trailing separators but keeps the first character: with '/' as separator, "/docs//"
    // becomes "/docs" and "/" stays as it is.
    while (end > 1 && separators.find(target[end - 1]) != std::u16string::npos) {
        --end;
    }
    target.resize(end);

    platform::ComPtr<IUnknown> bound;
    try {
        // The URL does not tell a folder from a file, so the folder is tried first and a
        // FileException leads to the file attempt. Other exceptions leave the function.
        registry->BindFolder(target, true, &bound);
    } catch (const FileException&) {
        try {
            platform::ComPtr<IFile> file;
            registry->BindFile(target, true, &file);
            bound = file;
        } catch (const FileException&) {
            // When neither binding works the caller gets the same text twice and no exception.
            sizeText = timeText = LoadResourceString(stringid::kItemNotAvailable);
            return;
        }
    }
    platform::ComPtr<IFileSystemItem> item;
    HRESULT hr = bound ? bound.As(item) : E_POINTER;
    if (FAILED(hr) || !item) {
        // A call that succeeds but yields no item would carry a success code, so E_NOINTERFACE
        // takes its place.
        throw Win32Exception(static_cast<uint32_t>(FAILED(hr) ? hr : E_NOINTERFACE));
    }
    // The item's size (0 without IFile) and time, read as the value type reads them.
    FileSystemItemInfo info(item.Get());
    // The outputs are first touched here, so a cancel thrown while the item is read leaves the
    // caller's texts unchanged.
    sizeText = FormatItemSize(info.size);
    timeText = FormatItemTime(info.modificationTime);
}

} // namespace ondrix::base
