// The text form of a hive, one record a line (UTF-8, LF).
#pragma once

#include "platform/registry/HiveData.h"

#include <string>
#include <string_view>
#include <vector>

namespace ondrix::platform {

// The text form of a hive, one record a line (UTF-8, LF):
//   #konfa-hive 1                          comment lines start with '#'
//   key "Software\ondrix\konfa"            a key by its full path ("" for the hive's root)
//   value "Name" sz "text%00"              a value of the key above: name, type, data
//   value "" dword 42
//   value "Blob" binary hex:00ff10
//   value "Odd" 4660 hex:                   a type without a word is written as its number
// Type words: none sz expand_sz binary dword multi_sz qword. Data is a quoted text of UTF-16 units (any
// type, even byte count), a decimal number (dword with 4 bytes, qword with 8, little-endian) or hex:
// bytes. In quoted texts '%XX' stands for the unit 0xXX and '%uXXXX' for any unit; '%', '"' and control
// characters are always escaped that way, everything else is plain UTF-8.
// Lines that cannot be read are kept, byte for byte, as "#unreadable <line>" so that rewriting the hive
// never drops or changes them. Records may end in CR LF.
struct ParsedHive {
    HiveKey root;
    std::vector<std::string> unreadableLines;
};

ParsedHive ParseHive(std::string_view text);
std::string FormatHive(const HiveKey& root, const std::vector<std::string>& unreadableLines);

} // namespace ondrix::platform
