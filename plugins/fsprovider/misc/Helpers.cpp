// Helpers of the plug-in: listing entries, item answers, file times, paths and attributes.
#include "plugins/fsprovider/misc/Helpers.h"

#include "platform/Utf.h"
#include "plugins/fsprovider/interfaceimpl/ClassIds.h"
#include "plugins/fsprovider/misc/ComErrors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace ondrix::fsprovider {

using platform::Bstr;
using platform::ComPtr;
using platform::Utf16ToUtf8;

// Turns raw data into the forms the plug-in's file systems return: ticks and FILETIME values,
// trimmed text, split paths, find records and host credentials. Unix times, whether read from
// text, the clock or statx, are rebased to a count of 100-nanosecond units from 1601 before being
// split into FILETIME halves. The path functions work on the text alone, while the find record
// functions and the folder creation ask the file system. A find record needs its name before its
// attributes are computed, because the hidden flag depends on it. Nothing is kept between calls.
FSItem::FSItem(std::u16string name, uint32_t attributes, FILETIME modified)
    : name(std::move(name)), modified(modified), size(0), attributes(attributes), isFolder(true),
      readOnly(false) {}

// The size argument alone selects this overload, so an entry built with a size is a file and one
// built without is a folder. The attributes are stored as given and affect neither isFolder nor
// readOnly.
FSItem::FSItem(std::u16string name, uint64_t size, uint32_t attributes, FILETIME modified)
    : name(std::move(name)), modified(modified), size(size), attributes(attributes), isFolder(false),
      readOnly(true) {}

// The low half comes first in FILETIME. The Unix epoch, 0x019DB1DED53E8000, becomes low 0xD53E8000
// and high 0x019DB1DE.
FILETIME FileTimeFromTicks(uint64_t ticks) {
    return FILETIME{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

uint64_t TicksFromFileTime(const FILETIME& time) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

uint64_t TicksFromUnixTime(int64_t seconds, uint32_t nanoseconds) {
    // 1601-01-01 is 11644473600 seconds before 1970-01-01.
    constexpr int64_t kEpochSeconds = 11644473600;
    // Without this test the sum below would be negative and wrap to a huge unsigned count.
    if (seconds < -kEpochSeconds) {
        return 0;
    }
    // One second and 500 nanoseconds after 1970 give 116444736010000005. Anything finer than 100
    // nanoseconds is cut off.
    return static_cast<uint64_t>(seconds + kEpochSeconds) * 10000000ull + nanoseconds / 100;
}

void UnixTimeFromTicks(uint64_t ticks, int64_t& seconds, uint32_t& nanoseconds) {
    // Dividing the unsigned count rounds towards 1601, so times before 1970 keep a non-negative
    // nanosecond part. One tick before the epoch gives -1 second and 999999900 nanoseconds.
    seconds = static_cast<int64_t>(ticks / 10000000ull) - 11644473600;
    nanoseconds = static_cast<uint32_t>(ticks % 10000000ull) * 100;
}

FILETIME UnixTimeToFileTime(int32_t seconds) {
    // The sum is signed because seconds may be negative. Even the lowest int32_t value gives
    // 94969899520000000, so the cast back to unsigned never wraps.
    return FileTimeFromTicks(
        static_cast<uint64_t>(static_cast<int64_t>(kFileTimeOfUnixEpoch) + int64_t{seconds} * 10000000));
}

FILETIME UnixTimeTextToFileTime(std::u16string_view text) {
    // The reading stops at the '.' of a fraction.
    return UnixTimeToFileTime(ReadDecimal(text));
}

// Digits are read here instead of through ReadDecimal, which saturates at the int range.
// "1700000000 -3600" stops at the blank and gives 1700000000 seconds.
FILETIME ClientUnixTimeToFileTime(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) {
        ++i;
    }
    bool negative = i < text.size() && text[i] == u'-';
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        ++i;
    }
    int64_t seconds = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Far beyond any date a client prints (year 30000), and far from overflowing FILETIME's count.
        seconds = std::min<int64_t>(seconds * 10 + (text[i] - u'0'), 900000000000);
    }
    // A negative time earlier than 1601 ends as a zero FILETIME, through the lower limit in
    // TicksFromUnixTime.
    return FileTimeFromTicks(TicksFromUnixTime(negative ? -seconds : seconds, 0));
}

