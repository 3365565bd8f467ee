// The crash reporter's technical view: what each crash file holds, as offsets and printable bytes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Each file is shown as lines of 64 bytes: the offset in eight hexadecimal digits, two blanks and one
// character per byte (0x20 to 0x7F as themselves, others as "."). A file shows at most 2,000 lines, then
// a line saying the rest is left out; a file that cannot be read shows a line saying so.

namespace ondrix::konfa::crash {

inline constexpr size_t kViewBytesPerLine = 64;
inline constexpr size_t kViewMostLines = 2000;

std::u16string FormatFileView(const std::filesystem::path& path);
// Every file's path, its number of the count, then its view.
std::u16string FormatTechnicalView(const std::vector<std::filesystem::path>& files);

} // namespace ondrix::konfa::crash
