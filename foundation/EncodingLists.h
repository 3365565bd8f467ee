// The process's lists of selectable encodings, built once at start-up and only read afterwards.
#pragma once

#include "foundation/CharacterEncoding.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ondrix::konfa {

using EncodingList = std::vector<std::shared_ptr<CharacterEncoding>>;

// The process's lists of selectable encodings, built once at start-up and only read afterwards.
struct EncodingCache {
    EncodingList byCodePage;
    EncodingList byLocale;

    // The byCodePage entry with the identifier text, respectively the byLocale one; empty when none.
    std::shared_ptr<CharacterEncoding> FindById(const std::u16string& id) const;
    std::shared_ptr<CharacterEncoding> FindByIdInLocaleList(const std::u16string& id) const;
};

// The process-wide cache; empty until the application makes one.
std::shared_ptr<EncodingCache> GetEncodingCache();
void SetEncodingCache(std::shared_ptr<EncodingCache> cache);
// A cache with both lists filled (code pages with mode 1, locales with mode 0).
std::shared_ptr<EncodingCache> CreateEncodingCache();

// Appends the fixed entries (the user's ANSI encoding, the Unicode forms, EUC-JP, Shift-JIS), then
// the installed locales (mode 0) or code pages (mode 1) that the ignore list does not leave out.
// Returns the number of entries before the enumerated ones; callers that show the list sort only
// the entries from there on with CompareEncodingNames.
size_t EnumerateEncodings(EncodingList& list, int mode);

// True when a sorts before b: names that both begin (after white space) with a number sort by that
// number, then by what follows it; other names ordinally by UTF-16 unit.
bool CompareEncodingNames(const std::shared_ptr<CharacterEncoding>& a,
                          const std::shared_ptr<CharacterEncoding>& b);

// The ignore-list file: the running program's path with ".ignoreList" appended.
std::filesystem::path GetEncodingIgnoreListPath();
// Reads the ignore list from its file (once, at program start). A line "C<number>" leaves a code page
// out of the enumeration by code page, "L<number>" a locale identifier (decimal) out of the one by
// locale; other lines are ignored. A missing file leaves both lists empty.
void LoadEncodingIgnoreList();
void LoadEncodingIgnoreList(const std::filesystem::path& file);
std::vector<int32_t> GetIgnoredCodePages();
std::vector<int32_t> GetIgnoredLocales();

// Lookups by identifier text: the locale list first, then the code-page list. Unknown identifiers give
// a new user's ANSI encoding, or an empty pointer when strict.
std::shared_ptr<CharacterEncoding> GetEncodingById(const std::u16string& id, bool strict);
// The same search over two given lists; never empty.
std::shared_ptr<CharacterEncoding> FindEncodingInLists(const EncodingList& first, const EncodingList& second,
                                                       const std::u16string& id);

// The default encoding: the one set, else a new user's ANSI encoding (not kept). Safe to call from
// any thread while the user-interface thread replaces it.
std::shared_ptr<CharacterEncoding> GetDefaultEncoding();
void SetDefaultEncoding(std::shared_ptr<CharacterEncoding> encoding);

} // namespace ondrix::konfa
