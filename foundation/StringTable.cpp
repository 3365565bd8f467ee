// The message texts of one user-interface language, keyed by their numeric string ids.
#include "foundation/StringTable.h"

#include "platform/Utf.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#ifndef KONFA_BUILD_RESOURCE_DIR
// Parses language tables from text and serves their strings by id through one process-wide current
// table. Text flows from a file through LoadFile into Parse, which unescapes each text and
// converts it to UTF-16. The current table sits in g_currentModule beside an optional
// g_moduleLoader, both guarded by g_moduleLock. A setter replaces the pair, and the first
// GetCurrentResourceModule after a loader was set runs it. LoadResourceString reads through that
// path and gives an empty text when there is no table.
#define KONFA_BUILD_RESOURCE_DIR ""
#endif

namespace ondrix::base {

namespace {

std::mutex g_moduleLock;
std::shared_ptr<const StringTable> g_currentModule;
// Makes the current module when it is first asked for (SetCurrentResourceModuleLoader).
std::function<std::shared_ptr<const StringTable>()> g_moduleLoader;

// Works on UTF-8 bytes before the conversion to UTF-16, which is sound because a backslash byte
// never occurs inside a multi-byte character. The origin and line number serve only the error
// messages.
std::string Unescape(const std::string& text, const std::string& origin, size_t lineNumber) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (++i == text.size()) {
            throw std::runtime_error(origin + ":" + std::to_string(lineNumber) +
                                     ": backslash at end of line");
        }
        switch (text[i]) {
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case '0':
            out.push_back('\0');
            break;
        case '\\':
            out.push_back('\\');
            break;
        default:
            throw std::runtime_error(origin + ":" + std::to_string(lineNumber) + ": unknown escape \\" +
                                     std::string(1, text[i]));
        }
    }
    return out;
}

} // namespace

std::shared_ptr<const StringTable> StringTable::Parse(const std::string& utf8Text,
                                                      const std::string& origin) {
    auto table = std::make_shared<StringTable>();
    std::istringstream in(utf8Text);
    std::string line;
    size_t lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        // Files are read in binary, so a CRLF ending leaves a '\r' here. A text that must end in a
        // carriage return has to write it as \r.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Only the first tab separates, so later raw tabs belong to the text. The text may be
        // empty, the id may not.
        size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) {
            throw std::runtime_error(origin + ":" + std::to_string(lineNumber) + ": expected id<TAB>text");
        }
        uint64_t id = 0;
        for (size_t i = 0; i < tab; ++i) {
            // The test before multiplying bounds id for any number of digits. 4294967296 still
            // passes it, since 429496729 is the limit before the last digit, and is caught by the
            // check after the loop.
            if (line[i] < '0' || line[i] > '9' || id > 0xFFFFFFFFull / 10) {
                throw std::runtime_error(origin + ":" + std::to_string(lineNumber) + ": bad string id");
            }
            id = id * 10 + static_cast<uint64_t>(line[i] - '0');
        }
        if (id > 0xFFFFFFFFull) {
            throw std::runtime_error(origin + ":" + std::to_string(lineNumber) + ": bad string id");
        }
        // A repeated id overwrites the earlier text, so the last line wins.
        table->m_strings[static_cast<uint32_t>(id)] =
            platform::Utf8ToUtf16(Unescape(line.substr(tab + 1), origin, lineNumber));
    }
    return table;
}

std::shared_ptr<const StringTable> StringTable::LoadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), file.string());
}

std::u16string StringTable::Get(uint32_t id) const {
    auto it = m_strings.find(id);
    if (it == m_strings.end()) {
        return {};
    }
    // A text "ab\0cd" yields "ab". Has and Size still count an entry whose text comes out empty.
    size_t nul = it->second.find(u'\0');
    return nul == std::u16string::npos ? it->second : it->second.substr(0, nul);
}

std::filesystem::path GetResourceDirectory() {
    // A variable that is set but empty counts as unset. A non-empty one is taken without checking
    // that the folder exists.
    if (const char* dir = std::getenv("KONFA_RESOURCE_DIR"); dir && *dir) {
        return dir;
    }
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto beside = exe.parent_path() / "resources";
        if (std::filesystem::is_directory(beside, ec)) {
            return beside;
        }
    }
    return KONFA_BUILD_RESOURCE_DIR;
}

std::shared_ptr<const StringTable> LoadLanguageStrings(uint32_t languageId) {
    auto file = GetResourceDirectory() / "lang" / std::to_string(languageId) / "strings.txt";
    std::error_code ec;
    // A missing file gives null, while a file that exists but cannot be read or parsed throws from
    // LoadFile.
    if (!std::filesystem::is_regular_file(file, ec)) {
        return nullptr;
    }
    return StringTable::LoadFile(file);
}

std::shared_ptr<const StringTable> GetCurrentResourceModule() {
    std::lock_guard lock(g_moduleLock);
    if (g_moduleLoader) {
        // Taken out first: a loader that fails is not run again, and the module stays null.
        auto load = std::move(g_moduleLoader);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly before
        // the call that may throw.
        g_moduleLoader = nullptr;
        // The loader runs with g_moduleLock held. It must not call the functions that take this
        // lock, LoadResourceString included, because the mutex is not recursive.
        g_currentModule = load();
    }
    return g_currentModule;
}

void SetCurrentResourceModule(std::shared_ptr<const StringTable> table) {
    std::lock_guard lock(g_moduleLock);
    // Drops a pending loader, which would otherwise overwrite this table at the next request.
    g_moduleLoader = nullptr;
    g_currentModule = std::move(table);
}

void SetCurrentResourceModuleLoader(std::function<std::shared_ptr<const StringTable>()> load) {
    std::lock_guard lock(g_moduleLock);
    g_moduleLoader = std::move(load);
    g_currentModule = nullptr;
}

std::u16string LoadResourceString(uint32_t id) {
    // The local shared_ptr keeps the table alive during Get even if another thread replaces the
    // module meanwhile. An exception from a first-time load passes through to the caller.
    auto module = GetCurrentResourceModule();
    return module ? module->Get(id) : std::u16string();
}

} // namespace ondrix::base
