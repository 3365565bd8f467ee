// Detecting a text's encoding from the declarations it may carry.
#include "foundation/EncodingDetection.h"

#include "foundation/CodePageTable.h"
#include "foundation/Conversions.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace ondrix::konfa {

namespace {

std::mutex g_sourceMutex;
std::function<int32_t()> g_skipContentEncodingCheck;

bool SkipContentEncodingCheck() {
    std::function<int32_t()> source;
    {
        std::lock_guard lock(g_sourceMutex);
        source = g_skipContentEncodingCheck;
    }
    return source && source() != 0;
}

// The captured digits of a code-page pragma; numbers beyond the 32-bit range name no code page.
uint32_t ParseCodePageNumber(const std::u16string& digits) {
    uint64_t value = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') {
            break;
        }
        value = value * 10 + (c - u'0');
        if (value > UINT32_MAX) {
            return UINT32_MAX;
        }
    }
    return static_cast<uint32_t>(value);
}

// The code page a pattern's capture names: a number for the pragma, a charset name otherwise. 0 when
// it names nothing this system can convert; the next pattern is tried then.
uint32_t CodePageOfCapture(int index, const std::u16string& capture) {
    // The pragma's 0 means the ANSI code page, as it does to the conversion functions.
    uint32_t codePage = index == 2 ? base::ResolveCodePage(ParseCodePageNumber(capture))
                                   : base::FindCodePageByCharsetName(capture);
    return codePage != 0 && (codePage == base::CP_EUCJP || base::IsCodePageAvailable(codePage)) ? codePage
                                                                                                : 0;
}

// Number of continuation bytes a UTF-8 lead byte announces; -1 for a byte that cannot start a sequence.
int ContinuationCount(unsigned char b) {
    static constexpr std::array<std::pair<unsigned char, unsigned char>, 5> leads = {
        {{0xE0, 0xC0}, {0xF0, 0xE0}, {0xF8, 0xF0}, {0xFC, 0xF8}, {0xFE, 0xFC}}};
    for (size_t row = 0; row < leads.size(); ++row) {
        if ((b & leads[row].first) == leads[row].second) {
            return static_cast<int>(row) + 1;
        }
    }
    return -1;
}

bool LooksLikeUtf8(const unsigned char* bytes, size_t count, bool acceptTruncated) {
    bool seen = false;
    size_t i = 0;
    while (i < count) {
        unsigned char b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int continuation = ContinuationCount(b);
        if (continuation < 0) {
            return false;
        }
        size_t end = i + 1 + static_cast<size_t>(continuation);
        for (size_t j = i + 1; j < end; ++j) {
            if (j >= count) {
                return acceptTruncated && seen;
            }
            if ((bytes[j] & 0xC0) != 0x80) {
                return false;
            }
        }
        seen = true;
        i = end;
    }
    return seen;
}

