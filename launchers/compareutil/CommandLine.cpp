// The launchers' command line: switches, positional items and the paths made absolute for konfa.
#include "launchers/compareutil/CommandLine.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace compareutil {

CommandLine ParseCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    for (int i = 0; i < argc; ++i) {
        std::string token = argv[i] != nullptr ? argv[i] : "";
        if (token.empty())
            continue;
        if (token[0] == '-')
            line.switches.insert(token.substr(1));
        else
            line.positional.push_back(token);
    }
    return line;
}

std::string GetOptionValue(const std::set<std::string>& switches, const std::string& name) {
    std::string prefix = name + ":";
    std::string value;
    for (const std::string& text : switches)
        if (text.compare(0, prefix.size(), prefix) == 0)
            value = text.substr(prefix.size());
    return value;
}

int ParseIndexArgument(const std::string& text) {
    // Leading blanks, a sign and digits, like the C library's reading of a number; overflow saturates.
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > INT_MAX)
            value = INT_MAX;
    }
    if (negative)
        value = -value;
    if (value == 0)
        return -1;
    value -= 1;
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    return static_cast<int>(value);
}

std::string MakeAbsolute(const std::string& path, const std::string& folder) {
    if (path.empty())
        return path;
    std::filesystem::path whole(path);
    if (!whole.is_absolute())
        whole = std::filesystem::path(folder) / whole;
    std::string result = whole.lexically_normal().string();
    // A folder named with a trailing separator keeps one, but "a/." or "a/.." does not gain one.
    if (result.size() > 1 && result.back() == '/' && path.back() != '/')
        result.pop_back();
    return result;
}

std::string CurrentFolder() {
    std::string buffer(4096, '\0');
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.c_str();
}

namespace {

// "scheme://…": a URL of a file system, never made absolute.
bool HasScheme(const std::string& text) {
    size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!(std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'))))
            return false;
    }
    return true;
}

// An archive path "archive:(outer)inner" with its outer location made absolute when that is a local
// path (konfa would read a relative one against its own folder); the inner path is the archive's own.
std::string MakeArchiveOuterAbsolute(const std::string& item, const std::string& folder) {
    static const std::string prefix = "archive:(";
    if (item.size() <= prefix.size())
        return item;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(item[i])) != prefix[i])
            return item;
    size_t close = item.find(')', prefix.size());
    if (close == std::string::npos)
        return item;
    std::string outer = item.substr(prefix.size(), close - prefix.size());
    if (outer.empty() || outer[0] == '/' || HasScheme(outer))
        return item;
    return item.substr(0, prefix.size()) + MakeAbsolute(outer, folder) + item.substr(close);
}

} // namespace

void MakeAbsolutePaths(std::vector<std::string>& items,
                       const std::function<bool(const std::string&)>& isLocalPath) {
    std::string folder;
    for (std::string& item : items) {
        bool local = isLocalPath(item);
        if (folder.empty())
            folder = CurrentFolder();
        if (folder.empty())
            continue;
        if (local)
            item = MakeAbsolute(item, folder);
        else
            item = MakeArchiveOuterAbsolute(item, folder);
    }
}

} // namespace compareutil
