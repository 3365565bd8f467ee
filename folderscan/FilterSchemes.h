// Named folder filters (lists of include and exclude patterns) and their one-text form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Named folder filters (lists of include and exclude patterns) and their one-text form, the value of
// the setting that stores them.

namespace ondrix::konfa::engine {

enum : int32_t { pfInclude = 0, pfExclude = 1 };
enum : int32_t { pmFiles = 0, pmFolders = 1, pmFilesAndFolders = 2 };

class Pattern {
public:
    Pattern() = default;
    Pattern(int32_t filter, int32_t match, std::u16string text)
        : filter(filter), match(match), pattern(std::move(text)) {}

    int32_t filter = pfInclude;
    int32_t match = pmFilesAndFolders;
    std::u16string pattern;
};

class PatternsScheme {
public:
    void RemovePattern(size_t index);

    std::u16string name;
    std::vector<Pattern> patterns;
};

std::vector<PatternsScheme> MakeDefaultFilterSchemes();
std::u16string DefaultFilterSchemesText();

std::u16string SerializeFilterSchemes(const std::vector<PatternsScheme>& list);
void SerializeFilterScheme(std::u16string& out, const PatternsScheme& scheme);
void SerializeFilterPattern(std::u16string& out, const Pattern& pattern);

// Read the text form line by line; `text` keeps what is left. A format version other than 0 throws
// std::exception. The text is outside input (options files, saved comparisons): a count larger than
// the lines left reads only as many entries as the text still holds.
void ParseFilterSchemes(std::u16string text, std::vector<PatternsScheme>& list);
void ParseFilterScheme(std::u16string& text, PatternsScheme& scheme);
void ParseFilterPattern(std::u16string& text, Pattern& pattern);

} // namespace ondrix::konfa::engine
