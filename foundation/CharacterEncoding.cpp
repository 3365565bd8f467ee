// How a file's bytes map to text.
#include "foundation/CharacterEncoding.h"

#include "foundation/BufferedFileReader.h"
#include "foundation/BufferedFileWriter.h"
#include "foundation/CodePageConversion.h"
#include "foundation/CodePageTable.h"
#include "foundation/Conversions.h"
#include "foundation/EncodingLists.h"
#include "foundation/EncodingLocales.h"
#include "foundation/MessageFormatter.h"
#include "foundation/Numbers.h"
#include "foundation/ReportFileWriter.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"

#include <algorithm>
#include <new>

namespace ondrix::konfa {

using base::MessageFormatter;

namespace {

constexpr size_t npos = std::u16string::npos;

std::u16string FormatResource(uint32_t id) {
    return MessageFormatter(id).Str();
}

// Upper-case digits, four for a value up to 0xFFFF and six above it: 0x41 gives "0041", 0x1F600
// gives "01F600". The shift starts at the highest digit and drops by one hex digit a round.
std::u16string HexCode(char32_t value) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    std::u16string text;
    for (int shift = value > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) {
        text.push_back(digits[(value >> shift) & 0xF]);
    }
    return text;
}

// The whole character at position: a surrogate pair gives its code point, anything else its unit.
char32_t CharacterAt(const char16_t* text, size_t length, size_t position) {
    char16_t unit = text[position];
    // The length check comes before the look at the next unit, so a high surrogate at the very end
    // is returned as itself. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && position + 1 < length && text[position + 1] >= 0xDC00 &&
        text[position + 1] <= 0xDFFF) {
        return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[position + 1] - 0xDC00);
    }
    return unit;
}

// A mark only matters where WriteBom writes one; the user's ANSI encoding must not start to write one
// just because the process's code page is UTF-8.
bool DefaultMarkFor(uint32_t codePage) {
    // True for a code page that has no mark, where the flag has no effect on WriteBom but still
    // shows up as the last field of GetId.
    return CharacterEncoding::GetBomBytes(codePage).empty();
}

// A read that delivers no byte counts as the end of the input; ReadUnits relies on this to stop.
bool ReadByte(IBufferedFileReader& reader, unsigned char& byte) {
    size_t count = 0;
    reader.Read(&byte, 1, count);
    return count == 1;
}

} // namespace

// The base class is initialised before the members, so the message is built from encodingName
// while it still holds its text; only then is the string moved into m_encodingName.
UnencodableCharacterException::UnencodableCharacterException(std::u16string encodingName, char32_t character,
                                                             size_t position)
    : base::Win32Exception(ERROR_NO_UNICODE_TRANSLATION,
                           u"The character U+" + HexCode(character) + u" at position " +
                               base::UInt64ToString(position) + u" cannot be written in the encoding \"" +
                               encodingName + u"\"."),
      m_encodingName(std::move(encodingName)), m_character(character), m_position(position) {}

EncodingUnavailableException::EncodingUnavailableException(const std::u16string& encodingName,
                                                           uint32_t codePage)
    : base::Win32Exception(ERROR_NOT_SUPPORTED, u"The encoding \"" + encodingName + u"\" (code page " +
                                                    base::UIntToString(codePage) +
                                                    u") is not available on this system.") {}

CharacterEncoding::CharacterEncoding()
    : name(FormatResource(stringid::kEncodingSystemDefault)), lcid(base::GetUserDefaultLcid()),
      codePage(base::GetAnsiCodePage()), bom(DefaultMarkFor(base::GetAnsiCodePage())) {}

CharacterEncoding::CharacterEncoding(std::u16string name, uint32_t lcid, uint32_t codePage, bool bom)
    : name(std::move(name)), lcid(lcid), codePage(codePage), bom(bom) {}

std::string CharacterEncoding::GetBomBytes(uint32_t codePage) {
    switch (codePage) {
    case base::CP_UTF16LE:
        return "\xFF\xFE";
    case base::CP_UTF16BE:
        return "\xFE\xFF";
    case base::CP_UTF32LE:
        // The length is given because a plain literal would end at its first zero byte: this mark
        // would shrink to FF FE, the one of UTF-16LE, and the big-endian one below would be empty.
        return std::string("\xFF\xFE\0\0", 4);
    case base::CP_UTF32BE:
        return std::string("\0\0\xFE\xFF", 4);
    case base::CP_UTF8:
        return "\xEF\xBB\xBF";
    default:
        return {};
    }
}

