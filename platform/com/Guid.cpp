// GUIDs: their text forms, new random ones and their order.
#include "platform/com/Guid.h"

#include <cerrno>
#include <sys/random.h>

// Creates random GUIDs and converts GUIDs to and from their text form. GuidToString and
// GuidFromString use the same layout of 8-4-4-4-12 hex digits, so text written by the first reads
// back as the same GUID. CoCreateGuid and GuidFromString build their result in a local and copy it
// out at the end, so a failure leaves the caller's GUID unchanged.
HRESULT CoCreateGuid(GUID* guid) {
    if (!guid) {
        return E_INVALIDARG;
    }
    uint8_t bytes[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so it is
    // repeated until all 16 are there.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ondrix::platform::HResultFromErrno(errno);
        }
        got += static_cast<size_t>(n);
    }
    GUID g{};
    // Widened before shifting, since a byte promoted to int could reach the sign bit when moved up
    // by 24.
    g.Data1 = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
    g.Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    // Version 4 (random) and the standard variant, as in any random identifier.
    g.Data3 = static_cast<uint16_t>((((bytes[6] << 8) | bytes[7]) & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) {
        g.Data4[i] = bytes[8 + i];
    }
    // Keeps the low six bits and sets the top two to binary 10: 0xFF becomes 0xBF.
    g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
    *guid = g;
    return S_OK;
}

namespace ondrix::platform {

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// Writes the highest digit first and pads with zeros: 0x1F with 4 digits gives 001F.
void AppendHex(std::u16string& out, uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(kHexDigits[(value >> shift) & 0xF]);
    }
}

// Does no bounds check, so the caller must ensure that at + digits lies within the text.
bool ReadHex(std::u16string_view text, size_t at, size_t digits, uint64_t& value) {
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        char16_t c = text[at + i];
        // Checked before narrowing, otherwise U+0141 would be cut to 0x41 and pass as the digit A.
        int v = c < 0x80 ? detail::HexValue(static_cast<char>(c)) : -1;
        if (v < 0) {
            return false;
        }
        value = value * 16 + static_cast<uint64_t>(v);
    }
    return true;
}

} // namespace

std::u16string GuidToString(const GUID& guid) {
    std::u16string out;
    // 32 digits, 4 hyphens and 2 braces.
    out.reserve(38);
    out.push_back(u'{');
    AppendHex(out, guid.Data1, 8);
    out.push_back(u'-');
    AppendHex(out, guid.Data2, 4);
    out.push_back(u'-');
    AppendHex(out, guid.Data3, 4);
    out.push_back(u'-');
    AppendHex(out, guid.Data4[0], 2);
    AppendHex(out, guid.Data4[1], 2);
    out.push_back(u'-');
    for (int i = 2; i < 8; ++i) {
        AppendHex(out, guid.Data4[i], 2);
    }
    out.push_back(u'}');
    return out;
}

bool GuidFromString(std::u16string_view text, GUID& guid) {
    // The length decides whether braces are expected; a single brace makes 37 characters and fails
    // the next size check.
    if (text.size() == 38) {
        if (text.front() != u'{' || text.back() != u'}') {
            return false;
        }
        text = text.substr(1, 36);
    }
    // The size is tested first, which keeps the fixed indexes here and in the ReadHex calls in
    // range.
    if (text.size() != 36 || text[8] != u'-' || text[13] != u'-' || text[18] != u'-' || text[23] != u'-') {
        return false;
    }
    GUID g{};
    uint64_t v = 0;
    if (!ReadHex(text, 0, 8, v)) {
        return false;
    }
    g.Data1 = static_cast<uint32_t>(v);
    if (!ReadHex(text, 9, 4, v)) {
        return false;
    }
    g.Data2 = static_cast<uint16_t>(v);
    if (!ReadHex(text, 14, 4, v)) {
        return false;
    }
    g.Data3 = static_cast<uint16_t>(v);
    // Text offsets of the eight bytes; the step from 21 to 24 skips the hyphen at 23.
    const size_t byteAt[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, byteAt[i], 2, v)) {
            return false;
        }
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    guid = g;
    return true;
}

} // namespace ondrix::platform
