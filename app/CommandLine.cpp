// konfa's command line.
#include "app/CommandLine.h"

#include "foundation/Exceptions.h"
#include "foundation/FileType.h"
#include "foundation/VirtualFileSystem.h"
#include "foundation/Wildcard.h"
#include "interfaces/Konfa70VFS.h"
#include "platform/Utf.h"

#include <filesystem>
#include <system_error>

namespace ondrix::konfa {

namespace {

// Turns the program's arguments into switches and paths, makes paths absolute and chooses what
// kind of comparison they get. Parsing only sorts the words: surplus paths and unknown switches
// are collected in the result, and the caller has to look at them. The kind comes from a folder
// test and then from a vote among the file-type entries, and it is mapped to a document template
// name. For another running instance the parsed line is written out again as arguments that no
// longer depend on the working directory.
bool EqualsNoCaseAscii(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

bool HasScheme(const std::u16string& path) {
    auto colon = path.find(u"://");
    if (colon == std::u16string::npos || colon == 0)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        char16_t c = path[i];
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                  (i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'));
        if (!ok)
            return false;
    }
    return true;
}

std::filesystem::path ToPath(const std::u16string& text) {
    return std::filesystem::path(platform::Utf16ToUtf8(text));
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::u16string>& arguments) {
    CommandLine line;
    bool switchesEnded = false;
    for (const auto& word : arguments) {
        if (!switchesEnded && word == u"--") {
            switchesEnded = true;
            continue;
        }
        // A lone "-" is too short to be a switch and is taken as a path.
        if (!switchesEnded && word.size() > 1 && word[0] == u'-') {
            std::u16string_view name(word);
            // Only one dash is removed, so "--help" arrives below as "-help"; that is why the help
            // test lists a name with a dash.
            name.remove_prefix(1);
            if (EqualsNoCaseAscii(name, u"SetEditFieldsOnly"))
                line.setEditFieldsOnly = true;
            else if (EqualsNoCaseAscii(name, u"Options"))
                line.optionsOnly = true;
            else if (EqualsNoCaseAscii(name, u"dde"))
                line.dde = true;
            else if (EqualsNoCaseAscii(name, u"skipclassobjectinit"))
                line.skipClassObjectInit = true;
            else if (EqualsNoCaseAscii(name, u"Embedding") || EqualsNoCaseAscii(name, u"Automation"))
                line.embedding = true;
            else if (EqualsNoCaseAscii(name, u"-help") || EqualsNoCaseAscii(name, u"help") ||
                     EqualsNoCaseAscii(name, u"h"))
                line.help = true;
            else
                line.unknownSwitches.push_back(word);
            continue;
        }
        // The fourth and later paths are kept apart, so that TooManyPathsMessage can name the
        // first of them.
        if (line.paths.size() < 3)
            line.paths.push_back(word);
        else
            line.extraPaths.push_back(word);
    }
    return line;
}

std::string UsageText() {
    return "usage: konfa [SWITCH ...] [--] [PATH1 [PATH2 [PATH3]]]\n"
           "  Compares the two or three files or folders given (a new, empty comparison without paths).\n"
           "  A running konfa of the same user opens them in a window of its own. konfa needs a display\n"
           "  (DISPLAY; xvfb-run gives one to a session without).\n"
           "  Switches (without case; \"--\" ends them, so a path that begins with \"-\" follows it):\n"
           "    -Options              shows the preferences only\n"
           "    -SetEditFieldsOnly    opens a comparison window with the paths in its path fields, not "
           "compared\n"
           "    -Embedding            started by an automation client (also -Automation)\n"
           "    -dde                  started by the desktop (no empty comparison window at start)\n"
           "    -skipclassobjectinit  offers no automation objects\n"
           "    --help                prints this text\n";
}

std::u16string MakeAbsolutePath(const std::u16string& path, const std::u16string& directory) {
    if (path.empty() || HasScheme(path))
        return path;
    // "archive:(outer)inner": the inner path is the archive's own; only the outer location is the user's.
    constexpr std::u16string_view kArchivePrefix = u"archive:(";
    if (path.size() > kArchivePrefix.size() &&
        EqualsNoCaseAscii(std::u16string_view(path).substr(0, kArchivePrefix.size()), kArchivePrefix)) {
        // The outer location ends at the first ")" after the prefix. With the directory "/home/u",
        // "archive:(a.zip)x/y" becomes "archive:(/home/u/a.zip)x/y". Without a ")" the text is
        // handled as a plain path.
        size_t close = path.find(u')', kArchivePrefix.size());
        if (close != std::u16string::npos)
            return path.substr(0, kArchivePrefix.size()) +
                   MakeAbsolutePath(path.substr(kArchivePrefix.size(), close - kArchivePrefix.size()),
                                    directory) +
                   path.substr(close);
    }
    std::filesystem::path p = ToPath(path);
    if (p.is_relative())
        p = ToPath(directory) / p;
    // The normalizing works on the text alone and reads no disk: "/a/./b/../c" gives "/a/c" even
    // if b is a symbolic link or does not exist.
    return platform::Utf8ToUtf16(p.lexically_normal().string());
}

bool AnyPathIsFolder(const std::array<std::u16string, 3>& paths) {
    // Through the file systems when they are there, so that archives and plug-in locations count.
    if (auto registry = base::GetVirtualFileSystemRegistry()) {
        // The first folder found decides. A bound folder is wanted only as proof, so its reference
        // is given back at once.
        for (const auto& path : paths) {
            if (path.empty())
                continue;
            try {
                IUnknown* folder = nullptr;
                registry->BindFolder(path, true, &folder);
                if (folder != nullptr) {
                    folder->Release();
                    return true;
                }
            } catch (const base::Win32Exception&) {
                // Not a folder that can be reached: compared as a file.
            }
        }
        return false;
    }
    for (const auto& path : paths) {
        if (path.empty() || HasScheme(path))
            continue;
        // With an error code the test does not throw; a path that is missing or cannot be read
        // simply counts as no folder.
        std::error_code error;
        if (std::filesystem::is_directory(ToPath(path), error))
            return true;
    }
    return false;
}

int DetermineComparisonType(const std::array<std::u16string, 3>& paths, bool testForFolders) {
    // This comes before the vote, so one folder among the paths outweighs every file-type match.
    if (testForFolders && AnyPathIsFolder(paths))
        return kComparisonFolder;
    std::vector<FileType> table = FileTypesInForce();
    std::vector<int> counts(table.size(), 0);
    int best = -1, bestCount = 0;
    for (const auto& path : paths) {
        if (path.empty())
            continue;
        std::u16string baseName;
        auto slash = path.find_last_of(u'/');
        baseName = slash == std::u16string::npos ? path : path.substr(slash + 1);
        for (size_t j = 0; j < table.size(); ++j) {
            if (table[j].enabled == 0)
                continue;
            // A pattern may fit the whole path or only the name after the last slash. The two
            // tests are joined, so a path adds at most one to an entry's count.
            if (base::MatchesAnyWildcard(table[j].wildcards, path) ||
                base::MatchesAnyWildcard(table[j].wildcards, baseName)) {
                // Only a higher count replaces the leader. If the first path matches entry 4 and
                // the second entry 1, both have one vote and entry 4 stays; a third path matching
                // entry 1 makes it two and entry 1 wins. When one path matches several entries,
                // the earlier in the table leads.
                if (++counts[j] > bestCount) {
                    bestCount = counts[j];
                    best = static_cast<int>(j);
                }
            }
        }
    }
    return best < 0 ? kComparisonText : table[static_cast<size_t>(best)].kind;
}

const char16_t* TemplateTypeNameForKind(int kind) {
    switch (kind) {
    case kComparisonFolder:
        return u"Konfa.FolderComparison";
    case kComparisonBinary:
        return u"Konfa.BinaryComparison";
    case kComparisonImage:
        return u"Konfa.ImageComparison";
    default:
        return u"Konfa.FileComparison";
    }
}

std::u16string TooManyPathsMessage(const CommandLine& line) {
    if (line.extraPaths.empty())
        return {};
    return u"At most three paths can be compared; this one is too many: " + line.extraPaths.front();
}

// Of the switches only SetEditFieldsOnly is passed on. The "--" is added even without paths, and
// it must stand before them so that none is read as a switch.
std::vector<std::u16string> ForwardedArguments(const CommandLine& line, const std::u16string& directory) {
    std::vector<std::u16string> out;
    if (line.setEditFieldsOnly)
        out.push_back(u"-SetEditFieldsOnly");
    out.push_back(u"--");
    for (const auto& path : line.paths)
        out.push_back(MakeAbsolutePath(path, directory));
    return out;
}

// For the text "a b" c, with the quotes included, the call at 0 gives a b and returns 6, and the
// call at 6 gives c and returns 7, the text's length. A quote that is not closed makes the token
// run to the end of the text.
size_t NextCommandLineToken(std::u16string_view text, size_t position, std::u16string& token) {
    while (position < text.size() && text[position] == u' ')
        ++position;
    token.clear();
    bool quoted = false;
    for (; position < text.size(); ++position) {
        char16_t c = text[position];
        if (c == u' ' && !quoted)
            return position + 1;
        if (c == u'"')
            quoted = !quoted;
        else
            token += c;
    }
    return position;
}

} // namespace ondrix::konfa
