// The two texts the copy dialog shows for an existing item it asks to replace.
#pragma once

#include <cstdint>
#include <string>

namespace ondrix::base {

// The two texts the copy dialog shows for an existing item it asks to replace: its size in the largest
// fitting unit and its modification time as local time. Separators at the URL's end are dropped before
// binding (one is kept when the URL is nothing else); when the item binds neither as a folder nor as a
// file both texts are message 687. Cancellation inside a plug-in passes to the caller.
void DescribeItemSizeAndTime(const std::u16string& url, std::u16string& sizeText, std::u16string& timeText);

// "1.50 KB": the size in the first of GB, MB, KB that is not larger than it (else bytes), with the
// hundredths of the unit cut (not rounded), the locale's monetary separators, two decimals (none for
// bytes), then the unit's text (messages 684, 686, 685, 683). localeName null: the user's locale
// (LC_ALL, LC_MONETARY, LANG).
std::u16string FormatItemSize(uint64_t size, const char* localeName = nullptr);

// A FILETIME count as local time: the locale's default time format, a blank, its short date format.
// localeName null: the user's locale (LC_ALL, LC_TIME, LANG); timeZoneId null: the system's time zone
// (TZ or /etc/localtime); otherwise a zone name such as u"Europe/Prague".
std::u16string FormatItemTime(uint64_t fileTime, const char* localeName = nullptr,
                              const char16_t* timeZoneId = nullptr);

} // namespace ondrix::base
