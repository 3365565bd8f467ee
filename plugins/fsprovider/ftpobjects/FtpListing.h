// Reading what FTP servers send as folder listings.
#pragma once

// Reading what FTP servers send as folder listings: the machine form of MLSD and the two forms of LIST
// that real servers use (Unix "ls -l" lines and DOS/IIS lines). No state and no network: the parsers
// take the listing's bytes and give entries, so they can be tested and fuzzed alone.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::fsprovider {

struct FtpListEntry {
    std::string name; // the name as the server sent it (bytes, normally UTF-8)
    bool isFolder = false;
    bool readOnly = false;
    uint64_t size = 0;
    // FILETIME count (UTC); 0 when the listing gave no usable time.
    uint64_t modified = 0;
};

// One MLSD line ("facts; name"). The modify fact is UTC. False for lines that name no item of the
// folder (the folder itself, its parent) or that cannot be read.
bool ParseMlsdLine(std::string_view line, FtpListEntry& entry);

// One LIST line in the Unix or the DOS form. Times of LIST are the server's local time, taken as the
// local time of this machine; a Unix date without a year is the latest such date not more than a day
// ahead of `now`. False for lines that are no entry ("total 12", blanks, anything unreadable).
bool ParseListLine(std::string_view line, std::time_t now, FtpListEntry& entry);

// True when a listed name can stand for an item of the listed folder: not empty, not "." or "..", and
// holding no "/", NUL, carriage return or line feed. Other names are skipped, so that a server cannot
// make a walk over its folders leave the folder it was asked for.
bool IsUsableListedName(std::string_view name);

// Every usable entry of a whole listing, in the server's order. Lines end in CRLF or LF; a line longer
// than kMaxListingLine is skipped whole.
inline constexpr size_t kMaxListingLine = 64 * 1024;
std::vector<FtpListEntry> ParseListing(std::string_view text, bool machineListing, std::time_t now);

} // namespace ondrix::fsprovider
