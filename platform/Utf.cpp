// UTF-8 <-> UTF-16 at the edges of the system (file names, wx, libraries).
#include "platform/Utf.h"

namespace ondrix::platform {

namespace {

// Converts both ways so that bytes which are not UTF-8 come back unchanged. Utf8ToUtf16 has
// SequenceLength decode what is not ASCII and adds each refused byte to this base; Utf16ToUtf8
// subtracts it again and leaves other code points to AppendUtf8. This works only while
// SequenceLength refuses encoded surrogates, so that a lone low surrogate in decoded text can only
// be an escape.
constexpr char16_t kEscapeBase = 0xDC00;

// Length of the well-formed UTF-8 sequence at p (1..4), or 0 when the bytes there are not one.
size_t SequenceLength(const unsigned char* p, size_t left, char32_t& cp) {
    unsigned char b0 = p[0];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    // Checks the bound before reading, so a sequence cut off at the end of the input is refused,
    // not read past.
    auto cont = [&](size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    // C0 and C1 could only start overlong forms, so they fall through to 0, as do stray
    // continuation bytes. C3 A9 gives 0xC0 | 0x29 = U+00E9.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (!cont(1)) {
            return 0;
        }
        cp = ((b0 & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2)) {
            return 0;
        }
        if (b0 == 0xE0 && p[1] < 0xA0) {
            return 0; // overlong
        }
        // ED B2 80 would decode to U+DC80, the escape of byte 80, and three bytes would come back
        // as one.
        if (b0 == 0xED && p[1] >= 0xA0) {
            return 0; // encoded surrogate
        }
        cp = ((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) {
            return 0;
        }
        // F0 below 90 is overlong (under U+10000); F4 from 90 on lies past U+10FFFF.
        if ((b0 == 0xF0 && p[1] < 0x90) || (b0 == 0xF4 && p[1] >= 0x90)) {
            return 0;
        }
        cp = ((b0 & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

} // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::u16string Utf8ToUtf16(std::string_view bytes) {
    std::u16string out;
    // No byte yields more than one unit (four bytes give two), so this is enough for the whole
    // result.
    out.reserve(bytes.size());
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    for (size_t i = 0; i < n;) {
        // A run of ASCII (most of every path) is copied unit by unit without the decoder.
        if (p[i] < 0x80) {
            size_t end = i + 1;
            while (end < n && p[end] < 0x80) {
                ++end;
            }
            size_t at = out.size();
            out.resize(at + (end - i));
            char16_t* into = out.data() + at;
            for (; i < end; ++i) {
                *into++ = static_cast<char16_t>(p[i]);
            }
            continue;
        }
        char32_t cp = 0;
        size_t len = SequenceLength(p + i, n - i, cp);
        if (len == 0) {
            // Only one byte is consumed, and decoding resumes at the next: E2 82 41 gives DCE2,
            // DC82 and 'A'.
            out.push_back(static_cast<char16_t>(kEscapeBase + p[i]));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves F600: the top ten bits give D83D, the low ten DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (u < 0x80) {
            size_t end = i + 1;
            while (end < text.size() && text[end] < 0x80) {
                ++end;
            }
            size_t at = out.size();
            out.resize(at + (end - i));
            char* into = out.data() + at;
            for (size_t k = i; k < end; ++k) {
                *into++ = static_cast<char>(text[k]);
            }
            // The loop's own ++i then lands on the first unit after the run.
            i = end - 1;
            continue;
        }
        // Pairs must be tried before escapes, since a low half can lie in the escape range: D83D
        // DC80 is U+1F480, not a stray byte 80.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            // An escaped byte of a name that was not UTF-8 (only bytes >= 0x80 can be invalid).
            out.push_back(static_cast<char>(u - kEscapeBase));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // Any other lone surrogate has no UTF-8 form and becomes the replacement character, so
            // it does not survive a round trip.
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

} // namespace ondrix::platform