// The declaration patterns matched by hand, with the matches of the regexes of
// GetEncodingDeclarationRegex: the same first match and the same capture. The character classes are
// those of the regexes (ASCII only: \s is HT, LF, VT, FF, CR and space; letters match either case).
// `Text` gives size() and code units by operator[] as unsigned values.
bool IsDeclarationSpace(uint32_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsQuote(uint32_t c) {
    return c == '"' || c == '\'';
}

struct ByteText {
    const unsigned char* bytes;
    size_t count;
    // What ends a line for "^": LF, CR and form feed.
    static bool IsLineEnd(uint32_t c) { return c == '\n' || c == '\r' || c == '\f'; }
    size_t size() const { return count; }
    uint32_t operator[](size_t i) const { return bytes[i]; }
    // The first place at or after `from` holding the 7-bit character c; size() when there is none.
    size_t Find(unsigned char c, size_t from) const {
        const void* hit = from < count ? std::memchr(bytes + from, c, count - from) : nullptr;
        return hit ? static_cast<size_t>(static_cast<const unsigned char*>(hit) - bytes) : count;
    }
};

// UTF-16 text, one unit per character.
struct WideText {
    const char16_t* units;
    size_t count;
    // What ends a line for "^" in wide text: LF, CR, form feed, NEL, the line and paragraph separators.
    static bool IsLineEnd(uint32_t c) {
        return c == '\n' || c == '\r' || c == '\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
    }
    size_t size() const { return count; }
    uint32_t operator[](size_t i) const { return units[i]; }
    size_t Find(unsigned char c, size_t from) const {
        for (; from < count; ++from) {
            if (units[from] == c) {
                return from;
            }
        }
        return count;
    }
};

// Bytes read as UTF-16 units of one byte order, one unit per character ("^" at the start only).
struct UnitText {
    const unsigned char* bytes;
    size_t units;
    bool bigEndian;
    // Only the start is a line start.
    static bool IsLineEnd(uint32_t) { return false; }
    size_t size() const { return units; }
    uint32_t operator[](size_t i) const {
        const unsigned char* pair = bytes + 2 * i;
        return bigEndian ? (uint32_t{pair[0]} << 8 | pair[1]) : (uint32_t{pair[1]} << 8 | pair[0]);
    }
    // The first unit at or after `from` that is the 7-bit character c: its low byte found where units'
    // low bytes lie, with a zero high byte beside it. size() when there is none.
    size_t Find(unsigned char c, size_t from) const {
        const size_t low = bigEndian ? 1 : 0;
        const size_t limit = 2 * units;
        for (size_t at = 2 * from + low; at < limit;) {
            const void* hit = std::memchr(bytes + at, c, limit - at);
            if (!hit) {
                break;
            }
            at = static_cast<size_t>(static_cast<const unsigned char*>(hit) - bytes);
            if ((at - low) % 2 == 0 && bytes[at ^ 1] == 0) {
                return (at - low) / 2;
            }
            ++at;
        }
        return units;
    }
};

// Whether the text at `at` spells `word` (lower-case letters match either case, other characters only
// themselves).
template <class Text> bool SpellsAt(const Text& text, size_t at, std::string_view word) {
    if (at > text.size() || text.size() - at < word.size()) {
        return false;
    }
    for (size_t k = 0; k < word.size(); ++k) {
        uint32_t c = text[at + k];
        if (c >= 'A' && c <= 'Z') {
            c += 'a' - 'A';
        }
        if (c != static_cast<unsigned char>(word[k])) {
            return false;
        }
    }
    return true;
}

template <class Text> size_t SkipSpaces(const Text& text, size_t at) {
    while (at < text.size() && IsDeclarationSpace(text[at])) {
        ++at;
    }
    return at;
}

// The first '>' at or after `at`; the text's size when there is none.
template <class Text> size_t NextCloseAngle(const Text& text, size_t at) {
    return text.Find('>', at);
}

// Whether the spaces before q go back to the text's start or to a line end.
template <class Text> bool AfterLineStart(const Text& text, size_t q) {
    for (; q > 0; --q) {
        const uint32_t c = text[q - 1];
        if (Text::IsLineEnd(c)) {
            return true;
        }
        if (!IsDeclarationSpace(c)) {
            return false;
        }
    }
    return true;
}

struct Capture {
    size_t begin = 0;
    size_t end = 0;
};

// `<?` at q, then the last "encoding" before the first '>' that is followed by `\s*=\s*`, a quoted
// value (closed by either quote) and, before the next '>', a '?' right before it.
template <class Text> std::optional<Capture> XmlDeclarationAt(const Text& text, size_t q) {
    if (!SpellsAt(text, q, "<?")) {
        return std::nullopt;
    }
    const size_t close = NextCloseAngle(text, q + 2);
    constexpr size_t kWord = 8; // "encoding"
    if (close < q + 2 + kWord) {
        return std::nullopt;
    }
    for (size_t e = close - kWord + 1; e-- > q + 2;) {
        if (!SpellsAt(text, e, "encoding")) {
            continue;
        }
        size_t j = SkipSpaces(text, e + kWord);
        if (j >= text.size() || text[j] != '=') {
            continue;
        }
        j = SkipSpaces(text, j + 1);
        if (j >= text.size() || !IsQuote(text[j])) {
            continue;
        }
        const size_t open = j;
        j = open + 1;
        while (j < text.size() && !IsQuote(text[j])) {
            ++j;
        }
        if (j >= text.size()) {
            continue;
        }
        const size_t end = NextCloseAngle(text, j + 1);
        if (end < text.size() && end >= j + 2 && text[end - 1] == '?') {
            return Capture{open + 1, j};
        }
    }
    return std::nullopt;
}

// "#pragma code_page(" at q, then digits and ')'.
template <class Text> std::optional<Capture> PragmaAt(const Text& text, size_t q) {
    constexpr std::string_view kWords = "#pragma code_page(";
    if (!SpellsAt(text, q, kWords)) {
        return std::nullopt;
    }
    const size_t begin = q + kWords.size();
    size_t j = begin;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
        ++j;
    }
    if (j == begin || j >= text.size() || text[j] != ')') {
        return std::nullopt;
    }
    return Capture{begin, j};
}