FILETIME CurrentFileTime() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now);
    // Only the part below one second is left after the subtraction, so it fits the 32-bit
    // nanosecond argument.
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds);
    return FileTimeFromTicks(TicksFromUnixTime(seconds.count(), static_cast<uint32_t>(nanoseconds.count())));
}

std::u16string ToWString(const char16_t* text) {
    // Building a string from a null pointer is undefined, so null is turned into the empty text
    // first.
    return text ? std::u16string(text) : std::u16string();
}

std::u16string TrimTrailingWhitespace(std::u16string_view text) {
    size_t end = text.find_last_not_of(u" \t\r\n");
    return end == std::u16string_view::npos ? std::u16string() : std::u16string(text.substr(0, end + 1));
}

int RevisionMarkPosition(std::u16string_view text, std::u16string_view marks) {
    // The search may only accept marks from this index on. It stays 0 for a plain path and becomes
    // the index of the slash after the server in a URL; without such a slash it is the text's
    // length, which rejects every mark.
    size_t from = 0;
    size_t scheme = text.find(u"://");
    if (scheme != std::u16string_view::npos) {
        size_t slash = text.find(u'/', scheme + 3);
        from = slash == std::u16string_view::npos ? text.size() : slash;
    }
    size_t mark = text.find_last_of(marks);
    return mark == std::u16string_view::npos || mark < from ? -1 : static_cast<int>(mark);
}

std::u16string Decimal(int64_t value) {
    std::string digits = std::to_string(value);
    // The digits and the minus sign are ASCII, so each byte widens directly to one UTF-16 unit.
    return std::u16string(digits.begin(), digits.end());
}

int32_t ReadDecimal(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // The cap is one above INT_MAX so that "-2147483648" is still read exactly; the final
        // clamp brings the positive case down to 2147483647. Capping at each digit also keeps long
        // input from overflowing.
        value = std::min<int64_t>(value * 10 + (text[i] - u'0'), int64_t{INT_MAX} + 1);
    }
    return static_cast<int32_t>(std::clamp<int64_t>(negative ? -value : value, INT_MIN, INT_MAX));
}

std::u16string TrimSpacesAndLineBreaks(std::u16string_view text) {
    constexpr std::u16string_view kSet = u" \r\n\t";
    size_t first = text.find_first_not_of(kSet);
    if (first == std::u16string_view::npos) {
        return {};
    }
    // A character outside the set is known to exist here, so this search can't fail.
    size_t last = text.find_last_not_of(kSet);
    return std::u16string(text.substr(first, last - first + 1));
}

namespace {

// White space of Unicode, fixed here so the answer never depends on the process locale.
bool IsWhiteSpace(char16_t c) {
    return (c >= u'\t' && c <= u'\r') || c == u' ' || c == u'\u0085' || c == u'\u00a0' || c == u'\u1680' ||
           (c >= u'\u2000' && c <= u'\u200a') || c == u'\u2028' || c == u'\u2029' || c == u'\u202f' ||
           c == u'\u205f' || c == u'\u3000';
}

} // namespace

std::u16string TrimWhitespace(std::u16string_view text) {
    size_t first = 0;
    while (first < text.size() && IsWhiteSpace(text[first])) {
        ++first;
    }
    size_t last = text.size();
    // Stopping at first makes text of nothing but white space end as an empty range instead of
    // crossing over.
    while (last > first && IsWhiteSpace(text[last - 1])) {
        --last;
    }
    return std::u16string(text.substr(first, last - first));
}

std::u16string RemoveRevisionSuffix(std::u16string_view text) {
    // Only the last '#' counts, so "a#1#2" becomes "a#1".
    size_t hash = text.rfind(u'#');
    return std::u16string(hash == std::u16string_view::npos ? text : text.substr(0, hash));
}

std::u16string WithTrailingSlash(std::u16string_view text) {
    std::u16string result(text);
    // Empty text becomes "/" here, whereas AppendSeparatorIfNeeded leaves it empty.
    if (result.empty() || result.back() != u'/') {
        result += u'/';
    }
    return result;
}

bool IsPathSeparator(char16_t c) {
    return c == u'/';
}

void AppendSeparatorIfNeeded(std::u16string& path) {
    // Adding a slash to an empty path would turn a relative path into one that starts at the root.
    if (!path.empty() && !IsPathSeparator(path.back())) {
        path += u'/';
    }
}

bool IsRootPath(std::u16string_view path) {
    return path == u"/";
}

