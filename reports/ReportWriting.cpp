// Text escaping and numbers for report documents, and the namespace they share with the style sheet.
#include "reports/ReportWriting.h"

#include "foundation/CharacterEncoding.h"
#include "foundation/Url.h"
#include "reports/ReportWriters.h"
#include "settings/KonfaConfig.h"
#include "settings/SettingIds.h"

#include <algorithm>

namespace ondrix::konfa {

namespace {

// Builds pieces of a report's XML as UTF-16 text and sends finished text to an output writer in
// the report's encoding. The element writers append to a string the caller owns, so a document
// grows by successive calls, and free text goes through AppendEscapedXmlText on its way in.
// Afterwards RewriteXmlEncodingDeclaration can adapt the first line to the output encoding, and
// CopyWithLineEndings normalises the line ends and passes blocks to EncodeToWriter. Nothing here
// keeps state between calls; the helpers for paths, options and colours only compute a value from
// their arguments.
constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";
// Counted in UTF-16 units, not bytes. It bounds the buffer CopyWithLineEndings fills before each
// conversion, so a long text never needs a second full copy of itself.
constexpr size_t kBlockUnits = 10240;

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Writes exactly the given number of digits, highest first: leading zeros stay and bits above them
// are dropped. With value 0x9 and 2 digits the shifts are 4 and 0, giving "09".
void AppendHex(std::u16string& out, uint32_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += kHexDigits[(value >> shift) & 15];
    }
}

void AppendNumber(std::u16string& out, uint64_t value) {
    // The largest 64-bit value has 20 decimal digits, so the array cannot overflow.
    char16_t digits[24];
    int n = 0;
    // The digits come out lowest first, hence the second loop that reads them backwards. The test
    // stands at the end so that 0 still yields one digit.
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) {
        out += digits[--n];
    }
}

// The replacement of one of the characters a table names; null for the others.
const char16_t* Replacement(char16_t c, XmlEscapes escapes) {
    switch (c) {
    case u'"':
        return u"&quot;";
    case u'&':
        return u"&amp;";
    case u'>':
        return u"&gt;";
    case u'<':
        return u"&lt;";
    case u'\r':
        return escapes == XmlEscapes::Attribute ? u"&#xD;" : u"<kf:cr/>";
    case u'\n':
        return escapes == XmlEscapes::Attribute ? u"&#xA;" : u"<kf:lf/>";
    case u' ':
        // Outside LineText a space gives null and is then copied as an ordinary character.
        return escapes == XmlEscapes::LineText ? u"<kf:s/>" : nullptr;
    case u'\t':
        // Text gets null here, and AppendEscapedXmlText then writes the same character reference
        // that Attribute gets from this table.
        return escapes == XmlEscapes::LineText    ? u"<kf:t/>"
               : escapes == XmlEscapes::Attribute ? u"&#x09;"
                                                  : nullptr;
    default:
        return nullptr;
    }
}

} // namespace

void AppendEscapedXmlText(std::u16string& out, std::u16string_view text, XmlEscapes escapes) {
    out.reserve(out.size() + text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // The table comes first because the quote, ampersand and angle brackets also lie in the
        // plain range below and would be copied unescaped if that range were tested earlier.
        if (const char16_t* replacement = Replacement(c, escapes)) {
            out += replacement;
        } else if (c == u'\t') {
            out += u"&#x09;";
        } else if ((c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)) {
            out += c;
        } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // A character outside the Basic Multilingual Plane: allowed, and kept whole.
            out += c;
            // Advancing the index consumes the low half as well. Since pairs are taken before the
            // byte test below, a low surrogate in U+DC80..U+DCFF counts as an undecoded byte only
            // when no high surrogate precedes it.
            out += text[++i];
        } else if (escapes == XmlEscapes::LineText && c >= 0xDC80 && c <= 0xDCFF) {
            // A byte that did not decode, as the text view marks it: its value in hexadecimal.
            out += u"<kf:byte>";
            // Subtracting 0xDC00 leaves the byte itself: U+DC9F becomes "9F". With the other two
            // escape kinds the same unit falls through to the last branch and shows as "\xDC9F".
            AppendHex(out, c - 0xDC00u, 2);
            out += u"</kf:byte>";
        } else {
            // What is left are control characters, unpaired surrogates, U+FFFE and U+FFFF. U+0001
            // becomes the visible text "\x0001", which keeps the XML well-formed without losing
            // the value.
            out += u"\\x";
            AppendHex(out, c, 4);
        }
    }
}

