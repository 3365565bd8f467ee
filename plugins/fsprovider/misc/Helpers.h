// Helpers of the plug-in: listing entries, item answers, file times, paths and attributes.
#pragma once

// Listing records, time, text and local path routines, and the credential conversation with the host,
// shared by the plug-in's file systems. No state.

#include "interfaces/Konfa70VFS.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ondrix::fsprovider {

// One entry of a plug-in listing, or the answer to one item query.
struct FSItem {
    // A folder entry.
    FSItem(std::u16string name, uint32_t attributes, FILETIME modified);
    // A file entry: read-only until the lister knows better.
    FSItem(std::u16string name, uint64_t size, uint32_t attributes, FILETIME modified);

    std::u16string name; // URL-based file systems keep the entry's full URL here
    FILETIME modified{};
    uint64_t size = 0;
    uint32_t attributes = 0;
    bool isFolder = false;
    bool readOnly = false;
};

// Time. A FILETIME count is 100-nanosecond units since 1601-01-01 UTC.
constexpr uint64_t kFileTimeOfUnixEpoch = 116444736000000000ull;
FILETIME UnixTimeToFileTime(int32_t seconds);
// Whole seconds of a text such as "1700000000.25"; the fraction is ignored, no digits give 0.
FILETIME UnixTimeTextToFileTime(std::u16string_view text);
// The same for the times version-control clients print, read as 64-bit seconds so that times past
// 2038 are kept; whatever follows the digits (a fraction, an offset) is ignored.
FILETIME ClientUnixTimeToFileTime(std::u16string_view text);
FILETIME FileTimeFromTicks(uint64_t ticks);
uint64_t TicksFromFileTime(const FILETIME& time);
// Seconds and nanoseconds since 1970 as a FILETIME (times before 1601 give 0).
uint64_t TicksFromUnixTime(int64_t seconds, uint32_t nanoseconds);
// The FILETIME count as seconds and nanoseconds since 1970.
void UnixTimeFromTicks(uint64_t ticks, int64_t& seconds, uint32_t& nanoseconds);
// The current time (UTC).
FILETIME CurrentFileTime();

// Text.
std::u16string ToWString(const char16_t* text);
// The number in decimal digits.
std::u16string Decimal(int64_t value);
// Reads a decimal number as the C library's atoi family does (leading blanks and a sign, stops at the
// first non-digit), saturating at the int range.
int32_t ReadDecimal(std::u16string_view text);
std::u16string TrimSpacesAndLineBreaks(std::u16string_view text);
// Without leading and trailing Unicode white space (ASCII spaces and controls, no-break and other spaces).
std::u16string TrimWhitespace(std::u16string_view text);
// Without trailing blanks, carriage returns, line feeds and tabs.
std::u16string TrimTrailingWhitespace(std::u16string_view text);
// Where the revision of a path or URL begins: the last of `marks` in the path; in a URL ("scheme://")
// only after the "/" that ends its server part, so an "@" of the user information never counts. -1
// when there is none.
int RevisionMarkPosition(std::u16string_view text, std::u16string_view marks);
std::u16string RemoveRevisionSuffix(std::u16string_view text);
std::u16string WithTrailingSlash(std::u16string_view text);

// Local paths. A local path separates its components with '/' only; a backslash and a colon are
// ordinary characters of a name.
bool IsPathSeparator(char16_t c);
// Appends '/' unless the text is empty or already ends with one.
void AppendSeparatorIfNeeded(std::u16string& path);
// True for the root folder "/".
bool IsRootPath(std::u16string_view path);
// The index just after the last separator; 0 when there is none.
size_t PathPrefixLength(std::u16string_view path);
// The folder part: the path cut after its last separator, without trailing separators unless that
// leaves the root. A bare name gives the empty text.
std::u16string GetParentPath(std::u16string_view path);
// The last name with its trailing separators; the whole text when it has no separator before it.
std::u16string GetPathLeafName(std::u16string_view path);
// Splits file:stream at the last ':' when a name precedes it in the same component and a stream name
// follows it. Whether such a path names a data stream is the binder's decision (data streams must be
// switched on and the whole path must not exist itself).
bool SplitStreamPath(std::u16string_view path, std::u16string& file, std::u16string& stream);

// The find record of one local item.
struct FindData {
    uint32_t attributes = 0;
    uint64_t creationTime = 0; // FILETIME counts; 0 when unknown
    uint64_t lastAccessTime = 0;
    uint64_t lastWriteTime = 0;
    uint64_t size = 0;
    std::u16string name;
    // Set for the record of a data stream (extended attribute) of a file; `name` is then file:stream
    // and `streamName` the stream's own name.
    bool isDataStream = false;
    std::u16string streamName;
};

// The attributes the local file system reports for an item.
uint32_t AttributesFromMode(uint32_t mode, bool isSymbolicLink, std::u16string_view name);
// Fills `data` for one local path: the name is the text after the last separator, attributes, size and
// times come from the item (through a symbolic link where it leads somewhere). Returns false, with
// INVALID_FILE_ATTRIBUTES and the errno value in `error`, when the path does not exist or cannot be
// reached.
bool FillFindData(const std::u16string& path, FindData& data, int* error = nullptr);
// Fills the attributes, size and times of `data` (whose name is set) from the item `name` of the folder
// open as `folder` (AT_FDCWD for a path), through a symbolic link where it leads somewhere. Returns
// false, with errno set and `data` untouched, when the item itself cannot be examined.
bool StatIntoFindData(int folder, const char* name, FindData& data);

// Creates the folder and every missing ancestor. Sets error information itself (class Win32Folder,
// interface IFolder) and returns its HRESULT.
HRESULT CreateFolderHierarchy(const std::u16string& path);

// Credentials. Fills user, password and server from the URL or, when the URL names no user or asks for
// the saved password with "*", from the host; without them throws ComException (E_ACCESSDENIED) except
// for Perforce. The caller keeps its reference to the host.
void GetHostCredentials(IHost* host, const std::u16string& urlUser, const std::u16string& urlPassword,
                        const std::u16string& server, ServerType serverType, std::u16string& user,
                        std::u16string& password, std::u16string& serverOut);
// Passes a refusal text to the host's IHostCredentials, when it offers one.
void ReportCredentialsProblem(IHost* host, const std::u16string& message);

} // namespace ondrix::fsprovider