size_t PathPrefixLength(std::u16string_view path) {
    size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? 0 : slash + 1;
}

std::u16string GetParentPath(std::u16string_view path) {
    // A path that ends in a separator is cut after that separator, so "/a/b/" gives "/a/b", while
    // "/a/b" gives "/a".
    std::u16string parent(path.substr(0, PathPrefixLength(path)));
    // Repeated separators go one by one, and the root test stops the loop at "/": the parent of
    // "//a" is "/".
    while (!parent.empty() && !IsRootPath(parent) && IsPathSeparator(parent.back())) {
        parent.pop_back();
    }
    return parent;
}

std::u16string GetPathLeafName(std::u16string_view path) {
    size_t end = path.size();
    while (end > 0 && IsPathSeparator(path[end - 1])) {
        --end;
    }
    // Text made only of separators has no name, so it is returned whole; "/" stays "/".
    if (end == 0) {
        return std::u16string(path);
    }
    // Starting before the trailing separators finds the one in front of the name: "/a/b/" gives
    // "b/".
    size_t slash = path.rfind(u'/', end - 1);
    if (slash == std::u16string_view::npos) {
        return std::u16string(path);
    }
    return std::u16string(path.substr(slash + 1));
}

bool SplitStreamPath(std::u16string_view path, std::u16string& file, std::u16string& stream) {
    size_t colon = path.rfind(u':');
    // A colon at either end leaves the file or the stream without a name. On each false return,
    // file and stream keep their old contents.
    if (colon == std::u16string_view::npos || colon == 0 || colon + 1 == path.size()) {
        return false;
    }
    // In "/a:b/c" the colon belongs to a folder name, and in "/d/:x" no file name precedes it.
    // "/d/a:b:c" passes and splits into "/d/a:b" and "c".
    if (path.find(u'/', colon) != std::u16string_view::npos || IsPathSeparator(path[colon - 1])) {
        return false;
    }
    file.assign(path.substr(0, colon));
    stream.assign(path.substr(colon + 1));
    return true;
}

uint32_t AttributesFromMode(uint32_t mode, bool isSymbolicLink, std::u16string_view name) {
    uint32_t attributes = 0;
    if (S_ISDIR(mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    }
    // Only the owner's write bit is looked at, and folders never get the read-only flag.
    if ((mode & S_IWUSR) == 0 && !S_ISDIR(mode)) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    // Linux hides names that begin with a dot.
    if (!name.empty() && name[0] == u'.' && name != u"." && name != u"..") {
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    if (isSymbolicLink) {
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    }
    // Pipes, sockets and devices are not files to read.
    if (!S_ISDIR(mode) && !S_ISREG(mode) && !S_ISLNK(mode)) {
        attributes |= FILE_ATTRIBUTE_SYSTEM;
    }
    // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it stands in when no other flag was set.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

bool FillFindData(const std::u16string& path, FindData& data, int* error) {
    data = FindData{};
    // The name has to be set before the call below, which reads data.name to decide on the hidden
    // flag.
    data.name = path.substr(PathPrefixLength(path));
    std::string bytes = Utf16ToUtf8(path);
    if (!StatIntoFindData(AT_FDCWD, bytes.c_str(), data)) {
        if (error) {
            *error = errno;
        }
        data.attributes = INVALID_FILE_ATTRIBUTES;
        return false;
    }
    return true;
}

bool StatIntoFindData(int folder, const char* name, FindData& data) {
    struct statx link {};
    // The item itself is examined first, without following a link, so that a link is recognised
    // even when its target is missing.
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &link) != 0) {
        return false;
    }
    bool isLink = S_ISLNK(link.stx_mode);
    struct statx target = link;
    if (isLink && ::statx(folder, name, 0, STATX_BASIC_STATS | STATX_BTIME, &target) != 0) {
        // A link that leads nowhere is shown as itself.
        target = link;
    }
    data.attributes = AttributesFromMode(target.stx_mode, isLink, data.name);
    // Folders, devices and links that lead nowhere report size 0; only regular files carry one.
    data.size = S_ISREG(target.stx_mode) ? target.stx_size : 0;
    data.lastWriteTime = TicksFromUnixTime(target.stx_mtime.tv_sec, target.stx_mtime.tv_nsec);
    data.lastAccessTime = TicksFromUnixTime(target.stx_atime.tv_sec, target.stx_atime.tv_nsec);
    // Not every file system records a birth time. Without the mask bit, creationTime keeps the
    // value it had on entry.
    if (target.stx_mask & STATX_BTIME) {
        data.creationTime = TicksFromUnixTime(target.stx_btime.tv_sec, target.stx_btime.tv_nsec);
    }
    return true;
}

HRESULT CreateFolderHierarchy(const std::u16string& path) {
    // Leading separators are skipped so that the root is never created. An empty path or "/" falls
    // through both loops and gives S_OK.
    size_t position = 0;
    while (position < path.size() && IsPathSeparator(path[position])) {
        ++position;
    }
    while (position < path.size()) {
        size_t end = path.find(u'/', position);
        if (end == std::u16string::npos) {
            end = path.size();
        }
        // Each prefix runs from the start of the path, so parents come before children: "/a//b"
        // tries "/a" and then "/a//b".
        std::u16string prefix = path.substr(0, end);
        std::string bytes = Utf16ToUtf8(prefix);
        if (::mkdir(bytes.c_str(), 0777) != 0) {
            // errno is copied at once because later calls may overwrite it.
            int err = errno;
            if (err == EEXIST) {
                // An existing item is the normal case for ancestors. stat follows links, so a link
                // to a folder is accepted as that folder.
                struct stat st {};
                if (::stat(bytes.c_str(), &st) != 0) {
                    // A link that leads nowhere stands where the folder is needed.
                    HRESULT hr = platform::HResultFromErrno(errno);
                    return ReportError(CLSID_Win32Folder, IID_IFolder, hr,
                                       FormatErrorMessage(IDS_CREATE_FOLDER_FAILED, hr, {prefix}));
                }
                if (!S_ISDIR(st.st_mode)) {
                    return ReportError(CLSID_Win32Folder, IID_IFolder,
                                       HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS),
                                       LoadMessage(IDS_FILE_IN_PLACE_OF_FOLDER, {prefix}));
                }
            } else if (err != EACCES) {
                HRESULT hr = platform::HResultFromErrno(err);
                return ReportError(CLSID_Win32Folder, IID_IFolder, hr,
                                   FormatErrorMessage(IDS_CREATE_FOLDER_FAILED, hr, {prefix}));
            }
        }
        position = end;
        while (position < path.size() && IsPathSeparator(path[position])) {
            ++position;
        }
    }
    return S_OK;
}