std::u16string EscapeXmlText(std::u16string_view text, XmlEscapes escapes) {
    std::u16string out;
    AppendEscapedXmlText(out, text, escapes);
    return out;
}

void SplitExtension(const std::u16string& path, std::u16string& base, std::u16string& extension) {
    const size_t slash = path.find_last_of(u"/\\");
    // Both slash kinds separate folders. The last dot counts only from here on: in
    // "out/v1.2/report" it stands at 6 and the name starts at 9, so the whole path becomes the
    // base and ".html" the extension.
    const size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos || dot < nameStart) {
        base = path;
        extension = u".html";
        return;
    }
    base = path.substr(0, dot);
    extension = path.substr(dot);
}

std::u16string GetReportFilesFolder(const std::u16string& path) {
    std::u16string base;
    std::u16string extension;
    SplitExtension(path, base, extension);
    return base + u"_files";
}

std::vector<ReportOptionLine> CommonComparisonOptionLines(const CKonfaConfig& settings) {
    // A bit mask: bit 0 ignores all whitespace, bits 1 and 2 that at the start and end of lines,
    // and bit 3 merges runs. A value of 6 sets the start and end options to 1 and the rest to 0;
    // only 0 makes whitespace significant.
    const int32_t w = settings.longs[longsetting::kIgnWhitespace];
    return {
        {u"clIgnoreDifferencesInWhitespaceAtTheStartOfLines", (w >> 1) & 1},
        {u"clIgnoreDifferencesInWhitespaceAtTheEndOfLines", (w >> 2) & 1},
        {u"clTreatConsecutiveWhitespaceAsASingleSpace", (w >> 3) & 1},
        {u"clIgnoreAllDifferencesInWhitespace", w & 1},
        {u"clWhitespaceSignificant", w == 0 ? 1 : 0},
        {u"clIgnoreCase", settings.longs[longsetting::kIgnoreCase]},
        {u"clIgnoreLineEndings", settings.longs[longsetting::kIgnoreLineEndings]},
        {u"clHideCRLF", settings.longs[longsetting::kHideCRLF]},
    };
}

std::u16string WithoutCredentials(const std::u16string& url) {
    // The one rule for every place that shows or stores a URL: saved comparisons, folder results, history.
    return base::StripUrlPassword(url);
}

void RewriteXmlEncodingDeclaration(std::u16string& document, const CharacterEncoding& encoding) {
    // A leading byte-order mark belongs to the document's first line but is kept out of the
    // searched range, and it survives the replacement.
    const size_t start = !document.empty() && document[0] == 0xFEFF ? 1 : 0;
    const size_t lineFeed = document.find(u'\n', start);
    if (lineFeed == std::u16string::npos) {
        return;
    }
    const std::u16string charset = encoding.GetCharsetName();
    for (const char16_t* name : {u"encoding=\"UTF-16\"", u"encoding=\"UCS-2\""}) {
        // The end of the line is looked up anew in each round, because a replacement in the round
        // before may have changed its length and moved the string's storage, which would leave an
        // older view dangling.
        const size_t end = document.find(u'\n', start) + 1;
        const std::u16string_view line(document.data() + start, end - start);
        const size_t found = line.find(name);
        if (found != std::u16string_view::npos) {
            // The position found is relative to the view, so the start offset has to be added back
            // to address the document.
            document.replace(start + found, std::char_traits<char16_t>::length(name),
                             u"encoding=\"" + charset + u"\"");
        }
    }
}

void EncodeToWriter(std::u16string_view text, const CharacterEncoding& encoding, ReportOutputWriter& writer) {
    if (text.empty()) {
        return;
    }
    // The encodings take the sink by shared pointer; this one only lends the writer for the call.
    std::shared_ptr<ReportFileWriter> sink(std::shared_ptr<ReportFileWriter>(), &writer);
    // The pointer made above owns nothing, so its release does not destroy the writer. It is valid
    // only as long as the caller's writer lives.
    encoding.Encode(sink, text.data(), text.size(), UnencodableCharacters::Substitute);
}

