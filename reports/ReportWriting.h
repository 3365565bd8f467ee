// Text escaping and numbers for report documents, and the namespace they share with the style sheet.
#pragma once

#include "engine/ChangeSummary.h"
#include "foundation/DateTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::konfa {

class CharacterEncoding;
class CKonfaConfig;
class ReportOutputWriter;

// The namespace of every report document, shared with the style sheet.
inline constexpr char16_t ReportNamespaceUri[] = u"http://www.ondrix.com/2002/Konfa/Reporting";

// Which characters EscapeXmlText replaces besides those XML itself forbids.
enum class XmlEscapes {
    // Names, titles, locations, descriptions, expressions: the markup characters, CR as <kf:cr/>, LF as
    // <kf:lf/>.
    Text,
    // Compared lines and bookmark comments: also space as <kf:s/>, TAB as <kf:t/>, and a byte that
    // did not decode (its escaped unit U+DC80..U+DCFF) as <kf:byte>HH</kf:byte> with its value in
    // hexadecimal.
    LineText,
    // Attribute values: the markup characters, CR, LF and TAB as character references.
    Attribute,
};

// Report text made safe for the report XML. Characters XML 1.0 does not allow (other control characters,
// U+FFFE, U+FFFF, a surrogate without its partner) become visible text "\xHHHH"; a character outside the
// Basic Multilingual Plane is copied whole.
std::u16string EscapeXmlText(std::u16string_view text, XmlEscapes escapes);
void AppendEscapedXmlText(std::u16string& out, std::u16string_view text, XmlEscapes escapes);

// Splits a path at the extension of its file name: base and extension (with its dot). A file name
// without a dot (a dot in a folder name does not count) gives the whole path and ".html".
void SplitExtension(const std::u16string& path, std::u16string& base, std::u16string& extension);
// The extra files of a report at `path` go into this folder: its base followed by "_files".
std::u16string GetReportFilesFolder(const std::u16string& path);

// One kf:option line of a report's options: its name and the value it shows.
struct ReportOptionLine {
    const char16_t* name;
    int64_t value;
};
// The comparison options every XML report starts its kf:options with (whitespace, case, line endings,
// hidden CR LF), in their order, with the values the settings hold.
std::vector<ReportOptionLine> CommonComparisonOptionLines(const CKonfaConfig& settings);

// A URL as a report shows it: without a password (a user name alone stays: it is no secret).
std::u16string WithoutCredentials(const std::u16string& url);

// Replaces the encoding named in an XML declaration on the document's first line ("UTF-16" or "UCS-2")
// by the output encoding's charset name. Text without a line feed is left alone.
void RewriteXmlEncodingDeclaration(std::u16string& document, const CharacterEncoding& encoding);

// Writes text into the writer in the encoding, every LF, CR LF and lone CR... as follows: LF and CR LF
// are line ends written in the style (0 and 3 CR LF, 1 CR, others LF); a lone CR stays as it is. The
// byte-order mark comes first when withByteOrderMark is set. Text is converted in blocks of about 10240
// units, never cut inside a surrogate pair.
void CopyWithLineEndings(std::u16string_view text, int lineEndingStyle, ReportOutputWriter& writer,
                         const CharacterEncoding& encoding, bool withByteOrderMark);
// Converts text to the encoding and writes it (characters it cannot hold are substituted).
void EncodeToWriter(std::u16string_view text, const CharacterEncoding& encoding, ReportOutputWriter& writer);

// CSS values from colours (COLORREF: red in the low byte).
std::u16string FormatCssColour(uint32_t colour);
uint32_t BlendColours(uint32_t a, uint32_t b);

// Element writers of the report documents; each appends UTF-16 text with LF line ends.
void WriteBookmarkXml(std::u16string& out, uint32_t flags, std::u16string_view comment);
void WriteFileDetailsXml(std::u16string& out, const std::u16string names[3],
                         const std::u16string locations[3], const std::u16string titles[3],
                         const SYSTEMTIME times[3], bool threeWay);
void WriteFileChangeSummaryXml(std::u16string& out, const engine::ChangeSummary& pair12,
                               const engine::ChangeSummary& pair23, const engine::ChangeSummary& all,
                               uint64_t conflicts, bool threeWay);
// One CSS class block: colour, background, font family, weight, style, size and decoration.
struct CssClassStyle {
    std::u16string name;
    uint32_t foreground = 0;
    uint32_t background = 0xFFFFFF;
    std::u16string fontFamily;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int points = 10;
};
void WriteCssClassXml(std::u16string& out, const CssClassStyle& style);

} // namespace ondrix::konfa
