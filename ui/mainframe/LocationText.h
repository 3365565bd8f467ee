// Location texts as the location dialogs show them.
#pragma once

#include <array>
#include <string>
#include <vector>

// Location texts as the location dialogs show them: passwords of URLs masked on screen but kept for the
// bind, and the recent comparisons' locations read from a history setting.

namespace ondrix::konfa {

// The URL with each password of its authorities replaced by a fixed mask (its length tells nothing).
std::u16string MaskUrlPasswords(const std::u16string& url);
// The text the user sees, with each masked password put back from the known URLs that have the same
// user and host; a password typed in plain stays as typed.
std::u16string RestoreUrlPasswords(const std::u16string& shown, const std::vector<std::u16string>& known);
bool HasUrlPassword(const std::u16string& url);

// One recent comparison: up to three sides, each a location and whether it took part.
struct RecentComparison {
    std::array<std::u16string, 3> locations;
    std::array<bool, 3> present{};
};

// The entries of a comparison history setting's text, most recent first, at most limit of them: the
// version line, the count, then per entry and side a line of "T" or "F" followed by the location and a
// line with the encoding's identifier. Malformed text gives fewer or partial entries.
std::vector<RecentComparison> ReadRecentComparisons(const std::u16string& settingText, size_t limit);

} // namespace ondrix::konfa
