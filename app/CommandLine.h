// konfa's command line.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// konfa's command line: its switches (each begins with "-", matched without case; "--" ends them, so a
// path that begins with "-" follows it) and up to three paths, made absolute in the directory the program
// was started in. The paths are classified to choose the kind of comparison.

namespace ondrix::konfa {

struct CommandLine {
    bool setEditFieldsOnly = false;
    bool optionsOnly = false;
    bool dde = false;
    bool skipClassObjectInit = false;
    bool embedding = false;
    // "--help", "-help" or "-h": the usage is printed and nothing else is done.
    bool help = false;
    // Paths as given, at most three.
    std::vector<std::u16string> paths;
    // Paths after the third; they make the command line an error.
    std::vector<std::u16string> extraPaths;
    // Words that began with "-" and are no switch of ours; they make the command line an error.
    std::vector<std::u16string> unknownSwitches;
};

// Reads the arguments after the program name. Switches: SetEditFieldsOnly, Options, dde,
// skipclassobjectinit, Embedding and Automation (both mean automation start), and help.
CommandLine ParseCommandLine(const std::vector<std::u16string>& arguments);

// How konfa is started, as "konfa --help" prints it.
std::string UsageText();

// The path made absolute against the directory (a path that is already absolute or names a URL with a
// scheme stays as it is); "." and ".." parts are resolved lexically. In an archive location
// "archive:(outer)inner" the outer location is made absolute.
std::u16string MakeAbsolutePath(const std::u16string& path, const std::u16string& directory);

// What the paths are compared as.
inline constexpr int kComparisonFolder = -1;
inline constexpr int kComparisonText = 0;
inline constexpr int kComparisonBinary = 1;
inline constexpr int kComparisonImage = 2;

// The comparison kind of the paths: folder when the test is on and any of them is an existing folder, else
// the kind of the file-type entry that most paths match (the first to reach the count wins ties), text
// when none matches. The file-type table comes from the settings.
int DetermineComparisonType(const std::array<std::u16string, 3>& paths, bool testForFolders);
// The type name of the document template that shows a comparison of the kind: folders, binary files and
// images have their own; every other kind (plain text, XML, numeric tolerance, record pairing, and kinds a
// stored table names that this version does not know) is a text comparison, which applies the kind's own
// rules when it compares.
const char16_t* TemplateTypeNameForKind(int kind);
bool AnyPathIsFolder(const std::array<std::u16string, 3>& paths);

// Reads one token of an argument text from the position: leading blanks (spaces only) are skipped, a blank
// outside double quotes ends the token and is consumed, double quotes switch quoting and are dropped.
// Returns the position after the last character read; a quoted empty string gives an empty token.
size_t NextCommandLineToken(std::u16string_view text, size_t position, std::u16string& token);

// The refusal of a command line with more than three paths, naming the first one too many; empty when
// the line has at most three.
std::u16string TooManyPathsMessage(const CommandLine& line);

// The arguments a second instance hands to the running one: its switches followed by "--" and the paths,
// made absolute in its own working directory.
std::vector<std::u16string> ForwardedArguments(const CommandLine& line, const std::u16string& directory);

} // namespace ondrix::konfa