void CharacterEncoding::WriteBom(CBufferedFileWriter& writer) const {
    if (!bom) {
        return;
    }
    // The flag can be set for a code page without a mark, as DefaultMarkFor and the EUC-JP
    // encoding do; the empty string then leaves the file untouched.
    std::string mark = GetBomBytes(codePage);
    if (!mark.empty()) {
        writer.Write(mark.data(), mark.size());
    }
}

std::u16string CharacterEncoding::GetCharsetName() const {
    if (const base::CodePageInfo* info = base::FindCodePage(codePage)) {
        return info->charsetName;
    }
    // A code page that the table does not list still gets a name made from its number, so 12345
    // would give "windows-12345".
    return MessageFormatter(u"windows-%1").Arg(static_cast<int32_t>(codePage)).Str();
}

// The name is not part of the identifier, so two encodings that differ only in name count as the
// same choice. The EUC-JP encoding gives "2::1041::51932::1".
std::u16string CharacterEncoding::GetId() const {
    return MessageFormatter(u"%1::%2::%3::%4")
        .Arg(int32_t{2})
        .Arg(static_cast<int32_t>(lcid))
        .Arg(static_cast<int32_t>(codePage))
        .Arg(int32_t{bom ? 1 : 0})
        .Str();
}

void CharacterEncoding::Decode(const char* bytes, size_t count, std::u16string& text,
                               bool* undecodable) const {
    text.clear();
    if (undecodable != nullptr) {
        *undecodable = false;
    }
    // Empty input is done before the converter is asked for, so it gives empty text even for a
    // code page that cannot be converted.
    if (count == 0) {
        return;
    }
    if (!base::DecodeFromCodePage(codePage, std::string_view(bytes, count), text, base::InvalidBytes::Escape,
                                  undecodable)) {
        throw EncodingUnavailableException(name, codePage);
    }
}

// The conversion puts substitutes in place of what the code page cannot hold and still succeeds,
// so the loss has to be found afterwards from the text and its bytes. A false result means that
// there is no converter, not that a character was lost.
std::string CharacterEncoding::EncodeBytes(const char16_t* text, size_t length, size_t& firstLoss,
                                           bool restoreBytes) const {
    std::string bytes;
    std::u16string_view view(text, length);
    if (!base::EncodeToCodePage(codePage, view, bytes, false, {}, nullptr, false, restoreBytes)) {
        throw EncodingUnavailableException(name, codePage);
    }
    firstLoss = base::FindFirstUnencodable(codePage, view, bytes);
    return bytes;
}

std::string CharacterEncoding::EncodeChecked(const char16_t* text, size_t length,
                                             UnencodableCharacters unencodable,
                                             const CharacterEncoding* readWith, bool& lossless) const {
    // The escaped bytes of a text read from a byte-oriented encoding are bytes of that encoding: they
    // are written back where the code page is the same, and cannot be written anywhere else (not even
    // as lone surrogates in UTF-16 or UTF-32, which take every unit).
    const uint32_t readCodePage = readWith != nullptr ? base::ResolveCodePage(readWith->codePage) : 0;
    // Escaped units matter only for text read from a byte-oriented encoding. Without readWith, or
    // after reading a Unicode form, both flags are false and such units are encoded like any
    // others.
    const bool readAsBytes = readWith != nullptr && !base::IsUnicodeForm(readCodePage);
    const bool restoreBytes = readAsBytes && readCodePage == base::ResolveCodePage(codePage);
    size_t escaped = npos;
    std::u16string substituted;
    const char16_t* encoded = text;
    if (readAsBytes && !restoreBytes) {
        // Under Refuse the text stays as it is, since the index alone is enough to throw below.
        // Under Substitute a copy is changed, because the caller's text is const.
        escaped = base::FindEscapedByte(std::u16string_view(text, length));
        if (escaped != npos && unencodable == UnencodableCharacters::Substitute) {
            substituted.assign(text, length);
            for (size_t at = escaped; at != npos;) {
                // One unit replaces one unit, so every index in the copy is also valid in the
                // caller's text.
                substituted[at] = u'\uFFFD';
                size_t next = base::FindEscapedByte(std::u16string_view(substituted).substr(at + 1));
                // The search result counts from at + 1: with at = 2 and next = 4 the following
                // escaped unit is at 7. npos must be tested first, because at + 1 + npos wraps
                // round to at and the loop would never end.
                at = next == npos ? npos : at + 1 + next;
            }
            encoded = substituted.data();
        }
    }
    size_t firstLoss = npos;
    std::string bytes;
    try {
        bytes = EncodeBytes(encoded, length, firstLoss, restoreBytes);
    } catch (const std::bad_alloc&) {
        throw base::OutOfMemoryException();
    }
    // npos is the largest size_t, so the minimum picks whichever index was found: npos and 3 give
    // 3. UTF-16 would report no loss for an escaped unit, and this step is what makes it count as
    // one.
    firstLoss = std::min(firstLoss, escaped);
    lossless = firstLoss == npos;
    if (!lossless && unencodable == UnencodableCharacters::Refuse) {
        // The character is taken from the caller's text, not from the substituted copy, so the
        // message shows the original unit. Encode and EncodeAndWrite write only after this method
        // has returned, which is why a refusal leaves the output untouched.
        throw UnencodableCharacterException(name, CharacterAt(text, length, firstLoss), firstLoss);
    }
    return bytes;
}

