// Detecting a text's encoding from the declarations it may carry.
#include "foundation/EncodingDetection.h"

#include "foundation/CodePageTable.h"
#include "foundation/Conversions.h"

#include <algorithm>
#include <array>
#include <climits>
#include <mutex>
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

// The declaration search over the bytes read as UTF-16 of either byte order.
std::shared_ptr<CharacterEncoding> DetectDeclaredEncodingInUnits(const char* bytes, size_t count,
                                                                 bool bigEndian) {
    size_t units = count / 2;
    if (units == 0) {
        return nullptr;
    }
    const size_t highByte = bigEndian ? 0 : 1; // of each pair
    std::wstring text(units, L'\0');
    for (size_t i = 0; i < units; ++i) {
        text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i + 1 - highByte]) |
                                       static_cast<unsigned char>(bytes[2 * i + highByte]) << 8);
    }
    for (int index = 0; index < 3; ++index) {
        boost::wsmatch match;
        if (!boost::regex_search(text, match, GetEncodingDeclarationRegex(index).units,
                                 boost::match_single_line)) {
            continue;
        }
        if (uint32_t codePage = CodePageOfCapture(index, std::u16string(match[1].first, match[1].second))) {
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

std::shared_ptr<CharacterEncoding> DetectDeclaredEncoding(const char* bytes, size_t count) {
    if (count == 0) {
        return nullptr;
    }
    for (int index = 0; index < 3; ++index) {
        boost::cmatch match;
        if (!boost::regex_search(bytes, bytes + count, match, GetEncodingDeclarationRegex(index).bytes)) {
            continue;
        }
        // The pattern characters are 7-bit; a captured name is read in the ANSI code page.
        std::u16string capture = base::ToWide(match[1].first, match[1].second, false);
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
