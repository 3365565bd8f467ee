// Reading the folder listings FTP servers send, whatever their spacing, fields and dates.
#include "plugins/fsprovider/ftpobjects/FtpListing.h"

#include <algorithm>
#include <array>
#include <cstring>

// Servers differ in spacing, in the fields they leave out and in how they write dates; the parsers find
// fields by their shape rather than by their column, and keep a name whole with its spaces.

namespace ondrix::fsprovider {

namespace {

// Turns the bytes of an MLSD or LIST reply into entries. ParseListing cuts the text into lines,
// hands each to the parser for its form and keeps the entries whose names are usable. A LIST line
// goes to the DOS parser when it starts with a digit and to the Unix parser otherwise. Each parser
// recognises fields by shape, converts the date to a FILETIME count and fills the caller's entry
// only once the line has been accepted. A line that cannot be read is dropped without failing the
// rest.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

// Counts 100-nanosecond steps since 1601. Unix second 0 gives 11644473600 * 10000000 =
// 116444736000000000. Times before 1601 become 0, since a negative sum would wrap to a huge
// unsigned value.
uint64_t TicksOfUnixSeconds(int64_t seconds) {
    if (seconds < -kSecondsFrom1601To1970) {
        return 0;
    }
    return static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * 10000000ull;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

// The value of a run of digits; false when it is empty, holds another character or is too long.
bool ReadNumber(std::string_view text, uint64_t& value) {
    // Nineteen digits reach at most 9999999999999999999, which still fits in 64 bits; twenty
    // digits might not. On failure the caller's value is left untouched, and callers rely on that
    // to keep their default of 0.
    if (!AllDigits(text) || text.size() > 19) {
        return false;
    }
    value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

// Takes at most four digits, enough for a year, so the narrowing to int cannot overflow. Signs and
// blanks are refused because only digits pass.
bool ReadSmall(std::string_view text, int& value) {
    uint64_t number = 0;
    if (text.size() > 4 || !ReadNumber(text, number)) {
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

// Folds ASCII letters only and ignores the locale, so keywords compare the same on every machine
// and bytes of UTF-8 names stay as they are.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Checks each field against its own range. Second 60 is allowed for a leap second, which timegm
// carries into the next minute.
bool ValidDate(int year, int month, int day, int hour, int minute, int second) {
    return year >= 1601 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 &&
           hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
}

std::tm MakeTm(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime work out whether daylight saving time applied on that date; a fixed 0 would
    // shift summer times by an hour. timegm works in UTC.
    tm.tm_isdst = -1;
    return tm;
}

// A FILETIME count of a UTC date; 0 for a date that does not exist.
uint64_t UtcTicks(int year, int month, int day, int hour, int minute, int second) {
    if (!ValidDate(year, month, day, hour, minute, second)) {
        return 0;
    }
    std::tm tm = MakeTm(year, month, day, hour, minute, second);
    return TicksOfUnixSeconds(static_cast<int64_t>(::timegm(&tm)));
}

// A FILETIME count of a date in this machine's local time; 0 for a date that does not exist.
uint64_t LocalTicks(int year, int month, int day, int hour, int minute) {
    if (!ValidDate(year, month, day, hour, minute, 0)) {
        return 0;
    }
    std::tm tm = MakeTm(year, month, day, hour, minute, 0);
    std::time_t seconds = std::mktime(&tm);
    return seconds == static_cast<std::time_t>(-1) ? 0 : TicksOfUnixSeconds(static_cast<int64_t>(seconds));
}

// Returns 1 to 12, or 0 for no month. Case is ignored and a fourth character of any kind is
// accepted, so "Jan", "JAN" and "Sept" match, but so does a name such as "mark". Callers therefore
// need further checks around the token.
int MonthOf(std::string_view text) {
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    if (text.size() < 3) {
        return 0;
    }
    for (size_t i = 0; i < kMonths.size(); ++i) {
        if (EqualsNoCase(text.substr(0, 3), kMonths[i]) && (text.size() == 3 || text.size() == 4)) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// The text is a view into the line, so a token must not outlive it. The end offset lets a parser
// take the name from the raw line with its inner blanks intact.
struct Token {
    std::string_view text;
    size_t end; // offset just after the token in the line
};

// The first `limit` blank-separated tokens of the line.
std::vector<Token> Tokens(std::string_view line, size_t limit) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (tokens.size() < limit) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        tokens.push_back({line.substr(start, i - start), i});
    }
    return tokens;
}

// "-rw-r--r--", "drwxr-xr-x+", "lrwxrwxrwx": the type letter and nine permission letters.
bool IsUnixMode(std::string_view text) {
    if (text.size() < 10 || std::strchr("-dlbcps", text[0]) == nullptr) {
        return false;
    }
    for (size_t i = 1; i < 10; ++i) {
        if (std::strchr("rwxsStTl-", text[i]) == nullptr) {
            return false;
        }
    }
    return true;
}

bool ParseUnixLine(std::string_view line, std::time_t now, FtpListEntry& entry) {
    // Twelve tokens are enough to find the date; the words of a long name need not be split. A
    // line such as "total 12" fails the next test for having too few tokens.
    std::vector<Token> tokens = Tokens(line, 12);
    if (tokens.size() < 6 || !IsUnixMode(tokens[0].text)) {
        return false;
    }
    // The date is three tokens "Mon DD HH:MM" or "Mon DD YYYY" right after the size; owner and group
    // may be missing, so look for the month after at least a link count or an owner.
    for (size_t m = 2; m + 2 < tokens.size(); ++m) {
        int month = MonthOf(tokens[m].text);
        int day = 0;
        // A month counts only with a number before it (the size) and a number after it (the day).
        // In "-rw-r--r-- 1 may staff 1234 Jan 5 10:30 a b" the owner "may" is passed over because
        // "staff" is no day; the match is at "Jan", with size 1234 and name "a b".
        if (month == 0 || !AllDigits(tokens[m - 1].text) || !ReadSmall(tokens[m + 1].text, day)) {
            continue;
        }
        std::string_view when = tokens[m + 2].text;
        int year = 0;
        int hour = 0;
        int minute = 0;
        size_t colon = when.find(':');
        if (colon != std::string_view::npos) {
            if (!ReadSmall(when.substr(0, colon), hour) || !ReadSmall(when.substr(colon + 1), minute)) {
                continue;
            }
            // Without a year: the latest such date that is not more than a day ahead.
            std::tm today{};
            ::localtime_r(&now, &today);
            year = today.tm_year + 1900;
            uint64_t ticks = LocalTicks(year, month, day, hour, minute);
            // Seen on 2 January 2024, "Dec 30 10:00" would lie months ahead in 2024, so it becomes
            // 2023. The day of slack (86400 seconds) keeps a fresh file from a server whose clock
            // or time zone is ahead from falling back a year.
            if (ticks > TicksOfUnixSeconds(static_cast<int64_t>(now) + 86400)) {
                --year;
            }
        } else if (!ReadSmall(when, year)) {
            continue;
        }
        size_t nameStart = tokens[m + 2].end;
        // One blank separates the date from the name; any further blanks belong to the name.
        if (nameStart >= line.size()) {
            return false;
        }
        std::string_view name = line.substr(nameStart + 1);
        char type = tokens[0].text[0];
        // A link is listed as "name -> target"; only the part before the first arrow is its name.
        // It counts as a file here, since isFolder is set for type 'd' alone.
        if (type == 'l') {
            size_t arrow = name.find(" -> ");
            if (arrow != std::string_view::npos) {
                name = name.substr(0, arrow);
            }
        }
        uint64_t size = 0;
        ReadNumber(tokens[m - 1].text, size);
        entry = FtpListEntry{};
        entry.name.assign(name);
        entry.isFolder = type == 'd';
        entry.size = entry.isFolder ? 0 : size;
        // Index 2 of the mode is the owner's write letter: "-r--r--r--" is read-only, "-rw-r--r--"
        // is not.
        entry.readOnly = !entry.isFolder && tokens[0].text[2] != 'w';
        entry.modified = LocalTicks(year, month, day, hour, minute);
        return true;
    }
    return false;
}

// "01-02-20  03:04PM       <DIR>          name" or "01-02-2020  15:04  1234 name".
bool ParseDosLine(std::string_view line, FtpListEntry& entry) {
    std::vector<Token> tokens = Tokens(line, 3);
    if (tokens.size() < 3) {
        return false;
    }
    std::string_view date = tokens[0].text;
    // The length has to be checked first, because the separators at offsets 2 and 5 are read
    // directly below.
    if (date.size() != 8 && date.size() != 10) {
        return false;
    }
    int month = 0;
    int day = 0;
    int year = 0;
    if ((date[2] != '-' && date[2] != '/') || date[5] != date[2] || !ReadSmall(date.substr(0, 2), month) ||
        !ReadSmall(date.substr(3, 2), day) || !ReadSmall(date.substr(6), year)) {
        return false;
    }
    if (date.size() == 8) {
        // Two-digit years below 70 belong to the 2000s and the others to the 1900s: 69 becomes
        // 2069, 70 becomes 1970.
        year += year < 70 ? 2000 : 1900;
    }
    std::string_view time = tokens[1].text;
    size_t colon = time.find(':');
    int hour = 0;
    int minute = 0;
    if (colon == std::string_view::npos || !ReadSmall(time.substr(0, colon), hour)) {
        return false;
    }
    std::string_view rest = time.substr(colon + 1);
    std::string_view suffix;
    // Four characters after the colon mean minutes plus AM or PM: "04PM" splits into "04" and
    // "PM". In the 24-hour form only the minutes follow.
    if (rest.size() == 4) {
        suffix = rest.substr(2);
        rest = rest.substr(0, 2);
    }
    if (!ReadSmall(rest, minute)) {
        return false;
    }
    if (!suffix.empty()) {
        bool pm = EqualsNoCase(suffix, "PM");
        if (!pm && !EqualsNoCase(suffix, "AM")) {
            return false;
        }
        if (hour < 1 || hour > 12) {
            return false;
        }
        // The remainder brings 12 to 0 before the afternoon is added: 12AM gives 0, 12PM gives 12
        // and 03PM gives 15.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    std::string_view kind = tokens[2].text;
    bool folder = EqualsNoCase(kind, "<DIR>");
    uint64_t size = 0;
    if (!folder && !ReadNumber(kind, size)) {
        return false;
    }
    size_t nameStart = tokens[2].end;
    // The columns are padded with blanks, so all blanks before the name are skipped, unlike in the
    // Unix form, where only one is.
    while (nameStart < line.size() && line[nameStart] == ' ') {
        ++nameStart;
    }
    if (nameStart >= line.size()) {
        return false;
    }
    entry = FtpListEntry{};
    entry.name.assign(line.substr(nameStart));
    entry.isFolder = folder;
    entry.size = folder ? 0 : size;
    entry.modified = LocalTicks(year, month, day, hour, minute);
    return true;
}

} // namespace

bool ParseMlsdLine(std::string_view line, FtpListEntry& entry) {
    // The facts end at the first blank; the name is everything after that one blank.
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        return false;
    }
    std::string_view facts = line.substr(0, blank);
    FtpListEntry result;
    result.name.assign(line.substr(blank + 1));
    bool typeSeen = false;
    bool writable = true;
    while (!facts.empty()) {
        size_t semicolon = facts.find(';');
        std::string_view fact = facts.substr(0, semicolon);
        // Moves past the fact before looking at it, so that the continue below cannot loop
        // forever. The last fact may lack its semicolon.
        facts = semicolon == std::string_view::npos ? std::string_view() : facts.substr(semicolon + 1);
        size_t equals = fact.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        std::string_view key = fact.substr(0, equals);
        std::string_view value = fact.substr(equals + 1);
        if (EqualsNoCase(key, "type")) {
            typeSeen = true;
            if (EqualsNoCase(value, "cdir") || EqualsNoCase(value, "pdir")) {
                return false;
            }
            // Any type other than "dir" that gets this far, links included, becomes a file.
            result.isFolder = EqualsNoCase(value, "dir");
        } else if (EqualsNoCase(key, "size")) {
            ReadNumber(value, result.size);
        } else if (EqualsNoCase(key, "modify")) {
            // YYYYMMDDHHMMSS with an optional fraction, always UTC.
            std::string_view digits = value.substr(0, value.find('.'));
            int parts[6] = {};
            // "20200102150405" is cut at offsets 0, 4, 6, 8, 10 and 12 into 2020, 1, 2, 15, 4 and
            // 5. Any other length leaves the time at 0, meaning unknown.
            if (digits.size() == 14 && AllDigits(digits)) {
                ReadSmall(digits.substr(0, 4), parts[0]);
                for (int i = 0; i < 5; ++i) {
                    ReadSmall(digits.substr(4 + 2 * static_cast<size_t>(i), 2), parts[i + 1]);
                }
                result.modified = UtcTicks(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
            }
        } else if (EqualsNoCase(key, "perm")) {
            // Without a perm fact the item stays writable. The result is applied after the loop,
            // because the facts may come in any order and only files get the read-only mark.
            writable = value.find_first_of("wW") != std::string_view::npos;
        }
    }
    if (!typeSeen) {
        return false;
    }
    if (result.isFolder) {
        result.size = 0;
    } else {
        result.readOnly = !writable;
    }
    entry = std::move(result);
    return true;
}

bool ParseListLine(std::string_view line, std::time_t now, FtpListEntry& entry) {
    if (line.empty()) {
        return false;
    }
    if (IsDigit(line[0])) {
        return ParseDosLine(line, entry);
    }
    return ParseUnixLine(line, now, entry);
}

bool IsUsableListedName(std::string_view name) {
    // The length of 4 is given because the set contains a NUL, at which a plain C string would end
    // and lose the line breaks.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0\r\n", 4)) == std::string_view::npos;
}

std::vector<FtpListEntry> ParseListing(std::string_view text, bool machineListing, std::time_t now) {
    std::vector<FtpListEntry> entries;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.size() > kMaxListingLine) {
            continue;
        }
        // A fresh entry for each line keeps fields of an earlier one from leaking into the next.
        FtpListEntry entry;
        bool parsed = machineListing ? ParseMlsdLine(line, entry) : ParseListLine(line, now, entry);
        if (parsed && IsUsableListedName(entry.name)) {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

} // namespace ondrix::fsprovider
