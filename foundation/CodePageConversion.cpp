// Converting text to and from code pages, with bytes that do not decode kept as escaped units.
#include "foundation/CodePageConversion.h"

#include "foundation/CodePageTable.h"
#include "platform/Errors.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace ondrix::base {

namespace {

// Decodes and encodes text with ICU converters that each thread opens once per code page and
// keeps; UTF-16 and UTF-32 bypass ICU and use plain loops. A conversion resolves the code page
// number, fetches the thread's converter, installs a callback with a CallbackState on the stack,
// resets that direction and lets ConvertWhole fill a growing buffer. Since converters are reused,
// the callback, reset and substitution character must be set up again for each call. The
// Windows-style functions at the end check arguments, measure the input and copy the result out,
// with the thread's last error giving the reason for a failure.
struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Owned by the map of one thread. The flag is worked out once, when the converter is opened, and
// tells both directions whether to remap control characters around the ICU call.
struct ThreadConverter {
    ConverterPtr converter;
    // IBM's tables of the DOS code pages rotate three control characters (byte 1A is U+001C, 1C is
    // U+007F, 7F is U+001A); Windows and glibc map those bytes to themselves, and so do we.
    bool rotatedControls = false;
};

// Probes the converter's real behaviour instead of keeping a list of code pages: the three bytes
// are decoded and the result is compared with the rotated mapping. Only single-byte converters are
// probed.
bool HasRotatedControls(UConverter* converter) {
    if (ucnv_getType(converter) != UCNV_SBCS) {
        return false;
    }
    const char bytes[] = {0x1A, 0x1C, 0x7F};
    UChar units[3] = {};
    UErrorCode error = U_ZERO_ERROR;
    // Three units fill the array with no room for a terminating zero. ICU reports that as a
    // warning, which U_SUCCESS still accepts.
    int32_t length = ucnv_toUChars(converter, units, 3, bytes, 3, &error);
    // The converter is about to be cached, so the probe must leave no state behind in it.
    ucnv_reset(converter);
    return U_SUCCESS(error) && length == 3 && units[0] == 0x1C && units[1] == 0x7F && units[2] == 0x1A;
}

// ICU converters are not thread-safe; each thread keeps the ones it has used, so that reading a file
// line by line does not open a converter per line.
const ThreadConverter* GetThreadConverter(uint32_t codePage) {
    // Keyed by the resolved number, so callers pass the code page through ResolveCodePage first;
    // FindCodePage below would find no entry for CP_ACP itself. The returned pointers stay valid
    // while the map grows, because unordered_map does not move its elements, but they belong to
    // the calling thread.
    thread_local std::unordered_map<uint32_t, ThreadConverter> converters;
    auto found = converters.find(codePage);
    if (found != converters.end()) {
        return &found->second;
    }
    // Also guarantees that the FindCodePage call below returns an entry. UTF-16 and UTF-32 count
    // as available without a converter having been opened, which is why callers handle them before
    // coming here.
    if (!IsCodePageAvailable(codePage)) {
        return nullptr;
    }
    UErrorCode error = U_ZERO_ERROR;
    ThreadConverter entry;
    entry.converter.reset(ucnv_open(FindCodePage(codePage)->icuName, &error));
    if (U_FAILURE(error) || !entry.converter) {
        return nullptr;
    }
    entry.rotatedControls = HasRotatedControls(entry.converter.get());
    return &converters.emplace(codePage, std::move(entry)).first->second;
}

// Maps between the control characters ICU's rotated tables use and the ones the bytes stand for.
void UnrotateControls(std::u16string& text) {
    for (char16_t& unit : text) {
        // One chained choice per unit, not three replacements in a row, since each result is
        // itself an input of another case. Byte 1A arrives from ICU as U+001C and leaves as
        // U+001A.
        unit = unit == 0x1C ? 0x1A : unit == 0x7F ? 0x1C : unit == 0x1A ? 0x7F : unit;
    }
}

// The inverse of UnrotateControls, applied before encoding: U+001A becomes U+001C, which the
// rotated table then writes as byte 1A.
void RotateControls(std::u16string& text) {
    for (char16_t& unit : text) {
        unit = unit == 0x1A ? 0x1C : unit == 0x1C ? 0x7F : unit == 0x7F ? 0x1A : unit;
    }
}

// The settings and result of one conversion, handed to the callbacks as their context. Decoding
// reads only invalid, encoding reads stop, perUnit and restoreBytes; both set substituted when a
// replacement is made.
struct CallbackState {
    InvalidBytes invalid = InvalidBytes::Escape;
    bool stop = false;
    bool perUnit = false;
    bool restoreBytes = false;
    bool substituted = false;
};

// ICU also calls the callbacks to announce a reset, a clone or the closing of the converter. Those
// are no faults and must leave the output alone.
bool IsConversionFault(UConverterCallbackReason reason) {
    return reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR;
}

// The escaped unit of every byte, so that a byte that does not decode costs no more than U+FFFD.
constexpr std::array<UChar, 256> kEscapedUnits = [] {
    std::array<UChar, 256> units{};
    for (size_t byte = 0; byte < units.size(); ++byte) {
        // Byte 81 gives U+DC81, the inverse of EscapedByte.
        units[byte] = static_cast<UChar>(0xDC00 + byte);
    }
    return units;
}();

// Each byte that does not decode becomes its escaped unit, or U+FFFD stands for the sequence. ICU's
// own choice is U+001A for some single-byte code pages, a real character that would be written back
// as a control byte without anyone noticing.
void ToUnicodeCallback(const void* context, UConverterToUnicodeArgs* args, const char* codeUnits,
                       int32_t length, UConverterCallbackReason reason, UErrorCode* error) {
    auto* state = static_cast<CallbackState*>(const_cast<void*>(context));
    // The reason has to be tested before the state is read: a closing notice can come at thread
    // exit, when the CallbackState of the last conversion no longer exists. Returning with the
    // error still set is what makes ICU stop in Fail mode.
    if (!IsConversionFault(reason) || state->invalid == InvalidBytes::Fail) {
        return;
    }
    state->substituted = true;
    *error = U_ZERO_ERROR;
    // One U+FFFD for the whole sequence, whatever its length.
    if (state->invalid == InvalidBytes::Replace) {
        static const UChar replacement = 0xFFFD;
        ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
        return;
    }
    if (length == 1) {
        ucnv_cbToUWriteUChars(args, &kEscapedUnits[static_cast<unsigned char>(codeUnits[0])], 1, 0, error);
        return;
    }
    // A rejected sequence of several bytes gives one unit per byte: E2 82 becomes U+DCE2 U+DC82,
    // so the original bytes can be recovered.
    for (int32_t i = 0; i < length && U_SUCCESS(*error); ++i) {
        ucnv_cbToUWriteUChars(args, &kEscapedUnits[static_cast<unsigned char>(codeUnits[i])], 1, 0, error);
    }
}

void FromUnicodeCallback(const void* context, UConverterFromUnicodeArgs* args, const UChar*, int32_t length,
                         UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* error) {
    // As in ToUnicodeCallback, the state is not read until the reason is known to be a fault.
    auto* state = static_cast<CallbackState*>(const_cast<void*>(context));
    if (!IsConversionFault(reason)) {
        return;
    }
    // Comes before the stop test, so an escaped byte is restored even when unencodable text is to
    // fail the call, and it does not count as a substitution: U+DC81 is written as byte 81. A
    // complete surrogate pair does not match, because its code point lies above U+FFFF.
    if (state->restoreBytes && length == 1 && codePoint >= 0 && codePoint <= 0xFFFF &&
        EscapedByte(static_cast<char16_t>(codePoint)) >= 0) {
        *error = U_ZERO_ERROR;
        const char byte = static_cast<char>(EscapedByte(static_cast<char16_t>(codePoint)));
        ucnv_cbFromUWriteBytes(args, &byte, 1, 0, error);
        return;
    }
    // The error is left set, which ends the conversion as a failure.
    if (state->stop) {
        return;
    }
    state->substituted = true;
    *error = U_ZERO_ERROR;
    // The length counts UTF-16 units, so a surrogate pair gives two substitution characters with
    // perUnit and one without.
    const int32_t count = state->perUnit ? length : 1;
    for (int32_t i = 0; i < count && U_SUCCESS(*error); ++i) {
        ucnv_cbFromUWriteSub(args, 0, error);
    }
}

// UTF-16 and UTF-32 exactly as the files hold them: an odd byte or a partial 32-bit group at the end is
// dropped, 32-bit values are not checked, lone surrogates pass in both directions.
void DecodeUnicodeForm(uint32_t codePage, std::string_view bytes, std::u16string& text) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    text.clear();
    if (codePage == CP_UTF16LE || codePage == CP_UTF16BE) {
        // Integer division drops an odd last byte: 5 bytes give 2 units.
        size_t count = bytes.size() / 2;
        text.resize(count);
        for (size_t i = 0; i < count; ++i) {
            unsigned first = data[2 * i], second = data[2 * i + 1];
            text[i] =
                static_cast<char16_t>(codePage == CP_UTF16LE ? first | second << 8 : first << 8 | second);
        }
        return;
    }
    size_t count = bytes.size() / 4;
    text.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = data + 4 * i;
        // The byte shifted by 24 is widened to unsigned first, since as a signed int it could run
        // into the sign bit.
        uint32_t v = codePage == CP_UTF32LE ? p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24
                                            : uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        // The signed comparison sends values with the top bit set down this branch too, where only
        // their low 16 bits are kept: 80000041 becomes U+0041.
        if (static_cast<int32_t>(v) < 0x10000) {
            text.push_back(static_cast<char16_t>(v));
        } else {
            // For 1F600 the offset is F600, whose upper part 3D gives D83D and whose lower ten
            // bits 200 give DE00.
            uint32_t offset = v - 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        }
    }
}

