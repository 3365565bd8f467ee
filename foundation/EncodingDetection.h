// Detecting a text's encoding from the declarations it may carry.
#pragma once

#include "foundation/CharacterEncoding.h"

#include <boost/regex.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace ondrix::konfa {

// One of the encoding declarations a text may carry, compiled (Perl syntax, case-insensitive) for
// both ways detection reads text: bytes taken one per character, and UTF-16 units taken one per
// character. Units are not paired into code points: bytes that are not UTF-16 at all (most files
// detection looks at) may hold any sequence of surrogates.
struct EncodingDeclarationPattern {
    boost::regex bytes;
    boost::wregex units;
};

// 0: an XML declaration's encoding, 1: an HTML META element's charset, 2: a resource script's
// "#pragma code_page(n)"; capture 1 holds the name or number. Compiled once, on first use, for the
// life of the process. The index is not checked: pass 0, 1 or 2.
const EncodingDeclarationPattern& GetEncodingDeclarationRegex(int index);

// Where capture 1 of the first match of pattern `index` (0, 1 or 2) lies, found without the regex but with
// its matches: in the bytes read as 8-bit text ("^" at the start and after every LF, CR or form feed), in
// bytes; or in the bytes read as UTF-16 units of one byte order ("^" at the very start only), in units.
// Empty when the pattern does not match.
std::optional<std::pair<size_t, size_t>> FindEncodingDeclaration(int index, const char* bytes, size_t count);
std::optional<std::pair<size_t, size_t>> FindEncodingDeclarationInUnits(int index, const char* bytes,
                                                                        size_t count, bool bigEndian);
// The same over UTF-16 text as the regex `units` matches it by default: "^" at the start and after every
// LF, CR, form feed, NEL (U+0085), line separator (U+2028) or paragraph separator (U+2029); in units.
std::optional<std::pair<size_t, size_t>> FindEncodingDeclaration(int index, const char16_t* text,
                                                                 size_t count);

// An encoding declared in the bytes read as 8-bit text: the first declaration of the first pattern
// (in index order) that names a code page this system can convert. "^" matches at the start and after
// every LF, CR or form feed. Empty when there is none.
std::shared_ptr<CharacterEncoding> DetectDeclaredEncoding(const char* bytes, size_t count);

// The same over the bytes read as little-endian UTF-16, with "^" only at the very start of the text.
std::shared_ptr<CharacterEncoding> DetectDeclaredEncodingUtf16(const char* bytes, size_t count);

// An opinion on the encoding of a file's first bytes when they carry no byte-order mark: a declaration
// in 8-bit text, one in UTF-16 text of either byte order, else UTF-8 when the bytes have its shape and
// are not all 7-bit. Returned encodings have no mark. Empty when nothing fits, or when the setting
// SkipContentEncodingCheck is on. acceptTruncated: the bytes may continue beyond count, so a last UTF-8
// sequence may be cut short.
std::shared_ptr<CharacterEncoding> DetectEncoding(const char* bytes, size_t count, bool acceptTruncated);

// The encoding a byte-order mark at the start of the bytes announces, with its mark (GetEncoding
// (code page, true)), and the mark's length; empty and 0 when there is none. Tried in this order:
// FF FE 00 00 (UTF-32LE), 00 00 FE FF (UTF-32BE), EF BB BF (UTF-8), FF FE (UTF-16LE), FE FF (UTF-16BE).
std::shared_ptr<CharacterEncoding> DetectByteOrderMark(const char* bytes, size_t count, size_t& markLength);

// Where detection reads the integer setting SkipContentEncodingCheck (L253) of the application's
// settings table, at each call. The application installs it at start-up; until then the setting's
// default, 0, applies.
void SetSkipContentEncodingCheckSource(std::function<int32_t()> source);
// The setting's present value (false until a source is installed).
bool GetSkipContentEncodingCheck();

} // namespace ondrix::konfa