void CopyWithLineEndings(std::u16string_view text, int lineEndingStyle, ReportOutputWriter& writer,
                         const CharacterEncoding& encoding, bool withByteOrderMark) {
    // Written before any text and independent of it: an empty text still yields the mark.
    if (withByteOrderMark) {
        writer.WriteByteOrderMark(encoding);
    }
    const std::u16string_view ending = lineEndingStyle == 0 || lineEndingStyle == 3 ? u"\r\n"
                                       : lineEndingStyle == 1                       ? u"\r"
                                                                                    : u"\n";
    std::u16string block;
    // The few spare units cover a block that passes the limit: a CR LF added at 10239 units ends
    // at 10241, and a block ending in a high surrogate waits for the next unit.
    block.reserve(kBlockUnits + 4);
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\n') {
            block += ending;
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            // CR LF is one line end, so the LF is skipped; otherwise the next round would write a
            // second ending for it.
            block += ending;
            ++i;
        } else {
            block += c;
        }
        // A block ends before a low surrogate never: the pair goes into one conversion.
        if (block.size() >= kBlockUnits && !IsHighSurrogate(block.back())) {
            EncodeToWriter(block, encoding, writer);
            block.clear();
        }
    }
    // Hands over the remainder. When the last block ended exactly with the text this is empty, and
    // EncodeToWriter returns at once.
    EncodeToWriter(block, encoding, writer);
}

std::u16string FormatCssColour(uint32_t colour) {
    // The low byte is written first because red sits there while CSS wants red in front:
    // 0x00CC8040 gives "#4080CC".
    std::u16string out = u"#";
    AppendHex(out, colour & 0xFF, 2);
    AppendHex(out, (colour >> 8) & 0xFF, 2);
    AppendHex(out, (colour >> 16) & 0xFF, 2);
    return out;
}