bool CharacterEncoding::Encode(std::shared_ptr<ReportFileWriter> sink, const char16_t* text, size_t length,
                               UnencodableCharacters unencodable, const CharacterEncoding* readWith) const {
    bool lossless = true;
    std::string bytes = EncodeChecked(text, length, unencodable, readWith, lossless);
    if (!bytes.empty()) {
        sink->WriteBytes(bytes.data(), bytes.size());
    }
    return lossless;
}

bool CharacterEncoding::EncodeAndWrite(CBufferedFileWriter& writer, const char16_t* text, size_t length,
                                       UnencodableCharacters unencodable,
                                       const CharacterEncoding* readWith) const {
    bool lossless = true;
    std::string bytes = EncodeChecked(text, length, unencodable, readWith, lossless);
    if (!bytes.empty()) {
        writer.Write(bytes.data(), bytes.size());
    }
    return lossless;
}

// Any failure, and empty input, leaves out empty, so text that could not be converted never
// compares equal to its round trip. Unlike Encode, this does not throw for a code page without a
// converter.
void CharacterEncoding::RoundTrip(const char16_t* text, size_t length, std::vector<char16_t>& out) const {
    out.clear();
    std::string bytes;
    std::u16string back;
    if (length == 0 || !base::EncodeToCodePage(codePage, std::u16string_view(text, length), bytes) ||
        bytes.empty() || !base::DecodeFromCodePage(codePage, bytes, back)) {
        return;
    }
    out.assign(back.begin(), back.end());
}

// Works on whole code units, so in UTF-16 a 0A byte that is half of another character does not end
// the line. "A CR LF" ends with length 2, "A LF" with 1, and "A CR B" with 1 after B has been
// given back. A CR that is the last unit of the input also keeps length 1.
void CharacterEncoding::ReadUnits(IBufferedFileReader& reader, std::string* bytes, size_t& lineEndingLength,
                                  bool& readUnit) const {
    const base::CodeUnitShape shape = base::GetCodeUnitShape(codePage);
    unsigned char unit[4];
    lineEndingLength = 0;
    readUnit = false;
    for (;;) {
        size_t have = 0;
        while (have < shape.size && ReadByte(reader, unit[have])) {
            ++have;
        }
        // This comes before the check for a short unit, so the bytes of a unit cut off by the end
        // of the input are still handed to the decoder.
        if (bytes != nullptr) {
            bytes->append(reinterpret_cast<const char*>(unit), have);
        }
        if (have < shape.size) {
            return; // the input ended, inside a unit or between units
        }
        readUnit = true;
        uint32_t value = base::CodeUnitValue(unit, shape);
        if (value == 10) {
            ++lineEndingLength;
            return;
        }
        // A non-zero length here means that the previous unit was a CR, as an LF returns at once.
        // This test must stay ahead of the one for 13: in CR CR the second CR is given back and
        // becomes an empty line of its own.
        if (lineEndingLength != 0) {
            // The unit after a CR starts the next line: give it back, last byte first.
            for (size_t i = shape.size; i-- > 0;) {
                reader.UnreadByte(unit[i]);
            }
            if (bytes != nullptr) {
                // Takes off exactly the unit appended in this round, so that it is not decoded now
                // and again with the next line.
                bytes->resize(bytes->size() - shape.size);
            }
            return;
        }
        if (value == 13) {
            lineEndingLength = 1;
        }
    }
}

void CharacterEncoding::ReadLine(IBufferedFileReader& reader, std::u16string& text,
                                 size_t& lineEndingLength) const {
    std::string bytes;
    bytes.reserve(1024);
    bool readUnit = false;
    ReadUnits(reader, &bytes, lineEndingLength, readUnit);
    // At the end of the input text is left alone, not cleared. A caller that passes in the
    // previous line would therefore not see that the input has ended.
    if (!bytes.empty()) {
        Decode(bytes.data(), bytes.size(), text);
    }
}

// Nothing is collected or decoded, so lines can be skipped even in a code page without a
// converter.
bool CharacterEncoding::SkipLine(IBufferedFileReader& reader) const {
    size_t lineEndingLength = 0;
    bool readUnit = false;
    ReadUnits(reader, nullptr, lineEndingLength, readUnit);
    return readUnit;
}

