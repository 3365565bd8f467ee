// The two textual forms of font settings and the way back from a logical font to a setting.
#include "ui/framework/FontSettings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

// Numbers in font settings are read the forgiving way the settings have always been written: leading
// minus signs toggle the sign and reading stops at the first character that is not a digit.

namespace ondrix::konfa {

namespace {

// Turns the text of a font setting into a LogFont and a LogFont back into text.
// CreateFontFromSetting picks the form and hands over to the short or the logical reader, both of
// which take their numbers from ReadInteger. The logical reader cuts the text at commas, reads
// each piece with ReadField and lets scalable values replace the stored pixel sizes.
// FormatLogFontString writes what that reader accepts, so the two must agree on field order and
// separators. A number without digits is not an error anywhere here; it reads as 0.
struct IntegerRead {
    long long value = 0;
    size_t end = 0;
};

IntegerRead ReadInteger(const std::u16string& text, size_t pos, size_t limit) {
    bool negative = false;
    while (pos < limit && text[pos] == u'-') {
        negative = !negative;
        ++pos;
    }
    long long value = 0;
    while (pos < limit && text[pos] >= u'0' && text[pos] <= u'9') {
        // Once the value has reached this bound, further digits are passed over rather than added,
        // so the number cannot overflow while the end position still lands behind its last digit.
        if (value < 100000000000LL)
            value = value * 10 + (text[pos] - u'0');
        ++pos;
    }
    return {negative ? -value : value, pos};
}

// A decimal number with "." or "_" as separator; ASCII only, independent of the process locale.
double ReadDecimal(const std::u16string& text, size_t pos, size_t limit) {
    std::string ascii;
    for (; pos < limit; ++pos) {
        char16_t c = text[pos];
        if (c == u'_')
            c = u'.';
        // Signs are collected at any position but count only at the start: "1-2" reads as 1, and
        // in "1.2.3" the second dot ends the fraction at 1.2.
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+'))
            break;
        ascii.push_back(static_cast<char>(c));
    }
    if (ascii.empty())
        return 0.0;
    bool negative = false;
    size_t i = 0;
    while (i < ascii.size() && (ascii[i] == '-' || ascii[i] == '+')) {
        if (ascii[i] == '-')
            negative = !negative;
        ++i;
    }
    double value = 0.0;
    for (; i < ascii.size() && ascii[i] != '.'; ++i) {
        if (ascii[i] < '0' || ascii[i] > '9')
            break;
        value = value * 10.0 + (ascii[i] - '0');
    }
    if (i < ascii.size() && ascii[i] == '.') {
        double scale = 0.1;
        for (++i; i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9'; ++i) {
            value += (ascii[i] - '0') * scale;
            scale /= 10.0;
        }
    }
    return negative ? -value : value;
}

// One integer field of the logical form, with its optional scalable value.
struct Field {
    long long value = 0;
    // Empty when the field holds only a plain integer; the integer is then used as it is.
    std::optional<double> scalable;
};

Field ReadField(const std::u16string& text, size_t begin, size_t end, bool allowPrefixP) {
    Field field;
    if (allowPrefixP && begin < end && text[begin] == u'p') {
        field.scalable = ReadDecimal(text, begin + 1, end);
        return field;
    }
    IntegerRead read = ReadInteger(text, begin, end);
    field.value = read.value;
    if (read.end < end && text[read.end] == u's')
        field.scalable = ReadDecimal(text, read.end + 1, end);
    return field;
}

// Widens char by char, which is right for ASCII text only; the callers pass formatted numbers.
std::u16string Ascii(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::u16string FormatScalable(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    std::string text = buffer;
    // "%f" follows the C locale's separator only when the locale is "C"; write "." ourselves.
    for (char& c : text)
        if (c == ',')
            c = '.';
    // A dot must not survive here: CreateFontFromSetting takes a "." ahead of the first "," as the
    // sign of the short form and would misread the whole logical text.
    return ReplaceDotsWithUnderscores(Ascii(text));
}

} // namespace

std::u16string ReplaceDotsWithUnderscores(std::u16string text) {
    for (char16_t& c : text)
        if (c == u'.')
            c = u'_';
    return text;
}

std::u16string ReplaceUnderscoresWithDots(std::u16string text) {
    for (char16_t& c : text)
        if (c == u'_')
            c = u'.';
    return text;
}

LogFont CreateFontFromShortDescription(int logPixelsY, const std::u16string& text, bool antialiasingOff) {
    LogFont font;
    long long points = ReadInteger(text, 0, text.size()).value;
    // Points become pixels, rounded by adding half of 72: 10 points at 96 per inch give (960 + 36)
    // / 72 = 13, stored as -13 because a negative height means character height without internal
    // leading.
    font.height = static_cast<int32_t>(-((points * logPixelsY + 36) / 72));
    size_t dot = text.find(u'.');
    std::u16string rest = dot == std::u16string::npos ? std::u16string() : text.substr(dot + 1);
    size_t bold = rest.find(u"(Bold)");
    size_t italic = rest.find(u"(Italic)");
    font.weight = bold != std::u16string::npos ? kFontWeightBold : kFontWeightNormal;
    font.italic = italic != std::u16string::npos ? 1 : 0;
    font.charSet = 0;
    font.outPrecision = kOutPrecisionTrueTypeOnly;
    font.clipPrecision = kClipPrecisionStroke;
    font.pitchAndFamily = kVariablePitch;
    font.quality = antialiasingOff ? kQualityNonAntialiased : kQualityProof;
    // The face name ends at whichever marker comes first. A missing marker is npos, the largest
    // value, so with neither present the whole rest is the name. "10.Consolas (Bold)" leaves
    // "Consolas " here, and the loop below drops the trailing space.
    std::u16string face = rest.substr(0, std::min(bold, italic));
    while (!face.empty() && face.back() == u' ')
        face.pop_back();
    font.faceName = face;
    return font;
}

std::optional<LogFont> CreateFontFromLogFontString(double displayScale, const std::u16string& text,
                                                   bool antialiasingOff) {
    Field fields[13];
    size_t pos = 0;
    // Thirteen fields each need a closing comma; what follows the thirteenth is the face name,
    // which may therefore contain commas itself. Only the first two fields, height and width, may
    // use the "p" form.
    for (int i = 0; i < 13; ++i) {
        size_t comma = text.find(u',', pos);
        if (comma == std::u16string::npos)
            return std::nullopt;
        fields[i] = ReadField(text, pos, comma, i < 2);
        pos = comma + 1;
    }
    // Keeps the low eight bits, so 256 becomes 0.
    auto narrow8 = [](long long v) { return static_cast<uint8_t>(v); };
    LogFont font;
    font.height = static_cast<int32_t>(fields[0].value);
    font.width = static_cast<int32_t>(fields[1].value);
    font.escapement = static_cast<int32_t>(fields[2].value);
    font.orientation = static_cast<int32_t>(fields[3].value);
    font.weight = static_cast<int32_t>(fields[4].value);
    font.italic = narrow8(fields[5].value);
    font.underline = narrow8(fields[6].value);
    font.strikeOut = narrow8(fields[7].value);
    font.charSet = narrow8(fields[8].value);
    font.outPrecision = narrow8(fields[9].value);
    font.clipPrecision = narrow8(fields[10].value);
    font.quality = antialiasingOff ? kQualityNonAntialiased : narrow8(fields[11].value);
    font.pitchAndFamily = narrow8(fields[12].value);
    font.faceName = text.substr(pos);
    // Runs after the plain values are set, since a scalable value overrides them: "-13s-13_000000"
    // read at a display scale of 1.5 gives -19.5, rounded away from zero to -20.
    if (fields[0].scalable)
        font.height = static_cast<int32_t>(std::lround(displayScale * *fields[0].scalable));
    if (fields[1].scalable)
        font.width = static_cast<int32_t>(std::lround(displayScale * *fields[1].scalable));
    return font;
}

std::optional<LogFont> CreateFontFromSetting(int logPixelsY, double displayScale, const std::u16string& text,
                                             bool antialiasingOff) {
    // Tested before the scan because a "p" text may carry a decimal point in its first field,
    // which the loop would take for the short form.
    if (!text.empty() && text[0] == u'p')
        return CreateFontFromLogFontString(displayScale, text, antialiasingOff);
    for (char16_t c : text) {
        if (c == u'.')
            return CreateFontFromShortDescription(logPixelsY, text, antialiasingOff);
        if (c == u',')
            return CreateFontFromLogFontString(displayScale, text, antialiasingOff);
    }
    return std::nullopt;
}

std::u16string FormatLogFontString(const LogFont& font, double displayScale) {
    auto number = [](long long v) { return Ascii(std::to_string(v)); };
    std::u16string out;
    // The scale divides here and multiplies on reading, so it must not be 0. A height of -15 at
    // scale 1.5 is written as "-15s-10_000000".
    out += number(font.height) + u"s" + FormatScalable(font.height / displayScale) + u",";
    out += number(font.width) + u"s" + FormatScalable(font.width / displayScale) + u",";
    // The casts give the braced list the single element type it needs; the order is that of fields
    // 2 to 12 in CreateFontFromLogFontString.
    for (long long v : {static_cast<long long>(font.escapement), static_cast<long long>(font.orientation),
                        static_cast<long long>(font.weight), static_cast<long long>(font.italic),
                        static_cast<long long>(font.underline), static_cast<long long>(font.strikeOut),
                        static_cast<long long>(font.charSet), static_cast<long long>(font.outPrecision),
                        static_cast<long long>(font.clipPrecision), static_cast<long long>(font.quality),
                        static_cast<long long>(font.pitchAndFamily)})
        out += number(v) + u",";
    out += font.faceName;
    return out;
}

} // namespace ondrix::konfa