void EncodeUnicodeForm(uint32_t codePage, std::u16string_view text, std::string& bytes) {
    bytes.clear();
    if (codePage == CP_UTF16LE || codePage == CP_UTF16BE) {
        bytes.resize(2 * text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            char low = static_cast<char>(text[i] & 0xFF), high = static_cast<char>(text[i] >> 8);
            bytes[2 * i] = codePage == CP_UTF16LE ? low : high;
            bytes[2 * i + 1] = codePage == CP_UTF16LE ? high : low;
        }
        return;
    }
    bytes.reserve(4 * text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t v = text[i];
        // Only a high surrogate directly followed by a low one is joined: D83D DE00 becomes 1F600.
        // A lone surrogate is written as a 32-bit value of its own.
        if (v >= 0xD800 && v <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            v = 0x10000 + ((v - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        char value[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
        // The value was laid out with the high byte first, so little-endian needs the four bytes
        // reversed.
        if (codePage == CP_UTF32LE) {
            std::swap(value[0], value[3]);
            std::swap(value[1], value[2]);
        }
        bytes.append(value, 4);
    }
}

// Runs ucnv_toUnicode or ucnv_fromUnicode over the whole source into out (sized by the caller for a
// first try), doubling out whenever the converter runs out of room; out keeps what was written.
template <typename Convert, typename Unit, typename Out>
UErrorCode ConvertWhole(Convert convert, UConverter* converter, const Unit* source, const Unit* sourceEnd,
                        Out& out) {
    // Requires a non-empty out, as doubling a size of 0 would never make room. Callers ensure this
    // by adding 16 to their estimate.
    size_t written = 0;
    UErrorCode error = U_ZERO_ERROR;
    for (;;) {
        // Recomputed in each round from the count written, because the resize may have moved the
        // storage. The source pointer is advanced by ICU and simply carries on.
        auto* target = out.data() + written;
        error = U_ZERO_ERROR;
        convert(converter, &target, out.data() + out.size(), &source, sourceEnd, nullptr, true, &error);
        written = static_cast<size_t>(target - out.data());
        if (error != U_BUFFER_OVERFLOW_ERROR) {
            break;
        }
        out.resize(out.size() * 2);
    }
    // Cuts off the unused part of the buffer, also after an error; the callers then clear the text
    // themselves.
    out.resize(written);
    return error;
}

} // namespace

size_t FindEscapedByte(std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // A unit of this range right after a high surrogate is taken as half of a pair: D83D DC00
        // holds no escaped byte, while DC00 at the start of the text does.
        if (EscapedByte(text[i]) >= 0 && (i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF)) {
            return i;
        }
    }
    return std::u16string_view::npos;
}

bool DecodeFromCodePage(uint32_t codePage, std::string_view bytes, std::u16string& text, InvalidBytes invalid,
                        bool* foundInvalid) {
    // Resolved before anything else, so that the checks below and the converter cache see a real
    // number.
    codePage = ResolveCodePage(codePage);
    if (foundInvalid != nullptr) {
        *foundInvalid = false;
    }
    if (IsUnicodeForm(codePage)) {
        DecodeUnicodeForm(codePage, bytes, text);
        if (foundInvalid != nullptr) {
            *foundInvalid = bytes.size() % GetCodeUnitShape(codePage).size != 0;
        }
        SetLastError(0);
        return true;
    }
    const ThreadConverter* entry = GetThreadConverter(codePage);
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    UConverter* converter = entry->converter.get();
    CallbackState state;
    state.invalid = invalid;
    UErrorCode error = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, ToUnicodeCallback, &state, nullptr, nullptr, &error);
    // A previous conversion on this thread may have failed midway, and its leftover state would
    // otherwise leak into this text.
    ucnv_resetToUnicode(converter);
    text.assign(bytes.size() + 16, u'\0');
    error = ConvertWhole(ucnv_toUnicode, converter, bytes.data(), bytes.data() + bytes.size(), text);
    if (U_FAILURE(error)) {
        text.clear();
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    // Done after the conversion and before the text is handed back. Escaped units are not among
    // the characters remapped.
    if (entry->rotatedControls) {
        UnrotateControls(text);
    }
    if (foundInvalid != nullptr) {
        *foundInvalid = state.substituted;
    }
    SetLastError(0);
    return true;
}

bool EncodeToCodePage(uint32_t codePage, std::u16string_view text, std::string& bytes, bool stopOnUnencodable,
                      std::string_view defaultChar, bool* usedDefault, bool substitutePerUnit,
                      bool restoreBytes) {
    codePage = ResolveCodePage(codePage);
    if (usedDefault != nullptr) {
        *usedDefault = false;
    }
    if (IsUnicodeForm(codePage)) {
        EncodeUnicodeForm(codePage, text, bytes);
        SetLastError(0);
        return true;
    }
    const ThreadConverter* entry = GetThreadConverter(codePage);
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    UConverter* converter = entry->converter.get();
    std::u16string rotated;
    // The copy is made only when one of the three characters occurs. The view is then pointed at
    // the local string, which lives until the function returns, and the caller's text is left as
    // it was.
    if (entry->rotatedControls && text.find_first_of(u"\x1A\x1C\x7F") != std::u16string_view::npos) {
        rotated.assign(text);
        RotateControls(rotated);
        text = rotated;
    }
    UErrorCode error = U_ZERO_ERROR;
    if (!defaultChar.empty()) {
        // The cap keeps the length within int8_t, where 300 would turn into 44. A substitute that
        // ICU refuses for this converter ends the call with ERROR_INVALID_PARAMETER.
        ucnv_setSubstChars(converter, defaultChar.data(),
                           static_cast<int8_t>(std::min<size_t>(defaultChar.size(), 8)), &error);
    } else if (codePage == CP_UTF8 || codePage == CP_UTF7 || codePage == 54936) {
        static const UChar replacement = 0xFFFD;
        ucnv_setSubstString(converter, &replacement, 1, &error);
    } else {
        // Set even though it is the usual choice, because the cached converter may still hold the
        // defaultChar of an earlier call.
        static const UChar question = u'?';
        ucnv_setSubstString(converter, &question, 1, &error);
    }
    if (U_FAILURE(error)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    CallbackState state;
    state.stop = stopOnUnencodable;
    state.perUnit = substitutePerUnit;
    state.restoreBytes = restoreBytes;
    ucnv_setFromUCallBack(converter, FromUnicodeCallback, &state, nullptr, nullptr, &error);
    ucnv_resetFromUnicode(converter);
    // Only a first estimate: 10 units start with 36 bytes, and ConvertWhole goes to 72 if that is
    // too little.
    bytes.assign(2 * text.size() + 16, '\0');
    error = ConvertWhole(ucnv_fromUnicode, converter, text.data(), text.data() + text.size(), bytes);
    if (U_FAILURE(error)) {
        bytes.clear();
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    if (usedDefault != nullptr) {
        *usedDefault = state.substituted;
    }
    SetLastError(0);
    return true;
}

size_t FindFirstUnencodable(uint32_t codePage, std::u16string_view text) {
    std::string bytes;
    // Encodes with the default options, so a character the code page lacks leaves a substitute
    // that the comparison then notices.
    if (!EncodeToCodePage(codePage, text, bytes)) {
        return std::u16string_view::npos;
    }
    return FindFirstUnencodable(codePage, text, bytes);
}

size_t FindFirstUnencodable(uint32_t codePage, std::u16string_view text, std::string_view encoded) {
    if (IsUnicodeForm(ResolveCodePage(codePage))) {
        return std::u16string_view::npos; // every unit is written as it is
    }
    std::u16string back;
    if (!DecodeFromCodePage(codePage, encoded, back)) {
        return std::u16string_view::npos;
    }
    size_t same = 0;
    // With text a, U+0416, b in code page 1252 the bytes read a?b, so the loop stops at index 1.
    while (same < text.size() && same < back.size() && text[same] == back[same]) {
        ++same;
    }
    if (same == text.size() && same == back.size()) {
        return std::u16string_view::npos;
    }
    if (same == text.size()) {
        // Everything came back with something added; blame the last character.
        same = text.empty() ? 0 : text.size() - 1;
    }
    // Steps back to the start of a pair when only its second half differs. The test for same > 0
    // comes first and also covers empty text, where text[same] must not be read.
    if (same > 0 && text[same] >= 0xDC00 && text[same] <= 0xDFFF && text[same - 1] >= 0xD800 &&
        text[same - 1] <= 0xDBFF) {
        --same;
    }
    return same;
}

} // namespace ondrix::base

namespace ondrix::konfa {

using namespace ondrix::base;

namespace {

size_t ZeroTerminatedLength(const char* bytes) {
    return std::strlen(bytes);
}

// Counts units, not bytes, and needs a non-null pointer; the callers have rejected null by the
// time they ask for a length.
size_t ZeroTerminatedLength(const char16_t* units) {
    size_t length = 0;
    while (units[length] != 0) {
        ++length;
    }
    return length;
}

// Hands a converted result to the caller's buffer as the Windows functions do.
template <typename Unit, typename Text> int Deliver(const Text& result, Unit* output, int capacity) {
    // Checked before the cast to int. Sizes are in units of the output, and no terminating zero is
    // added: one is present only if the input included it.
    if (result.size() > static_cast<size_t>(INT_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int size = static_cast<int>(result.size());
    if (capacity == 0) {
        SetLastError(0);
        return size;
    }
    // Nothing is copied when the buffer is too small, not even the part that would fit.
    if (capacity < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(output, result.data(), result.size() * sizeof(Unit));
    SetLastError(0);
    return size;
}

} // namespace

int MultiByteToWideCharEx(uint32_t codePage, uint32_t flags, const char* bytes, int byteCount,
                          char16_t* units, int capacity) {
    if (byteCount < -1 || capacity < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (capacity != 0 && units == nullptr) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (bytes == nullptr && byteCount != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t count = 0;
    if (codePage == CP_UTF16LE || codePage == CP_UTF16BE) {
        // The scan works for both byte orders, since a zero unit looks the same in each. Bytes 41
        // 00 00 00 have length 1 and so give 4 bytes, the terminator included.
        count = byteCount == -1 ? 2 * (ZeroTerminatedLength(reinterpret_cast<const char16_t*>(bytes)) + 1)
                                : static_cast<size_t>(byteCount);
    } else if (codePage == CP_UTF32LE || codePage == CP_UTF32BE) {
        if (byteCount == -1) {
            // Up to and including the first zero 32-bit value.
            size_t groups = 0;
            while (std::memcmp(bytes + 4 * groups, "\0\0\0\0", 4) != 0) {
                ++groups;
            }
            count = 4 * (groups + 1);
        } else {
            count = static_cast<size_t>(byteCount);
        }
    } else {
        // As the system function: the terminating zero is part of a zero-terminated input; nothing to
        // convert is an error.
        count = byteCount == -1 ? ZeroTerminatedLength(bytes) + 1 : static_cast<size_t>(byteCount);
        // Applies to this branch alone: with a UTF-16 or UTF-32 code page, an empty input returns
        // 0 with the last error set to 0.
        if (count == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    std::u16string text;
    // On failure the last error has already been set by the decoder and is passed on as it is.
    if (!DecodeFromCodePage(codePage, std::string_view(bytes, count), text,
                            (flags & MB_ERR_INVALID_CHARS) != 0 ? InvalidBytes::Fail
                                                                : InvalidBytes::Escape)) {
        return 0;
    }
    return Deliver(text, units, capacity);
}

int WideCharToMultiByteEx(uint32_t codePage, uint32_t flags, const char16_t* units, int unitCount,
                          char* bytes, int capacity, const char* defaultChar, bool* usedDefault) {
    if (unitCount < -1 || capacity < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (capacity != 0 && bytes == nullptr) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (units == nullptr && unitCount != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t count = unitCount == -1 ? ZeroTerminatedLength(units) + 1 : static_cast<size_t>(unitCount);
    if (count == 0 && !IsUnicodeForm(codePage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string result;
    // A null defaultChar and an empty string both give an empty view, which selects the built-in
    // substitute.
    std::string_view substitute = defaultChar != nullptr ? std::string_view(defaultChar) : std::string_view();
    // Leaves restoreBytes off, so in a code page that cannot hold lone surrogates an escaped unit
    // is substituted or fails the call, according to the flag.
    if (!EncodeToCodePage(codePage, std::u16string_view(units, count), result,
                          (flags & WC_ERR_INVALID_CHARS) != 0, substitute, usedDefault)) {
        return 0;
    }
    return Deliver(result, bytes, capacity);
}

} // namespace ondrix::konfa