void GetHostCredentials(IHost* host, const std::u16string& urlUser, const std::u16string& urlPassword,
                        const std::u16string& server, ServerType serverType, std::u16string& user,
                        std::u16string& password, std::u16string& serverOut) {
    // The outputs start with the URL's values, which remain in place when the host supplies
    // nothing and the server type is Perforce.
    user = urlUser;
    password = urlPassword;
    serverOut = server;
    // A user name with an empty password is accepted as it stands; only "*" or a missing user
    // leads to the host.
    if (urlPassword != u"*" && !urlUser.empty()) {
        return;
    }
    ComPtr<IHostCredentials> credentials;
    if (host) {
        ComPtr<IHost>(host).As(credentials);
    }
    if (credentials) {
        Bstr serverHint(server);
        Bstr userHint(urlUser);
        Bstr savedUser;
        Bstr savedPassword;
        Bstr savedServer;
        // Saved values replace all three outputs together, including the server. If none are
        // found, the host is asked to prompt, but nothing from that prompt is used in this call.
        if (SUCCEEDED(credentials->GetCredentials(serverType, serverHint.Get(), userHint.Get(), &savedUser,
                                                  &savedPassword, &savedServer))) {
            user = savedUser.ToString();
            password = savedPassword.ToString();
            serverOut = savedServer.ToString();
            return;
        }
        credentials->PromptForCredentials(serverType, serverHint.Get(), userHint.Get());
    }
    if (serverType == stPerforce) {
        return;
    }
    throw ComException(E_ACCESSDENIED, LoadMessage(IDS_CREDENTIALS_REQUIRED));
}

void ReportCredentialsProblem(IHost* host, const std::u16string& message) {
    if (!host) {
        return;
    }
    ComPtr<IHostCredentials> credentials;
    // A host without this interface is passed over silently, as is a null host.
    if (SUCCEEDED(ComPtr<IHost>(host).As(credentials)) && credentials) {
        Bstr text(message);
        credentials->ReportCredentialsProblem(text.Get());
    }
}

} // namespace ondrix::fsprovider