std::shared_ptr<CharacterEncoding> GetEncoding(uint32_t codePage, bool bom) {
    // EUC-JP needs its own class, whose constructor fixes the mark flag as true, so bom plays no
    // part here. Each call builds a new object.
    if (codePage == base::CP_EUCJP) {
        return std::make_shared<EucJpCharacterEncoding>();
    }
    if (std::shared_ptr<EncodingCache> cache = GetEncodingCache()) {
        // The list's first entry is the user's own encoding under its "System default" name: on a UTF-8
        // system it has UTF-8's code page, and UTF-8 by name is another entry.
        for (size_t i = 1; i < cache->byCodePage.size(); ++i) {
            const std::shared_ptr<CharacterEncoding>& encoding = cache->byCodePage[i];
            if (encoding->codePage == codePage && encoding->bom == bom) {
                return encoding;
            }
        }
    }
    std::u16string name;
    const base::CodePageInfo* info = base::FindCodePage(codePage);
    // An id of 0 stands both for a code page missing from the table and for one without a name in
    // this variant; either way the number serves as the name.
    uint32_t nameId = info == nullptr ? 0 : bom ? info->nameWithMarkId : info->nameWithoutMarkId;
    if (nameId != 0) {
        name = FormatResource(nameId);
    } else {
        name = base::UIntToString(codePage);
    }
    // The locale is 0 because only a code page was asked for. GetId contains it, so the result
    // differs from an encoding of the same code page that has a locale.
    return std::make_shared<CharacterEncoding>(std::move(name), 0, codePage, bom);
}

} // namespace ondrix::konfa

namespace ondrix {

std::u16string EucJp::EucJpDecode(const char* bytes, size_t count) const {
    std::u16string text;
    if (count == 0) {
        return text;
    }
    if (base::DecodeFromCodePage(base::CP_EUCJP, std::string_view(bytes, count), text)) {
        return text;
    }
    return base::ToWide(bytes, bytes + count, false);
}

std::string EucJp::EucJpEncode(const char16_t* units, size_t count, size_t* firstLoss,
                               bool restoreBytes) const {
    std::string bytes;
    std::u16string_view text(units, count);
    size_t loss = std::u16string::npos;
    if (base::EncodeToCodePage(base::CP_EUCJP, text, bytes, false, {}, nullptr, false, restoreBytes)) {
        loss = base::FindFirstUnencodable(base::CP_EUCJP, text, bytes);
    } else {
        bytes.clear();
        for (size_t i = 0; i < count; ++i) {
            bool ascii = units[i] < 0x7F;
            bytes.push_back(ascii ? static_cast<char>(units[i]) : '?');
            if (!ascii && loss == std::u16string::npos) {
                loss = i;
            }
        }
    }
    if (firstLoss != nullptr) {
        *firstLoss = loss;
    }
    return bytes;
}

} // namespace ondrix

namespace ondrix::konfa {

// GetBomBytes has no mark for this code page, so WriteBom writes nothing although the flag is
// true.
EucJpCharacterEncoding::EucJpCharacterEncoding()
    : CharacterEncoding(FormatResource(stringid::kEncodingEucjp), 1041, base::CP_EUCJP, true),
      converter(std::make_shared<EucJp>()) {}

// Does not throw when the system lacks the converter, unlike the base method. EucJpEncode then
// falls back to single bytes, and EncodeChecked refuses or substitutes by the loss it reports.
std::string EucJpCharacterEncoding::EncodeBytes(const char16_t* text, size_t length, size_t& firstLoss,
                                                bool restoreBytes) const {
    return converter->EucJpEncode(text, length, &firstLoss, restoreBytes);
}

// A character that EUC-JP cannot hold comes back as '?', so the result differs from the input at
// that place.
void EucJpCharacterEncoding::RoundTrip(const char16_t* text, size_t length,
                                       std::vector<char16_t>& out) const {
    std::string bytes = converter->EucJpEncode(text, length);
    std::u16string back = converter->EucJpDecode(bytes.data(), bytes.size());
    out.assign(back.begin(), back.end());
}

void EucJpCharacterEncoding::ReadLine(IBufferedFileReader& reader, std::u16string& text,
                                      size_t& lineEndingLength) const {
    std::string bytes;
    bool readUnit = false;
    ReadUnits(reader, &bytes, lineEndingLength, readUnit);
    // Assigned even when no bytes were read, so text is empty at the end of the input whatever it
    // held before.
    text = converter->EucJpDecode(bytes.data(), bytes.size());
}

} // namespace ondrix::konfa
