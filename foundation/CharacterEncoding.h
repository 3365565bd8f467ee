// How a file's bytes map to text.
#pragma once

#include "foundation/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ondrix::konfa {

class IBufferedFileReader;
class CBufferedFileWriter;
class ReportFileWriter;

// What writing does with a character the encoding cannot hold.
enum class UnencodableCharacters {
    // Nothing is written and UnencodableCharacterException names the encoding and the character.
    Refuse,
    // The encoding's substitution character is written in its place; the call returns false.
    Substitute,
};

// Text could not be written in an encoding without losing characters (ERROR_NO_UNICODE_TRANSLATION).
// The detail names the encoding and the first character that does not survive.
class UnencodableCharacterException : public base::Win32Exception {
public:
    UnencodableCharacterException(std::u16string encodingName, char32_t character, size_t position);

    const std::u16string& GetEncodingName() const { return m_encodingName; }
    // The character (a whole code point, or a lone surrogate) and its index in the text given.
    char32_t GetCharacter() const { return m_character; }
    size_t GetPosition() const { return m_position; }

private:
    std::u16string m_encodingName;
    char32_t m_character;
    size_t m_position;
};

// The encoding names a code page this system cannot convert (ERROR_NOT_SUPPORTED): reading or writing
// with it would silently give nothing.
class EncodingUnavailableException : public base::Win32Exception {
public:
    EncodingUnavailableException(const std::u16string& encodingName, uint32_t codePage);
};

// How a file's bytes map to text: a Windows code-page number, the locale the choice was made for and
// whether a byte-order mark is written. Immutable once built and always held by shared pointers.
class CharacterEncoding {
public:
    // The user's ANSI encoding: the user's locale with the process's ANSI code page.
    CharacterEncoding();
    CharacterEncoding(std::u16string name, uint32_t lcid, uint32_t codePage, bool bom);
    virtual ~CharacterEncoding() = default;

    CharacterEncoding(const CharacterEncoding&) = delete;
    CharacterEncoding& operator=(const CharacterEncoding&) = delete;

    // The text as it comes back after encoding and decoding again; equal to the input exactly when
    // every character of it exists in the encoding.
    virtual void RoundTrip(const char16_t* text, size_t length, std::vector<char16_t>& out) const;
    // Reads one line, its ending included; lineEndingLength is 2 after CR LF, 1 after CR or LF alone,
    // 0 when the input ended first. Hand in an empty text: an empty result means the input has ended.
    virtual void ReadLine(IBufferedFileReader& reader, std::u16string& text, size_t& lineEndingLength) const;
    // Passes over one line; true when anything was read.
    virtual bool SkipLine(IBufferedFileReader& reader) const;
    // Encode and hand the bytes to the sink, respectively write them. Refuse (the default) throws
    // UnencodableCharacterException before anything is written; Substitute returns false when a
    // character did not survive. Both throw EncodingUnavailableException for a code page without a
    // converter.
    // readWith is the encoding the text was read with, when it was read from bytes. Bytes that did not
    // decode there are in the text as escaped units (base::InvalidBytes::Escape): written in the code
    // page they were read with they become those bytes again, so that text read and written unchanged
    // keeps its bytes; in any other encoding they are characters it cannot hold. Without readWith
    // such a unit is a lone surrogate like any other.
    virtual bool Encode(std::shared_ptr<ReportFileWriter> sink, const char16_t* text, size_t length,
                        UnencodableCharacters unencodable = UnencodableCharacters::Refuse,
                        const CharacterEncoding* readWith = nullptr) const;
    virtual bool EncodeAndWrite(CBufferedFileWriter& writer, const char16_t* text, size_t length,
                                UnencodableCharacters unencodable = UnencodableCharacters::Refuse,
                                const CharacterEncoding* readWith = nullptr) const;

    // Writes the byte-order mark of the code page when bom is set.
    void WriteBom(CBufferedFileWriter& writer) const;
    // The byte-order mark of the code page, whether or not bom is set; empty when it has none.
    static std::string GetBomBytes(uint32_t codePage);
    // Charset name for HTML and XML output.
    std::u16string GetCharsetName() const;
    // Identifier text "2::lcid::codePage::bom"; two encodings are the same choice exactly when these
    // are equal.
    std::u16string GetId() const;
    // Replaces text with the decoded bytes: each byte that does not decode becomes its escaped unit
    // (base::InvalidBytes::Escape); UTF-16 and UTF-32 leave out a unit cut short at the end.
    // undecodable, when given, tells whether any byte did not decode. Throws
    // EncodingUnavailableException when the code page has no converter.
    void Decode(const char* bytes, size_t count, std::u16string& text, bool* undecodable = nullptr) const;

    const std::u16string name;
    const uint32_t lcid;
    const uint32_t codePage;
    const bool bom;

protected:
    // The bytes of the text with unencodable characters substituted; firstLoss is the index of the
    // first character that does not survive, npos when all do. restoreBytes writes escaped bytes as
    // their bytes (text read with this encoding).
    virtual std::string EncodeBytes(const char16_t* text, size_t length, size_t& firstLoss,
                                    bool restoreBytes) const;
    // Reads the whole units of one line (collecting their bytes when bytes is not null); readUnit tells
    // whether any unit was read.
    void ReadUnits(IBufferedFileReader& reader, std::string* bytes, size_t& lineEndingLength,
                   bool& readUnit) const;

private:
    std::string EncodeChecked(const char16_t* text, size_t length, UnencodableCharacters unencodable,
                              const CharacterEncoding* readWith, bool& lossless) const;
};

} // namespace ondrix::konfa

namespace ondrix {

// EUC-JP (code page 51932) through ICU's EUC-JP converter.
class EucJp {
public:
    // The text of the bytes, a byte that does not decode as its escaped unit
    // (base::InvalidBytes::Escape); when this system has no EUC-JP converter, the bytes read in the
    // ANSI code page.
    std::u16string EucJpDecode(const char* bytes, size_t count) const;
    // The EUC-JP bytes of the units. A character EUC-JP cannot hold becomes '?' and is reported through
    // firstLoss (its index; npos when every character is written as itself). restoreBytes writes an
    // escaped byte as that byte (units read as EUC-JP). Without an EUC-JP converter, units below 0x7F
    // are written as single bytes and every other one as '?'.
    std::string EucJpEncode(const char16_t* units, size_t count, size_t* firstLoss = nullptr,
                            bool restoreBytes = false) const;
};

} // namespace ondrix

namespace ondrix::konfa {

// The Japanese EUC encoding: reads and writes through EucJp.
class EucJpCharacterEncoding : public CharacterEncoding {
public:
    EucJpCharacterEncoding();

    void RoundTrip(const char16_t* text, size_t length, std::vector<char16_t>& out) const override;
    void ReadLine(IBufferedFileReader& reader, std::u16string& text, size_t& lineEndingLength) const override;

    const std::shared_ptr<EucJp> converter;

protected:
    std::string EncodeBytes(const char16_t* text, size_t length, size_t& firstLoss,
                            bool restoreBytes) const override;
};

// The encoding of a code page with or without mark: EUC-JP for 51932, the cache's entry once the cache
// exists, else a new encoding named after the code page.
std::shared_ptr<CharacterEncoding> GetEncoding(uint32_t codePage, bool bom);

} // namespace ondrix::konfa
