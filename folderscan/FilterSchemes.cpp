// Named folder filters (lists of include and exclude patterns) and their one-text form.
#include "folderscan/FilterSchemes.h"

#include "foundation/Numbers.h"
#include "foundation/StringIds.h"
#include "foundation/StringTable.h"

#include <exception>

namespace ondrix::konfa::engine {

namespace {

// Converts filter schemes to newline-separated text and back. Writing nests from list to scheme to
// pattern; each level opens with a version line of 0 and puts a count line before its nested
// entries. The parsers mirror that nesting and share one text, which TakeLine consumes from the
// front, so every field must be read in exactly the order it was written. A field added or moved
// on one side needs the same change on the other.
std::u16string TakeLine(std::u16string& text) {
    size_t end = text.find(u'\n');
    std::u16string line = text.substr(0, end);
    // A last line without a newline takes all the remaining text, and an empty text yields an
    // empty line instead of an error.
    text.erase(0, end == std::u16string::npos ? text.size() : end + 1);
    return line;
}

int32_t TakeNumber(std::u16string& text) {
    return base::ParseInt(TakeLine(text).c_str());
}

void TakeVersion(std::u16string& text) {
    if (TakeNumber(text) != 0) {
        throw std::exception();
    }
}

void Append(std::u16string& out, const std::u16string& line) {
    out += line;
    out += u'\n';
}

} // namespace

void PatternsScheme::RemovePattern(size_t index) {
    if (index < patterns.size()) {
        patterns.erase(patterns.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

std::vector<PatternsScheme> MakeDefaultFilterSchemes() {
    PatternsScheme scheme;
    scheme.name = base::LoadResourceString(stringid::kAllFilesAndFolders);
    scheme.patterns = {Pattern(pfInclude, pmFolders, u"**"), Pattern(pfInclude, pmFiles, u"**")};
    return {scheme};
}

std::u16string DefaultFilterSchemesText() {
    return SerializeFilterSchemes(MakeDefaultFilterSchemes());
}

// The default list comes out as thirteen lines: 0, 1, then 0, the name, 2 for the scheme, then 0,
// 0, 1, ** for folders and 0, 0, 0, ** for files.
std::u16string SerializeFilterSchemes(const std::vector<PatternsScheme>& list) {
    std::u16string out;
    Append(out, u"0");
    Append(out, base::UInt64ToString(list.size()));
    for (const PatternsScheme& scheme : list) {
        SerializeFilterScheme(out, scheme);
    }
    return out;
}

void SerializeFilterScheme(std::u16string& out, const PatternsScheme& scheme) {
    Append(out, u"0");
    Append(out, scheme.name);
    Append(out, base::UInt64ToString(scheme.patterns.size()));
    for (const Pattern& pattern : scheme.patterns) {
        SerializeFilterPattern(out, pattern);
    }
}

void SerializeFilterPattern(std::u16string& out, const Pattern& pattern) {
    Append(out, u"0");
    Append(out, base::IntToString(pattern.filter));
    Append(out, base::IntToString(pattern.match));
    Append(out, pattern.pattern);
}

// Appends to the list without clearing it. A bad version further on throws after earlier schemes
// were already added, so a caller that catches must deal with a partly filled list.
void ParseFilterSchemes(std::u16string text, std::vector<PatternsScheme>& list) {
    TakeVersion(text);
    int32_t count = TakeNumber(text);
    // Every entry takes at least one line, so the text left bounds how many can follow.
    for (int32_t i = 0; i < count && !text.empty(); ++i) {
        PatternsScheme scheme;
        ParseFilterScheme(text, scheme);
        list.push_back(std::move(scheme));
    }
}

void ParseFilterScheme(std::u16string& text, PatternsScheme& scheme) {
    TakeVersion(text);
    scheme.name = TakeLine(text);
    int32_t count = TakeNumber(text);
    // A zero or negative count reads no patterns and leaves the following lines to the caller.
    for (int32_t i = 0; i < count && !text.empty(); ++i) {
        Pattern pattern(pfInclude, pmFilesAndFolders, std::u16string());
        ParseFilterPattern(text, pattern);
        scheme.patterns.push_back(std::move(pattern));
    }
}

void ParseFilterPattern(std::u16string& text, Pattern& pattern) {
    TakeVersion(text);
    pattern.filter = TakeNumber(text);
    pattern.match = TakeNumber(text);
    pattern.pattern = TakeLine(text);
}

} // namespace ondrix::konfa::engine
