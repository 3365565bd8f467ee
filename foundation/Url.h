// URL texts.
#pragma once

#include "platform/Errors.h"

#include <string>
#include <string_view>
#include <vector>

namespace ondrix::base {

// URL texts. A URL is a local path (separator '/'), an archive URL "archive:(outer URL)inner/path"
// or a plug-in URL whose scheme names a registered file system. Which characters separate the parts
// of a URL is always asked of the file-system registry, so every function here needs one installed
// (RequireVirtualFileSystemRegistry) unless it says otherwise.
//
// In an archive URL the part up to the ')' that closes the outer URL is the archive's root: searches
// for a separator never look inside it, so the outer URL's own separators never split an archive URL.
class Url {
public:
    Url() = delete;

    // Position of the last separator character of the URL's file system; npos when there is none
    // (an empty URL needs no registry).
    static size_t FindLastSeparator(const std::u16string& url);

    // Appends the first separator character of the URL's file system unless the URL is empty or
    // already ends in a separator or ':'.
    static void EnsureTrailingSeparator(std::u16string& url);
};

// The text after the last separator (after an archive's root when there is no separator inside it);
// empty when there is none.
std::u16string GetUrlBaseName(const std::u16string& url);

// Splits at the last separator, which stays with the folder. For a plug-in URL the scan stops at a ':'
// too, and for an archive URL at the end of the archive's root. With no such character the folder is
// empty and the name is the whole URL; a URL ending in a separator gives an empty name.
void SplitUrl(const std::u16string& url, std::u16string& folder, std::u16string& name);

// A plug-in URL comes back unchanged; otherwise a run of separators at the end is cut to its first
// character. (Linux has no server paths: a leading "//" is kept as it is.)
std::u16string NormalizeLocalPath(const std::u16string& url);

// True for URLs beginning "archive:" (any case) and plug-in URLs; false for local paths.
bool IsArchiveOrPluginUrl(const std::u16string& url);

// True when the registry binds the URL as an existing folder; any failure gives false.
bool CanBindFolder(const std::u16string& url);

// The same test as an automation result: S_OK for an existing folder, S_FALSE otherwise.
HRESULT ProbeFolderUrl(const std::u16string& url);

// Where a file dialog starts: the URL itself with an empty name when it is a folder, otherwise its
// folder and name as SplitUrl gives them.
void GetExistingFolder(const std::u16string& url, std::u16string& folder, std::u16string& name);

// The URL's comparable full path from its file system; the URL itself when the file system fails with
// a Win32Exception (or a class derived from it). An empty URL comes back unchanged.
std::u16string GetComparablePathForJob(const std::u16string& url);

// The user information of each URL authority in a text ("scheme://user:password@host"): every "://" in
// the text starts an authority (an archive inside a remote file, an archive path "archive:(ftp://...)",
// URLs quoted in a message), which ends at "/", "\\", "?", "#", ")", a quote, an angle bracket or white
// space. The last "@" before that end closes the user information, so a password may hold "@" and ":".
// These functions need no registry.
struct UrlUserInfo {
    size_t user = 0;                     // first character of the user name
    size_t colon = std::u16string::npos; // the ':' before the password; npos when there is none
    size_t at = 0;                       // the '@' after the user information
    size_t end = 0;                      // where the authority ends
};
std::vector<UrlUserInfo> FindUrlUserInfo(std::u16string_view text);

// The text without the passwords of its URLs ("ftp://user:secret@host/f" gives "ftp://user@host/f"), for
// everything that is shown, printed or stored: path fields, titles, tips, saved comparisons, saved folder
// results, reports, history, error texts. The user name stays: it is no secret.
std::u16string StripUrlPassword(const std::u16string& url);
// The text without the user names and passwords of its URLs ("ftp://user:secret@host/f" gives
// "ftp://host/f"), for failure texts of the file-system layer.
std::u16string StripUrlCredentials(const std::u16string& text);

} // namespace ondrix::base