// "<META" anywhere, then the last "charset" (at least one character after "<META", before the first
// '>') followed by `\s*=\s*` and a value of at least one character up to a quote, '>' or space.
template <class Text> std::optional<Capture> MetaCharset(const Text& text) {
    constexpr size_t kMeta = 5; // "<meta"
    constexpr size_t kWord = 7; // "charset"
    for (size_t m = text.Find('<', 0); m + kMeta <= text.size(); m = text.Find('<', m + 1)) {
        if (!SpellsAt(text, m, "<meta")) {
            continue;
        }
        const size_t close = NextCloseAngle(text, m + kMeta);
        if (close < m + kMeta + 1 + kWord) {
            continue;
        }
        for (size_t c = close - kWord + 1; c-- > m + kMeta + 1;) {
            if (!SpellsAt(text, c, "charset")) {
                continue;
            }
            size_t j = SkipSpaces(text, c + kWord);
            if (j >= text.size() || text[j] != '=') {
                continue;
            }
            j = SkipSpaces(text, j + 1);
            const size_t begin = j;
            while (j < text.size() && !IsQuote(text[j]) && text[j] != '>' && !IsDeclarationSpace(text[j])) {
                ++j;
            }
            if (j > begin) {
                return Capture{begin, j};
            }
        }
    }
    return std::nullopt;
}

// The first match of pattern `index` (0 to 2, as GetEncodingDeclarationRegex numbers them). With
// lineStarts, "^" matches at the start and after every line end of the text; without, at the start only.
template <class Text> std::optional<Capture> FindDeclaration(int index, const Text& text, bool lineStarts) {
    if (index == 1) {
        return MetaCharset(text);
    }
    auto at = [&](size_t q) { return index == 0 ? XmlDeclarationAt(text, q) : PragmaAt(text, q); };
    if (!lineStarts) {
        const size_t q = SkipSpaces(text, 0);
        return q < text.size() ? at(q) : std::nullopt;
    }
    // The declaration begins where a line's start and the spaces after it end: a place holding its
    // first character whose spaces before it go back to the start or to a LF, CR or form feed.
    const unsigned char lead = index == 0 ? '<' : '#';
    for (size_t q = text.Find(lead, 0); q < text.size(); q = text.Find(lead, q + 1)) {
        if (!AfterLineStart(text, q)) {
            continue;
        }
        if (std::optional<Capture> found = at(q)) {
            return found;
        }
    }
    return std::nullopt;
}

// The declaration search over the bytes read as UTF-16 of either byte order.
std::shared_ptr<CharacterEncoding> DetectDeclaredEncodingInUnits(const char* bytes, size_t count,
                                                                 bool bigEndian) {
    const UnitText text{reinterpret_cast<const unsigned char*>(bytes), count / 2, bigEndian};
    if (text.size() == 0) {
        return nullptr;
    }
    for (int index = 0; index < 3; ++index) {
        std::optional<Capture> found = FindDeclaration(index, text, false);
        if (!found) {
            continue;
        }
        std::u16string capture;
        for (size_t i = found->begin; i < found->end; ++i) {
            capture += static_cast<char16_t>(text[i]);
        }
        if (uint32_t codePage = CodePageOfCapture(index, capture)) {
            return GetEncoding(codePage, false);
        }
    }
    return nullptr;
}

} // namespace

const EncodingDeclarationPattern& GetEncodingDeclarationRegex(int index) {
    static const std::array<EncodingDeclarationPattern, 3> patterns = [] {
        static const char* const sources[] = {
            R"(^\s*<\?[^>]*encoding\s*=\s*["']([^"']*)["'][^>]*\?>)",
            R"(<META[^>]+charset\s*=\s*([^"'>\s]+))",
            R"(^\s*#pragma code_page\(([0-9]+)\))",
        };
        const auto flags = boost::regex::perl | boost::regex::icase;
        std::array<EncodingDeclarationPattern, 3> compiled;
        for (size_t i = 0; i < compiled.size(); ++i) {
            compiled[i].bytes = boost::regex(sources[i], flags);
            compiled[i].units = boost::wregex(
                std::wstring(sources[i], sources[i] + std::char_traits<char>::length(sources[i])), flags);
        }
        return compiled;
    }();
    return patterns[static_cast<size_t>(index)];
}