uint32_t BlendColours(uint32_t a, uint32_t b) {
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        // Each channel is averaged on its own, so no carry runs into its neighbour, and halves
        // round down: 255 and 0 give 127. Bits 24 to 31 of both colours are ignored and come out
        // as 0.
        const uint32_t channel = (((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2;
        result |= channel << shift;
    }
    return result;
}

void WriteBookmarkXml(std::u16string& out, uint32_t flags, std::u16string_view comment) {
    static const char16_t* const names[] = {u"<kf:bookmarkUser/>",    u"<kf:bookmarkEdited/>",
                                            u"<kf:bookmarkEditedL/>", u"<kf:bookmarkEditedR/>",
                                            u"<kf:bookmarkDeleted/>", u"<kf:bookmarkConflict/>",
                                            u"<kf:bookmarkResolved/>"};
    // The bit number is the index into the names, so their order must match the flag bits. Flags 5
    // (bits 0 and 2) give bookmarkUser and bookmarkEditedL; bits above 6 write nothing.
    for (int bit = 0; bit < 7; ++bit) {
        if (flags & (1u << bit)) {
            out += names[bit];
        }
    }
    if (!comment.empty()) {
        out += u"<kf:bookmarkComment>";
        AppendEscapedXmlText(out, comment, XmlEscapes::LineText);
        out += u"</kf:bookmarkComment>\n";
    }
}

void WriteFileDetailsXml(std::u16string& out, const std::u16string names[3],
                         const std::u16string locations[3], const std::u16string titles[3],
                         const SYSTEMTIME times[3], bool threeWay) {
    // For a two-way comparison the third entry of each array is not read and may be left empty.
    // File numbers in the XML start at 1.
    for (int i = 0; i < (threeWay ? 3 : 2); ++i) {
        out += u"<kf:fileDetails file=\"";
        AppendNumber(out, static_cast<uint64_t>(i + 1));
        out += u"\">\n  <kf:name>";
        AppendEscapedXmlText(out, names[i], XmlEscapes::Text);
        out += u"</kf:name>\n  <kf:title>";
        AppendEscapedXmlText(out, titles[i], XmlEscapes::Text);
        out += u"</kf:title>\n  <kf:location>";
        AppendEscapedXmlText(out, locations[i], XmlEscapes::Text);
        out += u"</kf:location>\n  <kf:lastModified>";
        out += base::FormatUtcTimestamp(times[i]);
        out += u"</kf:lastModified>\n</kf:fileDetails>\n";
    }
}

namespace {

void WriteChangeCounts(std::u16string& out, const engine::ChangeSummary& summary) {
    static const struct {
        const char16_t* type;
        int state;
        bool both;
    } kinds[] = {
        {u"unchanged", 0, false}, {u"removed", 3, true}, {u"inserted", 2, true}, {u"changed", 1, false}};
    // The state selects the row of the counters and the second index the side. The rows follow the
    // order of this table, not that of the state numbers.
    for (const auto& kind : kinds) {
        const uint64_t b1 = summary.blocks[kind.state][0];
        const uint64_t b2 = summary.blocks[kind.state][1];
        const uint64_t l1 = summary.lines[kind.state][0];
        const uint64_t l2 = summary.lines[kind.state][1];
        out += u"\t  <kf:changeCount type=\"";
        out += kind.type;
        out += u"\" blocks1=\"";
        AppendNumber(out, b1);
        out += u"\" blocks2=\"";
        AppendNumber(out, b2);
        out += u"\" blocks=\"";
        AppendNumber(out, kind.both ? b1 + b2 : b1);
        out += u"\" lines1=\"";
        AppendNumber(out, l1);
        out += u"\" lines2=\"";
        AppendNumber(out, l2);
        out += u"\" lines=\"";
        AppendNumber(out, l1 + l2);
        out += u"\" />\n";
    }
}

void WriteThreeWayCount(std::u16string& out, const char16_t* type, uint64_t blocks, uint64_t lines) {
    out += u"<kf:changeCount type=\"";
    out += type;
    out += u"\" blocks=\"";
    AppendNumber(out, blocks);
    out += u"\" lines=\"";
    AppendNumber(out, lines);
    out += u"\"/>";
}

} // namespace

void WriteFileChangeSummaryXml(std::u16string& out, const engine::ChangeSummary& pair12,
                               const engine::ChangeSummary& pair23, const engine::ChangeSummary& all,
                               uint64_t conflicts, bool threeWay) {
    out += u"<kf:changeSummaries>\n  <kf:changeSummary files=\"1,2\">\n";
    WriteChangeCounts(out, pair12);
    out += u"  </kf:changeSummary>\n";
    // A two-way report ends after the first pair; the second pair, the overall summary and the
    // conflict count are then not read.
    if (threeWay) {
        out += u"<kf:changeSummary files=\"2,3\">\n";
        WriteChangeCounts(out, pair23);
        out += u"  </kf:changeSummary>\n<kf:changeSummary files=\"1,2,3\">";
        WriteThreeWayCount(out, u"removed", all.blocks[3][0] + all.blocks[3][1],
                           all.lines[3][0] + all.lines[3][1]);
        WriteThreeWayCount(out, u"inserted", all.blocks[2][0] + all.blocks[2][1],
                           all.lines[2][0] + all.lines[2][1]);
        // As in WriteChangeCounts, changed blocks are taken from one side and not summed, but
        // their lines are.
        WriteThreeWayCount(out, u"changed", all.blocks[1][0], all.lines[1][0] + all.lines[1][1]);
        out += u"<kf:changeCount type=\"conflicts\" count=\"";
        AppendNumber(out, conflicts);
        out += u"\"/></kf:changeSummary>";
    }
    out += u"</kf:changeSummaries>\n";
}

void WriteCssClassXml(std::u16string& out, const CssClassStyle& style) {
    // The value is appended as it is, so a caller must escape whatever may hold markup characters.
    // Of the values below only the font family is free text; the others are built from digits and
    // fixed words.
    auto property = [&out](const char16_t* name, const std::u16string& value) {
        out += u"<kf:cssAttribute name=\"";
        out += name;
        out += u"\">";
        out += value;
        out += u"</kf:cssAttribute>\n";
    };
    out += u"<kf:class name=\"";
    AppendEscapedXmlText(out, style.name, XmlEscapes::Attribute);
    out += u"\">\n";
    property(u"color", FormatCssColour(style.foreground));
    property(u"background-color", FormatCssColour(style.background));
    property(u"font-family", EscapeXmlText(style.fontFamily, XmlEscapes::Text));
    property(u"font-weight", style.bold ? u"bold" : u"normal");
    property(u"font-style", style.italic ? u"italic" : u"normal");
    std::u16string size;
    // The lower limit is applied before the cast: a negative size would otherwise turn into a huge
    // unsigned number. Both 0 and -12 give "1pt".
    AppendNumber(size, static_cast<uint64_t>(std::max(style.points, 1)));
    property(u"font-size", size + u"pt");
    // Only one decoration is written, so underline wins when a style has both flags.
    property(u"text-decoration", style.underline   ? u"underline"
                                 : style.strikeOut ? u"line-through"
                                                   : u"none");
    out += u"</kf:class>\n";
}

} // namespace ondrix::konfa
