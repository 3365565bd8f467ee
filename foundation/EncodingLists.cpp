// The process's lists of selectable encodings, built once at start-up and only read afterwards.
#include "foundation/EncodingLists.h"

#include "foundation/CodePageTable.h"
#include "foundation/EncodingDetection.h"
#include "foundation/EncodingLocales.h"
#include "foundation/MessageFormatter.h"
#include "foundation/Numbers.h"
#include "foundation/StringIds.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <mutex>

namespace ondrix::konfa {

namespace {

// Builds, holds and searches the lists of encodings a user can pick from. Enumeration puts a fixed
// block first and then adds what the system reports, minus the numbers read from the ignore list;
// lookups then scan the results by identifier text. The four globals below are shared state:
// functions here reach them only under this mutex and hand out copies. Order matters at start-up:
// load the ignore list before CreateEncodingCache, because a finished cache is not filtered again,
// and pass the result to SetEncodingCache, without which GetEncodingById finds nothing.
std::mutex g_stateMutex;
std::shared_ptr<EncodingCache> g_cache;
std::shared_ptr<CharacterEncoding> g_defaultEncoding;
std::vector<int32_t> g_ignoredCodePages;
std::vector<int32_t> g_ignoredLocales;

// The return value is copied before the lock is released, so callers work on their own vector or
// shared pointer and need no lock while they use it.
template <typename T> T Locked(const T& value) {
    std::lock_guard lock(g_stateMutex);
    return value;
}

// Linear search by identifier, not by name; when two entries share an identifier, the earlier one
// wins.
std::shared_ptr<CharacterEncoding> FindInList(const EncodingList& list, const std::u16string& id) {
    for (const std::shared_ptr<CharacterEncoding>& encoding : list) {
        if (encoding->GetId() == id) {
            return encoding;
        }
    }
    return nullptr;
}

bool Contains(const std::vector<int32_t>& list, uint32_t value) {
    return std::find(list.begin(), list.end(), static_cast<int32_t>(value)) != list.end();
}

// Adds one entry per locale, so a code page can appear many times, told apart by the locale in
// front of it: a display name "Japanese (Japan)" with code page 932 becomes "Japanese (Japan)
// 932".
void AppendInstalledLocales(EncodingList& list) {
    std::vector<int32_t> ignored = GetIgnoredLocales();
    for (const base::InstalledLocale& locale : base::GetInstalledLocales()) {
        if (Contains(ignored, locale.lcid)) {
            continue;
        }
        uint32_t codePage = base::GetLocaleAnsiCodePage(locale.lcid);
        if (codePage == 0) {
            continue; // a locale without an ANSI code page
        }
        list.push_back(std::make_shared<CharacterEncoding>(
            locale.displayName + u" " + base::UIntToString(codePage), locale.lcid, codePage, true));
    }
}

// A code page must pass three tests to be added: marked as listed in the table, available on this
// system, and not ignored. Entries carry locale 0, as they belong to no particular locale.
void AppendInstalledCodePages(EncodingList& list) {
    std::vector<int32_t> ignored = GetIgnoredCodePages();
    for (const base::CodePageInfo& info : base::GetCodePageTable()) {
        if (!info.listed || !base::IsCodePageAvailable(info.codePage) || Contains(ignored, info.codePage)) {
            continue;
        }
        list.push_back(std::make_shared<CharacterEncoding>(base::GetCodePageDisplayName(info.codePage), 0,
                                                           info.codePage, true));
    }
}

// A decimal number as the C library reads one: leading blanks and one sign, digits up to the first
// other character, 0 without digits; out-of-range values stop at the limits.
int32_t ReadNumber(const std::string& text, size_t start) {
    size_t i = start;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Capping at 2147483648 in every round keeps the 64-bit product from overflowing however
        // many digits follow. The cap is one above INT32_MAX so that a negative number can still
        // reach INT32_MIN: "-9999999999" gives -2147483648, while "9999999999" is cut to
        // 2147483647 below.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{INT32_MAX} + 1);
    }
    value = negative ? -value : std::min<int64_t>(value, INT32_MAX);
    return static_cast<int32_t>(value);
}

bool IsNameSpace(char16_t c) {
    return u_isspace(c) != 0;
}
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

std::shared_ptr<CharacterEncoding> EncodingCache::FindById(const std::u16string& id) const {
    return FindInList(byCodePage, id);
}

std::shared_ptr<CharacterEncoding> EncodingCache::FindByIdInLocaleList(const std::u16string& id) const {
    return FindInList(byLocale, id);
}

std::shared_ptr<EncodingCache> GetEncodingCache() {
    return Locked(g_cache);
}

void SetEncodingCache(std::shared_ptr<EncodingCache> cache) {
    std::lock_guard lock(g_stateMutex);
    g_cache = std::move(cache);
}

// Only builds the cache; the caller installs it. Each list gets its own objects, also for the
// fixed entries that both contain.
std::shared_ptr<EncodingCache> CreateEncodingCache() {
    auto cache = std::make_shared<EncodingCache>();
    EnumerateEncodings(cache->byCodePage, 1);
    EnumerateEncodings(cache->byLocale, 0);
    return cache;
}

// Appends without clearing the list. A mode other than 0 or 1 adds the fixed entries alone.
size_t EnumerateEncodings(EncodingList& list, int mode) {
    list.push_back(std::make_shared<CharacterEncoding>());
    // Each Unicode form goes in twice, first without and then with a byte-order mark.
    for (uint32_t codePage :
         {base::CP_UTF8, base::CP_UTF16LE, base::CP_UTF16BE, base::CP_UTF32LE, base::CP_UTF32BE}) {
        list.push_back(GetEncoding(codePage, false));
        list.push_back(GetEncoding(codePage, true));
    }
    list.push_back(GetEncoding(base::CP_UTF7, false));
    list.push_back(std::make_shared<EucJpCharacterEncoding>());
    list.push_back(std::make_shared<CharacterEncoding>(
        base::MessageFormatter(stringid::kEncodingShiftJis).Str(), 1041, 932, false));
    // For a list that was empty on entry this is 14: 1 + 5 * 2 + 3. Entries the caller already had
    // are counted too, so the value is an index into the whole list.
    size_t fixed = list.size();
    if (list.capacity() - list.size() < 100) {
        list.reserve(list.size() + 100);
    }
    if (mode == 0) {
        AppendInstalledLocales(list);
    } else if (mode == 1) {
        AppendInstalledCodePages(list);
    }
    return fixed;
}

bool CompareEncodingNames(const std::shared_ptr<CharacterEncoding>& a,
                          const std::shared_ptr<CharacterEncoding>& b) {
    const std::u16string& left = a->name;
    const std::u16string& right = b->name;
    size_t leftStart = 0, rightStart = 0;
    while (leftStart < left.size() && IsNameSpace(left[leftStart])) {
        ++leftStart;
    }
    while (rightStart < right.size() && IsNameSpace(right[rightStart])) {
        ++rightStart;
    }
    // The numeric order needs a number on both sides: "874 a" then sorts before "1250 b", which a
    // plain text comparison would reverse.
    if (leftStart < left.size() && IsDigit(left[leftStart]) && rightStart < right.size() &&
        IsDigit(right[rightStart])) {
        size_t leftEnd = leftStart, rightEnd = rightStart;
        while (leftEnd < left.size() && IsDigit(left[leftEnd])) {
            ++leftEnd;
        }
        while (rightEnd < right.size() && IsDigit(right[rightEnd])) {
            ++rightEnd;
        }
        // Compare the digit runs as numbers without converting them, so no length overflows.
        std::u16string_view leftNumber(left.data() + leftStart, leftEnd - leftStart);
        std::u16string_view rightNumber(right.data() + rightStart, rightEnd - rightStart);
        // Leading zeros go, but the last digit stays, so "000" becomes "0" and compares equal to
        // "0".
        while (leftNumber.size() > 1 && leftNumber.front() == u'0') {
            leftNumber.remove_prefix(1);
        }
        while (rightNumber.size() > 1 && rightNumber.front() == u'0') {
            rightNumber.remove_prefix(1);
        }
        // Without leading zeros the longer run is the larger number; runs of equal length compare
        // as text just as they would by value.
        if (leftNumber.size() != rightNumber.size()) {
            return leftNumber.size() < rightNumber.size();
        }
        if (leftNumber != rightNumber) {
            return leftNumber < rightNumber;
        }
        // Equal numbers are decided by the text after the digits. Leading blanks and zeros no
        // longer count, so " 07 x" and "7 x" rank as equal.
        return std::u16string_view(left).substr(leftEnd) < std::u16string_view(right).substr(rightEnd);
    }
    return left < right;
}

std::filesystem::path GetEncodingIgnoreListPath() {
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    // += extends the file name without adding a separator: /opt/tool becomes /opt/tool.ignoreList.
    program += ".ignoreList";
    return program;
}

void LoadEncodingIgnoreList() {
    std::filesystem::path file = GetEncodingIgnoreListPath();
    if (!file.empty()) {
        LoadEncodingIgnoreList(file);
    }
}

// Reads into local vectors and takes the lock only to swap them in, so readers never wait for the
// file. The new lists replace the old ones, even when the file cannot be opened.
void LoadEncodingIgnoreList(const std::filesystem::path& file) {
    std::vector<int32_t> codePages, locales;
    std::ifstream stream(file, std::ios::binary);
    std::string line;
    while (stream && std::getline(stream, line)) {
        if (line.empty()) {
            continue;
        }
        // The letter must be a capital in the first column. A carriage return left at the line end
        // does no harm, since ReadNumber stops there: "C1252\r" gives 1252.
        if (line[0] == 'C') {
            codePages.push_back(ReadNumber(line, 1));
        } else if (line[0] == 'L') {
            locales.push_back(ReadNumber(line, 1));
        }
    }
    std::lock_guard lock(g_stateMutex);
    g_ignoredCodePages = std::move(codePages);
    g_ignoredLocales = std::move(locales);
}

std::vector<int32_t> GetIgnoredCodePages() {
    return Locked(g_ignoredCodePages);
}
std::vector<int32_t> GetIgnoredLocales() {
    return Locked(g_ignoredLocales);
}

std::shared_ptr<CharacterEncoding> GetEncodingById(const std::u16string& id, bool strict) {
    // The local pointer keeps this cache alive during the search even if another thread installs a
    // new one.
    if (std::shared_ptr<EncodingCache> cache = GetEncodingCache()) {
        if (auto found = cache->FindByIdInLocaleList(id)) {
            return found;
        }
        if (auto found = cache->FindById(id)) {
            return found;
        }
    }
    return strict ? nullptr : std::make_shared<CharacterEncoding>();
}

std::shared_ptr<CharacterEncoding> FindEncodingInLists(const EncodingList& first, const EncodingList& second,
                                                       const std::u16string& id) {
    if (auto found = FindInList(first, id)) {
        return found;
    }
    if (auto found = FindInList(second, id)) {
        return found;
    }
    return std::make_shared<CharacterEncoding>();
}

// While no default is set, every call creates a new object, so compare results by identifier and
// not by pointer.
std::shared_ptr<CharacterEncoding> GetDefaultEncoding() {
    if (std::shared_ptr<CharacterEncoding> encoding = Locked(g_defaultEncoding)) {
        return encoding;
    }
    return std::make_shared<CharacterEncoding>();
}

void SetDefaultEncoding(std::shared_ptr<CharacterEncoding> encoding) {
    {
        std::lock_guard lock(g_stateMutex);
        g_defaultEncoding = std::move(encoding);
    }
    // The result is dropped on purpose: the call gets the pattern compiled now instead of during a
    // first detection. It stands after the inner block so that the mutex is already free while
    // this runs.
    GetEncodingDeclarationRegex(0);
}

} // namespace ondrix::konfa