std::optional<std::pair<size_t, size_t>> FindEncodingDeclaration(int index, const char* bytes, size_t count) {
    const ByteText text{reinterpret_cast<const unsigned char*>(bytes), count};
    std::optional<Capture> found = FindDeclaration(index, text, true);
    return found ? std::optional(std::pair(found->begin, found->end)) : std::nullopt;
}

std::optional<std::pair<size_t, size_t>> FindEncodingDeclarationInUnits(int index, const char* bytes,
                                                                        size_t count, bool bigEndian) {
    const UnitText text{reinterpret_cast<const unsigned char*>(bytes), count / 2, bigEndian};
    std::optional<Capture> found = FindDeclaration(index, text, false);
    return found ? std::optional(std::pair(found->begin, found->end)) : std::nullopt;
}

std::optional<std::pair<size_t, size_t>> FindEncodingDeclaration(int index, const char16_t* text,
                                                                 size_t count) {
    std::optional<Capture> found = FindDeclaration(index, WideText{text, count}, true);
    return found ? std::optional(std::pair(found->begin, found->end)) : std::nullopt;
}

std::shared_ptr<CharacterEncoding> DetectDeclaredEncoding(const char* bytes, size_t count) {
    if (count == 0) {
        return nullptr;
    }
    const ByteText text{reinterpret_cast<const unsigned char*>(bytes), count};
    for (int index = 0; index < 3; ++index) {
        std::optional<Capture> found = FindDeclaration(index, text, true);
        if (!found) {
            continue;
        }
        // The pattern characters are 7-bit; a captured name is read in the ANSI code page.
        std::u16string capture = base::ToWide(bytes + found->begin, bytes + found->end, false);
        if (uint32_t codePage = CodePageOfCapture(index, capture)) {
            return GetEncoding(codePage, false);
        }
    }
    return nullptr;
}

std::shared_ptr<CharacterEncoding> DetectDeclaredEncodingUtf16(const char* bytes, size_t count) {
    return DetectDeclaredEncodingInUnits(bytes, count, false);
}

std::shared_ptr<CharacterEncoding> DetectEncoding(const char* bytes, size_t count, bool acceptTruncated) {
    if (SkipContentEncodingCheck()) {
        return nullptr;
    }
    if (auto declared = DetectDeclaredEncoding(bytes, count)) {
        return declared;
    }
    if (DetectDeclaredEncodingInUnits(bytes, count, false)) {
        return GetEncoding(base::CP_UTF16LE, false);
    }
    if (DetectDeclaredEncodingInUnits(bytes, count, true)) {
        return GetEncoding(base::CP_UTF16BE, false);
    }
    if (LooksLikeUtf8(reinterpret_cast<const unsigned char*>(bytes), count, acceptTruncated)) {
        return GetEncoding(base::CP_UTF8, false);
    }
    return nullptr;
}

std::shared_ptr<CharacterEncoding> DetectByteOrderMark(const char* bytes, size_t count, size_t& markLength) {
    static const struct {
        const char* mark;
        size_t length;
        uint32_t codePage;
    } marks[] = {
        {"\xFF\xFE\0\0", 4, base::CP_UTF32LE}, {"\0\0\xFE\xFF", 4, base::CP_UTF32BE},
        {"\xEF\xBB\xBF", 3, base::CP_UTF8},    {"\xFF\xFE", 2, base::CP_UTF16LE},
        {"\xFE\xFF", 2, base::CP_UTF16BE},
    };
    for (const auto& candidate : marks) {
        if (count >= candidate.length &&
            std::equal(candidate.mark, candidate.mark + candidate.length, bytes)) {
            markLength = candidate.length;
            return GetEncoding(candidate.codePage, true);
        }
    }
    markLength = 0;
    return nullptr;
}

bool GetSkipContentEncodingCheck() {
    return SkipContentEncodingCheck();
}

void SetSkipContentEncodingCheckSource(std::function<int32_t()> source) {
    std::lock_guard lock(g_sourceMutex);
    g_skipContentEncodingCheck = std::move(source);
}

} // namespace ondrix::konfa
